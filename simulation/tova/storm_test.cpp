#include "simulation/tova/storm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "framework/fields.hpp"

namespace hs::tova {
namespace {

Storm storm(float hours, int shape, float dt = 30.0f, float a = 40.0f, float n = 0.3f) {
  return make_storm({hours, a, n, shape, dt});
}

float sum(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0f); }

// The index (1-based) of each depth in descending order.
std::vector<int> descending_steps(const std::vector<float>& v) {
  std::vector<int> idx(v.size());
  std::iota(idx.begin(), idx.end(), 1);
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return v[a - 1] > v[b - 1]; });
  return idx;
}

TEST(Storm, ConstantSixHourStormFileAndLog) {
  Storm s = storm(6.0f, 1);
  EXPECT_EQ(s.duration, 360.0f);
  ASSERT_EQ(s.steps, 12);
  for (float p : s.depth) EXPECT_FLOAT_EQ(p, s.total_computed / 12);

  std::vector<std::string> file = precipitation_file_lines(s, 30.0f, {2026, 1, 2});
  ASSERT_EQ(file.size(), 14u);
  EXPECT_EQ(file[0], "     68.52 -  1  Costant Intensity ");
  EXPECT_EQ(file[1], "yr  m d  h m s   Rainfall");
  EXPECT_EQ(file[2], "20260102 003000      5.71");
  EXPECT_EQ(file[3], "20260102 010000      5.71");
  EXPECT_EQ(file[13], "20260102 060000      5.71");

  EXPECT_EQ(precipitation_log_lines(s), (std::vector<std::string>{
                                            " " + std::string(60, '*') + " Precipitation Log",
                                            " Hyetograph Shape             _     1",
                                            " Hyetograph Type              _  Costant Intensity ",
                                            " Number of time steps         _    12",
                                            " Precipitation Duration  (hrs)_     6.000",
                                            " Precipitation Duration(hh:mm)_    06:00",
                                            " Real Asymmetric Advance      _     0.000",
                                            " Real Asymmetric Advance (hrs)_     0.000",
                                            " Real Asymmetric Adv.  (hh:mm)_    00:00",
                                            " Total Computed    Precip.(mm)_    68.471",
                                            " Total Distributed Precip.(mm)_    68.471",
                                            " Total Summed      Precip.(mm)_    68.471",
                                            " Total Written     Precip.(mm)_    68.520",
                                        }));
}

TEST(Storm, DurationRoundsToWholeSteps) {
  struct Case { float hours, dt; float D; long long N; } cases[] = {
      {1.3f, 30, 90, 3}, {1.2f, 30, 60, 2}, {1.25f, 30, 90, 3}, {0.26f, 30, 30, 1}, {2.0f, 7.5f, 120, 16},
  };
  for (const Case& c : cases) {
    Storm s = storm(c.hours, 1, c.dt);
    EXPECT_EQ(s.duration, c.D) << c.hours;
    EXPECT_EQ(s.steps, c.N) << c.hours;
  }
}

