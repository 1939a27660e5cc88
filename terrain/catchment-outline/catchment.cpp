#include "terrain/catchment-outline/catchment.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "framework/console.hpp"
#include "framework/fields.hpp"
#include "terrain/common/flow_grids.hpp"

namespace hs::catchment {

namespace {

// The marking with cell indexes of the narrowest type that holds them: the stack is the only
// memory the marking adds to the grid's byte a cell. The neighbour loop has no branch on the
// cells it meets: every neighbour is written to the top of the stack, which grows only by the
// ones marked (on large catchments the unpredictable branches cost more than the stores).
template <class Index>
std::int64_t mark_from(CatchmentGrid& g, Index start) {
  std::uint8_t* cell = g.cell.data();
  if (cell[start] >= kNoDirection) return 0;  // no direction, or marked already
  std::int64_t offset[8];
  for (int k = 1; k <= 8; ++k) offset[k - 1] = terrain::neighbour_offset(k, g.stride());

  std::vector<Index> stack(1024);
  std::size_t top = 0;
  cell[start] = kMarked;
  stack[top++] = start;
  std::int64_t marked = 1;
  while (top > 0) {
    const std::int64_t centre = static_cast<std::int64_t>(stack[--top]);
    if (stack.size() < top + 8) stack.resize(2 * stack.size());
    Index* s = stack.data();
    const std::size_t before = top;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const Index n = static_cast<Index>(centre + offset[k]);
      const std::uint8_t v = cell[n];
      // Neighbour k + 1 drains into the centre and is neither marked nor without direction.
      const unsigned take = (static_cast<unsigned>(v) >> k) & static_cast<unsigned>(v < kNoDirection);
      cell[n] = take ? kMarked : v;
      s[top] = n;
      top += take;
    }
    marked += static_cast<std::int64_t>(top - before);
  }
  return marked;
}

}  // namespace

CatchmentGrid make_catchment_grid(std::int64_t ncols, std::int64_t nrows) {
  CatchmentGrid g;
  g.ncols = ncols;
  g.nrows = nrows;
  try {
    g.cell.assign(static_cast<std::size_t>((ncols + 2) * (nrows + 2)), kNoDirection);
  } catch (const std::exception&) {  // bad_alloc, or a length past what a vector can hold
    run_time_error("not enough memory for the direction work grid of " + std::to_string(ncols) + " x " +
                   std::to_string(nrows) + " cells");
  }
  return g;
}

void set_direction_row(CatchmentGrid& g, std::int64_t r, std::span<const float> directions, float nodata) {
  std::uint8_t* out = g.cell.data() + g.index(1, r);
  const float* d = directions.data();
  const std::size_t n = directions.size();
  if (std::isnan(nodata)) {
    for (std::size_t c = 0; c < n; ++c) out[c] = std::isnan(d[c]) ? kNoDirection : inflow_bits(d[c]);
    return;
  }
  // v == nodata on the bits, so that the loop vectorises: a zero NODATA also matches -0.
  const std::uint32_t mask = nodata == 0.0f ? 0x7FFFFFFFu : 0xFFFFFFFFu;
  const std::uint32_t target = std::bit_cast<std::uint32_t>(nodata) & mask;
  for (std::size_t c = 0; c < n; ++c)
    out[c] = (std::bit_cast<std::uint32_t>(d[c]) & mask) == target ? kNoDirection : inflow_bits(d[c]);
}

CatchmentGrid read_flow_directions(const std::string& path, const GridHeader& h) {
  CatchmentGrid g = make_catchment_grid(h.ncols, h.nrows);
  GridReader in(path, h.ncols);
  std::vector<float> row(static_cast<std::size_t>(h.ncols));
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    in.read_row(row);
    set_direction_row(g, r, row, h.nodata_value);
  }
  return g;
}

std::int64_t mark_upslope(CatchmentGrid& g, std::int64_t c, std::int64_t r) {
  const std::int64_t start = g.index(c, r);
  if (static_cast<std::uint64_t>(g.cell.size()) <= std::numeric_limits<std::uint32_t>::max())
    return mark_from<std::uint32_t>(g, static_cast<std::uint32_t>(start));
  return mark_from<std::uint64_t>(g, static_cast<std::uint64_t>(start));
}

