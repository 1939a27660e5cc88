// The import against a second, literal transcription of its rules (whole drawing in memory,
// the pair loop step by step, every line written through the framework's field layouts), on
// many random small drawings: every output file the same byte for byte, and the line counter;
// a drawing with a value too wide for its field stops both.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/dxf-lines/dxf_import.hpp"

namespace hs::dxf_lines {
namespace {

// ---- the transcription -------------------------------------------------------------------------
class Reference {
 public:
  // Splits the drawing into lines, dropping one trailing '\r' per line so CRLF and LF drawings
  // read alike; table names are padded to 12 so they compare against a layer value's first 12
  // characters.
  Reference(const std::string& drawing, const std::vector<std::string>& table) {
    std::istringstream in(drawing);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines_.push_back(l);
    }
    for (const std::string& t : table) names_.push_back(pad(t, 12));
    // One output per table row plus a last one, at index table.size(), for the residual pair; each
    // table starts with its heading line.
    vec.assign(table.size() + 1, "");
    txt.assign(table.size() + 1, "           x,           y,           z\n");
  }

  // step2 reads a new pair; step3 examines the pair already held, which is where an entity reader
  // leaves the code-0 pair that ended it.
  void read_dxf_entities() {
  step2:
    if (!read_pair()) return;
  step3:
    // Only a code-0 pair starts an entity, so a value such as LINE under any other code (group 1
    // of a TEXT, or noise) is passed over.
    if (code_ != 0) goto step2;
    if (is("POLYLINE")) {
      // A polyline returns 1 only on its SEQEND pair, which it has used up, so the loop reads a
      // fresh pair instead of re-examining it.
      if (read_dxf_polyline() == 2) return;
      goto step2;
    }
    if (is("LINE    ") || is("SPLINE  ") || is("INSERT  ")) {
      const int r = is("LINE    ") ? read_dxf_line() : is("SPLINE  ") ? read_dxf_spline() : read_dxf_insert();
      // Return 1 means the reader stopped on the next entity's code-0 pair; 2 means the lines ran
      // out.
      if (r == 1) goto step3;
      return;
    }
    if (is("EOF     ")) return;
    goto step2;
  }

  // The whole import; false when a value too wide for its field ended it.
  bool run() {
    try {
      read_dxf_entities();
      return true;
    } catch (const TooWide&) {
      return false;
    }
  }

  std::vector<std::string> vec, txt;
  long long counter = 0;

 private:
  // Each line read, code or value, adds one to the counter, so a drawing cut right after a code
  // line still counts that line before the loop ends.
  bool read_pair() {
    if (next_ >= lines_.size()) return false;
    code_ = static_cast<int>(FieldReader(lines_[next_++]).integer(10));
    ++counter;
    if (next_ >= lines_.size()) return false;
    value_ = FieldReader(lines_[next_++]).text(30);
    ++counter;
    return true;
  }
  // Compares the value's first eight characters against an eight-character name padded with
  // blanks, so "LINEX", "line" and " LINE" match no kind.
  bool is(const char* name) const { return value_.substr(0, 8) == name; }
  double number() const { return FieldReader(value_).real(30); }
  // The first matching row wins when the table names a layer twice; no match gives the residual
  // index.
  std::size_t layer_index() const {
    for (std::size_t k = 0; k < names_.size(); ++k)
      if (names_[k] == value_.substr(0, 12)) return k;
    return names_.size();
  }
  // Every entity is read on its own: a group it omits is not carried over from the entity of
  // its kind before, so an entity without a group 8 names no layer and goes to the residual pair.
  std::size_t no_layer() const { return names_.size(); }
  // A value its field cannot hold (asterisks) ends the import, and nothing of it is kept.
  struct TooWide {};
  // Asterisks in a formatted line mean the value overflowed its field.
  static std::string fitted(std::string line) {
    if (line.find('*') != std::string::npos) throw TooWide{};
    return line + "\n";
  }
  // The vector file's element line: ';' and the elevation in 11 columns.
  void element(std::size_t l, double z) { vec[l] += fitted(format("(';',F11.2)", {z})); }
  // Both lines are formatted before either is appended, and the vector file gets x and y only
  // while the table gets x, y and z.
  void point(std::size_t l, double x, double y, double z) {
    const std::string v = fitted(format("(2F12.2)", {x, y}));
    const std::string t = fitted(format("(2(F12.2,','),F12.2)", {x, y, z}));
    vec[l] += v;
    txt[l] += t;
  }

