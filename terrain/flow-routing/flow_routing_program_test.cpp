/*
 * Tests the upslope-area program end to end against its passes run directly. Fixture writes a
 * small DEM, its header and a blue-line vector into a temporary folder, and builds command files
 * with the program's own labels. direct repeats a batch run's passes on separate grids and returns
 * those grids and the distance report. Each test runs the program through run_shell with a
 * ScriptedConsole, either in batch with a command file or as a scripted dialog. It then compares
 * the written grids, echo lines, stop texts, exit statuses and saved command files.
 */
#include "terrain/flow-routing/flow_routing_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>

#include "framework/fields.hpp"
#include "framework/test_support.hpp"
#include "terrain/flow-routing/test_grids.hpp"

namespace hs::flow_routing {
namespace {

namespace fs = std::filesystem;

// The stop text of a run that ends normally, the same as the program's own banner.
constexpr const char* kBanner = "----------------------------------------------------- wq";

using hs::testing::read_text;
using hs::testing::write_text;

// A folder of its own per test with a small DEM (7 x 5, 10 m cells) draining to its
// north-west corner, and a VectorLayerFile along its third row.
struct Fixture {
  hs::testing::TempDir tmp;
  GridHeader header;
  std::vector<float> dem;

  Fixture() {
    std::vector<float> z;
    for (int r = 1; r <= 5; ++r)
      for (int c = 1; c <= 7; ++c) z.push_back(static_cast<float>(c + r) + 0.125f * static_cast<float>((c * 7 + r * 3) % 4));
    use_dem(7, 5, z);
    // Two points at y = 225, inside the middle 10-m band of 200..250, the third of five rows,
    // running west from x = 575 to 505.
    write_text(path("blue.vec"), ";       3.00\n      575.00      225.00\n      505.00      225.00\n");
  }
  std::string path(const std::string& name) const { return tmp.path(name); }
  void use_dem(std::int64_t ncols, std::int64_t nrows, const std::vector<float>& z) {
    header = test::header_of(ncols, nrows, 10.0f);
    header.xllcorner = 500.0f;
    header.yllcorner = 200.0f;
    dem = z;
    write_grid_header(path("dem.hdr"), header);
    write_grid(path("dem.grd"), dem);
  }

  // Writes one labelled line per value, in the program's parameter order; fewer values give a
  // shorter command file.
  std::string command(const std::string& name, const std::vector<std::string>& values) const {
    static const char* labels[8] = {"Header File                  :", "Elevation      Grid File     :",
                                    "Flow Direction algorithm     :", "Upslope Area   Grid File     :",
                                    "Flow Direction Grid File     :", "Flow Distance  Grid File     :",
                                    "Blueline Vector File         :", "Blueline weight factor (m)   :"};
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) text += std::string(labels[i]) + values[i] + "\n";
    write_text(path(name), text);
    return path(name);
  }
  std::string full_command(const std::string& name, const std::string& code, bool blue = false) const {
    return command(name, {path("dem.hdr"), path("dem.grd"), code, path("up.grd"), path("dir.grd"), path("dist.grd"),
                          blue ? path("blue.vec") : "", "    100.00"});
  }

