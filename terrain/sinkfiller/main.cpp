/*
 * Entry point running the sinkfiller program over one static state.
 */
#include "terrain/sinkfiller/sinkfiller_program.hpp"

int main(int argc, char** argv) {
  static hs::sinkfiller::SinkfillerState state;
  return hs::program_main(hs::sinkfiller::make_sinkfiller_program(state), argc, argv);
}
