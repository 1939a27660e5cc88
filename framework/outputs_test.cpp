// What a run leaves on disk: outputs that appear together or not at all, temporary files
// that never outlive the run (also when a signal ends it), names and headers refused before
// anything is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "framework/fields.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;
using hs::testing::stop_text;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// The kind of what a path names (S_IFREG, S_IFIFO...), 0 for nothing.
mode_t kind_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// One byte through a pipe: how the test and its children tell each other where they are,
// without waiting on the clock. A pipe whose writers are all gone reads as 0.
char receive(int fd) {
  char c = 0;
  return ::read(fd, &c, 1) == 1 ? c : 0;
}
void send(int fd, char c) { EXPECT_EQ(::write(fd, &c, 1), 1); }

// The signals a run takes: it removes its temporary files, holds them back during its
// renames, and then ends by them.
constexpr int kHandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGUSR1,
                                   SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

// A child that is sent sig, or raises it, gives it its default action first: the suite may
// have been started with it ignored (SIGINT and SIGQUIT in the background of a shell without
// job control, anything under nohup), and a run keeps ignoring what it found ignored.
void default_action(int sig) { ::signal(sig, SIG_DFL); }

// How a child process ended, and the text it sent back.
struct ChildEnd {
  int status = 0;
  std::string text;
};

// Runs body (returning a text) in a child process that leaves no core file behind.
template <class F>
ChildEnd run_in_child(F&& body) {
  int text[2];
  EXPECT_EQ(::pipe(text), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(text[0]);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const std::string sent = body();
    EXPECT_EQ(::write(text[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ::_exit(0);
  }
  ::close(text[1]);
  ChildEnd end;
  char buffer[512];
  for (ssize_t n; (n = ::read(text[0], buffer, sizeof buffer)) > 0;) end.text.append(buffer, static_cast<std::size_t>(n));
  ::close(text[0]);
  EXPECT_EQ(::waitpid(child, &end.status, 0), child);
  return end;
}

// Removes what a failed case left, so that the next case starts clean.
void remove_temporaries(const fs::path& dir) {
  for (const std::string& name : names_in(dir))
    if (name.ends_with(".tmp")) fs::remove(dir / name);
}

// Lowers the file-size limit (ulimit -f) of this process to bytes.
void limit_file_size(rlim_t bytes) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  limit.rlim_cur = bytes;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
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
  // SIGPIPE: what ends a run whose FIFO output loses its reader.
  for (int sig : kHandledSignals) {
    write("target.grd", "old");
    const ChildEnd end = run_in_child([&]() -> std::string {
      default_action(sig);
      AtomicFile f(path("target.grd"), "grid file");
      f.write("new data", 8);
      DeferredCommits deferred;
      AtomicFile g(path("other.grd"), "grid file");
      g.write("x", 1);
      g.commit();  // completed, waiting for the run's end
      ::raise(sig);
      return "not ended by " + std::to_string(sig);
    });
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == sig) << sig << ": " << end.text;
    EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"in.grd", "in.hdr", "target.grd"})) << sig;
    EXPECT_EQ(read("target.grd"), "old") << sig;
    remove_temporaries(tmp.dir());
  }
}

TEST_F(Outputs, AFileSizeLimitEndsTheRunWithItsNormalFailure) {
  // 64 x 64 cells: 16 KiB for each output grid, past a limit of 8 KiB.
  write("big.hdr", "ncols 64\nnrows 64\ncellsize 10\n");
  write_grid(path("big.grd"), std::vector<float>(64 * 64, 1.0f));
  write("a.grd", "old a");
  write("x.log", "old log");
  const std::string text = command("big.hdr", "a.grd", "b.grd", "x.log", "big.grd");
  write("run.par", text);
  const std::vector<std::string> before = names_in(tmp.dir());
  const ChildEnd end = run_in_child([&] {
    default_action(SIGXFSZ);
    limit_file_size(8192);
    PairRun run;
    ScriptedConsole* con = nullptr;
    const int status = run_batch(text, run, &con);
    return std::to_string(status) + " " + (con->stopped ? con->stopped->text : "");
  });
  EXPECT_TRUE(WIFEXITED(end.status)) << "ended by signal " << WTERMSIG(end.status);
  EXPECT_EQ(end.text, "1 cannot write grid file '" + path("a.grd") + "': File too large");
  EXPECT_EQ(names_in(tmp.dir()), before);
  EXPECT_EQ(read("a.grd"), "old a");
  EXPECT_EQ(read("x.log"), "old log");
}

