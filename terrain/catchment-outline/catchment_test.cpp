// The catchment work routines: the inflow test, the marking on small fixtures and on chains far
// longer than a call stack holds, the report, and a literal transcription of the recursive
// marking compared with the routines on many random small grids.
#include "terrain/catchment-outline/catchment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <pthread.h>

#include <functional>

#include "framework/fields.hpp"
#include "terrain/common/flow_grids.hpp"
#include "terrain/common/synthetic_drainage.hpp"

namespace hs::catchment {
namespace {

using terrain::CELL_MARK;
using terrain::OUTLET_MARK;
constexpr float ND = -9999.0f;

// ---- the literal transcription -------------------------------------------------------------
// Bordered 32-bit grids D and M, the window in 64-bit arithmetic, the marking by recursion in
// the neighbour order, the count summed in a 32-bit real: the routines written out plainly.
struct Literal {
  std::int64_t ncols, nrows;
  float nodata;
  std::vector<float> d, m;
  float& D(std::int64_t c, std::int64_t r) { return d[r * (ncols + 2) + c]; }
  float& M(std::int64_t c, std::int64_t r) { return m[r * (ncols + 2) + c]; }

  static bool in_window(int k, float p) {
    double q = p;
    if (k == 4 && q < 45.0) q = q + 180.0 * 2.0;
    const double s = 45.0 * ((k + 3) % 8);
    return s < q && q < s + 90.0;
  }
  void mark(std::int64_t c, std::int64_t r) {
    static const int dr[8] = {-1, -1, -1, 0, 1, 1, 1, 0}, dc[8] = {1, 0, -1, -1, -1, 0, 1, 1};
    if (D(c, r) == nodata) return;
    if (M(c, r) != nodata) return;
    M(c, r) = 10.0f;
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t nc = c + dc[k - 1], nr = r + dr[k - 1];
      if (D(nc, nr) == nodata) continue;
      if (in_window(k, D(nc, nr))) mark(nc, nr);
    }
  }
};

struct LiteralOutcome {
  std::vector<float> mask;
  std::vector<std::string> report;
};

LiteralOutcome literal_run(const GridHeader& h, const std::vector<float>& dir, OutletCell outlet) {
  Literal L{h.ncols, h.nrows, h.nodata_value, {}, {}};
  const std::size_t cells = static_cast<std::size_t>((h.ncols + 2) * (h.nrows + 2));
  L.d.assign(cells, h.nodata_value);
  L.m.assign(cells, h.nodata_value);
  for (std::int64_t r = 1; r <= h.nrows; ++r)
    for (std::int64_t c = 1; c <= h.ncols; ++c) L.D(c, r) = dir[(r - 1) * h.ncols + (c - 1)];
  L.mark(outlet.col, h.nrows - outlet.row + 1);

  LiteralOutcome out;
  float count = 0.0f;
  int ixmin = 1000000, ixmax = -1000000, iymin = 1000000, iymax = -1000000;
  for (int r = 1; r <= h.nrows; ++r)
    for (int c = 1; c <= h.ncols; ++c) {
      out.mask.push_back(L.M(c, r));
      if (L.M(c, r) == h.nodata_value) continue;
      count = count + 1.0f;
      ixmin = std::min(ixmin, c), ixmax = std::max(ixmax, c);
      iymin = std::min(iymin, r), iymax = std::max(iymax, r);
    }
  const float cs = h.cellsize;
  const float area = count * 0.000001f * cs * cs;
  const float xout = (static_cast<float>(outlet.col) - 0.5f) * cs + h.xllcorner;
  const float yout = (static_cast<float>(outlet.row) - 0.5f) * cs + h.yllcorner;
  const float xmin = static_cast<float>(ixmin - 1) * cs + h.xllcorner;
  const float xmax = static_cast<float>(ixmax) * cs + h.xllcorner;
  const float ymin = static_cast<float>(h.nrows - iymax) * cs + h.yllcorner;
  const float ymax = static_cast<float>(h.nrows - iymin + 1) * cs + h.yllcorner;
  out.report = {
      format("(1X,A36,15('-'))", {"Subwatershed definition ------------"}),
      format("(1X,A27,F24.0)", {"Number of cells            ", count}),
      format("(1X,A27,F24.6)", {std::string("Area") + std::string(18, ' ') + "(km\xB2)", area}),
      format("(1X,A36,15('-'))", {"Window definition - grid   units ---"}),
      format("(1X,A27,2I12)", {"Outlet position            ", outlet.col, outlet.row}),
      format("(1X,A27,2I12)", {"Easting  range             ", ixmin, ixmax}),
      format("(1X,A27,2I12)", {"Northing range             ", iymin, iymax}),
      format("(1X,A36,15('-'))", {"Window definition - projection units"}),
      format("(1X,A27,2F12.2)", {"Outlet position            ", xout, yout}),
      format("(1X,A27,2F12.2)", {"Easting  range             ", xmin, xmax}),
      format("(1X,A27,2F12.2)", {"Northing range             ", ymin, ymax}),
      format("(1X,51('-'))", {}),
  };
  return out;
}

// The routines of the program on the same input.
LiteralOutcome fast_run(const GridHeader& h, const std::vector<float>& dir, OutletCell outlet) {
  CatchmentGrid g = make_catchment_grid(h.ncols, h.nrows);
  for (std::int64_t r = 1; r <= h.nrows; ++r)
    set_direction_row(g, r, std::span<const float>(dir.data() + (r - 1) * h.ncols, h.ncols), h.nodata_value);
  mark_upslope(g, outlet.col, h.nrows - outlet.row + 1);
  LiteralOutcome out;
  std::vector<float> row(static_cast<std::size_t>(h.ncols));
  for (std::int64_t r = 1; r <= h.nrows; ++r) {
    mask_row(g, r, h.nodata_value, row);
    out.mask.insert(out.mask.end(), row.begin(), row.end());
  }
  out.report = catchment_report(measure_catchment(g), h, outlet);
  return out;
}

GridHeader header(std::int32_t ncols, std::int32_t nrows, float nodata = ND) {
  GridHeader h;
  h.ncols = ncols;
  h.nrows = nrows;
  h.xllcorner = 500000.0f;
  h.yllcorner = 4000000.0f;
  h.cellsize = 30.0f;
  h.nodata_value = nodata;
  return h;
}

// Marked cells of a run as 0/1, northern row first.
std::vector<int> marked(const GridHeader& h, const std::vector<float>& dir, OutletCell outlet) {
  std::vector<int> v;
  for (float m : fast_run(h, dir, outlet).mask) v.push_back(m == CELL_MARK ? 1 : 0);
  return v;
}

// ---- the inflow test -------------------------------------------------------------------------

TEST(InflowBits, AgreeWithTheWindowOfEveryNeighbour) {
  std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), OUTLET_MARK, ND, -0.0f,
                               std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                               1e30f, -1e30f, -std::numeric_limits<float>::quiet_NaN(),
                               std::bit_cast<float>(0x7F800001u), std::bit_cast<float>(0xFFFFFFFFu)};
  // Every bound of every window, exactly and one step to either side.
  for (int a = -135; a <= 495; a += 45) {
    const float b = static_cast<float>(a);
    values.insert(values.end(), {b, std::nextafter(b, -1e9f), std::nextafter(b, 1e9f)});
  }
  for (float p = 1.0f; p <= 8.0f; p += 1.0f) values.push_back(p);  // multiple-flow counts
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> any(-500.0f, 500.0f);
  for (int i = 0; i < 20000; ++i) values.push_back(any(rng));
  for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));

  for (float p : values)
    for (int k = 1; k <= 8; ++k)
      EXPECT_EQ((inflow_bits(p) >> (k - 1)) & 1, terrain::inflow_weight(k, p) > 0.0 ? 1 : 0)
          << "k " << k << " p " << p << " bits " << std::bit_cast<std::uint32_t>(p);
}

