#include "terrain/dxf-lines/dxf_lines_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/dxf-lines/dxf_import.hpp"

namespace hs::dxf_lines {
namespace {

namespace fs = std::filesystem;

const std::string kTitle = std::string(kPointTableTitle) + "\n";
constexpr const char* kBanner = "-------------------------------------------------------- wq";

// A LINE on RIVER, an INSERT on ROAD, a LINE on another layer and two LWPOLYLINEs.
const char* kDrawing =
    "  0\nSECTION\n  2\nENTITIES\n"
    "  0\nLINE\n  8\nRIVER\n 10\n1\n 20\n2\n 30\n3\n 11\n4\n 21\n5\n 31\n6\n"
    "  0\nINSERT\n  8\nROAD\n 10\n7\n 20\n8\n 30\n9\n"
    "  0\nLWPOLYLINE\n  8\nRIVER\n 10\n1\n 20\n1\n"
    "  0\nLINE\n  8\nFENCE\n 10\n-1\n 11\n-2\n"
    "  0\nLWPOLYLINE\n  8\nRIVER\n"
    "  0\nENDSEC\n  0\nEOF\n";

const char* kRiverVec = ";       3.00\n        1.00        2.00\n        4.00        5.00\n";
const char* kRoadVec = ";       9.00\n        7.00        8.00\n";
const char* kFenceVec = ";       0.00\n       -1.00        0.00\n       -2.00        0.00\n";

std::string label_line(const std::string& label, const std::string& value) { return label + value + "\n"; }

class DxfLinesRun : public hs::testing::FileTest {
 protected:
  void SetUp() override { write("survey.dxf", kDrawing); }

  // A command file: the drawing, the residual and rows of (file, layer name).
  std::string command(const std::string& dxf, const std::string& residual,
                      const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string s = label_line("DXF             Input File   :", dxf) +
                    label_line("VEC residual   Output File   :", residual);
    int k = 0;
    for (const auto& [file, name] : rows) {
      s += label_line(fmt_i(++k, 4, 2) + " Layer     Output File   :", file);
      s += label_line("Layer name  (12 characters)  :", name);
    }
    return s;
  }

  int batch(const std::string& command_text, DxfLinesState& state, ScriptedConsole*& out) {
    write("run.dxi", command_text);
    consoles_.push_back(std::make_unique<ScriptedConsole>(std::vector<std::string>{path("run.dxi")}));
    out = consoles_.back().get();
    return run_shell(make_dxf_lines_program(state), *out);
  }

