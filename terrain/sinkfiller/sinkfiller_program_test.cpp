// The sinkfiller program end to end: batch runs from a command file and dialog runs through
// the scripted console, in a scratch folder (the log and the KernelDump go to the working
// folder).
#include "terrain/sinkfiller/sinkfiller_program.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "terrain/common/synthetic_dem.hpp"
#include "framework/fields.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/sinkfiller/pit_removal.hpp"

namespace hs::sinkfiller {
namespace {

namespace fs = std::filesystem;
// The NODATA value put into test DEMs; the Outlet-on-NODATA test relies on it equalling the NODATA
// value the fixture's header is written with, since the program compares the Outlet cell with the
// header's value.
constexpr float ND = -9999.0f;
// The same text as the program's stop banner; a run that completes stops with it, so the tests
// compare stop texts against it.
constexpr const char* kBanner = "----------------------------------------------------- wq jv";

using hs::testing::read_floats;
using hs::testing::read_text;
using hs::testing::write_floats;

// Each line gets its own trailing newline, the last one too, so an empty list gives an empty
// string; the tests use it both to write files and to state the exact text a written file must
// have.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

void write_lines(const fs::path& p, const std::vector<std::string>& lines) {
  hs::testing::write_text(p, joined(lines));
}

// Six lines in the order of the program's parameters, each label spelled exactly as in
// make_sinkfiller_program. The Outlet values are passed as text, so a test can give "0." or an
// F12.2 field such as "     1015.00" as a command file holds it.
std::vector<std::string> command_lines(const std::string& header, const std::string& dem, const std::string& out,
                                       const std::string& pits, const std::string& x, const std::string& y) {
  return {"Header                File   :" + header, "Elevation      Grid   File   :" + dem,
          "Unpitted       Grid   File   :" + out,    "Pits Map       Grid   File   :" + pits,
          "Outlet Easting     (X coord) :" + x,      "Outlet Northing    (Y coord) :" + y};
}

// The 5 x 5 DEM of one interior pit drained to the north-west corner of the border.
std::vector<float> one_pit_dem() {
  // Cells are pushed northern row first, column by column, which is the order the grid file stores
  // them.
  std::vector<float> v;
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 5; ++c) v.push_back(c == 1 || c == 5 || r == 1 || r == 5 ? -10.0f : c == 3 && r == 3 ? -1.0f : 0.0f);
  return v;
}

// Every cell of that DEM lies at or below 0.001, so no pit can drain into one of them: the pit
// is carved to the border's NODATA, and the run says why before its work.
constexpr const char* kOnePitNote =
    " Note: 25 cells lie at or below 0.001 (lowest -10.000): no pit drains into them; a DEM raised by a constant"
    " avoids it";

// The whole log of that run. The solver at column 0, row 6 lies outside the 5 x 5 grid, and the
// four channel records climb in steps of 0.2 from it toward the filled pit at -0.001.
const std::vector<std::string> kOnePitLog = {
    kOnePitNote,
    "            no.      elev  col  row  ext iter",
    "--------------------------------------------------",
    "pit           1    -1.000    3    3    0    1",
    "elevation          -0.001",
    "solver             -1.001    0    6",
    "channel            -0.801    1    5",
    "channel            -0.601    1    4",
    "channel            -0.401    1    3",
    "channel            -0.201    2    4",
};

// Each test runs in its own scratch folder, and SetUp writes the 5 x 5 header (south-west corner
// 1000, 2000; cells 10 wide) and the one-pit DEM there; tests that need another grid overwrite
// these files.
class SinkfillerRun : public ::testing::Test {
 public:
  void SetUp() override {
    header.ncols = 5;
    header.nrows = 5;
    header.xllcorner = 1000.0f;
    header.yllcorner = 2000.0f;
    header.cellsize = 10.0f;
    write_grid_header("dem.hdr", header);
    write_floats("dem.flt", one_pit_dem());
  }
  // A fresh SinkfillerState for every run, so nothing a previous run set carries over; only the
  // mend flag is copied in.
  int run(ScriptedConsole& con) {
    SinkfillerState s;
    s.mend_stale_marks = mend;
    return run_shell(make_sinkfiller_program(s), con);
  }
  // The command file always goes to run.pit.qzk, so the caller's ScriptedConsole must be built
  // with that same name.
  int batch(ScriptedConsole& con, const std::vector<std::string>& command) {
    write_lines("run.pit.qzk", command);
    return run(con);
  }

