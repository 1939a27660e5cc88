// The NODATA of a run that reads or writes a flow-direction grid. A direction grid shares its
// header's NODATA, so that value must be one no direction cell can hold: otherwise every cell
// flowing that way reads as a cell without data, and the catchment, the travel times and the
// network built on it are wrong without a word.
#pragma once

#include <string>

#include "framework/grid.hpp"

namespace hs::terrain {

// True when a direction cell can hold v: an angle from 0 (east) up to, not including, 360 (the
// counts 1 to 8 of multiple flow lie among them), or OUTLET_MARK.
bool direction_can_hold(float v);

// Refuses, with a RunTimeError naming the header file, its NODATA and why, a header whose NODATA
// a direction cell can hold. Called where the run opens its header, before anything is written.
void refuse_direction_nodata(const GridHeader& header, const std::string& header_path);

}  // namespace hs::terrain
