/*
 * Reads a stored simulation file into six value columns and draws its hydrograph plot.
 * tova_plot_main runs plot_run under run_to_stop. plot_run shows the dialog until it is complete,
 * reads the chosen file, draws and stops normally. Every error in between ends the run through a
 * stop.
 */
#include "simulation/tova-plot/tova_plot.hpp"

#include <new>

#include "framework/fields.hpp"
#include "framework/line_source.hpp"
#include "framework/run_shell.hpp"
#include "simulation/tova/hydrograph_plot.hpp"
#include "simulation/tova/series.hpp"

namespace hs::tova {

const DialogTemplate kTovaPlotDialog{
    "Tova Simulation Plot",
    {
        {2002, ControlKind::Button, "Simulation File", 1},
        {2001, ControlKind::Edit, "", 1},
        {2003, ControlKind::Static, "Plotting Intervals", 2},
        {2004, ControlKind::Edit, "0", 2},
        {1002, ControlKind::Button, "Execute", 3},
        {1001, ControlKind::Button, "Cancel", 3},
    }};

namespace {

// The dialog, its file browse and number edit, Cancel and the compulsory-name check are
// the framework's; the table has no command file behind it, and the dialog has no Info,
// Load or Save button.
Program plot_dialog_program(std::string& simulation, int& intervals) {
  Program p;
  p.dialog = &kTovaPlotDialog;
  // Both params keep pointers to the caller's simulation and intervals, so the Program must not
  // outlive them.
  p.buttons = ButtonIds{0, 0, 1002, 0, 1001};
  p.params = {
      input_file("", &simulation, 2001, 2002, "*.sim", "TOVA Simulation Output Fi"),
      integer_param("", &intervals, 2004, "0"),
  };
  return p;
}

void plot_run(Console& con) {
  std::string simulation;
  int intervals = 0;
  const Program dialog = plot_dialog_program(simulation, intervals);
  RunContext ctx(con, dialog);
  con.set_exit_mode(ExitMode::Keep);
  show_dialog_until_complete(ctx);

  SimulationRecords r = read_simulation_file(simulation);
  HydrographSeries s{r.qtot, r.qdir, r.qbas, r.ptot, r.pexc};
  // The last record offset is count - 1: 301 records give 300. With headings alone it is -1.
  draw_hydrograph_plot(con.graphics(), s, plot_scales(s, r.count() - 1, intervals), DrawOrder::OffsetByOffset);
  stop_normal();
}

}  // namespace

SimulationRecords read_simulation_file(const std::string& path) {
  LineSource in(path, "simulation file");
  if (!in.is_open()) stop_error(kErrorOpeningSimulation);
  std::string_view line;
  // Both heading lines are skipped unread. A file that ends within them is an error naming line h.
  for (int h = 1; h <= 2; ++h)
    if (!in.next(line))
      run_time_error("simulation file '" + path + "' ends within its heading, at line " + std::to_string(h));
  SimulationRecords r;
  std::vector<float>* columns[] = {&r.qtot, &r.qdir, &r.qbas, &r.ptot, &r.pexc, &r.stor};
  long long number = 2;
  while (in.next(line)) {
    ++number;
    // Checked before a line is parsed, so kSeriesLimit + 1 records are read and only a further
    // data line stops.
    if (r.count() >= kSeriesLimit + 1)
      stop_error(" ------ The simulation file has more than " + std::to_string(kSeriesLimit + 1) +
                 " records, the limit of a series");
    FieldReader f(line);
    f.skip(15);  // date and time since the start: not used
    for (int k = 0; k < 6; ++k) {
      try {
        // Each field is ten columns wide: six of them fill columns 16-75.
        columns[k]->push_back(f.real32(10));
      } catch (const FieldReadError& e) {
        // The reader's message gets the file name and line number in front of it.
        run_time_error("simulation file '" + path + "', line " + std::to_string(number) + ": " + e.what());
      }
    }
  }
  return r;
}

int tova_plot_main(Console& con) {
  return run_to_stop(con, [&con] { plot_run(con); });
}

}  // namespace hs::tova