  // Declared before the working folder, so the folder exists when the fixture enters it; members
  // are destroyed in reverse order, so the folder is left before the scratch folder is removed.
  hs::testing::TempDir tmp;
  hs::testing::WorkingFolder here{tmp.dir()};  // the command files name their files relative to it
  GridHeader header;
  // Copied into each run's state; the mend comparison test switches it off for one run and on for
  // the other.
  bool mend = true;
};

// ---- Outlet ----------------------------------------------------------------------------------

TEST(SinkfillerOutlet, CellByTruncationTowardZero) {
  GridHeader h;
  h.ncols = 5;
  h.nrows = 4;
  h.xllcorner = 1000.0f;
  h.yllcorner = 2000.0f;
  h.cellsize = 10.0f;
  // Column and row come from truncating toward zero and adding 1: x 1015 gives (1015 - 1000) / 10
  // = 1.5, so column 2; y 2025 gives 2.5, so row 3.
  struct Case {
    float x, y;
    std::int64_t col, row;
  } cases[] = {
      {1000.0f, 2000.0f, 1, 1},  // the south-west corner
      {1015.0f, 2025.0f, 2, 3},
      {1049.9f, 2039.9f, 5, 4},
      {995.0f, 1995.0f, 1, 1},   // less than a cell west and south still falls in column and row 1
      {990.0f, 2005.0f, 0, 0},   // a whole cell west: outside
      {1050.0f, 2005.0f, 0, 0},  // xllcorner + ncols x cellsize: column ncols + 1
      {1005.0f, 2040.0f, 0, 0},  // row nrows + 1
      {0.0f, 0.0f, 0, 0},        // the start values
      {1.0e30f, 2005.0f, 0, 0},
  };
  // Each failure names the point, since one loop covers every case.
  for (const Case& c : cases) {
    OutletCell cell = outlet_cell(h, c.x, c.y);
    EXPECT_EQ(cell.col, c.col) << c.x << " " << c.y;
    EXPECT_EQ(cell.row, c.row) << c.x << " " << c.y;
  }
  // Without the range check, x 990 gives -1 and y 1985 gives -1.5, both truncated and raised by 1
  // to 0; -0 is just the integer 0.
  EXPECT_EQ(point_cell(h, 990.0f, 1985.0f).col, 0);  // without the range check
  EXPECT_EQ(point_cell(h, 990.0f, 1985.0f).row, -0);

  // The demo Outlet on the bundled header: 303.5 cells east and 8.5 north truncate to 303 and 8,
  // so column 304 and row 9.
  GridHeader jacksboro;
  read_grid_header(std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m.hdr", jacksboro);
  OutletCell demo = outlet_cell(jacksboro, 758205.0f, 4037355.0f);
  EXPECT_EQ(demo.col, 304);  // 303.5 and 8.5 cells from the corner
  EXPECT_EQ(demo.row, 9);
}

// The name is trimmed before the comparison, but "None" is matched case by case, so "none" and
// "None.flt" each ask for a map.
TEST(PitsMapName, NoneOrBlankAsksForNoMap) {
  EXPECT_FALSE(pits_map_requested(""));
  EXPECT_FALSE(pits_map_requested("   "));
  EXPECT_FALSE(pits_map_requested("None"));
  EXPECT_FALSE(pits_map_requested("   None  "));
  EXPECT_TRUE(pits_map_requested("none"));
  EXPECT_TRUE(pits_map_requested("None.flt"));
  EXPECT_TRUE(pits_map_requested("pits.flt"));
}

// ---- batch runs --------------------------------------------------------------------------------

TEST_F(SinkfillerRun, BatchRunWritesTheGridsHeadersLogAndTexts) {
  // The Outlet at 0, 0 lies far outside the grid, so the run has no Outlet and its echo shows
  // column 0 and row 0.
  ScriptedConsole con({"run.pit.qzk"});
  ASSERT_EQ(batch(con, command_lines("dem.hdr", "dem.flt", "out.flt", "pits.flt", "0.", "0.")), 0);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, kBanner);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Procedure Sink Filler");

  std::vector<float> out = read_floats("out.flt");
  ASSERT_EQ(out.size(), 25u);
  // The filled pit sits 0.001 below the lowest cell of its ring (0), as the log's elevation record
  // shows.
  const float filled = 0.0f - 0.001f;
  EXPECT_EQ(out[2 * 5 + 2], filled);
  // The north-west corner is the first channel cell: from the solver at filled - 1 = -1.001 the
  // channel rises in five equal steps to the filled pit, so -1.001 + 0.2 = -0.801; written in
  // float so the check is bit for bit.
  EXPECT_EQ(out[0], (filled - 1.0f) + (filled - (filled - 1.0f)) / 5.0f);
  std::vector<float> pits = read_floats("pits.flt");
  ASSERT_EQ(pits.size(), 25u);
  EXPECT_EQ(pits[2 * 5 + 2], 8.0f);
  EXPECT_EQ(pits[0], 5.0f);
  EXPECT_EQ(pits[4], 1.0f);
  // Both output headers are the input header as written by write_grid_header.
  EXPECT_EQ(read_text("out.hdr"), grid_header_text(header));
  EXPECT_EQ(read_text("pits.hdr"), grid_header_text(header));
  EXPECT_EQ(read_text("sinkfiller.log"), joined(kOnePitLog));
  // A run that completes writes no kernel dump.
  EXPECT_FALSE(fs::exists("sinkfiller.ker"));

  // The grid header lines written between the first echo line and the last seven vary in number,
  // so only the two ends are checked exactly.
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  ASSERT_GE(echo.size(), 8u);
  EXPECT_EQ(echo.front(), " Header file                  _dem.hdr");
  EXPECT_EQ(std::vector<std::string>(echo.end() - 7, echo.end()),
            (std::vector<std::string>{" Elevation      Grid          _dem.flt",
                                      " Unpitted       Grid          _out.flt",
                                      " Pits Map       Grid          _pits.flt",
                                      " Outlet Easting     (X coord) _        0.00",
                                      " Outlet Northing    (Y coord) _        0.00",
                                      " Outlet Easting      (column) _        0",
                                      " Outlet Northing        (row) _        0"}));

  std::vector<std::string> main = con.lines(kMainWindow);
  ASSERT_GE(main.size(), 13u);
  EXPECT_EQ(main[0], " execution begins at 12:00:00");
  // The note comes before the pits are mapped, right after the begin line, and the run ends with
  // its pit count and the end time.
  EXPECT_EQ(std::vector<std::string>(main.begin() + 1, main.begin() + 12),
            (std::vector<std::string>{kOnePitNote, " ... mapping existing pits  .....", "      0 pits found  ",
                                      "+      1 pits found  ", " ... channel excavation .........", "",
                                      "+iteration no.   1", "+iteration no.   2", std::string(50, '-'),
                                      "     1 pits were solved ", " execution  ends  at 12:00:00"}));
}

// "  None" with its blanks still asks for no map, and neither the trimmed nor the untrimmed name
// becomes a file.
TEST_F(SinkfillerRun, NoMapWhenTheNameIsNoneAndAnOutletInTheGrid) {
  ScriptedConsole con({"run.pit.qzk"});
  // (1015, 2045) is column 2, row 5 from the south: (2,1), an edge cell on the ground at -10.
  ASSERT_EQ(batch(con, command_lines("dem.hdr", "dem.flt", "out.flt", "  None", "1015.", "2045.")), 0);
  EXPECT_FALSE(fs::exists("None.hdr"));
  EXPECT_FALSE(fs::exists("  None"));
  EXPECT_FALSE(fs::exists("None"));
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  EXPECT_EQ(std::vector<std::string>(echo.end() - 4, echo.end()),
            (std::vector<std::string>{" Outlet Easting     (X coord) _     1015.00",
                                      " Outlet Northing    (Y coord) _     2045.00",
                                      " Outlet Easting      (column) _        2",
                                      " Outlet Northing        (row) _        5"}));
  // With the Outlet the edge cells are tested too; the Outlet sinks by 0.001 in every pass.
  const std::vector<float> out = read_floats("out.flt");
  // out[1] is column 2 of the northern row, the Outlet cell; it started at -10 and sinks below it.
  EXPECT_LT(out[1], -10.0f);
}

TEST_F(SinkfillerRun, AStuckInteriorWalkEndsTheRunWithoutWritingGrids) {
  // The island DEM: the only lower cell (6,2) is cut off by NODATA.
  header.ncols = header.nrows = 7;
  write_grid_header("dem.hdr", header);
  std::vector<float> dem;
  for (int r = 1; r <= 7; ++r)
    for (int c = 1; c <= 7; ++c) {
      // Each cell is 20 plus 0.1 per step of its Chebyshev distance from (3,5) of the
      // northern-first order, so (5,5) gets 20.2; the north-east 3 x 3 block is then NODATA except
      // (6,2), and (3,5) is the pit at 1.
      float v = 20.0f + 0.1f * static_cast<float>(std::max(std::abs(c - 3), std::abs(r - 5)));
      if (c >= 5 && r <= 3) v = ND;
      if (c == 6 && r == 2) v = 5.0f;
      if (c == 3 && r == 5) v = 1.0f;
      dem.push_back(v);
    }
  write_floats("dem.flt", dem);
  // An earlier output that a run which fails must leave as it was.
  write_lines("out.flt", {"an earlier file"});

  ScriptedConsole con({"run.pit.qzk"});
  EXPECT_EQ(batch(con, command_lines("dem.hdr", "dem.flt", "out.flt", "pits.flt", "0.", "0.")), 1);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, " ----- Process not completed ------------------------------");
  EXPECT_EQ(read_text("out.flt"), "an earlier file\n");
  EXPECT_FALSE(fs::exists("pits.flt"));
  const std::string log = read_text("sinkfiller.log");
  // The pit at 20.099 (its ring 20.1 less 0.001) lies at column 3, row 3 from the south, that is
  // (3,5) counted from the north.
  EXPECT_TRUE(log.ends_with("pit           1    20.099    3    3    0    1\n ERROR - No solver along the path\n")) << log;
  const std::string ker = read_text("sinkfiller.ker");
  // The kernel dump is written only when a pass fails, and it is the file the stop text points to
  // beside the log.
  EXPECT_TRUE(ker.starts_with("              0         1         2")) << ker;
  const std::vector<std::string> main = con.lines(kMainWindow);
  EXPECT_EQ(main.back(), " -STOP-  Error condition. Please see files <sinkfiller.log> and <.ker>.");
  // A run that stops never prints its end time.
  for (const std::string& l : main) EXPECT_EQ(l.find("execution  ends"), std::string::npos);
}

