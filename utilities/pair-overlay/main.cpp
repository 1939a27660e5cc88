/*
 * Entry point that runs the pair-overlay program; its state is static because every callback of
 * the program holds it by reference.
 */
#include "utilities/pair-overlay/pair_overlay_program.hpp"

int main(int argc, char** argv) {
  static hs::pair_overlay::PairOverlayState state;
  return hs::program_main(hs::pair_overlay::make_pair_overlay_program(state), argc, argv);
}
