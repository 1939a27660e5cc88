#include "simulation/tova-plot/tova_plot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/fields.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/line_source.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/hydrograph_plot.hpp"

namespace hs::tova {
namespace {

namespace fs = std::filesystem;

class TovaPlot : public hs::testing::FileTest {
 protected:
  // A SimulationFile of `records` records, direct discharge up to record `last_direct`.
  std::string simulation(int records, int last_direct) const {
    std::string s = "TOVA - Tovamodel " + std::string(58, '-') + "\n" +
                    "yr  m d  h m s       Qtot      Qdir      Qbas      Ptot      Pexc      Stor\n";
    for (int i = 0; i < records; ++i) {
      float qdir = i >= 1 && i <= last_direct ? 2.0f + i % 7 : 0.0f;
      float ptot = i >= 1 && i <= 12 ? 4.0f : 0.0f;
      long long h = i / 2;
      s += format("(I4,2(I2.2),I3.2,2I2.2,6F10.3)", {2026, 1, 2, h, (i % 2) * 30, 0, qdir + 0.5f, qdir, 0.5f, ptot,
                                                      ptot / 2, 100.0f}) + "\n";
    }
    return s;
  }
  static bool has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
};

TEST_F(TovaPlot, DialogRunReadsAndDrawsWithoutTextWindows) {
  write("run.sim", simulation(301, 100));
  ScriptedConsole con;
  con.script_dialog({press(2002), press(1002)});
  con.choose_files({path("run.sim")});
  EXPECT_EQ(tova_plot_main(con), 0);
  EXPECT_EQ(con.stopped->text, "");
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  EXPECT_TRUE(con.window_titles.empty());
  ASSERT_EQ(con.file_requests.size(), 1u);
  EXPECT_EQ(con.file_requests[0].title, "Open an Existing File");
  EXPECT_EQ(con.file_requests[0].filter, "TOVA Simulation Output Fi (*.sim)|*.sim|Tutti i File (*.*)|*.*||");
  EXPECT_EQ(con.last_dialog_texts[2001], path("run.sim"));

  // The same picture as the plot of the records, drawn offset by offset.
  SimulationRecords r = read_simulation_file(path("run.sim"));
  ASSERT_EQ(r.count(), 301);
  HydrographSeries s{r.qtot, r.qdir, r.qbas, r.ptot, r.pexc};
  RecordingGraphics expected;
  draw_hydrograph_plot(expected, s, plot_scales(s, 300, 0), DrawOrder::OffsetByOffset);
  EXPECT_EQ(con.recorded_graphics().calls(), expected.calls());
  EXPECT_TRUE(has(expected.calls(), "out_text(120)"));  // n = 1.2 x 100, ticks every 6
}

TEST_F(TovaPlot, PlottingIntervalsReplaceTheAutomaticRange) {
  write("run.sim", simulation(301, 100));
  struct Case { const char* typed; const char* last_label; const char* absent; } cases[] = {
      {"150", "out_text(144)", "out_text(150)"},  // n = 150, ticks every 12
      {"1000", "out_text(288)", "out_text(300)"}, // at most L = 300, ticks every 24
      {"-3", "out_text(120)", "out_text(126)"},   // negative: the automatic range
      {"x", "out_text(120)", "out_text(126)"},    // unreadable: stays 0
  };
  for (const Case& c : cases) {
    ScriptedConsole con;
    con.script_dialog({press(2002), set(2004, c.typed), press(1002)});
    con.choose_files({path("run.sim")});
    EXPECT_EQ(tova_plot_main(con), 0);
    EXPECT_TRUE(has(con.recorded_graphics().calls(), c.last_label)) << c.typed;
    EXPECT_FALSE(has(con.recorded_graphics().calls(), c.absent)) << c.typed;
  }
}

TEST_F(TovaPlot, CompulsoryNameRetryCancelAndOpenError) {
  write("run.sim", simulation(20, 10));
  {  // Execute without a file, Retry: the dialog comes back with "0"; a cancelled second
     // browse blanks the name again, so the box comes once more; Cancel there keeps the windows.
    ScriptedConsole con;
    con.script_dialog({set(2004, "5"), press(1002)});
    con.script_dialog({press(2002), press(2002), press(1002)});
    con.choose_files({path("run.sim"), ""});
    con.answer_boxes({kAnswerRetry, kAnswerCancel});
    EXPECT_EQ(tova_plot_main(con), 3);
    ASSERT_EQ(con.boxes.size(), 2u);
    EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
    EXPECT_EQ(con.boxes[0].caption, "Retry or Cancel?");
    EXPECT_EQ(con.last_dialog_texts[2004], "0");
    EXPECT_EQ(con.last_dialog_texts[2001], "");
    EXPECT_EQ(con.exit_mode, ExitMode::Keep);
    EXPECT_TRUE(con.recorded_graphics().calls().empty());
  }
  {  // The Cancel button closes the windows.
    ScriptedConsole con;
    con.script_dialog({press(1001)});
    EXPECT_EQ(tova_plot_main(con), 3);
    EXPECT_EQ(con.exit_mode, ExitMode::Close);
  }
  {  // A file that cannot be opened.
    ScriptedConsole con;
    con.script_dialog({press(2002), press(1002)});
    con.choose_files({path("missing.sim")});
    EXPECT_EQ(tova_plot_main(con), 1);
    EXPECT_EQ(con.stopped->text, kErrorOpeningSimulation);
    EXPECT_EQ(std::string(kErrorOpeningSimulation).size(), 59u);
  }
  {  // No template: the line on standard output, then the compulsory-name box.
    ScriptedConsole con;
    con.set_missing_template(true);
    EXPECT_EQ(tova_plot_main(con), 3);
    EXPECT_EQ(con.stdout_lines, (std::vector<std::string>{"Error: dialog not found"}));
    EXPECT_EQ(con.boxes.size(), 1u);
  }
}

// The time columns are never read: tova writes asterisks in the hours from 1000 hours on, and
// such a file is read whole. Short lines read their missing values as 0, a blank line is a
// record of zeros.
TEST_F(TovaPlot, ReadsHoursFromAThousandOnShortAndBlankLines) {
  write("odd.sim",
        "TOVA\r\nyr\r\n"
        "20260102 000000     0.300     0.000     0.300     0.000     0.000  3200.000\r\n"
        "20260102***0000  1235.800  1234.500     0.300     2.000     1.000  3199.000\r\n"
        "20260102 013000     1.000\r\n"
        "\r\n");
  SimulationRecords r = read_simulation_file(path("odd.sim"));
  ASSERT_EQ(r.count(), 4);
  EXPECT_EQ(r.qtot, (std::vector<float>{0.3f, 1235.8f, 1.0f, 0.0f}));
  EXPECT_EQ(r.qdir, (std::vector<float>{0.0f, 1234.5f, 0.0f, 0.0f}));
  EXPECT_EQ(r.ptot[1], 2.0f);
  EXPECT_EQ(r.stor, (std::vector<float>{3200.0f, 3199.0f, 0.0f, 0.0f}));
}

// A data line whose Qtot, Qdir, Qbas, Ptot, Pexc or Stor field does not read as a number
// (asterisks of a value too wide when written, letters, a NUL) ends the run with the run-time error
// of a failed read, naming the file and the line; nothing is drawn.
TEST_F(TovaPlot, AValueFieldThatIsNoNumberIsARunTimeError) {
  using namespace std::string_literals;
  const std::string fields[6] = {"     0.300", "     0.000", "     0.300", "     1.667", "     0.007", "  3144.060"};
  for (int column = 0; column < 6; ++column) {
    // A NUL is no blank: "0.30" and a NUL is no number. The message quotes the field whole, a
    // NUL in it shown as \0.
    const std::pair<std::string, std::string> bads[] = {{"**********", "**********"},
                                                        {"     abcde", "     abcde"},
                                                        {"     0.30\0"s, "     0.30\\0"},
                                                        {"\0    0.300"s, "\\0    0.300"}};
    for (const auto& [bad, shown] : bads) {
      std::string record = "20260102 002000";
      for (int k = 0; k < 6; ++k) record += k == column ? bad : fields[k];
      write("bad.sim", "h\nh\n20260102 000000     0.300     0.000     0.300     0.000     0.000  3200.000\n" + record +
                           "\n");
      const std::string which = std::to_string(column) + " " + bad;
      try {
        read_simulation_file(path("bad.sim"));
        ADD_FAILURE() << which;
      } catch (const Stop& s) {
        EXPECT_EQ(s.kind, StopKind::RunTime) << which;
        EXPECT_NE(s.text.find("simulation file '" + path("bad.sim") + "', line 4"), std::string::npos)
            << which << ": " << s.text;
        EXPECT_NE(s.text.find("line 4: '" + shown + "' is not a number"), std::string::npos) << which << ": " << s.text;
      }
      ScriptedConsole con;
      con.script_dialog({press(2002), press(1002)});
      con.choose_files({path("bad.sim")});
      EXPECT_EQ(tova_plot_main(con), 1) << which;
      EXPECT_TRUE(con.recorded_graphics().calls().empty()) << which;
    }
  }
}

TEST_F(TovaPlot, ShortFilesAndAFileOfHeadingsAlone) {
  write("short.sim", "only a heading\n");
  EXPECT_THROW(read_simulation_file(path("short.sim")), Stop);
  // Headings alone: no record; the plot still draws its frame.
  write("empty.sim", "h\nh\n");
  ScriptedConsole con;
  con.script_dialog({press(2002), press(1002)});
  con.choose_files({path("empty.sim")});
  EXPECT_EQ(tova_plot_main(con), 0);
  EXPECT_EQ(con.recorded_graphics().calls().back(), "close_unit(1,keep)");
}

// A file whose largest discharge or rain is beyond the plot's axes (10^10 and more, which only
// an exponent writes in ten columns) stops with a text naming it and the largest value the
// axes take, before anything is drawn.
TEST_F(TovaPlot, ValuesBeyondThePlotsAxesStopBeforeDrawing) {
  const std::string head = "h\nh\n20260102 000000     0.300     0.000     0.300     0.000     0.000  3200.000\n";
  struct Case { const char* record; const char* text; } cases[] = {
      {"20260102 003000     0.300     0.000      2e31     0.000     0.000  3200.000",
       " -------- The largest discharge to plot is 2E+31 m3/s, beyond the plot's axes (at most 9999998976.)"},
      {"20260102 003000     0.300     0.000     0.300     1E+10     0.000  3200.000",
       " -------- The largest rain to plot is 1E+10 mm, beyond the plot's axes (at most 9999998976.)"},
      // Ten nines read as the 32-bit real 1E+10.
      {"20260102 0030009999999999     0.000     0.300     0.000     0.000  3200.000",
       " -------- The largest discharge to plot is 1E+10 m3/s, beyond the plot's axes (at most 9999998976.)"},
  };
  for (const Case& c : cases) {
    write("big.sim", head + c.record + "\n");
    ScriptedConsole con;
    con.script_dialog({press(2002), press(1002)});
    con.choose_files({path("big.sim")});
    EXPECT_EQ(tova_plot_main(con), 1) << c.record;
    ASSERT_TRUE(con.stopped);
    EXPECT_EQ(con.stopped->text, c.text);
    EXPECT_TRUE(con.recorded_graphics().calls().empty()) << c.record;
  }
  // The bound the text names, 9,999,998,976 (the 32-bit real below 10^10), is plotted.
  write("big.sim", head + "20260102 0030009999998976     1.000     0.300     0.000     0.000  3200.000\n");
  ScriptedConsole con;
  con.script_dialog({press(2002), press(1002)});
  con.choose_files({path("big.sim")});
  EXPECT_EQ(tova_plot_main(con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(con.recorded_graphics().calls().back(), "close_unit(1,keep)");
}

}  // namespace
}  // namespace hs::tova

#include "framework/mutation_test_support.hpp"

namespace hs::tova {
namespace {

// The SimulationFile reader on thousands of damaged files: records or a clear stop.
TEST(SimulationMutations, RecordsOrAClearStop) {
  hs::testing::TempDir dir;
  std::string valid =
      "TOVA - Tovamodel ----------------------------------------------------------\n"
      "yr  m d  h m s       Qtot      Qdir      Qbas      Ptot      Pexc      Stor\n";
  for (int i = 0; i < 12; ++i)
    valid += "20260102 00" + fmt_i(i, 2, 2) + "00     0.300     0.000     0.300     1.667     0.007  3144.060\n";
  std::mt19937 rng(5);
  int read = 0;
  for (int i = 0; i < 3000; ++i) {
    hs::testing::write_text(dir.path("m.sim"), hs::testing::mutate(valid, rng));
    try {
      SimulationRecords r = read_simulation_file(dir.path("m.sim"));
      for (float v : r.qtot) EXPECT_TRUE(std::isfinite(v));
      for (float v : r.stor) EXPECT_TRUE(std::isfinite(v));
      ++read;
    } catch (const Stop& s) {
      EXPECT_FALSE(s.text.empty());
    }
  }
  EXPECT_GT(read, 300);
}

TEST_F(TovaPlot, ALineLongerThanAnyTextLineIsAReadErrorAndAnEndlessOneStops) {
  const std::string record = "20260102 000000     0.300     0.000     0.300     0.000     0.000  3200.000";
  auto failure = [](const std::string& file) {
    return hs::testing::run_time_error_text([&] { read_simulation_file(file); });
  };
  // A record padded to the longest line a reader takes still reads; one column more is no record.
  write("long.sim", "h\nh\n" + record + std::string(kMaxLineLength - record.size(), ' ') + "\r\n" + record +
                        std::string(kMaxLineLength - record.size() + 1, ' ') + "\r\n");
  EXPECT_NE(failure(path("long.sim")).find("simulation file '" + path("long.sim") + "', line 4: the line is longer than"),
            std::string::npos);
  write("heading.sim", std::string(kMaxLineLength + 1, '-') + "\nh\n" + record + "\n");
  EXPECT_NE(failure(path("heading.sim")).find("heading.sim', line 1: the line is longer than"), std::string::npos);

  // A device or a FIFO that never ends its line.
  hs::testing::FifoFeeder feeder(path("endless.sim"), "h\nh\n" + record, std::string(4096, ' '));
  EXPECT_NE(failure(feeder.path()).find("endless.sim', line 3: the line is longer than"), std::string::npos);
  EXPECT_FALSE(feeder.reached_cap());
}

}  // namespace
}  // namespace hs::tova
