/*
 * Checks the field writers and readers of fields.hpp against fixed expected texts, and on random
 * values against references built here. format is fed layouts of F, E, I, L and A fields,
 * positions, literals, groups and records. fmt_f and fits_f are compared with printf_f, and the
 * buffer writers put_f and put_i with fmt_f and fmt_i. The fixed-field, FieldReader and free-form
 * readers are checked on blanks, exponents, errors and NUL or control bytes. The random loops use
 * fixed seeds, so a failing value comes back on every run.
 */
#include "framework/fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace hs {
namespace {

struct FieldCase {
  const char* layout;
  double value;
  const char* expected;
};

// Expected texts are what a Fortran runtime writes for the same value and field.
TEST(Fields, RealFieldsRoundAndOverflowAsFortranDoes) {
  // Exact binary ties round to the even digit: 0.125 F5.2 gives 0.12 but 0.375 gives 0.38, and 2.5
  // or 1.5 F3.0 give 2. A field one column short drops the leading zero (0.5 F7.6 gives .500000).
  // 99999 E8.2 rounds up into the next exponent (0.10E+06).
  const FieldCase cases[] = {
      {"(F5.2)", 0.125, " 0.12"},        {"(F5.2)", 0.375, " 0.38"},       {"(F4.1)", 2.25, " 2.2"},
      {"(F4.1)", -0.25, "-0.2"},         {"(F10.6)", 0.5, "  0.500000"},   {"(F8.6)", 0.5, "0.500000"},
      {"(F7.6)", 0.5, ".500000"},        {"(F9.7)", 0.5, "0.5000000"},     {"(F8.7)", 0.5, ".5000000"},
      {"(F3.0)", 2.5, " 2."},            {"(F3.0)", 1.5, " 2."},           {"(F3.0)", 0.5, " 0."},
      {"(F5.0)", -2.5, "  -2."},         {"(F5.1)", -0.04, " -0.0"},       {"(F6.2)", 1e6, "******"},
      {"(F4.2)", -0.5, "-.50"},          {"(F3.2)", 0.5, ".50"},           {"(F2.0)", 0.0, "0."},
      {"(F1.0)", 0.0, "*"},              {"(F10.2)", -9999.0, "  -9999.00"}, {"(F10.2)", 1e7, "**********"},
      {"(F10.2)", 9999999.0, "9999999.00"},
      {"(E10.4)", double(123.45f), "0.1234E+03"}, {"(E10.4)", 123.5, "0.1235E+03"},
      {"(E10.4)", -1e9, "-.1000E+10"},   {"(E10.4)", 0.0, "0.0000E+00"},   {"(E12.4)", 1.0, "  0.1000E+01"},
      {"(E8.2)", 99999.0, "0.10E+06"},   {"(E10.4)", double(1e30f), "0.1000E+31"},
      {"(E10.3)", 0.5, " 0.500E+00"},    {"(E9.3)", -0.5, "-.500E+00"},    {"(E9.4)", -0.5, "*********"},
      {"(E10.4)", 1e-10, "0.1000E-09"},
  };
  // The value goes in as a one-item list; a mismatch names the layout and the value.
  for (const FieldCase& c : cases) EXPECT_EQ(format(c.layout, {c.value}), c.expected) << c.layout << " " << c.value;
}

// Fw.d as printf writes it, step by step: the reference for the writer, which takes its digits
// from to_chars.
std::string printf_f(double v, int w, int d) {
  // Non-finite values are handed to fmt_f itself, so only finite values are compared with printf
  // here.
  if (!std::isfinite(v)) return fmt_f(v, w, d);
  char buf[512];
  // The digits come from printf's rounding of |v|, with the sign added below, so -0.0 and negative
  // values that round to zero keep their '-'. The 512 bytes hold the 309 digits of the largest
  // double with its decimals.
  const int len = std::snprintf(buf, sizeof buf, "%.*f", d, std::fabs(v));
  std::string digits(buf, static_cast<std::size_t>(len));
  // F with no decimals still ends in a point: 2.5 gives "2", then "2.".
  if (d == 0) digits += '.';
  const bool negative = std::signbit(v);
  // The leading zero goes only when sign and text overflow w and d > 0. For -0.5 F4.2, "0.50" plus
  // the sign is 5 > 4, so it becomes ".50" and then "-.50". For 0 F1.0, "0." is kept and turns to
  // asterisks.
  if (negative + static_cast<int>(digits.size()) > w && d > 0 && digits.rfind("0.", 0) == 0) digits.erase(0, 1);
  if (negative) digits.insert(0, 1, '-');
  // Still too wide: w asterisks.
  if (static_cast<int>(digits.size()) > w) return std::string(static_cast<std::size_t>(std::max(w, 0)), '*');
  // Right-aligned with blanks.
  return std::string(static_cast<std::size_t>(w) - digits.size(), ' ') + digits;
}

TEST(Fields, FixedFieldsAreThoseOfPrintfOnRandomValues) {
  // Seed 7 makes every run draw the same values.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  // Exponents from -6 to 18 reach from values below the decimals to values no 14-column field
  // holds.
  std::uniform_int_distribution<int> expo(-6, 18), width(1, 14), decimals(0, 4), cents(-200000, 200000);
  for (int i = 0; i < 200000; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = mant(rng) * std::pow(10.0, expo(rng)); break;
      // Eighths are exact in binary, so these hit true ties at every number of decimals up to 3.
      case 1: v = cents(rng) / 8.0; break;                 // exact ties: .125, .375, .625, .875
      case 2: v = cents(rng) / 1000.0 + 0.005; break;      // near ties
      default: v = std::bit_cast<double>(rng()); break;    // any bits, NaN and Infinity included
    }
    const int w = width(rng), d = decimals(rng);
    ASSERT_EQ(fmt_f(v, w, d), printf_f(v, w, d)) << v << " F" << w << "." << d;
    // fits_f must be true exactly when the value is finite and fmt_f writes no asterisks.
    ASSERT_EQ(fits_f(v, w, d), std::isfinite(v) && fmt_f(v, w, d)[0] != '*') << v << " F" << w << "." << d;
  }
  // Signed zero, a subnormal that writes as -0.00, and the largest double, which overflows F12.2.
  for (double v : {0.0, -0.0, -0.001, 0.005, 0.015, 0.125, -0.125, 2.5, 99999999.995, -9999999.995, 1e16, -1e17,
                   1.7976931348623157e308, -4.9e-324})
    EXPECT_EQ(fmt_f(v, 12, 2), printf_f(v, 12, 2)) << v;
  // A 320-column field holds all 309 integer digits of the largest double, so fmt_f must give its
  // exact digits far past 17 significant ones.
  EXPECT_EQ(fmt_f(1.7976931348623157e308, 320, 3), printf_f(1.7976931348623157e308, 320, 3));
  // The widest values a field holds, and the first it does not.
  struct Case { double v; int w, d; bool fits; } cases[] = {
      {999999999.99, 12, 2, true}, {999999999.995, 12, 2, false}, {-99999999.99, 12, 2, true},
      {-1e8, 12, 2, false},        {99999.9994, 10, 3, true},     {-99999.999, 10, 3, true},
      {-100000.0, 10, 3, false},   {-0.5, 4, 2, true},            {std::nan(""), 10, 3, false},
      {-INFINITY, 12, 2, false},
  };
  // 999999999.995 rounds to 1000000000.00, 13 columns, so it misses F12.2. -99999999.99 takes
  // exactly 12.
  for (const Case& c : cases) EXPECT_EQ(fits_f(c.v, c.w, c.d), c.fits) << c.v << " F" << c.w << "." << c.d;
}

