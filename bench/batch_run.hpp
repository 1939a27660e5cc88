// One whole batch run of a program inside a benchmark's child process, timed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.hpp"
#include "framework/fields.hpp"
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

// Command files written as text for programs run as separate processes: a line of its 30-column
// label and its value, a number in a field, the whole text into a file.
inline std::string command_line(const char* label, const std::string& value) { return pad(label, 30) + value + "\n"; }
inline std::string command_number(float v, const char* layout = "(F10.2)") { return format(layout, {v}); }
inline void write_text_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace hs::bench
