// The class layout of the autoscale and the counting of cells into classes.
#include "utilities/class-frequency/class_statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace hs::class_frequency {
namespace {

constexpr float ND = -9999.0f;

ClassLayout autoscaled(std::vector<float> values, ClassLayout typed = {}, bool forced = false) {
  EXPECT_TRUE(autoscale_layout(typed, valid_value_range(values, ND), forced)) << "no layout of finite bounds";
  return typed;
}

// Layouts from the values alone, worked out by hand: interval = the spread over 25 with its
// leading digit rounded up; lower = INT(vmin / interval) x interval with a 32-bit quotient
// truncated toward zero; upper = lower + 25 x interval, all in 32-bit arithmetic. Where that
// would leave a value with data outside the classes, the layout around the values takes its
// place (marked "around"): the multiple at or below vmin, and as many intervals as pass vmax.
TEST(Autoscale, LayoutsFromTheValues) {
  struct Case {
    const char* what;
    std::vector<float> values;
    float minimum, maximum, interval;
    int count;
  };
  const std::vector<Case> cases = {
      // 0 .. 100 by 4 would leave the 100s out (the maximum is exclusive): around, 26 intervals.
      {"0 to 100, around", {0.0f, 37.0f, 100.0f}, 0.0f, 104.0f, 4.0f, 36},
      {"3.7 to 258.2", {3.7f, 258.2f, ND}, 0.0f, 500.0f, 20.0f, 35},
      // -6 .. 44 by 2 would leave -7.3 out: around, from -8, 26 intervals to pass 42.7.
      {"-7.3 to 42.7, around", {42.7f, -7.3f}, -8.0f, 44.0f, 2.0f, 36},
      {"100 to 1000", {100.0f, 1000.0f}, 80.0f, 1080.0f, 40.0f, 35},
      // INT(-25.05) = -25 would start at -250: around, from -260 to 0.
      {"-250.5 to -3.2, around", {-3.2f, -250.5f, -100.0f}, -260.0f, 0.0f, 10.0f, 36},
      // A negative vmin on a multiple: -250 .. 0 holds -250 and -0.5.
      {"-250 to -0.5", {-0.5f, -250.0f}, -250.0f, 0.0f, 10.0f, 35},
      // Constant: interval twice the 32-bit 10^-7; 12 / 2e-7 is 6e7 in 32 bits, 6e7 x 2e-7
      // rounds to 12; 12 + 5e-6 rounds to 12 + 5 steps of 9.54e-7; 23.8 intervals + 10 classes.
      {"constant 12", {12.0f, 12.0f, ND}, 12.0f, 12.00000476837158203125f, 2.0000000233721948e-07f, 33},
      // Two cells of 1.0: the 32-bit quotient 1 / 2e-7 is 5,000,000 (a double one truncates to
      // 4,999,999), so the classes start at 1.0; 1 + 5e-6 rounds to 1 + 42 steps of 1.19e-7.
      {"constant 1", {1.0f, 1.0f}, 1.0f, 1.00000500679016113f, 2.0000000233721948e-07f, 35},
      {"constant -1", {-1.0f}, -1.0f, -0.99999499320983887f, 2.0000000233721948e-07f, 35},
      // 5e-6 is less than half a step of 200 (1.53e-5), so 200 + 25 intervals rounds to 200:
      // around, 39 intervals reach the next step; 76.3 intervals + 10 classes.
      {"constant 200, around", {200.0f}, 200.0f, 200.0000152587890625f, 2.0000000233721948e-07f, 86},
      // 1e6 / 2e-7 leaves the 32-bit integers: around, 156,250 intervals to the next step of
      // 0.0625, too many classes, so 25 of 0.01 (0.0625 / 25 = 0.0025, exponent truncated).
      {"constant 1e6, around", {1.0e6f}, 1.0e6f, 1000000.25f, 0.01f, 35},
      // No data at all: laid out as a constant 0, so nothing divides by zero.
      {"only NODATA", {ND, ND}, 0.0f, 5.0e-6f, 2.0000000233721948e-07f, 34},
  };
  for (const Case& c : cases) {
    const ClassLayout l = autoscaled(c.values);
    EXPECT_EQ(l.minimum, c.minimum) << c.what;
    EXPECT_EQ(l.maximum, c.maximum) << c.what;
    EXPECT_EQ(l.interval, c.interval) << c.what;
    EXPECT_EQ(l.count, c.count) << c.what;
  }
}

// Where the layout starts decides which classes the cells fill: two cells of 1.0 fill the
// first class, with no empty class below; the constant 12 fills class 3 (the bounds of classes
// 1 to 3 are all 12); the constant 1e6 fills class 4 of 0.01 (1e6 + 0.03 still rounds to 1e6).
TEST(Autoscale, ConstantGridsFillTheClassWhereTheirBoundsMeet) {
  struct Case {
    float value;
    std::size_t classes;
  };
  for (const Case& c : {Case{1.0f, 1}, Case{12.0f, 3}, Case{200.0f, 39}, Case{1.0e6f, 4}}) {
    const std::vector<float> v(2, c.value);
    const ClassLayout l = autoscaled(v);
    ClassCounter counter(l, ND);
    counter.add(v);
    const std::vector<ClassStats> s = counter.finish();
    ASSERT_EQ(s.size(), c.classes) << c.value;
    EXPECT_EQ(s.back().count, 2) << c.value;
    EXPECT_EQ(s.back().lower, c.value) << c.value;
  }
}

// Random ranges, large and small, positive and negative, constant or not: every value with
// data finds a class of the layout the autoscale leaves; 25 intervals (about 27 at most) unless
// 32-bit rounding needs more.
TEST(Autoscale, EveryValueWithDataLiesInsideTheLayout) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> mag(-6.0, 7.0), unit(-1.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    const float a = static_cast<float>(unit(rng) * std::pow(10.0, mag(rng)));
    const float b = i % 5 == 0 ? a : static_cast<float>(a + std::abs(unit(rng)) * std::pow(10.0, mag(rng)));
    const ValueRange r{std::min(a, b), std::max(a, b), true};
    ClassLayout l;
    ASSERT_TRUE(autoscale_layout(l, r, true)) << a << " " << b;
    ASSERT_GT(l.interval, 0.0f);
    ClassCounter counter(l, ND);
    counter.add(std::vector<float>{r.vmin, r.vmax});
    ASSERT_EQ(class_totals(counter.finish()).count, 2) << a << " " << b;
    const double intervals = (double(l.maximum) - double(l.minimum)) / double(l.interval);
    if (a != b && std::abs(r.vmax) < 1e3f * (r.vmax - r.vmin)) {
      ASSERT_GE(intervals, 24.9) << a << " " << b;
      ASSERT_LE(intervals, 27.1) << a << " " << b;
    }
  }
}

