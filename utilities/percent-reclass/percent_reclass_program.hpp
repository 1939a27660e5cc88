// The percent-reclass program: a grid rescaled linearly to 0..100 percent between a 0 % and a
// 100 % value, typed, read from a command file or taken from the grid's own range (Autoscale).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/run_shell.hpp"

namespace hs::percent_reclass {

struct PercentReclassState {
  std::string header_name;
  std::string input_name;
  std::string output_name = "Grid_100.grd";  // the PercentGrid
  float low = 0.0f;    // the 0 % value
  float high = 0.0f;   // the 100 % value
  bool autoscale_forced = false;  // the next load replaces low and high by the grid's range
  bool autoscale_done = false;    // a grid is loaded (the run does not load it again)

  // The grid the last load read, with the names and geometry it was read under: a run whose
  // names or geometry have changed since an Autoscale loads its own grid again.
  std::vector<float> grid;
  std::string loaded_header, loaded_input;
  std::int32_t loaded_ncols = 0, loaded_nrows = 0;
};

// Dialog 101 as data.
const DialogTemplate& percent_reclass_dialog();

// The program over a run state that outlives it.
Program make_percent_reclass_program(PercentReclassState& state);

}  // namespace hs::percent_reclass
