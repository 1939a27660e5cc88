#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/run_shell.hpp"
#ifdef HS_HAVE_GUI
#include "framework/gui/windowed_console.hpp"
#endif

namespace hs {

namespace {
// A standard descriptor that the program was started without (`prog >&-`) would be the next
// one a file is opened on, and the console's lines would land in that file, an output among
// them. Each such descriptor is taken by the read end of a pipe without writer: reading it
// finds the end at once, and a write to it fails (EBADF) as it would have on the closed one.
void occupy_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int ends[2];
    if (::pipe(ends) != 0) return;
    ::close(ends[1]);
    if (ends[0] != fd) {  // fd is the lowest free descriptor, unless another thread took it
      ::dup2(ends[0], fd);
      ::close(ends[0]);
    }
  }
}
}  // namespace

int program_main(const Program& program, int argc, char** argv) {
  occupy_closed_standard_descriptors();
  if (starts_batch_run(argc, argv)) {
    TerminalConsole con(std::vector<std::string>(argv + 1, argv + argc));
    return con.close_streams(run_shell(program, con));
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
