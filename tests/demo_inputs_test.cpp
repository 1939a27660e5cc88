// Every input of the demo's command files, changed one at a time in a copy of the demo's chain.
// Given as a FIFO whose writer writes the file once and leaves, as `cat dem.data > dem.flt`
// does: the run reads it through its one open and ends as it ends on the regular file (the same
// stop, windows and files), or, where the program reads that input more than once, it refuses
// the FIFO at once, naming it, and writes nothing. No run waits at an input once its first open
// has returned. A grid with a cell that is no number, and a header that says its grid is
// big-endian, stop the run with a read error naming the place, and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/fields.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/grid.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/tova_program.hpp"
#include "terrain/catchment-outline/catchment_outline_program.hpp"
#include "terrain/channel-network/channel_network_program.hpp"
#include "terrain/dxf-lines/dxf_lines_program.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"
#include "terrain/sinkfiller/sinkfiller_program.hpp"
#include "terrain/travel-time/travel_time_program.hpp"
#include "utilities/cell-probe/cell_probe_program.hpp"
#include "utilities/class-frequency/class_frequency_program.hpp"
#include "utilities/grid-clip/grid_clip_program.hpp"
#include "utilities/pair-overlay/pair_overlay_program.hpp"
#include "utilities/percent-reclass/percent_reclass_program.hpp"
#include "utilities/stack-overlay/stack_overlay_program.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;
using hs::testing::read_text;
using hs::testing::write_text;

// A batch run of a command file in the working folder, on a console that keeps what it shows.
using Run = void (*)(ScriptedConsole&);

template <class State, Program (*make)(State&)>
void run(ScriptedConsole& con) {
  State state;
  run_shell(make(state), con);
}

// What a run leaves: its stop, its windows and every regular file of its folder.
struct Outcome {
  StopKind kind = StopKind::Normal;
  std::string text;
  std::vector<std::string> main, parameters;
  std::map<std::string, std::string> files;
};

std::map<std::string, std::string> regular_files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_text(entry.path());
  return files;
}

// The names of the files that differ between two folders' contents (present in one only, or
// with other bytes).
std::string differing_files(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names += " " + name;
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names += " " + name;
  return names;
}

Outcome outcome_of(ScriptedConsole& con, const fs::path& dir) {
  Outcome o;
  if (con.stopped) o.kind = con.stopped->kind, o.text = con.stopped->text;
  o.main = con.lines(kMainWindow);
  o.parameters = con.lines(kParameterWindow);
  o.files = regular_files(dir);
  return o;
}

struct Case {
  const char* command;  // a command file of the chain's folder
  int line;             // its line that names the input
  Run run;
  bool read_twice;  // the program reads that input more than once
};

