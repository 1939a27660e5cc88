// Names as every program reads them: a name is used as it stands, leading blanks included. A
// name that begins with blanks names another file than the name without them, so a batch run
// with such a name stops with the program's own text for a file it cannot open, whichever
// program reads it and whatever that name is for (a grid, a header, an optional file). The
// command-file writers keep those blanks, but for stack-overlay and dxf-lines, whose writers
// drop leading blanks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "tests/demo_folder.hpp"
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

// A batch run of the command file; the stop it ended with.
template <class State, Program (*make)(State&)>
Stop batch_stop(const std::string& file) {
  State state;
  ScriptedConsole con({file});
  run_shell(make(state), con);
  return con.stopped ? *con.stopped : Stop{StopKind::Normal, "(no stop)"};
}

template <class State, Program (*make)(State&)>
struct Runs {
  static constexpr Stop (*batch)(const std::string&) = batch_stop<State, make>;
  static constexpr std::string (*load_and_save)(const std::string&, const std::string&) =
      hs::testing::load_and_save<State, make>;
};

struct Case {
  const char* file;    // a demo command file
  int line;            // the name line whose value is replaced
  const char* name;    // the new value, beginning with blanks
  StopKind kind;       // how the batch run stops
  std::string text;    // its stop text, or a part of the message that names the file
  bool writer_drops_leading_blanks;
  Stop (*batch)(const std::string&);
  std::string (*load_and_save)(const std::string&, const std::string&);
};

template <class R>
Case make_case(const char* file, int line, const char* name, StopKind kind, std::string text,
               bool drops = false) {
  return {file, line, name, kind, std::move(text), drops, R::batch, R::load_and_save};
}

using Sinkfiller = Runs<sinkfiller::SinkfillerState, sinkfiller::make_sinkfiller_program>;
using FlowRouting = Runs<flow_routing::FlowRoutingState, flow_routing::make_flow_routing_program>;
using Catchment = Runs<catchment::CatchmentOutlineState, catchment::make_catchment_outline_program>;
using TravelTime = Runs<travel_time::TravelTimeState, travel_time::make_travel_time_program>;
using ChannelNetwork = Runs<channel_network::ChannelNetworkState, channel_network::make_channel_network_program>;
using DxfLines = Runs<dxf_lines::DxfLinesState, dxf_lines::make_dxf_lines_program>;
using Tova = Runs<tova::TovaRun, tova::make_tova_program>;
using PercentReclass = Runs<percent_reclass::PercentReclassState, percent_reclass::make_percent_reclass_program>;
using CellProbe = Runs<cell_probe::CellProbeState, cell_probe::make_cell_probe_program>;
using GridClip = Runs<grid_clip::GridClipState, grid_clip::make_grid_clip_program>;
using PairOverlay = Runs<pair_overlay::PairOverlayState, pair_overlay::make_pair_overlay_program>;
using StackOverlay = Runs<stack_overlay::StackOverlayState, stack_overlay::make_stack_overlay_program>;
using ClassFrequency = Runs<class_frequency::ClassFrequencyState, class_frequency::make_class_frequency_program>;

const std::string kReadingFile = " -------- Error reading a file ---------------------------";
const std::string kOpeningGridFile = " -------- Error opening a grid file --------------------";

// Every file each name would name without its blanks is there (the demo's inputs, the DEM
// under each name): only the blanks keep a name from finding its file.
const Case kCases[] = {
    make_case<Sinkfiller>("demo.pit.qzk", 2, " jacksboro_90m.flt", StopKind::Error, kErrorOpeningFile),
    // An optional input: named, so it is used, and it names no file.
    make_case<FlowRouting>("demo.adr", 7, "  streams.vec", StopKind::Error, kReadingFile),
    make_case<Catchment>("demo.wat", 2, " flowdir.grd", StopKind::Error, kErrorOpeningFile),
    make_case<TravelTime>("demo.tmv", 2, " upslope.grd", StopKind::Error, kErrorOpeningFile),
    make_case<ChannelNetwork>("demo.lap", 2, " dem_nopit.flt", StopKind::Error, kOpeningGridFile),
    make_case<DxfLines>("demo.dxi", 1, " streams.dxf", StopKind::Error, kErrorOpeningFile, true),
    // A PrecipitationFile named: the run reads the rain from it.
    make_case<Tova>("demo.tvo", 4, "  rain.pre", StopKind::RunTime, "'  rain.pre'"),
    make_case<PercentReclass>("demo.prc", 2, " routing_time.grd", StopKind::RunTime, "' routing_time.grd'"),
    make_case<CellProbe>("demo.val", 3, " dem_nopit.flt", StopKind::Error,
                         " -------- Error opening the grid file of layer 1: ' dem_nopit.flt' ---------"),
    make_case<GridClip>("demo.ext", 4, " basin_mask.grd", StopKind::Error, grid_clip::kInputNotFound),
    make_case<PairOverlay>("demo.ovl", 3, " routing_time.grd", StopKind::Error, kErrorOpeningFile),
    make_case<StackOverlay>("demo.mov", 3, " upslope.grd", StopKind::Error, kErrorOpeningFile, true),
    // A FilterGrid named: the filter is used.
    make_case<ClassFrequency>("demo.frq", 6, " jacksboro_90m.flt", StopKind::Error, kErrorOpeningFile),
};

// The demo folder with every input of the cases, and the text of a demo command file with one
// name line's value replaced.
class Names : public ::testing::Test {
 protected:
  Names() {
    for (const Case& c : kCases) fs::copy_file(fs::path(HS_SOURCE_DIR) / "data/demo" / c.file, c.file);
    fs::copy_file(fs::path(HS_SOURCE_DIR) / "data/demo/streams.dxf", "streams.dxf");
    for (const char* grid : {"dem_nopit.flt", "upslope.grd", "flowdir.grd", "routing_time.grd", "cn75.grd",
                             "slope_area.grd", "basin_mask.grd"})
      fs::copy_file("jacksboro_90m.flt", grid);
    for (const char* header : {"dem_nopit.hdr", "basin_mask.hdr"}) fs::copy_file("jacksboro_90m.hdr", header);
    hs::testing::write_text("streams.vec", ";  100.00\n  1.00  2.00\n");
    hs::testing::write_text("rain.pre", "");
  }
  static std::string with_name(const Case& c) {
    std::string text = hs::testing::read_text(c.file), out;
    int line = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at) + 1;
      std::string l = text.substr(at, end - at);
      if (++line == c.line) l = l.substr(0, 30) + c.name + "\n";
      out += l;
      at = end;
    }
    return out;
  }
  hs::testing::DemoFolder demo{std::initializer_list<const char*>{}};
};

TEST_F(Names, ANameThatBeginsWithBlanksIsOpenedAsItStands) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " line " + std::to_string(c.line));
    hs::testing::write_text("blanks.cmd", with_name(c));
    const Stop stop = c.batch("blanks.cmd");
    EXPECT_EQ(static_cast<int>(stop.kind), static_cast<int>(c.kind)) << stop.text;
    EXPECT_NE(stop.text.find(c.text), std::string::npos) << stop.text;
  }
}

TEST_F(Names, WritersKeepLeadingBlanksButStackOverlayAndDxfLinesDropThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " line " + std::to_string(c.line));
    hs::testing::write_text("blanks.cmd", with_name(c));
    const std::string saved = c.load_and_save("blanks.cmd", "saved.cmd");
    EXPECT_EQ(saved, c.writer_drops_leading_blanks ? hs::testing::read_text(c.file) : with_name(c));
  }
}

}  // namespace
}  // namespace hs
