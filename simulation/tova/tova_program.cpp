#include "simulation/tova/tova_program.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "framework/fields.hpp"
#include "simulation/tova/hydrograph_plot.hpp"
#include "framework/limits.hpp"
#include "simulation/tova/outputs.hpp"
#include "simulation/tova/storm.hpp"

namespace hs::tova {

const DialogTemplate kTovaDialog{
    "Tovamodel",
    with_standard_buttons(20, {
        {1016, ControlKind::Heading, "Input Section"},
        {1005, ControlKind::Button, "Format Header File", 1},
        {1000, ControlKind::Edit, "", 1},
        {1008, ControlKind::Button, "Routing Time Grid File", 2},
        {1009, ControlKind::Edit, "", 2},
        {1007, ControlKind::Button, "Curve Number Grid File", 3},
        {1004, ControlKind::Edit, "", 3},
        {1041, ControlKind::Button, "Input Precipitation by File", 4},
        {1042, ControlKind::Button, "Synthetic Input Precipitation", 4},
        {1012, ControlKind::Button, "Input Precipitation File", 5},
        {1013, ControlKind::Edit, "", 5},
        {1035, ControlKind::Static, "Hyetograph Duration (hrs)", 6},
        {1036, ControlKind::Edit, "6.0", 6},
        {1037, ControlKind::Static, "h = a t^n  --> a", 7},
        {1038, ControlKind::Edit, "40.0", 7},
        {1039, ControlKind::Static, "h = a t^n  --> n", 8},
        {1040, ControlKind::Edit, "0.300", 8},
        {1022, ControlKind::Static, "Hyetograph Shape", 9},
        {1018, ControlKind::Radio, "Constant", 9, 1},
        {1020, ControlKind::Radio, "Wallingford", 9, 1},
        {1019, ControlKind::Radio, "Triangular", 9, 1},
        {1021, ControlKind::Radio, "Alterned Blocks", 9, 1},
        {1034, ControlKind::Radio, "Inst. Intensity", 9, 1},
        {1017, ControlKind::Heading, "Output Section"},
        {1006, ControlKind::Button, "Simulation Output File", 10},
        {1003, ControlKind::Edit, "", 10},
        {1010, ControlKind::Button, "Maximum Discharge Grid File", 11},
        {1011, ControlKind::Edit, "", 11},
        {1024, ControlKind::Static, "Antecedent Moisture Condition", 12},
        {1025, ControlKind::Edit, "2", 12},
        {1028, ControlKind::Static, "Initial Discharge (m3/s)", 13},
        {1029, ControlKind::Edit, "0.", 13},
        {1032, ControlKind::Static, "Recession Parameter", 14},
        {1033, ControlKind::Edit, "0.", 14},
        {1026, ControlKind::Static, "Input Time Step (minutes)", 15},
        {1027, ControlKind::Edit, "30", 15},
        {1030, ControlKind::Static, "Output Time Step (minutes)", 16},
        {1031, ControlKind::Edit, "30", 16},
    })};

namespace {

bool blank(const std::string& name) { return trim(name).empty(); }

int radio_of_shape(int shape) {
  switch (shape) {
    case 2: return kRadioWallingford;
    case 3: return kRadioTriangular;
    case 4: return kRadioBlocks;
    case 5: return kRadioInstantaneous;
    default: return kRadioConstant;
  }
}

void enable_precipitation_controls(Dialog& d, bool file_mode) {
  const bool synthetic = !file_mode;
  for (int id : {1035, 1036, 1037, 1038, 1039, 1040, int(kShapeLabel), int(kRadioConstant), int(kRadioWallingford),
                 int(kRadioTriangular), int(kRadioBlocks), int(kRadioInstantaneous), int(kFileModeButton)})
    d.enable(id, synthetic);
  for (int id : {int(kPrecipitationBrowse), int(kPrecipitationEdit), int(kSyntheticModeButton)}) d.enable(id, file_mode);
}

HydrographSeries plot_series(const SimulationResult& r) { return {r.Qtot, r.Qdir, r.Qbas, r.Ptot, r.Pexc}; }

void results_line(RunContext& ctx, std::vector<std::string>& log, const std::string& line) {
  ctx.con.write_line(kResultsWindow, line);
  log.push_back(line);
}

// Minutes as the model's seconds, a 32-bit real.
float seconds_of(float minutes) { return static_cast<float>(double(minutes) * 60.0); }

// The numbers of a run are echoed in F10.2 fields; one too wide for its field shows asterisks
// there and the run goes on with it. Three numbers the computation cannot hold stop the run
// before any output, each naming the largest value it takes: an AMC whose curve-number
// correction X = 2.08454 e^(0.80709 AMC) - 0.47225 would pass the 32-bit reals (from about
// 109 on; a very negative AMC leaves X at -0.47225 and meets the model's own stop), and time
// steps whose seconds would.
void check_parameter_limits(const TovaRun& run) {
  auto finite_x = [](float amc) { return std::isfinite(amc_correction(amc).X); };
  if (!finite_x(run.amc))
    stop_error(" -------- Antecedent Moisture Condition must be at most " + free_form(largest_accepted(finite_x)) +
               " (it is " + free_form(run.amc) + ")");
  auto finite_seconds = [](float minutes) { return std::isfinite(seconds_of(minutes)); };
  const std::pair<const char*, float> steps[] = {{"Input Time Step", run.input_step},
                                                 {"Output Time Step", run.output_step}};
  for (const auto& [what, minutes] : steps)
    if (!finite_seconds(minutes)) {
      const std::string bound = free_form(largest_accepted(finite_seconds));
      stop_error(std::string(" -------- ") + what + " must be from -" + bound + " to " + bound + " minutes (it is " +
                 free_form(minutes) + ")");
    }
}

// The model divides by the area of a cell (the peak discharge per km2) and by the area of the
// basin (depths from volumes, the storage of the base flow). A cellsize that gives a basin of
// one cell an area in km2 of 0 or of fewer digits (cells far below a millimetre), or a basin of
// every cell of the grid an area beyond the 32-bit reals (cells from 1.8E+19 m on), is refused
// with the header, before anything is written, naming the range of cellsizes the grid takes.
void check_cellsize(const RunContext& ctx) {
  const float cellsize = ctx.header.cellsize;
  const long long cells = ctx.header.cells();
  if (std::isnormal(basin_area_of(cellsize, 1)) && std::isnormal(basin_area_of(cellsize, cells))) return;
  const float below = largest_accepted([](float x) { return basin_area_of(x, 1) < std::numeric_limits<float>::min(); });
  const float lowest = std::nextafter(below, std::numeric_limits<float>::infinity());
  const float highest = largest_accepted([cells](float x) { return std::isfinite(basin_area_of(x, cells)); });
  refuse_header_value(ctx.header_name, "cellsize", cellsize,
                      "the area in km2 of a basin of 1 to " + std::to_string(cells) +
                          " such cells must be a 32-bit real of full precision; the cellsize must be from " +
                          free_form(lowest) + " to " + free_form(highest) + " metres");
}

void open_tova_files(RunContext& ctx, TovaRun& run) {
  Console& con = ctx.con;
  open_header(ctx, run.header);
  check_cellsize(ctx);
  log_grid_header(con, kParameterWindow, ctx.header);
  con.write_line(kParameterWindow, format("(1X,60('*'),' Parameters    Log')", {}));
  echo(con, " Header file                  _", ctx.header_name);

  open_input_grid(ctx, run.routing);
  echo(con, " Routing Time   Grid          _", run.routing);
  open_input_grid(ctx, run.curve);
  echo(con, " Curve Number   Grid          _", run.curve);

  if (run.file_mode) {
    if (is_blank_name(run.precipitation)) run.precipitation = con.ask_for_blank_name("the precipitation file");
    if (!con.file_exists(run.precipitation))
      run_time_error("cannot open the precipitation file '" + run.precipitation + "'");
    ctx.input(run.precipitation);
    echo(con, " Precipitation  file          _", run.precipitation);
  } else {
    // A synthetic storm names its own PrecipitationFile after the simulation; the command
    // file then records no file, so that it replays as a synthetic-storm run.
    run.precipitation.clear();
  }

  open_output(ctx, run.simulation);
  echo(con, " Simulation     file          _", run.simulation);
  run.log_name = stem_name(run.simulation, ".log");
  ctx.output(run.log_name);
  run.storm_file.clear();
  if (!run.file_mode) {
    run.storm_file = stem_name(run.simulation, ".pre");
    ctx.output(run.storm_file);
  }

  run.max_flag = !blank(run.max_discharge);
  if (run.max_flag) {
    open_output(ctx, run.max_discharge);
    echo(con, " Maximum flow   Grid          _", run.max_discharge);
    std::string hdr = derived_name(run.max_discharge, ".hdr");
    if (!hdr.empty() && !same_file(hdr, ctx.header_name)) ctx.output(hdr);
  }

  auto number = [&](const char* layout, float v) { con.write_line(kParameterWindow, format(layout, {v})); };
  number("(' Antecedent Moisture Condition_',F10.2)", run.amc);
  number("(' Initial Discharge      (m3/s)_',F10.2)", run.qinit);
  number("(' Recession Parameter          _',F10.2)", run.recession);
  if (!run.file_mode) {
    number("(' Precipitation Duration  (hrs)_',F10.2)", run.duration);
    number("(' Precipitation Parameter a    _',F10.2)", run.a);
    number("(' Precipitation Parameter n    _',F10.2)", run.n);
    con.write_line(kParameterWindow, format("(' Hyetograph shape             _',I7)", {run.shape}));
  }
  number("(' Input  Time Step        (min)_',F10.2)", run.input_step);
  number("(' Output Time Step        (min)_',F10.2)", run.output_step);
  // h = a t^n with a below 0 would be a storm of negative rain.
  if (!run.file_mode && run.a < 0.0f)
    stop_error(" -------- Precipitation parameter a must not be negative (it is " + number_text(run.a, 20, 3) +
               ") ---------");
  check_parameter_limits(run);
}

// The storm (synthetic mode), the model, the SimulationFile and the logs.
void run_tova(RunContext& ctx, TovaRun& run) {
  Console& con = ctx.con;
  std::vector<std::string> log;  // the TovaLogFile: every line of the results window
  auto write_log = [&] {
    TextWriter w(run.log_name);
    for (const std::string& l : log) w.line(l);
    w.commit();
  };
  // The storm's PrecipitationFile: in place with the outputs of a run that ends normally, or
  // with the log of a model stop.
  std::optional<TextWriter> pre;
  // The model's three own stops (a corrected curve number below 0 or above 100, an output
  // step that gives no step) end the run with their "attention" line: the PrecipitationFile of
  // this run's storm and its log, ending with why it stopped, go into place, and the
  // SimulationFile of an earlier run goes, so that nothing shows an old hydrograph as this
  // run's. The three change as one step, with signals held as for the outputs of a run. Every
  // other stop (a file that cannot be read or written, a value out of range, a cancel) leaves
  // every earlier file as it was.
  std::string model_stop_line;  // the "attention" line of a model stop
  auto model_stopped = [&] {
    log.push_back(" run stopped: " + trim(model_stop_line));
    DeferredCommits stop_files;
    if (pre) pre->commit();
    write_log();
    stop_files.remove_at_commit(run.simulation);
    stop_files.commit_all();
  };
  try {
    std::vector<float> storm_depths;
    if (!run.file_mode) {
      Storm storm = make_storm({run.duration, run.a, run.n, run.shape, run.input_step});
      pre.emplace(run.storm_file);
      for (const std::string& l : precipitation_file_lines(storm, run.input_step, con.date())) pre->line(l);
      for (const std::string& l : precipitation_log_lines(storm)) results_line(ctx, log, l);
      storm_depths = std::move(storm.depth);
    }

    ModelParams p;
    p.ncols = ctx.header.ncols;
    p.nrows = ctx.header.nrows;
    p.cellsize = ctx.header.cellsize;
    p.nodata = ctx.header.nodata_value;
    p.amc = run.amc;
    p.qinit = run.qinit;
    p.recession = run.recession;
    p.input_step = seconds_of(run.input_step);
    p.output_step = seconds_of(run.output_step);

    GridReader cn(run.curve, p.ncols);
    GridReader rt(run.routing, p.ncols);
    std::unique_ptr<GridWriter> max_grid;
    if (run.max_flag) max_grid = std::make_unique<GridWriter>(run.max_discharge);
    ModelGrids grids;
    grids.read_row = [&](std::span<float> cn_row, std::span<float> rt_row) {
      cn.read_row(cn_row);
      rt.read_row(rt_row);
    };
    if (max_grid) grids.write_max_row = [&](std::span<const float> row) { max_grid->write_row(row); };

    auto rain = [&]() -> std::vector<float> {
      if (run.file_mode) return read_precipitation_file(run.precipitation);
      return storm_depths;
    };
    auto at_model_stop = [&](const std::string& line) { model_stop_line = rtrim(line.substr(0, line.find('\a'))); };
    run.result = run_model(con, p, rain, grids, at_model_stop);
    if (max_grid) max_grid->commit();
    if (pre) pre->commit();

    // A result whose simulation file (read back by tova-plot) or plot cannot hold one of its
    // values stops before anything is written.
    const std::string unwritable = unwritable_value(run.result);
    if (!unwritable.empty()) stop_error(" -------- " + unwritable);
    plot_scales(plot_series(run.result), run.result.total_cycles, 0);

    TextWriter sim(run.simulation);
    for (const std::string& l : simulation_file_lines(run.result, p.output_step, con.date())) sim.line(l);
    sim.commit();
    for (const std::string& l : simulation_log_lines(run.result, run.curve, run.routing, run.amc))
      results_line(ctx, log, l);
    run.simulated = true;
  } catch (const Stop&) {
    if (!model_stop_line.empty()) model_stopped();
    throw;
  }
  write_log();
}

void draw_tova_plot(RunContext& ctx, const TovaRun& run) {
  if (!run.simulated) return;
  const HydrographSeries s = plot_series(run.result);
  draw_hydrograph_plot(ctx.con.graphics(), s, plot_scales(s, run.result.total_cycles, 0), DrawOrder::SeriesBySeries);
}

}  // namespace

std::string stem_name(const std::string& simulation, const std::string& suffix) {
  std::string name = derived_name(simulation, suffix);
  return name.empty() ? rtrim(simulation) + suffix : name;
}

Program make_tova_program(TovaRun& run) {
  Program p;
  p.title = "Tovamodel";
  p.info_text = "Distributed Hydrologic Simulation";
  p.info_caption = "TOVA";
  p.command_pattern = "*.tvo";
  p.dialog = &kTovaDialog;
  // Every browse button of this dialog shows its name afterwards, blank after a cancelled choice.
  Param header = header_file("Header                File   :", &run.header, 1000, 1005);
  header.refresh_on_cancel = true;
  p.params = {
      header,
      input_file("Routing Time   Grid   File   :", &run.routing, 1009, 1008, "*.grd", "Routing Time Grid"),
      input_file("Curve Number   Grid   File   :", &run.curve, 1004, 1007, "*.grd", "Curve Number Grid"),
      input_file("Input Precipitation   File   :", &run.precipitation, kPrecipitationEdit, kPrecipitationBrowse,
                 "*.pre", "Precipitation File", false),
      output_file("Simulation            File   :", &run.simulation, 1003, 1006, "*.sim", "Simulation Output"),
      output_file("Max Discharge  Grid   File   :", &run.max_discharge, 1011, 1010, "*.grd", "MAximum Discharge Grid",
                  false),
      real_param("Antecedent Moisture Condition:", &run.amc, 1025, "2"),
      real_param("Initial Discharge      (m3/s):", &run.qinit, 1029, "0."),
      real_param("Recession Parameter          :", &run.recession, 1033, "0."),
      real_param("Precipitation Duration  (hrs):", &run.duration, 1036, "6.0"),
      real_param("Precipitation Parameter a    :", &run.a, 1038, "40.0"),
      real_param("Precipitation Parameter n    :", &run.n, 1040, "0.300", "F10.4"),
      integer_param("Hyetograph shape             :", &run.shape, 0, "", "I7"),
      real_param("Input  Time Step        (min):", &run.input_step, 1027, "30"),
      real_param("Output Time Step        (min):", &run.output_step, 1031, "30"),
  };

  p.set_defaults = [&run](RunContext& ctx) {
    ctx.con.open_text_window(kResultsWindow, "Simulation results");
    ctx.con.set_background_color(15);
    ctx.con.set_text_color(0);
    ctx.con.clear_window(kResultsWindow);
    run.header.clear();
    run.routing.clear();
    run.curve.clear();
    run.precipitation.clear();
    run.max_discharge.clear();
    run.simulation = "simulation.sim";
    run.file_mode = false;
    run.max_flag = false;
    run.shape = 1;
    run.simulated = false;
  };
  p.read_extra = [&run](RunContext&, CommandFileReader&) {
    run.file_mode = !blank(run.precipitation);
    run.max_flag = !blank(run.max_discharge);
  };
  p.setup_dialog = [&run](RunContext&, Dialog& d) {
    d.set_logical(kRadioConstant, true);
    enable_precipitation_controls(d, run.file_mode);
    // A synthetic storm has no precipitation file: the name goes, so that a command file
    // saved from here (Save or the forced save) replays a synthetic-storm run.
    auto mode = [&run](bool file_mode) {
      return [&run, file_mode](Dialog& dlg, int, int) {
        run.file_mode = file_mode;
        if (!file_mode) {
          run.precipitation.clear();
          dlg.set_text(kPrecipitationEdit, "");
        }
        enable_precipitation_controls(dlg, run.file_mode);
      };
    };
    d.set_callback(kFileModeButton, mode(true));
    d.set_callback(kSyntheticModeButton, mode(false));
    const std::pair<int, int> radios[] = {{kRadioConstant, 1}, {kRadioWallingford, 2}, {kRadioTriangular, 3},
                                          {kRadioBlocks, 4}, {kRadioInstantaneous, 5}};
    for (auto [id, code] : radios)
      d.set_callback(id, [&run, code](Dialog&, int, int) { run.shape = code; });
    run.shape = 1;
  };
  p.after_load = [&run](RunContext&, Dialog& d) {
    enable_precipitation_controls(d, run.file_mode);
    d.set_logical(radio_of_shape(run.shape), true);
  };
  p.open_files = [&run](RunContext& ctx) { open_tova_files(ctx, run); };
  p.write_headers = [&run](RunContext& ctx) {
    if (run.max_flag) write_output_grid_header(run.max_discharge, ctx.header_name, ctx.header);
  };
  p.work = [&run](RunContext& ctx) { run_tova(ctx, run); };
  p.after_timing = [&run](RunContext& ctx) { draw_tova_plot(ctx, run); };
  return p;
}

}  // namespace hs::tova
