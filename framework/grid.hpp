// Grid header files (.hdr) and grid files (raw little-endian 32-bit reals, northern row first).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/atomic_file.hpp"
#include "framework/input_file.hpp"

namespace hs {

class Console;

struct GridHeader {
  std::int32_t ncols = 0;
  std::int32_t nrows = 0;
  float xllcorner = 0.0f;
  float yllcorner = 0.0f;
  float cellsize = 0.0f;
  float nodata_value = -9999.0f;
  float undef_value = -8888.0f;
  std::array<char, 10> byteorder{};  // ten NULs until a header sets it

  std::int64_t cells() const { return std::int64_t(ncols) * std::int64_t(nrows); }
  // Starting values of the programs that begin with "LSBFIRST  ".
  static GridHeader with_lsbfirst();
};

// Reads a GridHeaderFile into header (only the fields its lines name change). A missing
// file is a RunTimeError naming it; callers with an error branch test `file_exists` first
// or use `try_read_grid_header`. A value that is not a number ends the run with a
// RunTimeError naming the file and the line.
void read_grid_header(const std::string& path, GridHeader& header);
// false: cannot open. A header the program reads more than once is InputNeed::Rereadable:
// anything but a regular file is refused at once.
bool try_read_grid_header(const std::string& path, GridHeader& header, InputNeed need = InputNeed::Once);
// A header shown in a dialog before the run reads it: read only when it is a regular file, so
// that a FIFO or a device keeps its one reading for the run.
void preview_grid_header(const std::string& path, GridHeader& header);
// Refuses a geometry no grid can have: ncols or nrows below 1, a cellsize that is not a finite
// number above 0. A RunTimeError naming the header file, before anything is allocated.
void check_grid_geometry(const GridHeader& header, const std::string& path);
// Stops the run before its work where a number it computes from a header value (an area, a
// length, a coordinate, a count) lies beyond what its numbers hold: a RunTimeError naming the
// header file, the keyword and its value, then why, with a bound the run accepts.
[[noreturn]] void refuse_header_value(const std::string& path, std::string_view keyword, float value,
                                      const std::string& why);
// The same unless holds(value), the bound being the largest value that holds, written after
// why ("...; this grid takes a cellsize of at most " 3.8193007E+36). holds must take 0 and,
// once false, stay false for every larger value.
void require_header_value(const std::string& path, std::string_view keyword, float value,
                          const std::function<bool(float)>& holds, const std::string& why);
// Refuses a grid file shorter than header says (a RunTimeError naming both sizes), so that a
// mistyped header fails before the grid's memory is taken.
void check_grid_file_size(const std::string& path, const GridHeader& header);
void log_grid_header(Console& con, int unit, const GridHeader& header);
// The eight written lines: the reals in F10.2, but where that would not read back (asterisks,
// a cellsize of 0.00, a NODATA that reads back as another value) in the shortest text that does.
std::string grid_header_text(const GridHeader& header);
void write_grid_header(const std::string& path, const GridHeader& header);

// The header name of an output grid: the text before the first '.' of the last path
// component followed by ".hdr"; empty when that component has no '.' or begins with it.
std::string derived_name(std::string_view path, std::string_view new_suffix, bool last_dot = false);
// Writes the header of an output grid unless the name cannot be derived or equals the
// input header name. Returns the name written, or empty.
std::string write_output_grid_header(const std::string& output_grid, const std::string& input_header,
                                     const GridHeader& header);

// True when the two names lead to the same file (or are the same text).
bool same_file(std::string_view a, std::string_view b);

// ---- grid files -------------------------------------------------------------------------------
// Reads rows of a grid file. A file shorter than the header says ends the run with a
// RunTimeError naming the file and the row. So does a cell that is not a finite number (the
// voids of many float rasters hold NaN): no grid of the suite holds one, a NODATA never is one,
// and taken as data it would flow into every result; the error names its row and column.
// Grid files are read and written in blocks of this size, not row by row: a system call per
// row costs more than the copying on large grids.
inline constexpr std::size_t kGridFileBuffer = std::size_t(1) << 18;

class GridReader {
 public:
  GridReader(const std::string& path, std::int64_t ncols);
  GridReader(const GridReader&) = delete;
  GridReader& operator=(const GridReader&) = delete;
  void read_row(std::span<float> row);
  const std::string& path() const { return in_.path(); }

 private:
  [[noreturn]] void ended() const;
  [[noreturn]] void not_finite(std::span<const float> row, std::size_t at) const;
  InputStream in_;
  std::unique_ptr<char[]> buffer_;
  std::size_t start_ = 0, end_ = 0;  // the unread bytes of the buffer
  std::int64_t ncols_;
  std::int64_t row_ = 0;
  std::int64_t cells_ = 0;  // read before this row
};

// The index of the first value of cells that is NaN or infinite; cells.size() when none is.
std::size_t first_non_finite(std::span<const float> cells);

// Grid files and text outputs (logs, tables, command files) go through an AtomicFile.
// A grid is written only of finite numbers: a cell that has overflowed the 32-bit reals (or is
// NaN) stops the run before the grid is in place, since no program of the suite reads it back.
class GridWriter {
 public:
  explicit GridWriter(const std::string& path) : file_(path, "grid file", kGridFileBuffer) {}
  void write_row(std::span<const float> row);
  void commit() { file_.commit(); }
  const std::string& path() const { return file_.path(); }

 private:
  AtomicFile file_;
  std::int64_t cells_ = 0;  // written before this row
};

class TextWriter {
 public:
  explicit TextWriter(const std::string& path) : file_(path, "file") {}
  void line(std::string_view text);  // writes text and LF
  void raw(std::string_view text) { file_.write(text.data(), text.size()); }
  void commit() { file_.commit(); }
  void commit_now() { file_.commit_now(); }
  const std::string& path() const { return file_.path(); }

 private:
  AtomicFile file_;
};

// Whole grids: nrows x ncols values, row-major, northern row first. The allocation is
// checked: a size that cannot be had ends the run with a clear RunTimeError.
std::vector<float> allocate_grid(std::int64_t count, float fill, std::string_view what);
std::vector<float> read_grid(const std::string& path, const GridHeader& header);
void write_grid(const std::string& path, std::span<const float> values);

// Map coordinates of the centre of (column c, row r), both counted from 1.
double cell_center_x(const GridHeader& h, std::int64_t c);
double cell_center_y(const GridHeader& h, std::int64_t r);

}  // namespace hs
