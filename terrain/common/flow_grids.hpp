// Conventions of the flow grids shared by the terrain programs: special values and the
// fixed order of the eight neighbours.
#pragma once

#include <array>

namespace hs::terrain {

inline constexpr float OUTLET_MARK = -100.0f;  // direction of a cell without outflow
inline constexpr float CELL_MARK = 10.0f;      // marked cell of a flag grid (blue lines)

// NeighbourOrder k = 1..8 (index 0..7): north-east, north, north-west, west, south-west,
// south, south-east, east. Rows count from the north, so a row step of -1 goes north.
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

}  // namespace hs::terrain
