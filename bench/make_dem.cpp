// Writes a deterministic synthetic DEM (terrain/common/synthetic_dem.hpp: fractal relief with many
// pits on a low dome, NODATA corners) as a grid file and its header.
//
//   make_dem ncols nrows seed output-stem [flt|grd]
//
// writes <stem>.flt (or <stem>.grd) and <stem>.hdr: cellsize 30, lower-left corner
// (500000, 4000000), NODATA -9999.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "terrain/common/synthetic_dem.hpp"
#include "framework/console.hpp"
#include "framework/grid.hpp"

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr, "usage: make_dem ncols nrows seed output-stem [flt|grd]\n");
    return 2;
  }
  const long long ncols = std::atoll(argv[1]), nrows = std::atoll(argv[2]);
  const unsigned long long seed = std::strtoull(argv[3], nullptr, 10);
  const std::string stem = argv[4];
  const std::string ext = argc == 6 ? argv[5] : "flt";
  if (ncols < 1 || nrows < 1 || ncols > 2147483647LL || nrows > 2147483647LL || (ext != "flt" && ext != "grd")) {
    std::fprintf(stderr, "make_dem: ncols and nrows must be at least 1, the format flt or grd\n");
    return 2;
  }
  try {
    // Past 4000 cells a side the default dome is too flat: basin bottoms far from the edge
    // would have nothing lower within the pit search's reach. Rise 0.05 m per cell instead.
    hs::terrain::SyntheticDemOptions opt;
    const long long side = ncols > nrows ? ncols : nrows;
    if (side > 4000) opt.dome_height = 0.05f * static_cast<float>(side);
    const hs::terrain::SyntheticDem dem = hs::terrain::make_synthetic_dem(ncols, nrows, seed, opt);
    hs::GridHeader h;
    h.ncols = static_cast<std::int32_t>(ncols);
    h.nrows = static_cast<std::int32_t>(nrows);
    h.xllcorner = 500000.0f;
    h.yllcorner = 4000000.0f;
    h.cellsize = dem.cellsize;
    h.nodata_value = dem.nodata;
    hs::GridWriter out(stem + "." + ext);
    for (long long r = 0; r < nrows; ++r)
      out.write_row(std::span<const float>(dem.z.data() + r * ncols, static_cast<std::size_t>(ncols)));
    out.commit();
    hs::write_grid_header(stem + ".hdr", h);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_dem: %s\n", e.what());
    return 1;
  } catch (const hs::Stop& s) {
    std::fprintf(stderr, "make_dem: %s\n", s.text.c_str());
    return 1;
  }
  return 0;
}
