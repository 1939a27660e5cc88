// Benchmark of travel-time: cells per second and peak memory of a batch run, and of the
// routing-time computation alone, on the flow grids of synthetic relief of 1, 4 and 16 million
// cells and of the bundled Jacksboro DEM. The relief is filled and routed by flow-routing's D8
// passes when that library is built (else by the drainage tree of the test data generator).
//
//   travel_time_bench [--sizes 1,4,16] [--sweeps] [--keep]
//
// The parent process writes each case's direction and area grids to a temporary folder, then
// runs the case in a fresh child process (this executable with --run), so that the peak
// memory reported (VmHWM) is that of the travel-time run alone. --sweeps also times the
// repeated-sweep computation on the cases of at most 4 million cells, for comparison; --keep
// leaves the grids in the temporary folder (a case then runs alone with --run FOLDER NAME).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_grids.hpp"
#include "bench/bench_support.hpp"
#include "framework/command_file.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "terrain/travel-time/routing_time.hpp"
#include "terrain/common/synthetic_drainage.hpp"
#include "terrain/travel-time/travel_time_program.hpp"
#ifdef HS_BENCH_FLOW_ROUTING
#include "terrain/flow-routing/flow_work.hpp"
#endif

extern char** environ;

namespace fs = std::filesystem;
using namespace hs::travel_time;
using namespace hs::terrain;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

using hs::bench::spawn_self;

constexpr float kNodata = -9999.0f;

// Direction and area grids of a relief, as flow-routing would give them after pit removal.
FlowGridPair route(const std::vector<float>& relief, std::int64_t ncols, std::int64_t nrows, float nodata,
                   float cellsize) {
#ifdef HS_BENCH_FLOW_ROUTING
  hs::GridHeader h;
  h.ncols = static_cast<std::int32_t>(ncols);
  h.nrows = static_cast<std::int32_t>(nrows);
  h.cellsize = cellsize;
  h.nodata_value = nodata;
  hs::flow_routing::FlowWork w = hs::flow_routing::make_flow_work(h, false, false);
  hs::flow_routing::set_elevations(w, filled_relief(relief, ncols, nrows, nodata));
  hs::ScriptedConsole quiet;
  hs::flow_routing::compute_d8_directions(w, quiet, nullptr);
  hs::flow_routing::compute_upslope_area(w, hs::flow_routing::kD8Classic, quiet, nullptr);
  return {ncols, nrows, hs::flow_routing::unbordered(w, w.direction), hs::flow_routing::unbordered(w, w.area)};
#else
  (void)cellsize;
  return drainage_from_relief(relief, ncols, nrows, nodata);
#endif
}

void write_case(const fs::path& dir, const FlowGridPair& f, float cellsize) {
  fs::create_directories(dir);
  hs::GridHeader h;
  h.ncols = static_cast<std::int32_t>(f.ncols);
  h.nrows = static_cast<std::int32_t>(f.nrows);
  h.cellsize = cellsize;
  h.nodata_value = kNodata;
  hs::write_grid_header((dir / "run.hdr").string(), h);
  hs::write_grid((dir / "flowdir.grd").string(), f.direction);
  hs::write_grid((dir / "upslope.grd").string(), f.area);
  hs::CommandFileWriter w((dir / "run.tmv").string());
  w.name("Header File                  :", (dir / "run.hdr").string());
  w.name("Upslope Area   Grid   File   :", (dir / "upslope.grd").string());
  w.name("Flow Direction Grid   File   :", (dir / "flowdir.grd").string());
  w.name("Routing Time   Grid   File   :", (dir / "time.grd").string());
  w.name("Flow Velocity  Grid   File   :", (dir / "velocity.grd").string());
  w.real("Upper treshold area (cells)  :", 1000000.0f);
  w.real("Lower treshold area (cells)  :", 40.0f);
  w.real("Channel base velocity (m/s)  :", 2.0f);
  w.real("Slope        velocity (m/s)  :", 0.03f);
  w.real("Speed Function exponent      :", 0.07f);
  w.commit();
}

RoutingGrids load(const fs::path& dir) {
  hs::GridHeader h;
  hs::read_grid_header((dir / "run.hdr").string(), h);
  RoutingGrids g = make_routing_grids(h.ncols, h.nrows, h.nodata_value, h.cellsize);
  const std::vector<float> d = hs::read_grid((dir / "flowdir.grd").string(), h);
  const std::vector<float> a = hs::read_grid((dir / "upslope.grd").string(), h);
  for (std::int64_t r = 1; r <= g.nrows; ++r)
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      g.direction[g.index(c, r)] = d[(r - 1) * g.ncols + (c - 1)];
      g.area[g.index(c, r)] = a[(r - 1) * g.ncols + (c - 1)];
    }
  return g;
}

