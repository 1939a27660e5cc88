/*
 * Runs the catchment-outline program through hs::program_main, over a state kept for the whole
 * process.
 */
#include "terrain/catchment-outline/catchment_outline_program.hpp"

int main(int argc, char** argv) {
  static hs::catchment::CatchmentOutlineState state;
  return hs::program_main(hs::catchment::make_catchment_outline_program(state), argc, argv);
}
