// All-or-nothing output files. Every file a run writes goes to a temporary file beside its
// target, created exclusively under an unpredictable name (never through an existing file or a
// planted link), and is renamed into place only when complete. Inside a run the renames wait
// for the run's normal end, so a run's outputs appear together or not at all; a stop, an
// exception or a termination signal removes the temporary files and leaves the earlier files
// of those names as they were.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace hs {

class AtomicFile {
 public:
  // what names the kind of file in error messages ("grid file", "file"); buffer: bytes to
  // gather before each write to the system (0: the C library's default).
  AtomicFile(const std::string& path, std::string what, std::size_t buffer = 0);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  void write(const void* data, std::size_t bytes);
  // Completes the file. Inside a DeferredCommits scope the rename waits for its commit_all();
  // elsewhere the file is renamed into place at once.
  void commit();
  // Renames into place at once, also inside a DeferredCommits scope (command files, and the
  // log a program keeps of a run that stopped).
  void commit_now();
  const std::string& path() const { return path_; }

 private:
  void complete();
  std::string path_, temp_, what_;
  std::unique_ptr<char[]> buffer_;  // outlives f_
  std::FILE* f_ = nullptr;
  int slot_ = -1;  // entry in the table the signal handler clears
};

// The commits of one run. While an object lives, AtomicFile::commit() leaves its completed
// temporary file here; commit_all() renames them into place in the order they were committed.
// Destroyed without commit_all() (a stop), it removes them.
class DeferredCommits {
 public:
  DeferredCommits();
  ~DeferredCommits();
  DeferredCommits(const DeferredCommits&) = delete;
  DeferredCommits& operator=(const DeferredCommits&) = delete;
  void commit_all();

  struct Pending {
    std::string temp, path, what;
    int slot;
  };

 private:
  std::vector<Pending> pending_;
  DeferredCommits* outer_;
  friend class AtomicFile;
};

// Temporary files still on disk (for tests).
std::size_t live_temporary_files();

}  // namespace hs
