// Blue-line burning: the polylines of a VectorLayerFile mark the cells they cross in the
// BlueLineRaster, and the first pit of the elevation grid is marked too.
//
// Consecutive point lines of the VectorLayerFile form a polyline; a break line ends it. Each
// segment is sampled at most half a cell apart, both ends included; a sample marks the cell it
// falls in, a point on a boundary belonging to the western (southern) cell.
#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/fields.hpp"
#include "terrain/common/vector_layer_file.hpp"
#include "terrain/flow-routing/flow_work.hpp"

namespace hs::flow_routing {

namespace {

constexpr double kCellRound = static_cast<double>(0.9999f);  // a point just past a boundary stays in the cell before it
constexpr const char* kErrorReadingFile = " -------- Error reading a file ---------------------------";

// Smallest s in [lo, hi] with pred(s) true, pred false...false true...true; hi + 1 when none.
template <class Pred>
std::int64_t first_true(std::int64_t lo, std::int64_t hi, Pred pred) {
  std::int64_t a = lo, b = hi + 1;
  while (a < b) {
    const std::int64_t m = a + (b - a) / 2;
    if (pred(m)) b = m;
    else a = m + 1;
  }
  return a;
}

// The samples s in [0, n] whose cell coordinate u(s) lies in [lo, hi): u is monotone in s
// (every operation that forms it is), so they make one interval [first, last].
template <class U>
std::pair<std::int64_t, std::int64_t> samples_within(std::int64_t n, double lo, double hi, U u) {
  if (u(0) <= u(n)) {
    const std::int64_t first = first_true(0, n, [&](std::int64_t s) { return u(s) >= lo; });
    const std::int64_t last = first_true(0, n, [&](std::int64_t s) { return !(u(s) < hi); }) - 1;
    return {first, last};
  }
  const std::int64_t first = first_true(0, n, [&](std::int64_t s) { return u(s) < hi; });
  const std::int64_t last = first_true(0, n, [&](std::int64_t s) { return !(u(s) >= lo); }) - 1;
  return {first, last};
}

// Calls mark(col, row) for every sample of the segment that falls in the grid, in sample order.
// Only the samples inside the grid are visited, so a vertex far outside costs nothing and no
// integer overflows; the cells marked are those of the full sampling.
template <class Mark>
void sample_segment(const GridHeader& h, double x1, double y1, double x2, double y2, Mark mark, int cuts = 0) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double cs = h.cellsize;
  const double steps = std::round(std::max(std::fabs(dx), std::fabs(dy)) / (0.5 * cs));
  if (!(steps >= 0.0) || !std::isfinite(steps) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  constexpr double kExactSteps = 4503599627370496.0;  // 2^52: sample numbers still exact in double
  if (steps > kExactSteps) {
    if (cuts == 2) return;  // the rounding of such vertices leaves no line to follow
    // More than 2^51 cells long: no map has such a segment. Cut it to the grid (with a margin
    // of two cells) and sample what is left.
    const double x0 = static_cast<double>(h.xllcorner) - 2.0 * cs, y0 = static_cast<double>(h.yllcorner) - 2.0 * cs;
    const double xe = static_cast<double>(h.xllcorner) + (static_cast<double>(h.ncols) + 2.0) * cs;
    const double ye = static_cast<double>(h.yllcorner) + (static_cast<double>(h.nrows) + 2.0) * cs;
    double t0 = 0.0, t1 = 1.0;
    int side0 = -1, side1 = -1;  // the bound that cut each end (x0, xe, y0, ye), or none
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {x1 - x0, xe - x1, y1 - y0, ye - y1};
    for (int i = 0; i < 4; ++i) {
      if (p[i] == 0.0) {
        if (q[i] < 0.0) return;
        continue;
      }
      const double t = q[i] / p[i];
      if (p[i] < 0.0 && t > t0) t0 = t, side0 = i;
      if (p[i] > 0.0 && t < t1) t1 = t, side1 = i;
    }
    if (!(t0 <= t1)) return;
    // A cut end lies on its bound; the other coordinate follows the line from the first vertex.
    auto end_at = [&](int side, double vx, double vy, double& x, double& y) {
      if (side < 0) {
        x = vx, y = vy;
      } else if (side < 2) {
        x = side == 0 ? x0 : xe;
        y = y1 + (x - x1) * (dy / dx);
      } else {
        y = side == 2 ? y0 : ye;
        x = x1 + (y - y1) * (dx / dy);
      }
    };
    double cx1, cy1, cx2, cy2;
    end_at(side0, x1, y1, cx1, cy1);
    end_at(side1, x2, y2, cx2, cy2);
    sample_segment(h, cx1, cy1, cx2, cy2, mark, cuts + 1);
    return;
  }
  const std::int64_t n = static_cast<std::int64_t>(steps);
  const double d = static_cast<double>(std::max<std::int64_t>(n, 1));
  auto ux = [&](std::int64_t s) {
    const double x = x1 + static_cast<double>(s) * dx / d;
    return (x - static_cast<double>(h.xllcorner)) / cs + kCellRound;
  };
  auto uy = [&](std::int64_t s) {
    const double y = y1 + static_cast<double>(s) * dy / d;
    return (y - static_cast<double>(h.yllcorner)) / cs + kCellRound;
  };
  const double cols_end = static_cast<double>(h.ncols) + 1.0, rows_end = static_cast<double>(h.nrows) + 1.0;
  const auto [fx, lx] = samples_within(n, 1.0, cols_end, ux);
  const auto [fy, ly] = samples_within(n, 1.0, rows_end, uy);
  for (std::int64_t s = std::max(fx, fy); s <= std::min(lx, ly); ++s) {
    const double u = ux(s), v = uy(s);
    if (u >= 1.0 && u < cols_end && v >= 1.0 && v < rows_end)
      mark(static_cast<std::int64_t>(u), h.nrows - static_cast<std::int64_t>(v) + 1);
  }
}

// The number of samples of a segment, NINT(max(|dx|, |dy|) / half a cell) + 1, as far as it
// counts for progress: a segment of more than 2^20 samples (half a million cells, a vertex
// far off any map) writes no more lines than that, all of which would show the same counter.
std::int64_t progress_samples(const GridHeader& h, double x1, double y1, double x2, double y2) {
  constexpr std::int64_t kMostLines = std::int64_t(1) << 20;
  const double steps = std::round(std::max(std::fabs(x2 - x1), std::fabs(y2 - y1)) / (0.5 * h.cellsize));
  if (!(steps >= 0.0)) return 1;  // no number of samples: the first point alone
  if (!(steps < static_cast<double>(kMostLines))) return kMostLines;
  return static_cast<std::int64_t>(steps) + 1;
}

}  // namespace

std::vector<CellHit> segment_cells(const GridHeader& h, double x1, double y1, double x2, double y2) {
  std::vector<CellHit> hits;
  sample_segment(h, x1, y1, x2, y2, [&](std::int64_t c, std::int64_t r) { hits.push_back({c, r}); });
  return hits;
}

void rasterize_blue_lines(FlowWork& w, const std::string& vector_path, Console& con) {
  con.write_line(kMainWindow, "          0 record  -> Blue Lines rastering ...");
  terrain::VectorLayerReader in(vector_path, kErrorReadingFile);
  std::int64_t count = 0;
  auto mark = [&](std::int64_t c, std::int64_t r) { w.blue[w.index(c, r)] = CELL_MARK; };
  terrain::VectorLine a{}, b{};
  // A polyline starts at a point line; each further point line adds a segment; a break ends it.
  bool in_polyline = false;
  while (in.next(in_polyline ? b : a)) {
    if (!in_polyline) {
      if (a.point) {
        ++count;
        in_polyline = true;
      }
      continue;
    }
    if (!b.point) {
      in_polyline = false;
      continue;
    }
    ++count;
    if (count % 100 == 0) {
      // The counter is overprinted at every sample of this segment, as the sampling loop does.
      const std::string line = format("('+',I10)", {count});
      for (std::int64_t s = progress_samples(w.header, a.x, a.y, b.x, b.y); s > 0; --s) con.write_line(kMainWindow, line);
    }
    sample_segment(w.header, a.x, a.y, b.x, b.y, mark);
    a = b;
  }
  con.write_line(kMainWindow, format("('+',I10)", {count}));

  // The first pit in row order: a valid cell strictly lower than all its valid neighbours.
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    for (std::int64_t c = 1; c <= w.ncols; ++c) {
      const std::int64_t i = w.index(c, r);
      const float z = w.elevation[i];
      if (z == w.nodata) continue;
      float lowest = std::numeric_limits<float>::infinity();
      bool any = false;
      for (int k = 1; k <= 8; ++k) {
        const float e = w.elevation[i + terrain::neighbour_offset(k, w.stride())];
        if (e == w.nodata) continue;
        any = true;
        lowest = std::min(lowest, e);
      }
      if (!any || z < lowest) {
        w.blue[i] = CELL_MARK;
        con.write_line(kParameterWindow, cross_section_line("ras", c, r, z));
        return;
      }
    }
  con.write_line(kParameterWindow, cross_section_line("ras", w.ncols + 1, w.nrows + 1, w.nodata));
}

}  // namespace hs::flow_routing
