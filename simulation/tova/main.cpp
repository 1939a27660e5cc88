/*
 * Starts tova by handing program_main a program built on one TovaRun and the command-line
 * arguments, and returns its exit code.
 */
#include "framework/run_shell.hpp"
#include "simulation/tova/tova_program.hpp"

int main(int argc, char** argv) {
  hs::tova::TovaRun run;
  return hs::program_main(hs::tova::make_tova_program(run), argc, argv);
}
