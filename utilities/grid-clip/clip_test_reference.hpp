// For tests only: a second, deliberately plain implementation of the resampling and of the
// clip window, written step by step from the rules with three whole arrays, whole search
// windows and the candidate arrays of fixed size, positions counted from 1. The program's
// own code (faster: one array, rings, column tables) must agree with it to the byte.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "utilities/grid-clip/clip.hpp"

namespace hs::grid_clip::literal {

// One run's inputs: both headers, both grids' values stored row by row with the northern row
// first, the mask range and whether the output is cut to the window.
struct Case {
  GridHeader mask, input;
  std::vector<float> mask_values, input_values;
  MaskRange range;
  bool adjust_frame = true;
};

// When unresolved is set, only the two positions are filled; otherwise report, written and header
// describe the finished run.
struct Result {
  bool unresolved = false;
  int unresolved_column = 0, unresolved_row = 0;
  std::vector<std::string> report;  // lines 0 to 10
  std::vector<float> written;       // the grid as written
  GridHeader header;                // the output header
};

// Resamples each in-range mask cell from the input cell under its centre, or else from the nearest
// valid input cell of a widening search. It then frames the resolved cells, formats the report and
// cuts the written grid.
inline Result clip(const Case& c) {
  Result res;
  const int ncols_m = c.mask.ncols, nrows_m = c.mask.nrows;
  const int ncols_i = c.input.ncols, nrows_i = c.input.nrows;
  const float xll_m = c.mask.xllcorner, yll_m = c.mask.yllcorner, cs_m = c.mask.cellsize, nd_m = c.mask.nodata_value;
  const float xll_i = c.input.xllcorner, yll_i = c.input.yllcorner, cs_i = c.input.cellsize,
              nd_i = c.input.nodata_value;
  // Columns and rows count from 1 and nothing is bounds-checked, so each call must follow a frame
  // test.
  auto M = [&](int col, int row) { return c.mask_values[(row - 1) * ncols_m + (col - 1)]; };
  auto I = [&](int col, int row) { return c.input_values[(row - 1) * ncols_i + (col - 1)]; };
  std::vector<float> out(static_cast<std::size_t>(ncols_m) * nrows_m);
  auto O = [&](int col, int row) -> float& { return out[(row - 1) * ncols_m + (col - 1)]; };

  for (int r = 1; r <= nrows_m; ++r)
    for (int col = 1; col <= ncols_m; ++col) O(col, r) = nd_m;

  float dist[501], val[501];
  for (int r = 1; r <= nrows_m; ++r) {
    for (int cc = 1; cc <= ncols_m; ++cc) {
      const float v = M(cc, r);
      // The tests are negated, so a value failing any comparison, NaN included, is skipped. The
      // maximum is exclusive and the minimum inclusive: with 0 to 9999.9, a value of 20000 is
      // skipped.
      if (!(v < c.range.maximum)) continue;
      if (!(v != nd_m)) continue;
      if (!(v >= c.range.minimum)) continue;
      // With xll 995 and cell size 7, cell 1 gives 7 + 995 - 3.5 = 998.5.
      const double x = static_cast<double>(cc) * static_cast<double>(cs_m) + static_cast<double>(xll_m) -
                       static_cast<double>(cs_m) / 2.0;
      // Row 1 is the northern row: with 5 rows and yll 1994, row 1 gives 4 * 7 + 1994 + 3.5 =
      // 2025.5.
      const double y = static_cast<double>(nrows_m - r) * static_cast<double>(cs_m) + static_cast<double>(yll_m) +
                       static_cast<double>(cs_m) / 2.0;
      // The cast truncates toward zero: (998.5 - 1000) / 10 = -0.15 becomes 0, so the column is 1.
      const int col = static_cast<int>((x - static_cast<double>(xll_i)) / static_cast<double>(cs_i)) + 1;
      // (2025.5 - 2000) / 10 = 2.55 truncates to 2, and 3 - 2 gives row 1.
      const int row = nrows_i - static_cast<int>((y - static_cast<double>(yll_i)) / static_cast<double>(cs_i));
      if (row >= 1 && row <= nrows_i && col >= 1 && col <= ncols_i && I(col, row) != nd_i) {
        O(cc, r) = I(col, row);
        continue;
      }
      bool found = false;
      // Each k scans the whole square of side 2k + 1, not just its new ring, and the first k
      // holding any valid cell ends the search.
      for (int k = 1; k <= 20 && !found; ++k) {
        int n = 0;
        for (int i = row - k; i <= row + k; ++i) {
          for (int j = col - k; j <= col + k; ++j) {
            if (i < 1 || i > nrows_i || j < 1 || j > ncols_i) continue;
            if (I(j, i) == nd_i) continue;
            n = n + 1;
            val[n] = I(j, i);
            const float xc = (static_cast<float>(j) - 0.5f) * cs_i + xll_i;
            const float yc = (static_cast<float>(nrows_i - i) + 0.5f) * cs_i + yll_i;
            dist[n] = static_cast<float>(std::sqrt((x - xc) * (x - xc) + (y - yc) * (y - yc)));
          }
        }
        if (n == 0) continue;
        // A Shell sort on distance that carries each value along, with gaps halving from (n + 1) /
        // 2; for n = 5 the gaps are 3 and 1.
        int g = (n + 1) / 2;
        while (g != 0) {
          for (int j0 = 1; j0 <= n - g; ++j0) {
            int j = j0;
            while (j >= 1) {
              // Equal distances are swapped, so which of two equally near values ends in slot 1
              // follows this exact swap order.
              if (dist[j] < dist[j + g]) break;
              const float td = dist[j];
              dist[j] = dist[j + g];
              dist[j + g] = td;
              const float tv = val[j];
              val[j] = val[j + g];
              val[j + g] = tv;
              j = j - g;
            }
          }
          g = g / 2;
        }
        O(cc, r) = val[1];
        found = true;
      }
      // The first cell, in row-major order, that no window up to k = 20 resolves ends the run.
      if (!found) {
        res.unresolved = true;
        res.unresolved_column = cc;
        res.unresolved_row = r;
        return res;
      }
    }
  }

  // The window; the count kept as a real, which is exact for these small cases.
  int fr = 1000000, fc = 1000000, lr = -1000000, lc = -1000000;
  float count = 0.0f;
  // Only cells differing from mask NODATA count, so a resampled value equal to it counts as
  // unresolved.
  for (int r = 1; r <= nrows_m; ++r)
    for (int col = 1; col <= ncols_m; ++col)
      if (O(col, r) != nd_m) {
        count = count + 1.0f;
        if (r < fr) fr = r;
        if (r > lr) lr = r;
        if (col < fc) fc = col;
        if (col > lc) lc = col;
      }
  // The margin is clamped to the frame: resolved rows 1 to 4 of a 5-row mask become 1 to 5.
  if (c.adjust_frame) {
    fr = fr - 1 < 1 ? 1 : fr - 1;
    fc = fc - 1 < 1 ? 1 : fc - 1;
    lr = lr + 1 > nrows_m ? nrows_m : lr + 1;
    lc = lc + 1 > ncols_m ? ncols_m : lc + 1;
  }
  // 19 cells of side 7 give 19 * 49 * 0.000001 = 0.000931.
  const float area = count * 0.000001f * cs_m * cs_m;
  // For columns 1 to 6 with xll 995 and cell size 7, xmin = 995 and xmax = 6 * 7 + 995 = 1037.
  const float xmin = static_cast<float>(fc - 1) * cs_m + xll_m;
  const float xmax = static_cast<float>(lc) * cs_m + xll_m;
  const float ymin = static_cast<float>(nrows_m - lr) * cs_m + yll_m;
  const float ymax = static_cast<float>(nrows_m - fr + 1) * cs_m + yll_m;
  const std::string area_label = std::string("Area                  (km") + '\xB2' + ")";
  res.report = {
      format("(1X,51('-'))", {}),
      format("(1X,A36,15('-'))", {"Zone definition --------------------"}),
      format("(1X,A27,F24.0)", {"Number of cells            ", count}),
      format("(1X,A27,F24.6)", {area_label, area}),
      format("(1X,A36,15('-'))", {"Window definition - grid   units ---"}),
      format("(1X,A27,2I12)", {"Easting  range             ", fc, lc}),
      format("(1X,A27,2I12)", {"Northing range             ", fr, lr}),
      format("(1X,A36,15('-'))", {"Window definition - projection units"}),
      format("(1X,A27,2F12.2)", {"Easting  range             ", xmin, xmax}),
      format("(1X,A27,2F12.2)", {"Northing range             ", ymin, ymax}),
      format("(1X,51('-'))", {}),
  };

  // The mask header keeps its cell size and NODATA; only the frame changes when the window is cut.
  res.header = c.mask;
  if (c.adjust_frame) {
    for (int r = fr; r <= lr; ++r)
      for (int col = fc; col <= lc; ++col) res.written.push_back(O(col, r));
    res.header.ncols = lc - fc + 1;
    res.header.nrows = lr - fr + 1;
    res.header.xllcorner = xmin;
    res.header.yllcorner = ymin;
  } else {
    res.written = out;
  }
  return res;
}

}  // namespace hs::grid_clip::literal