  // Files of the folder, temporary files of an unfinished run included.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::unique_ptr<ScriptedConsole>> consoles_;
};

TEST_F(DxfLinesRun, BatchRunWritesEveryLayerPairAndTheResidual) {
  DxfLinesState state;
  ScriptedConsole* con;
  ASSERT_EQ(batch(command(path("survey.dxf"), path("res.out.vec"), {{path("river.vec"), "RIVER"}, {path("roads"), "ROAD"}}),
                  state, con),
            0)
      << con->stopped->text;
  EXPECT_EQ(con->exit_mode, ExitMode::Close);
  EXPECT_EQ(con->stopped->text, kBanner);
  EXPECT_EQ(state.n, 2);
  EXPECT_EQ(read("river.vec"), kRiverVec);
  EXPECT_EQ(read("river.txt"), kTitle + "        1.00,        2.00,        3.00\n        4.00,        5.00,        6.00\n");
  EXPECT_EQ(read("roads.vec"), kRoadVec);
  EXPECT_EQ(read("roads.txt"), kTitle + "        7.00,        8.00,        9.00\n");
  // The residual vector file keeps its whole name; its table takes the name's stem.
  EXPECT_EQ(read("res.out.vec"), kFenceVec);
  EXPECT_EQ(read("res.txt"), kTitle + "       -1.00,        0.00,        0.00\n       -2.00,        0.00,        0.00\n");
  EXPECT_EQ(listing(), (std::vector<std::string>{"res.out.vec", "res.txt", "river.txt", "river.vec", "roads.txt",
                                                 "roads.vec", "run.dxi", "survey.dxf"}));

  EXPECT_EQ(con->window_titles[kMainWindow], "DXF to Vector Import");
  EXPECT_TRUE(con->lines(kParameterWindow).empty());
  // The final counter, then the end lines: the kinds the import does not read (the
  // LWPOLYLINEs) are passed over without a word.
  EXPECT_EQ(con->lines(kMainWindow),
            (std::vector<std::string>{" execution begins at 12:00:00", "", "                record read",
                                      "+            54", " execution  ends  at 12:00:00",
                                      execution_time_line(0.0)}));
}

TEST_F(DxfLinesRun, LayerRowsEndAtTheFirstRowWithoutANameOrAFile) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> rows;
    int n;
  } cases[] = {
      {{{"a", "RIVER"}, {"b", "ROAD"}, {"c", ""}}, 2},            // a row without a layer name
      {{{"a", "RIVER"}, {"", "ROAD"}, {"c", "FENCE"}}, 1},        // a row without a file name
      {{{"a", "RIVER"}, {" b", "ROAD"}}, 1},                      // a file name that begins with a blank
      {{{"a", "   "}, {"b", "ROAD"}}, 0},
      {{{"a", "RIVER"}, {"b", "ROAD"}}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [f, name] : c.rows) rows.push_back({f.empty() || f[0] == ' ' ? f : path(f), name});
    DxfLinesState state;
    ScriptedConsole* con;
    ASSERT_EQ(batch(command(path("survey.dxf"), path("res.vec"), rows), state, con), 0) << con->stopped->text;
    EXPECT_EQ(state.n, c.n);
    for (int k = 0; k < 3; ++k) {
      const std::string f = std::string(1, static_cast<char>('a' + k));
      EXPECT_EQ(fs::exists(path(f + ".vec")), k < c.n) << f;
      fs::remove(path(f + ".vec"));
      fs::remove(path(f + ".txt"));
    }
  }
}

// A NUL ends a layer row's file name and layer name, as it ends every name of a command file:
// what follows it is not part of the name (two files that differ only there are one file
// when the system opens them, and a layer name with a NUL matched no layer of the drawing).
TEST_F(DxfLinesRun, LayerRowNamesEndAtTheirFirstNul) {
  using namespace std::string_literals;
  DxfLinesState state;
  ScriptedConsole* con;
  ASSERT_EQ(batch(command(path("survey.dxf"), path("res.vec"),
                          {{path("river") + "\0old.vec"s, "RIVER\0OLD"s},
                           {path("roads") + "\0old.vec"s, "ROAD\0"s},
                           {path("fence"), "\0FENCE"s}}),  // a name that is blank before its NUL ends the rows
                  state, con),
            0)
      << con->stopped->text;
  EXPECT_EQ(state.n, 2);
  EXPECT_EQ(state.layers[0].file, path("river"));
  EXPECT_EQ(state.layers[1].name, "ROAD");
  EXPECT_EQ(read("river.vec"), kRiverVec);
  EXPECT_EQ(read("roads.vec"), kRoadVec);
  EXPECT_FALSE(fs::exists(path("fence.vec")));
}

TEST_F(DxfLinesRun, SixtyFourRowsAreUsedAndASixtyFifthIsNotRead) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int k = 1; k <= 65; ++k) rows.push_back({path("l" + std::to_string(k)), k == 64 ? "ROAD" : "L" + std::to_string(k)});
  DxfLinesState state;
  ScriptedConsole* con;
  ASSERT_EQ(batch(command(path("survey.dxf"), path("res.vec"), rows), state, con), 0) << con->stopped->text;
  EXPECT_EQ(state.n, 64);
  EXPECT_EQ(read("l64.vec"), kRoadVec);
  EXPECT_EQ(read("l1.txt"), kTitle);
  EXPECT_FALSE(fs::exists(path("l65.vec")));
}

