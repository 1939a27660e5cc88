// DirectionSector: how the programs that follow a FlowDirectionGrid downstream (travel-time,
// channel-network) turn a flow angle into one of the eight neighbour steps. Sectors of 45
// degrees centred on the D8 angles, numbered from east (0) counter-clockwise; sector 8 takes
// every other value (>= 337.5, < -22.5, NaN) and steps east like sector 0. Callers test
// OUTLET_MARK and NODATA themselves before they decode.
#pragma once

#include <array>

namespace hs::terrain {

struct DirectionStep {
  int col_step;
  int row_step;  // rows count from the north: -1 goes north
  bool operator==(const DirectionStep&) const = default;
};

inline constexpr std::array<DirectionStep, 9> kSectorSteps{{
    {+1, 0},   // 0 east
    {+1, -1},  // 1 north-east
    {0, -1},   // 2 north
    {-1, -1},  // 3 north-west
    {-1, 0},   // 4 west
    {-1, +1},  // 5 south-west
    {0, +1},   // 6 south
    {+1, +1},  // 7 south-east
    {+1, 0},   // 8 every other value: east
}};

// Sector i holds i*45 - 22.5 <= a < i*45 + 22.5, tried from i = 0 up; a value in none of them
// (NaN compares false) is sector 8.
inline int direction_sector(float angle) {
  const double a = angle;
  for (int i = 0; i < 8; ++i) {
    const double b = i * 45.0 - 22.5;
    if (b <= a && a < b + 45.0) return i;
  }
  return 8;
}

inline DirectionStep direction_step(float angle) { return kSectorSteps[direction_sector(angle)]; }

// direction_sector without the search, for the cell loops: the scaled angle gives the sector to
// within one and the search's own bound tests settle it, so every float gets the same sector.
inline int direction_sector_quick(float angle) {
  const double a = angle;
  if (!(a >= -22.5 && a < 337.5)) return 8;
  int i = static_cast<int>((a + 22.5) * (1.0 / 45.0));
  if (i > 7) i = 7;
  if (a < i * 45.0 - 22.5) --i;
  else if (a >= i * 45.0 + 22.5) ++i;
  return i;
}

}  // namespace hs::terrain
