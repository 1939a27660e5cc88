// stack-overlay end to end: batch runs from command files, dialog runs through the scripted
// console, the stops, and a literal transcription of the marking and the summary compared
// byte for byte with the program on many random small cases.
#include "utilities/stack-overlay/stack_overlay_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs::stack_overlay {
namespace {

namespace fs = std::filesystem;
// NODATA of the fixture header. The random cases also use it as a plain data value when their
// NODATA is 0 or 1.
constexpr float ND = -9999.0f;
using hs::testing::read_floats;
using hs::testing::read_text;

// Exact stop text that a batch run leaves when it completes without error. The first test compares
// it whole.
const std::string kBanner = " ------------------------------------------------------- wq";

// 3 x 2 cells of 10 m. Grid 1 has the classes [1, 2), an empty one, and [-10000, 0), which
// holds NODATA; grid 2 has [3, 4). The empty class and the NODATA cells mark nothing.
const std::vector<float> kGrid1 = {ND, 1, 5, 2, ND, 7};
// Both grids are stored row by row, three cells per row. Cells 0 and 4 of grid 1 and cells 1 and 4
// of grid 2 hold NODATA.
const std::vector<float> kGrid2 = {3, ND, 0, 9, ND, 1};
// Traced per cell. Cell 0 has NODATA in grid 1, but grid 2's 3 lies in [3, 4), so it gives 1. Cell
// 1: grid 1's 1 lies in [1, 2), so 1. Cell 2: 5 and 0 hit nothing and grid 1 has data, so 0. Cell
// 3: 2 misses [1, 2) because the upper bound is excluded, so 0. Cell 4: NODATA in both grids, and
// grid 1's -9999 is not counted in [-10000, 0), so it stays NODATA. Cell 5: 7 and 1 hit nothing,
// so 0.
const std::vector<float> kMarked = {1, 1, 0, 0, ND, 0};
// Two lines per grid: the first holds the lower bounds of classes 1 to 5, the second the upper
// bounds. A -999 / 999 pair is an empty class. Grid 1's classes 2, 4 and 5 and grid 2's classes 2
// to 5 are empty.
const std::string kRanges =
    "Overlay Class no.  1         :      1.00   -999.00 -10000.00   -999.00   -999.00\n"
    "Overlay Class no.  1         :      2.00    999.00      0.00    999.00    999.00\n"
    "Overlay Class no.  2         :      3.00   -999.00   -999.00   -999.00   -999.00\n"
    "Overlay Class no.  2         :      4.00    999.00    999.00    999.00    999.00\n";
// Areas are cells × 10 m × 10 m: 2 cells give 0.0002 km² and 3 cells 0.0003 km², each shown as
// 0.000. The total row adds the unrounded areas, 0.0005 km², which F10.3 shows as 0.001.
const std::string kLog =
    "------------------------------------------------------------\n"
    "                                         frequency area(km2)\n"
    "------------------------------------------------------------\n"
    " Number of   Classified Pixels                   2     0.000\n"
    " Number of Unclassified Pixels                   3     0.000\n"
    "------------------------------------------------------------\n"
    "                                                 5     0.001\n";

// The fixture makes path and write public so that the lambdas of RunsThatStopWriteNothing, which
// take the fixture by reference, can call them.
class StackOverlayRun : public hs::testing::FileTest {
 public:
  using FileTest::path;
  using FileTest::write;

  // Each test starts from the header and the two grids. RunsThatStopWriteNothing calls this again
  // after emptying the folder.
  void SetUp() override {
    GridHeader h;
    h.ncols = 3;
    h.nrows = 2;
    h.cellsize = 10.0f;
    h.nodata_value = ND;
    write_grid_header(path("run.hdr"), h);
    write_grid(path("one.grd"), kGrid1);
    write_grid(path("two.grd"), kGrid2);
  }