TEST_F(DxfLinesRun, NamesFollowTheLastPathComponent) {
  fs::create_directories(path("maps.v2"));
  DxfLinesState state;
  ScriptedConsole* con;
  ASSERT_EQ(batch(command(path("survey.dxf"), path("maps.v2/res"), {{path("maps.v2/river"), "RIVER"},
                                                                     {path("maps.v2/roads.v1.vec"), "ROAD"}}),
                  state, con),
            0)
      << con->stopped->text;
  EXPECT_EQ(read("maps.v2/river.vec"), kRiverVec);
  EXPECT_EQ(read("maps.v2/roads.vec"), kRoadVec);
  EXPECT_EQ(read("maps.v2/res"), kFenceVec);
  EXPECT_TRUE(fs::exists(path("maps.v2/res.txt")));
  EXPECT_EQ(state.layers[1].file, path("maps.v2/roads"));

  // Names longer than 80 characters are used whole.
  const std::string deep = "maps.v2/" + std::string(90, 'd');
  fs::create_directories(path(deep));
  DxfLinesState long_names;
  ASSERT_EQ(batch(command(path("survey.dxf"), path(deep + "/res.vec"), {{path(deep + "/river"), "RIVER"}}),
                  long_names, con),
            0)
      << con->stopped->text;
  EXPECT_EQ(read(deep + "/river.vec"), kRiverVec);
  EXPECT_TRUE(fs::exists(path(deep + "/res.txt")));
}

// Every line of text with a NUL before its line end.
std::string with_nul_line_ends(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\0';
    out += c;
  }
  return out;
}

TEST_F(DxfLinesRun, RunsThatStopLeaveEarlierFilesUntouched) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string drawing;     // written as bad.dxf
    std::string dxf;         // the drawing named in the command file
    std::string residual;
    std::vector<std::pair<std::string, std::string>> rows;
    StopKind kind;
    std::string text;        // the stop text, or a part of the run-time error
  } cases[] = {
      {"missing drawing", "", path("none.dxf"), path("res.vec"), {{path("river"), "RIVER"}}, StopKind::Error,
       kErrorOpeningFile},
      {"malformed number", "  0\nLINE\n  8\nRIVER\n 10\n1..2\n  0\nEOF\n", path("bad.dxf"), path("res.vec"),
       {{path("river"), "RIVER"}}, StopKind::RunTime, "DXF file '" + path("bad.dxf") + "', line 6"},
      {"a coordinate too wide for its field", "  0\nLINE\n  8\nRIVER\n 10\n1\n 11\n1234567890\n  0\nEOF\n",
       path("bad.dxf"), path("res.vec"), {{path("river"), "RIVER"}}, StopKind::RunTime,
       "DXF file '" + path("bad.dxf") + "', line 8: x 1234567890 does not fit the 12 columns of a point line"},
      {"residual over the drawing", kDrawing, path("bad.dxf"), path("bad.dxf"), {}, StopKind::Error,
       "is also an input of this run"},
      {"two rows, one file", kDrawing, path("bad.dxf"), path("res.vec"),
       {{path("river.vec"), "RIVER"}, {path("river"), "ROAD"}}, StopKind::Error, "is named twice among the outputs"},
      {"a table over the residual", kDrawing, path("bad.dxf"), path("river.txt"), {{path("river"), "RIVER"}},
       StopKind::Error, "is named twice among the outputs"},
      // A NUL is no blank: a code or number line that holds one is a read error, shown whole.
      {"a NUL at the end of every line", with_nul_line_ends(kDrawing), path("bad.dxf"), path("res.vec"),
       {{path("river"), "RIVER"}}, StopKind::RunTime,
       "DXF file '" + path("bad.dxf") + R"(', line 1: '  0\0' is not a group code (a whole number))"},
      {"a NUL in one number line", "  0\nLINE\n  8\nRIVER\n 10\n744490.00\0\n 20\n2\n  0\nEOF\n"s, path("bad.dxf"),
       path("res.vec"), {{path("river"), "RIVER"}}, StopKind::RunTime,
       "DXF file '" + path("bad.dxf") + R"(', line 6: '744490.00\0' is not a number)"},
      {"a NUL before a group code", "  0\nLINE\n\0 8\nRIVER\n  0\nEOF\n"s, path("bad.dxf"), path("res.vec"),
       {{path("river"), "RIVER"}}, StopKind::RunTime,
       "DXF file '" + path("bad.dxf") + R"(', line 3: '\0 8' is not a group code (a whole number))"},
  };
  for (const Case& c : cases) {
    write("bad.dxf", c.drawing);
    for (const char* f : {"res.vec", "res.txt", "river.vec", "river.txt", "run.dxi"}) write(f, "earlier\n");
    const std::vector<std::string> before = listing();
    DxfLinesState state;
    ScriptedConsole* con;
    EXPECT_EQ(batch(command(c.dxf, c.residual, c.rows), state, con), 1) << c.name;
    ASSERT_TRUE(con->stopped) << c.name;
    EXPECT_EQ(con->stopped->kind, c.kind) << c.name;
    EXPECT_NE(con->stopped->text.find(c.text), std::string::npos) << c.name << ": " << con->stopped->text;
    EXPECT_EQ(listing(), before) << c.name;  // no temporary file left behind
    for (const char* f : {"res.vec", "res.txt", "river.vec", "river.txt"}) EXPECT_EQ(read(f), "earlier\n") << c.name << " " << f;
    EXPECT_EQ(read("bad.dxf"), c.drawing) << c.name;
  }
}

