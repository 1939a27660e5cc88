#include "terrain/travel-time/routing_time.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "framework/console.hpp"
#include "framework/fields.hpp"
#include "terrain/common/flow_grids.hpp"
#include "terrain/common/sweep_worklist.hpp"

namespace hs::travel_time {

using hs::terrain::OUTLET_MARK;
using hs::terrain::kSectorSteps;
using hs::terrain::drain_sweep;
using hs::terrain::flip_sign;

namespace {

std::string number_text(float x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(x));
  return buf;
}

std::string parameter_error(std::string_view what) {
  return " -------- Error in the parameters: " + std::string(what);
}

}  // namespace

std::string routing_parameter_error(const RoutingParams& p) {
  struct Named {
    const char* name;
    float value;
    bool positive;  // must be > 0, else only finite
  };
  const Named checks[] = {
      {"Upper treshold area (cells)", p.upper_threshold_area, true},
      {"Lower treshold area (cells)", p.lower_threshold_area, false},
      {"Channel base velocity (m/s)", p.channel_base_velocity, true},
      {"Slope velocity (m/s)", p.slope_velocity, true},
      {"Speed Function exponent", p.speed_exponent, false},
  };
  for (const Named& n : checks) {
    if (!std::isfinite(n.value))
      return parameter_error(std::string(n.name) + " is not a finite number");
    if (n.positive && !(n.value > 0.0f))
      return parameter_error(std::string(n.name) + " must be greater than 0, not " + number_text(n.value));
  }
  return {};
}

std::string routing_parameter_warning(const RoutingParams& p) {
  if (!(p.upper_threshold_area < p.lower_threshold_area)) return {};
  return " Warning: Upper treshold area (cells) " + number_text(p.upper_threshold_area) +
         " is below Lower treshold area (cells) " + number_text(p.lower_threshold_area) +
         ": larger areas take the large-channel law, the others the slope velocity";
}

// ---- grids -----------------------------------------------------------------------------------

RoutingGrids make_routing_grids(std::int64_t ncols, std::int64_t nrows, float nodata, float cellsize) {
  RoutingGrids g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.nodata = nodata;
  g.cellsize = cellsize;
  const auto n = static_cast<std::size_t>((ncols + 2) * (nrows + 2));
  g.direction.assign(n, nodata);
  g.area.assign(n, nodata);
  g.time.assign(n, nodata);
  g.velocity.assign(n, nodata);
  return g;
}

std::optional<Outlet> find_outlet(const RoutingGrids& g) {
  std::optional<Outlet> out;
  float best = 0.0f;
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      const float a = g.area[g.index(c, r)];
      if (a != g.nodata && (!out || a > best)) {
        best = a;
        out = Outlet{c, r, false, false};
      }
    }
  }
  if (out) {
    out->south = out->row > g.nrows / 2;
    out->west = out->col < g.ncols / 2;
  }
  return out;
}

ScanOrder choose_sweep_order(const Outlet& outlet, std::int64_t ncols, std::int64_t nrows) {
  ScanOrder s{};
  if (outlet.south) { s.row_first = 1; s.row_last = nrows; s.row_step = 1; }
  else { s.row_first = nrows; s.row_last = 1; s.row_step = -1; }
  if (outlet.west) { s.col_first = ncols; s.col_last = 1; s.col_step = -1; }
  else { s.col_first = 1; s.col_last = ncols; s.col_step = 1; }
  return s;
}

ScanOrder reversed(const ScanOrder& s) {
  return {s.row_last, s.row_first, -s.row_step, s.col_last, s.col_first, -s.col_step};
}

void prepare_routing_grids(RoutingGrids& g, const Outlet& outlet) {
  g.direction[g.index(outlet.col, outlet.row)] = OUTLET_MARK;
  for (std::size_t i = 0; i < g.time.size(); ++i)
    g.time[i] = g.direction[i] == g.nodata ? g.nodata : PENDING_TIME;
}

// ---- one cell --------------------------------------------------------------------------------

double cell_velocity(float area, const RoutingParams& p) {
  if (area > p.upper_threshold_area)
    return static_cast<double>(p.channel_base_velocity) *
           std::pow(static_cast<double>(area) / static_cast<double>(p.upper_threshold_area),
                    static_cast<double>(p.speed_exponent));
  if (area > p.lower_threshold_area) return p.channel_base_velocity;
  return p.slope_velocity;
}