// The layout typed stays unless it is unusable or the autoscale is forced. Too many classes
// (more than 101) take one pass: d2 = (maximum - minimum) / 25, its leading digit rounded up
// with the exponent of its 32-bit logarithm truncated toward zero, the maximum 25 such
// intervals above the minimum, which stays.
TEST(Autoscale, TypedLayoutsAndThePassForTooManyClasses) {
  struct Case {
    const char* what;
    ClassLayout typed;
    bool forced;
    float minimum, maximum, interval;
    int count;
  };
  const std::vector<float> values = {3.7f, 258.2f};
  const std::vector<Case> cases = {
      {"kept", {-10.0f, 300.0f, 50.0f, 0}, false, -10.0f, 300.0f, 50.0f, 16},
      {"forced", {-10.0f, 300.0f, 50.0f, 0}, true, 0.0f, 500.0f, 20.0f, 35},
      {"minimum not below maximum", {10.0f, 10.0f, 1.0f, 0}, false, 0.0f, 500.0f, 20.0f, 35},
      {"interval zero", {0.0f, 300.0f, 0.0f, 0}, false, 0.0f, 500.0f, 20.0f, 35},
      {"interval negative", {0.0f, 300.0f, -5.0f, 0}, false, 0.0f, 500.0f, 20.0f, 35},
      {"91 intervals stay", {0.0f, 91.0f, 1.0f, 0}, false, 0.0f, 91.0f, 1.0f, 101},
      // 10 / 0.1 in double is 99.99..., so 109 classes; d2 = 0.4, exponent 0, mantissa 0.4:
      // interval 1, maximum 25.
      {"0..10 by 0.1", {0.0f, 10.0f, 0.1f, 0}, false, 0.0f, 25.0f, 1.0f, 35},
      // d2 = 40: exponent 1, mantissa 4.0 keeps its digit: interval 40, maximum 1000.
      {"0..1000 by 1", {0.0f, 1000.0f, 1.0f, 0}, false, 0.0f, 1000.0f, 40.0f, 35},
      // 164 classes; d2 = 3.08 rounds up to 4: 0 .. 100, where 77.5 lies inside.
      {"0..77 by 0.5", {0.0f, 77.0f, 0.5f, 0}, false, 0.0f, 100.0f, 4.0f, 35},
      {"0..92 by 1", {0.0f, 92.0f, 1.0f, 0}, false, 0.0f, 100.0f, 4.0f, 35},
      {"0..10.5 by 0.1", {0.0f, 10.5f, 0.1f, 0}, false, 0.0f, 25.0f, 1.0f, 35},
      // d2 = 0.02: exponent -1 (truncated, not -2), mantissa 0.2 becomes 1: interval 0.1;
      // 25 x 0.1 = 2.5, and 2.5 / 0.1 in double is 24.99..., so 34 classes.
      {"0..0.5 by 0.001", {0.0f, 0.5f, 0.001f, 0}, false, 0.0f, 2.5f, 0.1f, 34},
      // d2 = 40000.2: 4.00002 keeps the digit 4; maximum -5 + 1,000,000.
      {"-5..1e6 by 1", {-5.0f, 1.0e6f, 1.0f, 0}, false, -5.0f, 999995.0f, 40000.0f, 35},
      {"-50..50 by 0.5", {-50.0f, 50.0f, 0.5f, 0}, false, -50.0f, 50.0f, 4.0f, 35},
      // d2 = 4.00008: a mantissa within 0.0001 above 4 keeps it, so the maximum falls back
      // to 100, below the 100.002 typed.
      {"0..100.002 by 0.1", {0.0f, 100.002f, 0.1f, 0}, false, 0.0f, 100.0f, 4.0f, 35},
  };
  for (const Case& c : cases) {
    const ClassLayout l = autoscaled(values, c.typed, c.forced);
    EXPECT_EQ(l.minimum, c.minimum) << c.what;
    EXPECT_EQ(l.maximum, c.maximum) << c.what;
    EXPECT_EQ(l.interval, c.interval) << c.what;
    EXPECT_EQ(l.count, c.count) << c.what;
  }
}