  // The three grids computed directly by the passes.
  struct Grids {
    std::vector<float> direction, area, distance;
    std::string distance_report;  // the distance pass's line on the parameter window
  };
  // Runs the passes with null writers on grids made for it, without moving one grid's memory into
  // another as run_flow_routing does; a weight of 0 skips the blue lines.
  Grids direct(int algorithm, float weight = 0.0f) const {
    FlowWork w = make_flow_work(header, weight != 0.0f, true);
    set_elevations(w, dem);
    ScriptedConsole con;
    if (weight != 0.0f) {
      w.blue_line_weight = weight;
      rasterize_blue_lines(w, path("blue.vec"), con);
    }
    // For multiple flow, what the program writes as dir.grd is compared with the area grid as the
    // denominator pass leaves it.
    if (algorithm == kMultipleFlow) {
      compute_multiple_flow_denominators(w, con, nullptr);
      const std::vector<float> counts = unbordered(w, w.area);
      compute_multiple_flow_area(w, con, nullptr);
      compute_multiple_flow_distance(w, con, nullptr);
      // The last parameter-window line is the distance pass's report.
      return {counts, unbordered(w, w.area), unbordered(w, w.distance), con.lines(kParameterWindow).back()};
    }
    if (algorithm == kD8Classic) compute_d8_directions(w, con, nullptr);
    else compute_facet_directions(w, algorithm == kDInfinity, con, nullptr);
    compute_upslope_area(w, static_cast<Algorithm>(algorithm), con, nullptr);
    compute_flow_distance(w, con, nullptr);
    return {unbordered(w, w.direction), unbordered(w, w.area), unbordered(w, w.distance),
            con.lines(kParameterWindow).back()};
  }
  std::vector<float> grid(const std::string& name) const { return read_grid(path(name), header); }
};

// Returns the shell's exit status: in these tests 0 on success, 1 after a stop, 3 after Cancel.
int run(FlowRoutingState& state, ScriptedConsole& con) { return run_shell(make_flow_routing_program(state), con); }

TEST(AlgorithmCode, DecodedWithinItsTenCharacters) {
  struct Case {
    const char* value;
    int algorithm;
  };
  // Only three characters are compared, so " MULTIPLE" reads as MUL and "dIn   extra" as DIN.
  const Case cases[] = {
      {"D8C", kD8Classic},     {"  d8f", kD8Facets},          {"mul", kMultipleFlow},
      {"DIN", kDInfinity},     {"dIn   extra", kDInfinity},   {"       DIN", kDInfinity},  // starts at the 8th
      {"        DIN", 0},      // starts at the 9th: "DI" and a blank past the field
      {"        D8", 0},       {"D8", 0},                     {"XYZ", 0},
      {"", 0},                 {" MULTIPLE", kMultipleFlow},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_algorithm(c.value), c.algorithm) << "'" << c.value << "'";
  EXPECT_EQ(algorithm_field("  d8f"), "  D8F     ");
  EXPECT_EQ(algorithm_field("abcdefghijklm"), "ABCDEFGHIJ");
  EXPECT_EQ(algorithm_code(kDInfinity), "DIN");
}

TEST(FlowRoutingProgram, BatchRunWritesTheGridsTheirHeadersAndTheEcho) {
  Fixture f;
  FlowRoutingState state;
  // A console given a command file runs in batch and closes at the end.
  ScriptedConsole con({f.full_command("run.adr", "D8C")});
  ASSERT_EQ(run(state, con), 0);
  EXPECT_EQ(con.stopped->text, kBanner);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Procedure Upslope Area");

  const Fixture::Grids g = f.direct(kD8Classic);
  EXPECT_EQ(f.grid("dir.grd"), g.direction);
  EXPECT_EQ(f.grid("up.grd"), g.area);
  EXPECT_EQ(f.grid("dist.grd"), g.distance);
  // Every cell drains to the first one: 35 is all 7 x 5 cells.
  EXPECT_EQ(f.grid("up.grd")[0], 35.0f);
  for (const char* h : {"up.hdr", "dir.hdr", "dist.hdr"})
    EXPECT_EQ(read_text(f.path(h)), grid_header_text(f.header)) << h;

  std::vector<std::string> expected{" Header file                  _" + f.path("dem.hdr")};
  ScriptedConsole header_echo;
  GridHeader as_read;
  read_grid_header(f.path("dem.hdr"), as_read);
  log_grid_header(header_echo, kParameterWindow, as_read);
  for (const std::string& l : header_echo.lines(kParameterWindow)) expected.push_back(l);
  expected.push_back(" Elevation      Grid          _" + f.path("dem.grd"));
  expected.push_back(" Upslope Area   Grid          _" + f.path("up.grd"));
  expected.push_back(" Flow Direction Grid          _" + f.path("dir.grd"));
  expected.push_back(" Flow Distance  Grid          _" + f.path("dist.grd"));
  expected.push_back(" Blue Lines     vector        _NON UTILIZZATO");
  // Both report lines name column 1, row 1 and its height 2.25, the lowest cell of the DEM.
  expected.push_back(" D8a - Final Cross Section cre_    1    1      2.25");
  expected.push_back(" pth - Final Cross Section cre_    1    1      2.25");
  EXPECT_EQ(con.lines(kParameterWindow), expected);

  const std::vector<std::string> main = con.lines(kMainWindow);
  ASSERT_GE(main.size(), 4u);
  // The scripted console's clock reads 12:00:00 at both start and end.
  EXPECT_EQ(main[0], " execution begins at 12:00:00");
  EXPECT_EQ(main[1], " ----- D8 classic      Algorithm ------------");
  EXPECT_EQ(main[2], "          0 row     -> Flow Direction D8 Classic ...");
  EXPECT_EQ(main[main.size() - 3], "  Double assignment ->         0      0.00%");
  EXPECT_EQ(main[main.size() - 2], " execution  ends  at 12:00:00");
}

TEST(FlowRoutingProgram, EveryAlgorithmGivesThePassesGrids) {
  Fixture f;
  const std::pair<const char*, int> codes[] = {{"d8f", kD8Facets}, {" DIN", kDInfinity}, {"Mul", kMultipleFlow}};
  for (auto [code, algorithm] : codes) {
    FlowRoutingState state;
    ScriptedConsole con({f.full_command("run.adr", code, true)});
    ASSERT_EQ(run(state, con), 0) << code;
    const Fixture::Grids g = f.direct(algorithm, 100.0f);
    EXPECT_EQ(f.grid("dir.grd"), g.direction) << code;
    EXPECT_EQ(f.grid("up.grd"), g.area) << code;
    EXPECT_EQ(f.grid("dist.grd"), g.distance) << code;
    const std::vector<std::string> echo = con.lines(kParameterWindow);
    // The echo ends with the vector, the weight written 20 wide with four decimals, the
    // rasterizing report, then two more lines.
    EXPECT_EQ(echo[echo.size() - 5], " Blue Lines     vector        _" + f.path("blue.vec")) << code;
    EXPECT_EQ(echo[echo.size() - 4], " Blue Lines     weight (m)    _            100.0000") << code;
    EXPECT_EQ(echo[echo.size() - 3], " ras - Final Cross Section cre_    1    1      2.25") << code;
  }
}

// A batch run hands the elevation grid's memory to the areas and the area grid's to the
// distances; on reliefs with NODATA holes and level cells (cycles of directions) its grids and
// report lines must still be those of the passes on grids of their own.
TEST(FlowRoutingProgram, BatchRunsGiveThePassesGridsOnReliefsWithHoles) {
  // Compares bit patterns so cells holding a NaN still compare equal, which float == would not
  // allow.
  auto bits = [](const std::vector<float>& v) {
    std::vector<std::uint32_t> b;
    for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
    return b;
  };
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    Fixture f;
    // Sizes vary with the seed: seed 1 gives 6 columns by 7 rows, seed 8 gives 10 by 3.
    const std::int64_t nc = 3 + seed * 3 % 17, nr = 2 + seed * 5 % 13;
    std::vector<float> z = test::rough_surface(nc, nr, seed, seed % 2 ? 3 : 8);
    // Every (4 + seed % 3)-th cell from index seed % 5 becomes NODATA: seed 1 blanks cells 1, 6,
    // 11 and so on.
    for (std::size_t i = seed % 5; i < z.size(); i += 4 + seed % 3) z[i] = test::ND;
    f.use_dem(nc, nr, z);
    for (const char* code : {"D8C", "D8F", "DIN", "MUL"}) {
      FlowRoutingState state;
      ScriptedConsole con({f.full_command("run.adr", code)});
      ASSERT_EQ(run(state, con), 0) << code << " seed " << seed;
      const Fixture::Grids g = f.direct(decode_algorithm(code));
      EXPECT_EQ(bits(f.grid("dir.grd")), bits(g.direction)) << code << " seed " << seed;
      EXPECT_EQ(bits(f.grid("up.grd")), bits(g.area)) << code << " seed " << seed;
      EXPECT_EQ(bits(f.grid("dist.grd")), bits(g.distance)) << code << " seed " << seed;
      const std::vector<std::string> report = con.lines(kParameterWindow);
      // The distance pass's report must appear somewhere in the run's log, not only as its last
      // line.
      EXPECT_NE(std::find(report.begin(), report.end(), g.distance_report), report.end()) << g.distance_report;
    }
  }
}

