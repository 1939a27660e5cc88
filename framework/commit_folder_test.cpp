// What a commit does to the files around its targets: a replaced output keeps the permissions
// of the earlier file (and its new file never has more while it is written), a link planted
// in place of a new file changes nothing, a folder moved during the run takes the run's files
// along (the commit, a stop and a signal all act where the files are), a signal at a create
// leaves nothing behind, and a run killed outright during its commit leaves every earlier file
// under its own name or a kept ".old" name, with a way back that never undoes a whole new set.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/atomic_file.hpp"
#include "framework/commit_test_support.hpp"
#include "framework/console.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;
using hs::testing::files_in;
using hs::testing::follow_the_way_back;
using hs::testing::status_of_child;
using hs::testing::stop_text;
using hs::testing::target_of;

// The descriptors this process has open: the same after any number of runs.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

void put(AtomicFile& f, const std::string& text) { f.write(text.data(), text.size()); }

// The names in dir that are new files of a run (".tmp").
std::vector<std::string> temporaries_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (!target_of(e.path().filename().string(), ".tmp").empty()) names.push_back(e.path().filename().string());
  return names;
}

// The signal's default action in a child: the suite may have been started with it ignored.
void default_action(int sig) { ::signal(sig, SIG_DFL); }

// Sets the umask while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

// A group other than the process's own that it may give its files; -1 when it has none.
gid_t another_group() {
  if (::geteuid() == 0) return 65534;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  for (gid_t g : groups)
    if (g != ::getegid()) return g;
  return static_cast<gid_t>(-1);
}

// An earlier file of the permission tests, and the mode of the new file that replaces it
// under the umask 022.
struct ModeCase { const char* name; mode_t earlier; bool link; mode_t expected; };  // earlier 0: none
constexpr ModeCase kModeCases[] = {
    {"a private file", 0600, false, 0600},
    {"a file its group may read", 0640, false, 0640},
    {"no earlier file", 0, false, 0644},
    {"a link to a private file", 0600, true, 0644},
};

// Makes the earlier file of c at target, holding "old" (for a link, the file private_file it
// points to), in group when that is not -1.
void make_earlier_file(const ModeCase& c, const std::string& target, const std::string& private_file, gid_t group) {
  if (!c.earlier) return;
  const std::string file = c.link ? private_file : target;
  hs::testing::write_text(file, "old");
  if (group != static_cast<gid_t>(-1)) {
    ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), group), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), c.earlier), 0);
  if (c.link) fs::create_symlink(file, target);
}

class Commit : public hs::testing::FileTest {};