// The child: one whole batch run, then the computation alone.
int run_case(const fs::path& dir, const std::string& name, bool sweeps) {
  hs::ScriptedConsole con({(dir / "run.tmv").string()});
  TravelTimeState state;
  const auto t0 = Clock::now();
  const int status = hs::run_shell(make_travel_time_program(state), con);
  const double run_s = seconds_since(t0);
  const long peak_kb = peak_rss_kb();
  if (status != 0) {
    std::fprintf(stderr, "%s: run failed: %s\n", name.c_str(), con.stopped ? con.stopped->text.c_str() : "?");
    return 1;
  }

  RoutingGrids g = load(dir);
  const double cells = static_cast<double>(g.ncols) * static_cast<double>(g.nrows);
  const RoutingGrids before = sweeps ? g : RoutingGrids{};
  const auto t1 = Clock::now();
  const auto outlet = find_outlet(g);
  prepare_routing_grids(g, *outlet);
  const PassTotals totals = compute_routing_times(g, state.params, *outlet);
  times_to_hours(g);
  const double compute_s = seconds_since(t1);

  std::printf("%-14s %10.0f %8zu %9.3f %10.1f %10.3f %10.1f %9.1f", name.c_str(), cells, totals.size(), run_s,
              cells / run_s / 1e6, compute_s, cells / compute_s / 1e6, peak_kb / 1024.0);
  if (sweeps) {
    RoutingGrids s = before;
    const auto t2 = Clock::now();
    const auto o = find_outlet(s);
    prepare_routing_grids(s, *o);
    const PassTotals st = compute_routing_times_by_passes(s, state.params, *o);
    times_to_hours(s);
    const double sweep_s = seconds_since(t2);
    const bool same = st == totals && std::memcmp(s.time.data(), g.time.data(), g.time.size() * 4) == 0 &&
                      std::memcmp(s.velocity.data(), g.velocity.data(), g.velocity.size() * 4) == 0;
    std::printf(" %9.3f %s", sweep_s, same ? "same" : "DIFFERENT");
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool sweeps = false, keep = false;
  std::vector<int> sizes = {1, 4, 16};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--run" && i + 2 < args.size())
      return run_case(args[i + 1], args[i + 2], i + 3 < args.size() && args[i + 3] == "--sweeps");
    if (args[i] == "--sweeps") sweeps = true;
    if (args[i] == "--keep") keep = true;
    if (args[i] == "--sizes" && i + 1 < args.size()) sizes = hs::bench::parse_sizes(args[++i]);
  }

#ifdef HS_BENCH_FLOW_ROUTING
  std::printf("flow grids: filled relief routed by flow-routing (D8 classic)\n");
#else
  std::printf("flow grids: drainage tree of the test data generator\n");
#endif
  const fs::path root = fs::temp_directory_path() / ("travel_time_bench_" + std::to_string(getpid()));
  std::printf("%-14s %10s %8s %9s %10s %10s %10s %9s%s\n", "case", "cells", "passes", "run_s", "run_Mc/s",
              "compute_s", "comp_Mc/s", "peak_MB", sweeps ? "   sweep_s" : "");
  int failures = 0;
  auto run = [&](const std::string& name, const FlowGridPair& f, float cellsize) {
    const fs::path dir = root / name;
    write_case(dir, f, cellsize);
    std::vector<std::string> child = {argv[0], "--run", dir.string(), name};
    if (sweeps && f.ncols * f.nrows <= 4'000'000) child.push_back("--sweeps");
    std::fflush(stdout);
    failures += spawn_self(child) != 0;
    if (!keep) fs::remove_all(dir);
  };

  {
    const auto [h, dem] = hs::bench::read_bundled_dem();
    run("jacksboro_90m", route(dem, h.ncols, h.nrows, h.nodata_value, h.cellsize), h.cellsize);
  }
  for (int m : sizes) {
    const std::int64_t side = static_cast<std::int64_t>(1000.0 * std::sqrt(static_cast<double>(m)) + 0.5);
    run("synthetic_" + std::to_string(m) + "M", route(synthetic_relief(side, side, 2024, true, kNodata), side, side, kNodata, 30.0f),
        30.0f);
  }
  if (keep) std::printf("grids kept in %s\n", root.string().c_str());
  else fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