TEST(Storm, ProfilesPeakWhereTheyShould) {
  // Triangular, N = 12: peak step kp = 6, advance 5.5 steps.
  Storm t = storm(6.0f, 3);
  EXPECT_EQ(descending_steps(t.depth)[0], 6);
  EXPECT_EQ(t.advance, 5.5f * 30);
  EXPECT_NEAR(sum(t.depth), t.total_computed, 1e-3);
  // Alternating blocks: N = 5 places the blocks at 3, 2, 4, 1, 5; N = 4 at 2, 1, 3, 4.
  Storm b5 = storm(2.5f, 4);
  EXPECT_EQ(descending_steps(b5.depth), (std::vector<int>{3, 2, 4, 1, 5}));
  EXPECT_EQ(b5.advance, 2.5f * 30);
  Storm b4 = storm(2.0f, 4);
  EXPECT_EQ(descending_steps(b4.depth), (std::vector<int>{2, 1, 3, 4}));
  // The blocks are the increments of a t^n, rescaled to the total.
  EXPECT_NEAR(b4.depth[1], 40.0 * std::pow(0.5, 0.3) * b4.total_computed / b4.distributed, 1e-4);
  // Wallingford, N = 7: symmetric about step 4; N = 8: step 8 takes the exponent index -1.
  Storm w7 = storm(3.5f, 2);
  EXPECT_EQ(w7.advance, 3.5f * 30);
  for (int p = 1; p <= 3; ++p) EXPECT_FLOAT_EQ(w7.depth[p - 1], w7.depth[7 - p]);
  EXPECT_NEAR(w7.depth[3] / w7.depth[0], (std::exp(1.3) + 0.35) / (std::exp(-4.2) + 0.35), 1e-4);
  Storm w8 = storm(4.0f, 2);
  EXPECT_FLOAT_EQ(w8.depth[6], w8.depth[0]);
  EXPECT_NEAR(w8.depth[7] / w8.depth[0], (std::exp(-11.0 / 6 - 4.2) + 0.35) / (std::exp(-4.2) + 0.35), 1e-5);
  // Every profile but the constant one is rescaled to the computed total.
  for (Storm* s : {&t, &b5, &b4, &w7, &w8}) EXPECT_NEAR(s->summed, s->total_computed, 2e-4 * s->total_computed);
}

TEST(Storm, InstantaneousIntensityIsSymmetricAboutItsCentre) {
  Storm s = storm(1.0f, 5, 1.0f);  // one-minute steps: each step is one minute
  ASSERT_EQ(s.steps, 60);
  EXPECT_EQ(s.advance, 29.5f);
  for (int j = 1; j < 30; ++j) EXPECT_FLOAT_EQ(s.depth[j - 1], s.depth[60 - j - 1]) << j;
  EXPECT_LT(s.depth[59], s.depth[0]);  // minute 60 adds one more, smaller depth
  EXPECT_EQ(descending_steps(s.depth)[0], 30);
  EXPECT_NEAR(s.summed, s.total_computed, 1e-3);
  // The log reports the advance as a share of the duration and as hh:mm.
  std::vector<std::string> log = precipitation_log_lines(s);
  EXPECT_EQ(log[6], " Real Asymmetric Advance      _     0.492");
  EXPECT_EQ(log[8], " Real Asymmetric Adv.  (hh:mm)_    00:29");
  EXPECT_EQ(log[2], " Hyetograph Type              _  Istant. Intensity ");
}

TEST(Storm, InstantaneousStepOfFractionalMinutesLosesNoRain) {
  // A 7.5-minute step: step 1 holds minutes 1-7, step 2 minutes 8-15, step 3 16-22 ...
  Storm whole = storm(1.0f, 5, 1.0f);
  Storm s = storm(1.0f, 5, 7.5f);
  ASSERT_EQ(s.steps, 8);
  auto minutes = [&](int from, int to) {
    float p = 0.0f;
    for (int m = from; m <= to; ++m) p += whole.depth[m - 1];
    return p;
  };
  EXPECT_FLOAT_EQ(s.depth[0], minutes(1, 7));
  EXPECT_FLOAT_EQ(s.depth[1], minutes(8, 15));
  EXPECT_FLOAT_EQ(s.depth[2], minutes(16, 22));
  EXPECT_NEAR(s.summed, s.total_computed, 1e-3);
  // A step shorter than a minute: still all the rain.
  Storm fine = storm(0.5f, 5, 0.5f);
  EXPECT_NEAR(fine.summed, fine.total_computed, 1e-3);
}

TEST(Storm, ShapeCodesOutsideOneToFiveRunAProfile) {
  Storm s12 = storm(4.0f, 12);
  Storm s2 = storm(4.0f, 2);
  EXPECT_EQ(s12.depth, s2.depth);
  EXPECT_EQ(precipitation_file_lines(s12, 30, {2026, 1, 2})[0].substr(10), " - 12  Walligford non-dim");
  Storm s9 = storm(4.0f, 9);
  EXPECT_EQ(s9.depth, storm(4.0f, 1).depth);
  EXPECT_EQ(profile_name(9), "  Costant Intensity ");
}