const Case kCases[] = {
    {"demo.pit.qzk", 1, run<sinkfiller::SinkfillerState, sinkfiller::make_sinkfiller_program>, false},
    // The Outlet's cell is read before the grid.
    {"demo.pit.qzk", 2, run<sinkfiller::SinkfillerState, sinkfiller::make_sinkfiller_program>, true},
    {"demo.adr", 1, run<flow_routing::FlowRoutingState, flow_routing::make_flow_routing_program>, false},
    {"demo.adr", 2, run<flow_routing::FlowRoutingState, flow_routing::make_flow_routing_program>, false},
    {"blue.adr", 7, run<flow_routing::FlowRoutingState, flow_routing::make_flow_routing_program>, false},
    {"demo.dxi", 1, run<dxf_lines::DxfLinesState, dxf_lines::make_dxf_lines_program>, false},
    {"demo.wat", 1, run<catchment::CatchmentOutlineState, catchment::make_catchment_outline_program>, false},
    {"demo.wat", 2, run<catchment::CatchmentOutlineState, catchment::make_catchment_outline_program>, false},
    {"demo.tmv", 2, run<travel_time::TravelTimeState, travel_time::make_travel_time_program>, false},
    {"demo.tmv", 3, run<travel_time::TravelTimeState, travel_time::make_travel_time_program>, false},
    // The elevations and the areas are read in more than one phase.
    {"demo.lap", 2, run<channel_network::ChannelNetworkState, channel_network::make_channel_network_program>, true},
    {"demo.lap", 3, run<channel_network::ChannelNetworkState, channel_network::make_channel_network_program>, true},
    {"demo.lap", 4, run<channel_network::ChannelNetworkState, channel_network::make_channel_network_program>, false},
    {"demo.tvo", 1, run<tova::TovaRun, tova::make_tova_program>, false},
    {"demo.tvo", 2, run<tova::TovaRun, tova::make_tova_program>, false},
    {"demo.tvo", 3, run<tova::TovaRun, tova::make_tova_program>, false},
    {"rain.tvo", 4, run<tova::TovaRun, tova::make_tova_program>, false},
    {"demo.prc", 1, run<percent_reclass::PercentReclassState, percent_reclass::make_percent_reclass_program>, false},
    {"demo.prc", 2, run<percent_reclass::PercentReclassState, percent_reclass::make_percent_reclass_program>, false},
    {"demo.val", 3, run<cell_probe::CellProbeState, cell_probe::make_cell_probe_program>, false},
    {"demo.val", 5, run<cell_probe::CellProbeState, cell_probe::make_cell_probe_program>, false},
    // The headers are read with the command file and again when the files are opened.
    {"demo.ext", 1, run<grid_clip::GridClipState, grid_clip::make_grid_clip_program>, true},
    {"demo.ext", 2, run<grid_clip::GridClipState, grid_clip::make_grid_clip_program>, false},
    {"demo.ext", 4, run<grid_clip::GridClipState, grid_clip::make_grid_clip_program>, false},
    {"demo.ovl", 2, run<pair_overlay::PairOverlayState, pair_overlay::make_pair_overlay_program>, false},
    {"demo.ovl", 3, run<pair_overlay::PairOverlayState, pair_overlay::make_pair_overlay_program>, false},
    {"demo.mov", 1, run<stack_overlay::StackOverlayState, stack_overlay::make_stack_overlay_program>, false},
    {"demo.mov", 2, run<stack_overlay::StackOverlayState, stack_overlay::make_stack_overlay_program>, false},
    {"demo.mov", 3, run<stack_overlay::StackOverlayState, stack_overlay::make_stack_overlay_program>, false},
    {"demo.frq", 1, run<class_frequency::ClassFrequencyState, class_frequency::make_class_frequency_program>, false},
    {"demo.frq", 2, run<class_frequency::ClassFrequencyState, class_frequency::make_class_frequency_program>, false},
};

// The text of a file with one line's value (from column 31) replaced.
std::string with_value(const std::string& text, int line, const std::string& value) {
  std::string out;
  int n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    std::string l = text.substr(at, end - at);
    if (++n == line) l = l.substr(0, 30) + value + "\n";
    out += l;
    at = end;
  }
  return out;
}

std::string value_of(const std::string& text, int line) {
  std::size_t at = 0;
  for (int n = 1; n < line; ++n) at = text.find('\n', at) + 1;
  std::string l = text.substr(at, text.find('\n', at) - at);
  return l.size() > 30 ? rtrim(l.substr(30)) : std::string();
}

