// Benchmark of catchment-outline: one whole batch run, as a user starts it, on synthetic DEMs of
// 1, 4 and 16 million cells (100 million on request). Each DEM (bench/make_dem) goes through
// sinkfiller with its Outlet at the lowest valid cell of the grid's edge, then flow-routing
// (D8 classic); catchment-outline then outlines the catchment of that Outlet. The pits that
// sinkfiller leaves keep that catchment to a part of the DEM, so each DEM also gets a second
// direction grid in which every valid cell drains to the Outlet (a D8 tree grown from it over
// the pit-free DEM by priority flood): the largest marking, and the deepest stack, a grid allows.
//
//   catchment_outline_bench BUILD_DIR WORK_DIR [--sizes 1,4,16,100] [--repeat N]
//
// Prints one Markdown table: cells, catchment cells, seconds (the best of N runs, 3 by default),
// cells per second, peak memory of the run and peak memory per cell. The grids are read and
// written by child processes (this executable with --outlet or --whole), so that the memory
// reported is the catchment-outline run's alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <queue>
#include <string>
#include <vector>

#include "bench/batch_run.hpp"
#include "bench/bench_support.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "terrain/common/flow_grids.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using hs::bench::Measure;

using hs::bench::run_measured;
using hs::bench::work_folder;
using hs::bench::command_line;
using hs::bench::command_number;
using hs::bench::d8_flow_routing_command;
using hs::bench::sinkfiller_command;
using hs::bench::write_text_file;


// The number of cells the report gives, from the log.
long long catchment_cells(const fs::path& log) {
  std::ifstream in(log);
  for (std::string l; std::getline(in, l);)
    if (l.find("Number of cells") != std::string::npos) return static_cast<long long>(hs::read_real_field(l.substr(28)));
  return -1;
}

std::string wat(const std::string& directions, const std::string& mask, const std::string& e, const std::string& n) {
  return command_line("Header                File   :", "nopit.hdr") + command_line("Flow Direction Grid   File   :", directions) +
         command_line("Basin Mask     Grid   File   :", mask + ".grd") + command_line("Log                   File   :", mask + ".log") +
         command_line("Outlet Easting     (X coord) :", e) + command_line("Outlet Northing    (Y coord) :", n);
}

// Child: the Outlet at the lowest valid cell of the grid's edge (the first in row order among
// equals), and the command files of sinkfiller and of both catchment runs.
int prepare_outlet(const fs::path& dir) {
  hs::GridHeader h;
  hs::read_grid_header((dir / "dem.hdr").string(), h);
  const std::vector<float> z = hs::read_grid((dir / "dem.flt").string(), h);
  std::int64_t best = -1;
  for (std::int64_t r = 0; r < h.nrows; ++r)
    for (std::int64_t c = 0; c < h.ncols; ++c) {
      if (r != 0 && r != h.nrows - 1 && c != 0 && c != h.ncols - 1) continue;
      const std::int64_t i = r * h.ncols + c;
      if (z[i] != h.nodata_value && (best < 0 || z[i] < z[best])) best = i;
    }
  if (best < 0) return 1;
  const float x = h.xllcorner + (float(best % h.ncols) + 0.5f) * h.cellsize;
  const float y = h.yllcorner + (float(h.nrows - best / h.ncols) - 0.5f) * h.cellsize;
  const std::string e = command_number(x, "(F12.2)"), n = command_number(y, "(F12.2)");
  write_text_file(dir / "run.pit.qzk", sinkfiller_command("dem.hdr", "dem.flt", "", x, y));
  write_text_file(dir / "outlet.wat", wat("flowdir.grd", "outlet_mask", e, n));
  write_text_file(dir / "whole.wat", wat("whole_dir.grd", "whole_mask", e, n));
  std::ofstream(dir / "outlet.txt") << best << "\n";
  return 0;
}