// A command file that ends before its residual line stops with the program's own text, before
// any file is opened: no output appears, and the earlier files of the run stay.
TEST_F(DxfLinesRun, ACommandFileWithoutItsFirstTwoLinesStops) {
  const std::string dxf_line = "DXF             Input File   :" + path("survey.dxf");
  for (const std::string& text : {std::string(), dxf_line, dxf_line + "\n"}) {
    write("survey.vec", "earlier\n");
    DxfLinesState state;
    ScriptedConsole* con;
    EXPECT_EQ(batch(text, state, con), 1) << text;
    ASSERT_TRUE(con->stopped);
    EXPECT_EQ(con->stopped->kind, StopKind::Error);
    EXPECT_EQ(con->stopped->text, " ------------- error opening vector file ----------------------------") << text;
    EXPECT_TRUE(con->lines(kMainWindow).empty());
    EXPECT_EQ(listing(), (std::vector<std::string>{"run.dxi", "survey.dxf", "survey.vec"}));
    EXPECT_EQ(read("survey.vec"), "earlier\n");
  }
}

TEST_F(DxfLinesRun, DialogRunProposesTheResidualAndWritesACommandFileThatReplaysIt) {
  ScriptedConsole con;
  con.script_dialog({press(104), press(1101), press(1111), set(1301, "  RIVER"), press(1112), set(1302, "ROAD"),
                     press(1113), press(1)});
  con.choose_files({path("survey.dxf"), path("river.vec"), path("roads"), path("fence.vec"), path("dialog.dxi")});
  DxfLinesState state;
  ASSERT_EQ(run_shell(make_dxf_lines_program(state), con), 0) << con.stopped->text;
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Extracts vector coordinates from a DXF file");
  EXPECT_EQ(con.boxes[0].caption, "DXF Import");
  ASSERT_EQ(con.file_requests.size(), 5u);
  EXPECT_EQ(con.file_requests[0].filter, file_dialog_filter("*.dxf", "DXF input File"));
  EXPECT_TRUE(con.file_requests[0].open);
  EXPECT_EQ(con.file_requests[1].filter, file_dialog_filter("*.vec", "Vector Layer File"));
  EXPECT_FALSE(con.file_requests[1].open);
  EXPECT_EQ(con.file_requests[4].filter, file_dialog_filter("*.dxi", "File Comandi"));
  EXPECT_EQ(con.last_dialog_texts[1201], path("survey.dxf"));
  EXPECT_EQ(con.last_dialog_texts[1202], path("survey.vec"));
  EXPECT_EQ(con.last_dialog_texts[1213], path("fence.vec"));

  // Row 3 has no layer name: two layers. The residual was proposed from the drawing's name.
  EXPECT_EQ(state.n, 2);
  EXPECT_EQ(read("river.vec"), kRiverVec);
  EXPECT_EQ(read("roads.vec"), kRoadVec);
  EXPECT_EQ(read("survey.vec"), kFenceVec);
  EXPECT_FALSE(fs::exists(path("fence.vec")));
  EXPECT_EQ(read("dialog.dxi"), command(path("survey.dxf"), path("survey.vec"),
                                        {{path("river"), "RIVER       "}, {path("roads"), "ROAD        "}}));

  // The command file replays the conversion in batch, to the byte.
  const std::vector<std::string> files{"river.vec", "river.txt", "roads.vec", "roads.txt", "survey.vec", "survey.txt"};
  std::vector<std::string> bytes;
  for (const std::string& f : files) {
    bytes.push_back(read(f));
    fs::remove(path(f));
  }
  ScriptedConsole replay({path("dialog.dxi")});
  DxfLinesState again;
  ASSERT_EQ(run_shell(make_dxf_lines_program(again), replay), 0) << replay.stopped->text;
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(read(files[i]), bytes[i]) << files[i];
}

