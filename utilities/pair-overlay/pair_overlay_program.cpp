/*
 * Builds the pair-overlay program: a dialog with a 16-row by 5-column rule table, and a Program
 * whose callbacks all share one PairOverlayState by reference. Typed rule edits go into s.rules
 * through on_rule_edit, and command files read and write the rule rows. The run opens the header,
 * both grids, the output and the log, then echoes the rules. The work classifies the grids block
 * by block, collects the classes, writes the grid and ends with the class table in the log.
 * rule_count is recomputed from the rules before each save and each echo, and the work uses the
 * count that open_files set last.
 */
#include "utilities/pair-overlay/pair_overlay_program.hpp"

#include "framework/fields.hpp"
#include "utilities/common/utility_files.hpp"

namespace hs::pair_overlay {

namespace {

// The banner shown when a run stops; the tests compare it byte for byte.
const std::string kStopBanner = " " + std::string(55, '-') + " wq";

// Column indices follow rule_edit_id and rule_values: 0 Value, 1 From1, 2 To1, 3 From2, 4 To2;
// column 4 and any other index give to2.
float& rule_field(OverlayRule& r, int column) {
  switch (column) {
    case 0: return r.value;
    case 1: return r.from1;
    case 2: return r.to1;
    case 3: return r.from2;
    default: return r.to2;
  }
}

std::array<float, 5> rule_values(const OverlayRule& r) { return {r.value, r.from1, r.to1, r.from2, r.to2}; }

// The callback of every rule edit: the text read free-form into its field (a blank or
// unreadable text leaves the value as it was); a From entry then resets the row's To to
// From + 0.1 and shows it, whatever the text held.
void on_rule_edit(PairOverlayState& s, Dialog& dlg, int id) {
  // This inverts rule_edit_id (1200 + 100·column + k), which holds because k stays below 100: id
  // 1403 gives column 14 − 12 = 2 (To1) and row k = 3.
  const int column = id / 100 - 12, k = id % 100;
  // Rows are 1-based in the dialog, so row k is rules[k - 1].
  OverlayRule& r = s.rules[static_cast<std::size_t>(k - 1)];
  if (auto v = free_float(dlg.text(id))) rule_field(r, column) = *v;
  // A To edit is always the From edit plus 100. Entering "5" in 1302 sets to1 to 5.1 and shows it
  // in 1402, replacing any To typed earlier.
  if ((column == 1 || column == 3) && s.auto_fill_to) {
    float& to = rule_field(r, column + 1);
    to = rule_field(r, column) + 0.1f;
    dlg.set_text(id + 100, free_form(to));
  }
}

// Every rule edit blanked and read back column by column: the rows keep their values, each
// To becomes its From + 0.1, and the edits show blank.
void setup_rule_edits(PairOverlayState& s, Dialog& dlg) {
  // Column-major order matters here. Each From pass writes From + 0.1 into its To edit, and the
  // later pass over that To column blanks it again while keeping the value. With all-zero rules,
  // every row ends as kDefaultOverlayRule (0, 0, 0.1, 0, 0.1).
  for (int column = 0; column < 5; ++column)
    for (int k = 1; k <= kMaxOverlayRules; ++k) {
      const int id = rule_edit_id(column, k);
      dlg.set_text(id, " ");
      on_rule_edit(s, dlg, id);
      // The callback captures s by reference, so the state must outlive the dialog.
      dlg.set_callback(id, [&s](Dialog& d, int control, int) { on_rule_edit(s, d, control); });
    }
}

// After Load: the rows in use show their values (read back from those texts), the others
// blank while keeping their values; no To is reset meanwhile.
void show_loaded_rules(PairOverlayState& s, Dialog& dlg) {
  // With filling off, each To read back keeps its loaded value instead of becoming From + 0.1.
  s.auto_fill_to = false;
  for (int column = 0; column < 5; ++column)
    for (int k = 1; k <= kMaxOverlayRules; ++k) {
      const int id = rule_edit_id(column, k);
      const OverlayRule& r = s.rules[static_cast<std::size_t>(k - 1)];
      // A row past rule_count shows " ", which on_rule_edit reads as nothing, so its values stay
      // as they were.
      dlg.set_text(id, k <= s.rule_count ? free_form(rule_values(r)[static_cast<std::size_t>(column)]) : " ");
      on_rule_edit(s, dlg, id);
    }
  // Turned back on so that later typed From entries fill their To again.
  s.auto_fill_to = true;
}

void read_rules(PairOverlayState& s, CommandFileReader& r) {
  // Reading stops at the first absent row. Rows not read keep their earlier values, which are
  // zeros in a fresh state and not the default row, so they stay in use.
  for (std::size_t k = 0; k < kMaxOverlayRules; ++k) {
    std::optional<std::vector<float>> row = utilities::read_table_row(r, 5);
    if (!row) break;
    s.rules[k] = {(*row)[0], (*row)[1], (*row)[2], (*row)[3], (*row)[4]};
  }
  s.rule_count = overlay_rule_count(s.rules);
}

void write_rules(PairOverlayState& s, CommandFileWriter& w) {
  // Recomputed so that trailing untouched rows are not saved. Default rows placed before a row in
  // use are still written.
  s.rule_count = overlay_rule_count(s.rules);
  for (int k = 1; k <= s.rule_count; ++k)
    utilities::write_table_row(w, utilities::table_row_label(k), rule_values(s.rules[static_cast<std::size_t>(k - 1)]));
}

// The header is opened and passed to require_cell_area with areas_hold before either grid or any
// output is opened.
void open_pair_overlay_files(RunContext& ctx, PairOverlayState& s) {
  Console& con = ctx.con;
  open_header(ctx, s.header_name);
  echo(con, " Header file                  _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  utilities::require_cell_area(ctx.header_name, ctx.header, areas_hold);
  open_input_grid(ctx, s.grid1_name);
  echo(con, " Input # 1      Grid   File   _", s.grid1_name);
  open_input_grid(ctx, s.grid2_name);
  echo(con, " Input # 2      Grid   File   _", s.grid2_name);
  open_output(ctx, s.output_name);
  echo(con, " Output         Grid   File   _", s.output_name);
  // The log's name is derived from the output name.
  s.log_name = utilities::log_name_for(s.output_name);
  open_output(ctx, s.log_name);

  // The work applies exactly the rows echoed here, rows 1 to rule_count.
  s.rule_count = overlay_rule_count(s.rules);
  for (int k = 1; k <= s.rule_count; ++k)
    con.write_line(kParameterWindow, " " + utilities::table_row_label(k) +
                                         utilities::f10_2_row(rule_values(s.rules[static_cast<std::size_t>(k - 1)])));
}

void run_pair_overlay_work(RunContext& ctx, PairOverlayState& s) {
  const GridHeader& h = ctx.header;
  // Both grids are read in matching blocks. The output buffer is allocated once at block capacity,
  // and each pass uses only in.cells() of it; a 300 × 300 grid gives two blocks, the second one
  // partial.
  utilities::GridBlocks in({s.grid1_name, s.grid2_name}, h);
  std::vector<float> block = allocate_grid(in.block_capacity(), h.nodata_value, "the output rows");
  // Only the first rule_count rules are passed, so trailing default rows never apply.
  const std::span<const OverlayRule> rules(s.rules.data(), static_cast<std::size_t>(s.rule_count));
  OverlayClassList classes;
  GridWriter out(s.output_name);
  while (in.next()) {
    const std::span<float> v(block.data(), static_cast<std::size_t>(in.cells()));
    classify_pair_overlay(in.block(0), in.block(1), rules, h.nodata_value, v);
    // Blocks are added in grid order, as OverlayClassList expects.
    classes.add(v, h.nodata_value);
    out.write_row(v);
  }
  TextWriter log(s.log_name);
  // The table needs every class counted, so it is written only after the last block.
  for (const std::string& line : overlay_class_table(classes.ascending(), h.cellsize)) log.line(line);
  // Both files are committed only after all the blocks and the table are written.
  out.commit();
  log.commit();
}

}  // namespace

// The names on the left, the rule table beside them: the value to assign under "Output Grid",
// each grid's From and To under its own group box, and the row numbers before them.
const DialogTemplate& pair_overlay_dialog() {
  using K = ControlKind;
  // The template is built once, on first call, and reused afterwards.
  static const DialogTemplate dialog = [] {
    DialogTemplate d{"Grid Overlay",
                     {
                         {1011, K::Heading, "Input Section", 1, 0},
                         {1005, K::Button, "Format Header File", 2, 0},
                         {1001, K::Edit, "", 2, 0},
                         {1006, K::Button, "Input Grid File #1", 3, 0},
                         {1002, K::Edit, "", 3, 0},
                         {1007, K::Button, "Input Grid File #2", 4, 0},
                         {1003, K::Edit, "", 4, 0},
                         {1012, K::Heading, "Output Section", 5, 0},
                         {1008, K::Button, "Output Grid File", 6, 0},
                         {1004, K::Edit, "", 6, 0},
                         {.id = 1103, .kind = K::Heading, .text = "Output Grid", .row = 7, .column = 2, .pane = 1},
                         {.id = 1101, .kind = K::Heading, .text = "Grid #1", .row = 7, .column = 3, .span = 2, .pane = 1},
                         {.id = 1102, .kind = K::Heading, .text = "Grid #2", .row = 7, .column = 5, .span = 2, .pane = 1},
                         {.id = 1014, .kind = K::Static, .text = "Value to Assign", .row = 8, .column = 2, .pane = 1},
                         {.id = 1015, .kind = K::Static, .text = "From Value", .row = 8, .pane = 1},
                         {.id = 1016, .kind = K::Static, .text = "To Value", .row = 8, .pane = 1},
                         {.id = 1017, .kind = K::Static, .text = "From Value", .row = 8, .pane = 1},
                         {.id = 1018, .kind = K::Static, .text = "To Value", .row = 8, .pane = 1},
                     }};
    for (int k = 1; k <= kMaxOverlayRules; ++k) {
      // Row k (1 to 16) sits on dialog row 8 + k, with its label id 1020 + k (1021 to 1036) in
      // column 1, then its five edits.
      d.controls.push_back({.id = 1020 + k, .kind = K::Static, .text = std::to_string(k), .row = 8 + k, .column = 1, .pane = 1});
      for (int column = 0; column < 5; ++column)
        d.controls.push_back({.id = rule_edit_id(column, k), .kind = K::Edit, .row = 8 + k, .pane = 1});
    }
    // The standard buttons go on row 25, just below the last rule row, 24.
    add_standard_buttons(d.controls, 9 + kMaxOverlayRules, kButtons100);
    return d;
  }();
  return dialog;
}

Program make_pair_overlay_program(PairOverlayState& s) {
  Program p;
  p.title = "Grid Overlay";
  p.info_text = "Produces a Map Overlaying two Grids";
  p.info_caption = "Grid Overlay";
  p.command_pattern = "*.ovl";
  p.save_caption = "Command File";
  p.load_caption = "Command File";
  p.buttons = kButtons100;
  p.dialog = &pair_overlay_dialog();
  p.stop_banner = kStopBanner;
  // Each file parameter pairs its edit id with the browse button that fills it, for example 1001
  // with 1005.
  p.params = {
      header_file("Header                File   :", &s.header_name, 1001, 1005),
      input_file("Input # 1      Grid   File   :", &s.grid1_name, 1002, 1006, "*.grd", "Input Grid #1"),
      input_file("Input # 2      Grid   File   :", &s.grid2_name, 1003, 1007, "*.grd", "Input Grid #2"),
      output_file("Output         Grid   File   :", &s.output_name, 1004, 1008, "*.grd", "Output Grid"),
  };
  // Every callback holds s by reference, so s must outlive the returned Program.
  p.setup_dialog = [&s](RunContext&, Dialog& d) { setup_rule_edits(s, d); };
  p.after_load = [&s](RunContext&, Dialog& d) { show_loaded_rules(s, d); };
  p.read_extra = [&s](RunContext&, CommandFileReader& r) { read_rules(s, r); };
  p.write_extra = [&s](RunContext&, CommandFileWriter& w) { write_rules(s, w); };
  p.open_files = [&s](RunContext& ctx) { open_pair_overlay_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_pair_overlay_work(ctx, s); };
  return p;
}

}  // namespace hs::pair_overlay
