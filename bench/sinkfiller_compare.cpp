// sinkfiller against an earlier build of itself: the same batch runs of both builds, in turns,
// and every output compared byte for byte.
//
//   sinkfiller_compare OLD_BUILD NEW_BUILD WORK_DIR [--sizes 4,16] [--runs 5] [--pits-map]
//
// OLD_BUILD and NEW_BUILD are build folders; their terrain/sinkfiller/sinkfiller is started as a
// user starts it, from the shell in batch, and make_dem of NEW_BUILD writes the DEMs. Cases: the
// bundled Jacksboro DEM with the demo's command file (Outlet and pits map), and make_dem's fractal
// DEMs of the given millions of cells (square, seed 1, no Outlet; --pits-map asks for the pits
// map too). Each case runs N times in each build, the builds in turns (the old one first in odd
// rounds, the new one first in even ones), so that a change in the machine's load falls on both.
//
// Prints one Markdown row per case and build: the median of the wall-clock, user and system
// seconds with the fastest and slowest run, the peak memory, and the ratio of the median wall
// times; then, per case, whether the outputs of the two builds' last runs (pit-free grid and
// header, pits map and header, sinkfiller.log, the window text apart from its clock lines) are
// the same byte for byte. Exit status 1 when any run failed or any output differs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/batch_run.hpp"
#include "bench/bench_support.hpp"

namespace {

namespace fs = std::filesystem;

using hs::bench::Measure;
using hs::bench::run_measured;
using hs::bench::sinkfiller_command;
using hs::bench::write_text_file;

struct Case {
  std::string name;
  long long cells = 0;
  fs::path dir;  // holds old/ and new/, each with the command file run.pit.qzk
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The window text without its clock lines (begin, end and run time of the run).
std::string window_text(const fs::path& p) {
  std::istringstream in(read_file(p));
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.find("execution") == std::string::npos) kept += line + "\n";
  return kept;
}

// The outputs of the last old and new runs of a case that differ; empty when all are the same.
std::vector<std::string> differing_outputs(const Case& c) {
  std::vector<std::string> names, differ;
  for (const auto& e : fs::directory_iterator(c.dir / "new"))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(c.dir / "old"))
    if (e.is_regular_file() && !fs::exists(c.dir / "new" / e.path().filename()))
      differ.push_back(e.path().filename().string() + " (old only)");
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const fs::path a = c.dir / "old" / n, b = c.dir / "new" / n;
    if (!fs::exists(a)) differ.push_back(n + " (new only)");
    else if (n == "window.txt" ? window_text(a) != window_text(b) : read_file(a) != read_file(b)) differ.push_back(n);
  }
  return differ;
}

struct Runs {
  std::vector<double> wall, user, system;
  double peak_mib = 0.0;
  bool failed = false;
};

