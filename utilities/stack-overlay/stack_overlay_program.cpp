/*
 * Builds the stack-overlay program: its dialog, its parameters and hooks, and the run. The range
 * edits of the dialog write into the state's ranges through callbacks. After a Load the edits are
 * refilled from the state, and command files carry the ranges as two table rows per grid after the
 * file names. A run opens the header, the named grids, the output grid and its log. It then
 * streams blocks of all grids in step through classify_stack_overlay, counts the marks, writes the
 * rows and finally the summary, and commits both files.
 */
#include "utilities/stack-overlay/stack_overlay_program.hpp"

#include "framework/fields.hpp"
#include "utilities/common/utility_files.hpp"

namespace hs::stack_overlay {

namespace {

const std::string kStopBanner = " " + std::string(55, '-') + " wq";

// Splits a grid's five ranges into one row of values, the layout used both by the command file and
// by the log echo.
std::array<float, kMaxThemeRanges> froms(const GridRanges& r) {
  std::array<float, kMaxThemeRanges> v{};
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = r[k].from;
  return v;
}
std::array<float, kMaxThemeRanges> tos(const GridRanges& r) {
  std::array<float, kMaxThemeRanges> v{};
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = r[k].to;
  return v;
}

ThemeRange& range_of_edit(StackOverlayState& s, int id) {
  // Only the last two digits of the id count. For example, an id ending in 08 gives index 7, which
  // is ranges[1][2], grid 2 class 3. The From and To edits of one range must therefore share those
  // digits.
  const int index = id % 100 - 1;  // 5 (g - 1) + (k - 1)
  return s.ranges[static_cast<std::size_t>(index / kMaxThemeRanges)][static_cast<std::size_t>(index % kMaxThemeRanges)];
}

// A From or To edit read free-form into its bound; a blank or unreadable text keeps it.
void on_range_edit(StackOverlayState& s, Dialog& dlg, int id) {
  ThemeRange& r = range_of_edit(s, id);
  // Ids below 1400 set the lower bound and the others the upper bound.
  if (auto v = free_float(dlg.text(id))) (id < 1400 ? r.from : r.to) = *v;
}

// The range edits open blank at every set-up, whatever ranges are held.
void setup_range_edits(StackOverlayState& s, Dialog& dlg) {
  for (int g = 1; g <= kMaxStackGrids; ++g)
    for (int k = 1; k <= kMaxThemeRanges; ++k)
      for (int id : {from_edit_id(g, k), to_edit_id(g, k)}) {
        // Setting a blank and then reading it keeps the held bound, so the edits show nothing
        // while the state's ranges survive. The callback holds s by reference, so the state must
        // outlive the dialog.
        dlg.set_text(id, " ");
        on_range_edit(s, dlg, id);
        dlg.set_callback(id, [&s](Dialog& d, int control, int) { on_range_edit(s, d, control); });
      }
}

// After Load: the empty classes show blank, the others their bounds.
void show_loaded_ranges(StackOverlayState& s, Dialog& dlg) {
  for (int g = 1; g <= kMaxStackGrids; ++g)
    for (int k = 1; k <= kMaxThemeRanges; ++k) {
      const ThemeRange& r = s.ranges[static_cast<std::size_t>(g - 1)][static_cast<std::size_t>(k - 1)];
      // An empty class shows blank, so the next set-up reads it back unchanged as the empty pair.
      const bool empty = r == kEmptyRange;
      dlg.set_text(from_edit_id(g, k), empty ? std::string(" ") : free_form(r.from));
      dlg.set_text(to_edit_id(g, k), empty ? std::string(" ") : free_form(r.to));
    }
}

// Two rows per grid, the From bounds then the To bounds; the file may end anywhere among them,
// and the bounds not read keep their values.
void read_ranges(StackOverlayState& s, CommandFileReader& r) {
  for (GridRanges& grid : s.ranges) {
    // A row that cannot be read ends the reading. The grids after it keep their ranges, and a From
    // row without its To row leaves that grid's upper bounds as they were.
    std::optional<std::vector<float>> from = utilities::read_table_row(r, kMaxThemeRanges);
    if (!from) return;
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k].from = (*from)[k];
    std::optional<std::vector<float>> to = utilities::read_table_row(r, kMaxThemeRanges);
    if (!to) return;
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k].to = (*to)[k];
  }
}

