#include <cstdio>

#include "framework/run_shell.hpp"
#ifdef HS_HAVE_GUI
#include "framework/gui/windowed_console.hpp"
#endif

namespace hs {

int program_main(const Program& program, int argc, char** argv) {
  if (starts_batch_run(argc, argv)) {
    TerminalConsole con(std::vector<std::string>(argv + 1, argv + argc));
    return run_shell(program, con);
  }
#ifdef HS_HAVE_GUI
  return run_windowed(program, argc, argv);
#else
  std::fprintf(stderr, "no display: give a command file to run in batch\n");
  return 1;
#endif
}

int dialog_program_main(const std::function<int(Console&)>& body, int argc, char** argv,
                        const char* no_display_text) {
#ifdef HS_HAVE_GUI
  return run_windowed(body, argc, argv, false, no_display_text);
#else
  (void)body;
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "%s\n", no_display_text);
  return 1;
#endif
}

}  // namespace hs
