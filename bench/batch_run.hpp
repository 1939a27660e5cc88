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

// A sinkfiller run that writes nopit.flt (and nopit.hdr) from the DEM `elevation` under
// `header`; pits_map names the pits map ("" or "None": none), and the Outlet is written as
// F12.2 (0, 0: none).
inline std::string sinkfiller_command(const std::string& header, const std::string& elevation,
                                      const std::string& pits_map, float easting = 0.0f, float northing = 0.0f) {
  return command_line("Header                File   :", header) +
         command_line("Elevation      Grid   File   :", elevation) +
         command_line("Unpitted       Grid   File   :", "nopit.flt") +
         command_line("Pits Map       Grid   File   :", pits_map) +
         command_line("Outlet Easting     (X coord) :", command_number(easting, "(F12.2)")) +
         command_line("Outlet Northing    (Y coord) :", command_number(northing, "(F12.2)"));
}

// A flow-routing run of the classic D8 directions over sinkfiller's nopit.flt: upslope.grd and
// flowdir.grd, and the flow distances in `distance` ("": none); no blue lines.
inline std::string d8_flow_routing_command(const std::string& distance) {
  return command_line("Header File                  :", "nopit.hdr") +
         command_line("Elevation      Grid File     :", "nopit.flt") +
         command_line("Flow Direction algorithm     :", "D8C") +
         command_line("Upslope Area   Grid File     :", "upslope.grd") +
         command_line("Flow Direction Grid File     :", "flowdir.grd") +
         command_line("Flow Distance  Grid File     :", distance) +
         command_line("Blueline Vector File         :", "") +
         command_line("Blueline weight factor (m)   :", command_number(100.0f));
}

}  // namespace hs::bench
