// The travel-time program end to end: batch runs from a command file and dialog runs through
// the scripted console, on a small grid whose times are known.
#include "terrain/travel-time/travel_time_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <set>
#include <filesystem>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/common/flow_grids.hpp"

namespace hs::travel_time {
namespace {

namespace fs = std::filesystem;
// Matches the nodata_value that SetUp writes into the header.
constexpr float ND = -9999.0f;

using hs::testing::read_floats;

// A 5 x 2 grid, cellsize 10. The outlet (4,2) lies south and not west, so the passes run
// row 2 then row 1, columns 5 to 1. Row 1 drains east into the outlet's column; row 2 drains
// west to (1,2) and north into row 1, each step against the sweep costing a pass. (5,1) has no
// direction; (5,2) points off the grid.
const float E = 0, N = 90, W = 180, S = 270;
// Cells are stored row 1 then row 2, columns 1 to 5, so index i is column i%5+1 of row i/5+1;
// (3,2) is index 7.
const std::vector<float> kDirection = {E, E, E, S, ND,  //
                                       N, W, W, 0, E};
const std::vector<float> kArea = {1, 2, 3, 4, ND,  //
                                  1, 1, 1, 8, 1};
// At 0.5 m/s (every area is at or below the lower threshold 40) each 10 m step takes 20 s.
const float kNever = -0.0027777778450399637f;
// Index 4 is (5,1), which has no direction, so it gets NODATA; index 9 is (5,2), whose path leaves
// the grid, so it keeps the marker.
std::vector<float> expected_hours() {
  // Each step adds 20 s, the outlet's own step included. For example (3,2) runs W, W, N, E, E, E,
  // S to the outlet: 7 steps plus the outlet's 20 s gives 160 s.
  const double seconds[10] = {100, 80, 60, 40, 0, 120, 140, 160, 20, 0};
  std::vector<float> t(10);
  for (int i = 0; i < 10; ++i) t[i] = static_cast<float>(seconds[i] / 3600.0);
  t[4] = ND;
  t[9] = kNever;
  return t;
}
// Every valid area is at most the lower threshold 40, so every cell that has a time runs at the
// slope velocity 0.5.
const std::vector<float> kVelocity = {0.5f, 0.5f, 0.5f, 0.5f, ND, 0.5f, 0.5f, 0.5f, 0.5f, ND};

// The counts are cumulative. Pass 1 reaches the outlet and all of row 1 (5 cells), and passes 2 to
// 4 each add one row-2 cell as the path steps east against the sweep. Pass 5 adds none and is the
// last line.
const std::vector<std::string> kProgress = {
    "   iterations   tot_cells -> time computation ...",
    "            0           0",
    "+           1           5",
    "+           2           6",
    "+           3           7",
    "+           4           8",
    "+           5           8",
};

class TravelTimeRun : public hs::testing::FileTest {
 public:
  using FileTest::path;  // the cases below prepare files through it

  // BatchRunsThatStop calls this again for each case, so every case starts from the unmodified
  // header and grids.
  void SetUp() override {
    GridHeader h;
    h.ncols = 5;
    h.nrows = 2;
    h.xllcorner = 1000.0f;
    h.yllcorner = 2000.0f;
    h.cellsize = 10.0f;
    h.nodata_value = ND;
    write_header(h);
    write_grid(path("flowdir.grd"), kDirection);
    write_grid(path("upslope.grd"), kArea);
  }
  void write_header(const GridHeader& h) { write_grid_header(path("run.hdr"), h); }

