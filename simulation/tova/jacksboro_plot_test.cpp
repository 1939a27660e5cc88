// The main road on the bundled Jacksboro DEM: sinkfiller, flow-routing (D8 classic) and
// travel-time in batch, then tova with a 6-hour triangular storm on curve numbers that fall
// from 90 in the valleys to 60 on the ridges. The hydrograph plot is painted and saved as
// tova_jacksboro.png in the build tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/test_support.hpp"
#include "framework/gui/pixel_test_support.hpp"
#include "simulation/tova/tova_program.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"
#include "terrain/sinkfiller/sinkfiller_program.hpp"
#include "terrain/travel-time/travel_time_program.hpp"
#include "tests/demo_folder.hpp"

namespace hs::tova {
namespace {

std::string lines(std::initializer_list<std::pair<const char*, std::string>> entries) {
  std::string s;
  for (const auto& [label, value] : entries) s += pad(label, 29) + ":" + value + "\n";
  return s;
}

TEST(JacksboroPlot, MainRoadThenTovaPlot) {
  // A scratch working folder with the DEM (sinkfiller writes its logs into the working folder),
  // left again however the test ends.
  const hs::testing::DemoFolder folder({});
  auto run_batch = [&](const Program& p, const std::string& command, const std::string& text) {
    hs::testing::write_text(command, text);
    ScriptedConsole con({command});
    int status = run_shell(p, con);
    EXPECT_EQ(status, 0) << command << ": " << (con.stopped ? con.stopped->text : "");
    return status == 0;
  };

  // The drain cell: the lowest cell of the DEM.
  GridHeader h;
  read_grid_header("jacksboro_90m.hdr", h);
  std::vector<float> z = read_grid("jacksboro_90m.flt", h);
  std::size_t low = 0;
  for (std::size_t i = 0; i < z.size(); ++i)
    if (z[i] != h.nodata_value && (z[low] == h.nodata_value || z[i] < z[low])) low = i;
  const double east = h.xllcorner + (double(low % h.ncols) + 0.5) * h.cellsize;
  const double north = h.yllcorner + (double(h.nrows - low / h.ncols) - 0.5) * h.cellsize;

  sinkfiller::SinkfillerState fill;
  ASSERT_TRUE(run_batch(sinkfiller::make_sinkfiller_program(fill), "fill.pit.qzk",
                        lines({{"Header", "jacksboro_90m.hdr"}, {"Elevation", "jacksboro_90m.flt"},
                               {"Unpitted", "filled.flt"}, {"Pits", ""}, {"East", fmt_f(east, 12, 2)},
                               {"North", fmt_f(north, 12, 2)}})));
  write_grid_header("filled.hdr", h);
  flow_routing::FlowRoutingState route;
  ASSERT_TRUE(run_batch(flow_routing::make_flow_routing_program(route), "route.adr",
                        lines({{"Header", "filled.hdr"}, {"Elevation", "filled.flt"}, {"Algorithm", "D8C"},
                               {"Upslope", "up.grd"}, {"Direction", "dir.grd"}, {"Distance", ""}, {"Blue", ""}})));
  travel_time::TravelTimeState travel;
  ASSERT_TRUE(run_batch(travel_time::make_travel_time_program(travel), "tt.tmv",
                        lines({{"Header", "filled.hdr"}, {"Area", "up.grd"}, {"Direction", "dir.grd"},
                               {"Time", "rt.grd"}, {"Velocity", "vel.grd"}, {"Upper", "1000000."}, {"Lower", "40."},
                               {"Channel", "2.0"}, {"Slope", "0.03"}, {"Exponent", "0.07"}})));

  std::vector<float> filled = read_grid("filled.flt", h);
  float lo = 1e30f, hi = -1e30f;
  for (float v : filled)
    if (v != h.nodata_value) lo = std::min(lo, v), hi = std::max(hi, v);
  std::vector<float> cn(filled.size());
  for (std::size_t i = 0; i < cn.size(); ++i)
    cn[i] = filled[i] == h.nodata_value ? h.nodata_value : std::round(60.0f + 30.0f * (hi - filled[i]) / (hi - lo));
  write_grid("cn.grd", cn);

  hs::testing::write_text("jb.tvo", lines({{"Header", "filled.hdr"}, {"Routing", "rt.grd"}, {"Curve", "cn.grd"},
                                           {"Precipitation", ""}, {"Simulation", "jacksboro.sim"}, {"Max", "qmax.grd"},
                                           {"AMC", "2"}, {"Qinit", "5"}, {"Recession", "10"}, {"Duration", "6"},
                                           {"a", "40"}, {"n", "0.3"}, {"Shape", "3"}, {"Input", "30"}, {"Output", "30"}}));
  hs::test::PaintingConsole con({"jb.tvo"});
  TovaRun run;
  EXPECT_EQ(run_shell(make_tova_program(run), con), 0) << (con.stopped ? con.stopped->text : "");
  EXPECT_GT(run.result.valid_cells, 100000);
  EXPECT_GT(run.result.direct.maximum, 1.0f);
  EXPECT_TRUE(con.image.save_png(std::string(HS_BINARY_DIR) + "/tova_jacksboro.png"));
}

}  // namespace
}  // namespace hs::tova
