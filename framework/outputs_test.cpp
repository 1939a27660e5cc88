// What a run leaves on disk: outputs that appear together or not at all, temporary files
// that never outlive the run (also when a signal ends it), names and headers refused before
// anything is written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "framework/fields.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Two output grids and a log; the work can fail after writing the first grid.
struct PairRun {
  std::string header, input, first = "a.grd", second = "b.grd", log;
  bool fail_after_first = false;
};

Program pair_program(PairRun& run) {
  Program p;
  p.title = "Pair";
  p.command_pattern = "*.par";
  p.stop_banner = " --- wq";
  p.params = {
      header_file("Header File                  :", &run.header, 0, 0),
      input_file("Input Grid                   :", &run.input, 0, 0, "*.grd", "Input"),
      output_file("First Grid                   :", &run.first, 0, 0, "*.grd", "First"),
      output_file("Second Grid                  :", &run.second, 0, 0, "*.grd", "Second"),
      output_file("Log                          :", &run.log, 0, 0, "*.log", "Log"),
  };
  p.params.back().grid_header = false;
  p.open_files = [&run](RunContext& ctx) {
    open_header(ctx, run.header);
    open_input_grid(ctx, run.input);
    open_output(ctx, run.first);
    open_output(ctx, run.second);
    open_output(ctx, run.log);
  };
  p.work = [&run](RunContext& ctx) {
    std::vector<float> g = read_grid(run.input, ctx.header);
    write_grid(run.first, g);
    if (run.fail_after_first) stop_error(" -------- Error in the work ---------");
    for (float& v : g) v = -v;
    write_grid(run.second, g);
    TextWriter log(run.log);
    log.line("done");
    log.commit();
  };
  return p;
}

class Outputs : public hs::testing::FileTest {
 protected:
  void SetUp() override {
    write("in.hdr", "ncols 2\nnrows 2\ncellsize 10\nNODATA_value -9999\n");
    write_grid(path("in.grd"), std::vector<float>{1, 2, 3, 4});
  }
  std::string command(const std::string& header, const std::string& first, const std::string& second,
                      const std::string& log, const std::string& input = "in.grd") const {
    return pad("Header", 30) + path(header) + "\n" + pad("Input", 30) + path(input) + "\n" + pad("First", 30) +
           path(first) + "\n" + pad("Second", 30) + path(second) + "\n" + pad("Log", 30) + path(log) + "\n";
  }
  int run_batch(const std::string& text, PairRun& run, ScriptedConsole** keep = nullptr) {
    write("run.par", text);
    Program p = pair_program(run);
    static std::unique_ptr<ScriptedConsole> con;
    con = std::make_unique<ScriptedConsole>(std::vector<std::string>{path("run.par")});
    if (keep) *keep = con.get();
    return run_shell(p, *con);
  }
};

TEST_F(Outputs, AFailedRunLeavesTheEarlierFilesAndNoTemporaryFile) {
  PairRun ok;
  ASSERT_EQ(run_batch(command("in.hdr", "a.grd", "b.grd", "x.log"), ok), 0);
  const std::vector<std::string> before = names_in(tmp.dir());
  EXPECT_EQ(before, (std::vector<std::string>{"a.grd", "a.hdr", "b.grd", "b.hdr", "in.grd", "in.hdr", "run.par",
                                              "x.log"}));
  // The earlier outputs are changed by hand, then a run that fails half-way must leave them.
  write_grid(path("a.grd"), std::vector<float>{9, 9, 9, 9});
  write("a.hdr", "old header\n");
  write("in.hdr", "ncols 1\nnrows 4\ncellsize 10\n");
  PairRun failing;
  failing.fail_after_first = true;
  EXPECT_EQ(run_batch(command("in.hdr", "a.grd", "b.grd", "x.log"), failing), 1);
  EXPECT_EQ(names_in(tmp.dir()), before);
  EXPECT_EQ(hs::testing::read_floats(path("a.grd")), (std::vector<float>{9, 9, 9, 9}));
  EXPECT_EQ(read("a.hdr"), "old header\n");
  EXPECT_EQ(live_temporary_files(), 0u);
}

TEST_F(Outputs, ClashingNamesAreRefusedBeforeAnythingIsWritten) {
  struct Case { const char* name; std::string first, second, log, input, text; };
  const Case cases[] = {
      {"header of a grid is another output grid", "u.grd", "u.hdr", "x.log", "in.grd", "is named twice"},
      {"log is an output grid's header", "u.grd", "v.grd", "v.hdr", "in.grd", "is named twice"},
      {"header of an output grid is the input grid", "g.grd", "v.grd", "x.log", "g.hdr", "is also an input"},
      {"one grid twice", "u.grd", "u.grd", "x.log", "in.grd", "is named twice"},
  };
  write("g.hdr", std::string(16, '\0'));
  for (const Case& c : cases) {
    PairRun run;
    const std::string text = command("in.hdr", c.first, c.second, c.log, c.input);
    write("run.par", text);
    const std::vector<std::string> before = names_in(tmp.dir());
    ScriptedConsole* con = nullptr;
    EXPECT_EQ(run_batch(text, run, &con), 1) << c.name;
    EXPECT_NE(con->stopped->text.find(c.text), std::string::npos) << c.name << ": " << con->stopped->text;
    EXPECT_EQ(names_in(tmp.dir()), before) << c.name;
    EXPECT_EQ(read("g.hdr"), std::string(16, '\0')) << c.name;
  }
}

