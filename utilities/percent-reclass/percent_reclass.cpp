/*
 * Finds the smallest and largest non-NODATA cell of a grid, and rescales a whole grid cell by cell
 * through a given PercentScale.
 */
#include "utilities/percent-reclass/percent_reclass.hpp"

namespace hs::percent_reclass {

ValueRange valid_range(std::span<const float> values, float nodata) {
  ValueRange r;
  for (float v : values) {
    if (v == nodata) continue;
    if (v < r.min) r.min = v;
    if (v > r.max) r.max = v;
  }
  return r;
}

void reclassify_percent(std::span<const float> in, std::span<float> out, const PercentScale& scale) {
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = scale(in[i]);
}

}  // namespace hs::percent_reclass
