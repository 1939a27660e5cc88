// Flow directions of D8 classic, D8 facets and D infinity.
//
// Frame of both passes: rows north to south, each row west to east; a NODATA cell keeps
// NODATA; every other cell takes, of its eight candidates (neighbours or facets, in the
// NeighbourOrder), the direction of the first one with the largest slope, or OUTLET_MARK when
// that slope is negative. A marked blue-line neighbour that is strictly lower than the centre
// counts lower by the blue-line weight. The pass remembers the last OUTLET_MARK cell (LastPit),
// which decides the scan order of the area and distance passes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "terrain/flow-routing/flow_work.hpp"
#include "terrain/flow-routing/lanes.hpp"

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

// Effective elevations of the eight neighbours of cell i, centre z; without blue lines they
// are the elevations themselves.
template <bool kBlue>
inline void effective_elevations(const FlowWork& w, std::int64_t i, float z, const std::int64_t (&offset)[8],
                                 float (&e)[8]) {
  for (int k = 0; k < 8; ++k) {
    const std::int64_t j = i + offset[k];
    e[k] = w.elevation[j];
    if constexpr (kBlue)
      if (w.blue[j] == CELL_MARK && e[k] != w.nodata && e[k] < z) e[k] = e[k] - w.blue_line_weight;
  }
}

// a when c, else b, without a branch.
inline double pick(bool c, double a, double b) {
  const std::uint64_t m = std::uint64_t{0} - static_cast<std::uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) | (std::bit_cast<std::uint64_t>(b) & ~m));
}

// What a cell's choice gives: the angle of the chosen candidate, or no admissible direction.
constexpr double kOutlet = -1.0;

// Shared frame of the direction passes: rows north to south; row(r, dir) writes the directions
// of row r (columns 1..ncols, NODATA cells included) into dir and gives the column of the
// row's last OUTLET_MARK cell, 0 without one.
template <class Row>
void direction_pass(FlowWork& w, Console& con, GridWriter* out, const char* head, const char* tag, Row&& row) {
  con.write_line(kMainWindow, head);
  set_ring(w, w.direction, w.nodata);  // every other cell is written once below
  for (std::int64_t r = 1; r <= w.nrows; ++r) {
    if (r % 10 == 0) con.write_line(kMainWindow, format("('+',I10)", {r}));
    const std::int64_t c = row(r, w.direction.data() + w.index(1, r));
    if (c > 0) w.last_pit = terrain::make_last_pit(c, r, w.elevation[w.index(c, r)], w.ncols, w.nrows);
  }
  con.write_line(kMainWindow, format("('+',I10)", {w.nrows}));
  con.write_line(kParameterWindow, cross_section_line(tag, w.last_pit.col, w.last_pit.row, w.last_pit.elevation));
  if (out) {
    write_grid_rows(w, w.direction, *out);
    out->commit();
  }
}

// A row of cells each chosen on its own: choose(z, e) gives the direction of one cell from its
// centre and effective neighbour elevations, the angle of the first candidate (facet, in the
// NeighbourOrder) with the largest slope, or kOutlet when that slope is negative.
template <bool kBlue, class Choose>
std::int64_t cell_by_cell_row(const FlowWork& w, std::int64_t r, float* dir, Choose& choose) {
  std::int64_t offset[8];
  for (int k = 1; k <= 8; ++k) offset[k - 1] = neighbour_offset(k, w.stride());
  std::int64_t last_outlet = 0;
  for (std::int64_t c = 1; c <= w.ncols; ++c) {
    const std::int64_t i = w.index(c, r);
    const float z = w.elevation[i];
    if (z == w.nodata) {
      dir[c - 1] = w.nodata;
      continue;
    }
    float e[8];
    effective_elevations<kBlue>(w, i, z, offset, e);
    const double angle = choose(z, e);
    if (angle == kOutlet) {
      dir[c - 1] = OUTLET_MARK;
      last_outlet = c;
    } else {
      dir[c - 1] = static_cast<float>(angle);
    }
  }
  return last_outlet;
}

