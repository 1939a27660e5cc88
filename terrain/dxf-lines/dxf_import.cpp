#include "terrain/dxf-lines/dxf_import.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/fields.hpp"

namespace hs::dxf_lines {

namespace {

// Columns kept of a line: the value is read in 30, the code in 10; a few more show in errors.
constexpr std::size_t kKept = 40;
constexpr std::size_t kValueColumns = 30;
constexpr std::size_t kCodeColumns = 10;

bool plain_number_text(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

DxfGroupReader::DxfGroupReader(const std::string& path, const char* open_error_text)
    : path_(path), in_(path, "DXF file") {
  if (!in_.is_open()) stop_error(open_error_text);
  code_text_.reserve(kKept);
  value_.reserve(kKept);
}

void DxfGroupReader::read_error(std::int64_t line, std::string_view text, std::string_view why) const {
  run_time_error("DXF file '" + path_ + "', line " + std::to_string(line) + ": " + quoted_text(text) + " " +
                 std::string(why));
}

// The next line's first kKept columns into kept; false when the drawing has no more lines.
bool DxfGroupReader::next_line(std::string& kept) {
  std::string_view line;
  if (!in_.next(line)) return false;
  kept.assign(line.substr(0, kKept));
  return true;
}

bool DxfGroupReader::next_pair() {
  if (!next_line(code_text_)) return false;
  const std::int64_t code_line = lines();
  const std::string_view field = std::string_view(code_text_).substr(0, std::min(code_text_.size(), kCodeColumns));
  // The usual code line: blanks, digits, perhaps a sign; anything else goes the long way.
  std::string_view t = trim_blanks(field);
  int v = 0;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (!t.empty() && *b == '+') ++b;
  const auto [p, ec] = std::from_chars(b, e, v);
  if (t.empty()) {
    code_ = 0;  // a blank field reads as 0
  } else if (ec == std::errc() && p == e && b != e) {
    code_ = v;
  } else {
    long long x = 0;
    try {
      x = read_integer_field(field);
    } catch (const FieldReadError&) {
      read_error(code_line, field, "is not a group code (a whole number)");
    }
    if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
      read_error(code_line, field, "is not a group code (too large)");
    code_ = static_cast<int>(x);
  }
  if (!next_line(value_)) return false;
  if (value_.size() > kValueColumns) value_.resize(kValueColumns);
  return true;
}

double DxfGroupReader::number() const {
  const std::string_view t = trim_blanks(value_);
  if (t.empty()) return 0.0;  // a blank field reads as 0
  if (plain_number_text(t)) {
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (*b == '+' && e - b > 1 && b[1] != '-' && b[1] != '+') ++b;
    double v = 0.0;
    const auto [p, ec] = std::from_chars(b, e, v, std::chars_format::general);
    if (ec == std::errc() && p == e && std::isfinite(v)) return v;
  }
  // Embedded blanks, a D exponent, an exponent without its letter, or not a number at all.
  double v = 0.0;
  try {
    v = read_real_field(value_);
  } catch (const FieldReadError& e) {
    run_time_error("DXF file '" + path_ + "', line " + std::to_string(lines()) + ": " + e.what());
  }
  if (!std::isfinite(v)) read_error(lines(), value_, "is too large a number");
  return v;
}

bool DxfGroupReader::is(std::string_view name8) const {
  const std::size_t n = std::min(value_.size(), std::size_t{8});
  if (std::memcmp(value_.data(), name8.data(), n) != 0) return false;
  for (std::size_t i = n; i < 8; ++i)
    if (name8[i] != ' ') return false;
  return true;
}

// ---- outputs -------------------------------------------------------------------------------------

LayerOutput::LayerOutput(const std::string& vec_path, const std::string& table_path)
    : vec_(vec_path), table_(table_path) {
  table_.buffer() += kPointTableTitle;
  table_.buffer() += '\n';
}

void LayerOutput::point(double x, double y, double z) {
  vec_.point(x, y);
  std::string& t = table_.buffer();
  append_f(t, x, 12, 2);
  t += ',';
  append_f(t, y, 12, 2);
  t += ',';
  append_f(t, z, 12, 2);
  t += '\n';
  table_.written();
}

// ---- the import ------------------------------------------------------------------------------------

namespace {

// How an entity reader ended: at the next code 0 (its name is the reader's value) or at the
// end of the drawing.
enum class Next { Name, End };

constexpr double kNoElevation = -99999.8984375;  // last elevation at the start of a polyline

// A coordinate and the drawing's line that gave it (0 for a value no group gave: 0.0).
struct Coordinate {
  double v = 0.0;
  std::int64_t line = 0;
};

class Import {
 public:
  Import(DxfGroupReader& in, const std::vector<std::string>& names, std::vector<LayerOutput*>& outputs, Console& con)
      : in_(in), outputs_(outputs), con_(con) {
    for (const std::string& n : names) names_.push_back(pad(n, 12));
  }

  ImportResult run() {
    con_.write_line(kMainWindow, "");
    con_.write_line(kMainWindow, "                record read");
    if (!pair(1000)) return finish();
    for (;;) {
      // At a name: dispatch on it; every other pair is skipped.
      if (in_.code() != 0) {
        if (!pair(1000)) return finish();
        continue;
      }
      Next next;
      if (in_.is("POLYLINE")) {
        next = read_polyline();
        if (next == Next::Name && pair(1000)) continue;  // after its SEQEND
        return finish();
      } else if (in_.is("LINE    ")) {
        next = read_line();
      } else if (in_.is("SPLINE  ")) {
        next = read_spline();
      } else if (in_.is("INSERT  ")) {
        next = read_insert();
      } else if (in_.is("EOF     ")) {
        return finish();
      } else {
        if (!pair(1000)) return finish();
        continue;
      }
      if (next == Next::End) return finish();
    }
  }

 private:
  // Reads a pair and shows the line counter when it reaches a multiple of `every`.
  bool pair(std::int64_t every) {
    if (!in_.next_pair()) return false;
    if (in_.lines() % every == 0) con_.write_line(kMainWindow, "+" + fmt_i(in_.lines(), 14));
    return true;
  }

  // Layer index of a group 8 value: the first LayerTable row whose name equals the value's
  // first 12 columns, blank-padded; the residual pair when none does.
  LayerOutput& layer(std::string_view value) const {
    const std::string_view v = value.substr(0, std::min<std::size_t>(value.size(), 12));
    for (std::size_t k = 0; k < names_.size(); ++k) {
      const std::string& n = names_[k];
      if (n.compare(0, v.size(), v) == 0 && n.find_first_not_of(' ', v.size()) == std::string::npos)
        return *outputs_[k];
    }
    return *outputs_.back();
  }
  // An entity without a group 8 of its own goes to the residual pair: it names no layer of
  // the table (the layer of the entity before is not carried over).
  LayerOutput& residual() const { return *outputs_.back(); }

  // The value of the pair just read, with its line.
  Coordinate number() const { return {in_.number(), in_.lines()}; }

  // Every coordinate is written in a field of its own width: x, y and z in 12 columns (F12.2)
  // on point lines and in the tables, an element's elevation in 11 (F11.2). A value its field
  // cannot hold would be written as asterisks, which no reader takes for a number: the run
  // stops at the drawing's line that gave it, and the temporary files of the run go.
  void check(const Coordinate& c, int width, const char* what, const char* where) const {
    if (fits_f(c.v, width, 2)) return;
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, c.v);
    run_time_error("DXF file '" + in_.path() + "', line " + std::to_string(c.line) + ": " + what + " " +
                   std::string(text, r.ptr) + " does not fit the " + std::to_string(width) + " columns of " + where +
                   " (F" + std::to_string(width) + ".2: from " + (width == 11 ? "-9999999.99 to 99999999.99" :
                                                                  "-99999999.99 to 999999999.99") + ")");
  }
  void element(LayerOutput& out, const Coordinate& z) const {
    check(z, 11, "the elevation", "an element line");
    out.element(z.v);
  }
  void point(LayerOutput& out, const Coordinate& x, const Coordinate& y, const Coordinate& z) const {
    check(x, 12, "x", "a point line");
    check(y, 12, "y", "a point line");
    check(z, 12, "z", "the point table");
    out.point(x.v, y.v, z.v);
  }

  ImportResult finish() const { return ImportResult{in_.lines()}; }

  // POLYLINE: its own groups (8 the layer, 30 the elevation of a 2D polyline), then its VERTEX
  // entities up to SEQEND. Other names inside it are skipped; an EOF ends the drawing.
  Next read_polyline() {
    LayerOutput* out = &residual();
    Coordinate elevation;
    double last = kNoElevation;
    for (;;) {
      if (!pair(1000)) return Next::End;
      switch (in_.code()) {
        case 8: out = &layer(in_.value()); break;
        case 30: elevation = number(); break;
        case 0:
          while (in_.is("VERTEX  "))
            if (read_vertex(elevation, last, *out) == Next::End) return Next::End;
          if (in_.is("SEQEND  ")) return Next::Name;
          if (in_.is("EOF     ")) return Next::End;
          break;
        default: break;
      }
    }
  }

  // VERTEX: 10, 20, 30; its own layer is ignored. A z of 0 takes the polyline's elevation; a
  // change of elevation opens a new element.
  Next read_vertex(const Coordinate& elevation, double& last, LayerOutput& out) {
    Coordinate x, y, z;
    for (;;) {
      if (!pair(100)) return Next::End;
      switch (in_.code()) {
        case 10: x = number(); break;
        case 20: y = number(); break;
        case 30: z = number(); break;
        case 0: {
          if (z.v == 0.0) z = elevation;
          if (z.v != last) {
            element(out, z);
            last = z.v;
          }
          point(out, x, y, z);
          return Next::Name;
        }
        default: break;
      }
    }
  }

  // LINE: one element of its two end points, at the elevation of the first.
  Next read_line() {
    LayerOutput* out = &residual();
    Coordinate x1, y1, z1, x2, y2, z2;
    for (;;) {
      if (!pair(100)) return Next::End;
      switch (in_.code()) {
        case 8: out = &layer(in_.value()); break;
        case 10: x1 = number(); break;
        case 20: y1 = number(); break;
        case 30: z1 = number(); break;
        case 11: x2 = number(); break;
        case 21: y2 = number(); break;
        case 31: z2 = number(); break;
        case 0:
          element(*out, z1);
          point(*out, x1, y1, z1);
          point(*out, x2, y2, z2);
          return Next::Name;
        default: break;
      }
    }
  }

  // SPLINE: one element of its control points (groups 10, 20, 30 in order; as many points as
  // the shortest of the three lists), at the elevation of the first.
  Next read_spline() {
    LayerOutput* out = &residual();
    xs_.clear();
    ys_.clear();
    zs_.clear();
    for (;;) {
      if (!pair(100)) return Next::End;
      switch (in_.code()) {
        case 8: out = &layer(in_.value()); break;
        case 10: xs_.push_back(number()); break;
        case 20: ys_.push_back(number()); break;
        case 30: zs_.push_back(number()); break;
        case 0: {
          element(*out, zs_.empty() ? Coordinate{} : zs_[0]);
          const std::size_t m = std::min({xs_.size(), ys_.size(), zs_.size()});
          for (std::size_t i = 0; i < m; ++i) point(*out, xs_[i], ys_[i], zs_[i]);
          return Next::Name;
        }
        default: break;
      }
    }
  }

  // INSERT: one element of its insertion point.
  Next read_insert() {
    LayerOutput* out = &residual();
    Coordinate x, y, z;
    for (;;) {
      if (!pair(100)) return Next::End;
      switch (in_.code()) {
        case 8: out = &layer(in_.value()); break;
        case 10: x = number(); break;
        case 20: y = number(); break;
        case 30: z = number(); break;
        case 0:
          element(*out, z);
          point(*out, x, y, z);
          return Next::Name;
        default: break;
      }
    }
  }

  DxfGroupReader& in_;
  std::vector<LayerOutput*>& outputs_;
  Console& con_;
  std::vector<std::string> names_;
  std::vector<Coordinate> xs_, ys_, zs_;  // the control points of the current spline
};

}  // namespace

ImportResult read_dxf_entities(DxfGroupReader& in, const std::vector<std::string>& layer_names,
                               std::vector<LayerOutput*>& outputs, Console& con) {
  return Import(in, layer_names, outputs, con).run();
}

}  // namespace hs::dxf_lines