TEST(Fields, IntegerLogicalAndTextFields) {
  EXPECT_EQ(format("(I5)", {-12}), "  -12");
  // I5.3 pads the digits with zeros up to 3.
  EXPECT_EQ(format("(I5.3)", {7}), "  007");
  EXPECT_EQ(format("(I2)", {123}), "**");
  // A zero with no minimum digits writes only blanks.
  EXPECT_EQ(format("(I3.0)", {0}), "   ");
  EXPECT_EQ(format("(I2.2)", {5}), "05");
  // A logical writes T or F right-aligned.
  EXPECT_EQ(format("(L4)", {true}), "   T");
  EXPECT_EQ(format("(L1)", {false}), "F");
  EXPECT_EQ(format("(A5)", {"ab"}), "ab   ");
  // A text longer than the A width keeps its first characters.
  EXPECT_EQ(format("(A3)", {"abcdef"}), "abc");
  // A with no width writes the whole text, its trailing blanks included.
  EXPECT_EQ(format("(A)", {"abc  "}), "abc  ");
}

TEST(Fields, LayoutsWithLiteralsPositionsGroupsAndRecords) {
  EXPECT_EQ(format("(1X,A12,17X,'_',F12.2)", {"ncols", 1000.0}),
            " ncols" + std::string(7 + 17, ' ') + "_     1000.00");
  // 1X, A12 and 17X take 1 + 12 + 17 = 30 columns, so the literal lands at index 30.
  EXPECT_EQ(format("(1X,A12,17X,'_',F12.2)", {"ncols", 1000.0}).find('_'), 30u);  // column 31
  // 3I5 repeats I5 three times after a literal and F10.3.
  EXPECT_EQ(format("('pit       ',I5,F10.3,3I5)", {1, 2.5, 7, 8, 9}), "pit           1     2.500    7    8    9");
  // A parenthesised group repeats as a whole.
  EXPECT_EQ(format("(2(I3,'|'))", {1, 2}), "  1|  2|");
  EXPECT_EQ(format("(3F5.1)", {1.0, 2.0, 3.0}), "  1.0  2.0  3.0");
  // A slash ends the record with a newline.
  EXPECT_EQ(format("(I2,/,I2)", {1, 2}), " 1\n 2");
  EXPECT_EQ(format("(5F5.1)", {1.0, 2.0}), "  1.0  2.0");               // values run out
  EXPECT_EQ(format("(I3)", {1, 2}), "  1\n  2");                          // the layout is used again
  // T5 moves to column 5 and fills the four columns before it with blanks.
  EXPECT_EQ(format("(T5,'x')", {}), "    x");
  EXPECT_EQ(format("('ab',TR2,'c')", {}), "ab  c");
  // A doubled quote inside a literal writes one quote.
  EXPECT_EQ(format("('it''s')", {}), "it's");
  // I2.2 gives 02 and 05, and the A1 items write the quotes between them.
  EXPECT_EQ(format("(' execution  time  is ',I2,A1,I2.2,A1,I2.2,A1,A1)", {0, "h", 2, "'", 5, "'", "'"}),
            " execution  time  is  0h02'05''");
}