double longest_travel_seconds(std::int64_t cells, float cellsize, const RoutingParams& p) {
  double slowest = std::min<double>(p.slope_velocity, p.channel_base_velocity);
  // Above the upper threshold a negative exponent slows the flow as the area grows, down to the
  // velocity of all the cells of the grid. A velocity that falls to 0 there is the parameters'
  // fault, whatever the cellsize: it does not count here.
  const double largest_area = cell_velocity(static_cast<float>(cells), p);
  if (largest_area > 0.0) slowest = std::min(slowest, largest_area);
  return static_cast<double>(cells) * static_cast<double>(step_length(cellsize, true)) / slowest;
}

namespace {

// Time of cell i draining into i2 (i2 == i for a sink, whose time is 0 then): the step length,
// rounded to 32 bits, over the unrounded velocity, plus the downstream time.
inline void travel_time_at(RoutingGrids& g, const RoutingParams& p, std::int64_t i, std::int64_t i2,
                           bool diagonal) {
  const float length = step_length(g.cellsize, diagonal);
  const double v = cell_velocity(g.area[i], p);
  g.time[i] = static_cast<float>(static_cast<double>(length) / v + static_cast<double>(g.time[i2]));
  g.velocity[i] = static_cast<float>(v);
}

}  // namespace

void cell_travel_time(RoutingGrids& g, const RoutingParams& p, std::int64_t c, std::int64_t r,
                      std::int64_t c2, std::int64_t r2) {
  const std::int64_t d = std::abs((r - r2) * (c - c2));
  travel_time_at(g, p, g.index(c, r), g.index(c2, r2), d != 0);
}

// ---- the passes as sweeps ----------------------------------------------------------------------

PassTotals compute_routing_times_by_passes(RoutingGrids& g, const RoutingParams& p, const Outlet& outlet) {
  const ScanOrder s = reversed(choose_sweep_order(outlet, g.ncols, g.nrows));
  PassTotals totals;
  std::int64_t total = 0;
  std::int64_t count = 0;
  do {
    count = 0;
    for (std::int64_t r = s.row_first; r != s.row_last + s.row_step; r += s.row_step) {
      for (std::int64_t c = s.col_first; c != s.col_last + s.col_step; c += s.col_step) {
        const std::int64_t i = g.index(c, r);
        if (g.time[i] != PENDING_TIME) continue;
        if (g.direction[i] == OUTLET_MARK) {
          g.time[i] = 0.0f;
          cell_travel_time(g, p, c, r, c, r);
          ++count;
          continue;
        }
        const DirectionStep step = direction_step(g.direction[i]);
        const std::int64_t c2 = c + step.col_step, r2 = r + step.row_step;
        const float t2 = g.time[g.index(c2, r2)];
        if (t2 != PENDING_TIME && t2 != g.nodata) {
          cell_travel_time(g, p, c, r, c2, r2);
          ++count;
        }
      }
    }
    total += count;
    totals.push_back(total);
  } while (count > 0);
  return totals;
}

// ---- the linear computation ----------------------------------------------------------------------

