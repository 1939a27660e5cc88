// Synthetic channel network from a pit-free DEM, its upslope areas and its flow directions, in
// four phases, each yielding one output grid:
//   1. slope-area index  factor * (cellsize^2 * A)^a * |S|^b, S the slope to the downstream cell;
//   2. convergence index: the sign of the four-neighbour Laplacian (valley 10, ridge -10);
//   3. potential sources: convergent cells whose index is strictly above the threshold;
//   4. network: every potential source and every cell below it on its D8 path.
// The outlet (the first cell of largest area in row order) is treated as a cell without
// outflow, like the OUTLET_MARK cells of the direction grid.
//
// Work grids are bordered: columns 0..ncols+1, rows 0..nrows+1, row 1 the northern row, the ring
// holding NODATA, so that every step from a data cell stays addressable. To keep large grids in
// memory, directions and convergence are held as one-byte codes (a direction by its sector), and
// the area is read into the grid that phase 1 turns into the index.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "terrain/common/direction_sector.hpp"
#include "terrain/common/flow_grids.hpp"
#include "terrain/common/work_grid.hpp"

namespace hs::channel_network {

using terrain::WorkArray;
using terrain::WorkGrid;

inline constexpr float DIVERGENCE_MARK = -10.0f;  // divergent cell of the convergence grid
inline constexpr float DIAGONAL_STEP = 1.4142135f;  // 32-bit value nearest sqrt(2)

struct ChannelParams {
  float slope_area_threshold = 0.0f;  // index above which a convergent cell is a potential source
  float multiplicative_factor = 0.0f;
  float area_exponent = 0.0f;
  float slope_exponent = 0.0f;
};

// Direction codes: the DirectionSector 0..8 of an angle, or one of these.
inline constexpr std::uint8_t OUTLET_CODE = 9;        // OUTLET_MARK: no outflow
inline constexpr std::uint8_t NO_DIRECTION_CODE = 10;  // NODATA: never followed

inline std::uint8_t direction_code(float direction, float nodata) {
  if (direction == nodata) return NO_DIRECTION_CODE;
  if (direction == terrain::OUTLET_MARK) return OUTLET_CODE;
  return static_cast<std::uint8_t>(terrain::direction_sector_quick(direction));
}

// Convergence codes and the values they stand for in the ConvergenceIndexGrid.
enum Convergence : std::uint8_t {
  CONV_NODATA = 0,     // elevation NODATA, or a Laplacian that is not a number
  CONV_CONVERGENT = 1, // 10.0: Laplacian >= 0
  CONV_DIVERGENT = 2,  // -10.0: Laplacian < 0
  CONV_EDGE = 3,       // 0.0: a cardinal neighbour without data
};

struct ChannelGrids {
  std::int64_t ncols = 0, nrows = 0;
  float nodata = -9999.0f;
  float cellsize = 0.0f;
  WorkGrid elevation;                  // freed after phase 2
  WorkGrid index;                      // the upslope area until phase 1 makes it the index
  WorkArray<std::uint8_t> direction;   // direction codes, OUTLET_CODE on the outlet
  WorkArray<std::uint8_t> convergence; // from phase 2
  WorkArray<std::uint8_t> marks;       // phase 4: 1 on cells of the traced network

  std::int64_t stride() const { return ncols + 2; }
  std::int64_t index_of(std::int64_t c, std::int64_t r) const { return r * stride() + c; }
  std::size_t size() const { return static_cast<std::size_t>((ncols + 2) * (nrows + 2)); }
};

// Elevation, area (in the index grid) and direction codes allocated, every cell NODATA.
ChannelGrids make_channel_grids(std::int64_t ncols, std::int64_t nrows, float nodata, float cellsize);
// Row r (1..nrows) of an input grid, west to east, into its bordered grid.
void set_elevation_row(ChannelGrids& g, std::int64_t r, std::span<const float> row);
void set_area_row(ChannelGrids& g, std::int64_t r, std::span<const float> row);
void set_direction_row(ChannelGrids& g, std::int64_t r, std::span<const float> row);

struct Cell {
  std::int64_t col = 0, row = 0;
};
// The first cell in row order (north to south, west to east) whose area is not NODATA and is
// greater than that of every cell kept before it; none when no area has data. Call before
// phase 1, while the index grid still holds the areas.
std::optional<Cell> find_outlet(const ChannelGrids& g);
// OUTLET_MARK written on the outlet, in memory only.
void mark_outlet(ChannelGrids& g, const Cell& outlet);

// Receives progress lines for the MainTextWindow, carriage control included.
using LineSink = std::function<void(const std::string&)>;
// A phase's progress: the heading and the zero line at once, the row number at the start of
// every tenth row, nrows after the last row.
class PhaseProgress {
 public:
  PhaseProgress(const LineSink& out, const char* heading);
  void row(std::int64_t r) const;
  void done(std::int64_t nrows) const;

 private:
  const LineSink& out_;
};
inline constexpr const char* kHeadingIndex = " ... Computing Sqrt(A)*Abs(S) ...";
inline constexpr const char* kHeadingLaplacian = " ... Computing Laplacian ........";
inline constexpr const char* kHeadingSources = " ... Potential sources ..........";
inline constexpr const char* kHeadingNetwork = " ... Connecting network .........";

// Phase 1: the index of every cell whose elevation has data. A cell gets NODATA instead when its
// area, its direction or the elevation of its downstream cell has none: an index needs all
// three. A cell without outflow (OUTLET_MARK) has no slope factor: factor * (cellsize^2 * A)^a.
// Otherwise S = (z - z downstream) / (cellsize * step length) and P = (cellsize^2 * A)^a * factor
// are each rounded to 32 bits and the index is P * |S|^b; the rest is computed in double.
void compute_slope_area_index(ChannelGrids& g, const ChannelParams& p, const PhaseProgress& progress);

// Phase 2: convergence from the elevations; frees nothing (the caller frees the elevation).
// -4 z plus the four cardinal neighbours, north, west, south, east, summed in double.
void compute_convergence_index(ChannelGrids& g, const PhaseProgress& progress);

// The test that makes a cell a potential source, in phases 3 and 4 alike: convergent, and an
// index with data strictly above the threshold.
inline bool passes_source_test(float index, std::uint8_t convergence, float nodata, const ChannelParams& p) {
  return convergence == CONV_CONVERGENT && index != nodata && index > p.slope_area_threshold;
}

// Phase 4: marks every source (direction neither OUTLET_MARK nor NODATA, unmarked, passing the
// source test) and the cells downstream of it; a trace ends at an OUTLET_MARK cell, a cell
// without direction, a marked cell or the edge of the grid, without marking it. Each cell is
// marked at most once, so one sweep in row order does the work; a second sweep follows when the
// first marked anything and, as every source is then marked, marks nothing. Returns the number
// of cells the first sweep marked. Allocates the marks.
std::int64_t connect_channel_network(ChannelGrids& g, const ChannelParams& p, const PhaseProgress& progress);

// Rows of the output grids (row r, columns 1..ncols into out).
void index_row(const ChannelGrids& g, std::int64_t r, std::span<float> out);
void convergence_row(const ChannelGrids& g, std::int64_t r, std::span<float> out);
// NODATA where the index is NODATA, CELL_MARK where the source test passes, else 0.
void sources_row(const ChannelGrids& g, const ChannelParams& p, std::int64_t r, std::span<float> out);
// NODATA where the direction is NODATA, CELL_MARK on OUTLET_MARK and marked cells, else 0.
void network_row(const ChannelGrids& g, std::int64_t r, std::span<float> out);

}  // namespace hs::channel_network
