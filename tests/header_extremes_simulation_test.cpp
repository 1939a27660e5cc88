// tova and tova-plot under header values at the edges of other tools' grids. A small basin
// runs a synthetic storm with base flow under each value; the run either ends normally, with
// every output readable and a simulation file that tova-plot reads and draws, or stops with
// nothing written and a text that names the value it cannot take and a bound it does take.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova-plot/tova_plot.hpp"
#include "simulation/tova/tova_program.hpp"
#include "tests/header_extremes.hpp"

namespace hs::tova {
namespace {

namespace fs = std::filesystem;
using hs::testing::describe;
using hs::testing::HeaderExtreme;
using hs::testing::kHeaderExtremes;
using hs::testing::non_numbers_in;
using hs::testing::unreadable_leftovers;
using hs::testing::with_extreme;

// 4 x 3 cells: a curve number and a routing time at NODATA (written as the header's NODATA,
// whatever it is) and a curve number of 0, so nine basin cells.
constexpr std::size_t kNodataCurve = 2, kNodataRouting = 7;
const std::vector<float> kCurveNumbers{60, 75, 0, 95, 80, 0, 88, 70, 66, 91, 85, 77};
const std::vector<float> kRoutingTimes{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.35f, 0.3f, 0.2f, 0.1f, 0.05f, 0.0f};
constexpr long long kBasinCells = 9;

// The runs that stop, each with its text. A header value refused before the work names the
// bound the run takes, and the run under that bound then passes this refusal; cells of 1E+18 m
// give discharges beyond the columns of the simulation file, a stop after the model.
struct Stop {
  const char* extreme;  // as describe() gives it
  std::string text;
  std::optional<float> bound;
};
const std::string kCellsizeRange =
    " such cells must be a 32-bit real of full precision; the cellsize must be from 1.0842022E-16 to 1.8446743E+19"
    " metres";
const Stop kStops[] = {
    {"cellsize 1E-30", "cellsize 1E-30: the area in km2 of a basin of 1 to 12" + kCellsizeRange, 1.0842022e-16f},
    {"cellsize 1E+18", "The Qtot of output step 1 is 2.9500178E+16, beyond the F10.3 field of the simulation file", {}},
    {"cellsize 1E+38", "cellsize 1E+38: the area in km2 of a basin of 1 to 12" + kCellsizeRange, 1.8446743e19f},
};

// The texts of a graphics record that show a number that is none.
std::vector<std::string> non_numbers_drawn(ScriptedConsole& con) {
  std::vector<std::string> found;
  for (const std::string& call : con.recorded_graphics().calls())
    for (const std::string& line : non_numbers_in(call)) found.push_back(line);
  return found;
}

class TovaHeaderExtremes : public hs::testing::FileTest {
 protected:
  // Writes the basin under header and runs tova in batch on con: a synthetic storm of six
  // hours in half-hour steps, results every 20 minutes, base flow, the peak-discharge grid.
  int run_tova(const GridHeader& header, ScriptedConsole& con, TovaRun& run) {
    write("basin.hdr", grid_header_text(header));
    std::vector<float> cn = kCurveNumbers, rt = kRoutingTimes;
    cn[kNodataCurve] = header.nodata_value;
    rt[kNodataRouting] = header.nodata_value;
    write_grid(path("cn.grd"), cn);
    write_grid(path("rt.grd"), rt);
    auto line = [](const std::string& label, const std::string& value) { return pad(label, 29) + ":" + value + "\n"; };
    write("run.tvo", line("Header", path("basin.hdr")) + line("Routing", path("rt.grd")) +
                         line("Curve", path("cn.grd")) + line("Precipitation", "") + line("Simulation", path("out.sim")) +
                         line("Max", path("qmax.grd")) + line("AMC", "2") + line("Qinit", "0") +
                         line("Recession", "15") + line("Duration", "6") + line("a", "40") + line("n", "0.3") +
                         line("Shape", "3") + line("Input", "30") + line("Output", "20"));
    return run_shell(make_tova_program(run), con);
  }
  void clear() {
    for (const auto& entry : fs::directory_iterator(tmp.dir())) fs::remove_all(entry.path());
  }
  static GridHeader basin() {
    GridHeader h{4, 3};
    h.cellsize = 25.0f;
    return h;
  }
};

TEST_F(TovaHeaderExtremes, EachRunEndsReadableOrStopsWritingNothing) {
  for (const HeaderExtreme& e : kHeaderExtremes) {
    const std::string name = describe(e);
    const Stop* stop = nullptr;
    for (const Stop& s : kStops)
      if (name == s.extreme) stop = &s;
    clear();
    const GridHeader header = with_extreme(basin(), e);
    ScriptedConsole con({path("run.tvo")});
    TovaRun run;
    const int status = run_tova(header, con, run);
    ASSERT_TRUE(con.stopped) << name;
    EXPECT_EQ(unreadable_leftovers(tmp.dir(), con), std::vector<std::string>{}) << name;
    EXPECT_EQ(non_numbers_drawn(con), std::vector<std::string>{}) << name;

    if (stop) {
      EXPECT_EQ(status, 1) << name;
      EXPECT_NE(con.stopped->text.find(stop->text), std::string::npos) << name << ": " << con.stopped->text;
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(tmp.dir())) left.push_back(entry.path().filename().string());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, (std::vector<std::string>{"basin.hdr", "cn.grd", "rt.grd", "run.tvo"})) << name;
      EXPECT_TRUE(con.recorded_graphics().calls().empty()) << name;
      if (!stop->bound) continue;
      // The bound the text names is taken: the run under it passes the header.
      clear();
      ScriptedConsole at_bound({path("run.tvo")});
      TovaRun bound_run;
      run_tova(with_extreme(basin(), HeaderExtreme{e.keyword, *stop->bound}), at_bound, bound_run);
      ASSERT_TRUE(at_bound.stopped) << name;
      EXPECT_EQ(at_bound.stopped->text.find("header file"), std::string::npos) << name << ": " << at_bound.stopped->text;
      EXPECT_EQ(unreadable_leftovers(tmp.dir(), at_bound), std::vector<std::string>{}) << name;
      continue;
    }
    ASSERT_EQ(status, 0) << name << ": " << con.stopped->text;
    EXPECT_EQ(run.result.valid_cells, kBasinCells) << name;
    const std::vector<float> peaks = read_grid(path("qmax.grd"), header);
    EXPECT_EQ(peaks[kNodataCurve], header.nodata_value) << name;
    EXPECT_EQ(peaks[kNodataRouting], header.nodata_value) << name;
    EXPECT_EQ(read("qmax.hdr"), read("basin.hdr")) << name;

    // tova-plot reads the simulation file back and draws it.
    ScriptedConsole plot;
    plot.script_dialog({press(2002), press(1002)});
    plot.choose_files({path("out.sim")});
    EXPECT_EQ(tova_plot_main(plot), 0) << name << ": " << (plot.stopped ? plot.stopped->text : "");
    EXPECT_EQ(read_simulation_file(path("out.sim")).count(), run.result.total_cycles + 1) << name;
    EXPECT_FALSE(plot.recorded_graphics().calls().empty()) << name;
    EXPECT_EQ(non_numbers_drawn(plot), std::vector<std::string>{}) << name;
  }
}

}  // namespace
}  // namespace hs::tova