void write_ranges(StackOverlayState& s, CommandFileWriter& w) {
  // All five grids are written, used or not, so that reading the file back finds both rows for
  // each of them.
  for (int g = 1; g <= kMaxStackGrids; ++g) {
    const GridRanges& grid = s.ranges[static_cast<std::size_t>(g - 1)];
    utilities::write_table_row(w, utilities::table_row_label(g), froms(grid));
    utilities::write_table_row(w, utilities::table_row_label(g), tos(grid));
  }
}

void open_stack_overlay_files(RunContext& ctx, StackOverlayState& s) {
  Console& con = ctx.con;
  // The header comes first: require_cell_area checks with its cell size that the summary's areas
  // stay finite.
  open_header(ctx, s.header_name);
  echo(con, " Header file                  _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  utilities::require_cell_area(ctx.header_name, ctx.header, areas_hold);

  // Grids up to the last one named; a blank name before it is opened as it is, so the console
  // asks for that file (a batch run without a display ends there).
  for (int g = kMaxStackGrids; g >= 1; --g)
    if (!is_blank_name(s.grid_names[static_cast<std::size_t>(g - 1)])) {
      s.grid_count = g;
      break;
    }
  if (s.grid_count == 0) stop_error(" -------- Error: no input grid is named ---------");
  for (int g = 1; g <= s.grid_count; ++g) {
    const int count = theme_class_count(s.ranges[static_cast<std::size_t>(g - 1)]);
    // A grid whose classes are all empty keeps the class count the state already held.
    if (count > 0) s.class_count[static_cast<std::size_t>(g - 1)] = count;
  }

  for (int g = 1; g <= s.grid_count; ++g) {
    std::string& name = s.grid_names[static_cast<std::size_t>(g - 1)];
    open_input_grid(ctx, name);
    echo(con, format("(' Input #',I1,'       Grid   File   _')", {g}), name);
  }
  open_output(ctx, s.output_name);
  echo(con, " Output         Grid   File   _", s.output_name);
  s.log_name = utilities::log_name_for(s.output_name);
  // The log's name is derived from the output's name and is opened like another output.
  open_output(ctx, s.log_name);

  for (int g = 1; g <= s.grid_count; ++g) {
    const std::string label = format("(' Overlay Class no.',I3,'        :')", {g});
    const GridRanges& grid = s.ranges[static_cast<std::size_t>(g - 1)];
    // Each grid's From row and To row are echoed with two decimals, under the label holding the
    // grid's number.
    con.write_line(kParameterWindow, label + utilities::f10_2_row(froms(grid)));
    con.write_line(kParameterWindow, label + utilities::f10_2_row(tos(grid)));
  }
}

void run_stack_overlay_work(RunContext& ctx, StackOverlayState& s) {
  const GridHeader& h = ctx.header;
  const std::size_t n = static_cast<std::size_t>(s.grid_count);
  std::vector<std::vector<ThemeRange>> ranges;
  // The ranges each grid is tested with are worked out once, before any block is read.
  for (std::size_t g = 0; g < n; ++g) ranges.push_back(tested_ranges(s.ranges[g], s.class_count[g]));

  utilities::GridBlocks in(std::vector<std::string>(s.grid_names.begin(), s.grid_names.begin() + s.grid_count), h);
  // One output block sized to the reader's capacity; each pass uses only its first in.cells()
  // cells.
  std::vector<float> block = allocate_grid(in.block_capacity(), h.nodata_value, "the output rows");
  std::vector<std::span<const float>> grids(n);
  StackCounts counts;
  GridWriter out(s.output_name);
  while (in.next()) {
    for (std::size_t g = 0; g < n; ++g) grids[g] = in.block(g);
    const std::span<float> v(block.data(), static_cast<std::size_t>(in.cells()));
    classify_stack_overlay(grids, ranges, h.nodata_value, v);
    // Counted before the row is written; the summary needs counts over all blocks, so the log is
    // written after the loop.
    counts.add(v);
    out.write_row(v);
  }
  TextWriter log(s.log_name);
  for (const std::string& line : stack_overlay_summary(counts, h.cellsize)) log.line(line);
  // Both files are committed only after every block and the summary have been written.
  out.commit();
  log.commit();
}

}  // namespace