// ---- the marking on fixtures -----------------------------------------------------------------

// A 3 x 3 grid with the Outlet in the middle and one neighbour k holding p: is it marked?
// D8 and D-infinity directions at and beside the window edges, the west wrap.
TEST(MarkUpslope, OneNeighbourAtAndBesideTheWindowEdges) {
  struct Case {
    int k;
    float p;
    bool drains;
  };
  const float below = std::nextafter(45.0f, 0.0f), above = std::nextafter(45.0f, 90.0f);
  const Case cases[] = {
      {4, 0.0f, true},       // west neighbour pointing east
      {4, 44.9f, true},      // seen as 404.9
      {4, below, true},
      {4, 45.0f, false},     // points at the centre's north neighbour
      {4, 315.0f, false},    // the other edge, strict
      {4, 315.5f, true},
      {4, -10.0f, true},     // seen as 350
      {4, -45.0f, false},    // seen as 315
      {4, 400.0f, true},     // no wrap needed: inside 315..405
      {4, 405.0f, false},
      {5, 45.0f, true},      // south-west neighbour pointing north-east
      {5, 0.0f, false},      // window edge: points at the centre's south neighbour
      {5, 90.0f, false},
      {5, 89.99f, true},     // D infinity inside the window, whatever its share
      {5, above, true},
      {5, 359.9f, false},    // only the west neighbour's window wraps
      {2, 270.0f, true},
      {2, 225.0f, false},
      {2, 314.99f, true},
      {6, 90.0f, true},
      {6, 135.0f, false},
      {8, 180.0f, true},
      {8, 225.0f, false},
      {1, 225.0f, true},
      {3, 315.0f, true},
      {3, 360.0f, false},
      {7, 135.0f, true},
      {7, OUTLET_MARK, false},
  };
  const GridHeader h = header(3, 3);
  for (const Case& c : cases) {
    std::vector<float> dir(9, ND);
    dir[4] = OUTLET_MARK;
    const auto& nb = terrain::kNeighbourOrder[c.k - 1];
    const std::size_t at = static_cast<std::size_t>((1 + nb.drow) * 3 + (1 + nb.dcol));
    dir[at] = c.p;
    const std::vector<int> m = marked(h, dir, {2, 2});
    EXPECT_EQ(m[4], 1) << "the Outlet on OUTLET_MARK is marked";
    EXPECT_EQ(m[at], c.drains ? 1 : 0) << "k " << c.k << " p " << c.p;
  }
}

