#include "terrain/dxf-lines/dxf_lines_program.hpp"

#include <memory>

#include "framework/fields.hpp"
#include "terrain/dxf-lines/dxf_import.hpp"

namespace hs::dxf_lines {

namespace {

constexpr const char* kStopBanner = "-------------------------------------------------------- wq";
// A command file without its drawing and residual lines.
constexpr const char* kErrorVectorFile = " ------------- error opening vector file ----------------------------";

// Dialog controls.
constexpr int kDxfBrowse = 1101, kDxfEdit = 1201;
constexpr int kResidualBrowse = 1102, kResidualEdit = 1202;
constexpr int kLayerBrowse = 1110, kLayerFileEdit = 1210, kLayerNameEdit = 1300;  // + row 1..16

constexpr const char* kLayerNameLabel = "Layer name  (12 characters)  :";

// The layer rows end at a file name that begins with a blank, and the drawing's browse proposes
// a residual name only in place of one that begins with a blank.
bool blank_name(const std::string& name) { return name.empty() || name[0] == ' '; }
bool blank_layer(const std::string& name) { return name.find_first_not_of(' ') == std::string::npos; }

// A layer name as the dialog takes it: leading blanks removed, its first 12 characters.
std::string layer_name_of_edit(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return rtrim(text.substr(start, 12));
}

// The stem of an output name: the text before the first '.' of its last path component (a
// '.' that begins the component does not count); the whole name when there is none.
std::string stem_of(const std::string& name) {
  const std::string stem = derived_name(name, "");
  return stem.empty() ? name : stem;
}

// The LayerTable rows in use: the leading rows with a layer name and a file name.
int count_layers(const DxfLinesState& s) {
  int n = 0;
  while (n < kLayerRows && !blank_layer(s.layers[static_cast<std::size_t>(n)].name) &&
         !blank_name(s.layers[static_cast<std::size_t>(n)].file))
    ++n;
  return n;
}

void read_layer_rows(DxfLinesState& s, CommandFileReader& r) {
  // Rows up to the first without a layer name or a file name; the end of the file ends them too.
  for (LayerRow& row : s.layers) {
    if (r.at_end()) return;
    // Like every name of a command file, each ends at its first NUL.
    const std::string file_line = r.raw_line();
    row.file = file_line.size() > 30 ? rtrim(trim_at_nul(std::string_view(file_line).substr(30))) : std::string();
    if (r.at_end()) return;
    const std::string name_line = r.raw_line();
    row.name = name_line.size() > 30 ? rtrim(trim_at_nul(std::string_view(name_line).substr(30, 12))) : std::string();
    if (blank_layer(row.name) || blank_name(row.file)) return;
  }
}

void write_layer_rows(const DxfLinesState& s, CommandFileWriter& w) {
  const int n = count_layers(s);
  for (int k = 1; k <= n; ++k) {
    const LayerRow& row = s.layers[static_cast<std::size_t>(k - 1)];
    w.name(fmt_i(k, 4, 2) + " Layer     Output File   :", trim(row.file));
    w.line(std::string(kLayerNameLabel) + pad(row.name, 12));
  }
}

void show_layer_rows(const DxfLinesState& s, Dialog& d) {
  for (int k = 1; k <= kDialogRows; ++k) {
    d.set_text(kLayerFileEdit + k, s.layers[static_cast<std::size_t>(k - 1)].file);
  }
}

void setup_dxf_lines_dialog(DxfLinesState& s, RunContext& ctx, Dialog& d) {
  // Every set-up starts the 16 layer names blank (their file names stay).
  for (int k = 1; k <= kDialogRows; ++k) {
    d.set_text(kLayerNameEdit + k, " ");
    s.layers[static_cast<std::size_t>(k - 1)].name = layer_name_of_edit(" ");
  }
  show_layer_rows(s, d);

  Console& con = ctx.con;
  d.set_callback(kDxfBrowse, [&s, &con](Dialog& dlg, int, int) {
    if (choose_existing_file(con, "*.dxf", "DXF input File", s.dxf_name)) dlg.set_text(kDxfEdit, s.dxf_name);
    // Proposes the residual file beside the drawing while none is chosen.
    const std::string stem = derived_name(s.dxf_name, ".vec");
    if (!stem.empty() && blank_name(s.residual_name)) {
      s.residual_name = stem;
      dlg.set_text(kResidualEdit, s.residual_name);
    }
  });
  for (int k = 1; k <= kDialogRows; ++k) {
    LayerRow& row = s.layers[static_cast<std::size_t>(k - 1)];
    d.set_callback(kLayerBrowse + k, [&row, &con, k](Dialog& dlg, int, int) {
      choose_new_file(con, "*.vec", "Vector Layer File", row.file);
      dlg.set_text(kLayerFileEdit + k, row.file);
    });
    d.set_callback(kLayerNameEdit + k, [&row](Dialog& dlg, int id, int) { row.name = layer_name_of_edit(dlg.text(id)); });
  }
}

void open_dxf_lines_files(RunContext& ctx, DxfLinesState& s) {
  s.n = count_layers(s);
  // The drawing first: a missing drawing stops the run before any output is named.
  open_input(ctx, s.dxf_name, kErrorOpeningFile);

  s.vec_paths.clear();
  s.table_paths.clear();
  for (int k = 0; k < s.n; ++k) {
    // The file name keeps only its stem, so that the command file of a dialog run holds it.
    LayerRow& row = s.layers[static_cast<std::size_t>(k)];
    row.file = stem_of(row.file);
    std::string vec = row.file + ".vec", table = row.file + ".txt";
    open_output(ctx, vec);
    open_output(ctx, table);
    s.vec_paths.push_back(vec);
    s.table_paths.push_back(table);
  }
  // The residual vector file keeps its whole name; its table takes the stem.
  open_output(ctx, s.residual_name);
  std::string table = stem_of(s.residual_name) + ".txt";
  open_output(ctx, table);
  s.vec_paths.push_back(s.residual_name);
  s.table_paths.push_back(table);
}

void run_dxf_lines(RunContext& ctx, DxfLinesState& s) {
  // Every output goes to a temporary file while the drawing is read; none replaces an earlier
  // file unless the whole import ends normally.
  std::vector<std::unique_ptr<LayerOutput>> files;
  std::vector<LayerOutput*> outputs;
  for (std::size_t i = 0; i < s.vec_paths.size(); ++i) {
    files.push_back(std::make_unique<LayerOutput>(s.vec_paths[i], s.table_paths[i]));
    outputs.push_back(files.back().get());
  }
  std::vector<std::string> names;
  for (int k = 0; k < s.n; ++k) names.push_back(s.layers[static_cast<std::size_t>(k)].name);

  DxfGroupReader in(s.dxf_name, kErrorOpeningFile);
  const ImportResult result = read_dxf_entities(in, names, outputs, ctx.con);
  ctx.con.write_line(kMainWindow, "+" + fmt_i(result.lines, 14));
  for (LayerOutput* out : outputs) out->commit();
}

}  // namespace

const DialogTemplate& dxf_lines_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog = [] {
    DialogTemplate t;
    t.caption = "DXF to Vector Import";
    t.controls = {
        {1011, K::Heading, "Input Section", 1, 0},
        {kDxfBrowse, K::Button, "DXF input File", 2, 0},
        {kDxfEdit, K::Edit, "", 2, 0},
        // A table: row numbers, browse buttons, file names and layer names in columns, the
        // residual file's button and name over the layers' own.
        {1012, K::Heading, "Output Section", 3, 0},
        {.id = kResidualBrowse, .kind = K::Button, .text = "Vector residual File", .row = 4, .column = 2},
        {kResidualEdit, K::Edit, "", 4, 0},
        {.id = 1013, .kind = K::Static, .text = "Layer Name (12c)", .row = 5, .column = 4},
    };
    for (int k = 1; k <= kDialogRows; ++k) {
      const int row = 5 + k;
      t.controls.push_back({.id = 1020 + k, .kind = K::Static, .text = std::to_string(k), .row = row, .column = 1});
      t.controls.push_back({kLayerBrowse + k, K::Button, "Layer Vector File", row, 0});
      t.controls.push_back({kLayerFileEdit + k, K::Edit, "", row, 0});
      t.controls.push_back({kLayerNameEdit + k, K::Edit, "", row, 0});
    }
    const int buttons = 6 + kDialogRows;
    for (const Control& c : std::initializer_list<Control>{{103, K::Button, "Load", buttons, 0},
                                                          {1, K::Button, "Execute", buttons, 0},
                                                          {102, K::Button, "Save", buttons, 0},
                                                          {105, K::Button, "Cancel", buttons, 0},
                                                          {104, K::Button, "Info", buttons, 0}})
      t.controls.push_back(c);
    return t;
  }();
  return dialog;
}

