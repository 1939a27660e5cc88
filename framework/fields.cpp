/*
 * Writes and reads text in fixed columns. The single-field writers right-align a value in w
 * columns, or fill all w with asterisks when it does not fit. put_i and put_f write backward into
 * a caller's buffer and hand anything outside their fast range to append_f. format parses a layout
 * into a tree of Items with LayoutParser; a Writer then walks the tree, takes one value per data
 * field, builds the records, and reuses the last group while values remain. The readers strip
 * blanks, turn number forms into text strtod and strtof accept, and throw FieldReadError quoting
 * the field; the free-form functions read only a text's first item.
 */
#include "framework/fields.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>

namespace hs {

namespace {

// A negative width gives no asterisks at all, so callers may pass w straight from a layout.
std::string stars(int w) { return std::string(std::max(w, 0), '*'); }

// Right-aligns s in w columns; a text wider than w becomes w asterisks, never a cut text.
std::string right(std::string s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(w - s.size(), ' ') + s;
}

}  // namespace

namespace {
// The same rule as right, appended to out without building a string: exactly w characters whenever
// w is not negative.
void append_right(std::string& out, const char* text, std::size_t len, int w) {
  if (static_cast<int>(len) > w) {
    out.append(std::max(w, 0), '*');
    return;
  }
  out.append(w - len, ' ');
  out.append(text, len);
}
}  // namespace

void append_i(std::string& out, long long value, int w, int m) {
  char buf[48];
  // Negating in unsigned arithmetic gives the magnitude of LLONG_MIN too, which has no positive
  // long long.
  unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  // Digits start at buf + 1 so that a minus sign can later go into buf[0] without moving them.
  int len = std::snprintf(buf + 1, sizeof buf - 1, "%llu", mag);
  char* s = buf + 1;
  // Iw.0 writes a zero value as no digits, so the field is all blanks.
  if (m == 0 && value == 0) len = 0;
  std::string padded;
  // With a minimum of m digits, zeros go between the sign and the digits: -5 in I6.3 becomes
  // "005", then "-005", then "  -005".
  if (m > len) {
    padded.assign(m - len, '0');
    padded.append(s, len);
    if (value < 0) padded.insert(0, 1, '-');
    return append_right(out, padded.data(), padded.size(), w);
  }
  if (value < 0) {
    *--s = '-';
    ++len;
  }
  append_right(out, s, static_cast<std::size_t>(len), w);
}

// to_chars with a precision rounds the exact binary value to nearest, exact ties to even, as
// the C library's printf and the Fortran runtime of this platform do, at a fraction of printf's
// cost: drawings of millions of points are written through here.
void append_f(std::string& out, double value, int w, int d) {
  if (std::isnan(value)) return append_right(out, "NaN", 3, w);
  if (std::isinf(value)) {
    const char* t = value < 0 ? "-Infinity" : "Infinity";
    return append_right(out, t, std::strlen(t), w);
  }
  std::vector<char> big;
  char small[512];
  char* buf = small;
  std::size_t size = sizeof small;
  if (d > 150) {  // up to 309 integer digits and d decimals
    big.resize(static_cast<std::size_t>(d) + 400);
    buf = big.data();
    size = big.size();
  }
  if (d < 0) d = 6;  // as printf takes a negative precision
  char* s = buf + 1;  // room for the sign in front
  // fabs leaves the sign to signbit below; the end stops short of the buffer so the '.' added for
  // d of 0 still has room.
  const std::to_chars_result r = std::to_chars(s, buf + size - 2, std::fabs(value), std::chars_format::fixed, d);
  int len = static_cast<int>(r.ptr - s);
  // Fw.0 still ends in a point: 3.0 in F4.0 gives "  3.".
  if (d == 0) s[len++] = '.';
  // signbit rather than value < 0, so a negative value that rounds to zero keeps its minus: -0.001
  // in F6.2 gives " -0.00".
  const bool negative = std::signbit(value);
  // The leading zero only where it fits, and only when digits remain after the point.
  if (negative + len > w && d > 0 && len >= 2 && s[0] == '0' && s[1] == '.') {
    // 0.25 in F3.2 needs four columns as "0.25", so it becomes ".25"; -0.25 in F4.2 becomes
    // "-.25".
    ++s;
    --len;
  }
  if (negative) {
    *--s = '-';
    ++len;
  }
  append_right(out, s, static_cast<std::size_t>(len), w);
}

namespace {

// The w columns at p: asterisks, or blanks up to the text written from their right end back to
// q; returns the end.
char* stars_into(char* p, int w) { return static_cast<char*>(std::memset(p, '*', static_cast<std::size_t>(w))) + w; }
// Fills every place from q back to p with blanks; returns p.
char* blanks_before(char* p, char* q) {
  while (q != p) *--q = ' ';
  return q;
}

// The end of put_i and put_f: the whole number `mag` (when `digits`) and the sign written back
// from q, blanks before them; returns p + w.
char* whole_and_sign_back(char* p, char* q, int w, std::uint64_t mag, bool digits, bool negative) {
  // The do-while writes at least one digit, so a zero whole part still gives "0".
  if (digits) {
    do {
      // Reaching p with digits still to write means the number does not fit; the whole field is
      // overwritten with asterisks, whatever was already written.
      if (q == p) return stars_into(p, w);
      *--q = static_cast<char>('0' + mag % 10);
      mag /= 10;
    } while (mag != 0);
  }
  if (negative) {
    if (q == p) return stars_into(p, w);
    *--q = '-';
  }
  blanks_before(p, q);
  return p + w;
}

// |value| x 10^d rounded to a whole number, to nearest and exact ties to even, into n; false
// when value is not finite or n could pass 10^18. value is m x 2^e exactly (m of 53 bits), so
// |value| x 10^d = m x 5^d x 2^(e + d): a product of at most 74 bits, then a shift, both exact
// in 128 bits.
bool scaled_decimal(double value, int d, std::uint64_t& n) {
  static constexpr double kLimit[10] = {1e18, 1e17, 1e16, 1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9};
  static constexpr std::uint64_t kPow5[10] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125};
  // kLimit[d] is 10^(18 - d), so |value| x 10^d stays below 10^18 and fits uint64_t; NaN fails the
  // comparison and Infinity exceeds it. The caller keeps d within 0..9, the tables' range.
  if (!(std::fabs(value) < kLimit[d])) return false;
  using u128 = unsigned __int128;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // The biased exponent field; 0 marks a subnormal, which takes the exponent of field 1 and has no
  // implicit leading bit.
  const int field = static_cast<int>(bits >> 52 & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t(1) << 52) - 1);
  if (field != 0) m |= std::uint64_t(1) << 52;
  // value = m x 2^(field - 1075): 1023 for the bias plus 52 for the fraction bits of m.
  const int shift = (field != 0 ? field : 1) - 1075 + d;  // |value| x 10^d = m x 5^d x 2^shift
  const u128 product = u128(m) * kPow5[d];
  if (shift >= 0) {
    n = static_cast<std::uint64_t>(product << shift);  // below 10^18 by the limit
    return true;
  }
  // product is below 2^74, so a shift of 100 or more places leaves less than 2^-26, which rounds
  // to 0.
  if (shift <= -100) {  // below a half
    n = 0;
    return true;
  }
  u128 q = product >> -shift;
  // rest is the dropped low part, half is half a unit. Example: 2.5 with d 0 has m = 5 x 2^50 and
  // shift -51, so q = 2 and rest = 2^50 = half; q is even, so 2.5 gives 2.
  const u128 rest = product - (q << -shift), half = u128(1) << (-shift - 1);
  if (rest > half || (rest == half && (q & 1))) ++q;
  n = static_cast<std::uint64_t>(q);
  return true;
}

}  // namespace

