#include "terrain/channel-network/channel_network_program.hpp"

#include <optional>
#include <span>
#include <vector>

#include "framework/fields.hpp"
#include "terrain/common/direction_nodata.hpp"

namespace hs::channel_network {

namespace {

constexpr const char* kStopBanner = "----------------------------------------------------- wq";
constexpr const char* kErrorOpeningGridFile = " -------- Error opening a grid file --------------------";
constexpr const char* kNoOutlet =
    " -------- Error: the upslope area grid has no valid cell, so there is no outlet ---------";
// A header without an undef_value line leaves this value in the echo and the output headers.
constexpr float kInitialUndefValue = 824468.5625f;

bool named(const std::string& name) { return !is_blank_name(name); }

void open_channel_network_files(RunContext& ctx, ChannelNetworkState& s) {
  Console& con = ctx.con;
  open_header(ctx, s.header_name);
  terrain::refuse_direction_nodata(ctx.header, ctx.header_name);
  echo(con, " Header File                  _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  check_cell_area(ctx.header.cellsize, ctx.header_name);

  // The input grids are opened when the work begins; they are registered now, so that no output
  // of the run can take the place of one of them.
  for (std::string* input : {&s.elevation_name, &s.area_name, &s.direction_name}) {
    if (!named(*input)) *input = con.ask_for_blank_name("an input grid file");
    ctx.input(*input);
  }
  for (std::string* output : {&s.index_name, &s.convergence_name, &s.sources_name, &s.network_name})
    if (named(*output)) open_output(ctx, *output);

  echo(con, " DEM - nopits      Grid File  _", s.elevation_name);
  echo(con, " Upslope Area      Grid File  _", s.area_name);
  echo(con, " Flow Direction    Grid File  _", s.direction_name);
  echo(con, " Slope-Area Index  Grid File  _", s.index_name);
  echo(con, " Convergence Index Grid File  _", s.convergence_name);
  echo(con, " Potential Sources Grid File  _", s.sources_name);
  echo(con, " Channel Network   Grid File  _", s.network_name);

  const ChannelParams& p = s.params;
  echo(con, " Channel Threshold   (cells)  _", fmt_f(p.slope_area_threshold, 10, 2));
  echo(con, " Multiplicative Factor        _", fmt_f(p.multiplicative_factor, 10, 4));
  echo(con, " Area  Power Exponent         _", fmt_f(p.area_exponent, 10, 4));
  echo(con, " Slope Power Exponent         _", fmt_f(p.slope_exponent, 10, 4));
}

// An input grid that cannot be opened stops the run; one shorter than the header says is the
// console's read error, found before any grid is allocated. The elevations and the areas are
// read in more than one phase.
void open_input_grid_file(const std::string& path, const GridHeader& h, InputNeed need) {
  const std::shared_ptr<OpenInput> in = open_input_file(path, "grid file", need);
  if (!in || in->folder()) stop_error(kErrorOpeningGridFile);
  check_grid_file_size(path, h);
}

// The rows of an input grid, read in order.
RowSource rows_of(GridReader& in) {
  return [&in](std::span<float> row) { in.read_row(row); };
}

// An output grid written row by row; nothing when its name is blank.
struct OutputGrid {
  explicit OutputGrid(const std::string& name) {
    if (named(name)) file.emplace(name);
  }
  RowSink sink() {
    if (!file) return {};
    return [this](std::span<const float> row) { file->write_row(row); };
  }
  void commit() {
    if (file) file->commit();
  }
  std::optional<GridWriter> file;
};

// The work between the timing lines: open and read the three inputs, run the phases, write the
// named outputs.
void run_channel_network_work(RunContext& ctx, ChannelNetworkState& s) {
  const GridHeader& h = ctx.header;
  open_input_grid_file(s.elevation_name, h, InputNeed::Rereadable);
  open_input_grid_file(s.area_name, h, InputNeed::Rereadable);
  open_input_grid_file(s.direction_name, h, InputNeed::Once);

  const LineSink to_main = [&ctx](const std::string& line) { ctx.con.write_line(kMainWindow, line); };
  const ChannelParams& p = s.params;

  // Phase 1: the outlet, the directions and the slope-area index.
  ChannelGrids g;
  {
    const PhaseProgress progress(to_main, kHeadingIndex);
    std::optional<Cell> outlet;
    {
      GridReader area(s.area_name, h.ncols);
      outlet = find_outlet(h.ncols, h.nrows, h.nodata_value, rows_of(area));
    }
    if (!outlet) stop_error(kNoOutlet);
    g = make_channel_grids(h.ncols, h.nrows, h.nodata_value, h.cellsize);
    {
      GridReader direction(s.direction_name, h.ncols);
      load_directions(g, rows_of(direction));
    }
    mark_outlet(g, *outlet);
    GridReader elevation(s.elevation_name, h.ncols), area(s.area_name, h.ncols);
    OutputGrid out(s.index_name);
    compute_slope_area_index(g, p, rows_of(elevation), rows_of(area), out.sink(), progress);
    out.commit();
  }

  // Phase 2: the convergence index.
  {
    const PhaseProgress progress(to_main, kHeadingLaplacian);
    GridReader elevation(s.elevation_name, h.ncols);
    OutputGrid out(s.convergence_name);
    compute_convergence_index(g, rows_of(elevation), out.sink(), progress);
    out.commit();
  }

  // Phase 3: the potential sources.
  if (named(s.sources_name)) {
    const PhaseProgress progress(to_main, kHeadingSources);
    OutputGrid out(s.sources_name);
    compute_potential_sources(g, out.sink(), progress);
    out.commit();
  }

  // Phase 4: the network.
  if (named(s.network_name)) {
    const PhaseProgress progress(to_main, kHeadingNetwork);
    OutputGrid out(s.network_name);
    connect_channel_network(g, out.sink(), progress);
    out.commit();
  }
}

}  // namespace

const DialogTemplate& channel_network_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog{
      "Slope-Area Net Synthesis",
      {
          {.id = 1101, .kind = K::Heading, .text = "Input Section", .row = 1, .style = kCentred},
          {1021, K::Button, "Format Header File", 2, 0},
          {1001, K::Edit, "", 2, 0},
          {1022, K::Button, "DEM (nopits) Grid File", 3, 0},
          {1002, K::Edit, "", 3, 0},
          {1023, K::Button, "Upslope Area Grid File", 4, 0},
          {1003, K::Edit, "", 4, 0},
          {1024, K::Button, "Flow Direction Grid File", 5, 0},
          {1004, K::Edit, "", 5, 0},
          {1029, K::Static, "Slope-Area Threshold (pixel)", 6, 0},
          {1009, K::Edit, "", 6, 0},
          {1032, K::Static, "Multiplicative Scale Factor", 6, 0},
          {1012, K::Edit, "", 6, 0},
          {1030, K::Static, "Area Exponent", 7, 0},
          {1010, K::Edit, "", 7, 0},
          {1031, K::Static, "Slope Exponent", 7, 0},
          {1011, K::Edit, "", 7, 0},
          {.id = 1102, .kind = K::Heading, .text = "Output Section", .row = 8, .style = kCentred},
          {1025, K::Button, "Slope-Area Index Grid File", 9, 0},
          {1005, K::Edit, "", 9, 0},
          {1026, K::Button, "Convergence Index Grid File", 10, 0},
          {1006, K::Edit, "", 10, 0},
          {1027, K::Button, "Potential Sources Grid File", 11, 0},
          {1007, K::Edit, "", 11, 0},
          {1028, K::Button, "Channel Network Grid File", 12, 0},
          {1008, K::Edit, "", 12, 0},
          {4, K::Button, "Info", 13, 0},
          {3, K::Button, "Load", 13, 0},
          {1, K::Button, "Execute", 13, 0},
          {2, K::Button, "Save", 13, 0},
          {5, K::Button, "Cancel", 13, 0},
      }};
  return dialog;
}

Program make_channel_network_program(ChannelNetworkState& s) {
  Program p;
  p.title = "Procedure Routing Time";
  p.info_text = "Identifies the Synthetic Network by a Laplacian Function";
  p.info_caption = "Laplacian Network";
  p.command_pattern = "*.lap";
  p.save_caption = "Command File";
  p.load_caption = "Command File";
  p.buttons.cancel = 5;
  p.dialog = &channel_network_dialog();
  p.stop_banner = kStopBanner;

  ChannelParams& q = s.params;
  // The browse captions of the first and last outputs are not their buttons' texts.
  p.params = {
      header_file("Header File                  :", &s.header_name, 1001, 1021),
      input_file("DEM - nopits      Grid File  :", &s.elevation_name, 1002, 1022, "*.grd", "DEM without pits Grid"),
      input_file("Upslope Area      Grid File  :", &s.area_name, 1003, 1023, "*.grd", "Upslope Area Grid"),
      input_file("Flow Direction    Grid File  :", &s.direction_name, 1004, 1024, "*.grd", "Flow Direction Grid"),
      output_file("Slope-Area Index  Grid File  :", &s.index_name, 1005, 1025, "*.grd", "Convergence Index Grid",
                  false),
      output_file("Convergence Index Grid File  :", &s.convergence_name, 1006, 1026, "*.grd", "Laplacian Grid",
                  false),
      output_file("Potential Sources Grid File  :", &s.sources_name, 1007, 1027, "*.grd", "Potential Sources Grid",
                  false),
      output_file("Channel Network   Grid File  :", &s.network_name, 1008, 1028, "*.grd", "Channel Distance Grid",
                  false),
      // Numbers show their fixed default texts again at every set-up of the dialog.
      real_param("Slope-Area Threshold (cells) :", &q.slope_area_threshold, 1009, "100.", "F10.2"),
      real_param("Multiplicative Factor        :", &q.multiplicative_factor, 1012, "1.0", "F10.4"),
      real_param("Area  Power Exponent         :", &q.area_exponent, 1010, "0.5", "F10.4"),
      real_param("Slope Power Exponent         :", &q.slope_exponent, 1011, "1.0", "F10.4"),
  };
  // NODATA keeps the framework's default when the header has no NODATA_value line, so that
  // east directions (0) and zero elevations stay data.
  p.set_defaults = [](RunContext& ctx) { ctx.header.undef_value = kInitialUndefValue; };
  p.open_files = [&s](RunContext& ctx) { open_channel_network_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_channel_network_work(ctx, s); };
  return p;
}

}  // namespace hs::channel_network
