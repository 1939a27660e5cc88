// The terrain programs under header values at the edges of what grids from other tools carry:
// each run either ends normally with outputs the next program reads, or stops before its work,
// writing nothing, with a text that names the header value and a bound the program takes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/catchment-outline/catchment_outline_program.hpp"
#include "terrain/channel-network/channel_network_program.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"
#include "terrain/sinkfiller/sinkfiller_program.hpp"
#include "terrain/travel-time/travel_time_program.hpp"
#include "tests/header_extremes.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;
using testing::HeaderExtreme;
using testing::kHeaderExtremes;
using testing::with_extreme;

constexpr float ND = -9999.0f;
constexpr std::int64_t kCols = 9, kRows = 7;

GridHeader ordinary_header() {
  GridHeader h = GridHeader::with_lsbfirst();
  h.ncols = kCols;
  h.nrows = kRows;
  h.xllcorner = 1000.0f;
  h.yllcorner = 2000.0f;
  h.cellsize = 30.0f;
  h.nodata_value = ND;
  return h;
}

// Ground falling to the south-west corner cell, the Outlet of the runs (it stays the cell of
// the Outlet's coordinates whatever the header, being the first column and the first row).
// Cells without data in the north-east corner and one inside, and two pits, one of them beside
// that cell without data, so that its channel must go round it.
std::vector<float> small_dem() {
  std::vector<float> z(kCols * kRows);
  for (std::int64_t r = 0; r < kRows; ++r)
    for (std::int64_t c = 0; c < kCols; ++c) z[r * kCols + c] = 100.0f + 2.0f * c + 3.0f * (kRows - 1 - r);
  z[1 * kCols + 6] -= 10.0f;
  z[3 * kCols + 4] = 50.0f;
  for (std::int64_t at : {std::int64_t(8), std::int64_t(7), kCols + 8, 4 * kCols + 3}) z[at] = ND;
  return z;
}

// The Outlet's coordinates: the centre of the south-west cell as the header's 32-bit reals give it.
std::string outlet_lines(const GridHeader& h) {
  const float x = h.xllcorner + 0.5f * h.cellsize, y = h.yllcorner + 0.5f * h.cellsize;
  return "Outlet Easting     (X coord) :" + shortest_real(x) + "\n" +
         "Outlet Northing    (Y coord) :" + shortest_real(y) + "\n";
}

// The grids the later programs read, by file name, as the chain makes them under the ordinary
// header: the raw and the filled DEM, the directions and the areas of D8 classic.
using ChainGrids = std::vector<std::pair<std::string, std::vector<float>>>;

template <class State>
int run_batch(Program (*make)(State&), const fs::path& command_file) {
  ScriptedConsole con({command_file.string()});
  State state;
  const int status = run_shell(make(state), con);
  EXPECT_EQ(status, 0) << command_file << ": " << (con.stopped ? con.stopped->text : std::string());
  return status;
}

std::string sinkfiller_commands(const fs::path& d, const GridHeader& h) {
  return "Header                File   :" + (d / "run.hdr").string() + "\n" +
         "Elevation      Grid   File   :" + (d / "dem.flt").string() + "\n" +
         "Unpitted       Grid   File   :" + (d / "nopit.flt").string() + "\n" +
         "Pits Map       Grid   File   :" + (d / "pits.flt").string() + "\n" + outlet_lines(h);
}

std::string flow_routing_commands(const fs::path& d, const char* algorithm) {
  return "Header File                  :" + (d / "run.hdr").string() + "\n" +
         "Elevation      Grid File     :" + (d / "nopit.flt").string() + "\n" +
         "Flow Direction algorithm     :" + algorithm + "\n" +
         "Upslope Area   Grid File     :" + (d / "area.grd").string() + "\n" +
         "Flow Direction Grid File     :" + (d / "direction.grd").string() + "\n" +
         "Flow Distance  Grid File     :" + (d / "distance.grd").string() + "\n" +
         "Blueline Vector File         :\n"
         "Blueline weight factor (m)   :    100.00\n";
}

std::string travel_time_commands(const fs::path& d) {
  return "Header File                  :" + (d / "run.hdr").string() + "\n" +
         "Upslope Area   Grid   File   :" + (d / "area.grd").string() + "\n" +
         "Flow Direction Grid   File   :" + (d / "direction.grd").string() + "\n" +
         "Routing Time   Grid   File   :" + (d / "time.grd").string() + "\n" +
         "Flow Velocity  Grid   File   :" + (d / "velocity.grd").string() + "\n" +
         "Upper treshold area (cells)  :1000000.00\n"
         "Lower treshold area (cells)  :     40.00\n"
         "Channel base velocity (m/s)  :      2.00\n"
         "Slope        velocity (m/s)  :      0.03\n"
         "Speed Function exponent      :      0.07\n";
}

