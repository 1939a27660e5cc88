// The channel-network program: slope-area index, convergence index, potential sources and
// channel network grids from a pit-free DEM, its UpslopeAreaGrid and its FlowDirectionGrid.
#pragma once

#include <string>

#include "framework/run_shell.hpp"
#include "terrain/channel-network/channel_synthesis.hpp"

namespace hs::channel_network {

struct ChannelNetworkState {
  std::string header_name;
  std::string elevation_name;  // the pit-free DEM
  std::string area_name;       // UpslopeAreaGrid
  std::string direction_name;  // FlowDirectionGrid
  // Optional outputs: a blank name is neither opened nor written, and the sources and network
  // phases run only for their own grid.
  std::string index_name;        // SlopeAreaIndexGrid
  std::string convergence_name;  // ConvergenceIndexGrid
  std::string sources_name;      // PotentialSourcesGrid
  std::string network_name;      // ChannelNetworkGrid
  ChannelParams params;  // all 0 until the dialog's default texts or a command file set them
};

// Dialog 101 as data.
const DialogTemplate& channel_network_dialog();

// The program over a run state that outlives it.
Program make_channel_network_program(ChannelNetworkState& state);

}  // namespace hs::channel_network
