// The table's pieces: the range test, the value texts, the heading and the row and column.
#include "utilities/cell-probe/cell_probe.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"

namespace hs::cell_probe {
namespace {

std::string value_text(float v) {
  std::string s;
  append_value_text(s, v);
  return s;
}

// What the general field writer gives for the layout make_real_format chooses.
std::string general_text(float v) { return format(make_real_format(10, v), {v}); }

TEST(ValueText, LayoutsOfTheTable) {
  const std::pair<float, const char*> cases[] = {
      // One of every layout: F10.6 up to 10, F10.5 ... F10.0, then E10.4.
      {12.5f, "  12.50000"},      {-234.5f, " -234.5000"}, {1234.5f, "  1234.500"}, {12345.6f, "  12345.60"},
      {0.5f, "  0.500000"},       {5.0f, "  5.000000"},   {-1.0f, " -1.000000"},  {0.0f, "  0.000000"},
      {123.4f, "  123.4000"},     {-999.5f, " -999.5000"}, {123456.7f, "  123456.7"}, {1e6f, "  1000000."},
      {-9999999.0f, "-.1000E+08"}, {12345678.0f, "0.1235E+08"}, {3.4e38f, "0.3400E+39"}, {1e-7f, "  0.000000"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(value_text(v), general_text(v)) << v;
  for (const auto& [v, want] : cases) EXPECT_EQ(value_text(v), want) << v;
}

TEST(ValueText, MatchesTheGeneralWriterOnManyValues) {
  std::mt19937 rng(7);
  std::vector<float> values;
  // Random bit patterns (every magnitude), random values of each decade, and the neighbours of
  // the powers of ten and of the rounding halves where the layout or the rounding changes.
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 30000; ++i) {
    const float v = std::bit_cast<float>(bits(rng));
    if (std::isfinite(v)) values.push_back(v);
  }
  for (int e = -8; e <= 9; ++e) {
    std::uniform_real_distribution<float> u(-std::pow(10.0f, float(e)), std::pow(10.0f, float(e)));
    for (int i = 0; i < 5000; ++i) values.push_back(u(rng));
    float p = std::pow(10.0f, float(e));
    for (int i = 0; i < 8; ++i) {
      values.push_back(p);
      values.push_back(-p);
      p = std::nextafter(p, 0.0f);
    }
    p = std::pow(10.0f, float(e));
    for (int i = 0; i < 8; ++i) p = std::nextafter(p, 1e30f), values.push_back(p);
  }
  for (float half : {0.0000005f, 0.0000015f, 0.0000025f, 1.0000005f, 99.99995f, 999999.5f, 9999999.5f, 0.5f, 2.5f})
    values.push_back(half);
  values.push_back(-0.0f);
  int wrong = 0;
  for (float v : values)
    if (value_text(v) != general_text(v) && ++wrong < 10) ADD_FAILURE() << v << ": " << value_text(v) << " vs " << general_text(v);
  EXPECT_EQ(wrong, 0);
}

TEST(RangeText, ReadsBackTheSameValueInTenColumns) {
  // Values that fit keep the table's layout; others take the shortest text that reads back.
  EXPECT_EQ(range_text(-1e6f), " -1000000.");
  EXPECT_EQ(range_text(1e6f), "  1000000.");
  EXPECT_EQ(range_text(0.5f), "  0.500000");
  EXPECT_EQ(range_text(12345678.0f), " 12345678.");
  EXPECT_EQ(range_text(1e-7f), " 0.0000001");
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 20000; ++i) {
    const float v = std::bit_cast<float>(bits(rng));
    if (!std::isfinite(v)) continue;
    const std::string t = range_text(v);
    ASSERT_EQ(t.size(), 10u) << v;
    // Nine significant digits and an exponent may not fit in ten columns; the nearest text
    // that does is written then.
    if (shortest_real_text(v, 10).find('*') == std::string::npos) EXPECT_EQ(read_float_field(t), v) << v << " " << t;
    else EXPECT_NEAR(read_float_field(t) / v, 1.0, 1e-3) << v << " " << t;
  }
}

TEST(RangeTest, FromIncludedToExcludedNodataAndNaNNever) {
  struct Case {
    float from, to, nodata, v;
    bool in;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {0, 10, -9999, 0, true},      {0, 10, -9999, 10, false},   {0, 10, -9999, 9.999999f, true},
      {0, 10, -9999, -1e-30f, false}, {5, 5, -9999, 5, false},     {6, 5, -9999, 5.5f, false},
      {0, 10, 5, 5, false},           {-1e6f, 1e6f, -9999, -9999, false}, {-1e6f, 1e6f, -1, -9999, true},
      {-1e6f, 1e6f, -9999, nan, false}, {-1e6f, 1e6f, nan, nan, false},   {-1e6f, 1e6f, nan, 3, true},
  };
  for (const Case& c : cases) {
    ProbeLayer layer{"g", "n", c.from, c.to};
    EXPECT_EQ(in_range(c.v, layer, c.nodata), c.in) << c.from << " " << c.to << " " << c.nodata << " " << c.v;
  }
}

TEST(Heading, NamesCutOrPaddedToTenColumns) {
  ProbeLayers layers;
  layers[0].class_name = "Elevation";
  layers[1].class_name = "";
  layers[2].class_name = "Slope in degrees";
  EXPECT_EQ(layer_count(layers), 3);
  EXPECT_EQ(table_heading(layers, 3), "  Row  ColElevation           Slope in d");
  EXPECT_EQ(table_heading(layers, 0), "  Row  Col");
  ProbeLayers none;
  EXPECT_EQ(layer_count(none), 0);
  none[7].class_name = "x";
  EXPECT_EQ(layer_count(none), 8);
}

TEST(ClassName, CutAtNulToTwentyWithoutTrailingBlanks) {
  EXPECT_EQ(class_name_of(" "), "");
  EXPECT_EQ(class_name_of("  Soil  "), "  Soil");
  EXPECT_EQ(class_name_of(std::string("Land\0use", 8)), "Land");
  EXPECT_EQ(class_name_of("abcdefghijklmnopq   tail"), "abcdefghijklmnopq");
  EXPECT_EQ(class_name_of("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrst");
}

TEST(RowColumn, FiveColumnsOrWidened) {
  auto text = [](std::int64_t r, std::int64_t c) {
    std::string s;
    append_row_column(s, r, c);
    return s;
  };
  EXPECT_EQ(text(1, 1), "    1    1");
  EXPECT_EQ(text(99999, 12), "99999   12");
  EXPECT_EQ(text(100000, 123456), " 100000 123456");
  EXPECT_EQ(text(7, 2000000), "    7 2000000");
}

}  // namespace
}  // namespace hs::cell_probe
