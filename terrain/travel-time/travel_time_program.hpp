// The travel-time program: RoutingTimeGrid (hours) and FlowVelocityGrid (m/s) from a
// FlowDirectionGrid and an UpslopeAreaGrid.
#pragma once

#include <string>

#include "framework/run_shell.hpp"
#include "terrain/travel-time/routing_time.hpp"

namespace hs::travel_time {

struct TravelTimeState {
  std::string header_name;
  std::string area_name;       // UpslopeAreaGrid
  std::string direction_name;  // FlowDirectionGrid
  std::string time_name = "RoutingTime.grd";
  std::string velocity_name = "Velocity.grd";
  RoutingParams params;  // all 0 until the dialog's default texts or a command file set them
};

// Dialog 101 as data.
const DialogTemplate& travel_time_dialog();

// The program over a run state that outlives it.
Program make_travel_time_program(TravelTimeState& state);

}  // namespace hs::travel_time
