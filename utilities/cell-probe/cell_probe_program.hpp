// The cell-probe program: a text table of the cells whose values in up to eight grids all lie
// within given ranges, with their values. It writes no grid, header or log.
#pragma once

#include <string>

#include "framework/run_shell.hpp"
#include "utilities/cell-probe/cell_probe.hpp"

namespace hs::cell_probe {

struct CellProbeState {
  std::string header_name;
  std::string table_name = "PixelValues.txt";
  ProbeLayers layers;  // names blank and ranges 0 until the dialog or a command file sets them
};

// Dialog 101 as data.
const DialogTemplate& cell_probe_dialog();

// The program over a run state that outlives it.
Program make_cell_probe_program(CellProbeState& state);

}  // namespace hs::cell_probe
