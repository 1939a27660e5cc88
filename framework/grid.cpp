#include "framework/grid.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

#include "framework/console.hpp"
#include "framework/fields.hpp"
#include "framework/limits.hpp"
#include "framework/line_source.hpp"

namespace hs {

namespace fs = std::filesystem;

GridHeader GridHeader::with_lsbfirst() {
  GridHeader h;
  std::memcpy(h.byteorder.data(), "LSBFIRST  ", 10);
  return h;
}

namespace {

// The eight keywords, in the order that selects the GridHeader field.
constexpr const char* kKeywords[8] = {"ncols",     "nrows",        "xllcorner", "yllcorner",
                                      "cellsize",  "nodata_value", "byteorder", "undef_value"};

// Stores one value; throws FieldReadError when the text does not hold a value of the kind.
void store_header_value(GridHeader& h, int number, std::string_view text) {
  auto need_real = [&]() -> float {
    auto v = free_float(text);
    if (!v) throw FieldReadError(quoted_text(text) + " is not a number that fits a 32-bit real");
    return *v;
  };
  auto need_int = [&]() -> std::int32_t {
    auto v = free_integer(text);
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
      throw FieldReadError(quoted_text(text) + " is not a whole number");
    return static_cast<std::int32_t>(*v);
  };
  switch (number) {
    case 1: h.ncols = need_int(); break;
    case 2: h.nrows = need_int(); break;
    case 3: h.xllcorner = need_real(); break;
    case 4: h.yllcorner = need_real(); break;
    case 5: h.cellsize = need_real(); break;
    case 6: h.nodata_value = need_real(); break;
    case 7: {
      auto t = free_text(text);
      if (!t) throw FieldReadError("no value");
      std::string v = pad(*t, 10);
      std::memcpy(h.byteorder.data(), v.data(), 10);
      break;
    }
    case 8: h.undef_value = need_real(); break;
    default: break;
  }
}

}  // namespace

bool try_read_grid_header(const std::string& path, GridHeader& header, InputNeed need) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) run_time_error("header file '" + path + "' is a folder, not a file");
  LineSource lines(path, "header file", need);
  if (!lines.is_open()) return false;
  // Eight lines at most, and of each its first 60 characters: lines after the eighth are never
  // read, so a grid or a device chosen as a header costs no more than those eight lines.
  std::string_view text;
  int byteorder_line = 0;  // the line that gave the byteorder
  for (int n = 0; n < 8 && lines.next(text); ++n) {
    std::string line = pad(text, 60);  // only the first 60 characters count
    for (char& c : line)
      if (c == '\t') c = ' ';  // a tab separates keyword and value as a blank does
    std::size_t blank = line.find(' ');
    std::string keyword = (blank == std::string::npos || blank == 0) ? "" : line.substr(0, blank);
    keyword = lower_ascii(pad(keyword, 12));
    int number = 0;
    for (int k = 0; k < 8; ++k)
      if (!keyword.empty() && keyword == pad(kKeywords[k], 12)) number = k + 1;
    if (number == 0) continue;
    std::string value = trim(line.substr(blank));
    try {
      store_header_value(header, number, value);
    } catch (const FieldReadError& e) {
      run_time_error("header file '" + path + "', line " + std::to_string(n + 1) + ": " + trim(keyword) +
                     ": " + (value.empty() ? std::string("no value") : std::string(e.what())));
    }
    if (number == 7) byteorder_line = n + 1;
  }
  // Grid files are little-endian, whatever a header says: the cells of a big-endian grid would
  // be read as other numbers altogether.
  if (byteorder_line > 0 && lower_ascii(trim(std::string(header.byteorder.data(), 10))) == "msbfirst")
    run_time_error("header file '" + path + "', line " + std::to_string(byteorder_line) +
                   ": byteorder: MSBFIRST (big-endian) grids are not read: grid files must be little-endian "
                   "(LSBFIRST); convert the grid and its header first");
  return true;
}

void preview_grid_header(const std::string& path, GridHeader& header) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) try_read_grid_header(path, header);
}

void read_grid_header(const std::string& path, GridHeader& header) {
  if (!try_read_grid_header(path, header)) run_time_error("cannot open header file '" + path + "'");
}

void check_grid_geometry(const GridHeader& h, const std::string& path) {
  auto refuse = [&](const std::string& why) { run_time_error("header file '" + path + "': " + why); };
  if (h.ncols < 1) refuse("ncols must be at least 1 (it is " + std::to_string(h.ncols) + ")");
  if (h.nrows < 1) refuse("nrows must be at least 1 (it is " + std::to_string(h.nrows) + ")");
  if (!std::isfinite(h.cellsize) || !(h.cellsize > 0.0f))
    refuse("cellsize must be a number above 0 (it is " + free_form(h.cellsize) + ")");
}