// D8 classic over one row, in two loops. The first works on 32-bit drops alone, the same
// operations for every cell so that they run several cells at a time: the largest drop toward
// a cardinal and toward a diagonal neighbour (a NODATA neighbour or a drop that is not a
// number never counts), and which neighbours give their kind's largest drop. The second turns
// them into the choice: the slope toward a diagonal neighbour is its drop over sqrt(2) in
// double, which keeps the order of the drops (two different 32-bit drops never round to one
// quotient), so the largest diagonal slope is the largest diagonal drop's; the first neighbour
// whose slope equals the largest of all wins.
struct D8RowBuffers {
  std::vector<float> cardinal, diagonal;  // largest drop of each kind, -inf without one
  std::vector<std::uint8_t> ties;         // bit k-1: neighbour k's drop is its kind's largest
};

// The first loop's work for the cells from zr: V is float (one cell) or Float4 (four).
template <bool kBlue, class V, class Mask = LaneMask<V>>
inline void d8_drops(const float* zr, const float* br, const std::int64_t (&offset)[8], float nodata, float weight,
                     V& cm, V& dm, Mask& ties) {
  const V z = load(zr, V{});
  const V none = V{} - INFINITY;
  V d[8];
  for (int k = 0; k < 8; ++k) {
    // Both sides of each choice are worked out, so that there is no branch.
    V e = load(zr + offset[k], V{});
    if constexpr (kBlue) {
      const V lowered = e - weight;
      e = (load(br + offset[k], V{}) == CELL_MARK) & (e != nodata) & (e < z) ? lowered : e;
    }
    const V drop = z - e;
    d[k] = e != nodata ? drop : none;
  }
  cm = none, dm = none;
  for (int k = 1; k < 8; k += 2) cm = d[k] > cm ? d[k] : cm;
  for (int k = 0; k < 8; k += 2) dm = d[k] > dm ? d[k] : dm;
  Mask t{};
  for (int k = 0; k < 8; ++k) t |= lane_mask(d[k] == (k % 2 == 1 ? cm : dm)) & (1 << k);
  ties = t;
}

template <bool kBlue>
std::int64_t d8_row(const FlowWork& w, std::int64_t r, float* dir, D8RowBuffers& b) {
  std::int64_t offset[8];
  for (int k = 1; k <= 8; ++k) offset[k - 1] = neighbour_offset(k, w.stride());
  const std::int64_t n = w.ncols;
  const float nodata = w.nodata, weight = w.blue_line_weight;
  const float* zr = w.elevation.data() + w.index(1, r);
  const float* br = kBlue ? w.blue.data() + w.index(1, r) : zr;  // zr: never read
  float* cardinal = b.cardinal.data();
  float* diagonal = b.diagonal.data();
  std::uint8_t* ties = b.ties.data();
  std::int64_t c = 0;
  for (; c + 4 <= n; c += 4) {
    Float4 cm, dm;
    Int4 t;
    d8_drops<kBlue>(zr + c, br + c, offset, nodata, weight, cm, dm, t);
    store(cardinal + c, cm);
    store(diagonal + c, dm);
    for (int j = 0; j < 4; ++j) ties[c + j] = static_cast<std::uint8_t>(t[j]);
  }
  for (; c < n; ++c) {
    int t;
    d8_drops<kBlue>(zr + c, br + c, offset, nodata, weight, cardinal[c], diagonal[c], t);
    ties[c] = static_cast<std::uint8_t>(t);
  }
  // The second loop without branches too: no slope below 0 leaves no tie bit, which picks
  // OUTLET_MARK. The slopes are never NaN (a drop that is not a number never counts).
  static const double kDiagonalStep = std::sqrt(2.0);
  static constexpr float kChoice[9] = {45.0f, 90.0f, 135.0f, 180.0f, 225.0f, 270.0f, 315.0f, 0.0f, OUTLET_MARK};
  std::int64_t last_outlet = 0;
  for (std::int64_t c = 0; c < n; ++c) {
    const double cs = cardinal[c], ds = static_cast<double>(diagonal[c]) / kDiagonalStep;
    const unsigned cardinal_best = 0xAAu & -static_cast<unsigned>(cs >= ds);
    const unsigned diagonal_best = 0x55u & -static_cast<unsigned>(ds >= cs);
    const unsigned descends = -static_cast<unsigned>((cs >= 0.0) | (ds >= 0.0));
    const unsigned m = ties[c] & (cardinal_best | diagonal_best) & descends;
    const bool data = zr[c] != nodata;
    dir[c] = data ? kChoice[std::countr_zero(m | 0x100u)] : nodata;
    last_outlet = data & (m == 0) ? c + 1 : last_outlet;
  }
  return last_outlet;
}

}  // namespace

