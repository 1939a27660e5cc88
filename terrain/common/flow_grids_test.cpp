#include "terrain/common/flow_grids.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hs::terrain {
namespace {

TEST(NeighbourOrder, StepsAndAnglesRunCounterClockwiseFromNorthEast) {
  for (int k = 1; k <= 8; ++k) {
    const Neighbour& nb = kNeighbourOrder[k - 1];
    EXPECT_EQ(nb.d8_angle, std::fmod(k * 45.0, 360.0)) << k;
    // The angle points the way the steps go (rows count from the north).
    const double rad = nb.d8_angle * std::numbers::pi / 180.0;
    EXPECT_EQ(nb.dcol, static_cast<int>(std::lround(std::cos(rad) * 1.4))) << k;
    EXPECT_EQ(-nb.drow, static_cast<int>(std::lround(std::sin(rad) * 1.4))) << k;
    EXPECT_EQ(step_sum(k), std::abs(nb.drow) + std::abs(nb.dcol)) << k;
  }
  EXPECT_EQ(neighbour_offset(1, 10), -10 + 1);
  EXPECT_EQ(neighbour_offset(6, 10), 10);
}

TEST(InflowWeight, WindowEdgesAndMiddle) {
  struct Case {
    int k;
    float p;
    double weight;
  };
  const double p449 = static_cast<double>(44.9f) + 360.0;
  const Case cases[] = {
      {4, 0.0f, 1.0},                       // west neighbour pointing east
      {4, 44.9f, (405.0 - p449) / 45.0},    // still in the window seen as 404.9
      {4, 45.0f, 0.0},                      // points at the centre's north-east neighbour
      {4, 315.0f, 0.0},                     // window edge, strict
      {2, 270.0f, 1.0},                     // north neighbour pointing south
      {2, 225.0f, 0.0},
      {2, 315.0f, 0.0},
      {2, 250.0f, 25.0 / 45.0},             // D infinity split
      {2, 290.0f, 25.0 / 45.0},
      {8, 180.0f, 1.0},
      {5, 45.0f, 1.0},                      // south-west neighbour pointing north-east
      {5, 359.9f, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(inflow_weight(c.k, c.p), c.weight) << c.k << " " << c.p;
}

TEST(InflowWeight, EveryD8DirectionTowardTheCentreHasWeightOneAndOthersZero) {
  for (int k = 1; k <= 8; ++k) {
    const double back = std::fmod(kNeighbourOrder[k - 1].d8_angle + 180.0, 360.0);
    for (int a = 0; a < 8; ++a) {
      const float p = static_cast<float>(a * 45);
      EXPECT_EQ(inflow_weight(k, p), p == back ? 1.0 : 0.0) << k << " " << p;
    }
    EXPECT_EQ(inflow_weight(k, OUTLET_MARK), 0.0);
    EXPECT_EQ(inflow_weight(k, -9999.0f), 0.0);
  }
}

TEST(ScanOrder, FromTheLastPit) {
  // No pit: from the southern row northwards, each row west to east.
  ScanOrder s = choose_scan_order(LastPit{}, 7, 5);
  EXPECT_EQ(s.row_first, 5);
  EXPECT_EQ(s.row_last, 1);
  EXPECT_EQ(s.row_step, -1);
  EXPECT_EQ(s.col_first, 1);
  EXPECT_EQ(s.col_last, 7);
  EXPECT_EQ(s.col_step, 1);

  // Integer halves: with 5 rows the south half is rows 3..5, with 5 columns the west half column 1.
  EXPECT_TRUE(make_last_pit(4, 3, 0.0f, 5, 5).south);
  EXPECT_FALSE(make_last_pit(4, 2, 0.0f, 5, 5).south);
  EXPECT_TRUE(make_last_pit(1, 1, 0.0f, 5, 5).west);
  EXPECT_FALSE(make_last_pit(2, 1, 0.0f, 5, 5).west);
  EXPECT_TRUE(make_last_pit(1, 1, 0.0f, 1, 1).south);   // one row: any pit is south
  EXPECT_FALSE(make_last_pit(1, 1, 0.0f, 1, 1).west);   // one column: never west

  s = choose_scan_order(make_last_pit(1, 5, 0.0f, 7, 5), 7, 5);  // pit in the south-west
  EXPECT_EQ(s.row_first, 1);
  EXPECT_EQ(s.col_first, 7);
  EXPECT_EQ(s.col_step, -1);
  EXPECT_EQ(s.position(7, 1), 0);
  EXPECT_EQ(s.position(1, 5), 34);
  ScanOrder r = s.reversed();  // starts next to the pit
  EXPECT_EQ(r.position(1, 5), 0);
  EXPECT_EQ(r.position(7, 1), 34);
  EXPECT_EQ(r.rows(), 5);
  EXPECT_EQ(r.cols(), 7);
}

}  // namespace
}  // namespace hs::terrain
