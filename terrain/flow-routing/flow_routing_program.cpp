/*
 * Builds the upslope-area program that the run shell drives, and runs its passes.
 * make_flow_routing_program binds every parameter and callback to one FlowRoutingState.
 * set_defaults clears that state, while the dialog's radio buttons and after_load keep its
 * algorithm number and its three-letter code line in step. open_files checks the header and opens
 * the inputs and outputs, and work loads the grids and calls the passes of the chosen algorithm.
 * The state must outlive the Program, since each callback holds a reference to it.
 */
#include "terrain/flow-routing/flow_routing_program.hpp"

#include <cmath>
#include <limits>

#include "framework/fields.hpp"
#include "terrain/common/direction_nodata.hpp"

namespace hs::flow_routing {

namespace {

// The stop text of a run that ends normally; the batch-run test expects exactly this text.
constexpr const char* kStopBanner = "----------------------------------------------------- wq";
constexpr const char* kErrorReadingFile = " -------- Error reading a file ---------------------------";
constexpr const char* kBadGeometry =
    " -------- Error in the header: ncols and nrows must be at least 1, cellsize greater than 0 and"
    " NODATA_value a number ---------";
// Indexed by algorithm number minus one, in the order decode_algorithm tries them and the
// unknown-code echo lists them.
constexpr const char* kCodes[4] = {"D8C", "D8F", "DIN", "MUL"};

// Radio buttons of the algorithms 1..4.
constexpr int kRadio[4] = {1018, 1020, 1019, 1021};

// A file counts as named when its name is not blank.
bool named(const std::string& name) { return !is_blank_name(name); }

// Any number outside 2..4, kNoAlgorithm included, checks D8 classic; every other radio is cleared,
// so one button stays set.
void select_radio(Dialog& d, int algorithm) {
  const int chosen = algorithm >= 2 && algorithm <= 4 ? kRadio[algorithm - 1] : kRadio[0];
  for (int id : kRadio) d.set_logical(id, id == chosen);
}

// A flow distance is a 32-bit real: one cellsize at the outlet and at most a diagonal step a
// cell further up, so the longest a grid can hold, a path through all its cells, must be one.
void check_distance_range(const GridHeader& h, const std::string& header_name) {
  // Worked in double so the product cannot overflow before the comparison: a 1000 x 1000 grid
  // gives 1e6 x 1.414, so a cellsize up to about 2.4e32 fits.
  auto fits = [&](float cellsize) {
    return static_cast<double>(h.cells()) * std::sqrt(2.0) * static_cast<double>(cellsize) <=
           static_cast<double>(std::numeric_limits<float>::max());
  };
  require_header_value(header_name, "cellsize", h.cellsize, fits,
                       "the flow distance of a path through all " + std::to_string(h.cells()) +
                           " cells of the grid would not fit a 32-bit real; this grid takes a cellsize of at most ");
}

// Opens in a fixed order: header, geometry check, elevation grid, algorithm check, then outputs.
// An unknown code therefore stops the run after the inputs are read but before any output file
// exists. A code line that decodes to nothing leaves s.algorithm as set earlier, so set_defaults'
// kNoAlgorithm reaches the stop below.
void open_flow_routing_files(RunContext& ctx, FlowRoutingState& s) {
  Console& con = ctx.con;
  if (int a = decode_algorithm(s.code_line); a != kNoAlgorithm) s.algorithm = a;

  open_header(ctx, s.header_name, kErrorReadingFile);
  terrain::refuse_direction_nodata(ctx.header, ctx.header_name);
  echo(con, " Header file                  _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  const GridHeader& h = ctx.header;
  // Checked after the header is echoed, so the log shows the offending values; !(cellsize > 0)
  // also rejects a NaN cellsize.
  if (h.ncols < 1 || h.nrows < 1 || !(h.cellsize > 0.0f) || std::isnan(h.nodata_value)) stop_error(kBadGeometry);

  open_input_grid(ctx, s.elevation_name, kErrorReadingFile);
  echo(con, " Elevation      Grid          _", s.elevation_name);

  if (s.algorithm < kD8Classic || s.algorithm > kMultipleFlow) {
    // Logs the field as algorithm_field shows it, ten upper-case characters, then the four known
    // codes.
    con.write_line(kParameterWindow,
                   format("(1X,A10,' -- ',10(1X,A3))", {algorithm_field(s.code_line), kCodes[0], kCodes[1], kCodes[2], kCodes[3]}));
    stop_error("Algorithm not known ");
  }

  open_output(ctx, s.upslope_name);
  s.upslope_out = std::make_unique<GridWriter>(s.upslope_name);
  echo(con, " Upslope Area   Grid          _", s.upslope_name);

  // An unnamed direction grid gets no writer here, so the direction pass receives a null pointer
  // from run_flow_routing.
  s.direction_named = named(s.direction_name);
  if (s.direction_named) {
    open_output(ctx, s.direction_name);
    s.direction_out = std::make_unique<GridWriter>(s.direction_name);
    echo(con, " Flow Direction Grid          _", s.direction_name);
  } else {
    echo(con, " Flow Direction Grid          _", "NON PRODOTTO");
  }

  s.distance_named = named(s.distance_name);
  if (s.distance_named) {
    // Checked before the distance file is opened, so a grid whose distances would overflow stops
    // with no distance file created.
    check_distance_range(h, ctx.header_name);
    open_output(ctx, s.distance_name);
    s.distance_out = std::make_unique<GridWriter>(s.distance_name);
    echo(con, " Flow Distance  Grid          _", s.distance_name);
  } else {
    echo(con, " Flow Distance  Grid          _", "NON PRODOTTO");
  }

  s.blue_named = named(s.blue_name);
  if (s.blue_named) {
    open_input(ctx, s.blue_name, kErrorReadingFile);
    echo(con, " Blue Lines     vector        _", s.blue_name);
    echo(con, " Blue Lines     weight (m)    _", fmt_f(s.blue_line_weight, 20, 4));
  } else {
    echo(con, " Blue Lines     vector        _", "NON UTILIZZATO");
    s.blue_line_weight = 0.0f;
  }
}

void run_flow_routing(RunContext& ctx, FlowRoutingState& s) {
  Console& con = ctx.con;
  // The distances go into the upslope area's grid once the area is written: that memory is
  // already mapped, a fresh grid would have to be faulted in page by page.
  s.work = load_flow_routing_grids(ctx.header, s.elevation_name, s.blue_named, false);
  FlowWork& w = s.work;
  // Hands the area grid's buffer to the distance grid; call it only after the area pass has
  // written the upslope output, since the area values are gone afterwards.
  auto distance_in_area_grid = [&] { w.distance = std::move(w.area); };
  w.blue_line_weight = s.blue_line_weight;
  // Blue lines are burned into the work before any direction pass reads it.
  if (s.blue_named) rasterize_blue_lines(w, s.blue_name, con);

  GridWriter* direction_out = s.direction_out.get();
  GridWriter* distance_out = s.distance_out.get();
  // open_flow_routing_files already refused numbers outside 1..4, so only multiple flow reaches
  // default.
  switch (s.algorithm) {
    case kD8Classic:
      con.write_line(kMainWindow, " ----- D8 classic      Algorithm ------------");
      compute_d8_directions(w, con, direction_out);
      break;
    case kD8Facets:
      con.write_line(kMainWindow, " ----- D8 facets       Algorithm ------------");
      compute_facet_directions(w, false, con, direction_out);
      break;
    case kDInfinity:
      con.write_line(kMainWindow, " ----- D Infinite      Algorithm ------------");
      compute_facet_directions(w, true, con, direction_out);
      break;
    default:
      con.write_line(kMainWindow, " ----- Multiple flow   Algorithm ------------");
      // Multiple flow has its own passes: denominators, then area, then distance; the return skips
      // the single-direction passes below.
      compute_multiple_flow_denominators(w, con, direction_out);
      compute_multiple_flow_area(w, con, s.upslope_out.get());
      if (s.distance_named) {
        distance_in_area_grid();
        compute_multiple_flow_distance(w, con, distance_out);
      }
      return;
  }
  areas_over_elevations(w);  // a grid less to fault in
  compute_upslope_area(w, static_cast<Algorithm>(s.algorithm), con, s.upslope_out.get());
  if (s.distance_named) {
    distance_in_area_grid();
    compute_flow_distance(w, con, distance_out);
  }
}

}  // namespace

std::string_view algorithm_code(int algorithm) {
  // Empty for kNoAlgorithm or any number outside 1..4.
  return algorithm >= kD8Classic && algorithm <= kMultipleFlow ? kCodes[algorithm - 1] : "";
}

std::string algorithm_field(std::string_view line_value) {
  std::string field = pad(line_value, 10);
  for (char& c : field) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 97) c = static_cast<char>(u - 32);
  }
  return field;
}

