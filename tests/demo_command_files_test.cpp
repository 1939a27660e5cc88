// The demo's command files are what each program's own dialog writes: a user who loads one in
// the dialog and saves it gets the same bytes back (labels, columns, number layouts, blanks).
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

using hs::testing::load_and_save;

// Pairs a demo command file's name with the dialog run of the program that reads it.
struct DemoCommandFile {
  const char* file;
  // Given the file to load and the name to save it as, runs the program's dialog through Load,
  // Save and Cancel, and returns the saved file's text.
  std::string (*load_and_save)(const std::string&, const std::string&);
};

// Each entry's template arguments pick the state type and factory of the program whose dialog
// loads that file.
const DemoCommandFile kDemoCommandFiles[] = {
    {"demo.pit.qzk", load_and_save<sinkfiller::SinkfillerState, sinkfiller::make_sinkfiller_program>},
    {"demo.adr", load_and_save<flow_routing::FlowRoutingState, flow_routing::make_flow_routing_program>},
    {"demo.wat", load_and_save<catchment::CatchmentOutlineState, catchment::make_catchment_outline_program>},
    {"demo.tmv", load_and_save<travel_time::TravelTimeState, travel_time::make_travel_time_program>},
    {"demo.lap", load_and_save<channel_network::ChannelNetworkState, channel_network::make_channel_network_program>},
    {"demo.dxi", load_and_save<dxf_lines::DxfLinesState, dxf_lines::make_dxf_lines_program>},
    {"demo.tvo", load_and_save<tova::TovaRun, tova::make_tova_program>},
    {"demo.prc", load_and_save<percent_reclass::PercentReclassState, percent_reclass::make_percent_reclass_program>},
    {"demo.val", load_and_save<cell_probe::CellProbeState, cell_probe::make_cell_probe_program>},
    {"demo.ext", load_and_save<grid_clip::GridClipState, grid_clip::make_grid_clip_program>},
    {"demo.ovl", load_and_save<pair_overlay::PairOverlayState, pair_overlay::make_pair_overlay_program>},
    {"demo.mov", load_and_save<stack_overlay::StackOverlayState, stack_overlay::make_stack_overlay_program>},
    {"demo.frq", load_and_save<class_frequency::ClassFrequencyState, class_frequency::make_class_frequency_program>},
};

TEST(DemoCommandFiles, LoadedAndSavedInTheDialogTheyComeBackByteForByte) {
  // Copies only the DEM and its header, and makes the scratch folder the working folder while demo
  // lives, so the relative names copied, loaded and saved below all land in it.
  const hs::testing::DemoFolder demo({});
  for (const DemoCommandFile& d : kDemoCommandFiles)
    fs::copy_file(fs::path(HS_SOURCE_DIR) / "data/demo" / d.file, demo.dir() / d.file);
  // A Load reads the headers some programs need at once (grid-clip: the input and the mask's).
  for (const char* header : {"dem_nopit.hdr", "basin_mask.hdr"}) fs::copy_file("jacksboro_90m.hdr", header);

  // Each file is loaded and saved in turn in the same folder, and its saved copy stays beside the
  // original without touching it.
  for (const DemoCommandFile& d : kDemoCommandFiles) {
    SCOPED_TRACE(d.file);
    // For example, demo.adr is saved as saved.demo.adr, so the original stays unchanged for the
    // comparison.
    const std::string saved = std::string("saved.") + d.file;
    // The saved text must equal the original byte for byte; load_and_save also expects the dialog
    // run to end with status 3.
    EXPECT_EQ(d.load_and_save(d.file, saved), hs::testing::read_text(d.file));
  }
}

}  // namespace
}  // namespace hs
