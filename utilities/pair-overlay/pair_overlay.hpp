// Pair overlay: two grids of one geometry combined, cell by cell, through a table of at most
// 16 rules into a class grid, and the class table of that grid (distinct values with their
// cell counts and areas, then the count-weighted mean).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hs::pair_overlay {

inline constexpr int kMaxOverlayRules = 16;

// A rule gives Value to the cells whose grid-1 value t and grid-2 value u satisfy
// from1 <= t < to1 and from2 <= u < to2 (each range holds its lower bound, not its upper).
struct OverlayRule {
  float value = 0.0f, from1 = 0.0f, to1 = 0.0f, from2 = 0.0f, to2 = 0.0f;
  bool operator==(const OverlayRule&) const = default;
};
using RuleTable = std::array<OverlayRule, kMaxOverlayRules>;

// The row an untouched dialog row holds (To = From + 0.1 in 32 bits).
inline constexpr OverlayRule kDefaultOverlayRule{0.0f, 0.0f, 0.1f, 0.0f, 0.1f};

// The rows in use: 16 less the trailing rows, counted from row 16 down, that equal the
// untouched default row exactly. A default row followed by a different row stays in use.
int overlay_rule_count(const RuleTable& rules);

// Classifies a run of cells. A cell where either grid holds NODATA stays NODATA; otherwise
// it takes the Value of the first rule that matches, or NODATA when none does. Cells are
// independent, so any block of cells may be classified on its own.
void classify_pair_overlay(std::span<const float> grid1, std::span<const float> grid2,
                           std::span<const OverlayRule> rules, float nodata, std::span<float> out);

struct OverlayClass {
  float value;
  std::int64_t count;
};

// The distinct non-NODATA values of a class grid and their counts, collected in scan order;
// blocks are added in the order of the grid. Two values that compare equal (0.0 and -0.0)
// make one class, which keeps the value met first.
class OverlayClassList {
 public:
  void add(std::span<const float> cells, float nodata);
  // The classes by ascending value.
  std::vector<OverlayClass> ascending() const;

 private:
  std::vector<OverlayClass> classes_;
  std::size_t last_ = 0;  // the class of the cell before: neighbouring cells mostly share one
};

// The class table of the log, one text per line: the heading, a line per class (value, cell
// count, area in km2), the totals line (mean weighted by the counts, cells, area).
std::vector<std::string> overlay_class_table(const std::vector<OverlayClass>& ascending, float cellsize);

// Whether the table's areas of up to `cells` cells of this size are finite 32-bit reals: the
// km2 of one cell and those of every class and of the total, which grow with their counts.
bool areas_hold(float cellsize, std::int64_t cells);

}  // namespace hs::pair_overlay