// The values of a multiple-flow grid (counts of lower neighbours, 1 to 8) read as angles: a
// count drains into the centre only as its west neighbour (window -45..45) or as its south-west
// neighbour (window 0..90), whatever the count meant.
TEST(MarkUpslope, MultipleFlowCountsAreReadAsAngles) {
  const GridHeader h = header(3, 3);
  const std::vector<float> dir = {3, 8, 1,   //
                                  2, 1, 5,   //
                                  4, 6, 7};
  // Outlet in the middle: its west (2) and south-west (4) neighbours drain into it.
  EXPECT_EQ(marked(h, dir, {2, 2}), (std::vector<int>{0, 0, 0,  //
                                                      1, 1, 0,  //
                                                      1, 0, 0}));
  // Outlet in the south-east corner: the southern row drains east, cell by cell; the middle
  // cell lies north-west of the corner, outside the windows that could take a count.
  EXPECT_EQ(marked(h, dir, {3, 1}), (std::vector<int>{0, 0, 0,  //
                                                      0, 0, 0,  //
                                                      1, 1, 1}));
}

TEST(MarkUpslope, OutletWithoutDirectionMarksNothing) {
  const GridHeader h = header(3, 2);
  std::vector<float> dir = {0, 0, ND,  //
                            0, 0, 0};
  CatchmentGrid g = make_catchment_grid(3, 2);
  for (std::int64_t r = 1; r <= 2; ++r)
    set_direction_row(g, r, std::span<const float>(dir.data() + (r - 1) * 3, 3), h.nodata_value);
  EXPECT_EQ(mark_upslope(g, 3, 1), 0);
  EXPECT_EQ(measure_catchment(g).count, 0);
  EXPECT_EQ(mark_upslope(g, 3, 2), 3);  // the southern row drains east
  EXPECT_EQ(mark_upslope(g, 3, 2), 0);  // marked already
}

