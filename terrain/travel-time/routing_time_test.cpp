#include "terrain/travel-time/routing_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>

#include "terrain/common/flow_grids.hpp"
#include "terrain/common/synthetic_drainage.hpp"

namespace hs::travel_time {
namespace {

using terrain::FlowGridPair;
using terrain::synthetic_drainage;

using hs::terrain::OUTLET_MARK;
constexpr float ND = -9999.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- direction decoding -----------------------------------------------------------------------

TEST(DirectionStep, DecodesEverySectorAndEveryOtherValueToEast) {
  struct Case {
    float angle;
    int sector;
    DirectionStep step;
  };
  const Case cases[] = {
      {0.0f, 0, {+1, 0}},       {22.5f, 1, {+1, -1}},     {22.4f, 0, {+1, 0}},      {45.0f, 1, {+1, -1}},
      {90.0f, 2, {0, -1}},      {135.0f, 3, {-1, -1}},    {180.0f, 4, {-1, 0}},     {225.0f, 5, {-1, +1}},
      {270.0f, 6, {0, +1}},     {315.0f, 7, {+1, +1}},    {337.4f, 7, {+1, +1}},    {337.5f, 8, {+1, 0}},
      {359.9f, 8, {+1, 0}},     {360.0f, 8, {+1, 0}},     {-22.5f, 0, {+1, 0}},     {-22.6f, 8, {+1, 0}},
      {-100.0f, 8, {+1, 0}},    {-9999.0f, 8, {+1, 0}},   {kNaN, 8, {+1, 0}},       {67.5f, 2, {0, -1}},
      {292.4999f, 6, {0, +1}},  {-0.0f, 0, {+1, 0}},      {1e30f, 8, {+1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(direction_sector(c.angle), c.sector) << c.angle;
    EXPECT_EQ(direction_step(c.angle), c.step) << c.angle;
  }
}

// The quick decoding used in the cell loops must agree with the search on every float; the
// boundaries and a few ulps around them are where they could part.
TEST(DirectionStep, QuickDecodingAgreesWithTheSearchAroundEveryBoundary) {
  std::vector<float> probes = {kNaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                               0.0f, -0.0f, 1e-30f, -1e-30f, 3.4e38f, -3.4e38f};
  for (int i = -1; i <= 9; ++i) {
    const float b = static_cast<float>(i * 45.0 - 22.5);
    float up = b, down = b;
    for (int k = 0; k < 200; ++k) {
      probes.push_back(up);
      probes.push_back(down);
      up = std::nextafter(up, 1e9f);
      down = std::nextafter(down, -1e9f);
    }
  }
  std::mt19937 rng(7);
  for (int k = 0; k < 200000; ++k) probes.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
  std::uniform_real_distribution<float> angles(-400.0f, 800.0f);
  for (int k = 0; k < 200000; ++k) probes.push_back(angles(rng));
  for (float a : probes) ASSERT_EQ(direction_sector_quick(a), direction_sector(a)) << a;
}

// ---- outlet and sweep order ----------------------------------------------------------------------

RoutingGrids grids_from(std::int64_t ncols, std::int64_t nrows, const std::vector<float>& dir,
                        const std::vector<float>& area, float cellsize = 10.0f, float nodata = ND) {
  RoutingGrids g = make_routing_grids(ncols, nrows, nodata, cellsize);
  for (std::int64_t r = 1; r <= nrows; ++r)
    for (std::int64_t c = 1; c <= ncols; ++c) {
      g.direction[g.index(c, r)] = dir[(r - 1) * ncols + (c - 1)];
      g.area[g.index(c, r)] = area[(r - 1) * ncols + (c - 1)];
    }
  return g;
}

TEST(TravelTimeOutlet, FirstLargestAreaInRowOrderWins) {
  // Largest area 7 in two cells; NODATA (even though it is not "small") is never the outlet.
  const std::vector<float> area = {1, 2, ND,  //
                                   3, 7, 1,   //
                                   7, 1, 2};
  const RoutingGrids g = grids_from(3, 3, std::vector<float>(9, 0.0f), area);
  const auto o = find_outlet(g);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->col, 2);
  EXPECT_EQ(o->row, 2);

  const RoutingGrids none = grids_from(3, 1, {0, 0, 0}, {ND, ND, ND});
  EXPECT_FALSE(find_outlet(none));
}

TEST(TravelTimeOutlet, HalvesAndSweepOrder) {
  struct Case {
    std::int64_t ncols, nrows, col, row;
    bool south, west;
    ScanOrder passes;  // the order the passes run
  };
  const Case cases[] = {
      // Outlet at row 60, column 10 of 100 x 100: rows 100 to 1, columns 1 to 100.
      {100, 100, 10, 60, true, true, {100, 1, -1, 1, 100, 1}},
      {100, 100, 90, 20, false, false, {1, 100, 1, 100, 1, -1}},
      // nrows = 5: the south half starts at row 3; ncols = 5: only column 1 is west.
      {5, 5, 1, 3, true, true, {5, 1, -1, 1, 5, 1}},
      {5, 5, 2, 2, false, false, {1, 5, 1, 5, 1, -1}},
      // One row: any outlet is south; one column: never west.
      {1, 1, 1, 1, true, false, {1, 1, -1, 1, 1, -1}},
  };
  for (const Case& c : cases) {
    std::vector<float> area(c.ncols * c.nrows, 1.0f);
    area[(c.row - 1) * c.ncols + (c.col - 1)] = 5.0f;
    const RoutingGrids g = grids_from(c.ncols, c.nrows, std::vector<float>(area.size(), 0.0f), area);
    const auto o = find_outlet(g);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->south, c.south) << c.col << "," << c.row;
    EXPECT_EQ(o->west, c.west) << c.col << "," << c.row;
    const ScanOrder s = reversed(choose_sweep_order(*o, c.ncols, c.nrows));
    EXPECT_EQ(s.row_first, c.passes.row_first);
    EXPECT_EQ(s.row_last, c.passes.row_last);
    EXPECT_EQ(s.row_step, c.passes.row_step);
    EXPECT_EQ(s.col_first, c.passes.col_first);
    EXPECT_EQ(s.col_last, c.passes.col_last);
    EXPECT_EQ(s.col_step, c.passes.col_step);
  }
}

// ---- one cell ----------------------------------------------------------------------------------

TEST(CellVelocity, RegimesAtAndAroundBothThresholds) {
  const RoutingParams p{1000.0f, 40.0f, 2.0f, 0.03f, 0.07f};
  struct Case {
    float area;
    double v;
  };
  const Case cases[] = {
      {1.0f, 0.03f},
      {40.0f, 0.03f},                                   // equal to the lower threshold: hillslope
      {std::nextafter(40.0f, 100.0f), 2.0},             // just above: channel
      {999.0f, 2.0},
      {1000.0f, 2.0},                                   // equal to the upper threshold: channel
      {4000.0f, 2.0 * std::pow(4.0, double(0.07f))},    // four times: channel * 4^exponent
      {std::nextafter(1000.0f, 1e9f), 2.0 * std::pow(double(std::nextafter(1000.0f, 1e9f)) / 1000.0, double(0.07f))},
      {ND, 0.03f},                                      // NODATA below both thresholds
      {kNaN, 0.03f},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_velocity(c.area, p), c.v) << c.area;
  // Continuous at the upper threshold, a step at the lower one.
  EXPECT_NEAR(cell_velocity(std::nextafter(1000.0f, 1e9f), p), 2.0, 1e-6);
}

TEST(CellTravelTime, CardinalDiagonalAndSinkSteps) {
  // 3 x 3, cellsize 10, velocity 1 m/s everywhere (slope regime).
  const RoutingParams p{1000.0f, 40.0f, 2.0f, 1.0f, 0.07f};
  RoutingGrids g = grids_from(3, 3, std::vector<float>(9, 0.0f), std::vector<float>(9, 1.0f));
  g.time[g.index(2, 2)] = 0.0f;
  cell_travel_time(g, p, 2, 2, 2, 2);  // the sink: its own downstream cell
  EXPECT_EQ(g.time[g.index(2, 2)], 10.0f);
  EXPECT_EQ(g.velocity[g.index(2, 2)], 1.0f);
  cell_travel_time(g, p, 1, 2, 2, 2);  // cardinal
  EXPECT_EQ(g.time[g.index(1, 2)], 20.0f);
  cell_travel_time(g, p, 1, 1, 2, 2);  // diagonal: 14.142135381698608 m stored as 14.142135620117188
  EXPECT_EQ(g.time[g.index(1, 1)], static_cast<float>(14.142135381698608 + 10.0));
  g.time[g.index(2, 2)] = 0.0f;
  cell_travel_time(g, p, 3, 1, 2, 2);  // diagonal into a zero time: the step alone
  EXPECT_EQ(g.time[g.index(3, 1)], 14.142135620117188f);
}

// ---- the passes -------------------------------------------------------------------------------

// Both computations on copies of one prepared grid; the results must agree bit for bit.
struct Both {
  RoutingGrids fast, sweeps;
  PassTotals fast_totals, sweep_totals;
};
Both compute_both(RoutingGrids g, const RoutingParams& p) {
  const auto outlet = find_outlet(g);
  EXPECT_TRUE(outlet);
  prepare_routing_grids(g, *outlet);
  Both b{g, g, {}, {}};
  b.fast_totals = compute_routing_times(b.fast, p, *outlet);
  b.sweep_totals = compute_routing_times_by_passes(b.sweeps, p, *outlet);
  times_to_hours(b.fast);
  times_to_hours(b.sweeps);
  return b;
}

void expect_same_bits(std::span<const float> a, std::span<const float> b, const char* what) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i]))
        << what << " differs at " << i << ": " << a[i] << " vs " << b[i];
}
void expect_same(const Both& b) {
  expect_same_bits(b.fast.time, b.sweeps.time, "time");
  expect_same_bits(b.fast.velocity, b.sweeps.velocity, "velocity");
  EXPECT_EQ(b.fast_totals, b.sweep_totals);
}

