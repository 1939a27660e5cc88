// Flow directions of D8 classic, D8 facets and D infinity.
//
// Frame of both passes: rows north to south, each row west to east; a NODATA cell keeps
// NODATA; every other cell takes, of its eight candidates (neighbours or facets, in the
// NeighbourOrder), the direction of the first one with the largest slope, or OUTLET_MARK when
// that slope is negative. A marked blue-line neighbour that is strictly lower than the centre
// counts lower by the blue-line weight. The pass remembers the last OUTLET_MARK cell (LastPit),
// which decides the scan order of the area and distance passes.
#include <algorithm>
#include <cmath>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "terrain/flow-routing/flow_work.hpp"

namespace hs::flow_routing {

using terrain::DEG180;
using terrain::DEG360;
using terrain::DEG45;
using terrain::neighbour_offset;
using terrain::step_sum;

namespace {

constexpr double kNoSlope = -1.0e9;                    // a neighbour or facet that cannot receive
constexpr double kRadToDeg = 57.29577951308232;        // 180 / pi
constexpr float kFacetSqrt2 = 1.4142135f;              // length of the diagonal edge, 32-bit
constexpr float kFlatDivisor = 0.0001f;                // stands for s1 = 0 in the arc tangent

// Facet tables, index k - 1.
constexpr float kAf[8] = {-1, 1, -1, 1, -1, 1, -1, 1};
constexpr float kAcRising[8] = {0, 0.5f, 0.5f, 1, 1, 1.5f, 1.5f, 0};   // s1 > 0
constexpr float kAcFalling[8] = {1, 1.5f, 1.5f, 0, 0, 0.5f, 0.5f, 1};  // s1 <= 0
// Corners of facet k as neighbour numbers: e1 = e[k - (k mod 2)] (0 read as 8), e2 = e[k + (k mod 2) - 1].
constexpr int kCardinalCorner[8] = {8, 2, 2, 4, 4, 6, 6, 8};
constexpr int kDiagonalCorner[8] = {1, 1, 3, 3, 5, 5, 7, 7};

// Effective elevations of the eight neighbours of cell i, centre z.
void effective_elevations(const FlowWork& w, std::int64_t i, float z, const std::int64_t (&offset)[8], float (&e)[8]) {
  for (int k = 0; k < 8; ++k) {
    const std::int64_t j = i + offset[k];
    e[k] = w.elevation[j];
    if (w.marked(j) && e[k] != w.nodata && e[k] < z) e[k] = e[k] - w.blue_line_weight;
  }
}

// Shared frame of the direction passes; candidates(i, z, e, slope, angle) fills the eight
// candidates of one cell.
template <class Candidates>
void direction_pass(FlowWork& w, Console& con, GridWriter* out, const char* head, const char* tag,
                    Candidates&& candidates) {
  con.write_line(kMainWindow, head);
  std::fill(w.direction.begin(), w.direction.end(), w.nodata);
  std::int64_t offset[8];
  for (int k = 1; k <= 8; ++k) offset[k - 1] = neighbour_offset(k, w.stride());
  for (std::int64_t r = 1; r <= w.nrows; ++r) {
    if (r % 10 == 0) con.write_line(kMainWindow, format("('+',I10)", {r}));
    for (std::int64_t c = 1; c <= w.ncols; ++c) {
      const std::int64_t i = w.index(c, r);
      const float z = w.elevation[i];
      if (z == w.nodata) continue;
      float e[8];
      effective_elevations(w, i, z, offset, e);
      double slope[8], angle[8];
      candidates(z, e, slope, angle);
      // The first candidate with the largest slope (a NaN slope is never chosen).
      double best = -INFINITY;
      int chosen = -1;
      for (int k = 0; k < 8; ++k)
        if (slope[k] > best) best = slope[k], chosen = k;
      if (chosen < 0 || best < 0.0) {
        w.direction[i] = OUTLET_MARK;
        w.last_pit = terrain::make_last_pit(c, r, z, w.ncols, w.nrows);
      } else {
        w.direction[i] = static_cast<float>(angle[chosen]);
      }
    }
  }
  con.write_line(kMainWindow, format("('+',I10)", {w.nrows}));
  con.write_line(kParameterWindow, cross_section_line(tag, w.last_pit.col, w.last_pit.row, w.last_pit.elevation));
  if (out) {
    write_grid_rows(w, w.direction, *out);
    out->commit();
  }
}

}  // namespace

// D8 classic: the drop per cell step (not per map unit, so the cellsize plays no part) toward
// each neighbour; the steepest lower neighbour wins, else the first level one.
void compute_d8_directions(FlowWork& w, Console& con, GridWriter* out) {
  double length[8];
  for (int k = 1; k <= 8; ++k) length[k - 1] = std::sqrt(static_cast<double>(step_sum(k)));
  const float nodata = w.nodata;
  direction_pass(w, con, out, "          0 row     -> Flow Direction D8 Classic ...", "D8a",
                 [&](float z, const float (&e)[8], double (&slope)[8], double (&angle)[8]) {
                   for (int k = 0; k < 8; ++k) {
                     if (e[k] == nodata) {
                       slope[k] = kNoSlope, angle[k] = 0.0;
                     } else {
                       // The drop is a 32-bit difference; the division is in double.
                       const float drop = z - e[k];
                       slope[k] = static_cast<double>(drop) / length[k];
                       angle[k] = terrain::kNeighbourOrder[k].d8_angle;
                     }
                   }
                 });
}

// One facet, all in double from the 32-bit values: s1 is the slope along the first edge
// toward the cardinal corner, s2 across it; the direction of steepest descent is clamped to
// the facet (then the slope becomes that of the edge it is clamped to) and, for D8 facets,
// snapped to the nearer edge without recomputing the slope.
FacetFlow facet_flow(int k, float z, float e1, float e2, float cellsize, bool continuous) {
  const double cs = cellsize;
  const double s1 = (static_cast<double>(z) - e1) * 100.0 / cs;
  const double s2 = (static_cast<double>(e2) - e1) * 100.0 / cs;
  double slope = std::sqrt(s1 * s1 + s2 * s2);
  const double divisor = s1 == 0.0 ? static_cast<double>(kFlatDivisor) : s1;
  const double r = std::atan(s2 / divisor) * kRadToDeg;
  const double ac = s1 > 0.0 ? kAcRising[k - 1] : kAcFalling[k - 1];
  double a = static_cast<double>(kAf[k - 1]) * r + DEG180 * ac;
  a = std::fmod(a + DEG360, DEG360);
  const double first_edge = (k - 1) * DEG45;
  double rel = std::fmod(a - first_edge + DEG360, DEG360);
  if (rel > DEG180) rel = rel - DEG360;
  const bool odd = k % 2 == 1;
  auto diagonal_edge = [&] { return (static_cast<double>(z) - e2) * 100.0 / (cs * static_cast<double>(kFacetSqrt2)); };
  if (rel < 0.0) {
    rel = 0.0;
    slope = odd ? s1 : diagonal_edge();
  } else if (rel > DEG45) {
    rel = DEG45;
    slope = odd ? diagonal_edge() : s1;
  }
  if (!continuous) rel = static_cast<double>(nint(rel / DEG45)) * DEG45;
  return {slope, std::fmod(rel + first_edge, DEG360)};
}

void compute_facet_directions(FlowWork& w, bool continuous, Console& con, GridWriter* out) {
  const float nodata = w.nodata;
  const float cellsize = w.cellsize;
  direction_pass(w, con, out, "          0 row     -> Flow Direction D Infinite ...", "din",
                 [&](float z, const float (&e)[8], double (&slope)[8], double (&angle)[8]) {
                   for (int k = 1; k <= 8; ++k) {
                     const float e1 = e[kCardinalCorner[k - 1] - 1];
                     const float e2 = e[kDiagonalCorner[k - 1] - 1];
                     if (e1 == nodata || e2 == nodata) {
                       slope[k - 1] = kNoSlope, angle[k - 1] = 0.0;
                       continue;
                     }
                     const FacetFlow f = facet_flow(k, z, e1, e2, cellsize, continuous);
                     slope[k - 1] = f.slope, angle[k - 1] = f.angle;
                   }
                 });
}

}  // namespace hs::flow_routing
