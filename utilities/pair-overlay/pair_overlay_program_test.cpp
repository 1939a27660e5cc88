// pair-overlay end to end: batch runs from command files, dialog runs through the scripted
// console, the stops, and a literal transcription of the classification and the class table
// compared byte for byte with the program on many random small cases.
#include "utilities/pair-overlay/pair_overlay_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs::pair_overlay {
namespace {

namespace fs = std::filesystem;
constexpr float ND = -9999.0f;
using hs::testing::read_floats;
using hs::testing::read_text;

const std::string kBanner = " ------------------------------------------------------- wq";

// 4 x 3 cells of 10 m. Rule 1 and rule 3 give the same value; (10, 1) matches no rule; the
// cell with NODATA on grid 2 stays NODATA although rule 2 would take its grid-1 value.
const std::vector<float> kGrid1 = {1, 2, 3, ND, 5, 5, 0, 0.05f, 9, 10, 1, 2};
const std::vector<float> kGrid2 = {1, 1, 1, 1, ND, 5, 0, 0.05f, 1, 1, 20, 1};
const std::vector<float> kOverlay = {100, 100, 100, ND, ND, 200, 100, 100, 200, ND, 100, 100};
const std::string kRules =
    "Overlay Class no.  1         :    100.00      0.00      5.00      0.00      5.00\n"
    "Overlay Class no.  2         :    200.00      5.00     10.00      0.00     10.00\n"
    "Overlay Class no.  3         :    100.00      1.00      3.00     10.00     30.00\n";
const std::string kLog =
    "------------------------------\n"
    "     class frequency area(km2)\n"
    "------------------------------\n"
    "  100.0000         7  0.000700\n"
    "  200.0000         2  0.000200\n"
    "------------------------------\n"
    "  122.2222         9  0.000900\n";
const std::string kEmptyLog =
    "------------------------------\n"
    "     class frequency area(km2)\n"
    "------------------------------\n"
    "------------------------------\n"
    "  0.000000         0  0.000000\n";

class PairOverlayRun : public hs::testing::FileTest {
 public:
  using FileTest::path;
  using FileTest::write;

  void SetUp() override {
    GridHeader h;
    h.ncols = 4;
    h.nrows = 3;
    h.xllcorner = 500.0f;
    h.yllcorner = 700.0f;
    h.cellsize = 10.0f;
    h.nodata_value = ND;
    write_grid_header(path("run.hdr"), h);
    write_grid(path("one.grd"), kGrid1);
    write_grid(path("two.grd"), kGrid2);
  }