std::string catchment_commands(const fs::path& d, const GridHeader& h) {
  return "Header                File   :" + (d / "run.hdr").string() + "\n" +
         "Flow Direction Grid   File   :" + (d / "direction.grd").string() + "\n" +
         "Basin Mask     Grid   File   :" + (d / "mask.grd").string() + "\n" +
         "Log                   File   :" + (d / "mask.log").string() + "\n" + outlet_lines(h);
}

std::string channel_network_commands(const fs::path& d) {
  return "Header File                  :" + (d / "run.hdr").string() + "\n" +
         "DEM - nopits      Grid File  :" + (d / "nopit.flt").string() + "\n" +
         "Upslope Area      Grid File  :" + (d / "area.grd").string() + "\n" +
         "Flow Direction    Grid File  :" + (d / "direction.grd").string() + "\n" +
         "Slope-Area Index  Grid File  :" + (d / "index.grd").string() + "\n" +
         "Convergence Index Grid File  :" + (d / "convergence.grd").string() + "\n" +
         "Potential Sources Grid File  :" + (d / "sources.grd").string() + "\n" +
         "Channel Network   Grid File  :" + (d / "channels.grd").string() + "\n" +
         "Slope-Area Threshold (cells) :    100.00\n"
         "Multiplicative Factor        :    1.0000\n"
         "Area  Power Exponent         :    0.5000\n"
         "Slope Power Exponent         :    1.0000\n";
}

// The chain sinkfiller, flow-routing (D8 classic), travel-time in folder d under header h.
void run_chain(const fs::path& d, const GridHeader& h) {
  write_grid_header((d / "run.hdr").string(), h);
  testing::write_text(d / "run.pit.qzk", sinkfiller_commands(d, h));
  testing::write_text(d / "run.adr", flow_routing_commands(d, "D8C"));
  testing::write_text(d / "run.tmv", travel_time_commands(d));
  ASSERT_EQ(run_batch(sinkfiller::make_sinkfiller_program, d / "run.pit.qzk"), 0);
  ASSERT_EQ(run_batch(flow_routing::make_flow_routing_program, d / "run.adr"), 0);
  ASSERT_EQ(run_batch(travel_time::make_travel_time_program, d / "run.tmv"), 0);
}

// The inputs of every program of the chain, made once under the ordinary header.
const ChainGrids& chain_grids() {
  static const ChainGrids grids = [] {
    testing::TempDir tmp;
    testing::write_floats(tmp.dir() / "dem.flt", small_dem());
    run_chain(tmp.dir(), ordinary_header());
    ChainGrids g;
    for (const char* name : {"dem.flt", "nopit.flt", "area.grd", "direction.grd"})
      g.emplace_back(name, testing::read_floats(tmp.dir() / name));
    return g;
  }();
  return grids;
}

// A folder holding the chain's inputs under header h: the header, and the grids with their
// cells without data set to h's NODATA.
void prepare_inputs(const fs::path& d, const GridHeader& h) {
  write_grid_header((d / "run.hdr").string(), h);
  for (auto [name, cells] : chain_grids()) {
    for (float& v : cells)
      if (v == ND) v = h.nodata_value;
    testing::write_floats(d / name, cells);
  }
}

struct ProgramRun {
  const char* name;
  std::function<std::string(const fs::path&, const GridHeader&)> commands;
  std::function<int(ScriptedConsole&)> run;
};

template <class State>
std::function<int(ScriptedConsole&)> runner(Program (*make)(State&)) {
  return [make](ScriptedConsole& con) {
    State state;
    return run_shell(make(state), con);
  };
}

const std::vector<ProgramRun>& program_runs() {
  auto flow = [](const char* algorithm) {
    return [algorithm](const fs::path& d, const GridHeader&) { return flow_routing_commands(d, algorithm); };
  };
  static const std::vector<ProgramRun> runs = {
      {"sinkfiller", sinkfiller_commands, runner(sinkfiller::make_sinkfiller_program)},
      {"flow-routing D8C", flow("D8C"), runner(flow_routing::make_flow_routing_program)},
      {"flow-routing D8F", flow("D8F"), runner(flow_routing::make_flow_routing_program)},
      {"flow-routing DIN", flow("DIN"), runner(flow_routing::make_flow_routing_program)},
      {"flow-routing MUL", flow("MUL"), runner(flow_routing::make_flow_routing_program)},
      {"travel-time", [](const fs::path& d, const GridHeader&) { return travel_time_commands(d); },
       runner(travel_time::make_travel_time_program)},
      {"catchment-outline", catchment_commands, runner(catchment::make_catchment_outline_program)},
      {"channel-network", [](const fs::path& d, const GridHeader&) { return channel_network_commands(d); },
       runner(channel_network::make_channel_network_program)},
  };
  return runs;
}