const RoutingParams kSlow{1000.0f, 40.0f, 2.0f, 0.5f, 0.07f};

TEST(RoutingTimes, PathAgainstTheSweepCostsOnePassPerStepAndGivesTheseLines) {
  // 4 x 2. The outlet (4,2) lies in the south and not in the west: passes run row 2 then row 1,
  // each from column 4 to 1. Row 1 drains east along itself (pass 1); row 2 drains west into
  // (1,2), which drains north into row 1: each step against the sweep costs a pass.
  const float E = 0, N = 90, W = 180, S = 270;
  const std::vector<float> dir = {E, E, E, S,  //
                                  N, W, W, 0};
  const std::vector<float> area = {1, 2, 3, 4,  //
                                   1, 1, 1, 8};
  const Both b = compute_both(grids_from(4, 2, dir, area), kSlow);
  expect_same(b);
  EXPECT_EQ(b.fast_totals, (PassTotals{5, 6, 7, 8, 8}));
  EXPECT_EQ(progress_lines(b.fast_totals), (std::vector<std::string>{
                                               "   iterations   tot_cells -> time computation ...",
                                               "            0           0",
                                               "+           1           5",
                                               "+           2           6",
                                               "+           3           7",
                                               "+           4           8",
                                               "+           5           8",
                                           }));
  // 20 s per cardinal step at 0.5 m/s, the outlet's own 20 s included.
  const RoutingGrids& g = b.fast;
  const float expected[2][4] = {{100, 80, 60, 40}, {120, 140, 160, 20}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 4; ++c) {
      EXPECT_EQ(g.time[g.index(c, r)], static_cast<float>(expected[r - 1][c - 1] / 3600.0)) << c << "," << r;
      EXPECT_EQ(g.velocity[g.index(c, r)], 0.5f);
    }
  // The outlet is marked in memory only.
  EXPECT_EQ(g.direction[g.index(4, 2)], OUTLET_MARK);
}

