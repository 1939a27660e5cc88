// Benchmark of pair-overlay and stack-overlay: whole batch runs, as a user starts them, on
// synthetic relief of 1, 4 and 16 million cells (100 with --sizes ...,100). pair-overlay
// combines two reliefs through 16 rules (a 4 x 4 partition of both value ranges, so that cells
// meet every row of the table); stack-overlay marks five reliefs through five narrow ranges
// each, so that most cells are tested against all 25.
//
//   overlay_bench [--sizes 1,4,16] [--keep]
//
// The parent writes each case's grids and command file to a temporary folder, then runs the
// case in a fresh child process (this executable with --run), so that the peak memory
// reported (VmHWM) is that of the runs alone; the child runs the case three times and reports
// the fastest, with its processor time. "B/cell/grid" is that peak divided by the cells
// and by the grids the run works on (inputs and output).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "terrain/common/synthetic_dem.hpp"
#include "utilities/common/utility_files.hpp"
#include "utilities/pair-overlay/pair_overlay_program.hpp"
#include "utilities/stack-overlay/stack_overlay_program.hpp"

extern char** environ;

namespace fs = std::filesystem;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

using hs::bench::spawn_self;

void write_relief(const fs::path& file, std::int64_t side, std::uint64_t seed) {
  const hs::terrain::SyntheticDem dem = hs::terrain::make_synthetic_dem(side, side, seed);
  hs::write_grid(file.string(), dem.z);
}

void write_header(const fs::path& dir, std::int64_t side) {
  hs::GridHeader h;
  h.ncols = h.nrows = static_cast<std::int32_t>(side);
  h.cellsize = 30.0f;
  h.nodata_value = -9999.0f;
  hs::write_grid_header((dir / "run.hdr").string(), h);
}

// The relief lies between about 100 and 230 m: four bands of each grid give the 16 rules.
void write_pair_case(const fs::path& dir, std::int64_t side) {
  fs::create_directories(dir);
  write_header(dir, side);
  write_relief(dir / "one.grd", side, 1);
  write_relief(dir / "two.grd", side, 2);
  hs::CommandFileWriter w((dir / "run.ovl").string());
  w.name("Header                File   :", (dir / "run.hdr").string());
  w.name("Input # 1      Grid   File   :", (dir / "one.grd").string());
  w.name("Input # 2      Grid   File   :", (dir / "two.grd").string());
  w.name("Output         Grid   File   :", (dir / "overlay.grd").string());
  const float bands[5] = {0.0f, 140.0f, 160.0f, 180.0f, 1000.0f};
  int k = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b, ++k) {
      const float row[5] = {static_cast<float>(k + 1), bands[a], bands[a + 1], bands[b], bands[b + 1]};
      hs::utilities::write_table_row(w, hs::utilities::table_row_label(k + 1), row);
    }
  w.commit();
}

void write_stack_case(const fs::path& dir, std::int64_t side) {
  fs::create_directories(dir);
  write_header(dir, side);
  hs::CommandFileWriter w((dir / "run.mov").string());
  w.name("Header                File   :", (dir / "run.hdr").string());
  for (int g = 1; g <= 5; ++g) {
    const fs::path grid = dir / ("g" + std::to_string(g) + ".grd");
    write_relief(grid, side, static_cast<std::uint64_t>(g));
    w.name(hs::format("('Input #',I1,'       Grid   File   :')", {g}), grid.string());
  }
  w.name("Output         Grid   File   :", (dir / "marked.grd").string());
  for (int g = 1; g <= 5; ++g) {
    float from[5], to[5];
    for (int k = 0; k < 5; ++k) {
      from[k] = 110.0f + 25.0f * static_cast<float>(k) + static_cast<float>(g);
      to[k] = from[k] + 2.0f;
    }
    hs::utilities::write_table_row(w, hs::utilities::table_row_label(g), from);
    hs::utilities::write_table_row(w, hs::utilities::table_row_label(g), to);
  }
  w.commit();
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The child: the whole batch run, three times over; the fastest run is reported with the
// processor time it took (the machine may be shared: its wall time then includes waiting).
int run_case(const std::string& program, const fs::path& dir, const std::string& name) {
  const bool pair = program == "pair";
  double best_s = 1e30, best_cpu = 0.0;
  for (int repeat = 0; repeat < 3; ++repeat) {
    hs::ScriptedConsole con({(dir / (pair ? "run.ovl" : "run.mov")).string()});
    hs::pair_overlay::PairOverlayState pair_state;
    hs::stack_overlay::StackOverlayState stack_state;
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    const int status = pair ? hs::run_shell(hs::pair_overlay::make_pair_overlay_program(pair_state), con)
                            : hs::run_shell(hs::stack_overlay::make_stack_overlay_program(stack_state), con);
    const double run_s = seconds_since(t0), cpu_s = cpu_seconds() - cpu0;
    if (status != 0) {
      std::fprintf(stderr, "%s: run failed: %s\n", name.c_str(), con.stopped ? con.stopped->text.c_str() : "?");
      return 1;
    }
    if (run_s < best_s) best_s = run_s, best_cpu = cpu_s;
  }
  const long peak_kb = peak_rss_kb();
  hs::GridHeader h;
  hs::read_grid_header((dir / "run.hdr").string(), h);
  const double cells = static_cast<double>(h.cells());
  const int grids = pair ? 3 : 6;
  std::printf("%-14s %-14s %10.0f %9.3f %10.1f %9.3f %9.1f %12.3f\n", pair ? "pair-overlay" : "stack-overlay",
              name.c_str(), cells, best_s, cells / best_s / 1e6, best_cpu, peak_kb / 1024.0,
              peak_kb * 1024.0 / cells / grids);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [child, keep, sizes] = hs::bench::parse_child_bench_options(argc, argv, 3, {1, 4, 16});
  if (!child.empty()) return run_case(child[0], child[1], child[2]);
  const fs::path root = fs::temp_directory_path() / ("overlay_bench_" + std::to_string(getpid()));
  std::printf("%-14s %-14s %10s %9s %10s %9s %9s %12s\n", "program", "case", "cells", "run_s", "run_Mc/s", "cpu_s",
              "peak_MB", "B/cell/grid");
  int failures = 0;
  for (int millions : sizes) {
    const std::int64_t side = static_cast<std::int64_t>(std::llround(std::sqrt(millions * 1e6)));
    const std::string name = "synthetic_" + std::to_string(millions) + "M";
    for (const char* program : {"pair", "stack"}) {
      const fs::path dir = root / (std::string(program) + "_" + name);
      if (std::string(program) == "pair") write_pair_case(dir, side);
      else write_stack_case(dir, side);
      std::fflush(stdout);
      failures += spawn_self({argv[0], "--run", program, dir.string(), name}) != 0;
      if (!keep) fs::remove_all(dir);
    }
  }
  if (!keep) fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