  // The ten command-file lines of a run on the fixture.
  std::string command_text(const std::string& numbers) const {
    // Each line is a parameter label followed immediately by its value, in the order of the
    // program's parameter table.
    return "Header File                  :" + path("run.hdr") + "\n" +
           "Upslope Area   Grid   File   :" + path("upslope.grd") + "\n" +
           "Flow Direction Grid   File   :" + path("flowdir.grd") + "\n" +
           "Routing Time   Grid   File   :" + path("time.grd") + "\n" +
           "Flow Velocity  Grid   File   :" + path("velocity.grd") + "\n" + numbers;
  }
  // Values are pasted in as given, so a case can choose their width and spelling.
  static std::string numbers(const std::string& upper, const std::string& lower, const std::string& channel,
                             const std::string& slope, const std::string& exponent) {
    return "Upper treshold area (cells)  :" + upper + "\n" + "Lower treshold area (cells)  :" + lower + "\n" +
           "Channel base velocity (m/s)  :" + channel + "\n" + "Slope        velocity (m/s)  :" + slope + "\n" +
           "Speed Function exponent      :" + exponent + "\n";
  }
  std::string write_command(const std::string& text, const std::string& name = "run.tmv") {
    write(name, text);
    return path(name);
  }

  // Times are compared through bit_cast, so even a difference in the sign or the last bit fails;
  // velocities are compared as floats, which still matches ND against ND.
  void expect_outputs() {
    const std::vector<float> t = read_floats(path("time.grd")), v = read_floats(path("velocity.grd"));
    const std::vector<float> want = expected_hours();
    ASSERT_EQ(t.size(), 10u);
    ASSERT_EQ(v.size(), 10u);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(t[i]), std::bit_cast<std::uint32_t>(want[i])) << i << ": " << t[i];
      EXPECT_EQ(v[i], kVelocity[i]) << i;
    }
  }
};

const std::string kFitting = TravelTimeRun::numbers("   1000.00", "     40.00", "      2.00", "      0.50", "      0.07");

TEST_F(TravelTimeRun, BatchRunWritesBothGridsHeadersEchoAndProgress) {
  ScriptedConsole con({write_command(command_text(kFitting))});
  TravelTimeState state;
  EXPECT_EQ(run_shell(make_travel_time_program(state), con), 0);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, "----------------------------------------------------- wq");
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Procedure Routing Time");
  expect_outputs();
  // Each output grid gets its header, the input header's values.
  EXPECT_EQ(read("time.hdr"), read("run.hdr"));
  EXPECT_EQ(read("velocity.hdr"), read("run.hdr"));

  std::vector<std::string> main_lines = con.lines(kMainWindow);
  // The four extra lines are the begin time, the warning, the end time and the execution time.
  ASSERT_EQ(main_lines.size(), kProgress.size() + 4);
  EXPECT_EQ(main_lines[0], " execution begins at 12:00:00");
  for (std::size_t i = 0; i < kProgress.size(); ++i) EXPECT_EQ(main_lines[1 + i], kProgress[i]);
  const std::size_t n = kProgress.size();
  // Only (5,2) is counted: (5,1) has no direction, so it is not "a cell with a flow direction".
  EXPECT_EQ(main_lines[n + 1],
            " Warning: 1 cell with a flow direction got no travel time (the path leaves the grid, meets NODATA or "
            "runs in a loop)");
  EXPECT_EQ(main_lines[n + 2], " execution  ends  at 12:00:00");
  EXPECT_EQ(main_lines[n + 3], execution_time_line(0.0));

  const std::vector<std::string> echo = con.lines(kParameterWindow);
  // One line for the format file, eight header lines from log_grid_header, four grid names and
  // five numbers; rest starts after the header lines.
  ASSERT_EQ(echo.size(), 1u + 8u + 4u + 5u);
  EXPECT_EQ(echo[0], " Format file                  _" + path("run.hdr"));
  const std::vector<std::string> rest(echo.begin() + 9, echo.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      " Upslope Area   Grid          _" + path("upslope.grd"),
                      " Flow Direction Grid          _" + path("flowdir.grd"),
                      " Routing Time   Grid          _" + path("time.grd"),
                      " Velocity       Grid          _" + path("velocity.grd"),
                      " Upper treshold area  (cells) _         1000.000000",
                      " Lower treshold area  (cells) _           40.000000",
                      " Channel base velocity (m/s)  _            2.000000",
                      " Slope        velocity (m/s)  _            0.500000",
                      " Speed Function exponent      _            0.070000",
                  }));
}

