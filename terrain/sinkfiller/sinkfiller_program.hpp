// The sinkfiller program: a pit-free DEM (and optionally the pits map) from a raw DEM, with
// an optional Outlet given as easting and northing.
#pragma once

#include <cstdint>
#include <string>

#include "framework/run_shell.hpp"
#include "terrain/common/outlet.hpp"

namespace hs::sinkfiller {

struct SinkfillerState {
  std::string header_name;
  std::string elevation_name;
  std::string unpitted_name = "DEMNopit.flt";
  std::string pits_name;
  float easting = 0.0f, northing = 0.0f;

  // Set by the opening of the files.
  bool pits_map = false;
  std::int64_t outlet_col = 0, outlet_row = 0;  // row counted from the south; 0, 0: no Outlet

  bool mend_stale_marks = true;  // off only to compare with the unmended rules
};

using terrain::OutletCell;
using terrain::point_cell;

// The Outlet of a run: the point's cell, or 0, 0 when it lies outside the grid.
OutletCell outlet_cell(const GridHeader& h, float x, float y);

// A PitsMapGrid name asks for a map unless it is blank or "None" (blanks around it ignored).
bool pits_map_requested(const std::string& name);

const DialogTemplate& sinkfiller_dialog();
Program make_sinkfiller_program(SinkfillerState& state);

}  // namespace hs::sinkfiller