TEST_F(Commit, AReplacedOutputKeepsThePermissionsOfTheEarlierFile) {
  // The earlier file is made between the writing and the commit: the commit takes the state
  // the target has just before its rename.
  const Umask umask(022);
  const gid_t group = another_group();
  if (group == static_cast<gid_t>(-1)) std::cout << "[  SKIPPED ] the group: this user is in no other group\n";
  for (const ModeCase& c : kModeCases) {
    for (const bool deferred : {true, false}) {
      const std::string what = std::string(c.name) + (deferred ? ", commit_all" : ", commit_now");
      const std::string target = path("out.grd");
      fs::remove(target);
      auto make_earlier = [&] { make_earlier_file(c, target, path("private.txt"), group); };
      if (deferred) {
        DeferredCommits run;
        AtomicFile f(target, "grid file");
        f.write("new", 3);
        f.commit();
        make_earlier();
        run.commit_all();
      } else {
        AtomicFile f(target, "grid file");
        f.write("new", 3);
        make_earlier();
        f.commit_now();
      }
      struct stat st {};
      ASSERT_EQ(::lstat(target.c_str(), &st), 0) << what;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
      EXPECT_EQ(st.st_mode & 07777, c.expected) << what;
      EXPECT_EQ(read("out.grd"), "new") << what;
      if (c.earlier && !c.link && group != static_cast<gid_t>(-1)) {
        EXPECT_EQ(st.st_gid, group) << what;
      }
      if (c.link) {  // what the link pointed to is left alone
        ASSERT_EQ(::stat(path("private.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.earlier) << what;
        EXPECT_EQ(read("private.txt"), "old") << what;
      }
    }
  }
}

// The run writes a.grd and b.grd into the folder out, which held earlier ones; the folder is
// renamed to out2 after the writing. Every way the run can end acts in out2, and leaves no
// temporary file there or anywhere, and no descriptor open.
TEST_F(Commit, AFolderMovedDuringTheRunTakesTheRunsFilesAlong) {
  enum class End { Commit, FailedCommit, Stop, CommitNow };
  struct Case { const char* name; End end; std::map<std::string, std::string> after; };
  const Case cases[] = {
      {"a commit", End::Commit, {{"a.grd", "new a"}, {"b.grd", "new b"}}},
      {"a commit whose target has become a folder", End::FailedCommit, {{"a.grd", "old a"}, {"b.grd", "<folder>"}}},
      {"a stop", End::Stop, {{"a.grd", "old a"}, {"b.grd", "old b"}}},
      {"a file put in place at once", End::CommitNow, {{"a.grd", "new a"}, {"b.grd", "old b"}}},
  };
  const std::size_t descriptors = open_descriptors();
  for (const Case& c : cases) {
    fs::remove_all(path("out2"));
    fs::create_directory(path("out"));
    write("out/a.grd", "old a");
    write("out/b.grd", "old b");
    auto move_folder = [&] {
      fs::rename(path("out"), path("out2"));
      if (c.end != End::FailedCommit) return;
      fs::remove(path("out2/b.grd"));
      fs::create_directory(path("out2/b.grd"));
    };
    std::string stop;
    if (c.end == End::CommitNow) {
      AtomicFile a(path("out/a.grd"), "grid file");
      put(a, "new a");
      move_folder();
      stop = stop_text([&] { a.commit_now(); });
    } else {
      DeferredCommits run;
      for (const char* name : {"a.grd", "b.grd"}) {
        AtomicFile f(path(std::string("out/") + name), "grid file");
        put(f, std::string("new ") + name[0]);
        f.commit();
      }
      if (c.end == End::Stop) {
        move_folder();
      } else {
        set_commit_hooks({{}, {}, false, move_folder});
        stop = stop_text([&] { run.commit_all(); });
        set_commit_hooks({});
      }
    }
    const std::string expected_stop =
        c.end == End::FailedCommit
            ? "cannot rename grid file '" + path("out/b.grd") + "' into place: it has become a folder, which is never replaced"
            : "";
    EXPECT_EQ(stop, expected_stop) << c.name;
    EXPECT_EQ(files_in(path("out2")), c.after) << c.name;
    EXPECT_EQ(files_in(tmp.dir()), (std::map<std::string, std::string>{{"out2", "<folder>"}})) << c.name;
    EXPECT_EQ(live_temporary_files(), 0u) << c.name;
  }
  EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Commit, ASignalAfterTheFolderWasMovedRemovesTheTemporariesWhereTheyAre) {
  fs::create_directory(path("out"));
  write("out/a.grd", "old a");
  const int status = status_of_child([&] {
    default_action(SIGTERM);
    DeferredCommits run;
    AtomicFile a(path("out/a.grd"), "grid file");
    put(a, "new a");
    a.commit();  // completed, waiting for the run's end
    AtomicFile b(path("out/b.grd"), "grid file");
    put(b, "new b");
    fs::rename(path("out"), path("out2"));
    ::raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(files_in(path("out2")), (std::map<std::string, std::string>{{"a.grd", "old a"}}));
}

// Killed outright after the first of three renames, each over an earlier file: every earlier
// file is under its own name or a kept ".old" name, a ".tmp" file is only ever a new file, and
// renaming every ".old" file back to its target puts back the earlier set.
TEST_F(Commit, ARunKilledDuringItsRenamesLeavesEveryEarlierFileOutsideTheTemporaries) {
  const std::vector<std::string> targets = {"a.grd", "b.grd", "c.grd"};
  for (const bool no_links : {false, true}) {
    const std::string mode = no_links ? "moved aside" : "kept by a link";
    for (const auto& [name, bytes] : files_in(tmp.dir())) fs::remove(path(name));
    for (const std::string& t : targets) write(t, "old " + t);
    const int status = status_of_child([&] {
      set_commit_hooks({[](const std::string&) { ::raise(SIGKILL); }, {}, no_links});
      DeferredCommits run;
      for (const std::string& t : targets) {
        AtomicFile f(path(t), "grid file");
        put(f, "new " + t);
        f.commit();
      }
      run.commit_all();
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << mode << ": status " << status;
    const std::map<std::string, std::string> left = files_in(tmp.dir());
    EXPECT_EQ(left.at("a.grd"), "new a.grd") << mode;  // the first rename was done
    for (const std::string& t : targets) {
      bool kept = left.count(t) && left.at(t) == "old " + t;
      for (const auto& [name, bytes] : left) kept = kept || (target_of(name, ".old") == t && bytes == "old " + t);
      EXPECT_TRUE(kept) << mode << ": the earlier " << t << " is lost";
    }
    for (const auto& [name, bytes] : left) {
      if (std::find(targets.begin(), targets.end(), name) != targets.end()) continue;
      const std::string tmp_of = target_of(name, ".tmp"), old_of = target_of(name, ".old");
      if (!tmp_of.empty()) {
        EXPECT_EQ(bytes, "new " + tmp_of) << mode << ": " << name;
      } else if (!old_of.empty()) {
        EXPECT_EQ(bytes, "old " + old_of) << mode << ": " << name;
      } else {
        ADD_FAILURE() << mode << ": " << name << " left";
      }
    }
    EXPECT_FALSE(temporaries_in(tmp.dir()).empty()) << mode << ": the sign of a kill before the last rename";
    follow_the_way_back(tmp.dir());
    EXPECT_EQ(files_in(tmp.dir()),
              (std::map<std::string, std::string>{{"a.grd", "old a.grd"}, {"b.grd", "old b.grd"}, {"c.grd", "old c.grd"}}))
        << mode;
  }
}

// Killed outright after its last rename, before the first kept earlier file goes: no ".tmp"
// file is left, and the way back keeps the whole new set, the removal of the commit included.
TEST_F(Commit, ARunKilledAfterItsLastRenameLeavesAWholeNewSetThatTheWayBackKeeps) {
  const std::vector<std::string> outputs = {"a.grd", "b.grd", "c.grd"};  // c.grd is new
  for (const bool no_links : {false, true}) {
    const std::string mode = no_links ? "moved aside" : "kept by a link";
    for (const auto& [name, bytes] : files_in(tmp.dir())) fs::remove(path(name));
    write("a.grd", "old a.grd");
    write("b.grd", "old b.grd");
    write("d.sim", "old d.sim");
    const std::string last = path(outputs.back());
    const int status = status_of_child([&] {
      set_commit_hooks({[&](const std::string& target) {
                          if (target == last) ::raise(SIGKILL);
                        },
                        {},
                        no_links});
      DeferredCommits run;
      for (const std::string& t : outputs) {
        AtomicFile f(path(t), "grid file");
        put(f, "new " + t);
        f.commit();
      }
      run.remove_at_commit(path("d.sim"));
      run.commit_all();
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << mode << ": status " << status;
    EXPECT_TRUE(temporaries_in(tmp.dir()).empty()) << mode;
    follow_the_way_back(tmp.dir());
    EXPECT_EQ(files_in(tmp.dir()),
              (std::map<std::string, std::string>{{"a.grd", "new a.grd"}, {"b.grd", "new b.grd"}, {"c.grd", "new c.grd"}}))
        << mode;
  }
}

// The new file that is to replace a regular file is open to its owner alone when it is created
// (its group is then the run's default one, whose members may not read the earlier file), and
// has the earlier file's group and bits before a byte is written.
TEST_F(Commit, ANewFileIsNeverMoreOpenThanTheEarlierFileWhileItIsWritten) {
  const Umask umask(022);
  const gid_t group = another_group();
  for (const ModeCase& c : kModeCases) {
    for (const auto& [name, bytes] : files_in(tmp.dir())) fs::remove(path(name));
    const std::string target = path("out.grd");
    make_earlier_file(c, target, path("private.txt"), group);
    mode_t at_create = 0;
    CommitHooks hooks;
    hooks.after_create = [&](const std::string&) {
      struct stat st {};
      const std::vector<std::string> temps = temporaries_in(tmp.dir());
      if (temps.size() == 1 && ::lstat(path(temps[0]).c_str(), &st) == 0) at_create = st.st_mode & 07777;
    };
    set_commit_hooks(hooks);
    AtomicFile f(target, "grid file");
    set_commit_hooks({});
    if (c.earlier && !c.link) {
      EXPECT_EQ(at_create, c.expected & 0700) << c.name << ": the mode at the create";
    }
    const std::vector<std::string> temps = temporaries_in(tmp.dir());
    ASSERT_EQ(temps.size(), 1u) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(path(temps[0]).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_size, 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
    if (c.earlier && !c.link && group != static_cast<gid_t>(-1)) {
      EXPECT_EQ(st.st_gid, group) << c.name;
    }
    put(f, "new");
    f.commit_now();
    ASSERT_EQ(::lstat(target.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
  }
}

// The run's user is not in the group of the earlier file, so the new file keeps the run's own
// group: that group gets no more than the earlier file gave everyone else. The run is a child
// that gives up root's rights (which pass over any group) and every group but its own.
TEST_F(Commit, ANewFileWhoseGroupCannotBeGivenOpensItsOwnGroupNoFurtherThanTheEarlierFileOpenedEveryone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a file of a group its user is not in";
  const Umask umask(022);
  struct Case { mode_t earlier, expected; };
  const Case cases[] = {{0640, 0600}, {0644, 0644}, {0660, 0600}, {0604, 0604}, {0666, 0666}, {0600, 0600}};
  fs::create_directory(path("w"));
  ASSERT_EQ(::chown(path("w").c_str(), 65534, 65534), 0);
  for (const Case& c : cases) {
    fs::remove(path("w/out.grd"));
    write("w/out.grd", "old");
    ASSERT_EQ(::chown(path("w/out.grd").c_str(), 65534, 0), 0);
    ASSERT_EQ(::chmod(path("w/out.grd").c_str(), c.earlier), 0);
    const int status = status_of_child([&] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(98);
      AtomicFile f(path("w/out.grd"), "grid file");
      put(f, "new");
      f.commit_now();
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::oct << c.earlier << ": status " << status;
    struct stat st {};
    ASSERT_EQ(::lstat(path("w/out.grd").c_str(), &st), 0);
    EXPECT_EQ(read("w/out.grd"), "new");
    EXPECT_EQ(st.st_gid, 65534u) << std::oct << c.earlier;
    EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.earlier;
  }
}

// Someone who may write the output folder puts a link to another file of the run's user (or a
// file of their own) in place of the new file after its writing: the commit stops and says
// so, and changes neither the file the link leads to nor the earlier output.
TEST_F(Commit, SomethingPutInPlaceOfANewFileIsNeverGivenAModeNorRenamedIntoPlace) {
  const Umask umask(022);
  const gid_t group = another_group();
  for (const bool deferred : {true, false}) {
    for (const bool link : {true, false}) {
      const std::string what = std::string(link ? "a link" : "a file") + (deferred ? ", commit_all" : ", commit_now");
      for (const auto& [name, bytes] : files_in(tmp.dir())) fs::remove(path(name));
      write("victim.txt", "private");
      ASSERT_EQ(::chmod(path("victim.txt").c_str(), 0600), 0);
      struct stat victim {};
      ASSERT_EQ(::stat(path("victim.txt").c_str(), &victim), 0);
      write("out.grd", "old");
      if (group != static_cast<gid_t>(-1)) {
        ASSERT_EQ(::chown(path("out.grd").c_str(), static_cast<uid_t>(-1), group), 0);
      }
      ASSERT_EQ(::chmod(path("out.grd").c_str(), 0666), 0);
      std::string planted;
      auto plant = [&] {
        const std::vector<std::string> temps = temporaries_in(tmp.dir());
        ASSERT_EQ(temps.size(), 1u);
        planted = temps[0];
        fs::remove(path(planted));
        if (link) fs::create_symlink(path("victim.txt"), path(planted));
        else write(planted, "planted");
      };
      std::string stop;
      if (deferred) {
        DeferredCommits run;
        AtomicFile f(path("out.grd"), "grid file");
        put(f, "new");
        f.commit();
        set_commit_hooks({{}, {}, false, plant});
        stop = stop_text([&] { run.commit_all(); });
        set_commit_hooks({});
      } else {
        AtomicFile f(path("out.grd"), "grid file");
        put(f, "new");
        plant();
        stop = stop_text([&] { f.commit_now(); });
      }
      EXPECT_EQ(stop, "cannot rename grid file '" + path("out.grd") + "' into place: its new file '" + path(planted) +
                          "' has been replaced by something else")
          << what;
      struct stat st {};
      ASSERT_EQ(::stat(path("victim.txt").c_str(), &st), 0) << what;
      EXPECT_EQ(st.st_mode & 07777, 0600u) << what;
      EXPECT_EQ(st.st_gid, victim.st_gid) << what;
      ASSERT_EQ(::lstat(path("out.grd").c_str(), &st), 0) << what;
      EXPECT_EQ(st.st_mode & 07777, 0666u) << what;
      EXPECT_EQ(files_in(tmp.dir()), (std::map<std::string, std::string>{{"out.grd", "old"}, {"victim.txt", "private"}}))
          << what;
      EXPECT_EQ(live_temporary_files(), 0u) << what;
    }
  }
}

// The run registers its outputs, and so holds their folder, before its work. The folder is
// moved, and a new one made in its place with a FIFO and a folder at the old paths of the
// late outputs, once the first new file exists and before the others are created: the whole
// set goes to the moved folder (or, on a stop, it keeps its whole earlier set), and nothing to
// the new one, neither into the FIFO nor a refusal of the folder.
TEST_F(Commit, AFolderMovedBeforeTheLastFilesAreCreatedGetsThemAll) {
  for (const bool stop : {false, true}) {
    const std::string what = stop ? "a stop" : "a commit";
    fs::remove_all(path("out"));
    fs::remove_all(path("out2"));
    fs::create_directory(path("out"));
    write("out/a.grd", "old a");
    write("out/b.grd", "old b");
    long fifo_bytes = -1;
    std::string stop_text_of_run;
    {
      Program program;
      ScriptedConsole con;
      RunContext ctx(con, program);
      DeferredCommits run;
      for (const char* name : {"out/a.grd", "out/b.grd", "out/b.hdr"}) ctx.output(path(name));
      {
        const hs::testing::FolderMovedAtFirstCreate moving(path("out"), path("out2"), "b.grd", "b.hdr");
        stop_text_of_run = stop_text([&] {
          for (const char* name : {"out/a.grd", "out/b.grd", "out/b.hdr"}) {
            AtomicFile f(path(name), "grid file");
            put(f, std::string("new ") + name[4]);
            f.commit();
          }
        });
        fifo_bytes = moving.fifo_bytes();
      }
      if (!stop) run.commit_all();
    }
    EXPECT_EQ(stop_text_of_run, "") << what;
    EXPECT_EQ(fifo_bytes, 0) << what;
    const std::map<std::string, std::string> expected =
        stop ? std::map<std::string, std::string>{{"a.grd", "old a"}, {"b.grd", "old b"}}
             : std::map<std::string, std::string>{{"a.grd", "new a"}, {"b.grd", "new b"}, {"b.hdr", "new b"}};
    EXPECT_EQ(files_in(path("out2")), expected) << what;
    std::vector<std::string> in_new_folder;  // by name: reading the FIFO would wait for a writer
    for (const auto& e : fs::directory_iterator(path("out"))) in_new_folder.push_back(e.path().filename().string());
    std::sort(in_new_folder.begin(), in_new_folder.end());
    EXPECT_EQ(in_new_folder, (std::vector<std::string>{"b.grd", "b.hdr"})) << what;
    EXPECT_TRUE(fs::is_fifo(path("out/b.grd"))) << what;
    EXPECT_TRUE(fs::is_empty(path("out/b.hdr"))) << what;
  }
}

// A termination signal that comes as a new file is created (here, right after its open,
// before the run has listed it) removes that file too.
TEST_F(Commit, ASignalAtTheCreateOfANewFileLeavesNothingBehind) {
  write("a.grd", "old a");
  const int status = status_of_child([&] {
    default_action(SIGTERM);
    CommitHooks hooks;
    hooks.after_create = [](const std::string&) { ::raise(SIGTERM); };
    set_commit_hooks(hooks);
    DeferredCommits run;
    AtomicFile a(path("a.grd"), "grid file");
    put(a, "new a");
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(files_in(tmp.dir()), (std::map<std::string, std::string>{{"a.grd", "old a"}}));
}

}  // namespace
}  // namespace hs
