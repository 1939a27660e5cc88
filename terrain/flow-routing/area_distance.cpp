// Upslope area and flow distance from the directions of D8 classic, D8 facets or D infinity.
#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/fields.hpp"
#include "terrain/flow-routing/flow_work.hpp"
#include "terrain/flow-routing/sweeps.hpp"

namespace hs::flow_routing {

using terrain::DEG45;
using terrain::inflow_weight;
using terrain::neighbour_offset;
using terrain::step_sum;

namespace {

// The depth-first accumulation over the whole grid in ScanOrder. Share(k, p) is the inflow
// weight of neighbour k with direction p.
template <class Share>
void accumulate_areas(FlowWork& w, const terrain::ScanOrder& scan, bool whole, Console& con, Share share) {
  std::int64_t offset[9];
  for (int k = 1; k <= 8; ++k) offset[k] = neighbour_offset(k, w.stride());
  float* area = w.area.data();
  const float* dir = w.direction.data();

  // Adds the share of neighbour j, its number k, (complete, or in progress) to cell i.
  auto add_share = [&](std::int64_t i, std::int64_t j, int k) {
    const float s = static_cast<float>(share(k, dir[j]));
    float a = static_cast<float>(static_cast<double>(area[i]) + static_cast<double>(s) * area[j]);
    if (whole) a = static_cast<float>(std::round(a));
    area[i] = a;
  };

  // Frame: cell index * 16 + k, the next neighbour to look at (or, below a child, the child's k).
  std::vector<std::uint64_t> stack;
  auto enter = [&](std::int64_t i) {
    area[i] = 1.0f;
    stack.push_back(static_cast<std::uint64_t>(i) << 4 | 1u);
  };

  for (std::int64_t r = scan.row_first;; r += scan.row_step) {
    con.write_line(kMainWindow, format("('+',I10)", {r}));
    for (std::int64_t c = scan.col_first;; c += scan.col_step) {
      const std::int64_t start = w.index(c, r);
      if (std::isnan(area[start])) {
        enter(start);
        while (!stack.empty()) {
          const std::int64_t i = static_cast<std::int64_t>(stack.back() >> 4);
          int k = static_cast<int>(stack.back() & 15u);
          bool descended = false;
          for (; k <= 8; ++k) {
            const std::int64_t j = i + offset[k];
            if (share(k, dir[j]) == 0.0 || !w.valid(j)) continue;
            if (std::isnan(area[j])) {
              stack.back() = static_cast<std::uint64_t>(i) << 4 | static_cast<std::uint64_t>(k);
              enter(j);
              descended = true;
              break;
            }
            add_share(i, j, k);
          }
          if (descended) continue;
          stack.pop_back();
          if (!stack.empty()) {
            // Back in the parent, which waits for this cell as its neighbour kp.
            const std::int64_t p = static_cast<std::int64_t>(stack.back() >> 4);
            const int kp = static_cast<int>(stack.back() & 15u);
            add_share(p, i, kp);
            stack.back() = static_cast<std::uint64_t>(p) << 4 | static_cast<std::uint64_t>(kp + 1);
          }
        }
      }
      if (c == scan.col_last) break;
    }
    if (r == scan.row_last) break;
  }
}

}  // namespace

// Upslope area, depth first from every cell in ScanOrder: a cell's area is 1 (itself) plus,
// for k = 1..8, the inflow-window share of each neighbour that drains into it times that
// neighbour's area, the neighbour's whole upstream tree computed before it is added. The
// additions happen in exactly this order, which fixes the 32-bit sums of D infinity and, where
// directions form a cycle (level cells of D8 classic pointing at each other), the values
// themselves: a neighbour still being computed gives what it holds at that moment.
// Recursion would go as deep as the longest flow path; an explicit stack of (cell, k) frames
// visits and adds in the same order. Under D8 classic and D8 facets each stored area is
// rounded to a whole number at once, and since their directions are multiples of 45 the
// window test comes down to "points straight back at the cell".
void compute_upslope_area(FlowWork& w, Algorithm algorithm, Console& con, GridWriter* out) {
  con.write_line(kMainWindow, "          0 row     -> Upslope Area computation ...");
  const terrain::ScanOrder scan = terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows);

  // NODATA outside the data; NaN marks a data cell not yet entered (never an area).
  constexpr float kNotEntered = std::numeric_limits<float>::quiet_NaN();
  for (std::int64_t i = 0; i < w.size(); ++i) w.area[i] = w.valid(i) ? kNotEntered : w.nodata;

