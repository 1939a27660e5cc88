// Test oracle: the four phases written the plain way, step by step, on whole grids of 32-bit
// reals (directions kept as angles and decoded by the sector search at every step, the network
// traced in repeated sweeps), to check the program's grids and progress lines byte for byte.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hs::channel_network::test {

struct ReferenceCase {
  std::int64_t ncols = 0, nrows = 0;
  float nodata = -9999.0f;
  float cellsize = 10.0f;
  std::vector<float> elevation, area, direction;  // nrows x ncols, northern row first
  float threshold = 100.0f, factor = 1.0f, area_exponent = 0.5f, slope_exponent = 1.0f;
  bool sources = true, network = true;  // the optional phases
};

struct ReferenceOutcome {
  bool has_outlet = false;  // without one the run stops after the first heading
  std::vector<float> index, convergence, sources, network;  // nrows x ncols
  std::vector<std::string> progress;                        // MainTextWindow lines of the phases
};

ReferenceOutcome run_reference(const ReferenceCase& rc);

// Small random grids with every kind of value the inputs can hold: NODATA in each input (and
// unusual NODATA values), pits, D-infinity angles and values outside every sector, flats, tied
// areas; thresholds often taken from the index values themselves, so that equality happens.
ReferenceCase random_case(std::mt19937& rng);

}  // namespace hs::channel_network::test
