#include "utilities/cell-probe/cell_probe.hpp"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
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

// make_real_format gives F10.(6 - k) to a magnitude above 1 whose truncated float logarithm is
// k, and E10.4 from k = 7 on. kThresholds[k] is the smallest float whose logarithm reaches k,
// found once by bisection over the floats with the same logarithm function, so the decimals
// chosen here are those of make_real_format without a logarithm per value.
struct DecadeThresholds {
  float t[8];
  DecadeThresholds() {
    auto decade = [](float x) { return static_cast<int>(std::trunc(std::log10(x))); };
    for (int k = 0; k < 8; ++k) {
      std::uint32_t lo = std::bit_cast<std::uint32_t>(1.0f), hi = std::bit_cast<std::uint32_t>(FLT_MAX);
      while (lo < hi) {  // the first float above 1 whose decade is at least k
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (decade(std::bit_cast<float>(mid)) >= k) hi = mid;
        else lo = mid + 1;
      }
      t[k] = std::bit_cast<float>(lo);
    }
  }
};
const DecadeThresholds kDecades;

// The decimals make_real_format chooses for a finite value (negative: the E layout).
int decimals_of(float ax) {
  if (!(ax > 1.0f)) return 6;
  int k = 0;
  while (k < 7 && ax >= kDecades.t[k + 1]) ++k;
  return ax >= kDecades.t[7] ? -1 : 6 - k;
}

// Writes n right-aligned in five columns (I5), or in full after one blank when it is wider.
char* put_i5(char* p, std::int64_t n) {
  char* const end = put_i(p, n, 5);
  if (*p != '*') return end;
  *p = ' ';
  return std::to_chars(p + 1, p + 21, n).ptr;
}

// The ten columns of a table value at p; returns the end.
char* put_value_text(char* p, float x) {
  // A value that is not finite: the text every real layout gives it (NaN, Infinity).
  const int d = std::isfinite(x) ? decimals_of(std::fabs(x)) : 6;
  if (d >= 0) return put_f(p, x, 10, d);
  const std::string t = fmt_e(x, 10, 4);  // ten million and more
  std::memcpy(p, t.data(), 10);
  return p + 10;
}

}  // namespace

void append_value_text(std::string& out, float x) {
  char buf[16];
  out.append(buf, static_cast<std::size_t>(put_value_text(buf, x) - buf));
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
  char buf[64];
  char* p = put_i5(put_i5(buf, row), column);
  out.append(buf, static_cast<std::size_t>(p - buf));
}

namespace {
// The lines of one grid row (1-based row number r): one line for each cell, west to east,
// whose values in every layer in use lie within the ranges. rows[k] holds the ncols values of
// that row; mask is the routine's scratch space, kept by the caller from row to row.
void append_selected_cells(std::string& out, std::int64_t r, std::int64_t ncols,
                           std::span<const std::span<const float>> rows, const ProbeLayers& layers, float nodata,
                           std::vector<std::uint8_t>& mask) {
  // The range tests of a whole row, layer by layer, without a branch per cell: on mixed data
  // that is several times faster than a test that stops at the first layer out of range.
  mask.assign(static_cast<std::size_t>(ncols), 1);
  std::uint8_t* m = mask.data();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Plain locals: the byte mask could alias the layer's fields and keep the loop scalar.
    const float* v = rows[k].data();
    const float from = layers[k].from, to = layers[k].to;
    for (std::int64_t c = 0; c < ncols; ++c)
      m[c] &= static_cast<std::uint8_t>((from <= v[c]) & (v[c] < to) & (v[c] != nodata));
  }
  std::size_t selected = 0;
  for (std::int64_t c = 0; c < ncols; ++c) selected += m[c];
  if (selected == 0) return;

  // Room for the row's lines at their widest, written in place, then cut to what they took.
  const std::size_t at = out.size(), widest = 2 * 21 + 10 * rows.size() + 1;
  out.resize(at + selected * widest);
  char* const start = out.data() + at;
  char* p = start;
  for (std::int64_t c = 0; c < ncols; ++c) {
    if (!m[c]) continue;
    p = put_i5(put_i5(p, r), c + 1);
    for (const std::span<const float>& row : rows) p = put_value_text(p, row[c]);
    *p++ = '\n';
  }
  out.resize(at + static_cast<std::size_t>(p - start));
}
}  // namespace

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

  std::vector<std::uint8_t> mask;
  constexpr std::size_t kFlush = std::size_t(1) << 20;
  std::string text = table_heading(layers, count) + '\n';
  text.reserve(kFlush + 4096);
  for (std::int64_t r = 1; r <= nrows; ++r) {
    for (int k = 0; k < count; ++k) readers[k]->read_row(buffers[k]);
    append_selected_cells(text, r, ncols, rows, layers, header.nodata_value, mask);
    if (text.size() >= kFlush) {
      writer.raw(text);
      text.clear();
    }
  }
  writer.raw(text);
}

}  // namespace hs::cell_probe