TEST(Storm, ShortAndEmptyStormsGiveNumbersOrAClearStop) {
  // Wallingford with one or two steps: no bell to draw, the rain falls evenly.
  for (float hours : {0.5f, 1.0f}) {
    Storm s = storm(hours, 2);
    for (float p : s.depth) EXPECT_TRUE(std::isfinite(p));
    EXPECT_NEAR(s.summed, s.total_computed, 1e-4);
  }
  // No rain at all (a = 0): zeros, never NaN.
  for (int shape = 1; shape <= 5; ++shape) {
    Storm s = storm(2.0f, shape, 30, 0.0f);
    for (float p : s.depth) EXPECT_EQ(p, 0.0f) << shape;
    for (const std::string& l : precipitation_log_lines(s)) EXPECT_EQ(l.find("NaN"), std::string::npos) << l;
  }
  // A duration that rounds to no step, and a step of 0: clear stops.
  try {
    storm(0.2f, 1);
    FAIL();
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.kind, StopKind::Error);
    EXPECT_NE(stop.text.find("rounds to no input time step"), std::string::npos) << stop.text;
  }
  EXPECT_THROW(storm(6.0f, 1, 0.0f), Stop);
  EXPECT_THROW(storm(6.0f, 1, -30.0f), Stop);
}

// A storm whose depths its file cannot hold as numbers (beyond 32-bit reals or the F10.2 column
// a later run reads back as its rain), whose steps no series holds, or whose minutes no 32-bit
// real holds stops with a text that names it, before any of its values becomes an integer.
TEST(Storm, StormsBeyondTheirDepthsSeriesOrMinutesStop) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case { StormRequest request; const char* text; } cases[] = {
      {{6.0f, 3e38f, 0.3f, 1, 30.0f},
       "Storm depth of step 1 is out of the 32-bit reals, beyond its field (from -999999.94 to 9999999.00): h = a t^n with a = "
       "3E+38 and n = 0.3 gives no storm its files can hold"},
      {{6.0f, 40.0f, 60.0f, 1, 30.0f}, "with a = 40. and n = 60. gives no storm its files can hold"},
      {{6.0f, 40.0f, 60.0f, 5, 30.0f}, "gives no storm its files can hold"},
      {{6.0f, 40.0f, 0.3f, 1, 1e-30f},
       "The run needs 3.6E+32 steps for the storm of 6.00 hours in steps of 1E-30 minutes"},
      {{inf, 40.0f, 0.3f, 1, 30.0f}, "steps for the storm"},
      {{-3e38f, 40.0f, 0.3f, 1, 30.0f}, "rounds to no input time step"},
      // Two steps of 3E+38 minutes: more minutes than a 32-bit real holds, before and after the
      // duration is rounded to whole steps (3.3E+38 minutes round up to two steps of 2E+38).
      {{1e37f, 40.0f, 0.3f, 1, 3e38f},
       "The storm of 1E+37 hours in steps of 3E+38 minutes lasts more minutes than a 32-bit real holds"},
      {{5.5e36f, 40.0f, 0.3f, 1, 2e38f}, "lasts more minutes than a 32-bit real holds"},
      // Depths just beyond the highest and the lowest that F10.2 writes (one step of half an hour,
      // n = 0: the depth is a).
      {{0.5f, 1.0e7f, 0.0f, 1, 30.0f}, "Storm depth of step 1 is 1E+07 mm"},
      {{0.5f, -1.0e6f, 0.0f, 1, 30.0f}, "Storm depth of step 1 is -1E+06 mm"},
  };
  for (const Case& c : cases) {
    try {
      make_storm(c.request);
      ADD_FAILURE() << c.text;
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.kind, StopKind::Error);
      EXPECT_NE(stop.text.find(c.text), std::string::npos) << stop.text;
    }
  }
  // The bounds the depth text names are depths the file holds.
  for (float depth : {9999999.0f, -999999.9375f}) {
    Storm s = storm(0.5f, 1, 30.0f, depth, 0.0f);
    ASSERT_EQ(s.steps, 1);
    EXPECT_EQ(s.depth[0], depth);
    EXPECT_EQ(precipitation_file_lines(s, 30.0f, {2026, 1, 2})[2].substr(15), depth > 0 ? "9999999.00" : "-999999.94");
  }
}

