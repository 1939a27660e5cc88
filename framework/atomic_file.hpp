// All-or-nothing output files. Every file a run writes goes to a temporary file beside its
// target, created exclusively under an unpredictable name (never through an existing file or a
// planted link), and is renamed into place only when complete. Inside a run the renames wait
// for the run's normal end, so a run's outputs appear together or not at all; a stop, an
// exception or a termination signal removes the temporary files and leaves the earlier files
// of those names as they were. A write that fails names the system's reason (a full disk, the
// file-size limit, a pipe whose reader has gone).
//
// A run's files are created, linked, renamed and removed relative to a descriptor of their
// folder, opened when the run registers its outputs (hold_output_folder), before its work: a
// folder moved at any moment of the run (mv out out2; mkdir out) gets every file of the run,
// and the run commits or cleans up where they are. What stands at an output's name (a FIFO, a
// folder) is looked at, and a FIFO or device opened, through that descriptor too. A file
// outside any run's registered folders opens its folder when it is created.
//
// A new file that replaces a regular file takes that file's permission bits and, where its
// user may give it, its group, as writing into the file would have kept them (a private grid
// stays private); where the group cannot be given (a group its user is not in), the file's
// own group gets no more than the earlier file gave everyone. At no moment does the new file
// let in anyone but its owner whom the earlier one keeps out: it is created open to its owner
// alone, then given the group and then the bits, through its own descriptor (never through its
// name), at its creation and again at the commit, when the earlier file is looked at anew. A
// new output, and one that replaces a link, takes the default mode (0666 less the umask). The
// link itself is replaced, never the file it points to.
//
// The commit checks, before its first change to the folder (its first link, removal or
// rename), that the name of each new file still leads to the file the run wrote. A name that
// leads elsewhere then (someone who may write the folder put something in its place) stops
// the commit, which says so and changes nothing. Something put in place of a new file after
// that check, in the moment before its rename, is renamed into place: only someone who may
// write the folder can do it, and they could as well replace the output after the run.
//
// The renames of one run are one step: termination signals are held back until the last one
// is done, and an advisory lock on each folder they rename into keeps another run's renames
// from coming between them. Each earlier file is kept under a name of its own (below) until the
// last rename is done, so a rename that fails puts back every file the renames before it
// replaced and removes the files they added: a failed commit too leaves the earlier set whole.
// The creation of a new file is held the same way, until its name is listed for the handler,
// so that no signal finds a file on disk that it does not know of.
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
// Names: a new file is the target's name, a dot, 16 random hex digits and ".tmp"
// ("up.grd.3f9a0c12d4e5b6a7.tmp"). During a commit an earlier file is kept under a name that
// ends in ".old" instead ("up.grd.5d0e8b7a6c4f3e21.old"), and a target that had no earlier
// file is marked by an empty file whose name ends in ".new". Where that would pass the
// folder's limit on the length of a name, the target's name is cut first (at a character
// boundary) so that the name is no longer than the target. No run ever reads any of them.
//
// A run killed outright (SIGKILL, a power cut) can leave ".tmp" files, new files never in
// place and safe to delete, and, killed during its commit, ".old" and ".new" files: a ".tmp"
// file is never the only copy of anything. A commit first removes the new files of its run
// that it will not put in place (those of the outputs of a run whose stop commits instead),
// keeps or marks every target and makes its removals, and only then renames, so a ".tmp" file
// of the run is left exactly when it was killed before its last rename. Then renaming
// every ".old" file back to its target's name (deleting one that is still the same file as
// its target) and deleting the target of every ".new" file puts the earlier set back, and
// touches no file the run did not put in place. With no ".tmp" file left, the new set is
// whole in place, and the ".old" and ".new" files are deleted. A commit that fails undoes its
// changes in the same spirit: its new files that never went into place go last.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hs {

