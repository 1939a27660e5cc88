#include "utilities/stack-overlay/stack_overlay.hpp"

#include <algorithm>
#include <limits>

#include "framework/fields.hpp"

namespace hs::stack_overlay {

int theme_class_count(const GridRanges& ranges) {
  int count = kMaxThemeRanges;
  while (count > 0 && ranges[static_cast<std::size_t>(count - 1)] == kEmptyRange) --count;
  return count;
}

std::vector<ThemeRange> tested_ranges(const GridRanges& ranges, int class_count) {
  std::vector<ThemeRange> tested;
  for (int k = 0; k < class_count; ++k)
    if (ranges[static_cast<std::size_t>(k)] != kEmptyRange) tested.push_back(ranges[static_cast<std::size_t>(k)]);
  return tested;
}

namespace {
// One grid's ranges over the block, N of them known at compile time, so that the loop over
// the cells runs without branches and in vector code.
template <int N>
void mark_hits(const float* v, const ThemeRange* r, float nodata, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const float x = v[i];
    bool hit = false;
    for (int k = 0; k < N; ++k) hit = hit | ((r[k].from <= x) & (x < r[k].to));
    hit = hit & (x != nodata);
    out[i] = hit ? 1.0f : out[i];
  }
}
}  // namespace

// The grids are taken one after the other over pieces small enough to stay in the
// first-level cache.
void classify_stack_overlay(std::span<const std::span<const float>> grids,
                            std::span<const std::vector<ThemeRange>> ranges, float nodata, std::span<float> out) {
  constexpr std::size_t kPiece = 2048;
  for (std::size_t start = 0; start < out.size(); start += kPiece) {
    const std::size_t n = std::min(kPiece, out.size() - start);
    float* o = out.data() + start;
    // Not hit yet: 0.0 where grid 1 has data, NODATA elsewhere; every hit then sets 1.0.
    const float* first = grids.empty() ? nullptr : grids[0].data() + start;
    for (std::size_t i = 0; i < n; ++i) o[i] = first && first[i] != nodata ? 0.0f : nodata;
    for (std::size_t g = 0; g < grids.size() && g < ranges.size(); ++g) {
      const float* v = grids[g].data() + start;
      const std::vector<ThemeRange>& r = ranges[g];
      for (std::size_t k = 0; k < r.size(); k += kMaxThemeRanges) {
        const ThemeRange* rk = r.data() + k;
        switch (std::min<std::size_t>(r.size() - k, kMaxThemeRanges)) {
          case 1: mark_hits<1>(v, rk, nodata, o, n); break;
          case 2: mark_hits<2>(v, rk, nodata, o, n); break;
          case 3: mark_hits<3>(v, rk, nodata, o, n); break;
          case 4: mark_hits<4>(v, rk, nodata, o, n); break;
          default: mark_hits<5>(v, rk, nodata, o, n); break;
        }
      }
    }
  }
}

void StackCounts::add(std::span<const float> cells) {
  std::int64_t ones = 0, zeros = 0;
  for (float v : cells) {
    ones += v == 1.0f;
    zeros += v == 0.0f;
  }
  classified += ones;
  unclassified += zeros;
}

namespace {
// km2 of n cells, (n x cellsize) x cellsize / 1000000 in extended precision, kept in 32 bits.
float km2(float cellsize, std::int64_t n) {
  const long double cs = cellsize;
  return static_cast<float>(static_cast<long double>(n) * cs * cs / 1000000.0L);
}
}  // namespace

std::vector<std::string> stack_overlay_summary(const StackCounts& counts, float cellsize) {
  const float a1 = km2(cellsize, counts.classified), a0 = km2(cellsize, counts.unclassified);
  const float total = static_cast<float>(static_cast<long double>(a1) + static_cast<long double>(a0));
  const std::string dashes(60, '-');
  const std::string blanks(40, ' ');
  return {
      dashes,
      blanks + " frequency area(km2)",
      dashes,
      " Number of   Classified Pixels          " + fmt_i(counts.classified, 10) + fmt_f(a1, 10, 3),
      " Number of Unclassified Pixels          " + fmt_i(counts.unclassified, 10) + fmt_f(a0, 10, 3),
      dashes,
      blanks + fmt_i(counts.classified + counts.unclassified, 10) + fmt_f(total, 10, 3),
  };
}

// The marked and the unmarked areas are each rounded to 32 bits before they are added, so their
// sum may pass the area of all cells by both roundings: at most 2^103 + 2^102, as only one of
// them can lie in the largest binade. Where the area of all cells rounds below the largest
// real, it lies at least 2^103 below it, and the sum stays short of the largest real plus
// 2^103, where rounding to infinity begins; an area of all cells at the largest real could not
// take both roundings.
bool areas_hold(float cellsize, std::int64_t cells) {
  return km2(cellsize, cells) < std::numeric_limits<float>::max();
}

}  // namespace hs::stack_overlay
