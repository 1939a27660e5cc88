// The class-frequency program end to end: batch runs from a command file and dialog runs
// through the scripted console.
#include "utilities/class-frequency/class_frequency_program.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "utilities/class-frequency/frequency_output.hpp"

namespace hs::class_frequency {
namespace {

namespace fs = std::filesystem;
constexpr float ND = -9999.0f;

// 4 x 3 cells of 30 m, values 0 .. 100 with two NODATA cells: the automatic layout is
// 0 .. 104 by 4, so the two 100s get a class of their own.
const std::vector<float> kValues = {0, 37, 100, 50, ND, 4, 8, 99.5f, 100, 0, ND, 12};
const std::vector<float> kFilter = {1, 2, 3, 2.999f, 1, ND, 1, 0.5f, 2, 5, 1, 1};

class ClassFrequencyRun : public hs::testing::FileTest {
 public:
  using FileTest::path;
  using FileTest::write;

  void SetUp() override {
    write("run.hdr", "ncols 4\nnrows 3\nxllcorner 500\nyllcorner 800\ncellsize 30\nNODATA_value -9999\n");
    write_grid(path("dem.grd"), kValues);
    write_grid(path("filter.grd"), kFilter);
  }

  struct Command {
    std::string minimum = "       0.000", maximum = "       0.000", interval = "       0.000";
    std::string filter = "None", filter_minimum = "       0.000", filter_maximum = "       0.000";
    std::string legend = "Elevation (m)", percent = "         F";
  };
  std::string command_text(const Command& c) const {
    return "Header                File   :" + path("run.hdr") + "\n" +
           "Primary Input  Grid   File   :" + path("dem.grd") + "\n" +
           "Input  Minimum value         :" + c.minimum + "\n" + "Input  Maximum value         :" + c.maximum + "\n" +
           "Input Class interval         :" + c.interval + "\n" + "Filter  mask   Grid   File   :" + c.filter + "\n" +
           "Filter Minimum value         :" + c.filter_minimum + "\n" +
           "Filter Maximum value         :" + c.filter_maximum + "\n" +
           "Output         Text  Table   :" + path("table.txt") + "\n" +
           "Horizontal [X] axes Legend   :" + c.legend + "\n" + "Vertical percent scale       :" + c.percent + "\n";
  }
  std::string write_command(const std::string& text) {
    write("run.frq", text);
    return path("run.frq");
  }
  std::vector<std::string> table_lines() const {
    std::vector<std::string> lines;
    std::string t = read("table.txt");
    for (std::size_t p = 0; p < t.size();) {
      std::size_t e = t.find('\n', p);
      lines.push_back(t.substr(p, e - p));
      p = e + 1;
    }
    return lines;
  }
  // The echo of a batch run of command_text({}): the header is read only by the autoscale,
  // once the run has begun, so the echo shows the GridHeader's start values.
  std::vector<std::string> batch_echo() const {
    return {" Header                File   _" + path("run.hdr"),
            " ncols                        _        0.00",
            " nrows                        _        0.00",
            " xllcorner                    _        0.00",
            " yllcorner                    _        0.00",
            " cellsize                     _        0.00",
            " nodata_value                 _    -9999.00",
            " undef_value                  _    -8888.00",
            " byteorder                    _LSBFIRST  ",
            " Primary Input  Grid   File   _" + path("dem.grd"),
            " Input  Minimum value         _       0.000",
            " Input  Maximum value         _       0.000",
            " Input Class interval         _       0.000",
            " Output         Text  Table   _" + path("table.txt")};
  }
  // The echo of a header as log_grid_header writes it.
  std::vector<std::string> header_echo(const std::string& header_file) const {
    GridHeader h = GridHeader::with_lsbfirst();
    read_grid_header(header_file, h);
    ScriptedConsole c;
    log_grid_header(c, kParameterWindow, h);
    return c.lines(kParameterWindow);
  }
};

TEST_F(ClassFrequencyRun, BatchRunWritesTableEchoTimingAndHistogram) {
  ScriptedConsole con({write_command(command_text({}))});
  ClassFrequencyState state;
  ASSERT_EQ(run_shell(make_class_frequency_program(state), con), 0) << con.stopped->text;
  EXPECT_EQ(con.stopped->text, "");  // no stop text
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Procedure Frequency Distribution");
  EXPECT_EQ(con.lines(kMainWindow), (std::vector<std::string>{" execution begins at 12:00:00",
                                                             " execution  ends  at 12:00:00",
                                                             execution_time_line(0.0)}));

  EXPECT_EQ(con.lines(kParameterWindow), batch_echo());

  const std::vector<std::string> t = table_lines();
  ASSERT_EQ(t.size(), 1u + 26u + 2u);
  EXPECT_EQ(t[0], kTableHeading);
  EXPECT_EQ(t[1], "  0.000000  4.000000         2  0.001800  0.000000  0.000000  0.000000  0.000000");
  EXPECT_EQ(t[26], "  100.0000  104.0000         2  0.001800  200.0000  100.0000  100.0000  100.0000");
  EXPECT_EQ(t[28], "                            10  0.009000  410.5000  41.05000  0.000000  100.0000");
  EXPECT_EQ(state.layout.count, 36);
  EXPECT_FALSE(fs::exists(path("table.hdr")));

  const std::vector<std::string>& g = con.recorded_graphics().calls();
  EXPECT_EQ(g.front(), "open_unit(1,Frequency Distribution)");
  EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& c) { return c.rfind("rectangle_world(3", 0) == 0; }),
            26);
}

