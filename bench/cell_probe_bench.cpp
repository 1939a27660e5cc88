// Benchmark of cell-probe: cells per second and peak memory of a whole batch run (header, echo,
// eight layer grids read, every cell tested, the table written) on grids of 1, 4 and 16 million
// cells per layer. Each layer holds uniform values in [0, 1000) with 1 % NODATA and the range
// 0 ... 757, so that about 10 % of the cells lie in all eight ranges.
//
//   cell_probe_bench [--sizes 1,4,16] [--keep]
//
// The parent writes each case's grids, header and command file to a temporary folder, then
// runs the case in a fresh child process (this executable with --run), so that the peak memory
// reported (VmHWM) is that of the run alone. Cells per second count the cells of one layer
// (the grid's cells); memory is given per cell and layer.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_grids.hpp"
#include "bench/batch_run.hpp"
#include "bench/bench_support.hpp"
#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "utilities/cell-probe/cell_probe_program.hpp"

namespace fs = std::filesystem;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

constexpr int kLayers = 8;

void write_case(const fs::path& dir, std::int64_t side) {
  fs::create_directories(dir);
  hs::GridHeader h;
  h.ncols = h.nrows = static_cast<std::int32_t>(side);
  h.cellsize = 30.0f;
  hs::write_grid_header((dir / "run.hdr").string(), h);
  hs::CommandFileWriter w((dir / "run.val").string());
  w.name("Header                File   :", (dir / "run.hdr").string());
  w.name("Output         Text   File   :", (dir / "table.txt").string());
  for (int k = 1; k <= kLayers; ++k) {
    const std::string grid = (dir / ("layer" + std::to_string(k) + ".grd")).string();
    hs::bench::write_random_grid(grid, side * side, 100 + k, h.nodata_value, 0.01);
    const std::string label = hs::format("('Grid File     no.',I3,'         :')", {k});
    w.name(label, grid);
    w.line(label + hs::pad("layer " + std::to_string(k), 20) + "        0.      757.");
  }
  w.commit();
}

int run_case(const fs::path& dir, const std::string& name) {
  hs::cell_probe::CellProbeState state;
  double run_s = 0.0;
  if (!hs::bench::timed_batch_run(hs::cell_probe::make_cell_probe_program, state,
                                  (dir / "run.val").string(), name, run_s))
    return 1;
  const long peak_kb = peak_rss_kb();
  hs::GridHeader h;
  hs::read_grid_header(state.header_name, h);
  const double cells = static_cast<double>(h.cells());
  std::ifstream table(state.table_name);
  std::int64_t lines = -1;  // the heading
  for (std::string l; std::getline(table, l);) ++lines;
  std::printf("%-12s %11.0f %9.3f %10.1f %9.1f %12.2f %8.1f\n", name.c_str(), cells, run_s, cells / run_s / 1e6,
              peak_kb / 1024.0, peak_kb * 1024.0 / (cells * kLayers), 100.0 * static_cast<double>(lines) / cells);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [child, keep, sizes] = hs::bench::parse_child_bench_options(argc, argv, 2, {1, 4, 16});
  if (!child.empty()) return run_case(child[0], child[1]);

  const fs::path root = fs::temp_directory_path() / ("cell_probe_bench_" + std::to_string(getpid()));
  std::printf("%-12s %11s %9s %10s %9s %12s %8s\n", "case", "cells", "run_s", "run_Mc/s", "peak_MB",
              "bytes/cell/l", "listed%");
  int failures = 0;
  for (int m : sizes) {
    const std::string name = "8x" + std::to_string(m) + "M";
    const fs::path dir = root / name;
    write_case(dir, static_cast<std::int64_t>(1000.0 * std::sqrt(static_cast<double>(m)) + 0.5));
    std::fflush(stdout);
    failures += hs::bench::spawn_self({argv[0], "--run", dir.string(), name}) != 0;
    if (!keep) fs::remove_all(dir);
  }
  if (keep) std::printf("grids kept in %s\n", root.string().c_str());
  else fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
