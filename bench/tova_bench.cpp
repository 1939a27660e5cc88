// Benchmark of tova: a basin of side x side cells of 10 m (1 million cells by default) with
// synthetic curve-number and routing-time grids and a synthetic storm (12 hours in 30-minute
// steps, triangular), run as a batch run of the program. Reports the time of the whole run,
// the model's cell x internal-step rate and the peak memory.
//
//   tova_bench [--side 1000] [--hours 12] [--continuous] [--keep]
//
// The curve numbers are whole numbers from 55 to 95 in patches (as a land-use map gives
// them); --continuous makes every cell's value different, which defeats the model's sharing
// of one response per curve number and shows its worst case. --keep leaves the grids in the
// temporary folder.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "terrain/common/synthetic_dem.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "simulation/tova/tova_program.hpp"

namespace fs = std::filesystem;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {

using hs::terrain::detail::mix;
float unit(std::uint64_t h) { return static_cast<float>(h >> 40) * (1.0f / 16777216.0f); }

}  // namespace

int main(int argc, char** argv) {
  std::int64_t side = 1000;
  float hours = 12.0f;
  bool continuous = false, keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--side") && i + 1 < argc) side = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--hours") && i + 1 < argc) hours = std::strtof(argv[++i], nullptr);
    else if (!std::strcmp(argv[i], "--continuous")) continuous = true;
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else {
      std::fprintf(stderr, "usage: tova_bench [--side N] [--hours H] [--continuous] [--keep]\n");
      return 2;
    }
  }
  fs::path dir = fs::temp_directory_path() / ("hs_tova_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto p = [&](const char* n) { return (dir / n).string(); };

  // The basin drains to its south-west corner: travel time grows with the distance along
  // the grid, at about 0.5 m/s on the slopes, with a little noise; a ring of NODATA around it.
  const float cellsize = 10.0f, nodata = -9999.0f;
  std::vector<float> cn(static_cast<std::size_t>(side * side)), rt(cn.size());
  for (std::int64_t r = 0; r < side; ++r)
    for (std::int64_t c = 0; c < side; ++c) {
      std::size_t i = static_cast<std::size_t>(r * side + c);
      if (r == 0 || c == 0 || r == side - 1 || c == side - 1) {
        cn[i] = rt[i] = nodata;
        continue;
      }
      std::uint64_t patch = mix(static_cast<std::uint64_t>(r / 25) * 1000003ULL + static_cast<std::uint64_t>(c / 25));
      cn[i] = continuous ? 55.0f + 40.0f * unit(mix(i)) : 55.0f + static_cast<float>(patch % 41);
      float metres = cellsize * static_cast<float>((side - 1 - r) + c);
      rt[i] = metres / 0.5f / 3600.0f * (0.9f + 0.2f * unit(mix(i ^ 0xABCDEFULL)));
    }
  write_grid_header(p("basin.hdr"), hs::GridHeader{static_cast<std::int32_t>(side), static_cast<std::int32_t>(side),
                                                   0.0f, 0.0f, cellsize, nodata});
  hs::write_grid(p("cn.grd"), cn);
  hs::write_grid(p("rt.grd"), rt);
  cn = {};
  rt = {};

  auto line = [](const char* label, const std::string& v) { return hs::pad(label, 29) + ":" + v + "\n"; };
  std::ofstream(p("run.tvo")) << line("Header", p("basin.hdr")) << line("Routing", p("rt.grd"))
                              << line("Curve", p("cn.grd")) << line("Precipitation", "") << line("Simulation", p("run.sim"))
                              << line("Max", p("qmax.grd")) << line("AMC", "2") << line("Qinit", "0.5")
                              << line("Recession", "5") << line("Duration", std::to_string(hours)) << line("a", "40")
                              << line("n", "0.3") << line("Shape", "3") << line("Input", "30") << line("Output", "30");

  hs::tova::TovaRun run;
  hs::ScriptedConsole con({p("run.tvo")});
  auto t0 = Clock::now();
  int status = hs::run_shell(hs::tova::make_tova_program(run), con);
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (status != 0) {
    std::fprintf(stderr, "tova stopped: %s\n", con.stopped ? con.stopped->text.c_str() : "?");
    return 1;
  }
  const double cells = static_cast<double>(run.result.valid_cells);
  const double steps = std::floor(std::round(hours * 2.0) * 1800.0 / 100.0) + 1;  // nint
  std::printf("tova: %lld x %lld cells of 10 m, %.0f-hour storm, %s curve numbers\n", static_cast<long long>(side),
              static_cast<long long>(side), hours, continuous ? "continuous" : "patched whole");
  std::printf("  basin cells %.0f, internal steps per cell %.0f, output steps %lld\n", cells, steps,
              run.result.total_cycles);
  std::printf("  run %.2f s, %.3g cell-steps/s, peak memory %ld kB\n", seconds, cells * steps / seconds, peak_rss_kb());
  if (!keep) fs::remove_all(dir);
  else std::printf("  grids kept in %s\n", dir.c_str());
  return 0;
}