// Example: " MULTIPLE" skips one blank, cuts "MULTIPLE " to "MUL" and returns 4; eight blanks
// before "DIN" leave "DI", padded to "DI ", which matches nothing.
int decode_algorithm(std::string_view line_value) {
  const std::string field = algorithm_field(line_value);
  std::size_t start = 0;
  while (start < 8 && field[start] == ' ') ++start;
  const std::string code = pad(std::string_view(field).substr(start), 3);  // past the field: blanks
  for (int a = 0; a < 4; ++a)
    if (code == kCodes[a]) return a + 1;
  return kNoAlgorithm;
}

const DialogTemplate& flow_routing_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog{
      "Upslope Area",
      {
          {1016, K::Heading, "Input Section", 1, 0},
          {1005, K::Button, "Format Header File", 2, 0},
          {1000, K::Edit, "", 2, 0},
          {1006, K::Button, "Elevation Grid File", 3, 0},
          {1003, K::Edit, "", 3, 0},
          {1007, K::Button, "Bluelines Vector File", 4, 0},
          {1004, K::Edit, "", 4, 0},
          {1014, K::Static, "Blue Lines Weight Factor (m)", 5, 0},
          {1015, K::Edit, "100.", 5, 0},
          {1022, K::Static, "Select an Algorithm", 6, 0},
          {1018, K::Radio, "D8 Classic", 7, 1},
          {1020, K::Radio, "D8 Facets", 7, 1},
          {1019, K::Radio, "D Infinite", 7, 1},
          {1021, K::Radio, "Multiple Flow", 7, 1},
          {1017, K::Heading, "Output Section", 8, 0},
          {1008, K::Button, "Upslope Area Grid File", 9, 0},
          {1009, K::Edit, "Upslope.grd", 9, 0},
          {1010, K::Button, "Flow Direction Grid File", 10, 0},
          {1011, K::Edit, "", 10, 0},
          {1012, K::Button, "Flow Distance Grid File", 11, 0},
          {1013, K::Edit, "", 11, 0},
          {3, K::Button, "Load", 12, 0},
          {1, K::Button, "Execute", 12, 0},
          {2, K::Button, "Save", 12, 0},
          {1023, K::Button, "Cancel", 12, 0},
          {4, K::Button, "Info", 12, 0},
      }};
  return dialog;
}

