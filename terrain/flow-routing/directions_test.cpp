#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <cmath>
#include <numbers>
#include <random>

#include "framework/test_support.hpp"
#include "terrain/flow-routing/test_grids.hpp"

namespace hs::flow_routing {
namespace {

using test::at;
using test::grid_of;
using test::ND;

float d8_centre(const std::vector<float>& rows3x3, bool blue = false, float weight = 0.0f,
                std::vector<std::pair<int, int>> marked = {}) {
  FlowWork w = grid_of(3, 3, rows3x3, 1.0f, blue);
  w.blue_line_weight = weight;
  for (auto [c, r] : marked) w.blue[w.index(c, r)] = CELL_MARK;
  ScriptedConsole con;
  compute_d8_directions(w, con, nullptr);
  return at(w, w.direction, 2, 2);
}

TEST(D8Classic, SteepestDropPerStepThenFirstLevelNeighbour) {
  struct Case {
    const char* what;
    std::vector<float> z;
    float direction;
  };
  const Case cases[] = {
      {"lower beats level", {5, 4, 9, 9, 5, 9, 9, 9, 9}, 90.0f},
      {"only level: first in order", {9, 5, 5, 9, 5, 5, 9, 9, 9}, 45.0f},
      {"only level, north-east missing", {9, 5, 9, 5, 5, 9, 9, 9, 9}, 90.0f},
      {"diagonal 1.5 beats cardinal 1", {9, 9, 8.5f, 9, 10, 9, 9, 9, 9}, 45.0f},
      {"cardinal 1 beats diagonal 1.4", {9.5f, 9.5f, 8.6f, 9.5f, 10, 9, 9.5f, 9.5f, 9.5f}, 0.0f},
      {"first of equal drops", {9, 9, 9, 9, 10, 9, 9, 9, 9}, 90.0f},
      {"all higher", {9, 9, 9, 9, 5, 9, 9, 9, 9}, OUTLET_MARK},
      {"all NODATA", {ND, ND, ND, ND, 5, ND, ND, ND, ND}, OUTLET_MARK},
      {"NODATA never chosen", {ND, 9, 9, 9, 5, 9, 9, 9, 9}, OUTLET_MARK},
  };
  for (const Case& c : cases) EXPECT_EQ(d8_centre(c.z), c.direction) << c.what;
}

TEST(D8Classic, LevelCellsPointAtEachOtherAndTheReportShowsNoPit) {
  FlowWork w = grid_of(2, 1, {5, 5});
  ScriptedConsole con;
  compute_d8_directions(w, con, nullptr);
  EXPECT_EQ(at(w, w.direction, 1, 1), 0.0f);
  EXPECT_EQ(at(w, w.direction, 2, 1), 180.0f);
  EXPECT_EQ(con.lines(kParameterWindow), std::vector<std::string>{" D8a - Final Cross Section cre_    0    0      0.00"});
}

TEST(D8Classic, BlueLineNeighbourCountsLowerOnlyWhenItIsLower) {
  // North neighbour 0.5 lower and marked, weight 100; east neighbour 2.0 lower.
  EXPECT_EQ(d8_centre({9, 9.5f, 9, 9, 10, 8, 9, 9, 9}, true, 100.0f, {{2, 1}}), 90.0f);
  EXPECT_EQ(d8_centre({9, 9.5f, 9, 9, 10, 8, 9, 9, 9}, true, 100.0f, {}), 0.0f);
  // A marked neighbour 0.5 higher is not lowered.
  EXPECT_EQ(d8_centre({11, 10.5f, 11, 11, 10, 8, 11, 11, 11}, true, 100.0f, {{2, 1}}), 0.0f);
}

TEST(D8Classic, CellsizeDoesNotChangeTheDirections) {
  const std::vector<float> z = test::rough_surface(23, 17, 7);
  FlowWork a = grid_of(23, 17, z, 1.0f), b = grid_of(23, 17, z, 2.0f);
  ScriptedConsole con;
  compute_d8_directions(a, con, nullptr);
  compute_d8_directions(b, con, nullptr);
  EXPECT_EQ(a.direction, b.direction);
}

TEST(D8Classic, LastPitIsTheLastOutletInRowOrderAndTheFileHoldsTheGrid) {
  FlowWork w = grid_of(4, 3, {1, 5, 5, 5,  //
                              5, 5, 5, 5,  //
                              5, 5, 2.5f, ND});
  ScriptedConsole con;
  const hs::testing::TempDir tmp;
  const std::string path = tmp.path("d8_direction.grd");
  {
    GridWriter out(path);
    compute_d8_directions(w, con, &out);
  }
  EXPECT_EQ(w.last_pit.col, 3);
  EXPECT_EQ(w.last_pit.row, 3);
  EXPECT_TRUE(w.last_pit.south);
  EXPECT_FALSE(w.last_pit.west);
  EXPECT_EQ(con.lines(kParameterWindow), std::vector<std::string>{" D8a - Final Cross Section cre_    3    3      2.50"});
  EXPECT_EQ(con.lines(kMainWindow), (std::vector<std::string>{
                                        "          0 row     -> Flow Direction D8 Classic ...", "+         3"}));
  GridHeader h = test::header_of(4, 3);
  EXPECT_EQ(read_grid(path, h), unbordered(w, w.direction));
  EXPECT_EQ(at(w, w.direction, 4, 3), ND);
  EXPECT_EQ(at(w, w.direction, 1, 1), OUTLET_MARK);
}

TEST(Facets, WorkedCasesOfOneFacet) {
  // Centre 10, east corner 9, north-east corner 9: straight east with the slope s1.
  FacetFlow f = facet_flow(1, 10.0f, 9.0f, 9.0f, 1.0f, true);
  EXPECT_EQ(f.angle, 0.0);
  EXPECT_EQ(f.slope, 100.0);
  // Centre level with the east corner, north-east corner 1 lower: the direction falls
  // outside the facet and is clamped to its first edge, with that edge's slope 0.
  f = facet_flow(1, 10.0f, 10.0f, 9.0f, 1.0f, true);
  EXPECT_EQ(f.angle, 0.0);
  EXPECT_EQ(f.slope, 0.0);
  // Beyond the second edge: clamped to the diagonal, slope along it with the 32-bit sqrt(2).
  f = facet_flow(1, 10.0f, 9.9f, 8.0f, 1.0f, true);
  EXPECT_EQ(f.angle, 45.0);
  EXPECT_EQ(f.slope, 2.0 * 100.0 / static_cast<double>(1.4142135f));
}

TEST(Facets, D8FacetsSnapsToTheNearerEdge) {
  auto angle_at = [](double degrees, bool continuous) {
    // Facet 1 with s1 = 100 and s2 = -100 tan(a): direction a from east.
    const float e2 = static_cast<float>(9.0 - std::tan(degrees * std::numbers::pi / 180.0));
    return facet_flow(1, 10.0f, 9.0f, e2, 1.0f, continuous).angle;
  };
  EXPECT_NEAR(angle_at(22.4, true), 22.4, 1e-5);
  EXPECT_EQ(angle_at(22.4, false), 0.0);
  EXPECT_EQ(angle_at(22.6, false), 45.0);
  EXPECT_EQ(angle_at(44.0, false), 45.0);
}

TEST(Facets, TiltedPlanes) {
  // Elevation falls by gx per cell eastward and gy per cell northward: the steepest descent
  // points at atan2(gy, gx).
  struct Case {
    double gx, gy;
    float d8_classic, d8_facets;
  };
  const Case cases[] = {
      {1.0, 0.0, 0.0f, 0.0f},      {1.0, 0.5, 45.0f, 45.0f},    {-1.0, 0.3, 180.0f, 180.0f},
      {0.2, -1.0, 270.0f, 270.0f}, {-0.5, -1.0, 225.0f, 225.0f}, {0.0, 1.0, 90.0f, 90.0f},
  };
  for (const Case& c : cases) {
    const int n = 7;
    std::vector<float> z;
    for (int r = 1; r <= n; ++r)
      for (int col = 1; col <= n; ++col) z.push_back(static_cast<float>(100.0 - c.gx * col + c.gy * r));
    double expected = std::atan2(c.gy, c.gx) * 180.0 / std::numbers::pi;
    if (expected < 0) expected += 360.0;
    ScriptedConsole con;
    FlowWork d8 = grid_of(n, n, z, 10.0f), facets = grid_of(n, n, z, 10.0f), dinf = grid_of(n, n, z, 10.0f);
    compute_d8_directions(d8, con, nullptr);
    compute_facet_directions(facets, false, con, nullptr);
    compute_facet_directions(dinf, true, con, nullptr);
    for (int r = 2; r < n; ++r)
      for (int col = 2; col < n; ++col) {
        EXPECT_EQ(at(d8, d8.direction, col, r), c.d8_classic) << c.gx << "," << c.gy;
        EXPECT_EQ(at(facets, facets.direction, col, r), c.d8_facets) << c.gx << "," << c.gy;
        EXPECT_NEAR(at(dinf, dinf.direction, col, r), expected, 2e-3) << c.gx << "," << c.gy;
      }
  }
}

TEST(Facets, EqualSlopesGoToTheLowerFacetAndMissingCornersBlockAFacet) {
  ScriptedConsole con;
  // Every neighbour 1 lower: all facets have the slope 100; facet 1 (east) wins.
  FlowWork w = grid_of(3, 3, {9, 9, 9, 9, 10, 9, 9, 9, 9});
  compute_facet_directions(w, true, con, nullptr);
  EXPECT_EQ(at(w, w.direction, 2, 2), 0.0f);
  // Without the east neighbour facets 1 and 8 are out; facet 2 gives north.
  w = grid_of(3, 3, {9, 9, 9, 9, 10, ND, 9, 9, 9});
  compute_facet_directions(w, true, con, nullptr);
  EXPECT_EQ(at(w, w.direction, 2, 2), 90.0f);
  // A lone cell has no facet: OUTLET_MARK, reported as the pit.
  w = grid_of(3, 3, {ND, ND, ND, ND, 7, ND, ND, ND, ND});
  ScriptedConsole lone;
  compute_facet_directions(w, true, lone, nullptr);
  EXPECT_EQ(at(w, w.direction, 2, 2), OUTLET_MARK);
  EXPECT_EQ(lone.lines(kParameterWindow), std::vector<std::string>{" din - Final Cross Section cre_    2    2      7.00"});
  EXPECT_EQ(lone.lines(kMainWindow)[0], "          0 row     -> Flow Direction D Infinite ...");
}

}  // namespace
}  // namespace hs::flow_routing