// Every case stops with status 1, writes neither the unpitted grid nor the log, and leaves the DEM
// as SetUp wrote it; a null stop text only asks that the run stopped.
TEST_F(SinkfillerRun, FaultyInputsStopWithTheirTexts) {
  struct Case {
    const char* what;
    std::vector<std::string> command;
    const char* stop;
  };
  const Case cases[] = {
      {"command file ends before line 6",
       {"Header                File   :dem.hdr", "Elevation      Grid   File   :dem.flt",
        "Unpitted       Grid   File   :out.flt", "Pits Map       Grid   File   :None",
        "Outlet Easting     (X coord) :0."},
       kErrorCommandFile},
      {"no header file", command_lines("nothere.hdr", "dem.flt", "out.flt", "None", "0.", "0."), kErrorOpeningFile},
      {"no elevation grid", command_lines("dem.hdr", "nothere.flt", "out.flt", "None", "0.", "0."), kErrorOpeningFile},
      {"output over the input DEM", command_lines("dem.hdr", "dem.flt", "dem.flt", "None", "0.", "0."), nullptr},
      {"header without cells", command_lines("empty.hdr", "dem.flt", "out.flt", "None", "0.", "0."),
       "ncols must be at least 1"},
      // Without a cell size the Outlet cannot be placed: refused, never silently dropped.
      {"header without cellsize", command_lines("nosize.hdr", "dem.flt", "out.flt", "None", "1015.", "2005."),
       "cellsize must be a number above 0"},
      {"negative cellsize", command_lines("negative.hdr", "dem.flt", "out.flt", "None", "1015.", "2005."),
       "cellsize must be a number above 0"},
      {"infinite cellsize", command_lines("inf.hdr", "dem.flt", "out.flt", "None", "1015.", "2005."),
       "inf.hdr', line 3: cellsize"},
  };
  // Header files the cases name; they are written into the scratch folder before the loop, once
  // for all cases.
  write_lines("empty.hdr", {"ncols 0", "nrows 5", "cellsize 10"});
  write_lines("nosize.hdr", {"ncols 5", "nrows 5", "xllcorner 1000", "yllcorner 2000"});
  write_lines("negative.hdr", {"ncols 5", "nrows 5", "cellsize -10"});
  write_lines("inf.hdr", {"ncols 5", "nrows 5", "cellsize 1e999"});
  for (const Case& c : cases) {
    ScriptedConsole con({"run.pit.qzk"});
    EXPECT_EQ(batch(con, c.command), 1) << c.what;
    ASSERT_TRUE(con.stopped) << c.what;
    if (c.stop) {
      EXPECT_NE(con.stopped->text.find(c.stop), std::string::npos) << c.what << ": " << con.stopped->text;
    }
    EXPECT_FALSE(fs::exists("out.flt")) << c.what;
    EXPECT_FALSE(fs::exists("sinkfiller.log")) << c.what;
    EXPECT_EQ(read_floats("dem.flt"), one_pit_dem()) << c.what;
  }
}

