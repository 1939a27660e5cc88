#include "terrain/common/vector_layer_file.hpp"

#include <charconv>
#include <cmath>

#include "framework/console.hpp"
#include "framework/fields.hpp"

namespace hs::terrain {

void append_fixed(std::string& out, double value, int w, int d) {
  // Beyond 10^17 the digits alone overflow every field this system writes; the framework's
  // writer takes those, and NaN and Infinity, the long way.
  if (!(std::fabs(value) < 1e17) || d < 0 || d > 30) return append_f(out, value, w, d);
  char buf[80];
  char* s = buf + 1;  // room for the sign in front
  // to_chars with a precision rounds the exact binary value, ties to even, as printf does.
  const std::to_chars_result r = std::to_chars(s, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, d);
  int len = static_cast<int>(r.ptr - s);
  if (d == 0) s[len++] = '.';
  const bool negative = std::signbit(value);
  if (negative + len > w && d > 0 && len >= 2 && s[0] == '0' && s[1] == '.') {
    ++s;
    --len;
  }
  if (negative) {
    *--s = '-';
    ++len;
  }
  if (len > w) {
    out.append(static_cast<std::size_t>(std::max(w, 0)), '*');
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  out.append(s, static_cast<std::size_t>(len));
}

void append_element_line(std::string& out, double z) {
  out += ';';
  append_fixed(out, z, 11, 2);
  out += '\n';
}

void append_point_line(std::string& out, double x, double y) {
  append_fixed(out, x, 12, 2);
  append_fixed(out, y, 12, 2);
  out += '\n';
}

VectorLayerReader::VectorLayerReader(const std::string& path, const char* open_error_text)
    : path_(path), in_(path, std::ios::binary) {
  if (!in_) stop_error(open_error_text);
}

bool VectorLayerReader::next(VectorLine& v) {
  if (!std::getline(in_, text_)) return false;
  ++number_;
  if (!text_.empty() && text_.back() == '\r') text_.pop_back();
  try {
    FieldReader r(text_);
    const std::string flag = r.text(1);
    v.x = r.real(11);
    v.y = r.real(12);
    v.point = flag[0] == ' ';
  } catch (const FieldReadError& e) {
    run_time_error("vector file '" + path_ + "', line " + std::to_string(number_) + ": " + e.what());
  }
  if (!std::isfinite(v.x) || !std::isfinite(v.y))
    run_time_error("vector file '" + path_ + "', line " + std::to_string(number_) + ": a number too large for a real");
  return true;
}

}  // namespace hs::terrain
