#include "terrain/sinkfiller/pit_removal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "terrain/common/synthetic_dem.hpp"
#include "framework/fields.hpp"
#include "terrain/sinkfiller/pit_removal_test_reference.hpp"

namespace hs::sinkfiller {
namespace {

using test::PitCase;
using test::PitOutcome;
using test::run_fast;
using test::run_reference;

constexpr float ND = -9999.0f;

PitCase grid_case(std::int64_t ncols, std::int64_t nrows, const std::function<float(int, int)>& value) {
  PitCase pc;
  pc.ncols = ncols;
  pc.nrows = nrows;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) pc.dem.push_back(value(c, r));
  return pc;
}

float at(const PitCase& pc, const std::vector<float>& grid, int c, int r) { return grid[(r - 1) * pc.ncols + (c - 1)]; }

std::vector<std::string> log_body(const PitOutcome& o) {  // the lines after the two heading lines
  return std::vector<std::string>(o.log.begin() + 2, o.log.end());
}

int chebyshev(int c, int r, int pc, int pr) { return std::max(std::abs(c - pc), std::abs(r - pr)); }

// ---- one pit, NODATA Solver ------------------------------------------------------------------

// A 5 x 5 DEM at or below 0.001 (so no valid Solver exists): edges -10, the inner ring 0 and
// the centre -1, the only pit. Its Solver is the first NODATA cell of the squares around it,
// the north-west corner of the border.
TEST(PitPass, SingleInteriorPitDrainsToNodataSolver) {
  PitCase pc = grid_case(5, 5, [](int c, int r) {
    if (c == 1 || c == 5 || r == 1 || r == 5) return -10.0f;
    return c == 3 && r == 3 ? -1.0f : 0.0f;
  });
  PitOutcome o = run_fast(pc);
  ASSERT_TRUE(o.completed);

  const float filled = 0.0f - PIT_FILL_STEP;
  const float solver = filled - NODATA_SOLVER_DROP;
  const float slope = (filled - solver) / 5.0f;  // four steps
  const float c1 = solver + slope, c2 = c1 + slope, c3 = c2 + slope, c4 = c3 + slope;
  EXPECT_EQ(log_body(o), (std::vector<std::string>{
                             "pit           1    -1.000    3    3    0    1",
                             "elevation          -0.001",
                             "solver             -1.001    0    6",
                             "channel            -0.801    1    5",
                             "channel            -0.601    1    4",
                             "channel            -0.401    1    3",
                             "channel            -0.201    2    4",
                         }));
  EXPECT_EQ(o.log[0], "            no.      elev  col  row  ext iter");
  EXPECT_EQ(o.log[1], std::string(50, '-'));
  EXPECT_EQ(at(pc, o.out, 3, 3), filled);
  EXPECT_EQ(at(pc, o.out, 1, 1), c1);
  EXPECT_EQ(at(pc, o.out, 1, 2), c2);
  EXPECT_EQ(at(pc, o.out, 1, 3), c3);
  EXPECT_EQ(at(pc, o.out, 2, 2), c4);
  EXPECT_EQ(at(pc, o.out, 1, 4), -10.0f);  // off the walk: untouched
  EXPECT_EQ(o.passes, 2);
  EXPECT_EQ(o.total, 1);
  EXPECT_EQ(summary_records({true, o.passes, o.total, o.last}),
            (std::vector<std::string>{std::string(50, '-'), "     1 pits were solved "}));
}

// ---- Solver tie-break ------------------------------------------------------------------------

struct TieCase {
  const char* what;
  std::vector<std::array<int, 3>> candidates;  // column, row, value
  const char* solver_line;                     // the expected Solver
};

// The case's own words, so that the listed test names hold no bytes of the object.
void PrintTo(const TieCase& tc, std::ostream* os) { *os << tc.what; }

class SolverTieBreak : public ::testing::TestWithParam<TieCase> {};

// n x n ground (n odd) falling towards the pit in its centre, never below the pit's filled
// value; the candidates are lower cells, each drained by a falling line to the nearest edge so
// that it is no pit itself (the line runs outwards, away from the pit).
PitCase bowl_with_candidates(int n, const std::vector<std::array<int, 3>>& candidates) {
  const int centre = (n + 1) / 2;
  PitCase pc = grid_case(n, n, [&](int c, int r) {
    return c == centre && r == centre ? 50.0f : 100.0f + 0.01f * static_cast<float>(chebyshev(c, r, centre, centre));
  });
  auto set = [&](int c, int r, float v) { pc.dem[(r - 1) * n + (c - 1)] = v; };
  for (auto [c, r, v] : candidates) {
    set(c, r, static_cast<float>(v));
    int to_w = c - 1, to_e = n - c, to_n = r - 1, to_s = n - r;
    int best = std::min({to_w, to_e, to_n, to_s});
    int dc = best == to_w ? -1 : best == to_e ? 1 : 0;
    int dr = dc != 0 ? 0 : best == to_n ? -1 : 1;
    for (int k = 1; k <= best; ++k) set(c + k * dc, r + k * dr, static_cast<float>(v - k));
  }
  pc.pits_map = false;
  return pc;
}

TEST_P(SolverTieBreak, PicksTheExpectedSolver) {
  const TieCase& tc = GetParam();
  PitOutcome o = run_fast(bowl_with_candidates(9, tc.candidates));
  ASSERT_GE(o.log.size(), 5u);
  EXPECT_EQ(o.log[2].substr(0, 23), "pit           1    50.0") << tc.what;
  EXPECT_EQ(o.log[4], tc.solver_line) << tc.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolverTieBreak,
    ::testing::Values(
        TieCase{"equal values: the western column wins", {{3, 6, 60}, {7, 4, 60}}, "solver             60.000    3    4"},
        TieCase{"equal values in one column: the northern row wins", {{3, 6, 60}, {3, 4, 60}},
                "solver             60.000    3    6"},
        TieCase{"the highest value below the filled pit wins", {{3, 6, 60}, {7, 4, 70}},
                "solver             70.000    7    6"},
        TieCase{"ring 3: west column before east", {{8, 2, 60}, {2, 7, 60}}, "solver             60.000    2    3"},
        TieCase{"ring 3: north row before south row in one column", {{4, 8, 60}, {4, 2, 60}},
                "solver             60.000    4    8"},
        TieCase{"ring 3: west before north", {{6, 2, 60}, {4, 8, 60}}, "solver             60.000    4    2"},
        TieCase{"the first square holding a candidate wins", {{8, 5, 90}, {5, 3, 40}},
                "solver             40.000    5    7"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- flat area, edge pit, interior dead end ------------------------------------------------

// A flat at 10 draining west to an edge column at 5: each flat cell is a pit when it is
// scanned, unless a cell filled before it already lies beside it.
TEST(PitPass, EveryCellOfAFlatIsAPitUntilANeighbourIsFilled) {
  PitCase pc = grid_case(7, 7, [](int c, int) { return c == 1 ? 5.0f : 10.0f; });
  PitOutcome o = run_fast(pc);
  std::vector<std::string> pits;
  for (const std::string& l : o.log)
    if (l.rfind("pit", 0) == 0) pits.push_back(l);
  ASSERT_GE(pits.size(), 2u);
  EXPECT_EQ(pits[0], "pit           1    10.000    3    6    0    1");
  EXPECT_EQ(pits[1], "pit           2    10.000    5    6    0    1");  // (4,2) lies beside the filled (3,2)
  EXPECT_TRUE(o.completed);
  EXPECT_EQ(count_pits(o.out, pc.ncols, pc.nrows, ND), 0);
}

// With an Outlet, an edge pit whose walk finds no step is raised by DEAD_END_RISE and the
// scan goes on. The pit (1,1) drains by (1,2), (2,3) and (3,3) to the Outlet (4,2), but its
// Solver is the higher (3,1), which can only be left through the Outlet.
TEST(PitPass, EdgePitWithoutAWayIsRaisedByDeadEndRise) {
  PitCase pc = grid_case(4, 3, [](int c, int r) {
    static const float v[3][4] = {{10.0f, ND, 9.0f, ND}, {11.0f, ND, ND, 1.0f}, {ND, 10.9995f, 5.0f, ND}};
    return v[r - 1][c - 1];
  });
  pc.outlet_col = 4;
  pc.outlet_row_from_south = 2;
  PitOutcome o = run_fast(pc);
  ASSERT_TRUE(o.completed);
  EXPECT_EQ(log_body(o), (std::vector<std::string>{
                             "pit           1    10.000    1    3    7    1",
                             "elevation          10.999",
                             "solver              9.000    3    3",
                             "Elevat.+++         11.001",
                         }));
  EXPECT_EQ(at(pc, o.out, 1, 1), (11.0f - PIT_FILL_STEP) + DEAD_END_RISE);  // 0.001 above (1,2)
  EXPECT_EQ(at(pc, o.out, 4, 2), (1.0f - PIT_FILL_STEP) - PIT_FILL_STEP);   // the Outlet sinks each pass
  EXPECT_EQ(o.passes, 2);
  EXPECT_EQ(o.total, 1);
}

// A 7 x 7 DEM falling towards the pit at (3,5); the only lower cell is a valid island (6,2)
// inside a block of NODATA, so the walk from it has no step and the pit touches no NODATA.
PitCase island_case() {
  return grid_case(7, 7, [](int c, int r) {
    if (c == 6 && r == 2) return 5.0f;
    if (c >= 5 && r <= 3) return ND;
    if (c == 3 && r == 5) return 1.0f;
    return 20.0f + 0.1f * static_cast<float>(chebyshev(c, r, 3, 5));
  });
}

TEST(PitPass, InteriorDeadEndFailsWithTheKernelDump) {
  for (bool mend : {false, true}) {
    PitCase pc = island_case();
    pc.mend = mend;
    PitOutcome o = run_fast(pc);
    EXPECT_FALSE(o.completed);
    EXPECT_EQ(log_body(o), (std::vector<std::string>{
                               "pit           1     1.000    3    3    0    1",
                               "elevation          20.099",
                               "solver              5.000    6    6",
                               "pit           1    20.099    3    3    0    1",
                               " ERROR - No solver along the path",
                           }));
    EXPECT_EQ(o.screen.back(), " -STOP-  Error condition. Please see files <sinkfiller.log> and <.ker>.");
    EXPECT_TRUE(o.out.empty());

    // Columns cmin-3..cmax+3 = 0..9, rows rmax+3 down to rmin-3 = 8..-1, present values.
    const float filled = (20.0f + 0.1f) - PIT_FILL_STEP;
    std::string expected = "     ";
    char buf[64];
    for (int c = 0; c <= 9; ++c) {
      std::snprintf(buf, sizeof buf, "%10d", c);
      expected += buf;
    }
    expected += "\n";
    for (int r = 8; r >= -1; --r) {
      std::snprintf(buf, sizeof buf, "%5d", r);
      expected += buf;
      for (int c = 0; c <= 9; ++c) {
        float v = c >= 1 && c <= 7 && r >= 1 && r <= 7 ? at(pc, pc.dem, c, r) : ND;
        if (c == 3 && r == 5) v = filled;
        if (c == 0 && r == 8) v = ND - PIT_FILL_STEP;  // the sinking border cell of a run without Outlet
        std::snprintf(buf, sizeof buf, "%10.3f", v);
        expected += buf;
      }
      expected += "\n";
    }
    EXPECT_EQ(o.kernel_dump, expected);
  }
}

// ---- pits map ----------------------------------------------------------------------------------

// 7 x 7 DEM falling to its edges with a pit at (3,4) and a NODATA hole at (5,4): every value
// is below 0.001, so the hole becomes the pit's NODATA Solver, and the walk's one step lands
// at (4,5), off the row of pit and Solver.
TEST(PitsMap, CodesOfInputPitWalkSolverAndUntouchedCells) {
  PitCase pc = grid_case(7, 7, [](int c, int r) {
    if (c == 5 && r == 4) return ND;
    if (c == 3 && r == 4) return -5.0f;
    return -1.0f + 0.1f * static_cast<float>(std::min({c - 1, 7 - c, r - 1, 7 - r}));
  });
  PitOutcome o = run_fast(pc);
  ASSERT_TRUE(o.completed);
  EXPECT_EQ(o.screen[0], " ... mapping existing pits  .....");
  EXPECT_EQ(o.screen[1], "      0 pits found  ");
  EXPECT_EQ(o.screen[2], "+      1 pits found  ");
  for (int r = 1; r <= 7; ++r)
    for (int c = 1; c <= 7; ++c) {
      float expected = CODE_UNTOUCHED;
      if (c == 3 && r == 4) expected = CODE_INPUT_PIT;  // also filled (6): the larger code stays
      if (c == 4 && r == 5) expected = CODE_WALK;
      if (c == 5 && r == 4) expected = CODE_SOLVER;  // NODATA Solver inside the grid
      EXPECT_EQ(at(pc, o.map, c, r), expected) << c << "," << r;
    }
  EXPECT_EQ(at(pc, o.out, 5, 4), ND);  // the Solver is NODATA again in the DEM
  const float filled = -0.9f - PIT_FILL_STEP;
  EXPECT_EQ(at(pc, o.out, 4, 5), (filled - NODATA_SOLVER_DROP) + (filled - (filled - NODATA_SOLVER_DROP)) / 2.0f);
}

TEST(PitsMap, NodataCellsAndTheOutletCell) {
  PitCase pc = grid_case(4, 3, [](int c, int r) { return c == 4 && r == 1 ? ND : static_cast<float>(10 * r + c); });
  pc.outlet_col = 2;
  pc.outlet_row_from_south = 1;  // (2,3)
  PitOutcome o = run_fast(pc);
  ASSERT_TRUE(o.completed);
  EXPECT_EQ(at(pc, o.map, 4, 1), ND);
  EXPECT_EQ(at(pc, o.map, 2, 3), CODE_UNTOUCHED);
  EXPECT_EQ(at(pc, o.map, 1, 1), CODE_INPUT_PIT);  // with an Outlet edge cells are tested
}

// ---- the run of passes -------------------------------------------------------------------------

// Two edge cells with no way out raise each other by DEAD_END_RISE in every pass, so the
// run stops after MAX_PASSES with residual pits. The cell (3,1), whose only valid neighbour
// is the Outlet, has nothing to be filled towards: it is logged and left as it is.
TEST(PitRun, StopsAfterMaxPassesWithResidualPits) {
  PitCase pc = grid_case(3, 2, [](int c, int r) {
    static const float v[2][3] = {{10.0f, 100.0f, 5.0f}, {10.0f, ND, ND}};
    return v[r - 1][c - 1];
  });
  pc.outlet_col = 2;
  pc.outlet_row_from_south = 2;
  PitOutcome o = run_fast(pc);
  ASSERT_TRUE(o.completed);
  EXPECT_EQ(o.passes, MAX_PASSES);
  EXPECT_EQ(o.total, 200);
  EXPECT_EQ(o.last, 2);
  EXPECT_EQ(summary_records({true, o.passes, o.total, o.last}),
            (std::vector<std::string>{std::string(50, '-'), "   200 pits were solved ", "     2 residual pits   ",
                                      "       Try to Unpit the resulting Grid      "}));
  EXPECT_EQ(at(pc, o.out, 3, 1), 5.0f);  // never filled towards FAR_VALUE
  EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "isolated            5.000    3    2    7    1"), 1);
  EXPECT_EQ(std::count_if(o.log.begin(), o.log.end(), [](const std::string& l) { return l.rfind("isolated", 0) == 0; }),
            MAX_PASSES);
  float outlet = 100.0f;
  for (int p = 0; p < MAX_PASSES; ++p) outlet = outlet - PIT_FILL_STEP;
  EXPECT_EQ(at(pc, o.out, 2, 1), outlet);
  EXPECT_EQ(o.screen.back(), "+iteration no. 100");
}

TEST(PitRun, DemWithoutPitsChangesOnlyTheOutlet) {
  PitCase pc = grid_case(6, 5, [](int c, int r) { return static_cast<float>(c + r); });
  for (bool outlet : {false, true}) {
    pc.outlet_col = outlet ? 1 : 0;
    pc.outlet_row_from_south = outlet ? 5 : 0;  // (1,1), the lowest cell
    PitOutcome o = run_fast(pc);
    ASSERT_TRUE(o.completed);
    EXPECT_EQ(o.passes, 1);
    EXPECT_EQ(o.total, 0);
    std::vector<float> expected = pc.dem;
    if (outlet) expected[0] = 2.0f - PIT_FILL_STEP;
    EXPECT_EQ(o.out, expected);
    EXPECT_EQ(summary_records({true, o.passes, o.total, o.last}),
              (std::vector<std::string>{std::string(50, '-'), "     0 pits were solved "}));
  }
}

// ---- the fast routines against the plain ones ---------------------------------------------------

// A small synthetic DEM with `holes` NODATA cells scattered over it and `islands` valid cells
// each alone inside a 3 x 3 block of NODATA.
PitCase generated_case(std::int64_t ncols, std::int64_t nrows, std::uint64_t seed, float quantum, int holes,
                       int islands = 0) {
  terrain::SyntheticDemOptions opt;
  opt.coarsest = 16;
  opt.relief = 6.0f;
  opt.dome_height = 4.0f;
  opt.quantum = quantum;
  terrain::SyntheticDem dem = terrain::make_synthetic_dem(ncols, nrows, seed, opt);
  PitCase pc;
  pc.ncols = ncols;
  pc.nrows = nrows;
  pc.dem = dem.z;
  for (int h = 0; h < holes; ++h) {
    std::uint64_t x = terrain::detail::mix(seed * 977 + h);
    pc.dem[x % pc.dem.size()] = ND;
  }
  for (int k = 0; k < islands; ++k) {
    std::uint64_t x = terrain::detail::mix(seed * 1009 + k);
    std::int64_t c = 2 + static_cast<std::int64_t>(x % (ncols - 2)), r = 2 + static_cast<std::int64_t>((x >> 20) % (nrows - 2));
    for (std::int64_t dr = -1; dr <= 1; ++dr)
      for (std::int64_t dc = -1; dc <= 1; ++dc)
        if (dr || dc) pc.dem[(r + dr - 1) * ncols + (c + dc - 1)] = ND;
  }
  return pc;
}

bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

void expect_same(const PitOutcome& a, const PitOutcome& b, const std::string& what) {
  EXPECT_EQ(a.completed, b.completed) << what;
  EXPECT_EQ(a.passes, b.passes) << what;
  EXPECT_EQ(a.total, b.total) << what;
  EXPECT_EQ(a.last, b.last) << what;
  EXPECT_EQ(a.screen, b.screen) << what;
  EXPECT_EQ(a.log.size(), b.log.size()) << what;
  for (std::size_t i = 0; i < std::min(a.log.size(), b.log.size()); ++i)
    if (a.log[i] != b.log[i]) {
      ADD_FAILURE() << what << ": log line " << i + 1 << "\n  " << a.log[i] << "\n  " << b.log[i];
      break;
    }
  EXPECT_EQ(a.kernel_dump, b.kernel_dump) << what;
  EXPECT_TRUE(same_bytes(a.out, b.out)) << what << ": output DEM";
  EXPECT_TRUE(same_bytes(a.map, b.map)) << what << ": pits map";
}

// Solvers far from the pit, at the centre (61,61) of a 121 x 121 bowl: the search looks over
// several rings at once out there, yet the nearest ring holding a candidate still wins, and in
// it the same cell as in a whole square. The whole run is also compared with whole squares.
class FarSolver : public ::testing::TestWithParam<TieCase> {};

TEST_P(FarSolver, IsTheCellOfTheNearestRingInSquareOrder) {
  const TieCase& tc = GetParam();
  const PitCase pc = bowl_with_candidates(121, tc.candidates);
  PitOutcome o = run_fast(pc);
  ASSERT_GE(o.log.size(), 5u);
  EXPECT_EQ(o.log[2].substr(0, 23), "pit           1    50.0") << tc.what;
  EXPECT_EQ(o.log[4], tc.solver_line) << tc.what;
  expect_same(run_reference(pc), o, tc.what);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FarSolver,
    ::testing::Values(
        TieCase{"ring 14 before a higher cell on ring 16", {{47, 64, 60}, {77, 61, 80}},
                "solver             60.000   47   58"},
        TieCase{"ring 17 alone", {{61, 44, 70}}, "solver             70.000   61   78"},
        TieCase{"ring 18 alone, in a corner", {{79, 79, 70}}, "solver             70.000   79   43"},
        TieCase{"ring 40, equal values: the western column wins", {{101, 66, 65}, {51, 21, 65}},
                "solver             65.000   51  101"},
        TieCase{"ring 40, equal values: the west side before the north side", {{22, 21, 65}, {21, 91, 65}},
                "solver             65.000   21   31"},
        TieCase{"ring 50, equal values in one column: the northern cell wins", {{64, 111, 65}, {64, 11, 65}},
                "solver             65.000   64  111"},
        TieCase{"ring 50: the highest value below the filled pit wins", {{11, 61, 70}, {111, 61, 75}},
                "solver             75.000  111   61"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The cases reach NODATA Solvers, edge pits raised by DEAD_END_RISE, runs of MAX_PASSES,
// isolated cells, walks run again after clearing stale marks, and failing runs with their
// KernelDump.
TEST(PitRun, RingSearchAndRescansGiveTheSameRunAsWholeSquares) {
  struct Gen {
    std::int64_t ncols, nrows;
    std::uint64_t seed;
    float quantum;
    int holes, islands;
    std::int64_t outlet_col, outlet_row;
  };
  const Gen cases[] = {
      {40, 32, 1, 0.0f, 0, 0, 0, 0},     {40, 32, 2, 0.5f, 6, 0, 0, 0},    {33, 45, 3, 0.25f, 3, 0, 0, 0},
      {40, 32, 4, 0.5f, 4, 3, 17, 9},    {28, 28, 5, 1.0f, 0, 0, 1, 1},    {36, 30, 6, 0.0f, 8, 2, 36, 15},
      {40, 32, 9, 0.0f, 100, 0, 10, 10}, {40, 32, 1, 0.5f, 250, 0, 2, 2},  {40, 32, 3, 0.0f, 250, 0, 4, 4},
      {40, 32, 2, 0.5f, 250, 0, 0, 0},
  };
  for (const Gen& g : cases) {
    for (bool mend : {false, true}) {
      PitCase pc = generated_case(g.ncols, g.nrows, g.seed, g.quantum, g.holes, g.islands);
      pc.outlet_col = g.outlet_col;
      pc.outlet_row_from_south = g.outlet_row;
      pc.mend = mend;
      expect_same(run_reference(pc), run_fast(pc), "seed " + std::to_string(g.seed) + (mend ? " mended" : ""));
    }
  }
  // All values at or below 0.001: every pit drains to a NODATA Solver.
  PitCase low = generated_case(30, 26, 7, 0.0f, 2);
  for (float& v : low.dem)
    if (v != ND) v = (v - 200.0f) * 0.01f;
  expect_same(run_reference(low), run_fast(low), "low DEM");
}

// ---- stale walk marks ------------------------------------------------------------------------------

PitCase jacksboro_case() {
  PitCase pc;
  pc.ncols = 345;
  pc.nrows = 363;
  pc.dem.resize(static_cast<std::size_t>(pc.ncols * pc.nrows));
  std::ifstream in(std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m.flt", std::ios::binary);
  in.read(reinterpret_cast<char*>(pc.dem.data()), static_cast<std::streamsize>(pc.dem.size() * 4));
  EXPECT_TRUE(in.good());
  pc.pits_map = false;
  return pc;
}

// On the bundled DEM the marks that walks leave outside their rectangles block a walk on the
// flat lake surface in pass 1; cleared and walked again, the run completes without a pit.
TEST(StaleMarks, BlockARealRunWhichTheMendCompletes) {
  for (std::int64_t outlet_col : {0, 304}) {
    PitCase pc = jacksboro_case();
    pc.outlet_col = outlet_col;
    pc.outlet_row_from_south = outlet_col ? 9 : 0;
    pc.mend = false;
    PitOutcome rules = run_fast(pc);
    EXPECT_FALSE(rules.completed);
    EXPECT_EQ(rules.passes, 1);
    EXPECT_EQ(rules.log.back(), " ERROR - No solver along the path");
    EXPECT_FALSE(rules.kernel_dump.empty());

    pc.mend = true;
    std::int64_t mends = 0;
    PitOutcome mended = run_fast(pc, &mends);
    ASSERT_TRUE(mended.completed);
    EXPECT_GT(mends, 0);
    EXPECT_EQ(mended.last, 0);
    EXPECT_EQ(count_pits(mended.out, pc.ncols, pc.nrows, ND, pc.outlet_col, pc.outlet_row_from_south), 0);
    // Up to the stuck walk both runs wrote the same lines.
    std::size_t same = 0;
    while (same < rules.log.size() && rules.log[same] == mended.log[same]) ++same;
    EXPECT_EQ(same, rules.log.size() - 2);  // the repeated pit line and the error line differ
  }
}

TEST(StaleMarks, TheMendMatchesThePlainRunOnTheBundledDem) {
  PitCase pc = jacksboro_case();
  for (bool mend : {false, true}) {
    pc.mend = mend;
    expect_same(run_reference(pc), run_fast(pc), mend ? "jacksboro mended" : "jacksboro");
  }
}

TEST(StaleMarks, RunsThatCompleteByTheRulesAreUnchangedByTheMend) {
  int compared = 0;
  for (std::uint64_t seed = 11; seed < 19; ++seed) {
    PitCase pc = generated_case(60, 50, seed, seed % 2 ? 0.5f : 0.0f, 5);
    pc.mend = false;
    PitOutcome rules = run_fast(pc);
    if (!rules.completed) continue;
    pc.mend = true;
    expect_same(rules, run_fast(pc), "seed " + std::to_string(seed));
    ++compared;
  }
  EXPECT_GE(compared, 4);
}

// ---- fields ------------------------------------------------------------------------------------------

TEST(LogFields, AgreeWithTheFrameworkFormatter) {
  const double reals[] = {0.0, -0.0, 1.0005, 1.0015, 2.5e-4, -2.5e-4, 123.4567, -9999.0, 99999.9994, 99999.9996,
                          -99999.999, 1.0e9, -1.0e9, 0.5, -0.5, 305.0f, 304.998f, NAN, INFINITY, -INFINITY};
  for (double v : reals)
    for (auto [w, d] : {std::pair{10, 3}, std::pair{15, 3}, std::pair{5, 3}, std::pair{6, 0}}) {
      char buf[32];
      EXPECT_EQ(std::string(buf, put_f(buf, v, w, d)), fmt_f(v, w, d)) << v << " F" << w << "." << d;
    }
  for (long long v : {0LL, 7LL, -7LL, 99999LL, 100000LL, -9999LL, -10000LL, 123456789LL})
    for (int w : {4, 5, 6, 7, 10}) {
      char buf[32];
      EXPECT_EQ(std::string(buf, put_i(buf, v, w)), fmt_i(v, w)) << v << " I" << w;
    }
}

}  // namespace
}  // namespace hs::sinkfiller

namespace hs::sinkfiller {
namespace {
// The counters start in the window's carriage-control column: a count too wide for the five
// visible columns widens the field instead of hiding its first digit.
TEST(PitSummary, WideCountsKeepEveryDigit) {
  EXPECT_EQ(summary_records({true, 3, 99999, 0})[1], " 99999 pits were solved ");
  EXPECT_EQ(summary_records({true, 3, 212971, 0})[1], " 212971 pits were solved ");
  EXPECT_EQ(summary_records({true, 100, 5, 1234567})[2], " 1234567 residual pits   ");
}

// ---- storage ---------------------------------------------------------------------------------

// With the ring even a small DEM makes work grids of a million cells and more; on a large one
// each lies in huge-page storage, so that its first touch costs a few hundred page faults
// instead of tens of thousands.
TEST(PitWorkStorage, EveryWorkGridStartsOnAHugePageBoundary) {
  const PitWork w = make_pit_work(1100, 1100, ND, true);  // 2101 x 2101 cells with the ring
  const std::vector<std::pair<const char*, const void*>> grids = {
      {"elevation", w.z.data()}, {"pits map", w.pits.data()}, {"flags", w.flags.data()}};
  for (const auto& [name, p] : grids) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kHugePage, 0u) << name;
}

}  // namespace
}  // namespace hs::sinkfiller
