#include "utilities/class-frequency/class_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace hs::class_frequency {

namespace {

constexpr double kSmallest = 0x1p-23;  // the smallest spread per class the autoscale lays out
// A count this far beyond MAX_CLASS_COUNT stands for every larger one.
constexpr std::int64_t kSaturated = 1'000'000'000;

// The leading digit of a spread rounded up to a whole digit 1 .. 10, times its power of ten.
// L is the 32-bit logarithm of the spread and e the power of ten the caller takes from it; a
// mantissa 10^(L - e) that lies within 0.0001 above a whole digit (0.9999 below the next
// one) keeps that digit.
float leading_digit_rounded_up(float L, double e) {
  const float p = static_cast<float>(std::pow(10.0, e));
  const double digit = std::trunc(std::pow(10.0, double(L) - e) + double(0.9999f));
  return static_cast<float>(digit * double(p));
}

// The interval of the automatic layout: the spread d per class, its leading digit rounded up.
float interval_rounded_up(double d) {
  const float L = static_cast<float>(std::log10(d));
  return leading_digit_rounded_up(L, std::floor(L));
}

// The interval of the pass for too many classes: the exponent of the logarithm truncated
// toward zero, so a spread d2 below 1 gives a plain power of ten at or above it (0.4 gives 1,
// 0.0025 gives 0.01).
float repair_interval(double d2) {
  const float L2 = static_cast<float>(std::log10(d2));
  return leading_digit_rounded_up(L2, std::trunc(L2));
}

// The layout the automatic layout makes: its bounds and interval.
struct AutoLayout {
  float lower = 0.0f, upper = 0.0f, interval = 0.0f;
};

// The layout of 25 intervals from vmin's multiple of the interval on the side of zero, in 32-bit
// arithmetic: the quotient vmin / interval a 32-bit real, truncated to a whole number (so for a
// negative vmin that is not a multiple the lower bound lies above it). None when the quotient
// leaves the range of a 32-bit integer.
std::optional<AutoLayout> layout_from_zero_side(float vmin, float interval) {
  const float q = vmin / interval;
  if (!(std::fabs(q) < 2147483648.0f)) return std::nullopt;
  const float lower = static_cast<float>(static_cast<std::int32_t>(q)) * interval;
  return AutoLayout{lower, class_boundary(lower, interval, AUTOSCALE_CLASS_COUNT), interval};
}

// Whether every value from vmin to vmax finds a class of the layout, with the class count the
// layout gets: lower <= v < upper, and v below the lower bound of the last class.
bool holds_values(const AutoLayout& a, float vmin, float vmax) {
  const ClassLayout l{a.lower, a.upper, a.interval, 0};
  const std::int64_t n = class_count_of(l);
  return n <= MAX_CLASS_COUNT && a.lower <= vmin && vmax < a.upper && vmax < lower_bound(l, n);
}

// The automatic layout of about 25 classes, made as autoscale_layout's description says.
AutoLayout automatic_layout(const ValueRange& range) {
  const float vmin = range.any ? range.vmin : 0.0f, vmax = range.any ? range.vmax : 0.0f;
  // A constant grid gets a spread of 25 x 2^-23 above its value, taken exactly.
  double hi = vmax;
  if (vmin == vmax) hi = double(vmax) + 25.0 * kSmallest;
  double d = (hi - double(vmin)) / double(AUTOSCALE_CLASS_COUNT);
  if (!(d > 0.0)) d = hi / double(AUTOSCALE_CLASS_COUNT);
  if (!(d >= kSmallest)) d = kSmallest;

  AutoLayout a;
  a.interval = interval_rounded_up(d);
  if (const std::optional<AutoLayout> plain = layout_from_zero_side(vmin, a.interval);
      plain && holds_values(*plain, vmin, vmax))
    return *plain;

  // Otherwise a layout around the values, with the same interval.
  const double w = a.interval;
  // Lower bound: the multiple of the interval at or below vmin (rounded down, also below 0).
  // Where the 32-bit rounding lifts it above vmin, one interval lower; where the interval is
  // too small to move it, vmin itself.
  const double q = std::floor(double(vmin) / w);
  a.lower = static_cast<float>(q * w);
  if (a.lower > vmin) a.lower = static_cast<float>((q - 1.0) * w);
  if (a.lower > vmin) a.lower = vmin;

  // Upper bound: at least 25 intervals, and as many as reach past vmax, so the largest value
  // lies below the (exclusive) class maximum. The bound grows with the number of intervals:
  // doubling it finds a number that passes vmax (at the latest where the bound overflows to
  // infinity), halving the gap then the smallest one.
  if (!std::isfinite(a.lower)) return {a.lower, a.lower, a.interval};  // no room below vmin
  auto upper_of = [&](double n) { return static_cast<float>(double(a.lower) + n * w); };
  auto passes = [&](double n) { return upper_of(n) > vmax; };
  double n = AUTOSCALE_CLASS_COUNT;
  if (!passes(n)) {
    double short_of = n;
    for (int doublings = 0; doublings < 1100 && !passes(n); ++doublings) {
      short_of = n;
      n *= 2.0;
    }
    while (n - short_of > 1.0) {
      const double mid = std::floor(short_of + (n - short_of) / 2.0);
      if (!(mid > short_of && mid < n)) break;  // beyond 2^53 counts are no longer whole numbers
      if (passes(mid)) n = mid;
      else short_of = mid;
    }
  }
  a.upper = upper_of(n);
  return a;
}

}  // namespace

