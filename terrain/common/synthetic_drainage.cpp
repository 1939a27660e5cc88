#include "terrain/common/synthetic_drainage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "terrain/common/flow_grids.hpp"
#include "terrain/common/synthetic_dem.hpp"

namespace hs::terrain {

std::vector<float> synthetic_relief(std::int64_t ncols, std::int64_t nrows, std::uint64_t seed, bool with_nodata,
                                    float nodata) {
  SyntheticDemOptions opt;
  opt.nodata_corners = with_nodata;
  SyntheticDem dem = make_synthetic_dem(ncols, nrows, seed, opt);
  if (with_nodata)
    for (float& v : dem.z)
      if (v == dem.nodata) v = nodata;
  return std::move(dem.z);
}

namespace {

struct FloodEntry {
  float key;
  std::uint64_t seq;
  std::int64_t index;
  bool operator>(const FloodEntry& o) const { return key != o.key ? key > o.key : seq > o.seq; }
};

// Priority flood from the valid cells on the edge of the data, lowest key first (ties in the
// order reached). Every valid cell is reached once: visit(cell, from, angle, key), with from the
// cell it was reached from (-1 for the edge cells), angle the direction from `from` to the cell
// and key = key_of(elevation, key of from).
template <class Visit, class KeyOf>
void priority_flood(const std::vector<float>& z, std::int64_t ncols, std::int64_t nrows, float nodata, Visit visit,
                    KeyOf key_of) {
  using hs::terrain::kNeighbourOrder;
  auto valid = [&](std::int64_t c, std::int64_t r) {
    return c >= 0 && r >= 0 && c < ncols && r < nrows && z[static_cast<std::size_t>(r * ncols + c)] != nodata;
  };
  std::priority_queue<FloodEntry, std::vector<FloodEntry>, std::greater<FloodEntry>> queue;
  std::uint64_t seq = 0;
  std::vector<std::uint8_t> seen(z.size(), 0);
  for (std::int64_t r = 0; r < nrows; ++r) {
    for (std::int64_t c = 0; c < ncols; ++c) {
      if (!valid(c, r)) continue;
      bool edge = false;
      for (const auto& nb : kNeighbourOrder) edge = edge || !valid(c + nb.dcol, r + nb.drow);
      if (!edge) continue;
      const std::int64_t i = r * ncols + c;
      const float key = z[static_cast<std::size_t>(i)];
      seen[static_cast<std::size_t>(i)] = 1;
      visit(i, std::int64_t{-1}, 0.0, key);
      queue.push({key, seq++, i});
    }
  }
  while (!queue.empty()) {
    const FloodEntry e = queue.top();
    queue.pop();
    const std::int64_t r = e.index / ncols, c = e.index % ncols;
    for (const auto& nb : kNeighbourOrder) {
      const std::int64_t c2 = c + nb.dcol, r2 = r + nb.drow;
      if (!valid(c2, r2)) continue;
      const auto j = static_cast<std::size_t>(r2 * ncols + c2);
      if (seen[j]) continue;
      seen[j] = 1;
      const float key = key_of(z[j], e.key);
      visit(static_cast<std::int64_t>(j), e.index, nb.d8_angle, key);
      queue.push({key, seq++, static_cast<std::int64_t>(j)});
    }
  }
}

}  // namespace

std::vector<float> filled_relief(const std::vector<float>& elevation, std::int64_t ncols, std::int64_t nrows,
                                 float nodata) {
  std::vector<float> filled = elevation;
  priority_flood(
      elevation, ncols, nrows, nodata,
      [&](std::int64_t i, std::int64_t, double, float key) { filled[static_cast<std::size_t>(i)] = key; },
      [](float z, float from) { return std::max(z, std::nextafter(from, std::numeric_limits<float>::infinity())); });
  return filled;
}

FlowGridPair drainage_from_relief(const std::vector<float>& elevation, std::int64_t ncols, std::int64_t nrows,
                                  float nodata) {
  FlowGridPair out;
  out.ncols = ncols;
  out.nrows = nrows;
  const auto n = static_cast<std::size_t>(ncols * nrows);
  out.direction.assign(n, nodata);
  out.area.assign(n, nodata);
  std::vector<std::int64_t> parent(n, -1);
  std::vector<std::int64_t> order;  // every cell after the one it drains into
  order.reserve(n);
  priority_flood(
      elevation, ncols, nrows, nodata,
      [&](std::int64_t i, std::int64_t from, double angle, float) {
        const auto u = static_cast<std::size_t>(i);
        order.push_back(i);
        parent[u] = from;
        // The edge cells drain out of the data; every other cell back to the one that reached it.
        out.direction[u] = from < 0 ? hs::terrain::OUTLET_MARK : static_cast<float>(std::fmod(angle + 180.0, 360.0));
      },
      [](float z, float from) { return std::max(z, from); });
  // Areas counted as integers (a 32-bit real stops counting at 2^24), children before parents.
  std::vector<std::int64_t> cells(n, 1);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::int64_t p = parent[static_cast<std::size_t>(*it)];
    if (p >= 0) cells[static_cast<std::size_t>(p)] += cells[static_cast<std::size_t>(*it)];
  }
  for (std::int64_t i : order) out.area[static_cast<std::size_t>(i)] = static_cast<float>(cells[static_cast<std::size_t>(i)]);
  return out;
}

}  // namespace hs::terrain
