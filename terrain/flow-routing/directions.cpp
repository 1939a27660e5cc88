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

// Effective elevations of the eight neighbours of the cells from zr (br: their blue-line
// raster), F = float for one cell or Float4/Float2 for several: a marked neighbour with data
// that is strictly lower than the centre counts lower by the blue-line weight; without blue
// lines they are the elevations themselves. Both sides of each choice are worked out, so that
// there is no branch.
template <bool kBlue, class F>
inline F effective_elevations(const float* zr, const float* br, const std::int64_t (&offset)[8], float nodata,
                              float weight, F (&e)[8]) {
  const F z = load(zr, F{});
  for (int k = 0; k < 8; ++k) {
    e[k] = load(zr + offset[k], F{});
    if constexpr (kBlue) {
      const F lowered = e[k] - weight;
      e[k] = (load(br + offset[k], F{}) == CELL_MARK) & (e[k] != nodata) & (e[k] < z) ? lowered : e[k];
    }
  }
  return z;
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
  V e[8];
  const V z = effective_elevations<kBlue>(zr, br, offset, nodata, weight, e);
  const V none = V{} - INFINITY;
  V d[8];
  for (int k = 0; k < 8; ++k) {
    const V drop = z - e[k];
    d[k] = e[k] != nodata ? drop : none;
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

// The direction of steepest descent on facet k's plane, turned into the facet's frame: rel
// degrees from its first edge, in (-180, 180].
inline double facet_rel(int k, double s1, double s2) {
  const double r = arc_tangent(facet_tangent(s1, s2)) * kRadToDeg;
  const double ac = s1 > 0.0 ? kAcRising[k - 1] : kAcFalling[k - 1];
  double a = static_cast<double>(kAf[k - 1]) * r + DEG180 * ac;
  a = mod360(a + DEG360);
  double rel = mod360(a - (k - 1) * DEG45 + DEG360);
  if (rel > DEG180) rel = rel - DEG360;
  return rel;
}

// rel clamped to the facet (and snapped to the nearer edge for D8 facets), as an angle.
inline double facet_direction(int k, double rel, bool continuous) {
  rel = rel < 0.0 ? 0.0 : rel > DEG45 ? DEG45 : rel;
  if (!continuous) rel = static_cast<double>(nint(rel / DEG45)) * DEG45;
  return mod360(rel + (k - 1) * DEG45);
}

}  // namespace

// All in double from the 32-bit values, step by step.
FacetFlow facet_flow(int k, float z, float e1, float e2, float cellsize, bool continuous) {
  const double cs = cellsize;
  const double s1 = facet_s1(z, e1, cs);
  const double s2 = facet_s2(e1, e2, cs);
  double slope = std::sqrt(s1 * s1 + s2 * s2);
  const double rel = facet_rel(k, s1, s2);
  const bool odd = k % 2 == 1;
  if (rel < 0.0) slope = odd ? s1 : diagonal_edge_slope(z, e2, cs);
  else if (rel > DEG45) slope = odd ? diagonal_edge_slope(z, e2, cs) : s1;
  return {slope, facet_direction(k, rel, continuous)};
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
  // A level facet: the arc tangent of 0 turns the direction to the far side of the
  // diagonal edge (odd k) or behind it (even k), and the facet is clamped to that edge, where
  // the slope is 0.
  if (s1 == 0.0 && s2 == 0.0) return {diagonal_edge_slope(z, e2, cs), mod360((odd ? k : k - 1) * DEG45)};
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

// The direction of a winning facet k: along its first or second edge, or (inside) its plane's.
inline double edge_angle(int k, bool first_edge) { return mod360((first_edge ? k - 1 : k) * DEG45); }
inline double facet_angle(int k, float z, const float (&e)[8], float cellsize, bool continuous) {
  const float e1 = e[kCardinalCorner[k - 1] - 1], e2 = e[kDiagonalCorner[k - 1] - 1];
  const double cs = cellsize;
  return facet_direction(k, facet_rel(k, facet_s1(z, e1, cs), facet_s2(e1, e2, cs)), continuous);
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
  if (angle == kUnknown) angle = facet_angle(chosen, z, e, cellsize, continuous);
  return angle;
}

// The same choice, ranking the facets first by their slopes before the common scale 100 /
// cellsize (differences of the elevations, no division): every slope of the pass is that
// unscaled value times the scale within a few roundings (1e-14 relative at most), so a facet
// whose unscaled value lies below the largest one by more than 1e-12 of it cannot have the
// largest slope, nor tie it; one facet alone within that margin is the choice, several get
// their slopes worked out and compared as the exact choice compares them (two facets clamped
// to the edge they share have one slope, worked out the same way: the first wins). The clamp of
// a facet is decided from the signs and sizes of the differences where its tangent keeps
// clear of 0 and -1 by twice facet_clamp's own margin (also for a centre level with the
// cardinal corner, see rank_facet), or where the facet is level (see facet_slope); a cell with
// any other facet, with elevations that are not finite, or a cellsize that is not a positive
// number, takes the exact choice.
//
// The ranking runs on two cells at a time and without branches (their outcome follows the
// data and would mostly be guessed wrong); what is left for each cell on its own is the exact
// choice of the unsure cells, the ties, and the arc tangent of a winner whose direction lies
// inside its facet.
constexpr int kInside = 0, kFirst = 1, kSecond = 2;  // a facet's kind

// What the ranking leaves of a cell, in 32 bits: bit k-1 for each facet k within the margin of
// the largest unscaled slope (none: every slope below 0, or no facet), bit 8+k-1 when its
// direction lies inside it, bit 16+k-1 when it is clamped to its first edge (else, not
// inside, to its second), and whether the ranking is unsure.
constexpr unsigned kNearShift = 0, kInsideShift = 8, kFirstShift = 16, kUnsure = 1u << 24;

// One facet: its unscaled slope (-inf without both corners), its kind bits added to code.
// c0 = cellsize * 0.0001 / 100: a centre level with the cardinal corner (d1 = 0) divides by
// 0.0001 in place of s1, so its tangent is d2 / c0.
template <int k, class V, class M = decltype(mask_eq(V{}, V{}))>
[[gnu::always_inline]] inline V rank_facet(V z, const V (&e)[8], const M (&no_data)[8], double c0, M& code) {
  constexpr bool odd = k % 2 == 1;
  constexpr double kInvFacetSqrt2 = 1.0 / static_cast<double>(kFacetSqrt2);
  constexpr double kMargin = 2e-8;
  constexpr int c1 = kCardinalCorner[k - 1] - 1, c2 = kDiagonalCorner[k - 1] - 1;
  const V e1 = e[c1], e2 = e[c2];
  const M none = no_data[c1] | no_data[c2];
  const V d1 = z - e1, d2 = e2 - e1;
  const V a1 = abs_lanes(d1), a2 = abs_lanes(d2);
  // q = s2 / s1 has the sign of d2 / d1; q < -1 where |d2| > |d1| with opposite signs.
  const M rising = mask_gt(d1, 0.0), same = ~(mask_gt(d2, 0.0) ^ rising);
  const M below = ~same & mask_gt(a2, a1);
  const M level = mask_eq(d1, 0.0);
  M first;
  if constexpr (odd) first = (level & mask_lt(d2, 0.0)) | (~level & ((rising & same) | (~rising & ~same)));
  else first = (level & mask_gt(d2, -c0)) | (~level & ((rising & below) | (~rising & ~below)));
  const M inside = rising & ~same & ~below;
  M cardinal_edge;
  if constexpr (odd) cardinal_edge = first;
  else cardinal_edge = ~first;
  const V diagonal = (z - e2) * kInvFacetSqrt2;
  const V edge = select_lanes(cardinal_edge, d1, diagonal);
  const V u = select_lanes(inside, sqrt_lanes(d1 * d1 + d2 * d2), edge);
  const M clear_sloping = mask_ne(d1, 0.0) & (mask_gt(a2, kMargin * a1) | mask_eq(d2, 0.0)) &
                          mask_gt(abs_lanes(d2 + d1), kMargin * a1);
  const M clear_level =
      mask_eq(d2, 0.0) | (mask_gt(a2, kMargin * c0) & mask_gt(abs_lanes(d2 + c0), kMargin * c0));
  const V sum = d1 + d2;
  const M finite = mask_eq(sum - sum, 0.0);
  const M unsure = ~none & ~(((level & clear_level) | (~level & clear_sloping)) & finite);
  code |= (inside & (1 << (kInsideShift + k - 1))) | (first & (1 << (kFirstShift + k - 1))) | (unsure & kUnsure);
  return select_lanes(none, V{} - INFINITY, u);
}

// The code of one cell (V = double) or two (V = Double2) from the centre and the effective
// neighbour elevations.
template <class V, class M = decltype(mask_eq(V{}, V{}))>
[[gnu::always_inline]] inline M rank_facets(V z, const V (&e)[8], float nodata, double c0) {
  M no_data[8];
  for (int k = 0; k < 8; ++k) no_data[k] = mask_eq(e[k], static_cast<double>(nodata));
  M code{};
  V u[8];
  u[0] = rank_facet<1>(z, e, no_data, c0, code);
  u[1] = rank_facet<2>(z, e, no_data, c0, code);
  u[2] = rank_facet<3>(z, e, no_data, c0, code);
  u[3] = rank_facet<4>(z, e, no_data, c0, code);
  u[4] = rank_facet<5>(z, e, no_data, c0, code);
  u[5] = rank_facet<6>(z, e, no_data, c0, code);
  u[6] = rank_facet<7>(z, e, no_data, c0, code);
  u[7] = rank_facet<8>(z, e, no_data, c0, code);
  V top = u[0];
  for (int k = 1; k < 8; ++k) top = select_lanes(mask_gt(u[k], top), u[k], top);
  const V floor = top - top * 1e-12;
  const M descends = mask_ge(top, 0.0);
  for (int k = 0; k < 8; ++k) code |= descends & mask_ge(u[k], floor) & (1 << (kNearShift + k));
  return code;
}

inline int kind_of(unsigned code, int k) {
  return code >> (kInsideShift + k - 1) & 1u ? kInside : code >> (kFirstShift + k - 1) & 1u ? kFirst : kSecond;
}

// Several facets within the margin of the largest: the first of the largest slope. Facets
// clamped to the edge they share need no slope.
int resolve_tie(float z, const float (&e)[8], unsigned code, float cellsize) {
  const unsigned near = code >> kNearShift & 255u;
  // The edge a clamped facet lies on, as the eighth of the circle it points at; -1 inside.
  auto edge_of = [&](int k) { return kind_of(code, k) == kInside ? -1 : kind_of(code, k) == kFirst ? k - 1 : k % 8; };
  const int first_near = std::countr_zero(near) + 1;
  bool one_edge = true;
  for (unsigned m = near; m != 0; m &= m - 1) {
    const int k = std::countr_zero(m) + 1;
    one_edge = one_edge && edge_of(k) >= 0 && edge_of(k) == edge_of(first_near);
  }
  if (one_edge) return first_near;
  const double cs = cellsize;
  double best = -INFINITY;
  int chosen = first_near;
  for (unsigned m = near; m != 0; m &= m - 1) {
    const int k = std::countr_zero(m) + 1;
    const float e1 = e[kCardinalCorner[k - 1] - 1], e2 = e[kDiagonalCorner[k - 1] - 1];
    const bool odd = k % 2 == 1;
    double slope;
    if (kind_of(code, k) == kInside) {
      const double s1 = facet_s1(z, e1, cs), s2 = facet_s2(e1, e2, cs);
      slope = std::sqrt(s1 * s1 + s2 * s2);
    } else {
      slope = (kind_of(code, k) == kFirst) == odd ? facet_s1(z, e1, cs) : diagonal_edge_slope(z, e2, cs);
    }
    if (slope > best) best = slope, chosen = k;
  }
  return chosen;
}

// One row of a facet pass: the ranking two cells at a time into a code per cell, then each
// cell's choice.
template <bool kBlue>
std::int64_t facet_row(const FlowWork& w, std::int64_t r, float* dir, bool continuous, std::vector<std::uint32_t>& ranked) {
  std::int64_t offset[8];
  for (int k = 1; k <= 8; ++k) offset[k - 1] = neighbour_offset(k, w.stride());
  const std::int64_t n = w.ncols;
  const float nodata = w.nodata, weight = w.blue_line_weight, cellsize = w.cellsize;
  const double c0 = static_cast<double>(cellsize) * static_cast<double>(kFlatDivisor) / 100.0;
  const float* zr = w.elevation.data() + w.index(1, r);
  const float* br = kBlue ? w.blue.data() + w.index(1, r) : zr;  // zr: never read
  std::uint32_t* code = ranked.data();
  std::int64_t c = 0;
  for (; c + 2 <= n; c += 2) {
    Float2 e[8];
    const Float2 z = effective_elevations<kBlue>(zr + c, br + c, offset, nodata, weight, e);
    Double2 wide[8];
    for (int k = 0; k < 8; ++k) wide[k] = widen(e[k]);
    const Long2 m = rank_facets(widen(z), wide, nodata, c0);
    code[c] = static_cast<std::uint32_t>(m[0]);
    code[c + 1] = static_cast<std::uint32_t>(m[1]);
  }
  for (; c < n; ++c) {
    float e[8];
    const float z = effective_elevations<kBlue>(zr + c, br + c, offset, nodata, weight, e);
    double wide[8];
    for (int k = 0; k < 8; ++k) wide[k] = e[k];
    code[c] = static_cast<std::uint32_t>(rank_facets(static_cast<double>(z), wide, nodata, c0));
  }

  std::int64_t last_outlet = 0;
  for (c = 0; c < n; ++c) {
    if (zr[c] == nodata) {
      dir[c] = nodata;
      continue;
    }
    const unsigned m = code[c], near = m >> kNearShift & 255u;
    double angle;
    if (near == 0 && !(m & kUnsure)) {
      angle = kOutlet;
    } else if (!(m & kUnsure) && (near & (near - 1)) == 0 && kind_of(m, std::countr_zero(near) + 1) != kInside) {
      const int k = std::countr_zero(near) + 1;
      angle = edge_angle(k, kind_of(m, k) == kFirst);
    } else {
      float e[8];
      const float z = effective_elevations<kBlue>(zr + c, br + c, offset, nodata, weight, e);
      if (m & kUnsure) {
        angle = choose_facet_exact(z, e, nodata, cellsize, continuous);
      } else {
        const int k = (near & (near - 1)) ? resolve_tie(z, e, m, cellsize) : std::countr_zero(near) + 1;
        angle = kind_of(m, k) == kInside ? facet_angle(k, z, e, cellsize, continuous) : edge_angle(k, kind_of(m, k) == kFirst);
      }
    }
    if (angle == kOutlet) {
      dir[c] = OUTLET_MARK;
      last_outlet = c + 1;
    } else {
      dir[c] = static_cast<float>(angle);
    }
  }
  return last_outlet;
}

}  // namespace

// The pass finds each facet's slope from the clamp rule above, which needs no arc tangent,
// and works out the angle of the winning facet alone; the slopes and the angle are those of
// facet_flow, operation for operation.
void compute_facet_directions(FlowWork& w, bool continuous, Console& con, GridWriter* out) {
  const float nodata = w.nodata;
  const float cellsize = w.cellsize;
  std::vector<std::uint32_t> ranked(static_cast<std::size_t>(w.ncols));
  auto row = [&](std::int64_t r, float* dir) -> std::int64_t {
    if (std::isfinite(cellsize) && cellsize > 0.0f)
      return w.blue_named ? facet_row<true>(w, r, dir, continuous, ranked) : facet_row<false>(w, r, dir, continuous, ranked);
    // No ranking without a positive cellsize: every cell takes the exact choice.
    std::int64_t offset[8];
    for (int k = 1; k <= 8; ++k) offset[k - 1] = neighbour_offset(k, w.stride());
    const float* zr = w.elevation.data() + w.index(1, r);
    const float* br = w.blue_named ? w.blue.data() + w.index(1, r) : zr;
    std::int64_t last_outlet = 0;
    for (std::int64_t c = 0; c < w.ncols; ++c) {
      if (zr[c] == nodata) {
        dir[c] = nodata;
        continue;
      }
      float e[8];
      const float z = w.blue_named ? effective_elevations<true>(zr + c, br + c, offset, nodata, w.blue_line_weight, e)
                                   : effective_elevations<false>(zr + c, br + c, offset, nodata, 0.0f, e);
      const double angle = choose_facet_exact(z, e, nodata, cellsize, continuous);
      if (angle == kOutlet) dir[c] = OUTLET_MARK, last_outlet = c + 1;
      else dir[c] = static_cast<float>(angle);
    }
    return last_outlet;
  };
  direction_pass(w, con, out, "          0 row     -> Flow Direction D Infinite ...", "din", row);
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
