// The catchment-outline program end to end: batch runs from a command file and dialog runs
// through the scripted console, on a small grid whose catchment is known.
#include "terrain/catchment-outline/catchment_outline_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/common/flow_grids.hpp"
#include "terrain/common/synthetic_drainage.hpp"

namespace hs::catchment {
namespace {

namespace fs = std::filesystem;
using hs::testing::read_floats;
using hs::testing::read_text;
using terrain::OUTLET_MARK;

// The NODATA value of the test header and of every grid written here.
constexpr float ND = -9999.0f;
// These must equal the program's own stop texts.
constexpr const char* kBanner = "----------------------------------------------------- wq jv";
constexpr const char* kErrorCondition = "------------------------------------- Error condition ------";

// 4 x 3 cells of 10 m from (1000, 2000). The Outlet (3, 3) holds OUTLET_MARK; everything drains
// into it but (4, 2), which points north into the NODATA cell (4, 1). (2, 2) points south at
// the Outlet's west neighbour and (3, 1) south-west at (2, 2): the window edges and a
// diagonal inflow.
const std::vector<float> kDirection = {270, 270, 225, ND,  //
                                       0, 270, 180, 90,    //
                                       0, 0, OUTLET_MARK, 180};
// Every cell is marked except (4, 1), which has no direction, and (4, 2), which drains north into
// it. That leaves ten cells with the mask value; the other two hold ND.
const std::vector<float> kMask = {10, 10, 10, ND,  //
                                  10, 10, 10, ND,  //
                                  10, 10, 10, 10};
// Worked: 10 cells × 0.000001 × 10 × 10 = 0.001 km². The Outlet is (3, 1) with its row counted
// from the south, at projection centre (2.5 × 10 + 1000, 0.5 × 10 + 2000). Rows 1..3 from the
// north give y from (3 − 3) × 10 + 2000 to (3 − 1 + 1) × 10 + 2000.
const std::vector<std::string> kReport = {
    " Subwatershed definition ---------------------------",
    " Number of cells                                 10.",
    " Area                  (km\xB2)                0.001000",
    " Window definition - grid   units ------------------",
    " Outlet position                       3           1",
    " Easting  range                        1           4",
    " Northing range                        1           3",
    " Window definition - projection units---------------",
    " Outlet position                 1025.00     2005.00",
    " Easting  range                  1000.00     1040.00",
    " Northing range                  2000.00     2030.00",
    " ---------------------------------------------------",
};

// The log's form: each report line followed by a newline.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

class CatchmentRun : public hs::testing::FileTest {
 public:
  using FileTest::path;
  using FileTest::read;
  using FileTest::write;

  // Also called again by the table test before each case, to restore the inputs an earlier case
  // removed or overwrote.
  void SetUp() override {
    GridHeader h;
    h.ncols = 4;
    h.nrows = 3;
    h.xllcorner = 1000.0f;
    h.yllcorner = 2000.0f;
    h.cellsize = 10.0f;
    h.nodata_value = ND;
    write_grid_header(path("run.hdr"), h);
    write_grid(path("flowdir.grd"), kDirection);
  }

  // The six lines in parameter order. The default Outlet is the centre of the cell (3, 1), and the
  // file names go through path() into the test folder.
  std::string command_text(const std::string& easting = "     1025.00", const std::string& northing = "     2005.00",
                           const std::string& mask = "basin.grd", const std::string& log = "basin.log") const {
    return "Header                File   :" + path("run.hdr") + "\n" +
           "Flow Direction Grid   File   :" + path("flowdir.grd") + "\n" +
           "Basin Mask     Grid   File   :" + path(mask) + "\n" +
           "Log                   File   :" + path(log) + "\n" +
           "Outlet Easting     (X coord) :" + easting + "\n" +
           "Outlet Northing    (Y coord) :" + northing + "\n";
  }
  // Its result, the command file's path, is the only input a batch console is given.
  std::string command(const std::string& text) {
    write("run.wat", text);
    return path("run.wat");
  }
  // A fresh state each call, so no name or outlet carries over from one run to the next.
  int run(ScriptedConsole& con) {
    CatchmentOutlineState state;
    return run_shell(make_catchment_outline_program(state), con);
  }
  void expect_outputs() {
    EXPECT_EQ(read_floats(path("basin.grd")), kMask);
    EXPECT_EQ(read("basin.log"), joined(kReport));
    // The mask's header is a copy of the run header.
    EXPECT_EQ(read("basin.hdr"), read("run.hdr"));
  }
};

TEST_F(CatchmentRun, BatchRunWritesMaskHeaderLogEchoAndReport) {
  ScriptedConsole con({command(command_text())});
  EXPECT_EQ(run(con), 0);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, kBanner);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Watershed divide definition");
  expect_outputs();

