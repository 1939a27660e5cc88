/*
 * Allocates the bordered work grids of a flow-routing run and moves their interior rows in and
 * out. make_flow_work and load_flow_routing_grids share one allocator, which checks the header and
 * sizes each grid at (ncols+2)*(nrows+2) cells. make_flow_work fills the grids with NODATA, while
 * load_flow_routing_grids leaves them unset, sets the elevation ring and reads the file's rows
 * into columns 1..ncols. The other helpers use the same row-major index.
 */
#include "terrain/flow-routing/flow_work.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "framework/fields.hpp"

namespace hs::flow_routing {

namespace {

// fill: every value, or none (the grid is left unset).
WorkGrid allocate_grid_of(std::int64_t cells, const float* fill, std::string_view what) {
  try {
    // Either kind of allocation failure falls through to one error that names the grid and its
    // cell count.
    return fill ? WorkGrid(static_cast<std::size_t>(cells), *fill) : WorkGrid(static_cast<std::size_t>(cells));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  run_time_error("not enough memory for " + std::string(what) + " (" + std::to_string(cells) + " cells)");
}

// set: every grid filled as make_flow_work promises; else only the blue-line raster.
FlowWork allocate_flow_work(const GridHeader& header, bool blue_named, bool distance_named, bool set) {
  // Checked before size() is used, so a zero or negative dimension never reaches the allocations.
  if (header.ncols <= 0 || header.nrows <= 0)
    run_time_error("the header gives " + std::to_string(header.ncols) + " columns and " +
                   std::to_string(header.nrows) + " rows: a grid needs at least one of each");
  // A NaN NODATA value compares unequal to every cell, itself included, so valid() could never
  // find a missing cell.
  if (std::isnan(header.nodata_value)) run_time_error("the header's NODATA_value is not a number");
  FlowWork w;
  w.header = header;
  w.ncols = header.ncols;
  w.nrows = header.nrows;
  w.nodata = header.nodata_value;
  w.cellsize = header.cellsize;
  w.blue_named = blue_named;
  const std::int64_t n = w.size();
  const float zero = 0.0f;
  const float* nodata = set ? &w.nodata : nullptr;
  w.elevation = allocate_grid_of(n, nodata, "the elevation grid");
  w.area = allocate_grid_of(n, nodata, "the upslope area grid");
  w.direction = allocate_grid_of(n, nodata, "the flow direction grid");
  // The blue-line raster starts at 0.0 even when the other grids are left unset.
  if (blue_named) w.blue = allocate_grid_of(n, &zero, "the blue-line raster");
  if (distance_named) w.distance = allocate_grid_of(n, nodata, "the flow distance grid");
  return w;
}

}  // namespace

void set_ring(const FlowWork& w, WorkGrid& grid, float value) {
  // With ncols 3 and nrows 2, stride is 5 and last is 3, so rows 0 (indices 0..4) and 3 (15..19)
  // are filled whole, then columns 0 and 4 of rows 1..2.
  const std::int64_t stride = w.stride(), last = w.nrows + 1;
  std::fill(grid.begin(), grid.begin() + stride, value);
  std::fill(grid.begin() + last * stride, grid.begin() + (last + 1) * stride, value);
  for (std::int64_t r = 1; r <= w.nrows; ++r) grid[w.index(0, r)] = grid[w.index(w.ncols + 1, r)] = value;
}

FlowWork make_flow_work(const GridHeader& header, bool blue_named, bool distance_named) {
  return allocate_flow_work(header, blue_named, distance_named, true);
}

FlowWork load_flow_routing_grids(const GridHeader& header, const std::string& elevation_path, bool blue_named,
                                 bool distance_named) {
  FlowWork w = allocate_flow_work(header, blue_named, distance_named, false);
  // Only the ring is set here; the file fills rows 1..nrows, columns 1..ncols, so each elevation
  // cell is written once.
  set_ring(w, w.elevation, w.nodata);
  GridReader in(elevation_path, w.ncols);
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    in.read_row(std::span<float>(w.elevation.data() + w.index(1, r), static_cast<std::size_t>(w.ncols)));
  return w;
}

// rows must hold nrows*ncols values; the ring is left as it was.
void set_elevations(FlowWork& w, const std::vector<float>& rows) {
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    for (std::int64_t c = 1; c <= w.ncols; ++c) w.elevation[w.index(c, r)] = rows[(r - 1) * w.ncols + (c - 1)];
}

std::vector<float> unbordered(const FlowWork& w, const WorkGrid& grid) {
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(w.ncols * w.nrows));
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    for (std::int64_t c = 1; c <= w.ncols; ++c) out.push_back(grid[w.index(c, r)]);
  return out;
}

void write_grid_rows(const FlowWork& w, const WorkGrid& grid, GridWriter& out) {
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    out.write_row(std::span<const float>(grid.data() + w.index(1, r), static_cast<std::size_t>(w.ncols)));
}

std::string cross_section_line(std::string_view tag, std::int64_t col, std::int64_t row, float elevation) {
  return format("(1X,A3,' - Final Cross Section cre_',2I5,F10.2)", {tag, col, row, elevation});
}

std::string unresolved_line(std::int64_t cells) {
  return format("(' Warning:',I12,' cells cannot be resolved: left NODATA')", {cells});
}

}  // namespace hs::flow_routing