TEST_F(SinkfillerRun, AnOutletOnNodataIsRefusedBeforeTheWork) {
  std::vector<float> dem = one_pit_dem();
  // Index 4 x 5 + 1 is column 2 of the southernmost row, the cell the Outlet at 1015, 2005 falls
  // in (1.5 and 0.5 cells from the corner).
  dem[4 * 5 + 1] = ND;  // (2,5): column 2, row 1 from the south
  write_floats("dem.flt", dem);
  ScriptedConsole con({"run.pit.qzk"});
  EXPECT_EQ(batch(con, command_lines("dem.hdr", "dem.flt", "out.flt", "None", "1015.", "2005.")), 1);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, " -------- Error: the Outlet lies on a NODATA cell of the elevation grid ---------");
  EXPECT_EQ(con.lines(kMainWindow).back(), " The Outlet cell (column 2, row 1 from the south) holds no data");
  // The refusal comes while the files are opened, before the work creates the log or any grid.
  EXPECT_FALSE(fs::exists("sinkfiller.log"));
  EXPECT_FALSE(fs::exists("out.flt"));
}

// The names in the working folder, listed without opening any file (a FIFO would wait).
std::set<std::string> names_here() {
  std::set<std::string> names;
  // Only the file name is kept, so the set can be compared with bare names.
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

// With the Outlet in the grid the DEM is read twice, its Outlet cell before the grid: a FIFO
// without a writer is refused when it is opened, without waiting for one, and nothing is
// written.
TEST_F(SinkfillerRun, AFifoDemReadTwiceIsRefusedAtOnce) {
  // The regular DEM is replaced by a FIFO of the same name that no one writes.
  fs::remove("dem.flt");
  ASSERT_EQ(::mkfifo("dem.flt", 0600), 0);
  ScriptedConsole con({"run.pit.qzk"});
  hs::testing::FifoWatchdog watchdog(tmp.path("dem.flt"));
  // The Outlet at 1015, 2045 lies in the grid (column 2, row 5), so the DEM must be read twice and
  // is opened as a rereadable input.
  const int status = batch(con, command_lines("dem.hdr", "dem.flt", "out.flt", "pits.flt", "1015.", "2045."));
  EXPECT_FALSE(watchdog.waited()) << "the run waited for a writer of the DEM";
  EXPECT_EQ(status, 1);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->kind, StopKind::RunTime);
  EXPECT_EQ(con.stopped->text,
            "input file 'dem.flt' is a FIFO: this run reads it more than once, so it must be a regular file");
  // Exactly the three files that were there before the run: no grid, header, log or kernel dump
  // was created.
  EXPECT_EQ(names_here(), (std::set<std::string>{"dem.flt", "dem.hdr", "run.pit.qzk"}));
}