TEST_F(Outputs, AnOutputReplacesAPlantedLinkNotTheFileItPointsTo) {
  write("precious.txt", "keep me\n");
  fs::create_symlink(path("precious.txt"), path("a.grd"));
  PairRun run;
  ASSERT_EQ(run_batch(command("in.hdr", "a.grd", "b.grd", "x.log"), run), 0);
  EXPECT_EQ(read("precious.txt"), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(path("a.grd")));
  EXPECT_EQ(hs::testing::read_floats(path("a.grd")), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(Outputs, TemporaryNamesDifferFromRunToRun) {
  // Names nobody can guess: two files for one target never share a temporary name.
  AtomicFile a(path("t.grd"), "grid file");
  AtomicFile b(path("t.grd"), "grid file");
  std::vector<std::string> names = names_in(tmp.dir());
  ASSERT_EQ(names.size(), 4u);  // in.grd, in.hdr and two temporaries
  EXPECT_NE(names[2], names[3]);
  for (int i = 2; i < 4; ++i) EXPECT_EQ(names[i].find(std::to_string(::getpid())), std::string::npos);
}

TEST_F(Outputs, ATerminationSignalRemovesTheTemporaryFiles) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    write("target.grd", "old");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AtomicFile f(path("target.grd"), "grid file");
      f.write("new data", 8);
      DeferredCommits deferred;
      AtomicFile g(path("other.grd"), "grid file");
      g.write("x", 1);
      g.commit();  // completed, waiting for the run's end
      ::raise(sig);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"in.grd", "in.hdr", "target.grd"})) << sig;
    EXPECT_EQ(read("target.grd"), "old");
  }
}

TEST_F(Outputs, HeadersNoGridCanHaveAreRefusedBeforeAllocation) {
  struct Case { const char* header; const char* text; };
  const Case cases[] = {
      {"ncols 0\nnrows 2\ncellsize 10\n", "ncols must be at least 1 (it is 0)"},
      {"ncols 2\nnrows -5\ncellsize 10\n", "nrows must be at least 1 (it is -5)"},
      {"ncols 2\nnrows 2\n", "cellsize must be a number above 0 (it is 0"},
      {"ncols 2\nnrows 2\ncellsize -1\n", "cellsize must be a number above 0"},
      {"ncols 2\nnrows 2\ncellsize 1e999\n", "line 3: cellsize"},
      {"ncols 2\nnrows 2\ncellsize 1+736\n", "line 3: cellsize"},
      // A typo of 15000 x 15000 over a 16-byte grid: refused from the file's size at once.
      {"ncols 15000\nnrows 15000\ncellsize 1\n", "is shorter than its header says (16 bytes; 15000 x 15000 cells"},
  };
  for (const Case& c : cases) {
    write("h.hdr", c.header);
    PairRun run;
    ScriptedConsole* con = nullptr;
    EXPECT_EQ(run_batch(command("h.hdr", "a.grd", "b.grd", "x.log"), run, &con), 1) << c.header;
    EXPECT_EQ(con->stopped->kind, StopKind::RunTime) << c.header;
    EXPECT_NE(con->stopped->text.find(c.text), std::string::npos) << c.header << con->stopped->text;
    EXPECT_FALSE(fs::exists(path("a.grd"))) << c.header;
  }
}

TEST_F(Outputs, HeaderReaderTakesTabsAndNamesAFolder) {
  write("tab.hdr", "ncols\t3\nNROWS \t 2\ncellsize\t25.5\n");
  GridHeader h;
  read_grid_header(path("tab.hdr"), h);
  EXPECT_EQ(h.ncols, 3);
  EXPECT_EQ(h.nrows, 2);
  EXPECT_EQ(h.cellsize, 25.5f);
  fs::create_directory(path("dir.hdr"));
  try {
    read_grid_header(path("dir.hdr"), h);
    FAIL() << "a folder read as a header";
  } catch (const Stop& s) {
    EXPECT_NE(s.text.find("dir.hdr' is a folder"), std::string::npos) << s.text;
  }
}

TEST_F(Outputs, NumbersThatOverflowAreReadErrorsNamingTheLine) {
  for (const char* text : {"1e999", "1+736", "-3.5e39"}) {
    write("n.cmd", pad("a", 30) + "1.5\n" + pad("b", 30) + text + "\n");
    CommandFileReader r(path("n.cmd"));
    EXPECT_EQ(r.real(), 1.5f);
    try {
      r.real();
      FAIL() << text;
    } catch (const Stop& s) {
      EXPECT_NE(s.text.find("n.cmd', line 2"), std::string::npos) << s.text;
    }
    EXPECT_FALSE(free_float(text)) << text;
  }
  EXPECT_EQ(*free_float("3.4e38"), 3.4e38f);
}

TEST_F(Outputs, ANameFromACommandFileEndsAtItsFirstNul) {
  PairRun run;
  std::string text = command("in.hdr", "a.grd", "b.grd", "x.log");
  std::size_t at = text.find("a.grd") + 5;
  text.insert(at, std::string("\0junk", 5));
  ASSERT_EQ(run_batch(text, run), 0);
  EXPECT_EQ(run.first, path("a.grd"));
  EXPECT_TRUE(fs::exists(path("a.grd")));
}

TEST_F(Outputs, AnEmptyFirstArgumentStartsADialogRun) {
  const char* with_file[] = {"prog", "run.par"};
  const char* empty[] = {"prog", ""};
  const char* none[] = {"prog"};
  EXPECT_TRUE(starts_batch_run(2, with_file));
  EXPECT_FALSE(starts_batch_run(2, empty));
  EXPECT_FALSE(starts_batch_run(1, none));
}

}  // namespace
}  // namespace hs
