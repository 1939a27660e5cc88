// A header NODATA that a flow direction can hold, in the four programs that write or read a
// direction grid: each refuses it where it opens its header, in batch and dialog runs alike,
// and writes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/grid.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/catchment-outline/catchment_outline_program.hpp"
#include "terrain/channel-network/channel_network_program.hpp"
#include "terrain/common/flow_grids.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"
#include "terrain/travel-time/travel_time_program.hpp"

namespace hs {
namespace {

using hs::testing::folder_contents;
using hs::testing::read_floats;
using hs::testing::write_floats;
using hs::testing::write_text;
using terrain::OUTLET_MARK;

// A valley of 3 x 5 cells of 10 m draining east along its middle row into (2,5); the sides
// fall 5 m towards the floor and every column 10 m towards the east.
const std::vector<float> kDem = {65, 55, 45, 35, 25,  //
                                 60, 50, 40, 30, 20,  //
                                 65, 55, 45, 35, 25};
// Its D8 directions and upslope areas: the floor flows east (0), the value a NODATA of 0 takes.
const std::vector<float> kDirection = {315, 315, 315, 315, 270,  //
                                       0,   0,   0,   0,   OUTLET_MARK,  //
                                       45,  45,  45,  45,  90};
const std::vector<float> kArea = {1, 1, 1, 1,  1,  //
                                  1, 4, 7, 10, 15,  //
                                  1, 1, 1, 1,  1};

std::string valley_header(const std::string& nodata_line) {
  return "ncols 5\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\n" + nodata_line;
}

// One program with its command file over the valley's files and the outputs a run of it writes.
struct ProgramCase {
  const char* name;
  std::function<int(Console&)> run;
  const char* command_name;
  std::string command;
  std::vector<const char*> outputs;
};

template <class State, Program (*make)(State&)>
int run_program(Console& con) {
  State state;
  return run_shell(make(state), con);
}

const std::vector<ProgramCase>& programs() {
  static const std::vector<ProgramCase> cases = {
      {"flow-routing", run_program<flow_routing::FlowRoutingState, flow_routing::make_flow_routing_program>,
       "valley.adr",
       "Header File                  :valley.hdr\n"
       "Elevation      Grid File     :dem.flt\n"
       "Flow Direction algorithm     :D8C\n"
       "Upslope Area   Grid File     :out_area.grd\n"
       "Flow Direction Grid File     :out_dir.grd\n",
       {"out_area.grd", "out_dir.grd"}},
      {"catchment-outline", run_program<catchment::CatchmentOutlineState, catchment::make_catchment_outline_program>,
       "valley.wat",
       "Header                File   :valley.hdr\n"
       "Flow Direction Grid   File   :flowdir.grd\n"
       "Basin Mask     Grid   File   :basin.grd\n"
       "Log                   File   :basin.log\n"
       "Outlet Easting     (X coord) :       45.00\n"
       "Outlet Northing    (Y coord) :       15.00\n",
       {"basin.grd", "basin.log"}},
      {"travel-time", run_program<travel_time::TravelTimeState, travel_time::make_travel_time_program>, "valley.tmv",
       "Header File                  :valley.hdr\n"
       "Upslope Area   Grid   File   :upslope.grd\n"
       "Flow Direction Grid   File   :flowdir.grd\n"
       "Routing Time   Grid   File   :time.grd\n"
       "Flow Velocity  Grid   File   :velocity.grd\n"
       "Upper treshold area (cells)  :1000000.00\n"
       "Lower treshold area (cells)  :      4.00\n"
       "Channel base velocity (m/s)  :      2.00\n"
       "Slope        velocity (m/s)  :      0.03\n"
       "Speed Function exponent      :      0.07\n",
       {"time.grd", "velocity.grd"}},
      {"channel-network", run_program<channel_network::ChannelNetworkState, channel_network::make_channel_network_program>,
       "valley.lap",
       "Header File                  :valley.hdr\n"
       "DEM - nopits      Grid File  :dem.flt\n"
       "Upslope Area      Grid File  :upslope.grd\n"
       "Flow Direction    Grid File  :flowdir.grd\n"
       "Slope-Area Index  Grid File  :index.grd\n"
       "Convergence Index Grid File  :convergence.grd\n"
       "Potential Sources Grid File  :sources.grd\n"
       "Channel Network   Grid File  :network.grd\n"
       "Slope-Area Threshold (cells) :      1.00\n"
       "Multiplicative Factor        :    1.0000\n"
       "Area  Power Exponent         :    0.5000\n"
       "Slope Power Exponent         :    1.0000\n",
       {"index.grd", "convergence.grd", "sources.grd", "network.grd"}},
  };
  return cases;
}

TEST(DirectionNodata, AValueADirectionCanHoldIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string nodata_line;  // of the header
    std::string refused;      // the value as the message gives it; empty: the run goes through
  };
  const std::vector<Case> cases = {
      {"NODATA_value -9999\n", ""},
      {"", ""},  // no NODATA_value line: the header's NODATA stays -9999
      {"NODATA_value 0\n", "0."},
      {"NODATA_value 45.5\n", "45.5"},
      {"NODATA_value -100\n", "-100."},
  };
  for (const Case& c : cases) {
    for (const ProgramCase& p : programs()) {
      SCOPED_TRACE(std::string(p.name) + " with '" + c.nodata_line + "'");
      hs::testing::TempDir tmp;
      hs::testing::WorkingFolder here(tmp.dir());
      write_text("valley.hdr", valley_header(c.nodata_line));
      write_floats("dem.flt", kDem);
      write_floats("flowdir.grd", kDirection);
      write_floats("upslope.grd", kArea);
      write_text(p.command_name, p.command);
      const auto before = folder_contents(tmp.dir());

      ScriptedConsole batch({p.command_name});
      const int status = p.run(batch);
      if (c.refused.empty()) {
        ASSERT_EQ(status, 0) << batch.stopped->text;
        for (const char* out : p.outputs) EXPECT_TRUE(std::filesystem::exists(out)) << out;
        if (std::string(p.name) == "flow-routing") {
          EXPECT_EQ(read_floats("out_dir.grd"), kDirection);
        }
        continue;
      }
      EXPECT_EQ(status, 1);
      ASSERT_TRUE(batch.stopped);
      EXPECT_EQ(batch.stopped->kind, StopKind::RunTime);
      EXPECT_EQ(batch.stopped->text,
                "header file 'valley.hdr': NODATA_value " + c.refused +
                    ": a flow direction can hold this value (an angle from 0, east, up to 360, or -100 for a cell"
                    " without outflow), so direction cells would read as NODATA; give the header and its grids a"
                    " NODATA such as -9999");
      EXPECT_EQ(folder_contents(tmp.dir()), before);

      // The dialog run loads the same command file and is refused where it opens its files,
      // before its command file is saved.
      ScriptedConsole dialog;
      dialog.script_dialog({press(3), press(1)});
      dialog.choose_files({p.command_name, "saved.cmd"});
      EXPECT_EQ(p.run(dialog), 1);
      ASSERT_TRUE(dialog.stopped);
      EXPECT_EQ(dialog.stopped->text, batch.stopped->text);
      EXPECT_EQ(folder_contents(tmp.dir()), before);
    }
  }
}

}  // namespace
}  // namespace hs