// Without an Outlet in the grid the DEM is read once: a FIFO whose writer writes it once and
// leaves gives what the regular file gives.
TEST_F(SinkfillerRun, AFifoDemReadOnceGivesTheGridsOfTheRegularFile) {
  const std::vector<std::string> command = command_lines("dem.hdr", "dem.flt", "out.flt", "pits.flt", "0.", "0.");
  ScriptedConsole regular({"run.pit.qzk"});
  // The run on the regular file gives the reference outputs; they and the DEM are then removed so
  // the FIFO run writes its own.
  ASSERT_EQ(batch(regular, command), 0);
  const std::string out = read_text("out.flt"), pits = read_text("pits.flt"), log = read_text("sinkfiller.log");
  const std::string dem = read_text("dem.flt");
  for (const char* f : {"out.flt", "pits.flt", "sinkfiller.log", "dem.flt"}) fs::remove(f);

  hs::testing::FifoFeeder feeder(tmp.path("dem.flt"), dem, "", dem.size());
  ScriptedConsole con({"run.pit.qzk"});
  EXPECT_EQ(batch(con, command), 0) << (con.stopped ? con.stopped->text : "");
  // The feeder reports how many bytes were taken, and all of the DEM must have been read.
  EXPECT_EQ(feeder.finish(), dem.size());
  EXPECT_EQ(read_text("out.flt"), out);
  EXPECT_EQ(read_text("pits.flt"), pits);
  EXPECT_EQ(read_text("sinkfiller.log"), log);
  // The parameter echo is the same too, since the FIFO's name is the same.
  EXPECT_EQ(con.lines(kParameterWindow), regular.lines(kParameterWindow));
}

TEST_F(SinkfillerRun, TheInputHeaderIsNeverWrittenOver) {
  // An UnpittedGrid named like the input DEM up to its first '.' would take the input header's name.
  write_lines("dem.hdr", {"ncols 5", "nrows 5", "xllcorner 1000", "yllcorner 2000", "cellsize 10"});
  const std::string before = read_text("dem.hdr");
  ScriptedConsole con({"run.pit.qzk"});
  ASSERT_EQ(batch(con, command_lines("dem.hdr", "dem.flt", "dem.nopit.flt", "None", "0.", "0.")), 0);
  EXPECT_EQ(read_text("dem.hdr"), before);
  EXPECT_EQ(read_floats("dem.nopit.flt").size(), 25u);
}