TEST(Fields, FixedFieldReading) {
  EXPECT_DOUBLE_EQ(read_real_field("  125"), 125.0);
  // An empty or all-blank field reads as 0.
  EXPECT_DOUBLE_EQ(read_real_field(""), 0.0);
  EXPECT_DOUBLE_EQ(read_real_field("     "), 0.0);
  EXPECT_DOUBLE_EQ(read_real_field("1 2 5"), 125.0);  // blanks inside are ignored
  EXPECT_DOUBLE_EQ(read_real_field("1.5E2"), 150.0);
  EXPECT_DOUBLE_EQ(read_real_field("1.5D+02"), 150.0);
  // A sign after the digits starts an exponent with no letter: 1.0+05 is 1.0e5.
  EXPECT_DOUBLE_EQ(read_real_field("1.0+05"), 100000.0);
  EXPECT_DOUBLE_EQ(read_real_field("-.5"), -0.5);
  EXPECT_THROW(read_real_field("abc"), FieldReadError);
  // A field of asterisks, as an overflowing writer leaves, is no number.
  EXPECT_THROW(read_real_field("**********"), FieldReadError);
  EXPECT_EQ(read_integer_field("  12"), 12);
  EXPECT_EQ(read_integer_field(" 1 2"), 12);
  EXPECT_EQ(read_integer_field("-7"), -7);
  EXPECT_THROW(read_integer_field("1.5"), FieldReadError);
  // A logical reads its T or F after an optional point.
  EXPECT_TRUE(read_logical_field(" .TRUE."));
  EXPECT_FALSE(read_logical_field("   F"));
  EXPECT_THROW(read_logical_field("x"), FieldReadError);

  FieldReader short_line("label that ends early");
  short_line.skip(30);
  // skip(30) passes the end of the 21-character line, so the next 20 columns are all blank and
  // read as 0.
  EXPECT_DOUBLE_EQ(short_line.real(20), 0.0);  // fields beyond the line read as blanks

  // Each real(8) takes the next eight columns; the fourth lies past the end and reads as 0.
  FieldReader row("     1.0     2.0     3.0");
  EXPECT_DOUBLE_EQ(row.real(8), 1.0);
  EXPECT_DOUBLE_EQ(row.real(8), 2.0);
  EXPECT_DOUBLE_EQ(row.real(8), 3.0);
  EXPECT_DOUBLE_EQ(row.real(8), 0.0);
}

