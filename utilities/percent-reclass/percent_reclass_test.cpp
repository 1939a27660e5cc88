// The rescaling itself: bounds, the reversed scale, NODATA, extreme values and the range scan.
#include "utilities/percent-reclass/percent_reclass.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace hs::percent_reclass {
namespace {

constexpr float ND = -9999.0f;

TEST(PercentScale, ValuesAtBetweenAndBeyondBothBounds) {
  struct Case {
    float low, high, nodata, v, want;
  };
  const Case cases[] = {
      // 0 % at 200, 100 % at 700.
      {200, 700, ND, 450, 50},   {200, 700, ND, 325, 25},       {200, 700, ND, 200, 0},
      {200, 700, ND, 700, 100},  {200, 700, ND, 150, 0},        {200, 700, ND, 800, 100},
      {200, 700, ND, -1e30f, 0}, {200, 700, ND, 1e30f, 100},    {200, 700, ND, ND, ND},
      // The reversed scale: above the 0 % value gives 0, below the 100 % value gives 100.
      {700, 200, ND, 450, 50},   {700, 200, ND, 100, 100},      {700, 200, ND, 800, 0},
      {700, 200, ND, 700, 0},    {700, 200, ND, 200, 100},      {700, 200, ND, 575, 25},
      {700, 200, ND, ND, ND},
      // Another NODATA: -9999 is then a value like any other (clamped to 0), -1 stays.
      {200, 700, -1, -9999, 0},  {200, 700, -1, -1, -1},        {-5, 5, -1, -3, 20},
  };
  for (const Case& c : cases) {
    const PercentScale scale(c.low, c.high, c.nodata);
    EXPECT_EQ(scale(c.v), c.want) << c.low << " " << c.high << " " << c.v;
  }
}

TEST(PercentScale, ClampingComparesTheValueNotThePercentage) {
  // Just above the 0 % value the percentage rounds to 0 but is not clamped; at the value it is
  // exactly 0 and at the 100 % value exactly 100 (never 99.99999 from rounding).
  const PercentScale scale(0.1f, 0.7f, ND);
  EXPECT_EQ(scale(0.1f), 0.0f);
  EXPECT_EQ(scale(0.7f), 100.0f);
  const float just_below_high = std::nextafter(0.7f, 0.0f);
  EXPECT_LT(scale(just_below_high), 100.0f);
  EXPECT_GT(scale(just_below_high), 99.99f);
}

TEST(PercentScale, ExtremeValuesGiveFinitePercentages) {
  // (v - low) overflows a 32-bit real here; the scale works in double.
  const PercentScale whole(-3.4e38f, 3.4e38f, ND);
  EXPECT_EQ(whole(0.0f), 50.0f);
  EXPECT_TRUE(std::isfinite(whole(3.3e38f)));
  EXPECT_NEAR(whole(3.3e38f), 98.529411f, 1e-4);
  EXPECT_NEAR(whole(-3.3e38f), 1.470588f, 1e-4);

  // What an Autoscale of a grid without valid cells leaves: a reversed scale over all reals.
  const PercentScale empty(FLT_MAX, -FLT_MAX, ND);
  EXPECT_EQ(empty(0.0f), 50.0f);
  EXPECT_EQ(empty(FLT_MAX), 0.0f);
  EXPECT_EQ(empty(-FLT_MAX), 100.0f);
  EXPECT_NEAR(empty(1.7e38f), 25.02f, 0.01);
}

TEST(ValidRange, SkipsNodataAndNaN) {
  const float nan = std::nanf("");
  EXPECT_EQ(valid_range(std::vector<float>{3, ND, -2, nan, 7, ND}, ND).min, -2.0f);
  EXPECT_EQ(valid_range(std::vector<float>{3, ND, -2, nan, 7, ND}, ND).max, 7.0f);
  // With NODATA -1, -9999 counts.
  EXPECT_EQ(valid_range(std::vector<float>{3, -9999, -1}, -1).min, -9999.0f);
  // No valid cell: the starting pair stays.
  const ValueRange none = valid_range(std::vector<float>{ND, ND, nan}, ND);
  EXPECT_EQ(none.min, FLT_MAX);
  EXPECT_EQ(none.max, -FLT_MAX);
  EXPECT_EQ(valid_range(std::vector<float>{5}, ND).min, 5.0f);
  EXPECT_EQ(valid_range(std::vector<float>{5}, ND).max, 5.0f);
}

TEST(ReclassifyPercent, FillsEveryCellOfTheSpan) {
  const std::vector<float> in = {200, 450, ND, 900};
  std::vector<float> out(4, 7.0f);
  reclassify_percent(in, out, PercentScale(200, 700, ND));
  EXPECT_EQ(out, (std::vector<float>{0, 50, ND, 100}));
}

}  // namespace
}  // namespace hs::percent_reclass
