/*
 * Starts the class frequency program through the shared program entry, with one static state.
 */
#include "utilities/class-frequency/class_frequency_program.hpp"

int main(int argc, char** argv) {
  static hs::class_frequency::ClassFrequencyState state;
  return hs::program_main(hs::class_frequency::make_class_frequency_program(state), argc, argv);
}
