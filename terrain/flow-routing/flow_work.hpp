// The work grids of flow-routing and the passes that fill them: flow directions (D8 classic,
// D8 facets, D infinity), upslope area and flow distance, multiple flow, blue-line burning.
//
// Every grid is bordered (columns 0..ncols+1, rows 0..nrows+1, ring NODATA, see
// terrain/common/flow_grids.hpp) and indexed row-major: index = row * (ncols + 2) + column.
// A pass writes progress lines on the main window, its one report line on the parameter
// window, and, when it is given a writer, its grid rows 1..nrows to that file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/console.hpp"
#include "framework/grid.hpp"
#include "framework/work_grid.hpp"
#include "terrain/common/flow_grids.hpp"

namespace hs::flow_routing {

using terrain::LastPit;
using terrain::OUTLET_MARK;
using terrain::CELL_MARK;
// Bordered work grids; a grid made without a fill holds unset values until a pass writes it.
using WorkGrid = FreshArray<float>;
using CellBytes = FreshArray<std::uint8_t>;

// FlowRoutingAlgorithm; the numbers are those of the dialog's radio buttons and the command file.
enum Algorithm { kNoAlgorithm = 0, kD8Classic = 1, kD8Facets = 2, kDInfinity = 3, kMultipleFlow = 4 };

struct FlowWork {
  GridHeader header;
  std::int64_t ncols = 0, nrows = 0;
  float nodata = -9999.0f;
  float cellsize = 0.0f;

  WorkGrid elevation;  // always
  WorkGrid direction;  // angle, OUTLET_MARK or NODATA (multiple flow: denominator)
  WorkGrid area;       // upslope area (multiple flow: first the count of lower neighbours)
  WorkGrid blue;       // BlueLineRaster, only when a blue-line file is named
  WorkGrid distance;   // only when a flow-distance file is named

  CellBytes scratch;   // a byte per cell for the bookkeeping of the area and distance passes

  bool blue_named = false;
  float blue_line_weight = 0.0f;
  LastPit last_pit;
  float outlet_elevation = 0.0f;  // of the first OUTLET_MARK cell, once the elevations are gone

  std::int64_t stride() const { return ncols + 2; }
  std::int64_t index(std::int64_t col, std::int64_t row) const { return row * stride() + col; }
  std::int64_t size() const { return stride() * (nrows + 2); }
  bool valid(std::int64_t i) const { return elevation[i] != nodata; }
  bool marked(std::int64_t i) const { return blue_named && blue[i] == CELL_MARK; }
};

// Allocates the work grids for the header (the blue-line raster and the distance grid only
// when their files are named) with a NODATA ring, every grid NODATA and the raster 0.0.
// A header without rows or columns, or a NODATA value that is not a number, stops the run.
FlowWork make_flow_work(const GridHeader& header, bool blue_named, bool distance_named);
// load_flow_routing_grids: the work grids of a run and rows 1..nrows of the elevation grid
// file, its ring NODATA. The direction, area and distance grids are left unset, each written
// whole (ring included) by the pass that computes it, so no grid is written twice before use.
FlowWork load_flow_routing_grids(const GridHeader& header, const std::string& elevation_path, bool blue_named,
                                 bool distance_named);
// A whole grid from row-major values (nrows x ncols, northern row first); for tests and tools.
void set_elevations(FlowWork& w, const std::vector<float>& rows);
// Rows 1..nrows of a work grid, ring dropped.
std::vector<float> unbordered(const FlowWork& w, const WorkGrid& grid);
void write_grid_rows(const FlowWork& w, const WorkGrid& grid, GridWriter& out);
// The ring (rows 0 and nrows+1, columns 0 and ncols+1) of a bordered grid set to `value`.
void set_ring(const FlowWork& w, WorkGrid& grid, float value);

// ---- directions (D8 classic, D8 facets, D infinity) ------------------------------------------
void compute_d8_directions(FlowWork& w, Console& con, GridWriter* direction_out);
// continuous: false for D8 facets (the facet's direction snapped to its nearer edge), true
// for D infinity.
void compute_facet_directions(FlowWork& w, bool continuous, Console& con, GridWriter* direction_out);

// One facet of a cell: centre z, cardinal corner e1, diagonal corner e2 (valid elevations).
// Gives the facet's slope in percent and its direction in degrees.
struct FacetFlow {
  double slope;
  double angle;
};
FacetFlow facet_flow(int k, float z, float e1, float e2, float cellsize, bool continuous);
// Arc tangent in radians, the same to the bit on every machine (within 1 ulp of the true value).
double arc_tangent(double x);

// ---- upslope area and flow distance after a direction pass -------------------------------------
// The area pass reads of the elevations only which cells hold data, and writes each area over
// what it reads, so it can take the elevation grid's memory when nothing else needs the
// elevations (the distance pass then reports the first outlet's elevation kept here).
void areas_over_elevations(FlowWork& w);
void compute_upslope_area(FlowWork& w, Algorithm algorithm, Console& con, GridWriter* area_out);
void compute_flow_distance(FlowWork& w, Console& con, GridWriter* distance_out);

// ---- multiple flow --------------------------------------------------------------------------------
// Weight of the step from cell `from` to its neighbour `to`, k relating the two (only its step
// length counts); the receiving cell counts lower by the blue-line weight when it is marked.
double multiple_flow_weight(const FlowWork& w, std::int64_t from, std::int64_t to, int k);
void compute_multiple_flow_denominators(FlowWork& w, Console& con, GridWriter* direction_out);
void compute_multiple_flow_area(FlowWork& w, Console& con, GridWriter* area_out);
void compute_multiple_flow_distance(FlowWork& w, Console& con, GridWriter* distance_out);

// ---- blue lines --------------------------------------------------------------------------------------
// Marks the cells crossed by the polylines of a VectorLayerFile, and the first pit.
void rasterize_blue_lines(FlowWork& w, const std::string& vector_path, Console& con);
// The cells (column, row) that the samples of one segment fall in, in sample order, repeats
// included; samples outside the grid are dropped without being visited.
struct CellHit {
  std::int64_t col, row;
  bool operator==(const CellHit&) const = default;
};
std::vector<CellHit> segment_cells(const GridHeader& h, double x1, double y1, double x2, double y2);

// ---- shared texts ------------------------------------------------------------------------------------
// (' xxx - Final Cross Section cre_',2I5,F10.2) with the tag of the pass.
std::string cross_section_line(std::string_view tag, std::int64_t col, std::int64_t row, float elevation);
// The line that ends a repeated pass which left cells without a value.
std::string unresolved_line(std::int64_t cells);

}  // namespace hs::flow_routing
