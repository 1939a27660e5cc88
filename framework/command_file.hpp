// Command files (a 30-column label, then the value), the parameter echo, the timing lines
// and the small run texts every program shares.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/console.hpp"
#include "framework/grid.hpp"
#include "framework/line_source.hpp"

namespace hs {

// Reads a command file line by line, the 30 label columns skipped, and no further than the
// lines asked for. A missing file is a RunTimeError; a required line after the end of the file
// stops the run with kErrorCommandFile; a value that does not read, or a line longer than
// kMaxLineLength, is a RunTimeError naming file and line.
class CommandFileReader {
 public:
  explicit CommandFileReader(const std::string& path);
  bool at_end();  // reads the next line ahead when it is not read yet
  std::size_t line_number() const { return taken_; }  // of the line read last

  // Required lines.
  std::string name();                       // (30X,A): rest of the line, trailing blanks dropped
  float real();                             // (30X,F20.0)
  long long integer();                      // (30X,I20)
  bool logical();                           // (30X,L20)
  std::vector<float> reals(int n, int w);   // (30X,nFw.0)
  std::string raw_line();                   // the whole line (for layouts of a program's own)

  // Optional lines: empty at the end of the file, which ends the reading quietly.
  std::optional<float> optional_real();
  std::optional<std::vector<float>> optional_reals(int n, int w);

  // Runs fn over the value columns and turns a FieldReadError into a RunTimeError that
  // names the file and the line.
  template <class F>
  auto read_value(std::string_view what, F&& fn) -> decltype(fn(std::string_view{}));
  const std::string& path() const { return path_; }

 private:
  std::string_view take_required();
  std::string path_;
  LineSource lines_;
  std::string_view ahead_;  // the next line, when at_end() has read it
  bool has_ahead_ = false;
  std::size_t taken_ = 0;
  [[noreturn]] void read_error(std::string_view what, const std::string& why) const;
};

// Writes a command file (all or nothing, LF line ends).
class CommandFileWriter {
 public:
  explicit CommandFileWriter(const std::string& path);
  void name(std::string_view label, std::string_view name);  // (label,A), trailing blanks dropped
  // A real in its layout (such as "F10.2"); when that text would not read back as the same
  // 32-bit value through a reader field of reader_width columns, the shortest text that does
  // is written instead, right-aligned in reader_width columns.
  void real(std::string_view label, float value, std::string_view layout = "F10.2", int reader_width = 20);
  // A row of reals, each in its layout and read back through nFw.0 fields of the same width.
  void reals(std::string_view label, std::span<const float> values, std::string_view layout);
  void integer(std::string_view label, long long value, std::string_view layout = "I10");
  void logical(std::string_view label, bool value, std::string_view layout = "L10");
  void line(std::string_view text);  // a line of the program's own layout
  void commit();

 private:
  std::string path_;
  std::vector<std::string> lines_;
};

// Text of value in a layout's one field ("F10.2", "E12.4", "I10"), with the standing rule
// that a text which would not read back the same 32-bit value through a field of
// reader_width columns is replaced by the shortest one that does (right-aligned in
// reader_width columns).
std::string replayable_real(float value, std::string_view layout, int reader_width);

// ---- echo and run texts ---------------------------------------------------------------------------
// One ParameterEcho line: label (with its leading carriage-control blank and the '_' in
// column 31 of the record) followed by the value text.
void echo(Console& con, std::string_view label, std::string_view value);

// The RunTimingLines around the work.
class RunTimer {
 public:
  void begin(Console& con);  // " execution begins at" hh:mm:ss
  void end(Console& con);    // " execution  ends  at" and " execution  time  is"
 private:
  double cpu_start_ = 0.0;
};
std::string execution_time_line(double elapsed_seconds);
// The seconds rounded to a whole number, as hours, minutes and seconds (none of them positive
// for a negative time): the parts of the timing line.
struct Hms { long long hours, minutes, seconds; };
Hms seconds_to_hms(double seconds);

// The text before its first NUL (the whole text when it holds none). Names of this system hold
// no NUL and no blank padding; this serves texts that come from outside (a C buffer).
std::string trim_at_nul(std::string_view text);

std::string make_real_format(int w, float x);

// NINT: nearest whole number, halves away from zero.
long long nint(double x);

}  // namespace hs

// ---- template body ----
namespace hs {
template <class F>
auto CommandFileReader::read_value(std::string_view what, F&& fn) -> decltype(fn(std::string_view{})) {
  std::string_view line = take_required();
  std::string_view value = line.size() > 30 ? line.substr(30) : std::string_view{};
  try {
    return fn(value);
  } catch (const std::exception& e) {
    read_error(what, e.what());
  }
}
}  // namespace hs
