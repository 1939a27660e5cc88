// The percent-reclass program end to end: batch runs from a command file, dialog runs through
// the scripted console, refusals, and random cases against a literal transcription.
#include "utilities/percent-reclass/percent_reclass_program.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "framework/atomic_file.hpp"
#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs::percent_reclass {
namespace {

namespace fs = std::filesystem;
using hs::testing::read_floats;
using hs::testing::write_floats;
// NODATA of the default header written in SetUp, and the value of the missing cell of kGrid.
constexpr float ND = -9999.0f;

// The rescaling written out once more, plainly and on its own, to check the program: each cell
// NODATA, clamped by comparing the value with the bounds, or (v - L) / ((H - L) / 100) worked
// in double and stored as a 32-bit real.
std::vector<float> literal_percent(const std::vector<float>& in, float nodata, float L, float H) {
  // Checks the NODATA test first, then the quotient, then the clamps, so a NODATA cell is never
  // clamped even when it lies beyond a bound.
  std::vector<float> out(in.size());
  // The step per percent in double. For example, with L 200 and H 700 the step is 5, so 450 gives
  // (450 - 200) / 5 = 50.
  double step = (static_cast<double>(H) - static_cast<double>(L)) / 100.0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    float v = in[i];
    if (v == nodata) {
      out[i] = nodata;
      continue;
    }
    // Computed before the clamps, so a value between the bounds is the double quotient rounded
    // once to float, and the clamps below only overwrite it.
    float p = static_cast<float>((static_cast<double>(v) - static_cast<double>(L)) / step);
    // A normal scale clamps at or below L to 0 and at or above H to 100; the comparisons are on
    // the value, not on p.
    if (H > L) {
      if (v <= L) p = 0.0f;
      else if (v >= H) p = 100.0f;
    } else {
      // Reversed scale, for example L 700 and H 200: the step is -5, so 450 gives -250 / -5 = 50,
      // 800 (at or above L) gives 0 and 100 (at or below H) gives 100.
      if (v >= L) p = 0.0f;
      else if (v <= H) p = 100.0f;
    }
    out[i] = p;
  }
  return out;
}

// Compares bit patterns, not float equality: 0.0 and -0.0 differ here, and two identical NaN cells
// match. The size test comes first, so memcmp never reads past the shorter vector.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

// Each test gets its own files through path(). SetUp writes a 3 x 2 header with NODATA -9999 and
// the six-cell grid kGrid, which later writes may replace.
class PercentReclassRun : public hs::testing::FileTest {
 public:
  void SetUp() override {
    write_header("run.hdr", 3, 2, ND);
    write_floats(path("in.grd"), kGrid);
  }
  void write_header(const std::string& name, int ncols, int nrows, float nodata) {
    GridHeader h = GridHeader::with_lsbfirst();
    h.ncols = ncols;
    h.nrows = nrows;
    h.xllcorner = 500.0f;
    h.yllcorner = 600.0f;
    h.cellsize = 10.0f;
    h.nodata_value = nodata;
    write_grid_header(path(name), h);
  }
  // Builds the five lines of a command file, in this order: header, input grid, 0 % value, 100 %
  // value, output grid. The two values are passed as raw text so that cases can give padding,
  // exponents or a NUL.
  std::string command(const std::string& low, const std::string& high, const std::string& input = "in.grd",
                      const std::string& output = "out.grd") const {
    return "Header                File   :" + path("run.hdr") + "\n" +
           "Primary Input  Grid   File   :" + path(input) + "\n" +
           "Input     Minimum value      :" + low + "\n" +
           "Input     Maximum value      :" + high + "\n" +
           "Output         Grid   File   :" + path(output) + "\n";
  }
  // Writes the command file and gives its path as the console's only argument. The console is kept
  // in con_, so the pointer handed back through con_out stays valid after the return. Each run
  // gets a fresh state that lives until run_shell returns.
  int run_batch(const std::string& text, ScriptedConsole*& con_out) {
    write("run.prc", text);
    con_ = std::make_unique<ScriptedConsole>(std::vector<std::string>{path("run.prc")});
    con_out = con_.get();
    PercentReclassState state;
    return run_shell(make_percent_reclass_program(state), *con_);
  }
  // The caller owns the console and scripts it beforehand; the state is fresh as in run_batch.
  int run_dialog(ScriptedConsole& con) {
    PercentReclassState state;
    return run_shell(make_percent_reclass_program(state), con);
  }

