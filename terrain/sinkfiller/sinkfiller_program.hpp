// The sinkfiller program: a pit-free DEM (and optionally the pits map) from a raw DEM, with
// an optional Outlet given as easting and northing.
#pragma once

#include <cstdint>
#include <string>

#include "framework/run_shell.hpp"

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

struct OutletCell {
  std::int64_t col = 0, row = 0;  // row counted from the south
};

// Column and row of a point: INT((x - xllcorner) / cellsize) + 1, likewise from the south,
// in 32-bit reals, the fraction dropped (truncation toward zero). Without the range check.
OutletCell point_cell(const GridHeader& h, float x, float y);
// The Outlet of a run: the point's cell, or 0, 0 when it lies outside the grid.
OutletCell outlet_cell(const GridHeader& h, float x, float y);

// A PitsMapGrid name asks for a map unless it is blank or "None" (blanks around it ignored).
bool pits_map_requested(const std::string& name);

const DialogTemplate& sinkfiller_dialog();
Program make_sinkfiller_program(SinkfillerState& state);

}  // namespace hs::sinkfiller