TEST(FlowRoutingProgram, FourLineCommandFileProducesOnlyTheArea) {
  Fixture f;
  FlowRoutingState state;
  ScriptedConsole con({f.command("short.adr", {f.path("dem.hdr"), f.path("dem.grd"), "MUL", f.path("out.old.grd")})});
  ASSERT_EQ(run(state, con), 0);
  EXPECT_EQ(f.grid("out.old.grd"), f.direct(kMultipleFlow).area);
  EXPECT_TRUE(fs::exists(f.path("out.hdr")));  // the first '.' of the name counts
  EXPECT_FALSE(fs::exists(f.path("dir.grd")));
  EXPECT_EQ(state.blue_line_weight, 0.0f);
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  EXPECT_EQ(std::vector<std::string>(echo.end() - 4, echo.end()),
            (std::vector<std::string>{" Flow Direction Grid          _NON PRODOTTO", " Flow Distance  Grid          _NON PRODOTTO",
                                      " Blue Lines     vector        _NON UTILIZZATO",
                                      " mfl - Final Cross Section cre_    1    1      2.25"}));
  EXPECT_EQ(con.lines(kMainWindow)[1], " ----- Multiple flow   Algorithm ------------");
}

// dem.area.grd takes dem.hdr as its header name, which is the input header's own name.
TEST(FlowRoutingProgram, AnOutputHeaderNamedLikeTheInputHeaderIsNotWritten) {
  Fixture f;
  const std::string original = "ncols 7\nnrows 5\nxllcorner 500\nyllcorner 200\ncellsize 10\n";
  write_text(f.path("dem.hdr"), original);
  FlowRoutingState state;
  ScriptedConsole con({f.command("same.adr", {f.path("dem.hdr"), f.path("dem.grd"), "D8C", f.path("dem.area.grd")})});
  ASSERT_EQ(run(state, con), 0);
  // The input header is left exactly as written.
  EXPECT_EQ(read_text(f.path("dem.hdr")), original);
  EXPECT_TRUE(fs::exists(f.path("dem.area.grd")));
}