TEST(RoutingTimes, EveryDownstreamCellFirstTakesOnePassAndAnEmptyOne) {
  // One row drained east to the outlet at its east end: the passes start there.
  const Both b = compute_both(grids_from(5, 1, {0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}), kSlow);
  expect_same(b);
  EXPECT_EQ(b.fast_totals, (PassTotals{5, 5}));
}

TEST(RoutingTimes, NeverComputedCellsAndPits) {
  // 6 x 3:
  //  row 1: (1,1) points west off the grid; (2,1) drains into it; (3,1) into a NODATA direction
  //         at (4,1); (5,1) and (6,1) point at each other.
  //  row 2: a pit (OUTLET_MARK) at (2,2) with (1,2) and (3,2) draining into it; the outlet (6,2).
  //  row 3: (1,3) .. (6,3) drain east; (6,3) north into the outlet.
  const float E = 0, N = 90, W = 180, S = 270, NE = 45;
  const std::vector<float> dir = {W, W, E, ND, E, W,            //
                                  E, OUTLET_MARK, W, E, E, S,   //
                                  E, E, E, E, NE, N};
  const std::vector<float> area = {1, 1, 1, 1, 1, 1,  //
                                   1, 3, 1, 1, 2, 20,  //
                                   1, 2, 3, 4, 5, 6};
  const Both b = compute_both(grids_from(6, 3, dir, area), kSlow);
  expect_same(b);
  const RoutingGrids& g = b.fast;
  const float never = static_cast<float>(PENDING_TIME / 3600.0);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(never), std::bit_cast<std::uint32_t>(-0.0027777778450399637f));
  for (int c : {1, 2, 3, 5, 6}) {
    EXPECT_EQ(g.time[g.index(c, 1)], never) << c;
    EXPECT_EQ(g.velocity[g.index(c, 1)], ND) << c;
  }
  EXPECT_EQ(g.time[g.index(4, 1)], ND);
  EXPECT_EQ(g.velocity[g.index(4, 1)], ND);
  // The pit is a sink of its own: cellsize / v, and its upstream cells add their steps.
  EXPECT_EQ(g.time[g.index(2, 2)], static_cast<float>(20.0 / 3600.0));
  EXPECT_EQ(g.time[g.index(1, 2)], static_cast<float>(40.0 / 3600.0));
  EXPECT_EQ(g.time[g.index(3, 2)], static_cast<float>(40.0 / 3600.0));
  // The outlet (area 20 > 40? no: slope velocity) and the diagonal step of (5,3) into (6,2).
  EXPECT_EQ(g.time[g.index(6, 2)], static_cast<float>(20.0 / 3600.0));
  const float t63 = static_cast<float>(10.0 / 0.5 + 20.0);
  EXPECT_EQ(g.time[g.index(6, 3)], static_cast<float>(t63 / 3600.0));
  const float diagonal = static_cast<float>(14.142135381698608);
  const float t53 = static_cast<float>(static_cast<double>(diagonal) / 0.5 + 20.0);
  EXPECT_EQ(g.time[g.index(5, 3)], static_cast<float>(t53 / 3600.0));
}