// Hours, step counts and shape codes too wide for their fields are only shown: the storm runs
// and the fields show asterisks (I3.2 hours from 1000 on, the log's I6 count from a million
// steps, the file's I3 code from 1000 or below -99). The reader skips the time columns.
TEST(Storm, StormsBeyondTheirTimeCountAndShapeFieldsRunWithAsterisks) {
  for (float hours : {1000.0f, 999.99f}) {  // 999.99 hours round up to 1000 in half-hour steps
    Storm s = storm(hours, 1);
    ASSERT_EQ(s.steps, 2000) << hours;
    const std::vector<std::string> file = precipitation_file_lines(s, 30.0f, {2026, 1, 2});
    ASSERT_EQ(file.size(), 2002u);
    // 40 * 1000^0.3 / 2000 = 0.159 mm per step.
    EXPECT_EQ(file[2000], "202601029993000      0.16");
    EXPECT_EQ(file[2001], "20260102***0000      0.16");
    const std::vector<std::string> log = precipitation_log_lines(s);
    EXPECT_EQ(log[4], " Precipitation Duration  (hrs)_  1000.000");
    EXPECT_EQ(log[5], " Precipitation Duration(hh:mm)_   ***:00");
  }
  // A million steps and more: 10 hours in steps of 0.0005 minutes.
  EXPECT_EQ(precipitation_log_lines(storm(10.0f, 1, 0.0005f))[3], " Number of time steps         _******");
  // Codes beyond I3 run the constant profile, as every code outside 1..5 and 11..15 does.
  for (int shape : {1000, -100}) {
    Storm s = storm(6.0f, shape);
    EXPECT_EQ(s.depth, storm(6.0f, 1).depth) << shape;
    EXPECT_EQ(precipitation_file_lines(s, 30.0f, {2026, 1, 2})[0], "     68.52 -***  Costant Intensity ") << shape;
    EXPECT_EQ(precipitation_log_lines(s)[1], " Hyetograph Shape             _" + fmt_i(shape, 6)) << shape;
  }
  // A storm whose minutes no integer holds: 3E+36 hours round up to one step of 2E+38 minutes
  // (199999993605713849301312521538346418176 as a 32-bit real, 16 minutes past a whole hour).
  Storm huge = storm(3e36f, 1, 2e38f, 0.0f);
  ASSERT_EQ(huge.steps, 1);
  EXPECT_EQ(precipitation_file_lines(huge, 2e38f, {2026, 1, 2})[2], "20260102***1600      0.00");
  EXPECT_EQ(precipitation_log_lines(huge)[4], " Precipitation Duration  (hrs)_**********");
  EXPECT_EQ(precipitation_log_lines(huge)[5], " Precipitation Duration(hh:mm)_   ***:16");
  // The longest and the extreme codes of the earlier fields still write as before.
  Storm longest = storm(999.5f, 999);
  EXPECT_EQ(longest.steps, 1999);
  EXPECT_EQ(precipitation_file_lines(longest, 30, {2026, 1, 2}).back().substr(8, 7), "9993000");
  EXPECT_EQ(precipitation_log_lines(longest)[5], " Precipitation Duration(hh:mm)_   999:30");
  EXPECT_EQ(storm(6.0f, -99).steps, 12);
}

TEST(Storm, WrittenTotalAddsTheDepthsAsTheFileShowsThem) {
  Storm s = storm(6.0f, 3);
  double written = 0;
  for (float p : s.depth) written += std::round(100.0 * p) / 100.0;
  EXPECT_NEAR(s.written, written, 1e-4);
  std::vector<std::string> file = precipitation_file_lines(s, 30, {2026, 1, 2});
  EXPECT_EQ(file[0].substr(0, 10), fmt_f(s.written, 10, 2));
  EXPECT_EQ(file[7].substr(15), fmt_f(s.depth[5], 10, 2));
}

}  // namespace
}  // namespace hs::tova