// With a FilterGrid the echo names it and its range (with ':'); only cells whose filter value
// lies in [1, 3) count: the filter's own NODATA and 3 do not.
TEST_F(ClassFrequencyRun, FilteredBatchRun) {
  Command c;
  c.filter = path("filter.grd");
  c.filter_minimum = "       1.000";
  c.filter_maximum = "       3.000";
  ScriptedConsole con({write_command(command_text(c))});
  ClassFrequencyState state;
  ASSERT_EQ(run_shell(make_class_frequency_program(state), con), 0) << con.stopped->text;
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  ASSERT_EQ(echo.size(), 1u + 8u + 4u + 3u + 1u);
  EXPECT_EQ(echo[13], " Filter  mask   Grid   File   _" + path("filter.grd"));
  EXPECT_EQ(echo[14], " Filter Minimum value         :       1.000");
  EXPECT_EQ(echo[15], " Filter Maximum value         :       3.000");
  // Counted: 0 (f 1), 37 (f 2), 50 (f 2.999), 8 (f 1), 100 (f 2), 12 (f 1).
  const std::vector<std::string> t = table_lines();
  EXPECT_EQ(t.back(), "                             6  0.005400  207.0000  34.50000  0.000000  100.0000");
}

// The autoscale reads the header after the begin line: a missing or unreadable header stops
// the run after the whole echo (of the start values) and that line, before any grid is read.
TEST_F(ClassFrequencyRun, HeaderIsReadAfterTheEchoAndTheBeginLine) {
  struct Case {
    const char* what;
    std::string header;  // empty: no header file
    std::string text_part;
  } cases[] = {
      {"missing header", "", kErrorOpeningFile},
      {"header without a number", "ncols four\nnrows 3\ncellsize 30\n", "run.hdr"},
  };
  for (const Case& c : cases) {
    SetUp();
    fs::remove(path("run.hdr"));
    fs::remove(path("dem.grd"));  // never reached
    if (!c.header.empty()) write("run.hdr", c.header);
    ScriptedConsole con({write_command(command_text({}))});
    ClassFrequencyState state;
    EXPECT_EQ(run_shell(make_class_frequency_program(state), con), 1) << c.what;
    ASSERT_TRUE(con.stopped) << c.what;
    EXPECT_NE(con.stopped->text.find(c.text_part), std::string::npos) << c.what << ": " << con.stopped->text;
    EXPECT_EQ(con.lines(kParameterWindow), batch_echo()) << c.what;
    EXPECT_EQ(con.lines(kMainWindow), std::vector<std::string>{" execution begins at 12:00:00"}) << c.what;
    EXPECT_FALSE(fs::exists(path("table.txt"))) << c.what;
  }
}