// D8 classic: the drop per cell step (not per map unit, so the cellsize plays no part) toward
// each neighbour; the steepest lower neighbour wins, else the first level one. The drop is a
// 32-bit difference, the slope its quotient in double by the step length (1 for a cardinal
// neighbour, where the quotient is the drop itself); a NODATA neighbour cannot receive.
void compute_d8_directions(FlowWork& w, Console& con, GridWriter* out) {
  D8RowBuffers b;
  b.cardinal.resize(static_cast<std::size_t>(w.ncols));
  b.diagonal.resize(static_cast<std::size_t>(w.ncols));
  b.ties.resize(static_cast<std::size_t>(w.ncols));
  direction_pass(w, con, out, "          0 row     -> Flow Direction D8 Classic ...", "D8a",
                 [&](std::int64_t r, float* dir) { return w.blue_named ? d8_row<true>(w, r, dir, b) : d8_row<false>(w, r, dir, b); });
}

// ---- facets ----------------------------------------------------------------------------------------
//
// Facet k spans the directions (k-1)*45 .. k*45 between its cardinal corner e1 and its
// diagonal corner e2; s1 is the slope (percent) from the centre to e1, s2 from e1 to e2. The
// direction of steepest descent on the facet's plane, r = ATAND(s2 / s1) turned by the facet's
// tables, is clamped to the facet (the slope then becomes that of the edge it is clamped to)
// and, for D8 facets, snapped to the nearer edge without recomputing the slope.

namespace {

// MOD(v, 360) for the values the facet arithmetic forms: exact, as the remainder is.
inline double mod360(double v) {
  if (v >= 0.0 && v < DEG360) return v;
  if (v >= DEG360 && v < 2.0 * DEG360) return v - DEG360;
  return std::fmod(v, DEG360);
}

inline double facet_s1(float z, float e1, double cs) { return (static_cast<double>(z) - e1) * 100.0 / cs; }
inline double facet_s2(float e1, float e2, double cs) { return (static_cast<double>(e2) - e1) * 100.0 / cs; }
inline double diagonal_edge_slope(float z, float e2, double cs) {
  return (static_cast<double>(z) - e2) * 100.0 / (cs * static_cast<double>(kFacetSqrt2));
}
inline double facet_tangent(double s1, double s2) { return s2 / (s1 == 0.0 ? static_cast<double>(kFlatDivisor) : s1); }

// Where the steepest direction of a facet ends up, decided from the tangent q = s2/s1 alone:
// the turned angle crosses the facet's edges where r = 0 or r = -45, that is q = 0 or q = -1,
// so away from those two values the signs decide. Close to them (and for a tangent that is not
// a number) the full arithmetic decides, since rounding may then tip the clamp.
enum class Clamp { Inside, FirstEdge, SecondEdge, Undecided };
inline Clamp facet_clamp(int k, double s1, double q) {
  constexpr double kMargin = 1e-8;
  if (!(std::fabs(q) > kMargin && std::fabs(q + 1.0) > kMargin && std::fabs(q) < 1e300)) return Clamp::Undecided;
  const bool odd = k % 2 == 1;
  if (s1 > 0.0) {
    // odd k: rel = -r; even k: rel = r + 45.
    if (odd) return q > 0.0 ? Clamp::FirstEdge : q < -1.0 ? Clamp::SecondEdge : Clamp::Inside;
    return q < -1.0 ? Clamp::FirstEdge : q > 0.0 ? Clamp::SecondEdge : Clamp::Inside;
  }
  // The direction points back through the centre: always clamped.
  if (odd) return q < 0.0 ? Clamp::FirstEdge : Clamp::SecondEdge;
  return q > -1.0 ? Clamp::FirstEdge : Clamp::SecondEdge;
}

}  // namespace

