// tova end to end: batch runs from a command file and dialog runs through the scripted console.
#include "simulation/tova/tova_program.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/literal_model_test_support.hpp"

namespace hs::tova {
namespace {

namespace fs = std::filesystem;

// The fixture's basin: 4 x 3 cells of 25 m, curve numbers (one NODATA, one 0) and routing
// times in hours, and its recorded rain of eight half-hour steps.
const std::vector<float> kCurveNumbers{60, 75, -9999.0f, 95, 80, 0, 88, 70, 66, 91, 85, 77};
const std::vector<float> kRoutingTimes{2.3f, 1.7f, 1.0f, 1.2f, 1.5f, 0.9f, 0.8f, 0.6f, 0.33f, 0.25f, 0.1f, 0.0f};
const char* const kRainDepths[] = {"2.50", "7.25", "12.00", "20.40", "9.00", "3.30", "0.00", "1.10"};

// The simulation of the fixture's basin with its recorded rain (AMC 2.5, Qinit 0.3,
// recession 15, 30-minute rain, 20-minute output), as the literal transcription of the model
// (literal_model_test_support.hpp, written from the model's description alone) writes it:
// TheReferenceSimulationIsWhatTheLiteralModelWrites derives it again on every run.
const char* const kReferenceSimulation =
    "TOVA - Tovamodel ----------------------------------------------------------\n"
    "yr  m d  h m s       Qtot      Qdir      Qbas      Ptot      Pexc      Stor\n"
    "20260102 000000     0.300     0.000     0.300     0.000     0.000  3200.000\n"
    "20260102 002000     0.300     0.000     0.300     1.667     0.007  3144.060\n"
    "20260102 004000     0.295     0.000     0.295     3.250     0.219  3090.498\n"
    "20260102 010000     0.292     0.003     0.290     4.833     0.994  3038.708\n"
    "20260102 012000     0.292     0.007     0.285     8.000     2.881  2989.131\n"
    "20260102 014000     0.295     0.015     0.280    10.800     5.691  2940.436\n"
    "20260102 020000     0.297     0.022     0.276    13.600     8.698  2892.409\n"
    "20260102 022000     0.293     0.022     0.271     6.000     4.492  2841.854\n"
    "20260102 024000     0.288     0.022     0.266     4.100     3.057  2791.743\n"
    "20260102 030000     0.280     0.018     0.262     2.200     1.616  2742.076\n"
    "20260102 032000     0.270     0.013     0.257     0.000     0.056  2692.662\n"
    "20260102 034000     0.261     0.008     0.252     0.367     0.281  2644.280\n"
    "20260102 040000     0.256     0.008     0.248     0.733     0.563  2596.853\n"
    "20260102 042000     0.247     0.004     0.243     0.000     0.000  2550.110\n"
    "20260102 044000     0.241     0.002     0.239     0.000     0.000  2504.208\n"
    "20260102 050000     0.236     0.001     0.235     0.000     0.000  2459.132\n"
    "20260102 052000     0.231     0.001     0.231     0.000     0.000  2414.868\n"
    "20260102 054000     0.226     0.000     0.226     0.000     0.000  2371.400\n"
    "20260102 060000     0.223     0.000     0.222     0.000     0.000  2328.715\n"
    "20260102 062000     0.218     0.000     0.218     0.000     0.000  2286.798\n";

struct Numbers {
  std::string amc = "2.5", qinit = "0.3", recession = "15", duration = "6", a = "40", n = "0.3", shape = "1",
              input = "30", output = "20";
};

class Tova : public hs::testing::FileTest {
 protected:
  void SetUp() override {
    write("basin.hdr", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n");
    write_grid(path("cn.grd"), kCurveNumbers);
    write_grid(path("rt.grd"), kRoutingTimes);
    std::string pre = "head\nhead\n";
    for (const std::string& r : rain_records()) pre += r + "\n";
    write("rain.pre", pre);
  }
  static std::vector<std::string> rain_records() {
    std::vector<std::string> records;
    for (const std::string r : kRainDepths) records.push_back("20260102 003000" + pad("", 10 - r.size()) + r);
    return records;
  }
  std::string command(const std::string& pre, const std::string& sim, const std::string& max, const Numbers& v = {}) {
    auto line = [](const std::string& label, const std::string& value) { return pad(label, 29) + ":" + value + "\n"; };
    return line("Header", path("basin.hdr")) + line("Routing", path("rt.grd")) + line("Curve", path("cn.grd")) +
           line("Precipitation", pre) + line("Simulation", sim) + line("Max", max) + line("AMC", v.amc) +
           line("Qinit", v.qinit) + line("Recession", v.recession) + line("Duration", v.duration) + line("a", v.a) +
           line("n", v.n) + line("Shape", v.shape) + line("Input", v.input) + line("Output", v.output);
  }
};

TEST_F(Tova, BatchRunWithARecordedRainWritesEveryOutput) {
  write("run.tvo", command(path("rain.pre"), path("out.sim"), path("qmax.grd")));
  ScriptedConsole con({path("run.tvo")});
  TovaRun run;
  EXPECT_EQ(run_shell(make_tova_program(run), con), 0);
  EXPECT_EQ(con.stopped->text, "");
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Tovamodel");
  EXPECT_EQ(con.window_titles[kResultsWindow], "Simulation results");
  EXPECT_EQ(read("out.sim"), kReferenceSimulation);

  std::vector<std::string> echo = con.lines(kParameterWindow);
  ASSERT_EQ(echo.size(), 8u + 12u);
  EXPECT_EQ(std::vector<std::string>(echo.begin() + 8, echo.end()),
            (std::vector<std::string>{
                " ************************************************************ Parameters    Log",
                " Header file                  _" + path("basin.hdr"),
                " Routing Time   Grid          _" + path("rt.grd"),
                " Curve Number   Grid          _" + path("cn.grd"),
                " Precipitation  file          _" + path("rain.pre"),
                " Simulation     file          _" + path("out.sim"),
                " Maximum flow   Grid          _" + path("qmax.grd"),
                " Antecedent Moisture Condition_      2.50",
                " Initial Discharge      (m3/s)_      0.30",
                " Recession Parameter          _     15.00",
                " Input  Time Step        (min)_     30.00",
                " Output Time Step        (min)_     20.00",
            }));
  std::vector<std::string> main = con.lines(kMainWindow);
  ASSERT_EQ(main.size(), 6u);
  EXPECT_EQ(main[0], " execution begins at 12:00:00");
  EXPECT_EQ(main[1], " --------- internal computing step is    250.00 seconds");
  EXPECT_EQ(main[3], " --------- output        time step is     20.00 minutes");
  EXPECT_EQ(main[5], " execution  time  is  0h00'00''");

  // The results window and the log hold the SimulationLog (no storm: no PrecipitationLog).
  std::vector<std::string> results = con.lines(kResultsWindow);
  ASSERT_EQ(results.size(), 17u);
  EXPECT_EQ(results[5], " Appearing CN                 _    85.551");
  EXPECT_EQ(results[16], " Number of cycles             _    19        18        19    ");
  std::string log;
  for (const std::string& l : results) log += l + "\n";
  EXPECT_EQ(read("out.log"), log);
  EXPECT_FALSE(fs::exists(path("out.pre")));

  // The MaxDischargeGrid and its header.
  std::vector<float> qmax = read_grid(path("qmax.grd"), GridHeader{4, 3});
  EXPECT_EQ(qmax[2], -9999.0f);
  EXPECT_EQ(qmax[5], -9999.0f);
  EXPECT_FLOAT_EQ(qmax[0], 4.02587366f);
  EXPECT_NE(read("qmax.hdr").find("ncols               4"), std::string::npos);

  // The plot follows the closing timing lines.
  const std::vector<std::string>& calls = con.recorded_graphics().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "open_unit(1,TOVA Simulation results)");
  EXPECT_EQ(calls.back(), "close_unit(1,keep)");
}

TEST_F(Tova, TheReferenceSimulationIsWhatTheLiteralModelWrites) {
  literal::Case c;
  c.ncols = 4;
  c.nrows = 3;
  c.cellsize = 25.0f;
  c.cn = kCurveNumbers;
  c.rt = kRoutingTimes;
  c.rain_records = rain_records();
  c.amc = 2.5f;
  c.qinit = 0.3f;
  c.recession = 15.0f;
  c.input_minutes = 30.0f;
  c.output_minutes = 20.0f;
  const literal::Result r = literal::run(c);
  EXPECT_EQ(r.attention, "");
  EXPECT_EQ(r.simulation, kReferenceSimulation);
}

TEST_F(Tova, BatchRunWithASyntheticStormNamesItsFilesAfterTheSimulation) {
  // A folder with a dot in its name: the stem is taken from the last path component only.
  fs::create_directories(tmp.dir() / "runs.v2");
  Numbers v;
  v.shape = "3";
  v.recession = "0";
  v.qinit = "0";
  write("run.tvo", command("", path("runs.v2/storm.a.sim"), "", v));
  ScriptedConsole con({path("run.tvo")});
  TovaRun run;
  EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_TRUE(fs::exists(path("runs.v2/storm.a.sim")));
  std::string pre = read("runs.v2/storm.pre");
  EXPECT_EQ(pre.substr(0, 35), "     68.47 -  3  Triangular        ");
  EXPECT_EQ(pre.substr(36, 26), "yr  m d  h m s   Rainfall\n");
  EXPECT_EQ(std::count(pre.begin(), pre.end(), '\n'), 14);

  std::vector<std::string> results = con.lines(kResultsWindow);
  ASSERT_EQ(results.size(), 13u + 17u);
  EXPECT_EQ(results[0], " ************************************************************ Precipitation Log");
  EXPECT_EQ(results[2], " Hyetograph Type              _  Triangular        ");
  EXPECT_EQ(results[13], " ************************************************************ Simulation    Log");
  EXPECT_EQ(results[16], " Base flow      parameter     _     0.000");
  std::string log;
  for (const std::string& l : results) log += l + "\n";
  EXPECT_EQ(read("runs.v2/storm.log"), log);

  // The echo has the storm lines and no precipitation-file line.
  std::vector<std::string> echo = con.lines(kParameterWindow);
  EXPECT_EQ(std::count_if(echo.begin(), echo.end(), [](auto& l) { return l.starts_with(" Precipitation  file"); }), 0);
  EXPECT_NE(std::find(echo.begin(), echo.end(), " Hyetograph shape             _      3"), echo.end());
  EXPECT_NE(std::find(echo.begin(), echo.end(), " Precipitation Parameter n    _      0.30"), echo.end());
}

// The model's three own stops, and only they, take the earlier SimulationFile away and leave
// this run's log, which ends with why the run stopped.
TEST_F(Tova, TheThreeModelStopsDeleteTheEarlierSimulationAndKeepTheEarlierGrid) {
  struct Case { const char* name; std::vector<float> cn; Numbers numbers; const char* line; };
  Numbers dry;
  dry.amc = "-2";
  Numbers no_step;
  no_step.output = "0";
  const std::vector<float> normal{60, 75, 80, 95, 80, 85, 88, 70, 66, 91, 85, 77};
  std::vector<float> above = normal;
  above[5] = 150;
  const Case cases[] = {
      {"CN above 100", above, Numbers{}, " attention !! CN is grater than 100, please decrease AMC"},
      {"CN below 0", normal, dry, " attention !! CN is lower than zero, please increase AMC"},
      {"no output step", normal, no_step, " attention !! please decrease output time step       "},
  };
  for (const Case& c : cases) {
    write_grid(path("cn.grd"), c.cn);
    write("out.sim", "an older simulation\n");
    write("out.log", "an older log\n");
    write("qmax.grd", "older grid");
    write("run.tvo", command("", path("out.sim"), path("qmax.grd"), c.numbers));
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 1) << c.name;
    EXPECT_EQ(con.stopped->text, " ----------------------------------------------------- wq") << c.name;
    EXPECT_EQ(con.lines(kMainWindow).back(), std::string(c.line) + "\a") << c.name;
    EXPECT_FALSE(fs::exists(path("out.sim"))) << c.name;
    EXPECT_EQ(read("qmax.grd"), "older grid") << c.name;
    // The log is this run's: the PrecipitationLog of its storm, then why it stopped. The
    // PrecipitationFile goes with the outputs the stop discards; no plot is drawn.
    std::string log = read("out.log");
    EXPECT_TRUE(log.starts_with(" ************************************************************ Precipitation Log\n"))
        << c.name;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 14) << c.name;
    EXPECT_TRUE(log.ends_with("\n run stopped: " + trim(c.line) + "\n")) << c.name << ": " << log;
    EXPECT_FALSE(fs::exists(path("out.pre"))) << c.name;
    EXPECT_TRUE(con.recorded_graphics().calls().empty()) << c.name;
    for (const fs::directory_entry& e : fs::directory_iterator(tmp.dir()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << c.name << ": " << e.path();
  }
}

TEST_F(Tova, BatchRunErrors) {
  {  // A command file of 14 lines.
    std::string c = command("", path("out.sim"), "");
    write("short.tvo", c.substr(0, c.rfind("Output")));
    ScriptedConsole con({path("short.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 1);
    EXPECT_EQ(con.stopped->text, kErrorCommandFile);
  }
  {  // A missing routing-time grid.
    fs::remove(path("rt.grd"));
    write("run.tvo", command("", path("out.sim"), ""));
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 1);
    EXPECT_EQ(con.stopped->text, kErrorOpeningFile);
  }
  {  // A rainfall record of letters.
    write_grid(path("rt.grd"), std::vector<float>(12, 0.5f));
    write("bad.pre", "h\nh\n20260102 003000     hello\n");
    write("run.tvo", command(path("bad.pre"), path("out.sim"), ""));
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 1);
    EXPECT_EQ(con.stopped->text, kErrorRainfallFile);
  }
  {  // The MaxDischargeGrid over an input.
    write("run.tvo", command("", path("out.sim"), path("cn.grd")));
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 1);
    EXPECT_NE(con.stopped->text.find("is also an input"), std::string::npos);
  }
}

// Every other failure after the files are opened (a read error, an output that cannot be
// created, a full disk) leaves the earlier simulation, log and grid exactly as they were.
TEST_F(Tova, OtherFailuresLeaveEveryEarlierFileAsItWas) {
  // Runs that fail part-way run in a child: with a file-size limit (a full disk), or in a folder
  // it may not write in (the child gives up root's rights, which pass over any folder mode).
  enum class Mode { InProcess, FullDisk, ReadOnly };
  struct Case { const char* name; std::string pre; Mode mode; std::string text; };
  write("bad.pre", "h\nh\n20260102 003000     hello\n");
  const Case cases[] = {
      {"a rainfall record of letters", path("bad.pre"), Mode::InProcess, kErrorRainfallFile},
      {"outputs that cannot be created", path("rain.pre"), Mode::ReadOnly, "Permission denied"},
      {"a full disk", path("rain.pre"), Mode::FullDisk, "cannot write file '" + path("out.sim") + "'"},
      {"a full disk with a synthetic storm", "", Mode::FullDisk, "cannot write file '" + path("out.sim") + "'"},
  };
  for (const Case& c : cases) {
    write("out.sim", "an older simulation\n");
    write("out.log", "an older log\n");
    write("qmax.grd", "older grid");
    write("qmax.hdr", "older header");
    write("out.pre", "older storm");
    write("run.tvo", command(c.pre, path("out.sim"), path("qmax.grd")));
    const auto before = hs::testing::folder_contents(tmp.dir());
    if (c.mode == Mode::InProcess) {
      ScriptedConsole con({path("run.tvo")});
      TovaRun run;
      EXPECT_EQ(run_shell(make_tova_program(run), con), 1) << c.name;
      EXPECT_NE(con.stopped->text.find(c.text), std::string::npos) << c.name << ": " << con.stopped->text;
    } else {
      if (c.mode == Mode::ReadOnly) fs::permissions(tmp.dir(), fs::perms::owner_write, fs::perm_options::remove);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (c.mode == Mode::FullDisk) {
          // The simulation file (about 1.7 kB) is the first output larger than the files may grow.
          ::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{1024, 1024};
          ::setrlimit(RLIMIT_FSIZE, &limit);
        } else if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
          ::_exit(98);
        }
        ScriptedConsole con({path("run.tvo")});
        TovaRun run;
        const int status = run_shell(make_tova_program(run), con);
        const bool said = con.stopped && con.stopped->text.find(c.text) != std::string::npos;
        ::_exit(said ? status : 99);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      fs::permissions(tmp.dir(), fs::perms::owner_write, fs::perm_options::add);
      ASSERT_TRUE(WIFEXITED(status)) << c.name;
      EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
    }
    EXPECT_EQ(hs::testing::folder_contents(tmp.dir()), before) << c.name;
  }
}

TEST_F(Tova, RefusedParametersAndHeaders) {
  struct Case { const char* name; std::string header; Numbers numbers; std::string text; };
  Numbers negative_rain;
  negative_rain.a = "-40";
  Numbers overflow;
  overflow.qinit = "1e999";
  const Case cases[] = {
      {"negative a", "ncols 4\nnrows 3\ncellsize 25\n", negative_rain, "Precipitation parameter a must not be negative"},
      {"overflowing number", "ncols 4\nnrows 3\ncellsize 25\n", overflow, "line 8"},
      {"no columns", "ncols 0\nnrows 3\ncellsize 25\n", Numbers{}, "ncols must be at least 1"},
      {"negative rows", "ncols 4\nnrows -5\ncellsize 25\n", Numbers{}, "nrows must be at least 1"},
  };
  for (const Case& c : cases) {
    write("basin.hdr", c.header);
    write("run.tvo", command("", path("out.sim"), "", c.numbers));
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 1) << c.name;
    EXPECT_NE(con.stopped->text.find(c.text), std::string::npos) << c.name << ": " << con.stopped->text;
    EXPECT_FALSE(fs::exists(path("out.sim"))) << c.name;
    EXPECT_FALSE(fs::exists(path("out.pre"))) << c.name;
  }
}

