// Multiple flow: every cell passes its flow to all of its strictly lower neighbours in
// proportion to the drop over twice the step's |row step| + |column step| (the drop divided
// by the step length, times the contour width between the two cells).
#include <algorithm>
#include <bit>
#include <cmath>

#include "framework/fields.hpp"
#include "terrain/common/sweep_worklist.hpp"
#include "terrain/flow-routing/flow_work.hpp"
#include "terrain/flow-routing/sweeps.hpp"

namespace hs::flow_routing {

using terrain::flip_sign;

using terrain::neighbour_offset;
using terrain::step_sum;

// Computed in double as a whole from the 32-bit L = |row step| + |column step|: step length
// g = SQRT(L) cells, contour width g / (2L) cells; a marked receiver counts lower by the
// blue-line weight. The caller decides which cells are receivers.
double multiple_flow_weight(const FlowWork& w, std::int64_t from, std::int64_t to, int k) {
  const float l = static_cast<float>(step_sum(k));
  const double g = std::sqrt(static_cast<double>(l));
  const double contour = g / (2.0 * static_cast<double>(l));
  double z_to = w.elevation[to];
  if (w.marked(to)) z_to = z_to - static_cast<double>(w.blue_line_weight);
  const double cs = w.cellsize;
  const double slope = (static_cast<double>(w.elevation[from]) - z_to) / (cs * g);
  return contour * cs * slope;
}

// Denominators: per cell the 32-bit sum of its weights to its strictly lower valid neighbours
// (raw elevations decide who is lower; the blue lines only change the weights) and their
// count; OUTLET_MARK where the sum is not positive, so a cell whose lowest neighbours are
// level is an outlet here. The direction file receives the counts.
void compute_multiple_flow_denominators(FlowWork& w, Console& con, GridWriter* out) {
  con.write_line(kMainWindow, "          0 row     -> Multiple Flow Denominator ...");
  set_ring(w, w.direction, w.nodata);  // every other cell is written once below
  std::int64_t offset[9];
  for (int k = 1; k <= 8; ++k) offset[k] = neighbour_offset(k, w.stride());
  for (std::int64_t r = 1; r <= w.nrows; ++r) {
    if (r % 10 == 0) con.write_line(kMainWindow, format("('+',I10)", {r}));
    for (std::int64_t c = 1; c <= w.ncols; ++c) {
      const std::int64_t i = w.index(c, r);
      const float z = w.elevation[i];
      if (z == w.nodata) {
        w.direction[i] = w.nodata;
        w.area[i] = w.nodata;
        continue;
      }
      float sum = 0.0f, count = 0.0f;
      for (int k = 1; k <= 8; ++k) {
        const std::int64_t j = i + offset[k];
        if (w.elevation[j] != w.nodata && w.elevation[j] < z) {
          sum = static_cast<float>(static_cast<double>(sum) + multiple_flow_weight(w, i, j, k));
          count = count + 1.0f;
        }
      }
      if (sum <= 0.0f) {
        w.direction[i] = OUTLET_MARK;
        w.area[i] = OUTLET_MARK;
        w.last_pit = terrain::make_last_pit(c, r, z, w.ncols, w.nrows);
      } else {
        w.direction[i] = sum;
        w.area[i] = count;
      }
    }
  }
  con.write_line(kMainWindow, format("('+',I10)", {w.nrows}));
  con.write_line(kParameterWindow, cross_section_line("mfl", w.last_pit.col, w.last_pit.row, w.last_pit.elevation));
  if (out) {
    write_grid_rows(w, w.area, *out);
    out->commit();
  }
}

namespace {

// The byte per cell of both sweeping passes: the dependencies not yet resolved and told (at
// most eight), whether the cell takes part, whether they are counted (the cell then holds a
// waiting sweep in its value's place), and resolved.
constexpr std::uint8_t kPendingMask = 15, kTakesPart = 16, kCounted = 32, kResolved = 128;

// The sweeps of one pass (see sweeps.hpp). dependants(x, tell) calls tell(y, k) for every
// cell y that waits for x, k being x's number seen from y; resolve(y) computes y's value from
// its dependencies; count(y) gives the number of y's dependencies, for a cell met before they
// are counted. `due` holds the cells resolved in the first sweep; `seed` (or -1) a cell
// resolved before it.
template <class Index, class Dependants, class Count, class Resolve>
std::int64_t run_sweeps(Console& con, std::int64_t n, CellBytes& cell, float* value, const bool (&later)[8],
                        std::vector<Index> due, std::int64_t seed, Dependants&& dependants, Count&& count,
                        Resolve&& resolve) {
  SweepProgress progress(con, n, seed >= 0 ? 1 : 0);
  SweepLists<Index> lists;
  lists.next = std::move(due);
  for (const Index y : lists.next) {
    resolve(y);
    flip_sign(value[y]);
  }
  auto settle = [&](std::int64_t y) {
    cell[y] |= kResolved;
    progress.resolved_one();
    lists.now.push_back(static_cast<Index>(y));
  };
  auto tell_dependants = [&](std::int64_t x, std::uint32_t done, std::uint32_t now) {
    dependants(x, [&](std::int64_t y, int k) {
      if (!(cell[y] & kCounted)) {
        cell[y] = static_cast<std::uint8_t>(kTakesPart | kCounted | count(y));
        value[y] = kNoSweepYet;
      }
      hand_on_sweep(value[y], done, later[k - 1]);
      const std::uint8_t b = static_cast<std::uint8_t>(cell[y] - 1);
      cell[y] = b;
      if (b & kPendingMask) return;
      // Its value is worked out now, while its neighbourhood is at hand; a cell due in the
      // next sweep keeps it with the sign flipped until then, so that only resolved cells
      // show a value.
      const bool this_sweep = waiting_sweep(value[y]) == now;
      resolve(y);
      if (this_sweep) {
        settle(y);
      } else {
        flip_sign(value[y]);
        lists.next.push_back(static_cast<Index>(y));
      }
    });
  };
  if (seed >= 0) tell_dependants(seed, 0, 0);
  while (progress.another()) {
    const std::uint32_t sweep = progress.begin();
    lists.due.swap(lists.next);
    lists.next.clear();
    terrain::drain_sweep(
        lists.now, lists.due, [&](std::int64_t x) { tell_dependants(x, sweep, sweep); },
        [&](std::int64_t y) {
          flip_sign(value[y]);
          settle(y);
        });
    if (!progress.end()) break;
  }
  return progress.resolved();
}

}  // namespace

// Upslope area: 1 plus, over the givers (higher neighbours that are not outlets), the share
// weight / denominator of each giver's area, added in the order k = 1..8 as 32-bit sums.
// A cell waits only for strictly higher cells, so every cell is resolved. The sweeps in
// ScanOrder run as a worklist (see sweeps.hpp) that counts each cell's givers down.
void compute_multiple_flow_area(FlowWork& w, Console& con, GridWriter* out) {
  con.write_line(kMainWindow, "     0.0000 percent -> Upslope Area computation ... ");
  const float* dir = w.direction.data();
  const float* elev = w.elevation.data();
  float* area = w.area.data();
  bool later[8];
  neighbours_later(terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows), later);
  std::int64_t offset[9];
  for (int k = 1; k <= 8; ++k) offset[k] = neighbour_offset(k, w.stride());
  auto gives = [&](std::int64_t j, std::int64_t to) {
    return dir[j] != OUTLET_MARK && dir[j] != w.nodata && elev[to] < elev[j];
  };

