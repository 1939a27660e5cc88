// The grid-clip program end to end: batch runs from a command file and dialog runs through the
// scripted console, on a small input and mask of different cell sizes.
#include "utilities/grid-clip/grid_clip_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "utilities/grid-clip/clip_test_reference.hpp"

namespace hs::grid_clip {
namespace {

namespace fs = std::filesystem;
// The mask's NODATA, which every mask cell outside the range also receives in the output.
constexpr float ND = -9999.0f;
using hs::testing::read_floats;

// The text a normal end stops with, the same as the program's stop banner.
const std::string kBanner = "-------------------------------------------------------- wq";

// Only the frame, cell size and NODATA are set; every other field keeps the with_lsbfirst default.
GridHeader geometry(std::int32_t ncols, std::int32_t nrows, float xll, float yll, float cellsize, float nodata) {
  GridHeader h = GridHeader::with_lsbfirst();
  h.ncols = ncols;
  h.nrows = nrows;
  h.xllcorner = xll;
  h.yllcorner = yll;
  h.cellsize = cellsize;
  h.nodata_value = nodata;
  return h;
}

// Input: 4 x 3 cells of side 10 with NODATA -1 and a hole; mask: 6 x 5 cells of side 7 over
// it, reaching beyond it on the west and south, with a NODATA cell and cells above the range.
class GridClipRun : public hs::testing::FileTest {
 public:
  using FileTest::path;

  // Input spans x 1000 to 1040 and y 2000 to 2030; the mask spans x 995 to 1037 and y 1994 to
  // 2029. Mask rows hold 6, 4, 5, 4 and 0 cells in range, 19 in all.
  void SetUp() override {
    c.input = geometry(4, 3, 1000.0f, 2000.0f, 10.0f, -1.0f);
    c.input_values = {1, 2, 3, 4,  //
                      5, -1, -1, 8,  //
                      9, 10, 11, 12};
    c.mask = geometry(6, 5, 995.0f, 1994.0f, 7.0f, ND);
    c.mask_values = {1, 1, 1, 1, 1, 1,  //
                     1, 1, ND, 1, 1, 20000,  //
                     1, 1, 1, 1, 1, 20000,  //
                     20000, 1, 1, 1, 1, 20000,  //
                     20000, 20000, 20000, 20000, 20000, 20000};
    // expect_outputs runs the literal clip with this range, so it must equal the 0.000 to 9999.900
    // that command_text writes.
    c.range = MaskRange{};
    write_fixture();
  }
  // Tests change c and call this again, so the files on disk and the literal case stay the same.
  void write_fixture() {
    write_grid_header(path("in.hdr"), c.input);
    write_grid(path("in.grd"), c.input_values);
    write_grid_header(path("mask.hdr"), c.mask);
    write_grid(path("mask.grd"), c.mask_values);
  }

  // Nine lines whose labels match the program's parameter labels exactly; each value follows its
  // colon, and the logical is right-adjusted in ten columns.
  std::string command_text(bool adjust, const std::string& out_header = "out.hdr",
                           const std::string& out_grid = "out.grd") const {
    return "Input  Grid    Header File   :" + path("in.hdr") + "\n" +
           "Input  Grid           File   :" + path("in.grd") + "\n" +
           "Mask           Header File   :" + path("mask.hdr") + "\n" +
           "Mask           Grid   File   :" + path("mask.grd") + "\n" +
           "Mask   Minimum value         :       0.000\n" +
           "Mask   Maximum value         :    9999.900\n" +
           "Output Grid    Header File   :" + path(out_header) + "\n" +
           "Output Grid           File   :" + path(out_grid) + "\n" +
           "Adjust the Output Frame      :" + (adjust ? "         T" : "         F") + "\n";
  }
  // Returns the full path, which the scripted console hands to the program as the command file.
  std::string write_command(const std::string& text, const std::string& name = "run.ext") {
    write(name, text);
    return path(name);
  }
  // A fresh state per run, so no name or header carries over from an earlier run; returns the exit
  // code of run_shell.
  int run_batch(ScriptedConsole& con) {
    GridClipState state;
    return run_shell(make_grid_clip_program(state), con);
  }

