/*
 * Starts the flow-routing program through the shared program entry point.
 */
#include "terrain/flow-routing/flow_routing_program.hpp"

int main(int argc, char** argv) {
  static hs::flow_routing::FlowRoutingState state;
  return hs::program_main(hs::flow_routing::make_flow_routing_program(state), argc, argv);
}