// Every callback captures s by reference, so the state must outlive the returned Program.
Program make_flow_routing_program(FlowRoutingState& s) {
  Program p;
  p.title = "Procedure Upslope Area";
  p.info_text = "Computes Upslope Area, Flow Path Distance and Flow Direction using one of four different algorithms";
  p.info_caption = "Upslope Area";
  p.command_pattern = "*.adr";
  p.save_caption = "File Comandi";
  p.load_caption = "Command File";
  p.dialog = &flow_routing_dialog();
  p.stop_banner = kStopBanner;

  // Line 3 holds a text, not a name: a name parameter without controls reads and writes it
  // as (30X,A), and the program decodes it.
  Param code(ParamKind::InputFile, "Flow Direction algorithm     :", &s.code_line);
  // Marks a parameter as not required, so its line may be blank or missing from a command file.
  auto optional = [](Param q) {
    q.required = false;
    return q;
  };
  // The list order is the command file's line order: header, elevation, code, upslope, direction,
  // distance, vector, weight.
  p.params = {
      header_file("Header File                  :", &s.header_name, 1000, 1005),
      input_file("Elevation      Grid File     :", &s.elevation_name, 1003, 1006, "*.grd", "Elevation Grid"),
      code,
      output_file("Upslope Area   Grid File     :", &s.upslope_name, 1009, 1008, "*.grd", "Drainage Grid"),
      optional(output_file("Flow Direction Grid File     :", &s.direction_name, 1011, 1010, "*.grd",
                           "Flow Direction Grid", false)),
      optional(output_file("Flow Distance  Grid File     :", &s.distance_name, 1013, 1012, "*.grd", "Distance Grid",
                           false)),
      optional(input_file("Blueline Vector File         :", &s.blue_name, 1004, 1007, "*.vec", "Blue Lines Vector",
                          false)),
      // The dialog shows "100." again at every set-up; a batch run without this line keeps 0.
      optional(real_param("Blueline weight factor (m)   :", &s.blue_line_weight, 1015, "100.", "F10.2")),
  };

  p.set_defaults = [&s](RunContext&) {
    s.header_name.clear();
    s.elevation_name.clear();
    s.code_line.clear();
    s.upslope_name = "Upslope.grd";
    s.direction_name.clear();
    s.distance_name.clear();
    s.blue_name.clear();
    s.blue_line_weight = 0.0f;
    s.algorithm = kNoAlgorithm;
  };
  p.setup_dialog = [&s](RunContext&, Dialog& d) {
    for (int a = kD8Classic; a <= kMultipleFlow; ++a)
      d.set_callback(kRadio[a - 1], [&s, a](Dialog&, int, int) {
        s.algorithm = a;
        s.code_line = algorithm_code(a);
      });
    // D8 classic is preselected and the state mirrors it, so a dialog run with no radio click
    // saves D8C.
    select_radio(d, kD8Classic);
    s.algorithm = kD8Classic;
    s.code_line = algorithm_code(kD8Classic);
  };
  p.after_load = [&s](RunContext&, Dialog& d) {
    // A code that matches none of the four keeps the dialog's choice.
    if (int a = decode_algorithm(s.code_line); a != kNoAlgorithm) s.algorithm = a;
    // Rewrites the line as the canonical code: a loaded "XYZ" with D8 Facets checked is saved as
    // D8F.
    s.code_line = algorithm_code(s.algorithm);
    select_radio(d, s.algorithm);
  };
  p.open_files = [&s](RunContext& ctx) { open_flow_routing_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_flow_routing(ctx, s); };
  return p;
}

}  // namespace hs::flow_routing
