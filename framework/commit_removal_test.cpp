// A removal that takes part in a commit: the file goes after the commit's renames, with the
// signals held and the folder locked as for them, and only when every rename succeeded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "framework/atomic_file.hpp"
#include "framework/console.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;

class CommitRemoval : public hs::testing::FileTest {
 protected:
  // Commits a new "out.log" and the removal of name in one commit_all().
  void commit_log_and_remove(const std::string& name) {
    DeferredCommits commits;
    AtomicFile log(path("out.log"), "file");
    log.write("new", 3);
    log.commit();
    commits.remove_at_commit(path(name));
    commits.commit_all();
  }
};

TEST_F(CommitRemoval, ARegularFileOrALinkGoesAnythingElseStays) {
  struct Case { const char* name; std::function<void()> make; bool gone; };
  const Case cases[] = {
      {"a regular file", [&] { write("old.sim", "old"); }, true},
      {"a link", [&] { fs::create_symlink(path("target.txt"), path("old.sim")); }, true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path("old.sim").c_str(), 0600), 0); }, false},
      {"a folder", [&] { fs::create_directory(path("old.sim")); }, false},
      {"nothing", [] {}, false},
  };
  write("target.txt", "target");
  for (const Case& c : cases) {
    write("out.log", "old");
    c.make();
    commit_log_and_remove("old.sim");
    EXPECT_EQ(read("out.log"), "new") << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(path("old.sim"))), !c.gone && std::string(c.name) != "nothing") << c.name;
    EXPECT_EQ(read("target.txt"), "target") << c.name;  // a link goes, never what it points to
    std::error_code ec;
    fs::remove_all(path("old.sim"), ec);
  }
}

TEST_F(CommitRemoval, NothingGoesWithoutTheCommitOrWhenItsRenamesFail) {
  write("old.sim", "old");
  {  // A stop before commit_all(): neither the new file nor the removal.
    DeferredCommits commits;
    AtomicFile log(path("out.log"), "file");
    log.write("new", 3);
    log.commit();
    commits.remove_at_commit(path("old.sim"));
  }
  EXPECT_FALSE(fs::exists(path("out.log")));
  EXPECT_EQ(read("old.sim"), "old");
  {  // A target that has become a folder fails the commit before its first rename.
    DeferredCommits commits;
    AtomicFile log(path("out.log"), "file");
    log.write("new", 3);
    log.commit();
    commits.remove_at_commit(path("old.sim"));
    fs::create_directory(path("out.log"));
    EXPECT_THROW(commits.commit_all(), Stop);
  }
  EXPECT_EQ(read("old.sim"), "old");
  EXPECT_EQ(live_temporary_files(), 0u);
}

// A removal that fails (a folder the run may not change) puts back the files the commit
// renamed, as a failed rename does. The run is a child that gives up root's rights, which pass
// over any folder mode; its new file goes to a folder everyone may write in.
TEST_F(CommitRemoval, ARemovalThatFailsPutsBackTheCommit) {
  fs::create_directory(path("w"));
  fs::permissions(path("w"), fs::perms::all);
  write("w/out.log", "old");
  write("old.sim", "old");
  const bool root = ::geteuid() == 0;
  if (!root) fs::permissions(tmp.dir(), fs::perms::owner_write, fs::perm_options::remove);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(98);
    std::string text;
    try {
      DeferredCommits commits;
      AtomicFile log(path("w/out.log"), "file");
      log.write("new", 3);
      log.commit();
      commits.remove_at_commit(path("old.sim"));
      commits.commit_all();
    } catch (const Stop& s) {
      text = s.text;
    }
    ::_exit(text == "cannot remove '" + path("old.sim") + "': Permission denied" ? 1 : 99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(tmp.dir(), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read("w/out.log"), "old");
  EXPECT_EQ(read("old.sim"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(path("w")), fs::directory_iterator()), 1);
}

// A signal that comes after the first rename is held until the removal is done too: the child
// ends by that signal with the new file in place and the old one gone.
TEST_F(CommitRemoval, ASignalDuringTheCommitWaitsForTheRemoval) {
  write("out.log", "old");
  write("old.sim", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction current {};
    if (::sigaction(SIGTERM, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) ::signal(SIGTERM, SIG_DFL);
    set_commit_hooks({[](const std::string&) { ::raise(SIGTERM); }, {}});
    try {
      commit_log_and_remove("old.sim");
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(read("out.log"), "new");
  EXPECT_FALSE(fs::exists(path("old.sim")));
}

}  // namespace
}  // namespace hs