// Numbers a run cannot hold (beyond the fields of its echo, its files and its log, or beyond
// what its computation holds) stop it with a text that names them, before any output: never a
// file of asterisks, never a float-to-integer conversion out of range.
TEST_F(Tova, NumbersBeyondWhatTheRunHoldsStopItBeforeAnyOutput) {
  struct Case { const char* name; bool file_mode; Numbers numbers; std::string text; };
  auto with = [](std::string Numbers::*field, const char* value) {
    Numbers v;
    v.*field = value;
    return v;
  };
  const Case cases[] = {
      {"output step of 1e30 minutes", true, with(&Numbers::output, "1e30"),
       "Output Time Step must be from -999999.99 to 9999999.99 minutes (it is 1E+30)"},
      {"output step of -1e30 minutes", true, with(&Numbers::output, "-1e30"), "Output Time Step must be from"},
      {"input step of 1e30 minutes", true, with(&Numbers::input, "1e30"), "Input Time Step must be from"},
      {"input step of 1e-30 minutes", true, with(&Numbers::input, "1e-30"),
       "The run needs 2E+31 steps for the rain within one output step; the limit of a series is 2000000 steps"},
      {"input step of 1e-30 minutes in a storm", false, with(&Numbers::input, "1e-30"),
       "steps for the storm of 6.00 hours in steps of 1E-30 minutes; the limit of a series is 2000000 steps"},
      {"a of 3e38", false, with(&Numbers::a, "3e38"), "Precipitation Parameter a must be from"},
      {"n of 3e38", false, with(&Numbers::n, "3e38"), "Precipitation Parameter n must be from"},
      {"duration of -3e38 hours", false, with(&Numbers::duration, "-3e38"), "Precipitation Duration must be from"},
      {"duration of 1000 hours", false, with(&Numbers::duration, "1000"),
       "Storm duration of 1000.00 hours is beyond what its files show: at most 999 hours and 59 minutes"},
      {"n giving no storm", false, with(&Numbers::n, "60"),
       "with a = 40. and n = 60. gives no storm its files can hold"},
      {"shape 1000", false, with(&Numbers::shape, "1000"), "Hyetograph shape must be from -99 to 999 (it is 1000)"},
      {"AMC 200", true, with(&Numbers::amc, "200"), "Antecedent Moisture Condition must be from -999999.99 to 100"},
      {"initial discharge of 9999999 m3/s", true, with(&Numbers::qinit, "9999999"),
       "The simulation log's Initial discharge (m3/s) of the base flow is "},
      {"recession parameter of 1e6", true, with(&Numbers::recession, "1000000"),
       "The simulation log's Base flow parameter is 1E+06, beyond its F10.3 field"},
  };
  write("out.sim", "an older simulation\n");
  write("out.log", "an older log\n");
  for (const Case& c : cases) {
    write("run.tvo", command(c.file_mode ? path("rain.pre") : "", path("out.sim"), path("qmax.grd"), c.numbers));
    const auto before = hs::testing::folder_contents(tmp.dir());
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 1) << c.name;
    ASSERT_TRUE(con.stopped) << c.name;
    EXPECT_NE(con.stopped->text.find(c.text), std::string::npos) << c.name << ": " << con.stopped->text;
    EXPECT_EQ(hs::testing::folder_contents(tmp.dir()), before) << c.name;
    EXPECT_TRUE(con.recorded_graphics().calls().empty()) << c.name;
  }
}

