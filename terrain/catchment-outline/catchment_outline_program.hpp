// The catchment-outline program: the watershed above an Outlet on a FlowDirectionGrid, written
// as a mask grid (CELL_MARK inside, NODATA outside) with a report of its size and window.
#pragma once

#include <string>
#include <string_view>

#include "framework/run_shell.hpp"
#include "terrain/catchment-outline/catchment.hpp"

namespace hs::catchment {

struct CatchmentOutlineState {
  std::string header_name;
  std::string direction_name;  // FlowDirectionGrid
  std::string mask_name = "BasinMask.grd";
  std::string log_name = "BasinMask.log";
  float easting = 0.0f, northing = 0.0f;

  OutletCell outlet;  // set by the opening; may lie outside the grid
};

// The log name that browsing a mask name gives: the mask name up to and including the first
// '.' of its last path component, followed by "log"; the folder followed by "log" when that
// component has no '.'.
std::string log_name_for(std::string_view mask_name);

const DialogTemplate& catchment_outline_dialog();
Program make_catchment_outline_program(CatchmentOutlineState& state);

}  // namespace hs::catchment
