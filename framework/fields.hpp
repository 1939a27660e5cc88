// Fixed-column field notation: how every line of the suite is written and read.
//
// Lines are given as layouts such as "(1X,A12,17X,'_',F12.2)". Writing follows what a
// Fortran runtime does: numbers right-aligned, rounded to nearest (exact ties to even, as
// the C library rounds the exact binary value), a value too wide for its field shown as
// w asterisks, F fields with the leading zero only when it fits, E fields as 0.1235E+03.
// Reading of fixed fields ignores blanks, reads an empty field as 0, takes a number without
// a decimal point as a whole number and reads fields beyond a short line as blanks. A NUL is
// no blank: a number field that holds one does not read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hs {

// A number or text that does not read in its field. Callers that know the file and line
// (command-file readers, header readers) turn it into a RunTimeError naming them. Its text
// quotes the field through quoted_text, so what() holds no NUL and is never cut short.
struct FieldReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file's text as a message shows it: NUL as \0, tab, CR and LF as \t, \r, \n, the other
// control bytes (below 0x20, and 0x7F) as \xHH; every other byte, the UTF-8 of names among
// them, as it is. A message built from it is never cut at a NUL, and sends no raw control
// byte to a terminal or a window.
std::string visible_text(std::string_view text);
// The same between single quotes: how every reader's error cites the text it could not read.
std::string quoted_text(std::string_view text);

// ---- single fields --------------------------------------------------------------------
std::string fmt_i(long long value, int w, int m = -1);  // Iw, Iw.m
// Iw for the first field of a window record, whose first column is carriage control: a
// value too wide to leave that column blank widens the field instead of losing its first digit.
std::string counter_field(long long value, int w);
std::string fmt_f(double value, int w, int d);          // Fw.d
// Fw.d writes value as a number: not as w asterisks, NaN or Infinity.
bool fits_f(double value, int w, int d);
// The same fields appended to a line without a string of their own: logs of millions of
// lines are written through these.
void append_i(std::string& out, long long value, int w, int m = -1);
void append_f(std::string& out, double value, int w, int d);
// The same Iw and Fw.d fields written into a character buffer at p, which must have room for
// w characters: max(w, 0) characters, the same as fmt_i(value, w) and fmt_f(value, w, d), and
// the end returned. For the lines of logs of millions of lines: no allocation, and the usual
// values (d of 0..9, magnitudes below 10^18 / 10^d) without the C library's conversions.
char* put_i(char* p, long long value, int w);
char* put_f(char* p, double value, int w, int d);
std::string fmt_e(double value, int w, int d);          // Ew.d
std::string fmt_a(std::string_view text, int w);        // Aw (left-aligned, cut to w)
std::string fmt_l(bool value, int w);                   // Lw

// ---- layouts --------------------------------------------------------------------------
// One value of a layout's list. Integers go to I, reals to F and E, texts to A, logicals to L.
struct FieldArg {
  std::variant<long long, double, std::string, bool> v;
  FieldArg(int x) : v(static_cast<long long>(x)) {}
  FieldArg(long x) : v(static_cast<long long>(x)) {}
  FieldArg(long long x) : v(x) {}
  FieldArg(unsigned x) : v(static_cast<long long>(x)) {}
  FieldArg(unsigned long x) : v(static_cast<long long>(x)) {}
  FieldArg(float x) : v(static_cast<double>(x)) {}
  FieldArg(double x) : v(x) {}
  FieldArg(const char* x) : v(std::string(x)) {}
  FieldArg(std::string x) : v(std::move(x)) {}
  FieldArg(std::string_view x) : v(std::string(x)) {}
  FieldArg(bool x) : v(x) {}
};

// Writes the values by the layout. '/' ends a record: the result then holds several lines
// joined by '\n'. Repeat groups r(...) and repeated fields rF10.2 take r values each.
// When the values run out, writing stops before the next data field (literals that precede
// it are still written), as a Fortran runtime does.
std::string format(std::string_view layout, const std::vector<FieldArg>& values);
inline std::string format(std::string_view layout, std::initializer_list<FieldArg> values) {
  return format(layout, std::vector<FieldArg>(values));
}

// ---- fixed-field reading ---------------------------------------------------------------
// A cursor over one line; columns beyond the end of the line read as blanks.
class FieldReader {
 public:
  explicit FieldReader(std::string_view line) : line_(line) {}
  void skip(int n) { pos_ += n; }                 // nX
  std::size_t column() const { return pos_ + 1; }
  double real(int w);                             // Fw.0 / Ew.d read
  float real32(int w);                            // the same, rounded once to 32 bits
  long long integer(int w);                       // Iw
  bool logical(int w);                            // Lw
  std::string text(int w);                        // Aw
  std::string rest();                             // A into a name: the rest of the line, trailing blanks dropped
 private:
  std::string_view take(int w);
  std::string_view line_;
  std::size_t pos_ = 0;
};

// Reads one value of a fixed field's text (what FieldReader does after taking w columns).
double read_real_field(std::string_view field);
float read_float_field(std::string_view field);  // the same text rounded once, to 32 bits
long long read_integer_field(std::string_view field);
bool read_logical_field(std::string_view field);

// ---- free-form reading -------------------------------------------------------------------
// The first item of the text, ended by a blank, a comma or a slash. Empty when the text
// holds no item or the item does not convert.
std::optional<float> free_float(std::string_view text);
std::optional<long long> free_integer(std::string_view text);
std::optional<std::string> free_text(std::string_view text);

// The console's free output form of a 32-bit real: the shortest text that reads back
// the same value ("0.07", "1000000.", "2.5E-05").
std::string free_form(float value);

// Shortest F or E text of at most w columns that reads back as the same 32-bit value,
// right-aligned in w; used where a layout's own text would not read back the value.
std::string shortest_real_text(float value, int w);
// The shorter of those two texts, unpadded ("-2356000.", "0.004", "-3.4028235E+38").
std::string shortest_real(float value);

// ---- small texts ------------------------------------------------------------------------
std::string rtrim(std::string_view s);                 // trailing blanks removed
std::string trim(std::string_view s);                  // leading and trailing blanks removed
std::string pad(std::string_view s, std::size_t w);    // cut or blank-padded to w
std::string lower_ascii(std::string_view s);           // A..Z lowered, nothing else

}  // namespace hs
