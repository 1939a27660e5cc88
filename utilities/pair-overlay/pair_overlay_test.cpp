// The computing core of pair-overlay: rule matching, the rows in use, the class list and the
// class table.
#include "utilities/pair-overlay/pair_overlay.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace hs::pair_overlay {
namespace {

// NODATA for every case that passes none of its own.
constexpr float ND = -9999.0f;

// Classifies a single cell pair by wrapping each value in a one-element span, so each table row
// below tests one cell.
float classify_one(float t, float u, const std::vector<OverlayRule>& rules, float nodata = ND) {
  // Starts at 123, a value no case expects, so a cell the classifier failed to write would fail
  // the test.
  float out = 123.0f;
  classify_pair_overlay(std::span(&t, 1), std::span(&u, 1), rules, nodata, std::span(&out, 1));
  return out;
}

TEST(ClassifyPairOverlay, RulesOnOneCell) {
  // Rules read value, then the grid 1 range, then the grid 2 range: a gives 1 on [0,10) for both
  // grids, b gives 2 on [5,20), so they overlap on [5,10).
  const OverlayRule a{1, 0, 10, 0, 10}, b{2, 5, 20, 5, 20};
  const struct {
    const char* what;
    float t, u;
    std::vector<OverlayRule> rules;
    float want;
  } cases[] = {
      {"inside both ranges", 3, 4, {a}, 1},
      {"lower bounds are in", 0, 0, {a}, 1},
      {"upper bound of grid 1 is out", 10, 4, {a}, ND},
      {"upper bound of grid 2 is out", 4, 10, {a}, ND},
      {"just below both upper bounds", 9.999f, 9.999f, {a}, 1},
      {"overlap: the lower row wins", 7, 7, {a, b}, 1},
      {"overlap, other order", 7, 7, {b, a}, 2},
      {"only the second matches", 15, 15, {a, b}, 2},
      {"no rule matches", 30, 30, {a, b}, ND},
      {"From = To never matches", 5, 5, {{4, 5, 5, 0, 10}}, ND},
      {"From > To never matches", 5, 5, {{4, 0, 10, 9, 1}}, ND},
      {"a row of zeros never matches", 0, 0, {{0, 0, 0, 0, 0}}, ND},
      {"NODATA on grid 1", ND, 5, {{4, -1e6f, 1e6f, -1e6f, 1e6f}}, ND},
      {"NODATA on grid 2", 5, ND, {{4, -1e6f, 1e6f, -1e6f, 1e6f}}, ND},
      {"no rules", 5, 5, {}, ND},
      {"a rule may give NODATA itself", 5, 5, {{ND, 0, 10, 0, 10}, a}, ND},
      {"NaN on a grid matches no range", std::bit_cast<float>(0x7fc00000u), 5, {{4, -1e6f, 1e6f, -1e6f, 1e6f}}, ND},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_one(c.t, c.u, c.rules), c.want) << c.what;
}

// A NODATA of 0: the cells holding 0 are missing, whatever the rules say.
TEST(ClassifyPairOverlay, NodataIsTestedBeforeTheRules) {
  // 0 lies in the rule's grid 1 range [-1,1) yet comes out as the NODATA 0, while 0.5 in the same
  // range gets 7.
  EXPECT_EQ(classify_one(0.0f, 5.0f, {{7, -1, 1, 0, 10}}, 0.0f), 0.0f);
  EXPECT_EQ(classify_one(0.5f, 5.0f, {{7, -1, 1, 0, 10}}, 0.0f), 7.0f);
}

TEST(OverlayRuleCount, TrailingDefaultRowsAreDropped) {
  RuleTable rules{};
  EXPECT_EQ(overlay_rule_count(rules), 16);  // rows of zeros are not the default row
  // Filling every row with the default leaves nothing to count, since all rows are then trailing
  // defaults.
  rules.fill(kDefaultOverlayRule);
  EXPECT_EQ(overlay_rule_count(rules), 0);
  // Index 4 is now the last non-default row, so the count is its index plus one.
  rules[4] = {1, 0, 1, 0, 1};
  EXPECT_EQ(overlay_rule_count(rules), 5);  // rows 1 to 4 stay: a non-default row follows them
  // A last row that differs from the default only by a tiny step in to2 still counts, so rows are
  // compared exactly.
  rules[15].to2 = 0.1000001f;
  EXPECT_EQ(overlay_rule_count(rules), 16);
  EXPECT_EQ(kDefaultOverlayRule.to1, 0.1f);
}

TEST(OverlayClassList, CountsInScanOrderAndSortsAscending) {
  OverlayClassList list;
  // Trace: a adds 5 three times and 1 and 3 once each; b adds 1 twice and 7 once; the NODATA cells
  // add nothing, giving 1:3, 3:1, 5:3, 7:1.
  const std::vector<float> a = {5, 5, ND, 1, 5, 3}, b = {1, 1, ND, 7};
  list.add(a, ND);
  list.add(b, ND);
  const std::vector<OverlayClass> got = list.ascending();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].value, 1.0f);
  EXPECT_EQ(got[0].count, 3);
  EXPECT_EQ(got[1].value, 3.0f);
  EXPECT_EQ(got[2].value, 5.0f);
  EXPECT_EQ(got[2].count, 3);
  EXPECT_EQ(got[3].value, 7.0f);
}