TEST_F(Outputs, AWriteThatFailsNamesTheSystemsReason) {
  // A pipe whose reader has gone ends a run by SIGPIPE; it is a write error where SIGPIPE was
  // ignored when the run started. Small files fail when they are completed, large ones in a
  // write.
  struct Case { const char* name; bool fifo; std::size_t bytes; const char* reason; };
  const Case cases[] = {
      {"past the file-size limit, in a write", false, 1 << 20, "File too large"},
      {"past the file-size limit, when completed", false, 3000, "File too large"},
      {"into a pipe without reader, in a write", true, 1 << 20, "Broken pipe"},
      {"into a pipe without reader, when completed", true, 8, "Broken pipe"},
  };
  const std::string target = path("t.grd");
  for (const Case& c : cases) {
    fs::remove(target);
    if (c.fifo) ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    else write("t.grd", "old");
    const ChildEnd end = run_in_child([&] {
      int reader = -1;
      if (c.fifo) {
        ::signal(SIGPIPE, SIG_IGN);
        reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
      } else {
        default_action(SIGXFSZ);
        limit_file_size(1024);
      }
      return stop_text([&] {
        AtomicFile f(target, "grid file");
        if (reader >= 0) ::close(reader);
        const std::vector<char> data(c.bytes, 'x');
        f.write(data.data(), data.size());
        f.commit();
      });
    });
    EXPECT_TRUE(WIFEXITED(end.status)) << c.name << ": ended by signal " << WTERMSIG(end.status);
    EXPECT_EQ(end.text, "cannot write grid file '" + target + "': " + c.reason) << c.name;
    EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"in.grd", "in.hdr", "t.grd"})) << c.name;
    if (c.fifo) EXPECT_EQ(kind_of(target), S_IFIFO) << c.name;
    else EXPECT_EQ(read("t.grd"), "old") << c.name;
    remove_temporaries(tmp.dir());
  }
}

// Makes a file of the given kind at path; false where this system does not let the
// test make one (a device node needs the right to make it and a folder mounted with devices).
bool make_node(const std::string& path, mode_t kind) {
  switch (kind) {
    case S_IFIFO: return ::mkfifo(path.c_str(), 0600) == 0;
    case S_IFDIR: return ::mkdir(path.c_str(), 0700) == 0;
    case S_IFBLK: return ::mknod(path.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) == 0;  // never opened
    case S_IFCHR: {  // a null device of the test's own
      if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) return false;
      int fd = ::open(path.c_str(), O_WRONLY);
      if (fd >= 0) ::close(fd);
      return fd >= 0;
    }
    case S_IFSOCK: {  // bound from its folder: a socket's address holds only a short path
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string name = fs::path(path).filename().string();
      std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
      bool bound;
      {
        const hs::testing::WorkingFolder here(fs::path(path).parent_path());
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      }
      ::close(fd);
      return bound;
    }
  }
  return false;
}

TEST_F(Outputs, AFifoOrADeviceIsWrittenIntoAndOtherKindsAreRefused) {
  struct Case { const char* name; mode_t kind; const char* refusal; };  // refusal null: written into
  const Case cases[] = {
      {"FIFO", S_IFIFO, nullptr},
      {"character device", S_IFCHR, nullptr},
      {"folder", S_IFDIR, "sp.grd': it is a folder"},
      {"socket", S_IFSOCK, "sp.grd': it is a socket"},
      {"block device", S_IFBLK, "sp.grd': it is a block device"},
  };
  const std::string target = path("sp.grd");
  const std::string text = command("in.hdr", "sp.grd", "b.grd", "x.log");
  write("run.par", text);
  const std::vector<std::string> before = names_in(tmp.dir());
  for (const Case& c : cases) {
    if (!make_node(target, c.kind)) {
      fs::remove(target);
      std::cout << "[  SKIPPED ] " << c.name << ": this system does not let the test make one\n";
      continue;
    }
    // A FIFO gets its reader first: the run's writer then never waits for one.
    const int reader = c.kind == S_IFIFO ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    PairRun run;
    ScriptedConsole* con = nullptr;
    const int status = run_batch(text, run, &con);
    EXPECT_EQ(kind_of(target), c.kind) << c.name << ": replaced";
    if (c.refusal) {
      EXPECT_EQ(status, 1) << c.name;
      EXPECT_NE(con->stopped->text.find(c.refusal), std::string::npos) << c.name << ": " << con->stopped->text;
      std::vector<std::string> after = names_in(tmp.dir());
      std::erase(after, "sp.grd");
      EXPECT_EQ(after, before) << c.name;
    } else {
      EXPECT_EQ(status, 0) << c.name << ": " << (con->stopped ? con->stopped->text : "");
      EXPECT_EQ(hs::testing::read_floats(path("b.grd")), (std::vector<float>{-1, -2, -3, -4})) << c.name;
      EXPECT_TRUE(fs::exists(path("sp.hdr"))) << c.name;
    }
    if (reader >= 0) {
      char data[64];
      const std::vector<float> grid{1, 2, 3, 4};
      EXPECT_EQ(::read(reader, data, sizeof data), 16);
      EXPECT_EQ(std::memcmp(data, grid.data(), 16), 0);
      EXPECT_EQ(::read(reader, data, sizeof data), 0);  // the run closed it
      ::close(reader);
    }
    EXPECT_EQ(live_temporary_files(), 0u) << c.name;
    fs::remove(target);
    for (const char* f : {"sp.hdr", "b.grd", "b.hdr", "x.log"}) fs::remove(path(f));
  }
}