// A descriptor of the folder a run's files are in, shared by every file of that folder and
// closed when the last one lets it go.
class OutputFolder {
 public:
  OutputFolder() = default;
  // The folder of path (the part before its last '/'); fd() is -1, with errno set, when it
  // cannot be opened.
  explicit OutputFolder(const std::string& path);
  OutputFolder(const OutputFolder& other);
  OutputFolder(OutputFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OutputFolder& operator=(OutputFolder other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~OutputFolder();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A descriptor, closed when its holder goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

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
  std::string path_, what_;
  std::string temp_;      // its name in folder_; empty for a FIFO or device written straight into
  OutputFolder folder_;   // none for a FIFO or device
  Descriptor file_;       // the new file, for its mode and group at the commit
  std::unique_ptr<char[]> buffer_;  // outlives f_
  std::FILE* f_ = nullptr;
  int slot_ = -1;  // entry in the table the signal handler clears
};

// The commits of one run. While an object lives, AtomicFile::commit() leaves its completed
// temporary file here; commit_all() renames them into place in the order they were committed,
// as one step. Destroyed without commit_all() (a stop), it removes them.
//
// An object made while another lives holds what a stop of that run puts in place instead of
// its outputs (a log that ends with why the run stopped): its commit_all() first removes the
// new files the outer objects hold, which will never go into place, so that no temporary file
// of the run is left after its last rename.
class DeferredCommits {
 public:
  DeferredCommits();
  ~DeferredCommits();
  DeferredCommits(const DeferredCommits&) = delete;
  DeferredCommits& operator=(const DeferredCommits&) = delete;
  void commit_all();
  // Removes path in the next commit_all(), just before its renames, with signals held and its
  // folder locked as for them: the files it renames and the file it removes change as one step
  // (a program whose stop replaces a result with its absence). Only a regular file or a link of
  // that name goes; anything else (a FIFO, a device, a folder) stays. Nothing is removed when a
  // rename fails (the removed file is put back) or when the object goes without commit_all();
  // a removal that fails puts back every change of the commit, as a failed rename does, and
  // ends it with a run-time error naming the reason.
  void remove_at_commit(const std::string& path);

  struct Pending {
    std::string temp, path, what;  // temp: the temporary's name in folder
    OutputFolder folder;
    int slot;
    Descriptor file;  // the new file itself
  };
  struct Removal {
    std::string path;
    OutputFolder folder;  // opened when the removal is asked for; none when there is no folder
  };

 private:
  void drop_pending();  // removes the new files and forgets the removals
  std::vector<Pending> pending_;
  std::vector<Removal> removals_;
  std::vector<std::pair<std::string, OutputFolder>> folders_;  // held by hold_output_folder
  DeferredCommits* outer_;
  friend class AtomicFile;
  friend void hold_output_folder(const std::string& path);
  friend OutputFolder output_folder(const std::string& path);
};

// Opens the folder of an output path for the innermost DeferredCommits, which holds it until
// it goes: every file of that folder that the run creates from then on is made in the folder
// so held, wherever it is moved. Called when a run registers its outputs, before its work.
// Nothing is held outside a DeferredCommits scope, or when the folder cannot be opened (the
// file's creation then names the reason).
void hold_output_folder(const std::string& path);
// The folder of path: the one a run holds for it, else the folder opened now.
OutputFolder output_folder(const std::string& path);

// Why path cannot be an output: "a folder", "a socket" or "a block device"; null when it can
// (no such file, a file, a link, a FIFO or a character device). Looked at in the folder the
// run holds for path (output_folder).
const char* refused_output_kind(const std::string& path);

// Temporary files still on disk (for tests).
std::size_t live_temporary_files();

// For tests: after_rename is called after each rename of a commit_all() with its target;
// before_wait when a commit_all() finds another run renaming into one of its folders and is
// about to wait for it; before_renames when a commit_all() begins, after the run has written
// its files; after_create with its target when a new file has just been created, before it
// is given its mode and group and listed for the signal handler (signals are held);
// after_step after each change a commit makes to a folder (a new file removed, an earlier
// file kept, a target marked, a removal, a rename, a kept file dropped, each undone step of a
// failed commit). Empty functions: no calls. no_links: earlier files are kept by moving them
// aside, as where no hard link can be made.
struct CommitHooks {
  std::function<void(const std::string&)> after_rename;
  std::function<void()> before_wait;
  bool no_links = false;
  std::function<void()> before_renames = {};
  std::function<void(const std::string&)> after_create = {};
  std::function<void()> after_step = {};
};
void set_commit_hooks(CommitHooks hooks);

}  // namespace hs
