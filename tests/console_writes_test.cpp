// A batch run whose console cannot be written (standard output a full file, a closed
// descriptor, a pipe whose reader has left) ends with status 1 and says why on standard error
// where that can still be written; the files it has put in place stay, whole. Each run is a
// child process running flow-routing as its main() would, with its standard streams set up
// before the program starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "framework/fields.hpp"
#include "framework/run_shell.hpp"
#include "framework/test_support.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;

// The files the run writes: the upslope and direction grids and their headers.
const char* const kOutputs[] = {"area.grd", "area.hdr", "flow.grd", "flow.hdr"};

struct ChildEnd {
  int status = -1;         // as waitpid gives it
  std::string error_text;  // what the child wrote on its standard error
};

class ConsoleWrites : public hs::testing::FileTest {
 protected:
  void SetUp() override {
    write("dem.hdr", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n");
    hs::testing::write_floats(path("dem.flt"), std::vector<float>{9, 8, 7, 6, 8, 7, 6, 5, 7, 6, 5, 4});
    std::string command;
    for (const auto& [label, value] :
         {std::pair<const char*, std::string>{"Header", path("dem.hdr")}, {"Elevation", path("dem.flt")},
          {"Algorithm", "D8C"}, {"Upslope", path("area.grd")}, {"Direction", path("flow.grd")}, {"Distance", ""},
          {"Blueline", ""}, {"Weight", "100."}})
      command += pad(label, 29) + ":" + value + "\n";
    write("run.adr", command);
  }

  // Runs flow-routing in batch on the command file in a child process whose standard error is
  // a pipe the test reads; set_up_streams then changes the child's standard streams as a case
  // needs.
  ChildEnd run(const std::function<void()>& set_up_streams, const std::string& command_file = "run.adr") {
    for (const char* name : kOutputs) fs::remove(path(name));
    int error_pipe[2];
    EXPECT_EQ(::pipe(error_pipe), 0);
    std::fflush(nullptr);  // nothing of this process's buffers is written twice
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(error_pipe[0]);
      ::dup2(error_pipe[1], STDERR_FILENO);
      ::close(error_pipe[1]);
      set_up_streams();
      flow_routing::FlowRoutingState state;
      std::string program = "flow-routing", command = path(command_file);
      char* argv[] = {program.data(), command.data(), nullptr};
      ::_exit(program_main(flow_routing::make_flow_routing_program(state), 2, argv));
    }
    ::close(error_pipe[1]);
    ChildEnd end;
    char buffer[512];
    for (ssize_t n; (n = ::read(error_pipe[0], buffer, sizeof buffer)) > 0;)
      end.error_text.append(buffer, static_cast<std::size_t>(n));
    ::close(error_pipe[0]);
    EXPECT_EQ(::waitpid(child, &end.status, 0), child);
    return end;
  }

  std::map<std::string, std::string> outputs() const {
    std::map<std::string, std::string> files;
    for (const char* name : kOutputs)
      if (fs::exists(path(name))) files[name] = read(name);
    return files;
  }
};

// Set-ups of the child's standard streams.
void stdout_into(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}
// A pipe whose reader has left, with SIGPIPE ignored as the program starts: writes fail with
// EPIPE instead of ending the process.
void broken_pipe_on(int target) {
  ::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (::pipe(ends) != 0) ::_exit(97);
  ::close(ends[0]);
  ::dup2(ends[1], target);
  ::close(ends[1]);
}

std::string message(int error) {
  return "error: cannot write the standard output: " + std::string(std::strerror(error)) + "\n";
}

TEST_F(ConsoleWrites, AnUnwritableConsoleEndsTheRunWithStatus1AndTheOutputsInPlace) {
  // A run whose console can be written: status 0, nothing on standard error; its outputs are
  // what every run below must leave.
  const ChildEnd good = run([this] { stdout_into(path("console.txt")); });
  ASSERT_TRUE(WIFEXITED(good.status) && WEXITSTATUS(good.status) == 0) << good.status << good.error_text;
  ASSERT_EQ(good.error_text, "");
  const std::map<std::string, std::string> expected = outputs();
  ASSERT_EQ(expected.size(), std::size(kOutputs));
  std::size_t largest_output = 0;
  for (const auto& [name, bytes] : expected) largest_output = std::max(largest_output, bytes.size());
  const std::size_t console_size = read("console.txt").size();
  ASSERT_GT(console_size, largest_output);

  struct Case {
    const char* what;
    std::function<void()> set_up_streams;
    std::string error_text;  // what standard error must show
  };
  const std::vector<Case> cases = {
      {"a pipe whose reader has left", [] { broken_pipe_on(STDOUT_FILENO); }, message(EPIPE)},
      {"standard output closed", [] { ::close(STDOUT_FILENO); }, message(EBADF)},
      // A file that can grow no further: the file-size limit leaves room for every output but
      // not for the console's text, and SIGXFSZ ignored makes the write fail with EFBIG.
      {"a full file",
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);
         stdout_into(path("console.txt"));
         const rlimit limit{largest_output, largest_output};
         if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(97);
       },
       message(EFBIG)},
      // Standard error cannot take the message either: the status still tells.
      {"both closed", [] { ::close(STDOUT_FILENO), ::close(STDERR_FILENO); }, ""},
      {"standard output closed and standard error a pipe whose reader has left",
       [] {
         ::close(STDOUT_FILENO);
         broken_pipe_on(STDERR_FILENO);
       },
       ""},
  };
  for (const Case& c : cases) {
    const ChildEnd end = run(c.set_up_streams);
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 1) << c.what << ": status " << end.status;
    EXPECT_EQ(end.error_text, c.error_text) << c.what;
    EXPECT_EQ(outputs(), expected) << c.what;
    for (const auto& entry : fs::directory_iterator(tmp.dir()))
      EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << c.what << ": " << entry.path();
  }
  EXPECT_LT(read("console.txt").size(), console_size);  // the full file took what it could
}

// A run that stops on an error keeps its status 1, and still says that its console was lost:
// its stop text went nowhere.
TEST_F(ConsoleWrites, ARunStoppedByAnErrorKeepsItsStatusAndSaysItsConsoleWasLost) {
  std::string command = read("run.adr");
  command.replace(command.find(path("dem.hdr")), path("dem.hdr").size(), path("missing.hdr"));
  write("missing.adr", command);
  const ChildEnd end = run([] { ::close(STDOUT_FILENO); }, "missing.adr");
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 1) << "status " << end.status;
  EXPECT_EQ(end.error_text, message(EBADF));
  EXPECT_TRUE(outputs().empty());
}

}  // namespace
}  // namespace hs