TEST_F(DxfLinesRun, AChosenResidualStaysAndLoadFillsTheRows) {
  write("saved.dxi", command(path("other.dxf"), path("saved.vec"), {{path("river"), "RIVER"}, {path("roads"), "ROAD"}}));
  ScriptedConsole con;
  con.script_dialog({press(103), press(1101), press(102), press(1)});
  con.choose_files({path("saved.dxi"), path("survey.dxf"), path("saved2.dxi"), path("again.dxi")});
  DxfLinesState state;
  ASSERT_EQ(run_shell(make_dxf_lines_program(state), con), 0) << con.stopped->text;
  EXPECT_EQ(con.last_dialog_texts[1301], "RIVER");
  EXPECT_EQ(con.last_dialog_texts[1302], "ROAD");
  EXPECT_EQ(con.last_dialog_texts[1211], path("river"));
  EXPECT_EQ(con.last_dialog_texts[1202], path("saved.vec"));
  EXPECT_EQ(read("saved.vec"), kFenceVec);
  EXPECT_EQ(read("river.vec"), kRiverVec);
  // Save, before the run, writes the rows of the table as they stand.
  EXPECT_EQ(read("saved2.dxi"), command(path("survey.dxf"), path("saved.vec"),
                                        {{path("river"), "RIVER       "}, {path("roads"), "ROAD        "}}));
}

TEST_F(DxfLinesRun, MissingDrawingNameAsksAgainAndTheLayerNamesStartBlank) {
  ScriptedConsole con;
  con.script_dialog({press(1111), set(1301, "RIVER"), press(1)});
  con.script_dialog({set(1301, "ROAD"), press(1101), press(1)});
  con.answer_boxes({kAnswerRetry});
  con.choose_files({path("river"), path("survey.dxf"), path("after.dxi")});
  DxfLinesState state;
  ASSERT_EQ(run_shell(make_dxf_lines_program(state), con), 0) << con.stopped->text;
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(con.boxes[0].caption, "Retry or Cancel?");
  EXPECT_EQ(con.dialogs_run, 2);
  // The second set-up showed the row's file again but a blank layer name; the user typed ROAD.
  EXPECT_EQ(read("river.vec"), kRoadVec);
  EXPECT_EQ(read("survey.vec"), ";       3.00\n        1.00        2.00\n        4.00        5.00\n" + std::string(kFenceVec));
}

TEST_F(DxfLinesRun, CancelInTheCompulsoryBoxEndsWithoutFiles) {
  ScriptedConsole con;
  con.script_dialog({press(1)});
  con.answer_boxes({kAnswerCancel});
  DxfLinesState state;
  EXPECT_EQ(run_shell(make_dxf_lines_program(state), con), 3);
  EXPECT_EQ(listing(), (std::vector<std::string>{"survey.dxf"}));
}

}  // namespace
}  // namespace hs::dxf_lines