  // The outputs of a finished run against the literal implementation.
  void expect_outputs(const ScriptedConsole& con, bool adjust) {
    // The literal run must resolve every cell, since only then are outputs written.
    c.adjust_frame = adjust;
    const literal::Result want = literal::clip(c);
    ASSERT_FALSE(want.unresolved);
    const std::vector<float> got = read_floats(path("out.grd"));
    ASSERT_EQ(got.size(), want.written.size());
    // Exact float equality, with the index streamed on failure.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want.written[i]) << i;
    EXPECT_EQ(read("out.hdr"), grid_header_text(want.header));
    std::string log;
    for (std::size_t i = 1; i < want.report.size(); ++i) log += want.report[i] + "\n";
    EXPECT_EQ(read("out.log"), log);
    const std::vector<std::string> main = con.lines(kMainWindow);
    // One timing line before and one after the eleven report lines.
    ASSERT_EQ(main.size(), 1u + 11u + 2u);
    EXPECT_EQ(main[0], " execution begins at 12:00:00");
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(main[1 + i], want.report[i]);
    EXPECT_EQ(main[12], " execution  ends  at 12:00:00");
  }

  literal::Case c;
};

TEST_F(GridClipRun, BatchRunOnTheWholeFrame) {
  ScriptedConsole con({write_command(command_text(false))});
  EXPECT_EQ(run_batch(con), 0);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, kBanner);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Procedure Grid Extraction");
  EXPECT_EQ(con.window_titles[kParameterWindow], "Parameter Definition");
  EXPECT_TRUE(con.lines(kParameterWindow).empty());
  expect_outputs(con, false);
  // The whole frame: the mask header's geometry; cells outside the range or on mask NODATA
  // hold the mask NODATA.
  EXPECT_EQ(read("out.hdr"), read("mask.hdr"));
  const std::vector<float> out = read_floats(path("out.grd"));
  // Index 8 is row 2, column 3, the mask NODATA cell; index 11 is row 2, column 6, the value 20000
  // above the range.
  EXPECT_EQ(out[8], ND);
  EXPECT_EQ(out[11], ND);
  // The hole of the input (columns 2 and 3 of its row 2) is filled from its neighbours.
  for (float v : out) EXPECT_NE(v, -1.0f);
  EXPECT_EQ(con.lines(kMainWindow)[3], " Number of cells                                 19.");
}

TEST_F(GridClipRun, BatchRunOnTheAdjustedFrame) {
  ScriptedConsole con({write_command(command_text(true))});
  EXPECT_EQ(run_batch(con), 0);
  expect_outputs(con, true);
  // Resolved cells span columns 1..6 and rows 1..4; the margin is clipped at the frame and
  // reaches row 5 in the south.
  GridHeader h = GridHeader::with_lsbfirst();
  read_grid_header(path("out.hdr"), h);
  EXPECT_EQ(h.ncols, 6);
  EXPECT_EQ(h.nrows, 5);
  EXPECT_EQ(h.xllcorner, 995.0f);
  EXPECT_EQ(h.yllcorner, 1994.0f);
  EXPECT_EQ(h.cellsize, 7.0f);

  // A resolved value equal to the mask NODATA counts as unresolved: the input's values of
  // the southern rows become -9999, and the window shrinks to the rows still resolved.
  for (float& v : c.input_values)
    if (v >= 9.0f || v == 5.0f || v == 8.0f) v = ND;
  // The same output names are written again over the first run's outputs.
  write_fixture();
  ScriptedConsole again({write_command(command_text(true))});
  EXPECT_EQ(run_batch(again), 0);
  expect_outputs(again, true);
  read_grid_header(path("out.hdr"), h);
  EXPECT_LT(h.nrows, 5);
}

TEST_F(GridClipRun, UnresolvedCellStopsAndLeavesEarlierOutputsUntouched) {
  // The input moved 300 m east: mask cell (1, 1) lies more than 20 input cells away.
  c.input.xllcorner = 1300.0f;
  // Mask cell (1, 1) centre x 998.5 gives (998.5 - 1300) / 10 = -30.15, column -29, and the widest
  // window, k = 20, reaches only column -9.
  write_fixture();
  // Earlier outputs under the same names must survive a failed run, as all three are committed
  // only after the work.
  for (const char* name : {"out.grd", "out.hdr", "out.log"}) write(name, std::string("earlier ") + name);
  ScriptedConsole con({write_command(command_text(true))});
  EXPECT_EQ(run_batch(con), 1);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->kind, StopKind::Error);
  EXPECT_EQ(con.stopped->text, " incompleto ------------------------------");
  const std::vector<std::string> main = con.lines(kMainWindow);
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[1], " Unresolved x,y:         1         1");
  for (const char* name : {"out.grd", "out.hdr", "out.log"}) EXPECT_EQ(read(name), std::string("earlier ") + name);
  // The four fixture files, run.ext and the three earlier outputs make eight entries.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator{}), 8);  // no temporary left
}