// Every run that stops leaves no table, and an earlier table stays as it was.
TEST_F(ClassFrequencyRun, BatchRunsThatStop) {
  struct Case {
    const char* what;
    std::function<std::string(ClassFrequencyRun&)> command;
    StopKind kind;
    std::string text_part;
  };
  auto with_filter = [](const char* name) {
    return [name](ClassFrequencyRun& t) {
      Command c;
      c.filter = t.path(name);
      c.filter_maximum = "      10.000";
      return t.command_text(c);
    };
  };
  const std::vector<Case> cases = {
      {"ten lines",
       [](ClassFrequencyRun& t) {
         std::string s = t.command_text({});
         return s.substr(0, s.rfind("Vertical"));
       },
       StopKind::Error, kErrorCommandFile},
      {"missing header",
       [](ClassFrequencyRun& t) {
         fs::remove(t.path("run.hdr"));
         return t.command_text({});
       },
       StopKind::Error, kErrorOpeningFile},
      {"missing primary grid",
       [](ClassFrequencyRun& t) {
         fs::remove(t.path("dem.grd"));
         return t.command_text({});
       },
       StopKind::RunTime, "dem.grd"},
      {"short primary grid",
       [](ClassFrequencyRun& t) {
         write_grid(t.path("dem.grd"), std::vector<float>(11, 1.0f));
         return t.command_text({});
       },
       StopKind::RunTime, "dem.grd"},
      {"missing filter", with_filter("nofilter.grd"), StopKind::Error, kErrorOpeningFile},
      {"short filter",
       [&](ClassFrequencyRun& t) {
         write_grid(t.path("short.grd"), std::vector<float>(5, 1.0f));
         return with_filter("short.grd")(t);
       },
       StopKind::RunTime, "short.grd"},
      {"table over the grid",
       [](ClassFrequencyRun& t) {
         std::string s = t.command_text({});
         s.replace(s.find(t.path("table.txt")), t.path("table.txt").size(), t.path("dem.grd"));
         return s;
       },
       StopKind::Error, "dem.grd"},
      {"table over the filter",
       [](ClassFrequencyRun& t) {
         Command c;
         c.filter = t.path("filter.grd");
         std::string s = t.command_text(c);
         s.replace(s.find(t.path("table.txt")), t.path("table.txt").size(), t.path("filter.grd"));
         return s;
       },
       StopKind::Error, "filter.grd"},
      {"bad header geometry",
       [](ClassFrequencyRun& t) {
         t.write("run.hdr", "ncols 0\nnrows 3\ncellsize 30\n");
         return t.command_text({});
       },
       StopKind::RunTime, "run.hdr"},
  };
  for (const Case& c : cases) {
    SetUp();
    write("table.txt", "earlier table\n");
    const std::string grid_before = read("dem.grd"), filter_before = read("filter.grd");
    ScriptedConsole con({write_command(c.command(*this))});
    ClassFrequencyState state;
    EXPECT_NE(run_shell(make_class_frequency_program(state), con), 0) << c.what;
    ASSERT_TRUE(con.stopped) << c.what;
    EXPECT_EQ(con.stopped->kind, c.kind) << c.what << ": " << con.stopped->text;
    EXPECT_NE(con.stopped->text.find(c.text_part), std::string::npos) << c.what << ": " << con.stopped->text;
    EXPECT_EQ(read("table.txt"), "earlier table\n") << c.what;
    EXPECT_EQ(read("filter.grd"), filter_before) << c.what;
    if (std::string(c.what) != "short primary grid" && std::string(c.what) != "missing primary grid") {
      EXPECT_EQ(read("dem.grd"), grid_before) << c.what;
    }
    EXPECT_TRUE(con.recorded_graphics().calls().empty()) << c.what;
    for (const auto& e : fs::directory_iterator(tmp.dir()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << c.what << e.path();
  }
}

// Command-file details: a blank filter name means no filter, the legend keeps 40 characters,
// the percent flag and a user layout are taken as written.
TEST_F(ClassFrequencyRun, CommandFileValues) {
  Command c;
  c.filter = "";
  c.legend = std::string(45, 'x');
  c.percent = "         T";
  c.minimum = "      -10.000";
  c.maximum = "     110.000";
  c.interval = "      20.000";
  ScriptedConsole con({write_command(command_text(c))});
  ClassFrequencyState state;
  ASSERT_EQ(run_shell(make_class_frequency_program(state), con), 0) << con.stopped->text;
  EXPECT_EQ(state.legend, std::string(40, 'x'));
  EXPECT_TRUE(state.percent_scale);
  EXPECT_FALSE(state.use_filter);
  EXPECT_EQ(state.layout.minimum, -10.0f);
  EXPECT_EQ(state.layout.count, 16);
  EXPECT_EQ(con.lines(kParameterWindow).size(), 1u + 8u + 4u + 1u);
  // 100 and 99.5 lie in [90, 110): the user's maximum is exclusive, but 100 is below it.
  EXPECT_EQ(table_lines()[6].substr(0, 30), "  90.00000  110.0000         3");
}

// Tables of small grids (cells of 30 m) worked out by hand: the class lines that matter, and
// the number of lines (heading, classes, rule, totals).
TEST_F(ClassFrequencyRun, TablesWorkedOutByHand) {
  struct Case {
    const char* what;
    std::vector<float> values;
    Command command;
    std::size_t lines;
    std::vector<std::pair<std::size_t, std::string>> want;
  };
  auto typed = [](const char* minimum, const char* maximum, const char* interval) {
    Command c;
    c.minimum = minimum;
    c.maximum = maximum;
    c.interval = interval;
    return c;
  };
  const std::vector<Case> cases = {
      // Two cells of 1.0: the classes start at 1.0 (1 / 2e-7 is 5,000,000 in 32 bits), and
      // class 1, 1.0 .. 1.00000024, holds both cells.
      {"two cells of 1.0", {1.0f, 1.0f, ND}, {}, 4,
       {{1, "  1.000000  1.000000         2  0.001800  2.000000  1.000000  1.000000  1.000000"}}},
      // 0 .. 77 by 0.5 has 164 classes: 0 .. 100 by 4 instead; 76.5 and 77.5 both in 76 .. 80.
      {"too many classes", {76.5f, 77.5f, 10.0f}, typed("0", "77", "0.5"), 23,
       {{3, "  8.000000  12.00000         1  0.000900  10.00000  10.00000  10.00000  10.00000"},
        {20, "  76.00000  80.00000         2  0.001800  154.0000  77.00000  76.50000  77.50000"},
        {22, "                             3  0.002700  164.0000  54.66667  10.00000  77.50000"}}},
      // The bound of class 6: 5 x 43.2 rounds to 216 in 32 bits, 216 - 212.71 = 3.289993.
      {"32-bit bounds", {-212.0f, 0.5f, ND}, typed("-212.71", "1774.49", "43.2"), 8,
       {{1, " -212.7100 -169.5100         1  0.000900 -212.0000 -212.0000 -212.0000 -212.0000"},
        {5, " -39.91000  3.289993         1  0.000900  0.500000  0.500000  0.500000  0.500000"}}},
      // -6 .. 44 by 2 would leave -7.3 out: the classes start at -8 and reach 44.
      {"classes around the values", {-7.3f, 42.7f, 10.0f}, {}, 29,
       {{1, " -8.000000 -6.000000         1  0.000900 -7.300000 -7.300000 -7.300000 -7.300000"},
        {10, "  10.00000  12.00000         1  0.000900  10.00000  10.00000  10.00000  10.00000"},
        {26, "  42.00000  44.00000         1  0.000900  42.70000  42.70000  42.70000  42.70000"}}},
      // Values beyond the start values of the extremes (1.0e9 and -1.0e9). 2e9 .. 3e9: the
      // interval 4e7, 25 of them from 2e9 end at 3e9, which the maximum must pass: 26, so
      // 3e9 has class 26. A filled class shows its own extremes, an empty one the start values.
      {"values above 1e9", {2e9f, 3e9f}, {}, 29,
       {{1, "0.2000E+100.2040E+10         1  0.0009000.2000E+100.2000E+100.2000E+100.2000E+10"},
        {2, "0.2040E+100.2080E+10         0  0.000000  0.000000  0.0000000.1000E+10-.1000E+10"},
        {26, "0.3000E+100.3040E+10         1  0.0009000.3000E+100.3000E+100.3000E+100.3000E+10"},
        {28, "                             2  0.0018000.5000E+100.2500E+100.2000E+100.3000E+10"}}},
      {"values below -1e9", {-3e9f, -2e9f, ND}, {}, 29,
       {{1, "-.3000E+10-.2960E+10         1  0.000900-.3000E+10-.3000E+10-.3000E+10-.3000E+10"},
        {26, "-.2000E+10-.1960E+10         1  0.000900-.2000E+10-.2000E+10-.2000E+10-.2000E+10"},
        {28, "                             2  0.001800-.5000E+10-.2500E+10-.3000E+10-.2000E+10"}}},
  };
  for (const Case& c : cases) {
    SetUp();
    write_grid(path("dem.grd"), c.values);
    write("run.hdr", "ncols " + std::to_string(c.values.size()) + "\nnrows 1\ncellsize 30\nNODATA_value -9999\n");
    ScriptedConsole con({write_command(command_text(c.command))});
    ClassFrequencyState state;
    ASSERT_EQ(run_shell(make_class_frequency_program(state), con), 0) << c.what << ": " << con.stopped->text;
    const std::vector<std::string> t = table_lines();
    ASSERT_EQ(t.size(), c.lines) << c.what;
    for (const auto& [line, text] : c.want) EXPECT_EQ(t[line], text) << c.what << ", line " << line;
  }
}

// Runs f in a child process whose processor time is bounded, so that an endless loop ends
// the child (SIGXCPU) instead of hanging the suite. True when the child ended by itself.
bool ends_in_bounded_child(const std::function<void()>& f) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit cpu{20, 20}, core{0, 0};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_CORE, &core);
    f();
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Grids holding values at the limits of 32-bit reals (3.4028235e38 is "no data" to other
// tools) under a header whose NODATA is -9999. Where no class layout with every bound below
// the largest 32-bit real can be made, the run ends with a message that names the values or
// the layout typed; where one can be made (typed by the user), it writes its table; every run
// ends.
TEST_F(ClassFrequencyRun, ValuesAtTheLimitsOfThe32BitRealsEndTheRun) {
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    const char* what;
    std::vector<float> values;
    Command command;
    std::string stop_part;  // empty: the run writes its table
    std::string last_table_line;
  };
  Command typed;
  typed.minimum = "       0.000";
  typed.maximum = "     100.000";
  typed.interval = "      10.000";
  Command huge;  // 3e38 classes of 1: 25 wider ones would reach 5e38
  huge.minimum = "       0.000";
  huge.maximum = "       3E+38";
  huge.interval = "       1.000";
  Command topmost;  // 14 classes of 1e37 from 3e38: class 6 would start at 3.5e38
  topmost.minimum = "       3E+38";
  topmost.maximum = "3.4028235E+38";
  topmost.interval = "       1E+37";
  Command two_wide;  // 11 classes of 3e38 from 0: class 2 ends, and class 3 starts, at 6e38
  two_wide.minimum = "       0.000";
  two_wide.maximum = "      3.4E+38";
  two_wide.interval = "       3E+38";
  const std::vector<Case> cases = {
      {"typed layout with bounds beyond the largest", {3.402e38f}, topmost,
       " -------- Error: the class layout 3E+38 .. 3.4028235E+38 by 1E+37 leaves no room for classes below the largest "
       "32-bit real ---------",
       ""},
      // 35 classes of 2e37 from -3.4e38: class 18 would end, and class 19 start, at 3.6e38.
      {"a bound beyond the largest", {-3.4e38f, 1, ND}, {},
       " -------- Error: the grid values from -3.4E+38 to 1. leave no room for classes below the largest "
       "32-bit real: is the NODATA value (-9999.) right? ---------",
       ""},
      {"largest", {5, kMax, 7, ND}, {},
       " -------- Error: the grid values from 5. to 3.4028235E+38 leave no room for classes below the largest "
       "32-bit real: is the NODATA value (-9999.) right? ---------",
       ""},
      {"smallest", {5, -kMax, 7, ND}, {},
       " -------- Error: the grid values from -3.4028235E+38 to 7. leave no room for classes below the largest "
       "32-bit real: is the NODATA value (-9999.) right? ---------",
       ""},
      {"both", {kMax, -kMax, ND, 1}, {}, "the grid values from -3.4028235E+38 to 3.4028235E+38", ""},
      {"only the largest", {kMax, kMax}, {}, "the grid values from 3.4028235E+38 to 3.4028235E+38", ""},
      {"typed layout", {5, kMax, 7, ND}, typed, "",
       "                             2  0.001800  12.00000  6.000000  5.000000  7.000000"},
      {"typed layout with a value in a class that ends beyond the largest", {1, 3.1e38f, ND}, two_wide,
       " -------- Error: the class layout 0. .. 3.4E+38 by 3E+38 leaves no room for classes below the largest "
       "32-bit real ---------",
       ""},
      // The same layout: the classes from 3 on start beyond the largest 32-bit real, but no
      // value reaches them.
      {"typed layout with values in a class below the largest", {1, 2, ND}, two_wide, "",
       "                             2  0.001800  3.000000  1.500000  1.000000  2.000000"},
      {"values up to 3.3e38", {1, 3.3e38f, ND}, {},
       " -------- Error: the grid values from 1. to 3.3E+38 leave no room for classes below the largest "
       "32-bit real: is the NODATA value (-9999.) right? ---------",
       ""},
      {"typed layout too wide", {5, 7}, huge,
       " -------- Error: the class layout 0. .. 3E+38 by 1. has too many classes, and 25 wider ones reach beyond the "
       "largest 32-bit real ---------",
       ""},
  };
  for (const Case& c : cases) {
    SetUp();
    write_grid(path("dem.grd"), c.values);
    write("run.hdr", "ncols " + std::to_string(c.values.size()) + "\nnrows 1\ncellsize 30\nNODATA_value -9999\n");
    fs::remove(path("table.txt"));
    const std::string command = write_command(command_text(c.command));
    auto run = [&] {
      ScriptedConsole con({command});
      ClassFrequencyState state;
      const int status = run_shell(make_class_frequency_program(state), con);
      return std::pair(status, con.stopped);
    };
    ASSERT_TRUE(ends_in_bounded_child([&] { run(); })) << c.what;
    const auto [status, stopped] = run();
    ASSERT_TRUE(stopped) << c.what;
    if (c.stop_part.empty()) {
      EXPECT_EQ(status, 0) << c.what << ": " << stopped->text;
      EXPECT_EQ(table_lines().back(), c.last_table_line) << c.what;
    } else {
      EXPECT_EQ(status, 1) << c.what;
      EXPECT_EQ(stopped->kind, StopKind::Error) << c.what;
      EXPECT_NE(stopped->text.find(c.stop_part), std::string::npos) << c.what << ": " << stopped->text;
      EXPECT_FALSE(fs::exists(path("table.txt"))) << c.what;
    }
  }
}

// A typed layout whose only bounds beyond the largest 32-bit real belong to the ten classes
// above its maximum, which no value enters: 0 .. 2e38 by 2e37 has 20 classes, and from class
// 19 on they start at 3.6e38 or beyond. The values 1 and 2 fill class 1, 0 .. 2e37, and the
// table shows that class alone.
TEST_F(ClassFrequencyRun, ATypedLayoutRunsWhenOnlyClassesWithoutValuesPassTheLargestReal) {
  write_grid(path("dem.grd"), std::vector<float>{1, 2});
  write("run.hdr", "ncols 2\nnrows 1\ncellsize 30\nNODATA_value -9999\n");
  Command c;
  c.minimum = "       0.000";
  c.maximum = "       2E+38";
  c.interval = "       2E+37";
  ScriptedConsole con({write_command(command_text(c))});
  ClassFrequencyState state;
  EXPECT_EQ(run_shell(make_class_frequency_program(state), con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(read("table.txt"),
            "  MinVal    MaxVal   Frequency Area(km2)  Sum       Mean      Min       Max\n"
            "  0.0000000.2000E+38         2  0.001800  3.000000  1.500000  1.000000  2.000000\n" +
                std::string(80, '-') + "\n" +
                "                             2  0.001800  3.000000  1.500000  1.000000  2.000000\n");
}

// Class sums are added in double but shown as 32-bit reals: a class, or the totals line, whose
// sum lies beyond the largest 32-bit real stops the run (the lowest such class named, counted
// from 1 as in the table) before the table is written; sums that fit give their table.
TEST_F(ClassFrequencyRun, SumsBeyondTheLargest32BitRealStopTheRun) {
  struct Case {
    const char* what;
    std::vector<float> values;
    const char *minimum, *maximum;
    std::string stop;  // empty: the run writes its table
  };
  // Classes of 1e38 from 0 (class 2 is 1e38 .. 2e38, class 3 2e38 .. 3e38), or from -3.3e38
  // (class 3 is -1.3e38 .. -0.3e38).
  const std::vector<Case> cases = {
      {"four cells of 1e38", {1e38f, 1e38f, 1e38f, 1e38f}, "       0.000", "     3.3E+38",
       " -------- Error: the sum of class 2 lies beyond the largest 32-bit real ---------"},
      {"four cells of -1e38", {-1e38f, -1e38f, -1e38f, -1e38f}, "     -3.3E+38", "       0.000",
       " -------- Error: the sum of class 3 lies beyond the largest 32-bit real ---------"},
      {"two classes beyond", {2.2e38f, 1.2e38f, 2.2e38f, 1.2e38f, 1.2e38f}, "       0.000", "     3.3E+38",
       " -------- Error: the sum of class 2 lies beyond the largest 32-bit real ---------"},
      {"classes that fit, a total that does not", {1.5e38f, 2.5e38f}, "       0.000", "     3.3E+38",
       " -------- Error: the sum of all classes lies beyond the largest 32-bit real ---------"},
      {"four cells of 1e37", {1e37f, 1e37f, 1e37f, 1e37f}, "       0.000", "     3.3E+38", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    write_grid(path("dem.grd"), c.values);
    write("run.hdr", "ncols " + std::to_string(c.values.size()) + "\nnrows 1\ncellsize 30\nNODATA_value -9999\n");
    write("table.txt", "earlier table\n");
    Command command;
    command.minimum = c.minimum;
    command.maximum = c.maximum;
    command.interval = "       1E+38";
    ScriptedConsole con({write_command(command_text(command))});
    ClassFrequencyState state;
    const int status = run_shell(make_class_frequency_program(state), con);
    ASSERT_TRUE(con.stopped);
    if (c.stop.empty()) {
      EXPECT_EQ(status, 0) << con.stopped->text;
      EXPECT_EQ(read("table.txt"),
                "  MinVal    MaxVal   Frequency Area(km2)  Sum       Mean      Min       Max\n"
                "  0.0000000.1000E+39         4  0.0036000.4000E+380.1000E+380.1000E+380.1000E+38\n" +
                    std::string(80, '-') + "\n" +
                    "                             4  0.0036000.4000E+380.1000E+380.1000E+380.1000E+38\n");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(con.stopped->kind, StopKind::Error);
      EXPECT_EQ(con.stopped->text, c.stop);
      EXPECT_EQ(read("table.txt"), "earlier table\n");
      EXPECT_TRUE(con.recorded_graphics().calls().empty());
    }
  }
}

// ---- dialog runs --------------------------------------------------------------------------------

TEST_F(ClassFrequencyRun, DialogSetUpAndCancel) {
  ScriptedConsole con;
  con.script_dialog({press(4), press(1023)});
  ClassFrequencyState state;
  EXPECT_EQ(run_shell(make_class_frequency_program(state), con), 3);
  EXPECT_EQ(con.last_dialog_texts[kClassMinimumEdit], "0.00");
  EXPECT_EQ(con.last_dialog_texts[kClassMaximumEdit], "0.00");
  EXPECT_EQ(con.last_dialog_texts[kClassIntervalEdit], "0.00");
  EXPECT_EQ(con.last_dialog_texts[kFilterMinimumEdit], " ");
  EXPECT_EQ(con.last_dialog_texts[kFilterMaximumEdit], " ");
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Frequency Distribution of pixels in a Grid");
  EXPECT_EQ(con.boxes[0].caption, "Frequency Distribution");
}

// Browse, Autoscale (fills the three edits), legend and percent, Execute, forced save: the
// command file replays the run, and the run uses the grid read at the click even though the
// grid name changed after it.
TEST_F(ClassFrequencyRun, DialogRunWithAutoscale) {
  write_grid(path("other.grd"), std::vector<float>(12, 5.0f));
  ScriptedConsole con;
  con.choose_files({path("run.hdr"), path("dem.grd"), path("table.txt"), path("other.grd"), path("run.frq")});
  con.script_dialog({press(1005), press(1006), press(1010), press(kAutoscaleButton), set(kLegendEdit, "Quota"),
                     check(kPercentCheck, true), press(1006), press(1)});
  ClassFrequencyState state;
  ASSERT_EQ(run_shell(make_class_frequency_program(state), con), 0) << con.stopped->text;
  EXPECT_EQ(con.last_dialog_texts[1000], path("run.hdr"));
  // The echo shows the header read at the click.
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  const std::vector<std::string> header = header_echo(path("run.hdr"));
  ASSERT_GE(echo.size(), 1u + header.size());
  EXPECT_EQ(std::vector<std::string>(echo.begin() + 1, echo.begin() + 1 + static_cast<std::ptrdiff_t>(header.size())),
            header);
  EXPECT_EQ(header[0], " ncols                        _        4.00");
  EXPECT_EQ(con.last_dialog_texts[kClassMinimumEdit], free_form(0.0f));
  EXPECT_EQ(con.last_dialog_texts[kClassMaximumEdit], free_form(104.0f));
  EXPECT_EQ(con.last_dialog_texts[kClassIntervalEdit], free_form(4.0f));
  ASSERT_GE(con.file_requests.size(), 5u);
  EXPECT_NE(con.file_requests[2].filter.find("Output text Table         (*.txt)"), std::string::npos);
  EXPECT_EQ(read("run.frq"), "Header                File   :" + path("run.hdr") + "\n" +
                                 "Primary Input  Grid   File   :" + path("other.grd") + "\n" +
                                 "Input  Minimum value         :       0.000\n"
                                 "Input  Maximum value         :     104.000\n"
                                 "Input Class interval         :       4.000\n"
                                 "Filter  mask   Grid   File   :\n"
                                 "Filter Minimum value         :       0.000\n"
                                 "Filter Maximum value         :       0.000\n"
                                 "Output         Text  Table   :" +
                                 path("table.txt") + "\n" +
                                 "Horizontal [X] axes Legend   :Quota\n"
                                 "Vertical percent scale       :         T\n");
  // The grid of the click, not other.grd's constant 5.
  EXPECT_EQ(table_lines().back(), "                            10  0.009000  410.5000  41.05000  0.000000  100.0000");
  const auto& g = con.recorded_graphics().calls();
  EXPECT_NE(std::find(g.begin(), g.end(), "out_text(      % )"), g.end());
}

// Dialog runs that differ in one step.
TEST_F(ClassFrequencyRun, DialogRuns) {
  struct Case {
    const char* what;
    std::vector<ScriptStep> steps;
    int status;
    std::string last_table_line;  // empty: no table
    std::string stop_part;
  };
  const std::vector<ScriptStep> files = {press(1005), press(1006), press(1010)};
  auto with = [&](std::vector<ScriptStep> more) {
    std::vector<ScriptStep> s = files;
    s.insert(s.end(), more.begin(), more.end());
    s.push_back(press(1));
    return s;
  };
  const std::vector<Case> cases = {
      // No click: the layout is made at Execute from the defaults.
      {"no click", with({}), 0, "                            10  0.009000  410.5000  41.05000  0.000000  100.0000", ""},
      // An interval typed after the click keeps the click's 36 classes: 70 and above count nowhere.
      {"interval after the click", with({press(kAutoscaleButton), set(kClassIntervalEdit, "2")}), 0,
       "                             7  0.006300  111.0000  15.85714  0.000000  50.00000", ""},
      {"interval zero after the click", with({press(kAutoscaleButton), set(kClassIntervalEdit, "0")}), 1, "",
       kIntervalNotPositive},
      // A filter browsed, range left at 0 .. 0: nothing counts.
      {"filter with empty range", with({press(1008)}), 0,
       "                             0  0.000000  0.000000  0.0000000.1000E+10-.1000E+10", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    fs::remove(path("table.txt"));
    ScriptedConsole con;
    std::vector<std::string> answers = {path("run.hdr"), path("dem.grd"), path("table.txt")};
    if (std::string(c.what).find("filter") != std::string::npos) answers.push_back(path("filter.grd"));
    answers.push_back(path("run.frq"));
    con.choose_files(answers);
    con.script_dialog(c.steps);
    ClassFrequencyState state;
    EXPECT_EQ(run_shell(make_class_frequency_program(state), con), c.status) << c.what;
    if (c.last_table_line.empty()) {
      EXPECT_FALSE(fs::exists(path("table.txt"))) << c.what;
      EXPECT_EQ(con.stopped->text, c.stop_part) << c.what;
      EXPECT_EQ(con.stopped->text.size(), 67u);
    } else {
      EXPECT_EQ(table_lines().back(), c.last_table_line) << c.what;
    }
  }
}

// A cancelled header browse blanks the name but leaves the edit showing the old one; the
// compulsory-name box then follows Execute.
TEST_F(ClassFrequencyRun, CancelledHeaderBrowseLeavesTheEditAndAsksForTheName) {
  ScriptedConsole con;
  con.choose_files({path("run.hdr"), path("dem.grd"), path("table.txt"), ""});
  con.script_dialog({press(1005), press(1006), press(1010), press(1005), press(1)});
  con.answer_boxes({kAnswerCancel});
  ClassFrequencyState state;
  EXPECT_EQ(run_shell(make_class_frequency_program(state), con), 3);
  EXPECT_EQ(con.last_dialog_texts[1000], path("run.hdr"));
  EXPECT_EQ(state.header_name, "");
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
}

// A small interval typed in the dialog is written so that the command file replays it
// (not as 0.000, which would lay the classes out anew).
TEST_F(ClassFrequencyRun, SmallIntervalReplays) {
  ScriptedConsole con;
  con.choose_files({path("run.hdr"), path("dem.grd"), path("table.txt"), path("run.frq")});
  con.script_dialog({press(1005), press(1006), press(1010), set(kClassMinimumEdit, "0"),
                     set(kClassMaximumEdit, "0.01"), set(kClassIntervalEdit, "0.0004"), press(1)});
  ClassFrequencyState state;
  ASSERT_EQ(run_shell(make_class_frequency_program(state), con), 0) << con.stopped->text;
  const std::string table = read("table.txt");
  ScriptedConsole replay({path("run.frq")});
  ClassFrequencyState again;
  ASSERT_EQ(run_shell(make_class_frequency_program(again), replay), 0) << replay.stopped->text;
  EXPECT_EQ(again.layout.interval, 0.0004f);
  EXPECT_EQ(again.layout.count, 35);
  EXPECT_EQ(read("table.txt"), table);
}

// Autoscale with a missing file does nothing; Load shows the command file's values.
TEST_F(ClassFrequencyRun, AutoscaleWithoutFilesAndLoad) {
  Command c;
  c.minimum = "     -10.000";
  c.maximum = "     110.000";
  c.interval = "      20.000";
  c.filter_minimum = "       1.000";
  c.filter_maximum = "       3.000";
  c.percent = "         T";
  write_command(command_text(c));
  ScriptedConsole con;
  con.choose_files({path("nothing.grd"), path("run.frq")});
  con.script_dialog({press(1006), press(kAutoscaleButton), press(3), press(1023)});
  ClassFrequencyState state;
  EXPECT_EQ(run_shell(make_class_frequency_program(state), con), 3);
  EXPECT_FALSE(state.autoscale_done);
  EXPECT_EQ(con.last_dialog_texts[kClassMinimumEdit], free_form(-10.0f));
  EXPECT_EQ(con.last_dialog_texts[kClassMaximumEdit], free_form(110.0f));
  EXPECT_EQ(con.last_dialog_texts[kClassIntervalEdit], free_form(20.0f));
  EXPECT_EQ(con.last_dialog_texts[kFilterMinimumEdit], free_form(1.0f));
  EXPECT_EQ(con.last_dialog_texts[kLegendEdit], "Elevation (m)");
  EXPECT_EQ(con.last_dialog_texts[1003], path("dem.grd"));
  EXPECT_TRUE(state.percent_scale);
  EXPECT_FALSE(state.use_filter);  // Load leaves it
}

}  // namespace
}  // namespace hs::class_frequency