namespace hs::flow_routing {
namespace {

// The pass decides most clamps without an arc tangent; it must choose what the facet-by-facet
// computation chooses, also where tangents are exactly 0 or -1 and slopes tie.
TEST(Facets, PassAgreesWithTheFacetByFacetComputation) {
  static constexpr int kE1[8] = {8, 2, 2, 4, 4, 6, 6, 8}, kE2[8] = {1, 1, 3, 3, 5, 5, 7, 7};
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    for (bool continuous : {false, true}) {
      const std::int64_t nc = 40, nr = 30;
      std::vector<float> z = test::rough_surface(nc, nr, seed, seed == 3 ? 2 : 5);
      if (seed == 2)
        for (std::size_t i = 0; i < z.size(); i += 7) z[i] = ND;
      FlowWork w = grid_of(nc, nr, z, 5.0f);
      ScriptedConsole con;
      compute_facet_directions(w, continuous, con, nullptr);
      for (std::int64_t r = 1; r <= nr; ++r)
        for (std::int64_t c = 1; c <= nc; ++c) {
          const std::int64_t i = w.index(c, r);
          const float zc = w.elevation[i];
          if (zc == ND) continue;
          float e[8];
          for (int k = 1; k <= 8; ++k) e[k - 1] = w.elevation[i + terrain::neighbour_offset(k, w.stride())];
          double best = -INFINITY, angle = 0.0;
          for (int k = 1; k <= 8; ++k) {
            const float e1 = e[kE1[k - 1] - 1], e2 = e[kE2[k - 1] - 1];
            const FacetFlow f = e1 == ND || e2 == ND ? FacetFlow{-1.0e9, 0.0} : facet_flow(k, zc, e1, e2, 5.0f, continuous);
            if (f.slope > best) best = f.slope, angle = f.angle;
          }
          const float expected = best < 0.0 ? OUTLET_MARK : static_cast<float>(angle);
          ASSERT_EQ(w.direction[i], expected) << seed << " " << continuous << " at " << c << "," << r;
        }
    }
  }
}

// The direction a literal choice over the eight candidates gives cell i: every neighbour (D8
// classic) or every facet worked out in full, the first of the largest slope.
float literal_direction(const FlowWork& w, std::int64_t i, Algorithm a) {
  static constexpr int kE1[8] = {8, 2, 2, 4, 4, 6, 6, 8}, kE2[8] = {1, 1, 3, 3, 5, 5, 7, 7};
  const float zc = w.elevation[i];
  if (zc == ND) return ND;
  float e[8];
  for (int k = 1; k <= 8; ++k) {
    const std::int64_t j = i + terrain::neighbour_offset(k, w.stride());
    e[k - 1] = w.elevation[j];
    if (w.blue_named && w.blue[j] == CELL_MARK && e[k - 1] != ND && e[k - 1] < zc) e[k - 1] -= w.blue_line_weight;
  }
  double best = -INFINITY, angle = 0.0;
  for (int k = 1; k <= 8; ++k) {
    FacetFlow f{-1.0e9, 0.0};
    if (a == kD8Classic) {
      if (e[k - 1] != ND)
        f = {static_cast<double>(zc - e[k - 1]) / std::sqrt(static_cast<double>(terrain::step_sum(k))),
             terrain::kNeighbourOrder[k - 1].d8_angle};
    } else {
      const float e1 = e[kE1[k - 1] - 1], e2 = e[kE2[k - 1] - 1];
      if (e1 != ND && e2 != ND) f = facet_flow(k, zc, e1, e2, w.cellsize, a == kDInfinity);
    }
    if (f.slope > best) best = f.slope, angle = f.angle;
  }
  return best < 0.0 ? OUTLET_MARK : static_cast<float>(angle);
}

// Runs every direction pass on w and compares each cell with the literal choice.
void expect_literal_choices(FlowWork& w, const std::string& what) {
  for (Algorithm a : {kD8Classic, kD8Facets, kDInfinity}) {
    ScriptedConsole con;
    if (a == kD8Classic) compute_d8_directions(w, con, nullptr);
    else compute_facet_directions(w, a == kDInfinity, con, nullptr);
    for (std::int64_t r = 1; r <= w.nrows; ++r)
      for (std::int64_t c = 1; c <= w.ncols; ++c) {
        const std::int64_t i = w.index(c, r);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(w.direction[i]), std::bit_cast<std::uint32_t>(literal_direction(w, i, a)))
            << what << " algorithm " << a << " at " << c << "," << r << ": " << w.direction[i];
      }
  }
}