// A layout made from the values with a lower bound beyond the largest 32-bit real cannot be
// made, whatever the values: the class count takes in every class, and the last one's lower
// bound is the largest. A typed layout is refused only for a maximum beyond it: of its classes
// beyond the largest real, only one that ends there can receive a value, and the bounds of
// the classes that did, as the table lists them, must then be finite.
TEST(Autoscale, LayoutsWithABoundBeyondTheLargestRealAreRefused) {
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    const char* what;
    std::vector<float> values;
    ClassLayout typed;
    bool made;
    bool listed_finite;  // when made: the bounds of the classes listed after counting
  } cases[] = {
      // 2e37 from -3.4e38, 35 classes: class 19 would start at 3.6e38.
      {"-3.4e38 and 1", {-3.4e38f, 1.0f}, {}, false, false},
      {"the smallest real and 1", {-kMax, 1.0f}, {}, false, false},
      // 4e36 from -1e38, 36 classes: the last starts at 4e37.
      {"-1e38 and 1", {-1.0e38f, 1.0f}, {}, true, true},
      // 1e37 from 3e38, 14 classes: 3.402e38 falls into class 5, which ends at 3.5e38.
      {"typed 3e38 .. the largest real", {3.402e38f}, {3.0e38f, kMax, 1.0e37f, 0}, true, false},
      // 1e37 from 0, 42 or more classes: from class 35 on they start beyond the largest real,
      // above the maximum 3.3e38; 5 falls into class 1.
      {"typed 0 .. 3.3e38", {5.0f}, {0.0f, 3.3e38f, 1.0e37f, 0}, true, true},
      // 1e37 from 0, at most 34 classes: the last starts at 3.3e38 at most.
      {"typed 0 .. 2.4e38", {5.0f}, {0.0f, 2.4e38f, 1.0e37f, 0}, true, true},
  };
  for (const Case& c : cases) {
    ClassLayout l = c.typed;
    EXPECT_EQ(autoscale_layout(l, valid_value_range(c.values, ND), false), c.made) << c.what;
    if (!c.made) continue;
    if (lays_out_automatically(c.typed, false)) {
      EXPECT_TRUE(std::isfinite(lower_bound(l, l.count))) << c.what;
    }
    ClassCounter counter(l, ND);
    counter.add(c.values);
    EXPECT_EQ(listed_bounds_finite(l, counter.finish().size()), c.listed_finite) << c.what;
  }
}