TEST(RoutingTimes, ChannelCellsUseTheirOwnVelocity) {
  // A chain whose areas cross both thresholds: each step uses the velocity of the cell it leaves.
  const RoutingParams p{100.0f, 10.0f, 2.0f, 0.5f, 0.5f};
  const Both b = compute_both(grids_from(4, 1, {0, 0, 0, 0}, {10, 11, 100, 400}), p);
  expect_same(b);
  const RoutingGrids& g = b.fast;
  const double v[4] = {0.5, 2.0, 2.0, 2.0 * std::sqrt(4.0)};
  double t = 10.0 / v[3];
  EXPECT_EQ(g.time[g.index(4, 1)], static_cast<float>(static_cast<float>(t) / 3600.0));
  for (int c = 3; c >= 1; --c) {
    t = static_cast<float>(10.0 / v[c - 1] + t);
    EXPECT_EQ(g.time[g.index(c, 1)], static_cast<float>(t / 3600.0)) << c;
    EXPECT_EQ(g.velocity[g.index(c, 1)], static_cast<float>(v[c - 1])) << c;
  }
}

// The linear computation against the sweeps on drainage trees over fractal relief and on
// random direction grids (loops, paths off the grid, NODATA, pits, D-infinity angles), with
// outlets in every quarter and grids of one row or one column.
TEST(RoutingTimes, LinearComputationMatchesTheSweeps) {
  const RoutingParams p{300.0f, 20.0f, 1.5f, 0.05f, 0.3f};
  int cases = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    for (auto [nc, nr] : {std::pair<int, int>{37, 29}, {64, 48}, {1, 23}, {23, 1}}) {
      const FlowGridPair f = synthetic_drainage(nc, nr, seed, seed % 2 == 0, ND);
      const Both b = compute_both(grids_from(nc, nr, f.direction, f.area, 25.0f), p);
      expect_same(b);
      ++cases;
    }
  }
  std::mt19937 rng(11);
  const float choices[] = {0, 45, 90, 135, 180, 225, 270, 315, OUTLET_MARK, ND, 10.5f, 350.0f, 4.0f};
  for (int k = 0; k < 60; ++k) {
    const int nc = 1 + static_cast<int>(rng() % 30), nr = 1 + static_cast<int>(rng() % 30);
    std::vector<float> dir(nc * nr), area(nc * nr);
    for (auto& d : dir) d = (rng() % 4 == 0) ? choices[rng() % std::size(choices)] : choices[rng() % 8];
    for (auto& a : area) a = (rng() % 10 == 0) ? ND : static_cast<float>(1 + rng() % 500);
    area[rng() % area.size()] = 1000.0f;
    const Both b = compute_both(grids_from(nc, nr, dir, area, 30.0f), p);
    expect_same(b);
    ++cases;
  }
  EXPECT_EQ(cases, 84);
}

