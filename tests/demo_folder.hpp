// The demo's set-up for the tests that run programs one after another on the bundled DEM: a
// scratch folder holding the DEM and the named demo files, made the working folder while it
// lives (the demo's command files name their files relative to it), a batch run of one
// program from its command file, and a dialog run that loads a command file and saves it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs::testing {

class DemoFolder {
 public:
  // demo_files: names under data/demo/ (the DEM and its header always come along).
  explicit DemoFolder(std::initializer_list<const char*> demo_files) {
    const std::filesystem::path source(HS_SOURCE_DIR);
    for (const char* f : {"jacksboro_90m.flt", "jacksboro_90m.hdr"})
      std::filesystem::copy_file(source / "data" / f, tmp_.dir() / f);
    for (const char* f : demo_files) std::filesystem::copy_file(source / "data/demo" / f, tmp_.dir() / f);
  }
  const std::filesystem::path& dir() const { return tmp_.dir(); }

 private:
  TempDir tmp_;
  WorkingFolder here_{tmp_.dir()};  // left before the folder goes
};

// Runs a program in batch from command_file; true when it ended normally (a failure names the
// stop otherwise).
template <class State, class Make>
bool run_batch(Make make_program, State& state, const char* command_file) {
  ScriptedConsole con({command_file});
  const int status = run_shell(make_program(state), con);
  EXPECT_EQ(status, 0) << command_file << ": " << (con.stopped ? con.stopped->text : std::string());
  return status == 0;
}

// A dialog run that loads `file`, saves it as `saved` and cancels; the saved text.
template <class State, Program (*make)(State&)>
std::string load_and_save(const std::string& file, const std::string& saved) {
  State state;
  const Program program = make(state);
  ScriptedConsole con;
  con.script_dialog({press(program.buttons.load), press(program.buttons.save), press(program.buttons.cancel)});
  con.choose_files({file, saved});
  EXPECT_EQ(run_shell(program, con), 3) << (con.stopped ? con.stopped->text : std::string());
  return read_text(saved);
}

}  // namespace hs::testing