// Child: D8 directions of a drainage tree grown from the Outlet alone over the pit-free DEM by
// priority flood (lowest first, ties in the order reached), so that every valid cell drains to it.
int prepare_whole(const fs::path& dir) {
  hs::GridHeader h;
  hs::read_grid_header((dir / "nopit.hdr").string(), h);
  const std::vector<float> z = hs::read_grid((dir / "nopit.flt").string(), h);
  std::int64_t outlet = -1;
  std::ifstream(dir / "outlet.txt") >> outlet;
  const std::int64_t ncols = h.ncols, nrows = h.nrows;
  std::vector<float> d(z.size(), h.nodata_value);
  std::vector<bool> seen(z.size(), false);
  struct Item {
    float z;
    std::int64_t order, i;
    bool operator>(const Item& o) const { return z != o.z ? z > o.z : order > o.order; }
  };
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  std::int64_t order = 0;
  d[outlet] = hs::terrain::OUTLET_MARK;
  seen[outlet] = true;
  open.push({z[outlet], order++, outlet});
  while (!open.empty()) {
    const Item t = open.top();
    open.pop();
    const std::int64_t r = t.i / ncols, c = t.i % ncols;
    for (int k = 1; k <= 8; ++k) {
      const auto& nb = hs::terrain::kNeighbourOrder[k - 1];
      const std::int64_t nr = r + nb.drow, nc = c + nb.dcol;
      if (nr < 0 || nr >= nrows || nc < 0 || nc >= ncols) continue;
      const std::int64_t n = nr * ncols + nc;
      if (seen[n] || z[n] == h.nodata_value) continue;
      seen[n] = true;
      d[n] = static_cast<float>(hs::terrain::kNeighbourOrder[(k + 3) % 8].d8_angle);  // back to t.i
      open.push({std::max(z[n], t.z), order++, n});
    }
  }
  hs::write_grid((dir / "whole_dir.grd").string(), d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--outlet") return prepare_outlet(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--whole") return prepare_whole(argv[2]);
  if (argc < 3) {
    std::fprintf(stderr, "usage: catchment_outline_bench BUILD_DIR WORK_DIR [--sizes 1,4,16,100] [--repeat N]\n");
    return 2;
  }
  const fs::path build = fs::absolute(argv[1]);
  const fs::path work = work_folder(argv[2], HS_SOURCE_DIR);
  std::vector<int> sizes = {1, 4, 16};
  int repeat = 3;
  for (int i = 3; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--sizes") sizes = hs::bench::parse_sizes(argv[i + 1]);
    if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
  }

  std::printf("| program | input | cells | catchment cells | seconds | cells per second | peak memory (MiB) | bytes per cell |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
  int failures = 0;
  for (int m : sizes) {
    const int side = hs::bench::square_side_of(m);
    if (side == 0) continue;
    const std::string name = "synthetic_" + std::to_string(m) + "M";
    const fs::path dir = work / ("catchment_" + name);
    fs::create_directories(dir);
    auto step = [&](const std::vector<std::string>& cmd, const char* what) {
      const Measure r = run_measured(cmd, dir, dir / (std::string(what) + ".out"));
      if (r.status != 0) std::fprintf(stderr, "catchment_outline_bench: %s failed for %s\n", what, name.c_str());
      return r.status == 0;
    };
    if (!step({(build / "bench/make_dem").string(), std::to_string(side), std::to_string(side), "1", "dem", "flt"},
              "make_dem")) {
      ++failures;
      continue;
    }

    const std::string self = fs::canonical("/proc/self/exe").string();
    if (!step({self, "--outlet", dir.string()}, "prepare_outlet")) {
      ++failures;
      continue;
    }
    hs::GridHeader h;
    hs::read_grid_header((dir / "dem.hdr").string(), h);
    write_text_file(dir / "run.adr", d8_flow_routing_command(""));
    if (!step({(build / "terrain/sinkfiller/sinkfiller").string(), "run.pit.qzk"}, "sinkfiller") ||
        !step({(build / "terrain/flow-routing/flow-routing").string(), "run.adr"}, "flow-routing") ||
        !step({self, "--whole", dir.string()}, "prepare_whole")) {
      ++failures;
      continue;
    }
    for (const char* f : {"dem.flt", "nopit.flt", "upslope.grd"}) fs::remove(dir / f);

    for (const char* which : {"outlet", "whole"}) {
      Measure best;
      const fs::path out = dir / (std::string(which) + ".out");
      for (int i = 0; i < repeat; ++i) {
        const Measure r =
            run_measured({(build / "terrain/catchment-outline/catchment-outline").string(), std::string(which) + ".wat"}, dir, out);
        if (r.status != 0) {
          best = r;
          break;
        }
        if (best.status != 0 || r.seconds < best.seconds) best.seconds = r.seconds;
        best.status = 0;
        best.peak_mib = std::max(best.peak_mib, r.peak_mib);
      }
      const std::string input = name + (std::string(which) == "whole" ? ", all cells to the Outlet" : "");
      const double cells = double(h.cells());
      if (best.status != 0) {
        std::printf("| catchment-outline | %s | %lld | | | failed (exit %d, see %s) | | |\n", input.c_str(),
                    static_cast<long long>(h.cells()), best.status, out.c_str());
        ++failures;
      } else {
        std::printf("| catchment-outline | %s | %lld | %lld | %.2f | %.2f M | %.0f | %.2f |\n", input.c_str(),
                    static_cast<long long>(h.cells()), catchment_cells(dir / (std::string(which) + "_mask.log")),
                    best.seconds, cells / best.seconds / 1e6, best.peak_mib, best.peak_mib * 1048576.0 / cells);
      }
      std::fflush(stdout);
    }
    for (const char* f : {"flowdir.grd", "whole_dir.grd", "outlet_mask.grd", "whole_mask.grd"}) fs::remove(dir / f);
  }
  return failures == 0 ? 0 : 1;
}
