// tova end to end: batch runs from a command file and dialog runs through the scripted console.
#include "simulation/tova/tova_program.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "framework/atomic_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/model_test_reference.hpp"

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
// (model_test_reference.hpp, written from the model's description alone) writes it:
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
  // The fixture's run as the literal transcription of the model takes it (the parameters of
  // Numbers' defaults), its log naming the fixture's grids.
  literal::Case literal_case() const {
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
    c.cn_name = path("cn.grd");
    c.rt_name = path("rt.grd");
    return c;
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

  // The results window and the log hold the SimulationLog (no storm: no PrecipitationLog), and
  // the MaxDischargeGrid holds the peaks, as the literal model writes them.
  const literal::Result expected = literal::run(literal_case());
  std::string log;
  for (const std::string& l : con.lines(kResultsWindow)) log += l + "\n";
  EXPECT_EQ(log, expected.log);
  EXPECT_EQ(read("out.log"), expected.log);
  EXPECT_FALSE(fs::exists(path("out.pre")));
  std::vector<float> qmax = read_grid(path("qmax.grd"), GridHeader{4, 3});
  EXPECT_EQ(qmax, expected.max_discharge);
  EXPECT_EQ(qmax[2], -9999.0f);
  EXPECT_EQ(qmax[5], -9999.0f);
  EXPECT_NE(read("qmax.hdr").find("ncols               4"), std::string::npos);

  // The plot follows the closing timing lines.
  const std::vector<std::string>& calls = con.recorded_graphics().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "open_unit(1,TOVA Simulation results)");
  EXPECT_EQ(calls.back(), "close_unit(1,keep)");
}

// The output folder is moved, and a new one made in its place with a FIFO at the simulation's
// old path and a folder at the peak grid's, once the first output file (the peak grid's
// header) exists and before the simulation, its log and the peak grid are created at the end
// of the work: the whole set goes to the moved folder, nothing into the FIFO, and the folder
// is no reason to stop.
TEST_F(Tova, AnOutputFolderMovedDuringTheWorkGetsTheWholeSet) {
  fs::create_directory(path("o"));
  for (const char* name : {"o/out.sim", "o/out.log", "o/qmax.grd", "o/qmax.hdr"}) write(name, "old");
  write("run.tvo", command(path("rain.pre"), path("o/out.sim"), path("o/qmax.grd")));
  const hs::testing::FolderMovedAtFirstCreate moving(path("o"), path("o2"), "out.sim", "qmax.grd");
  ScriptedConsole con({path("run.tvo")});
  TovaRun run;
  EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(moving.created(), 4);
  EXPECT_EQ(moving.fifo_bytes(), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(path("o")), fs::directory_iterator{}), 2);
  EXPECT_TRUE(fs::is_fifo(path("o/out.sim")));
  EXPECT_TRUE(fs::is_empty(path("o/qmax.grd")));
  const literal::Result expected = literal::run(literal_case());
  EXPECT_EQ(read("o2/out.sim"), kReferenceSimulation);
  EXPECT_EQ(read("o2/out.log"), expected.log);
  EXPECT_EQ(read_grid(path("o2/qmax.grd"), GridHeader{4, 3}), expected.max_discharge);
  EXPECT_NE(read("o2/qmax.hdr").find("ncols               4"), std::string::npos);
}