// A NUL is no blank: a number field that holds one is no number, in every reader of fixed
// and free fields (blanks still ignored, an empty field still 0). The error quotes the field
// whole, its NUL and other control bytes shown, never cut at the NUL.
TEST(Fields, ANulInANumberFieldIsNoNumber) {
  using namespace std::string_literals;
  struct Case {
    std::string field;
    std::string what;  // the FieldReadError's text
  } cases[] = {
      {"744490.00\0"s, R"('744490.00\0' is not a number)"},
      {"  0\0"s, R"('  0\0' is not a number)"},
      {"\0"s, R"('\0' is not a number)"},
      {"1\0 2"s, R"('1\0 2' is not a number)"},
      {"\0\0\0\0\0"s, R"('\0\0\0\0\0' is not a number)"},
      {"-3.5\0E2"s, R"('-3.5\0E2' is not a number)"},
      {"1\x01 2\x7f\t"s, R"('1\x01 2\x7F\t' is not a number)"},
  };
  // Gives the FieldReadError's text, or a text no case expects when the read returns, so the
  // mismatch shows.
  auto what = [](auto&& read) -> std::string {
    try {
      read();
    } catch (const FieldReadError& e) {
      return e.what();
    }
    return "read as a number";
  };
  for (const Case& c : cases) {
    EXPECT_EQ(what([&] { read_real_field(c.field); }), c.what);
    EXPECT_EQ(what([&] { read_float_field(c.field); }), c.what);
    std::string whole = c.what;
    // The integer reader's message says "a whole number"; the 8 characters of "a number" are
    // swapped for it.
    whole.replace(whole.find("a number"), 8, "a whole number");
    EXPECT_EQ(what([&] { read_integer_field(c.field); }), whole);
    // A 20-column field covers each case's whole text, NUL included.
    EXPECT_EQ(what([&] { FieldReader(c.field).real32(20); }), c.what);
    // The free-form readers give no value instead of throwing.
    EXPECT_FALSE(free_float(c.field)) << c.what;
    EXPECT_FALSE(free_integer(c.field)) << c.what;
  }
  // Blanks, tabs and CRs in a fixed field are still passed over, and bytes of UTF-8 quoted as they are.
  EXPECT_EQ(read_float_field(" 1\t2\r"), 12.0f);
  // A field of a blank and a tab reads as 0.
  EXPECT_EQ(read_integer_field(" \t"), 0);
  // The UTF-8 bytes of ² come back as they are, not escaped.
  EXPECT_EQ(what([&] { read_real_field("2\xC2\xB2"); }), "'2\xC2\xB2' is not a number");
}

