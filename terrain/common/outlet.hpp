// The Outlet of the terrain programs: a drain cell given by easting and northing and turned
// into a column and a row counted from the south.
#pragma once

#include <cstdint>

#include "framework/grid.hpp"

namespace hs::terrain {

struct OutletCell {
  std::int64_t col = 0, row = 0;  // row counted from the south (row 1 is the southern row)
};

// Column and row of a point: INT((x - xllcorner) / cellsize) + 1, likewise from the south,
// in 32-bit reals, the fraction dropped (truncation toward zero), so a point less than one
// cellsize west of the grid still falls in column 1. No range check: a point outside the grid
// keeps its out-of-range column and row. A quotient that is not a number or too large for a
// cell index gives 0, 0, which lies outside every grid.
OutletCell point_cell(const GridHeader& h, float x, float y);

}  // namespace hs::terrain