// Steps of the rain series much shorter than the internal step: every index stays inside the
// series (these runs read past it before), and the rain that fell is the rain the files hold.
TEST_F(Tova, RainStepsFarShorterThanTheInternalStep) {
  struct Case { const char* name; std::string cellsize; int records; Numbers numbers; };
  Numbers tiny_step;
  tiny_step.input = "0.000001";
  Numbers one_minute;
  one_minute.input = "1";
  one_minute.output = "60";
  const Case cases[] = {
      {"huge cells", "1e8", 8, Numbers{}},
      {"input step of a millionth of a minute", "25", 24, tiny_step},
      {"6000 one-minute records on 100 m cells", "100", 6000, one_minute},
  };
  for (const Case& c : cases) {
    write("basin.hdr", "ncols 4\nnrows 3\ncellsize " + c.cellsize + "\nNODATA_value -9999\n");
    std::string pre = "head\nhead\n";
    for (int i = 0; i < c.records; ++i) pre += "20260102 003000      1.00\n";
    write("many.pre", pre);
    write("run.tvo", command(path("many.pre"), path("out.sim"), "", c.numbers));
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    const int status = run_shell(make_tova_program(run), con);
    ASSERT_TRUE(con.stopped) << c.name;
    if (status == 0) {
      EXPECT_NEAR(run.result.rain_total, float(c.records), 1e-3f * c.records) << c.name;
    } else {
      // A run beyond the series limit stops naming it.
      EXPECT_NE(con.stopped->text.find("limit"), std::string::npos) << c.name << ": " << con.stopped->text;
    }
  }
}