// Random reliefs: continuous values (no ties), values on a coarse ladder (ties and level
// corners everywhere), NODATA holes, blue lines, cellsizes far from 1. The directions of both
// passes must be those of a literal choice over the eight candidates.
TEST(Directions, BothPassesAgreeWithTheLiteralChoiceOnRandomReliefs) {
  std::mt19937 rng(20261214);
  const float cellsizes[] = {1.0f, 0.7f, 30.0f, 1.0e-3f, 2.5e4f};
  for (int round = 0; round < 60; ++round) {
    const std::int64_t nc = 3 + rng() % 22, nr = 3 + rng() % 15;
    const float cs = cellsizes[round % 5];
    const int ladder = round % 3;  // 0: continuous values, 1: whole numbers 0..3, 2: halves 0..3.5
    std::vector<float> z(static_cast<std::size_t>(nc * nr));
    for (float& v : z) {
      const float u = std::uniform_real_distribution<float>(0.0f, 4.0f)(rng);
      v = ladder == 0 ? u * 1000.0f : ladder == 1 ? std::floor(u) : std::floor(u * 2.0f) * 0.5f;
      if (rng() % 20 == 0) v = ND;
    }
    const bool blue = round % 4 == 3;
    FlowWork w = grid_of(nc, nr, z, cs, blue);
    w.blue_line_weight = blue ? 1.5f : 0.0f;
    if (blue)
      for (std::int64_t i = 0; i < w.size(); ++i)
        if (rng() % 3 == 0) w.blue[i] = CELL_MARK;
    expect_literal_choices(w, "round " + std::to_string(round));
  }
}