ValueRange valid_value_range(std::span<const float> values, float nodata) {
  // Infinities and NaN are no data either: no class could hold them. Selects rather than
  // branches keep the pass at memory speed.
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (float v : values) {
    const bool ok = v != nodata && std::fabs(v) <= std::numeric_limits<float>::max();
    lo = ok && v < lo ? v : lo;
    hi = ok && v > hi ? v : hi;
  }
  if (!(lo <= hi)) return {};
  return {lo, hi, true};
}

ValueRange merged(const ValueRange& a, const ValueRange& b) {
  if (!a.any) return b;
  if (!b.any) return a;
  return {std::min(a.vmin, b.vmin), std::max(a.vmax, b.vmax), true};
}

std::int64_t class_count_of(const ClassLayout& l) {
  const double q = (double(l.maximum) - double(l.minimum)) / double(l.interval);
  if (!(q < double(kSaturated))) return kSaturated;
  return static_cast<std::int64_t>(std::trunc(q)) + 10;
}

bool lays_out_automatically(const ClassLayout& layout, bool forced) {
  return forced || !(layout.minimum < layout.maximum) || !(layout.interval > 0.0f);
}

bool autoscale_layout(ClassLayout& layout, const ValueRange& range, bool forced) {
  const bool automatic = lays_out_automatically(layout, forced);
  if (automatic) {
    const AutoLayout a = automatic_layout(range);
    layout.minimum = a.lower;
    layout.maximum = a.upper;
    layout.interval = a.interval;
  }
  std::int64_t n = class_count_of(layout);
  if (n > MAX_CLASS_COUNT) {
    // Too many classes: 25 of a wider interval from the same minimum; the maximum moves to
    // the end of the 25.
    const double d2 = (double(layout.maximum) - double(layout.minimum)) / double(AUTOSCALE_CLASS_COUNT);
    layout.interval = repair_interval(d2);
    layout.maximum = class_boundary(layout.minimum, layout.interval, AUTOSCALE_CLASS_COUNT);
    n = class_count_of(layout);
  }
  // Only layouts at the limits of 32-bit reals still have too many; their last values are
  // then counted nowhere.
  layout.count = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, MAX_CLASS_COUNT));
  if (!(std::isfinite(layout.minimum) && std::isfinite(layout.maximum) && std::isfinite(layout.interval)))
    return false;
  // The bounds grow with k: the last class's lower bound is the largest.
  return !automatic || std::isfinite(lower_bound(layout, layout.count));
}

bool listed_bounds_finite(const ClassLayout& layout, std::size_t listed) {
  return std::isfinite(lower_bound(layout, static_cast<std::int64_t>(listed) + 1));
}

float class_boundary(float minimum, float interval, std::int64_t i) {
  const float step = static_cast<float>(i) * interval;
  return minimum + step;
}

float lower_bound(const ClassLayout& l, std::int64_t k) { return class_boundary(l.minimum, l.interval, k - 1); }

