// Benchmark of flow-routing: cells per second and peak memory of a batch run of each algorithm
// with all three outputs (flow direction, upslope area, flow distance), on pit-free synthetic
// relief of 1, 4 and 16 million cells and on the bundled Jacksboro DEM.
//
//   flow_routing_bench [--sizes 1,4,16] [--algorithms D8C,D8F,DIN,MUL] [--keep]
//
// The synthetic relief is that of terrain/common/synthetic_dem.hpp (fractal relief with many pits);
// the parent process makes it pit-free with a priority flood that raises every depression
// cell to the next 32-bit value above its spill path, writes the DEM and its header to a
// temporary folder, then runs each algorithm in a fresh child process (this executable with
// --run), so that the peak memory reported (VmHWM) is that of one flow-routing run alone.
// "run" is the whole batch run (reading the DEM, the passes, writing three grids); "passes"
// the computing passes alone, timed again in the same child on the loaded grids.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_grids.hpp"
#include "bench/bench_support.hpp"
#include "terrain/common/synthetic_dem.hpp"
#include "framework/command_file.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "terrain/common/synthetic_drainage.hpp"
#include "terrain/flow-routing/flow_routing_program.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace hs::flow_routing;
using hs::bench::Clock;
using hs::bench::peak_rss_kb;
using hs::bench::seconds_since;

namespace {


void write_case(const fs::path& dir, const hs::GridHeader& h, const std::vector<float>& dem) {
  fs::create_directories(dir);
  hs::write_grid_header((dir / "dem.hdr").string(), h);
  hs::write_grid((dir / "dem.grd").string(), dem);
}

void write_command(const fs::path& dir, const std::string& code) {
  hs::CommandFileWriter w((dir / ("run_" + code + ".adr")).string());
  w.name("Header File                  :", (dir / "dem.hdr").string());
  w.name("Elevation      Grid File     :", (dir / "dem.grd").string());
  w.name("Flow Direction algorithm     :", code);
  w.name("Upslope Area   Grid File     :", (dir / "up.grd").string());
  w.name("Flow Direction Grid File     :", (dir / "dir.grd").string());
  w.name("Flow Distance  Grid File     :", (dir / "dist.grd").string());
  w.commit();
}

// The child: one whole batch run, then the passes alone on freshly loaded grids.
int run_case(const fs::path& dir, const std::string& code) {
  const std::string command = (dir / ("run_" + code + ".adr")).string();
  FlowRoutingState state;
  hs::ScriptedConsole con({command});
  const auto t0 = Clock::now();
  const int status = hs::run_shell(make_flow_routing_program(state), con);
  const double run_s = seconds_since(t0);
  if (status != 0) {
    std::fprintf(stderr, "run failed: %s\n", con.stopped ? con.stopped->text.c_str() : "?");
    return 1;
  }
  const long kb = peak_rss_kb();

  hs::GridHeader h;
  hs::read_grid_header((dir / "dem.hdr").string(), h);
  FlowWork w = load_flow_routing_grids(h, (dir / "dem.grd").string(), false, true);
  hs::ScriptedConsole quiet;
  const int algorithm = decode_algorithm(code);
  const auto t1 = Clock::now();
  if (algorithm == kMultipleFlow) {
    compute_multiple_flow_denominators(w, quiet, nullptr);
    compute_multiple_flow_area(w, quiet, nullptr);
    compute_multiple_flow_distance(w, quiet, nullptr);
  } else {
    if (algorithm == kD8Classic) compute_d8_directions(w, quiet, nullptr);
    else compute_facet_directions(w, algorithm == kDInfinity, quiet, nullptr);
    compute_upslope_area(w, static_cast<Algorithm>(algorithm), quiet, nullptr);
    compute_flow_distance(w, quiet, nullptr);
  }
  const double passes_s = seconds_since(t1);
  std::printf("%.6f %.6f %ld\n", run_s, passes_s, kb);
  return 0;
}

struct Measure {
  double run_s = 0, passes_s = 0;
  long kb = 0;
};

bool spawn_case(const fs::path& dir, const std::string& code, Measure& m) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string out = (dir / ("measure_" + code + ".txt")).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args{self, "--run", dir.string(), code};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream in(out);
  return static_cast<bool>(in >> m.run_s >> m.passes_s >> m.kb);
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--run") == 0) return run_case(argv[2], argv[3]);

  std::vector<std::string> sizes{"1", "4", "16"}, codes{"D8C", "D8F", "DIN", "MUL"};
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) sizes = split(argv[++i]);
    else if (std::strcmp(argv[i], "--algorithms") == 0 && i + 1 < argc) codes = split(argv[++i]);
    else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--sizes 1,4,16] [--algorithms D8C,D8F,DIN,MUL] [--keep]\n", argv[0]);
      return 2;
    }
  }

  const fs::path root = fs::temp_directory_path() / ("flow_routing_bench_" + std::to_string(::getpid()));
  struct Case {
    std::string name;
    fs::path dir;
    std::int64_t cells;
  };
  std::vector<Case> cases;
  for (const std::string& s : sizes) {
    const std::int64_t side = static_cast<std::int64_t>(std::lround(1000.0 * std::sqrt(std::stod(s))));
    hs::terrain::SyntheticDem dem = hs::terrain::make_synthetic_dem(side, side, 20261213);
    dem.z = hs::terrain::filled_relief(dem.z, dem.ncols, dem.nrows, dem.nodata);
    hs::GridHeader h;
    h.ncols = static_cast<std::int32_t>(dem.ncols);
    h.nrows = static_cast<std::int32_t>(dem.nrows);
    h.cellsize = dem.cellsize;
    h.nodata_value = dem.nodata;
    cases.push_back({"synthetic " + s + "M (" + std::to_string(side) + "x" + std::to_string(side) + ")",
                     root / ("synthetic_" + s), dem.ncols * dem.nrows});
    write_case(cases.back().dir, h, dem.z);
  }
  {
    auto [h, z] = hs::bench::read_bundled_dem();
    z = hs::terrain::filled_relief(z, h.ncols, h.nrows, h.nodata_value);
    cases.push_back({"jacksboro_90m (345x363)", root / "jacksboro", h.cells()});
    write_case(cases.back().dir, h, z);
  }

  std::printf("flow-routing batch runs, all three outputs; DEMs made pit-free by priority flood\n");
  std::printf("%-26s %-4s %9s %9s %12s %12s %9s %8s\n", "case", "alg", "run s", "passes s", "run cells/s",
              "pass cells/s", "peak MB", "B/cell");
  for (const Case& c : cases) {
    for (const std::string& code : codes) {
      write_command(c.dir, code);
      Measure m;
      if (!spawn_case(c.dir, code, m)) {
        std::printf("%-26s %-4s failed\n", c.name.c_str(), code.c_str());
        continue;
      }
      std::printf("%-26s %-4s %9.3f %9.3f %12.0f %12.0f %9.1f %8.1f\n", c.name.c_str(), code.c_str(), m.run_s,
                  m.passes_s, static_cast<double>(c.cells) / m.run_s, static_cast<double>(c.cells) / m.passes_s,
                  static_cast<double>(m.kb) / 1024.0, static_cast<double>(m.kb) * 1024.0 / static_cast<double>(c.cells));
      std::fflush(stdout);
    }
    if (!keep) fs::remove_all(c.dir);
  }
  if (!keep) fs::remove_all(root);
  else std::printf("grids kept in %s\n", root.string().c_str());
  return 0;
}
