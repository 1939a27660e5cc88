/*
 * Runs the DXF lines program on one static state through program_main.
 */
#include "terrain/dxf-lines/dxf_lines_program.hpp"

int main(int argc, char** argv) {
  static hs::dxf_lines::DxfLinesState state;
  return hs::program_main(hs::dxf_lines::make_dxf_lines_program(state), argc, argv);
}
