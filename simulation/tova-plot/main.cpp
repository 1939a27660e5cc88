// tova-plot always runs its dialog in the windowed console; its command line is ignored.
#include "framework/run_shell.hpp"
#include "simulation/tova-plot/tova_plot.hpp"

int main(int argc, char** argv) {
  return hs::dialog_program_main([](hs::Console& c) { return hs::tova::tova_plot_main(c); }, argc, argv,
                                 "no display: tova-plot shows its dialog and plot in a window");
}
