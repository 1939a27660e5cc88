// flow-routing: the program around the passes. It turns a (pit-free) elevation grid into the
// upslope-area grid and, when named, the flow-direction and flow-distance grids, by D8
// classic, D8 facets, D infinity or multiple flow, optionally burning blue lines first.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/run_shell.hpp"
#include "terrain/flow-routing/flow_work.hpp"

namespace hs::flow_routing {

struct FlowRoutingState {
  // Names and parameters, in command-file order.
  std::string header_name, elevation_name;
  std::string code_line;  // line 3 as read or to be written: the algorithm's code
  std::string upslope_name, direction_name, distance_name, blue_name;
  float blue_line_weight = 0.0f;
  int algorithm = kNoAlgorithm;

  // Derived when the files are opened.
  bool direction_named = false, distance_named = false, blue_named = false;
  std::unique_ptr<GridWriter> upslope_out, direction_out, distance_out;
  FlowWork work;
};

// The three-letter code of an algorithm number ("D8C", "D8F", "DIN", "MUL"), empty for none.
std::string_view algorithm_code(int algorithm);
// The algorithm named by line 3 of a command file, kNoAlgorithm when none matches. The value
// counts as a field of ten characters, made upper case; the code starts at its first non-blank
// among the first eight (at the ninth when they are all blank), and characters beyond the
// field count as blanks.
int decode_algorithm(std::string_view line_value);
// The ten characters of that field as the echo of an unknown code shows them.
std::string algorithm_field(std::string_view line_value);

const DialogTemplate& flow_routing_dialog();
Program make_flow_routing_program(FlowRoutingState& state);

}  // namespace hs::flow_routing