namespace {

// Per cell one byte: the step of its direction (sector 8 steps east like sector 0), whether it
// takes part (its time starts pending and it lies inside the ring), whether it is a sink, and
// whether its time is computed.
constexpr std::uint8_t kStepMask = 7, kTakesPart = 8, kSink = 16, kDone = 32;

template <class Index>
PassTotals routing_passes(RoutingGrids& g, const RoutingParams& p, const Outlet& outlet, const PassReport& report,
                          std::vector<std::uint8_t, WorkAllocator<std::uint8_t>>& cell) {
  const ScanOrder s = reversed(choose_sweep_order(outlet, g.ncols, g.nrows));
  const std::int64_t stride = g.stride();
  // Per step: the index offset, whether it is diagonal, and 1 when the downstream cell comes
  // after the cell in sweep order (the sweeps then need one more pass).
  std::int64_t offset[8];
  bool diagonal[8];
  std::uint32_t against[8];
  for (int k = 0; k < 8; ++k) {
    const DirectionStep st = kSectorSteps[k];
    offset[k] = st.row_step * stride + st.col_step;
    diagonal[k] = st.row_step != 0 && st.col_step != 0;
    const bool later = st.row_step != 0 ? st.row_step * s.row_step > 0 : st.col_step * s.col_step > 0;
    against[k] = later ? 1u : 0u;
  }

  // Computed in this pass with upstream cells not yet told; due in this pass and not yet
  // computed; due in the next pass. A pass is taken depth first (the order within a pass
  // changes nothing), which keeps the work near the cells just touched.
  std::vector<Index> now, due, next;
  const std::int64_t size = static_cast<std::int64_t>(g.time.size());
  for (std::int64_t i = 0; i < size; ++i) {
    const std::int64_t c = i % stride, r = i / stride;
    if (g.time[i] != PENDING_TIME || c < 1 || c > g.ncols || r < 1 || r > g.nrows) {
      cell[i] = 0;
      continue;
    }
    const bool sink = g.direction[i] == OUTLET_MARK;
    cell[i] = static_cast<std::uint8_t>((direction_sector_quick(g.direction[i]) & kStepMask) | kTakesPart |
                                        (sink ? kSink : 0));
    if (sink) next.push_back(static_cast<Index>(i));  // every sink is computed in the first pass
  }

  std::int64_t count = 0;
  auto work_out = [&](std::int64_t i) {
    const std::uint8_t b = cell[i];
    if (b & kSink) {
      g.time[i] = 0.0f;
      travel_time_at(g, p, i, i, false);
    } else {
      const int k = b & kStepMask;
      travel_time_at(g, p, i, i + offset[k], diagonal[k]);
    }
    cell[i] = static_cast<std::uint8_t>(b | kDone);
  };
  auto settle = [&](std::int64_t i) {
    ++count;
    now.push_back(static_cast<Index>(i));
  };
  // The cells that drain into x: computed in the same pass when the sweep meets x first, else
  // due in the next. Either way the time is worked out now, while the cells around are at
  // hand; a cell due in the next pass keeps it with the sign flipped until then, so that only
  // the cells of the passes so far show a time. A time that reads as NODATA or pending is never
  // known downstream.
  auto tell_upstream = [&](std::int64_t x) {
    const float t = g.time[x];
    if (t == g.nodata || t == PENDING_TIME) return;
    for (int k = 0; k < 8; ++k) {
      const std::int64_t y = x - offset[k];  // y steps by offset[k] into x
      const std::uint8_t b = cell[y];
      if ((b & (kTakesPart | kSink | kDone)) != kTakesPart || (b & kStepMask) != k) continue;
      work_out(y);
      if (against[k]) {
        flip_sign(g.time[y]);
        next.push_back(static_cast<Index>(y));
      } else {
        settle(y);
      }
    }
  };

  PassTotals totals;
  std::int64_t total = 0;
  for (std::uint32_t pass = 1;; ++pass) {
    count = 0;
    due.swap(next);
    next.clear();
    drain_sweep(now, due, tell_upstream, [&](std::int64_t i) {
      if (cell[i] & kDone) flip_sign(g.time[i]);
      else work_out(i);  // a sink
      settle(i);
    });
    total += count;
    totals.push_back(total);
    if (report) report(pass, total);
    if (count == 0) break;
  }
  return totals;
}

}  // namespace

PassTotals compute_routing_times(RoutingGrids& g, const RoutingParams& p, const Outlet& outlet,
                                 const PassReport& report) {
  std::vector<std::uint8_t, WorkAllocator<std::uint8_t>> cell;
  try {
    cell.resize(g.time.size());
  } catch (const std::bad_alloc&) {
    run_time_error("not enough memory for the cell states of the routing-time computation (" +
                   std::to_string(g.time.size()) + " cells)");
  }
  if (g.time.size() <= std::numeric_limits<std::uint32_t>::max()) return routing_passes<std::uint32_t>(g, p, outlet, report, cell);
  return routing_passes<std::int64_t>(g, p, outlet, report, cell);
}

std::int64_t count_never_computed(const RoutingGrids& g) {
  std::int64_t n = 0;
  for (std::int64_t r = 1; r <= g.nrows; ++r)
    for (std::int64_t c = 1; c <= g.ncols; ++c) n += g.time[g.index(c, r)] == PENDING_TIME;
  return n;
}

void times_to_hours(RoutingGrids& g) {
  for (float& t : g.time)
    if (t != g.nodata) t = static_cast<float>(static_cast<double>(t) / SECONDS_PER_HOUR);
}

std::vector<std::string> progress_head_lines() {
  return {hs::format("('   iterations   tot_cells -> time computation ...')", {}),
          hs::format("('            0           0')", {})};
}

std::string pass_line(std::int64_t pass, std::int64_t total) {
  return hs::format("('+',2I12)", {static_cast<long long>(pass), static_cast<long long>(total)});
}

std::vector<std::string> progress_lines(const PassTotals& totals) {
  std::vector<std::string> lines = progress_head_lines();
  for (std::size_t k = 0; k < totals.size(); ++k)
    lines.push_back(pass_line(static_cast<std::int64_t>(k + 1), totals[k]));
  return lines;
}

}  // namespace hs::travel_time
