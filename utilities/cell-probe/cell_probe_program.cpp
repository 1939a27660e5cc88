#include "utilities/cell-probe/cell_probe_program.hpp"

#include "framework/fields.hpp"

namespace hs::cell_probe {

namespace {

constexpr const char* kStopBanner = " ------------------------------------------------------- wq";

// Control ids of layer k (1 ... 8).
constexpr int browse_id(int k) { return 1010 + k; }
constexpr int path_id(int k) { return 1020 + k; }
constexpr int name_id(int k) { return 1050 + k; }
constexpr int from_id(int k) { return 1100 + k; }
constexpr int to_id(int k) { return 1200 + k; }

std::string command_label(int k) { return format("('Grid File     no.',I3,'         :')", {k}); }
std::string echo_label(int k) { return format("('Overlay Class no.',I3,'         :')", {k}); }

// The class name and range of a layer as the command file and the echo show them.
std::string name_and_range(const ProbeLayer& layer) {
  return pad(layer.class_name, 20) + range_text(layer.from) + range_text(layer.to);
}

void open_cell_probe_files(RunContext& ctx, CellProbeState& s) {
  Console& con = ctx.con;
  open_header(ctx, s.header_name);
  echo(con, " Header file                  _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  echo(con, " Output         Text   File   _", s.table_name);
  open_output(ctx, s.table_name);

  const int count = layer_count(s.layers);
  for (int k = 1; k <= count; ++k) {
    ProbeLayer& layer = s.layers[k - 1];
    con.write_line(kParameterWindow, " " + echo_label(k) + rtrim(layer.grid_path));
    con.write_line(kParameterWindow, " " + echo_label(k) + name_and_range(layer));
    // A layer in use needs a grid that exists and is whole; none is ever created empty here.
    if (is_blank_name(layer.grid_path))
      stop_error(" -------- Error: layer " + std::to_string(k) + " is in use but names no grid file ---------");
    const std::string cannot_open =
        " -------- Error opening the grid file of layer " + std::to_string(k) + ": '" + layer.grid_path + "' ---------";
    open_input_grid(ctx, layer.grid_path, cannot_open.c_str());
  }
}

void write_table(RunContext& ctx, const CellProbeState& s) {
  TextWriter out(s.table_name);
  write_cell_probe_table(ctx.header, s.layers, layer_count(s.layers), out);
  out.commit();
}

// The layer lines: for each layer 1 ... 8 its path line, then its name line; the end of the
// file on either ends the list quietly, and the layers not read keep what they hold.
void read_layers(CommandFileReader& r, CellProbeState& s) {
  for (ProbeLayer& layer : s.layers) {
    if (r.at_end()) return;
    layer.grid_path = r.name();
    if (r.at_end()) return;
    r.read_value("a class name (20 columns) and two numbers (10 columns each)", [&layer](std::string_view v) {
      FieldReader f(v);
      std::string name = class_name_of(f.text(20));
      const float from = f.real32(10);
      const float to = f.real32(10);
      layer.class_name = std::move(name);
      layer.from = from;
      layer.to = to;
      return 0;
    });
  }
}

void write_layers(CommandFileWriter& w, const CellProbeState& s) {
  const int count = layer_count(s.layers);
  for (int k = 1; k <= count; ++k) {
    const ProbeLayer& layer = s.layers[k - 1];
    w.name(command_label(k), layer.grid_path);
    w.line(command_label(k) + name_and_range(layer));
  }
}

// ---- the dialog -------------------------------------------------------------------------------

void read_name_edit(CellProbeState& s, const Dialog& d, int k) {
  s.layers[k - 1].class_name = class_name_of(d.text(name_id(k)));
}
// A blank or unreadable text keeps the value.
void read_number_edit(float& value, const Dialog& d, int id) {
  if (auto v = free_float(d.text(id))) value = *v;
}

void show_paths(const CellProbeState& s, Dialog& d) {
  for (int k = 1; k <= kMaxProbeLayers; ++k) d.set_text(path_id(k), s.layers[k - 1].grid_path);
}

// Every set-up of the dialog starts the layers anew: no class names, ranges -1e6 ... 1e6.
void setup_dialog(RunContext& ctx, CellProbeState& s, Dialog& d) {
  for (int k = 1; k <= kMaxProbeLayers; ++k) {
    d.set_text(name_id(k), " ");
    read_name_edit(s, d, k);
  }
  for (int k = 1; k <= kMaxProbeLayers; ++k) {
    d.set_text(from_id(k), "-1e6");
    read_number_edit(s.layers[k - 1].from, d, from_id(k));
  }
  for (int k = 1; k <= kMaxProbeLayers; ++k) {
    d.set_text(to_id(k), "1e6");
    read_number_edit(s.layers[k - 1].to, d, to_id(k));
  }
  show_paths(s, d);

  for (int k = 1; k <= kMaxProbeLayers; ++k) {
    d.set_callback(browse_id(k), [&ctx, &s, k](Dialog& dlg, int, int) {
      choose_existing_file(ctx.con, "*.grd", "Input Grid", s.layers[k - 1].grid_path);
      dlg.set_text(path_id(k), s.layers[k - 1].grid_path);
    });
    d.set_callback(name_id(k), [&s, k](Dialog& dlg, int, int) { read_name_edit(s, dlg, k); });
    d.set_callback(from_id(k), [&s, k](Dialog& dlg, int id, int) { read_number_edit(s.layers[k - 1].from, dlg, id); });
    d.set_callback(to_id(k), [&s, k](Dialog& dlg, int id, int) { read_number_edit(s.layers[k - 1].to, dlg, id); });
  }
}

// After a Load: the layers in use show their names and ranges, the others blank edits (their
// names become blank, their ranges keep their values).
void after_load(CellProbeState& s, Dialog& d) {
  const int count = layer_count(s.layers);
  for (int k = 1; k <= kMaxProbeLayers; ++k) {
    d.set_text(name_id(k), k <= count ? s.layers[k - 1].class_name : std::string());
    read_name_edit(s, d, k);
  }
  for (int k = 1; k <= kMaxProbeLayers; ++k) {
    d.set_text(from_id(k), k <= count ? free_form(s.layers[k - 1].from) : std::string());
    read_number_edit(s.layers[k - 1].from, d, from_id(k));
  }
  for (int k = 1; k <= kMaxProbeLayers; ++k) {
    d.set_text(to_id(k), k <= count ? free_form(s.layers[k - 1].to) : std::string());
    read_number_edit(s.layers[k - 1].to, d, to_id(k));
  }
  show_paths(s, d);
}

}  // namespace

const DialogTemplate& cell_probe_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog = [] {
    DialogTemplate t;
    t.caption = "Pixel Values";
    // A table: the browse buttons, the grid names, the class names and the two ends of each
    // range stand in columns; a class name shows its 20 characters, and the range edits take
    // only what a number can be made of.
    t.controls.push_back({1001, K::Heading, "Input Section", 1, 0});
    t.controls.push_back({.id = 1019, .kind = K::Button, .text = "Format Header File", .row = 2, .column = 1});
    t.controls.push_back({1029, K::Edit, "", 2, 0});
    for (int k = 1; k <= kMaxProbeLayers; ++k) {
      const int row = 2 + k;
      t.controls.push_back({.id = browse_id(k), .kind = K::Button, .text = "Input Grid File #" + std::to_string(k), .row = row, .column = 1});
      t.controls.push_back({path_id(k), K::Edit, "", row, 0});
      t.controls.push_back({1030 + k, K::Static, "Class Name", row, 0});
      t.controls.push_back({.id = name_id(k), .kind = K::Edit, .row = row, .chars = 20});
      t.controls.push_back({1040 + k, K::Static, "Value Range", row, 0});
      t.controls.push_back({.id = from_id(k), .kind = K::Edit, .row = row, .style = kNumberOnly});
      t.controls.push_back({.id = to_id(k), .kind = K::Edit, .row = row, .style = kNumberOnly});
    }
    t.controls.push_back({1002, K::Heading, "Output Section", 11, 0});
    t.controls.push_back({1020, K::Button, "Output Table Text File", 12, 0});
    t.controls.push_back({1030, K::Edit, "", 12, 0});
    add_standard_buttons(t.controls, 13, kButtons100);
    return t;
  }();
  return dialog;
}

Program make_cell_probe_program(CellProbeState& s) {
  Program p;
  p.title = "Pixel Values";
  p.info_text = "Extracts values of any single cell";
  p.info_caption = "Cell Values";
  p.command_pattern = "*.val";
  p.save_caption = "Command File";
  p.load_caption = "Command File";
  p.buttons = kButtons100;
  p.dialog = &cell_probe_dialog();
  p.stop_banner = kStopBanner;

  Param table = output_file("Output         Text   File   :", &s.table_name, 1030, 1020, "*.txt", "Output Text Table");
  table.grid_header = false;  // a text table, no grid: no header of its own
  p.params = {header_file("Header                File   :", &s.header_name, 1029, 1019), table};
  p.read_extra = [&s](RunContext&, CommandFileReader& r) { read_layers(r, s); };
  p.write_extra = [&s](RunContext&, CommandFileWriter& w) { write_layers(w, s); };
  p.setup_dialog = [&s](RunContext& ctx, Dialog& d) { setup_dialog(ctx, s, d); };
  p.after_load = [&s](RunContext&, Dialog& d) { after_load(s, d); };
  p.open_files = [&s](RunContext& ctx) { open_cell_probe_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { write_table(ctx, s); };
  return p;
}

}  // namespace hs::cell_probe