// Runs refused with a clear text before anything is written.
TEST_F(GridClipRun, RunsThatStopWriteNothing) {
  // Each case prepares its files on a fresh fixture, then names the stop kind and a part of the
  // stop text expected.
  struct Case {
    const char* what;
    std::function<std::string(GridClipRun&)> command;  // prepares the files, gives the command text
    StopKind kind;
    std::string text_part;
  };
  // The output header name collides with another name, which stops the run when the names are
  // claimed.
  auto with_header = [](const char* name, bool adjust = false) {
    return [name, adjust](GridClipRun& t) { return t.command_text(adjust, name); };
  };
  // Changes one header in c and rewrites only that header file, leaving its grid as SetUp wrote
  // it.
  auto geometry_case = [](const char* header, std::function<void(GridHeader&)> change) {
    return [header, change](GridClipRun& t) {
      GridHeader& h = std::string(header) == "in.hdr" ? t.c.input : t.c.mask;
      change(h);
      write_grid_header(t.path(header), h);
      return t.command_text(false);
    };
  };
  const std::vector<Case> cases = {
      {"output header is the input header", with_header("in.hdr"), StopKind::Error, "is also an input"},
      {"output header is the mask header", with_header("mask.hdr"), StopKind::Error, "is also an input"},
      {"output header is the mask grid", with_header("mask.grd"), StopKind::Error, "is also an input"},
      {"output header is the output grid", with_header("out.grd"), StopKind::Error, "named twice"},
      {"output header is the log", with_header("out.log"), StopKind::Error, "named twice"},
      {"output header is the command file", with_header("run.ext"), StopKind::Error, "is also an input"},
      {"zero cell size in the input header", geometry_case("in.hdr", [](GridHeader& h) { h.cellsize = 0.0f; }),
       StopKind::RunTime, "in.hdr': cellsize must be a number above 0"},
      {"negative cell size in the mask header",
       geometry_case("mask.hdr", [](GridHeader& h) { h.cellsize = -7.0f; }), StopKind::RunTime,
       "mask.hdr': cellsize must be a number above 0"},
      {"no rows in the mask header", geometry_case("mask.hdr", [](GridHeader& h) { h.nrows = 0; }),
       StopKind::RunTime, "nrows must be at least 1"},
      {"adjusted frame without a resolved cell",
       [](GridClipRun& t) {
         // All mask cells above the range leave nothing resolved, which with an adjusted frame
         // gives no window.
         t.c.mask_values.assign(t.c.mask_values.size(), 20000.0f);
         t.write_fixture();
         return t.command_text(true);
       },
       StopKind::Error, kNothingToFrame},
      {"missing mask header",
       [](GridClipRun& t) {
         fs::remove(t.path("mask.hdr"));
         return t.command_text(false);
       },
       StopKind::Error, kHeaderNotFound},
      {"missing input grid",
       [](GridClipRun& t) {
         fs::remove(t.path("in.grd"));
         return t.command_text(false);
       },
       StopKind::Error, kInputNotFound},
      {"command file of eight lines",
       [](GridClipRun& t) {
         std::string text = t.command_text(false);
         // Erasing from the last label to the end drops the ninth line.
         return text.erase(text.rfind("Adjust"));
       },
       StopKind::Error, kErrorCommandFile},
      {"short mask grid",
       [](GridClipRun& t) {
         // 29 values where the 6 x 5 mask needs 30.
         write_grid(t.path("mask.grd"), std::vector<float>(29, 1.0f));
         return t.command_text(false);
       },
       StopKind::RunTime, "mask.grd"},
      {"short input grid",
       [](GridClipRun& t) {
         // 11 values where the 4 x 3 input needs 12.
         write_grid(t.path("in.grd"), std::vector<float>(11, 1.0f));
         return t.command_text(false);
       },
       StopKind::RunTime, "in.grd' is shorter"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts in an empty directory, so a file left by an earlier case cannot hide a
    // write.
    fs::remove_all(tmp.dir());
    fs::create_directories(tmp.dir());
    SetUp();
    const std::string command = write_command(k.command(*this));
    // Read after the case has prepared its files, so the check covers only what the run itself
    // might change.
    const std::string before_in = read("in.hdr"), before_mask = read("mask.hdr"), before_grid = read("mask.grd");
    ScriptedConsole con({command});
    EXPECT_EQ(run_batch(con), 1);
    ASSERT_TRUE(con.stopped);
    EXPECT_EQ(con.stopped->kind, k.kind);
    EXPECT_NE(con.stopped->text.find(k.text_part), std::string::npos) << con.stopped->text;
    for (const char* name : {"out.grd", "out.hdr", "out.log"}) EXPECT_FALSE(fs::exists(path(name))) << name;
    EXPECT_EQ(read("mask.grd"), before_grid);
    // Only the name-clash cases name an input as an output, so only they need the two headers
    // checked.
    if (std::string(k.what).find("output header is") != std::string::npos) {
      EXPECT_EQ(read("in.hdr"), before_in);
      EXPECT_EQ(read("mask.hdr"), before_mask);
    }
  }
}

// The mask header is read over the input header's values: a line the mask header lacks keeps
// the input's value. Without NODATA_value the input's NODATA (-1) is the mask's and the output's,
// so a mask cell of -1 is a NODATA cell of the mask; without undef_value the input's goes out.
TEST_F(GridClipRun, MaskHeaderLinesItLacksAreTakenFromTheInputHeader) {
  // Removes the first line containing keyword, its newline included.
  auto drop_line = [](std::string text, const std::string& keyword) {
    const std::size_t at = text.find(keyword);
    return text.erase(at, text.find('\n', at) + 1 - at);
  };
  // A distinct undef value shows in the output header that the input's value was taken.
  c.input.undef_value = -7.0f;
  // With the mask's NODATA now -1, this first cell becomes a mask NODATA cell.
  c.mask_values[0] = -1.0f;
  write_fixture();
  write("mask.hdr", drop_line(drop_line(read("mask.hdr"), "NODATA_value"), "undef_value"));
  ScriptedConsole con({write_command(command_text(false))});
  EXPECT_EQ(run_batch(con), 0);
  const std::string header = read("out.hdr");
  EXPECT_NE(header.find("NODATA_value       -1.00\n"), std::string::npos) << header;
  EXPECT_NE(header.find("undef_value        -7.00\n"), std::string::npos) << header;
  const std::vector<float> out = read_floats(path("out.grd"));
  // The first cell keeps that NODATA, now -1.
  EXPECT_EQ(out[0], -1.0f);
  // The mask cells of -9999 are now ordinary values below the range: NODATA (-1) too.
  EXPECT_EQ(out[8], -1.0f);
}

// Only the last path component is searched, up to its first dot. zone.v1.grd keeps "zone.", a name
// without a dot keeps just its folder, and "/data/.grd" keeps "/data/.".
TEST(GridClipLogName, FollowsTheLastPathComponent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Extracted.grd", "Extracted.log"},
      {"/data/my.dir/out.grd", "/data/my.dir/out.log"},
      {"zone.v1.grd", "zone.log"},
      {"/data/zone", "/data/log"},
      {"zone", "log"},
      {"/data/.grd", "/data/.log"},
  };
  for (const auto& [grid, log] : cases) EXPECT_EQ(clip_log_name(grid), log) << grid;
}