// Both are written from the right end of the field back; a text that reaches the left end
// with characters still to come does not fit, and the field becomes asterisks.
char* put_i(char* p, long long value, int w) {
  // A field of no width writes nothing, and p comes back unchanged.
  if (w <= 0) return p;
  const bool negative = value < 0;
  const std::uint64_t mag = negative ? 0ULL - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return whole_and_sign_back(p, p + w, w, mag, true, negative);
}

char* put_f(char* p, double value, int w, int d) {
  std::uint64_t n;
  // d outside 0..9, values that are not finite and magnitudes past the limit take append_f, which
  // writes exactly w characters here, so the memcpy fills the field as the fast path would.
  if (w <= 0 || d < 0 || d > 9 || !scaled_decimal(value, d, n)) {
    std::string text;
    append_f(text, value, w, d);
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  const bool negative = std::signbit(value);
  char* q = p + w;
  // The d decimals come from the low digits of n, last one first; after the loop n holds the whole
  // part.
  for (int k = 0; k < d; ++k) {
    if (q == p) return stars_into(p, w);
    *--q = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  // No room for the point means asterisks. The whole part's zero then follows append_f: 0.25 in
  // F4.2 needs 0 + 2 + 2 columns and gives "0.25", while in F3.2 it gives ".25".
  if (q == p) return stars_into(p, w);
  *--q = '.';
  // n is now the whole part. Its zero only where it fits, and only when digits remain after
  // the point.
  return whole_and_sign_back(p, q, w, n, n != 0 || d == 0 || negative + 2 + d <= w, negative);
}

// Iw while its first column stays blank; otherwise one blank and the full number, wider than w:
// 12345 with w 5 gives " 12345", not "12345", and 123456 gives " 123456", not "*****".
std::string counter_field(long long value, int w) {
  std::string t = fmt_i(value, w);
  if (t[0] == ' ') return t;
  return " " + std::to_string(value);
}

std::string fmt_i(long long value, int w, int m) {
  std::string s;
  append_i(s, value, w, m);
  return s;
}

std::string fmt_f(double value, int w, int d) {
  std::string s;
  append_f(s, value, w, d);
  return s;
}

bool fits_f(double value, int w, int d) {
  if (!std::isfinite(value)) return false;
  // Below 10^k - 1, k = w - d - 2 (a column each for the sign and the point), the rounded
  // value has at most k digits before its point: no need to write it to know.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  const int k = w - d - 2;
  // For F8.2, k = 4 and any |value| below 9999 fits; the 1 below 10^k leaves room for a rounding
  // that carries, and larger values are written out to find the answer.
  if (k >= 0 && k < 13 && std::fabs(value) < kPowers[k] - 1.0) return true;
  return fmt_f(value, w, d)[0] != '*';
}

std::string fmt_e(double value, int w, int d) {
  if (std::isnan(value)) return right("NaN", w);
  if (std::isinf(value)) return right(value < 0 ? "-Infinity" : "Infinity", w);
  // An E field has at least one digit after "0.".
  if (d < 1) d = 1;
  std::string digits;
  int exponent = 0;
  // Zero gets d zeros and exponent 0, "0.0000E+00" for d 4; through snprintf it would come out
  // with E+01.
  if (value == 0.0) {
    digits.assign(d, '0');
  } else {
    std::vector<char> buf(static_cast<std::size_t>(d) + 64);
    // "%.*e" with d - 1 decimals gives d significant digits, rounded by the C library: 123.5 with
    // d 4 gives "1.235e+02", so digits "1235" and, for the 0.d form, exponent 3, making
    // "0.1235E+03".
    std::snprintf(buf.data(), buf.size(), "%.*e", d - 1, std::fabs(value));
    std::string s(buf.data());  // d.ddde+XX
    std::size_t epos = s.find('e');
    for (std::size_t i = 0; i < epos; ++i)
      if (s[i] != '.') digits += s[i];
    exponent = std::atoi(s.c_str() + epos + 1) + 1;
  }
  std::string exp_text;
  int ae = std::abs(exponent);
  // Exponents up to 99 take the letter and two digits; up to 999 the letter gives way to a third
  // digit ("0.1235+123"); beyond that, the field is asterisks.
  if (ae <= 99) {
    exp_text = std::string("E") + (exponent < 0 ? '-' : '+') + (ae < 10 ? "0" : "") + std::to_string(ae);
  } else if (ae <= 999) {
    exp_text = std::string(exponent < 0 ? "-" : "+") + std::to_string(ae);
  } else {
    return stars(w);
  }
  std::string sign = std::signbit(value) ? "-" : "";
  std::string body = "0." + digits + exp_text;
  // When the whole text is wider than w, the leading zero goes, not the point; right still makes
  // asterisks if that is not enough.
  if (static_cast<int>(sign.size() + body.size()) > w) body.erase(0, 1);
  return right(sign + body, w);
}

// Left-aligned and cut to w: unlike a number, a long text is never shown as asterisks.
std::string fmt_a(std::string_view text, int w) { return pad(text, static_cast<std::size_t>(w)); }

std::string fmt_l(bool value, int w) { return right(value ? "T" : "F", w); }

// ---- layouts ---------------------------------------------------------------------------

namespace {

// One layout element. w, d and m stay -1 when the layout gives none, and group holds the items of
// a parenthesized r(...) group.
struct Item {
  enum Kind { Literal, Skip, Tab, TabRight, TabLeft, Slash, A, I, F, E, L, Group };
  explicit Item(Kind k) : kind(k) {}
  Kind kind;
  int repeat = 1;
  int w = -1, d = -1, m = -1;
  std::string text;
  std::vector<Item> group;
};

class LayoutParser {
 public:
  explicit LayoutParser(std::string_view s) : s_(s) {}
  // Outer parentheses are optional: "(I5,F8.2)" and "I5,F8.2" give the same items; with them, the
  // list ends at the matching ')'.
  std::vector<Item> parse() {
    skip_blanks();
    if (peek() == '(') {
      ++i_;
      auto items = list(')');
      return items;
    }
    return list('\0');
  }

 private:
  // The end of the layout reads as '\0', which lets list treat it like a closing character.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void skip_blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool digit() const { return peek() >= '0' && peek() <= '9'; }
  int number() {
    int n = 0;
    while (digit()) n = n * 10 + (s_[i_++] - '0');
    return n;
  }
  [[noreturn]] void bad() const {
    throw std::invalid_argument("bad layout '" + std::string(s_) + "' at column " + std::to_string(i_ + 1));
  }
  std::vector<Item> list(char close) {
    std::vector<Item> items;
    for (;;) {
      skip_blanks();
      char c = peek();
      // At the top level close is '\0', so the end of the text ends the list; inside parentheses,
      // reaching the end first is an error.
      if (c == close) {
        if (close) ++i_;
        return items;
      }
      if (c == '\0') bad();
      if (c == ',') {
        ++i_;
        continue;
      }
      if (c == '/') {
        ++i_;
        items.push_back(Item(Item::Slash));
        continue;
      }
      if (c == '\'' || c == '"') {
        items.push_back(literal(c));
        continue;
      }
      // -1 marks no count, so X can tell a bare X (one blank) from a counted one.
      int repeat = -1;
      if (digit()) repeat = number();
      skip_blanks();
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
      Item it(Item::Literal);
      if (c == '(') {
        ++i_;
        it.kind = Item::Group;
        it.group = list(')');
      } else if (c == 'X') {
        ++i_;
        it.kind = Item::Skip;
        // For X the number before it is the width, not a repeat: 3X is one item of three blanks.
        it.w = repeat < 0 ? 1 : repeat;
        repeat = 1;
      } else if (c == 'T') {
        ++i_;
        char n = static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
        if (n == 'R') { ++i_; it.kind = Item::TabRight; }
        else if (n == 'L') { ++i_; it.kind = Item::TabLeft; }
        else it.kind = Item::Tab;
        // Tn, TRn and TLn; with no digits, n is 0.
        it.w = number();
      } else if (c == 'A') {
        ++i_;
        it.kind = Item::A;
        // A without a width writes the whole text, as field shows.
        if (digit()) it.w = number();
      } else if (c == 'I' || c == 'F' || c == 'E' || c == 'L') {
        ++i_;
        it.kind = c == 'I' ? Item::I : c == 'F' ? Item::F : c == 'E' ? Item::E : Item::L;
        if (!digit()) bad();
        it.w = number();
        if (peek() == '.') {
          ++i_;
          if (!digit()) bad();
          (it.kind == Item::I ? it.m : it.d) = number();
        }
        if (it.kind == Item::E && (peek() == 'E' || peek() == 'e')) {  // Ew.dEe: exponent width ignored
          ++i_;
          number();
        }
      } else {
        bad();
      }
      it.repeat = repeat < 0 ? 1 : repeat;
      items.push_back(std::move(it));
    }
  }
  // Within a literal a doubled quote stands for one quote, so 'it''s' gives it's; a text ending
  // before its closing quote is an error.
  Item literal(char quote) {
    ++i_;
    Item it(Item::Literal);
    for (;;) {
      if (i_ >= s_.size()) bad();
      char c = s_[i_++];
      if (c == quote) {
        if (peek() == quote) {
          it.text += quote;
          ++i_;
          continue;
        }
        return it;
      }
      it.text += c;
    }
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

// Builds the output: record_ holds the current line, pos_ its write column and written_ the end of
// what was written, and out_ collects finished records joined by '\n'.
class Writer {
 public:
  explicit Writer(const std::vector<FieldArg>& values) : values_(values) {}

  // Returns false when the values ran out at a data field.
  bool run(const std::vector<Item>& items) {
    // Items run in order, so literals ahead of a data field are written before a missing value
    // stops the run.
    for (const Item& it : items) {
      for (int r = 0; r < it.repeat; ++r) {
        if (!one(it)) return false;
      }
    }
    return true;
  }
  bool more() const { return next_ < values_.size(); }
  void new_record() {
    // Only up to written_: a tab past the end moves pos_ without adding columns, so it leaves no
    // trailing blanks.
    out_ += record_.substr(0, written_);
    out_ += '\n';
    record_.clear();
    pos_ = written_ = 0;
  }
  std::string finish() {
    out_ += record_.substr(0, written_);
    return out_;
  }

 private:
  void put(const std::string& s) {
    // Writing past the record's end first fills the gap with blanks; writing after a leftward tab
    // overwrites what was there.
    if (record_.size() < pos_ + s.size()) record_.resize(pos_ + s.size(), ' ');
    record_.replace(pos_, s.size(), s);
    pos_ += s.size();
    written_ = std::max(written_, pos_);
  }
  const FieldArg* take() { return next_ < values_.size() ? &values_[next_++] : nullptr; }

  bool one(const Item& it) {
    switch (it.kind) {
      case Item::Literal: put(it.text); return true;
      case Item::Skip: put(std::string(static_cast<std::size_t>(it.w), ' ')); return true;  // n blanks, kept at a record's end
      // Tn counts from 1: T1 and T0 both go to the first column.
      case Item::Tab: pos_ = it.w > 0 ? it.w - 1 : 0; return true;
      case Item::TabRight: pos_ += it.w; return true;
      // TL stops at the first column.
      case Item::TabLeft: pos_ = pos_ > static_cast<std::size_t>(it.w) ? pos_ - it.w : 0; return true;
      case Item::Slash: new_record(); return true;
      case Item::Group: return run(it.group);
      default: break;
    }
    const FieldArg* a = take();
    // No value left ends the whole run: run returns false up through every group level.
    if (!a) return false;
    put(field(it, *a));
    return true;
  }

  // Logicals count as 1 or 0 in number fields; a text is an error.
  static double as_double(const FieldArg& a) {
    if (auto p = std::get_if<double>(&a.v)) return *p;
    if (auto p = std::get_if<long long>(&a.v)) return static_cast<double>(*p);
    if (auto p = std::get_if<bool>(&a.v)) return *p ? 1.0 : 0.0;
    throw std::invalid_argument("a text given to a number field");
  }
  static std::string field(const Item& it, const FieldArg& a) {
    switch (it.kind) {
      case Item::A: {
        const std::string* s = std::get_if<std::string>(&a.v);
        if (!s) throw std::invalid_argument("a number given to an A field");
        return it.w < 0 ? *s : fmt_a(*s, it.w);
      }
      case Item::I: {
        if (auto p = std::get_if<long long>(&a.v)) return fmt_i(*p, it.w, it.m);
        if (auto p = std::get_if<double>(&a.v)) return fmt_i(static_cast<long long>(*p), it.w, it.m);
        throw std::invalid_argument("a text given to an I field");
      }
      // F without .d writes no decimals; E without .d writes one digit.
      case Item::F: return fmt_f(as_double(a), it.w, it.d < 0 ? 0 : it.d);
      case Item::E: return fmt_e(as_double(a), it.w, it.d < 0 ? 1 : it.d);
      case Item::L: {
        if (auto p = std::get_if<bool>(&a.v)) return fmt_l(*p, it.w);
        // A number in an L field reads true when it is not zero.
        return fmt_l(as_double(a) != 0.0, it.w);
      }
      default: return {};
    }
  }

  const std::vector<FieldArg>& values_;
  std::size_t next_ = 0;
  std::string record_, out_;
  std::size_t pos_ = 0, written_ = 0;
};

// Looks into groups at every depth; a layout of only literals, blanks, tabs and slashes has no
// data field.
bool has_data_field(const std::vector<Item>& items) {
  for (const Item& it : items) {
    if (it.kind == Item::Group ? has_data_field(it.group)
                               : (it.kind == Item::A || it.kind == Item::I || it.kind == Item::F ||
                                  it.kind == Item::E || it.kind == Item::L))
      return true;
  }
  return false;
}

}  // namespace

std::string format(std::string_view layout, const std::vector<FieldArg>& values) {
  std::vector<Item> items = LayoutParser(layout).parse();
  Writer w(values);
  bool complete = w.run(items);
  // With no data field in the layout, a pass would take no value and the loop below would never
  // end.
  if (complete && w.more() && has_data_field(items)) {
    // Values left over: the layout is used again from its last group (or from its start),
    // each time on a new record, as a Fortran runtime reverts.
    std::vector<Item> again = items;
    // The rightmost top-level group, with its repeat count, becomes the layout reused; with no
    // group the whole layout is reused.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (it->kind == Item::Group) {
        Item g = *it;
        g.repeat = it->repeat;
        again = {g};
        break;
      }
    }
    while (complete && w.more()) {
      // Each reuse begins a new record; the loop stops when values run out at a data field or all
      // have been used.
      w.new_record();
      complete = w.run(again);
    }
  }
  return w.finish();
}

// ---- reading -------------------------------------------------------------------------------

namespace {

// A NUL is no blank: it stays, and the field it is in reads as no number.
std::string without_blanks(std::string_view field) {
  std::string s;
  for (char c : field)
    if (c != ' ' && c != '\t' && c != '\r') s += c;
  return s;
}

// A Fortran number text into the form strtod/strtof accept: D exponent, or an exponent
// sign without its letter ("1.5+3").
std::string normal_number(std::string s, bool& ok) {
  ok = false;
  if (s.empty()) return s;
  std::string out;
  std::size_t i = 0;
  // Accepted: an optional sign, then digits with at most one point and at least one digit, then
  // optionally E, D, Q or a bare sign with exponent digits that end the text. "2D-4" becomes
  // "2E-4" and "1.5+3" becomes "1.5E+3".
  if (s[i] == '+' || s[i] == '-') out += s[i++];
  bool digits = false, point = false;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) {
    if (s[i] == '.') {
      if (point) return s;
      point = true;
    } else {
      digits = true;
    }
    out += s[i++];
  }
  if (!digits) return s;
  if (i < s.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return s;
    }
    out += 'E';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    bool exp_digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      out += s[i++];
      exp_digits = true;
    }
    // On any failure the text comes back as it was, with ok false.
    if (!exp_digits || i != s.size()) return s;
  }
  ok = true;
  return out;
}