// 76.5, 77.5 and 10 with the layout 0 .. 77 by 0.5: the pass lays out 0 .. 100 by 4, so the
// last class line, 76 .. 80, holds both values above 76 and none is shown without its count.
TEST(Autoscale, ThePassForTooManyClassesCountsWhatItShows) {
  const std::vector<float> v = {76.5f, 77.5f, 10.0f};
  const ClassLayout l = autoscaled(v, ClassLayout{0.0f, 77.0f, 0.5f, 0});
  ClassCounter c(l, ND);
  c.add(v);
  const std::vector<ClassStats> s = c.finish();
  ASSERT_EQ(s.size(), 20u);
  EXPECT_EQ(s[2].lower, 8.0f);
  EXPECT_EQ(s[2].count, 1);
  EXPECT_EQ(s[19].lower, 76.0f);
  EXPECT_EQ(lower_bound(l, 21), 80.0f);
  EXPECT_EQ(s[19].count, 2);
  EXPECT_EQ(class_totals(s).count, 3);
}

// Random typed layouts with too many classes: the minimum stays, the interval is a whole
// leading digit times a power of ten, and the 25 classes span the typed range (short of it by
// at most the 0.0001 that a mantissa may lie above its digit).
TEST(Autoscale, ThePassForTooManyClassesSpansTheTypedRange) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> mag(-3.0, 5.0), unit(0.0, 1.0);
  int passes = 0;
  for (int i = 0; i < 5000; ++i) {
    ClassLayout typed;
    typed.minimum = static_cast<float>((unit(rng) - 0.5) * std::pow(10.0, mag(rng)));
    typed.maximum = typed.minimum + static_cast<float>((0.01 + unit(rng)) * std::pow(10.0, mag(rng) + 2.0));
    typed.interval = static_cast<float>((typed.maximum - typed.minimum) / (102.0 + 1000.0 * unit(rng)));
    if (!(typed.interval > 0.0f) || !(typed.minimum < typed.maximum) || class_count_of(typed) <= MAX_CLASS_COUNT)
      continue;
    ++passes;
    const ClassLayout l = autoscaled({0.0f}, typed);
    ASSERT_EQ(l.minimum, typed.minimum);
    ASSERT_LE(l.count, 36);
    ASSERT_GE(l.count, 34);
    const double e = std::floor(std::log10(double(l.interval)) + 1e-6);
    const double digit = double(l.interval) / std::pow(10.0, e);
    ASSERT_NEAR(digit, std::round(digit), 1e-5) << l.interval;
    const double span = double(l.maximum) - double(l.minimum), typed_span = double(typed.maximum) - double(typed.minimum);
    ASSERT_GE(span, typed_span * (1.0 - 1.1e-4)) << typed.minimum << " " << typed.maximum << " " << typed.interval;
    ASSERT_LE(span, typed_span * 10.1);
  }
  EXPECT_GT(passes, 4000);
}

