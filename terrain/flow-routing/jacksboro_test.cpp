// The real DEM of the suite's sample data, made pit-free in the test by a priority flood that
// raises every depression cell just above its spill point, run by all four algorithms.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "framework/test_support.hpp"
#include "terrain/common/synthetic_drainage.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"
#include "terrain/flow-routing/test_grids.hpp"

namespace hs::flow_routing {
namespace {

namespace fs = std::filesystem;


TEST(Jacksboro, AllAlgorithmsRunAndTheLargestAreaIsTheCellsDrainingToIt) {
  const std::string data = std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m";
  GridHeader h;
  read_grid_header(data + ".hdr", h);
  const hs::testing::TempDir tmp;
  const std::string dir = tmp.dir().string();
  const std::vector<float> filled = terrain::filled_relief(read_grid(data + ".flt", h), h.ncols, h.nrows, h.nodata_value);
  write_grid(dir + "/filled.grd", filled);
  fs::copy_file(data + ".hdr", dir + "/filled.hdr");

  for (const char* code : {"D8C", "D8F", "DIN", "MUL"}) {
    hs::testing::write_text(dir + "/run.adr", "Header File                  :" + dir + "/filled.hdr\n" +
                                                  "Elevation      Grid File     :" + dir + "/filled.grd\n" +
                                                  "Flow Direction algorithm     :" + code + "\n" +
                                                  "Upslope Area   Grid File     :" + dir + "/up_" + code + ".grd\n" +
                                                  "Flow Direction Grid File     :" + dir + "/dir_" + code + ".grd\n" +
                                                  "Flow Distance  Grid File     :" + dir + "/dist_" + code + ".grd\n");
    FlowRoutingState state;
    ScriptedConsole con({dir + "/run.adr"});
    ASSERT_EQ(run_shell(make_flow_routing_program(state), con), 0) << code;
    const std::vector<float> area = read_grid(dir + "/up_" + code + ".grd", h);
    const float largest = *std::max_element(area.begin(), area.end());
    EXPECT_GT(largest, 1000.0f) << code;
  }

  // D8 classic: follow every path to its end and count the cells that reach each end.
  const std::vector<float> direction = read_grid(dir + "/dir_D8C.grd", h);
  const std::vector<float> area = read_grid(dir + "/up_D8C.grd", h);
  const std::int64_t nc = h.ncols, nr = h.nrows;
  const std::int64_t top = std::max_element(area.begin(), area.end()) - area.begin();
  // end[i]: the OUTLET_MARK cell the path from i reaches, -1 for a path caught in a level
  // cycle, -2 not known yet, -3 on the path being followed.
  std::vector<std::int64_t> end(direction.size(), -2);
  std::vector<std::int64_t> path;
  std::int64_t draining = 0;
  for (std::int64_t start = 0; start < nc * nr; ++start) {
    if (direction[start] == h.nodata_value) continue;
    std::int64_t i = start;
    path.clear();
    while (end[i] == -2 && direction[i] != OUTLET_MARK) {
      end[i] = -3;
      path.push_back(i);
      const int k = static_cast<int>(direction[i] / 45.0f + 7.0f) % 8 + 1;  // angle k*45 -> k
      const auto& nb = terrain::kNeighbourOrder[k - 1];
      i = (i / nc + nb.drow) * nc + i % nc + nb.dcol;
    }
    const std::int64_t reached = end[i] == -2 ? i : end[i] == -3 ? -1 : end[i];
    if (end[i] == -2) end[i] = i;
    for (std::int64_t p : path) end[p] = reached;
    draining += end[start] == top;
  }
  EXPECT_EQ(direction[top], OUTLET_MARK);
  EXPECT_EQ(static_cast<float>(draining), area[top]);
}

}  // namespace
}  // namespace hs::flow_routing
