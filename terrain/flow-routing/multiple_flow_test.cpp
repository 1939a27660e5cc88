/*
 * Tests the multiple-flow passes: the per-cell weights, the denominator pass, upslope area, flow
 * distance, and the progress lines they write to the main window. The denominator pass runs first
 * in every case. It leaves each cell's weight sum in direction (OUTLET_MARK where no cell is
 * lower) and its receiver count in area, and the area and distance passes read those sums. The
 * literal reference passes sweep the whole grid again and again until a sweep resolves nothing. On
 * rough, holed and winding surfaces they must give exactly the same grids and lines as the passes
 * under test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/fields.hpp"
#include "framework/test_support.hpp"
#include "terrain/flow-routing/test_grids.hpp"

namespace hs::flow_routing {
namespace {

using test::at;
using test::grid_of;
using test::ND;

// ---- literal references: the repeated sweeps, ending when a sweep resolves nothing -----------

template <class Examine>
void sweeps(const FlowWork& w, const terrain::ScanOrder& s, std::int64_t n, std::int64_t resolved,
            std::vector<std::string>& lines, Examine examine) {
  // Each loop turn is one full sweep in the scan order, counting the cells it resolves; sweeps
  // continue while cells are unresolved.
  while (resolved < n) {
    bool progress = false;
    // Rows and columns end on an equality test with the last index, so the loops work for steps of
    // either sign.
    for (std::int64_t r = s.row_first;; r += s.row_step) {
      for (std::int64_t c = s.col_first;; c += s.col_step) {
        if (examine(w.index(c, r))) ++resolved, progress = true;
        if (c == s.col_last) break;
      }
      if (r == s.row_last) break;
    }
    // The progress line is written after each sweep, as the percentage of the n cells resolved so
    // far.
    lines.push_back(format("('+',F10.4)", {static_cast<float>(resolved * 100.0 / n)}));
    // A sweep that resolves nothing ends the pass with a warning counting the cells left: with n =
    // 5 and 2 resolved, unresolved_line(3).
    if (!progress) {
      lines.push_back(unresolved_line(n - resolved));
      break;
    }
  }
}

// A cell is resolved once every higher neighbour that is not an outlet has an area. Its area is 1
// plus, per such neighbour, the weight into the cell times the neighbour's area over the
// neighbour's weight sum.
std::vector<std::string> reference_area(FlowWork& w) {
  std::vector<std::string> lines{"     0.0000 percent -> Upslope Area computation ... "};
  std::int64_t n = 0;
  // n counts every cell holding a direction value, outlets included.
  for (float d : w.direction) n += d != w.nodata;
  // NODATA marks a cell not yet resolved.
  std::fill(w.area.begin(), w.area.end(), w.nodata);
  sweeps(w, terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows), n, 0, lines, [&](std::int64_t i) {
    if (w.elevation[i] == w.nodata || w.area[i] != w.nodata) return false;
    float acc = 1.0f;
    int higher = 0, known = 0;
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t j = i + terrain::neighbour_offset(k, w.stride());
      // Outlets and cells without a direction pass nothing on, and level or lower neighbours are
      // not donors.
      if (w.direction[j] == OUTLET_MARK || w.direction[j] == w.nodata || !(w.elevation[i] < w.elevation[j])) continue;
      ++higher;
      if (w.area[j] != w.nodata) {
        ++known;
        acc = static_cast<float>(acc + multiple_flow_weight(w, j, i, k) * w.area[j] / w.direction[j]);
      }
    }
    // One higher donor still without an area defers the cell to a later sweep.
    if (higher != known) return false;
    w.area[i] = acc;
    return true;
  });
  return lines;
}

// Only the first outlet in row order is seeded, with one cellsize. A cell's distance is the
// share-weighted sum, over its lower neighbours, of the step length plus that neighbour's
// distance. Cells draining to any other outlet never resolve.
std::vector<std::string> reference_distance(FlowWork& w) {
  std::vector<std::string> lines{"     0.0000 percent -> Flow Distance computation ..."};
  std::int64_t n = 0, resolved = 0;
  for (float d : w.direction) n += d != w.nodata;
  std::fill(w.distance.begin(), w.distance.end(), w.nodata);
  // The loops stop at the first outlet found, since resolved becomes 1.
  for (std::int64_t r = 1; r <= w.nrows && resolved == 0; ++r)
    for (std::int64_t c = 1; c <= w.ncols && resolved == 0; ++c)
      if (w.direction[w.index(c, r)] == OUTLET_MARK) w.distance[w.index(c, r)] = w.cellsize, resolved = 1;
  // The scan order is reversed because distances grow upstream from the outlet.
  sweeps(w, terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows).reversed(), n, resolved, lines,
         [&](std::int64_t i) {
           if (w.direction[i] == w.nodata || w.distance[i] != w.nodata) return false;
           int lower = 0;
           double f[9] = {};
           for (int k = 1; k <= 8; ++k) {
             const std::int64_t j = i + terrain::neighbour_offset(k, w.stride());
             if (w.direction[j] == w.nodata || !(w.elevation[j] < w.elevation[i])) continue;
             ++lower;
             // Any unresolved lower neighbour defers the whole cell.
             if (w.distance[j] == w.nodata) return false;
             // The share going to neighbour k is that weight over the cell's own weight sum kept
             // in direction.
             f[k] = multiple_flow_weight(w, i, j, k) / w.direction[i];
           }
           // Cells with no lower neighbour, such as unseeded outlets, stay unresolved.
           if (lower == 0) return false;
           float d = 0.0f;
           for (int k = 1; k <= 8; ++k)
             if (f[k] > 0) {
               const std::int64_t j = i + terrain::neighbour_offset(k, w.stride());
               // Rounding to float after each term matters, since the test compares the grids
               // exactly.
               d = static_cast<float>(d + static_cast<float>(f[k]) *
                                              (std::sqrt(terrain::step_sum(k)) * double(w.cellsize) + w.distance[j]));
             }
           w.distance[i] = d;
           return true;
         });
  return lines;
}

// Area and distance read the sums and counts left by the denominator pass, so it must come first.
void run_all(FlowWork& w, Console& con) {
  compute_multiple_flow_denominators(w, con, nullptr);
  compute_multiple_flow_area(w, con, nullptr);
  compute_multiple_flow_distance(w, con, nullptr);
}

// ---- cases ----------------------------------------------------------------------------------------

TEST(MultipleFlow, WeightsSharesAndCounts) {
  // (1,1) has a cardinal receiver (south) and a diagonal one (south-east), both 1 lower.
  FlowWork w = grid_of(2, 2, {10, ND, 9, 9}, 5.0f);
  const std::int64_t a = w.index(1, 1), s = w.index(1, 2), se = w.index(2, 2);
  EXPECT_DOUBLE_EQ(multiple_flow_weight(w, a, s, 6), 0.5);
  EXPECT_DOUBLE_EQ(multiple_flow_weight(w, a, se, 7), 0.25);
  ScriptedConsole con;
  const hs::testing::TempDir tmp;
  const std::string path = tmp.path("mf_direction.grd");
  {
    GridWriter out(path);
    compute_multiple_flow_denominators(w, con, &out);
  }
  // The weight sum is 0.5 + 0.25 = 0.75.
  EXPECT_EQ(w.direction[a], 0.75f);
  // The written file holds the receiver count, 2 at (1,1), and OUTLET_MARK for the two cells with
  // no lower neighbour.
  EXPECT_EQ(read_grid(path, test::header_of(2, 2)), (std::vector<float>{2, ND, OUTLET_MARK, OUTLET_MARK}));
  EXPECT_EQ(con.lines(kParameterWindow), std::vector<std::string>{" mfl - Final Cross Section cre_    2    2      9.00"});
  compute_multiple_flow_area(w, con, nullptr);
  EXPECT_EQ(w.area[a], 1.0f);
  // The south cell takes 0.5 / 0.75 of the one-cell area above it: 1 + 0.6667.
  EXPECT_EQ(w.area[s], static_cast<float>(1.0 + 0.5 * 1.0 / 0.75));   // 2/3 of the flow
  EXPECT_EQ(w.area[se], static_cast<float>(1.0 + 0.25 * 1.0 / 0.75));  // 1/3 of the flow
}

TEST(MultipleFlow, BlueLineReceiverTakesNearlyAllTheFlowButALevelOneNothing) {
  FlowWork w = grid_of(3, 3, {12, 12, 12, 12, 10, 9, 12, 9.5f, 12}, 1.0f, true);
  w.blue_line_weight = 100.0f;
  const std::int64_t centre = w.index(2, 2), east = w.index(3, 2), south = w.index(2, 3);
  w.blue[south] = CELL_MARK;
  // A blue-marked receiver's weight is (0.5 + 100) / 2 = 50.25.
  EXPECT_DOUBLE_EQ(multiple_flow_weight(w, centre, south, 6), (0.5 + 100.0) / 2.0);
  EXPECT_DOUBLE_EQ(multiple_flow_weight(w, centre, east, 8), 0.5);
  // A marked neighbour level with the cell is no receiver: the count stays 2.
  w.blue[w.index(1, 1)] = CELL_MARK;
  // The marked north-west cell is raised to the centre's level, 10, so it is no receiver.
  w.elevation[w.index(1, 1)] = 10.0f;
  ScriptedConsole con;
  compute_multiple_flow_denominators(w, con, nullptr);
  EXPECT_EQ(w.area[centre], 2.0f);
  // The sum 50.25 + 0.5 is formed in float.
  EXPECT_EQ(w.direction[centre], static_cast<float>(static_cast<float>(50.25) + 0.5));
}

TEST(MultipleFlow, TiltedPlaneLevelOutletsAndTheHighestCell) {
  // A plane falling to the east: interior cells have three receivers; the east column has
  // only level or higher neighbours and so is all outlets; the west column holds the highest cells.
  const int n = 6;
  // Elevations fall by 1 a column eastward, the same in every row.
  std::vector<float> z;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) z.push_back(static_cast<float>(100 - c));
  FlowWork w = grid_of(n, n, z, 10.0f);
  ScriptedConsole con;
  run_all(w, con);
  for (int r = 2; r < n; ++r) {
    EXPECT_EQ(at(w, w.direction, n, r), OUTLET_MARK);
    // West-column cells have no higher neighbour, so their area is 1.
    EXPECT_EQ(at(w, w.area, 1, r), 1.0f);
    // Interior cells send to east, north-east and south-east: 0.5 + 0.25 + 0.25.
    EXPECT_EQ(at(w, w.direction, 3, r), 0.5f + 0.25f + 0.25f);
  }
  // Outlet areas take in their column's whole row inflow: they add up to the valid cells.
  double outlets = 0.0;
  for (int r = 1; r <= n; ++r) outlets += at(w, w.area, n, r);
  // All 36 cells' flow ends in the east-column outlets.
  EXPECT_NEAR(outlets, n * n, 1e-4);
  // A level outlet's area is 1 plus its inflow.
  EXPECT_GT(at(w, w.area, n, 3), 1.0f);
}

TEST(MultipleFlow, CountFileOnATiltedPlaneHoldsThree) {
  const int n = 5;
  std::vector<float> z;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) z.push_back(static_cast<float>(50 - 2 * c));
  FlowWork w = grid_of(n, n, z);
  ScriptedConsole con;
  compute_multiple_flow_denominators(w, con, nullptr);
  // The centre of a plane falling east has three lower neighbours; the northern row's cells have
  // only two.
  EXPECT_EQ(at(w, w.area, 3, 3), 3.0f);
  EXPECT_EQ(at(w, w.area, 3, 1), 2.0f);
  EXPECT_EQ(con.lines(kMainWindow).front(), "          0 row     -> Multiple Flow Denominator ...");
}

TEST(MultipleFlow, SecondOutletStopsTheDistancePass) {
  // A ridge 1 2 3 2 1 with an outlet at each end; the first outlet in row order is the west one.
  FlowWork w = grid_of(5, 1, {1, 2, 3, 2, 1}, 2.0f);
  ScriptedConsole con;
  // Distances are 2 at the west outlet and 2 + 2 = 4 next to it. The centre, also draining east,
  // never resolves.
  run_all(w, con);
  // The middle cell splits between both outlets, so it waits for the second forever.
  EXPECT_EQ(unbordered(w, w.distance), (std::vector<float>{2, 4, ND, ND, ND}));
  // Each flank cell gets the centre's half share, 1 + 0.5 = 1.5. Each end adds that: 1 + 1.5 =
  // 2.5.
  EXPECT_EQ(unbordered(w, w.area), (std::vector<float>{2.5f, 1.5f, 1, 1.5f, 2.5f}));
  EXPECT_EQ(con.lines(kParameterWindow).back(), " mpl - Final Cross Section cre_    1    1      1.00");
  EXPECT_EQ(con.lines(kMainWindow).back(), unresolved_line(3));
}

TEST(MultipleFlow, SameGridsAndLinesAsTheLiteralSweeps) {
  int with_unresolved = 0, with_many_sweeps = 0;
  for (std::uint32_t seed : {11u, 12u, 13u}) {
    const std::int64_t nc = 29, nr = 19;
    std::vector<float> z = test::rough_surface(nc, nr, seed, 8);
    // Two NODATA cells give the seed-12 grid holes that the passes must step around.
    if (seed == 12) z[100] = ND, z[101] = ND;
    // The odd rows run westward, so the ramp climbs against the sweep direction on every other
    // row.
    if (seed == 13)  // a path winding row by row: the flow runs against the sweeps
      for (std::int64_t r = 0; r < nr; ++r)
        for (std::int64_t c = 0; c < nc; ++c) z[r * nc + c] = static_cast<float>(r * nc + (r % 2 ? nc - 1 - c : c));
    FlowWork w = grid_of(nc, nr, z, 2.0f, true);
    w.blue_line_weight = 3.0f;
    for (std::int64_t c = 3; c < nc; c += 2) w.blue[w.index(c, 5)] = CELL_MARK;
    ScriptedConsole con;
    compute_multiple_flow_denominators(w, con, nullptr);
    // The reference copy starts from the same sums and counts as the passes under test.
    FlowWork ref = w;
    const std::vector<std::string> area_lines = reference_area(ref);
    const std::vector<std::string> dist_lines = reference_distance(ref);
    // The denominator pass's lines are left out of the comparison.
    const std::size_t before = con.lines(kMainWindow).size();
    compute_multiple_flow_area(w, con, nullptr);
    compute_multiple_flow_distance(w, con, nullptr);
    EXPECT_EQ(w.area, ref.area) << seed;
    EXPECT_EQ(w.distance, ref.distance) << seed;
    std::vector<std::string> expected = area_lines;
    expected.insert(expected.end(), dist_lines.begin(), dist_lines.end());
    const std::vector<std::string> main = con.lines(kMainWindow);
    EXPECT_EQ(std::vector<std::string>(main.begin() + before, main.end()), expected) << seed;
    with_unresolved += dist_lines.back().starts_with(" Warning");
    with_many_sweeps += dist_lines.size() > 10;
  }
  // These checks make sure the seeds reached both a warning ending and a pass of many sweeps.
  EXPECT_GT(with_unresolved, 0);
  EXPECT_GT(with_many_sweeps, 0);
}

TEST(MultipleFlow, EachSweepsLineIsWrittenWhenThatSweepEnds) {
  // Along every other corridor the path runs against the sweeps of both passes.
  const std::int64_t nc = 7, nr = 9;
  const std::vector<float> z = test::serpentine(nc, nr);
  for (bool area_pass : {true, false}) {
    FlowWork w = grid_of(nc, nr, z, 2.0f);
    // Computed values are at least 1 for area and at least the cellsize of 2 for distance, so
    // counting cells at those levels counts resolved cells.
    test::WatchingConsole con(area_pass ? w.area : w.distance, area_pass ? 1.0f : 2.0f);
    compute_multiple_flow_denominators(w, con, nullptr);
    std::size_t first = con.lines(kMainWindow).size();
    compute_multiple_flow_area(w, con, nullptr);
    if (!area_pass) {
      first = con.lines(kMainWindow).size();
      compute_multiple_flow_distance(w, con, nullptr);
    }
    // At least three sweeps must end while the pass runs, each line matching the cells resolved at
    // that moment.
    EXPECT_GE(test::expect_lines_as_sweeps_end(con, first, nc * nr), static_cast<std::size_t>(3)) << area_pass;
  }
}

}  // namespace
}  // namespace hs::flow_routing