void mask_row(const CatchmentGrid& g, std::int64_t r, float nodata, std::span<float> out) {
  const std::uint8_t* in = g.cell.data() + g.index(1, r);
  for (std::size_t c = 0; c < out.size(); ++c) out[c] = in[c] == kMarked ? terrain::CELL_MARK : nodata;
}

CatchmentExtent measure_catchment(const CatchmentGrid& g) {
  CatchmentExtent e;
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    const std::uint8_t* row = g.cell.data() + g.index(0, r);
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      if (row[c] != kMarked) continue;
      ++e.count;
      if (c < e.min_col) e.min_col = c;
      if (c > e.max_col) e.max_col = c;
      if (r < e.min_row) e.min_row = r;
      if (r > e.max_row) e.max_row = r;
    }
  }
  return e;
}

ReportNumbers report_numbers(const CatchmentExtent& e, const GridHeader& h, OutletCell outlet) {
  // Every value from 32-bit operands, each step rounded to 32 bits; the integer differences
  // are taken before the conversion. The count is exact; the area takes it rounded to 32 bits.
  const float cs = h.cellsize;
  ReportNumbers n;
  n.area = static_cast<float>(e.count) * 0.000001f * cs * cs;
  n.xout = (static_cast<float>(outlet.col) - 0.5f) * cs + h.xllcorner;
  n.yout = (static_cast<float>(outlet.row) - 0.5f) * cs + h.yllcorner;
  n.xmin = static_cast<float>(e.min_col - 1) * cs + h.xllcorner;
  n.xmax = static_cast<float>(e.max_col) * cs + h.xllcorner;
  n.ymin = static_cast<float>(h.nrows - e.max_row) * cs + h.yllcorner;
  n.ymax = static_cast<float>(h.nrows - e.min_row + 1) * cs + h.yllcorner;
  return n;
}

void check_report_range(const GridHeader& h, const std::string& header_name) {
  // The catchment of the whole grid gives the largest area and the farthest window any
  // catchment of the grid can give; every other coordinate of a report lies inside that window.
  const CatchmentExtent whole{h.cells(), 1, h.ncols, 1, h.nrows};
  auto fits = [&](float cellsize) {
    GridHeader g = h;
    g.cellsize = cellsize;
    const ReportNumbers n = report_numbers(whole, g, {1, 1});
    return std::isfinite(n.area) && std::isfinite(n.xmax) && std::isfinite(n.ymax);
  };
  require_header_value(header_name, "cellsize", h.cellsize, fits,
                       "the area or the window of a catchment of all " + std::to_string(h.cells()) +
                           " cells of the grid would not fit a 32-bit real; this grid takes a cellsize of at most ");
}

std::vector<std::string> catchment_report(const CatchmentExtent& e, const GridHeader& h, OutletCell outlet) {
  const auto [area, xout, yout, xmin, xmax, ymin, ymax] = report_numbers(e, h, outlet);

  const char* heading = "(1X,A36,15('-'))";
  const char* pair_i = "(1X,A27,2I12)";
  const char* pair_f = "(1X,A27,2F12.2)";
  return {
      format(heading, {"Subwatershed definition ------------"}),
      format("(1X,A27,F24.0)", {"Number of cells", static_cast<double>(e.count)}),
      format("(1X,A27,F24.6)", {"Area                  (km\xB2)", area}),
      format(heading, {"Window definition - grid   units ---"}),
      format(pair_i, {"Outlet position", outlet.col, outlet.row}),
      format(pair_i, {"Easting  range", e.min_col, e.max_col}),
      format(pair_i, {"Northing range", e.min_row, e.max_row}),
      format(heading, {"Window definition - projection units"}),
      format(pair_f, {"Outlet position", xout, yout}),
      format(pair_f, {"Easting  range", xmin, xmax}),
      format(pair_f, {"Northing range", ymin, ymax}),
      format("(1X,51('-'))", {}),
  };
}

}  // namespace hs::catchment