TEST_F(Outputs, AnOutputThatBecomesAFifoDuringTheRunIsNotRenamedOver) {
  write("a.grd", "old a");
  {
    DeferredCommits run;
    AtomicFile a(path("a.grd"), "grid file");
    a.write("new", 3);
    a.commit();
    AtomicFile b(path("b.grd"), "grid file");
    b.write("new", 3);
    b.commit();
    ASSERT_EQ(::mkfifo(path("b.grd").c_str(), 0600), 0);
    EXPECT_NE(stop_text([&] { run.commit_all(); }).find("b.grd' into place: it has become a FIFO"), std::string::npos);
  }
  EXPECT_EQ(read("a.grd"), "old a");  // found before the first rename: the set stays whole
  EXPECT_EQ(kind_of(path("b.grd")), S_IFIFO);
  // The same for a file put in place at once.
  AtomicFile c(path("c.log"), "file");
  c.write("new", 3);
  ASSERT_EQ(::mkfifo(path("c.log").c_str(), 0600), 0);
  EXPECT_NE(stop_text([&] { c.commit_now(); }).find("c.log' into place: it has become a FIFO"), std::string::npos);
  EXPECT_EQ(kind_of(path("c.log")), S_IFIFO);
  EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"a.grd", "b.grd", "c.log", "in.grd", "in.hdr"}));
  EXPECT_EQ(live_temporary_files(), 0u);
}

// In a child process: a.grd and b.grd, both holding text, as the outputs of one run; the
// child's exit status says whether the run went through.
[[noreturn]] void commit_pair_and_exit(const std::string& a, const std::string& b, const std::string& text) {
  try {
    DeferredCommits run;
    AtomicFile fa(a, "grid file");
    fa.write(text.data(), text.size());
    fa.commit();
    AtomicFile fb(b, "grid file");
    fb.write(text.data(), text.size());
    fb.commit();
    run.commit_all();
  } catch (...) {
    ::_exit(2);
  }
  ::_exit(0);
}

TEST_F(Outputs, ASignalDuringTheRenamesWaitsUntilEveryOutputIsInPlace) {
  // The signal comes between the two renames, on the renaming thread or on another one (the
  // window thread of a dialog run).
  struct Case { int sig; bool other_thread; };
  std::vector<Case> cases;
  for (int sig : kHandledSignals) cases.push_back({sig, false});
  for (int sig : {SIGTERM, SIGINT}) cases.push_back({sig, true});
  for (const Case c : cases) {
    write("a.grd", "old");
    write("b.grd", "old");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      default_action(c.sig);
      set_commit_hooks({[&](const std::string& target) {
                          if (target != path("a.grd")) return;
                          if (c.other_thread) std::thread([&] { ::raise(c.sig); }).join();
                          else ::raise(c.sig);
                        },
                        {}});
      commit_pair_and_exit(path("a.grd"), path("b.grd"), "new");  // the held signal ends it after the renames
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.sig << " status " << status;
    EXPECT_EQ(read("a.grd"), "new") << c.sig;
    EXPECT_EQ(read("b.grd"), "new") << c.sig << (c.other_thread ? " from another thread" : "");
    EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"a.grd", "b.grd", "in.grd", "in.hdr"})) << c.sig;
    remove_temporaries(tmp.dir());
  }
}

