#include "framework/grid.hpp"

#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "framework/command_file.hpp"
#include "framework/console.hpp"
#include "framework/fields.hpp"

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

std::vector<std::string> read_text_lines(const std::string& path, bool& opened) {
  std::ifstream in(path, std::ios::binary);
  opened = static_cast<bool>(in);
  std::vector<std::string> lines;
  if (!opened) return lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Stores one value; throws FieldReadError when the text does not hold a value of the kind.
void store_header_value(GridHeader& h, int number, std::string_view text) {
  auto need_real = [&]() -> float {
    auto v = free_float(text);
    if (!v) throw FieldReadError("'" + std::string(text) + "' is not a number");
    return *v;
  };
  auto need_int = [&]() -> std::int32_t {
    auto v = free_integer(text);
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
      throw FieldReadError("'" + std::string(text) + "' is not a whole number");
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

bool try_read_grid_header(const std::string& path, GridHeader& header) {
  bool opened;
  std::vector<std::string> lines = read_text_lines(path, opened);
  if (!opened) return false;
  for (std::size_t n = 0; n < lines.size() && n < 8; ++n) {
    std::string line = pad(lines[n], 60);  // only the first 60 characters count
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
  }
  return true;
}

void read_grid_header(const std::string& path, GridHeader& header) {
  if (!try_read_grid_header(path, header)) run_time_error("cannot open header file '" + path + "'");
}

void parse_header_value(GridHeader& header, int number, std::string_view text) {
  try {
    store_header_value(header, number, text);
  } catch (const FieldReadError& e) {
    run_time_error(std::string("header value: ") + e.what());
  }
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

std::string grid_header_text(const GridHeader& h) {
  std::string t;
  t += format("('ncols         ',I7)", {h.ncols}) + "\n";
  t += format("('nrows         ',I7)", {h.nrows}) + "\n";
  t += format("('xllcorner     ',F10.2)", {h.xllcorner}) + "\n";
  t += format("('yllcorner     ',F10.2)", {h.yllcorner}) + "\n";
  t += format("('cellsize      ',F10.2)", {h.cellsize}) + "\n";
  t += format("('NODATA_value  ',F10.2)", {h.nodata_value}) + "\n";
  t += "byteorder     LSBFIRST\n";
  t += format("('undef_value   ',F10.2)", {h.undef_value}) + "\n";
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

std::string temp_name_for(const std::string& path) {
  return path + ".part" + std::to_string(::getpid());
}
}  // namespace

GridReader::GridReader(const std::string& path, std::int64_t ncols) : path_(path), ncols_(ncols) {
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) run_time_error("cannot open grid file '" + path + "'");
}

GridReader::~GridReader() {
  if (f_) std::fclose(f_);
}

void GridReader::read_row(std::span<float> row) {
  std::size_t got = std::fread(row.data(), sizeof(float), row.size(), f_);
  ++row_;
  if (got != row.size())
    run_time_error("grid file '" + path_ + "' is shorter than its header says (it ends in row " +
                   std::to_string(row_) + ")");
  to_little_endian(row);
}

AtomicFile::AtomicFile(const std::string& path, std::string what)
    : path_(path), temp_(temp_name_for(path)), what_(std::move(what)) {
  f_ = std::fopen(temp_.c_str(), "wb");
  if (!f_) run_time_error("cannot create " + what_ + " '" + path_ + "'");
}

AtomicFile::~AtomicFile() {
  if (f_) {
    std::fclose(f_);
    std::remove(temp_.c_str());
  }
}

void AtomicFile::write(const void* data, std::size_t bytes) {
  if (!f_ || std::fwrite(data, 1, bytes, f_) != bytes) run_time_error("cannot write " + what_ + " '" + path_ + "'");
}

void AtomicFile::commit() {
  if (!f_) return;
  bool ok = std::fflush(f_) == 0;
  ok = std::fclose(f_) == 0 && ok;
  f_ = nullptr;
  if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
    std::remove(temp_.c_str());
    run_time_error("cannot write " + what_ + " '" + path_ + "'");
  }
}

void GridWriter::write_row(std::span<const float> row) {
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
