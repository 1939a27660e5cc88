// Deterministic terrain for the tests and benchmarks of the terrain programs: fractal relief,
// the relief with its depressions filled, and flow-direction and upslope-area grids: a D8 drainage tree over fractal relief, grown from the edge of the
// data by priority flood, so every valid cell drains to an edge cell (an OUTLET_MARK) along
// paths that wander as the relief does.
#pragma once

#include <cstdint>
#include <vector>

namespace hs::terrain {

struct FlowGridPair {
  std::int64_t ncols = 0, nrows = 0;
  std::vector<float> direction, area;  // nrows * ncols, northern row first, each row west to east
};

// The fractal relief of make_synthetic_dem (synthetic_dem.hpp) as a plain grid, its NODATA
// corners (when with_nodata) holding the given nodata value.
std::vector<float> synthetic_relief(std::int64_t ncols, std::int64_t nrows, std::uint64_t seed, bool with_nodata,
                                    float nodata);

// D8 directions (angles, OUTLET_MARK on the edge cells the flood starts from, NODATA where the
// elevation is NODATA) and upslope areas in cells, by priority flood from the edge of the data.
FlowGridPair drainage_from_relief(const std::vector<float>& elevation, std::int64_t ncols, std::int64_t nrows,
                                  float nodata);

// The relief with every depression filled, each cell a little higher (one float step at least)
// than the cell the fill reached it from, so that every valid cell has a strictly lower
// neighbour or lies on the edge of the data: what a pit-removal run gives flow routing.
std::vector<float> filled_relief(const std::vector<float>& elevation, std::int64_t ncols, std::int64_t nrows,
                                 float nodata);

inline FlowGridPair synthetic_drainage(std::int64_t ncols, std::int64_t nrows, std::uint64_t seed,
                                       bool with_nodata, float nodata) {
  return drainage_from_relief(synthetic_relief(ncols, nrows, seed, with_nodata, nodata), ncols, nrows, nodata);
}

}  // namespace hs::terrain