template <class T>
T parse_real(std::string_view field) {
  std::string s = without_blanks(field);
  // An all-blank field reads as 0.
  if (s.empty()) return T(0);
  bool ok;
  std::string n = normal_number(s, ok);
  if (!ok) throw FieldReadError(quoted_text(field) + " is not a number");
  T v;
  // For float, strtof rounds the text once to 32 bits, rather than first to double and then to
  // float.
  if constexpr (std::is_same_v<T, float>) v = std::strtof(n.c_str(), nullptr);
  else v = std::strtod(n.c_str(), nullptr);
  // An overflow would come back as Infinity and flow into the results unnoticed.
  if (std::isinf(v)) throw FieldReadError(quoted_text(field) + " is too large a number");
  return v;
}

}  // namespace

double read_real_field(std::string_view field) { return parse_real<double>(field); }
float read_float_field(std::string_view field) { return parse_real<float>(field); }

long long read_integer_field(std::string_view field) {
  std::string s = without_blanks(field);
  if (s.empty()) return 0;
  long long v = 0;
  const char* b = s.data();
  // from_chars takes a '-' but not a '+', so a leading plus is stepped over here.
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
  // Text left after the number, or a value beyond long long, raises the error.
  if (ec != std::errc() || p != s.data() + s.size())
    throw FieldReadError(quoted_text(field) + " is not a whole number");
  return v;
}

