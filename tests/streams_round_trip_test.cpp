// The demo's drawing of the main streams, round trip on the bundled DEM: the drawing is what
// the stream tracer makes of the demo's flow grids; the demo's dxf-lines run turns it into vector
// layer files; flow-routing burns the RIVER layer as blue lines, and the burned cells are the
// lines' cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "tests/demo_folder.hpp"
#include "terrain/dxf-lines/dxf_import.hpp"
#include "terrain/dxf-lines/dxf_lines_program.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"
#include "terrain/sinkfiller/sinkfiller_program.hpp"
#include "tools/streams_dxf.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;

// The thresholds tools/make_streams_dxf.sh gives the tracer (cells of upslope area).
constexpr float kStreamArea = 2500.0f;
constexpr float kRiverArea = 20000.0f;

using Cell = std::pair<std::int64_t, std::int64_t>;  // column, row (from 1)

// The points of each element of a vector layer file.
std::vector<std::vector<std::pair<double, double>>> elements_of(const std::string& path) {
  std::vector<std::vector<std::pair<double, double>>> e;
  std::istringstream in(hs::testing::read_text(path));
  for (std::string l; std::getline(in, l);) {
    if (l[0] == ';') {
      e.emplace_back();
      continue;
    }
    e.back().push_back({read_real_field(l.substr(0, 12)), read_real_field(l.substr(12, 12))});
  }
  return e;
}

TEST(StreamsRoundTrip, TheDemosStreamsBurnIntoFlowRoutingAlongTheirCells) {
  const hs::testing::DemoFolder demo({"demo.pit.qzk", "demo.adr", "streams.dxf", "demo.dxi"});

  sinkfiller::SinkfillerState sink;
  ASSERT_TRUE(hs::testing::run_batch(sinkfiller::make_sinkfiller_program, sink, "demo.pit.qzk"));
  flow_routing::FlowRoutingState flow;
  ASSERT_TRUE(hs::testing::run_batch(flow_routing::make_flow_routing_program, flow, "demo.adr"));
  GridHeader h;
  read_grid_header("dem_nopit.hdr", h);
  const std::vector<float> direction = read_grid("flowdir.grd", h), area = read_grid("upslope.grd", h);

  // The bundled drawing is the tracer's, to the byte.
  const std::vector<tools::StreamLine> lines = tools::trace_streams(h, direction, area, kStreamArea);
  ASSERT_EQ(hs::testing::read_text("streams.dxf"), tools::streams_dxf(h, lines, kRiverArea));

  // The demo's own conversion: RIVER to its own pair of files, CREEK to the residual pair.
  dxf_lines::DxfLinesState dxf;
  ASSERT_TRUE(hs::testing::run_batch(dxf_lines::make_dxf_lines_program, dxf, "demo.dxi"));
  std::vector<std::vector<Cell>> river;
  std::int64_t creek_points = 0;
  for (const tools::StreamLine& l : lines) {
    if (l.area < kRiverArea) {
      creek_points += static_cast<std::int64_t>(l.cells.size());
      continue;
    }
    river.emplace_back();
    for (std::int64_t i : l.cells) river.back().push_back({i % h.ncols + 1, i / h.ncols + 1});
  }
  ASSERT_FALSE(river.empty());
  // One element per polyline (a 2D polyline keeps one elevation), its points the cell centres.
  const auto elements = elements_of("river.vec");
  ASSERT_EQ(elements.size(), river.size());
  for (std::size_t e = 0; e < river.size(); ++e) {
    ASSERT_EQ(elements[e].size(), river[e].size());
    for (std::size_t p = 0; p < river[e].size(); ++p) {
      EXPECT_EQ(elements[e][p].first, cell_center_x(h, river[e][p].first));
      EXPECT_EQ(elements[e][p].second, cell_center_y(h, river[e][p].second));
    }
  }
  std::int64_t creek_lines = 0;
  for (const auto& e : elements_of("creek.vec")) creek_lines += static_cast<std::int64_t>(e.size());
  EXPECT_EQ(creek_lines, creek_points);

  // Burn the river into flow-routing.
  hs::testing::write_text("blue.adr",
                          "Header File                  :dem_nopit.hdr\n"
                          "Elevation      Grid File     :dem_nopit.flt\n"
                          "Flow Direction algorithm     :D8C\n"
                          "Upslope Area   Grid File     :upslope_blue.grd\n"
                          "Flow Direction Grid File     :flowdir_blue.grd\n"
                          "Flow Distance  Grid File     :\n"
                          "Blueline Vector File         :river.vec\n"
                          "Blueline weight factor (m)   :    100.00\n");
  flow_routing::FlowRoutingState burn;
  ScriptedConsole c4({"blue.adr"});  // its echo holds the burning's report line
  ASSERT_EQ(run_shell(flow_routing::make_flow_routing_program(burn), c4), 0) << c4.stopped->text;

  // The burned cells are the lines' cells, plus, at each diagonal step, the cell that owns the
  // shared corner (the western and southern of the four), plus the first pit.
  std::set<Cell> expected;
  for (const std::vector<Cell>& l : river)
    for (std::size_t p = 0; p < l.size(); ++p) {
      expected.insert(l[p]);
      if (p > 0 && l[p].first != l[p - 1].first && l[p].second != l[p - 1].second)
        expected.insert({std::min(l[p].first, l[p - 1].first), std::max(l[p].second, l[p - 1].second)});
    }
  const flow_routing::FlowWork& w = burn.work;
  std::set<Cell> burned;
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    for (std::int64_t c = 1; c <= w.ncols; ++c)
      if (w.blue[w.index(c, r)] == terrain::CELL_MARK) burned.insert({c, r});
  // The burning's report line: " ras - Final Cross Section cre_", column, row, elevation.
  std::string pit_line;
  for (const std::string& l : c4.lines(kParameterWindow))
    if (l.rfind(" ras - Final Cross Section cre_", 0) == 0) pit_line = l;
  ASSERT_FALSE(pit_line.empty());
  expected.insert({read_integer_field(pit_line.substr(31, 5)), read_integer_field(pit_line.substr(36, 5))});
  EXPECT_EQ(burned, expected);
  // Every cell draining the river's area lies on a river line.
  for (std::int64_t i = 0; i < h.cells(); ++i)
    if (area[i] != h.nodata_value && area[i] >= kRiverArea) {
      EXPECT_TRUE(burned.count({i % h.ncols + 1, i / h.ncols + 1})) << i;
    }

}

}  // namespace
}  // namespace hs
