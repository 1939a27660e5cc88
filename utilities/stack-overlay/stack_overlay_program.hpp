// The stack-overlay program: up to five grids with up to five value ranges each; the cells
// that some grid's value places in one of its ranges are marked in the output grid, and the
// log sums them up.
#pragma once

#include <array>
#include <string>

#include "framework/run_shell.hpp"
#include "utilities/stack-overlay/stack_overlay.hpp"

namespace hs::stack_overlay {

struct StackOverlayState {
  std::string header_name;
  std::array<std::string, kMaxStackGrids> grid_names;
  std::string output_name = "MultiOverlay.grd";
  std::string log_name;  // from the output name
  std::array<GridRanges, kMaxStackGrids> ranges{};  // every class empty at start
  int grid_count = 0;
  std::array<int, kMaxStackGrids> class_count{};
};

const DialogTemplate& stack_overlay_dialog();

// Edit ids of the range table: grid g and class k, both from 1.
inline constexpr int from_edit_id(int g, int k) { return 1300 + 5 * (g - 1) + k; }
inline constexpr int to_edit_id(int g, int k) { return 1400 + 5 * (g - 1) + k; }

Program make_stack_overlay_program(StackOverlayState& state);

}  // namespace hs::stack_overlay
