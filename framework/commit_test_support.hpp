// For tests of what a commit leaves on disk: a folder's files by name, the names a commit
// gives the files it keeps, the README's way back after a run killed outright, followed to
// the letter, and a run in a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "framework/test_support.hpp"

namespace hs::testing {

// Every entry of a folder with its bytes, by name; a folder is "<folder>".
inline std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    files[e.path().filename().string()] =
        std::filesystem::is_directory(e.symlink_status()) ? "<folder>" : read_text(e.path());
  return files;
}

// The target a kept name is made from (its name, a dot, 16 hex digits and ending: ".tmp",
// ".old", ".new"), or empty when name is not of that form.
inline std::string target_of(const std::string& name, const std::string& ending) {
  if (name.size() < 17 + ending.size() || !name.ends_with(ending)) return {};
  const std::string hex = name.substr(name.size() - ending.size() - 16, 16);
  if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return {};
  if (name[name.size() - ending.size() - 17] != '.') return {};
  return name.substr(0, name.size() - ending.size() - 17);
}

// What the README tells a user to do with what a run killed outright left in dir, step by
// step as a user at a shell takes them. A ".tmp" file left: the run was killed before its last
// rename, and the earlier set goes back: each ".old" file is moved to its target's name (`mv`,
// or deleted where mv says that the two are the same file), the target of each ".new" file is
// deleted (`rm`, which leaves a folder alone) with the ".new" file, and the ".tmp" files are
// deleted. None: the new set is whole, and the ".old" and ".new" files are deleted.
inline void follow_the_way_back(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const std::map<std::string, std::string> left = files_in(dir);
  bool cut = false;
  for (const auto& [name, bytes] : left) cut = cut || !target_of(name, ".tmp").empty();
  auto same_file = [](const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  };
  for (const auto& [name, bytes] : left) {
    if (const std::string t = target_of(name, ".old"); !t.empty()) {
      if (!cut || same_file(dir / name, dir / t)) fs::remove(dir / name);
      else fs::rename(dir / name, dir / t);
    } else if (const std::string t = target_of(name, ".new"); !t.empty()) {
      if (cut && !fs::is_directory(fs::symlink_status(dir / t))) fs::remove(dir / t);
      fs::remove(dir / name);
    } else if (!target_of(name, ".tmp").empty()) {
      fs::remove(dir / name);
    }
  }
}

// Runs body in a child process that leaves no core file behind; its wait status.
template <class F>
int status_of_child(F&& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    body();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

}  // namespace hs::testing
