/*
 * Tests compute_upslope_area and compute_flow_distance against literal references: a recursive
 * accumulation in ScanOrder and full sweeps in reversed ScanOrder that repeat until a sweep
 * resolves nothing. Each case fills a FlowWork grid, derives directions or sets them by hand, then
 * runs area and distance in that order, checking grids and the main and parameter window lines.
 * Cases cover a plane, hand-set D infinity splits, random directions compared bit for bit, a level
 * cycle, a second outlet, a 300000-cell path, sweep line timing and the written files.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <random>
#include <functional>
#include <numbers>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/test_support.hpp"
#include "terrain/flow-routing/test_grids.hpp"

namespace hs::flow_routing {
namespace {

using terrain::inflow_weight;
using test::at;
using test::grid_of;
using test::ND;

// ---- literal references: the recursion and the repeated sweeps, on small grids ----------------

void reference_accumulate(FlowWork& w, std::int64_t c, std::int64_t r, bool whole) {
  // Here area NODATA marks a cell not yet entered, so the reference fills the area grid with
  // NODATA before the first call.
  const std::int64_t i = w.index(c, r);
  // A cell already entered is skipped even while it is still on the recursion; a level cycle then
  // reads whatever that cell holds at the moment.
  if (w.elevation[i] == w.nodata || w.area[i] != w.nodata) return;
  w.area[i] = 1.0f;
  for (int k = 1; k <= 8; ++k) {
    const auto& nb = terrain::kNeighbourOrder[k - 1];
    const std::int64_t j = w.index(c + nb.dcol, r + nb.drow);
    if (w.elevation[j] == w.nodata) continue;
    // Zero means neighbour k's direction lies outside this cell's inflow window, so it does not
    // drain here.
    const double wt = inflow_weight(k, w.direction[j]);
    if (wt == 0.0) continue;
    // The neighbour's whole upstream tree is finished before its area is added, so additions run k
    // = 1..8 in that order.
    reference_accumulate(w, c + nb.dcol, r + nb.drow, whole);
    // The weight is rounded to 32 bits before the double product, and the sum is rounded again,
    // which is the rounding the bitwise comparisons rely on.
    w.area[i] = static_cast<float>(w.area[i] + static_cast<double>(static_cast<float>(wt)) * w.area[j]);
    // With whole set, each stored area is rounded to a whole number, as D8 classic and D8 facets
    // require.
    if (whole) w.area[i] = std::round(w.area[i]);
  }
}

// Takes the grid by value so the caller's grid stays untouched; only the area grid comes back.
WorkGrid reference_area(FlowWork w, bool whole) {
  std::fill(w.area.begin(), w.area.end(), w.nodata);
  // The same ScanOrder as the code under test, so cycles are entered at the same cell.
  const terrain::ScanOrder s = terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows);
  // The bounds are inclusive and the step may be negative, so the loop breaks after the last
  // column or row rather than testing a limit.
  for (std::int64_t r = s.row_first;; r += s.row_step) {
    for (std::int64_t c = s.col_first;; c += s.col_step) {
      reference_accumulate(w, c, r, whole);
      if (c == s.col_last) break;
    }
    if (r == s.row_last) break;
  }
  return w.area;
}

// The sweeps as written, ending when a sweep resolves nothing; returns the main-window lines.
std::vector<std::string> reference_distance(FlowWork& w) {
  // The same head line compute_flow_distance writes, so the two line lists can be compared whole.
  std::vector<std::string> lines{"     0.0000 percent -> Flow Distance computation ...  "};
  std::fill(w.distance.begin(), w.distance.end(), w.nodata);
  std::int64_t n = 0, resolved = 0, doubles = 0;
  // n counts every non-NODATA direction, including ones that can never resolve, so resolved < n
  // may stay true; an unproductive sweep then ends the loop.
  for (float d : w.direction) n += d != w.nodata;
  // The first OUTLET_MARK in row order gets one cellsize, and resolved = 1 stops both loops there.
  for (std::int64_t r = 1; r <= w.nrows && resolved == 0; ++r)
    for (std::int64_t c = 1; c <= w.ncols && resolved == 0; ++c)
      if (w.direction[w.index(c, r)] == OUTLET_MARK) w.distance[w.index(c, r)] = w.cellsize, resolved = 1;
  const terrain::ScanOrder s = terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows).reversed();
  while (resolved < n) {
    bool progress = false;
    for (std::int64_t r = s.row_first;; r += s.row_step) {
      for (std::int64_t c = s.col_first;; c += s.col_step) {
        const std::int64_t i = w.index(c, r);
        const float p = w.direction[i];
        // NaN fails p >= 0, and so does any negative value; a cell with a distance is never
        // recomputed.
        if (p != w.nodata && w.distance[i] == w.nodata && p >= 0.0f) {
          // For example, p = 250 gives t = 25, w1 = 20/45, w2 = 25/45 and base = 225.
          const double t = std::fmod(static_cast<double>(p), 45.0);
          const double w1 = (45.0 - t) / 45.0, w2 = t / 45.0, base = p - t;
          auto step = [&](double a, int& dc, int& dr) {
            // Rounding cos and sin gives a unit step; for 225 that is dc = -1 and dr = +1, so rows
            // grow southward.
            dc = static_cast<int>(nint(std::cos(a * std::numbers::pi / 180.0)));
            dr = -static_cast<int>(nint(std::sin(a * std::numbers::pi / 180.0)));
          };
          int c1, r1, c2, r2;
          step(base, c1, r1);
          // When t is 0 the second receiver is the first with weight 0.
          if (t == 0.0) c2 = c1, r2 = r1;
          else step(base + 45.0, c2, r2);
          const float f1 = w.distance[w.index(c + c1, r + r1)], f2 = w.distance[w.index(c + c2, r + r2)];
          // Both receivers need a distance; cells resolved earlier in the same sweep count, so a
          // sweep can move several cells along its own direction.
          if (f1 != w.nodata && f2 != w.nodata) {
            // sqrt(|dr| + |dc|) is 1 for a straight step and sqrt 2 for a diagonal one.
            const double d1 = static_cast<float>(w1) * (std::sqrt(std::abs(r1) + std::abs(c1)) * double(w.cellsize) + f1);
            const double d2 = static_cast<float>(w2) * (std::sqrt(std::abs(r2) + std::abs(c2)) * double(w.cellsize) + f2);
            w.distance[i] = static_cast<float>(d1 + d2);
            // Only a direction that splits between two receivers with positive shares counts as a
            // double assignment.
            if (d1 > 0 && d2 > 0) ++doubles;
            ++resolved;
            progress = true;
          }
        }
        if (c == s.col_last) break;
      }
      if (r == s.row_last) break;
    }
    // One percent line per sweep, including the final one that resolves nothing.
    lines.push_back(format("('+',F10.4)", {static_cast<float>(resolved * 100.0 / n)}));
    if (!progress) {
      lines.push_back(unresolved_line(n - resolved));
      break;
    }
  }
  // The outlet counts among the resolved cells, so a grid with two other cells and one split gives
  // 1 of 3, 33.33%.
  lines.push_back(format("('  Double assignment ->',I10,F10.2,'%')",
                         {doubles, resolved ? static_cast<float>(doubles * 100.0 / resolved) : 0.0f}));
  return lines;
}

void directions(FlowWork& w, Algorithm a, Console& con) {
  // Any other algorithm goes to the facet computation, with the D infinity flag set only for
  // kDInfinity.
  if (a == kD8Classic) compute_d8_directions(w, con, nullptr);
  else compute_facet_directions(w, a == kDInfinity, con, nullptr);
}

// ---- cases ----------------------------------------------------------------------------------------

TEST(UpslopeArea, PlaneDrainingToOneCornerUnderEachAngleAlgorithm) {
  // z = col + row: every cell drains toward the north-west corner, the only outlet.
  const int nc = 6, nr = 5;
  std::vector<float> z;
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c) z.push_back(static_cast<float>(c + r));
  for (Algorithm a : {kD8Classic, kD8Facets, kDInfinity}) {
    FlowWork w = grid_of(nc, nr, z, 10.0f);
    ScriptedConsole con;
    directions(w, a, con);
    compute_upslope_area(w, a, con, nullptr);
    compute_flow_distance(w, con, nullptr);
    EXPECT_EQ(at(w, w.direction, 1, 1), OUTLET_MARK) << a;
    // The single outlet receives every one of the 30 cells.
    EXPECT_EQ(at(w, w.area, 1, 1), nc * nr) << a;
    EXPECT_EQ(at(w, w.area, nc, nr), 1.0f) << a;
    EXPECT_EQ(at(w, w.distance, 1, 1), 10.0f) << a;
    // One straight step of 10 plus the outlet's own cellsize of 10.
    EXPECT_EQ(at(w, w.distance, 2, 1), 20.0f) << a;
    EXPECT_EQ(at(w, w.distance, 2, 2), static_cast<float>(std::sqrt(2.0) * 10.0 + 10.0)) << a;
    EXPECT_EQ(con.lines(kParameterWindow).back(), " pth - Final Cross Section cre_    1    1      2.00") << a;
    EXPECT_EQ(con.lines(kMainWindow).back(), "  Double assignment ->         0      0.00%") << a;
    // On this plane every area is a whole number under all three algorithms.
    for (float v : unbordered(w, w.area)) EXPECT_EQ(v, std::round(v)) << a;
  }
}

TEST(UpslopeArea, DInfinitySharesAndTheOrderOfAdditions) {
  // Directions set by hand: the north neighbour of (2,2) points at 250 degrees, between
  // south (25/45 of its flow) and south-west (20/45).
  FlowWork w = grid_of(3, 2, {5, 5, 5, 4, 4, 4});
  std::fill(w.direction.begin(), w.direction.end(), ND);
  for (std::int64_t r = 1; r <= 2; ++r)
    for (std::int64_t c = 1; c <= 3; ++c) w.direction[w.index(c, r)] = OUTLET_MARK;
  // 250 splits as base 225 (south-west, weight 20/45) and 270 (south, weight 25/45); all other
  // cells hold OUTLET_MARK and drain nowhere.
  w.direction[w.index(2, 1)] = 250.0f;
  ScriptedConsole con;
  compute_upslope_area(w, kDInfinity, con, nullptr);
  // The weight is rounded to 32 bits before it is added to 1, as in the real accumulation.
  EXPECT_EQ(at(w, w.area, 2, 2), static_cast<float>(1.0 + static_cast<float>(25.0 / 45.0)));
  EXPECT_EQ(at(w, w.area, 1, 2), static_cast<float>(1.0 + static_cast<float>(20.0 / 45.0)));
  EXPECT_EQ(at(w, w.area, 3, 2), 1.0f);
}

TEST(FlowDistance, DInfinitySplitCountsAsDoubleAssignment) {
  // (1,2) points at 30 degrees: 15/45 to its east neighbour (the outlet), 30/45 to its
  // north-east neighbour, which drains south into the outlet.
  FlowWork w = grid_of(2, 2, {ND, 6, 5, 4}, 10.0f);
  w.direction[w.index(2, 2)] = OUTLET_MARK;
  w.direction[w.index(2, 1)] = 270.0f;
  // 30 gives t = 30: east takes 15/45 and north-east 30/45; the north-east cell is 20 from the
  // outlet through its southward step.
  w.direction[w.index(1, 2)] = 30.0f;
  ScriptedConsole con;
  compute_flow_distance(w, con, nullptr);
  const double e = 10.0, f = 20.0;
  const float expected = static_cast<float>(static_cast<float>(15.0 / 45.0) * (10.0 + e) +
                                            static_cast<float>(30.0 / 45.0) * (std::sqrt(2.0) * 10.0 + f));
  EXPECT_EQ(at(w, w.distance, 1, 2), expected);
  EXPECT_EQ(at(w, w.distance, 2, 1), 20.0f);
  // One split among three resolved cells (outlet included) gives 33.33%.
  EXPECT_EQ(con.lines(kMainWindow).back(), "  Double assignment ->         1     33.33%");
  EXPECT_EQ(con.lines(kParameterWindow), std::vector<std::string>{" pth - Final Cross Section cre_    2    2      4.00"});
}

TEST(UpslopeArea, SplitDirectionsWeighAsTheInflowWindowOnAnyValues) {
  // Directions drawn at random, many of them where the window's rules bite: multiples of 45
  // and values a hair off them, tiny angles (a west neighbour's p + 360 rounds), 360 itself,
  // and values that are no angle of [0, 360] (negative, beyond 360, NaN, OUTLET_MARK).
  std::mt19937 rng(77);
  const float special[] = {0.0f, 1.0e-30f, 1.0e-7f, 3.0e-7f, 360.0f, 44.99999f, 45.0f, 45.00001f, 315.0f,
                           359.99997f, -10.0f, -44.0f, 370.0f, 404.0f, OUTLET_MARK, std::nanf("")};
  for (int round = 0; round < 40; ++round) {
    // Grid sizes of 2 to 13 columns and 2 to 11 rows, with a random last pit choosing the scan
    // order.
    const std::int64_t nc = 2 + rng() % 12, nr = 2 + rng() % 10;
    FlowWork w = grid_of(nc, nr, std::vector<float>(static_cast<std::size_t>(nc * nr), 1.0f));
    for (std::int64_t r = 1; r <= nr; ++r)
      for (std::int64_t c = 1; c <= nc; ++c) {
        float p = std::uniform_real_distribution<float>(0.0f, 360.0f)(rng);
        const unsigned pick = rng() % 4;
        if (pick == 1) p = special[rng() % std::size(special)];
        // One ulp below or above a multiple of 45, toward 0 or toward 400.
        if (pick == 2) p = std::nextafter(45.0f * static_cast<float>(rng() % 9), rng() % 2 ? 0.0f : 400.0f);
        w.direction[w.index(c, r)] = p;
        if (rng() % 25 == 0) w.elevation[w.index(c, r)] = ND;
      }
    w.last_pit = terrain::make_last_pit(1 + rng() % nc, 1 + rng() % nr, 0.0f, nc, nr);
    const WorkGrid expected = reference_area(w, false);
    ScriptedConsole con;
    compute_upslope_area(w, kDInfinity, con, nullptr);
    // Bitwise equality, so the order of additions and every 32-bit rounding must match the
    // reference.
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(w.area[i]), std::bit_cast<std::uint32_t>(expected[i]))
          << "round " << round << " index " << i;
  }
}

TEST(UpslopeArea, LevelCycleTakesTheValueHeldWhileInProgress) {
  // Two level cells point at each other; no outlet, so the scan starts in the south-west.
  FlowWork w = grid_of(2, 1, {5, 5});
  ScriptedConsole con;
  compute_d8_directions(w, con, nullptr);
  compute_upslope_area(w, kD8Classic, con, nullptr);
  // (1,1) is entered first at 1; (2,1) then adds (1,1) while it is in progress and reaches 2;
  // (1,1) ends at 1 + 2 = 3.
  EXPECT_EQ(at(w, w.area, 1, 1), 3.0f);
  EXPECT_EQ(at(w, w.area, 2, 1), 2.0f);
  compute_flow_distance(w, con, nullptr);  // ends although nothing can be resolved
  EXPECT_EQ(at(w, w.distance, 1, 1), ND);
  EXPECT_EQ(at(w, w.distance, 2, 1), ND);
  const std::vector<std::string> main = con.lines(kMainWindow);
  // Head line, one sweep's percent line, the warning for both cells, and the double assignment
  // line.
  EXPECT_EQ(std::vector<std::string>(main.end() - 4, main.end()),
            (std::vector<std::string>{"     0.0000 percent -> Flow Distance computation ...  ", "+    0.0000",
                                      unresolved_line(2), "  Double assignment ->         0      0.00%"}));
  EXPECT_EQ(con.lines(kParameterWindow).back(), " pth - Final Cross Section cre_    0    0      0.00");
}

TEST(FlowDistance, SecondOutletAndCellsDrainingToItStayNodata) {
  for (Algorithm a : {kD8Classic}) {
    FlowWork w = grid_of(5, 1, {1, 2, 3, 2, 1}, 2.0f);
    ScriptedConsole con;
    directions(w, a, con);
    compute_upslope_area(w, a, con, nullptr);
    compute_flow_distance(w, con, nullptr);
    // The outlet is (1,1), the first in row order; the two cells draining to the second low cell
    // keep NODATA.
    EXPECT_EQ(unbordered(w, w.distance), (std::vector<float>{2, 4, 6, ND, ND})) << a;
    EXPECT_EQ(unbordered(w, w.area), (std::vector<float>{3, 2, 1, 1, 2})) << a;
    const std::vector<std::string> main = con.lines(kMainWindow);
    // The warning comes just before the double assignment line.
    EXPECT_EQ(main[main.size() - 2], unresolved_line(2)) << a;
  }
}

// An explicit stack handles a path this long where recursion would not.
TEST(UpslopeArea, FlowPathLongerThanAnyCallStack) {
  const std::int64_t n = 300000;
  std::vector<float> z(n);
  for (std::int64_t c = 0; c < n; ++c) z[c] = static_cast<float>(c);
  FlowWork w = grid_of(n, 1, z);
  ScriptedConsole con;
  compute_d8_directions(w, con, nullptr);
  compute_upslope_area(w, kD8Classic, con, nullptr);
  compute_flow_distance(w, con, nullptr);
  EXPECT_EQ(at(w, w.area, 1, 1), static_cast<float>(n));
  EXPECT_EQ(at(w, w.area, n, 1), 1.0f);
  // The far end lies n - 1 steps from the outlet, which itself counts one cellsize.
  EXPECT_EQ(at(w, w.distance, n, 1), static_cast<float>(n));
}

TEST(UpslopeAreaAndDistance, SameGridsAndLinesAsTheLiteralRecursionAndSweeps) {
  int with_unresolved = 0, with_many_sweeps = 0;
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    for (Algorithm a : {kD8Classic, kD8Facets, kDInfinity}) {
      const std::int64_t nc = 31, nr = 23;
      std::vector<float> z = test::rough_surface(nc, nr, seed, seed == 4 ? 2 : 6);
      // Seed 3 punches NODATA holes into the surface.
      if (seed == 3) z[40] = ND, z[41] = ND, z[300] = ND;
      FlowWork w = grid_of(nc, nr, z, 3.0f);
      ScriptedConsole con;
      directions(w, a, con);
      // Area is rounded to whole numbers for the two D8 variants only.
      const WorkGrid area = reference_area(w, a != kDInfinity);
      // The copy is taken before any area is computed, so the reference distance starts from the
      // same directions.
      FlowWork ref = w;
      const std::vector<std::string> lines = reference_distance(ref);
      const std::size_t before = con.lines(kMainWindow).size();
      compute_upslope_area(w, a, con, nullptr);
      const std::size_t after_area = con.lines(kMainWindow).size();
      compute_flow_distance(w, con, nullptr);
      EXPECT_EQ(w.area, area) << seed << " " << a;
      EXPECT_EQ(w.distance, ref.distance) << seed << " " << a;
      const std::vector<std::string> main = con.lines(kMainWindow);
      EXPECT_EQ(std::vector<std::string>(main.begin() + after_area, main.end()), lines) << seed << " " << a;
      // Area writes its head line, one line per row and a last line.
      EXPECT_EQ(after_area - before, static_cast<std::size_t>(nr + 2));  // head, one per row, last
      with_unresolved += lines[lines.size() - 2].starts_with(" Warning");
      with_many_sweeps += lines.size() > 6;
    }
  }
  // These counts show the random grids reached both the unresolved warning and runs of many
  // sweeps.
  EXPECT_GT(with_unresolved, 0);
  EXPECT_GT(with_many_sweeps, 0);
}

TEST(FlowDistance, EachSweepsLineIsWrittenWhenThatSweepEnds) {
  // Along every other corridor the path runs against the sweeps: one sweep per cell there.
  const std::int64_t nc = 9, nr = 8;
  const std::vector<float> z = test::serpentine(nc, nr);
  for (Algorithm a : {kD8Classic, kDInfinity}) {
    FlowWork w = grid_of(nc, nr, z, 2.0f);
    // The watching console checks each line against the distance grid as it is written.
    test::WatchingConsole con(w.distance, 2.0f);
    directions(w, a, con);
    compute_upslope_area(w, a, con, nullptr);
    const std::size_t first = con.lines(kMainWindow).size();
    compute_flow_distance(w, con, nullptr);
    // The serpentine forces at least nr - 1 sweep lines here.
    EXPECT_GE(test::expect_lines_as_sweeps_end(con, first, nc * nr), static_cast<std::size_t>(nr - 1)) << a;
  }
}

TEST(UpslopeAreaAndDistance, FilesHoldRowsOneToNrows) {
  FlowWork w = grid_of(4, 3, test::rough_surface(4, 3, 9), 1.0f);
  ScriptedConsole con;
  compute_d8_directions(w, con, nullptr);
  const hs::testing::TempDir tmp;
  const std::string area_path = tmp.path("fr_area.grd"), dist_path = tmp.path("fr_dist.grd");
  {
    // The writers close at the end of the block, before the files are read back.
    GridWriter a(area_path), d(dist_path);
    compute_upslope_area(w, kD8Classic, con, &a);
    compute_flow_distance(w, con, &d);
  }
  // The files hold rows 1..nrows without the ring, hence the comparison with unbordered.
  EXPECT_EQ(read_grid(area_path, test::header_of(4, 3)), unbordered(w, w.area));
  EXPECT_EQ(read_grid(dist_path, test::header_of(4, 3)), unbordered(w, w.distance));
}

}  // namespace
}  // namespace hs::flow_routing
