// The inputs of a run, each opened once. While a RunInputs lives (the whole run, dialog
// included), every file a reader opens stays open until the run ends, and every later reader
// of the same file (the same device and inode, whatever name leads there) reads through that
// one descriptor: a regular file from its start again, each reader at its own position;
// anything else (a FIFO, a device) once, by the first reader that takes it. A FIFO whose writer
// writes once and leaves is so read by the one open that met the writer; a second open would
// wait for a writer that never comes.
//
// A program that reads an input more than once says so at its open (InputNeed::Rereadable):
// anything but a regular file is refused there and then, without waiting for a writer. A
// second reading of a FIFO that nobody declared is refused as soon as it begins, the same way:
// no run ever waits at an input once its first open has returned.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hs {

// One open input: its descriptor and what it is, shared by every reader of that file.
struct OpenInput {
  OpenInput(int fd, const struct stat& st) : fd(fd), st(st) {}
  ~OpenInput();
  OpenInput(const OpenInput&) = delete;
  OpenInput& operator=(const OpenInput&) = delete;
  bool regular() const { return S_ISREG(st.st_mode); }
  bool folder() const { return S_ISDIR(st.st_mode); }

  int fd;
  struct stat st;
  bool taken = false;  // anything but a regular file: its one reading has begun
};

enum class InputNeed {
  Once,        // read once (or only checked): any kind of file
  Rereadable,  // read more than once: a regular file, anything else refused at once
};

// Opens path for reading, or gives the input this run opened it as. Null when it cannot be
// opened (errno says why). With InputNeed::Rereadable anything but a regular file (a folder
// excepted, which reads as an empty file) is a RunTimeError naming it and what it is; `what`
// names the kind of file in that message ("grid file").
std::shared_ptr<OpenInput> open_input_file(const std::string& path, std::string_view what,
                                           InputNeed need = InputNeed::Once);

// While an object lives, the inputs opened are kept open and shared (the innermost object
// holds them); they are closed when it goes.
class RunInputs {
 public:
  RunInputs();
  ~RunInputs();
  RunInputs(const RunInputs&) = delete;
  RunInputs& operator=(const RunInputs&) = delete;

 private:
  std::vector<std::shared_ptr<OpenInput>> open_;
  RunInputs* outer_;
  friend std::shared_ptr<OpenInput> open_input_file(const std::string&, std::string_view, InputNeed);
};

// A reader's hold on an input: a regular file read from its start at a position of the
// reader's own, anything else read as the stream it is, by one reader only.
class InputStream {
 public:
  // Opens path (or takes the run's open input). is_open() is false when it cannot be opened.
  // A FIFO or a device that another reader of this run has taken already is a RunTimeError
  // naming it. `what` names the file in error messages ("grid file"); need as for
  // open_input_file.
  InputStream(const std::string& path, std::string what, InputNeed need = InputNeed::Once);
  bool is_open() const { return input_ != nullptr; }
  bool regular() const { return input_ && input_->regular(); }
  // Up to bytes bytes, as one read of the system gives them (a FIFO gives what its writer
  // has written so far); 0 only at the end of the file. A folder reads as an empty file. A
  // failed read is a RunTimeError naming the file and the system's reason.
  std::size_t read(void* data, std::size_t bytes);
  // The bytes of a regular file at offset (fewer only where the file ends), without moving
  // the reader's position; as read() for anything else.
  std::size_t read_at(void* data, std::size_t bytes, std::uint64_t offset);
  const std::string& path() const { return path_; }

 private:
  std::string path_, what_;
  std::shared_ptr<OpenInput> input_;
  std::uint64_t position_ = 0;
};

}  // namespace hs