TEST_F(Outputs, ARenameThatFailsPutsBackEveryEarlierFile) {
  // Four outputs renamed in this order: a file, a new name, a link, a new name. The rename
  // of one fails because a folder has taken its name after the one before it was renamed.
  // The earlier files are kept by a second link, or moved aside where no link can be made.
  struct Case { const char* name; bool no_links; const char* fails; };  // fails null: none
  const Case cases[] = {
      {"none fails", false, nullptr},
      {"the second fails", false, "n.grd"},
      {"the last fails", false, "f.grd"},
      {"none fails, moved aside", true, nullptr},
      {"the second fails, moved aside", true, "n.grd"},
      {"the last fails, moved aside", true, "f.grd"},
  };
  const char* order[] = {"a.grd", "n.grd", "l.grd", "f.grd"};
  for (const Case& c : cases) {
    for (const char* name : order) fs::remove_all(path(name));
    remove_temporaries(tmp.dir());
    write("a.grd", "old a");
    write("precious.txt", "keep me");
    fs::create_symlink(path("precious.txt"), path("l.grd"));
    struct stat a_before {};
    ASSERT_EQ(::lstat(path("a.grd").c_str(), &a_before), 0);
    const std::vector<std::string> before = names_in(tmp.dir());
    std::string stop;
    {
      DeferredCommits run;
      std::vector<std::unique_ptr<AtomicFile>> files;
      for (const char* name : order) {
        files.push_back(std::make_unique<AtomicFile>(path(name), "grid file"));
        files.back()->write("new", 3);
        files.back()->commit();
      }
      set_commit_hooks({[&](const std::string& target) {
                          for (std::size_t i = 0; i + 1 < std::size(order); ++i)
                            if (c.fails && target == path(order[i]) && std::string(order[i + 1]) == c.fails)
                              fs::create_directory(path(c.fails));
                        },
                        {},
                        c.no_links});
      stop = stop_text([&] { run.commit_all(); });
      set_commit_hooks({});
    }
    EXPECT_EQ(live_temporary_files(), 0u) << c.name;
    EXPECT_EQ(read("precious.txt"), "keep me") << c.name;
    if (!c.fails) {
      EXPECT_EQ(stop, "") << c.name;
      for (const char* name : order) EXPECT_EQ(kind_of(path(name)), S_IFREG) << c.name << " " << name;
      for (const char* name : order) EXPECT_EQ(read(name), "new") << c.name << " " << name;
      std::vector<std::string> after = before;
      after.insert(after.end(), {"f.grd", "n.grd"});
      std::sort(after.begin(), after.end());
      EXPECT_EQ(names_in(tmp.dir()), after) << c.name;
      continue;
    }
    EXPECT_EQ(stop, "cannot rename grid file '" + path(c.fails) + "' into place: Is a directory") << c.name;
    // The same files as before, the same inode for the earlier file, the link still a link.
    std::vector<std::string> after = before;
    after.push_back(c.fails);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(names_in(tmp.dir()), after) << c.name;
    EXPECT_EQ(read("a.grd"), "old a") << c.name;
    struct stat a_after {};
    ASSERT_EQ(::lstat(path("a.grd").c_str(), &a_after), 0);
    EXPECT_EQ(a_after.st_ino, a_before.st_ino) << c.name;
    EXPECT_EQ(a_after.st_nlink, 1u) << c.name;
    EXPECT_EQ(kind_of(path("l.grd")), S_IFLNK) << c.name;
    EXPECT_EQ(fs::read_symlink(path("l.grd")), path("precious.txt")) << c.name;
    EXPECT_EQ(kind_of(path(c.fails)), S_IFDIR) << c.name;
  }
}

TEST_F(Outputs, TwoRunsWritingTheSameOutputsTakeTurnsAtTheirRenames) {
  write("a.grd", "old");
  write("b.grd", "old");
  // Run A stops between its two renames until the test lets it go on.
  int paused[2], go[2];
  ASSERT_EQ(::pipe(paused), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    set_commit_hooks({[&](const std::string& target) {
                        if (target != path("a.grd")) return;
                        send(paused[1], 'p');
                        receive(go[0]);
                      },
                      {}});
    commit_pair_and_exit(path("a.grd"), path("b.grd"), "A");
  }
  ::close(paused[1]);
  ::close(go[0]);
  ASSERT_EQ(receive(paused[0]), 'p');
  EXPECT_EQ(read("a.grd"), "A");
  // Run B comes while A is between its renames: it must find A renaming and wait for it.
  int waiting[2];
  ASSERT_EQ(::pipe(waiting), 0);
  pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    set_commit_hooks({{}, [&] { send(waiting[1], 'w'); }});
    commit_pair_and_exit(path("a.grd"), path("b.grd"), "B");
  }
  ::close(waiting[1]);
  EXPECT_EQ(receive(waiting[0]), 'w') << "the second run did not wait for the first one's renames";
  send(go[1], 'g');
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {paused[0], go[1], waiting[0]}) ::close(fd);
  EXPECT_EQ(read("a.grd"), "B");
  EXPECT_EQ(read("b.grd"), "B");
  EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"a.grd", "b.grd", "in.grd", "in.hdr"}));
}

