// Benchmark of sinkfiller: cells per second and peak memory of a batch run without Outlet, on
// synthetic DEMs of 1, 4 and 16 million cells (square, terrain/common/synthetic_dem.hpp, seed 1) and on
// the bundled Jacksboro DEM; --sizes 100 adds the 100-million-cell case.
//
//   sinkfiller_bench [--sizes 1,4,16] [--no-jacksboro] [--keep]
//
// The parent writes each DEM, its header and a command file to a temporary folder and runs
// the case in a child process, so that the peak memory reported (ru_maxrss of the child) is
// that of one run alone. "run" is the whole batch run (reading the DEM, the passes with the
// SinkfillerLog, writing the pit-free DEM); "passes" the pass loop alone on the loaded DEM,
// timed again in the same child. Cells per second count the cells of the DEM once per run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.hpp"
#include "bench/bench_support.hpp"
#include "terrain/common/synthetic_dem.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "terrain/sinkfiller/pit_removal.hpp"
#include "terrain/sinkfiller/sinkfiller_program.hpp"

namespace fs = std::filesystem;
using hs::bench::Clock;
using hs::bench::seconds_since;

namespace {

struct Case {
  std::string name;
  fs::path header, grid;
};

// In the child: the batch run, then the passes alone; one result line on fd.
int run_case(const fs::path& dir, const Case& c, int fd) {
  fs::current_path(dir);
  hs::bench::write_text_file("run.pit.qzk", hs::bench::sinkfiller_command(c.header.string(), c.grid.string(), "None"));
  hs::ScriptedConsole con({"run.pit.qzk"});
  hs::sinkfiller::SinkfillerState state;
  Clock::time_point t0 = Clock::now();
  const int rc = hs::run_shell(hs::sinkfiller::make_sinkfiller_program(state), con);
  const double run_seconds = seconds_since(t0);
  int passes = 0;
  std::string solved = "-", residual = "0";
  for (const std::string& l : con.lines(hs::kMainWindow)) {
    if (l.rfind("+iteration no.", 0) == 0) ++passes;
    if (l.find("pits were solved") != std::string::npos) solved = hs::trim(l.substr(0, 6));
    if (l.find("residual pits") != std::string::npos) residual = hs::trim(l.substr(0, 6));
  }

  hs::GridHeader h;
  hs::read_grid_header(c.header.string(), h);
  double pass_seconds = 0.0;
  {
    std::vector<float> dem = hs::read_grid(c.grid.string(), h);
    hs::sinkfiller::PitWork w = hs::sinkfiller::make_pit_work(h.ncols, h.nrows, h.nodata_value, false);
    for (std::int64_t r = 1; r <= h.nrows; ++r)
      std::copy_n(dem.begin() + (r - 1) * h.ncols, h.ncols, w.data_row(r).begin());
    dem = {};
    hs::TextWriter log("passes.log");
    hs::sinkfiller::PitTexts texts{[](std::string_view) {}, [&log](std::string_view l) { log.line(l); },
                                   [](std::string_view) {}};
    t0 = Clock::now();
    const hs::sinkfiller::PitRunSummary summary = hs::sinkfiller::remove_pits(w, texts);
    solved = std::to_string(summary.total);  // the summary line's I6 shows asterisks past 999999
    log.commit();
    pass_seconds = seconds_since(t0);
  }
  const std::int64_t cells = h.cells();
  std::string text = std::to_string(cells) + " " + std::to_string(rc) + " " + std::to_string(run_seconds) + " " +
                     std::to_string(pass_seconds) + " " + std::to_string(passes) + " " + solved + " " + residual +
                     " " + std::to_string(fs::file_size("sinkfiller.log")) + "\n";
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
}

void report(const fs::path& dir, const Case& c) {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int rc = 1;
    try {
      rc = run_case(dir, c, fds[1]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", c.name.c_str(), e.what());
    }
    _exit(rc);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  long long cells = 0;
  int rc = 0, passes = 0;
  double run_s = 0, pass_s = 0;
  char solved[32] = "", residual[32] = "";
  long long log_bytes = 0;
  if (std::sscanf(text.c_str(), "%lld %d %lf %lf %d %31s %31s %lld", &cells, &rc, &run_s, &pass_s, &passes, solved,
                  residual, &log_bytes) != 8) {
    std::printf("%-14s failed (status %d)\n", c.name.c_str(), status);
    return;
  }
  std::printf("%-14s %11lld %5d %7d %8s %8s %8.3f %8.2f %8.3f %8.2f %9.1f %9.1f\n", c.name.c_str(), cells, rc, passes,
              solved, residual, run_s, cells / run_s / 1e6, pass_s, cells / pass_s / 1e6,
              usage.ru_maxrss / 1024.0, log_bytes / 1048576.0);
}

std::vector<int> split(const char* s) {
  std::vector<int> v;
  for (const char* p = s; *p;) {
    v.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes{1, 4, 16};
  bool keep = false, jacksboro = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) sizes = split(argv[++i]);
    else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
    else if (std::strcmp(argv[i], "--no-jacksboro") == 0) jacksboro = false;
    else {
      std::fprintf(stderr, "usage: %s [--sizes 1,4,16] [--no-jacksboro] [--keep]\n", argv[0]);
      return 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("sinkfiller_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("%-14s %11s %5s %7s %8s %8s %8s %8s %8s %8s %9s %9s\n", "dem", "cells", "exit", "passes", "pits",
              "residual", "run s", "Mcells/s", "passes s", "Mcells/s", "peak MiB", "log MiB");
  if (jacksboro) {
    const fs::path data = fs::path(HS_SOURCE_DIR) / "data";
    report(dir, {"jacksboro_90m", data / "jacksboro_90m.hdr", data / "jacksboro_90m.flt"});
  }
  for (int millions : sizes) {
    std::int64_t side = 1;
    while ((side + 1) * (side + 1) <= std::int64_t(millions) * 1000000) ++side;
    const std::string stem = "fractal_" + std::to_string(millions) + "M";
    {
      const Clock::time_point t0 = Clock::now();
      // Beyond 16 million cells the dome rises 0.1 m per cell: on the default dome, flatter
      // there, some basin bottom more than 500 cells from the edge has nothing lower within
      // the reach of the Solver search, and the run stops with its KernelDump as the rules say.
      hs::terrain::SyntheticDemOptions opt;
      if (side > 4000) opt.dome_height = 0.05f * static_cast<float>(side);
      const hs::terrain::SyntheticDem dem = hs::terrain::make_synthetic_dem(side, side, 1, opt);
      hs::GridHeader h;
      h.ncols = h.nrows = static_cast<std::int32_t>(side);
      h.xllcorner = 500000.0f;
      h.yllcorner = 4000000.0f;
      h.cellsize = dem.cellsize;
      h.nodata_value = dem.nodata;
      hs::write_grid_header((dir / (stem + ".hdr")).string(), h);
      hs::write_grid((dir / (stem + ".flt")).string(), dem.z);
      std::fprintf(stderr, "(%s: %lld x %lld made in %.1f s)\n", stem.c_str(), static_cast<long long>(side),
                   static_cast<long long>(side), seconds_since(t0));
    }
    report(dir, {stem, dir / (stem + ".hdr"), dir / (stem + ".flt")});
  }
  if (keep) std::printf("files kept in %s\n", dir.c_str());
  else fs::remove_all(dir);
  return 0;
}
