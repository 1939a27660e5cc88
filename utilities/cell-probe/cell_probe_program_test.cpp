// The cell-probe program end to end: batch runs from a command file, dialog runs through the
// scripted console, refusals, and random cases against a literal transcription of the table.
#include "utilities/cell-probe/cell_probe_program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "framework/atomic_file.hpp"
#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs::cell_probe {
namespace {

namespace fs = std::filesystem;
using hs::testing::write_floats;
// The header's NODATA in most tests; a grid holding it stops being data only when it equals the
// header's value, as the -1 test below shows.
constexpr float ND = -9999.0f;
const std::string kBanner = " ------------------------------------------------------- wq";

// The table written out once more, plainly and from whole grids, to check the program: the heading
// ('  Row  Col',8A10), then for each cell in row-major order whose value in every layer k
// satisfies From <= v < To and v /= NODATA, the line (2I5,8A10) with each value written by
// the layout make_real_format gives (rows and columns here stay below 100000).
std::string literal_table(int ncols, int nrows, float nodata, const std::vector<std::vector<float>>& grids,
                          const std::vector<std::string>& names, const std::vector<float>& from,
                          const std::vector<float>& to) {
  // count runs from 0 to 8; with no layers `in` stays true, so every cell is listed under the bare
  // "  Row  Col" heading, and each name is cut or padded to ten columns by A10.
  const int count = static_cast<int>(grids.size());
  std::vector<FieldArg> heading = {"  Row  Col"};
  for (int k = 0; k < count; ++k) heading.push_back(names[k]);
  std::string out = format("(A10,8A10)", heading) + "\n";
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      bool in = true;
      for (int k = 0; k < count; ++k) {
        const float v = grids[k][(r - 1) * ncols + (c - 1)];
        // A cell is excluded when any layer fails: From is included and To excluded, so with a in
        // [1,10) the value 10 drops out, and a value equal to nodata drops out even inside the
        // range.
        if (!(from[k] <= v) || !(v < to[k]) || v == nodata) in = false;
      }
      if (!in) continue;
      std::vector<FieldArg> line = {r, c};
      for (int k = 0; k < count; ++k) {
        const float v = grids[k][(r - 1) * ncols + (c - 1)];
        // Each value is first turned into its own ten-column text and then placed as an A10 field,
        // so the layout is chosen value by value: 1234567 gives "1234567." and 1 gives "1.000000".
        line.push_back(format(make_real_format(10, v), {v}));
      }
      // I5 keeps rows and columns exact only below 100000; the random test stays far below that,
      // and the wide test checks the widening separately.
      out += format("(2I5,8A10)", line) + "\n";
    }
  return out;
}

// Every run gets a fresh CellProbeState, and `con` is kept after run_batch so the stop text,
// window titles and echo can be inspected.
class CellProbeRun : public hs::testing::FileTest {
 public:
  void SetUp() override {
    // The two grids are 3 columns by 2 rows in row-major order: a is 1 5 ND / 10 2.5 7, and b is
    // 100 200 300 / 400 ND 1234567.
    write_header(3, 2, ND);
    write_floats(path("a.grd"), std::vector<float>{1, 5, ND, 10, 2.5f, 7});
    write_floats(path("b.grd"), std::vector<float>{100, 200, 300, 400, ND, 1234567});
  }
  void write_header(int ncols, int nrows, float nodata) {
    GridHeader h;
    h.ncols = ncols;
    h.nrows = nrows;
    h.cellsize = 30.0f;
    h.nodata_value = nodata;
    write_grid_header(path("run.hdr"), h);
  }
  // These are the first two command-file lines, the header path and the table path, each after its
  // label.
  std::string head_lines(const std::string& table = "table.txt") const {
    return "Header                File   :" + path("run.hdr") + "\n" +
           "Output         Text   File   :" + path(table) + "\n";
  }
  static std::string label(int k) { return "Grid File     no." + fmt_i(k, 3) + "         :"; }
  // Each layer takes two lines under the same label: the grid path, left empty when grid is empty,
  // then the name padded to 20 columns followed by From and To, which callers pass already ten
  // columns wide.
  std::string layer_lines(int k, const std::string& grid, const std::string& name, const std::string& from,
                          const std::string& to) const {
    return label(k) + (grid.empty() ? "" : path(grid)) + "\n" + label(k) + pad(name, 20) + from + to + "\n";
  }
  // The console's only scripted file is the command file.
  int run_batch(const std::string& text) {
    write("run.val", text);
    con = std::make_unique<ScriptedConsole>(std::vector<std::string>{path("run.val")});
    CellProbeState state;
    return run_shell(make_cell_probe_program(state), *con);
  }
  int run_dialog(ScriptedConsole& c) {
    CellProbeState state;
    return run_shell(make_cell_probe_program(state), c);
  }
  std::unique_ptr<ScriptedConsole> con;
};