// The dot of my.dir lies before the last slash, so the log is out.log inside the folder, not
// my.log beside it.
TEST_F(GridClipRun, LogBesideAGridInADottedFolder) {
  fs::create_directories(path("my.dir"));
  ScriptedConsole con({write_command(command_text(false, "my.dir/out.hdr", "my.dir/out.grd"))});
  EXPECT_EQ(run_batch(con), 0);
  EXPECT_TRUE(fs::exists(path("my.dir/out.log")));
  EXPECT_FALSE(fs::exists(path("my.log")));
}

TEST_F(GridClipRun, DialogRunWritesACommandFileThatReplaysIt) {
  ScriptedConsole con;
  // Each browse button takes the next chosen name in order. Button 1013 goes through the program's
  // own callback, and the seventh name is where the command file is saved.
  con.script_dialog({press(4), press(1007), press(1012), press(1005), press(1006), press(1008), press(1013),
                     set(1026, "0.0005"), check(1028, false), press(1)});
  con.choose_files({path("in.hdr"), path("in.grd"), path("mask.hdr"), path("mask.grd"), path("out.hdr"),
                    path("out.grd"), path("dialog.ext")});
  GridClipState state;
  EXPECT_EQ(run_shell(make_grid_clip_program(state), con), 0);
  // A dialog run keeps the console open at the end, where a batch run closes it.
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Extracts a Grid from an other Project");
  EXPECT_EQ(con.boxes[0].caption, "Grid Extractor");
  // Six browse buttons plus the command file save make seven requests.
  ASSERT_EQ(con.file_requests.size(), 7u);
  EXPECT_EQ(con.file_requests[0].filter, file_dialog_filter("*.hdr", "Input Header File"));
  EXPECT_EQ(con.file_requests[3].filter, file_dialog_filter("*.grd", "Mask Grid"));
  EXPECT_EQ(con.file_requests[4].filter, file_dialog_filter("*.hdr", "Output Header File"));
  // The output grid's browse asks for a new file, not an existing one.
  EXPECT_FALSE(con.file_requests[5].open);
  EXPECT_EQ(con.file_requests[5].filter, file_dialog_filter("*.grd", "Output Grid"));
  EXPECT_EQ(con.file_requests[6].filter, file_dialog_filter("*.ext", "File Comandi"));
  // The maximum edit shows F12.2, trimmed.
  EXPECT_EQ(con.last_dialog_texts[1027], "9999.90");
  EXPECT_EQ(con.last_dialog_texts[1009], path("out.grd"));
  // The header browse came before 1013, so the header name was not blank and was kept, not
  // derived.
  EXPECT_EQ(con.last_dialog_texts[1002], path("out.hdr"));
  EXPECT_TRUE(con.lines(kParameterWindow).empty());
  c.range.minimum = 0.0005f;
  expect_outputs(con, false);

  // The minimum that F12.3 cannot carry is written so that it reads back.
  std::string want = command_text(false);
  // F12.3 keeps three decimals and cannot carry 0.0005; 13 is the length of "       0.000" with
  // its newline.
  want.replace(want.find("       0.000\n"), 13, replayable_real(0.0005f, "F12.3", 20) + "\n");
  EXPECT_EQ(read("dialog.ext"), want);

  // Replaying the saved command file in batch must reproduce all three outputs byte for byte.
  const std::string grid = read("out.grd"), header = read("out.hdr"), log = read("out.log");
  for (const char* name : {"out.grd", "out.hdr", "out.log"}) fs::remove(path(name));
  ScriptedConsole replay({path("dialog.ext")});
  EXPECT_EQ(run_batch(replay), 0);
  EXPECT_EQ(read("out.grd"), grid);
  EXPECT_EQ(read("out.hdr"), header);
  EXPECT_EQ(read("out.log"), log);
}

