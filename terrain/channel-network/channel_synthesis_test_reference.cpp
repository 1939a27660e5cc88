/*
 * Builds the reference outputs of the channel-network phases on bordered float grids, and draws
 * small random cases for them. run_reference loads the three inputs and takes the cell of largest
 * area as the outlet. It then fills the index and convergence grids and, when asked, the sources
 * and network grids, pushing a heading and row counters to the progress list for each phase. The
 * sources and network phases read both earlier grids through one threshold test. random_case runs
 * run_reference once to choose its threshold.
 */
#include "terrain/channel-network/channel_synthesis_test_reference.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace hs::channel_network::test {

namespace {

constexpr float kOutletMark = -100.0f;
constexpr float kCellMark = 10.0f;

// A bordered grid: columns 0..ncols+1, rows 0..nrows+1, all NODATA to start with.
struct Grid {
  std::int64_t ncols, nrows;
  std::vector<float> v;
  // Storage holds (nc + 2) * (nr + 2) values, row-major, with row 0 as the northern ring; a 3 by 2
  // grid has 5 * 4 = 20 values.
  Grid(std::int64_t nc, std::int64_t nr, float fill) : ncols(nc), nrows(nr), v((nc + 2) * (nr + 2), fill) {}
  // No bounds check: c and r may reach 0 and ncols + 1 or nrows + 1, the ring cells.
  float& at(std::int64_t c, std::int64_t r) { return v[r * (ncols + 2) + c]; }
  // Copies the interior rows, northern row first, without the ring: the layout of the case
  // vectors.
  std::vector<float> inner() {
    std::vector<float> out;
    for (std::int64_t r = 1; r <= nrows; ++r)
      for (std::int64_t c = 1; c <= ncols; ++c) out.push_back(at(c, r));
    return out;
  }
};

// values must hold ncols * nrows entries in row order; the ring keeps its fill.
void load(Grid& g, const std::vector<float>& values) {
  for (std::int64_t r = 1; r <= g.nrows; ++r)
    for (std::int64_t c = 1; c <= g.ncols; ++c) g.at(c, r) = values[(r - 1) * g.ncols + (c - 1)];
}

// Sector search: i*45 - 22.5 <= a < i*45 + 22.5 for i = 0..7, else east.
void step_of(float angle, int& dc, int& dr) {
  // Entry 8 repeats east for angles in no sector, NaN included, since every comparison with NaN is
  // false.
  static const int col_step[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
  static const int row_step[9] = {0, -1, -1, -1, 0, 1, 1, 1, 0};
  int sector = 8;
  for (int i = 0; i < 8; ++i) {
    const double b = i * 45.0 - 22.5;
    if (b <= angle && angle < b + 45.0) {
      sector = i;
      break;
    }
  }
  dc = col_step[sector];
  dr = row_step[sector];
}

// Each phase gets a heading, a zero-row line, a counter after every tenth row and the row total at
// its end.
struct Lines {
  std::vector<std::string>& out;
  void heading(const char* text) {
    out.push_back(text);
    out.push_back("          0 row");
  }
  void row(std::int64_t r) {
    if (r % 10 == 0) number(r);
  }
  void number(std::int64_t n) {
    char buf[32];
    // The plus sign is followed by the number right-aligned in ten places.
    std::snprintf(buf, sizeof buf, "+%10lld", static_cast<long long>(n));
    out.push_back(buf);
  }
};

}  // namespace

ReferenceOutcome run_reference(const ReferenceCase& rc) {
  ReferenceOutcome o;
  Lines lines{o.progress};
  const std::int64_t nc = rc.ncols, nr = rc.nrows;
  const float nd = rc.nodata;

  // Phase 1.
  lines.heading(" ... Computing Sqrt(A)*Abs(S) ...");
  const float cell_area = rc.cellsize * rc.cellsize;
  Grid z(nc, nr, nd), area(nc, nr, nd), dir(nc, nr, nd), index(nc, nr, nd);
  load(z, rc.elevation);
  load(area, rc.area);
  load(dir, rc.direction);
  std::int64_t oc = 0, orow = 0;
  float best = 0.0f;
  for (std::int64_t r = 1; r <= nr; ++r)
    for (std::int64_t c = 1; c <= nc; ++c)
      if (area.at(c, r) != nd && (oc == 0 || area.at(c, r) > best)) {
        best = area.at(c, r);
        oc = c;
        orow = r;
      }
  // With no area data the progress holds only the first heading and its zero line, and has_outlet
  // stays false.
  if (oc == 0) return o;
  o.has_outlet = true;
  // The outlet's input direction is overwritten, so phases 1 and 4 treat it as a cell without
  // outflow.
  dir.at(oc, orow) = kOutletMark;
  for (std::int64_t r = 1; r <= nr; ++r) {
    lines.row(r);
    for (std::int64_t c = 1; c <= nc; ++c) {
      const float zc = z.at(c, r);
      if (zc == nd) continue;
      const float a = area.at(c, r), d = dir.at(c, r);
      if (a == nd || d == nd) continue;  // no area or no direction: no index
      // The outlet has no downstream slope, so its index is factor * (cell area * a)^area_exponent
      // alone.
      if (d == kOutletMark) {
        index.at(c, r) = static_cast<float>(double(rc.factor) * std::pow(double(cell_area) * double(a),
                                                                          double(rc.area_exponent)));
        continue;
      }
      int dc, dr;
      step_of(d, dc, dr);
      // The step may land on the NODATA ring, so a cell pointing off the grid gets no index.
      const float zd = z.at(c + dc, r + dr);
      if (zd == nd) continue;  // no downstream elevation: no index
      const float length = (dc != 0 && dr != 0) ? 1.4142135f : 1.0f;
      // A higher downstream cell gives a negative s; only its absolute value enters the index.
      const float s = static_cast<float>((double(zc) - double(zd)) / (double(rc.cellsize) * double(length)));
      const float p = static_cast<float>(std::pow(double(cell_area) * double(a), double(rc.area_exponent)) *
                                         double(rc.factor));
      // Example: cellsize 10, a 4, factor 1, exponents 0.5 and 1, zc 5, zd 3 one step east: s =
      // 0.2, p = (100 * 4)^0.5 = 20, index 4.
      index.at(c, r) = static_cast<float>(double(p) * std::pow(std::fabs(double(s)), double(rc.slope_exponent)));
    }
  }
  lines.number(nr);
  o.index = index.inner();

  // Phase 2.
  lines.heading(" ... Computing Laplacian ........");
  Grid conv(nc, nr, nd);
  for (std::int64_t r = 1; r <= nr; ++r) {
    lines.row(r);
    for (std::int64_t c = 1; c <= nc; ++c) {
      const float zc = z.at(c, r);
      if (zc == nd) continue;
      double l = -4.0 * double(zc);
      int n = 0;
      const float around[4] = {z.at(c, r - 1), z.at(c - 1, r), z.at(c, r + 1), z.at(c + 1, r)};
      for (float v : around)
        if (v != nd) {
          l += double(v);
          ++n;
        }
      // Only cells with all four neighbours get a sign, +10 for a zero or positive Laplacian and
      // -10 otherwise; an edge cell always sees the ring and gets 0.
      if (n == 4) {
        if (l >= 0.0) conv.at(c, r) = 10.0f;
        else if (l < 0.0) conv.at(c, r) = -10.0f;
      } else {
        conv.at(c, r) = 0.0f;
      }
    }
  }
  lines.number(nr);
  o.convergence = conv.inner();

  // A source needs an index with data above the threshold on a convergent cell.
  auto passes = [&](std::int64_t c, std::int64_t r) {
    // A flat neighbourhood (Laplacian 0) counts as convergent; an index equal to the threshold
    // does not pass.
    return conv.at(c, r) == 10.0f && index.at(c, r) != nd && index.at(c, r) > rc.threshold;
  };

  // Phase 3.
  if (rc.sources) {
    lines.heading(" ... Potential sources ..........");
    Grid src(nc, nr, nd);
    for (std::int64_t r = 1; r <= nr; ++r) {
      lines.row(r);
      for (std::int64_t c = 1; c <= nc; ++c)
        if (index.at(c, r) != nd) src.at(c, r) = passes(c, r) ? kCellMark : 0.0f;
    }
    lines.number(nr);
    o.sources = src.inner();
  }

  // Phase 4.
  if (rc.network) {
    lines.heading(" ... Connecting network .........");
    std::vector<char> marked((nc + 2) * (nr + 2), 0);
    auto mark = [&](std::int64_t c, std::int64_t r) -> char& { return marked[r * (nc + 2) + c]; };
    std::int64_t count;
    // Sweeps repeat until one marks nothing; the first sweep marks every passing cell, by itself
    // or by a trace from upstream, so a second sweep finds none new.
    do {
      count = 0;
      for (std::int64_t r = 1; r <= nr; ++r) {
        lines.row(r);
        for (std::int64_t c = 1; c <= nc; ++c) {
          const float d = dir.at(c, r);
          if (d == kOutletMark || d == nd || mark(c, r) || !passes(c, r)) continue;
          mark(c, r) = 1;
          ++count;
          int dc, dr;
          step_of(d, dc, dr);
          std::int64_t tc = c + dc, tr = r + dr;
          // The trace stops on leaving the grid, or on reaching the outlet, a cell without
          // direction or a marked cell; the last test also ends a trace caught in a direction
          // cycle.
          while (tr >= 1 && tr <= nr && tc >= 1 && tc <= nc) {
            const float td = dir.at(tc, tr);
            if (td == kOutletMark || td == nd || mark(tc, tr)) break;
            mark(tc, tr) = 1;
            ++count;
            step_of(td, dc, dr);
            tc += dc;
            tr += dr;
          }
        }
      }
      lines.number(nr);
    } while (count > 0);
    Grid net(nc, nr, nd);
    for (std::int64_t r = 1; r <= nr; ++r)
      for (std::int64_t c = 1; c <= nc; ++c) {
        const float d = dir.at(c, r);
        if (d == nd) continue;
        // The outlet and every marked cell are 10, other cells with direction data 0, cells
        // without direction NODATA.
        net.at(c, r) = (d == kOutletMark || mark(c, r)) ? kCellMark : 0.0f;
      }
    o.network = net.inner();
  }
  return o;
}

ReferenceCase random_case(std::mt19937& rng) {
  // Gives 0..n-1 from the generator's raw output.
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  ReferenceCase rc;
  rc.ncols = 1 + pick(9);
  rc.nrows = 1 + pick(9);
  const float nodatas[] = {-9999.0f, 0.0f, -100.0f, 9.0f};
  // One case in five takes a listed NODATA, among them 0, -100 and 9, values a direction cell can
  // hold.
  rc.nodata = pick(5) == 0 ? nodatas[pick(4)] : -9999.0f;
  const float cellsizes[] = {10.0f, 1.0f, 30.0f, 0.5f, 92.6f};
  rc.cellsize = cellsizes[pick(5)];
  const std::size_t n = static_cast<std::size_t>(rc.ncols * rc.nrows);
  const float angles[] = {0,     45,     90,     135,    180,  225,  270,    315,
                          22.5f, 337.5f, 359.9f, -22.6f, 3.0f, 1.0f, 200.7f, std::numeric_limits<float>::quiet_NaN()};
  for (std::size_t i = 0; i < n; ++i) {
    rc.elevation.push_back(pick(12) == 0 ? rc.nodata : static_cast<float>(pick(6)) * (pick(3) == 0 ? 0.37f : 1.0f));
    rc.area.push_back(pick(12) == 0 ? rc.nodata : static_cast<float>(1 + pick(40)) * (pick(4) == 0 ? 0.75f : 1.0f));
    const int k = pick(20);
    // k 0..7 and 15..19 give D8 angles; 8..11 a sector edge, a value in no sector, an off-axis
    // angle or NaN; 12..13 NODATA; 14 the outlet mark.
    rc.direction.push_back(k < 8    ? angles[k]
                           : k < 12 ? angles[8 + pick(8)]
                           : k < 14 ? rc.nodata
                           : k < 15 ? kOutletMark
                                    : angles[pick(8)]);
  }
  const float factors[] = {1.0f, 0.5f, 2.5f, -1.0f};
  const float exponents[] = {0.5f, 1.0f, 0.3333f, 2.0f, 0.0f, 1.5f, -0.5f};
  rc.factor = factors[pick(4)];
  rc.area_exponent = exponents[pick(7)];
  rc.slope_exponent = exponents[pick(7)];
  rc.sources = pick(3) != 0;
  rc.network = pick(4) != 0;
  // A threshold among the computed indexes, or around them.
  const ReferenceOutcome first = run_reference(rc);
  rc.threshold = static_cast<float>(pick(30));
  if (first.has_outlet && pick(2) == 0) {
    const float t = first.index[static_cast<std::size_t>(pick(static_cast<int>(n)))];
    // The chosen cell may be NODATA; a non-finite value keeps the integer threshold 0..29.
    if (std::isfinite(t)) rc.threshold = t;
  }
  return rc;
}

}  // namespace hs::channel_network::test