  // The scripted console gives fixed times. The rule comes before the report only on this window.
  std::vector<std::string> main_lines = {" execution begins at 12:00:00",
                                         " --------------------> Upslope Area Computation ...",
                                         " " + std::string(51, '-')};
  main_lines.insert(main_lines.end(), kReport.begin(), kReport.end());
  main_lines.insert(main_lines.end(), {" execution  ends  at 12:00:00", execution_time_line(0.0)});
  EXPECT_EQ(con.lines(kMainWindow), main_lines);

  const std::vector<std::string> echo = con.lines(kParameterWindow);
  // One header-file line, eight header fields from log_grid_header, then seven lines for the other
  // parameters and the Outlet cell.
  ASSERT_EQ(echo.size(), 1u + 8u + 7u);
  EXPECT_EQ(echo[0], " Header file                  _" + path("run.hdr"));
  EXPECT_EQ(echo[8], " byteorder                    _LSBFIRST  ");  // the program's start value
  EXPECT_EQ(std::vector<std::string>(echo.begin() + 9, echo.end()),
            (std::vector<std::string>{
                " Flow Direction grid          _" + path("flowdir.grd"),
                " Basin Mask     grid          _" + path("basin.grd"),
                " Log            file          _" + path("basin.log"),
                " Outlet Easting     (X coord) _     1025.00",
                " Outlet Northing    (Y coord) _     2005.00",
                " Outlet Easting      (column) _        3",
                " Outlet Northing        (row) _        1",
            }));
}

// An Outlet on a cell without direction ends normally with the empty mask and report: nothing
// marked, a count of 0 and the window's start values, and no line beyond the report's.
TEST_F(CatchmentRun, OutletOnNodataMarksNothing) {
  // Easting 1035 and northing 2025 give column 4, row 3 from the south, which is row 1 from the
  // north: the cell (4, 1), which has no direction.
  ScriptedConsole con({command(command_text("     1035.00", "     2025.00"))});
  EXPECT_EQ(run(con), 0);
  EXPECT_EQ(con.stopped->text, kBanner);
  // Nothing is marked, so all 12 cells hold NODATA.
  EXPECT_EQ(read_floats(path("basin.grd")), std::vector<float>(12, ND));
  // The projection window from the start values: (1000000 - 1) x 10 + 1000, -1000000 x 10 + 1000,
  // (3 + 1000000) x 10 + 2000 and (3 - 1000000 + 1) x 10 + 2000.
  const std::vector<std::string> report = {
      " Subwatershed definition ---------------------------",
      " Number of cells                                  0.",
      " Area                  (km\xB2)                0.000000",
      " Window definition - grid   units ------------------",
      " Outlet position                       4           3",
      " Easting  range                  1000000    -1000000",
      " Northing range                  1000000    -1000000",
      " Window definition - projection units---------------",
      " Outlet position                 1035.00     2025.00",
      " Easting  range              10000990.00 -9999000.00",
      " Northing range              10002030.00 -9997960.00",
      " ---------------------------------------------------",
  };
  std::vector<std::string> main_lines = {" execution begins at 12:00:00",
                                         " --------------------> Upslope Area Computation ...",
                                         " " + std::string(51, '-')};
  main_lines.insert(main_lines.end(), report.begin(), report.end());
  main_lines.insert(main_lines.end(), {" execution  ends  at 12:00:00", execution_time_line(0.0)});
  EXPECT_EQ(con.lines(kMainWindow), main_lines);
  EXPECT_EQ(read("basin.log"), joined(report));
}

// An Outlet outside the grid: the exact line and stop text, after the begin line; the mask and
// the log of an earlier run stay as they were.
TEST_F(CatchmentRun, OutletOutsideTheGridStopsAndLeavesEarlierOutputs) {
  write("basin.grd", "earlier mask");
  write("basin.log", "earlier log");
  // Easting 960 and northing 2035 give column −3 and row 4, outside both 1..4 and 1..3.
  ScriptedConsole con({command(command_text("      960.00", "     2035.00"))});
  EXPECT_EQ(run(con), 1);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->kind, StopKind::Error);
  EXPECT_EQ(con.stopped->text, kErrorCondition);
  EXPECT_EQ(con.lines(kMainWindow),
            (std::vector<std::string>{" execution begins at 12:00:00",
                                      " --------------------> Upslope Area Computation ...",
                                      " Outlet coordinates :   -3;    4 outside project range"}));
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  EXPECT_EQ(echo[echo.size() - 2], " Outlet Easting      (column) _       -3");
  EXPECT_EQ(echo[echo.size() - 1], " Outlet Northing        (row) _        4");
  EXPECT_EQ(read("basin.grd"), "earlier mask");
  EXPECT_EQ(read("basin.log"), "earlier log");
  // No mask header is written either.
  EXPECT_FALSE(fs::exists(path("basin.hdr")));
}

