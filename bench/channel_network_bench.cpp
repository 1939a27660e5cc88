// Benchmark of channel-network: cells per second, peak memory and bytes per cell of a whole
// batch run with all four outputs (index, convergence, sources, network), on synthetic relief
// of 1, 4 and 16 million cells (100 million with --sizes ...,100) and on the bundled Jacksboro
// DEM. The relief is filled (every cell drains) and routed by flow-routing's D8 passes when that
// library is built, else by the drainage tree of the test data generator.
//
//   channel_network_bench [--sizes 1,4,16] [--keep]
//
// The parent process writes each case's three input grids to a temporary folder, then runs the
// case in a fresh child process (this executable with --run), so that the peak memory reported
// (VmHWM) is that of the channel-network run alone. --keep leaves the grids in the folder (a
// case then runs alone with --run FOLDER NAME).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/batch_run.hpp"
#include "bench/bench_grids.hpp"
#include "bench/bench_support.hpp"
#include "framework/command_file.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "terrain/channel-network/channel_network_program.hpp"
#include "terrain/common/synthetic_drainage.hpp"
#ifdef HS_BENCH_FLOW_ROUTING
#include "terrain/flow-routing/flow_work.hpp"
#endif

extern char** environ;

namespace fs = std::filesystem;
using namespace hs::terrain;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

using hs::bench::spawn_self;

constexpr float kNodata = -9999.0f;

struct Inputs {
  std::vector<float> elevation;
  FlowGridPair flow;
};

// The filled relief and its direction and area grids, as sinkfiller and flow-routing give them.
Inputs route(const std::vector<float>& relief, std::int64_t ncols, std::int64_t nrows, float nodata, float cellsize) {
  Inputs in;
  in.elevation = filled_relief(relief, ncols, nrows, nodata);
#ifdef HS_BENCH_FLOW_ROUTING
  hs::GridHeader h;
  h.ncols = static_cast<std::int32_t>(ncols);
  h.nrows = static_cast<std::int32_t>(nrows);
  h.cellsize = cellsize;
  h.nodata_value = nodata;
  hs::flow_routing::FlowWork w = hs::flow_routing::make_flow_work(h, false, false);
  hs::flow_routing::set_elevations(w, in.elevation);
  hs::ScriptedConsole quiet;
  hs::flow_routing::compute_d8_directions(w, quiet, nullptr);
  hs::flow_routing::compute_upslope_area(w, hs::flow_routing::kD8Classic, quiet, nullptr);
  in.flow = {ncols, nrows, hs::flow_routing::unbordered(w, w.direction), hs::flow_routing::unbordered(w, w.area)};
#else
  (void)cellsize;
  in.flow = drainage_from_relief(in.elevation, ncols, nrows, nodata);
#endif
  return in;
}

void write_case(const fs::path& dir, const Inputs& in, float cellsize) {
  fs::create_directories(dir);
  hs::GridHeader h;
  h.ncols = static_cast<std::int32_t>(in.flow.ncols);
  h.nrows = static_cast<std::int32_t>(in.flow.nrows);
  h.cellsize = cellsize;
  h.nodata_value = kNodata;
  auto at = [&dir](const char* name) { return (dir / name).string(); };
  hs::write_grid_header(at("run.hdr"), h);
  hs::write_grid(at("dem.grd"), in.elevation);
  hs::write_grid(at("flowdir.grd"), in.flow.direction);
  hs::write_grid(at("upslope.grd"), in.flow.area);
  hs::CommandFileWriter w(at("run.lap"));
  w.name("Header File                  :", at("run.hdr"));
  w.name("DEM - nopits      Grid File  :", at("dem.grd"));
  w.name("Upslope Area      Grid File  :", at("upslope.grd"));
  w.name("Flow Direction    Grid File  :", at("flowdir.grd"));
  w.name("Slope-Area Index  Grid File  :", at("index.grd"));
  w.name("Convergence Index Grid File  :", at("convergence.grd"));
  w.name("Potential Sources Grid File  :", at("sources.grd"));
  w.name("Channel Network   Grid File  :", at("network.grd"));
  w.real("Slope-Area Threshold (cells) :", 100.0f, "F10.2");
  w.real("Multiplicative Factor        :", 1.0f, "F10.4");
  w.real("Area  Power Exponent         :", 0.5f, "F10.4");
  w.real("Slope Power Exponent         :", 1.0f, "F10.4");
  w.commit();
}

// The child: one whole batch run.
int run_case(const fs::path& dir, const std::string& name) {
  hs::channel_network::ChannelNetworkState state;
  double run_s = 0.0;
  if (!hs::bench::timed_batch_run(hs::channel_network::make_channel_network_program, state,
                                  (dir / "run.lap").string(), name, run_s))
    return 1;
  const long peak_kb = peak_rss_kb();
  hs::GridHeader h;
  hs::read_grid_header((dir / "run.hdr").string(), h);
  const double cells = static_cast<double>(h.cells());
  long long channel = 0;
  {
    hs::GridReader network((dir / "network.grd").string(), h.ncols);
    std::vector<float> row(static_cast<std::size_t>(h.ncols));
    for (std::int64_t r = 0; r < h.nrows; ++r) {
      network.read_row(row);
      for (float v : row) channel += v == 10.0f;
    }
  }
  std::printf("%-14s %10.0f %10lld %9.3f %10.2f %9.1f %11.2f\n", name.c_str(), cells, channel, run_s,
              cells / run_s / 1e6, peak_kb / 1024.0, peak_kb * 1024.0 / cells);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [child, keep, sizes] = hs::bench::parse_child_bench_options(argc, argv, 2, {1, 4, 16});
  if (!child.empty()) return run_case(child[0], child[1]);

#ifdef HS_BENCH_FLOW_ROUTING
  std::printf("inputs: filled relief routed by flow-routing (D8 classic); all four outputs\n");
#else
  std::printf("inputs: filled relief, drainage tree of the test data generator; all four outputs\n");
#endif
  const fs::path root = fs::temp_directory_path() / ("channel_network_bench_" + std::to_string(getpid()));
  std::printf("%-14s %10s %10s %9s %10s %9s %11s\n", "case", "cells", "channel", "run_s", "run_Mc/s", "peak_MB",
              "bytes/cell");
  int failures = 0;
  auto run = [&](const std::string& name, const Inputs& in, float cellsize) {
    const fs::path dir = root / name;
    write_case(dir, in, cellsize);
    std::fflush(stdout);
    failures += spawn_self({argv[0], "--run", dir.string(), name}) != 0;
    if (!keep) fs::remove_all(dir);
  };

  {
    const auto [h, dem] = hs::bench::read_bundled_dem();
    run("jacksboro_90m", route(dem, h.ncols, h.nrows, h.nodata_value, h.cellsize), h.cellsize);
  }
  for (int m : sizes) {
    const std::int64_t side = static_cast<std::int64_t>(1000.0 * std::sqrt(static_cast<double>(m)) + 0.5);
    run("synthetic_" + std::to_string(m) + "M",
        route(synthetic_relief(side, side, 2024, true, kNodata), side, side, kNodata, 30.0f), 30.0f);
  }
  if (keep) std::printf("grids kept in %s\n", root.string().c_str());
  else fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