TEST(Fields, FreeFormReadingTakesTheFirstItem) {
  EXPECT_EQ(free_float("25.0 m"), 25.0f);
  // A comma or a slash ends the first item as a blank does.
  EXPECT_EQ(free_float("100,5"), 100.0f);
  EXPECT_EQ(free_float("  7/8"), 7.0f);
  EXPECT_EQ(free_float("1e3"), 1000.0f);
  EXPECT_FALSE(free_float(""));
  EXPECT_FALSE(free_float("   "));
  EXPECT_FALSE(free_float("abc"));
  EXPECT_EQ(free_integer("42 cells"), 42);
  // A value with a point is no whole number.
  EXPECT_FALSE(free_integer("2.5"));
  EXPECT_EQ(free_text("LSBFIRST x"), "LSBFIRST");
  EXPECT_EQ(free_float("0.07"), 0.07f);
}

TEST(Fields, FreeFormAndShortestTextsReadBackTheSameValue) {
  for (float v : {0.07f, 0.004f, 1e7f, 2.5e-5f, -123.456f, 1e-30f, 3.4e38f, 0.0f}) {
    // The free-form text of each value must read back as the same 32-bit value.
    EXPECT_EQ(free_float(free_form(v)), v) << free_form(v);
    std::string s = shortest_real_text(v, 20);
    // shortest_real_text right-aligns in the width given.
    EXPECT_EQ(s.size(), 20u);
    EXPECT_EQ(read_float_field(s), v) << s;
  }
  EXPECT_EQ(shortest_real_text(0.004f, 10), "     0.004");
  // 1e7 is written without an exponent and ends in a point.
  EXPECT_EQ(shortest_real_text(1e7f, 10), " 10000000.");
}

TEST(Fields, BlanksOfNXStayAtTheEndOfARecord) {
  // Blanks from 4X stay at the end: the record is 7 columns, not 3.
  EXPECT_EQ(format("(I3,4X)", {7LL}), "  7    ");
  EXPECT_EQ(format("(3(I2,2X))", {1LL, 2LL, 3LL}), " 1   2   3  ");
  EXPECT_EQ(format("(1X,A)", {"x"}), " x");
}

TEST(Fields, CounterFieldsWidenRatherThanHideTheirFirstDigit) {
  EXPECT_EQ(counter_field(12345, 6), " 12345");
  // Six digits in a width of 6 widen to 7, a blank still before them.
  EXPECT_EQ(counter_field(212971, 6), " 212971");
  EXPECT_EQ(counter_field(-99999, 6), " -99999");
}

std::string put_i_text(long long v, int w) {
  char buf[64];
  // put_i writes into buf and gives the count of bytes written.
  return std::string(buf, put_i(buf, v, w));
}

std::string put_f_text(double v, int w, int d) {
  char buf[512];
  return std::string(buf, put_f(buf, v, w, d));
}