// All in double from the 32-bit values, step by step.
FacetFlow facet_flow(int k, float z, float e1, float e2, float cellsize, bool continuous) {
  const double cs = cellsize;
  const double s1 = facet_s1(z, e1, cs);
  const double s2 = facet_s2(e1, e2, cs);
  double slope = std::sqrt(s1 * s1 + s2 * s2);
  const double r = arc_tangent(facet_tangent(s1, s2)) * kRadToDeg;
  const double ac = s1 > 0.0 ? kAcRising[k - 1] : kAcFalling[k - 1];
  double a = static_cast<double>(kAf[k - 1]) * r + DEG180 * ac;
  a = mod360(a + DEG360);
  const double first_edge = (k - 1) * DEG45;
  double rel = mod360(a - first_edge + DEG360);
  if (rel > DEG180) rel = rel - DEG360;
  const bool odd = k % 2 == 1;
  if (rel < 0.0) {
    rel = 0.0;
    slope = odd ? s1 : diagonal_edge_slope(z, e2, cs);
  } else if (rel > DEG45) {
    rel = DEG45;
    slope = odd ? diagonal_edge_slope(z, e2, cs) : s1;
  }
  if (!continuous) rel = static_cast<double>(nint(rel / DEG45)) * DEG45;
  return {slope, mod360(rel + first_edge)};
}