  int read_dxf_polyline() {
    // `last` holds the elevation of the element line written last, shared by every vertex of this
    // polyline; the odd starting value makes the first vertex write one.
    double last = -99999.8984375, elevation = 0.0;
    std::size_t l = no_layer();
    while (read_pair()) {
      // Only the polyline header's layer group is kept: the vertex reader ignores its own group 8.
      if (code_ == 8) l = layer_index();
      if (code_ == 30) elevation = number();
      // A code-0 pair that is neither VERTEX, SEQEND nor EOF does not end the polyline; pairs keep
      // being read until one of those.
      if (code_ == 0) {
        while (is("VERTEX  "))
          if (read_dxf_vertex(elevation, last, l) == 2) return 2;
        if (is("SEQEND  ")) return 1;
        if (is("EOF     ")) return 2;
      }
    }
    return 2;
  }
  int read_dxf_vertex(double elevation, double& last, std::size_t l) {
    double x = 0, y = 0, z = 0;
    while (read_pair()) {
      if (code_ == 10) x = number();
      if (code_ == 20) y = number();
      if (code_ == 30) z = number();
      if (code_ == 0) {
        // A vertex z of 0, explicit or missing, takes the polyline's group-30 elevation.
        if (z == 0) z = elevation;
        // Example: vertex elevations 5, 5.0, 7 write element 5, two points, element 7, one point.
        if (z != last) {
          element(l, z);
          last = z;
        }
        point(l, x, y, z);
        return 1;
      }
    }
    return 2;
  }
  int read_dxf_line() {
    // Groups the line omits stay 0; the element line takes the start point's z.
    double p[6] = {0, 0, 0, 0, 0, 0};
    const int codes[6] = {10, 20, 30, 11, 21, 31};
    std::size_t l = no_layer();
    while (read_pair()) {
      if (code_ == 8) l = layer_index();
      for (int i = 0; i < 6; ++i)
        if (code_ == codes[i]) p[i] = number();
      if (code_ == 0) {
        element(l, p[2]);
        point(l, p[0], p[1], p[2]);
        point(l, p[3], p[4], p[5]);
        return 1;
      }
    }
    return 2;
  }
  int read_dxf_spline() {
    std::vector<double> x, y, z;
    std::size_t l = no_layer();
    while (read_pair()) {
      if (code_ == 8) l = layer_index();
      if (code_ == 10) x.push_back(number());
      if (code_ == 20) y.push_back(number());
      if (code_ == 30) z.push_back(number());
      if (code_ == 0) {
        element(l, z.empty() ? 0.0 : z[0]);
        // Points pair up only as far as the shortest of the three coordinate lists; group 40 is
        // read past.
        for (std::size_t i = 0; i < x.size() && i < y.size() && i < z.size(); ++i) point(l, x[i], y[i], z[i]);
        return 1;
      }
    }
    return 2;
  }
  int read_dxf_insert() {
    double x = 0, y = 0, z = 0;
    std::size_t l = no_layer();
    while (read_pair()) {
      if (code_ == 8) l = layer_index();
      if (code_ == 10) x = number();
      if (code_ == 20) y = number();
      if (code_ == 30) z = number();
      if (code_ == 0) {
        element(l, z);
        point(l, x, y, z);
        return 1;
      }
    }
    return 2;
  }

  std::vector<std::string> lines_, names_;
  std::size_t next_ = 0;
  int code_ = 0;
  std::string value_;
};

// ---- random drawings ----------------------------------------------------------------------------
class Drawing {
 public:
  // Same seed, same drawing and table, so a failing seed can be rerun alone.
  explicit Drawing(std::uint64_t seed) : rng_(seed) {}

