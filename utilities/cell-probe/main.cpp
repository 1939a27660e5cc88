/*
 * Starts the cell-probe program with the arguments; the static state outlives it.
 */
#include "utilities/cell-probe/cell_probe_program.hpp"

int main(int argc, char** argv) {
  static hs::cell_probe::CellProbeState state;
  return hs::program_main(hs::cell_probe::make_cell_probe_program(state), argc, argv);
}