class DemoInputs : public ::testing::Test {
 protected:
  // The demo's chain once, in batch, for the grids, drawings and storms its programs read.
  static void SetUpTestSuite() {
    chain_ = new hs::testing::TempDir;
    const fs::path source(HS_SOURCE_DIR);
    for (const char* f : {"jacksboro_90m.flt", "jacksboro_90m.hdr"}) fs::copy_file(source / "data" / f, dir() / f);
    for (const auto& entry : fs::directory_iterator(source / "data/demo"))
      if (entry.path().filename() != "run.sh") fs::copy_file(entry.path(), dir() / entry.path().filename());
    hs::testing::WorkingFolder here(dir());
    for (auto [command, chained] : {std::pair{"demo.pit.qzk", kCases[0].run}, {"demo.adr", kCases[2].run},
                                    {"demo.wat", kCases[6].run}, {"demo.tmv", kCases[8].run},
                                    {"demo.lap", kCases[12].run}, {"demo.dxi", kCases[5].run}}) {
      ScriptedConsole con({command});
      chained(con);
      ASSERT_TRUE(con.stopped && con.stopped->kind == StopKind::Normal) << command;
      if (std::string(command) == "demo.pit.qzk") {
        GridHeader h;
        read_grid_header("dem_nopit.hdr", h);
        std::vector<float> cn = read_grid("dem_nopit.flt", h);
        for (float& v : cn)
          if (v != h.nodata_value) v = 75.0f;
        write_grid("cn75.grd", cn);
      }
    }
    ScriptedConsole con({"demo.tvo"});
    run<tova::TovaRun, tova::make_tova_program>(con);
    // flow-routing with the demo's river as blue lines; tova on the storm of the run before.
    write_text("blue.adr", with_value(read_text("demo.adr"), 7, "river.vec"));
    write_text("rain.tvo", with_value(with_value(with_value(read_text("demo.tvo"), 4, "demo.pre"), 5, "rain.sim"), 6,
                                      "rain_max.grd"));
  }
  static void TearDownTestSuite() {
    delete chain_;
    chain_ = nullptr;
  }
  static const fs::path& dir() { return chain_->dir(); }

  // A copy of the chain's folder, the working folder while the object lives.
  struct Copy {
    Copy() { fs::copy(dir(), tmp.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing); }
    hs::testing::TempDir tmp;
    hs::testing::WorkingFolder here{tmp.dir()};
  };

  static inline hs::testing::TempDir* chain_ = nullptr;
};

TEST_F(DemoInputs, AFifoFedOnceIsReadByTheRunsOneOpenOrRefusedAtOnce) {
  for (const Case& c : kCases) {
    const std::string input = value_of(read_text(dir() / c.command), c.line);
    SCOPED_TRACE(std::string(c.command) + " line " + std::to_string(c.line) + ": " + input);
    ASSERT_TRUE(fs::is_regular_file(dir() / input));
    const std::string data = read_text(dir() / input);

    Outcome regular;
    {
      Copy copy;
      ScriptedConsole con({c.command});
      c.run(con);
      regular = outcome_of(con, copy.tmp.dir());
    }

    Copy copy;
    fs::remove(input);
    std::map<std::string, std::string> before = regular_files(copy.tmp.dir());
    hs::testing::FifoFeeder feeder(copy.tmp.path(input), data, "", data.size());
    // A run that opens the FIFO again after its writer has gone would wait for ever: after a
    // while a passing writer lets that open return, and the case fails.
    hs::testing::FifoWatchdog watchdog(feeder.path(), std::chrono::seconds(120));
    ScriptedConsole con({c.command});
    c.run(con);
    const bool waited = watchdog.waited();
    feeder.finish();
    EXPECT_FALSE(waited) << "the run waited at its input";
    Outcome fifo = outcome_of(con, copy.tmp.dir());

    regular.files.erase(input);
    if (c.read_twice) {
      EXPECT_EQ(fifo.kind, StopKind::RunTime);
      EXPECT_NE(fifo.text.find("'" + input + "' is a FIFO: this run reads it more than once, so it must be a regular file"),
                std::string::npos)
          << fifo.text;
      EXPECT_EQ(differing_files(fifo.files, before), "");
    } else {
      EXPECT_EQ(regular.kind, StopKind::Normal) << regular.text;
      EXPECT_EQ(fifo.kind, regular.kind) << fifo.text;
      EXPECT_EQ(fifo.text, regular.text);
      EXPECT_EQ(fifo.main, regular.main);
      EXPECT_EQ(fifo.parameters, regular.parameters);
      EXPECT_EQ(differing_files(fifo.files, regular.files), "");
    }
  }
}

