/*
 * Runs the percent reclassification program on one static state shared by its dialog and its run.
 */
#include "utilities/percent-reclass/percent_reclass_program.hpp"

int main(int argc, char** argv) {
  static hs::percent_reclass::PercentReclassState state;
  return hs::program_main(hs::percent_reclass::make_percent_reclass_program(state), argc, argv);
}