bool read_logical_field(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  // Leading blanks and one '.' are passed over, and only the next letter counts: ".TRUE.", "T" and
  // "true" all read true, and an all-blank field reads false.
  if (i < field.size() && field[i] == '.') ++i;
  if (i >= field.size()) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(field[i])));
  if (c == 'T') return true;
  if (c == 'F') return false;
  throw FieldReadError(quoted_text(field) + " is not a logical (T or F)");
}

std::string_view FieldReader::take(int w) {
  std::string_view f;
  // substr stops at the line's end; a field wholly beyond it is empty, which the readers take as
  // blanks.
  if (pos_ < line_.size()) f = line_.substr(pos_, static_cast<std::size_t>(w));
  // The cursor moves the full width even past the line's end, so later fields keep their columns.
  pos_ += w;
  return f;
}
double FieldReader::real(int w) { return read_real_field(take(w)); }
float FieldReader::real32(int w) { return read_float_field(take(w)); }
long long FieldReader::integer(int w) { return read_integer_field(take(w)); }
bool FieldReader::logical(int w) { return read_logical_field(take(w)); }
// pad gives a short field trailing blanks, so the text always has w characters.
std::string FieldReader::text(int w) { return pad(take(w), static_cast<std::size_t>(w)); }
std::string FieldReader::rest() {
  std::string_view r = pos_ < line_.size() ? line_.substr(pos_) : std::string_view{};
  // Moves the cursor to the line's end, or leaves it further on, so later fields read as blanks.
  pos_ = std::max(pos_, line_.size());
  return rtrim(r);
}

