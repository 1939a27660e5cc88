#include "utilities/pair-overlay/pair_overlay.hpp"

#include <algorithm>
#include <cmath>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"

namespace hs::pair_overlay {

int overlay_rule_count(const RuleTable& rules) {
  int count = kMaxOverlayRules;
  while (count > 0 && rules[static_cast<std::size_t>(count - 1)] == kDefaultOverlayRule) --count;
  return count;
}

// The rules are applied from the last to the first, each overwriting the cells it matches,
// so the value a cell keeps is that of the first rule matching it. Every rule is a straight
// pass over the cells without branches, which the compiler turns into vector code; the passes
// run over pieces small enough to stay in the first-level cache. The NODATA cells are set
// last, so that no rule can reach them.
void classify_pair_overlay(std::span<const float> grid1, std::span<const float> grid2,
                           std::span<const OverlayRule> rules, float nodata, std::span<float> out) {
  constexpr std::size_t kPiece = 2048;
  for (std::size_t start = 0; start < out.size(); start += kPiece) {
    const std::size_t n = std::min(kPiece, out.size() - start);
    const float* t = grid1.data() + start;
    const float* u = grid2.data() + start;
    float* v = out.data() + start;
    std::fill(v, v + n, nodata);
    for (std::size_t k = rules.size(); k-- > 0;) {
      const OverlayRule r = rules[k];
      for (std::size_t i = 0; i < n; ++i) {
        const bool hit = (r.from1 <= t[i]) & (t[i] < r.to1) & (r.from2 <= u[i]) & (u[i] < r.to2);
        v[i] = hit ? r.value : v[i];
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const bool missing = (t[i] == nodata) | (u[i] == nodata);
      v[i] = missing ? nodata : v[i];
    }
  }
}

// A value is searched in the list from its first entry; since the entries are distinct, the
// entry of the cell before, when it matches, is the one that search would find.
void OverlayClassList::add(std::span<const float> cells, float nodata) {
  for (float v : cells) {
    if (v == nodata) continue;
    if (last_ < classes_.size() && classes_[last_].value == v) {
      ++classes_[last_].count;
      continue;
    }
    std::size_t j = 0;
    while (j < classes_.size() && !(classes_[j].value == v)) ++j;
    if (j == classes_.size()) classes_.push_back({v, 0});
    ++classes_[j].count;
    last_ = j;
  }
}

std::vector<OverlayClass> OverlayClassList::ascending() const {
  std::vector<OverlayClass> sorted = classes_;
  std::sort(sorted.begin(), sorted.end(), [](const OverlayClass& a, const OverlayClass& b) { return a.value < b.value; });
  return sorted;
}

namespace {
// One 10-column cell of the table in the layout chosen for its value; a value too wide for
// that layout fills its own cell with asterisks and no other, as does an area beyond the
// 32-bit range, which no layout can show (a run refuses such a cell size before its work).
std::string real_cell(float x) {
  if (!std::isfinite(x)) return std::string(10, '*');
  return format(rtrim(make_real_format(10, x)), {x});
}

// km2 of one cell, in 32 bits as the table has always computed it.
float cell_km2(float cellsize) { return cellsize * 0.000001f * cellsize; }

// km2 of count cells: the product is exact in double and rounded once to 32 bits.
float area_km2(float one_cell, double count) { return static_cast<float>(static_cast<double>(one_cell) * count); }
}  // namespace

std::vector<std::string> overlay_class_table(const std::vector<OverlayClass>& ascending, float cellsize) {
  const std::string dashes(30, '-');
  std::vector<std::string> lines = {dashes, "     class frequency area(km2)", dashes};
  const float one_cell = cell_km2(cellsize);
  double total = 0.0, weighted = 0.0;
  for (const OverlayClass& c : ascending) {
    const float area = area_km2(one_cell, static_cast<double>(c.count));
    lines.push_back(real_cell(c.value) + fmt_i(c.count, 10) + real_cell(area));
    total += static_cast<double>(c.count);
    weighted += static_cast<double>(c.count) * static_cast<double>(c.value);
  }
  lines.push_back(dashes);
  const float mean = static_cast<float>(weighted / std::max(total, 1.0));
  lines.push_back(real_cell(mean) + fmt_i(static_cast<long long>(total), 10) + real_cell(area_km2(one_cell, total)));
  return lines;
}

bool areas_hold(float cellsize, std::int64_t cells) {
  const float one_cell = cell_km2(cellsize);
  return std::isfinite(one_cell) && std::isfinite(area_km2(one_cell, static_cast<double>(cells)));
}

}  // namespace hs::pair_overlay