namespace {

constexpr double kUnknown = -2.0;  // an angle still to be worked out

// One facet as facet_flow would give it, with the clamp decided where it is certain: the
// slope, and the angle unless the direction lies inside the facet (kUnknown: only a winner
// needs it).
inline FacetFlow facet_slope(int k, float z, float e1, float e2, float cellsize, bool continuous) {
  const double cs = cellsize;
  const double s1 = facet_s1(z, e1, cs), s2 = facet_s2(e1, e2, cs);
  const bool odd = k % 2 == 1;
  switch (facet_clamp(k, s1, facet_tangent(s1, s2))) {
    case Clamp::Inside:
      return {std::sqrt(s1 * s1 + s2 * s2), kUnknown};
    case Clamp::FirstEdge:
      return {odd ? s1 : diagonal_edge_slope(z, e2, cs), mod360((k - 1) * DEG45)};
    case Clamp::SecondEdge:
      return {odd ? diagonal_edge_slope(z, e2, cs) : s1, mod360(DEG45 + (k - 1) * DEG45)};
    case Clamp::Undecided:
      break;
  }
  return facet_flow(k, z, e1, e2, cellsize, continuous);
}

// The facet choice with every facet's slope worked out: the first facet of the largest slope.
double choose_facet_exact(float z, const float (&e)[8], float nodata, float cellsize, bool continuous) {
  double best = -INFINITY, angle = 0.0;
  int chosen = -1;
  for (int k = 1; k <= 8; ++k) {
    const float e1 = e[kCardinalCorner[k - 1] - 1], e2 = e[kDiagonalCorner[k - 1] - 1];
    const FacetFlow f = e1 == nodata || e2 == nodata ? FacetFlow{kNoSlope, 0.0}
                                                     : facet_slope(k, z, e1, e2, cellsize, continuous);
    if (f.slope > best) best = f.slope, angle = f.angle, chosen = k;
  }
  if (chosen < 0 || best < 0.0) return kOutlet;
  if (angle == kUnknown)
    angle = facet_flow(chosen, z, e[kCardinalCorner[chosen - 1] - 1], e[kDiagonalCorner[chosen - 1] - 1], cellsize,
                       continuous)
                .angle;
  return angle;
}

// The same choice, ranking the facets first by their slopes before the common scale 100 /
// cellsize (differences of the elevations, no division): every slope of the pass is that
// unscaled value times the scale within a few roundings (1e-14 relative at most), so a facet
// whose unscaled value lies below the largest one by more than 1e-12 of it cannot have the
// largest slope, nor tie it; one facet alone within that margin is the choice, several get
// their slopes worked out and compared as the exact choice compares them. The clamp of a
// facet is decided from the signs and sizes of the differences where its tangent keeps clear
// of 0 and -1 by twice facet_clamp's own margin, or is exactly 0; a cell with any other facet
// (a centre level with a cardinal corner, say), with elevations that are not finite, or a
// cellsize that is not a positive number, takes the exact choice.
enum FacetKind : int { kInside = 0, kFirst = 1, kSecond = 2 };

// One facet, without branches (their outcome follows the data and would mostly be guessed
// wrong): its unscaled slope (-inf without both corners), its kind, and whether the ranking
// is sure of it.
template <int k>
inline void rank_facet(float z, const float (&e)[8], float nodata, double (&unscaled)[8], int (&kind)[8],
                       bool& unsure) {
  constexpr bool odd = k % 2 == 1;
  constexpr double kInvFacetSqrt2 = 1.0 / static_cast<double>(kFacetSqrt2);
  constexpr double kMargin = 2e-8;
  const float e1 = e[kCardinalCorner[k - 1] - 1], e2 = e[kDiagonalCorner[k - 1] - 1];
  const bool none = (e1 == nodata) | (e2 == nodata);
  const double d1 = static_cast<double>(z) - e1, d2 = static_cast<double>(e2) - e1;
  const double a1 = std::fabs(d1), a2 = std::fabs(d2);
  // q = s2 / s1 has the sign of d2 / d1; q < -1 where |d2| > |d1| with opposite signs.
  const bool rising = d1 > 0.0, same = (d2 > 0.0) == rising, below = !same & (a2 > a1);
  const bool first = odd ? ((rising & same) | (!rising & !same)) : ((rising & below) | (!rising & !below));
  const bool inside = rising & !same & !below;
  const bool cardinal_edge = first == odd;
  const double edge = pick(cardinal_edge, d1, (static_cast<double>(z) - e2) * kInvFacetSqrt2);
  const double u = pick(inside, std::sqrt(d1 * d1 + d2 * d2), edge);
  unscaled[k - 1] = pick(none, -INFINITY, u);
  kind[k - 1] = inside ? kInside : 2 - static_cast<int>(first);
  // Level corners (d2 = 0) are sure too: facet_flow's arc tangent of 0 puts the direction on
  // the cardinal edge, inside the facet when the centre is higher (the slope is then
  // sqrt(s1 * s1) = s1, as ranked), clamped to the diagonal edge when it is lower (as ranked).
  const bool clear = (d1 != 0.0) & ((a2 > kMargin * a1) | (d2 == 0.0)) & (std::fabs(d2 + d1) > kMargin * a1) &
                     std::isfinite(d1 + d2);
  unsure |= !none & !clear;
}

double choose_facet(float z, const float (&e)[8], float nodata, float cellsize, bool continuous) {
  double unscaled[8];
  int kind[8];
  bool unsure = false;
  rank_facet<1>(z, e, nodata, unscaled, kind, unsure);
  rank_facet<2>(z, e, nodata, unscaled, kind, unsure);
  rank_facet<3>(z, e, nodata, unscaled, kind, unsure);
  rank_facet<4>(z, e, nodata, unscaled, kind, unsure);
  rank_facet<5>(z, e, nodata, unscaled, kind, unsure);
  rank_facet<6>(z, e, nodata, unscaled, kind, unsure);
  rank_facet<7>(z, e, nodata, unscaled, kind, unsure);
  rank_facet<8>(z, e, nodata, unscaled, kind, unsure);
  if (unsure) return choose_facet_exact(z, e, nodata, cellsize, continuous);
  double top = unscaled[0];
  for (int k = 1; k < 8; ++k) top = std::max(top, unscaled[k]);
  if (!(top >= 0.0)) return kOutlet;  // no facet, or every slope below 0
  const double floor = top - top * 1e-12;
  int chosen = 0, candidates = 0;
  for (int k = 8; k >= 1; --k) {
    const int near = unscaled[k - 1] >= floor;
    candidates += near;
    chosen += near * (k - chosen);
  }
  if (candidates > 1) {
    // Near ties: the slopes themselves decide, the first of the largest.
    const double cs = cellsize;
    double best = -INFINITY;
    for (int k = 1; k <= 8; ++k) {
      if (unscaled[k - 1] < floor) continue;
      const float e1 = e[kCardinalCorner[k - 1] - 1], e2 = e[kDiagonalCorner[k - 1] - 1];
      const bool odd = k % 2 == 1;
      double slope;
      if (kind[k - 1] == kInside) {
        const double s1 = facet_s1(z, e1, cs), s2 = facet_s2(e1, e2, cs);
        slope = std::sqrt(s1 * s1 + s2 * s2);
      } else {
        slope = (kind[k - 1] == kFirst) == odd ? facet_s1(z, e1, cs) : diagonal_edge_slope(z, e2, cs);
      }
      if (slope > best) best = slope, chosen = k;
    }
  }
  switch (kind[chosen - 1]) {
    case kFirst:
      return mod360((chosen - 1) * DEG45);
    case kSecond:
      return mod360(DEG45 + (chosen - 1) * DEG45);
    default:
      return facet_flow(chosen, z, e[kCardinalCorner[chosen - 1] - 1], e[kDiagonalCorner[chosen - 1] - 1], cellsize,
                        continuous)
          .angle;
  }
}

}  // namespace