const DialogTemplate& stack_overlay_dialog() {
  using K = ControlKind;
  // Built once, on first use, and shared by every later call.
  static const DialogTemplate dialog = [] {
    DialogTemplate d{"Multiple Grid Overlay",
                     {
                         {1111, K::Heading, "Input Section", 1, 0},
                         {1017, K::Button, "Format Header File", 2, 0},
                         {1007, K::Edit, "", 2, 0},
                     }};
    for (int g = 1; g <= kMaxStackGrids; ++g) {
      // Grid g gets button 1010 + g and edit 1000 + g, the pair its parameter names below.
      d.controls.push_back({1010 + g, K::Button, "Input Grid File #" + std::to_string(g), 2 + g, 0});
      d.controls.push_back({1000 + g, K::Edit, "", 2 + g, 0});
    }
    d.controls.push_back({1112, K::Heading, "Output Section", 8, 0});
    d.controls.push_back({1016, K::Button, "Output Grid File", 9, 0});
    d.controls.push_back({1006, K::Edit, "", 9, 0});
    // The themes beside the names (one above the other the dialog would be taller than a
    // laptop's screen). Each grid: its label, then a From row and a To row of five edits; a
    // table, so that the edits of both rows stand in the same five columns.
    d.controls.push_back({.id = 1103, .kind = K::Heading, .text = "Themes to be classified", .row = 10, .pane = 1});
    // The label ids are listed as tables because they follow no arithmetic rule.
    const int grid_label[kMaxStackGrids] = {1121, 1122, 1123, 1132, 1135};
    const int from_label[kMaxStackGrids] = {1115, 1117, 1119, 1124, 1133};
    const int to_label[kMaxStackGrids] = {1116, 1118, 1120, 1125, 1134};
    for (int g = 1; g <= kMaxStackGrids; ++g) {
      // Grid g takes three rows, from 8 + 3g up to 10 + 3g: rows 11 to 13 for grid 1 and 23 to 25
      // for grid 5, so the buttons go to row 27 below them.
      const int row = 8 + 3 * g;
      d.controls.push_back(
          {.id = grid_label[g - 1], .kind = K::Static, .text = "Grid#" + std::to_string(g), .row = row, .column = 1, .pane = 1});
      d.controls.push_back(
          {.id = from_label[g - 1], .kind = K::Static, .text = "From Value", .row = row + 1, .column = 1, .pane = 1});
      for (int k = 1; k <= kMaxThemeRanges; ++k)
        d.controls.push_back({.id = from_edit_id(g, k), .kind = K::Edit, .row = row + 1, .pane = 1});
      d.controls.push_back({.id = to_label[g - 1], .kind = K::Static, .text = "To Value", .row = row + 2, .column = 1, .pane = 1});
      for (int k = 1; k <= kMaxThemeRanges; ++k)
        d.controls.push_back({.id = to_edit_id(g, k), .kind = K::Edit, .row = row + 2, .pane = 1});
    }
    add_standard_buttons(d.controls, 27, kButtons100);
    return d;
  }();
  return dialog;
}

Program make_stack_overlay_program(StackOverlayState& s) {
  Program p;
  p.title = "Multiple Grid Overlay";
  p.info_text = "Produces a Map Overlaying two Grids";
  p.info_caption = "Grid Overlay";
  p.command_pattern = "*.mov";
  p.save_caption = "Command File";
  p.load_caption = "Command File";
  p.buttons = kButtons100;
  p.dialog = &stack_overlay_dialog();
  p.stop_banner = kStopBanner;
  p.command_names_left_adjusted = true;
  p.params.push_back(header_file("Header                File   :", &s.header_name, 1007, 1017));
  for (int g = 1; g <= kMaxStackGrids; ++g)
    p.params.push_back(input_file(format("('Input #',I1,'       Grid   File   :')", {g}),
                                  &s.grid_names[static_cast<std::size_t>(g - 1)], 1000 + g, 1010 + g, "*.grd",
                                  "Input Grid #" + std::to_string(g), /*compulsory=*/g == 1));
  p.params.push_back(output_file("Output         Grid   File   :", &s.output_name, 1006, 1016, "*.grd", "Output Grid"));
  // Each hook holds s by reference, so the state must outlive the program, as the static state in
  // main does.
  p.setup_dialog = [&s](RunContext&, Dialog& d) { setup_range_edits(s, d); };
  p.after_load = [&s](RunContext&, Dialog& d) { show_loaded_ranges(s, d); };
  p.read_extra = [&s](RunContext&, CommandFileReader& r) { read_ranges(s, r); };
  p.write_extra = [&s](RunContext&, CommandFileWriter& w) { write_ranges(s, w); };
  p.open_files = [&s](RunContext& ctx) { open_stack_overlay_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_stack_overlay_work(ctx, s); };
  return p;
}

}  // namespace hs::stack_overlay
