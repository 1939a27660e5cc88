// The computing core of stack-overlay: the ranges tested, the marking of cells and the summary.
#include "utilities/stack-overlay/stack_overlay.hpp"

#include <gtest/gtest.h>

namespace hs::stack_overlay {
namespace {

// Table-driven tests cover four things: how class slots become tested ranges, how one cell is
// marked across a stack of grids, the layout of the summary lines, and how StackCounts tallies
// output cells. classify_one runs the real classifier on a single cell by turning each value into
// a one-cell grid. Most cases use ND as NODATA. The tests show that a cell gets 1 when any grid
// hits a range. If no grid hits, it gets 0 when grid 1 has data and NODATA when it does not.
constexpr float ND = -9999.0f;
const ThemeRange E = kEmptyRange;

TEST(TestedRanges, EmptyClassesAreNoRanges) {
  const struct {
    const char* what;
    GridRanges ranges;
    int count;
    std::vector<ThemeRange> tested;
  } cases[] = {
      {"all empty", {E, E, E, E, E}, 0, {}},
      {"first only", {{{1, 2}, E, E, E, E}}, 1, {{1, 2}}},
      {"an empty class before a filled one", {{{1, 2}, E, {5, 6}, E, E}}, 3, {{1, 2}, {5, 6}}},
      {"only the last", {{E, E, E, E, {5, 6}}}, 5, {{5, 6}}},
      {"half empty pairs are ranges", {{{-999, 5}, {0, 999}, E, E, E}}, 2, {{-999, 5}, {0, 999}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The count runs up to the last filled slot rather than counting filled slots: filled slots 1
    // and 3 give 3, and a lone fifth slot gives 5.
    EXPECT_EQ(theme_class_count(c.ranges), c.count);
    EXPECT_EQ(tested_ranges(c.ranges, c.count), c.tested);
  }
}

float classify_one(std::vector<float> values, const std::vector<std::vector<ThemeRange>>& ranges, float nodata = ND) {
  std::vector<std::vector<float>> columns;
  for (float v : values) columns.push_back({v});
  std::vector<std::span<const float>> grids(columns.begin(), columns.end());
  // The start value differs from 0, 1 and ND, so if the call left the cell unwritten, every case
  // would fail.
  float out = 123.0f;
  classify_stack_overlay(grids, ranges, nodata, std::span(&out, 1));
  return out;
}

TEST(ClassifyStackOverlay, OneCellOfSeveralGrids) {
  // r12 covers [1, 2): From is inside and To is outside, as the cases with 1 and 2 show.
  const std::vector<ThemeRange> r12{{1, 2}}, none{};
  const struct {
    const char* what;
    std::vector<float> values;
    std::vector<std::vector<ThemeRange>> ranges;
    float want;
  } cases[] = {
      {"hit on grid 1", {1.5f}, {r12}, 1},
      {"From is in", {1}, {r12}, 1},
      {"To is out", {2}, {r12}, 0},
      {"no hit, grid 1 has data", {5, 5}, {r12, r12}, 0},
      {"hit on grid 2 where grid 1 has none", {ND, 1}, {r12, r12}, 1},
      {"no hit and no data on grid 1", {ND, 5, 5}, {r12, r12, r12}, ND},
      {"NODATA on grid 2 plays no part", {5, ND}, {r12, r12}, 0},
      {"hit on grid 5 alone", {0, 0, 0, 0, 1}, {none, none, none, none, r12}, 1},
      {"grid without ranges never hits", {1.5f}, {none}, 0},
      // A grid's NODATA is no value: a range that holds it does not mark the cell.
      {"range holding NODATA on grid 1", {ND}, {{{-10000, 0}}}, ND},
      {"range holding NODATA on grid 2", {7, ND}, {none, {{-10000, 0}}}, 0},
      {"NODATA 0 inside a range", {0}, {{{-1, 1}}}, 0.0f},  // stays NODATA, which is 0 here
  };
  for (const auto& c : cases) {
    // Only the last case uses NODATA 0, picked out by its label, so its value 0 inside [-1, 1)
    // stays NODATA instead of hitting.
    const float nodata = std::string(c.what) == "NODATA 0 inside a range" ? 0.0f : ND;
    EXPECT_EQ(classify_one(c.values, c.ranges, nodata), c.want) << c.what;
  }
}

TEST(StackOverlaySummary, ExactLines) {
  const std::string dashes(60, '-');
  // 3 x 2 cells of 10 m: 0.0004 and 0.0002 km2 show as 0.000, their sum 0.0006 as 0.001.
  EXPECT_EQ(stack_overlay_summary({4, 2}, 10.0f),
            (std::vector<std::string>{
                dashes,
                "                                         frequency area(km2)",
                dashes,
                " Number of   Classified Pixels                   4     0.000",
                " Number of Unclassified Pixels                   2     0.000",
                dashes,
                "                                                 6     0.001",
            }));
  // A 30 m cell is 0.0009 km2, so 16000000 cells give 14400 km2, and the columns still line up.
  const std::vector<std::string> big = stack_overlay_summary({16000000, 0}, 30.0f);
  EXPECT_EQ(big[3], " Number of   Classified Pixels            16000000 14400.000");
  EXPECT_EQ(big[6], "                                          16000000 14400.000");
}

TEST(StackCounts, OnesAndZerosOnly) {
  StackCounts counts;
  const std::vector<float> a = {1, 0, ND, 1, -0.0f}, b = {0.5f, 1};
  counts.add(a);
  counts.add(b);
  // add counts only exact 1 and 0, and -0.0f compares equal to 0. From a the tally is two 1s and
  // two 0s, and from b one 1, giving 3 and 2. ND and 0.5 are skipped.
  EXPECT_EQ(counts.classified, 3);
  EXPECT_EQ(counts.unclassified, 2);
}

}  // namespace
}  // namespace hs::stack_overlay
