#include "utilities/grid-clip/clip.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/fields.hpp"
#include "utilities/common/utility_files.hpp"

namespace hs::grid_clip {

void sort_candidates(ClipCandidates& list) {
  float* d = list.distance;
  float* v = list.value;
  const int n = list.n;
  for (int g = (n + 1) / 2; g > 0; g /= 2) {
    for (int j0 = 0; j0 < n - g; ++j0) {
      for (int j = j0; j >= 0; j -= g) {
        if (d[j] < d[j + g]) break;
        std::swap(d[j], d[j + g]);
        std::swap(v[j], v[j + g]);
      }
    }
  }
}

namespace {

// The centre of input cell (j, i), counted from 1 (row 1 the northern row), in 32-bit reals as
// the header values are.
float centre_x(const GridHeader& in, std::int64_t j) {
  return (static_cast<float>(j) - 0.5f) * in.cellsize + in.xllcorner;
}
float centre_y(const GridHeader& in, std::int64_t i) {
  return (static_cast<float>(in.nrows - i) + 0.5f) * in.cellsize + in.yllcorner;
}

// km2 of count cells: the factor is the 32-bit value nearest 1e-6, multiplied in this order.
float area_km2(std::int64_t count, float cellsize) {
  return static_cast<float>(count) * 0.000001f * cellsize * cellsize;
}

}  // namespace

// The edges of the frame need no check of their own: where the area of all cells is finite, the
// cell size is below 1.9e22 / sqrt(ncols x nrows), so a side of ncols cells is below
// 1.9e22 x sqrt(ncols / nrows) <= 1.9e22 x 2^15.5 < 1e27 (and so for nrows), and a corner even
// at the largest 32-bit real rounds back to it when so little is added (it takes 2^103).
void check_mask_header(const GridHeader& mask, const std::string& path) {
  utilities::require_cell_area(path, mask, [](float cs, std::int64_t cells) { return std::isfinite(area_km2(cells, cs)); });
}

void check_input_header(const GridHeader& input, const std::string& path) {
  auto at = [&input](float cellsize, float xll, float yll) {
    GridHeader h = input;
    h.cellsize = cellsize;
    h.xllcorner = xll;
    h.yllcorner = yll;
    return h;
  };
  // The search measures from a mask centre in the input cell (col, row) to input cells up to 20
  // cells further along each axis: less than 21.5 cells apart along each (the truncation of a
  // centre west or south of the input moves it by one cell more), and 22 leave room for the
  // rounding of the input centres where that matters.
  utilities::require_within_reals(
      path, "cellsize", input.cellsize, "a distance the search for the nearest cell measures (22 cells along each axis)",
      [](float cs) { return std::isfinite(static_cast<float>(std::hypot(22.0 * cs, 22.0 * cs))); });
  // The north-eastern cell's centre is the largest in both directions.
  utilities::require_within_reals(path, "cellsize", input.cellsize, "the centre of its north-eastern cell",
                                  [&](float cs) {
                                    const GridHeader h = at(cs, 0.0f, 0.0f);
                                    return std::isfinite(centre_x(h, h.ncols)) && std::isfinite(centre_y(h, 1));
                                  });
  utilities::require_within_reals(path, "xllcorner", input.xllcorner, "the centre of its eastern column",
                                  [&](float x) { return std::isfinite(centre_x(at(input.cellsize, x, 0.0f), input.ncols)); });
  utilities::require_within_reals(path, "yllcorner", input.yllcorner, "the centre of its northern row",
                                  [&](float y) { return std::isfinite(centre_y(at(input.cellsize, 0.0f, y), 1)); });
}

namespace {

// INT of a quotient, truncated toward zero. A centre millions of cells away is as far out
// as one a few dozen cells away, so the quotient is bounded first (no overflow).
std::int64_t truncate(double q) {
  constexpr double kFar = 1e12;
  return static_cast<std::int64_t>(std::clamp(q, -kFar, kFar));
}

// Nearest valid input cell to the centre (x, y) around (col, row): the first window with a
// candidate decides, even when a cell of the next window lies nearer. A window before it held
// no candidate (and the centre cell itself, looked up directly, is NODATA or outside), so only
// its outer ring can: the ring is scanned in the window's own order (rows north to south, each
// west to east), which gives the candidates in the same order as a scan of the whole window.
std::optional<float> search_nearest(const GridHeader& in, std::span<const float> values, double x, double y,
                                    std::int64_t col, std::int64_t row, ClipCandidates& list) {
  const std::int64_t ncols = in.ncols, nrows = in.nrows;
  const float nodata = in.nodata_value;
  auto take = [&](std::int64_t j, std::int64_t i) {
    const float value = values[static_cast<std::size_t>((i - 1) * ncols + (j - 1))];
    if (value == nodata) return;
    // The input cell's centre in 32-bit reals; the mask centre stays in double.
    const double dx = x - static_cast<double>(centre_x(in, j)), dy = y - static_cast<double>(centre_y(in, i));
    list.distance[list.n] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    list.value[list.n] = value;
    ++list.n;
  };
  for (std::int64_t k = 1; k <= kMaxSearchWindows; ++k) {
    list.n = 0;
    const std::int64_t top = row - k, bottom = row + k, west = col - k, east = col + k;
    const std::int64_t j_first = std::max<std::int64_t>(west, 1), j_last = std::min(east, ncols);
    for (std::int64_t i = std::max<std::int64_t>(top, 1); i <= std::min(bottom, nrows); ++i) {
      if (i == top || i == bottom) {
        for (std::int64_t j = j_first; j <= j_last; ++j) take(j, i);
      } else {
        if (west >= 1 && west <= ncols) take(west, i);
        if (east >= 1 && east <= ncols) take(east, i);
      }
    }
    if (list.n > 0) {
      sort_candidates(list);
      return list.value[0];
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<UnresolvedCell> resample_onto_mask(const GridHeader& mask, std::span<float> grid,
                                                 const GridHeader& input, std::span<const float> input_values,
                                                 MaskRange range) {
  const std::int64_t ncols = mask.ncols, nrows = mask.nrows;
  const std::int64_t ncols_i = input.ncols, nrows_i = input.nrows;
  const float nodata = mask.nodata_value, nodata_i = input.nodata_value;
  const double cs = mask.cellsize, cs_i = input.cellsize;

  // Centres and lookup columns depend on the column alone, rows on the row alone: the same
  // numbers as computing them cell by cell.
  std::vector<double> xs(static_cast<std::size_t>(ncols));
  std::vector<std::int64_t> cols(static_cast<std::size_t>(ncols));
  for (std::int64_t c = 1; c <= ncols; ++c) {
    const double x = static_cast<double>(c) * cs + static_cast<double>(mask.xllcorner) - cs / 2.0;
    xs[c - 1] = x;
    cols[c - 1] = truncate((x - static_cast<double>(input.xllcorner)) / cs_i) + 1;
  }

  ClipCandidates list;
  for (std::int64_t r = 1; r <= nrows; ++r) {
    const double y = static_cast<double>(nrows - r) * cs + static_cast<double>(mask.yllcorner) + cs / 2.0;
    const std::int64_t row = nrows_i - truncate((y - static_cast<double>(input.yllcorner)) / cs_i);
    const bool row_inside = row >= 1 && row <= nrows_i;
    float* cells = grid.data() + (r - 1) * ncols;
    for (std::int64_t c = 1; c <= ncols; ++c) {
      const float v = cells[c - 1];
      if (!(v < range.maximum && v != nodata && v >= range.minimum)) {
        cells[c - 1] = nodata;
        continue;
      }
      const std::int64_t col = cols[c - 1];
      if (row_inside && col >= 1 && col <= ncols_i) {
        const float value = input_values[static_cast<std::size_t>((row - 1) * ncols_i + (col - 1))];
        if (value != nodata_i) {
          cells[c - 1] = value;
          continue;
        }
      }
      const std::optional<float> nearest = search_nearest(input, input_values, xs[c - 1], y, col, row, list);
      if (!nearest) return UnresolvedCell{c, r};
      cells[c - 1] = *nearest;
    }
  }
  return std::nullopt;
}

ClipWindow find_clip_window(const GridHeader& mask, std::span<const float> output, bool adjust_frame) {
  ClipWindow w;
  const std::int64_t ncols = mask.ncols, nrows = mask.nrows;
  const float nodata = mask.nodata_value;
  for (std::int64_t r = 1; r <= nrows; ++r) {
    const float* cells = output.data() + (r - 1) * ncols;
    for (std::int64_t c = 1; c <= ncols; ++c) {
      if (cells[c - 1] == nodata) continue;
      ++w.count;
      w.first_row = std::min(w.first_row, r);
      w.last_row = std::max(w.last_row, r);
      w.first_column = std::min(w.first_column, c);
      w.last_column = std::max(w.last_column, c);
    }
  }
  if (adjust_frame) {
    w.first_row = std::max<std::int64_t>(w.first_row - 1, 1);
    w.first_column = std::max<std::int64_t>(w.first_column - 1, 1);
    w.last_row = std::min(w.last_row + 1, nrows);
    w.last_column = std::min(w.last_column + 1, ncols);
  }
  return w;
}

namespace {

// The window's edges in map units and its area (km2 when the cell size is in metres), in
// 32-bit reals as the report prints them.
struct WindowExtent {
  float area = 0.0f;
  float xmin = 0.0f, xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
};

WindowExtent window_extent(const GridHeader& mask, const ClipWindow& w) {
  const float cs = mask.cellsize;
  WindowExtent e;
  e.area = area_km2(w.count, cs);
  e.xmin = static_cast<float>(w.first_column - 1) * cs + mask.xllcorner;
  e.xmax = static_cast<float>(w.last_column) * cs + mask.xllcorner;
  e.ymin = static_cast<float>(mask.nrows - w.last_row) * cs + mask.yllcorner;
  e.ymax = static_cast<float>(mask.nrows - w.first_row + 1) * cs + mask.yllcorner;
  return e;
}

}  // namespace

std::vector<std::string> zone_report(const GridHeader& mask, const ClipWindow& w) {
  const WindowExtent e = window_extent(mask, w);
  const std::string dashes = " " + std::string(51, '-');
  // The count is whole: printed as the real layout F24.0 would show it, digits and a point.
  std::string count = std::to_string(w.count) + ".";
  count = std::string(count.size() < 24 ? 24 - count.size() : 0, ' ') + count;
  const std::string area_label = pad("Area", 22) + "(km\xB2)";
  return {
      dashes,
      format("(1X,A36,15('-'))", {"Zone definition --------------------"}),
      " " + pad("Number of cells", 27) + count,
      format("(1X,A27,F24.6)", {area_label, e.area}),
      format("(1X,A36,15('-'))", {"Window definition - grid   units ---"}),
      format("(1X,A27,2I12)", {"Easting  range", w.first_column, w.last_column}),
      format("(1X,A27,2I12)", {"Northing range", w.first_row, w.last_row}),
      format("(1X,A36,15('-'))", {"Window definition - projection units"}),
      format("(1X,A27,2F12.2)", {"Easting  range", e.xmin, e.xmax}),
      format("(1X,A27,2F12.2)", {"Northing range", e.ymin, e.ymax}),
      dashes,
  };
}

GridHeader window_header(const GridHeader& mask, const ClipWindow& w) {
  const WindowExtent e = window_extent(mask, w);
  GridHeader h = mask;
  h.ncols = static_cast<std::int32_t>(w.last_column - w.first_column + 1);
  h.nrows = static_cast<std::int32_t>(w.last_row - w.first_row + 1);
  h.xllcorner = e.xmin;
  h.yllcorner = e.ymin;
  return h;
}

}  // namespace hs::grid_clip