// ---- free form ---------------------------------------------------------------------------------

namespace {
std::string first_item(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // A quoted item runs to its closing quote, or to the end of the text when there is none; the
  // quotes are not part of it.
  if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
    char q = text[i++];
    std::size_t e = text.find(q, i);
    return std::string(text.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i));
  }
  std::size_t e = i;
  while (e < text.size() && text[e] != ' ' && text[e] != ',' && text[e] != '/' && text[e] != '\t' &&
         text[e] != '\r' && text[e] != '\n')
    ++e;
  return std::string(text.substr(i, e - i));
}
}  // namespace

std::optional<float> free_float(std::string_view text) {
  std::string item = first_item(text);
  if (item.empty()) return std::nullopt;
  bool ok;
  std::string n = normal_number(item, ok);
  if (!ok) return std::nullopt;
  float v = std::strtof(n.c_str(), nullptr);
  // A text that overflows float gives no value, just as the fixed-field reader throws for it.
  if (std::isinf(v)) return std::nullopt;
  return v;
}

std::optional<long long> free_integer(std::string_view text) {
  std::string item = first_item(text);
  if (item.empty()) return std::nullopt;
  try {
    // Text that does not read as a whole number gives no value instead of an error.
    return read_integer_field(item);
  } catch (const FieldReadError&) {
    return std::nullopt;
  }
}

