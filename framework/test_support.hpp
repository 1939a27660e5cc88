// Helpers the tests share: a scratch folder of their own, whole files read and written as
// text or as raw 32-bit grids, a working folder of their own for a while.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#if __has_include(<gtest/gtest.h>)
#include <gtest/gtest.h>
#define HS_TEST_SUPPORT_GTEST 1
#endif

namespace hs::testing {

// A fresh folder under the system's temporary area, named after the process and the running
// test so that tests run side by side never share one; removed with all it holds when the
// object goes. Works as a member of a fixture or as a local of a plain test.
class TempDir {
 public:
  TempDir() {
    namespace fs = std::filesystem;
    std::string name = "hs_" + std::to_string(::getpid()) + "_" + std::to_string(next_++);
#ifdef HS_TEST_SUPPORT_GTEST
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
      name += std::string("_") + info->test_suite_name() + "." + info->name();
#endif
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised tests carry slashes in their names
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  inline static int next_ = 0;  // two folders in one test stay apart
  std::filesystem::path dir_;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file with exactly these bytes.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every file of a folder with its bytes: compared before and after a run that must leave the
// folder as it was.
inline std::map<std::string, std::string> folder_contents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files[entry.path().string()] = read_text(entry.path());
  return files;
}

// A raw grid of 32-bit reals in the machine's byte order (a trailing partial value is dropped).
inline std::vector<float> read_floats(const std::filesystem::path& path) {
  const std::string bytes = read_text(path);
  std::vector<float> v(bytes.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

inline void write_floats(const std::filesystem::path& path, std::span<const float> values) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size_bytes()));
}

// The working folder is dir while the object lives, and the earlier one again after. As a
// member declared after the TempDir it enters, it is left before that folder is removed.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingFolder() { std::filesystem::current_path(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// While it lives, the folder `folder` is renamed to `moved`, and a new empty folder made in its
// place, as soon as the first new file of a run has been created: a user moving a run's output
// folder in the middle of its work. In the new folder a FIFO is made at the name `fifo` and a
// folder at the name `folder_name` (none for an empty name), where outputs of the run stood:
// a run that looked or opened by the old paths would write into the FIFO, or refuse the
// folder. The FIFO has a reader all along, so that a writer's open never waits: fifo_bytes()
// tells how much went into it. created() counts the new files made meanwhile.
class FolderMovedAtFirstCreate {
 public:
  FolderMovedAtFirstCreate(const std::filesystem::path& folder, const std::filesystem::path& moved,
                           const std::string& fifo = {}, const std::string& folder_name = {}) {
    CommitHooks hooks;
    hooks.after_create = [this, folder, moved, fifo, folder_name](const std::string&) {
      if (created_++ > 0) return;
      std::filesystem::rename(folder, moved);
      std::filesystem::create_directory(folder);
      if (!fifo.empty() && ::mkfifo((folder / fifo).c_str(), 0600) == 0)
        reader_ = ::open((folder / fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (!folder_name.empty()) std::filesystem::create_directory(folder / folder_name);
    };
    set_commit_hooks(hooks);
  }
  ~FolderMovedAtFirstCreate() {
    set_commit_hooks({});
    if (reader_ >= 0) ::close(reader_);
  }
  FolderMovedAtFirstCreate(const FolderMovedAtFirstCreate&) = delete;
  FolderMovedAtFirstCreate& operator=(const FolderMovedAtFirstCreate&) = delete;
  int created() const { return created_; }
  // The bytes written into the FIFO so far; -1 when it was never made.
  long fifo_bytes() const {
    if (reader_ < 0) return -1;
    long total = 0;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader_, buffer, sizeof buffer)) > 0;) total += n;
    return total;
  }

 private:
  int created_ = 0;
  int reader_ = -1;
};

// The text of the stop that f ends with; empty when it ends normally.
template <class F>
std::string stop_text(F&& f) {
  try {
    f();
  } catch (const Stop& s) {
    return s.text;
  }
  return {};
}

#ifdef HS_TEST_SUPPORT_GTEST
// The text of the run-time error that f must end with; a failure of the test, and an empty
// text, when f ends in any other way.
template <class F>
std::string run_time_error_text(F&& f) {
  try {
    f();
  } catch (const Stop& s) {
    EXPECT_EQ(s.kind, StopKind::RunTime) << s.text;
    return s.text;
  }
  ADD_FAILURE() << "no stop";
  return {};
}

// A fixture with a scratch folder and file helpers that take names within it.
class FileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return tmp.path(name); }
  void write(const std::string& name, const std::string& text) const { write_text(path(name), text); }
  std::string read(const std::string& name) const { return read_text(path(name)); }

  TempDir tmp;
};

// The checks every program's dialog template passes: each control id once, every parameter's
// edit and browse button (where it has one) present, every label 30 characters ending in ':'.
// Gives the ids, for the checks of the program's own controls.
inline std::set<int> checked_dialog_ids(const Program& p) {
  std::set<int> ids;
  for (const Control& c : p.dialog->controls) EXPECT_TRUE(ids.insert(c.id).second) << "duplicate " << c.id;
  for (const Param& q : p.params) {
    EXPECT_TRUE(ids.count(q.edit_id)) << q.label;
    if (q.browse_id) {
      EXPECT_TRUE(ids.count(q.browse_id)) << q.label;
    }
    EXPECT_EQ(q.label.size(), 30u) << q.label;
    EXPECT_EQ(q.label.back(), ':') << q.label;
  }
  return ids;
}

// A run that must stop and leave its folder as it was: run(con) gives 1 and a stop of `kind`
// whose text holds `part`; dir then holds what it held before, the file `command` aside (""
// when the command file was there before the run).
template <class Run>
void expect_refused_run(const std::filesystem::path& dir, const std::string& command, StopKind kind,
                        std::string_view part, Run&& run) {
  const std::map<std::string, std::string> before = folder_contents(dir);
  ScriptedConsole con;
  EXPECT_EQ(run(con), 1);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->kind, kind);
  EXPECT_NE(con.stopped->text.find(part), std::string::npos) << con.stopped->text;
  std::map<std::string, std::string> after = folder_contents(dir);
  after.erase(command);
  EXPECT_EQ(after, before);
}
#endif

}  // namespace hs::testing
