// The benchmark table of the main road: each program run in batch, as a user runs it, on the
// bundled sample and on synthetic DEMs of 1, 4 and 16 million cells (100 million on request).
//
//   road_bench BUILD_DIR WORK_DIR [--sizes 1,4,16,100]
//
// Prints one Markdown table: program, input, cells, seconds, cells per second, peak memory.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/batch_run.hpp"
#include "bench/bench_support.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"

namespace {

namespace fs = std::filesystem;

using hs::bench::command_line;
using hs::bench::command_number;
using hs::bench::d8_flow_routing_command;
using hs::bench::Measure;
using hs::bench::run_measured;
using hs::bench::sinkfiller_command;
using hs::bench::work_folder;
using hs::bench::write_text_file;

// One benchmarked input. name is also its folder under the work folder, stem and ext name the DEM
// file there, and easting and northing become sinkfiller's Outlet. The synthetic cases leave both
// at 0.
struct Case {
  std::string name;
  std::string stem;      // DEM file stem in the case directory
  std::string ext;       // flt
  float easting = 0.0f, northing = 0.0f;  // sinkfiller Outlet (0, 0: none)
};

}  // namespace

// Builds every case folder first, then writes four command files per case and runs sinkfiller,
// flow-routing, travel-time and tova in that order. The later command files name files the earlier
// steps write, such as nopit.hdr and routing.grd.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: road_bench BUILD_DIR WORK_DIR [--sizes 1,4,16,100]\n");
    return 2;
  }
  const fs::path build = fs::absolute(argv[1]);
  const fs::path work = work_folder(argv[2], HS_SOURCE_DIR);
  std::vector<int> sizes = {1, 4, 16};
  // The loop stops one short of argc, so argv[i + 1] always exists. A trailing --sizes with no
  // value, and any other argument, is ignored.
  for (int i = 3; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--sizes") sizes = hs::bench::parse_sizes(argv[i + 1]);

  const fs::path source = fs::path(HS_SOURCE_DIR);
  std::vector<Case> cases;
  {
    // The bundled sample is copied in as dem.flt and dem.hdr, so every case uses the same file
    // names in its command files.
    fs::path dir = work / "jacksboro_90m";
    fs::create_directories(dir);
    fs::copy_file(source / "data/jacksboro_90m.flt", dir / "dem.flt", fs::copy_options::overwrite_existing);
    fs::copy_file(source / "data/jacksboro_90m.hdr", dir / "dem.hdr", fs::copy_options::overwrite_existing);
    cases.push_back({"jacksboro_90m", "dem", "flt", 758205.0f, 4037355.0f});
  }
  for (int m : sizes) {
    // A size whose side comes out 0 is skipped and gets no row.
    const int side = hs::bench::square_side_of(m);
    if (side == 0) continue;
    std::string name = "synthetic_" + std::to_string(m) + "M";
    fs::path dir = work / name;
    fs::create_directories(dir);
    // make_dem runs as its own process in the case folder, with seed 1 and stem dem. It writes
    // dem.flt and dem.hdr there and sends its messages to make_dem.out.
    Measure g = run_measured({(build / "bench/make_dem").string(), std::to_string(side), std::to_string(side), "1",
                     "dem", "flt"},
                    dir, dir / "make_dem.out");
    // One failed DEM ends the whole benchmark with status 1, before the table header is printed.
    if (g.status != 0) {
      std::fprintf(stderr, "road_bench: make_dem failed for %s\n", name.c_str());
      return 1;
    }
    cases.push_back({name, "dem", "flt"});
  }

  std::printf("| program | input | cells | seconds | cells per second | peak memory (MiB) |\n");
  std::printf("|---|---|---:|---:|---:|---:|\n");
  int failures = 0;
  for (const Case& c : cases) {
    const fs::path dir = work / c.name;
    hs::GridHeader h;
    // The cell count is read once from the case's DEM header, and every step's row reports that
    // same count.
    hs::read_grid_header((dir / "dem.hdr").string(), h);
    write_text_file(dir / "run.pit.qzk", sinkfiller_command("dem.hdr", "dem." + c.ext, "", c.easting, c.northing));
    write_text_file(dir / "run.adr", d8_flow_routing_command("flowdist.grd"));
    // The labels are passed through verbatim, spelling included, and each value goes through
    // command_number.
    write_text_file(dir / "run.tmv", command_line("Header File                  :", "nopit.hdr") +
                               command_line("Upslope Area   Grid   File   :", "upslope.grd") +
                               command_line("Flow Direction Grid   File   :", "flowdir.grd") +
                               command_line("Routing Time   Grid   File   :", "routing.grd") +
                               command_line("Flow Velocity  Grid   File   :", "velocity.grd") +
                               command_line("Upper treshold area (cells)  :", command_number(1000000.0f)) +
                               command_line("Lower treshold area (cells)  :", command_number(40.0f)) +
                               command_line("Channel base velocity (m/s)  :", command_number(2.0f)) +
                               command_line("Slope        velocity (m/s)  :", command_number(0.03f)) +
                               command_line("Speed Function exponent      :", command_number(0.07f)));
    // The precipitation file is left empty, n uses its own (F10.4) format, and the hyetograph
    // shape is written as an integer with (I7).
    write_text_file(dir / "run.tvo", command_line("Header                File   :", "nopit.hdr") +
                               command_line("Routing Time   Grid   File   :", "routing.grd") +
                               command_line("Curve Number   Grid   File   :", "cn.grd") +
                               command_line("Input Precipitation   File   :", "") +
                               command_line("Simulation            File   :", "run.sim") +
                               command_line("Max Discharge  Grid   File   :", "maxq.grd") +
                               command_line("Antecedent Moisture Condition:", command_number(2.0f)) +
                               command_line("Initial Discharge      (m3/s):", command_number(2.0f)) +
                               command_line("Recession Parameter          :", command_number(5.0f)) +
                               command_line("Precipitation Duration  (hrs):", command_number(6.0f)) +
                               command_line("Precipitation Parameter a    :", command_number(40.0f)) +
                               command_line("Precipitation Parameter n    :", command_number(0.3f, "(F10.4)")) +
                               command_line("Hyetograph shape             :", hs::format("(I7)", {3})) +
                               command_line("Input  Time Step        (min):", command_number(15.0f)) +
                               command_line("Output Time Step        (min):", command_number(15.0f)));

    // program is the table label, exe the binary under the build folder, and command the single
    // command-file argument. The steps run in array order.
    struct Step { const char* program; std::string exe, command; };
    const Step steps[] = {
        {"sinkfiller", (build / "terrain/sinkfiller/sinkfiller").string(), "run.pit.qzk"},
        {"flow-routing (D8 classic)", (build / "terrain/flow-routing/flow-routing").string(), "run.adr"},
        {"travel-time", (build / "terrain/travel-time/travel-time").string(), "run.tmv"},
        {"tova", (build / "simulation/tova/tova").string(), "run.tvo"},
    };
    for (const Step& s : steps) {
      if (std::string(s.program) == "tova") {
        // Just before tova, make_uniform_grid writes cn.grd, the curve-number grid that run.tvo
        // names, with 75 over the nopit grid. Its failure is counted but does not stop tova.
        Measure cn = run_measured({(build / "tools/make_uniform_grid").string(), "nopit.hdr", "nopit.flt", "75", "cn.grd"}, dir,
                         dir / "make_uniform_grid.out");
        if (cn.status != 0) ++failures;
      }
      // The log takes the label up to its first space, so "flow-routing (D8 classic)" logs to
      // flow-routing.out.
      std::string log_name = std::string(s.program).substr(0, std::string(s.program).find(' ')) + ".out";
      Measure m = run_measured({s.exe, s.command}, dir, dir / log_name);
      const double cells = double(h.cells());
      // The speed is in millions of cells per second; for example, 4000000 cells in 2.00 s prints
      // "2.00 M". A failed step shows its exit status and log path instead.
      std::printf("| %s | %s | %lld | %.2f | %s | %.0f |\n", s.program, c.name.c_str(),
                  static_cast<long long>(h.cells()), m.seconds,
                  m.status == 0 ? hs::trim(hs::fmt_f(cells / m.seconds / 1e6, 12, 2)).append(" M").c_str()
                                : ("failed (exit " + std::to_string(m.status) + ", see " + (dir / log_name).string() + ")").c_str(),
                  m.peak_mib);
      std::fflush(stdout);
      // The first failing step skips the rest of that case's steps, whose command files name its
      // outputs. The remaining cases still run.
      if (m.status != 0) {
        ++failures;
        break;
      }
    }
  }
  // Returns status 1 if any step or make_uniform_grid run failed.
  return failures == 0 ? 0 : 1;
}