  std::string names(const std::string& output = "over.grd") const {
    return "Header                File   :" + path("run.hdr") + "\n" + "Input # 1      Grid   File   :" +
           path("one.grd") + "\n" + "Input # 2      Grid   File   :" + path("two.grd") + "\n" +
           "Output         Grid   File   :" + path(output) + "\n";
  }
  std::string command(const std::string& text, const std::string& name = "run.ovl") {
    write(name, text);
    return path(name);
  }
  int batch(const std::string& text, ScriptedConsole& con, PairOverlayState& state) {
    con = ScriptedConsole({command(text)});
    return run_shell(make_pair_overlay_program(state), con);
  }
  std::vector<std::string> header_echo() const {
    ScriptedConsole con;
    GridHeader h;
    read_grid_header(path("run.hdr"), h);
    log_grid_header(con, kParameterWindow, h);
    return con.lines(kParameterWindow);
  }
  std::vector<std::string> expected_echo(const std::string& output, const std::vector<std::string>& rules) const {
    std::vector<std::string> e = {" Header file                  _" + path("run.hdr")};
    for (const std::string& l : header_echo()) e.push_back(l);
    e.push_back(" Input # 1      Grid   File   _" + path("one.grd"));
    e.push_back(" Input # 2      Grid   File   _" + path("two.grd"));
    e.push_back(" Output         Grid   File   _" + path(output));
    e.insert(e.end(), rules.begin(), rules.end());
    return e;
  }
};

const std::vector<std::string> kRuleEcho = {
    " Overlay Class no.  1         :    100.00      0.00      5.00      0.00      5.00",
    " Overlay Class no.  2         :    200.00      5.00     10.00      0.00     10.00",
    " Overlay Class no.  3         :    100.00      1.00      3.00     10.00     30.00",
};
// A command file's rows end with the file; the rows after them keep five zeros and are
// rules that never match, listed in the echo all the same.
std::vector<std::string> with_zero_rows(std::vector<std::string> rows) {
  for (int k = static_cast<int>(rows.size()) + 1; k <= kMaxOverlayRules; ++k)
    rows.push_back(" " + format("('Overlay Class no.',I3,'         :')", {k}) +
                   "      0.00      0.00      0.00      0.00      0.00");
  return rows;
}

TEST_F(PairOverlayRun, BatchRunWritesGridHeaderLogAndEcho) {
  ScriptedConsole con;
  PairOverlayState state;
  ASSERT_EQ(batch(names() + kRules, con, state), 0);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, kBanner);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Grid Overlay");
  EXPECT_EQ(read_floats(path("over.grd")), kOverlay);
  EXPECT_EQ(read("over.hdr"), read("run.hdr"));
  EXPECT_EQ(read("over.log"), kLog);
  EXPECT_EQ(con.lines(kParameterWindow), expected_echo("over.grd", with_zero_rows(kRuleEcho)));
  EXPECT_EQ(con.lines(kMainWindow), (std::vector<std::string>{" execution begins at 12:00:00",
                                                               " execution  ends  at 12:00:00",
                                                               execution_time_line(0.0)}));
}

// Rows the command file does not give keep five zeros, which are rules that never match.
TEST_F(PairOverlayRun, ShortCommandFilesLeaveRowsOfZeros) {
  for (const auto& [rules, rows_echoed] : {std::pair{std::string(), 16}, {kRules, 16}}) {
    SCOPED_TRACE(rules.empty() ? "no rule line" : "three rule lines");
    ScriptedConsole con;
    PairOverlayState state;
    ASSERT_EQ(batch(names() + rules, con, state), 0);
    EXPECT_EQ(state.rule_count, 16);
    const std::vector<std::string> echo = con.lines(kParameterWindow);
    ASSERT_EQ(echo.size(), 12u + rows_echoed);
    EXPECT_EQ(echo.back(), " Overlay Class no. 16         :      0.00      0.00      0.00      0.00      0.00");
    if (rules.empty()) {
      EXPECT_EQ(read_floats(path("over.grd")), std::vector<float>(12, ND));
      EXPECT_EQ(read("over.log"), kEmptyLog);
    } else {
      EXPECT_EQ(read_floats(path("over.grd")), kOverlay);
      EXPECT_EQ(read("over.log"), kLog);
    }
  }
}