void refuse_header_value(const std::string& path, std::string_view keyword, float value, const std::string& why) {
  run_time_error("header file '" + path + "': " + std::string(keyword) + " " + free_form(value) + ": " + why);
}

void require_header_value(const std::string& path, std::string_view keyword, float value,
                          const std::function<bool(float)>& holds, const std::string& why) {
  if (!holds(value)) refuse_header_value(path, keyword, value, why + free_form(largest_accepted(holds)));
}

void check_grid_file_size(const std::string& path, const GridHeader& h) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return;  // not a regular file: the reader names the fault when it reads
  const std::uintmax_t need = std::uintmax_t(h.cells()) * sizeof(float);
  if (h.cells() > 0 && size < need)
    run_time_error("grid file '" + path + "' is shorter than its header says (" + std::to_string(size) +
                   " bytes; " + std::to_string(h.ncols) + " x " + std::to_string(h.nrows) + " cells need " +
                   std::to_string(need) + ")");
}

void log_grid_header(Console& con, int unit, const GridHeader& h) {
  const double values[7] = {double(h.ncols),    double(h.nrows),        h.xllcorner,   h.yllcorner,
                            h.cellsize,          h.nodata_value,         h.undef_value};
  const int keyword_of[7] = {0, 1, 2, 3, 4, 5, 7};
  for (int i = 0; i < 7; ++i)
    con.write_line(unit, format("(1X,A12,17X,'_',F12.2)", {kKeywords[keyword_of[i]], values[i]}));
  con.write_line(unit, format("(1X,A12,17X,'_',A10)",
                              {kKeywords[6], std::string(h.byteorder.data(), h.byteorder.size())}));
}

namespace {

enum class HeaderReal { Plain, Cellsize, Nodata };

// The value of a header line: F10.2, as every header of the suite has it, except where that
// text would not give the next program the value back: asterisks (the corner of a projected
// grid of a whole country, the usual NODATA of float rasters, -3.4028235E+38), a cellsize
// written as 0.00 (a grid in degrees), a NODATA that reads back as another value than its
// cells hold (-9999.005: they would read as data). Those take the shortest text that reads
// back the same 32-bit value, right-aligned in the ten columns where it fits and running on
// past them where it does not (every 32-bit real fits in the 60 columns a header line is read).
std::string header_real(float value, HeaderReal kind) {
  std::string text = fmt_f(value, 10, 2);
  bool keep = fits_f(value, 10, 2);
  if (keep && kind != HeaderReal::Plain) {
    const float back = read_float_field(text);
    keep = kind == HeaderReal::Nodata ? back == value : back != 0.0f || value == 0.0f;
  }
  if (keep) return text;
  const std::string s = shortest_real(value);
  return s.size() < 10 ? std::string(10 - s.size(), ' ') + s : s;
}

}  // namespace

std::string grid_header_text(const GridHeader& h) {
  std::string t;
  t += format("('ncols         ',I7)", {h.ncols}) + "\n";
  t += format("('nrows         ',I7)", {h.nrows}) + "\n";
  t += "xllcorner     " + header_real(h.xllcorner, HeaderReal::Plain) + "\n";
  t += "yllcorner     " + header_real(h.yllcorner, HeaderReal::Plain) + "\n";
  t += "cellsize      " + header_real(h.cellsize, HeaderReal::Cellsize) + "\n";
  t += "NODATA_value  " + header_real(h.nodata_value, HeaderReal::Nodata) + "\n";
  t += "byteorder     LSBFIRST\n";
  t += "undef_value   " + header_real(h.undef_value, HeaderReal::Plain) + "\n";
  return t;
}

void write_grid_header(const std::string& path, const GridHeader& header) {
  TextWriter w(path);
  w.raw(grid_header_text(header));
  w.commit();
}

