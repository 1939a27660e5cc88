// The pair-overlay program: two grids combined through a rule table into a class grid, with
// its header and a log holding the class table.
#pragma once

#include <array>
#include <string>

#include "framework/run_shell.hpp"
#include "utilities/pair-overlay/pair_overlay.hpp"

namespace hs::pair_overlay {

struct PairOverlayState {
  std::string header_name;
  std::string grid1_name;
  std::string grid2_name;
  std::string output_name = "Overlay.grd";
  std::string log_name;  // from the output name
  RuleTable rules{};     // every value 0.0 until a command file or the dialog sets it
  int rule_count = 0;
  bool auto_fill_to = true;  // a From entry sets its row's To to From + 0.1
};

const DialogTemplate& pair_overlay_dialog();

// Edit ids of the rule table: column 0 Value, 1 From1, 2 To1, 3 From2, 4 To2; row k from 1.
inline constexpr int rule_edit_id(int column, int k) { return 1200 + 100 * column + k; }

Program make_pair_overlay_program(PairOverlayState& state);

}  // namespace hs::pair_overlay