TEST_F(SinkfillerRun, TheMendLeavesTheFilesOfACompletedRunUnchanged) {
  terrain::SyntheticDemOptions opt;
  opt.coarsest = 16;
  opt.relief = 6.0f;
  opt.dome_height = 4.0f;
  opt.quantum = 0.5f;
  // A 60 x 50 synthetic DEM, matching the header set just below.
  terrain::SyntheticDem dem = terrain::make_synthetic_dem(60, 50, 13, opt);
  header.ncols = 60;
  header.nrows = 50;
  write_grid_header("dem.hdr", header);
  write_floats("dem.flt", dem.z);
  std::string files[2][3];
  for (int m = 0; m < 2; ++m) {
    // The first run has the mend off and the second has it on; all three files must come out the
    // same.
    mend = m == 1;
    ScriptedConsole con({"run.pit.qzk"});
    ASSERT_EQ(batch(con, command_lines("dem.hdr", "dem.flt", "out.flt", "pits.flt", "0.", "0.")), 0);
    files[m][0] = read_text("out.flt");
    files[m][1] = read_text("pits.flt");
    files[m][2] = read_text("sinkfiller.log");
  }
  // A log above 1000 bytes shows the DEM gave the runs real pit work to compare.
  EXPECT_GT(files[0][2].size(), 1000u);
  // EXPECT_TRUE on the comparison reports only which file differs instead of printing the whole
  // texts.
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(files[0][k] == files[1][k]) << k;
}

// The bundled DEM, without and with the demo's Outlet: the run completes and the output has
// no pit left by the pass's own test.
TEST_F(SinkfillerRun, BundledDemEndsWithoutPits) {
  const std::string data = std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m";
  GridHeader h;
  read_grid_header(data + ".hdr", h);
  // Once with the Outlet outside the grid and once with the demo's Outlet at column 304, row 9.
  for (auto [x, y] : {std::pair{"0.", "0."}, std::pair{"758205.", "4037355."}}) {
    ScriptedConsole con({"run.pit.qzk"});
    ASSERT_EQ(batch(con, command_lines(data + ".hdr", data + ".flt", "out.flt", "None", x, y)), 0);
    EXPECT_EQ(con.stopped->text, kBanner);
    // The Outlet is placed from the same strings the command file gives, so the pit count tests
    // the same cell the run drained.
    OutletCell outlet = outlet_cell(h, free_float(x).value(), free_float(y).value());
    EXPECT_EQ(count_pits(read_floats("out.flt"), h.ncols, h.nrows, h.nodata_value, outlet.col, outlet.row), 0) << x;
    const std::string screen = con.screen(kMainWindow);
    EXPECT_NE(screen.find(" pits were solved"), std::string::npos);
    EXPECT_EQ(screen.find("residual"), std::string::npos);
  }
}