  std::string make() {
    const int entities = pick(0, 24);
    for (int e = 0; e < entities; ++e) entity();
    if (pick(0, 3) > 0) pair(0, "EOF");
    // An entity after the EOF pair checks that reading stops there.
    if (pick(0, 2) == 0) entity();  // after the EOF
    // Cut at a random line now and then, sometimes right after a code line.
    std::string eol = pick(0, 1) ? "\r\n" : "\n";
    std::size_t keep = lines_.size();
    // The cut may land after a code line, leaving a code with no value line.
    if (pick(0, 4) == 0 && !lines_.empty()) keep = static_cast<std::size_t>(pick(0, static_cast<int>(lines_.size())));
    std::string s;
    for (std::size_t i = 0; i < keep; ++i) s += lines_[i] + eol;
    // A last line without its line end.
    if (pick(0, 5) == 0 && !s.empty()) s.resize(s.size() - eol.size());  // no line end at the very end
    return s;
  }

  std::vector<std::string> table() {
    // Names whose 12-character comparison the drawing's layers probe: "MAIN_CHANNEL_X" matches
    // "MAIN_CHANNEL" on its first 12 characters while "MAIN_CHANNE", "river" and " A" match no
    // row.
    static const char* pool[] = {"A", "RIVER", "MAIN_CHANNEL", "0", "B"};
    std::vector<std::string> t;
    for (int k = pick(0, 4); k > 0; --k) t.push_back(pool[pick(0, 4)]);
    return t;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void pair(int code, const std::string& value) {
    // Codes appear both right-aligned in their field and bare, since both must read as the same
    // integer.
    lines_.push_back(pick(0, 9) == 0 ? std::to_string(code) : fmt_i(code, code > 999 ? 5 : 3));
    lines_.push_back(value);
  }

  std::string number() {
    // Fixed forms that probe the number reader (D exponent, inner blanks, empty, trailing point)
    // and the field widths; the rest are random values at 1 to 12 significant digits, which may
    // print in exponent form.
    static const char* forms[] = {"0", "0.0", "1", "-2.5", "7.125", "-0.005", "0.015", "12345.678",
                                  "99999999.995", "-10000000", "1.5D2", " 3 ", "", "+4.", "2.5E-3", "1e8", "150"};
    if (pick(0, 2) == 0) return forms[pick(0, 16)];
    std::ostringstream o;
    o.precision(pick(1, 12));
    o << std::uniform_real_distribution<double>(-2e5, 2e5)(rng_);
    return o.str();
  }

  std::string layer() {
    static const char* pool[] = {"A", "B", "river", "RIVER", "RIVER   ", "MAIN_CHANNEL_X", "MAIN_CHANNE", "0", "",
                                 " A"};
    return pool[pick(0, 9)];
  }

  void noise() {
    static const int codes[] = {5, 62, 6, 39, 40, 210, 1001, 1000, 1040, 999, 2, 70};
    // Groups the entity readers ignore, some with a value of LINE.
    for (int i = pick(0, 2); i > 0; --i) pair(codes[pick(0, 11)], pick(0, 1) ? number() : "LINE");
  }

  void maybe_layer() {
    if (pick(0, 4) > 0) pair(8, layer());
  }

  void coords(std::initializer_list<int> codes) {
    for (int c : codes)
      if (pick(0, 5) > 0) {
        pair(c, number());
        noise();
      }
  }

  void vertex() {
    // Both an unpadded and a blank-padded VERTEX value, which match alike.
    pair(0, pick(0, 9) ? "VERTEX" : "VERTEX  ");
    if (pick(0, 3) == 0) pair(8, layer());
    // An explicit z among values equal as numbers ("5", "5.0") and 0, which falls back to the
    // polyline elevation.
    if (pick(0, 2) == 0) {
      static const char* zs[] = {"0", "5", "7.5", "5.0"};
      coords({10, 20});
      pair(30, zs[pick(0, 3)]);
    } else {
      coords({10, 20, 30});
    }
  }

  void entity() {
    switch (pick(0, 11)) {
      case 0:
      case 1: {
        pair(0, "POLYLINE");
        maybe_layer();
        noise();
        coords({10, 20, 30});
        for (int v = pick(0, 5); v > 0; --v) vertex();
        // A polyline without SEQEND swallows the following entities up to an EOF or the end of the
        // lines.
        if (pick(0, 6) == 0) return;  // without its SEQEND
        pair(0, "SEQEND");
        break;
      }
      case 2:
      case 3:
        pair(0, "LINE");
        maybe_layer();
        coords({10, 20, 30, 11, 21, 31});
        break;
      case 4:
        pair(0, "SPLINE");
        maybe_layer();
        for (int p = pick(0, 4); p > 0; --p) coords({10, 20, 30, 40});
        break;
      case 5:
        pair(0, "INSERT");
        maybe_layer();
        coords({10, 20, 30});
        break;
      case 6: {
        // Kinds the import does not read, including near misses of the names it does.
        static const char* other[] = {"LWPOLYLINE", "CIRCLE", "ARC", "line", " LINE", "LINEX", "INSERTED", "VERTEX",
                                      "SEQEND", "SECTION"};
        pair(0, other[pick(0, 9)]);
        maybe_layer();
        coords({10, 20, 30});
        break;
      }
      case 7:
        pair(0, "TEXT");
        maybe_layer();
        pair(1, pick(0, 1) ? "LINE" : "POLYLINE");
        break;
      default:
        noise();
        break;
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::string> lines_;
};

class DxfReference : public hs::testing::FileTest {};

TEST_F(DxfReference, ImportEqualsTheLiteralTranscriptionOnRandomDrawings) {
  int stopped = 0;  // drawings with a value too wide for its field
  // table() is drawn before make(), so each seed's drawing depends on that order.
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    Drawing d(seed);
    const std::vector<std::string> table = d.table();
    const std::string drawing = d.make();
    write("r.dxf", drawing);

    Reference ref(drawing, table);
    const bool complete = ref.run();

    std::vector<std::unique_ptr<LayerOutput>> files;
    std::vector<LayerOutput*> outputs;
    // The inclusive bound adds the residual pair as the last output, matching the reference's
    // layout.
    for (std::size_t k = 0; k <= table.size(); ++k) {
      files.push_back(std::make_unique<LayerOutput>(path(std::to_string(k) + ".vec"), path(std::to_string(k) + ".txt")));
      outputs.push_back(files.back().get());
    }
    ScriptedConsole con;
    DxfGroupReader in(path("r.dxf"), kErrorOpeningFile);
    // When the reference overflowed a field, the import must stop too, with a field-width message;
    // no file is compared.
    if (!complete) {
      ++stopped;
      try {
        read_dxf_entities(in, table, outputs, con);
        ADD_FAILURE() << "seed " << seed << ": the import did not stop\n" << drawing;
      } catch (const Stop& s) {
        EXPECT_NE(s.text.find(" does not fit the 1"), std::string::npos) << "seed " << seed << ": " << s.text;
      }
      continue;
    }
    const ImportResult result = read_dxf_entities(in, table, outputs, con);
    for (LayerOutput* o : outputs) o->commit();

    // The counter is the "+" count printed at the end of a run, so it must match line for line.
    ASSERT_EQ(result.lines, ref.counter) << "seed " << seed << "\n" << drawing;
    for (std::size_t k = 0; k <= table.size(); ++k) {
      ASSERT_EQ(read(std::to_string(k) + ".vec"), ref.vec[k]) << "seed " << seed << " output " << k << "\n" << drawing;
      ASSERT_EQ(read(std::to_string(k) + ".txt"), ref.txt[k]) << "seed " << seed << " output " << k << "\n" << drawing;
    }
  }
  // Both kinds of drawing are met often.
  EXPECT_GT(stopped, 20);
  EXPECT_LT(stopped, 200);
}

}  // namespace
}  // namespace hs::dxf_lines