Program make_dxf_lines_program(DxfLinesState& s) {
  Program p;
  p.title = "DXF to Vector Import";
  p.info_text = "Extracts vector coordinates from a DXF file";
  p.info_caption = "DXF Import";
  p.command_pattern = "*.dxi";
  p.save_caption = "File Comandi";
  p.load_caption = "Command File";
  p.buttons = kButtons100;
  p.dialog = &dxf_lines_dialog();
  p.stop_banner = kStopBanner;
  p.command_file_end_text = kErrorVectorFile;
  p.command_names_left_adjusted = true;

  // The drawing's browse button proposes the residual name too: its callback is the program's own.
  Param residual = output_file("VEC residual   Output File   :", &s.residual_name, kResidualEdit, kResidualBrowse,
                               "*.vec", "Vector residual File", false);
  residual.grid_header = false;  // a vector file: no grid header beside it
  p.params = {
      input_file("DXF             Input File   :", &s.dxf_name, kDxfEdit, 0, "*.dxf", "DXF input File"),
      residual,
  };

  p.set_defaults = [&s](RunContext&) {
    s.dxf_name.clear();
    s.residual_name.clear();
    s.layers = {};
    s.n = 0;
    s.vec_paths.clear();
    s.table_paths.clear();
  };
  p.read_extra = [&s](RunContext&, CommandFileReader& r) { read_layer_rows(s, r); };
  p.write_extra = [&s](RunContext&, CommandFileWriter& w) { write_layer_rows(s, w); };
  p.setup_dialog = [&s](RunContext& ctx, Dialog& d) { setup_dxf_lines_dialog(s, ctx, d); };
  p.after_load = [&s](RunContext&, Dialog& d) {
    for (int k = 1; k <= kDialogRows; ++k) d.set_text(kLayerNameEdit + k, s.layers[static_cast<std::size_t>(k - 1)].name);
    show_layer_rows(s, d);
  };
  p.open_files = [&s](RunContext& ctx) { open_dxf_lines_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_dxf_lines(ctx, s); };
  return p;
}

}  // namespace hs::dxf_lines