struct Outcome {
  int status = 0;
  std::string stop;
  std::vector<std::string> leftovers;
  bool folder_unchanged = false;
};

Outcome run_under(const ProgramRun& program, const GridHeader& h) {
  testing::TempDir tmp;
  prepare_inputs(tmp.dir(), h);
  testing::write_text(tmp.dir() / "run.cmd", program.commands(tmp.dir(), h));
  const auto before = testing::folder_contents(tmp.dir());
  ScriptedConsole con({(tmp.dir() / "run.cmd").string()});
  Outcome o;
  o.status = program.run(con);
  o.stop = con.stopped ? con.stopped->text : std::string();
  o.leftovers = testing::unreadable_leftovers(tmp.dir(), con);
  o.folder_unchanged = testing::folder_contents(tmp.dir()) == before;
  return o;
}

// The bound a refusal names: the number after "at most " or "at least ".
std::optional<float> named_bound(const std::string& text) {
  for (const char* lead : {"at most ", "at least "}) {
    const std::size_t at = text.find(lead);
    if (at == std::string::npos) continue;
    const std::size_t from = at + std::strlen(lead);
    return free_float(text.substr(from, text.find_first_of(" ;,)", from) - from));
  }
  return std::nullopt;
}

TEST(HeaderExtremes, TerrainRunsEndWithReadableOutputsOrStopBeforeTheirWork) {
  for (const ProgramRun& program : program_runs()) {
    for (const HeaderExtreme& e : kHeaderExtremes) {
      SCOPED_TRACE(std::string(program.name) + " under " + testing::describe(e));
      const Outcome o = run_under(program, with_extreme(ordinary_header(), e));
      EXPECT_TRUE(o.leftovers.empty()) << ::testing::PrintToString(o.leftovers);
      if (o.status == 0) continue;
      EXPECT_EQ(o.status, 1) << o.stop;
      EXPECT_TRUE(o.folder_unchanged) << o.stop;
      EXPECT_NE(o.stop.find(std::string(e.keyword) + " " + free_form(e.value)), std::string::npos) << o.stop;
      // The bound it names is one the program takes.
      const std::optional<float> bound = named_bound(o.stop);
      ASSERT_TRUE(bound) << o.stop;
      const Outcome at_bound = run_under(program, with_extreme(ordinary_header(), {e.keyword, *bound}));
      EXPECT_EQ(at_bound.status, 0) << free_form(*bound) << ": " << at_bound.stop;
      EXPECT_TRUE(at_bound.leftovers.empty()) << ::testing::PrintToString(at_bound.leftovers);
    }
  }
}

// A projected grid of a continent west and south of its origin, with the NODATA of float
// rasters: the chain writes the grids it writes under an ordinary header, NODATA cells aside.
TEST(HeaderExtremes, TheChainWritesTheSameGridsUnderAFarCornerAndTheLowestNodata) {
  testing::TempDir ordinary, far;
  GridHeader h = ordinary_header();
  testing::write_floats(ordinary.dir() / "dem.flt", small_dem());
  run_chain(ordinary.dir(), h);

  h.xllcorner = -2356000.0f;
  h.yllcorner = -1500000.0f;
  h.nodata_value = -3.4028235e38f;
  std::vector<float> dem = small_dem();
  for (float& v : dem)
    if (v == ND) v = h.nodata_value;
  testing::write_floats(far.dir() / "dem.flt", dem);
  run_chain(far.dir(), h);

  for (const char* name : {"nopit.flt", "pits.flt", "area.grd", "direction.grd", "distance.grd", "time.grd",
                           "velocity.grd"}) {
    SCOPED_TRACE(name);
    const std::vector<float> a = testing::read_floats(ordinary.dir() / name), b = testing::read_floats(far.dir() / name);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kCols * kRows));
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == ND) EXPECT_EQ(b[i], h.nodata_value) << "cell " << i;
      else EXPECT_EQ(std::memcmp(&a[i], &b[i], 4), 0) << "cell " << i << ": " << a[i] << " and " << b[i];
    }
  }
}

}  // namespace
}  // namespace hs