TEST_F(Tova, EightyFourHourSyntheticStormInOneMinuteSteps) {
  Numbers v;
  v.duration = "84";
  v.input = "1";
  v.output = "60";
  write("run.tvo", command("", path("out.sim"), "", v));
  ScriptedConsole con({path("run.tvo")});
  TovaRun run;
  EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << con.stopped->text;
  EXPECT_TRUE(fs::exists(path("out.sim")));
}

TEST_F(Tova, DialogRunWritesACommandFileThatReplaysIt) {
  ScriptedConsole con;
  // Browse the three inputs, the simulation and the grid; a recession of 0.004, a 20-minute
  // output step and the triangular profile.
  con.script_dialog({press(1005), press(1008), press(1007), press(1006), press(1010), set(1033, "0.004"),
                     set(1031, "20"), check(1019, true), set(1036, "3"), press(1)});
  con.choose_files({path("basin.hdr"), path("rt.grd"), path("cn.grd"), path("d.sim"), path("d.grd"), path("d.tvo")});
  TovaRun run;
  EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  EXPECT_EQ(con.file_requests[4].filter, "MAximum Discharge Grid    (*.grd)|*.grd|Tutti i File (*.*)|*.*||");
  EXPECT_EQ(con.file_requests[5].filter, "File Comandi              (*.tvo)|*.tvo|Tutti i File (*.*)|*.*||");
  EXPECT_EQ(read("d.tvo"), "Header                File   :" + path("basin.hdr") + "\n" +
                               "Routing Time   Grid   File   :" + path("rt.grd") + "\n" +
                               "Curve Number   Grid   File   :" + path("cn.grd") + "\n" +
                               "Input Precipitation   File   :\n" +
                               "Simulation            File   :" + path("d.sim") + "\n" +
                               "Max Discharge  Grid   File   :" + path("d.grd") + "\n" +
                               "Antecedent Moisture Condition:      2.00\n"
                               "Initial Discharge      (m3/s):      0.00\n"
                               "Recession Parameter          :               0.004\n"
                               "Precipitation Duration  (hrs):      3.00\n"
                               "Precipitation Parameter a    :     40.00\n"
                               "Precipitation Parameter n    :    0.3000\n"
                               "Hyetograph shape             :      3\n"
                               "Input  Time Step        (min):     30.00\n"
                               "Output Time Step        (min):     20.00\n");
  EXPECT_TRUE(fs::exists(path("d.pre")));
  EXPECT_TRUE(fs::exists(path("d.hdr")));
  std::string sim = read("d.sim"), log = read("d.log"), grid = read("d.grd"), pre = read("d.pre");
  EXPECT_NE(log.find(" Base flow      parameter     _     0.004"), std::string::npos);
  EXPECT_NE(log.find(" Hyetograph Shape             _     3"), std::string::npos);

  // The batch replay gives the same files.
  for (const char* f : {"d.sim", "d.log", "d.grd", "d.pre"}) fs::remove(path(f));
  ScriptedConsole batch({path("d.tvo")});
  TovaRun replay;
  EXPECT_EQ(run_shell(make_tova_program(replay), batch), 0);
  EXPECT_EQ(replay.recession, 0.004f);
  EXPECT_EQ(read("d.sim"), sim);
  EXPECT_EQ(read("d.log"), log);
  EXPECT_EQ(read("d.grd"), grid);
  EXPECT_EQ(read("d.pre"), pre);
  EXPECT_EQ(batch.lines(kParameterWindow), con.lines(kParameterWindow));
}