  // Valid range 100..900, which is what an Autoscale gives. The cells lie on both sides of the
  // usual bounds 200 and 700, so both clamps are exercised.
  const std::vector<float> kGrid = {100, 200, 450, ND, 700, 900};
  std::unique_ptr<ScriptedConsole> con_;
};

// The lines log_grid_header writes for the header in the file, produced on a console of its own so
// that they can be compared with a run's parameter window.
std::vector<std::string> header_echo(const std::string& header_path) {
  ScriptedConsole c;
  GridHeader h = GridHeader::with_lsbfirst();
  read_grid_header(header_path, h);
  log_grid_header(c, kParameterWindow, h);
  return c.lines(kParameterWindow);
}

TEST_F(PercentReclassRun, BatchRunWritesGridHeaderAndEcho) {
  ScriptedConsole* con;
  // The values are given padded, the way the program itself writes them.
  EXPECT_EQ(run_batch(command("     200.000", "     700.000"), con), 0);
  ASSERT_TRUE(con->stopped);
  EXPECT_EQ(con->stopped->kind, StopKind::Normal);
  EXPECT_EQ(con->stopped->text, "");  // no stop text
  EXPECT_EQ(con->exit_mode, ExitMode::Close);
  EXPECT_EQ(con->window_titles[kMainWindow], "Procedure Reclassify on Percent Basis");
  // Traced with bounds 200 and 700: 100 and 200 give 0, 450 gives 50, the NODATA cell stays, and
  // 700 and 900 give 100.
  EXPECT_EQ(read_floats(path("out.grd")), (std::vector<float>{0, 0, 50, ND, 100, 100}));
  // A batch run writes the output header too.
  EXPECT_EQ(read("out.hdr"), read("run.hdr"));

  // The header is read before its echo: the echo shows the run's own values.
  std::vector<std::string> want = {" Header                File   _" + path("run.hdr")};
  // The header's echo comes right after the header-name line and before the input-name line.
  for (const std::string& l : header_echo(path("run.hdr"))) want.push_back(l);
  want.push_back(" Primary Input  Grid   File   _" + path("in.grd"));
  want.push_back(" Input  Minimum value         _     200.000");
  want.push_back(" Input  Maximum value         _     700.000");
  want.push_back(" Output         Grid   File   _" + path("out.grd"));
  EXPECT_EQ(con->lines(kParameterWindow), want);
  // The second line holds ncols and 3.00, the geometry of run.hdr, which shows the echo was taken
  // after the header was read.
  EXPECT_NE(con->lines(kParameterWindow)[1].find("ncols"), std::string::npos);
  EXPECT_NE(con->lines(kParameterWindow)[1].find("3.00"), std::string::npos);

  const std::vector<std::string> main = con->lines(kMainWindow);
  // The third main-window line is counted but its text is not checked.
  ASSERT_EQ(main.size(), 3u);
  EXPECT_EQ(main[0], " execution begins at 12:00:00");
  EXPECT_EQ(main[1], " execution  ends  at 12:00:00");
}

TEST_F(PercentReclassRun, NodataOtherThanTheDefaultAndAReversedScale) {
  // NODATA -1: the -9999 cells are data (above the 0 % value of a reversed scale they give 0).
  write_header("run.hdr", 3, 2, -1.0f);
  // Traced with L 700 and H 200: -9999 (at or below H) gives 100, -1 stays NODATA, 450 gives 50,
  // 100 gives 100, and 700 and 2000 (at or above L) give 0.
  write_floats(path("in.grd"), std::vector<float>{-9999, -1, 450, 100, 700, 2000});
  ScriptedConsole* con;
  EXPECT_EQ(run_batch(command("700", "200"), con), 0);
  EXPECT_EQ(read_floats(path("out.grd")), (std::vector<float>{100, -1, 50, 100, 0, 0}));
}