// The pass finds each facet's slope from the clamp rule above, which needs no arc tangent,
// and works out the angle of the winning facet alone; the slopes and the angle are those of
// facet_flow, operation for operation.
void compute_facet_directions(FlowWork& w, bool continuous, Console& con, GridWriter* out) {
  const float nodata = w.nodata;
  const float cellsize = w.cellsize;
  const bool ranked = std::isfinite(cellsize) && cellsize > 0.0f;
  auto choose = [&](float z, const float (&e)[8]) {
    return ranked ? choose_facet(z, e, nodata, cellsize, continuous)
                  : choose_facet_exact(z, e, nodata, cellsize, continuous);
  };
  direction_pass(w, con, out, "          0 row     -> Flow Direction D Infinite ...", "din",
                 [&](std::int64_t r, float* dir) {
                   return w.blue_named ? cell_by_cell_row<true>(w, r, dir, choose)
                                       : cell_by_cell_row<false>(w, r, dir, choose);
                 });
}

// ---- arc tangent ------------------------------------------------------------------------------------
// The same bytes on every machine need an arc tangent of our own: the C library picks its
// code by processor (with or without fused multiply-add) and may differ in the last bit. This
// is the classic minimax scheme (fdlibm, Sun Microsystems, freely distributable): reduce |x|
// to |t| <= 7/16 around atan(0), atan(1/2), atan(1), atan(3/2) or atan(inf), then an odd
// polynomial of degree 23, in plain double operations (no contraction).
double arc_tangent(double x) {
  static constexpr double kHi[4] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                    9.82793723247329054082e-01, 1.57079632679489655800e+00};
  static constexpr double kLo[4] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                    1.39033110312309984516e-17, 6.12323399573676603587e-17};
  static constexpr double kT[11] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01,
                                    1.42857142725034663711e-01,  -1.11111104054623557880e-01,
                                    9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                                    6.66107313738753120669e-02,  -5.83357013379057348645e-02,
                                    4.97687799461593236017e-02,  -3.65315727442169155270e-02,
                                    1.62858201153657823623e-02};
  if (std::isnan(x)) return x + x;
  const bool negative = std::signbit(x);
  double t = std::fabs(x);
  if (t >= 73786976294838206464.0) return negative ? -(kHi[3] + kLo[3]) : kHi[3] + kLo[3];  // 2^66
  int id = -1;
  if (t < 0.4375) {
    if (t < 7.450580596923828125e-9) return x;  // 2^-27: atan(x) rounds to x
  } else if (t < 1.1875) {
    if (t < 0.6875) id = 0, t = (2.0 * t - 1.0) / (2.0 + t);
    else id = 1, t = (t - 1.0) / (t + 1.0);
  } else if (t < 2.4375) {
    id = 2, t = (t - 1.5) / (1.0 + 1.5 * t);
  } else {
    id = 3, t = -1.0 / t;
  }
  if (id < 0) t = x;
  const double z = t * t, w = z * z;
  const double odd_terms = z * (kT[0] + w * (kT[2] + w * (kT[4] + w * (kT[6] + w * (kT[8] + w * kT[10])))));
  const double even_terms = w * (kT[1] + w * (kT[3] + w * (kT[5] + w * (kT[7] + w * kT[9]))));
  if (id < 0) return t - t * (odd_terms + even_terms);
  const double r = kHi[id] - ((t * (odd_terms + even_terms) - kLo[id]) - t);
  return negative ? -r : r;
}

}  // namespace hs::flow_routing
