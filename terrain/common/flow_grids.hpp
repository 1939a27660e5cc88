// Conventions of the flow grids shared by the terrain programs: special values, the fixed
// order of the eight neighbours, the inflow window that tells whether a neighbour drains into
// a cell, and the scan order that the area and distance passes derive from the last pit.
//
// Work grids are bordered: columns 0..ncols+1 and rows 0..nrows+1, row 1 the northern row,
// the ring holding NODATA so that every neighbour of a data cell is addressable.
#pragma once

#include <array>
#include <cstdint>

namespace hs::terrain {

inline constexpr float OUTLET_MARK = -100.0f;  // direction of a cell without outflow
inline constexpr float CELL_MARK = 10.0f;      // marked cell of a flag grid (blue lines)

// Angle constants of every angle computation; 360 is formed as 180 * 2.
inline constexpr double DEG45 = 45.0;
inline constexpr double DEG90 = 90.0;
inline constexpr double DEG180 = 180.0;
inline constexpr double DEG360 = DEG180 * 2.0;

// NeighbourOrder k = 1..8 (index 0..7): north-east, north, north-west, west, south-west,
// south, south-east, east. Rows count from the north, so a row step of -1 goes north.
// Every loop over neighbours runs in this order; "the first neighbour of a kind" is the
// first in it.
struct Neighbour {
  int drow, dcol;
  double d8_angle;  // MOD(k*45, 360)
};
inline constexpr std::array<Neighbour, 8> kNeighbourOrder{{
    {-1, +1, 45.0},
    {-1, 0, 90.0},
    {-1, -1, 135.0},
    {0, -1, 180.0},
    {+1, -1, 225.0},
    {+1, 0, 270.0},
    {+1, +1, 315.0},
    {0, +1, 0.0},
}};

// |row step| + |column step| of neighbour k (1..8): 1 for the cardinal, 2 for the diagonal
// neighbours (odd k). The step length in cells is its square root.
inline constexpr int step_sum(int k) { return (k % 2 == 1) ? 2 : 1; }

// Offset of neighbour k (1..8) in a bordered grid whose rows are `stride` values long.
inline constexpr std::int64_t neighbour_offset(int k, std::int64_t stride) {
  return kNeighbourOrder[k - 1].drow * stride + kNeighbourOrder[k - 1].dcol;
}

// Inflow window: does neighbour k (numbered as seen from the centre cell), whose direction
// value is p, drain into the centre, and with which share of its flow? It does when p points
// back at the centre within less than 45 degrees: S < p < S + 90 with S = 45 * ((k + 3) mod 8),
// both comparisons strict, so a direction that points exactly at one of the centre's own
// neighbours does not count. A west neighbour (k = 4) pointing into [0, 45) is seen as p + 360.
// The share is 1 on the window's middle (within 2^-52) and falls linearly to 0 at its edges:
// the fraction of a D-infinity flow that the split between two neighbours sends to the centre.
// OUTLET_MARK and negative NODATA values never fall in a window; callers skip NODATA cells.
inline double inflow_weight(int k, float p) {
  constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52
  double q = p;
  if (k == 4 && q < DEG45) q = q + DEG360;
  const double s = DEG45 * ((k + 3) % 8);
  if (!(s < q && q < s + DEG90)) return 0.0;
  const double m = s + DEG45;
  if (m - kTolerance <= q && q <= m + kTolerance) return 1.0;
  return q < m ? (q - s) / DEG45 : (s + DEG90 - q) / DEG45;
}

// LastPit: the last OUTLET_MARK cell written by a direction pass in row order.
struct LastPit {
  std::int64_t col = 0, row = 0;
  float elevation = 0.0f;
  bool south = false;  // row > nrows / 2 (integer halves)
  bool west = false;   // col < ncols / 2
};

inline LastPit make_last_pit(std::int64_t col, std::int64_t row, float elevation, std::int64_t ncols,
                             std::int64_t nrows) {
  return LastPit{col, row, elevation, row > nrows / 2, col < ncols / 2};
}

// ScanOrder: the bounds of a raster pass. It starts in the corner far from the last pit and
// ends next to it; with no pit it runs from the southern row northwards, each row west to east.
struct ScanOrder {
  std::int64_t row_first, row_last, row_step;
  std::int64_t col_first, col_last, col_step;

  std::int64_t rows() const { return (row_last - row_first) * row_step + 1; }
  std::int64_t cols() const { return (col_last - col_first) * col_step + 1; }
  // Position of a cell in the order of the pass (0 for the first cell visited).
  std::int64_t position(std::int64_t col, std::int64_t row) const {
    return (row - row_first) * row_step * cols() + (col - col_first) * col_step;
  }
  // The same cells visited backwards: it starts next to the pit.
  ScanOrder reversed() const { return {row_last, row_first, -row_step, col_last, col_first, -col_step}; }
};

inline ScanOrder choose_scan_order(const LastPit& pit, std::int64_t ncols, std::int64_t nrows) {
  ScanOrder s{};
  if (pit.south) s.row_first = 1, s.row_last = nrows, s.row_step = 1;
  else s.row_first = nrows, s.row_last = 1, s.row_step = -1;
  if (pit.west) s.col_first = ncols, s.col_last = 1, s.col_step = -1;
  else s.col_first = 1, s.col_last = ncols, s.col_step = 1;
  return s;
}

}  // namespace hs::terrain