// The buffer writers give the bytes of the general writer, whose layouts every other line uses.
TEST(Fields, BufferFieldsWriteWhatTheGeneralWriterWrites) {
  struct RealCase {
    double v;
    int w, d;
    const char* expected;
  } reals[] = {
      {127.057f, 10, 3, "   127.057"},   {-9999.0, 15, 3, "      -9999.000"}, {0.0, 10, 3, "     0.000"},
      {-0.0, 10, 3, "    -0.000"},     {-0.0004, 10, 3, "    -0.000"},      {0.0005, 10, 3, "     0.001"},
      {0.125, 5, 2, " 0.12"},          {0.375, 5, 2, " 0.38"},            {2.5, 3, 0, " 2."},
      {1.5, 3, 0, " 2."},              {0.5, 3, 0, " 0."},                {0.0625, 6, 3, " 0.062"},
      {0.1875, 6, 3, " 0.188"},        {-0.5, 4, 2, "-.50"},              {0.5, 3, 2, ".50"},
      {0.0, 1, 0, "*"},                {0.0, 2, 0, "0."},                 {99999.9995, 10, 3, "100000.000"},
      {99999.9995, 9, 3, "*********"},
      {99999.9994, 10, 3, " 99999.999"}, {-99999.999, 10, 3, "-99999.999"}, {-100000.0, 10, 3, "**********"},
      {1e6, 6, 2, "******"},           {1e300, 10, 3, "**********"},      {4.9e-324, 10, 3, "     0.000"},
      {-1e-310, 10, 3, "    -0.000"},  {1e9, 15, 3, " 1000000000.000"},    {123456.789f, 15, 3, "     123456.789"},
      {0.123456789, 12, 9, " 0.123456789"}, {1e8, 22, 10, "  100000000.0000000000"},
      {1e17, 25, 3, "   100000000000000000.000"}, {std::nan(""), 10, 3, "       NaN"},
      {INFINITY, 10, 3, "  Infinity"}, {-INFINITY, 5, 3, "*****"},        {3.0, 0, 1, ""},
  };
  for (const RealCase& c : reals) {
    EXPECT_EQ(put_f_text(c.v, c.w, c.d), c.expected) << c.v << " F" << c.w << "." << c.d;
    // Each case is checked against its text and against fmt_f.
    EXPECT_EQ(put_f_text(c.v, c.w, c.d), fmt_f(c.v, c.w, c.d)) << c.v << " F" << c.w << "." << c.d;
  }
  struct IntegerCase {
    long long v;
    int w;
    const char* expected;
  } integers[] = {
      {0, 5, "    0"},       {-1, 5, "   -1"}, {99999, 5, "99999"},  {100000, 5, "*****"},
      {-9999, 5, "-9999"},   {-10000, 5, "*****"}, {7, 1, "7"},     {7, 0, ""},
      {-9223372036854775807LL - 1, 21, " -9223372036854775808"}, {9223372036854775807LL, 18, "******************"},
  };
  for (const IntegerCase& c : integers) {
    EXPECT_EQ(put_i_text(c.v, c.w), c.expected) << c.v << " I" << c.w;
    EXPECT_EQ(put_i_text(c.v, c.w), fmt_i(c.v, c.w)) << c.v << " I" << c.w;
  }

  // Any bits, as 32-bit reals (the values of the grids) and as doubles; values on and near
  // the ties of every number of decimals; whole numbers of every size.
  std::mt19937_64 rng(11);
  // Widths start at 0 so that empty fields are drawn too.
  std::uniform_int_distribution<int> width(0, 24), decimals(0, 11), cents(-2000000, 2000000), shift(0, 62);
  for (int i = 0; i < 300000; ++i) {
    const std::uint64_t bits = rng();
    double v;
    switch (i % 4) {
      // Any 32 bits taken as a float and widened to double.
      case 0: v = std::bit_cast<float>(static_cast<std::uint32_t>(bits)); break;
      case 1: v = std::bit_cast<double>(bits); break;
      // Dividing by 2^k gives values exact in binary with k fractional bits, ties included.
      case 2: v = cents(rng) / std::pow(2.0, decimals(rng)); break;
      default: v = cents(rng) / 1000.0 + 0.0005; break;
    }
    const int w = width(rng), d = decimals(rng);
    ASSERT_EQ(put_f_text(v, w, d), fmt_f(v, w, d)) << v << " F" << w << "." << d;
    // A shift of 1 to 63 bits keeps n non-negative and yields magnitudes of every size.
    long long n = static_cast<long long>(bits >> (shift(rng) + 1));
    // Odd draws are negated, so both signs are tested.
    if (i % 2) n = -n;
    ASSERT_EQ(put_i_text(n, w), fmt_i(n, w)) << n << " I" << w;
  }
}

}  // namespace
}  // namespace hs