void add(Runs& r, const Measure& m) {
  r.wall.push_back(m.seconds);
  r.user.push_back(m.user_seconds);
  r.system.push_back(m.system_seconds);
  r.peak_mib = std::max(r.peak_mib, m.peak_mib);
  r.failed = r.failed || m.status != 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

std::string spread(const std::vector<double>& v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%.2f - %.2f)", median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<int> sizes{4, 16};
  int runs = 5;
  bool pits_map = false;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--sizes" && i + 1 < args.size()) sizes = hs::bench::parse_sizes(args[++i]);
    else if (args[i] == "--runs" && i + 1 < args.size()) runs = std::max(1, std::stoi(args[++i]));
    else if (args[i] == "--pits-map") pits_map = true;
    else folders.push_back(args[i]);
  }
  if (folders.size() != 3) {
    std::fprintf(stderr,
                 "usage: sinkfiller_compare OLD_BUILD NEW_BUILD WORK_DIR [--sizes 4,16] [--runs 5] [--pits-map]\n");
    return 2;
  }
  const fs::path old_program = fs::absolute(folders[0]) / "terrain/sinkfiller/sinkfiller";
  const fs::path new_program = fs::absolute(folders[1]) / "terrain/sinkfiller/sinkfiller";
  const fs::path make_dem = fs::absolute(folders[1]) / "bench/make_dem";
  const fs::path work = hs::bench::work_folder(folders[2], HS_SOURCE_DIR);
  for (const fs::path& p : {old_program, new_program, make_dem})
    if (!fs::exists(p)) {
      std::fprintf(stderr, "sinkfiller_compare: %s is missing\n", p.c_str());
      return 2;
    }

  // The cases and their command files.
  std::vector<Case> cases;
  {
    const fs::path data = fs::path(HS_SOURCE_DIR) / "data";
    Case c{"jacksboro_90m", 345LL * 363, work / "jacksboro_90m"};
    for (const char* side : {"old", "new"}) {
      fs::create_directories(c.dir / side);
      for (const char* f : {"jacksboro_90m.flt", "jacksboro_90m.hdr"})
        fs::copy_file(data / f, c.dir / side / f, fs::copy_options::overwrite_existing);
      fs::copy_file(data / "demo/demo.pit.qzk", c.dir / side / "run.pit.qzk", fs::copy_options::overwrite_existing);
    }
    cases.push_back(c);
  }
  for (int millions : sizes) {
    long long side = 1;
    while ((side + 1) * (side + 1) <= millions * 1000000LL) ++side;
    Case c{"synthetic_" + std::to_string(millions) + "M" + (pits_map ? ", pits map" : ""), side * side,
           work / ("synthetic_" + std::to_string(millions) + "M")};
    fs::create_directories(c.dir);
    const std::string s = std::to_string(side);
    if (run_measured({make_dem.string(), s, s, "1", (c.dir / "dem").string()}, c.dir, c.dir / "make_dem.out").status) {
      std::fprintf(stderr, "sinkfiller_compare: make_dem failed for %s\n", c.name.c_str());
      return 1;
    }
    const std::string command =
        sinkfiller_command((c.dir / "dem.hdr").string(), (c.dir / "dem.flt").string(), pits_map ? "pits.flt" : "None");
    for (const char* side_name : {"old", "new"}) {
      fs::create_directories(c.dir / side_name);
      write_text_file(c.dir / side_name / "run.pit.qzk", command);
    }
    cases.push_back(c);
  }

  std::printf("| input | cells | build | wall (s) | user (s) | system (s) | peak memory (MiB) | new / old wall |\n");
  std::printf("|---|---:|---|---:|---:|---:|---:|---:|\n");
  bool all_same = true;
  std::string notes;
  for (const Case& c : cases) {
    Runs old_runs, new_runs;
    auto run = [&](const fs::path& program, const char* side, Runs& into) {
      add(into, run_measured({program.string(), "run.pit.qzk"}, c.dir / side, c.dir / side / "window.txt"));
    };
    for (int k = 0; k < runs; ++k) {
      if (k % 2 == 0) {
        run(old_program, "old", old_runs);
        run(new_program, "new", new_runs);
      } else {
        run(new_program, "new", new_runs);
        run(old_program, "old", old_runs);
      }
    }
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.3f", median(new_runs.wall) / median(old_runs.wall));
    auto row = [&](const char* build, const Runs& r, const char* last) {
      std::printf("| %s | %lld | %s%s | %s | %s | %s | %.1f | %s |\n", c.name.c_str(), c.cells, build,
                  r.failed ? " (a run failed)" : "", spread(r.wall).c_str(), spread(r.user).c_str(),
                  spread(r.system).c_str(), r.peak_mib, last);
    };
    row("old", old_runs, "");
    row("new", new_runs, ratio);
    const std::vector<std::string> differ = differing_outputs(c);
    all_same = all_same && differ.empty() && !old_runs.failed && !new_runs.failed;
    notes += c.name + ": outputs " + (differ.empty() ? "the same byte for byte" : "differ:");
    for (const std::string& d : differ) notes += " " + d;
    notes += "\n";
  }
  std::printf("\n%s", notes.c_str());
  return all_same ? 0 : 1;
}
