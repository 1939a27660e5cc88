// VectorLayerFile (.vec): the line elements that dxf-lines writes and flow-routing burns as
// blue lines. One reader and one writer, so both programs agree on every column.
//
// An element line is (';',F11.2): ';' and the element's elevation. A point line is (2F12.2):
// x and y. Every line is read back as (A1,F11.0,F12.0): a blank flag makes a point, any other
// flag a break whose numbers are not used. An x whose text needs twelve columns (x <= -10^7 or
// x >= 10^8) fills column 1 and so reads back as a break.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/grid.hpp"
#include "framework/line_source.hpp"

namespace hs::terrain {

// ---- writing ----------------------------------------------------------------------------------

void append_element_line(std::string& out, double z);          // (';',F11.2) and LF
void append_point_line(std::string& out, double x, double y);  // (2F12.2) and LF

// A text output written through the all-or-nothing TextWriter in large blocks: nothing of it
// replaces an earlier file of that name before commit().
class BufferedTextFile {
 public:
  explicit BufferedTextFile(const std::string& path) : file_(path) { buffer_.reserve(kBlock + 256); }
  std::string& buffer() { return buffer_; }
  // Call after appending a line: hands the buffer to the file once it holds a block.
  void written() {
    if (buffer_.size() >= kBlock) flush();
  }
  void commit() {
    flush();
    file_.commit();
  }
  const std::string& path() const { return file_.path(); }

 private:
  static constexpr std::size_t kBlock = 65536;
  void flush() {
    file_.raw(buffer_);
    buffer_.clear();
  }
  TextWriter file_;
  std::string buffer_;
};

class VectorLayerWriter {
 public:
  explicit VectorLayerWriter(const std::string& path) : out_(path) {}
  void element(double z) {
    append_element_line(out_.buffer(), z);
    out_.written();
  }
  void point(double x, double y) {
    append_point_line(out_.buffer(), x, y);
    out_.written();
  }
  void commit() { out_.commit(); }

 private:
  BufferedTextFile out_;
};

// ---- reading ----------------------------------------------------------------------------------
struct VectorLine {
  bool point;  // blank flag: a point of the current polyline; otherwise a break
  double x, y;
};

class VectorLayerReader {
 public:
  // A file that cannot be opened stops the run with open_error_text.
  VectorLayerReader(const std::string& path, const char* open_error_text);
  // The next line; false at the end of the file. LF and CR LF line ends. A field that is not a
  // number, one too large for a real, or a line longer than kMaxLineLength ends the run with an
  // error naming the file and line.
  bool next(VectorLine& line);
  std::int64_t line_number() const { return in_.line_number(); }

 private:
  std::string path_;
  LineSource in_;
};

}  // namespace hs::terrain
