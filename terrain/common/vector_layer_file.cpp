/*
 * Writes the element and point lines of a vector layer file and reads each line back as a flag and
 * two numbers, turning any field error into a run-time stop that names the file and line.
 */
#include "terrain/common/vector_layer_file.hpp"

#include <cmath>

#include "framework/console.hpp"
#include "framework/fields.hpp"

namespace hs::terrain {

void append_element_line(std::string& out, double z) {
  out += ';';
  append_f(out, z, 11, 2);
  out += '\n';
}

void append_point_line(std::string& out, double x, double y) {
  append_f(out, x, 12, 2);
  append_f(out, y, 12, 2);
  out += '\n';
}

VectorLayerReader::VectorLayerReader(const std::string& path, const char* open_error_text)
    : path_(path), in_(path, "vector file") {
  if (!in_.is_open()) stop_error(open_error_text);
}

// The field widths 1, 11 and 12 follow the (A1,F11.0,F12.0) read, so an element line's ';' is its
// flag and its elevation lands in x.
bool VectorLayerReader::next(VectorLine& v) {
  std::string_view text;
  if (!in_.next(text)) return false;
  // Taken before parsing, so both error messages name the line just read.
  const std::int64_t number = in_.line_number();
  try {
    FieldReader r(text);
    const std::string flag = r.text(1);
    v.x = r.real(11);
    v.y = r.real(12);
    v.point = flag[0] == ' ';
  } catch (const FieldReadError& e) {
    run_time_error("vector file '" + path_ + "', line " + std::to_string(number) + ": " + e.what());
  }
  if (!std::isfinite(v.x) || !std::isfinite(v.y))
    run_time_error("vector file '" + path_ + "', line " + std::to_string(number) + ": a number too large for a real");
  return true;
}

}  // namespace hs::terrain