  CellBytes& cell = scratch_cell_bytes(w);
  std::int64_t n = 0;
  std::vector<std::int64_t> first;  // no givers: resolved in the first sweep
  for (std::int64_t x = 0; x < w.size(); ++x) {
    n += dir[x] != w.nodata;
    if (!w.valid(x)) {
      cell[x] = 0;
      area[x] = w.nodata;
      continue;
    }
    int givers = 0;
    for (int k = 1; k <= 8; ++k) givers += gives(x + offset[k], x);
    cell[x] = static_cast<std::uint8_t>(kTakesPart | kCounted | givers);
    area[x] = kNoSweepYet;
    if (givers == 0) first.push_back(x);
  }

  auto dependants = [&](std::int64_t g, auto&& tell) {
    if (dir[g] == OUTLET_MARK || dir[g] == w.nodata) return;
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t x = g + offset[k];
      if ((cell[x] & (kTakesPart | kResolved)) == kTakesPart && elev[x] < elev[g]) tell(x, (k + 3) % 8 + 1);
    }
  };
  auto resolve = [&](std::int64_t x) {
    float acc = 1.0f;
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t j = x + offset[k];
      if (gives(j, x))
        acc = static_cast<float>(static_cast<double>(acc) +
                                 multiple_flow_weight(w, j, x, k) * static_cast<double>(area[j]) / dir[j]);
    }
    area[x] = acc;
  };
  with_cell_index(w.size(), [&]<class Index>() {
    std::vector<Index> due(first.begin(), first.end());
    first = {};
    run_sweeps<Index>(con, n, cell, area, later, std::move(due), -1, dependants, [](std::int64_t) { return 0; },
                      resolve);
  });
  clear_waiting(w.area, cell, kCounted, kResolved, w.nodata);
  if (out) {
    write_grid_rows(w, w.area, *out);
    out->commit();
  }
}