TEST_F(Tova, RetryRestoresTheNumberDefaultsAndTheShapeButKeepsNames) {
  ScriptedConsole con;
  // First showing: the four compulsory names, then a second header browse left without a
  // choice blanks the header; AMC 3 and the Wallingford profile; Execute.
  con.script_dialog({press(1005), press(1008), press(1007), press(1006), press(1005), set(1025, "3"),
                     check(1020, true), press(1)});
  // After Retry: the header again; the other names are kept, the numbers are back at their
  // defaults.
  con.script_dialog({press(1005), press(1)});
  con.choose_files({path("basin.hdr"), path("rt.grd"), path("cn.grd"), path("r.sim"), "", path("basin.hdr"),
                    path("r.tvo")});
  con.answer_boxes({kAnswerRetry});
  TovaRun run;
  EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << (con.stopped ? con.stopped->text : "");
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(con.boxes[0].caption, "Retry or Cancel?");
  EXPECT_EQ(run.amc, 2.0f);
  EXPECT_EQ(run.shape, 1);
  EXPECT_EQ(con.last_dialog_texts[1000], path("basin.hdr"));
  // The default run: a 6-hour constant storm of 68.471 mm in 30-minute steps.
  std::string log = read("r.log");
  EXPECT_NE(log.find(" Total Computed    Precip.(mm)_    68.471"), std::string::npos);
  EXPECT_NE(log.find(" Hyetograph Type              _  Costant Intensity "), std::string::npos);
  EXPECT_TRUE(fs::exists(path("r.pre")));
  EXPECT_FALSE(fs::exists(path("r.hdr")));  // no MaxDischargeGrid, no header
}