std::optional<std::string> free_text(std::string_view text) {
  std::string item = first_item(text);
  if (item.empty()) return std::nullopt;
  return item;
}

std::string free_form(float value) {
  char buf[64];
  // With no format, to_chars gives the shortest text that reads back as value, in whichever of
  // fixed and exponent form is shorter.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  // A point is added only to a text in fixed form; the 'n' test keeps "nan" and "inf" as they are.
  if (s.find('.') == std::string::npos && s.find('E') == std::string::npos && s.find('n') == std::string::npos)
    s += '.';
  return s;
}

namespace {
// The shortest fixed and exponent texts that read back as value, each with its point
// ("10000000.", "1.E+30").
std::string fixed_text(float value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += '.';
  return s;
}
std::string exponent_text(float value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  std::size_t e = s.find('e');
  std::string mant = s.substr(0, e), ex = s.substr(e + 1);
  if (mant.find('.') == std::string::npos) mant += '.';
  return mant + "E" + ex;
}
}  // namespace

std::string shortest_real_text(float value, int w) {
  std::string s = fixed_text(value);
  // The fixed text comes first; the exponent text is taken only when the fixed one is too wide,
  // and if that is too wide as well, right gives asterisks.
  if (static_cast<int>(s.size()) > w) s = exponent_text(value);
  return right(s, w);
}

std::string shortest_real(float value) {
  std::string f = fixed_text(value), e = exponent_text(value);
  // On equal lengths the fixed text wins.
  return e.size() < f.size() ? e : f;
}

// ---- small texts ---------------------------------------------------------------------------------

std::string rtrim(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return rtrim(s.substr(b));
}

std::string pad(std::string_view s, std::size_t w) {
  std::string r(s.substr(0, std::min(s.size(), w)));
  r.resize(w, ' ');
  return r;
}

std::string visible_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // b is unsigned, so bytes from 0x80 up pass unchanged and UTF-8 sequences stay whole.
    if (b >= 0x20 && b != 0x7F) s += c;
    else if (b == 0) s += "\\0";
    else if (c == '\t') s += "\\t";
    else if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n";
    else s += {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
  }
  return s;
}

std::string quoted_text(std::string_view text) { return "'" + visible_text(text) + "'"; }

std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace hs
