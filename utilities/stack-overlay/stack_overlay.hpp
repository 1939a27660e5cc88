// Stack overlay: the cells where at least one of up to five grids takes a value in one of the
// value ranges given for that grid are marked 1.0; the summary counts the marked and the
// unmarked cells.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hs::stack_overlay {

inline constexpr int kMaxStackGrids = 5;
inline constexpr int kMaxThemeRanges = 5;

// A range holds From and not To. The pair (-999, 999) marks a class left empty.
struct ThemeRange {
  float from = -999.0f, to = 999.0f;
  bool operator==(const ThemeRange&) const = default;
};
inline constexpr ThemeRange kEmptyRange{-999.0f, 999.0f};
using GridRanges = std::array<ThemeRange, kMaxThemeRanges>;

// The number of the last class of a grid that is not empty; 0 when all are.
int theme_class_count(const GridRanges& ranges);

// The ranges a grid is tested with: its classes up to the last filled one, less the empty
// ones among them (an empty class before a filled one is no range).
std::vector<ThemeRange> tested_ranges(const GridRanges& ranges, int class_count);

// Classifies a run of cells of the grids in step. A cell is hit when the value of some grid,
// other than NODATA, lies in one of that grid's ranges: it gets 1.0. A cell not hit gets 0.0
// where grid 1 has data and stays NODATA where it has none.
void classify_stack_overlay(std::span<const std::span<const float>> grids,
                            std::span<const std::vector<ThemeRange>> ranges, float nodata, std::span<float> out);

struct StackCounts {
  std::int64_t classified = 0;    // cells of 1.0
  std::int64_t unclassified = 0;  // cells of 0.0
  void add(std::span<const float> cells);
};

// The seven lines of the summary in the log.
std::vector<std::string> stack_overlay_summary(const StackCounts& counts, float cellsize);

// Whether the summary's areas of up to `cells` cells of this size are finite 32-bit reals: the
// km2 of the marked and of the unmarked cells, and their sum.
bool areas_hold(float cellsize, std::int64_t cells);

}  // namespace hs::stack_overlay