TEST_F(PercentReclassRun, RandomCasesMatchALiteralTranscription) {
  // A fixed seed, so that a failing round repeats with the same grid and bounds.
  std::mt19937 rng(20261214);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int round = 0; round < 100; ++round) {
    const int ncols = 1 + pick(6), nrows = 1 + pick(5);
    // One round in three uses NODATA -1, so the -9999 of the pool is then ordinary data.
    const float nodata = pick(3) == 0 ? -1.0f : ND;
    // Bounds and values from a small pool, so that values often meet a bound or NODATA exactly;
    // the pool holds extreme reals too.
    const float pool[] = {-9999, -1, 0, 0.1f, 1, 12.5f, 200, 333.3f, 700, 1e6f, -3.4e38f, 3.4e38f, -1e-30f};
    std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
    // One value in three is drawn uniformly; the others come from the pool.
    auto value = [&] { return pick(3) == 0 ? any(rng) : pool[pick(13)]; };
    float low = value(), high = value();
    // For very large bounds, adding 1 rounds back to the same float, and the round is skipped
    // because the program refuses equal bounds.
    if (low == high) high = low + 1.0f;
    if (low == high) continue;  // too large to step by one
    std::vector<float> grid(static_cast<std::size_t>(ncols * nrows));
    for (float& v : grid) v = value();

    write_header("run.hdr", ncols, nrows, nodata);
    write_floats(path("in.grd"), grid);
    ScriptedConsole* con;
    // The bounds go through the command file as text, so the byte comparison below also checks
    // that they read back as the same floats.
    ASSERT_EQ(run_batch(command(shortest_real_text(low, 20), shortest_real_text(high, 20)), con), 0)
        << (con->stopped ? con->stopped->text : "");
    EXPECT_TRUE(same_bytes(read_floats(path("out.grd")), literal_percent(grid, nodata, low, high)))
        << "round " << round << " low " << low << " high " << high;
  }
}

TEST_F(PercentReclassRun, GridsOfManyBlocksStreamedOrAutoscaledMatchTheTranscription) {
  // Rows of 30000 cells go two to a block: five rows make three blocks, the last one short.
  const int ncols = 30000, nrows = 5;
  write_header("run.hdr", ncols, nrows, ND);
  std::vector<float> grid(static_cast<std::size_t>(ncols) * nrows);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-50.0f, 1050.0f);
  // About one cell in ten is NODATA. The values span -50..1050, so they fall beyond both bounds
  // 100 and 900.
  for (float& v : grid) v = rng() % 10 == 0 ? ND : u(rng);
  write_floats(path("in.grd"), grid);

  ScriptedConsole* con;
  ASSERT_EQ(run_batch(command("100", "900"), con), 0);
  EXPECT_TRUE(same_bytes(read_floats(path("out.grd")), literal_percent(grid, ND, 100, 900)));

  // The same grid run a second time through the dialog with the Autoscale script. The four chosen
  // files answer the header, input, output and command-file requests in order.
  ScriptedConsole dialog;
  dialog.script_dialog({press(1005), press(1006), press(5), press(1010), press(1)});
  dialog.choose_files({path("run.hdr"), path("in.grd"), path("auto.grd"), path("auto.prc")});
  ASSERT_EQ(run_dialog(dialog), 0);
  // The expected bounds are the minimum and maximum of the non-NODATA cells, starting from the
  // pair FLT_MAX and -FLT_MAX.
  float lo = FLT_MAX, hi = -FLT_MAX;
  for (float v : grid)
    if (v != ND) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_TRUE(same_bytes(read_floats(path("auto.grd")), literal_percent(grid, ND, lo, hi)));
}

TEST_F(PercentReclassRun, RefusedRunsWriteNothing) {
  // Five cells against the six that run.hdr declares.
  write_floats(path("short.grd"), std::vector<float>{1, 2, 3, 4, 5});
  struct Case {
    std::string name, command;
    StopKind kind;
    std::string text;  // the stop text, or a part of the run-time message
  };
  const std::string good_low = "     200.000", good_high = "     700.000";
  // Swaps the first line for the path of a header that does not exist and keeps the other four
  // lines.
  const std::string no_header = "Header                File   :" + path("none.hdr") + "\n" +
                                command(good_low, good_high).substr(command(good_low, good_high).find('\n') + 1);
  const Case cases[] = {
      {"equal values", command("5", "5"), StopKind::Error,
       " -------- Error: the 0 % value (5.) and the 100 % value (5.) must be two different finite numbers ---------"},
      {"both left at 0", command("0", "0"), StopKind::Error,
       " -------- Error: the 0 % value (0.) and the 100 % value (0.) must be two different finite numbers ---------"},
      {"short grid", command(good_low, good_high, "short.grd"), StopKind::RunTime, "is shorter than its header says"},
      {"missing grid", command(good_low, good_high, "none.grd"), StopKind::RunTime, "cannot open grid file"},
      {"output named as the input", command(good_low, good_high, "in.grd", "in.grd"), StopKind::Error,
       "is also an input of this run"},
      {"missing header", no_header, StopKind::Error, kErrorOpeningFile},
      {"four lines", command(good_low, good_high).substr(0, command(good_low, good_high).rfind("Output")),
       StopKind::Error, kErrorCommandFile},
      {"number too large", command("1e999", good_high), StopKind::RunTime, "line 3"},
      {"number with a NUL", command(good_low, good_high + '\0'), StopKind::RunTime,
       "line 4: a number: '     700.000\\0' is not a number"},
  };
  // Marker text is written before each case, so the checks show that a refused run leaves the
  // earlier outputs and the input untouched and leaves no temporary file.
  for (const Case& c : cases) {
    write("out.grd", "earlier grid");
    write("out.hdr", "earlier header");
    ScriptedConsole* con;
    EXPECT_EQ(run_batch(c.command, con), 1) << c.name;
    ASSERT_TRUE(con->stopped) << c.name;
    EXPECT_EQ(con->stopped->kind, c.kind) << c.name;
    EXPECT_NE(con->stopped->text.find(c.text), std::string::npos) << c.name << ": " << con->stopped->text;
    EXPECT_EQ(read("out.grd"), "earlier grid") << c.name;
    EXPECT_EQ(read("out.hdr"), "earlier header") << c.name;
    EXPECT_EQ(read_floats(path("in.grd")), kGrid) << c.name;
    EXPECT_EQ(live_temporary_files(), 0u) << c.name;
  }
}

