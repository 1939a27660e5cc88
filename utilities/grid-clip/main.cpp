/*
 * Entry point that runs the grid-clip program over one static state.
 */
#include "utilities/grid-clip/grid_clip_program.hpp"

int main(int argc, char** argv) {
  static hs::grid_clip::GridClipState state;
  return hs::program_main(hs::grid_clip::make_grid_clip_program(state), argc, argv);
}
