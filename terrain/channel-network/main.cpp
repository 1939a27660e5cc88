/*
 * Entry point: runs the channel-network program on one static state with the command-line
 * arguments.
 */
#include "terrain/channel-network/channel_network_program.hpp"

int main(int argc, char** argv) {
  static hs::channel_network::ChannelNetworkState state;
  return hs::program_main(hs::channel_network::make_channel_network_program(state), argc, argv);
}
