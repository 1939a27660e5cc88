// Travel time of every cell to its sink, from a flow-direction grid and an upslope-area grid.
//
// The velocity of a cell depends only on its upslope area (hillslope, channel and large-channel
// regimes); its travel time is the time to cross one D8 step at its own velocity plus the time
// of the cell it drains into. The sinks are the outlet (the cell of largest area, which gets
// OUTLET_MARK in memory) and every other OUTLET_MARK cell of the direction grid; a sink's own
// time is cellsize / velocity.
//
// Work grids are bordered: columns 0..ncols+1, rows 0..nrows+1, row 1 the northern row, the
// ring holding NODATA so that every step from a data cell stays addressable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/work_grid.hpp"
#include "terrain/common/direction_sector.hpp"

namespace hs::travel_time {

inline constexpr float PENDING_TIME = -10.0f;        // time not known (yet)
inline constexpr float DIAGONAL_EXCESS = 0.41421354f; // 1 + this = 32-bit value nearest sqrt(2)
inline constexpr double SECONDS_PER_HOUR = 3600.0;

struct RoutingParams {
  float upper_threshold_area = 0.0f;   // cells; above it velocity grows with area
  float lower_threshold_area = 0.0f;   // cells; at or below it the hillslope velocity applies
  float channel_base_velocity = 0.0f;  // m/s
  float slope_velocity = 0.0f;         // m/s
  float speed_exponent = 0.0f;         // exponent of the large-channel law
};

// Empty when the parameters give positive, finite velocities (velocities and the upper
// threshold above 0, every number finite); else a one-line message that names the offending
// parameter.
std::string routing_parameter_error(const RoutingParams& p);
// The velocity law holds for any pair of thresholds; an upper threshold below the lower one
// leaves no channel regime (an area above the upper threshold takes the large-channel law, any
// other the slope velocity), which is likely a slip: a one-line warning then, else empty.
std::string routing_parameter_warning(const RoutingParams& p);

// ---- DirectionSector (shared with channel-network) ---------------------------------------------
using terrain::DirectionStep;
using terrain::direction_sector;
using terrain::direction_sector_quick;
using terrain::direction_step;

// ---- grids -----------------------------------------------------------------------------------
// Work grids on the framework's work-grid storage (huge pages for large grids).
struct RoutingGrids {
  std::int64_t ncols = 0, nrows = 0;
  float nodata = -9999.0f;
  float cellsize = 0.0f;  // metres
  WorkGrid direction, area, time, velocity;  // bordered, (ncols+2)*(nrows+2)

  std::int64_t stride() const { return ncols + 2; }
  std::int64_t index(std::int64_t c, std::int64_t r) const { return r * stride() + c; }
};
// All four grids allocated and filled with NODATA, ring included.
RoutingGrids make_routing_grids(std::int64_t ncols, std::int64_t nrows, float nodata, float cellsize);

struct Outlet {
  std::int64_t col = 0, row = 0;
  bool south = false;  // row > nrows/2
  bool west = false;   // col < ncols/2
};
// The first cell in row order (north to south, west to east) whose area is not NODATA and is
// greater than that of every cell kept before it; none when the area grid has no such cell.
std::optional<Outlet> find_outlet(const RoutingGrids& g);

struct ScanOrder {
  std::int64_t row_first, row_last, row_step, col_first, col_last, col_step;
};
// The scan order from the outlet's flags; the passes run it reversed, starting next to the outlet.
ScanOrder choose_sweep_order(const Outlet& outlet, std::int64_t ncols, std::int64_t nrows);
ScanOrder reversed(const ScanOrder& s);

// OUTLET_MARK on the outlet; time NODATA where the direction is NODATA, PENDING_TIME elsewhere.
void prepare_routing_grids(RoutingGrids& g, const Outlet& outlet);

// Velocity (m/s, not rounded) of a cell of area a (cells); both threshold tests are strict.
double cell_velocity(float area, const RoutingParams& p);
// The length of a step (metres): a diagonal one 1 + DIAGONAL_EXCESS cellsizes, rounded to 32 bits.
inline float step_length(float cellsize, bool diagonal) {
  const double d = diagonal ? 1.0 : 0.0;
  return static_cast<float>((d * static_cast<double>(DIAGONAL_EXCESS) + 1.0) * static_cast<double>(cellsize));
}
// The longest time (seconds) a path can take on a grid of `cells` cells: all of them on it, each
// at a diagonal step and the slowest velocity of the parameters for an area of up to all cells.
// A time is a 32-bit real, so a grid whose longest time passes the largest one is refused.
double longest_travel_seconds(std::int64_t cells, float cellsize, const RoutingParams& p);
// Stores the time (seconds) and velocity of (c, r) draining into (c2, r2); a sink is its own
// downstream cell and has its time set to 0 before the call.
void cell_travel_time(RoutingGrids& g, const RoutingParams& p, std::int64_t c, std::int64_t r,
                      std::int64_t c2, std::int64_t r2);

// The cells computed in all passes so far, after each pass; the last pass computes nothing.
using PassTotals = std::vector<std::int64_t>;

// The passes as repeated sweeps: each pass visits every cell in sweep order and computes the
// pending cells whose downstream time is known (also when it became known earlier in the same
// pass), until a pass computes nothing. Costs one pass per step that runs against the sweep;
// kept as the reference for the linear computation below. Expects a positive cellsize and
// positive velocities (a computed time equal to PENDING_TIME would be computed again forever).
PassTotals compute_routing_times_by_passes(RoutingGrids& g, const RoutingParams& p, const Outlet& outlet);

// The same times, velocities and pass totals in linear time: each cell's time depends only on
// its downstream time, so the worklist starts from the sinks (all computed in pass 1) and
// grows upstream. A cell is computed in the same pass as its downstream cell when the sweep
// meets that cell first, else in the next one; the worklist runs pass by pass, and report (when
// given) hears the pass number and the total of computed cells as each pass ends, while the
// work runs. Cells never reached (their path leaves the grid, meets NODATA or runs in a loop)
// stay pending.
using PassReport = std::function<void(std::int64_t pass, std::int64_t total)>;
PassTotals compute_routing_times(RoutingGrids& g, const RoutingParams& p, const Outlet& outlet,
                                 const PassReport& report = {});

// Cells with a direction whose time was never computed (still PENDING_TIME, before hours).
std::int64_t count_never_computed(const RoutingGrids& g);

// Seconds to hours on every time that is not NODATA (never-computed cells included).
void times_to_hours(RoutingGrids& g);

// The progress lines of the passes, carriage control included: the head line and the zero
// line, then one overprinting line per pass (pass_line).
std::vector<std::string> progress_head_lines();
std::string pass_line(std::int64_t pass, std::int64_t total);
std::vector<std::string> progress_lines(const PassTotals& totals);

}  // namespace hs::travel_time
