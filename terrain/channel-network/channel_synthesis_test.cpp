#include "terrain/channel-network/channel_synthesis.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "terrain/channel-network/channel_synthesis_test_reference.hpp"

namespace hs::channel_network {
namespace {

using test::ReferenceCase;
using test::run_reference;

constexpr float ND = -9999.0f;
constexpr float OM = terrain::OUTLET_MARK;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const float E = 0, NE = 45, N = 90, NW = 135, W = 180, SW = 225, S = 270, SE = 315;

// The phases of the library on a case, as the program runs them.
struct Outputs {
  bool has_outlet = false;
  std::vector<float> index, convergence, sources, network;
  std::vector<std::string> progress;
  std::int64_t marked = 0;
};

// The rows of a grid held in a vector, north to south, each time from the first row.
RowSource rows_of(const std::vector<float>& grid, std::int64_t ncols) {
  auto next = std::make_shared<std::size_t>(0);
  return [&grid, ncols, next](std::span<float> row) {
    std::copy_n(grid.begin() + static_cast<std::ptrdiff_t>(*next), ncols, row.begin());
    *next += static_cast<std::size_t>(ncols);
  };
}

// A sink that collects the rows into a vector.
RowSink into(std::vector<float>& grid) {
  return [&grid](std::span<const float> row) { grid.insert(grid.end(), row.begin(), row.end()); };
}

Outputs run_phases(const ReferenceCase& rc) {
  Outputs o;
  const LineSink sink = [&o](const std::string& l) { o.progress.push_back(l); };
  const ChannelParams p{rc.threshold, rc.factor, rc.area_exponent, rc.slope_exponent};
  const std::int64_t nc = rc.ncols;
  ChannelGrids g;
  {
    const PhaseProgress progress(sink, kHeadingIndex);
    const auto outlet = find_outlet(nc, rc.nrows, rc.nodata, rows_of(rc.area, nc));
    if (!outlet) return o;
    o.has_outlet = true;
    g = make_channel_grids(nc, rc.nrows, rc.nodata, rc.cellsize);
    load_directions(g, rows_of(rc.direction, nc));
    mark_outlet(g, *outlet);
    compute_slope_area_index(g, p, rows_of(rc.elevation, nc), rows_of(rc.area, nc), into(o.index), progress);
  }
  {
    const PhaseProgress progress(sink, kHeadingLaplacian);
    compute_convergence_index(g, rows_of(rc.elevation, nc), into(o.convergence), progress);
  }
  if (rc.sources) {
    const PhaseProgress progress(sink, kHeadingSources);
    compute_potential_sources(g, into(o.sources), progress);
  }
  if (rc.network) {
    const PhaseProgress progress(sink, kHeadingNetwork);
    o.marked = connect_channel_network(g, into(o.network), progress);
  }
  return o;
}

// Bit patterns, so that NaN and -0.0 count as they are written.
std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

ReferenceCase grid_case(std::int64_t ncols, std::int64_t nrows, std::vector<float> z, std::vector<float> area,
                        std::vector<float> dir) {
  ReferenceCase rc;
  rc.ncols = ncols;
  rc.nrows = nrows;
  rc.elevation = std::move(z);
  rc.area = std::move(area);
  rc.direction = std::move(dir);
  return rc;
}

// ---- phase 1 ------------------------------------------------------------------------------------

TEST(SlopeAreaIndex, CellByCell) {
  // One row of three cells, cellsize 10, default parameters; the cell under test is the middle
  // one (column 2) of a 3 x 3 grid whose other cells drain to the outlet at (3,3).
  struct Case {
    const char* what;
    float z_mid, dir_mid, area_mid;
    float z_target;  // elevation of the cell the middle one points at
    float expected;
  };
  const double s_diag = 1.0 / (10.0 * double(1.4142135f));
  const Case cases[] = {
      {"diagonal drop of 1", 6.0f, SE, 100.0f, 5.0f,
       static_cast<float>(double(static_cast<float>(std::sqrt(100.0 * 100.0))) * double(static_cast<float>(s_diag)))},
      {"cardinal drop of 2", 7.0f, S, 4.0f, 5.0f, static_cast<float>(20.0 * double(0.2f))},
      {"uphill slope counts by its size", 3.0f, S, 4.0f, 5.0f, static_cast<float>(20.0 * double(0.2f))},
      {"pit: no slope factor", 6.0f, OM, 9.0f, 5.0f, 30.0f},
      {"downstream without data", 6.0f, S, 4.0f, ND, ND},
      {"direction without data", 6.0f, ND, 4.0f, 5.0f, ND},
      {"area without data", 6.0f, S, ND, 5.0f, ND},
      {"elevation without data", ND, S, 4.0f, 5.0f, ND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The middle cell (2,2) points at (3,3) (SE) or (2,3) (S): put z_target on both.
    ReferenceCase rc = grid_case(3, 3, {9, 9, 9, 9, c.z_mid, 9, 9, c.z_target, c.z_target},
                                 {1, 1, 1, 1, c.area_mid, 1, 1, 2, 500}, {S, S, S, E, c.dir_mid, S, E, E, OM});
    const Outputs o = run_phases(rc);
    ASSERT_TRUE(o.has_outlet);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(o.index[4]), std::bit_cast<std::uint32_t>(c.expected))
        << o.index[4] << " vs " << c.expected;
    EXPECT_EQ(bits(o.index), bits(run_reference(rc).index));
  }
}

TEST(SlopeAreaIndex, WorkedExampleAndNoNotANumberFromMissingArea) {
  // cellsize 10, area 100 cells, drop of 1 to the diagonal downstream cell: 100 * S, about 7.07.
  ReferenceCase rc = grid_case(2, 2, {6, 9, 9, 5}, {100, 1, 1, 200}, {SE, W, N, OM});
  Outputs o = run_phases(rc);
  EXPECT_NEAR(o.index[0], 100.0 / (10.0 * std::sqrt(2.0)), 1e-5);
  // The outlet (largest area) has no slope factor: sqrt(100 * 200).
  EXPECT_EQ(o.index[3], static_cast<float>(std::sqrt(20000.0)));

  // An area without data under a non-integer exponent: NODATA, never NaN, so never a source.
  rc.area = {ND, 1, 1, 200};
  rc.area_exponent = 0.3333f;
  rc.threshold = -1e30f;
  o = run_phases(rc);
  EXPECT_EQ(o.index[0], ND);
  EXPECT_EQ(o.sources[0], ND);
}

// The outlet is the first of tied largest areas in row order; the second keeps its own slope.
TEST(SlopeAreaIndex, TiedLargestAreasTakeTheFirstInRowOrderAsOutlet) {
  ReferenceCase rc = grid_case(3, 2, {5, 6, 8, 7, 4, 8}, {1, 7, 1, 1, 7, 1}, {E, S, W, N, E, W});
  rc.threshold = 1e9f;
  const Outputs o = run_phases(rc);
  EXPECT_EQ(o.index[1], static_cast<float>(std::sqrt(700.0)));  // (2,1): the outlet
  // (2,2) points east at 8: |4 - 8| / 10 * sqrt(700).
  EXPECT_EQ(o.index[4], static_cast<float>(double(static_cast<float>(std::sqrt(700.0))) * double(0.4f)));
  // Only the outlet is a channel cell (no source).
  EXPECT_EQ(o.network, (std::vector<float>{0, 10, 0, 0, 0, 0}));
}

// ---- phase 2 ------------------------------------------------------------------------------------

TEST(ConvergenceIndex, SignOfTheLaplacian) {
  // 5 x 4: row 2 and 3 interior cells are (2..4, 2..3).
  const std::vector<float> z = {5, 5, 5, 5, 5,   //
                                5, 5, 9, 1, 5,   //
                                5, 5, 5, ND, 5,  //
                                5, 5, 5, 5, 5};
  ReferenceCase rc = grid_case(5, 4, z, std::vector<float>(20, 1.0f), std::vector<float>(20, OM));
  const Outputs o = run_phases(rc);
  const std::vector<float> want = {0, 0, 0, 0, 0,     //
                                   0, 10, -10, 0, 0,  // (2,2): 5+5+9+5 - 20 = 4 >= 0; (3,2) ridge; (4,2) NODATA south
                                   0, 10, 0, ND, 0,   // (2,3): exactly 0; (3,3) NODATA east
                                   0, 0, 0, 0, 0};
  EXPECT_EQ(o.convergence, want);
  // A Laplacian of exactly 0 (a flat) is convergent; NaN elevation keeps NODATA.
  rc.elevation = std::vector<float>(20, 7.0f);
  rc.elevation[7] = kNaN;
  const Outputs flat = run_phases(rc);
  EXPECT_EQ(flat.convergence[7], ND);
  EXPECT_EQ(flat.convergence[6], ND);  // its east neighbour is not a number
  EXPECT_EQ(flat.convergence[13], 10.0f);
}

// ---- phases 3 and 4 -------------------------------------------------------------------------------

// A 5 x 5 valley draining south along column 3 to the outlet (3,5), cellsize 1: the channel
// cells drop 1 per cell and have areas 5, 10, 15, 20, 25, so indexes sqrt(5 r); the side cells
// drop 0.5 towards the channel with area 1 (index 0.5).
ReferenceCase valley() {
  const std::vector<float> z = {13, 12.5f, 12, 12.5f, 13,  //
                                12, 11.5f, 11, 11.5f, 12,  //
                                11, 10.5f, 10, 10.5f, 11,  //
                                10, 9.5f, 9, 9.5f, 10,     //
                                9, 8.5f, 8, 8.5f, 9};
  const std::vector<float> dir = {E, E, S, W, W,  //
                                  E, E, S, W, W,  //
                                  E, E, S, W, W,  //
                                  E, E, S, W, W,  //
                                  E, E, OM, W, W};
  std::vector<float> area(25, 1.0f);
  for (int r = 0; r < 5; ++r) area[r * 5 + 2] = static_cast<float>(5 * (r + 1));
  ReferenceCase rc = grid_case(5, 5, z, area, dir);
  rc.cellsize = 1.0f;
  return rc;
}

TEST(Network, IndexExactlyAtTheThresholdIsNoSource) {
  ReferenceCase rc = valley();
  Outputs o = run_phases(rc);
  // (3,2): area 10, drop 1 per cell of 1: index sqrt(10) * 1.
  const float at = o.index[7];
  ASSERT_EQ(o.convergence[7], 10.0f);
  rc.threshold = at;
  o = run_phases(rc);
  EXPECT_EQ(o.sources[7], 0.0f);
  EXPECT_EQ(o.network[7], 0.0f) << "not a source in phase 4 either";
  rc.threshold = std::nextafter(at, -1e9f);
  o = run_phases(rc);
  EXPECT_EQ(o.sources[7], 10.0f);
  EXPECT_EQ(o.network[7], 10.0f);
  EXPECT_EQ(o.network[12], 10.0f);  // and the cells below it
  EXPECT_EQ(o.network[17], 10.0f);
  EXPECT_EQ(o.network[2], 0.0f);  // above it: (3,1) is an edge cell, convergence 0
}

// A pit of the input (OUTLET_MARK) is a potential source by its slope-free index and a channel
// cell by its mark, without starting a trace.
TEST(Network, PitIsAPotentialSourceAndAChannelCell) {
  ReferenceCase rc = valley();
  rc.direction[12] = OM;  // (3,3) a pit: the trace from above stops before it
  rc.threshold = 3.0f;    // index of (3,2) = sqrt(10) > 3
  const Outputs o = run_phases(rc);
  EXPECT_EQ(o.index[12], static_cast<float>(std::sqrt(15.0)));
  EXPECT_EQ(o.sources[12], 10.0f);
  EXPECT_EQ(o.network[12], 10.0f);
  // (3,4) below the pit is a source of its own (sqrt(20) > 3); (3,2) above it too.
  EXPECT_EQ(o.network, (std::vector<float>{0, 0, 0, 0, 0,   //
                                           0, 0, 10, 0, 0,  //
                                           0, 0, 10, 0, 0,  //
                                           0, 0, 10, 0, 0,  //
                                           0, 0, 10, 0, 0}));
  EXPECT_EQ(o.marked, 2);  // (3,2) and (3,4); the pit and the outlet are 10 by their mark
}

// Sources reached earlier are not traced again: each cell is marked once, and a trace that meets
// a marked cell stops there.
TEST(Network, TraceStopsAtAnExistingChannelAndThroughDivergentCells) {
  // Two side valleys, (2,2) and (4,2), drain diagonally into (3,3), which drains south to the
  // outlet (3,5).
  const std::vector<float> z = {30, 30, 30, 30, 30,  //
                                29, 21, 28, 21, 29,  //
                                29, 20, 19, 20, 29,  //
                                29, 29, 18, 29, 29,  //
                                29, 29, 17, 29, 29};
  const std::vector<float> dir = {S, S, S, S, S,   //
                                  E, SE, S, SW, W,  //
                                  E, E, S, W, W,   //
                                  N, NE, S, NW, N,  //
                                  N, N, OM, N, N};
  std::vector<float> area(25, 1.0f);
  area[6] = area[8] = 50.0f;  // (2,2) and (4,2)
  area[22] = 100.0f;
  ReferenceCase rc = grid_case(5, 5, z, area, dir);
  rc.cellsize = 1.0f;
  rc.threshold = 5.0f;
  const Outputs o = run_phases(rc);
  ASSERT_EQ(o.convergence[6], 10.0f);
  ASSERT_EQ(o.convergence[8], 10.0f);
  ASSERT_EQ(o.convergence[12], 10.0f);
  // (2,2) -> (3,3) -> (3,4) -> outlet; (4,2) -> (3,3): stops there.
  EXPECT_EQ(o.network, (std::vector<float>{0, 0, 0, 0, 0,    //
                                           0, 10, 0, 10, 0,  //
                                           0, 0, 10, 0, 0,   //
                                           0, 0, 10, 0, 0,   //
                                           0, 0, 10, 0, 0}));
  EXPECT_EQ(o.marked, 4);

  // Through a divergent cell: raise (3,3) into a ridge; the trace still runs through it.
  rc.elevation[12] = 25.0f;
  rc.elevation[7] = 10.0f;
  const Outputs ridge = run_phases(rc);
  EXPECT_EQ(ridge.convergence[12], -10.0f);
  EXPECT_EQ(ridge.network[12], 10.0f);
  EXPECT_EQ(ridge.network[17], 10.0f);
  EXPECT_EQ(ridge.sources[12], 0.0f);
}

// A direction without data is never decoded as east: the cell is no source and ends a trace,
// and the network leaves it NODATA.
TEST(Network, NodataDirectionEndsATraceAndIsNoSource) {
  ReferenceCase rc = valley();
  rc.direction[12] = ND;  // (3,3): ends the trace from (3,2)
  rc.direction[13] = ND;  // (4,3): read as an angle it would lead east to (5,3)
  rc.direction[8] = S;    // (4,2), a source by its area, drains into (4,3)
  rc.area[8] = 20.0f;
  rc.threshold = 3.0f;
  const Outputs o = run_phases(rc);
  EXPECT_EQ(o.sources[8], 10.0f);
  EXPECT_EQ(o.network[8], 10.0f);
  EXPECT_EQ(o.network[7], 10.0f);
  EXPECT_EQ(o.network[12], ND);
  EXPECT_EQ(o.network[13], ND);
  EXPECT_EQ(o.network[14], 0.0f);
  EXPECT_EQ(o.network[17], 10.0f);  // a source of its own
  EXPECT_EQ(o.index[12], ND);
  EXPECT_EQ(o.sources[12], ND);
  EXPECT_EQ(o.marked, 3);
}

// A grid without any source: one sweep, and only OUTLET_MARK cells are channel cells.
TEST(Network, NoSourceGivesOneSweep) {
  ReferenceCase rc = valley();
  rc.threshold = 1e6f;
  const Outputs o = run_phases(rc);
  std::vector<float> want(25, 0.0f);
  want[22] = 10.0f;
  EXPECT_EQ(o.network, want);
  const std::vector<std::string> tail(o.progress.end() - 3, o.progress.end());
  EXPECT_EQ(tail, (std::vector<std::string>{" ... Connecting network .........", "          0 row", "+         5"}));
}

TEST(Progress, EveryTenthRowAndTheLastRowPerSweep) {
  ReferenceCase rc;
  rc.ncols = 3;
  rc.nrows = 23;
  rc.elevation.assign(69, 5.0f);
  rc.area.assign(69, 1.0f);
  rc.direction.assign(69, S);
  rc.area[67] = 50.0f;
  rc.threshold = -1.0f;  // every interior flat cell is a source
  const Outputs o = run_phases(rc);
  const std::vector<std::string> one = {"+        10", "+        20", "+        23"};
  std::vector<std::string> want;
  for (const char* h : {kHeadingIndex, kHeadingLaplacian, kHeadingSources, kHeadingNetwork}) {
    want.push_back(h);
    want.push_back("          0 row");
    want.insert(want.end(), one.begin(), one.end());
  }
  want.insert(want.end(), one.begin(), one.end());  // the second sweep
  EXPECT_EQ(o.progress, want);
  EXPECT_EQ(o.progress, run_reference(rc).progress);
}

// ---- against the plain transcription ----------------------------------------------------------------

TEST(AgainstTranscription, RandomSmallGridsGiveTheSameGridsAndLines) {
  std::mt19937 rng(2026);
  for (int k = 0; k < 3000; ++k) {
    const ReferenceCase rc = test::random_case(rng);
    SCOPED_TRACE("case " + std::to_string(k));
    const test::ReferenceOutcome want = run_reference(rc);
    const Outputs got = run_phases(rc);
    ASSERT_EQ(got.has_outlet, want.has_outlet);
    if (!want.has_outlet) continue;
    ASSERT_EQ(bits(got.index), bits(want.index));
    ASSERT_EQ(bits(got.convergence), bits(want.convergence));
    ASSERT_EQ(bits(got.sources), bits(want.sources));
    ASSERT_EQ(bits(got.network), bits(want.network));
    ASSERT_EQ(got.progress, want.progress);
  }
}

// Every potential source with a direction is a channel cell.
TEST(AgainstTranscription, SourcesWithADirectionAreChannelCells) {
  std::mt19937 rng(99);
  for (int k = 0; k < 500; ++k) {
    ReferenceCase rc = test::random_case(rng);
    rc.sources = rc.network = true;
    const Outputs o = run_phases(rc);
    if (!o.has_outlet) continue;
    for (std::size_t i = 0; i < o.sources.size(); ++i) {
      if (o.sources[i] == 10.0f && rc.direction[i] != rc.nodata && o.network[i] != rc.nodata) {
        ASSERT_EQ(o.network[i], 10.0f) << k << " " << i;
      }
    }
  }
}

// The slope factor skips the power for an exponent of 1: x^1 must be x itself.
TEST(SlopeAreaIndex, PowerOfOneIsTheValueItself) {
  std::mt19937_64 rng(5);
  for (int k = 0; k < 100000; ++k) {
    const double x = std::fabs(std::bit_cast<double>(rng()));
    if (std::isnan(x)) continue;
    ASSERT_EQ(std::pow(x, 1.0), x);
  }
}

}  // namespace
}  // namespace hs::channel_network