// The bundled DEM lowered by 260 m, as a coastal DEM whose valley floor lies below sea level:
// no pit drains into those cells, and the run says so once, on the screen and at the head of
// the log, before its work. The DEM as bundled gets no such line.
TEST_F(SinkfillerRun, CellsAtOrBelowTheLowestSolverAreNotedBeforeTheWork) {
  const std::string data = std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m";
  struct Case {
    float lowered_by;
    std::string note;  // empty: none
  };
  // Lowered by 260, the bundled DEM has 347 cells at or below 0.001, the lowest at -14.156; as
  // bundled it has none.
  const Case cases[] = {
      {0.0f, ""},
      {260.0f,
       " Note: 347 cells lie at or below 0.001 (lowest -14.156): no pit drains into them; a DEM raised by a"
       " constant avoids it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lowered_by);
    std::vector<float> z = read_floats(data + ".flt");
    // NODATA cells keep their value, so only ground is lowered.
    for (float& v : z)
      if (v != ND) v -= c.lowered_by;
    write_floats("dem.flt", z);
    ScriptedConsole con({"run.pit.qzk"});
    ASSERT_EQ(batch(con, command_lines(data + ".hdr", "dem.flt", "out.flt", "None", "758205.", "4037355.")), 0);
    const std::vector<std::string> main = con.lines(kMainWindow);
    const std::string log = read_text("sinkfiller.log");
    const auto notes =
        std::count_if(main.begin(), main.end(), [](const std::string& l) { return l.starts_with(" Note:"); });
    if (c.note.empty()) {
      EXPECT_EQ(notes, 0);
      EXPECT_EQ(log.find("Note:"), std::string::npos);
      continue;
    }
    EXPECT_EQ(notes, 1);
    ASSERT_GE(main.size(), 2u);
    EXPECT_EQ(main[1], c.note);  // the first line after the begin line
    // In the log the note is the first line, ahead of the column header of the pit records.
    EXPECT_TRUE(log.starts_with(c.note + "\n            no.      elev  col  row  ext iter\n")) << log.substr(0, 300);
    // The search starts past the note at position 0, so any second note would be found.
    EXPECT_EQ(log.find(" Note:", 1), std::string::npos);  // once
  }
}

// ---- dialog runs --------------------------------------------------------------------------------

TEST_F(SinkfillerRun, DialogRunWritesACommandFileThatReplaysIt) {
  // The browses for the header, the DEM, the unpitted grid and the pits map take the first four
  // chosen files in that order, and the command-file save takes the fifth, as file_requests shows.
  ScriptedConsole con;
  con.script_dialog({press(1005), press(1006), press(1008), press(1010), set(1025, "1015"), set(1027, "2045"),
                     press(4), press(1)});
  con.choose_files({"dem.hdr", "dem.flt", "out.flt", "pits.flt", "run.pit.qzk"});
  ASSERT_EQ(run(con), 0);
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  EXPECT_EQ(con.stopped->text, kBanner);
  // The Outlet values come back as F12.2 fields: 1015.00 is seven characters, padded to twelve.
  EXPECT_EQ(read_text("run.pit.qzk"), joined(command_lines("dem.hdr", "dem.flt", "out.flt", "pits.flt", "     1015.00",
                                                           "     2045.00")));
  ASSERT_EQ(con.file_requests.size(), 5u);
  EXPECT_EQ(con.file_requests[0].filter, file_dialog_filter("*.hdr", "Header File"));
  EXPECT_EQ(con.file_requests[1].filter, file_dialog_filter("*.flt", "Input Elevation Grid"));
  EXPECT_TRUE(con.file_requests[1].open);
  EXPECT_EQ(con.file_requests[2].filter, file_dialog_filter("*.flt", "Unpitted Elevation Grid"));
  EXPECT_FALSE(con.file_requests[2].open);
  EXPECT_EQ(con.file_requests[3].filter, file_dialog_filter("*.flt", "Pits Map Grid"));
  EXPECT_EQ(con.file_requests[4].filter, file_dialog_filter("*.pit.qzk", "File Comandi"));
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Removes the Pits of the DEM");
  EXPECT_EQ(con.boxes[0].caption, "Sink Filler");
  EXPECT_EQ(con.last_dialog_texts[1000], "dem.hdr");
  EXPECT_EQ(con.last_dialog_texts[1011], "pits.flt");

  // The replay runs the command file just written in batch and must give the same grids, log and
  // echo; out.flt is removed first so it has to be written again.
  const std::string out = read_text("out.flt"), pits = read_text("pits.flt"), log = read_text("sinkfiller.log");
  fs::remove("out.flt");
  ScriptedConsole replay({"run.pit.qzk"});
  ASSERT_EQ(run(replay), 0);
  EXPECT_EQ(read_text("out.flt"), out);
  EXPECT_EQ(read_text("pits.flt"), pits);
  EXPECT_EQ(read_text("sinkfiller.log"), log);
  EXPECT_EQ(replay.lines(kParameterWindow), con.lines(kParameterWindow));
}

TEST_F(SinkfillerRun, DialogShowsDefaultsAndAsksAgainForAMissingName) {
  ScriptedConsole con;
  // The first dialog has no elevation grid, so a Retry box follows and a second dialog adds it.
  con.script_dialog({press(1005), press(1)});            // no elevation grid yet
  con.script_dialog({press(1006), press(1)});            // Retry: the header is still there
  con.choose_files({"dem.hdr", "dem.flt", "run.pit.qzk"});
  con.answer_boxes({kAnswerRetry});
  ASSERT_EQ(run(con), 0);
  EXPECT_EQ(con.dialogs_run, 2);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(con.boxes[0].caption, "Retry or Cancel?");
  // The unpitted name shows its default, and the Outlet edits show a blank, which leaves the
  // Outlet values at 0 in the command file.
  EXPECT_EQ(con.last_dialog_texts[1009], "DEMNopit.flt");
  EXPECT_EQ(con.last_dialog_texts[1025], " ");
  EXPECT_EQ(read_text("run.pit.qzk"), joined(command_lines("dem.hdr", "dem.flt", "DEMNopit.flt", "", "        0.00",
                                                           "        0.00")));
  // Without a browse for the unpitted grid, the default name is written, with its header.
  EXPECT_TRUE(fs::exists("DEMNopit.flt"));
  EXPECT_TRUE(fs::exists("DEMNopit.hdr"));
}

// A browse for a pits map asks for one: while that request holds, a pits-map name that a Load
// made blank, or that begins with a blank, is a missing compulsory name. A Load alone asks for
// nothing, and a browse left without a choice withdraws the request.
TEST_F(SinkfillerRun, APitsMapBrowsedForIsCompulsoryUntilABrowseWithdrawsIt) {
  struct Case {
    const char* what;
    bool browse_first;
    const char* loaded_pits;
    bool asks;
    const char* pits_written;  // the pits map the run writes, "" for none
  };
  for (const Case& c : std::vector<Case>{
           {"browsed, then a blank name loaded", true, "", true, ""},
           {"browsed, then a name with a leading blank loaded", true, " lead.flt", true, ""},
           {"browsed, then a name loaded", true, "loaded.flt", false, "loaded.flt"},
           {"a blank name loaded alone", false, "", false, ""},
           {"a name with a leading blank loaded alone", false, " lead.flt", false, " lead.flt"},
       }) {
    SCOPED_TRACE(c.what);
    // The cases share one folder, so every file a case may write is removed first.
    for (const char* f : {"out.flt", "pits.flt", "loaded.flt", " lead.flt"}) fs::remove(f);
    write_lines("old.pit.qzk", command_lines("dem.hdr", "dem.flt", "out.flt", c.loaded_pits, "0.", "0."));
    ScriptedConsole con;
    std::vector<std::string> files;
    if (c.browse_first) {
      // The browse picks pits.flt and so asks for a map; the Load then replaces the name with the
      // one in old.pit.qzk.
      con.script_dialog({press(1010), press(3), press(1)});
      files = {"pits.flt", "old.pit.qzk"};
    } else {
      con.script_dialog({press(3), press(1)});
      files = {"old.pit.qzk"};
    }
    if (c.asks) {
      // The empty choice pushed below answers this browse, which withdraws the request so the
      // blank or leading-blank name passes.
      con.script_dialog({press(1010), press(1)});  // Retry: the browse is left without a choice
      con.answer_boxes({kAnswerRetry});
      files.push_back("");
    }
    files.push_back("run.pit.qzk");
    con.choose_files(files);
    ASSERT_EQ(run(con), 0);
    EXPECT_EQ(con.dialogs_run, c.asks ? 2 : 1);
    ASSERT_EQ(con.boxes.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
    }
    EXPECT_TRUE(fs::exists("out.flt"));
    // Only the pits map the case expects exists; a name with a leading blank loaded alone is used
    // as it stands.
    for (const char* f : {"pits.flt", "loaded.flt", " lead.flt"}) EXPECT_EQ(fs::exists(f), std::string(f) == c.pits_written) << f;
  }
}

TEST_F(SinkfillerRun, DialogRunWritesTheCommandFileBeforeOpeningFiles) {
  ScriptedConsole con;
  con.script_dialog({press(1005), press(1006), press(1)});
  con.choose_files({"dem.hdr", "nothere.flt", "run.pit.qzk"});
  // The command file is written before the inputs are opened, so it exists although the DEM cannot
  // be opened.
  EXPECT_EQ(run(con), 1);
  EXPECT_EQ(con.stopped->text, kErrorOpeningFile);
  EXPECT_TRUE(fs::exists("run.pit.qzk"));
}

TEST_F(SinkfillerRun, DialogRunRefusesACommandFileOverAnInput) {
  ScriptedConsole con;
  con.script_dialog({press(1005), press(1006), press(1)});
  // The third choice names the input DEM as the command file; the run stops and the DEM keeps its
  // cells.
  con.choose_files({"dem.hdr", "dem.flt", "dem.flt"});
  EXPECT_EQ(run(con), 1);
  EXPECT_EQ(read_floats("dem.flt"), one_pit_dem());
}

TEST_F(SinkfillerRun, LoadFillsTheDialogFromACommandFile) {
  write_lines("old.pit.qzk", command_lines("dem.hdr", "dem.flt", "out.flt", "None", "1015.", "2045."));
  ScriptedConsole con;
  con.script_dialog({press(3), press(1)});
  con.choose_files({"old.pit.qzk", "run.pit.qzk"});
  ASSERT_EQ(run(con), 0);
  // A Load puts the loaded texts in the edits as they stand, while the saved command file
  // reformats them to F12.2.
  EXPECT_EQ(con.last_dialog_texts[1025], "1015.");
  EXPECT_EQ(con.last_dialog_texts[1027], "2045.");
  EXPECT_EQ(con.last_dialog_texts[1011], "None");
  EXPECT_EQ(read_text("run.pit.qzk"),
            joined(command_lines("dem.hdr", "dem.flt", "out.flt", "None", "     1015.00", "     2045.00")));
}

}  // namespace
}  // namespace hs::sinkfiller
