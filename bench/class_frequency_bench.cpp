// Benchmark of class-frequency: cells per second and peak memory per cell of a whole batch
// run (command file read, header and grid read, autoscale, counting, table, histogram calls),
// on the bundled Jacksboro DEM and on synthetic DEMs of 1, 4 and 16 (and 100) million cells,
// each without and with a FilterGrid (a second grid file: the elevations themselves, middle
// third of their range).
//
//   class_frequency_bench [--sizes 1,4,16,100] [--repeat 3] [--keep]
//
// The parent writes each case's files to a temporary folder, then runs the case in a fresh
// child process (this executable with --run), so that the peak memory (VmHWM) is that of the
// runs alone; the child repeats the run and reports the fastest (the machine may be shared).
// The grid files are read once before timing, so the runs read them from the page cache, as a
// user's second run would. B/cell is the peak resident memory per cell, B/cell+ the same less
// what the process held before the first run.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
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
#include "terrain/common/synthetic_dem.hpp"
#include "utilities/class-frequency/class_frequency_program.hpp"

extern char** environ;

namespace fs = std::filesystem;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

using hs::bench::spawn_self;

void write_command(const fs::path& dir, const std::string& name, const std::string& filter, float fmin, float fmax) {
  hs::CommandFileWriter w((dir / (name + ".frq")).string());
  w.name("Header                File   :", (dir / "dem.hdr").string());
  w.name("Primary Input  Grid   File   :", (dir / "dem.grd").string());
  w.real("Input  Minimum value         :", 0.0f, "F12.3");
  w.real("Input  Maximum value         :", 0.0f, "F12.3");
  w.real("Input Class interval         :", 0.0f, "F12.3");
  w.name("Filter  mask   Grid   File   :", filter.empty() ? "None" : filter);
  w.real("Filter Minimum value         :", fmin, "F12.3");
  w.real("Filter Maximum value         :", fmax, "F12.3");
  w.name("Output         Text  Table   :", (dir / (name + ".txt")).string());
  w.name("Horizontal [X] axes Legend   :", "Elevation (m)");
  w.logical("Vertical percent scale       :", false);
  w.commit();
}

void write_case(const fs::path& dir, const hs::GridHeader& h, const std::vector<float>& z) {
  fs::create_directories(dir);
  hs::write_grid_header((dir / "dem.hdr").string(), h);
  hs::write_grid((dir / "dem.grd").string(), z);
  hs::write_grid((dir / "filter.grd").string(), z);
  float lo = 1e30f, hi = -1e30f;
  for (float v : z)
    if (v != h.nodata_value) lo = std::min(lo, v), hi = std::max(hi, v);
  write_command(dir, "plain", "", 0.0f, 0.0f);
  write_command(dir, "filtered", (dir / "filter.grd").string(), lo + (hi - lo) / 3, lo + 2 * (hi - lo) / 3);
}

// Brings a file into the page cache.
void touch(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
  }
}

// The child: whole batch runs, one after the other, each with its own state; the fastest
// counts (the machine is shared), the peak memory is that of any one run.
int run_case(const fs::path& dir, const std::string& kind, const std::string& name, int repeat) {
  hs::GridHeader h;
  hs::read_grid_header((dir / "dem.hdr").string(), h);
  const double cells = double(h.ncols) * double(h.nrows);
  const long base_kb = peak_rss_kb();
  double run_s = 1e30;
  int classes = 0;
  for (int rep = 0; rep < repeat; ++rep) {
    hs::ScriptedConsole con({(dir / (kind + ".frq")).string()});
    hs::class_frequency::ClassFrequencyState state;
    const auto t0 = Clock::now();
    const int status = hs::run_shell(hs::class_frequency::make_class_frequency_program(state), con);
    run_s = std::min(run_s, seconds_since(t0));
    classes = state.layout.count;
    if (status != 0) {
      std::fprintf(stderr, "%s: run failed: %s\n", name.c_str(), con.stopped ? con.stopped->text.c_str() : "?");
      return 1;
    }
  }
  const long peak_kb = peak_rss_kb();
  std::printf("%-15s %-9s %10.0f %6d %9.3f %10.1f %9.1f %9.2f %9.2f\n", name.c_str(), kind.c_str(), cells,
              classes, run_s, cells / run_s / 1e6, peak_kb / 1024.0, peak_kb * 1024.0 / cells,
              (peak_kb - base_kb) * 1024.0 / cells);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool keep = false;
  int repeat = 3;
  std::vector<int> sizes = {1, 4, 16};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--run" && i + 4 < args.size())
      return run_case(args[i + 1], args[i + 2], args[i + 3], std::stoi(args[i + 4]));
    if (args[i] == "--repeat" && i + 1 < args.size()) repeat = std::max(1, std::stoi(args[++i]));
    if (args[i] == "--keep") keep = true;
    if (args[i] == "--sizes" && i + 1 < args.size()) sizes = hs::bench::parse_sizes(args[++i]);
  }

  const fs::path root = fs::temp_directory_path() / ("class_frequency_bench_" + std::to_string(getpid()));
  std::printf("%-15s %-9s %10s %6s %9s %10s %9s %9s %9s\n", "case", "filter", "cells", "classes", "run_s",
              "run_Mc/s", "peak_MB", "B/cell", "B/cell+");
  int failures = 0;
  auto run = [&](const std::string& name, const hs::GridHeader& h, const std::vector<float>& z) {
    const fs::path dir = root / name;
    write_case(dir, h, z);
    for (const char* kind : {"plain", "filtered"}) {
      touch(dir / "dem.grd");
      touch(dir / "filter.grd");
      std::fflush(stdout);
      failures += spawn_self({argv[0], "--run", dir.string(), kind, name, std::to_string(repeat)}) != 0;
    }
    if (!keep) fs::remove_all(dir);
  };

  {
    const auto [h, dem] = hs::bench::read_bundled_dem();
    run("jacksboro_90m", h, dem);
  }
  for (int m : sizes) {
    const std::int64_t side = static_cast<std::int64_t>(1000.0 * std::sqrt(static_cast<double>(m)) + 0.5);
    hs::terrain::SyntheticDemOptions opt;
    if (side > 4000) opt.dome_height = 0.05f * static_cast<float>(side);  // as bench/make_dem does
    hs::terrain::SyntheticDem dem = hs::terrain::make_synthetic_dem(side, side, 1, opt);
    hs::GridHeader h;
    h.ncols = static_cast<std::int32_t>(side);
    h.nrows = static_cast<std::int32_t>(side);
    h.cellsize = dem.cellsize;
    h.nodata_value = dem.nodata;
    run("synthetic_" + std::to_string(m) + "M", h, dem.z);
  }
  if (keep) std::printf("files kept in %s\n", root.string().c_str());
  else fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}
