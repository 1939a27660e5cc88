// The demo's chain on the bundled DEM, run in batch from the demo's own command files:
// sinkfiller -> flow-routing -> travel-time -> tova. Checks what each program hands to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "tests/demo_folder.hpp"
#include "simulation/tova/tova_program.hpp"
#include "terrain/catchment-outline/catchment_outline_program.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"
#include "terrain/sinkfiller/pit_removal.hpp"
#include "terrain/sinkfiller/sinkfiller_program.hpp"
#include "terrain/travel-time/travel_time_program.hpp"
#ifdef HS_ROAD_CHANNEL_NETWORK
#include "terrain/channel-network/channel_network_program.hpp"
#include "terrain/common/direction_sector.hpp"
#endif

namespace hs {
namespace {

namespace fs = std::filesystem;

// The value travel-time leaves on cells whose time was never computed (-10 s in hours).
constexpr float kNeverComputed = -0.0027777778f;

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The last number of the log line that begins with the label.
double log_value(const std::vector<std::string>& log, const std::string& label, int from_end = 0) {
  for (const std::string& l : log) {
    if (l.find(label) == std::string::npos) continue;
    std::vector<double> numbers;
    std::string rest = l.substr(l.find('_') + 1);
    for (std::size_t i = 0; i + 10 <= rest.size(); i += 10) numbers.push_back(read_real_field(rest.substr(i, 10)));
    return numbers[numbers.size() - 1 - from_end];
  }
  ADD_FAILURE() << "no log line " << label;
  return 0.0;
}

TEST(MainRoad, FromTheBundledDemToAFloodHydrograph) {
  const hs::testing::DemoFolder demo({"demo.pit.qzk", "demo.adr", "demo.tmv", "demo.tvo", "demo.wat"});

  // Pit removal: no pit left by the pass's own test.
  sinkfiller::SinkfillerState sink;
  ASSERT_TRUE(hs::testing::run_batch(sinkfiller::make_sinkfiller_program, sink, "demo.pit.qzk"));
  GridHeader h;
  read_grid_header("dem_nopit.hdr", h);
  std::vector<float> dem = read_grid("dem_nopit.flt", h);
  EXPECT_EQ(sinkfiller::count_pits(dem, h.ncols, h.nrows, h.nodata_value, sink.outlet_col, sink.outlet_row), 0);

  // Flow directions and areas: the outlet drains every valid cell.
  flow_routing::FlowRoutingState flow;
  ASSERT_TRUE(hs::testing::run_batch(flow_routing::make_flow_routing_program, flow, "demo.adr"));
  std::vector<float> area = read_grid("upslope.grd", h);
  std::int64_t valid = 0;
  float largest = 0.0f;
  for (std::size_t i = 0; i < dem.size(); ++i) {
    if (dem[i] == h.nodata_value) continue;
    ++valid;
    largest = std::max(largest, area[i]);
  }
  EXPECT_EQ(static_cast<std::int64_t>(largest), valid);

  // The catchment of the outlet: every cell that drains to it, as many as its upslope area.
  catchment::CatchmentOutlineState basin;
  ASSERT_TRUE(hs::testing::run_batch(catchment::make_catchment_outline_program, basin, "demo.wat"));
  const std::vector<float> mask = read_grid("basin_mask.grd", h);
  const std::int64_t in_catchment = std::count(mask.begin(), mask.end(), 10.0f);
  const std::size_t outlet_at = static_cast<std::size_t>((h.nrows - basin.outlet.row) * h.ncols + basin.outlet.col - 1);
  EXPECT_EQ(in_catchment, static_cast<std::int64_t>(area[outlet_at]));
  EXPECT_EQ(in_catchment, valid);

  // Travel times: every cell with a direction has a time of zero or more, or the
  // never-computed value; NODATA exactly where the direction is NODATA.
  travel_time::TravelTimeState travel;
  ASSERT_TRUE(hs::testing::run_batch(travel_time::make_travel_time_program, travel, "demo.tmv"));
  std::vector<float> direction = read_grid("flowdir.grd", h);
  std::vector<float> hours = read_grid("routing_time.grd", h);
  std::int64_t timed = 0;
  for (std::size_t i = 0; i < hours.size(); ++i) {
    if (direction[i] == h.nodata_value) {
      EXPECT_EQ(hours[i], h.nodata_value) << i;
      continue;
    }
    EXPECT_TRUE(hours[i] >= 0.0f || std::memcmp(&hours[i], &kNeverComputed, 4) == 0) << i << " " << hours[i];
    if (hours[i] >= 0.0f) ++timed;
  }
  EXPECT_EQ(timed, valid);

  // Curve numbers of 75 on the valid cells, then the simulation.
  std::vector<float> cn = dem;
  for (float& v : cn)
    if (v != h.nodata_value) v = 75.0f;
  write_grid("cn75.grd", cn);
  tova::TovaRun model;
  ASSERT_TRUE(hs::testing::run_batch(tova::make_tova_program, model, "demo.tvo"));

  // The simulation file holds the records the log announces: time 0 to the last total cycle.
  const std::vector<std::string> log = lines_of("demo.log");
  const std::vector<std::string> sim = lines_of("demo.sim");
  const int total_cycles = static_cast<int>(log_value(log, "Number of cycles"));
  ASSERT_GT(total_cycles, 0);
  ASSERT_GE(sim.size(), 2u);
  EXPECT_EQ(static_cast<int>(sim.size()) - 2, total_cycles + 1);

  // Water balance: the direct runoff leaving the outlet is the excess rain fallen on the
  // basin, within the rounding of the printed digits.
  const double step_seconds = 15.0 * 60.0;
  const double basin_m2 = double(timed) * double(h.cellsize) * double(h.cellsize);
  double qdir = 0.0, pexc = 0.0;
  for (std::size_t i = 2; i < sim.size(); ++i) {
    qdir += read_real_field(sim[i].substr(25, 10));
    pexc += read_real_field(sim[i].substr(55, 10));
  }
  const double runoff_m3 = qdir * step_seconds;
  const double excess_m3 = pexc / 1000.0 * basin_m2;
  const double rounding_m3 = 0.0005 * step_seconds * double(sim.size()) + 0.0005e-3 * basin_m2 * double(sim.size());
  EXPECT_NEAR(runoff_m3, excess_m3, rounding_m3 + 1e-4 * excess_m3);
  const double direct_depth_mm = log_value(log, "Rainfall", 2);
  EXPECT_NEAR(direct_depth_mm, pexc, 0.0005 * double(sim.size()) + 0.001);
  EXPECT_GT(log_value(log, "Maximum discharge"), 0.0);

}

#ifdef HS_ROAD_CHANNEL_NETWORK
// The demo's channel network on the bundled DEM: every channel cell drains, through channel
// cells only, to the outlet (the cell of largest area).
TEST(MainRoad, ChannelCellsDrainThroughChannelCellsToTheOutlet) {
  const hs::testing::DemoFolder demo({"demo.pit.qzk", "demo.adr", "demo.lap"});
  sinkfiller::SinkfillerState sink;
  ASSERT_TRUE(hs::testing::run_batch(sinkfiller::make_sinkfiller_program, sink, "demo.pit.qzk"));
  flow_routing::FlowRoutingState flow;
  ASSERT_TRUE(hs::testing::run_batch(flow_routing::make_flow_routing_program, flow, "demo.adr"));
  channel_network::ChannelNetworkState channels;
  ASSERT_TRUE(hs::testing::run_batch(channel_network::make_channel_network_program, channels, "demo.lap"));

  GridHeader h;
  read_grid_header("dem_nopit.hdr", h);
  const std::vector<float> direction = read_grid("flowdir.grd", h), area = read_grid("upslope.grd", h),
                           network = read_grid("channels.grd", h);
  const std::size_t outlet = static_cast<std::size_t>(std::max_element(area.begin(), area.end()) - area.begin());
  ASSERT_EQ(network[outlet], 10.0f);
  std::int64_t channel_cells = 0;
  for (std::size_t i = 0; i < network.size(); ++i) {
    if (network[i] != 10.0f) continue;
    ++channel_cells;
    std::int64_t c = static_cast<std::int64_t>(i) % h.ncols, r = static_cast<std::int64_t>(i) / h.ncols;
    for (std::size_t at = i, steps = 0; at != outlet; ++steps) {
      ASSERT_LT(steps, network.size()) << "a loop from cell " << i;
      const terrain::DirectionStep s = terrain::direction_step(direction[at]);
      c += s.col_step;
      r += s.row_step;
      ASSERT_TRUE(c >= 0 && c < h.ncols && r >= 0 && r < h.nrows) << "cell " << i << " drains off the grid";
      at = static_cast<std::size_t>(r * h.ncols + c);
      ASSERT_EQ(network[at], 10.0f) << "cell " << i << " drains through a cell off the network";
    }
  }
  EXPECT_GT(channel_cells, 1);
}
#endif

}  // namespace
}  // namespace hs
