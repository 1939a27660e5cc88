// Benchmark of percent-reclass: cells per second and peak memory of a whole batch run (header,
// echo, load with the range scan, rescaling, writing) on the bundled Jacksboro DEM and on
// grids of 1, 4 and 16 million cells (--sizes adds 100 for the large case).
//
//   percent_reclass_bench [--sizes 1,4,16,100] [--keep]
//
// The parent writes each case's grid, header and command file to a temporary folder, then
// runs the case in a fresh child process (this executable with --run), so that the peak memory
// reported (VmHWM) is that of the run alone.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_grids.hpp"
#include "bench/batch_run.hpp"
#include "bench/bench_support.hpp"
#include "framework/command_file.hpp"
#include "framework/scripted_console.hpp"
#include "utilities/percent-reclass/percent_reclass_program.hpp"

namespace fs = std::filesystem;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

void write_command(const fs::path& dir, const std::string& header, const std::string& grid, float low, float high) {
  hs::CommandFileWriter w((dir / "run.prc").string());
  w.name("Header                File   :", header);
  w.name("Primary Input  Grid   File   :", grid);
  w.real("Input     Minimum value      :", low, "F12.3");
  w.real("Input     Maximum value      :", high, "F12.3");
  w.name("Output         Grid   File   :", (dir / "percent.grd").string());
  w.commit();
}

int run_case(const fs::path& dir, const std::string& name) {
  hs::percent_reclass::PercentReclassState state;
  double run_s = 0.0;
  if (!hs::bench::timed_batch_run(hs::percent_reclass::make_percent_reclass_program, state,
                                  (dir / "run.prc").string(), name, run_s))
    return 1;
  const long peak_kb = peak_rss_kb();
  hs::GridHeader h;
  hs::read_grid_header(state.header_name, h);
  const double cells = static_cast<double>(h.cells());
  std::printf("%-16s %11.0f %9.3f %10.1f %9.1f %10.2f\n", name.c_str(), cells, run_s, cells / run_s / 1e6,
              peak_kb / 1024.0, peak_kb * 1024.0 / cells);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [child, keep, sizes] = hs::bench::parse_child_bench_options(argc, argv, 2, {1, 4, 16});
  if (!child.empty()) return run_case(child[0], child[1]);

  const fs::path root = fs::temp_directory_path() / ("percent_reclass_bench_" + std::to_string(getpid()));
  std::printf("%-16s %11s %9s %10s %9s %10s\n", "case", "cells", "run_s", "run_Mc/s", "peak_MB", "bytes/cell");
  int failures = 0;
  auto run = [&](const std::string& name, const fs::path& dir) {
    std::fflush(stdout);
    failures += hs::bench::spawn_self({argv[0], "--run", dir.string(), name}) != 0;
    if (!keep) fs::remove_all(dir);
  };

  {
    const fs::path dir = root / "jacksboro_90m";
    fs::create_directories(dir);
    const std::string base = std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m";
    write_command(dir, base + ".hdr", base + ".flt", 200.0f, 400.0f);
    run("jacksboro_90m", dir);
  }
  for (int m : sizes) {
    const std::string name = "random_" + std::to_string(m) + "M";
    const fs::path dir = root / name;
    fs::create_directories(dir);
    const std::int64_t side = static_cast<std::int64_t>(1000.0 * std::sqrt(static_cast<double>(m)) + 0.5);
    hs::GridHeader h;
    h.ncols = h.nrows = static_cast<std::int32_t>(side);
    h.cellsize = 30.0f;
    hs::write_grid_header((dir / "run.hdr").string(), h);
    hs::bench::write_random_grid((dir / "in.grd").string(), side * side, m, h.nodata_value, 0.05);
    write_command(dir, (dir / "run.hdr").string(), (dir / "in.grd").string(), 100.0f, 900.0f);
    run(name, dir);
  }
  if (keep) std::printf("grids kept in %s\n", root.string().c_str());
  else fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