std::string derived_name(std::string_view path, std::string_view new_suffix, bool last_dot) {
  std::size_t slash = path.find_last_of('/');
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view component = path.substr(start);
  std::size_t dot = last_dot ? component.rfind('.') : component.find('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(path.substr(0, start + dot)) + std::string(new_suffix);
}

std::string write_output_grid_header(const std::string& output_grid, const std::string& input_header,
                                     const GridHeader& header) {
  std::string name = derived_name(output_grid, ".hdr");
  if (name.empty() || same_file(name, input_header)) return {};
  write_grid_header(name, header);
  return name;
}

bool same_file(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  std::error_code e1, e2;
  fs::path pa = fs::weakly_canonical(fs::absolute(fs::path(a), e1), e1);
  fs::path pb = fs::weakly_canonical(fs::absolute(fs::path(b), e2), e2);
  if (e1 || e2) return false;
  return pa == pb;
}

// ---- grid files ------------------------------------------------------------------------------

namespace {
void to_little_endian(std::span<float> v) {
  if constexpr (std::endian::native == std::endian::big) {
    for (float& x : v) {
      auto u = std::bit_cast<std::uint32_t>(x);
      u = __builtin_bswap32(u);
      x = std::bit_cast<float>(u);
    }
  }
}

}  // namespace

GridReader::GridReader(const std::string& path, std::int64_t ncols) : in_(path, "grid file"), ncols_(ncols) {
  if (!in_.is_open()) run_time_error("cannot open grid file '" + path + "'");
  buffer_ = std::make_unique_for_overwrite<char[]>(kGridFileBuffer);
}

void GridReader::ended() const {
  run_time_error("grid file '" + path() + "' is shorter than its header says (it ends in row " +
                 std::to_string(row_) + ")");
}

std::size_t first_non_finite(std::span<const float> cells) {
  // NaN and the infinities are the values whose exponent bits are all set: adding one to the
  // lowest of them carries into the sign bit, which nothing else reaches. Or-ed over the cells
  // in a loop without an early exit, the test runs in vector registers, at the speed of memory.
  std::uint32_t carried = 0;
  for (float x : cells) carried |= (std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) + 0x00800000u;
  if (!(carried & 0x80000000u)) return cells.size();
  std::size_t i = 0;
  while (std::isfinite(cells[i])) ++i;
  return i;
}

void GridReader::not_finite(std::span<const float> row, std::size_t at) const {
  const std::int64_t cell = cells_ + std::int64_t(at);
  const float v = row[at];
  run_time_error("grid file '" + path() + "', row " + std::to_string(cell / ncols_ + 1) + ", column " +
                 std::to_string(cell % ncols_ + 1) + ": the cell holds " +
                 (std::isnan(v) ? "NaN, which is not a number" : std::string(v > 0 ? "+" : "-") + "Infinity") +
                 "; a cell without data must hold the header's NODATA_value");
}

void GridReader::read_row(std::span<float> row) {
  char* to = reinterpret_cast<char*>(row.data());
  std::size_t need = row.size_bytes();
  ++row_;
  while (need > 0) {
    if (start_ == end_) {
      // A request as large as the buffer goes straight into the row.
      const bool straight = need >= kGridFileBuffer;
      const std::size_t n = straight ? in_.read(to, need) : in_.read(buffer_.get(), kGridFileBuffer);
      if (n == 0) ended();
      if (straight) {
        to += n;
        need -= n;
        continue;
      }
      start_ = 0;
      end_ = n;
    }
    const std::size_t n = std::min(need, end_ - start_);
    std::memcpy(to, buffer_.get() + start_, n);
    start_ += n;
    to += n;
    need -= n;
  }
  to_little_endian(row);
  if (const std::size_t at = first_non_finite(row); at < row.size()) not_finite(row, at);
  cells_ += std::int64_t(row.size());
}

void GridWriter::write_row(std::span<const float> row) {
  if (const std::size_t at = first_non_finite(row); at < row.size())
    run_time_error("cannot write grid file '" + path() + "': its cell " + std::to_string(cells_ + std::int64_t(at) + 1) +
                   " (counted row by row from the first) is " + (std::isnan(row[at]) ? "not a number" : "infinite") +
                   ", beyond the 32-bit reals: no program reads such a grid back");
  cells_ += std::int64_t(row.size());
  if constexpr (std::endian::native == std::endian::big) {
    std::vector<float> copy(row.begin(), row.end());
    to_little_endian(copy);
    file_.write(copy.data(), copy.size() * sizeof(float));
  } else {
    file_.write(row.data(), row.size() * sizeof(float));
  }
}

void TextWriter::line(std::string_view text) {
  raw(text);
  raw("\n");
}

std::vector<float> allocate_grid(std::int64_t count, float fill, std::string_view what) {
  if (count < 0) run_time_error("cannot allocate " + std::string(what) + ": negative size");
  try {
    return std::vector<float>(static_cast<std::size_t>(count), fill);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  run_time_error("not enough memory for " + std::string(what) + " (" + std::to_string(count) + " cells)");
}

std::vector<float> read_grid(const std::string& path, const GridHeader& header) {
  std::vector<float> v = allocate_grid(header.cells(), 0.0f, "grid '" + path + "'");
  GridReader r(path, header.ncols);
  for (std::int64_t row = 0; row < header.nrows; ++row)
    r.read_row(std::span<float>(v.data() + row * header.ncols, static_cast<std::size_t>(header.ncols)));
  return v;
}

void write_grid(const std::string& path, std::span<const float> values) {
  GridWriter w(path);
  w.write_row(values);
  w.commit();
}

double cell_center_x(const GridHeader& h, std::int64_t c) {
  return double(h.xllcorner) + (double(c) - 0.5) * double(h.cellsize);
}
double cell_center_y(const GridHeader& h, std::int64_t r) {
  return double(h.yllcorner) + (double(h.nrows) - double(r) + 0.5) * double(h.cellsize);
}

}  // namespace hs
