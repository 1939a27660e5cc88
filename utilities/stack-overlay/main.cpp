/*
 * Starts the stack-overlay program over a state that lasts the whole process.
 */
#include "utilities/stack-overlay/stack_overlay_program.hpp"

int main(int argc, char** argv) {
  static hs::stack_overlay::StackOverlayState state;
  return hs::program_main(hs::stack_overlay::make_stack_overlay_program(state), argc, argv);
}