TEST_F(Tova, TheReferenceSimulationIsWhatTheLiteralModelWrites) {
  const literal::Result r = literal::run(literal_case());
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

// The default storm's PrecipitationFile: 6 hours of constant rain in half-hour steps, 68.471 mm
// in all, 5.706 mm a step (5.71 written, 68.52 the written total).
std::string default_storm_file() {
  std::string pre = "     68.52 -  1  Costant Intensity \nyr  m d  h m s   Rainfall\n";
  for (const char* time : {" 0030", " 0100", " 0130", " 0200", " 0230", " 0300", " 0330", " 0400", " 0430", " 0500",
                           " 0530", " 0600"})
    pre += std::string("20260102") + time + "00      5.71\n";
  return pre;
}

// The model's three own stops, and only they, take the earlier SimulationFile away and put
// this run's PrecipitationFile and log in place; the log ends with why the run stopped.
TEST_F(Tova, TheThreeModelStopsPutThisRunsStormAndLogInPlaceAndDeleteTheEarlierSimulation) {
  struct Case { const char* name; std::vector<float> cn; Numbers numbers; const char* line; };
  Numbers dry;
  dry.amc = "-2";
  Numbers very_dry;  // X = -0.47225 once e^(0.80709 AMC) is 0: CN' < 0 for every CN below 95
  very_dry.amc = "-1e30";
  Numbers no_step;
  no_step.output = "0";
  Numbers negative_step;
  negative_step.output = "-1e30";
  const std::vector<float> normal{60, 75, 80, 95, 80, 85, 88, 70, 66, 91, 85, 77};
  std::vector<float> above = normal;
  above[5] = 150;
  const Case cases[] = {
      {"CN above 100", above, Numbers{}, " attention !! CN is grater than 100, please decrease AMC"},
      {"CN below 0", normal, dry, " attention !! CN is lower than zero, please increase AMC"},
      {"AMC of -1e30", normal, very_dry, " attention !! CN is lower than zero, please increase AMC"},
      {"no output step", normal, no_step, " attention !! please decrease output time step       "},
      {"an output step of -1e30 minutes", normal, negative_step,
       " attention !! please decrease output time step       "},
  };
  for (const Case& c : cases) {
    write_grid(path("cn.grd"), c.cn);
    write("out.sim", "an older simulation\n");
    write("out.log", "an older log\n");
    write("out.pre", "an older storm\n");
    write("qmax.grd", "older grid");
    write("run.tvo", command("", path("out.sim"), path("qmax.grd"), c.numbers));
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 1) << c.name;
    EXPECT_EQ(con.stopped->text, " ----------------------------------------------------- wq") << c.name;
    const std::vector<std::string> main = con.lines(kMainWindow);
    ASSERT_FALSE(main.empty()) << c.name;
    EXPECT_EQ(main.back(), std::string(c.line) + "\a") << c.name;
    EXPECT_FALSE(fs::exists(path("out.sim"))) << c.name;
    EXPECT_EQ(read("qmax.grd"), "older grid") << c.name;
    // The log is this run's: the PrecipitationLog of its storm, then why it stopped; the
    // PrecipitationFile is that storm's. No plot is drawn.
    std::string log = read("out.log");
    EXPECT_TRUE(log.starts_with(" ************************************************************ Precipitation Log\n"))
        << c.name;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 14) << c.name;
    EXPECT_TRUE(log.ends_with("\n run stopped: " + trim(c.line) + "\n")) << c.name << ": " << log;
    EXPECT_EQ(read("out.pre"), default_storm_file()) << c.name;
    EXPECT_TRUE(con.recorded_graphics().calls().empty()) << c.name;
    for (const fs::directory_entry& e : fs::directory_iterator(tmp.dir()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << c.name << ": " << e.path();
  }
}

// The files of a model stop change as one step: a signal that comes while they go into place
// waits until the earlier simulation is gone too. The run is a child whose commit sends itself
// SIGTERM after its first rename; it ends by that signal with the storm and the log of this run
// in place and no simulation file, never with the new log beside the earlier simulation.
TEST_F(Tova, ASignalDuringAModelStopWaitsUntilItsFilesAreInPlace) {
  Numbers dry;
  dry.amc = "-2";
  write("out.sim", "an older simulation\n");
  write("out.log", "an older log\n");
  write("out.pre", "an older storm\n");
  write("run.tvo", command("", path("out.sim"), "", dry));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A suite started with SIGTERM ignored still runs this case (the run's handlers are then
    // installed with its first output file).
    struct sigaction current {};
    if (::sigaction(SIGTERM, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) ::signal(SIGTERM, SIG_DFL);
    CommitHooks hooks;
    hooks.after_rename = [](const std::string&) { ::raise(SIGTERM); };
    set_commit_hooks(hooks);
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    run_shell(make_tova_program(run), con);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(path("out.sim")));
  EXPECT_EQ(read("out.pre"), default_storm_file());
  EXPECT_TRUE(read("out.log").ends_with("\n run stopped: attention !! CN is lower than zero, please increase AMC\n"));
  for (const fs::directory_entry& e : fs::directory_iterator(tmp.dir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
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
      // The basin of every cell of the grid must have an area the 32-bit reals hold: ten
      // thousand times as many cells take cells a hundred times smaller.
      {"cellsize 1e18 on 1e10 cells", "ncols 100000\nnrows 100000\ncellsize 1e18\n", Numbers{},
       "cellsize 1E+18: the area in km2 of a basin of 1 to 10000000000 such cells must be a 32-bit real of full"
       " precision; the cellsize must be from 1.0842022E-16 to 1.8446742E+17 metres"},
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

// Numbers too wide for a field that is only shown (the echo's F10.2 and I7, the log's F10.3,
// I6 and hh:mm, the time columns and the shape code of the storm's file) are written as
// asterisks and the run goes on.
TEST_F(Tova, NumbersWiderThanTheFieldsThatShowThemRunWithAsterisks) {
  struct Case { const char* name; bool file_mode; Numbers numbers; std::vector<std::pair<const char*, std::string>> lines; };
  auto with = [](std::vector<std::pair<std::string Numbers::*, const char*>> values) {
    Numbers v;
    for (const auto& [field, value] : values) v.*field = value;
    return v;
  };
  const Case cases[] = {
      {"recession parameter of 1e6", true, with({{&Numbers::recession, "1000000"}}),
       {{"echo", " Recession Parameter          _1000000.00"}, {"log", " Base flow      parameter     _**********"}}},
      {"recession parameter of 1e7", true, with({{&Numbers::recession, "1e7"}}),
       {{"echo", " Recession Parameter          _**********"}, {"log", " Base flow      parameter     _**********"}}},
      {"initial discharge of 1e30 m3/s without base flow", true,
       with({{&Numbers::qinit, "1e30"}, {&Numbers::recession, "0"}}),
       {{"echo", " Initial Discharge      (m3/s)_**********"}}},
      // h = a t^n = 1e7 * 6^0.3 = 17,117,698 mm: 1,426,474.875 mm in each half-hour step.
      {"a of 1e7", false, with({{&Numbers::a, "1e7"}, {&Numbers::recession, "0"}, {&Numbers::output, "10"}}),
       {{"echo", " Precipitation Parameter a    _**********"},
        {"log", " Total Computed    Precip.(mm)_**********"},
        {"pre", "20260102 0030001426474.88"}}},
      {"storm of 1000 hours", false, with({{&Numbers::duration, "1000"}}),
       {{"echo", " Precipitation Duration  (hrs)_   1000.00"},
        {"log", " Precipitation Duration(hh:mm)_   ***:00"},
        {"pre", "20260102***0000      0.16"}}},
      {"shape 1000", false, with({{&Numbers::shape, "1000"}}),
       {{"echo", " Hyetograph shape             _   1000"},
        {"log", " Hyetograph Shape             _  1000"},
        {"pre", "     68.52 -***  Costant Intensity "}}},
      {"shape -100", false, with({{&Numbers::shape, "-100"}}),
       {{"log", " Hyetograph Shape             _  -100"}, {"pre", "     68.52 -***  Costant Intensity "}}},
  };
  for (const Case& c : cases) {
    for (const char* f : {"out.sim", "out.log", "out.pre"}) fs::remove(path(f));
    write("run.tvo", command(c.file_mode ? path("rain.pre") : "", path("out.sim"), "", c.numbers));
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << c.name << ": " << (con.stopped ? con.stopped->text : "");
    EXPECT_TRUE(fs::exists(path("out.sim"))) << c.name;
    auto lines_of = [&](const std::string& where) {
      if (where == "echo") return con.lines(kParameterWindow);
      std::vector<std::string> v;
      std::istringstream in(read(where == "log" ? "out.log" : "out.pre"));
      for (std::string l; std::getline(in, l);) v.push_back(l);
      return v;
    };
    for (const auto& [where, line] : c.lines) {
      const std::vector<std::string> v = lines_of(where);
      EXPECT_NE(std::find(v.begin(), v.end(), line), v.end()) << c.name << ": no " << where << " line '" << line << "'";
    }
  }
}

// AMC 105 still gives a 32-bit X (1.3E+37): the corrected curve number is 100, S = 0, and the
// whole rain of every cell runs off.
TEST_F(Tova, AnAmcOf105RunsWithFullRunoff) {
  Numbers v;
  v.amc = "105";
  write("run.tvo", command(path("rain.pre"), path("out.sim"), "", v));
  ScriptedConsole con({path("run.tvo")});
  TovaRun run;
  ASSERT_EQ(run_shell(make_tova_program(run), con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_EQ(corrected_curve_number(amc_correction(105.0f), 75.0f), 100.0f);
  EXPECT_EQ(run.result.excess_cells, run.result.valid_cells);
  double excess = 0.0;
  for (long long j = 1; j <= run.result.N; ++j) excess += run.result.Pexc[j];
  EXPECT_NEAR(excess, 55.55, 1e-3);  // the rain of the file: 2.5 + 7.25 + 12 + 20.4 + 9 + 3.3 + 0 + 1.1 mm
  EXPECT_NE(read("out.log").find(" Antec.Moisture Condition     _   105.000\n"), std::string::npos);
}

// Numbers the computation cannot hold stop the run with a text that names them, before any
// output: an AMC whose correction X leaves the 32-bit reals, time steps whose seconds do, a
// storm depth beyond the column the rain reader reads back, a step count beyond the series, a
// value beyond the simulation file's columns. A bound a text names is itself accepted: the
// run given that bound does not meet the same stop.
TEST_F(Tova, NumbersTheComputationCannotHoldStopItBeforeAnyOutput) {
  struct Case {
    const char* name;
    bool file_mode;
    Numbers numbers;
    std::string text;
    std::string Numbers::*bound_field = nullptr;  // set: the value from the text's bound is accepted
    std::string bound = {};
  };
  auto with = [](std::string Numbers::*field, const char* value) {
    Numbers v;
    v.*field = value;
    return v;
  };
  const Case cases[] = {
      {"AMC 110", true, with(&Numbers::amc, "110"),
       " -------- Antecedent Moisture Condition must be at most 109.01918 (it is 110.)", &Numbers::amc, "109.01918"},
      {"AMC 1e30", true, with(&Numbers::amc, "1e30"), "must be at most 109.01918 (it is 1E+30)"},
      // The bound of the steps: (2^128 - 2^103) / 60 minutes, the last that give 32-bit seconds,
      // taken down to a 32-bit real.
      {"output step of 1e38 minutes", true, with(&Numbers::output, "1e38"),
       " -------- Output Time Step must be from -5.6713724E+36 to 5.6713724E+36 minutes (it is 1E+38)",
       &Numbers::output, "5.6713724E+36"},
      {"output step of -1e38 minutes", true, with(&Numbers::output, "-1e38"), "(it is -1E+38)", &Numbers::output,
       "-5.6713724E+36"},
      {"input step of 1e38 minutes", true, with(&Numbers::input, "1e38"),
       " -------- Input Time Step must be from -5.6713724E+36 to 5.6713724E+36 minutes (it is 1E+38)",
       &Numbers::input, "5.6713724E+36"},
      {"input step of 1e-30 minutes", true, with(&Numbers::input, "1e-30"),
       "The run needs 2E+31 steps for the rain within one output step; the limit of a series is 2000000 steps"},
      {"output step of 1e30 minutes", true, with(&Numbers::output, "1e30"),
       "The run needs 3.333333E+28 steps for the rain within one output step"},
      {"input step of 1e-30 minutes in a storm", false, with(&Numbers::input, "1e-30"),
       "steps for the storm of 6.00 hours in steps of 1E-30 minutes; the limit of a series is 2000000 steps"},
      {"a of 3e38", false, with(&Numbers::a, "3e38"),
       "Storm depth of step 1 is out of the 32-bit reals, beyond its field (from -999999.94 to 9999999.00)"},
      {"n of 3e38", false, with(&Numbers::n, "3e38"), "Storm depth of step 1 is out of the 32-bit reals"},
      {"n giving no storm", false, with(&Numbers::n, "60"), "with a = 40. and n = 60. gives no storm its files can hold"},
      {"duration of -3e38 hours", false, with(&Numbers::duration, "-3e38"), "rounds to no input time step"},
      {"initial discharge of 9999999 m3/s", true, with(&Numbers::qinit, "9999999"),
       "The Qtot of output step 0 is 9999999., beyond the F10.3 field of the simulation file"
       " (from -99999.992 to 999999.938)"},
      // Qinit / k / (basin area * 1000) = 1E+30 / 1E-12 / 6.25 mm passes the 32-bit reals.
      {"initial discharge of 1e30 m3/s with the slowest recession", true, Numbers{"2.5", "1e30", "0.000001"},
       "The Qtot of output step 0 is out of the 32-bit reals, beyond the F10.3 field of the simulation file"},
  };
  write("out.sim", "an older simulation\n");
  write("out.log", "an older log\n");
  for (const Case& c : cases) {
    write("run.tvo", command(c.file_mode ? path("rain.pre") : "", path("out.sim"), path("qmax.grd"), c.numbers));
    const auto before = hs::testing::folder_contents(tmp.dir());
    {
      ScriptedConsole con({path("run.tvo")});
      TovaRun run;
      EXPECT_EQ(run_shell(make_tova_program(run), con), 1) << c.name;
      ASSERT_TRUE(con.stopped) << c.name;
      EXPECT_NE(con.stopped->text.find(c.text), std::string::npos) << c.name << ": " << con.stopped->text;
      EXPECT_EQ(hs::testing::folder_contents(tmp.dir()), before) << c.name;
      EXPECT_TRUE(con.recorded_graphics().calls().empty()) << c.name;
    }
    if (c.bound_field) {
      Numbers at_bound = c.numbers;
      at_bound.*c.bound_field = c.bound;
      write("bound.tvo", command(c.file_mode ? path("rain.pre") : "", path("bound.sim"), "", at_bound));
      ScriptedConsole con({path("bound.tvo")});
      TovaRun run;
      run_shell(make_tova_program(run), con);
      ASSERT_TRUE(con.stopped) << c.name;
      EXPECT_EQ(con.stopped->text.find(c.text.substr(0, 40)), std::string::npos) << c.name << ": " << con.stopped->text;
      for (const char* f : {"bound.tvo", "bound.sim", "bound.log"}) fs::remove(path(f));
    }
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
