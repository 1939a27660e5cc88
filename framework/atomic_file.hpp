// All-or-nothing output files. Every file a run writes goes to a temporary file beside its
// target, created exclusively under an unpredictable name (never through an existing file or a
// planted link), and is renamed into place only when complete. Inside a run the renames wait
// for the run's normal end, so a run's outputs appear together or not at all; a stop, an
// exception or a termination signal removes the temporary files and leaves the earlier files
// of those names as they were. A write that fails names the system's reason (a full disk, the
// file-size limit, a pipe whose reader has gone).
//
// The renames of one run are one step: termination signals are held back until the last one
// is done, and an advisory lock on each folder they rename into keeps another run's renames
// from coming between them. Each earlier file is kept under a temporary name until the last
// rename is done, so a rename that fails puts back every file the renames before it replaced
// and removes the files they added: a failed commit too leaves the earlier set whole.
//
// The termination signals: SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU, SIGVTALRM and SIGPROF. One that comes removes the temporary files (or
// waits until the last rename is done), then takes its earlier action: the process ends by
// that signal, its files in place kept. A signal that is ignored when the run starts writing
// stays ignored (a run started with nohup, or in the background of a shell without job
// control, which ignores SIGINT and SIGQUIT).
// SIGXFSZ is ignored, so that a write past the file-size limit (ulimit -f) fails with "File
// too large" and the run takes its normal failure path.
//
// A target that is a FIFO or a character device (a pipe someone reads, /dev/null) is written
// straight into: the user asked for the data to go there, and nothing can be left
// half-written on disk. It is never renamed over. A folder, a socket or a block device is
// refused before anything is written.
//
// Temporary names (of new files and of earlier files kept during a commit): the target's name,
// a dot, 16 random hex digits and ".tmp" ("up.grd.3f9a0c12d4e5b6a7.tmp"). Where that would
// pass the folder's limit on the length of a name, the target's name is cut first (at a
// character boundary) so that the temporary is no longer than the target. A run killed
// outright (SIGKILL, a power cut) can leave such a file (killed during its renames, an earlier
// file of a target too); no run ever reads one, and it is safe to delete.
#pragma once

#include <cstdio>
#include <functional>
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
  [[noreturn]] void write_failed(int error);
  std::string path_, temp_, what_;  // temp_ is empty for a FIFO or device written straight into
  std::unique_ptr<char[]> buffer_;  // outlives f_
  std::FILE* f_ = nullptr;
  int slot_ = -1;  // entry in the table the signal handler clears
};

// The commits of one run. While an object lives, AtomicFile::commit() leaves its completed
// temporary file here; commit_all() renames them into place in the order they were committed,
// as one step. Destroyed without commit_all() (a stop), it removes them.
class DeferredCommits {
 public:
  DeferredCommits();
  ~DeferredCommits();
  DeferredCommits(const DeferredCommits&) = delete;
  DeferredCommits& operator=(const DeferredCommits&) = delete;
  void commit_all();
  // Removes path in the next commit_all(), after its renames, with signals held and its folder
  // locked as for them: the files it renames and the file it removes change as one step (a
  // program whose stop replaces a result with its absence). Only a regular file or a link of
  // that name goes; anything else (a FIFO, a device, a folder) stays. Nothing is removed when a
  // rename fails or when the object goes without commit_all(); a removal that fails puts back
  // every change of the commit, as a failed rename does, and ends it with a run-time error
  // naming the reason.
  void remove_at_commit(const std::string& path);

  struct Pending {
    std::string temp, path, what;
    int slot;
  };

 private:
  std::vector<Pending> pending_;
  std::vector<std::string> removals_;
  DeferredCommits* outer_;
  friend class AtomicFile;
};

// Why path cannot be an output: "a folder", "a socket" or "a block device"; null when it can
// (no such file, a file, a link, a FIFO or a character device).
const char* refused_output_kind(const std::string& path);

// Temporary files still on disk (for tests).
std::size_t live_temporary_files();

// For tests: after_rename is called after each rename of a commit_all() with its target;
// before_wait when a commit_all() finds another run renaming into one of its folders and is
// about to wait for it. Empty functions: no calls. no_links: earlier files are kept by moving
// them aside, as where no hard link can be made.
struct CommitHooks {
  std::function<void(const std::string&)> after_rename;
  std::function<void()> before_wait;
  bool no_links = false;
};
void set_commit_hooks(CommitHooks hooks);

}  // namespace hs
