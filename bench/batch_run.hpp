// One whole batch run of a program inside a benchmark's child process, timed.
#pragma once

#include <cstdio>
#include <string>

#include "bench/bench_support.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"

namespace hs::bench {

// Runs the program from command_file, seconds set to the run's wall time; false (the stop text
// on standard error, labelled with name) when the run did not end normally.
template <class State, class Make>
bool timed_batch_run(Make make_program, State& state, const std::string& command_file, const std::string& name,
                     double& seconds) {
  ScriptedConsole con({command_file});
  const auto t0 = Clock::now();
  const int status = run_shell(make_program(state), con);
  seconds = seconds_since(t0);
  if (status == 0) return true;
  std::fprintf(stderr, "%s: run failed: %s\n", name.c_str(), con.stopped ? con.stopped->text.c_str() : "?");
  return false;
}

}  // namespace hs::bench
