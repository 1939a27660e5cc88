/*
 * Runs the travel-time program by building it around one state object and passing the command-line
 * arguments to the framework's main, whose result becomes the exit status.
 */
#include "terrain/travel-time/travel_time_program.hpp"

int main(int argc, char** argv) {
  // Static storage, so the state lasts for the whole run and does not sit on main's stack.
  static hs::travel_time::TravelTimeState state;
  return hs::program_main(hs::travel_time::make_travel_time_program(state), argc, argv);
}