// A last row equal to the untouched default row (Value 0 for [0, 0.1) on both grids) is not
// in use: not echoed, not applied, not written by a save; a default row before a different
// row stays a rule.
TEST_F(PairOverlayRun, TrailingDefaultRowsAreNotEchoedAppliedOrWritten) {
  const std::string fill = "Overlay Class no.  9         :      0.00      0.00      0.10      0.00      0.10\n";
  const std::string rule = "Overlay Class no.  1         :      7.00      5.00      6.00      5.00      6.00\n";
  std::string rules;
  for (int k = 0; k < 14; ++k) rules += rule;  // rows 1 to 14 match no cell of 0.05
  write("defaults.ovl", names() + rules + fill + fill);  // rows 15 and 16
  write_grid(path("one.grd"), std::vector<float>(12, 0.05f));
  write_grid(path("two.grd"), std::vector<float>(12, 0.05f));
  ScriptedConsole con({path("defaults.ovl")});
  PairOverlayState state;
  ASSERT_EQ(run_shell(make_pair_overlay_program(state), con), 0);
  EXPECT_EQ(state.rule_count, 14);
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  ASSERT_EQ(echo.size(), 12u + 14u);
  EXPECT_EQ(echo.back(), " Overlay Class no. 14         :      7.00      5.00      6.00      5.00      6.00");
  EXPECT_EQ(read_floats(path("over.grd")), std::vector<float>(12, ND));
  EXPECT_EQ(read("over.log"), kEmptyLog);

  // Loaded into the dialog and saved: the two default rows are not written.
  ScriptedConsole dialog;
  dialog.script_dialog({press(103), press(102), press(105)});
  dialog.choose_files({path("defaults.ovl"), path("saved.ovl")});
  PairOverlayState loaded;
  EXPECT_EQ(run_shell(make_pair_overlay_program(loaded), dialog), 3);
  std::string written;
  for (int k = 1; k <= 14; ++k) written += format("('Overlay Class no.',I3,'         :')", {k}) + rule.substr(30);
  EXPECT_EQ(read("saved.ovl"), names() + written);

  // The same default row before a rule in use is a rule (value 0 on [0, 0.1) x [0, 0.1)).
  ScriptedConsole again;
  PairOverlayState state2;
  ASSERT_EQ(batch(names() + fill + "Overlay Class no.  2         :      5.00    -10.00     10.00    -10.00     10.00\n",
                  again, state2),
            0);
  EXPECT_EQ(state2.rule_count, 16);
  EXPECT_EQ(read_floats(path("over.grd")), std::vector<float>(12, 0.0f));
}

