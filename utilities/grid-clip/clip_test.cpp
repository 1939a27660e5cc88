// The resampling, the nearest-cell search with its sort, the clip window and its report:
// small fixtures for each rule, and a literal second implementation compared to the byte on
// many random small cases and on the bundled DEM.
#include "utilities/grid-clip/clip.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "framework/fields.hpp"
#include "framework/test_support.hpp"
#include "utilities/grid-clip/clip_test_reference.hpp"

namespace hs::grid_clip {
namespace {

constexpr float ND = -9999.0f;

GridHeader geometry(std::int32_t ncols, std::int32_t nrows, float xll, float yll, float cellsize,
                    float nodata = ND) {
  GridHeader h = GridHeader::with_lsbfirst();
  h.ncols = ncols;
  h.nrows = nrows;
  h.xllcorner = xll;
  h.yllcorner = yll;
  h.cellsize = cellsize;
  h.nodata_value = nodata;
  return h;
}

// One mask cell of side 10 centred on input cell (col, row) of an input of side 10 at (0, 0).
GridHeader mask_on_cell(const GridHeader& in, int col, int row) {
  return geometry(1, 1, static_cast<float>(10 * (col - 1)), static_cast<float>(10 * (in.nrows - row)), 10.0f);
}

// The value a single selected mask cell receives, or nothing when it stays unresolved.
std::optional<float> resolve_one(const GridHeader& mask, const GridHeader& in, const std::vector<float>& values) {
  std::vector<float> grid(1, 1.0f);
  if (resample_onto_mask(mask, grid, in, values, MaskRange{}).has_value()) return std::nullopt;
  return grid[0];
}

TEST(GridClipSort, EqualDistancesComeOutAsTheExchangesLeaveThem) {
  // Equal distances are exchanged: of two equal entries the second comes first, of three the
  // exchanges bring the first back to the front.
  struct Case {
    std::vector<float> distance, value;
    float first;
  };
  const std::vector<Case> cases = {
      {{1.0f}, {7.0f}, 7.0f},
      {{2.0f, 2.0f}, {1.0f, 2.0f}, 2.0f},
      {{3.0f, 1.0f, 2.0f}, {1.0f, 2.0f, 3.0f}, 2.0f},
      {{5.0f, 5.0f, 5.0f}, {1.0f, 2.0f, 3.0f}, 1.0f},
      {{1.0f, 2.0f, 1.0f, 2.0f}, {1.0f, 2.0f, 3.0f, 4.0f}, 1.0f},
  };
  for (const Case& c : cases) {
    ClipCandidates list;
    list.n = static_cast<int>(c.distance.size());
    for (int k = 0; k < list.n; ++k) {
      list.distance[k] = c.distance[k];
      list.value[k] = c.value[k];
    }
    sort_candidates(list);
    EXPECT_EQ(list.value[0], c.first);
    for (int k = 1; k < list.n; ++k) EXPECT_LE(list.distance[k - 1], list.distance[k]);
  }
}

// Both grids of cell size 10 on multiples of 10, the mask centre on an input NODATA cell: which
// of the valid neighbours at equal distances wins.
TEST(GridClipSearch, TiesBetweenNeighboursAtEqualDistance) {
  const GridHeader in = geometry(3, 3, 0.0f, 0.0f, 10.0f);
  enum { NW, N, NE, W, E, SW, S, SE };
  const int col_of[8] = {1, 2, 3, 1, 3, 1, 2, 3}, row_of[8] = {1, 1, 1, 2, 2, 3, 3, 3};
  struct Case {
    const char* what;
    std::vector<int> valid;
    int winner;
  };
  const std::vector<Case> cases = {
      {"all eight", {NW, N, NE, W, E, SW, S, SE}, N},
      {"the four edge neighbours", {N, W, E, S}, W},
      {"north and south", {N, S}, S},
      {"north, west and east", {N, W, E}, N},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> values(9, ND);
    for (int k : c.valid) values[(row_of[k] - 1) * 3 + (col_of[k] - 1)] = static_cast<float>(100 + k);
    EXPECT_EQ(resolve_one(mask_on_cell(in, 2, 2), in, values), 100.0f + c.winner);
  }
}

TEST(GridClipSearch, FirstWindowWithACandidateDecides) {
  // Centre on input cell (10, 10) of a 19 x 19 input: the corner of window 3 lies 4.24 cells
  // away, the middle of an edge of window 4 only 4 cells; the corner wins.
  const GridHeader in = geometry(19, 19, 0.0f, 0.0f, 10.0f);
  std::vector<float> values(19 * 19, ND);
  auto at = [&](int col, int row) -> float& { return values[(row - 1) * 19 + (col - 1)]; };
  at(13, 13) = 3.0f;
  at(6, 10) = 4.0f;
  EXPECT_EQ(resolve_one(mask_on_cell(in, 10, 10), in, values), 3.0f);
  at(13, 13) = ND;
  EXPECT_EQ(resolve_one(mask_on_cell(in, 10, 10), in, values), 4.0f);
}

// INT truncates toward zero: a centre less than a cell west or south of the input maps to its
// first column or last row; the same distance east or north lies outside.
TEST(GridClipSearch, CentresJustOutsideTheInputMapByTruncation) {
  // Input 4 x 4 of side 10 at (0, 0), all NODATA but two cells. Searching from the truncated
  // cell, window 1 holds b; from the cell a floor would give, window 2 would hold the nearer c.
  const GridHeader in = geometry(4, 4, 0.0f, 0.0f, 10.0f);
  struct Case {
    const char* what;
    float x, y;
    int b_col, b_row, c_col, c_row;
  };
  const std::vector<Case> cases = {
      {"0.9 cell west", -9.0f, 25.0f, 2, 1, 1, 4},
      {"0.9 cell south", 15.0f, -9.0f, 1, 3, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> values(16, ND);
    values[(c.b_row - 1) * 4 + (c.b_col - 1)] = 1.0f;
    values[(c.c_row - 1) * 4 + (c.c_col - 1)] = 2.0f;
    // A mask cell of side 2 centred on (x, y).
    EXPECT_EQ(resolve_one(geometry(1, 1, c.x - 1.0f, c.y - 1.0f, 2.0f), in, values), 1.0f);
  }

  // 20.5 cells beyond a one-cell input: west and south still reach it in window 20, east and
  // north do not.
  const GridHeader one = geometry(1, 1, 0.0f, 0.0f, 10.0f);
  const std::vector<float> seven = {7.0f};
  struct Far {
    const char* what;
    float x, y;
    bool resolved;
  };
  for (const Far& f : std::vector<Far>{{"west", -205.0f, 5.0f, true},
                                       {"south", 5.0f, -205.0f, true},
                                       {"east", 215.0f, 5.0f, false},
                                       {"north", 5.0f, 215.0f, false}}) {
    SCOPED_TRACE(f.what);
    const std::optional<float> v = resolve_one(geometry(1, 1, f.x - 5.0f, f.y - 5.0f, 10.0f), one, seven);
    EXPECT_EQ(v.has_value(), f.resolved);
    if (f.resolved) {
      EXPECT_EQ(*v, 7.0f);
    }
  }
}

TEST(GridClipResample, MaskRangeAndNodataSelectCells) {
  // Mask NODATA 3 lies inside the range [2, 8): never selected; 2 is, 8 is not.
  const GridHeader mask = geometry(6, 1, 0.0f, 0.0f, 10.0f, 3.0f);
  const GridHeader in = geometry(6, 1, 0.0f, 0.0f, 10.0f);
  const std::vector<float> values = {11, 12, 13, 14, 15, 16};
  std::vector<float> grid = {2.0f, 8.0f, 3.0f, 7.99f, 1.99f, 5.0f};
  ASSERT_FALSE(resample_onto_mask(mask, grid, in, values, MaskRange{2.0f, 8.0f}).has_value());
  EXPECT_EQ(grid, (std::vector<float>{11, 3, 3, 14, 3, 16}));
}

TEST(GridClipResample, UnresolvedCellIsTheFirstInScanOrder) {
  // The input lies far east; mask cells (2, 1) and (1, 2) are selected, (1, 1) is not.
  const GridHeader mask = geometry(2, 2, 0.0f, 0.0f, 10.0f);
  const GridHeader in = geometry(1, 1, 1000.0f, 0.0f, 10.0f);
  std::vector<float> grid = {ND, 1.0f, 1.0f, 1.0f};
  const std::optional<UnresolvedCell> u = resample_onto_mask(mask, grid, in, std::vector<float>{5.0f}, MaskRange{});
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->column, 2);
  EXPECT_EQ(u->row, 1);
}

TEST(GridClipResample, CentresFarOutsideStayUnresolvedWithoutOverflow) {
  const GridHeader mask = geometry(1, 1, 3.0e38f, -3.0e38f, 1.0e30f);
  const GridHeader in = geometry(1, 1, 0.0f, 0.0f, 1.0e-30f);
  std::vector<float> grid = {1.0f};
  EXPECT_TRUE(resample_onto_mask(mask, grid, in, std::vector<float>{5.0f}, MaskRange{}).has_value());
}

// A header whose cell centres (input), search distances (input) or area (mask) would pass the
// largest 32-bit real is refused, naming the value and, last, the largest value taken: the
// header with that value passes, and with the next 32-bit real beyond it is refused alike.
TEST(GridClipHeaders, NumbersPastTheLargestRealAreRefusedWithTheLargestTaken) {
  constexpr float kMax = 3.4028235e38f;
  const struct {
    const char* what;
    bool mask;
    GridHeader h;
    const char* refused;  // the keyword, or "" when the header is taken
    float value;
  } cases[] = {
      {"a corner at the largest real, cells of 10", false, geometry(4, 3, kMax, kMax, 10.0f), "", 0},
      {"eastern centres past it", false, geometry(4, 3, 3.3e38f, 0, 1e37f), "xllcorner", 3.3e38f},
      {"northern centres past it", false, geometry(4, 3, 0, 3.3e38f, 1e37f), "yllcorner", 3.3e38f},
      {"search distances past it", false, geometry(4, 3, 0, 0, 1e38f), "cellsize", 1e38f},
      {"centres of 100 columns past it", false, geometry(100, 3, 0, 0, 1e37f), "cellsize", 1e37f},
      {"a mask at the largest real, cells of 1e18", true, geometry(4, 3, kMax, kMax, 1e18f), "", 0},
      {"a mask's area past it", true, geometry(4, 3, 0, 0, 1e38f), "cellsize", 1e38f},
  };
  auto check = [](bool mask, const GridHeader& h) {
    return hs::testing::stop_text([&] { mask ? check_mask_header(h, "h.hdr") : check_input_header(h, "h.hdr"); });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = check(c.mask, c.h);
    if (*c.refused == '\0') {
      EXPECT_EQ(text, "");
      continue;
    }
    const std::string named = std::string("header file 'h.hdr': ") + c.refused + " " + free_form(c.value) + ": ";
    ASSERT_EQ(text.rfind(named, 0), 0u) << text;
    const std::optional<float> bound = free_float(text.substr(text.find_last_of(' ') + 1));
    ASSERT_TRUE(bound) << text;
    auto with = [&](float v) {
      GridHeader h = c.h;
      (std::string(c.refused) == "cellsize" ? h.cellsize : c.refused[0] == 'x' ? h.xllcorner : h.yllcorner) = v;
      return h;
    };
    EXPECT_EQ(check(c.mask, with(*bound)), "");
    const float past = std::nextafter(*bound, c.value);
    const std::string beyond = check(c.mask, with(past));
    EXPECT_EQ(beyond.substr(beyond.find_last_of(' ')), text.substr(text.find_last_of(' '))) << beyond;
  }
}

TEST(GridClipWindow, MarginIsClippedAtTheFrame) {
  const GridHeader mask = geometry(5, 4, 100.0f, 200.0f, 10.0f);
  std::vector<float> out(20, ND);
  auto at = [&](int c, int r) -> float& { return out[(r - 1) * 5 + (c - 1)]; };
  at(1, 2) = 1.0f;  // touches the western edge
  at(3, 4) = 2.0f;  // touches the southern edge
  at(3, 3) = ND;    // a value equal to the mask NODATA is not resolved

  const ClipWindow plain = find_clip_window(mask, out, false);
  EXPECT_EQ(plain.count, 2);
  EXPECT_EQ(std::vector<std::int64_t>({plain.first_column, plain.last_column, plain.first_row, plain.last_row}),
            std::vector<std::int64_t>({1, 3, 2, 4}));
  const ClipWindow adjusted = find_clip_window(mask, out, true);
  EXPECT_EQ(std::vector<std::int64_t>(
                {adjusted.first_column, adjusted.last_column, adjusted.first_row, adjusted.last_row}),
            std::vector<std::int64_t>({1, 4, 1, 4}));
  const GridHeader h = window_header(mask, adjusted);
  EXPECT_EQ(h.ncols, 4);
  EXPECT_EQ(h.nrows, 4);
  EXPECT_EQ(h.xllcorner, 100.0f);
  EXPECT_EQ(h.yllcorner, 200.0f);
  EXPECT_EQ(h.cellsize, 10.0f);
}

TEST(GridClipReport, LinesOfAWindowAndOfAnEmptyOne) {
  const GridHeader mask = geometry(5, 4, 1000.0f, 2000.0f, 30.0f);
  ClipWindow w;
  w.first_column = 2;
  w.last_column = 4;
  w.first_row = 1;
  w.last_row = 3;
  w.count = 7;
  const std::string dashes = " " + std::string(51, '-');
  EXPECT_EQ(zone_report(mask, w), (std::vector<std::string>{
                                      dashes,
                                      " Zone definition -----------------------------------",
                                      " Number of cells                                  7.",
                                      " Area                  (km\xB2)                0.006300",
                                      " Window definition - grid   units ------------------",
                                      " Easting  range                        2           4",
                                      " Northing range                        1           3",
                                      " Window definition - projection units---------------",
                                      " Easting  range                  1030.00     1120.00",
                                      " Northing range                  2030.00     2120.00",
                                      dashes,
                                  }));

  // No resolved cell: count 0, the start values, the projection ranges computed from them.
  const std::vector<std::string> empty = zone_report(mask, ClipWindow{});
  EXPECT_EQ(empty[2], " Number of cells                                  0.");
  EXPECT_EQ(empty[3], " Area                  (km\xB2)                0.000000");
  EXPECT_EQ(empty[5], " Easting  range                  1000000    -1000000");
  EXPECT_EQ(empty[6], " Northing range                  1000000    -1000000");
  EXPECT_EQ(empty[8], format("(1X,A27,2F12.2)", {"Easting  range", 999999.0f * 30.0f + 1000.0f,
                                                 -1000000.0f * 30.0f + 1000.0f}));

  // A count beyond 16,777,216 keeps every cell.
  w.count = 16777217;
  EXPECT_EQ(zone_report(mask, w)[2], " Number of cells                           16777217.");
}

// ---- the literal implementation against the program's ---------------------------------------

void expect_same(const literal::Case& c, const std::string& what) {
  SCOPED_TRACE(what);
  const literal::Result want = literal::clip(c);
  std::vector<float> grid = c.mask_values;
  const std::optional<UnresolvedCell> u = resample_onto_mask(c.mask, grid, c.input, c.input_values, c.range);
  ASSERT_EQ(u.has_value(), want.unresolved);
  if (u) {
    EXPECT_EQ(u->column, want.unresolved_column);
    EXPECT_EQ(u->row, want.unresolved_row);
    return;
  }
  const ClipWindow w = find_clip_window(c.mask, grid, c.adjust_frame);
  EXPECT_EQ(zone_report(c.mask, w), want.report);
  if (c.adjust_frame && w.empty()) return;
  std::vector<float> written;
  GridHeader h = c.mask;
  if (c.adjust_frame) {
    for (std::int64_t r = w.first_row; r <= w.last_row; ++r)
      for (std::int64_t col = w.first_column; col <= w.last_column; ++col)
        written.push_back(grid[(r - 1) * c.mask.ncols + (col - 1)]);
    h = window_header(c.mask, w);
  } else {
    written = grid;
  }
  ASSERT_EQ(written.size(), want.written.size());
  for (std::size_t i = 0; i < written.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(written[i]), std::bit_cast<std::uint32_t>(want.written[i])) << i;
  EXPECT_EQ(grid_header_text(h), grid_header_text(want.header));
}

TEST(GridClipLiteral, RandomSmallCasesMatchToTheByte) {
  std::mt19937 rng(20261213);
  auto pick = [&](std::initializer_list<float> v) {
    return *(v.begin() + std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng));
  };
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int unresolved = 0;
  for (int n = 0; n < 3000; ++n) {
    literal::Case c;
    // Aligned origins and sizes make equal distances common; some cases take odd ones.
    const bool aligned = uniform(0, 3) != 0;
    const float cs_i = aligned ? pick({10.0f, 20.0f, 5.0f}) : pick({7.3f, 12.5f, 0.3f});
    const float cs_m = aligned ? pick({10.0f, 5.0f, 20.0f, 30.0f}) : pick({6.1f, 10.0f, 0.7f});
    const float nodata_m = pick({ND, 3.0f});
    c.input = geometry(uniform(1, 12), uniform(1, 12), cs_i * static_cast<float>(uniform(-3, 3)) + (aligned ? 0.0f : 1.7f),
                       cs_i * static_cast<float>(uniform(-3, 3)), cs_i, pick({ND, -1.0f}));
    c.mask = geometry(uniform(1, 12), uniform(1, 12), cs_m * static_cast<float>(uniform(-4, 4)),
                      cs_m * static_cast<float>(uniform(-4, 4)) + (aligned ? 0.0f : 0.45f), cs_m, nodata_m);
    const int holes = uniform(0, 10);
    for (std::int64_t i = 0; i < c.input.cells(); ++i)
      c.input_values.push_back(uniform(0, 9) < holes ? c.input.nodata_value
                                                     : (uniform(0, 30) == 0 ? nodata_m : static_cast<float>(uniform(1, 40))));
    for (std::int64_t i = 0; i < c.mask.cells(); ++i)
      c.mask_values.push_back(uniform(0, 6) == 0 ? nodata_m : static_cast<float>(uniform(0, 6)));
    c.range = MaskRange{static_cast<float>(uniform(0, 3)), pick({4.0f, 6.0f, 9999.9f})};
    c.adjust_frame = uniform(0, 1) == 1;
    unresolved += literal::clip(c).unresolved;
    expect_same(c, "case " + std::to_string(n));
    if (::testing::Test::HasFailure()) break;
  }
  // The cases reach the unresolved end too, but not mostly.
  EXPECT_GT(unresolved, 10);
  EXPECT_LT(unresolved, 1500);
}

TEST(GridClipLiteral, BundledDemOntoAnotherFrame) {
  const std::string base = std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m";
  literal::Case c;
  c.input = GridHeader::with_lsbfirst();
  read_grid_header(base + ".hdr", c.input);
  c.input_values = read_grid(base + ".flt", c.input);
  // A 65 m frame reaching a little beyond the DEM on the west and south, with a hole of mask
  // NODATA and a band outside the range; the DEM's own NODATA cells are searched around.
  c.mask = geometry(470, 490, c.input.xllcorner - 200.0f, c.input.yllcorner - 150.0f, 65.0f);
  for (std::int64_t r = 1; r <= c.mask.nrows; ++r)
    for (std::int64_t col = 1; col <= c.mask.ncols; ++col)
      c.mask_values.push_back(r > 200 && r < 230 && col > 100 && col < 140 ? ND : (col % 50 == 0 ? 20.0f : 1.0f));
  c.range = MaskRange{0.0f, 10.0f};
  for (bool adjust : {false, true}) {
    c.adjust_frame = adjust;
    ASSERT_FALSE(literal::clip(c).unresolved);
    expect_same(c, adjust ? "adjusted" : "whole frame");
  }
}

}  // namespace
}  // namespace hs::grid_clip
