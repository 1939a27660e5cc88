// Small work grids and literal reference passes for the tests of flow-routing.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "framework/fields.hpp"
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

// A path that winds through the grid, rising by 1 a step from the north-west corner: east along
// the even rows, west along the rows in between, linked by one gap in each walled odd row
// (walls at 1000). Flow follows it back, against the sweeps on every other corridor.
inline std::vector<float> serpentine(std::int64_t ncols, std::int64_t nrows) {
  std::vector<float> z(static_cast<std::size_t>(ncols * nrows), 1000.0f);
  for (std::int64_t r = 0; r < nrows; ++r) {
    const std::int64_t t = r / 2, first = t * (ncols + 1);
    if (r % 2 == 0) {
      for (std::int64_t p = 0; p < ncols; ++p) z[r * ncols + (t % 2 == 0 ? p : ncols - 1 - p)] = static_cast<float>(first + p);
    } else {
      z[r * ncols + (t % 2 == 0 ? ncols - 1 : 0)] = static_cast<float>(first + ncols);
    }
  }
  return z;
}

// Records, as each main-window line arrives, how many cells of a work grid hold a value of at
// least `least` by then (the values a pass computes; NODATA and unset cells stay below it).
class WatchingConsole : public ScriptedConsole {
 public:
  WatchingConsole(const WorkGrid& grid, float least) : grid_(grid), least_(least) {}
  void write_line(int unit, std::string_view record) override {
    ScriptedConsole::write_line(unit, record);
    if (unit != kMainWindow) return;
    std::int64_t n = 0;
    for (float v : grid_) n += v >= least_;
    with_values.push_back(n);
  }
  std::vector<std::int64_t> with_values;  // one per main-window line

 private:
  const WorkGrid& grid_;
  float least_;
};

// Every percentage line of a sweeping pass, and the warning after the last, arrived when the
// cells it counts had their values and the next sweep's had not: a line written when its
// sweep ended, not after the whole pass. Returns the number of percentage lines.
inline std::size_t expect_lines_as_sweeps_end(const WatchingConsole& con, std::size_t first, std::int64_t n) {
  const std::vector<std::string> lines = con.lines(kMainWindow);
  std::size_t percent_lines = 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (lines[i].size() != 11 || lines[i][0] != '+') continue;
    ++percent_lines;
    const std::int64_t have = con.with_values[i];
    EXPECT_EQ(lines[i], format("('+',F10.4)", {static_cast<float>(static_cast<double>(have) * 100.0 / n)}))
        << "line " << i << " arrived with " << have << " of " << n << " cells resolved";
  }
  return percent_lines;
}

}  // namespace hs::flow_routing::test