// 0.0 and -0.0 are one value; the class keeps the one met first.
TEST(OverlayClassList, SignedZerosMakeOneClass) {
  // Each pass starts from the opposite zero, checking that the sign of the first cell is kept and
  // all three cells count.
  for (float first : {0.0f, -0.0f}) {
    OverlayClassList list;
    const std::vector<float> cells = {first, -first, first};
    list.add(cells, ND);
    const std::vector<OverlayClass> got = list.ascending();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::signbit(got[0].value), std::signbit(first));
    EXPECT_EQ(got[0].count, 3);
  }
}

TEST(OverlayClassTable, ExactLines) {
  const std::string dashes(30, '-');
  const std::string head = "     class frequency area(km2)";
  // Worked numbers: 1234 cells of 25 m cover 1234 × 625 m² = 0.771250 km²; classes 1×3 and 5×1
  // give the mean (3 + 5) / 4 = 2.
  const struct {
    const char* what;
    std::vector<OverlayClass> classes;
    float cellsize;
    std::vector<std::string> rows;  // class lines, then the totals line
  } cases[] = {
      {"one class of 1234 cells of 25 m", {{3.0f, 1234}}, 25.0f,
       {"  3.000000      1234  0.771250", "  3.000000      1234  0.771250"}},
      {"the mean is weighted by the counts", {{1.0f, 3}, {5.0f, 1}}, 10.0f,
       {"  1.000000         3  0.000300", "  5.000000         1  0.000100", "  2.000000         4  0.000400"}},
      {"no class", {}, 30.0f, {"  0.000000         0  0.000000"}},
      {"layouts follow the size of each value", {{-999.5f, 2}, {123.4f, 1}, {250000.0f, 1}, {12345678.0f, 1}},
       1000.0f,
       {" -999.5000         2  2.000000", "  123.4000         1  1.000000", "  250000.0         1  1.000000",
        "0.1235E+08         1  1.000000", "  2518760.         5  5.000000"}},
      {"an area beyond 32 bits", {{2.0f, 4}}, 1e30f,
       {"  2.000000         4**********", "  2.000000         4**********"}},
      {"a large negative value in exponent form", {{-12345678.0f, 1}}, 1.0f,
       {"-.1235E+08         1  0.000001", "-.1235E+08         1  0.000001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Expected layout: dashes, heading, dashes, each class line, dashes, then the totals line
    // last; a case with no class gets only the totals.
    std::vector<std::string> want = {dashes, head, dashes};
    want.insert(want.end(), c.rows.begin(), c.rows.end() - 1);
    want.push_back(dashes);
    want.push_back(c.rows.back());
    EXPECT_EQ(overlay_class_table(c.classes, c.cellsize), want);
  }
}

}  // namespace
}  // namespace hs::pair_overlay