// With a in [1,10) and b in [100,12345678), cell (1,1) gives 1 and 100 and is listed, (1,3) is ND
// in a, (2,1) has 10, which is not below 10, and (2,2) is ND in b. Cell (2,3) gives 7 and 1234567
// and is listed.
TEST_F(CellProbeRun, BatchRunWritesTheTableAndTheEcho) {
  const std::string text = head_lines() + layer_lines(1, "a.grd", "Altitude", "        1.", "       10.") +
                           layer_lines(2, "b.grd", "Basin area in km2", "      100.", " 12345678.");
  EXPECT_EQ(run_batch(text), 0);
  ASSERT_TRUE(con->stopped);
  EXPECT_EQ(con->stopped->text, kBanner);
  EXPECT_EQ(con->window_titles[kMainWindow], "Pixel Values");
  EXPECT_EQ(read("table.txt"),
            "  Row  ColAltitude  Basin area\n"
            "    1    1  1.000000  100.0000\n"
            "    1    2  5.000000  200.0000\n"
            "    2    3  7.000000  1234567.\n");
  // No grid, header or log besides the table.
  std::set<std::string> files;
  // The directory listing shows the run left nothing but the table beside its inputs.
  for (const auto& e : fs::directory_iterator(tmp.dir())) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"a.grd", "b.grd", "run.hdr", "run.val", "table.txt"}));

  // Two layers give 14 echo lines, and each layer echoes its grid and then its name and range,
  // with the range in the value layout.
  const std::vector<std::string> echo = con->lines(kParameterWindow);
  ASSERT_EQ(echo.size(), 14u);
  EXPECT_EQ(echo[0], " Header file                  _" + path("run.hdr"));
  EXPECT_EQ(echo[9], " Output         Text   File   _" + path("table.txt"));
  EXPECT_EQ(echo[10], " Overlay Class no.  1         :" + path("a.grd"));
  EXPECT_EQ(echo[11], " Overlay Class no.  1         :Altitude              1.000000  10.00000");
  EXPECT_EQ(echo[13], " Overlay Class no.  2         :Basin area in km2     100.0000 12345678.");
}

TEST_F(CellProbeRun, RandomCasesMatchALiteralTranscription) {
  // The fixed seed makes a failing round reproduce.
  std::mt19937 rng(1214);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // The pool holds NODATA, extremes, NaN at index 11 and a tiny value at index 12; pick(12) for a
  // bound can still give NaN, and the isfinite checks replace it.
  const float pool[] = {ND, -1, 0, 0.5f, 1, 2.5f, 10, 99.99f, 1e6f, 12345678, -3e7f, std::nanf(""), 1e-8f};
  std::uniform_real_distribution<float> any(-100.0f, 100.0f);
  for (int round = 0; round < 80; ++round) {
    // Up to eight layers (pick(9) gives 0 to 8) on grids of 1 to 5 columns by 1 to 4 rows.
    const int ncols = 1 + pick(5), nrows = 1 + pick(4), count = pick(9);
    // In one round in three NODATA is -1, so the pool's -1 is then no data while -9999 is ordinary
    // data.
    const float nodata = pick(3) == 0 ? -1.0f : ND;
    write_header(ncols, nrows, nodata);
    std::vector<std::vector<float>> grids(count, std::vector<float>(ncols * nrows));
    std::vector<std::string> names(count);
    std::vector<float> from(count), to(count);
    std::string text = head_lines();
    for (int k = 0; k < count; ++k) {
      for (float& v : grids[k]) {
        v = pick(2) ? any(rng) : pool[pick(13)];
        if (std::isnan(v)) v = nodata;  // a cell that is no number stops the run
      }
      write_floats(path("g" + std::to_string(k) + ".grd"), grids[k]);
      // Blank names before the last one keep their layers in use.
      names[k] = k + 1 == count || pick(4) ? "class " + std::to_string(k) + std::string(pick(2) ? "xxxxxxxx" : "") : "";
      from[k] = pick(3) ? any(rng) : pool[pick(12)];
      // In one case in four To comes from the pool and may lie at or below From, which gives an
      // empty range.
      to[k] = pick(4) ? from[k] + std::uniform_real_distribution<float>(0.0f, 150.0f)(rng) : pool[pick(12)];
      if (!std::isfinite(from[k])) from[k] = -50.0f;
      if (!std::isfinite(to[k])) to[k] = 50.0f;
      // range_text gives the ten-column text the program reads back as the same float, so the
      // transcription compares against the bounds the run actually used.
      text += layer_lines(k + 1, "g" + std::to_string(k) + ".grd", names[k], range_text(from[k]), range_text(to[k]));
    }
    // On failure the stop text is printed so the cause shows.
    ASSERT_EQ(run_batch(text), 0) << (con->stopped ? con->stopped->text : "");
    EXPECT_EQ(read("table.txt"), literal_table(ncols, nrows, nodata, grids, names, from, to)) << "round " << round;
  }
}