// A serpentine path over the whole grid: every row turn runs against the sweep.
RoutingGrids meander(int nc, int nr) {
  std::vector<float> dir(nc * nr), area(nc * nr);
  // The path starts at (9,8), runs west along row 8, north, east along row 7, ... and ends at
  // the outlet (9,1); odd rows drain east, even rows west, and each row's end drains north.
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c) {
      const bool eastward = (r % 2) == 1;
      float d = eastward ? 0.0f : 180.0f;
      if (eastward && c == nc) d = 90.0f;   // up at the east end
      if (!eastward && c == 1) d = 90.0f;   // up at the west end
      dir[(r - 1) * nc + (c - 1)] = d;
    }
  // Position along the path gives the area (the outlet, at the path's end, the largest).
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c) {
      const int from_south = nr - r;
      const int along = (r % 2) == 1 ? c : nc + 1 - c;
      area[(r - 1) * nc + (c - 1)] = static_cast<float>(from_south * nc + along);
    }
  return grids_from(nc, nr, dir, area);
}

TEST(RoutingTimes, MeanderingDrainageNeedsManyPassesAndStaysEqual) {
  const int nc = 9, nr = 8;
  const Both b = compute_both(meander(nc, nr), kSlow);
  expect_same(b);
  EXPECT_GT(b.fast_totals.size(), 3u);
  EXPECT_EQ(b.fast_totals.back(), nc * nr);
}