TEST(FlowRoutingProgram, UnknownAlgorithmStopsBeforeAnyOutput) {
  Fixture f;
  for (const char* code : {"D8", "XYZ"}) {
    FlowRoutingState state;
    ScriptedConsole con({f.full_command("bad.adr", code)});
    EXPECT_EQ(run(state, con), 1);
    EXPECT_EQ(con.stopped->text, "Algorithm not known ");
    // The echo puts one blank before the code padded to ten characters, then lists the four known
    // codes.
    EXPECT_EQ(con.lines(kParameterWindow).back(), pad(code, 10).insert(0, " ") + " --  D8C D8F DIN MUL ");
    // The stop comes before any output file is opened.
    EXPECT_FALSE(fs::exists(f.path("up.grd")));
  }
}

TEST(FlowRoutingProgram, MissingFilesAndShortCommandFile) {
  Fixture f;
  struct Case {
    std::vector<std::string> lines;
    int status;
    std::string stop;
  };
  const Case cases[] = {
      {{f.path("none.hdr"), f.path("dem.grd"), "D8C", f.path("up.grd")}, 1,
       " -------- Error reading a file ---------------------------"},
      {{f.path("dem.hdr"), f.path("none.grd"), "D8C", f.path("up.grd")}, 1,
       " -------- Error reading a file ---------------------------"},
      {{f.path("dem.hdr"), f.path("dem.grd"), "D8C", f.path("up.grd"), "", "", f.path("none.vec")}, 1,
       " -------- Error reading a file ---------------------------"},
      {{f.path("dem.hdr"), f.path("dem.grd"), "D8C"}, 1,
       " -------- Error in the input command file ---------------------------"},
  };
  for (const Case& c : cases) {
    FlowRoutingState state;
    ScriptedConsole con({f.command("case.adr", c.lines)});
    EXPECT_EQ(run(state, con), c.status);
    EXPECT_EQ(con.stopped->text, c.stop);
  }
  // A header whose grid cannot be routed.
  GridHeader flat = f.header;
  // A zero cellsize is refused with a message naming the file and the field, before any output
  // exists.
  flat.cellsize = 0.0f;
  write_grid_header(f.path("flat.hdr"), flat);
  {
    FlowRoutingState state;
    ScriptedConsole con({f.command("flat.adr", {f.path("flat.hdr"), f.path("dem.grd"), "D8C", f.path("up.grd")})});
    EXPECT_EQ(run(state, con), 1);
    EXPECT_NE(con.stopped->text.find("flat.hdr': cellsize must be a number above 0"), std::string::npos)
        << con.stopped->text;
    EXPECT_FALSE(fs::exists(f.path("up.grd")));
  }
  // An elevation grid shorter than its header: the console's error, and no output grid.
  write_grid(f.path("short.grd"), std::vector<float>(f.dem.begin(), f.dem.begin() + 20));
  {
    FlowRoutingState state;
    // short.grd holds 20 of the 35 values the header asks for; reading it stops with a run-time
    // error before up.grd is created.
    ScriptedConsole con({f.command("short.adr", {f.path("dem.hdr"), f.path("short.grd"), "D8C", f.path("up.grd")})});
    EXPECT_EQ(run(state, con), 1);
    EXPECT_EQ(con.stopped->kind, StopKind::RunTime);
    EXPECT_FALSE(fs::exists(f.path("up.grd")));
  }
  // An output over the elevation grid is refused before anything is written.
  FlowRoutingState state;
  // Naming dem.grd as the upslope output stops the run and leaves the elevations untouched.
  ScriptedConsole con({f.command("over.adr", {f.path("dem.hdr"), f.path("dem.grd"), "D8C", f.path("dem.grd")})});
  EXPECT_EQ(run(state, con), 1);
  EXPECT_EQ(f.grid("dem.grd"), f.dem);
}

