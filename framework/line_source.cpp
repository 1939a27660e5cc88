#include "framework/line_source.hpp"

#include <cstring>

#include "framework/console.hpp"

namespace hs {

namespace {
// Room for the longest line with its CR LF, and as much again for what one read brings: a
// reader never takes more than that beyond the lines it asked for.
constexpr std::size_t kBuffer = 2 * (kMaxLineLength + 2);
}  // namespace

LineSource::LineSource(const std::string& path, std::string kind, InputNeed need)
    : path_(path), kind_(std::move(kind)), in_(path, kind_, need), buf_(std::make_unique_for_overwrite<char[]>(kBuffer)) {}

bool LineSource::fill() {
  if (eof_) return false;
  if (start_ > 0) {  // the part of a line read so far goes to the front
    std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  const std::size_t n = in_.read(buf_.get() + end_, kBuffer - end_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  bytes_ += n;
  return true;
}

bool LineSource::next(std::string_view& line) {
  std::size_t scanned = 0;  // bytes of this line already searched for its LF
  const char* from = nullptr;
  std::size_t length = 0;
  for (;;) {
    from = buf_.get() + start_;
    const std::size_t avail = end_ - start_;
    if (const void* lf = std::memchr(from + scanned, '\n', avail - scanned)) {
      length = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
      start_ += length + 1;
      break;
    }
    scanned = avail;
    // No LF among more characters than a line may hold (a CR may still stand before the LF).
    if (avail > kMaxLineLength + 1) line_too_long();
    if (!fill()) {
      if (avail == 0) return false;
      from = buf_.get() + start_;  // the last line, without its LF
      length = avail;
      start_ = end_;
      break;
    }
  }
  if (length > 0 && from[length - 1] == '\r') --length;
  if (length > kMaxLineLength) line_too_long();
  ++lines_;
  line = std::string_view(from, length);
  return true;
}

void LineSource::line_too_long() const {
  run_time_error(kind_ + " '" + path_ + "', line " + std::to_string(lines_ + 1) + ": the line is longer than " +
                 std::to_string(kMaxLineLength) + " characters");
}

}  // namespace hs
