#include "terrain/common/outlet.hpp"

#include <cmath>
#include <optional>

namespace hs::terrain {

namespace {
// INT of a 32-bit quotient, or nothing when it is not a number or too large for a cell index.
std::optional<std::int64_t> truncated(float q) {
  if (!(std::fabs(q) < 2147483648.0f)) return std::nullopt;
  return static_cast<std::int64_t>(q);
}
}  // namespace

OutletCell point_cell(const GridHeader& h, float x, float y) {
  const std::optional<std::int64_t> c = truncated((x - h.xllcorner) / h.cellsize);
  const std::optional<std::int64_t> r = truncated((y - h.yllcorner) / h.cellsize);
  if (!c || !r) return {};
  return {*c + 1, *r + 1};
}

}  // namespace hs::terrain