TEST(RoutingTimes, EachPassIsReportedWhenItEnds) {
  // Each report comes when exactly the cells of the passes so far have their times: while the
  // work runs, not after it.
  RoutingGrids g = meander(9, 8);
  const auto outlet = find_outlet(g);
  ASSERT_TRUE(outlet);
  prepare_routing_grids(g, *outlet);
  std::vector<std::int64_t> reported, computed;
  const PassTotals totals = compute_routing_times(g, kSlow, *outlet, [&](std::int64_t pass, std::int64_t total) {
    EXPECT_EQ(pass, static_cast<std::int64_t>(reported.size()) + 1);
    reported.push_back(total);
    computed.push_back(std::count_if(g.time.begin(), g.time.end(), [](float t) { return t >= 0.0f; }));
  });
  EXPECT_EQ(reported, totals);
  EXPECT_EQ(computed, totals);
  EXPECT_GT(totals.size(), 3u);
}

TEST(RoutingTimes, NodataValuesThatCollideWithTheMarks) {
  // NODATA equal to OUTLET_MARK, to PENDING_TIME, or positive: the sweeps' value tests decide.
  for (float nodata : {-100.0f, -10.0f, 0.0f, 2.0f}) {
    const std::vector<float> dir = {0, 0, nodata, 0, 0, 270, 0, 0, 90, 180, nodata, 0};
    const std::vector<float> area = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, nodata, 9};
    const Both b = compute_both(grids_from(4, 3, dir, area, 10.0f, nodata), kSlow);
    expect_same(b);
  }
}

TEST(RoutingParams, RefusedParametersAreNamed) {
  const RoutingParams good{1000000.0f, 40.0f, 2.0f, 0.03f, 0.07f};
  EXPECT_EQ(routing_parameter_error(good), "");
  struct Case {
    float RoutingParams::*field;
    float value;
    const char* named;
  };
  const Case cases[] = {
      {&RoutingParams::upper_threshold_area, 0.0f, "Upper treshold area (cells) must be greater than 0"},
      {&RoutingParams::channel_base_velocity, 0.0f, "Channel base velocity (m/s) must be greater than 0"},
      {&RoutingParams::channel_base_velocity, -2.0f, "Channel base velocity (m/s) must be greater than 0, not -2"},
      {&RoutingParams::slope_velocity, -0.5f, "Slope velocity (m/s) must be greater than 0"},
      {&RoutingParams::slope_velocity, kNaN, "Slope velocity (m/s) is not a finite number"},
      {&RoutingParams::speed_exponent, std::numeric_limits<float>::infinity(), "Speed Function exponent is not a finite"},
      {&RoutingParams::lower_threshold_area, kNaN, "Lower treshold area (cells) is not a finite number"},
  };
  for (const Case& c : cases) {
    RoutingParams p = good;
    p.*c.field = c.value;
    const std::string e = routing_parameter_error(p);
    EXPECT_NE(e.find(c.named), std::string::npos) << e;
  }
  // Equal thresholds and a zero or negative exponent are sound.
  RoutingParams p = good;
  p.lower_threshold_area = p.upper_threshold_area;
  p.speed_exponent = -0.2f;
  EXPECT_EQ(routing_parameter_error(p), "");
  EXPECT_EQ(routing_parameter_warning(p), "");
  // The law holds for an upper threshold below the lower one and for a lower threshold at or
  // below 0: accepted, the first with a warning.
  for (float lower : {0.0f, -5.0f, 2000000.0f}) {
    p = good;
    p.lower_threshold_area = lower;
    EXPECT_EQ(routing_parameter_error(p), "") << lower;
    EXPECT_EQ(routing_parameter_warning(p).empty(), lower < p.upper_threshold_area) << lower;
  }
  p.upper_threshold_area = 30.0f;
  p.lower_threshold_area = 40.0f;
  EXPECT_EQ(routing_parameter_warning(p),
            " Warning: Upper treshold area (cells) 30 is below Lower treshold area (cells) 40: larger areas take"
            " the large-channel law, the others the slope velocity");
}

}  // namespace
}  // namespace hs::travel_time
