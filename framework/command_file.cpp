/*
 * Reads and writes command files, whose lines hold a 30-column label and then a value, and builds
 * the run's echo and timing texts. CommandFileReader reads lazily: at_end pulls one line ahead,
 * take_required hands that line out and counts it, and each typed read passes the value columns
 * through read_value, so a failed parse becomes an error naming the file and the line.
 * CommandFileWriter keeps its lines in memory and writes them all at commit. Its reals go through
 * replayable_real, so a later read gets back the same 32-bit value. RunTimer::end measures
 * processor time from the start that begin recorded.
 */
#include "framework/command_file.hpp"

#include <cmath>
#include <cstring>

#include "framework/fields.hpp"

namespace hs {

// ---- reading -----------------------------------------------------------------------------------

CommandFileReader::CommandFileReader(const std::string& path) : path_(path), lines_(path, "command file") {
  if (!lines_.is_open()) run_time_error("cannot open command file '" + path + "'");
}

bool CommandFileReader::at_end() {
  // At most one line is read ahead, and only when asked, so a FIFO or device is never read past
  // the lines the program takes.
  if (!has_ahead_) has_ahead_ = lines_.next(ahead_);
  return !has_ahead_;
}

std::string_view CommandFileReader::take_required() {
  if (at_end()) stop_error(kErrorCommandFile);
  // Clearing the flag marks the line as consumed, so the next at_end or take_required reads a new
  // one; taken_ counts from 1 and numbers the line for error texts.
  has_ahead_ = false;
  ++taken_;
  return ahead_;  // valid until the next line is read
}

void CommandFileReader::read_error(std::string_view what, const std::string& why) const {
  // taken_ is the count of lines handed out, so an error raised while parsing a value names the
  // line just taken.
  run_time_error("command file '" + path_ + "', line " + std::to_string(taken_) + ": " + std::string(what) +
                 ": " + why);
}

std::string CommandFileReader::name() {
  // A name ends at its first NUL: what follows was never part of it.
  return read_value("a file name", [](std::string_view v) { return rtrim(v.substr(0, v.find('\0'))); });
}

float CommandFileReader::real() {
  // Each scalar read parses one 20-column field from column 31 on; a line of 30 columns or fewer
  // gives the field an empty text.
  return read_value("a number", [](std::string_view v) { return FieldReader(v).real32(20); });
}

long long CommandFileReader::integer() {
  return read_value("a whole number", [](std::string_view v) { return FieldReader(v).integer(20); });
}

bool CommandFileReader::logical() {
  return read_value("a logical (T or F)", [](std::string_view v) { return FieldReader(v).logical(20); });
}

std::vector<float> CommandFileReader::reals(int n, int w) {
  // Fields are read left to right, w columns each, so the row spans n*w columns from column 31.
  return read_value("a row of numbers", [n, w](std::string_view v) {
    FieldReader r(v);
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(r.real32(w));
    return out;
  });
}

// The label columns are kept, for callers that parse a layout of their own.
std::string CommandFileReader::raw_line() { return std::string(take_required()); }

std::optional<float> CommandFileReader::optional_real() {
  // Only the end of the file makes the value absent; a present but unreadable line is still an
  // error through real().
  if (at_end()) return std::nullopt;
  return real();
}
std::optional<std::vector<float>> CommandFileReader::optional_reals(int n, int w) {
  if (at_end()) return std::nullopt;
  return reals(n, w);
}

// ---- writing -----------------------------------------------------------------------------------

CommandFileWriter::CommandFileWriter(const std::string& path) : path_(path) {}

namespace {
// The label is padded to exactly the 30 columns the reader skips.
std::string label30(std::string_view label) { return pad(label, 30); }

// The width of a one-field layout such as "F10.2" or "E12.4".
int layout_width(std::string_view layout) {
  // The letters before the width are skipped and atoi stops at the '.', so "F10.2" gives 10 and
  // "E12.4" gives 12; a layout with no digits gives 0.
  std::size_t i = 0;
  while (i < layout.size() && !std::isdigit(static_cast<unsigned char>(layout[i]))) ++i;
  return std::atoi(std::string(layout.substr(i)).c_str());
}
}  // namespace

std::string replayable_real(float value, std::string_view layout, int reader_width) {
  // The caller's layout comes first, e.g. 0.075 in F10.2 gives "      0.08".
  std::string text = format("(" + std::string(layout) + ")", {value});
  bool same = false;
  // A text wider than the reader's field could not be read back whole, so it goes straight to the
  // shortest form.
  if (static_cast<int>(text.size()) <= reader_width) {
    try {
      float back = read_float_field(text);
      // Bits equal, or values equal and nonzero: +0 and -0 compare equal but differ in bits, so
      // they stay apart. Example: 0.075 written as 0.08 reads back different, so the shortest text
      // "0.075", right-aligned in 20 columns, is used.
      same = std::memcmp(&back, &value, sizeof value) == 0 || (back == value && value != 0.0f);
    } catch (const FieldReadError&) {
      same = false;
    }
  }
  // NaN never compares equal to anything, so it keeps the layout's text instead of going to the
  // shortest form.
  if (same || std::isnan(value)) return text;
  return shortest_real_text(value, reader_width);
}

void CommandFileWriter::name(std::string_view label, std::string_view name) {
  lines_.push_back(label30(label) + rtrim(name));
}

void CommandFileWriter::real(std::string_view label, float value, std::string_view layout, int reader_width) {
  lines_.push_back(label30(label) + replayable_real(value, layout, reader_width));
}

void CommandFileWriter::reals(std::string_view label, std::span<const float> values, std::string_view layout) {
  std::string line = label30(label);
  // Each value is checked through a field as wide as its layout, so the row parses with reals(n,
  // w) of that same width.
  int w = layout_width(layout);
  for (float v : values) line += replayable_real(v, layout, w);
  lines_.push_back(line);
}

void CommandFileWriter::integer(std::string_view label, long long value, std::string_view layout) {
  lines_.push_back(label30(label) + format("(" + std::string(layout) + ")", {value}));
}

void CommandFileWriter::logical(std::string_view label, bool value, std::string_view layout) {
  lines_.push_back(label30(label) + format("(" + std::string(layout) + ")", {value}));
}

void CommandFileWriter::line(std::string_view text) { lines_.emplace_back(text); }

void CommandFileWriter::commit() {
  // Nothing reaches path_ before this call; every line gathered so far is written here in one go.
  TextWriter w(path_);
  for (const std::string& l : lines_) w.line(l);
  // The record of the user's choices: in place at once, whatever the run then does.
  w.commit_now();
}

// ---- echo and run texts ----------------------------------------------------------------------------

void echo(Console& con, std::string_view label, std::string_view value) {
  con.write_line(kParameterWindow, std::string(label) + std::string(value));
}

void RunTimer::begin(Console& con) {
  // Processor time, not wall time, is the start of the elapsed line; end without begin measures
  // from 0.
  cpu_start_ = con.processor_time();
  con.write_line(kMainWindow, format("(' execution begins at ',A8)", {con.time_of_day()}));
}

void RunTimer::end(Console& con) {
  double cpu_end = con.processor_time();
  con.write_line(kMainWindow, format("(' execution  ends  at ',A8)", {con.time_of_day()}));
  con.write_line(kMainWindow, execution_time_line(cpu_end - cpu_start_));
}

std::string execution_time_line(double elapsed_seconds) {
  const Hms t = seconds_to_hms(elapsed_seconds);
  // I2 holds at most 99 hours, so 360000 s (100 h) shows asterisks for the hours; minutes and
  // seconds are zero-padded to two digits.
  return format("(' execution  time  is ',I2,A1,I2.2,A1,I2.2,A1,A1)",
                {t.hours, "h", t.minutes, "'", t.seconds, "'", "'"});
}

std::string trim_at_nul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

Hms seconds_to_hms(double seconds) {
  // Rounding comes first, so 3661.5 becomes 3662: m = 61, h = 1, giving 1 h 1 min 2 s. Integer
  // division truncates toward zero, so -61 gives m = -1, h = 0 and parts 0, -1, -1.
  const long long s = nint(seconds);
  const long long m = s / 60;
  const long long h = m / 60;
  return {h, m - 60 * h, s - 60 * m};
}

std::string make_real_format(int w, float x) {
  // d is w less 4 and less the whole power of ten above 1. Example: w = 10, x = 123.4 gives log10
  // 2.09, truncated to 2, so d = 4 and "(f10.4)". x = 2e7 gives d = -1 and falls to the E layout
  // with w - 6 decimals.
  int d;
  float ax = std::fabs(x);
  if (std::isinf(ax)) d = -1;  // beyond every F layout, and no power of ten to count
  else if (ax > 1.0f) d = w - static_cast<int>(std::trunc(std::log10(ax))) - 4;
  else d = w - 4;
  std::string r;
  if (d >= 0) r = "(f" + fmt_i(w, 2, 2) + "." + fmt_i(d, 1) + ")";
  else r = "(e" + fmt_i(w, 2, 2) + "." + fmt_i(w - 6, 1) + ")";
  // The layout text is padded to 10 characters, e.g. "(f10.4)   ".
  return pad(r, 10);
}

// llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
long long nint(double x) { return std::llround(x); }

}  // namespace hs