  // The seven name lines; grids given by name in the folder, "" for a blank line.
  std::string names(const std::vector<std::string>& grids = {"one.grd", "two.grd"},
                    const std::string& output = "marked.grd") const {
    // Name lines carry full paths under the folder, written directly after the colon.
    std::string t = "Header                File   :" + path("run.hdr") + "\n";
    // All five input lines are always written. Grids that are not given get a line with nothing
    // after the colon.
    for (int g = 1; g <= 5; ++g) {
      const std::string name = g <= static_cast<int>(grids.size()) ? grids[g - 1] : "";
      t += format("('Input #',I1,'       Grid   File   :')", {g}) + (name.empty() ? "" : path(name)) + "\n";
    }
    // The output line comes last, after the five input lines, making seven name lines in all.
    return t + "Output         Grid   File   :" + path(output) + "\n";
  }
  // Writes the text as run.mov and runs the program on a scripted console that reads that command
  // file. The console is assigned to the caller's object so the caller can inspect it afterwards;
  // the result is run_shell's exit code.
  int batch(const std::string& text, ScriptedConsole& con, StackOverlayState& state) {
    write("run.mov", text);
    con = ScriptedConsole({path("run.mov")});
    return run_shell(make_stack_overlay_program(state), con);
  }
  // The expected parameter-window echo: the header line, then whatever log_grid_header writes for
  // the header just read, then the caller's lines. The header part is therefore produced by the
  // same routine and not spelled out here.
  std::vector<std::string> expected_echo(const std::vector<std::string>& tail) const {
    std::vector<std::string> e = {" Header file                  _" + path("run.hdr")};
    ScriptedConsole con;
    GridHeader h;
    read_grid_header(path("run.hdr"), h);
    log_grid_header(con, kParameterWindow, h);
    for (const std::string& l : con.lines(kParameterWindow)) e.push_back(l);
    e.insert(e.end(), tail.begin(), tail.end());
    return e;
  }
};

// class_count[0] is 3 because class 3, [-10000, 0), is grid 1's last non-empty class. The header
// is copied unchanged, and the log takes the output's name with .log.
TEST_F(StackOverlayRun, BatchRunWritesGridHeaderLogAndEcho) {
  ScriptedConsole con;
  StackOverlayState state;
  ASSERT_EQ(batch(names() + kRanges, con, state), 0) << con.stopped->text;
  EXPECT_EQ(con.stopped->text, kBanner);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Multiple Grid Overlay");
  EXPECT_EQ(state.grid_count, 2);
  EXPECT_EQ(state.class_count[0], 3);
  EXPECT_EQ(read_floats(path("marked.grd")), kMarked);
  EXPECT_EQ(read("marked.hdr"), read("run.hdr"));
  EXPECT_EQ(read("marked.log"), kLog);
  // The echo shows names after "_" instead of ":" and the class lines with one leading blank and
  // one blank fewer before the colon.
  EXPECT_EQ(con.lines(kParameterWindow),
            expected_echo({
                " Input #1       Grid   File   _" + path("one.grd"),
                " Input #2       Grid   File   _" + path("two.grd"),
                " Output         Grid   File   _" + path("marked.grd"),
                " Overlay Class no.  1        :      1.00   -999.00 -10000.00   -999.00   -999.00",
                " Overlay Class no.  1        :      2.00    999.00      0.00    999.00    999.00",
                " Overlay Class no.  2        :      3.00   -999.00   -999.00   -999.00   -999.00",
                " Overlay Class no.  2        :      4.00    999.00    999.00    999.00    999.00",
            }));
  // Both time lines show the same clock reading, and the duration line is for 0.0.
  EXPECT_EQ(con.lines(kMainWindow), (std::vector<std::string>{" execution begins at 12:00:00",
                                                               " execution  ends  at 12:00:00",
                                                               execution_time_line(0.0)}));
}

// A name is used as read, leading blanks included. With only the files without blanks in the
// folder, a name that begins with blanks names no file and stops the batch run with the
// opener's text; a grid named so is never left out.
TEST_F(StackOverlayRun, NamesThatBeginWithABlankAreOpenedAsRead) {
  // Each pass adds two blanks after the colon of one name line only: the header, grid 1 or grid 2.
  for (const char* line : {"Header", "Input #1", "Input #2"}) {
    SCOPED_TRACE(line);
    std::string text = names() + kRanges;
    // text.find(line) locates the name line; the first ":" after it is where its name begins.
    text.insert(text.find(":", text.find(line)) + 1, "  ");
    write("run.mov", text);
    StackOverlayState state;
    // A terminal console prints to the real stdout and stderr, which are captured so that the
    // message can be checked.
    TerminalConsole con({path("run.mov")});
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_shell(make_stack_overlay_program(state), con), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The last line of stdout starts after the newline that precedes the final newline. It must be
    // the opener's error alone, with nothing on stderr and no output grid.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), std::string(kErrorOpeningFile) + "\n") << out;
    EXPECT_EQ(err, "");
    EXPECT_FALSE(fs::exists(path("marked.grd")));
  }
}

// Files whose names begin with blanks are read and written under those names. The command
// file that a dialog writes holds the names without their leading blanks.
TEST_F(StackOverlayRun, NamesWithLeadingBlanksNameTheirOwnFiles) {
  // Switches the working folder to the temporary folder for this scope, so that the relative names
  // below resolve there.
  const hs::testing::WorkingFolder here(tmp.dir());
  fs::copy_file("two.grd", "  two.grd");
  // 3.5 lies in grid 2's [3, 4). If the blank-led name were trimmed to "two.grd", every data cell
  // would be marked and the result would not equal kMarked.
  write_grid(path("two.grd"), std::vector<float>(6, 3.5f));  // would mark every cell
  const std::string plain = "Header                File   :run.hdr\n"
                            "Input #1       Grid   File   :one.grd\n"
                            "Input #2       Grid   File   :two.grd\n"
                            "Input #3       Grid   File   :\n"
                            "Input #4       Grid   File   :\n"
                            "Input #5       Grid   File   :\n"
                            "Output         Grid   File   :marked.grd\n" + kRanges;
  std::string blanks = plain;
  // Two blanks go before grid 2's name and before the output name. The header and grid 1 keep
  // their plain names.
  blanks.insert(blanks.find("two.grd"), "  ");
  blanks.insert(blanks.find("marked.grd"), "  ");
  write("blanks.mov", blanks);

  ScriptedConsole con({"blanks.mov"});
  StackOverlayState state;
  ASSERT_EQ(run_shell(make_stack_overlay_program(state), con), 0) << con.stopped->text;
  EXPECT_EQ(state.grid_count, 2);
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  // The echo keeps the two blanks in grid 2's name.
  EXPECT_NE(std::find(echo.begin(), echo.end(), " Input #2       Grid   File   _  two.grd"), echo.end());
  EXPECT_EQ(read_floats(path("  marked.grd")), kMarked);
  EXPECT_EQ(read("  marked.log"), kLog);
  EXPECT_EQ(read("  marked.hdr"), read("run.hdr"));
  // Nothing is written under the trimmed output name.
  EXPECT_FALSE(fs::exists(path("marked.grd")));

  ScriptedConsole dialog;
  // The scripted dialog presses 103, 102 and 105 in turn. The first chosen file, blanks.mov, is
  // read in, and the second, saved.mov, receives the command file that the dialog writes. The run
  // then ends with exit code 3 without computing anything.
  dialog.script_dialog({press(103), press(102), press(105)});
  dialog.choose_files({"blanks.mov", "saved.mov"});
  StackOverlayState loaded;
  EXPECT_EQ(run_shell(make_stack_overlay_program(loaded), dialog), 3);
  // blanks.mov gives ranges only for grids 1 and 2. Grids 3 to 5 are therefore saved as a row of
  // -999 lower bounds and a row of 999 upper bounds each.
  std::string empty_rows;
  for (int g = 3; g <= 5; ++g)
    empty_rows += format("('Overlay Class no.',I3,'         :',5F10.2)", {g, -999.0f, -999.0f, -999.0f, -999.0f, -999.0f}) +
                  "\n" + format("('Overlay Class no.',I3,'         :',5F10.2)", {g, 999.0f, 999.0f, 999.0f, 999.0f, 999.0f}) +
                  "\n";
  // plain already ends with kRanges, so the saved file is the trimmed names, the given ranges,
  // then the empty rows.
  EXPECT_EQ(read("saved.mov"), plain + empty_rows);
}

// A blank grid name before the last named one counts in grid_count and is opened under its
// blank name, so the console asks for that file: the scripted user answers with a file, which
// the run then reads as that grid; the terminal console has no one to ask and ends the run with
// its run-time error before anything is written.
TEST_F(StackOverlayRun, BlankGridBeforeTheLastNamedOneIsAskedFor) {
  // Grid 3 (grid 1's file again) with the range [7, 8), which marks the cell of value 7.
  const std::string grid3_ranges =
      "Overlay Class no.  3         :      7.00   -999.00   -999.00   -999.00   -999.00\n"
      "Overlay Class no.  3         :      8.00    999.00    999.00    999.00    999.00\n";
  // Grid 2's line is blank while grid 3 names one.grd again, and grid 3 gets the range [7, 8).
  write("gap.mov", names({"one.grd", "", "one.grd"}) + kRanges + grid3_ranges);
  ScriptedConsole con({path("gap.mov")});
  // This file is the scripted answer when the console asks for the blank-named grid 2.
  con.choose_files({path("two.grd")});
  StackOverlayState state;
  ASSERT_EQ(run_shell(make_stack_overlay_program(state), con), 0) << con.stopped->text;
  EXPECT_EQ(state.grid_count, 3);
  EXPECT_EQ(state.grid_names[1], path("two.grd"));
  // kMarked with one change: cell 5 becomes 1, because grid 3 (one.grd) holds 7 there, in [7, 8).
  EXPECT_EQ(read_floats(path("marked.grd")), (std::vector<float>{1, 1, 0, 0, ND, 1}));
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  EXPECT_NE(std::find(echo.begin(), echo.end(), " Input #2       Grid   File   _" + path("two.grd")), echo.end());
  EXPECT_NE(std::find(echo.begin(), echo.end(), " Input #3       Grid   File   _" + path("one.grd")), echo.end());

  // Two gaps: grid 2 blank before grid 3, and grid 1 blank before grid 2. Both must end in the
  // same terminal error.
  for (const std::vector<std::string>& grids : {std::vector<std::string>{"one.grd", "", "one.grd"},
                                                 std::vector<std::string>{"", "two.grd"}}) {
    SCOPED_TRACE(grids.size());
    // Removes the first run's outputs, so that the non-existence checks below test only this run.
    for (const char* f : {"marked.grd", "marked.hdr", "marked.log"}) fs::remove(path(f));
    write("gap.mov", names(grids) + kRanges);
    TerminalConsole terminal({path("gap.mov")});
    StackOverlayState again;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_shell(make_stack_overlay_program(again), terminal), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "error: no file name given for an input file in the command file\n");
    // The error comes before the run starts: stdout never shows the execution line.
    EXPECT_EQ(out.find("execution begins"), std::string::npos) << out;
    for (const char* f : {"marked.grd", "marked.hdr", "marked.log"}) EXPECT_FALSE(fs::exists(path(f))) << f;
  }
}

