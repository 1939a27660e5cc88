// Benchmark of grid-clip: mask cells per second and peak memory of a whole batch run, and of
// the resampling alone, on a mask of side x side cells (16 million by default) of 30 m over an
// input of 45 m cells whose origin is offset from the mask's, with square NODATA holes of 1 to
// 15 input cells (about 4 % of the input) that send the mask cells over them into the
// nearest-cell search. The mask selects an ellipse of its frame; cells outside it are NODATA.
//
//   grid_clip_bench [--side 4000] [--keep]
//
// The parent writes the grids to a temporary folder, then runs each case (adjusted frame,
// whole frame) in a fresh child process (this executable with --run), so that the peak memory
// printed (VmHWM) is that of the run alone; it is set against the three grids the program is
// allowed (mask, input and output, 4 bytes a cell each).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/batch_run.hpp"
#include "bench/bench_support.hpp"
#include "framework/command_file.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "utilities/grid-clip/clip.hpp"
#include "utilities/grid-clip/grid_clip_program.hpp"

extern char** environ;

namespace fs = std::filesystem;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

using hs::bench::spawn_self;

constexpr float kNodata = -9999.0f;
constexpr float kMaskCell = 30.0f, kInputCell = 45.0f;

void write_case(const fs::path& dir, std::int32_t side) {
  fs::create_directories(dir);
  hs::GridHeader mask = hs::GridHeader::with_lsbfirst();
  mask.ncols = mask.nrows = side;
  mask.xllcorner = 500000.0f;
  mask.yllcorner = 4000000.0f;
  mask.cellsize = kMaskCell;
  mask.nodata_value = kNodata;
  std::vector<float> m(static_cast<std::size_t>(mask.cells()), kNodata);
  const double half = side / 2.0;
  for (std::int64_t r = 0; r < side; ++r)
    for (std::int64_t c = 0; c < side; ++c) {
      const double dx = (c + 0.5 - half) / (0.49 * side), dy = (r + 0.5 - half) / (0.47 * side);
      if (dx * dx + dy * dy <= 1.0) m[r * side + c] = static_cast<float>(1 + (r + c) % 7);
    }
  hs::write_grid_header((dir / "mask.hdr").string(), mask);
  hs::write_grid((dir / "mask.grd").string(), m);

  // The input covers the mask frame with a margin of a few cells; a smooth relief.
  hs::GridHeader in = hs::GridHeader::with_lsbfirst();
  const std::int32_t n = static_cast<std::int32_t>(std::ceil(side * kMaskCell / kInputCell)) + 6;
  in.ncols = in.nrows = n;
  in.xllcorner = mask.xllcorner - 3.0f * kInputCell + 7.5f;
  in.yllcorner = mask.yllcorner - 3.0f * kInputCell - 11.25f;
  in.cellsize = kInputCell;
  in.nodata_value = -1.0f;
  std::vector<float> v(static_cast<std::size_t>(in.cells()));
  for (std::int64_t r = 0; r < n; ++r)
    for (std::int64_t c = 0; c < n; ++c)
      v[r * n + c] = static_cast<float>(200.0 + 80.0 * std::sin(c * 0.01) * std::cos(r * 0.013) + 0.001 * (r + c));
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::int64_t> at(0, n - 1);
  std::uniform_int_distribution<int> size(1, 15);
  const std::int64_t holes = in.cells() / 2000;
  for (std::int64_t h = 0; h < holes; ++h) {
    const std::int64_t r0 = at(rng), c0 = at(rng);
    const int s = size(rng);
    for (std::int64_t r = r0; r < std::min<std::int64_t>(r0 + s, n); ++r)
      for (std::int64_t c = c0; c < std::min<std::int64_t>(c0 + s, n); ++c) v[r * n + c] = in.nodata_value;
  }
  hs::write_grid_header((dir / "in.hdr").string(), in);
  hs::write_grid((dir / "in.grd").string(), v);

  for (bool adjust : {true, false}) {
    hs::CommandFileWriter w((dir / (adjust ? "adjusted.ext" : "whole.ext")).string());
    w.name("Input  Grid    Header File   :", (dir / "in.hdr").string());
    w.name("Input  Grid           File   :", (dir / "in.grd").string());
    w.name("Mask           Header File   :", (dir / "mask.hdr").string());
    w.name("Mask           Grid   File   :", (dir / "mask.grd").string());
    w.real("Mask   Minimum value         :", 0.0f, "F12.3");
    w.real("Mask   Maximum value         :", 9999.9f, "F12.3");
    w.name("Output Grid    Header File   :", (dir / "out.hdr").string());
    w.name("Output Grid           File   :", (dir / "out.grd").string());
    w.logical("Adjust the Output Frame      :", adjust);
    w.commit();
  }
}

// The child: one whole batch run, then the resampling alone.
int run_case(const fs::path& dir, const std::string& name) {
  hs::grid_clip::GridClipState state;
  double run_s = 0.0;
  if (!hs::bench::timed_batch_run(hs::grid_clip::make_grid_clip_program, state,
                                  (dir / (name + ".ext")).string(), name, run_s))
    return 1;
  const long peak_kb = peak_rss_kb();

  hs::GridHeader mask = hs::GridHeader::with_lsbfirst(), in = hs::GridHeader::with_lsbfirst();
  hs::read_grid_header((dir / "mask.hdr").string(), mask);
  hs::read_grid_header((dir / "in.hdr").string(), in);
  const double budget_mb = 4.0 * static_cast<double>(2 * mask.cells() + in.cells()) / (1024.0 * 1024.0);
  std::vector<float> grid = hs::read_grid((dir / "mask.grd").string(), mask);
  const std::vector<float> input = hs::read_grid((dir / "in.grd").string(), in);
  const auto t1 = Clock::now();
  const bool unresolved = hs::grid_clip::resample_onto_mask(mask, grid, in, input, {}).has_value();
  const double resample_s = seconds_since(t1);
  const double cells = static_cast<double>(mask.cells());
  std::printf("%-9s %10.0f %10lld %8.3f %9.1f %10.3f %10.1f %9.1f %10.1f%s\n", name.c_str(), cells,
              static_cast<long long>(in.cells()), run_s, cells / run_s / 1e6, resample_s, cells / resample_s / 1e6,
              peak_kb / 1024.0, budget_mb, unresolved ? "  UNRESOLVED" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::int32_t side = 4000;
  bool keep = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--run" && i + 2 < args.size()) return run_case(args[i + 1], args[i + 2]);
    if (args[i] == "--keep") keep = true;
    if (args[i] == "--side" && i + 1 < args.size()) side = std::stoi(args[++i]);
  }

  const fs::path dir = fs::temp_directory_path() / ("grid_clip_bench_" + std::to_string(getpid()));
  write_case(dir, side);
  std::printf("%-9s %10s %10s %8s %9s %10s %10s %9s %10s\n", "case", "mask", "input", "run_s", "run_Mc/s",
              "resample_s", "resam_Mc/s", "peak_MB", "3grids_MB");
  int failures = 0;
  for (const char* name : {"adjusted", "whole"}) {
    std::fflush(stdout);
    failures += spawn_self({argv[0], "--run", dir.string(), name}) != 0;
  }
  if (keep) std::printf("grids kept in %s\n", dir.string().c_str());
  else fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
