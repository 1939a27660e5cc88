// Grids the utility benchmarks write: values drawn by a fixed generator, a share of NODATA,
// written a block at a time so that a case of 100 million cells needs no whole grid in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/grid.hpp"

namespace hs::bench {

// Uniform values in [0, 1000), NODATA where the draw falls below nodata_share; the same
// sequence for the same seed.
inline void write_random_grid(const std::string& path, std::int64_t cells, std::uint64_t seed, float nodata,
                              double nodata_share) {
  GridWriter w(path);
  std::vector<float> block(1 << 20);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::int64_t at = 0; at < cells; at += static_cast<std::int64_t>(block.size())) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), cells - at));
    for (std::size_t i = 0; i < n; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const double u = static_cast<double>(x >> 11) / 9007199254740992.0;
      block[i] = u < nodata_share ? nodata : static_cast<float>(u * 1000.0);
    }
    w.write_row(std::span<const float>(block.data(), n));
  }
  w.commit();
}

#ifdef HS_SOURCE_DIR
// The bundled DEM, data/jacksboro_90m: its header and its values.
struct BundledDem {
  GridHeader header;
  std::vector<float> z;
};
inline BundledDem read_bundled_dem() {
  const std::string base = std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m";
  BundledDem d;
  read_grid_header(base + ".hdr", d.header);
  d.z = read_grid(base + ".flt", d.header);
  return d;
}
#endif

}  // namespace hs::bench
