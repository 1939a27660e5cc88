#include <gtest/gtest.h>

#include <cmath>

#include "framework/fields.hpp"
#include "framework/test_support.hpp"
#include "terrain/flow-routing/test_grids.hpp"

namespace hs::flow_routing {
namespace {

using test::ND;

GridHeader small_header() {
  GridHeader h = test::header_of(2, 2, 5.0f);
  h.xllcorner = 0.0f;
  h.yllcorner = -5.0f;
  return h;
}

// Every sample of the segment, the literal way.
std::vector<CellHit> all_samples(const GridHeader& h, double x1, double y1, double x2, double y2) {
  std::vector<CellHit> hits;
  const double dx = x2 - x1, dy = y2 - y1;
  const long long n = std::llround(std::max(std::fabs(dx), std::fabs(dy)) / (0.5 * h.cellsize));
  const double d = static_cast<double>(std::max(n, 1LL));
  for (long long s = 0; s <= n; ++s) {
    const double x = x1 + s * dx / d, y = y1 + s * dy / d;
    const long long col = static_cast<long long>((x - h.xllcorner) / h.cellsize + static_cast<double>(0.9999f));
    const long long r = static_cast<long long>((y - h.yllcorner) / h.cellsize + static_cast<double>(0.9999f));
    const long long row = h.nrows - r + 1;
    if (row >= 1 && row <= h.nrows && col >= 1 && col <= h.ncols) hits.push_back({col, row});
  }
  return hits;
}

TEST(BlueLines, SegmentSamplesHalfACellApartWithBothEnds) {
  // Samples at x = 0, 2.5, 5, 7.5, 10 fall in columns 0 (outside), 1, 1, 2, 2 of row 2.
  EXPECT_EQ(segment_cells(small_header(), 0, 0, 10, 0), (std::vector<CellHit>{{1, 2}, {1, 2}, {2, 2}, {2, 2}}));
  // Shorter than a quarter cell: only the first point.
  EXPECT_EQ(segment_cells(small_header(), 6, 1, 6.5, 1), (std::vector<CellHit>{{2, 1}}));
  // A point within 0.0001 cellsize east of a boundary still belongs to the western cell.
  EXPECT_EQ(segment_cells(small_header(), 5.0004, 1, 5.0004, 1), (std::vector<CellHit>{{1, 1}}));
  EXPECT_EQ(segment_cells(small_header(), 5.0006, 1, 5.0006, 1), (std::vector<CellHit>{{2, 1}}));
}

TEST(BlueLines, VertexFarOutsideTheGridIsClippedToTheSameCells) {
  GridHeader h = test::header_of(40, 30, 10.0f);
  h.xllcorner = 1000.0f;
  h.yllcorner = 2000.0f;
  struct Seg {
    double x1, y1, x2, y2;
  };
  const Seg segs[] = {
      {1005, 2005, 1395, 2295},            // inside
      {-4.0e6, 2150, 1200, 2170},          // far west, 800,000 samples
      {1200, 2150, 1250, -3.0e6},          // far south
      {-1998800, -997850, 2001200, 1002150},  // diagonal through the grid
      {-5.0e6, 2100, -4.0e6, 2100},        // entirely outside
  };
  for (const Seg& s : segs) EXPECT_EQ(segment_cells(h, s.x1, s.y1, s.x2, s.y2), all_samples(h, s.x1, s.y1, s.x2, s.y2));
  // Vertices so far out that counting the samples would overflow: the line still crosses the grid.
  const std::vector<CellHit> hits = segment_cells(h, -1.0e30, 2155, 1.0e30, 2155);
  ASSERT_FALSE(hits.empty());
  for (const CellHit& c : hits) EXPECT_EQ(c.row, 15);
  EXPECT_EQ(hits.front().col, 1);
  EXPECT_EQ(hits.back().col, 40);
}

std::string write_vec(const hs::testing::TempDir& tmp, const std::string& name, const std::string& text) {
  const std::string path = tmp.path(name);
  hs::testing::write_text(path, text);
  return path;
}

TEST(BlueLines, ElementsAreNotJoinedAndTheFirstPitIsMarked) {
  const hs::testing::TempDir tmp;
  // 4 x 3 cells of 10 m from (0, 0); a pit at column 2, row 3.
  FlowWork w = test::grid_of(4, 3, {5, 5, 5, 5,  //
                                    5, 5, 5, 5,  //
                                    5, 1, 5, 5},
                             10.0f, true);
  const std::string vec = write_vec(tmp, "blue1.vec",
                                    ";      10.00\n"
                                    "        5.00       25.00\n"
                                    "       35.00       25.00\n"  // row 1, columns 1..4
                                    ";      10.00\n"
                                    "       35.00       15.00\n"  // one point: nothing
                                    ";      12.00\r\n"
                                    "100000000.00       15.00\n"  // x of twelve characters: a break
                                    "        5.00        5.00\n"
                                    "        5.00        5.00\n");  // a segment of one sample
  ScriptedConsole con;
  rasterize_blue_lines(w, vec, con);
  std::vector<float> expected{10, 10, 10, 10,  //
                              0,  0,  0,  0,   //
                              10, 10, 0,  0};
  EXPECT_EQ(unbordered(w, w.blue), expected);
  EXPECT_EQ(con.lines(kMainWindow),
            (std::vector<std::string>{"          0 record  -> Blue Lines rastering ...", "+         5"}));
  EXPECT_EQ(con.lines(kParameterWindow), std::vector<std::string>{" ras - Final Cross Section cre_    2    3      1.00"});
}

TEST(BlueLines, CounterOverprintedAtEverySampleOfTheHundredthPoint) {
  const hs::testing::TempDir tmp;
  // Points on a 10 x 10 grid of 1 m cells: the counter is due at the 100th and 200th point
  // lines, and is then written once per sample of the segment that point ends.
  struct Case {
    const char* what;
    double last_dx;  // length of the segment that ends at point 100 (others are 0.1 m)
    std::size_t lines_at_100;
  };
  const Case cases[] = {
      {"ten cells: 20 steps of half a cell", 10.0, 21},
      {"a quarter cell: one step", 0.25, 2},
      {"shorter than a quarter cell: the first point alone", 0.2, 1},
      {"partly off the grid: every sample counts", 40.0, 81},
  };
  for (const Case& c : cases) {
    std::string text = ";       1.00\n";
    double x = 0.5;
    for (int p = 1; p <= 205; ++p) {
      text += format("(2F12.2)", {x, 5.0});
      text += "\n";
      x += p == 99 ? c.last_dx : 0.01;
    }
    FlowWork w = test::grid_of(10, 10, std::vector<float>(100, 5.0f), 1.0f, true);
    ScriptedConsole con;
    rasterize_blue_lines(w, write_vec(tmp, "blue_progress.vec", text), con);
    std::vector<std::string> expected{"          0 record  -> Blue Lines rastering ..."};
    expected.insert(expected.end(), c.lines_at_100, "+       100");
    expected.insert(expected.end(), 1, "+       200");  // 0.01 m: one sample
    expected.push_back("+       205");
    EXPECT_EQ(con.lines(kMainWindow), expected) << c.what;
  }
}

TEST(BlueLines, WithoutAPitTheReportShowsTheRingCell) {
  const hs::testing::TempDir tmp;
  FlowWork w = test::grid_of(3, 2, {5, 5, 5, 5, 5, 5}, 1.0f, true);
  ScriptedConsole con;
  rasterize_blue_lines(w, write_vec(tmp, "blue_empty.vec", ""), con);
  EXPECT_EQ(con.lines(kParameterWindow), std::vector<std::string>{" ras - Final Cross Section cre_    4    3  -9999.00"});
  for (float v : unbordered(w, w.blue)) EXPECT_EQ(v, 0.0f);
}

TEST(BlueLines, UnreadableNumberEndsTheRunNamingTheLine) {
  const hs::testing::TempDir tmp;
  FlowWork w = test::grid_of(2, 2, {1, 2, 3, 4}, 1.0f, true);
  ScriptedConsole con;
  try {
    rasterize_blue_lines(w, write_vec(tmp, "blue_bad.vec", "        1.00        1.00\n  abc\n"), con);
    FAIL();
  } catch (const Stop& s) {
    EXPECT_EQ(s.kind, StopKind::RunTime);
    EXPECT_NE(s.text.find("line 2"), std::string::npos) << s.text;
  }
}

TEST(BlueLines, BurntLineCarriesTheFlow) {
  const hs::testing::TempDir tmp;
  // A valley floor along row 2 falling west is cut by a blue line along row 3, which ends
  // at the pit: with a large weight the flow of row 3 stays on the line.
  const int n = 8;
  std::vector<float> z;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= n; ++c) z.push_back(static_cast<float>(c + (r == 2 ? 0.0 : 1.0) + (r == 4 ? 0.5 : 0.0)));
  z[(2 - 1) * n] = 0.5f;  // the pit at column 1, row 2
  FlowWork w = test::grid_of(n, 4, z, 1.0f, true);
  w.blue_line_weight = 50.0f;
  const std::string vec = write_vec(tmp, "blue_valley.vec", "        1.50        1.50\n        7.50        1.50\n");
  ScriptedConsole con;
  rasterize_blue_lines(w, vec, con);
  EXPECT_EQ(w.blue[w.index(1, 2)], CELL_MARK);  // the first pit
  compute_d8_directions(w, con, nullptr);
  for (int c = 3; c <= n; ++c) EXPECT_EQ(w.direction[w.index(c, 3)], 180.0f) << c;
}

}  // namespace
}  // namespace hs::flow_routing
