#include "utilities/cell-probe/cell_probe.hpp"

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"

namespace hs::cell_probe {

int layer_count(const ProbeLayers& layers) {
  for (int k = kMaxProbeLayers; k >= 1; --k)
    if (!layers[k - 1].class_name.empty()) return k;
  return 0;
}

std::string class_name_of(std::string_view text) { return rtrim(trim_at_nul(text).substr(0, 20)); }

namespace {

// The layout make_real_format gives, without its parentheses and padding: "f10.6", "e10.4".
std::string value_layout(float value) {
  const std::string f = trim(make_real_format(10, value));
  return f.substr(1, f.size() - 2);
}

}  // namespace

void append_value_text(std::string& out, float x) {
  if (!std::isfinite(x)) return append_f(out, x, 10, 6);
  const float ax = std::fabs(x);
  // The decimals make_real_format chooses (the same float logarithm, truncated).
  const int d = ax > 1.0f ? 10 - static_cast<int>(std::trunc(std::log10(ax))) - 4 : 6;
  if (d < 0) {  // ten million and more: E10.4, rare enough for the general writer
    out += format("(" + value_layout(x) + ")", {x});
    return;
  }
  // F10.d with d in 0..6 and |x| below ten million. The float times 10^d is exact in a
  // double (24 + 14 bits), so rounding it to a whole number, ties to even, is the rounding of
  // the exact binary value that the field writer does; every such text fits in ten columns.
  static constexpr double kPow10[7] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  const std::uint64_t scaled = static_cast<std::uint64_t>(std::nearbyint(double(ax) * kPow10[d]));
  const std::uint64_t unit = static_cast<std::uint64_t>(kPow10[d]);
  char buf[32];
  char* p = buf;
  if (std::signbit(x)) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, scaled / unit).ptr;
  *p++ = '.';
  std::uint64_t frac = scaled % unit;
  for (int i = d - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  p += d;
  const std::size_t len = static_cast<std::size_t>(p - buf);
  if (len > 10) {
    out.append(10, '*');
    return;
  }
  out.append(10 - len, ' ');
  out.append(buf, len);
}

std::string range_text(float value) {
  if (!std::isfinite(value)) return shortest_real_text(value, 10);
  std::string t = replayable_real(value, value_layout(value), 10);
  if (t.find('*') == std::string::npos) return t;
  // A value of more digits than ten columns hold (-1.2345679E-38): the nearest text that fits.
  for (int precision = 8; precision >= 0; --precision) {
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
    std::string s(buf, r.ptr);
    const std::size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') == std::string::npos) mantissa += '.';
    s = mantissa + "E" + s.substr(e + 1);
    if (s.size() <= 10) return std::string(10 - s.size(), ' ') + s;
  }
  return t;
}

std::string table_heading(const ProbeLayers& layers, int count) {
  std::string h = "  Row  Col";
  for (int k = 0; k < count; ++k) h += pad(layers[k].class_name, 10);
  return h;
}

void append_row_column(std::string& out, std::int64_t row, std::int64_t column) {
  for (std::int64_t n : {row, column}) {
    if (n > 99999) {
      out += ' ';
      out += std::to_string(n);
    } else {
      append_i(out, n, 5);
    }
  }
}

void append_selected_cells(std::string& out, std::int64_t r, std::int64_t ncols,
                           std::span<const std::span<const float>> rows, const ProbeLayers& layers, float nodata) {
  const std::size_t count = rows.size();
  for (std::int64_t c = 0; c < ncols; ++c) {
    std::size_t k = 0;
    while (k < count && in_range(rows[k][c], layers[k], nodata)) ++k;
    if (k < count) continue;
    append_row_column(out, r, c + 1);
    for (k = 0; k < count; ++k) append_value_text(out, rows[k][c]);
    out += '\n';
  }
}

void write_cell_probe_table(const GridHeader& header, const ProbeLayers& layers, int count, TextWriter& writer) {
  const std::int64_t ncols = header.ncols, nrows = header.nrows;
  // The layers are read a row at a time, all together: the table is the same as from whole
  // grids held at once, in a fraction of the memory.
  std::vector<std::unique_ptr<GridReader>> readers;
  std::vector<std::vector<float>> buffers;
  std::vector<std::span<const float>> rows;
  for (int k = 0; k < count; ++k) {
    readers.push_back(std::make_unique<GridReader>(layers[k].grid_path, ncols));
    buffers.push_back(allocate_grid(ncols, 0.0f, "a row of layer " + std::to_string(k + 1)));
  }
  for (const std::vector<float>& b : buffers) rows.emplace_back(b);

  constexpr std::size_t kFlush = std::size_t(1) << 20;
  std::string text = table_heading(layers, count) + '\n';
  text.reserve(kFlush + 4096);
  for (std::int64_t r = 1; r <= nrows; ++r) {
    for (int k = 0; k < count; ++k) readers[k]->read_row(buffers[k]);
    append_selected_cells(text, r, ncols, rows, layers, header.nodata_value);
    if (text.size() >= kFlush) {
      writer.raw(text);
      text.clear();
    }
  }
  writer.raw(text);
}

}  // namespace hs::cell_probe