TEST_F(GridClipRun, DialogShowsTheRangeAndLoadReadsTheCommandFileWithBothHeaders) {
  std::string text = command_text(false);
  // The 12 characters of the minimum field are replaced, so the load must read 0.125 back.
  write_command(text.replace(text.find("       0.000"), 12, "       0.125"), "a.ext");
  ScriptedConsole con;
  // press(3) loads the command file chosen next, and 1023 then leaves the dialog without a run,
  // ending with 3.
  con.script_dialog({press(3), press(1023)});
  con.choose_files({path("a.ext")});
  GridClipState state;
  EXPECT_EQ(run_shell(make_grid_clip_program(state), con), 3);
  EXPECT_EQ(con.last_dialog_texts[1026], "0.125");
  EXPECT_EQ(con.last_dialog_texts[1027], "9999.9");
  EXPECT_EQ(con.last_dialog_texts[1001], path("in.hdr"));
  EXPECT_EQ(con.last_dialog_texts[1009], path("out.grd"));
  // The input header was read with the command file, so its geometry is in the state after a load
  // alone.
  EXPECT_EQ(state.input.ncols, 4);

  // Load stops at once when a header named in the command file is missing.
  fs::remove(path("in.hdr"));
  ScriptedConsole missing;
  // The load itself stops on the missing header, before press(1) is reached.
  missing.script_dialog({press(3), press(1)});
  missing.choose_files({path("a.ext")});
  GridClipState again;
  EXPECT_EQ(run_shell(make_grid_clip_program(again), missing), 1);
  ASSERT_TRUE(missing.stopped);
  EXPECT_EQ(missing.stopped->text, kHeaderNotFound);
}

