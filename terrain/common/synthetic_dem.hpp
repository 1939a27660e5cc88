// A deterministic synthetic DEM: fractal relief (octaves of smoothed lattice noise, each half
// the wavelength and half the height of the one before, down to single cells) on a low dome,
// so that the ground drains towards the edges while the noise leaves many pits and small
// closed basins. The four corners are cut off as NODATA triangles. The same arguments give
// the same values on every machine (integer hashing, float arithmetic without contraction).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hs::terrain {

struct SyntheticDem {
  std::int64_t ncols = 0, nrows = 0;
  float nodata = -9999.0f;
  float cellsize = 30.0f;
  std::vector<float> z;  // nrows x ncols, northern row first
};

struct SyntheticDemOptions {
  bool nodata_corners = true;
  float dome_height = 60.0f;  // rise from the edges to the centre, metres
  float relief = 40.0f;       // height of the coarsest noise octave, metres
  int coarsest = 256;         // wavelength of the coarsest octave, cells
  float quantum = 0.0f;       // values rounded to multiples of this (0: not rounded); makes flats
};

namespace detail {
inline std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}
inline float lattice(std::uint64_t seed, int octave, std::int64_t i, std::int64_t j) {
  std::uint64_t h = mix(seed ^ mix(static_cast<std::uint64_t>(octave) * 0x1000003ULL ^
                                   mix(static_cast<std::uint64_t>(i) * 0x9E3779B1ULL ^
                                       static_cast<std::uint64_t>(j) * 0x85EBCA77ULL)));
  return static_cast<float>(h >> 40) * (1.0f / 16777216.0f);  // [0, 1)
}
inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
}  // namespace detail

inline SyntheticDem make_synthetic_dem(std::int64_t ncols, std::int64_t nrows, std::uint64_t seed,
                                       const SyntheticDemOptions& opt = {}) {
  SyntheticDem dem;
  dem.ncols = ncols;
  dem.nrows = nrows;
  dem.z.assign(static_cast<std::size_t>(ncols * nrows), 0.0f);
  const float cx = 0.5f * static_cast<float>(ncols + 1), cy = 0.5f * static_cast<float>(nrows + 1);
  const std::int64_t cut = std::min(ncols, nrows) / 8;
  for (std::int64_t r = 1; r <= nrows; ++r) {
    for (std::int64_t c = 1; c <= ncols; ++c) {
      float& out = dem.z[static_cast<std::size_t>((r - 1) * ncols + (c - 1))];
      const std::int64_t dc = std::min(c - 1, ncols - c), dr = std::min(r - 1, nrows - r);
      if (opt.nodata_corners && dc + dr < cut) {
        out = dem.nodata;
        continue;
      }
      // Dome: 0 at the edges, dome_height in the middle.
      const float ex = 1.0f - std::fabs(static_cast<float>(c) - cx) / cx;
      const float ey = 1.0f - std::fabs(static_cast<float>(r) - cy) / cy;
      float v = 100.0f + opt.dome_height * std::min(ex, ey);
      float amplitude = opt.relief;
      int octave = 0;
      for (int wave = opt.coarsest; wave >= 1; wave /= 2, ++octave, amplitude *= 0.5f) {
        const std::int64_t i = (c - 1) / wave, j = (r - 1) / wave;
        const float tx = detail::smooth(static_cast<float>((c - 1) % wave) / static_cast<float>(wave));
        const float ty = detail::smooth(static_cast<float>((r - 1) % wave) / static_cast<float>(wave));
        const float a = detail::lattice(seed, octave, i, j), b = detail::lattice(seed, octave, i + 1, j);
        const float d = detail::lattice(seed, octave, i, j + 1), e = detail::lattice(seed, octave, i + 1, j + 1);
        const float top = a + (b - a) * tx, bottom = d + (e - d) * tx;
        v += amplitude * (top + (bottom - top) * ty);
      }
      if (opt.quantum > 0.0f) v = std::round(v / opt.quantum) * opt.quantum;
      out = v;
    }
  }
  return dem;
}

}  // namespace hs::terrain
