// Text files read a line at a time through one fixed buffer, with a bound on the length of a
// line: every text reader of the suite takes its lines from here, so none holds more of a file
// than the line it works on, and none reads further than the lines it asks for (plus what one
// read of the buffer brings). A huge file or one that never ends (a device, a FIFO) chosen by
// mistake ends the run at once instead of filling the memory.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/input_file.hpp"

namespace hs {

// The longest line a text reader takes, its line end not counted. The longest line the suite
// writes is a command-file name line: 30 label columns and a path, and the longest path the
// system can open has PATH_MAX - 1 bytes. Twice PATH_MAX holds that line with room to spare
// (and the longest text line of a DXF drawing many times over), so a longer line is no text of
// this system: a grid, a device or a damaged file.
inline constexpr std::size_t kMaxLineLength = 8192;
#ifdef PATH_MAX
static_assert(kMaxLineLength >= 30 + PATH_MAX, "a command-file line must hold every path the system can open");
#endif

class LineSource {
 public:
  // Opens path for reading, or takes the run's open input of that file (input_file.hpp).
  // `kind` names the file in error messages ("command file"). A file that cannot be opened
  // leaves is_open() false: what that means is the caller's to say. A folder opens as an
  // empty file. need as for open_input_file.
  LineSource(const std::string& path, std::string kind, InputNeed need = InputNeed::Once);
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  bool is_open() const { return in_.is_open(); }

  // The next line without its line end (LF, or CR LF; a last line without its LF counts too);
  // false at the end of the file. The text stays valid until the next call. A line longer than
  // kMaxLineLength, or a failed read, ends the run with a RunTimeError naming the file (and the
  // line).
  bool next(std::string_view& line);

  std::int64_t line_number() const { return lines_; }  // lines given so far
  std::uint64_t bytes_read() const { return bytes_; }  // bytes taken from the file so far
  const std::string& path() const { return path_; }
  const std::string& kind() const { return kind_; }

 private:
  bool fill();  // reads more into the buffer; false at the end of the file
  [[noreturn]] void line_too_long() const;

  std::string path_;
  std::string kind_;
  InputStream in_;
  std::unique_ptr<char[]> buf_;
  std::size_t start_ = 0, end_ = 0;  // the unread bytes of the buffer
  bool eof_ = false;
  std::int64_t lines_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace hs