// Runs that stop before anything is written: each leaves the folder as it was.
TEST_F(CatchmentRun, BatchRunsThatStop) {
  // prepare damages the inputs before the run; text_part is a piece the stop text must contain.
  struct Case {
    const char* what;
    std::string command;
    std::function<void(CatchmentRun&)> prepare;
    StopKind kind;
    std::string text_part;
  };
  std::string short_file = command_text();
  short_file.erase(short_file.rfind('\n', short_file.size() - 2) + 1);
  const std::vector<Case> cases = {
      {"command file ends before line 6", short_file, nullptr, StopKind::Error, kErrorCommandFile},
      {"missing direction grid", command_text(), [](CatchmentRun& t) { fs::remove(t.path("flowdir.grd")); },
       StopKind::Error, kErrorOpeningFile},
      {"missing header", command_text(), [](CatchmentRun& t) { fs::remove(t.path("run.hdr")); }, StopKind::Error,
       kErrorOpeningFile},
      {"short direction grid", command_text(),
       [](CatchmentRun& t) { write_grid(t.path("flowdir.grd"), std::vector<float>(11, 0.0f)); }, StopKind::RunTime,
       "flowdir.grd"},
      {"mask over the direction grid", command_text("     1025.00", "     2005.00", "flowdir.grd"), nullptr,
       StopKind::Error, "is also an input of this run"},
      {"log over the header", command_text("     1025.00", "     2005.00", "basin.grd", "run.hdr"), nullptr,
       StopKind::Error, "is also an input of this run"},
      {"log over the mask", command_text("     1025.00", "     2005.00", "basin.grd", "basin.grd"), nullptr,
       StopKind::Error, "is named twice among the outputs"},
      {"log over the mask's header", command_text("     1025.00", "     2005.00", "basin.grd", "basin.hdr"), nullptr,
       StopKind::Error, "is named twice among the outputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the header and direction grid that earlier cases removed or overwrote.
    SetUp();
    if (c.prepare) c.prepare(*this);
    const std::string cmd = command(c.command);
    hs::testing::expect_refused_run(tmp.dir(), "", c.kind, c.text_part, [&](ScriptedConsole& con) {
      // A new console for each case, holding only this case's command path.
      con = ScriptedConsole({cmd});
      return run(con);
    });
  }
}

TEST(CatchmentOutlineLogName, FollowsTheLastPathComponent) {
  // Only the last path component is searched, from its first '.'; without one, "log" goes into the
  // folder.
  const std::pair<const char*, const char*> cases[] = {
      {"basin.grd", "basin.log"},
      {"/work/basin.grd", "/work/basin.log"},
      {"/data.v2/basin.grd", "/data.v2/basin.log"},  // a '.' in a folder name is not the one
      {"basin.v1.grd", "basin.log"},                 // the first '.' of the name
      {"/work/basin", "/work/log"},                  // no '.': "log" beside it
      {"basin", "log"},
      {"/work/.grd", "/work/.log"},
  };
  for (const auto& [mask, log] : cases) EXPECT_EQ(log_name_for(mask), log) << mask;
}

// ---- dialog runs ---------------------------------------------------------------------------

const std::string kTail = "Outlet Easting     (X coord) :     1025.00\nOutlet Northing    (Y coord) :     2005.00\n";

// Browse every file (the log name follows the mask's), type the Outlet, Execute, name the
// command file: the run writes what a batch run of that command file writes.
TEST_F(CatchmentRun, DialogRunBrowsesDerivesTheLogNameAndWritesTheCommandFile) {
  ScriptedConsole con;
  // Buttons 1005, 1006 and 1008 browse the header, direction grid and mask; 1025 and 1027 are the
  // Outlet edits.
  con.script_dialog({press(4), press(1005), press(1006), press(1008), set(1025, "1025"), set(1027, "2005"), press(1)});
  // Given in the order asked: three browses, then the command file that Execute forces to be
  // saved.
  con.choose_files({path("run.hdr"), path("flowdir.grd"), path("basin.grd"), path("run.wat")});
  EXPECT_EQ(run(con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Defines the Watershed Divide using a Grid Mask");
  EXPECT_EQ(con.boxes[0].caption, "Watershed Divide");
  EXPECT_EQ(con.last_dialog_texts[1009], path("basin.grd"));
  // The log name comes from the chosen mask name, not from a log browse.
  EXPECT_EQ(con.last_dialog_texts[1011], path("basin.log"));
  ASSERT_EQ(con.file_requests.size(), 4u);
  EXPECT_EQ(con.file_requests[0].filter, file_dialog_filter("*.hdr", "Header File"));
  EXPECT_EQ(con.file_requests[1].filter, file_dialog_filter("*.grd", "Input Flow Direction Grid"));
  EXPECT_TRUE(con.file_requests[1].open);
  EXPECT_EQ(con.file_requests[2].filter, file_dialog_filter("*.grd", "Basin Mask Grid"));
  EXPECT_FALSE(con.file_requests[2].open);
  EXPECT_EQ(con.file_requests[3].filter, file_dialog_filter("*.wat", "File Comandi"));
  // The typed "1025" is saved in F12.2 form, so the saved file matches the batch text exactly.
  EXPECT_EQ(read("run.wat"), command_text());
  expect_outputs();
}

// Load fills the names and numbers, Save writes them back; the Log browse names the log alone.
TEST_F(CatchmentRun, DialogLoadSaveAndLogBrowse) {
  write("in.wat", command_text());
  ScriptedConsole con;
  con.script_dialog({press(3), press(2), press(1010), press(1)});
  // Consumed in order: the command file loaded, the file saved to, the log browse, and the forced
  // save on Execute.
  con.choose_files({path("in.wat"), path("saved.wat"), path("other.log"), path("run.wat")});
  EXPECT_EQ(run(con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(con.last_dialog_texts[1000], path("run.hdr"));
  EXPECT_EQ(con.last_dialog_texts[1003], path("flowdir.grd"));
  EXPECT_EQ(con.last_dialog_texts[1009], path("basin.grd"));
  EXPECT_EQ(con.last_dialog_texts[1011], path("other.log"));
  EXPECT_EQ(free_float(con.last_dialog_texts[1025]), 1025.0f);
  EXPECT_EQ(free_float(con.last_dialog_texts[1027]), 2005.0f);
  EXPECT_EQ(read("saved.wat"), command_text());
  EXPECT_EQ(read("run.wat"), command_text("     1025.00", "     2005.00", "basin.grd", "other.log"));
  EXPECT_EQ(read_floats(path("basin.grd")), kMask);
  EXPECT_EQ(read("other.log"), joined(kReport));
  // The loaded log name was replaced before the run, so basin.log is never written.
  EXPECT_FALSE(fs::exists(path("basin.log")));
}

// Execute with names missing asks Retry or Cancel; Retry shows the dialog again with what was
// chosen. A mask browse left without a name blanks the mask and keeps the log name; the
// forced save left without a name ends the run with nothing written.
TEST_F(CatchmentRun, DialogRetryAndCancelledChoices) {
  ScriptedConsole con;
  con.script_dialog({press(1005), press(1)});
  con.script_dialog({press(1006), press(1008), press(1)});
  con.script_dialog({press(1008), press(1)});
  // The empty third choice is the cancelled mask browse in the second dialog; the last empty one
  // cancels the forced save after the third dialog.
  con.choose_files({path("run.hdr"), path("flowdir.grd"), "", path("basin.grd"), ""});
  con.answer_boxes({kAnswerRetry, kAnswerRetry});
  // Three dialogs and two Retry answers: the first two Executes still lack a name, and the third
  // ends at the cancelled save.
  EXPECT_EQ(run(con), 3);
  EXPECT_EQ(con.dialogs_run, 3);
  ASSERT_EQ(con.boxes.size(), 2u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(con.boxes[0].caption, "Retry or Cancel?");
  EXPECT_EQ(con.last_dialog_texts[1000], path("run.hdr"));
  EXPECT_EQ(con.last_dialog_texts[1003], path("flowdir.grd"));
  EXPECT_EQ(con.last_dialog_texts[1009], path("basin.grd"));
  // The third dialog's mask browse chose basin.grd, so the log name followed it.
  EXPECT_EQ(con.last_dialog_texts[1011], path("basin.log"));
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator{}), 2);  // the inputs
}

TEST_F(CatchmentRun, MaskBrowseWithoutANameBlanksTheMaskAndKeepsTheLog) {
  ScriptedConsole con;
  con.script_dialog({press(1008), press(1)});
  con.choose_files({""});
  con.answer_boxes({kAnswerCancel});
  EXPECT_EQ(run(con), 3);
  EXPECT_EQ(con.last_dialog_texts[1009], "");
  // The default log name survives a cancelled mask browse.
  EXPECT_EQ(con.last_dialog_texts[1011], "BasinMask.log");
}

// On a routed synthetic relief the catchment of a cell holds exactly its upslope area.
TEST_F(CatchmentRun, CatchmentCountIsTheUpslopeAreaOnARoutedRelief) {
  const std::int64_t ncols = 180, nrows = 120;
  const terrain::FlowGridPair f = terrain::synthetic_drainage(ncols, nrows, 7, true, ND);
  GridHeader h;
  h.ncols = ncols;
  h.nrows = nrows;
  h.cellsize = 30.0f;
  h.nodata_value = ND;
  write_grid_header(path("run.hdr"), h);
  write_grid(path("flowdir.grd"), f.direction);
  std::vector<std::size_t> order(f.area.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Cell indexes sorted by upslope area, largest first, so the picks run from the largest
  // catchment down to small ones.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return f.area[a] > f.area[b]; });
  for (std::size_t pick : {order[0], order[1], order[7], order[100], order[5000]}) {
    // Indexes run row by row from the north. Example: pick 0 gives column 1 and row 120 counted
    // from the south, the north-west cell.
    const std::int64_t col = static_cast<std::int64_t>(pick) % ncols + 1, row = nrows - std::int64_t(pick) / ncols;
    const std::string e = fmt_f((col - 0.5) * 30.0, 12, 2), n = fmt_f((row - 0.5) * 30.0, 12, 2);
    ScriptedConsole con({command(command_text(e, n))});
    ASSERT_EQ(run(con), 0) << con.stopped->text;
    const std::vector<float> mask = read_floats(path("basin.grd"));
    const auto count = std::count(mask.begin(), mask.end(), terrain::CELL_MARK);
    // The mask's count must equal the precomputed upslope area of the picked cell, and the cell
    // itself must be marked.
    EXPECT_EQ(count, static_cast<std::int64_t>(f.area[pick])) << pick;
    EXPECT_GT(count, 0);
    EXPECT_EQ(mask[pick], terrain::CELL_MARK);
  }
}

}  // namespace
}  // namespace hs::catchment