TEST(FlowRoutingProgram, DialogRunLeavesACommandFileThatReplaysIt) {
  Fixture f;
  FlowRoutingState state;
  ScriptedConsole con;
  // Info, the three input buttons, weight 25, D Infinite, the three output buttons, then Execute.
  // Each file button takes the next name from choose_files, and the last name answers the save
  // request after Execute.
  con.script_dialog({press(4), press(1005), press(1006), press(1007), set(1015, "25"), check(1019, true), press(1008),
                     press(1010), press(1012), press(1)});
  con.choose_files({f.path("dem.hdr"), f.path("dem.grd"), f.path("blue.vec"), f.path("up.grd"), f.path("dir.grd"),
                    f.path("dist.grd"), f.path("dialog.adr")});
  ASSERT_EQ(run(state, con), 0);
  // A dialog run keeps the windows open at the end.
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text,
            "Computes Upslope Area, Flow Path Distance and Flow Direction using one of four different algorithms");
  EXPECT_EQ(con.boxes[0].caption, "Upslope Area");
  EXPECT_EQ(con.file_requests.back().filter, "File Comandi              (*.adr)|*.adr|Tutti i File (*.*)|*.*||");
  EXPECT_EQ(con.file_requests[0].filter, "Header File               (*.hdr)|*.hdr|Tutti i File (*.*)|*.*||");
  // The saved lines use the program labels; the code is the radio's DIN and the weight is written
  // as F10.2, "     25.00".
  EXPECT_EQ(read_text(f.path("dialog.adr")), "Header File                  :" + f.path("dem.hdr") + "\n" +
                                             "Elevation      Grid File     :" + f.path("dem.grd") + "\n" +
                                             "Flow Direction algorithm     :DIN\n" +
                                             "Upslope Area   Grid File     :" + f.path("up.grd") + "\n" +
                                             "Flow Direction Grid File     :" + f.path("dir.grd") + "\n" +
                                             "Flow Distance  Grid File     :" + f.path("dist.grd") + "\n" +
                                             "Blueline Vector File         :" + f.path("blue.vec") + "\n" +
                                             "Blueline weight factor (m)   :     25.00\n");
  const Fixture::Grids g = f.direct(kDInfinity, 25.0f);
  EXPECT_EQ(f.grid("dist.grd"), g.distance);
  const std::string dialog_area = read_text(f.path("up.grd"));

  // The batch replay writes the same bytes.
  fs::remove(f.path("up.grd"));
  FlowRoutingState replay;
  // Replaying the saved file in batch must write the same bytes and the same echo.
  ScriptedConsole batch({f.path("dialog.adr")});
  ASSERT_EQ(run(replay, batch), 0);
  EXPECT_EQ(read_text(f.path("up.grd")), dialog_area);
  EXPECT_EQ(batch.lines(kParameterWindow), con.lines(kParameterWindow));
}