// No range line at all: every class empty, nothing is hit; 0.0 where grid 1 has data.
TEST_F(StackOverlayRun, NoRangesMarkNothing) {
  ScriptedConsole con;
  StackOverlayState state;
  // names() alone gives no range line, so every class of every grid stays empty.
  ASSERT_EQ(batch(names(), con, state), 0);
  // NODATA follows grid 1 only. Cell 0 is NODATA although grid 2 has a 3 there, and every other
  // cell is 0 because nothing can hit.
  EXPECT_EQ(read_floats(path("marked.grd")), (std::vector<float>{ND, 0, 0, 0, ND, 0}));
  // Range lines absent from the file still appear in the echo as empty rows. The last echo line is
  // grid 2's row of 999 upper bounds.
  EXPECT_EQ(con.lines(kParameterWindow).back(),
            " Overlay Class no.  2        :    999.00    999.00    999.00    999.00    999.00");
}

TEST_F(StackOverlayRun, DerivedNamesInDottedFolders) {
  fs::create_directories(path("out.v2"));
  ScriptedConsole con;
  StackOverlayState state;
  // The header and log names are derived from the file name, not from the first dot in the path.
  // Cutting at the folder's ".v2" would give out.log, which is checked to be absent.
  ASSERT_EQ(batch(names({"one.grd", "two.grd"}, "out.v2/Overlay.grd") + kRanges, con, state), 0);
  EXPECT_EQ(read("out.v2/Overlay.hdr"), read("run.hdr"));
  EXPECT_EQ(read("out.v2/Overlay.log"), kLog);
  EXPECT_FALSE(fs::exists(path("out.log")));
  ScriptedConsole plain;
  StackOverlayState again;
  // An output name without an extension still gets a log named by adding .log.
  ASSERT_EQ(batch(names({"one.grd", "two.grd"}, "out.v2/plain") + kRanges, plain, again), 0);
  EXPECT_EQ(read("out.v2/plain.log"), kLog);
  // Counting the folder's entries makes any extra file written there fail the test.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out.v2")), fs::directory_iterator{}), 5);
}

