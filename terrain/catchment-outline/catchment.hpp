// Catchment delineation: every cell of a FlowDirectionGrid whose flow reaches the Outlet,
// the mask of those cells and the report of their number, area and bounding window.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/grid.hpp"
#include "framework/work_grid.hpp"
#include "terrain/common/outlet.hpp"

namespace hs::catchment {

using terrain::OutletCell;

// One byte a cell is all the marking needs of a direction: the neighbours k (bit k - 1) as
// which the cell would drain into the centre by the inflow window. Two more states: no
// direction (NODATA, and the ring around the grid) and marked. A direction lies in at most two
// windows, so neither state can be taken for a set of bits.
inline constexpr std::uint8_t kNoDirection = 0xFE;
inline constexpr std::uint8_t kMarked = 0xFF;

// The inflow window as a yes-or-no test for all eight k at once: bit k - 1 is set when a
// neighbour k of the centre whose direction is p drains into the centre, S < p < S + 90 with
// S = 45 * ((k + 3) mod 8), both strict; the west neighbour (k = 4) sees a p below 45 as p + 360,
// which is the window -45 < p < 45 beside 315 < p < 405. The bounds are whole numbers, so
// comparing the 32-bit p with them gives what the 64-bit comparison gives; NaN, OUTLET_MARK and
// every negative NODATA fall in no window.
//
// The comparisons run on order keys: the bits of a real as a signed integer, the magnitude bits
// of negative reals flipped, order like the reals themselves (-0 just below +0, which no bound
// can tell apart), and a NaN's key lies beyond every finite bound on one side. Integer compares
// let a row of directions convert in vector registers; real compares would not, as they may
// raise the invalid-operation flag.
constexpr std::int32_t order_key(float p) {
  const std::int32_t b = std::bit_cast<std::int32_t>(p);
  return b ^ ((b >> 31) & 0x7FFFFFFF);
}
inline std::uint8_t inflow_bits(float p) {
  const std::int32_t key = order_key(p);
  auto in = [key](float lo, float hi) {
    return static_cast<unsigned>(key > order_key(lo)) & static_cast<unsigned>(key < order_key(hi));
  };
  return static_cast<std::uint8_t>(in(180.0f, 270.0f) | in(225.0f, 315.0f) << 1 | in(270.0f, 360.0f) << 2 |
                                   (in(-45.0f, 45.0f) | in(315.0f, 405.0f)) << 3 | in(0.0f, 90.0f) << 4 |
                                   in(45.0f, 135.0f) << 5 | in(90.0f, 180.0f) << 6 | in(135.0f, 225.0f) << 7);
}

// The direction work grid in that form: columns 0..ncols+1 and rows 0..nrows+1, row 1 the
// northern row; the ring holds kNoDirection so that every neighbour loop runs without bound tests.
struct CatchmentGrid {
  std::int64_t ncols = 0, nrows = 0;
  WorkArray<std::uint8_t> cell;

  std::int64_t stride() const { return ncols + 2; }
  std::int64_t index(std::int64_t c, std::int64_t r) const { return r * stride() + c; }
};

// Every cell, ring included, without direction. A size that cannot be had is a run-time error.
CatchmentGrid make_catchment_grid(std::int64_t ncols, std::int64_t nrows);
// Row r (1..nrows) from the ncols direction values of the file. A NODATA value has no
// direction; a NaN NODATA_value matches every NaN.
void set_direction_row(CatchmentGrid& g, std::int64_t r, std::span<const float> directions, float nodata);
// The whole FlowDirectionGrid, row by row; a short file is a run-time error naming it.
CatchmentGrid read_flow_directions(const std::string& path, const GridHeader& h);

// Marks the cell (c, r), r counted from the north, and every cell from which a chain of
// inflow-window steps leads to it; a cell without direction is never marked, and the cell's
// own direction does not matter. An explicit stack in place of recursion: the same set, and a
// chain of any length (a catchment of 100 million cells) needs no call stack. Returns the
// number of cells marked by this call.
std::int64_t mark_upslope(CatchmentGrid& g, std::int64_t c, std::int64_t r);

// The mask of row r: CELL_MARK on marked cells, NODATA on all others.
void mask_row(const CatchmentGrid& g, std::int64_t r, float nodata, std::span<float> out);

// Number of marked cells and the smallest and largest column and row (from the north) that
// hold one; the window keeps its start values 1000000 and -1000000 when nothing is marked.
struct CatchmentExtent {
  std::int64_t count = 0;
  std::int64_t min_col = 1000000, max_col = -1000000;
  std::int64_t min_row = 1000000, max_row = -1000000;
};
CatchmentExtent measure_catchment(const CatchmentGrid& g);

// The numbers of the report in projection units, as 32-bit reals: the area in km2, the Outlet
// (its centre) and the window.
struct ReportNumbers {
  float area, xout, yout, xmin, xmax, ymin, ymax;
};
ReportNumbers report_numbers(const CatchmentExtent& e, const GridHeader& h, OutletCell outlet);
// Refuses, before the work, a header with which a catchment of the grid could have an area or
// a window that no 32-bit real holds (the cellsize, or a corner with a cellsize that carries it
// past the largest real): a RunTimeError naming the cellsize and the largest this grid takes.
void check_report_range(const GridHeader& h, const std::string& header_name);

// The twelve lines of the CatchmentReport, each with its leading blank: the count, the area in
// km2 (0xB2 in the label), the Outlet and the window in grid units (the Outlet's row counted
// from the south, the window's rows from the north) and in projection units.
std::vector<std::string> catchment_report(const CatchmentExtent& e, const GridHeader& h, OutletCell outlet);

}  // namespace hs::catchment
