// Small work grids and literal reference passes for the tests of flow-routing.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/scripted_console.hpp"
#include "terrain/flow-routing/flow_work.hpp"

namespace hs::flow_routing::test {

inline constexpr float ND = -9999.0f;

inline GridHeader header_of(std::int64_t ncols, std::int64_t nrows, float cellsize = 1.0f) {
  GridHeader h;
  h.ncols = static_cast<std::int32_t>(ncols);
  h.nrows = static_cast<std::int32_t>(nrows);
  h.cellsize = cellsize;
  h.nodata_value = ND;
  return h;
}

// A work grid holding the elevations given row by row (northern row first).
inline FlowWork grid_of(std::int64_t ncols, std::int64_t nrows, const std::vector<float>& rows, float cellsize = 1.0f,
                        bool blue = false, bool distance = true) {
  FlowWork w = make_flow_work(header_of(ncols, nrows, cellsize), blue, distance);
  set_elevations(w, rows);
  return w;
}

inline float at(const FlowWork& w, const WorkGrid& grid, std::int64_t col, std::int64_t row) {
  return grid[w.index(col, row)];
}

// A deterministic rough surface with flats and pits: values on a coarse integer ladder so that
// level neighbours are common.
inline std::vector<float> rough_surface(std::int64_t ncols, std::int64_t nrows, std::uint32_t seed, int levels = 6) {
  std::vector<float> z(static_cast<std::size_t>(ncols * nrows));
  std::uint32_t s = seed;
  for (std::int64_t r = 0; r < nrows; ++r)
    for (std::int64_t c = 0; c < ncols; ++c) {
      s = s * 1664525u + 1013904223u;
      z[r * ncols + c] = static_cast<float>((s >> 16) % static_cast<std::uint32_t>(levels)) + 0.25f * (c + r);
    }
  return z;
}

}  // namespace hs::flow_routing::test
