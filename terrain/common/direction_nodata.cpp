/*
 * Checks whether a value could be a flow direction, and rejects a grid header whose NODATA could
 * be, through refuse_header_value with the reason.
 */
#include "terrain/common/direction_nodata.hpp"

#include "terrain/common/flow_grids.hpp"

namespace hs::terrain {

// 359.9 and -100 are held, 360 and -22.6 are not; a NaN fails every comparison, so a NaN NODATA is
// not refused.
bool direction_can_hold(float v) { return (v >= 0.0f && v < 360.0f) || v == OUTLET_MARK; }

void refuse_direction_nodata(const GridHeader& header, const std::string& header_path) {
  if (!direction_can_hold(header.nodata_value)) return;
  refuse_header_value(header_path, "NODATA_value", header.nodata_value,
                      "a flow direction can hold this value (an angle from 0, east, up to 360, or -100 for a cell "
                      "without outflow), so direction cells would read as NODATA; give the header and its grids a "
                      "NODATA such as -9999");
}

}  // namespace hs::terrain
