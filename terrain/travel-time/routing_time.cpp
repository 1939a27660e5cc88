#include "terrain/travel-time/routing_time.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "framework/fields.hpp"
#include "terrain/common/flow_grids.hpp"

namespace hs::travel_time {

using hs::terrain::OUTLET_MARK;
using hs::terrain::kSectorSteps;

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
  if (p.upper_threshold_area < p.lower_threshold_area)
    return parameter_error("Upper treshold area (cells) " + number_text(p.upper_threshold_area) +
                           " is below Lower treshold area (cells) " + number_text(p.lower_threshold_area));
  return {};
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

namespace {

// Time of cell i draining into i2 (i2 == i for a sink, whose time is 0 then): the step length,
// rounded to 32 bits, over the unrounded velocity, plus the downstream time.
inline void travel_time_at(RoutingGrids& g, const RoutingParams& p, std::int64_t i, std::int64_t i2,
                           bool diagonal) {
  const double d = diagonal ? 1.0 : 0.0;
  const float length =
      static_cast<float>((d * static_cast<double>(DIAGONAL_EXCESS) + 1.0) * static_cast<double>(g.cellsize));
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

// Per-cell state: kOpen (not reached yet), kOnPath (on the path being followed), kDead (never
// computed, or NODATA), or the pass in which the sweeps would compute the cell, with kBlocked
// set when its time equals NODATA or PENDING_TIME: the sweeps' test then never takes it as a
// known downstream time (only possible with a zero or negative cellsize or a positive NODATA).
PassTotals compute_routing_times(RoutingGrids& g, const RoutingParams& p, const Outlet& outlet) {
  constexpr std::uint32_t kOpen = 0, kOnPath = 0xFFFFFFFFu, kDead = 0xFFFFFFFEu, kBlocked = 0x80000000u;
  constexpr std::uint32_t kPassMask = kBlocked - 1;
  if (g.ncols * g.nrows >= static_cast<std::int64_t>(kPassMask) - 2)
    throw std::length_error("grid too large for the pass numbers of the routing-time computation");

  const ScanOrder s = reversed(choose_sweep_order(outlet, g.ncols, g.nrows));
  const std::int64_t stride = g.stride();
  // Per sector: the index offset of the step, and 1 when its downstream cell comes after the
  // cell in sweep order (the sweeps then need one more pass).
  std::int64_t offset[9];
  std::uint32_t against[9];
  for (int k = 0; k < 9; ++k) {
    const DirectionStep st = kSectorSteps[k];
    offset[k] = st.row_step * stride + st.col_step;
    const bool later = st.row_step != 0 ? st.row_step * s.row_step > 0 : st.col_step * s.col_step > 0;
    against[k] = later ? 1u : 0u;
  }

  // Cells the sweeps would visit start open; NODATA and the ring never take part.
  std::vector<std::uint32_t, WorkAllocator<std::uint32_t>> state(g.time.size());
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = g.time[i] == PENDING_TIME ? kOpen : kDead;
  for (std::int64_t c = 0; c <= g.ncols + 1; ++c) state[g.index(c, 0)] = state[g.index(c, g.nrows + 1)] = kDead;
  for (std::int64_t r = 0; r <= g.nrows + 1; ++r) state[g.index(0, r)] = state[g.index(g.ncols + 1, r)] = kDead;

  std::vector<std::int64_t> per_pass(2, 0);  // cells computed in each pass (index = pass)
  auto settle = [&](std::int64_t i, std::uint32_t pass) {
    if (pass >= per_pass.size()) per_pass.resize(2 * pass, 0);
    ++per_pass[pass];
    const float t = g.time[i];
    state[i] = (t == g.nodata || t == PENDING_TIME) ? (pass | kBlocked) : pass;
  };

  struct Step {
    std::int64_t index;
    int sector;
  };
  std::vector<Step> path;
  for (std::int64_t start = 0; start < static_cast<std::int64_t>(state.size()); ++start) {
    if (state[start] != kOpen) continue;
    // Downstream until a cell whose fate is known.
    std::int64_t cur = start;
    std::uint32_t end;
    for (;;) {
      const std::uint32_t here = state[cur];
      if (here == kOpen) {
        if (g.direction[cur] == OUTLET_MARK) {
          g.time[cur] = 0.0f;
          travel_time_at(g, p, cur, cur, false);
          settle(cur, 1);
          end = state[cur];
          break;
        }
        const int k = direction_sector_quick(g.direction[cur]);
        state[cur] = kOnPath;
        path.push_back({cur, k});
        cur += offset[k];
        continue;
      }
      end = here == kOnPath ? kDead : here;  // a loop never resolves
      break;
    }
    // Back upstream, each cell from the one it drains into.
    std::int64_t down = cur;
    while (!path.empty()) {
      const Step step = path.back();
      path.pop_back();
      if (end == kDead || (end & kBlocked)) {
        state[step.index] = kDead;
      } else {
        const DirectionStep st = kSectorSteps[step.sector];
        travel_time_at(g, p, step.index, down, st.col_step != 0 && st.row_step != 0);
        settle(step.index, end + against[step.sector]);
        end = state[step.index];
      }
      down = step.index;
    }
  }

  std::size_t last = per_pass.size() - 1;
  while (last > 0 && per_pass[last] == 0) --last;
  PassTotals totals;
  std::int64_t total = 0;
  for (std::size_t pass = 1; pass <= last + 1; ++pass) {
    if (pass < per_pass.size()) total += per_pass[pass];
    totals.push_back(total);
  }
  return totals;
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

std::vector<std::string> progress_lines(const PassTotals& totals) {
  std::vector<std::string> lines;
  lines.reserve(totals.size() + 2);
  lines.push_back(hs::format("('   iterations   tot_cells -> time computation ...')", {}));
  lines.push_back(hs::format("('            0           0')", {}));
  for (std::size_t k = 0; k < totals.size(); ++k)
    lines.push_back(hs::format("('+',2I12)", {static_cast<long long>(k + 1), static_cast<long long>(totals[k])}));
  return lines;
}

}  // namespace hs::travel_time