TEST_F(PercentReclassRun, DialogRunWithAutoscaleWritesGridHeaderAndCommandFile) {
  ScriptedConsole con;
  con.script_dialog({press(1005), press(1006), press(5), press(1010), press(1)});
  con.choose_files({path("run.hdr"), path("in.grd"), path("out.grd"), path("run.prc")});
  EXPECT_EQ(run_dialog(con), 0);
  // A dialog run keeps its window open; the batch run above closes it.
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  // Autoscale filled both fields with the range of the valid cells, in free form.
  EXPECT_EQ(con.last_dialog_texts[1025], "100.");
  EXPECT_EQ(con.last_dialog_texts[1027], "900.");
  // Traced with L 100 and H 900, a step of 8: 200 gives 12.5, 450 gives 43.75, 700 gives 75 and
  // 900 gives 100.
  EXPECT_EQ(read_floats(path("out.grd")), (std::vector<float>{0, 12.5f, 43.75f, ND, 75, 100}));
  EXPECT_EQ(read("out.hdr"), read("run.hdr"));
  EXPECT_EQ(read("run.prc"), "Header                File   :" + path("run.hdr") + "\n" +
                                 "Primary Input  Grid   File   :" + path("in.grd") + "\n" +
                                 "Input     Minimum value      :     100.000\n" +
                                 "Input     Maximum value      :     900.000\n" +
                                 "Output         Grid   File   :" + path("out.grd") + "\n");
  // The file requests come in the order header, input grid, output grid, command file; the
  // captions are compared as they stand.
  EXPECT_EQ(con.file_requests[0].filter, file_dialog_filter("*.hdr", "Header File"));
  EXPECT_EQ(con.file_requests[1].filter, file_dialog_filter("*.grd", "Input Primary Grid"));
  EXPECT_EQ(con.file_requests[2].filter, file_dialog_filter("*.grd", "Output Grid File"));
  EXPECT_EQ(con.file_requests[3].filter, file_dialog_filter("*.prc", "File Comandi"));
}

TEST_F(PercentReclassRun, DialogSetUpAutoscaleWithoutAGridAndTypedValues) {
  ScriptedConsole con;
  // Autoscale without names does nothing; the set-up shows the values with two decimals.
  con.script_dialog({press(5), press(1)});
  // The retry answer lets the same run go on with the second script.
  con.answer_boxes({kAnswerRetry});
  // Values typed after an Autoscale are the ones used.
  con.script_dialog({press(1005), press(1006), press(5), set(1025, "200"), set(1027, "700"), press(1010), press(1)});
  con.choose_files({path("run.hdr"), path("in.grd"), path("out.grd"), path("run.prc")});
  EXPECT_EQ(run_dialog(con), 0);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(read_floats(path("out.grd")), (std::vector<float>{0, 0, 50, ND, 100, 100}));

  ScriptedConsole first;
  // A fresh console. The run ends with status 3, and the fields keep the set-up's two-decimal text
  // because the Autoscale had no names to load.
  first.script_dialog({press(5), press(1023)});
  EXPECT_EQ(run_dialog(first), 3);
  EXPECT_EQ(first.last_dialog_texts[1025], "0.00");
  EXPECT_EQ(first.last_dialog_texts[1027], "0.00");
}

