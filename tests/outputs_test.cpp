// The built programs' outputs under the standing rules: a header derived from one output grid
// that is another output of the same run is refused before anything is written, and a run
// that fails after its files are opened leaves the earlier grids and headers as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/atomic_file.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"
#include "terrain/sinkfiller/sinkfiller_program.hpp"
#include "terrain/travel-time/travel_time_program.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;
using hs::testing::read_floats;
using hs::testing::write_floats;

std::string lines(std::initializer_list<std::pair<const char*, std::string>> items) {
  std::string t;
  for (const auto& [label, value] : items) t += pad(label, 29) + ":" + value + "\n";
  return t;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

class ProgramOutputs : public hs::testing::FileTest {
 protected:
  void SetUp() override {
    write("dem.hdr", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n");
    write_floats(path("dem.flt"), std::vector<float>{9, 8, 7, 6, 8, 7, 6, 5, 7, 6, 5, 4});
    write_floats(path("up.grd"), std::vector<float>{1, 1, 1, 1, 1, 2, 3, 4, 1, 3, 7, 12});
    write_floats(path("dir.grd"), std::vector<float>{315, 315, 315, 270, 315, 315, 315, 270, 0, 0, 0, -100});
  }
  int run(const Program& p, const std::string& text, std::string& stop) {
    write("run.cmd", text);
    ScriptedConsole con({path("run.cmd")});
    int status = run_shell(p, con);
    stop = con.stopped ? con.stopped->text : "";
    return status;
  }
};

TEST_F(ProgramOutputs, AHeaderThatIsAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  const std::vector<std::string> before = [&] {
    write("run.cmd", "");
    return names_in(tmp.dir());
  }();
  std::string stop;
  {  // sinkfiller: the pits map takes the header name of the unpitted grid.
    sinkfiller::SinkfillerState s;
    EXPECT_EQ(run(sinkfiller::make_sinkfiller_program(s),
                  lines({{"Header", path("dem.hdr")}, {"Elevation", path("dem.flt")}, {"Unpitted", path("u.flt")},
                         {"Pits", path("u.hdr")}, {"Easting", "0."}, {"Northing", "0."}}),
                  stop),
              1);
    EXPECT_NE(stop.find("u.hdr' is named twice"), std::string::npos) << stop;
  }
  {  // travel-time: the velocity grid takes the header name of the routing-time grid.
    travel_time::TravelTimeState s;
    EXPECT_EQ(run(travel_time::make_travel_time_program(s),
                  lines({{"Header", path("dem.hdr")}, {"Upslope", path("up.grd")}, {"Direction", path("dir.grd")},
                         {"Time", path("rt.grd")}, {"Velocity", path("rt.hdr")}, {"Upper", "1000000."},
                         {"Lower", "40."}, {"Channel", "2."}, {"Slope", "0.03"}, {"Exponent", "0.07"}}),
                  stop),
              1);
    EXPECT_NE(stop.find("rt.hdr' is named twice"), std::string::npos) << stop;
  }
  {  // flow-routing: the direction grid takes the header name of the upslope grid.
    flow_routing::FlowRoutingState s;
    EXPECT_EQ(run(flow_routing::make_flow_routing_program(s),
                  lines({{"Header", path("dem.hdr")}, {"Elevation", path("dem.flt")}, {"Algorithm", "D8C"},
                         {"Upslope", path("x.grd")}, {"Direction", path("x.hdr")}, {"Distance", ""},
                         {"Blueline", ""}, {"Weight", "100."}}),
                  stop),
              1);
    EXPECT_NE(stop.find("x.hdr' is named twice"), std::string::npos) << stop;
  }
  EXPECT_EQ(names_in(tmp.dir()), before);
}

TEST_F(ProgramOutputs, AFailedRunLeavesTheEarlierGridAndHeader) {
  // An earlier flow-routing run left a 4 x 3 grid and its header; this run names a header of
  // 40 x 10 cells over the same 12-cell elevation grid and fails when it reads it.
  std::string stop;
  const std::string command = lines({{"Header", path("big.hdr")}, {"Elevation", path("dem.flt")}, {"Algorithm", "D8C"},
                                     {"Upslope", path("area.grd")}, {"Direction", ""}, {"Distance", ""},
                                     {"Blueline", ""}, {"Weight", "100."}});
  write_floats(path("area.grd"), std::vector<float>(12, 1.0f));
  write("area.hdr", "the earlier header\n");
  write("big.hdr", "ncols 40\nnrows 10\ncellsize 10\n");
  flow_routing::FlowRoutingState s;
  EXPECT_EQ(run(flow_routing::make_flow_routing_program(s), command, stop), 1);
  EXPECT_NE(stop.find("dem.flt' is shorter than its header says"), std::string::npos) << stop;
  EXPECT_EQ(read("area.hdr"), "the earlier header\n");
  EXPECT_EQ(read_floats(path("area.grd")), std::vector<float>(12, 1.0f));
  for (const std::string& n : names_in(tmp.dir())) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

TEST_F(ProgramOutputs, ARunWhoseLastRenameFailsLeavesTheEarlierSet) {
  // An earlier run left the upslope and direction grids and their headers; this run adds the
  // distance grid, and its name is taken by a folder while the run renames its outputs.
  const std::string command = lines({{"Header", path("dem.hdr")}, {"Elevation", path("dem.flt")}, {"Algorithm", "D8C"},
                                     {"Upslope", path("area.grd")}, {"Direction", path("flow.grd")},
                                     {"Distance", path("dist.grd")}, {"Blueline", ""}, {"Weight", "100."}});
  write_floats(path("area.grd"), std::vector<float>(12, 1.0f));
  write_floats(path("flow.grd"), std::vector<float>(12, 2.0f));
  write("area.hdr", "the earlier header of area\n");
  write("flow.hdr", "the earlier header of flow\n");
  write("run.cmd", command);
  const std::vector<std::string> before = names_in(tmp.dir());
  std::vector<std::string> renamed;
  set_commit_hooks({[&](const std::string& target) {
                      if (renamed.empty() && target != path("dist.grd")) fs::create_directory(path("dist.grd"));
                      renamed.push_back(target);
                    },
                    {}});
  std::string stop;
  flow_routing::FlowRoutingState s;
  const int status = run(flow_routing::make_flow_routing_program(s), command, stop);
  set_commit_hooks({});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(stop, "cannot rename grid file '" + path("dist.grd") + "' into place: Is a directory");
  EXPECT_EQ(renamed.size(), 5u);  // the other five outputs were in place before it failed
  EXPECT_EQ(read_floats(path("area.grd")), std::vector<float>(12, 1.0f));
  EXPECT_EQ(read_floats(path("flow.grd")), std::vector<float>(12, 2.0f));
  EXPECT_EQ(read("area.hdr"), "the earlier header of area\n");
  EXPECT_EQ(read("flow.hdr"), "the earlier header of flow\n");
  std::vector<std::string> after = before;
  after.push_back("dist.grd");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(names_in(tmp.dir()), after);  // dist.hdr gone again, no temporary file left
}

}  // namespace
}  // namespace hs