TEST_F(Tova, PrecipitationModeButtonsAndASyntheticReplay) {
  ScriptedConsole con;
  // File mode: the storm controls are disabled (the script would stop on one), the file
  // browse is enabled. Back to synthetic mode: the file name goes, so that both the Save
  // button and the forced save write a command file that replays a synthetic storm.
  con.script_dialog({press(1005), press(1008), press(1007), press(1006), press(1041), press(1012), press(1042),
                     set(1036, "2"), press(2), press(1)});
  con.choose_files({path("basin.hdr"), path("rt.grd"), path("cn.grd"), path("m.sim"), path("rain.pre"),
                    path("saved.tvo"), path("m.tvo")});
  TovaRun run;
  EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(con.last_dialog_texts[1013], "");
  EXPECT_NE(read("saved.tvo").find("Input Precipitation   File   :\n"), std::string::npos);
  EXPECT_NE(read("m.tvo").find("Input Precipitation   File   :\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(path("m.pre")));
  EXPECT_NE(read("m.log").find(" Precipitation Duration  (hrs)_     2.000"), std::string::npos);

  // In file mode a storm control cannot be reached.
  ScriptedConsole locked;
  locked.script_dialog({press(1041), set(1036, "2"), press(1)});
  TovaRun r2;
  EXPECT_EQ(run_shell(make_tova_program(r2), locked), 1);
  EXPECT_NE(locked.stopped->text.find("disabled control 1036"), std::string::npos);
}

TEST_F(Tova, LoadSwitchesTheModeAndKeepsAnUnlistedShape) {
  Numbers v;
  v.shape = "12";
  write("load.tvo", command(path("rain.pre"), path("l.sim"), "", v));
  write("synthetic.tvo", command("", path("l.sim"), "", v));
  {
    // Line 4 names a file: file mode, so the precipitation browse is enabled.
    ScriptedConsole con;
    con.script_dialog({press(3), press(1012), press(1023)});
    con.choose_files({path("load.tvo"), path("rain.pre")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 3);
    EXPECT_TRUE(run.file_mode);
    EXPECT_EQ(con.last_dialog_texts[1013], path("rain.pre"));
    EXPECT_EQ(con.last_dialog_texts[1025], "2.5");
  }
  {
    // Line 4 blank: synthetic mode; shape 12 is kept and runs the Wallingford profile.
    ScriptedConsole con;
    con.script_dialog({press(3), press(1)});
    con.choose_files({path("synthetic.tvo"), path("l2.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << (con.stopped ? con.stopped->text : "");
    EXPECT_FALSE(run.file_mode);
    EXPECT_EQ(run.shape, 12);
    EXPECT_NE(read("l.log").find(" Hyetograph Shape             _    12\n"), std::string::npos);
    EXPECT_NE(read("l.log").find("Walligford non-dim"), std::string::npos);
  }
}

TEST(TovaNames, LogAndStormFilesFollowTheLastPathComponent) {
  struct Case { const char* sim; const char* log; } cases[] = {
      {"run1.sim", "run1.log"},       {"storm.a.sim", "storm.log"},   {"noext", "noext.log"},
      {"/d.v2/run.sim", "/d.v2/run.log"}, {"/d.v2/run", "/d.v2/run.log"}, {"dir/.sim", "dir/.sim.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(stem_name(c.sim, ".log"), c.log) << c.sim;
  EXPECT_EQ(stem_name("simulation.sim", ".pre"), "simulation.pre");
}

}  // namespace
}  // namespace hs::tova
