// The main streams of a routed DEM as a DXF drawing: the cells whose upslope area reaches a
// threshold, traced down their D8 flow directions into polylines through the cell centres, one
// polyline from each channel head or confluence to the next confluence or the outlet. The demo's
// streams.dxf is made this way from flow-routing's grids (tools/make_streams_dxf.sh).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/grid.hpp"

namespace hs::tools {

struct StreamLine {
  std::vector<std::int64_t> cells;  // row-major indexes (row - 1) * ncols + (col - 1), upstream first
  float area = 0.0f;                // upslope area of its last cell, in cells
};

// direction: D8 angles (0 east ... 315 south-east), -100 or NODATA where no flow leaves.
std::vector<StreamLine> trace_streams(const GridHeader& h, const std::vector<float>& direction,
                                      const std::vector<float>& area, float threshold);

// The drawing: a HEADER and an ENTITIES section of 2D POLYLINEs with their VERTEX entities,
// CR LF line ends. A line whose last cell drains river_area cells or more lies on the layer
// RIVER, any other on CREEK.
std::string streams_dxf(const GridHeader& h, const std::vector<StreamLine>& lines, float river_area);

}  // namespace hs::tools
