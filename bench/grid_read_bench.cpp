// What the read of a grid file costs, and the share of it that goes to the test that every cell
// is a finite number. A grid of random elevations (no cell fails the test) is written to a
// temporary folder for each size, then read whole through the suite's grid reader, which runs
// the test row by row, and the test is timed alone on the grid in memory; best of five of each.
//   grid_read_bench [--sizes 1,4,16,100] [--keep]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "bench/bench_support.hpp"
#include "framework/grid.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const hs::bench::ChildBenchOptions options = hs::bench::parse_child_bench_options(argc, argv, 0, {1, 4, 16});
  const fs::path root = fs::temp_directory_path() / ("grid_read_bench_" + std::to_string(getpid()));
  fs::create_directories(root);
  std::printf("| cells | read, test included (s) | test alone, grid in memory (s) | test / read | read rate (M cells/s) |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  for (int millions : options.sizes) {
    const int side = hs::bench::square_side_of(millions);
    if (side == 0) continue;
    hs::GridHeader h;
    h.ncols = h.nrows = side;
    h.cellsize = 30.0f;
    const std::string path = (root / ("grid_" + std::to_string(millions) + "M.grd")).string();
    {
      std::vector<float> cells(std::size_t(h.cells()));
      std::mt19937 random(7);
      std::uniform_real_distribution<float> elevation(0.0f, 2000.0f);
      for (float& v : cells) v = elevation(random);
      hs::write_grid(path, cells);
    }
    double read = 1e30, test = 1e30;
    std::size_t found = 0;
    for (int run = 0; run < 5; ++run) {
      auto t0 = hs::bench::Clock::now();
      const std::vector<float> grid = hs::read_grid(path, h);
      read = std::min(read, hs::bench::seconds_since(t0));
      t0 = hs::bench::Clock::now();
      found += hs::first_non_finite(grid);
      test = std::min(test, hs::bench::seconds_since(t0));
    }
    if (found != 5 * std::size_t(h.cells())) std::fprintf(stderr, "a cell of the random grid is not finite\n");
    std::printf("| %lld | %.4f | %.4f | %.1f %% | %.0f |\n", static_cast<long long>(h.cells()), read, test,
                100.0 * test / read, double(h.cells()) / read / 1e6);
    if (!options.keep) fs::remove(path);
  }
  if (!options.keep) fs::remove_all(root);
  return 0;
}
