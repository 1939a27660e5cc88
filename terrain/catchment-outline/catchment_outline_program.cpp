/*
 * Turns the catchment functions into a Program for the run shell, with all shared state in one
 * CatchmentOutlineState that every lambda captures by reference, so that state must outlive the
 * Program. The opening step reads and checks the header, opens the inputs and outputs, echoes each
 * parameter and turns the Outlet coordinates into a cell. The work step then reads the directions,
 * checks that the Outlet cell lies in the grid, marks its catchment and writes the mask. Last, it
 * writes the report to the main window and to the log. The dialog's mask-browse callback also
 * fills in the log name.
 */
#include "terrain/catchment-outline/catchment_outline_program.hpp"

#include "framework/fields.hpp"
#include "terrain/common/direction_nodata.hpp"

namespace hs::catchment {

namespace {

// The text shown when a run stops normally; the tests compare it character for character, so it
// must not change.
constexpr const char* kStopBanner = "----------------------------------------------------- wq jv";
constexpr const char* kErrorCondition = "------------------------------------- Error condition ------";
// These must match the ids of the mask-browse button, mask edit and log edit in the dialog
// template below, or the browse callback reads and writes the wrong controls.
constexpr int kMaskBrowse = 1008, kMaskEdit = 1009, kLogEdit = 1011;
constexpr const char* kMaskPattern = "*.grd";
constexpr const char* kMaskCaption = "Basin Mask Grid";

void open_catchment_outline_files(RunContext& ctx, CatchmentOutlineState& s) {
  Console& con = ctx.con;
  // The header is opened first because the NODATA refusal and the range check below both read
  // ctx.header.
  open_header(ctx, s.header_name);
  terrain::refuse_direction_nodata(ctx.header, ctx.header_name);
  echo(con, " Header file                  _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  // Refuses, before any grid is read, a cellsize with which the report of even the whole-grid
  // catchment would overflow a 32-bit real.
  check_report_range(ctx.header, ctx.header_name);
  open_input_grid(ctx, s.direction_name);
  echo(con, " Flow Direction grid          _", s.direction_name);
  open_output(ctx, s.mask_name);
  echo(con, " Basin Mask     grid          _", s.mask_name);
  open_output(ctx, s.log_name);
  echo(con, " Log            file          _", s.log_name);

  echo(con, " Outlet Easting     (X coord) _", fmt_f(s.easting, 12, 2));
  echo(con, " Outlet Northing    (Y coord) _", fmt_f(s.northing, 12, 2));
  // Kept as computed, also outside the grid: the work stops on it after saying where it lies.
  s.outlet = terrain::point_cell(ctx.header, s.easting, s.northing);
  echo(con, " Outlet Easting      (column) _", fmt_i(s.outlet.col, 9));
  echo(con, " Outlet Northing        (row) _", fmt_i(s.outlet.row, 9));
}

// Checks the Outlet, marks the catchment above it and writes the mask.
void delineate_catchment(RunContext& ctx, const CatchmentOutlineState& s, CatchmentGrid& g) {
  Console& con = ctx.con;
  con.write_line(kMainWindow, " --------------------> Upslope Area Computation ...");
  const OutletCell o = s.outlet;
  // The row here is counted from the south. In the tests, easting 1025 and northing 2005 on a 10 m
  // grid from (1000, 2000) give column 3, row 1.
  if (o.row < 1 || o.row > g.nrows || o.col < 1 || o.col > g.ncols) {
    con.write_line(kMainWindow,
                   format("(' Outlet coordinates :',I5,';',I5,' outside project range')", {o.col, o.row}));
    // This stop comes before any GridWriter or TextWriter is made, so the mask and log of an
    // earlier run stay as they were.
    stop_error(kErrorCondition);
  }
  // An Outlet without direction marks nothing: the empty mask and report say so.
  mark_upslope(g, o.col, g.nrows - o.row + 1);

  // Only reached with an Outlet inside the grid. The mask is committed after its last row is
  // written.
  GridWriter out(s.mask_name);
  std::vector<float> row(static_cast<std::size_t>(g.ncols));
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    mask_row(g, r, ctx.header.nodata_value, row);
    out.write_row(row);
  }
  out.commit();
}

// The report: a rule, then the twelve lines on the MainTextWindow, then the same lines in the log.
void write_catchment_report(RunContext& ctx, const CatchmentOutlineState& s, const CatchmentGrid& g) {
  const std::vector<std::string> lines = catchment_report(measure_catchment(g), ctx.header, s.outlet);
  // The opening rule goes only to the main window: the log gets just the twelve report lines.
  ctx.con.write_line(kMainWindow, format("(1X,51('-'))", {}));
  TextWriter log(s.log_name);
  for (const std::string& l : lines) ctx.con.write_line(kMainWindow, l);
  for (const std::string& l : lines) log.line(l);
  log.commit();
}

}  // namespace

// Example: "/data.v2/basin.grd" starts its search after the last '/', finds the '.' after "basin"
// and gives "/data.v2/basin.log". "/work/basin" has no '.', so the result is "/work/" + "log".
std::string log_name_for(std::string_view mask_name) {
  const std::size_t slash = mask_name.find_last_of('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = mask_name.find('.', start);
  if (dot == std::string_view::npos) return std::string(mask_name.substr(0, start)) + "log";
  return std::string(mask_name.substr(0, dot + 1)) + "log";
}

namespace {
// The work between the timing lines: read the directions, mark the catchment, write the mask,
// then the report on the MainTextWindow and in the log.
void run_catchment_outline_work(RunContext& ctx, CatchmentOutlineState& s) {
  // One grid passes through all three steps: the marks made by delineate_catchment are what the
  // report then measures.
  CatchmentGrid g = read_flow_directions(s.direction_name, ctx.header);
  delineate_catchment(ctx, s, g);
  write_catchment_report(ctx, s, g);
}
}  // namespace

const DialogTemplate& catchment_outline_dialog() {
  using K = ControlKind;
  // Built once on first call and returned by reference; Program stores its address.
  static const DialogTemplate dialog{
      "Watershed Divide",
      with_standard_buttons(8, {
          {1016, K::Heading, "Input Section", 1, 0},
          {1005, K::Button, "Format Header File", 2, 0},
          {1000, K::Edit, "", 2, 0},
          {1006, K::Button, "Flow Direction Grid File (D8)", 3, 0},
          {1003, K::Edit, "", 3, 0},
          {1017, K::Heading, "Output Section", 4, 0},
          {1008, K::Button, "Watershed Mask Grid File", 5, 0},
          {1009, K::Edit, "", 5, 0},
          {1010, K::Button, "Log File", 6, 0},
          {1011, K::Edit, "", 6, 0},
          {1024, K::Static, "Outlet Easting (x)", 7, 0},
          {1025, K::Edit, "", 7, 0},
          {1026, K::Static, "Outlet Northing (y)", 7, 0},
          {1027, K::Edit, "", 7, 0},
      })};
  return dialog;
}

Program make_catchment_outline_program(CatchmentOutlineState& s) {
  Program p;
  p.title = "Watershed divide definition";
  p.info_text = "Defines the Watershed Divide using a Grid Mask";
  p.info_caption = "Watershed Divide";
  p.command_pattern = "*.wat";
  p.save_caption = "File Comandi";
  p.load_caption = "Command File";
  p.dialog = &catchment_outline_dialog();
  p.stop_banner = kStopBanner;

  // Built apart from the list so its grid_header flag can be cleared. The mask output, unlike the
  // log, gets a header beside it (basin.hdr in the tests).
  Param log = output_file("Log                   File   :", &s.log_name, kLogEdit, 1010, "*.log", "Log File");
  log.grid_header = false;
  // This order is the order of the six command-file lines; a command file that ends before the
  // sixth is refused.
  p.params = {
      header_file("Header                File   :", &s.header_name, 1000, 1005),
      input_file("Flow Direction Grid   File   :", &s.direction_name, 1003, 1006, "*.grd",
                 "Input Flow Direction Grid"),
      output_file("Basin Mask     Grid   File   :", &s.mask_name, kMaskEdit, kMaskBrowse, kMaskPattern,
                  kMaskCaption),
      log,
      // The Outlet edits show a blank at every set-up, which leaves the values as they are.
      real_param("Outlet Easting     (X coord) :", &s.easting, 1025, " ", "F12.2"),
      real_param("Outlet Northing    (Y coord) :", &s.northing, 1027, " ", "F12.2"),
  };
  // Resets the header to its LSBFIRST start value, clears the input names and the outlet cell. The
  // mask and log names and the Outlet coordinates keep their values.
  p.set_defaults = [&s](RunContext& ctx) {
    ctx.header = GridHeader::with_lsbfirst();
    s.header_name.clear();
    s.direction_name.clear();
    s.outlet = {};
  };
  // A chosen mask name also names the log beside it.
  p.setup_dialog = [&s](RunContext& ctx, Dialog& dlg) {
    // The edit is refreshed even when no file was chosen, so a cancelled browse shows the blanked
    // mask name. The log name follows only a chosen name.
    dlg.set_callback(kMaskBrowse, [&ctx, &s](Dialog& d, int, int) {
      const bool chosen = choose_new_file(ctx.con, kMaskPattern, kMaskCaption, s.mask_name);
      d.set_text(kMaskEdit, s.mask_name);
      if (!chosen) return;
      s.log_name = log_name_for(s.mask_name);
      d.set_text(kLogEdit, s.log_name);
    });
  };
  // Both steps use s by reference, so the outlet cell found while opening is the one the work
  // uses.
  p.open_files = [&s](RunContext& ctx) { open_catchment_outline_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_catchment_outline_work(ctx, s); };
  return p;
}

}  // namespace hs::catchment
