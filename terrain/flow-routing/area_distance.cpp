// Upslope area and flow distance from the directions of D8 classic, D8 facets or D infinity.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "framework/fields.hpp"
#include "terrain/common/sweep_worklist.hpp"
#include "terrain/flow-routing/flow_work.hpp"
#include "terrain/flow-routing/lanes.hpp"
#include "terrain/flow-routing/sweeps.hpp"

namespace hs::flow_routing {

using terrain::DEG45;
using terrain::inflow_weight;
using terrain::neighbour_offset;
using terrain::step_sum;

namespace {

// The two neighbours that share the flow of a direction p in [0, 360] and their weights:
// base = p - MOD(p, 45) points at the first, base + 45 at the second; a D8 angle sends all
// its flow to the first (the second is then the same cell with weight 0).
struct Split {
  int k1, k2;  // NeighbourOrder numbers
  double w1, w2;
};
inline int neighbour_at(int eighth) { return (eighth + 7) % 8 + 1; }  // the neighbour at angle eighth*45
inline bool routable(float p) { return p >= 0.0f && p <= 360.0f; }  // false for OUTLET_MARK and NaN
// t = MOD(p, 45) without a division: p - 45m is exact for the whole m next to p/45 (p has 24
// bits, 45m is a whole number up to 360), so correcting m by one gives the remainder itself.
inline Split split_direction(float p) {
  const double pd = p;
  int m = static_cast<int>(pd * (1.0 / DEG45));
  double t = pd - m * DEG45;
  if (t < 0.0) t = pd - --m * DEG45;
  else if (t >= DEG45) t = pd - ++m * DEG45;
  const int k1 = neighbour_at(m);
  return {k1, t == 0.0 ? k1 : k1 % 8 + 1, (DEG45 - t) / DEG45, t / DEG45};
}

// The receivers of a direction in a byte: the first (k1 - 1) and whether the next one
// counter-clockwise shares the flow.
constexpr std::uint8_t kFirstMask = 7, kSecond = 8;

// inflow[i], bit k-1: neighbour k of cell i is a data cell whose direction falls in i's
// inflow window (terrain::inflow_weight is not 0). The window S < p < S + 90 is tested on the
// 32-bit value against whole numbers, which is exact; the west neighbour's p + 360 < 405 for
// p < 45 is -45 < p. Every data cell of rows 1..nrows gets its byte and area NaN (not yet
// entered), every other cell area NODATA.
template <class V>
inline LaneMask<V> inflow_bits(const float* dir, const float* elev, const std::int64_t (&offset)[9], float nodata) {
  LaneMask<V> m{};
  for (int k = 1; k <= 8; ++k) {
    const V p = load(dir + offset[k], V{}), e = load(elev + offset[k], V{});
    const float s = static_cast<float>(DEG45 * ((k + 3) % 8));
    const auto in = k == 4 ? ((p > -45.0f) & (p < 45.0f)) | ((p > s) & (p < s + 90.0f)) : (p > s) & (p < s + 90.0f);
    m |= lane_mask(in & (e != nodata)) & (1 << (k - 1));
  }
  return m;
}

void start_areas(FlowWork& w, std::uint8_t* inflow) {
  std::int64_t offset[9];
  for (int k = 1; k <= 8; ++k) offset[k] = neighbour_offset(k, w.stride());
  set_ring(w, w.area, w.nodata);
  const float nodata = w.nodata;
  const float not_entered = std::numeric_limits<float>::quiet_NaN();
  for (std::int64_t r = 1; r <= w.nrows; ++r) {
    const std::int64_t first = w.index(1, r), n = w.ncols;
    const float* dir = w.direction.data() + first;
    // The elevations, or (areas_over_elevations) the areas being written over them: a cell
    // holds data in either exactly when it is not NODATA.
    const float* elev = (w.elevation.empty() ? w.area.data() : w.elevation.data()) + first;
    float* area = w.area.data() + first;
    std::uint8_t* bits = inflow + first;
    std::int64_t c = 0;
    for (; c + 4 <= n; c += 4) {
      const Int4 m = inflow_bits<Float4>(dir + c, elev + c, offset, nodata);
      for (int j = 0; j < 4; ++j) bits[c + j] = static_cast<std::uint8_t>(m[j]);
      const Float4 z = load(elev + c, Float4{});
      store(area + c, z != nodata ? Float4{} + not_entered : Float4{} + nodata);
    }
    for (; c < n; ++c) {
      bits[c] = static_cast<std::uint8_t>(inflow_bits<float>(dir + c, elev + c, offset, nodata));
      area[c] = elev[c] != nodata ? not_entered : nodata;
    }
  }
}

// The depth-first accumulation over the whole grid in ScanOrder; share(k, j): the inflow
// weight of neighbour j, number k, rounded to 32 bits. A frame holds the cell index * 256 and
// the inflow bits still to add (the lowest is the neighbour being entered below it), so the
// additions run k = 1..8.
template <class Share>
void accumulate_areas(FlowWork& w, const terrain::ScanOrder& scan, Console& con, const std::uint8_t* inflow,
                      Share share) {
  std::int64_t offset[9];
  for (int k = 1; k <= 8; ++k) offset[k] = neighbour_offset(k, w.stride());
  float* area = w.area.data();
  // Adds the share of neighbour j, its number k, (complete, or in progress) to cell i.
  auto add = [&](std::int64_t i, std::int64_t j, int k) {
    area[i] = static_cast<float>(static_cast<double>(area[i]) + static_cast<double>(share(k, j)) * area[j]);
  };
  std::vector<std::uint64_t> stack;
  auto enter = [&](std::int64_t i) {
    area[i] = 1.0f;
    stack.push_back(static_cast<std::uint64_t>(i) << 8 | inflow[i]);
  };
  for (std::int64_t r = scan.row_first;; r += scan.row_step) {
    con.write_line(kMainWindow, format("('+',I10)", {r}));
    for (std::int64_t c = scan.col_first;; c += scan.col_step) {
      const std::int64_t start = w.index(c, r);
      if (std::isnan(area[start])) {
        enter(start);
        while (!stack.empty()) {
          const std::int64_t i = static_cast<std::int64_t>(stack.back() >> 8);
          unsigned m = static_cast<unsigned>(stack.back() & 255u);
          bool descended = false;
          for (; m != 0; m &= m - 1) {
            const int k = std::countr_zero(m) + 1;
            const std::int64_t j = i + offset[k];
            if (std::isnan(area[j])) {
              stack.back() = static_cast<std::uint64_t>(i) << 8 | m;
              enter(j);
              descended = true;
              break;
            }
            add(i, j, k);
          }
          if (descended) continue;
          stack.pop_back();
          if (!stack.empty()) {
            // Back in the parent, which waits for this cell as its lowest remaining inflow.
            const std::int64_t p = static_cast<std::int64_t>(stack.back() >> 8);
            const unsigned pm = static_cast<unsigned>(stack.back() & 255u);
            add(p, i, std::countr_zero(pm) + 1);
            stack.back() = static_cast<std::uint64_t>(p) << 8 | (pm & (pm - 1));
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
// share of a neighbour in the window is 1 (it points straight back at the cell).
void compute_upslope_area(FlowWork& w, Algorithm algorithm, Console& con, GridWriter* out) {
  con.write_line(kMainWindow, "          0 row     -> Upslope Area computation ...");
  const terrain::ScanOrder scan = terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows);
  const float* dir = w.direction.data();
  std::uint8_t* inflow = scratch_cell_bytes(w).data();
  start_areas(w, inflow);
  if (algorithm == kD8Classic || algorithm == kD8Facets) {
    // A sum of whole numbers rounded to 32 bits is a whole number (above 2^24 every 32-bit
    // value is one), so rounding each stored area to a whole number changes nothing here.
    accumulate_areas(w, scan, con, inflow, [](int, std::int64_t) { return 1.0f; });
  } else {
    accumulate_areas(w, scan, con, inflow,
                     [&](int k, std::int64_t j) { return static_cast<float>(inflow_weight(k, dir[j])); });
  }
  con.write_line(kMainWindow, format("('+',I10)", {w.nrows}));
  if (out) {
    write_grid_rows(w, w.area, *out);
    out->commit();
  }
}

namespace {

// The distance pass's byte per cell: the receivers once the direction is split (kSplit),
// whether the cell takes part (its direction is an angle), the receivers not yet resolved and
// told (set when it is split), and resolved.
constexpr std::uint8_t kTakesPart = 16, kPendingOne = 32, kPendingMask = 96, kResolved = 128;
// Split: pending receivers are set (1 or 2) until the last is told, then it is resolved.
inline bool split_done(std::uint8_t b) { return (b & (kPendingMask | kResolved)) != 0; }

template <class Index>
std::int64_t flow_distance_sweeps(FlowWork& w, Console& con, const DistancePass& pass, std::int64_t n,
                                  CellBytes& cell) {
  const float* dir = w.direction.data();
  float* dist = w.distance.data();
  const std::int64_t* offset = pass.offset;
  const double* length = pass.length;
  const bool* later = pass.later;
  const double cs = w.cellsize;
  std::int64_t doubles = 0;
  std::int64_t waiting = 0;  // cells split and not yet resolved
  SweepProgress progress(con, n, pass.outlet >= 0 ? 1 : 0);

  auto resolve = [&](std::int64_t y) {
    const Split s = split_direction(dir[y]);
    const std::int64_t r1 = y + offset[s.k1], r2 = y + offset[s.k2];
    const double d1 = static_cast<double>(static_cast<float>(s.w1)) * (length[s.k1] * cs + dist[r1]);
    const double d2 = static_cast<double>(static_cast<float>(s.w2)) * (length[s.k2] * cs + dist[r2]);
    dist[y] = static_cast<float>(d1 + d2);
    if (d1 > 0.0 && d2 > 0.0) ++doubles;
    cell[y] |= kResolved;
    --waiting;
    progress.resolved_one();
  };
  SweepLists<Index> lists;
  // Tells the cells that drain into x, done in sweep `done`; those with nothing more to wait
  // for are resolved now when they belong to sweep `now`, else they are due in the next.
  auto tell_upstream = [&](std::int64_t x, std::uint32_t done, std::uint32_t now) {
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t y = x + offset[k];
      std::uint8_t b = cell[y];
      if ((b & (kTakesPart | kResolved)) != kTakesPart) continue;
      if (!split_done(b)) {
        // First met: its receivers, and a waiting sweep in its distance's place.
        const Split s = split_direction(dir[y]);
        b = static_cast<std::uint8_t>(kTakesPart | (s.k1 - 1) | (s.k2 != s.k1 ? kSecond | 2 * kPendingOne : kPendingOne));
        cell[y] = b;
        dist[y] = kNoSweepYet;
        ++waiting;
      }
      const int toward_x = (k + 3) % 8 + 1;  // x seen from y
      const int k1 = (b & kFirstMask) + 1;
      if (k1 != toward_x && !((b & kSecond) && k1 % 8 + 1 == toward_x)) continue;
      hand_on_sweep(dist[y], done, later[toward_x - 1]);
      b = static_cast<std::uint8_t>(b - kPendingOne);
      cell[y] = b;
      if (b & kPendingMask) continue;
      if (waiting_sweep(dist[y]) == now) {
        resolve(y);
        lists.now.push_back(static_cast<Index>(y));
      } else {
        lists.next.push_back(static_cast<Index>(y));
      }
    }
  };
  if (pass.outlet >= 0) tell_upstream(pass.outlet, 0, 0);  // resolved before the first sweep
  while (progress.another()) {
    const std::uint32_t sweep = progress.begin();
    lists.due.swap(lists.next);
    lists.next.clear();
    terrain::drain_sweep(
        lists.now, lists.due, [&](std::int64_t x) { tell_upstream(x, sweep, sweep); },
        [&](std::int64_t y) {
          resolve(y);
          lists.now.push_back(static_cast<Index>(y));
        });
    if (!progress.end()) break;
  }
  if (waiting > 0) clear_waiting(w.distance, cell, kPendingMask, kResolved, w.nodata);
  const std::int64_t resolved = progress.resolved();
  const float share = resolved > 0 ? static_cast<float>(static_cast<double>(doubles) * 100.0 / resolved) : 0.0f;
  con.write_line(kMainWindow, format("('  Double assignment ->',I10,F10.2,'%')", {doubles, share}));
  return resolved;
}

}  // namespace

// Flow distance: the outlet (the first OUTLET_MARK cell in row order) is one cellsize from
// itself; every other cell is the weighted mean of the step to each of its two receivers plus
// that receiver's distance, once both have one. The repeated sweeps in reversed ScanOrder run
// here as a worklist growing upstream from the outlet, sweep by sweep (see sweeps.hpp); a
// direction is split when the worklist first meets its cell (to find its receivers) and once
// more to weigh them, so cells the outlet never reaches cost no split. Cells that drain
// to no outlet (another OUTLET_MARK cell, a cycle of level cells, no OUTLET_MARK at all) keep
// NODATA and are counted in a warning line. An OUTLET_MARK is never read as an angle.
void compute_flow_distance(FlowWork& w, Console& con, GridWriter* out) {
  const DistancePass pass = begin_distance_pass(w, con, "pth");
  con.write_line(kMainWindow, "     0.0000 percent -> Flow Distance computation ...  ");
  const float* dir = w.direction.data();
  float* dist = w.distance.data();
  CellBytes& cell = scratch_cell_bytes(w);
  std::int64_t n = 0;
  for (std::int64_t i = 0; i < w.size(); ++i) {
    const float p = dir[i];
    n += p != w.nodata;
    cell[i] = p != w.nodata && routable(p) ? kTakesPart : 0;  // split when first met
    dist[i] = w.nodata;
  }
  if (pass.outlet >= 0) {
    dist[pass.outlet] = w.cellsize;
    cell[pass.outlet] = kResolved;
  }
  with_cell_index(w.size(), [&]<class Index>() { flow_distance_sweeps<Index>(w, con, pass, n, cell); });
  if (out) {
    write_grid_rows(w, w.distance, *out);
    out->commit();
  }
}

}  // namespace hs::flow_routing
