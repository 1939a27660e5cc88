// tova-plot always runs its dialog in the windowed console; its command line is ignored.
// The framework's run_windowed takes a Program for the run shell, which tova-plot does not
// use, so the few lines that start the windowed console are here.
#include <cstdio>
#include <filesystem>

#include "simulation/tova-plot/tova_plot.hpp"

#ifdef HS_TOVA_PLOT_WINDOWED
#include <QApplication>
#include <QMainWindow>

#include "framework/gui/windowed_console.hpp"
#endif

int main(int argc, char** argv) {
#ifdef HS_TOVA_PLOT_WINDOWED
  if (!hs::display_available()) {
    std::fputs("no display: tova-plot shows its dialog and plot in a window\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  std::string exe = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "tova-plot";
  hs::WindowedConsole con({}, exe);
  con.set_on_frame_closed([] { QCoreApplication::quit(); });
  con.frame()->show();
  con.start([](hs::Console& c) { return hs::tova::tova_plot_main(c); });
  app.exec();
  return con.wait_for_program();
#else
  (void)argc;
  (void)argv;
  std::fputs("no display: tova-plot shows its dialog and plot in a window\n", stderr);
  return 1;
#endif
}
