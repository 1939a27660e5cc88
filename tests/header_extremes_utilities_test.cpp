// The six grid utilities under header values at the edges of what grids from other tools carry,
// on each header a program reads (grid-clip's input and mask headers one at a time and both
// together): a run ends normally with outputs the suite reads back, or stops before its work with
// a text that names the header value and a bound. That bound is itself taken: a run with it ends
// normally, and a run one 32-bit step beyond it is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/fields.hpp"
#include "framework/test_support.hpp"
#include "tests/header_extremes.hpp"
#include "utilities/cell-probe/cell_probe_program.hpp"
#include "utilities/class-frequency/class_frequency_program.hpp"
#include "utilities/grid-clip/grid_clip_program.hpp"
#include "utilities/pair-overlay/pair_overlay_program.hpp"
#include "utilities/percent-reclass/percent_reclass_program.hpp"
#include "utilities/stack-overlay/stack_overlay_program.hpp"

namespace hs::testing {
namespace {

constexpr float kNoData = -9999.0f;  // stands for the NODATA of the header a grid goes with

// 4 x 3 cells of 10 m with a NODATA cell each: two value grids on run.hdr, and a mask on
// mask.hdr (for grid-clip) of the same frame.
const std::vector<float> kGridA = {1, 2, 3, kNoData, 5, 6, 7, 8, 9, 10, 11, 12};
const std::vector<float> kGridB = {1, 1, 1, 1, kNoData, 5, 0, 0.05f, 9, 3, 20, 1};
const std::vector<float> kMask = {1, 1, 1, 1, 1, kNoData, 1, 1, 1, 1, 1, 1};

GridHeader base_header() {
  GridHeader h = GridHeader::with_lsbfirst();
  h.ncols = 4;
  h.nrows = 3;
  h.xllcorner = 500.0f;
  h.yllcorner = 700.0f;
  h.cellsize = 10.0f;
  h.nodata_value = kNoData;
  return h;
}

// The grid with the header's own NODATA where it has none.
std::vector<float> with_nodata(std::vector<float> cells, float nodata) {
  for (float& v : cells)
    if (v == kNoData) v = nodata;
  return cells;
}

// The command file of each program over the folder's files, in the layout its reader takes.
std::string class_frequency_command(const TempDir& d) {
  return "Header                File   :" + d.path("run.hdr") + "\n" +
         "Primary Input  Grid   File   :" + d.path("a.grd") + "\n" +
         "Input  Minimum value         :       0.000\n"
         "Input  Maximum value         :       0.000\n"
         "Input Class interval         :       0.000\n"
         "Filter  mask   Grid   File   :" + d.path("b.grd") + "\n" +
         "Filter Minimum value         :       0.000\n"
         "Filter Maximum value         :      10.000\n"
         "Output         Text  Table   :" + d.path("table.txt") + "\n" +
         "Horizontal [X] axes Legend   :Elevation (m)\n"
         "Vertical percent scale       :         F\n";
}

std::string pair_overlay_command(const TempDir& d) {
  return "Header                File   :" + d.path("run.hdr") + "\n" +
         "Input # 1      Grid   File   :" + d.path("a.grd") + "\n" +
         "Input # 2      Grid   File   :" + d.path("b.grd") + "\n" +
         "Output         Grid   File   :" + d.path("over.grd") + "\n" +
         "Overlay Class no.  1         :    100.00      0.00      5.00      0.00      5.00\n"
         "Overlay Class no.  2         :    200.00      5.00     10.00      0.00     10.00\n";
}

std::string stack_overlay_command(const TempDir& d) {
  return "Header                File   :" + d.path("run.hdr") + "\n" +
         "Input #1       Grid   File   :" + d.path("a.grd") + "\n" +
         "Input #2       Grid   File   :" + d.path("b.grd") + "\n" +
         "Input #3       Grid   File   :\n"
         "Input #4       Grid   File   :\n"
         "Input #5       Grid   File   :\n"
         "Output         Grid   File   :" + d.path("marked.grd") + "\n" +
         "Overlay Class no.  1         :      1.00   -999.00   -999.00   -999.00   -999.00\n"
         "Overlay Class no.  1         :      4.00    999.00    999.00    999.00    999.00\n"
         "Overlay Class no.  2         :      3.00   -999.00   -999.00   -999.00   -999.00\n"
         "Overlay Class no.  2         :      6.00    999.00    999.00    999.00    999.00\n";
}

std::string percent_reclass_command(const TempDir& d) {
  return "Header                File   :" + d.path("run.hdr") + "\n" +
         "Primary Input  Grid   File   :" + d.path("a.grd") + "\n" +
         "Input     Minimum value      :       0.000\n"
         "Input     Maximum value      :      12.000\n"
         "Output         Grid   File   :" + d.path("percent.grd") + "\n";
}

std::string grid_clip_command(const TempDir& d) {
  return "Input  Grid    Header File   :" + d.path("run.hdr") + "\n" +
         "Input  Grid           File   :" + d.path("a.grd") + "\n" +
         "Mask           Header File   :" + d.path("mask.hdr") + "\n" +
         "Mask           Grid   File   :" + d.path("m.grd") + "\n" +
         "Mask   Minimum value         :       0.000\n"
         "Mask   Maximum value         :    9999.900\n"
         "Output Grid    Header File   :" + d.path("out.hdr") + "\n" +
         "Output Grid           File   :" + d.path("out.grd") + "\n" +
         "Adjust the Output Frame      :         T\n";
}

std::string cell_probe_command(const TempDir& d) {
  return "Header                File   :" + d.path("run.hdr") + "\n" +
         "Output         Text   File   :" + d.path("table.txt") + "\n" +
         "Grid File     no.  1         :" + d.path("a.grd") + "\n" +
         "Grid File     no.  1         :Altitude              1.000000  10.00000\n"
         "Grid File     no.  2         :" + d.path("b.grd") + "\n" +
         "Grid File     no.  2         :Slope                 0.000000  10.00000\n";
}

template <class State>
std::function<int(ScriptedConsole&)> runner(Program (*make)(State&)) {
  return [make](ScriptedConsole& con) {
    State state;
    return run_shell(make(state), con);
  };
}

struct Utility {
  const char* name;
  std::string (*command)(const TempDir&);
  std::function<int(ScriptedConsole&)> run;
  std::vector<std::vector<std::string>> header_sets;  // the headers that take the value, per run
  std::vector<std::string> refused;  // the extremes, as describe() shows them, refused before the work
  const char* own_stop = nullptr;    // the program's stop where its work cannot place a cell
};

const std::vector<Utility>& utilities() {
  // The largest cell size takes the area of the 12 cells in km2 (or, for grid-clip's input, a
  // distance its search measures) past the largest 32-bit real.
  static const std::vector<Utility> table = {
      {"class-frequency", class_frequency_command, runner(class_frequency::make_class_frequency_program),
       {{"run.hdr"}}, {"cellsize 1E+38"}},
      {"pair-overlay", pair_overlay_command, runner(pair_overlay::make_pair_overlay_program), {{"run.hdr"}},
       {"cellsize 1E+38"}},
      {"stack-overlay", stack_overlay_command, runner(stack_overlay::make_stack_overlay_program), {{"run.hdr"}},
       {"cellsize 1E+38"}},
      {"percent-reclass", percent_reclass_command, runner(percent_reclass::make_percent_reclass_program),
       {{"run.hdr"}}, {}},
      // A mask moved off the input, or an input shrunk or moved off the mask, leaves mask cells
      // that no input cell reaches: the run stops with its own text.
      {"grid-clip", grid_clip_command, runner(grid_clip::make_grid_clip_program),
       {{"run.hdr"}, {"mask.hdr"}, {"run.hdr", "mask.hdr"}}, {"cellsize 1E+38"}, grid_clip::kIncomplete},
      {"cell-probe", cell_probe_command, runner(cell_probe::make_cell_probe_program), {{"run.hdr"}}, {}},
  };
  return table;
}

// What one run left.
struct Outcome {
  int status = 0;
  std::optional<Stop> stop;
  std::vector<std::string> leftovers;  // unreadable_leftovers, and non-numbers the graphics show
  bool folder_kept = false;            // the folder holds what it held before (the command aside)
};

// A run of u on the folder's files, the headers named taking the one value of e.
Outcome run_under(const Utility& u, const std::vector<std::string>& headers, const HeaderExtreme& e) {
  TempDir dir;
  GridHeader run = base_header(), mask = base_header();
  for (const std::string& h : headers) (h == "run.hdr" ? run : mask) = with_extreme(base_header(), e);
  write_grid_header(dir.path("run.hdr"), run);
  write_grid_header(dir.path("mask.hdr"), mask);
  write_grid(dir.path("a.grd"), with_nodata(kGridA, run.nodata_value));
  write_grid(dir.path("b.grd"), with_nodata(kGridB, run.nodata_value));
  write_grid(dir.path("m.grd"), with_nodata(kMask, mask.nodata_value));
  write_text(dir.path("run.cmd"), u.command(dir));
  const auto before = folder_contents(dir.dir());

  ScriptedConsole con({dir.path("run.cmd")});
  Outcome o;
  o.status = u.run(con);
  o.stop = con.stopped;
  o.leftovers = unreadable_leftovers(dir.dir(), con);
  for (const std::string& call : con.recorded_graphics().calls())
    for (const std::string& shown : non_numbers_in(call)) o.leftovers.push_back("graphics: " + shown);
  o.folder_kept = folder_contents(dir.dir()) == before;
  return o;
}

// A run that went through its work: it ended normally, or with the program's own stop and
// nothing written; either way nothing it shows or leaves is unreadable.
void expect_worked(const Utility& u, const Outcome& o) {
  EXPECT_TRUE(o.leftovers.empty()) << ::testing::PrintToString(o.leftovers);
  if (u.own_stop && o.stop && o.stop->text == u.own_stop) {
    EXPECT_TRUE(o.folder_kept);
    return;
  }
  EXPECT_EQ(o.status, 0) << (o.stop ? o.stop->text : "");
}

// The refusal of a run, "header file '<folder>/<header>': <keyword> <value>: <why>", whose last
// word is the bound: the header named and the bound, when o stopped so, with nothing written.
struct Refusal {
  std::string header;
  float bound;
};
std::optional<Refusal> refusal_of(const Outcome& o, const HeaderExtreme& e, const std::vector<std::string>& headers) {
  if (o.status != 1 || !o.stop || o.stop->kind != StopKind::RunTime || !o.folder_kept) return std::nullopt;
  const std::string& text = o.stop->text;
  for (const std::string& h : headers)
    if (text.find("/" + h + "': " + e.keyword + " " + free_form(e.value) + ": ") != std::string::npos)
      if (const std::optional<float> bound = free_float(text.substr(text.find_last_of(' ') + 1)))
        return Refusal{h, *bound};
  return std::nullopt;
}

// Each program under each extreme on each of its headers: the extremes its table names are
// refused before the work, with a bound that the header takes and that the next 32-bit real
// beyond it passes; every other run goes through its work.
TEST(HeaderExtremesUtilities, EveryRunWorksReadablyOrIsRefusedWithABoundItTakes) {
  for (const Utility& u : utilities())
    for (const std::vector<std::string>& headers : u.header_sets)
      for (const HeaderExtreme& e : kHeaderExtremes) {
        SCOPED_TRACE(std::string(u.name) + " " + ::testing::PrintToString(headers) + " " + describe(e));
        const Outcome o = run_under(u, headers, e);
        if (std::find(u.refused.begin(), u.refused.end(), describe(e)) == u.refused.end()) {
          expect_worked(u, o);
          continue;
        }
        const std::optional<Refusal> r = refusal_of(o, e, headers);
        if (!r) {
          ADD_FAILURE() << "not refused: status " << o.status << ", " << (o.stop ? o.stop->text : "");
          continue;
        }
        SCOPED_TRACE(r->header + " at most " + free_form(r->bound));
        expect_worked(u, run_under(u, {r->header}, {e.keyword, r->bound}));
        const HeaderExtreme past{e.keyword, std::nextafter(r->bound, e.value)};
        const std::optional<Refusal> again = refusal_of(run_under(u, {r->header}, past), past, {r->header});
        EXPECT_EQ(again ? again->bound : 0.0f, r->bound) << describe(past) << " is not refused alike";
      }
}

}  // namespace
}  // namespace hs::testing
