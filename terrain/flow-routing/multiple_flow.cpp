// Multiple flow: every cell passes its flow to all of its strictly lower neighbours in
// proportion to the drop over twice the step's |row step| + |column step| (the drop divided
// by the step length, times the contour width between the two cells).
#include <algorithm>
#include <cmath>

#include "framework/fields.hpp"
#include "terrain/flow-routing/flow_work.hpp"
#include "terrain/flow-routing/sweeps.hpp"

namespace hs::flow_routing {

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
  std::fill(w.direction.begin(), w.direction.end(), w.nodata);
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

// Upslope area: 1 plus, over the givers (higher neighbours that are not outlets), the share
// weight / denominator of each giver's area, added in the order k = 1..8 as 32-bit sums.
// A cell waits only for strictly higher cells, so every cell is resolved. The sweeps in
// ScanOrder run as a worklist (see sweeps.hpp) that counts each cell's givers down.
void compute_multiple_flow_area(FlowWork& w, Console& con, GridWriter* out) {
  con.write_line(kMainWindow, "     0.0000 percent -> Upslope Area computation ... ");
  const float* dir = w.direction.data();
  const float* elev = w.elevation.data();
  float* area = w.area.data();
  std::int64_t n = 0;
  for (std::int64_t i = 0; i < w.size(); ++i) n += dir[i] != w.nodata;
  bool later[8];
  neighbours_later(terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows), later);
  std::fill(w.area.begin(), w.area.end(), w.nodata);

  std::int64_t offset[9];
  for (int k = 1; k <= 8; ++k) offset[k] = neighbour_offset(k, w.stride());
  auto gives = [&](std::int64_t j, std::int64_t to) {
    return dir[j] != OUTLET_MARK && dir[j] != w.nodata && elev[to] < elev[j];
  };
  auto resolve = [&](SweepState& state, std::int64_t x, std::uint32_t sweep) {
    float acc = 1.0f;
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t j = x + offset[k];
      if (gives(j, x))
        acc = static_cast<float>(static_cast<double>(acc) +
                                 multiple_flow_weight(w, j, x, k) * static_cast<double>(area[j]) / dir[j]);
    }
    area[x] = acc;
    state.resolve(x, sweep);
  };

  SweepState state(w.size());
  std::vector<std::int64_t> work;
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    for (std::int64_t c = 1; c <= w.ncols; ++c) {
      const std::int64_t x = w.index(c, r);
      if (!w.valid(x)) continue;
      int givers = 0;
      for (int k = 1; k <= 8; ++k) givers += gives(x + offset[k], x);
      state.set_pending(x, givers);
      if (givers == 0) {
        resolve(state, x, 1);
        work.push_back(x);
      }
    }
  while (!work.empty()) {
    const std::int64_t g = work.back();
    work.pop_back();
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t x = g + offset[k];
      if (!w.valid(x) || state.resolved(x) || !gives(g, x)) continue;
      state.raise_sweep(x, sweep_after(state.sweep(g), later[(k + 3) % 8]));  // g seen from x
      if (state.settle_one(x) == 0) {
        resolve(state, x, state.sweep(x));
        work.push_back(x);
      }
    }
  }
  report_sweeps(con, state, n);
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
  const std::int64_t n = pass.cells, outlet = pass.outlet;
  const std::int64_t* offset = pass.offset;
  const double* length = pass.length;
  const bool* later = pass.later;
  auto receives = [&](std::int64_t j, std::int64_t from) { return dir[j] != w.nodata && elev[j] < elev[from]; };
  const double cs = w.cellsize;

  SweepState state(w.size());
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    for (std::int64_t c = 1; c <= w.ncols; ++c) {
      const std::int64_t x = w.index(c, r);
      if (dir[x] == w.nodata) continue;
      int receivers = 0;
      for (int k = 1; k <= 8; ++k) receivers += receives(x + offset[k], x);
      state.set_pending(x, receivers);
    }
  std::vector<std::int64_t> work;
  if (outlet >= 0) {
    dist[outlet] = w.cellsize;
    state.resolve(outlet, 0);
    work.push_back(outlet);
  }
  while (!work.empty()) {
    const std::int64_t rcv = work.back();
    work.pop_back();
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t x = rcv + offset[k];
      if (dir[x] == w.nodata || dir[x] == OUTLET_MARK || state.resolved(x) || !receives(rcv, x)) continue;
      state.raise_sweep(x, sweep_after(state.sweep(rcv), later[(k + 3) % 8]));  // rcv seen from x
      if (state.settle_one(x) != 0) continue;
      const double denominator = dir[x];
      float d = 0.0f;
      for (int kk = 1; kk <= 8; ++kk) {
        const std::int64_t j = x + offset[kk];
        if (!receives(j, x)) continue;
        const double f = multiple_flow_weight(w, x, j, kk) / denominator;
        if (f > 0.0)
          d = static_cast<float>(static_cast<double>(d) +
                                 static_cast<double>(static_cast<float>(f)) * (length[kk] * cs + dist[j]));
      }
      dist[x] = d;
      state.resolve(x, state.sweep(x));
      work.push_back(x);
    }
  }
  report_sweeps(con, state, n);
  if (out) {
    write_grid_rows(w, w.distance, *out);
    out->commit();
  }
}

}  // namespace hs::flow_routing