TEST_F(CellProbeRun, CommandFileWithoutLayersAndCrLfListsEveryCell) {
  std::string text = head_lines();
  // `at += 2` steps past the inserted "\r\n", so the same newline is not found again.
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\r\n");
  EXPECT_EQ(run_batch(text), 0);
  EXPECT_EQ(read("table.txt"), "  Row  Col\n    1    1\n    1    2\n    1    3\n    2    1\n    2    2\n    2    3\n");
  // With no layers the echo is four lines shorter than the two-layer run's 14.
  EXPECT_EQ(con->lines(kParameterWindow).size(), 10u);
}

TEST_F(CellProbeRun, NodataAndAnotherGridsNodataAndACellThatIsNoNumber) {
  // The header's NODATA is -1: b's -9999 (its own NODATA when it was made) is data, a's -1 is not.
  write_header(3, 1, -1.0f);
  write_floats(path("a.grd"), std::vector<float>{-1, -1, 3});
  write_floats(path("b.grd"), std::vector<float>{0, 0, -9999});
  const std::string text = head_lines() + layer_lines(1, "a.grd", "a", " -1000000.", "  1000000.") +
                           layer_lines(2, "b.grd", "b", " -1000000.", "  1000000.");
  EXPECT_EQ(run_batch(text), 0);
  // Cells 1 and 2 hold -1 in a, which is the NODATA value; cell 3 gives 3, and b's -9999 is listed
  // as data.
  EXPECT_EQ(read("table.txt"), "  Row  Cola         b         \n    1    3  3.000000 -9999.000\n");
  // A NaN cell is neither NODATA nor data: the run stops there and the table stays as it was.
  write_floats(path("a.grd"), std::vector<float>{-1, std::nanf(""), 3});
  // The run returns 1 and names the grid, row and column of the NaN.
  EXPECT_EQ(run_batch(text), 1);
  EXPECT_NE(con->stopped->text.find("a.grd', row 1, column 2: the cell holds NaN"), std::string::npos)
      << con->stopped->text;
  EXPECT_EQ(read("table.txt"), "  Row  Cola         b         \n    1    3  3.000000 -9999.000\n");
}

// Layer 1 has a blank name but comes before a named layer, so it is in use. Its range [5,5) is
// empty, leaving only the heading, with ten blank columns for the unnamed layer.
TEST_F(CellProbeRun, BlankNamedLayerBetweenNamedOnesIsUsedAndEmptyRangeSelectsNothing) {
  EXPECT_EQ(run_batch(head_lines() + layer_lines(1, "a.grd", "", "        5.", "        5.") +
                      layer_lines(2, "b.grd", "b", "        0.", "      500.")),
            0);
  EXPECT_EQ(read("table.txt"), "  Row  Col          b         \n");
  // With a in [5,8), only (1,2) passes both layers: (2,3) has 7 in a, but b's 1234567 is not below
  // 500.
  EXPECT_EQ(run_batch(head_lines() + layer_lines(1, "a.grd", "", "        5.", "        8.") +
                      layer_lines(2, "b.grd", "b", "        0.", "      500.")),
            0);
  EXPECT_EQ(read("table.txt"), "  Row  Col          b         \n    1    2  5.000000  200.0000\n");
}

// 100001 columns need six digits, so the column field widens past I5. Only the last cell, which
// holds 1, lies in [1,2).
TEST_F(CellProbeRun, WideRowAndColumnNumbersWiden) {
  const int ncols = 100001;
  write_header(ncols, 1, ND);
  std::vector<float> g(ncols, 0.0f);
  g.back() = 1.0f;
  write_floats(path("wide.grd"), g);
  EXPECT_EQ(run_batch(head_lines() + layer_lines(1, "wide.grd", "w", "        1.", "        2.")), 0);
  EXPECT_EQ(read("table.txt"), "  Row  Colw         \n    1 100001  1.000000\n");
}

