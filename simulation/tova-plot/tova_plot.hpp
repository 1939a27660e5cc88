// tova-plot: the hydrograph plot of a stored SimulationFile. It has no command file and no
// text window: a small dialog names the file (compulsory) and the plotting interval, the
// file is read, the plot drawn, and the run stops without a stop text.
#pragma once

#include <string>
#include <vector>

#include "framework/console.hpp"

namespace hs::tova {

inline constexpr const char* kErrorOpeningSimulation =
    " ------ error opening the simulation file -----------------";

extern const DialogTemplate kTovaPlotDialog;

// The six value columns of a SimulationFile, one entry per data line (record 0 is time 0).
struct SimulationRecords {
  std::vector<float> qtot, qdir, qbas, ptot, pexc, stor;
  long long count() const { return static_cast<long long>(qtot.size()); }
};

// Reads a SimulationFile: two heading lines, then data lines whose columns 16-75 hold six
// F10 fields. The time columns are never read (their hours show asterisks from 1000 hours
// on); a value field that does not read as a number (asterisks, letters), or a file that ends
// within its headings, is a run-time error naming the file and the line. A file that cannot be
// opened stops with kErrorOpeningSimulation.
SimulationRecords read_simulation_file(const std::string& path);

// The whole run on a console; returns the exit status (0, 1 or 3).
int tova_plot_main(Console& con);

}  // namespace hs::tova