TEST_F(Outputs, NamesUpToTheFileSystemsLimitWork) {
  const long limit = ::pathconf(tmp.dir().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 64);
  const std::size_t max = static_cast<std::size_t>(limit);  // 255 bytes on most file systems
  std::string accented;  // "é" is two bytes: a cut can fall inside a character
  while (accented.size() + 2 <= max - 1) accented += "\xc3\xa9";
  const std::vector<std::string> names = {
      std::string(max - 60, 'n') + ".grd",
      std::string(max - 25, 'n') + ".grd",  // the last length whose temporary adds to the name
      std::string(max - 24, 'n') + ".grd",
      std::string(max - 4, 'n') + ".grd",
      accented,
  };
  for (const std::string& name : names) {
    AtomicFile f(path(name), "grid file");
    f.write("data", 4);
    std::vector<std::string> in_folder = names_in(tmp.dir());
    std::erase(in_folder, "in.grd");
    std::erase(in_folder, "in.hdr");
    ASSERT_EQ(in_folder.size(), 1u);
    const std::string& temp = in_folder[0];
    // The target's name (cut to stay within the limit), a dot, 16 hex digits and ".tmp".
    ASSERT_GT(temp.size(), 21u);
    const std::string stem = temp.substr(0, temp.size() - 21);
    const std::string mark = temp.substr(stem.size());
    EXPECT_EQ(mark.find_first_not_of("0123456789abcdef", 1), 17u) << mark;
    EXPECT_EQ(mark.substr(17), ".tmp");
    EXPECT_EQ(name.compare(0, stem.size(), stem), 0) << "not named after its target: " << temp;
    if (name.size() + 21 <= max) {
      EXPECT_EQ(stem, name);
    } else {
      EXPECT_LE(temp.size(), name.size()) << name.size();
      EXPECT_GE(stem.size() + 22, name.size()) << "cut more than needed";
      EXPECT_NE(static_cast<unsigned char>(name[stem.size()]) & 0xC0, 0x80) << "cut inside a character";
    }
    f.commit_now();
    EXPECT_EQ(read(name), "data") << name.size();
    fs::remove(path(name));
  }
  // A name past the limit says why it cannot be had.
  const std::string too_long(max + 1, 'n');
  EXPECT_NE(stop_text([&] { AtomicFile f(path(too_long), "grid file"); }).find("File name too long"), std::string::npos);
  // A whole run with grids named to the limit, and their headers.
  const std::string stem(max - 4, 'g');
  PairRun run;
  ScriptedConsole* con = nullptr;
  ASSERT_EQ(run_batch(command("in.hdr", stem + ".grd", "b.grd", stem + ".log"), run, &con), 0)
      << (con->stopped ? con->stopped->text : "");
  EXPECT_EQ(hs::testing::read_floats(path(stem + ".grd")), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_TRUE(fs::exists(path(stem + ".hdr")));
  EXPECT_EQ(read(stem + ".log"), "done\n");
  EXPECT_EQ(live_temporary_files(), 0u);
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

// A run started with nohup, or in the background of a shell without job control, finds these
// signals ignored: one that comes during the run neither ends it nor takes its temporary file.
TEST_F(Outputs, ASignalIgnoredWhenTheRunStartsStaysIgnored) {
  for (int sig : {SIGINT, SIGQUIT, SIGHUP}) {
    write("target.grd", "old");
    const ChildEnd end = run_in_child([&]() -> std::string {
      ::signal(sig, SIG_IGN);
      try {
        AtomicFile f(path("target.grd"), "grid file");
        f.write("new data", 8);
        ::raise(sig);
        f.commit();
      } catch (const Stop& s) {
        return "stopped: " + s.text;
      }
      return "committed";
    });
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << sig << " status " << end.status;
    EXPECT_EQ(end.text, "committed") << sig;
    EXPECT_EQ(read("target.grd"), "new data") << sig;
    EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"in.grd", "in.hdr", "target.grd"})) << sig;
    remove_temporaries(tmp.dir());
  }
}

}  // namespace
}  // namespace hs