// Flow distance: the outlet (first OUTLET_MARK cell in row order) holds one cellsize; every
// other cell the flow-weighted mean over its receivers (strictly lower neighbours) of the step
// length plus the receiver's distance, once all its receivers have one. The sweeps in reversed
// ScanOrder run as a worklist (see sweeps.hpp); cells that cannot be resolved (no receiver, an
// OUTLET_MARK other than the outlet, or draining only to such cells) keep NODATA and are
// counted in a warning line. An OUTLET_MARK is never used as a denominator.
void compute_multiple_flow_distance(FlowWork& w, Console& con, GridWriter* out) {
  const DistancePass pass = begin_distance_pass(w, con, "mpl");
  con.write_line(kMainWindow, "     0.0000 percent -> Flow Distance computation ...");
  const float* dir = w.direction.data();
  const float* elev = w.elevation.data();
  float* dist = w.distance.data();
  const std::int64_t* offset = pass.offset;
  const double* length = pass.length;
  auto receives = [&](std::int64_t j, std::int64_t from) { return dir[j] != w.nodata && elev[j] < elev[from]; };
  const double cs = w.cellsize;

  CellBytes& cell = scratch_cell_bytes(w);
  std::int64_t n = 0;
  for (std::int64_t x = 0; x < w.size(); ++x) {
    // Receivers are counted when the worklist first meets the cell.
    n += dir[x] != w.nodata;
    cell[x] = dir[x] != w.nodata ? kTakesPart : 0;
    dist[x] = w.nodata;
  }
  auto count = [&](std::int64_t x) {
    int receivers = 0;
    for (int k = 1; k <= 8; ++k) receivers += receives(x + offset[k], x);
    return receivers;
  };
  if (pass.outlet >= 0) {
    dist[pass.outlet] = w.cellsize;
    cell[pass.outlet] = kResolved;
  }

  auto dependants = [&](std::int64_t rcv, auto&& tell) {
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t x = rcv + offset[k];
      if ((cell[x] & (kTakesPart | kResolved)) == kTakesPart && dir[x] != OUTLET_MARK && elev[rcv] < elev[x])
        tell(x, (k + 3) % 8 + 1);
    }
  };
  auto resolve = [&](std::int64_t x) {
    const double denominator = dir[x];
    float d = 0.0f;
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t j = x + offset[k];
      if (!receives(j, x)) continue;
      const double f = multiple_flow_weight(w, x, j, k) / denominator;
      if (f > 0.0)
        d = static_cast<float>(static_cast<double>(d) +
                               static_cast<double>(static_cast<float>(f)) * (length[k] * cs + dist[j]));
    }
    dist[x] = d;
  };
  with_cell_index(w.size(), [&]<class Index>() {
    run_sweeps<Index>(con, n, cell, dist, pass.later, {}, pass.outlet, dependants, count, resolve);
  });
  clear_waiting(w.distance, cell, kCounted, kResolved, w.nodata);
  if (out) {
    write_grid_rows(w, w.distance, *out);
    out->commit();
  }
}

}  // namespace hs::flow_routing