// Class bounds in 32-bit operations: the product i x interval is rounded to 32 bits, then the
// minimum is added and the sum rounded. Worked out by hand from the 32-bit values of the
// operands; where rounding the exact sum once would give another value, the comment says so.
TEST(ClassBounds, WorkedOutIn32BitOperations) {
  struct Case {
    float minimum, interval;
    std::int64_t i;
    float bound;
  };
  const Case cases[] = {
      // 5 x 43.20000076 = 216.0000038 rounds to 216; 216 - 212.71000671 = 3.28999329 (exact).
      // Rounded once: 3.28999710.
      {-212.71f, 43.2f, 5, 3.28999328613281250f},
      // 22 x 57.18000031 = 1257.96000671 rounds to 1257.95996094 (steps of 2^-13);
      // minus 557.21002197 gives 700.74993896 (exact). Rounded once: 700.75.
      {-557.21f, 57.18f, 22, 700.74993896484375f},
      // The constant grid of 12: 2e-7 and 4e-7 are below half a step of 12 (4.77e-7), 6e-7
      // above it, so the bounds i = 0, 1, 2 are 12 and i = 3 one step higher.
      {12.0f, 2.0000000233721948e-07f, 0, 12.0f},
      {12.0f, 2.0000000233721948e-07f, 1, 12.0f},
      {12.0f, 2.0000000233721948e-07f, 2, 12.0f},
      {12.0f, 2.0000000233721948e-07f, 3, 12.000000953674316f},
      // 3 x 0.1 = 0.30000000447 rounds to 0.30000001192, the 32-bit 0.3.
      {0.0f, 0.1f, 3, 0.3f},
      {-10.0f, 20.0f, 6, 110.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(class_boundary(c.minimum, c.interval, c.i), c.bound) << c.minimum << " " << c.interval << " " << c.i;
    EXPECT_EQ(lower_bound(ClassLayout{c.minimum, 0.0f, c.interval, 40}, c.i + 1), c.bound);
  }
  // Counting takes the same bounds: 3.2899933 opens class 6, 3.2899930 still lies in class 5.
  ClassCounter counter(ClassLayout{-212.71f, 1774.49f, 43.2f, 55}, ND);
  counter.add(std::vector<float>{3.28999328613281250f, 3.28999304771423340f});
  const std::vector<ClassStats> s = counter.finish();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[4].count, 1);
  EXPECT_EQ(s[5].count, 1);
  EXPECT_EQ(s[5].lower, 3.28999328613281250f);
}

// Classes of 0..10 by 2 (15 classes): the class of each value, the values counted nowhere.
TEST(Counting, ValuesOnBoundariesBelowAboveAndNodata) {
  const ClassLayout layout{0.0f, 10.0f, 2.0f, 15};
  ClassCounter c(layout, ND);
  c.add(std::vector<float>{0.0f, 2.0f, 4.0f, 1.5f, 9.999f, 10.0f, -0.001f, 12.0f, ND, 3.99999f, NAN, INFINITY});
  const std::vector<ClassStats> s = c.finish();
  ASSERT_EQ(s.size(), 5u);  // trailing empty classes dropped
  const std::int64_t counts[5] = {2, 2, 1, 0, 1};
  const float lows[5] = {0, 2, 4, 6, 8}, mins[5] = {0.0f, 2.0f, 4.0f, 1.0e9f, 9.999f},
              maxs[5] = {1.5f, 3.99999f, 4.0f, -1.0e9f, 9.999f};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(s[k].lower, lows[k]) << k;
    EXPECT_EQ(s[k].count, counts[k]) << k;
    EXPECT_EQ(s[k].minimum, mins[k]) << k;
    EXPECT_EQ(s[k].maximum, maxs[k]) << k;
  }
  EXPECT_EQ(s[0].sum, 1.5);
  EXPECT_EQ(s[3].sum, 0.0);
}

// The extremes of a class, and of the totals, are those of the values counted, also above the
// start values 1.0e9 and -1.0e9; a class without cells shows the start values. Classes of 1e9
// from -5e9 (all bounds exact in 32 bits).
TEST(Counting, ExtremesOfTheValuesCountedBeyondTheStartValues) {
  const ClassLayout layout{-5.0e9f, 5.0e9f, 1.0e9f, 20};
  ClassCounter c(layout, ND);
  c.add(std::vector<float>{2.5e9f, -2.5e9f, 2.0e9f, -3.0e9f, 5.0e8f});
  const std::vector<ClassStats> s = c.finish();
  ASSERT_EQ(s.size(), 8u);
  struct Want {
    std::size_t k;  // 0-based
    std::int64_t count;
    float minimum, maximum;
  } want[] = {{2, 2, -3.0e9f, -2.5e9f}, {3, 0, 1.0e9f, -1.0e9f}, {5, 1, 5.0e8f, 5.0e8f}, {7, 2, 2.0e9f, 2.5e9f}};
  for (const Want& w : want) {
    EXPECT_EQ(s[w.k].count, w.count) << w.k;
    EXPECT_EQ(s[w.k].minimum, w.minimum) << w.k;
    EXPECT_EQ(s[w.k].maximum, w.maximum) << w.k;
  }
  struct Totals {
    std::vector<float> values;
    float minimum, maximum;
  } totals[] = {
      {{2.5e9f, -2.5e9f, 2.0e9f, -3.0e9f, 5.0e8f}, -3.0e9f, 2.5e9f},
      {{3.0e9f, 2.0e9f}, 2.0e9f, 3.0e9f},
      {{-2.0e9f, -4.0e9f}, -4.0e9f, -2.0e9f},
      {{ND}, 1.0e9f, -1.0e9f},  // no cell counted
  };
  for (const Totals& w : totals) {
    ClassCounter counter(layout, ND);
    counter.add(w.values);
    const ClassTotals t = class_totals(counter.finish());
    EXPECT_EQ(t.minimum, w.minimum) << w.values[0];
    EXPECT_EQ(t.maximum, w.maximum) << w.values[0];
  }
}

