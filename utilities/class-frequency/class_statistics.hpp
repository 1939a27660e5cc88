// Class layout and class statistics of a grid: the values divided into classes of equal
// width, with the number, sum, smallest and largest value of the cells in each class,
// optionally only where a filter grid lies in a given range.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hs::class_frequency {

inline constexpr int AUTOSCALE_CLASS_COUNT = 25;
inline constexpr int MAX_CLASS_COUNT = 101;

// Class k (1-based) covers lower_bound(k) <= v < lower_bound(k + 1); only values below the
// class maximum are counted. `count` is the number of classes, set by the autoscale; it
// exceeds the intervals between minimum and maximum by 10, so rounding never leaves a
// counted value without a class.
struct ClassLayout {
  float minimum = 0.0f;
  float maximum = 0.0f;
  float interval = 0.0f;
  std::int32_t count = 0;
};

// The smallest and largest finite value that differs from NODATA; `any` false when there is
// none.
struct ValueRange {
  float vmin = 0.0f, vmax = 0.0f;
  bool any = false;
};
ValueRange valid_value_range(std::span<const float> values, float nodata);
// The range of two parts of one grid.
ValueRange merged(const ValueRange& a, const ValueRange& b);

// The automatic layout of about 25 classes. The interval: the spread divided by 25, its
// leading digit rounded up to a whole digit (a mantissa within about 0.0001 above a digit
// keeps it). The classes: 25 intervals from vmin's multiple of the interval on the side of
// zero, worked out in 32-bit arithmetic, wherever these hold every value with data. Where
// they would leave one out (a negative vmin that is not a multiple, a vmax at or beyond their
// end, bounds that 32-bit rounding merges), a layout around the values instead: the lower
// bound a multiple of the interval at or below vmin, and as many whole intervals (at least 25)
// as reach past vmax. A grid without data is laid out as a constant grid of 0. Where the
// values leave no room for a layout below the largest 32-bit real (values at or near
// +-3.4028235e38), its bounds are not finite.
//
// The layout the autoscale leaves: the automatic one when forced or when the layout in
// force is unusable (minimum not below maximum, interval not positive), else the layout in
// force; then the class count, and, when that exceeds MAX_CLASS_COUNT, one pass that lays
// out 25 classes of a wider interval from the same minimum: the spread over 25 with its
// leading digit rounded up (the exponent of its logarithm truncated toward zero, so a
// spread below 1 gives a power of ten), the maximum 25 intervals above the minimum.
// False when no usable layout of finite 32-bit reals could be made: its minimum, maximum or
// interval would lie beyond the largest 32-bit real, or, for a layout made from the values
// (which is to hold all of them), the lower bound of one of its classes. A typed layout may
// have classes that start beyond the largest real: they lie above its maximum and receive no
// value; whether a class that receives values ends beyond it only the counting tells
// (listed_bounds_finite).
[[nodiscard]] bool autoscale_layout(ClassLayout& layout, const ValueRange& range, bool forced);

// Whether the bounds that the table and the histogram show for the first `listed` classes,
// the upper bound of the last one included, are finite 32-bit reals.
bool listed_bounds_finite(const ClassLayout& layout, std::size_t listed);

// Whether the autoscale lays the classes out from the values: when forced, or when the layout
// in force is unusable (minimum not below maximum, interval not positive).
bool lays_out_automatically(const ClassLayout& layout, bool forced);

// INT((maximum - minimum) / interval) + 10, worked out in double; saturates far above
// MAX_CLASS_COUNT instead of overflowing.
std::int64_t class_count_of(const ClassLayout& layout);

// The bound i intervals above the minimum, worked out in 32-bit operations: the product
// i x interval is rounded to 32 bits before the minimum is added. The table's bounds, the
// histogram's labels and the counting all take their bounds from here, so they agree to the
// last digit.
float class_boundary(float minimum, float interval, std::int64_t i);

// The lower bound of class k: class_boundary(minimum, interval, k - 1).
float lower_bound(const ClassLayout& layout, std::int64_t k);

struct ClassStats {
  float lower = 0.0f;      // lower bound of the class
  std::int64_t count = 0;
  double sum = 0.0;        // added in double; reported as a 32-bit real
  float minimum = 1.0e9f;  // of the values counted; a class without cells shows these
  float maximum = -1.0e9f;
};

// Filter of the counting: a cell counts only where its filter value f has
// minimum <= f < maximum.
struct FilterRange {
  float minimum = 0.0f, maximum = 0.0f;
};

// Counts values into the classes of a layout. Feed the cells in row order, all at once or in
// pieces, then take the statistics.
class ClassCounter {
 public:
  ClassCounter(const ClassLayout& layout, float nodata);
  // A cell counts when it differs from NODATA and lies in [minimum, maximum) of the layout.
  void add(std::span<const float> values);
  // The same, and where its filter value lies in the range.
  void add(std::span<const float> values, std::span<const float> filter, FilterRange range);
  // Classes 1 .. the last one with cells (none when no cell was counted): trailing empty
  // classes dropped, empty classes below the last filled one kept. The last class of the
  // layout never receives a value.
  std::vector<ClassStats> finish() const;

 private:
  // The class of v, 0 when none: the k in 1 .. count - 1 with lower(k) <= v < lower(k + 1).
  std::int64_t find(float v) const;
  template <class Accept>
  void add_where(std::span<const float> values, Accept accept);

  ClassLayout layout_;
  float nodata_;
  double inverse_interval_;   // for the first guess of a class only
  std::vector<float> lower_;  // lower_[k] for k = 1 .. count (index 0 unused)
  std::vector<ClassStats> classes_;  // index 0 unused
};

// The totals line of the table: the number of counted cells, the sum of the class sums
// (added in double, held as a 32-bit real) and the extremes over the filled classes (1.0e9 and
// -1.0e9 when no cell was counted).
struct ClassTotals {
  std::int64_t count = 0;
  float sum = 0.0f;
  float minimum = 1.0e9f, maximum = -1.0e9f;
};
ClassTotals class_totals(std::span<const ClassStats> classes);

}  // namespace hs::class_frequency