TEST_F(CellProbeRun, RefusedRunsLeaveTheEarlierTableAndCreateNothing) {
  write_floats(path("short.grd"), std::vector<float>{1, 2, 3});
  const std::string range = "        0.       10.";
  auto layer = [&](int k, const std::string& grid, const std::string& name) {
    return layer_lines(k, grid, name, "        0.", "       10.");
  };
  struct Case {
    std::string name, command;
    StopKind kind;
    std::string text;
  };
  // "short.grd" holds 3 values for the 6 cells of the header. The NUL case builds its string with
  // an explicit length of 11 so the NUL byte is kept, and the stop text shows it written as \0.
  const Case cases[] = {
      {"missing header", "Header                File   :" + path("none.hdr") + "\n" + head_lines().substr(head_lines().find('\n') + 1),
       StopKind::Error, kErrorOpeningFile},
      {"only the header line", head_lines().substr(0, head_lines().find('\n') + 1), StopKind::Error, kErrorCommandFile},
      {"missing layer grid", head_lines() + layer(1, "a.grd", "a") + layer(2, "none.grd", "n"), StopKind::Error,
       " -------- Error opening the grid file of layer 2: '" + path("none.grd") + "' ---------"},
      {"short layer grid", head_lines() + layer(1, "short.grd", "s"), StopKind::RunTime, "is shorter than its header says"},
      {"table named as a layer grid", head_lines("a.grd") + layer(1, "a.grd", "a"), StopKind::Error,
       "is also an input of this run"},
      {"blank path before the last named layer", head_lines() + layer(1, "", "a") + layer(2, "b.grd", "b"),
       StopKind::Error, " -------- Error: layer 1 is in use but names no grid file ---------"},
      {"range not a number", head_lines() + label(1) + path("a.grd") + "\n" + label(1) + pad("a", 20) + "     abc", StopKind::RunTime,
       "line 4"},
      {"range with a NUL", head_lines() + label(1) + path("a.grd") + "\n" + label(1) + pad("a", 20) + "        0." +
                               std::string("      10\0.\n", 11),
       StopKind::RunTime, "line 4: a class name (20 columns) and two numbers (10 columns each): '      10\\0.' is not a number"},
  };
  for (const Case& c : cases) {
    write("table.txt", "earlier table");
    const std::string a = read("a.grd");
    EXPECT_EQ(run_batch(c.command), 1) << c.name;
    ASSERT_TRUE(con->stopped) << c.name;
    EXPECT_EQ(con->stopped->kind, c.kind) << c.name;
    EXPECT_NE(con->stopped->text.find(c.text), std::string::npos) << c.name << ": " << con->stopped->text;
    EXPECT_EQ(read("table.txt"), "earlier table") << c.name;
    EXPECT_EQ(read("a.grd"), a) << c.name;
    EXPECT_FALSE(fs::exists(path("none.grd"))) << c.name;
    EXPECT_EQ(live_temporary_files(), 0u) << c.name;
  }
}

TEST_F(CellProbeRun, DialogRunWritesACommandFileThatReplaysIt) {
  // script_dialog feeds the presses and edits in order, and choose_files answers the file requests
  // in the order they come.
  ScriptedConsole c;
  c.script_dialog({press(104), press(1019), press(1011), set(1051, "Altitude"), set(1101, "2"), set(1201, "12345678"),
                   press(1012), set(1052, "B"), press(1020), press(1)});
  c.choose_files({path("run.hdr"), path("a.grd"), path("b.grd"), path("table.txt"), path("run.val")});
  // A clean exit returns 0.
  EXPECT_EQ(run_dialog(c), 0);
  EXPECT_EQ(c.exit_mode, ExitMode::Keep);
  EXPECT_EQ(c.boxes[0].text, "Extracts values of any single cell");
  EXPECT_EQ(c.boxes[0].caption, "Cell Values");
  EXPECT_EQ(c.file_requests[0].filter, file_dialog_filter("*.hdr", "Header File"));
  EXPECT_EQ(c.file_requests[1].filter, file_dialog_filter("*.grd", "Input Grid"));
  EXPECT_EQ(c.file_requests[3].filter, file_dialog_filter("*.txt", "Output Text Table"));
  EXPECT_EQ(c.file_requests[4].filter, file_dialog_filter("*.val", "Command File"));
  // (2,2) lies in Altitude's range but holds NODATA in B; 1234567 lies beyond B's 1e6.
  const std::string want_table = "  Row  ColAltitude  B         \n"
                                 "    1    2  5.000000  200.0000\n"
                                 "    2    1  10.00000  400.0000\n";
  // Altitude is [2,12345678) and B keeps the default [-1e6,1e6). (1,1) has 1, which is below 2;
  // (2,2) is ND in B; and (2,3) has 1234567, which is not below 1e6. Only (1,2) and (2,1) remain.
  EXPECT_EQ(read("table.txt"), want_table);
  // The saved file writes the typed bounds with range_text and writes layer 2's untouched default
  // range.
  EXPECT_EQ(read("run.val"), head_lines() + layer_lines(1, "a.grd", "Altitude", "  2.000000", " 12345678.") +
                                 layer_lines(2, "b.grd", "B", " -1000000.", "  1000000."));
  // The command file replays the run; 12345678 comes back as itself, not as 0.1235E+08.
  write("table.txt", "");
  EXPECT_EQ(run_batch(read("run.val")), 0);
  EXPECT_EQ(read("table.txt"), want_table);
}