// NODATA is whatever the header says, even a valid angle, and a NaN NODATA_value matches NaN.
TEST(MarkUpslope, NodataIsTheHeadersValue) {
  std::vector<float> dir = {0, 90, 180};  // west and east neighbours both point at the middle
  EXPECT_EQ(marked(header(3, 1, 180.0f), dir, {2, 1}), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(marked(header(3, 1, 90.0f), dir, {2, 1}), (std::vector<int>{0, 0, 0}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  dir = {0, 270, nan};
  const LiteralOutcome o = fast_run(header(3, 1, nan), dir, {2, 1});
  EXPECT_EQ(o.mask[0], CELL_MARK);
  EXPECT_EQ(o.mask[1], CELL_MARK);
  EXPECT_TRUE(std::isnan(o.mask[2]));
  EXPECT_EQ(marked(header(3, 1, nan), dir, {3, 1}), (std::vector<int>{0, 0, 0}));
}

// One chain through every cell of a grid, row after row back and forth: the recursive marking
// would nest one call per cell. 4097 x 4097 cells also pass the 16,777,216 at which a 32-bit
// count stops growing.
TEST(MarkUpslope, SerpentineChainThroughMoreCellsThanA32BitRealCounts) {
  const std::int64_t side = 4097;
  CatchmentGrid g = make_catchment_grid(side, side);
  std::vector<float> row(static_cast<std::size_t>(side));
  for (std::int64_t r = 1; r <= side; ++r) {
    // Odd rows run east, even rows west; the row's last cell steps south into the next row.
    const bool east = r % 2 == 1;
    for (std::int64_t c = 1; c <= side; ++c) row[c - 1] = east ? 0.0f : 180.0f;
    if (r < side) row[east ? side - 1 : 0] = 270.0f;
    set_direction_row(g, r, row, ND);
  }
  const std::int64_t outlet_col = side % 2 == 1 ? side : 1;  // the end of the last row
  EXPECT_EQ(mark_upslope(g, outlet_col, side), side * side);
  const CatchmentExtent e = measure_catchment(g);
  EXPECT_EQ(e.count, side * side);
  EXPECT_GT(e.count, 16777216);
  EXPECT_EQ(e.min_col, 1);
  EXPECT_EQ(e.max_row, side);
  const std::vector<std::string> report = catchment_report(e, header(side, side), {outlet_col, 1});
  EXPECT_EQ(report[1], " Number of cells                           16785409.");
}

// ---- the report ------------------------------------------------------------------------------

// A 4 x 100 grid: the Outlet in the northern row reports row 100 (from the south), the window
// of a catchment confined to that row the northing range 1 1 (from the north).
TEST(CatchmentReport, OutletRowFromTheSouthWindowRowsFromTheNorth) {
  const GridHeader h = header(4, 100);
  std::vector<float> dir(400, OUTLET_MARK);
  for (int r = 2; r <= 100; ++r) dir[(r - 1) * 4 + 1] = 90.0f;  // column 2 drains north
  dir[0] = 0.0f;                                                // (1, 1) east into (2, 1)
  dir[2] = 180.0f;                                              // (3, 1) west into (2, 1)
  EXPECT_EQ(fast_run(h, dir, {2, 100}).report,
            (std::vector<std::string>{
                " Subwatershed definition ---------------------------",
                " Number of cells                                102.",
                " Area                  (km\xB2)                0.091800",
                " Window definition - grid   units ------------------",
                " Outlet position                       2         100",
                " Easting  range                        1           3",
                " Northing range                        1         100",
                " Window definition - projection units---------------",
                " Outlet position               500045.00  4002985.00",
                " Easting  range                500000.00   500090.00",
                " Northing range               4000000.00  4003000.00",
                " ---------------------------------------------------",
            }));
  // Confined to the northern row.
  std::vector<float> top(400, OUTLET_MARK);
  top[0] = 0.0f;
  const std::vector<std::string> r = fast_run(h, top, {2, 100}).report;
  EXPECT_EQ(r[4], " Outlet position                       2         100");
  EXPECT_EQ(r[6], " Northing range                        1           1");
  EXPECT_EQ(r[10], " Northing range               4002970.00  4003000.00");
}

// Nothing marked: count and area 0, the window's start values, and projection values too wide
// for their fields as asterisks.
TEST(CatchmentReport, NothingMarkedShowsTheStartValues) {
  GridHeader h = header(3, 3);
  h.cellsize = 1000.0f;
  const std::vector<std::string> r = catchment_report(CatchmentExtent{}, h, {2, 3});
  EXPECT_EQ(r[1], " Number of cells                                  0.");
  EXPECT_EQ(r[2], " Area                  (km\xB2)                0.000000");
  EXPECT_EQ(r[4], " Outlet position                       2           3");
  EXPECT_EQ(r[5], " Easting  range                  1000000    -1000000");
  EXPECT_EQ(r[6], " Northing range                  1000000    -1000000");
  EXPECT_EQ(r[8], " Outlet position               501500.00  4002500.00");
  EXPECT_EQ(r[9], " Easting  range             ************************");
  EXPECT_EQ(r[10], " Northing range             ************************");
}

// ---- against the literal transcription -------------------------------------------------------

TEST(CatchmentAgainstLiteral, RandomSmallGrids) {
  std::mt19937 rng(2114);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::uniform_real_distribution<float> angle(0.0f, 360.0f);
  int nonempty = 0;
  for (int t = 0; t < 2000; ++t) {
    const int ncols = 1 + pick(9), nrows = 1 + pick(9);
    const float nodata = pick(6) == 0 ? 90.0f : ND;
    GridHeader h = header(ncols, nrows, nodata);
    h.cellsize = pick(2) ? 30.0f : 2.5f;
    const OutletCell outlet{1 + pick(ncols), 1 + pick(nrows)};
    const bool towards = pick(2) == 0;  // most cells drain towards the Outlet: large catchments
    std::vector<float> dir(static_cast<std::size_t>(ncols * nrows));
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        float& p = dir[(r - 1) * ncols + (c - 1)];
        const int kind = pick(20);
        if (towards && kind < 12) {
          const double dx = outlet.col - c, dy = (nrows - outlet.row + 1) - r;
          double a = std::atan2(-dy, dx) * 180.0 / 3.141592653589793;
          if (a < 0) a += 360.0;
          p = kind < 6 ? static_cast<float>(std::fmod(std::round(a / 45.0) * 45.0, 360.0)) : static_cast<float>(a);
        } else if (kind < 8) {
          p = static_cast<float>(45 * pick(8));
        } else if (kind < 11) {
          p = angle(rng);
        } else if (kind < 13) {  // on or beside a window edge
          const float b = static_cast<float>(45 * pick(9) - 45);
          p = pick(3) == 0 ? b : std::nextafter(b, pick(2) ? 1e9f : -1e9f);
        } else if (kind < 15) {
          p = OUTLET_MARK;
        } else if (kind < 17) {
          p = nodata;
        } else if (kind < 19) {
          p = static_cast<float>(1 + pick(8));  // multiple-flow count
        } else {
          p = static_cast<float>(pick(1000) - 400);
        }
      }
    const LiteralOutcome want = literal_run(h, dir, outlet), got = fast_run(h, dir, outlet);
    ASSERT_EQ(want.mask.size(), got.mask.size());
    ASSERT_EQ(std::memcmp(want.mask.data(), got.mask.data(), want.mask.size() * 4), 0) << "case " << t;
    ASSERT_EQ(want.report, got.report) << "case " << t;
    nonempty += std::count(want.mask.begin(), want.mask.end(), CELL_MARK) > 1;
  }
  EXPECT_GT(nonempty, 1000);  // most cases mark more than the Outlet
}

// Runs fn on a thread with a stack deep enough for the recursion of the transcription on the
// bundled DEM (one call per cell of the longest chain).
void on_deep_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t(1) << 30);
  pthread_t t;
  auto call = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, call, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// The bundled DEM drained by D8 to its edges, then the same directions turned by up to 44
// degrees either way (D-infinity-like: a cell may now drain into two neighbours, or none):
// the catchments of the largest outlets and of inner cells, as the transcription gives them.
TEST(CatchmentAgainstLiteral, BundledDem) {
  GridHeader h;
  const std::string base = std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m";
  read_grid_header(base + ".hdr", h);
  const std::vector<float> dem = read_grid(base + ".flt", h);
  const terrain::FlowGridPair d8 = terrain::drainage_from_relief(dem, h.ncols, h.nrows, h.nodata_value);
  const std::vector<float>& straight = d8.direction;
  std::vector<float> turned = d8.direction;
  std::mt19937 rng(2115);
  std::uniform_real_distribution<float> turn(-44.0f, 44.0f);
  for (float& p : turned)
    if (p >= 0.0f) p = std::fmod(p + turn(rng) + 360.0f, 360.0f);

  std::vector<std::size_t> order(d8.area.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d8.area[a] > d8.area[b]; });
  for (const std::vector<float>* dir : {&straight, static_cast<const std::vector<float>*>(&turned)}) {
    for (std::size_t pick : {order[0], order[1], order[2], order[50], order[2000]}) {
      const OutletCell outlet{static_cast<std::int64_t>(pick) % h.ncols + 1,
                              h.nrows - static_cast<std::int64_t>(pick) / h.ncols};
      LiteralOutcome want;
      on_deep_stack([&] { want = literal_run(h, *dir, outlet); });
      const LiteralOutcome got = fast_run(h, *dir, outlet);
      ASSERT_EQ(std::memcmp(want.mask.data(), got.mask.data(), want.mask.size() * 4), 0) << pick;
      EXPECT_EQ(want.report, got.report) << pick;
      if (dir == &straight) {  // a D8 catchment is the upslope area
        EXPECT_EQ(std::count(got.mask.begin(), got.mask.end(), CELL_MARK), static_cast<long>(d8.area[pick]));
      }
    }
  }
}

}  // namespace
}  // namespace hs::catchment