// A constant grid: the 32-bit bounds of classes 1 to 3 are all 12.0, so its cells go to class
// 3 and classes 1 and 2 stay empty.
TEST(Counting, ConstantGridFallsIntoTheLastOfTheEqualBounds) {
  const std::vector<float> v(7, 12.0f);
  const ClassLayout l = autoscaled(v);
  ClassCounter c(l, ND);
  c.add(v);
  const std::vector<ClassStats> s = c.finish();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].count, 0);
  EXPECT_EQ(s[1].count, 0);
  EXPECT_EQ(s[2].count, 7);
  EXPECT_EQ(s[2].lower, 12.0f);
}

// A layout whose class count is smaller than its range needs (an interval typed after the
// Autoscale): values of the last class and beyond are counted nowhere.
TEST(Counting, TheLastClassNeverReceivesAValue) {
  ClassCounter c(ClassLayout{0.0f, 100.0f, 10.0f, 3}, ND);
  c.add(std::vector<float>{5.0f, 15.0f, 25.0f, 95.0f});
  const std::vector<ClassStats> s = c.finish();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].count, 1);
  EXPECT_EQ(s[1].count, 1);
}

// The filter: a cell counts where minimum <= f < maximum; the filter's own NODATA is only a
// value like any other, and the primary NODATA never counts.
TEST(Counting, FilterRangeBoundsAndNodata) {
  const ClassLayout layout{0.0f, 10.0f, 1.0f, 20};
  const std::vector<float> v = {1.5f, 1.5f, 1.5f, 1.5f, ND, 1.5f};
  const std::vector<float> f = {1.0f, 3.0f, 2.999f, ND, 2.0f, 0.999f};
  struct Case {
    FilterRange range;
    std::int64_t counted;
  };
  const std::vector<Case> cases = {
      {{1.0f, 3.0f}, 2},         // on the lower bound counts, on the upper bound not
      {{-10000.0f, 0.0f}, 1},    // a range holding the filter's NODATA counts that cell
      {{-1e9f, 1e9f}, 5},        // everything but the primary NODATA
      {{3.0f, 3.0f}, 0},         // an empty range counts nothing
      {{0.0f, 0.0f}, 0},
  };
  for (const Case& c : cases) {
    ClassCounter counter(layout, ND);
    counter.add(v, f, c.range);
    const ClassTotals t = class_totals(counter.finish());
    EXPECT_EQ(t.count, c.counted) << c.range.minimum << " " << c.range.maximum;
  }
  ClassCounter none(layout, ND);
  none.add(v, f, {3.0f, 3.0f});
  EXPECT_TRUE(none.finish().empty());
}

// Counts are whole numbers and sums are added in double: beyond 2^24 cells neither stops
// growing.
TEST(Counting, SeventeenMillionCellsCountAndSumExactly) {
  const std::vector<float> ones(100000, 1.0f);
  ClassCounter c(ClassLayout{0.0f, 10.0f, 1.0f, 20}, ND);
  for (int i = 0; i < 170; ++i) c.add(ones);
  const std::vector<ClassStats> s = c.finish();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].count, 17000000);
  EXPECT_EQ(static_cast<float>(s[1].sum), 17000000.0f);
  const ClassTotals t = class_totals(s);
  EXPECT_EQ(t.count, 17000000);
  EXPECT_EQ(t.sum, 17000000.0f);
}

}  // namespace
}  // namespace hs::class_frequency
