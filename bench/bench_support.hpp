// What every benchmark measures: wall-clock seconds and the process's peak resident memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace hs::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Peak resident memory of this process in kB (VmHWM), or -1 where the system does not say.
inline long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A benchmark's work folder may not lie inside the source tree unless it is under a build
// folder (build*/ at the top of the tree): a slip of the arguments must not leave DEMs and logs
// among the sources, where a commit would take them. Both paths absolute.
inline bool work_folder_allowed(const std::filesystem::path& work, const std::filesystem::path& source) {
  namespace fs = std::filesystem;
  const fs::path rel = fs::weakly_canonical(work).lexically_relative(fs::weakly_canonical(source));
  const bool inside = !rel.empty() && *rel.begin() != "..";
  return !inside || (std::distance(rel.begin(), rel.end()) > 1 && rel.begin()->string().rfind("build", 0) == 0);
}

// The WORK_DIR argument made absolute; the process ends when the folder is not allowed.
inline std::filesystem::path work_folder(const std::string& arg, const std::filesystem::path& source) {
  const std::filesystem::path work = std::filesystem::absolute(arg);
  if (!work_folder_allowed(work, source)) {
    std::fprintf(stderr, "work folder %s lies in the source tree: give one outside it or under a build folder\n",
                 work.c_str());
    std::exit(2);
  }
  return work;
}

// "1,4,16": the sizes a --sizes option names.
inline std::vector<int> parse_sizes(const std::string& list) {
  std::vector<int> sizes;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) sizes.push_back(std::stoi(list.substr(start, comma - start)));
    start = comma + 1;
  }
  return sizes;
}

// The side of the square synthetic DEM of a --sizes entry of 1, 4, 16 or 100 (millions of
// cells); 0 for any other entry, which the benchmark passes over.
inline int square_side_of(int millions) {
  return millions == 1 ? 1000 : millions == 4 ? 2000 : millions == 16 ? 4000 : millions == 100 ? 10000 : 0;
}

// The options of a benchmark that measures each case in a child process of its own:
// "--run" and the child's run_args arguments (this process is that child), "--keep" (leave the
// cases' files), "--sizes LIST".
struct ChildBenchOptions {
  std::vector<std::string> run;  // the child's arguments; empty in the parent
  bool keep = false;
  std::vector<int> sizes;
};
inline ChildBenchOptions parse_child_bench_options(int argc, char** argv, std::size_t run_args,
                                                   std::vector<int> sizes) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  ChildBenchOptions o;
  o.sizes = std::move(sizes);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--run" && i + run_args < args.size()) {
      o.run.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1),
                   args.begin() + static_cast<std::ptrdiff_t>(i + 1 + run_args));
      return o;
    }
    if (args[i] == "--keep") o.keep = true;
    if (args[i] == "--sizes" && i + 1 < args.size()) o.sizes = parse_sizes(args[++i]);
  }
  return o;
}

// One child process: its exit status, wall time, processor time and own peak memory.
struct Measure {
  int status = -1;
  double seconds = 0.0;
  double user_seconds = 0.0, system_seconds = 0.0;
  double peak_mib = 0.0;
};

// Runs argv (argv[0] a path) in dir with its standard output and error in log.
inline Measure run_measured(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                            const std::filesystem::path& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Measure m;
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    posix_spawn_file_actions_destroy(&actions);
    return m;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = seconds_since(start);
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  m.peak_mib = double(usage.ru_maxrss) / 1024.0;
  m.user_seconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
  m.system_seconds = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
  posix_spawn_file_actions_destroy(&actions);
  return m;
}

// Runs this benchmark again as a child with args (args[0] is ignored in favour of this
// executable), so that each case's peak memory is its own; returns the child's exit status.
inline int spawn_self(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace hs::bench