// Runs that stop: nothing is written, no input is touched, no temporary file is left.
TEST_F(StackOverlayRun, RunsThatStopWriteNothing) {
  // Each case has a label, a builder for the command text (which may also change the files first),
  // the expected stop kind and a fragment of the stop text.
  struct Case {
    const char* what;
    std::function<std::string(StackOverlayRun&)> text;
    StopKind kind;
    std::string text_part;
  };
  const std::vector<Case> cases = {
      {"no grid named", [](StackOverlayRun& t) { return t.names({}); }, StopKind::Error,
       " -------- Error: no input grid is named ---------"},
      {"command file without its output line",
       [](StackOverlayRun& t) { return t.names().substr(0, t.names().rfind("Output")); }, StopKind::Error,
       kErrorCommandFile},
      {"missing grid 2",
       [](StackOverlayRun& t) {
         // With grid 2 gone, the run stops when it tries to open that grid.
         fs::remove(t.path("two.grd"));
         return t.names();
       },
       StopKind::Error, kErrorOpeningFile},
      {"short grid 2",
       [](StackOverlayRun& t) {
         // Five values for a 3 × 2 header. The shortfall shows only while reading, so the stop is
         // a run-time one that names the file.
         write_grid(t.path("two.grd"), std::vector<float>(5, 1.0f));
         return t.names() + kRanges;
       },
       StopKind::RunTime, "two.grd"},
      {"range bound that is not a number",
       [](StackOverlayRun& t) { return t.names() + "Overlay Class no.  1         :      x.5\n"; }, StopKind::RunTime,
       "line 8"},
      {"range bound with a NUL",
       [](StackOverlayRun& t) { return t.names() + "Overlay Class no.  1         :     " + '\0' + " 2.5\n"; },
       StopKind::RunTime, "line 8: a row of numbers: '     \\0 2.5' is not a number"},
      {"output over grid 2", [](StackOverlayRun& t) { return t.names({"one.grd", "two.grd"}, "two.grd"); },
       StopKind::Error, "is also an input"},
      {"log over grid 2",
       [](StackOverlayRun& t) {
         // A grid is written under the name the log would take, and then named as grid 2. The run
         // must refuse rather than overwrite an input.
         write_grid(t.path("marked.log"), kGrid2);
         return t.names({"one.grd", "marked.log"});
       },
       StopKind::Error, "is also an input"},
      {"output header over grid 1",
       [](StackOverlayRun& t) {
         write_grid(t.path("marked.hdr"), kGrid1);
         return t.names({"marked.hdr", "two.grd"});
       },
       StopKind::Error, "is also an input"},
      {"output named as its own log", [](StackOverlayRun& t) { return t.names({"one.grd"}, "marked.log"); },
       StopKind::Error, "named twice among the outputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the folder and rebuilds the three fixture files, because earlier cases delete or
    // overwrite files.
    for (const auto& entry : fs::directory_iterator(tmp.dir())) fs::remove_all(entry.path());
    SetUp();
    const std::string text = c.text(*this);
    StackOverlayState state;
    // The helper gets the folder, the command file, the expected stop kind and text fragment, and
    // a runner that performs the batch run.
    hs::testing::expect_refused_run(tmp.dir(), path("run.mov"), c.kind, c.text_part,
                                    [&](ScriptedConsole& con) { return batch(text, con, state); });
  }
}

// A dialog run that fills grid 1 and its first range only; the command file holds the blank
// grid lines and the empty pairs, and replays the run.
TEST_F(StackOverlayRun, DialogRunWritesACommandFileThatReplaysIt) {
  ScriptedConsole con;
  // In order: 104 opens the box checked below, 1017, 1011 and 1016 each open a file request
  // (header, grid 1, output), and grid 1's first class is set to [1, 5.126). Pressing 1 runs, and
  // the fourth file request, under the command-file filter, gets dialog.mov.
  con.script_dialog({press(104), press(1017), press(1011), press(1016), set(from_edit_id(1, 1), "1"),
                     set(to_edit_id(1, 1), "5.126"), press(1)});
  con.choose_files({path("run.hdr"), path("one.grd"), path("marked.grd"), path("dialog.mov")});
  StackOverlayState state;
  ASSERT_EQ(run_shell(make_stack_overlay_program(state), con), 0);
  // Dialog runs keep the window; the batch run above closes it.
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Produces a Map Overlaying two Grids");
  EXPECT_EQ(con.boxes[0].caption, "Grid Overlay");
  ASSERT_EQ(con.file_requests.size(), 4u);
  EXPECT_EQ(con.file_requests[0].filter, file_dialog_filter("*.hdr", "Header File"));
  EXPECT_EQ(con.file_requests[1].filter, file_dialog_filter("*.grd", "Input Grid #1"));
  EXPECT_EQ(con.file_requests[2].filter, file_dialog_filter("*.grd", "Output Grid"));
  EXPECT_EQ(con.file_requests[3].filter, file_dialog_filter("*.mov", "Command File"));
  // Only grid 1, with [1, 5.126): 1, 5 and 2 are hit, 7 gives 0, and the two NODATA cells stay
  // NODATA.
  EXPECT_EQ(read_floats(path("marked.grd")), (std::vector<float>{ND, 1, 1, 1, ND, 0}));

  // 5.126 does not survive F10.2: it is written so that the replay uses the same bound.
  const std::string empty_rows = "Overlay Class no.  2         :   -999.00   -999.00   -999.00   -999.00   -999.00\n"
                                 "Overlay Class no.  2         :    999.00    999.00    999.00    999.00    999.00\n";
  // Empty rows for grids 2 to 5. Swapping "  2  " for the grid number changes only the class
  // label, since no bound field contains that pattern.
  std::string rest;
  for (int g = 2; g <= 5; ++g) {
    std::string rows = empty_rows;
    for (std::size_t at = rows.find("  2  "); at != std::string::npos; at = rows.find("  2  ", at + 1))
      rows.replace(at, 5, "  " + std::to_string(g) + "  ");
    rest += rows;
  }
  // Grids 2 to 5 are blank name lines. Grid 1's class 1 is written as 5.126 rather than 5.13, and
  // classes 2 to 5 keep the empty pair.
  EXPECT_EQ(read("dialog.mov"),
            names({"one.grd"}) + "Overlay Class no.  1         :      1.00   -999.00   -999.00   -999.00   -999.00\n" +
                "Overlay Class no.  1         :     5.126    999.00    999.00    999.00    999.00\n" + rest);

  // The first run's bytes are kept, and its outputs are deleted so the replay must write them
  // again.
  const std::string grid = read("marked.grd"), log = read("marked.log");
  for (const char* f : {"marked.grd", "marked.hdr", "marked.log"}) fs::remove(path(f));
  ScriptedConsole replay({path("dialog.mov")});
  StackOverlayState again;
  ASSERT_EQ(run_shell(make_stack_overlay_program(again), replay), 0);
  EXPECT_EQ(read("marked.grd"), grid);
  EXPECT_EQ(read("marked.log"), log);
  // The replay must give the same grid, log and echo as the dialog run.
  EXPECT_EQ(replay.lines(kParameterWindow), con.lines(kParameterWindow));
}

// Load of a file without range lines keeps the ranges held and shows them; the range edits
// open blank at every set-up, also after Retry.
TEST_F(StackOverlayRun, LoadKeepsHeldRangesAndRetryOpensBlank) {
  // No output name: the compulsory-name box follows the Load.
  const std::string text = names({"one.grd"});
  // The output line is kept but cut right after its colon, so the file gives no output name.
  write("names.mov", text.substr(0, text.rfind(':') + 1) + "\n");
  ScriptedConsole con;
  // Grid 2's class 3 is set to [4, 6) before the Load of names.mov. Pressing 1 then meets the
  // missing output name: the first box is answered Retry, and in the second dialog Cancel ends the
  // run with code 3.
  con.script_dialog({set(from_edit_id(2, 3), "4"), set(to_edit_id(2, 3), "6"), press(103), press(1)});
  con.answer_boxes({kAnswerRetry, kAnswerCancel});
  con.script_dialog({press(1)});
  con.choose_files({path("names.mov")});
  StackOverlayState state;
  // Clears the default output name, so that the missing name is not filled in from the state.
  state.output_name = "";
  EXPECT_EQ(run_shell(make_stack_overlay_program(state), con), 3);
  EXPECT_EQ(con.dialogs_run, 2);
  // names.mov has no range lines, so the Load leaves the [4, 6) set by hand in place.
  EXPECT_EQ(state.ranges[1][2], (ThemeRange{4, 6}));
  EXPECT_EQ(state.grid_names[0], path("one.grd"));
  // After Retry the range edit is set up again and shows blank, not the held 4.
  EXPECT_EQ(con.last_dialog_texts[from_edit_id(2, 3)], " ");
  EXPECT_EQ(con.last_dialog_texts[1001], path("one.grd"));
}

TEST_F(StackOverlayRun, LoadShowsTheRangesRead) {
  write("full.mov", names() + kRanges);
  ScriptedConsole con;
  con.script_dialog({press(103), press(105)});
  con.choose_files({path("full.mov")});
  StackOverlayState state;
  EXPECT_EQ(run_shell(make_stack_overlay_program(state), con), 3);
  // Loaded bounds show in a short form ("1.", "-10000."), and an empty class shows as a blank.
  EXPECT_EQ(con.last_dialog_texts[from_edit_id(1, 1)], "1.");
  EXPECT_EQ(con.last_dialog_texts[to_edit_id(1, 1)], "2.");
  EXPECT_EQ(con.last_dialog_texts[from_edit_id(1, 2)], " ");  // empty class
  EXPECT_EQ(con.last_dialog_texts[from_edit_id(1, 3)], "-10000.");
  EXPECT_EQ(con.last_dialog_texts[to_edit_id(1, 3)], "0.");
  EXPECT_EQ(con.last_dialog_texts[to_edit_id(2, 1)], "4.");
  EXPECT_EQ(con.last_dialog_texts[1002], path("two.grd"));
}

// ---- literal transcription -------------------------------------------------------------------
// The marking and the summary written straight from their description, on whole grids and
// with the two amendments (a grid's NODATA is no value; an empty class is no range), without
// anything of the program's own code.
struct LiteralOutput {
  // The expected output grid values and the exact log text.
  std::vector<float> grid;
  std::string log;
};

LiteralOutput literal_stack_overlay(const std::vector<std::vector<float>>& grids, const float from[5][5],
                                    const float to[5][5], float nodata, float cellsize) {
  const int grid_count = static_cast<int>(grids.size());
  // A grid's class count is the highest class whose pair is not the empty -999 / 999. Classes
  // above it are never looked at; empty classes below it are skipped in the loop further down.
  int class_count[5] = {0, 0, 0, 0, 0};
  for (int g = 0; g < grid_count; ++g)
    for (int k = 5; k >= 1; --k)
      if (!(from[g][k - 1] == -999.0f && to[g][k - 1] == 999.0f)) {
        class_count[g] = k;
        break;
      }
  LiteralOutput out;
  const std::size_t cells = grids[0].size();
  // Every cell starts as NODATA and is overwritten only by a hit, or by 0 where grid 1 has data.
  out.grid.assign(cells, nodata);
  for (std::size_t i = 0; i < cells; ++i) {
    bool hit = false;
    for (int g = 0; g < grid_count; ++g)
      for (int k = 0; k < class_count[g]; ++k) {
        if (from[g][k] == -999.0f && to[g][k] == 999.0f) continue;
        const float v = grids[g][i];
        // A value equal to NODATA never hits, even when a class such as [-10000, 0) would hold it.
        if (v == nodata) continue;
        // The range is half-open: from ≤ v < to. A pair with to ≤ from therefore holds no value.
        if (from[g][k] <= v && v < to[g][k]) hit = true;
      }
    if (hit) out.grid[i] = 1.0f;
    else if (grids[0][i] != nodata) out.grid[i] = 0.0f;
  }
  // Counts are taken on output values. With a NODATA of 1 or 0, the cells left at NODATA fall into
  // the classified or unclassified count.
  long long classified = 0, unclassified = 0;
  for (float v : out.grid) {
    if (v == 1.0f) ++classified;
    if (v == 0.0f) ++unclassified;
  }
  // Area in km² is count × cellsize² / 1 000 000, computed in long double and stored as float. The
  // total adds the two float areas, so it can round differently from either row, as kLog shows.
  const long double cs = cellsize;
  const float a1 = static_cast<float>(static_cast<long double>(classified) * cs * cs / 1000000.0L);
  const float a0 = static_cast<float>(static_cast<long double>(unclassified) * cs * cs / 1000000.0L);
  const float total = static_cast<float>(static_cast<long double>(a1) + static_cast<long double>(a0));
  // Sixty dashes frame the heading, the two count rows and the total row.
  const std::string dashes(60, '-');
  out.log = dashes + "\n" + format("(40X,' frequency area(km2)')", {}) + "\n" + dashes + "\n" +
            format("(' Number of   Classified Pixels          ',I10,F10.3)", {classified, a1}) + "\n" +
            format("(' Number of Unclassified Pixels          ',I10,F10.3)", {unclassified, a0}) + "\n" +
            dashes + "\n" + format("('                                        ',I10,F10.3)",
                                   {classified + unclassified, total}) + "\n";
  return out;
}

// Random small cases through the whole program against the transcription: bounds and values
// from small sets so that cells fall on the bounds and on NODATA, empty classes between filled
// ones, range lines missing at the end of the file, NODATA of 1 and 0 among the others.
TEST_F(StackOverlayRun, MatchesTheLiteralTranscriptionOnRandomCases) {
  // A fixed seed makes the 150 cases the same on every run.
  std::mt19937 rng(1214);
  // below(n) draws uniformly from 0 to n - 1.
  auto below = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto pick = [&](const std::vector<float>& from) { return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))]; };
  // -999 and 999 are included, so random pairs sometimes form the empty class. Bounds are shared
  // with the values so that cells land exactly on bounds.
  const std::vector<float> bounds = {-10000, -999, -5, -1, 0, 0.5f, 1, 2, 2.5f, 3, 5, 10, 999};
  const std::vector<float> cellsizes = {1, 10, 25, 30, 90.5f};
  // ND appears twice, so it is drawn half the time; 0 and 1 make NODATA coincide with common
  // values and bounds.
  const std::vector<float> nodatas = {ND, ND, 0.0f, 1.0f};
  int cases = 0;
  for (int n = 0; n < 150; ++n) {
    const float nodata = pick(nodatas);
    // ND stays in the value set even when NODATA is 0 or 1, and is then an ordinary data value.
    const std::vector<float> values = {nodata, ND, -1, 0, 0.5f, 1, 2, 2.5f, 3, 5, 7.25f, 10, -999, 998.5f};
    std::int64_t ncols = 1 + below(6), nrows = 1 + below(6);
    if (n == 7) ncols = 300, nrows = 300;   // two blocks, the second partial
    if (n == 8) ncols = 70000, nrows = 2;  // a row longer than a block
    const int grid_count = 1 + below(5);
    const float cellsize = pick(cellsizes);
    float from[5][5], to[5][5];
    for (int g = 0; g < 5; ++g)
      for (int k = 0; k < 5; ++k) {
        from[g][k] = -999.0f;
        to[g][k] = 999.0f;
        // About two in three classes get random bounds; the rest keep the empty pair.
        if (below(3) != 0) {
          from[g][k] = pick(bounds);
          to[g][k] = pick(bounds);
        }
      }
    // One case in four stops after a random 0 to 10 range lines. The others write all ten lines,
    // including those of grids beyond grid_count.
    const int range_lines = below(4) == 0 ? below(11) : 10;

    GridHeader h;
    h.ncols = static_cast<std::int32_t>(ncols);
    h.nrows = static_cast<std::int32_t>(nrows);
    h.cellsize = cellsize;
    h.nodata_value = nodata;
    write_grid_header(path("run.hdr"), h);
    std::vector<std::vector<float>> grids(static_cast<std::size_t>(grid_count));
    std::vector<std::string> grid_names;
    for (int g = 0; g < grid_count; ++g) {
      grids[g].resize(static_cast<std::size_t>(ncols * nrows));
      for (float& v : grids[g]) v = pick(values);
      grid_names.push_back("g" + std::to_string(g + 1) + ".grd");
      write_grid(path(grid_names.back()), grids[g]);
    }
    std::string text = names(grid_names);
    for (int line = 0; line < range_lines; ++line) {
      const int g = line / 2;
      text += format("('Overlay Class no.',I3,'         :')", {g + 1});
      // Every bound in the set has at most two decimals, so F10.2 writes it without loss, and the
      // program reads the same value the transcription uses.
      for (int k = 0; k < 5; ++k) text += fmt_f(line % 2 == 0 ? from[g][k] : to[g][k], 10, 2);
      text += "\n";
    }
    // The bounds a short file does not give stay empty.
    for (int line = range_lines; line < 10; ++line)
      for (int k = 0; k < 5; ++k) {
        // A missing lower-bound line resets only the lower bounds to -999, and a missing
        // upper-bound line only the upper bounds to 999. A grid with only its first line given
        // keeps those lower bounds against 999.
        if (line % 2 == 0) from[line / 2][k] = -999.0f;
        else to[line / 2][k] = 999.0f;
      }

    ScriptedConsole con;
    StackOverlayState state;
    ASSERT_EQ(batch(text, con, state), 0) << "case " << n << ": " << con.stopped->text;
    const LiteralOutput want = literal_stack_overlay(grids, from, to, nodata, cellsize);
    // The expected file is the raw 4-byte floats of the grid, in memory order.
    const std::string grid_bytes(reinterpret_cast<const char*>(want.grid.data()), want.grid.size() * 4);
    ASSERT_EQ(read("marked.grd"), grid_bytes) << "case " << n;
    ASSERT_EQ(read("marked.log"), want.log) << "case " << n;
    ++cases;
  }
  // The ASSERTs leave at the first mismatch, so reaching 150 means every case was compared.
  EXPECT_EQ(cases, 150);
}

TEST(StackOverlayDialog, TemplateHoldsEveryControlOnce) {
  StackOverlayState state;
  const Program p = make_stack_overlay_program(state);
  // Collects the template's control ids, checked by the helper.
  const std::set<int> ids = hs::testing::checked_dialog_ids(p);
  int compulsory = 0;
  for (const Param& q : p.params) {
    // Every parameter has a browse button, and exactly three are compulsory.
    EXPECT_TRUE(q.browse_id) << q.label;
    compulsory += q.compulsory;
  }
  EXPECT_EQ(compulsory, 3);
  // All 25 lower-bound and 25 upper-bound edits exist, for every grid and class.
  for (int g = 1; g <= 5; ++g)
    for (int k = 1; k <= 5; ++k) EXPECT_TRUE(ids.count(from_edit_id(g, k)) && ids.count(to_edit_id(g, k)));
  // Buttons and other controls that the dialog scripts above press or read must be in the
  // template.
  for (int id : {104, 103, 1, 102, 105, 1103, 1111, 1112, 1115, 1120, 1121, 1135, 1124, 1125, 1133, 1134})
    EXPECT_TRUE(ids.count(id)) << id;
}

}  // namespace
}  // namespace hs::stack_overlay
