#include "framework/input_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/console.hpp"
#include "framework/file_kind.hpp"

namespace hs {

namespace {

RunInputs* g_inputs = nullptr;  // the innermost run's inputs

[[noreturn]] void read_again_refused(std::string_view what, const std::string& path, const struct stat& st) {
  run_time_error(std::string(what) + " '" + path + "' is " + file_kind(st.st_mode) +
                 ": this run reads it more than once, so it must be a regular file");
}

bool rereadable(const OpenInput& in) { return in.regular() || in.folder(); }

std::shared_ptr<OpenInput> known_input(const std::vector<std::shared_ptr<OpenInput>>& open, const struct stat& st) {
  for (const auto& in : open)
    if (in->st.st_dev == st.st_dev && in->st.st_ino == st.st_ino) return in;
  return nullptr;
}

}  // namespace

OpenInput::~OpenInput() { ::close(fd); }

RunInputs::RunInputs() : outer_(g_inputs) { g_inputs = this; }
RunInputs::~RunInputs() { g_inputs = outer_; }

std::shared_ptr<OpenInput> open_input_file(const std::string& path, std::string_view what, InputNeed need) {
  // A name that leads to a file this run has open already takes that open: looking costs a
  // stat, which never waits, where a second open of a FIFO would wait for a new writer.
  struct stat st {};
  if (g_inputs && ::stat(path.c_str(), &st) == 0)
    if (auto in = known_input(g_inputs->open_, st)) {
      if (need == InputNeed::Rereadable && !rereadable(*in)) read_again_refused(what, path, in->st);
      return in;
    }
  // An input that must be read again is opened without waiting for a FIFO's writer: whatever
  // it is, it is refused at once unless it is a regular file.
  const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (need == InputNeed::Rereadable ? O_NONBLOCK : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  auto in = std::make_shared<OpenInput>(fd, st);
  if (need == InputNeed::Rereadable && !rereadable(*in)) read_again_refused(what, path, st);
  if (g_inputs) {
    // Replaced under the name since the stat above by a file the run has open: that open stays.
    if (auto known = known_input(g_inputs->open_, st)) return known;
    g_inputs->open_.push_back(in);
  }
  return in;
}

InputStream::InputStream(const std::string& path, std::string what, InputNeed need)
    : path_(path), what_(std::move(what)), input_(open_input_file(path, what_, need)) {
  if (!input_ || rereadable(*input_)) return;
  if (input_->taken) read_again_refused(what_, path_, input_->st);
  input_->taken = true;
}

std::size_t InputStream::read(void* data, std::size_t bytes) {
  if (!input_ || input_->folder() || bytes == 0) return 0;
  for (;;) {
    const ssize_t n = input_->regular() ? ::pread(input_->fd, data, bytes, static_cast<off_t>(position_))
                                        : ::read(input_->fd, data, bytes);
    if (n >= 0) {
      position_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) run_time_error("cannot read " + what_ + " '" + path_ + "': " + std::strerror(errno));
  }
}

std::size_t InputStream::read_at(void* data, std::size_t bytes, std::uint64_t offset) {
  if (!regular()) return read(data, bytes);
  const std::uint64_t kept = position_;
  position_ = offset;
  std::size_t got = 0;
  while (got < bytes) {
    const std::size_t n = read(static_cast<char*>(data) + got, bytes - got);
    if (n == 0) break;
    got += n;
  }
  position_ = kept;
  return got;
}

}  // namespace hs