TEST_F(CellProbeRun, LoadShowsTheLayersInUseAndKeepsATypedName) {
  write("two.val", head_lines() + layer_lines(1, "a.grd", "A", "        1.", " 12345678.") +
                       layer_lines(2, "b.grd", "B", "      100.", "      500."));
  ScriptedConsole c;
  // A name is typed before the command file is loaded, and the load keeps it.
  c.script_dialog({set(1055, "typed"), press(103), press(105)});
  c.choose_files({path("two.val")});
  // Three is the run's return code after this load script.
  EXPECT_EQ(run_dialog(c), 3);
  std::map<int, std::string>& t = c.last_dialog_texts;
  EXPECT_EQ(t[1051], "A");
  EXPECT_EQ(t[1052], "B");
  // Layers 3 and 4 keep blank names from the file, yet their ranges show because the typed name
  // keeps them in use.
  EXPECT_EQ(t[1053], "");
  EXPECT_EQ(t[1055], "typed");
  EXPECT_EQ(t[1056], "");
  EXPECT_EQ(t[1101], "1.");
  EXPECT_EQ(t[1201], "12345678.");
  EXPECT_EQ(t[1103], free_form(-1e6f));  // layers 3 to 5 are in use (up to the typed name): their values show
  EXPECT_EQ(t[1205], free_form(1e6f));
  EXPECT_EQ(t[1106], "");
  EXPECT_EQ(t[1021], path("a.grd"));
  EXPECT_EQ(t[1022], path("b.grd"));
  EXPECT_EQ(t[1029], path("run.hdr"));
  EXPECT_EQ(t[1030], path("table.txt"));
}

// The first dialog pass leaves a required file name empty. The box is answered with retry, and the
// second pass starts from the layers set up anew.
TEST_F(CellProbeRun, RetrySetsTheLayersUpAnew) {
  ScriptedConsole c;
  c.script_dialog({press(1011), set(1051, "X"), set(1101, "5"), press(1)});
  c.answer_boxes({kAnswerRetry});
  c.script_dialog({press(1019), press(1020), press(1)});
  // The files answer the first pass's layer-grid browse and then the second pass's header, table
  // and command-file requests, in that order.
  c.choose_files({path("a.grd"), path("run.hdr"), path("table.txt"), path("run.val")});
  EXPECT_EQ(run_dialog(c), 0);
  EXPECT_EQ(c.boxes[0].text, "A Compulsory File Name is Missing");
  // After the retry the name edit holds a single blank and the range edits hold -1e6 and 1e6,
  // while the grid path chosen before is kept.
  EXPECT_EQ(c.last_dialog_texts[1051], " ");
  EXPECT_EQ(c.last_dialog_texts[1101], "-1e6");
  EXPECT_EQ(c.last_dialog_texts[1201], "1e6");
  EXPECT_EQ(c.last_dialog_texts[1021], path("a.grd"));
  // The class name is blank again: no layer is in use, every cell is listed.
  EXPECT_EQ(read("table.txt"), "  Row  Col\n    1    1\n    1    2\n    1    3\n    2    1\n    2    2\n    2    3\n");
  // With no layer in use, the saved command file is just the header and table lines.
  EXPECT_EQ(read("run.val"), head_lines());
}

}  // namespace
}  // namespace hs::cell_probe