// The voids of many float rasters hold NaN, some tools write infinities: the first such cell of
// any grid a program reads stops the run, naming the file, the row and the column.
TEST_F(DemoInputs, ACellThatIsNoNumberStopsTheRunNamingItsRowAndColumn) {
  const float kNotNumbers[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::infinity()};
  int n = 0;
  for (const Case& c : kCases) {
    const std::string input = value_of(read_text(dir() / c.command), c.line);
    const std::string ext = fs::path(input).extension().string();
    if (ext != ".grd" && ext != ".flt") continue;
    SCOPED_TRACE(std::string(c.command) + " line " + std::to_string(c.line) + ": " + input);
    Copy copy;
    std::vector<float> cells = hs::testing::read_floats(input);
    const std::int64_t ncols = 345, row = 2 + n % 3, column = 3 + n;  // the demo's grids are 345 columns wide
    const float bad = kNotNumbers[n++ % 3];
    cells[std::size_t((row - 1) * ncols + column - 1)] = bad;
    hs::testing::write_floats(input, cells);
    const std::map<std::string, std::string> before = regular_files(copy.tmp.dir());
    ScriptedConsole con({c.command});
    c.run(con);
    ASSERT_TRUE(con.stopped);
    EXPECT_EQ(con.stopped->kind, StopKind::RunTime);
    const std::string holds = std::isnan(bad) ? "NaN, which is not a number" : bad > 0 ? "+Infinity" : "-Infinity";
    EXPECT_EQ(con.stopped->text, "grid file '" + input + "', row " + std::to_string(row) + ", column " +
                                     std::to_string(column) + ": the cell holds " + holds +
                                     "; a cell without data must hold the header's NODATA_value");
    EXPECT_EQ(differing_files(regular_files(copy.tmp.dir()), before), "");
  }
  EXPECT_GE(n, 20);
}

// A header that says its grid is big-endian is refused before anything is written: every cell
// would be read as another number.
TEST_F(DemoInputs, ABigEndianHeaderIsRefusedNamingItsLine) {
  const std::pair<const char*, int> kHeaders[] = {{"demo.pit.qzk", 1}, {"demo.adr", 1}, {"demo.wat", 1},
                                                  {"demo.tmv", 1},     {"demo.lap", 1}, {"demo.tvo", 1},
                                                  {"demo.prc", 1},     {"demo.val", 1}, {"demo.ext", 1},
                                                  {"demo.ext", 3},     {"demo.ovl", 1}, {"demo.mov", 1},
                                                  {"demo.frq", 1}};
  for (const auto& [command, line] : kHeaders) {
    const auto c = std::find_if(std::begin(kCases), std::end(kCases),
                                [&](const Case& k) { return std::string(k.command) == command; });
    const std::string header = value_of(read_text(dir() / command), line);
    SCOPED_TRACE(std::string(command) + ": " + header);
    for (const char* said : {"MSBFIRST", "msbfirst  ", "MsbFirst"}) {
      Copy copy;
      std::string text = read_text(header);
      const std::size_t at = text.find("byteorder     LSBFIRST");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, 22, std::string("byteorder     ") + said);
      write_text(header, text);
      const std::map<std::string, std::string> before = regular_files(copy.tmp.dir());
      ScriptedConsole con({command});
      c->run(con);
      ASSERT_TRUE(con.stopped);
      EXPECT_EQ(con.stopped->kind, StopKind::RunTime);
      EXPECT_EQ(con.stopped->text, "header file '" + header +
                                       "', line 7: byteorder: MSBFIRST (big-endian) grids are not read: grid files "
                                       "must be little-endian (LSBFIRST); convert the grid and its header first");
      EXPECT_EQ(differing_files(regular_files(copy.tmp.dir()), before), "");
    }
  }
}

}  // namespace
}  // namespace hs