// Browsing the output grid derives the header name only when that name is blank.
TEST_F(GridClipRun, OutputGridBrowseDerivesABlankHeaderName) {
  struct Case {
    const char* what;
    bool blank_header_first;  // the header browse left without a choice
    std::string grid;
    std::string header;  // expected
  };
  // The first case keeps the default header name; the other four blank it first. The last two give
  // grid names from which no header name is derived, so it stays blank.
  const std::vector<Case> cases = {
      {"default header stays", false, "/data/zone.grd", "Extracted.hdr"},
      {"blank header derived", true, "/data/zone.grd", "/data/zone.hdr"},
      {"dotted folder", true, "/data/my.dir/zone.grd", "/data/my.dir/zone.hdr"},
      {"no dot", true, "/data/zone", ""},
      {"leading dot", true, "/data/.grd", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScriptedConsole con;
    std::vector<ScriptStep> steps;
    std::vector<std::string> files;
    // Pressing the header browse and choosing nothing leaves the header name blank.
    if (k.blank_header_first) {
      steps.push_back(press(1008));
      files.push_back("");
    }
    steps.push_back(press(1013));
    files.push_back(k.grid);
    steps.push_back(press(1023));
    con.script_dialog(steps);
    con.choose_files(files);
    GridClipState state;
    EXPECT_EQ(run_shell(make_grid_clip_program(state), con), 3);
    EXPECT_EQ(state.output_name, k.grid);
    EXPECT_EQ(state.output_header_name, k.header);
    EXPECT_EQ(con.last_dialog_texts[1002], k.header);
    // The minimum edit shows the default minimum as F12.2, trimmed.
    EXPECT_EQ(con.last_dialog_texts[1026], "0.00");
  }
}

TEST_F(GridClipRun, MissingNameAsksAgainAndRetryKeepsTheChosenNames) {
  ScriptedConsole con;
  // The mask grid browse gets an empty name, so the run asks with a box, and Retry reopens the
  // dialog with the names chosen so far. There the header browse also gets an empty name, and
  // Cancel ends with 3.
  con.script_dialog({press(1007), press(1012), press(1005), press(1006), press(1)});
  con.answer_boxes({kAnswerRetry});
  con.script_dialog({press(1008), press(1)});
  con.answer_boxes({kAnswerCancel});
  con.choose_files({path("in.hdr"), path("in.grd"), path("mask.hdr"), "", ""});
  GridClipState state;
  EXPECT_EQ(run_shell(make_grid_clip_program(state), con), 3);
  ASSERT_EQ(con.boxes.size(), 2u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  // The second dialog is the one Retry opened.
  EXPECT_EQ(con.dialogs_run, 2);
  EXPECT_EQ(con.last_dialog_texts[1001], path("in.hdr"));
  // The output header name chosen empty stays empty.
  EXPECT_EQ(con.last_dialog_texts[1002], "");
  // Cancel leaves before any output is written.
  EXPECT_FALSE(fs::exists(path("out.grd")));
}

TEST(GridClipDialog, TemplateHasEveryControlTheTableUses) {
  GridClipState state;
  const Program p = make_grid_clip_program(state);
  // The standard buttons, both headings, the output grid button and the static label 1029 must all
  // be among the ids returned.
  const std::set<int> ids = hs::testing::checked_dialog_ids(p);
  for (int id : {4, 3, 1, 2, 1023, 1016, 1017, 1013, 1029}) EXPECT_TRUE(ids.count(id)) << id;
}

}  // namespace
}  // namespace hs::grid_clip