TEST_F(PairOverlayRun, DerivedNamesInDottedFolders) {
  fs::create_directories(path("out.v2"));
  const struct {
    const char* output;
    const char* header;  // "" none
    const char* log;
  } cases[] = {
      {"out.v2/over.lay.grd", "out.v2/over.hdr", "out.v2/over.lay.log"},  // header by the first '.', log by the last
      {"out.v2/plain", "", "out.v2/plain.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    ScriptedConsole con;
    PairOverlayState state;
    ASSERT_EQ(batch(names(c.output) + kRules, con, state), 0);
    EXPECT_EQ(read_floats(path(c.output)), kOverlay);
    EXPECT_EQ(read(c.log), kLog);
    if (*c.header) {
      EXPECT_EQ(read(c.header), read("run.hdr"));
    }
    EXPECT_FALSE(fs::exists(path("out.hdr")));
    EXPECT_FALSE(fs::exists(path("out.v2.log")));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out.v2")), fs::directory_iterator{}), 5);
}

// Runs that stop: nothing is written, no input is touched, no temporary file is left.
TEST_F(PairOverlayRun, RunsThatStopWriteNothing) {
  // Grid 2 under another name, for the cases where an output would meet it.
  auto grid2_as = [](PairOverlayRun& t, const std::string& name, const std::string& output) {
    write_grid(t.path(name), kGrid2);
    std::string text = t.names(output) + kRules;
    return text.replace(text.find(t.path("two.grd")), t.path("two.grd").size(), t.path(name));
  };
  struct Case {
    const char* what;
    std::function<std::string(PairOverlayRun&)> text;
    StopKind kind;
    std::string text_part;
  };
  const std::vector<Case> cases = {
      {"command file without its output line",
       [](PairOverlayRun& t) { return t.names().substr(0, t.names().rfind("Output")); }, StopKind::Error,
       kErrorCommandFile},
      {"missing header",
       [](PairOverlayRun& t) {
         fs::remove(t.path("run.hdr"));
         return t.names() + kRules;
       },
       StopKind::Error, kErrorOpeningFile},
      {"missing grid 2",
       [](PairOverlayRun& t) {
         fs::remove(t.path("two.grd"));
         return t.names() + kRules;
       },
       StopKind::Error, kErrorOpeningFile},
      // A name is used as read: blanks before the name of an existing file name no file.
      {"header named with leading blanks",
       [](PairOverlayRun& t) {
         std::string text = t.names() + kRules;
         return text.insert(text.find(':') + 1, "  ");
       },
       StopKind::Error, kErrorOpeningFile},
      {"grid 1 named with a leading blank",
       [](PairOverlayRun& t) {
         std::string text = t.names() + kRules;
         return text.insert(text.find(':', text.find("Input # 1")) + 1, " ");
       },
       StopKind::Error, kErrorOpeningFile},
      {"grid 2 named with a leading blank",
       [](PairOverlayRun& t) {
         std::string text = t.names() + kRules;
         return text.insert(text.find(':', text.find("Input # 2")) + 1, " ");
       },
       StopKind::Error, kErrorOpeningFile},
      {"short grid 1",
       [](PairOverlayRun& t) {
         write_grid(t.path("one.grd"), std::vector<float>(11, 1.0f));
         return t.names() + kRules;
       },
       StopKind::RunTime, "one.grd"},
      {"rule value that is not a number",
       [](PairOverlayRun& t) { return t.names() + "Overlay Class no.  1         :      abc\n"; }, StopKind::RunTime,
       "line 5"},
      {"rule value with a NUL",
       [](PairOverlayRun& t) { return t.names() + "Overlay Class no.  1         :    1.0" + '\0' + "  \n"; },
       StopKind::RunTime, "line 5: a row of numbers: '    1.0\\0  ' is not a number"},
      {"output over grid 1", [](PairOverlayRun& t) { return t.names("one.grd") + kRules; }, StopKind::Error,
       "is also an input"},
      {"log over grid 2", [&](PairOverlayRun& t) { return grid2_as(t, "over.log", "over.grd"); }, StopKind::Error,
       "is also an input"},
      {"output header over grid 2", [&](PairOverlayRun& t) { return grid2_as(t, "over.hdr", "over.grd"); },
       StopKind::Error, "is also an input"},
      {"output named as its own log", [](PairOverlayRun& t) { return t.names("out.log") + kRules; },
       StopKind::Error, "named twice among the outputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(tmp.dir())) fs::remove_all(entry.path());
    SetUp();
    const std::string text = c.text(*this);
    PairOverlayState state;
    hs::testing::expect_refused_run(tmp.dir(), path("run.ovl"), c.kind, c.text_part,
                                    [&](ScriptedConsole& con) { return batch(text, con, state); });
  }
}

// A dialog run with the rule edits typed, Info, and the forced save; the command file replays it.
TEST_F(PairOverlayRun, DialogRunWritesACommandFileThatReplaysIt) {
  ScriptedConsole con;
  con.script_dialog({press(104), press(1005), press(1006), press(1007), press(1008),
                     // row 1: Value, From1 (To1 follows as From + 0.1), then the To values typed
                     set(1201, "100"), set(1301, "0"), set(1401, "5"), set(1501, "0"), set(1601, "5"),
                     // row 2: a To typed before its From is lost when the From is entered
                     set(1202, "200"), set(1402, "99"), set(1302, "5"), set(1402, "10"), set(1502, "0"),
                     set(1602, "10"),
                     set(1203, "100"), set(1303, "1"), set(1403, "3"), set(1503, "10"), set(1603, "30"),
                     // row 4 given only a From: it is a rule in use, as the untouched row 5 is not
                     set(1304, "50"), press(1)});
  con.choose_files({path("run.hdr"), path("one.grd"), path("two.grd"), path("over.grd"), path("dialog.ovl")});
  PairOverlayState state;
  ASSERT_EQ(run_shell(make_pair_overlay_program(state), con), 0);
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Produces a Map Overlaying two Grids");
  EXPECT_EQ(con.boxes[0].caption, "Grid Overlay");
  ASSERT_EQ(con.file_requests.size(), 5u);
  EXPECT_EQ(con.file_requests[0].filter, file_dialog_filter("*.hdr", "Header File"));
  EXPECT_EQ(con.file_requests[2].filter, file_dialog_filter("*.grd", "Input Grid #2"));
  EXPECT_EQ(con.file_requests[3].filter, file_dialog_filter("*.grd", "Output Grid"));
  EXPECT_FALSE(con.file_requests[3].open);
  EXPECT_EQ(con.file_requests[4].filter, file_dialog_filter("*.ovl", "Command File"));
  EXPECT_EQ(con.last_dialog_texts[1404], "50.1");  // the To of row 4 shows From + 0.1
  EXPECT_EQ(con.last_dialog_texts[1002], path("one.grd"));

  const std::string row4 = "Overlay Class no.  4         :      0.00     50.00     50.10      0.00      0.10\n";
  EXPECT_EQ(read("dialog.ovl"), names() + kRules + row4);
  EXPECT_EQ(read_floats(path("over.grd")), kOverlay);
  EXPECT_EQ(read("over.log"), kLog);

  const std::string grid = read("over.grd"), log = read("over.log");
  for (const char* f : {"over.grd", "over.hdr", "over.log"}) fs::remove(path(f));
  ScriptedConsole replay({path("dialog.ovl")});
  PairOverlayState again;
  ASSERT_EQ(run_shell(make_pair_overlay_program(again), replay), 0);
  EXPECT_EQ(read("over.grd"), grid);
  EXPECT_EQ(read("over.log"), log);
  // The dialog run dropped its untouched rows 5 to 16; the replay has rows of zeros there.
  std::vector<std::string> rules = kRuleEcho;
  rules.push_back(" Overlay Class no.  4         :      0.00     50.00     50.10      0.00      0.10");
  EXPECT_EQ(con.lines(kParameterWindow), expected_echo("over.grd", rules));
  EXPECT_EQ(replay.lines(kParameterWindow), expected_echo("over.grd", with_zero_rows(rules)));
}

// Load shows the rows in use and blanks the others without changing them; Save then writes
// every row up to the last one in use, kept rows included.
TEST_F(PairOverlayRun, LoadShowsTheRowsInUseAndSaveKeepsTheOthers) {
  const std::string row4 = "Overlay Class no.  4         :      4.00      0.50      0.75      0.00      1.00\n";
  write("five.ovl", names() + kRules + row4 +
                        "Overlay Class no.  5         :      0.00      0.00      0.10      0.00      0.10\n");
  ScriptedConsole con;
  // Row 7 gets a value before the Load, which reads rows 1 to 5 only.
  con.script_dialog({set(1207, "7"), press(103), press(102), press(105)});
  con.choose_files({path("five.ovl"), path("saved.ovl")});
  PairOverlayState state;
  EXPECT_EQ(run_shell(make_pair_overlay_program(state), con), 3);
  EXPECT_EQ(state.rule_count, 7);
  EXPECT_EQ(con.last_dialog_texts[1204], "4.");
  EXPECT_EQ(con.last_dialog_texts[1404], "0.75");
  EXPECT_EQ(con.last_dialog_texts[1405], "0.1");
  EXPECT_EQ(con.last_dialog_texts[1207], "7.");
  EXPECT_EQ(con.last_dialog_texts[1208], " ");
  EXPECT_EQ(con.last_dialog_texts[1004], path("over.grd"));
  const std::string untouched = "      0.00      0.00      0.10      0.00      0.10\n";
  EXPECT_EQ(read("saved.ovl"), names() + kRules + row4 + "Overlay Class no.  5         :" + untouched +
                                   "Overlay Class no.  6         :" + untouched +
                                   "Overlay Class no.  7         :      7.00      0.00      0.10      0.00      0.10\n");
}

TEST_F(PairOverlayRun, RetryBlanksTheRuleEditsAndResetsEachTo) {
  ScriptedConsole con;
  con.script_dialog({set(1201, "3"), set(1301, "2"), set(1401, "9"), press(1)});
  con.answer_boxes({kAnswerRetry, kAnswerCancel});
  con.script_dialog({press(1)});
  PairOverlayState state;
  EXPECT_EQ(run_shell(make_pair_overlay_program(state), con), 3);
  EXPECT_EQ(con.dialogs_run, 2);
  ASSERT_EQ(con.boxes.size(), 2u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(state.rules[0], (OverlayRule{3.0f, 2.0f, 2.0f + 0.1f, 0.0f, 0.1f}));
  EXPECT_EQ(state.rules[1], kDefaultOverlayRule);
  for (int id : {1201, 1301, 1401, 1216, 1616}) EXPECT_EQ(con.last_dialog_texts[id], " ") << id;
  EXPECT_EQ(con.last_dialog_texts[1004], "Overlay.grd");
}

TEST(PairOverlayDialog, TemplateHoldsEveryControlOnce) {
  PairOverlayState state;
  const Program p = make_pair_overlay_program(state);
  const std::set<int> ids = hs::testing::checked_dialog_ids(p);
  for (const Param& q : p.params) EXPECT_TRUE(q.browse_id) << q.label;
  for (int column = 0; column < 5; ++column)
    for (int k = 1; k <= kMaxOverlayRules; ++k) EXPECT_TRUE(ids.count(rule_edit_id(column, k)));
  for (int id : {104, 103, 1, 102, 105, 1011, 1012, 1014, 1018, 1021, 1036, 1101, 1102, 1103}) EXPECT_TRUE(ids.count(id)) << id;
}

// ---- literal transcription -------------------------------------------------------------------
// The classification and the class table written straight from their description, on whole
// grids, without anything of the program's own code.
struct LiteralOutput {
  std::vector<float> grid;
  std::string log;
};

LiteralOutput literal_pair_overlay(const std::vector<float>& g1, const std::vector<float>& g2,
                                   const std::vector<std::array<float, 5>>& given_rows, float nodata,
                                   float cellsize) {
  // The table: rows not given hold zeros; trailing rows equal to the default row are not in use.
  std::vector<std::array<float, 5>> rows(16, {0, 0, 0, 0, 0});
  for (std::size_t k = 0; k < given_rows.size(); ++k) rows[k] = given_rows[k];
  int count = 16;
  while (count > 0 && rows[count - 1][0] == 0.0f && rows[count - 1][1] == 0.0f && rows[count - 1][2] == 0.1f &&
         rows[count - 1][3] == 0.0f && rows[count - 1][4] == 0.1f)
    --count;

  LiteralOutput out;
  out.grid.assign(g1.size(), nodata);
  for (std::size_t i = 0; i < g1.size(); ++i) {
    const float t = g1[i], u = g2[i];
    if (t == nodata || u == nodata) continue;
    for (int k = 0; k < count; ++k) {
      const auto& r = rows[k];
      if (r[1] <= t && t < r[2] && r[3] <= u && u < r[4]) {
        out.grid[i] = r[0];
        break;
      }
    }
  }

  std::vector<float> value;
  std::vector<long long> cells;
  for (float v : out.grid) {
    if (v == nodata) continue;
    std::size_t j = 0;
    while (j < value.size() && value[j] != v) ++j;
    if (j == value.size()) {
      value.push_back(v);
      cells.push_back(0);
    }
    ++cells[j];
  }
  // Shell sort, 1-based as described.
  const long m = static_cast<long>(value.size());
  auto V = [&](long i) -> float& { return value[i - 1]; };
  auto C = [&](long i) -> long long& { return cells[i - 1]; };
  for (long gap = (m + 1) / 2; gap > 0; gap /= 2)
    for (long s = 1; s <= m - gap; ++s)
      for (long j = s; j >= 1 && !(V(j) < V(j + gap)); j -= gap) {
        std::swap(V(j), V(j + gap));
        std::swap(C(j), C(j + gap));
      }

  auto cell = [](float x) { return format(rtrim(make_real_format(10, x)), {x}); };
  const std::string dashes(30, '-');
  out.log = dashes + "\n     class frequency area(km2)\n" + dashes + "\n";
  double total = 0.0, sum = 0.0;
  for (long i = 1; i <= m; ++i) {
    const float area = cellsize * 0.000001f * cellsize * static_cast<float>(C(i));
    out.log += cell(V(i)) + format("(I10)", {C(i)}) + cell(area) + "\n";
    total += static_cast<double>(C(i));
    sum += static_cast<double>(C(i)) * static_cast<double>(V(i));
  }
  out.log += dashes + "\n";
  const float mean = static_cast<float>(sum / std::max(total, 1.0));
  const float area = static_cast<float>(static_cast<double>(cellsize * 0.000001f * cellsize) * total);
  out.log += cell(mean) + format("(I10)", {static_cast<long long>(total)}) + cell(area) + "\n";
  return out;
}

// Random small cases through the whole program (command file, header, grids) against the
// transcription: bounds, values and NODATA are drawn from small sets so that cells fall on
// the bounds, rules overlap, values repeat and NODATA meets both grids and the rules. A few
// larger grids cross the blocks in which the program reads its inputs.
TEST_F(PairOverlayRun, MatchesTheLiteralTranscriptionOnRandomCases) {
  std::mt19937 rng(20261214);
  auto pick = [&rng](const std::vector<float>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  auto below = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::vector<float> bounds = {-5, -1, 0, 0.5f, 1, 2, 2.5f, 3, 5, 10, 99};
  const std::vector<float> cellsizes = {1, 10, 25, 30, 90.5f};
  int cases = 0;
  for (int n = 0; n < 150; ++n) {
    const float nodata = n % 3 == 2 ? 0.0f : ND;
    const std::vector<float> values = {nodata, -1, 0, -0.0f, 0.5f, 1, 2, 2.5f, 3, 5, 7.25f, 10, 0.1f, ND};
    const std::vector<float> rule_values = {-1, 0, 1, 2, 3, 7.5f, nodata, 100, 0.25f};
    std::int64_t ncols = 1 + below(7), nrows = 1 + below(7);
    if (n == 10) ncols = 300, nrows = 300;   // two blocks, the second partial
    if (n == 11) ncols = 70000, nrows = 3;  // a row longer than a block
    const float cellsize = pick(cellsizes);
    std::vector<float> g1(static_cast<std::size_t>(ncols * nrows)), g2(g1.size());
    for (float& v : g1) v = pick(values);
    for (float& v : g2) v = pick(values);
    std::vector<std::array<float, 5>> rows(static_cast<std::size_t>(below(17)));
    for (auto& r : rows) {
      r = {pick(rule_values), pick(bounds), pick(bounds), pick(bounds), pick(bounds)};
      if (below(6) == 0) r = {0.0f, 0.0f, 0.1f, 0.0f, 0.1f};
    }
    if (!rows.empty() && below(3) == 0) rows.back() = {0.0f, 0.0f, 0.1f, 0.0f, 0.1f};

    GridHeader h;
    h.ncols = static_cast<std::int32_t>(ncols);
    h.nrows = static_cast<std::int32_t>(nrows);
    h.cellsize = cellsize;
    h.nodata_value = nodata;
    write_grid_header(path("run.hdr"), h);
    write_grid(path("one.grd"), g1);
    write_grid(path("two.grd"), g2);
    std::string text = names();
    for (std::size_t k = 0; k < rows.size(); ++k) {
      text += format("('Overlay Class no.',I3,'         :')", {static_cast<int>(k + 1)});
      for (float v : rows[k]) text += fmt_f(v, 10, 2);
      text += "\n";
    }
    ScriptedConsole con;
    PairOverlayState state;
    ASSERT_EQ(batch(text, con, state), 0) << "case " << n;
    const LiteralOutput want = literal_pair_overlay(g1, g2, rows, nodata, cellsize);
    const std::string grid_bytes(reinterpret_cast<const char*>(want.grid.data()), want.grid.size() * 4);
    ASSERT_EQ(read("over.grd"), grid_bytes) << "case " << n;
    ASSERT_EQ(read("over.log"), want.log) << "case " << n;
    ++cases;
  }
  EXPECT_EQ(cases, 150);
}

}  // namespace
}  // namespace hs::pair_overlay
