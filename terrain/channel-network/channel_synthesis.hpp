// Synthetic channel network from a pit-free DEM, its upslope areas and its flow directions, in
// four phases, each yielding one output grid:
//   1. slope-area index  factor * (cellsize^2 * A)^a * |S|^b, S the slope to the downstream cell;
//   2. convergence index: the sign of the four-neighbour Laplacian (valley 10, ridge -10);
//   3. potential sources: convergent cells whose index is strictly above the threshold;
//   4. network: every potential source and every cell below it on its D8 path.
// The outlet (the first cell of largest area in row order) is treated as a cell without
// outflow, like the OUTLET_MARK cells of the direction grid.
//
// Only phase 4 follows paths across the grid; phases 1 and 2 look no further than the next row.
// So the elevations and areas stream through, three rows at a time, and what the later phases
// need of a cell is kept in two bytes: its direction as a sector code, and a state byte with its
// convergence, whether its index has data and passes the threshold, and its network mark. That
// keeps grids of a hundred million cells well inside memory. The two whole grids are bordered:
// columns 0..ncols+1, rows 0..nrows+1, row 1 the northern row, the ring without direction, so
// that every step from a data cell stays addressable and every trace ends at the edge.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/work_grid.hpp"
#include "terrain/common/direction_sector.hpp"
#include "terrain/common/flow_grids.hpp"

namespace hs::channel_network {

inline constexpr float DIVERGENCE_MARK = -10.0f;    // divergent cell of the convergence grid
inline constexpr float DIAGONAL_STEP = 1.4142135f;  // 32-bit value nearest sqrt(2)

struct ChannelParams {
  float slope_area_threshold = 0.0f;  // index above which a convergent cell is a potential source
  float multiplicative_factor = 0.0f;
  float area_exponent = 0.0f;
  float slope_exponent = 0.0f;
};

// Direction codes: the DirectionSector 0..8 of an angle, or one of these.
inline constexpr std::uint8_t OUTLET_CODE = 9;         // OUTLET_MARK: no outflow
inline constexpr std::uint8_t NO_DIRECTION_CODE = 10;  // NODATA: never followed

// The state byte of a cell.
inline constexpr std::uint8_t CONVERGENCE_BITS = 0x03;  // one of the four below
inline constexpr std::uint8_t CONV_NODATA = 0;      // NODATA: elevation NODATA, or a Laplacian not a number
inline constexpr std::uint8_t CONV_CONVERGENT = 1;  // 10.0: Laplacian >= 0
inline constexpr std::uint8_t CONV_DIVERGENT = 2;   // -10.0: Laplacian < 0
inline constexpr std::uint8_t CONV_EDGE = 3;        // 0.0: a cardinal neighbour without data
inline constexpr std::uint8_t INDEX_NODATA = 0x04;  // the index is NODATA
inline constexpr std::uint8_t INDEX_ABOVE = 0x08;   // the index has data and is > the threshold
inline constexpr std::uint8_t MARKED = 0x10;        // on the traced network

struct ChannelGrids {
  std::int64_t ncols = 0, nrows = 0;
  float nodata = -9999.0f;
  float cellsize = 0.0f;
  WorkArray<std::uint8_t> direction;  // direction codes, OUTLET_CODE on the outlet
  WorkArray<std::uint8_t> state;      // state bytes

  std::int64_t stride() const { return ncols + 2; }
  std::int64_t index_of(std::int64_t c, std::int64_t r) const { return r * stride() + c; }
  std::size_t size() const { return static_cast<std::size_t>((ncols + 2) * (nrows + 2)); }
};

// Reads the next row of an input grid (north to south), columns 1..ncols, into the span.
using RowSource = std::function<void(std::span<float>)>;
// Receives the next row of an output grid; an empty sink: the grid is not written.
using RowSink = std::function<void(std::span<const float>)>;
// Receives progress lines for the MainTextWindow, carriage control included.
using LineSink = std::function<void(const std::string&)>;

struct Cell {
  std::int64_t col = 0, row = 0;
};
// The first cell in row order (north to south, west to east) whose area is not NODATA and is
// greater than that of every cell kept before it; none when no area has data. Reads the whole
// area grid from the source.
std::optional<Cell> find_outlet(std::int64_t ncols, std::int64_t nrows, float nodata, const RowSource& area);

// Both grids allocated: no direction anywhere, every state byte 0. Then the direction grid read
// from its source, and OUTLET_MARK written on the outlet (in memory only).
ChannelGrids make_channel_grids(std::int64_t ncols, std::int64_t nrows, float nodata, float cellsize);
void load_directions(ChannelGrids& g, const RowSource& direction);
void mark_outlet(ChannelGrids& g, const Cell& outlet);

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

// The area of a cell, cellsize squared, as the index takes it: a 32-bit real.
inline float cell_area(float cellsize) { return cellsize * cellsize; }
// Refuses, before the work, a cellsize whose cell area no 32-bit real holds, or that rounds to 0
// (every index would be 0): a RunTimeError naming the cellsize and the bound this program takes.
void check_cell_area(float cellsize, const std::string& header_name);

// Phase 1: the index of every cell whose elevation has data, row by row into the sink, and the
// index bits of the state bytes. A cell gets NODATA instead when its area, its direction or the
// elevation of its downstream cell has none: an index needs all three. A cell without outflow
// (OUTLET_MARK) has no slope factor: factor * (cellsize^2 * A)^a. Otherwise
// S = (z - z downstream) / (cellsize * step length) and P = (cellsize^2 * A)^a * factor are each
// rounded to 32 bits and the index is P * |S|^b; the rest is computed in double.
void compute_slope_area_index(ChannelGrids& g, const ChannelParams& p, const RowSource& elevation,
                              const RowSource& area, const RowSink& index_out, const PhaseProgress& progress);

// Phase 2: the convergence bits of the state bytes, row by row into the sink: -4 z plus the four
// cardinal neighbours, north, west, south, east, summed in double.
void compute_convergence_index(ChannelGrids& g, const RowSource& elevation, const RowSink& out,
                               const PhaseProgress& progress);

// Phase 3: NODATA where the index is NODATA, CELL_MARK where the source test passes, else 0.
void compute_potential_sources(const ChannelGrids& g, const RowSink& out, const PhaseProgress& progress);

// Phase 4: marks every source (direction neither OUTLET_MARK nor NODATA, unmarked, passing the
// source test) and the cells downstream of it; a trace ends at an OUTLET_MARK cell, a cell
// without direction, a marked cell or the edge of the grid, without marking it. Each cell is
// marked at most once, so one sweep in row order does the work; a second sweep follows when the
// first marked anything and, as every source is then marked, marks nothing. Then the network
// rows into the sink: NODATA where the direction is NODATA, CELL_MARK on OUTLET_MARK and marked
// cells, else 0. Returns the number of cells marked.
std::int64_t connect_channel_network(ChannelGrids& g, const RowSink& out, const PhaseProgress& progress);

}  // namespace hs::channel_network