TEST(FlowRoutingProgram, RetryStartsTheDialogAgainFromItsDefaults) {
  Fixture f;
  FlowRoutingState state;
  ScriptedConsole con;
  // First run: no header chosen, so the compulsory-name box comes up; Retry.
  con.script_dialog({press(1006), set(1015, "5"), check(1021, true), press(1007), press(1)});
  con.script_dialog({press(1005), press(1008), press(1)});
  con.answer_boxes({kAnswerRetry});
  con.choose_files({f.path("dem.grd"), f.path("blue.vec"), f.path("dem.hdr"), f.path("up.grd"), f.path("retry.adr")});
  ASSERT_EQ(run(state, con), 0);
  // Retry runs the dialog a second time.
  EXPECT_EQ(con.dialogs_run, 2);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(con.boxes[0].caption, "Retry or Cancel?");
  const std::string adr = read_text(f.path("retry.adr"));
  EXPECT_NE(adr.find("Elevation      Grid File     :" + f.path("dem.grd") + "\n"), std::string::npos);  // kept
  EXPECT_NE(adr.find("Flow Direction algorithm     :D8C\n"), std::string::npos);                         // reset
  EXPECT_NE(adr.find("Blueline weight factor (m)   :    100.00\n"), std::string::npos);                  // reset
}

TEST(FlowRoutingProgram, CancelInTheBoxEndsWithoutACommandFile) {
  Fixture f;
  FlowRoutingState state;
  ScriptedConsole con;
  // Execute with nothing chosen brings up the box; Cancel ends with status 3 and asks for no
  // command file.
  con.script_dialog({press(1)});
  con.answer_boxes({kAnswerCancel});
  EXPECT_EQ(run(state, con), 3);
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  EXPECT_TRUE(con.file_requests.empty());
}

TEST(FlowRoutingProgram, LoadKeepsTheDialogsAlgorithmWhenTheCodeIsUnknown) {
  Fixture f;
  const std::string loaded = f.command("load.adr", {f.path("dem.hdr"), f.path("dem.grd"), "XYZ", f.path("up.grd"),
                                                    "", "", f.path("blue.vec"), "       7.5"});
  FlowRoutingState state;
  ScriptedConsole con;
  // D8 Facets is checked before Load, so the unknown loaded code keeps it.
  con.script_dialog({check(1020, true), press(3), press(1)});
  con.choose_files({loaded, f.path("saved.adr")});
  ASSERT_EQ(run(state, con), 0);
  // The loaded weight fills edit 1015 as "7.5" and the vector name fills edit 1004.
  EXPECT_EQ(con.last_dialog_texts[1015], "7.5");
  EXPECT_EQ(con.last_dialog_texts[1004], f.path("blue.vec"));
  const std::string adr = read_text(f.path("saved.adr"));
  EXPECT_NE(adr.find("Flow Direction algorithm     :D8F\n"), std::string::npos);
  // The weight is saved back in F10.2 form.
  EXPECT_NE(adr.find("Blueline weight factor (m)   :      7.50\n"), std::string::npos);
  // The run uses the loaded weight 7.5 with D8 facets.
  EXPECT_EQ(f.grid("up.grd"), f.direct(kD8Facets, 7.5f).area);
}

}  // namespace
}  // namespace hs::flow_routing