// The output folder is moved, and a new one made in its place with a FIFO and a folder at the
// old paths of the two grids, once the first output file (a header) exists and before the
// grids are created at the end of the work: the whole set goes to the moved folder, nothing
// into the FIFO, and the folder is no reason to stop.
TEST_F(TravelTimeRun, AnOutputFolderMovedDuringTheWorkGetsTheWholeSet) {
  fs::create_directory(path("out"));
  for (const char* name : {"out/time.grd", "out/time.hdr", "out/velocity.grd", "out/velocity.hdr"}) write(name, "old");
  std::string text = command_text(kFitting);
  text.replace(text.find(path("time.grd")), path("time.grd").size(), path("out/time.grd"));
  text.replace(text.find(path("velocity.grd")), path("velocity.grd").size(), path("out/velocity.grd"));
  const hs::testing::FolderMovedAtFirstCreate moving(path("out"), path("out2"), "time.grd", "velocity.grd");
  ScriptedConsole con({write_command(text)});
  TravelTimeState state;
  EXPECT_EQ(run_shell(make_travel_time_program(state), con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(moving.created(), 4);
  EXPECT_EQ(moving.fifo_bytes(), 0);
  // Only the FIFO and the folder made at the old grid paths remain in out.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator{}), 2);
  EXPECT_TRUE(fs::is_fifo(path("out/time.grd")));
  EXPECT_TRUE(fs::is_empty(path("out/velocity.grd")));
  EXPECT_EQ(read("out2/time.hdr"), read("run.hdr"));
  EXPECT_EQ(read("out2/velocity.hdr"), read("run.hdr"));
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out2")), fs::directory_iterator{}), 4);  // no temporary
  // The grids are moved back to the fixture paths so that expect_outputs can read them.
  fs::rename(path("out2/time.grd"), path("time.grd"));
  fs::rename(path("out2/velocity.grd"), path("velocity.grd"));
  expect_outputs();
}

// An output whose header name would be the input header's gets none; a name without '.' none.
TEST_F(TravelTimeRun, OutputHeadersSkipTheInputHeaderAndNamesWithoutADot) {
  std::string text = command_text(kFitting);
  // The header name of run.grd would be run.hdr, the input header, so that file must stay as it
  // was; the name "velocity" below has no dot.
  text.replace(text.find(path("time.grd")), path("time.grd").size(), path("run.grd"));
  text.replace(text.find(path("velocity.grd")), path("velocity.grd").size(), path("velocity"));
  const std::string header_before = read("run.hdr");
  ScriptedConsole con({write_command(text)});
  TravelTimeState state;
  EXPECT_EQ(run_shell(make_travel_time_program(state), con), 0);
  EXPECT_EQ(read("run.hdr"), header_before);
  EXPECT_TRUE(fs::exists(path("run.grd")));
  EXPECT_TRUE(fs::exists(path("velocity")));
  // run.hdr, flowdir.grd, upslope.grd, run.tmv, run.grd and velocity.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator{}), 6);  // 4 inputs, 2 outputs
}

// Runs that must stop with a clear text and leave no output grid behind.
TEST_F(TravelTimeRun, BatchRunsThatStop) {
  struct Case {
    const char* what;
    std::string command;
    std::function<void(TravelTimeRun&)> prepare;
    StopKind kind;
    std::string text_part;
    // True when the stop comes before anything reaches the parameter window.
    bool echo_empty;  // stopped before the header was read
  };
  const std::string ok = kFitting;
  std::string ok_without_last_line = command_text(ok);
  // rfind starts at size-2, past the final newline, so it finds the newline before the last line;
  // erasing from the next character drops only the exponent line.
  ok_without_last_line.erase(ok_without_last_line.rfind('\n', ok_without_last_line.size() - 2) + 1);
  const std::vector<Case> cases = {
      {"short command file", ok_without_last_line, nullptr,
       StopKind::Error, kErrorCommandFile, true},
      {"zero slope velocity", command_text(numbers("1000", "40", "2", "0", "0.07")), nullptr, StopKind::Error,
       "Slope velocity (m/s) must be greater than 0", true},
      {"negative channel velocity", command_text(numbers("1000", "40", "-2", "0.5", "0.07")), nullptr,
       StopKind::Error, "Channel base velocity (m/s) must be greater than 0", true},
      {"zero upper threshold", command_text(numbers("0", "-1", "2", "0.5", "0.07")), nullptr, StopKind::Error,
       "Upper treshold area (cells) must be greater than 0", true},
      {"no valid area cell", command_text(ok),
       [](TravelTimeRun& t) { write_grid(t.path("upslope.grd"), std::vector<float>(10, ND)); }, StopKind::Error,
       "no valid cell", false},
      {"missing direction grid", command_text(ok),
       [](TravelTimeRun& t) { fs::remove(t.path("flowdir.grd")); }, StopKind::Error, kErrorOpeningFile, false},
      {"short area grid", command_text(ok),
       [](TravelTimeRun& t) { write_grid(t.path("upslope.grd"), std::vector<float>(7, 1.0f)); }, StopKind::RunTime,
       "upslope.grd", false},
      {"zero cellsize", command_text(ok),
       [](TravelTimeRun& t) {
         GridHeader h;
         h.ncols = 5;
         h.nrows = 2;
         h.cellsize = 0.0f;
         t.write_header(h);
       },
       StopKind::RunTime, "cellsize must be a number above 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores any file that the previous case's prepare changed.
    SetUp();
    if (c.prepare) c.prepare(*this);
    ScriptedConsole con({write_command(c.command)});
    TravelTimeState state;
    EXPECT_EQ(run_shell(make_travel_time_program(state), con), 1);
    ASSERT_TRUE(con.stopped);
    EXPECT_EQ(con.stopped->kind, c.kind);
    EXPECT_NE(con.stopped->text.find(c.text_part), std::string::npos) << con.stopped->text;
    EXPECT_EQ(con.lines(kParameterWindow).empty(), c.echo_empty);
    // None of the stops may leave an output grid behind.
    EXPECT_FALSE(fs::exists(path("time.grd")));
    EXPECT_FALSE(fs::exists(path("velocity.grd")));
  }
}

// An upper threshold below the lower one leaves no channel regime: areas above the upper
// threshold take the large-channel law, all others the slope velocity.
TEST_F(TravelTimeRun, UpperThresholdBelowTheLowerOneRunsWithAWarning) {
  // Upper threshold 3, lower 40 and exponent 0.5, so the velocity law can be checked by hand
  // below.
  ScriptedConsole con({write_command(command_text(numbers("3", "40", "2", "0.5", "0.5")))});
  TravelTimeState state;
  ASSERT_EQ(run_shell(make_travel_time_program(state), con), 0) << (con.stopped ? con.stopped->text : "");
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  EXPECT_NE(std::find(echo.begin(), echo.end(),
                      " Warning: Upper treshold area (cells) 3 is below Lower treshold area (cells) 40: larger areas"
                      " take the large-channel law, the others the slope velocity"),
            echo.end());
  const std::vector<float> v = read_floats(path("velocity.grd"));
  ASSERT_EQ(v.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    if (kVelocity[i] == ND) continue;
    const float a = kArea[i];
    // For example area 8 (the outlet) gives 2*sqrt(8/3) ≈ 3.27 m/s, while areas 1 to 3 keep 0.5.
    const float want = a > 3.0f ? static_cast<float>(2.0 * std::sqrt(a / 3.0)) : 0.5f;
    EXPECT_EQ(v[i], want) << i;
  }
  EXPECT_EQ(v[3], static_cast<float>(2.0 * std::sqrt(4.0 / 3.0)));  // area 4: above 3, below 40
}

TEST_F(TravelTimeRun, DialogRunWritesACommandFileThatReplaysIt) {
  ScriptedConsole con;
  // Only the slope velocity is set; the other numbers keep the dialog's default texts.
  con.script_dialog({press(4), press(1005), press(1006), press(1007), press(1008), press(1010), set(1031, "0.5"),
                     press(1)});
  // Answers go to the browse buttons in the order they are pressed, and the last one answers the
  // forced save of the command file.
  con.choose_files({path("run.hdr"), path("upslope.grd"), path("flowdir.grd"), path("time.grd"),
                    path("velocity.grd"), path("dialog.tmv")});
  TravelTimeState state;
  EXPECT_EQ(run_shell(make_travel_time_program(state), con), 0);
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Computes Variable Routing Time");
  EXPECT_EQ(con.boxes[0].caption, "Routing Time");
  // The browse captions and the forced save.
  ASSERT_EQ(con.file_requests.size(), 6u);
  EXPECT_EQ(con.file_requests[1].filter, file_dialog_filter("*.grd", "Upslope Area Grid"));
  EXPECT_EQ(con.file_requests[4].filter, file_dialog_filter("*.grd", "Flow Velocity Grid"));
  // The velocity grid is an output, so its browse is a save dialog.
  EXPECT_FALSE(con.file_requests[4].open);
  EXPECT_EQ(con.file_requests[5].filter, file_dialog_filter("*.tmv", "File Comandi"));
  // The dialog showed the default texts and the chosen names.
  EXPECT_EQ(con.last_dialog_texts[1025], "1000000.");
  EXPECT_EQ(con.last_dialog_texts[1027], "40.");
  EXPECT_EQ(con.last_dialog_texts[1029], "2.0");
  EXPECT_EQ(con.last_dialog_texts[1033], "0.07");
  EXPECT_EQ(con.last_dialog_texts[1003], path("upslope.grd"));
  expect_outputs();

  // Numbers are saved 10 wide with two decimals; 1000000. fills the field exactly as "1000000.00".
  EXPECT_EQ(read("dialog.tmv"),
            command_text(numbers("1000000.00", "     40.00", "      2.00", "      0.50", "      0.07")));

  // The command file replays the run in batch, to the byte.
  const std::string time_bytes = read("time.grd"), velocity_bytes = read("velocity.grd");
  fs::remove(path("time.grd"));
  fs::remove(path("velocity.grd"));
  // The replay must give the same bytes and the same echo as the dialog run.
  ScriptedConsole replay({path("dialog.tmv")});
  TravelTimeState again;
  EXPECT_EQ(run_shell(make_travel_time_program(again), replay), 0);
  EXPECT_EQ(read("time.grd"), time_bytes);
  EXPECT_EQ(read("velocity.grd"), velocity_bytes);
  EXPECT_EQ(replay.lines(kParameterWindow), con.lines(kParameterWindow));
}

// Values that F10.2 cannot carry are written so that they read back as they were.
TEST_F(TravelTimeRun, CommandFileKeepsValuesThatF102WouldLose) {
  ScriptedConsole con;
  con.script_dialog({press(1005), press(1006), press(1007), press(1008), press(1010), set(1025, "10000000"),
                     set(1033, "0.075"), set(1031, "0.004"), press(1)});
  con.choose_files({path("run.hdr"), path("upslope.grd"), path("flowdir.grd"), path("time.grd"),
                    path("velocity.grd"), path("wide.tmv")});
  TravelTimeState state;
  EXPECT_EQ(run_shell(make_travel_time_program(state), con), 0);

  CommandFileReader r(path("wide.tmv"));
  for (int i = 0; i < 5; ++i) r.name();
  EXPECT_EQ(r.real(), 10000000.0f);
  EXPECT_EQ(r.real(), 40.0f);
  EXPECT_EQ(r.real(), 2.0f);
  EXPECT_EQ(r.real(), 0.004f);
  EXPECT_EQ(r.real(), 0.075f);
  const std::string text = read("wide.tmv");
  EXPECT_EQ(text.find('*'), std::string::npos) << text;
  EXPECT_NE(text.find("Channel base velocity (m/s)  :      2.00\n"), std::string::npos) << text;

  // The replay computes with the same numbers: the same echo.
  ScriptedConsole replay({path("wide.tmv")});
  TravelTimeState again;
  EXPECT_EQ(run_shell(make_travel_time_program(again), replay), 0);
  EXPECT_EQ(replay.lines(kParameterWindow), con.lines(kParameterWindow));
  const auto echo = replay.lines(kParameterWindow);
  // Index 13 is the first number line after 1 + 8 + 4 echo lines, and index 17 is the exponent.
  EXPECT_EQ(echo[13], " Upper treshold area  (cells) _     10000000.000000");
  EXPECT_EQ(echo[17], " Speed Function exponent      _            0.075000");
}

TEST_F(TravelTimeRun, RetryShowsLoadedNamesButDefaultNumbers) {
  write_command(command_text(numbers("    500.00", "     10.00", "      3.00", "      0.50", "      0.10")),
                "loaded.tmv");
  ScriptedConsole con;
  // Load, then lose the area name in a cancelled browse, then Execute: the compulsory box.
  con.script_dialog({press(3), press(1006), press(1)});
  con.answer_boxes({kAnswerRetry});
  con.script_dialog({press(1006), press(1)});
  // Answers in order: the loaded command file, the cancelled browse, the second area browse, then
  // the save.
  con.choose_files({path("loaded.tmv"), "", path("upslope.grd"), path("retry.tmv")});
  TravelTimeState state;
  EXPECT_EQ(run_shell(make_travel_time_program(state), con), 0);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(con.boxes[0].caption, "Retry or Cancel?");
  EXPECT_EQ(con.dialogs_run, 2);
  // The second dialog shows the default number texts again, not the loaded 500, while the file
  // names stay as loaded.
  EXPECT_EQ(con.last_dialog_texts[1025], "1000000.");
  EXPECT_EQ(con.last_dialog_texts[1004], path("flowdir.grd"));
  // The state holds the defaults because the dialog's set-up put the default texts back, replacing
  // the loaded numbers.
  EXPECT_EQ(state.params.upper_threshold_area, 1000000.0f);
  EXPECT_EQ(state.params.slope_velocity, 0.03f);
  EXPECT_EQ(state.params.speed_exponent, 0.07f);
  EXPECT_EQ(state.time_name, path("time.grd"));
}

TEST_F(TravelTimeRun, DialogRunWithARefusedParameterWritesNothing) {
  ScriptedConsole con;
  con.script_dialog({press(1005), press(1006), press(1007), press(1008), press(1010), set(1029, "0"), press(1)});
  con.choose_files({path("run.hdr"), path("upslope.grd"), path("flowdir.grd"), path("time.grd"),
                    path("velocity.grd"), path("refused.tmv")});
  TravelTimeState state;
  EXPECT_EQ(run_shell(make_travel_time_program(state), con), 1);
  ASSERT_TRUE(con.stopped);
  EXPECT_NE(con.stopped->text.find("Channel base velocity (m/s)"), std::string::npos);
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  // The refusal comes before the command file is saved and before any output header is written.
  EXPECT_FALSE(fs::exists(path("refused.tmv")));
  EXPECT_FALSE(fs::exists(path("time.hdr")));
  EXPECT_FALSE(fs::exists(path("time.grd")));
}

TEST(TravelTimeDialog, TemplateHasEveryControlTheTableUses) {
  TravelTimeState state;
  const Program p = make_travel_time_program(state);
  const std::set<int> ids = hs::testing::checked_dialog_ids(p);
  // Ids 1, 2, 3, 4 and 1023 are not in the template's own list, so they must come from
  // with_standard_buttons.
  for (int id : {4, 3, 1, 2, 1023, 1016, 1017, 1024, 1026, 1028, 1030, 1032}) EXPECT_TRUE(ids.count(id)) << id;
}

}  // namespace
}  // namespace hs::travel_time
