/*
 * Builds the routing-time program that the run shell drives: a dialog template, a parameter table
 * that binds command-file lines and dialog controls to one TravelTimeState, and two callbacks over
 * that state. open_files refuses bad routing parameters, reads and checks the grid header, opens
 * both input grids and both outputs, and echoes every name and number to the parameter window.
 * work reads the direction and area grids into one RoutingGrids, finds the outlet, computes times
 * pass by pass with progress lines, converts them to hours and writes both outputs. The state must
 * outlive the Program, because every parameter entry and both lambdas hold references into it.
 */
#include "terrain/travel-time/travel_time_program.hpp"

#include <limits>
#include <span>

#include "framework/fields.hpp"
#include "terrain/common/direction_nodata.hpp"

namespace hs::travel_time {

namespace {

// Given to the shell as the stop banner; the batch test expects exactly this text when a run ends
// normally.
constexpr const char* kStopBanner = "----------------------------------------------------- wq";
// Used when find_outlet returns nothing, for example when every cell of the area grid is NODATA.
constexpr const char* kNoOutlet =
    " -------- Error: the upslope area grid has no valid cell, so there is no outlet ---------";
// Used for zero rows or columns and for a cellsize that is zero, negative or NaN.
constexpr const char* kBadGeometry =
    " -------- Error in the header: ncols and nrows must be at least 1 and cellsize greater than 0 ---------";

// A travel time is a 32-bit real: the longest the grid can give must be one.
void check_time_range(const GridHeader& h, const std::string& header_name, const RoutingParams& p) {
  // fits judges one candidate cellsize: the seconds of a path through all h.cells() cells must not
  // exceed the largest finite float, which is widened to double for the comparison.
  auto fits = [&](float cellsize) {
    return longest_travel_seconds(h.cells(), cellsize, p) <= static_cast<double>(std::numeric_limits<float>::max());
  };
  // The cell count is written into the message so that the user sees which grid size made the
  // bound too tight.
  require_header_value(header_name, "cellsize", h.cellsize, fits,
                       "the travel time of a path through all " + std::to_string(h.cells()) +
                           " cells of the grid would not fit a 32-bit real; with these velocities this grid takes a "
                           "cellsize of at most ");
}

// The checks run in this order: parameters, header, geometry, time range, then the grids. A stop
// on a parameter therefore comes before anything is echoed, and the stopping-run tests expect an
// empty parameter window in that case.
void open_travel_time_files(RunContext& ctx, TravelTimeState& s) {
  Console& con = ctx.con;
  // Parameters that would give a zero, negative or undefined velocity are refused before any
  // file is read.
  if (std::string e = routing_parameter_error(s.params); !e.empty()) stop_error(e);

  // open_header fills ctx.header, and the NODATA check, the log and the geometry test below all
  // read it, so it must come first.
  open_header(ctx, s.header_name);
  terrain::refuse_direction_nodata(ctx.header, ctx.header_name);
  echo(con, " Format file                  _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  // The test is negated so that a NaN cellsize fails as well as zero or a negative one;
  // check_time_range relies on a positive cellsize.
  if (ctx.header.ncols < 1 || ctx.header.nrows < 1 || !(ctx.header.cellsize > 0.0f)) stop_error(kBadGeometry);
  check_time_range(ctx.header, ctx.header_name, s.params);

  // Inputs are opened before outputs, so a missing direction grid stops the run with the header
  // already echoed and no output grid in place.
  open_input_grid(ctx, s.area_name);
  echo(con, " Upslope Area   Grid          _", s.area_name);
  open_input_grid(ctx, s.direction_name);
  echo(con, " Flow Direction Grid          _", s.direction_name);
  // In the tests each output gets a header equal to the input header at this stage, while its .grd
  // file appears only when the writer commits at the end of the work.
  open_output(ctx, s.time_name);
  echo(con, " Routing Time   Grid          _", s.time_name);
  open_output(ctx, s.velocity_name);
  echo(con, " Velocity       Grid          _", s.velocity_name);

  const RoutingParams& p = s.params;
  // fmt_f(v, 20, 6) gives a 20-wide field with six decimals, so 1000 echoes as "
  // 1000.000000".
  echo(con, " Upper treshold area  (cells) _", fmt_f(p.upper_threshold_area, 20, 6));
  echo(con, " Lower treshold area  (cells) _", fmt_f(p.lower_threshold_area, 20, 6));
  echo(con, " Channel base velocity (m/s)  _", fmt_f(p.channel_base_velocity, 20, 6));
  echo(con, " Slope        velocity (m/s)  _", fmt_f(p.slope_velocity, 20, 6));
  echo(con, " Speed Function exponent      _", fmt_f(p.speed_exponent, 20, 6));
  // A warning does not stop the run; for example, an upper threshold of 3 below a lower threshold
  // of 40 logs this line and the run goes on.
  if (std::string warning = routing_parameter_warning(p); !warning.empty()) con.write_line(kParameterWindow, warning);
}

// Each row is read straight into its place, starting at g.index(1, r), for r from 1 to nrows; a
// span of ncols floats from that index requires each row's cells to be contiguous in grid.
void read_rows(const std::string& path, RoutingGrids& g, WorkGrid& grid) {
  GridReader in(path, g.ncols);
  for (std::int64_t r = 1; r <= g.nrows; ++r)
    in.read_row(std::span<float>(grid.data() + g.index(1, r), static_cast<std::size_t>(g.ncols)));
}

// Rows are written in the same order, 1 to nrows, that read_rows reads them, so an output grid
// lines up with the inputs cell for cell.
void write_rows(GridWriter& out, const RoutingGrids& g, const WorkGrid& grid) {
  for (std::int64_t r = 1; r <= g.nrows; ++r)
    out.write_row(std::span<const float>(grid.data() + g.index(1, r), static_cast<std::size_t>(g.ncols)));
}

// The work between the timing lines: read both grids, compute, write both outputs.
void run_travel_time_work(RunContext& ctx, TravelTimeState& s) {
  // Both inputs fill one RoutingGrids sized from the header; direction is read first, then area.
  const GridHeader& h = ctx.header;
  RoutingGrids g = make_routing_grids(h.ncols, h.nrows, h.nodata_value, h.cellsize);
  read_rows(s.direction_name, g, g.direction);
  read_rows(s.area_name, g, g.area);

  // With no outlet the run stops before any output grid is written.
  const std::optional<Outlet> outlet = find_outlet(g);
  if (!outlet) stop_error(kNoOutlet);
  // prepare_routing_grids takes the outlet, so it can only run after find_outlet has succeeded.
  prepare_routing_grids(g, *outlet);
  // The head lines come first, then one pass_line per call of the callback; in the test these make
  // the "iterations   tot_cells" table.
  for (const std::string& line : progress_head_lines()) ctx.con.write_line(kMainWindow, line);
  compute_routing_times(g, s.params, *outlet, [&ctx](std::int64_t pass, std::int64_t total) {
    ctx.con.write_line(kMainWindow, pass_line(pass, total));
  });
  // Those cells keep their marker time in the file (tova reads it); the user hears how many.
  if (const std::int64_t never = count_never_computed(g); never > 0)
    ctx.con.write_line(kMainWindow, " Warning: " + std::to_string(never) + (never == 1 ? " cell" : " cells") +
                                        " with a flow direction got no travel time (the path leaves the grid,"
                                        " meets NODATA or runs in a loop)");
  // Times are counted and checked in seconds, then converted to hours here; the test expects each
  // 20 s step as 20/3600.
  times_to_hours(g);

  // Both grids are complete before either replaces an earlier file.
  GridWriter time_out(s.time_name), velocity_out(s.velocity_name);
  // All rows of both grids are written before either commit, so a failure while writing replaces
  // neither earlier file.
  write_rows(time_out, g, g.time);
  write_rows(velocity_out, g, g.velocity);
  time_out.commit();
  velocity_out.commit();
}

}  // namespace

// Built once as a function-local static. Each file has a Button/Edit pair on its row and each
// number a Static/Edit pair, and the ids match those in the parameter table.
const DialogTemplate& travel_time_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog{
      "Routing Time",
      with_standard_buttons(11, {
          {.id = 1016, .kind = K::Heading, .text = "Input Section", .row = 1, .style = kCentred},
          {1005, K::Button, "Format Header File", 2, 0},
          {1000, K::Edit, "", 2, 0},
          {1006, K::Button, "Upslope Area Grid File", 3, 0},
          {1003, K::Edit, "", 3, 0},
          {1007, K::Button, "Flow Direction Grid File", 4, 0},
          {1004, K::Edit, "", 4, 0},
          {1024, K::Static, "Upper Treshold (pixel)", 5, 0},
          {1025, K::Edit, "", 5, 0},
          {1026, K::Static, "Lower Treshold (pixel)", 5, 0},
          {1027, K::Edit, "", 5, 0},
          {1028, K::Static, "Channel Velocity", 6, 0},
          {1029, K::Edit, "", 6, 0},
          {1030, K::Static, "Slope Velocity", 6, 0},
          {1031, K::Edit, "", 6, 0},
          {1032, K::Static, "Speed Function Exponent", 7, 0},
          {1033, K::Edit, "", 7, 0},
          {.id = 1017, .kind = K::Heading, .text = "Output Section", .row = 8, .style = kCentred},
          {1008, K::Button, "Routing Time Grid File", 9, 0},
          {1009, K::Edit, "", 9, 0},
          {1010, K::Button, "Velocity Grid File", 10, 0},
          {1011, K::Edit, "", 10, 0},
      })};
  return dialog;
}

// Both lambdas capture s by reference, so the returned Program is only valid while the state
// lives.
Program make_travel_time_program(TravelTimeState& s) {
  Program p;
  p.title = "Procedure Routing Time";
  p.info_text = "Computes Variable Routing Time";
  p.info_caption = "Routing Time";
  p.command_pattern = "*.tmv";
  p.save_caption = "File Comandi";
  p.load_caption = "Command File";
  p.dialog = &travel_time_dialog();
  p.stop_banner = kStopBanner;

  RoutingParams& q = s.params;
  // The order of entries fixes the order of command-file lines: five file names, then five
  // numbers, as the tests' command_text writes them.
  p.params = {
      header_file("Header File                  :", &s.header_name, 1000, 1005),
      input_file("Upslope Area   Grid   File   :", &s.area_name, 1003, 1006, "*.grd", "Upslope Area Grid"),
      input_file("Flow Direction Grid   File   :", &s.direction_name, 1004, 1007, "*.grd", "Flow Direction Grid"),
      output_file("Routing Time   Grid   File   :", &s.time_name, 1009, 1008, "*.grd", "Routing Time Grid"),
      output_file("Flow Velocity  Grid   File   :", &s.velocity_name, 1011, 1010, "*.grd", "Flow Velocity Grid"),
      // Numbers show their fixed default texts again at every set-up of the dialog.
      real_param("Upper treshold area (cells)  :", &q.upper_threshold_area, 1025, "1000000."),
      real_param("Lower treshold area (cells)  :", &q.lower_threshold_area, 1027, "40."),
      real_param("Channel base velocity (m/s)  :", &q.channel_base_velocity, 1029, "2.0"),
      real_param("Slope        velocity (m/s)  :", &q.slope_velocity, 1031, "0.03"),
      real_param("Speed Function exponent      :", &q.speed_exponent, 1033, "0.07"),
  };
  p.open_files = [&s](RunContext& ctx) { open_travel_time_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_travel_time_work(ctx, s); };
  return p;
}

}  // namespace hs::travel_time