ClassCounter::ClassCounter(const ClassLayout& layout, float nodata)
    : layout_(layout), nodata_(nodata), inverse_interval_(1.0 / double(layout.interval)) {
  layout_.count = std::max(layout_.count, 0);
  lower_.resize(static_cast<std::size_t>(layout_.count) + 1);
  classes_.resize(static_cast<std::size_t>(layout_.count) + 1);
  // The extremes start beyond every value a class can hold, so the first value counted sets
  // them, however large; a class left empty shows the start values of the table.
  for (std::int64_t k = 1; k <= layout_.count; ++k) {
    lower_[k] = lower_bound(layout_, k);
    classes_[k].lower = lower_[k];
    classes_[k].minimum = std::numeric_limits<float>::infinity();
    classes_[k].maximum = -std::numeric_limits<float>::infinity();
  }
}

// The guess from the interval is exact but where 32-bit bounds round together or apart; the
// walk then settles on the last class whose bound is at or below v. Bounds never decrease
// with k, so that class is the only one with lower(k) <= v < lower(k + 1). Called for values
// at or above the class minimum only.
inline std::int64_t ClassCounter::find(float v) const {
  const std::int64_t n = layout_.count;
  const float* lower = lower_.data();
  const double t = (double(v) - double(layout_.minimum)) * inverse_interval_;
  std::int64_t k = t < double(n) ? static_cast<std::int64_t>(t) + 1 : n;
  if (k < 1) k = 1;
  while (k > 1 && lower[k] > v) --k;
  while (k < n && lower[k + 1] <= v) ++k;
  return k < n && lower[k] <= v ? k : 0;
}

// The statistics of the class met last are kept apart from the table while the following
// cells fall into the same class (neighbouring cells mostly do), so one class's running
// values are not stored and loaded again at every cell; each class still adds its values
// in cell order.
template <class Accept>
void ClassCounter::add_where(std::span<const float> values, Accept accept) {
  if (layout_.count < 2) return;  // the last class never receives a value
  const float lo = layout_.minimum, hi = layout_.maximum, nodata = nodata_;
  std::int64_t current = 0;
  ClassStats run;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float v = values[i];
    if (!(v < hi && v != nodata && v >= lo && accept(i))) continue;
    const std::int64_t k = find(v);
    if (k == 0) continue;
    if (k != current) {
      if (current != 0) classes_[static_cast<std::size_t>(current)] = run;
      current = k;
      run = classes_[static_cast<std::size_t>(k)];
    }
    ++run.count;
    run.sum += v;
    run.minimum = std::min(run.minimum, v);
    run.maximum = std::max(run.maximum, v);
  }
  if (current != 0) classes_[static_cast<std::size_t>(current)] = run;
}

void ClassCounter::add(std::span<const float> values) {
  add_where(values, [](std::size_t) { return true; });
}

void ClassCounter::add(std::span<const float> values, std::span<const float> filter, FilterRange range) {
  const std::size_t n = std::min(values.size(), filter.size());
  add_where(values.first(n), [&](std::size_t i) { return filter[i] >= range.minimum && filter[i] < range.maximum; });
}

std::vector<ClassStats> ClassCounter::finish() const {
  std::size_t last = 0;
  for (std::size_t k = 1; k < classes_.size(); ++k)
    if (classes_[k].count > 0) last = k;
  std::vector<ClassStats> out(classes_.begin() + 1, classes_.begin() + 1 + static_cast<std::ptrdiff_t>(last));
  for (ClassStats& c : out)
    if (c.count == 0) c.minimum = ClassStats{}.minimum, c.maximum = ClassStats{}.maximum;
  return out;
}

ClassTotals class_totals(std::span<const ClassStats> classes) {
  ClassTotals t;
  double sum = 0.0;
  // The extremes of the filled classes: empty ones hold no value, only their start values.
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (const ClassStats& c : classes) {
    t.count += c.count;
    sum += double(static_cast<float>(c.sum));
    if (c.count == 0) continue;
    lo = std::min(lo, c.minimum);
    hi = std::max(hi, c.maximum);
  }
  t.sum = static_cast<float>(sum);
  if (t.count > 0) t.minimum = lo, t.maximum = hi;
  return t;
}

}  // namespace hs::class_frequency