  if (algorithm == kD8Classic || algorithm == kD8Facets) {
    float back[9];
    for (int k = 1; k <= 8; ++k) back[k] = static_cast<float>(std::fmod(terrain::kNeighbourOrder[k - 1].d8_angle + 180.0, 360.0));
    accumulate_areas(w, scan, true, con, [&](int k, float p) { return p == back[k] ? 1.0 : 0.0; });
  } else {
    accumulate_areas(w, scan, false, con, [](int k, float p) { return inflow_weight(k, p); });
  }
  con.write_line(kMainWindow, format("('+',I10)", {w.nrows}));
  if (out) {
    write_grid_rows(w, w.area, *out);
    out->commit();
  }
}

namespace {

// The two neighbours that share the flow of a direction p in [0, 360] and their weights:
// base = p - MOD(p, 45) points at the first, base + 45 at the second; a D8 angle sends all
// its flow to the first (the second is then the same cell with weight 0).
struct Split {
  int k1, k2;  // NeighbourOrder numbers
  double w1, w2;
};
inline int neighbour_at(std::int64_t eighth) { return static_cast<int>((eighth + 7) % 8) + 1; }  // angle eighth*45
inline bool routable(float p) { return p >= 0.0f && p <= 360.0f; }  // false for OUTLET_MARK and NaN
inline Split split_direction(float p) {
  const double t = std::fmod(static_cast<double>(p), DEG45);
  const double base = static_cast<double>(p) - t;
  const std::int64_t m = static_cast<std::int64_t>(base / DEG45);
  const int k1 = neighbour_at(m);
  return {k1, t == 0.0 ? k1 : neighbour_at(m + 1), (DEG45 - t) / DEG45, t / DEG45};
}

}  // namespace

// Flow distance: the outlet (the first OUTLET_MARK cell in row order) is one cellsize from
// itself; every other cell is the weighted mean of the step to each of its two receivers plus
// that receiver's distance, once both have one. The repeated sweeps in reversed ScanOrder run
// here as a worklist growing upstream from the outlet (see sweeps.hpp); cells that drain to
// no outlet (another OUTLET_MARK cell, a cycle of level cells, no OUTLET_MARK at all) keep
// NODATA and are counted in a warning line. An OUTLET_MARK is never read as an angle.
void compute_flow_distance(FlowWork& w, Console& con, GridWriter* out) {
  const DistancePass pass = begin_distance_pass(w, con, "pth");
  con.write_line(kMainWindow, "     0.0000 percent -> Flow Distance computation ...  ");
  const float* dir = w.direction.data();
  float* dist = w.distance.data();
  const std::int64_t n = pass.cells, outlet = pass.outlet;
  const std::int64_t* offset = pass.offset;
  const double* length = pass.length;
  const bool* later = pass.later;

  SweepState state(w.size());
  std::vector<std::int64_t> work;
  std::int64_t doubles = 0;
  const double cs = w.cellsize;
  if (outlet >= 0) {
    dist[outlet] = w.cellsize;
    state.resolve(outlet, 0);
    work.push_back(outlet);
  }
  while (!work.empty()) {
    const std::int64_t x = work.back();
    work.pop_back();
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t y = x + offset[k];
      const float p = dir[y];
      if (p == w.nodata || state.resolved(y) || !routable(p)) continue;
      const Split s = split_direction(p);
      const int toward_x = (k + 3) % 8 + 1;  // x seen from y
      if (s.k1 != toward_x && s.k2 != toward_x) continue;
      const std::int64_t r1 = y + offset[s.k1], r2 = y + offset[s.k2];
      if (!state.resolved(r1) || !state.resolved(r2)) continue;
      const double d1 = static_cast<double>(static_cast<float>(s.w1)) * (length[s.k1] * cs + dist[r1]);
      const double d2 = static_cast<double>(static_cast<float>(s.w2)) * (length[s.k2] * cs + dist[r2]);
      dist[y] = static_cast<float>(d1 + d2);
      if (d1 > 0.0 && d2 > 0.0) ++doubles;
      state.resolve(y, std::max(sweep_after(state.sweep(r1), later[s.k1 - 1]),
                                sweep_after(state.sweep(r2), later[s.k2 - 1])));
      work.push_back(y);
    }
  }

  const std::int64_t resolved = report_sweeps(con, state, n);
  const float share = resolved > 0 ? static_cast<float>(static_cast<double>(doubles) * 100.0 / resolved) : 0.0f;
  con.write_line(kMainWindow, format("('  Double assignment ->',I10,F10.2,'%')", {doubles, share}));
  if (out) {
    write_grid_rows(w, w.distance, *out);
    out->commit();
  }
}

}  // namespace hs::flow_routing