TEST_F(PercentReclassRun, LoadShowsTheValuesAndNamesOfACommandFile) {
  write("loaded.prc", command("     200.000", "     700.000"));
  ScriptedConsole con;
  // The first chosen file answers the load request and the second the save request. After the load
  // the fields show the file's names and its values in free form.
  con.script_dialog({press(3), press(1)});
  con.choose_files({path("loaded.prc"), path("saved.prc")});
  EXPECT_EQ(run_dialog(con), 0);
  EXPECT_EQ(con.last_dialog_texts[1025], "200.");
  EXPECT_EQ(con.last_dialog_texts[1027], "700.");
  EXPECT_EQ(con.last_dialog_texts[1000], path("run.hdr"));
  EXPECT_EQ(con.last_dialog_texts[1003], path("in.grd"));
  EXPECT_EQ(con.last_dialog_texts[1011], path("out.grd"));
  EXPECT_EQ(read_floats(path("out.grd")), (std::vector<float>{0, 0, 50, ND, 100, 100}));
  // The command file saved after the load is byte for byte the one loaded.
  EXPECT_EQ(read("saved.prc"), read("loaded.prc"));
}

TEST_F(PercentReclassRun, AutoscaleOfAConstantGridIsRefusedWithBothValues) {
  // Every valid cell is 4, so the Autoscale gives equal bounds and the run is refused. No output
  // grid is written and no output header is created.
  write_floats(path("flat.grd"), std::vector<float>{4, 4, ND, 4, 4, 4});
  write("out.grd", "earlier grid");
  ScriptedConsole con;
  con.script_dialog({press(1005), press(1006), press(5), press(1010), press(1)});
  con.choose_files({path("run.hdr"), path("flat.grd"), path("out.grd"), path("run.prc")});
  EXPECT_EQ(run_dialog(con), 1);
  EXPECT_EQ(con.stopped->text,
            " -------- Error: the 0 % value (4.) and the 100 % value (4.) must be two different finite numbers ---------");
  EXPECT_EQ(read("out.grd"), "earlier grid");
  EXPECT_FALSE(fs::exists(path("out.hdr")));
}

TEST_F(PercentReclassRun, AnotherGridChosenAfterAnAutoscaleIsLoaded) {
  // Autoscale on the 3 x 2 grid, then a 2 x 2 grid of its own header: the run rescales the
  // second grid with the values the Autoscale gave.
  write_header("small.hdr", 2, 2, ND);
  write_floats(path("small.grd"), std::vector<float>{500, ND, 100, 300});
  ScriptedConsole con;
  // The header and grid are chosen again after the Autoscale. The six chosen files answer the
  // requests in order: two before the Autoscale, two after it, then the output and the command
  // file.
  con.script_dialog({press(1005), press(1006), press(5), press(1005), press(1006), press(1010), press(1)});
  con.choose_files({path("run.hdr"), path("in.grd"), path("small.hdr"), path("small.grd"), path("out.grd"),
                    path("run.prc")});
  EXPECT_EQ(run_dialog(con), 0);
  // Traced with the Autoscale's L 100 and H 900: 500 gives 50, 100 gives 0 and 300 gives 25. The
  // output header matches small.hdr, so the run read the second header instead of reusing the
  // first.
  EXPECT_EQ(read_floats(path("out.grd")), (std::vector<float>{50, ND, 0, 25}));
  EXPECT_EQ(read("out.hdr"), read("small.hdr"));
}

TEST_F(PercentReclassRun, CommandFileKeepsValuesThatF123WouldLose) {
  ScriptedConsole con;
  // With three decimals, as in the padded form, 0.0001 would come back as 0. The test reads the
  // file back and expects the exact floats.
  con.script_dialog({press(1005), press(1006), set(1025, "0.0001"), set(1027, "12345678912"), press(1010), press(1)});
  con.choose_files({path("run.hdr"), path("in.grd"), path("out.grd"), path("run.prc")});
  EXPECT_EQ(run_dialog(con), 0);
  // Read back, the command file gives the very values of the run.
  PercentReclassState back;
  // A second state read through a new program on the same console, so nothing is carried over from
  // the run.
  Program program = make_percent_reclass_program(back);
  RunContext ctx2(con, program);
  read_command_file(ctx2, path("run.prc"));
  EXPECT_EQ(back.low, 0.0001f);
  EXPECT_EQ(back.high, 12345678912.0f);
  const std::string text = read("run.prc");
  EXPECT_NE(text.find("Input     Minimum value      :"), std::string::npos);
}

}  // namespace
}  // namespace hs::percent_reclass