// Reliefs built around the values where a facet's direction meets an edge: a centre level with
// the cardinal corner and a diagonal corner at -c0 (cellsize * 0.0001 / 100, where the tangent
// that divides by 0.0001 is -1), sloping facets with d2 at -d1 or near 0, a hair either side,
// level and near-level cells, infinities and NaN among them. The passes decide most facets
// from the differences and must still choose as the literal choice does.
TEST(Directions, PassesAgreeWithTheLiteralChoiceNearTheEdgesOfTheFacets) {
  std::mt19937 rng(1214);
  const float cellsizes[] = {1.0f, 1.0e4f, 30.0f, 1.0e-3f, 7.0f};
  for (int round = 0; round < 300; ++round) {
    const std::int64_t nc = 2 + rng() % 7, nr = 2 + rng() % 6;
    const float cs = cellsizes[round % 5];
    const double c0 = static_cast<double>(cs) * static_cast<double>(0.0001f) / 100.0;
    // Near 0 a 32-bit value resolves the hair; far from it, rounding scatters the differences.
    const float base = round % 3 == 0 ? 0.0f : std::uniform_real_distribution<float>(-50.0f, 500.0f)(rng);
    std::vector<float> z(static_cast<std::size_t>(nc * nr));
    for (float& v : z) {
      const double step = rng() % 2 ? c0 : std::uniform_real_distribution<double>(1e-4, 3.0)(rng);
      const double hair = std::array{0.0, 1e-9, -1e-9, 3e-8, -3e-8, 1e-5}[rng() % 6];
      switch (rng() % 8) {
        case 0: v = base; break;
        case 1: v = static_cast<float>(base - step * (1.0 + hair)); break;
        case 2: v = static_cast<float>(base + step * (1.0 + hair)); break;
        case 3: v = static_cast<float>(base - 2.0 * step * (1.0 + hair)); break;
        case 4: v = std::nextafter(base, rng() % 2 ? INFINITY : -INFINITY); break;
        case 5: v = static_cast<float>(base - step * hair); break;
        case 6: v = rng() % 4 ? base : ND; break;
        default: v = rng() % 8 ? static_cast<float>(base + step) : std::array{INFINITY, -INFINITY, NAN}[rng() % 3]; break;
      }
    }
    FlowWork w = grid_of(nc, nr, z, cs);
    expect_literal_choices(w, "round " + std::to_string(round));
  }
}

TEST(ArcTangent, WithinOneUlpAndExactAtTheEnds) {
  EXPECT_EQ(arc_tangent(0.0), 0.0);
  EXPECT_TRUE(std::signbit(arc_tangent(-0.0)));
  EXPECT_EQ(arc_tangent(INFINITY), std::numbers::pi / 2);
  EXPECT_EQ(arc_tangent(-1e300), -std::numbers::pi / 2);
  EXPECT_EQ(arc_tangent(1.0), std::numbers::pi / 4);
  EXPECT_TRUE(std::isnan(arc_tangent(NAN)));
  for (double x = -50.0; x < 50.0; x += 0.0137) {
    const double a = arc_tangent(x), b = std::atan(x);
    EXPECT_LE(std::fabs(a - b), std::fabs(std::nextafter(b, 0.0) - b) * 1.0) << x;
  }
}

}  // namespace
}  // namespace hs::flow_routing
