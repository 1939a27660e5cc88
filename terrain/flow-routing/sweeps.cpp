/*
 * Helpers shared by the sweep-worklist passes: which neighbours a scan order meets later, the
 * per-sweep progress and warning lines, a per-cell byte buffer reused across passes, and the
 * set-up of the distance passes. Passes that need elevation after the area pass call
 * areas_over_elevations, which moves elevation into area and keeps only the outlet's elevation for
 * begin_distance_pass.
 */
#include "terrain/flow-routing/sweeps.hpp"

#include <cmath>
#include <new>

#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "terrain/flow-routing/flow_work.hpp"

namespace hs::flow_routing {

void neighbours_later(const terrain::ScanOrder& scan, bool (&later)[8]) {
  for (int k = 0; k < 8; ++k) {
    const terrain::Neighbour& nb = terrain::kNeighbourOrder[k];
    // A neighbour in another row is judged by the row step alone, and one in the same row by the
    // column step. With row_step -1, the northern neighbours come later.
    later[k] = nb.drow != 0 ? nb.drow * scan.row_step > 0 : nb.dcol * scan.col_step > 0;
  }
}

bool SweepProgress::end() {
  const float p = static_cast<float>(static_cast<double>(resolved_) * 100.0 / static_cast<double>(n_));
  con_.write_line(kMainWindow, format("('+',F10.4)", {p}));
  // The pass goes on only if this sweep resolved at least one cell.
  if (resolved_ > before_) return true;
  con_.write_line(kMainWindow, unresolved_line(n_ - resolved_));
  return false;
}

CellBytes& scratch_cell_bytes(FlowWork& w) {
  // The buffer is reused once it already has one byte per cell.
  if (static_cast<std::int64_t>(w.scratch.size()) == w.size()) return w.scratch;
  try {
    w.scratch = CellBytes(static_cast<std::size_t>(w.size()));
    return w.scratch;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Both allocation failures end here with the cell count in the message.
  run_time_error("not enough memory for the pass's cell states (" + std::to_string(w.size()) + " cells)");
}

namespace {
// The first OUTLET_MARK cell in row order, or -1.
std::int64_t first_outlet(const FlowWork& w) {
  const float* dir = w.direction.data();
  for (std::int64_t r = 1; r <= w.nrows; ++r)
    for (std::int64_t c = 1; c <= w.ncols; ++c)
      if (dir[w.index(c, r)] == OUTLET_MARK) return w.index(c, r);
  return -1;
}
}  // namespace

void areas_over_elevations(FlowWork& w) {
  const std::int64_t o = first_outlet(w);
  // The outlet's elevation is kept before the move, because begin_distance_pass reads it once
  // elevation is empty.
  w.outlet_elevation = o >= 0 ? w.elevation[o] : 0.0f;
  w.area = std::move(w.elevation);
  w.elevation = WorkGrid();
}

DistancePass begin_distance_pass(FlowWork& w, Console& con, std::string_view tag) {
  DistancePass p;
  p.outlet = first_outlet(w);
  if (p.outlet >= 0)
    con.write_line(kParameterWindow,
                   cross_section_line(tag, p.outlet % w.stride(), p.outlet / w.stride(),
                                      w.elevation.empty() ? w.outlet_elevation : w.elevation[p.outlet]));
  else
    con.write_line(kParameterWindow, cross_section_line(tag, 0, 0, 0.0f));
  for (int k = 1; k <= 8; ++k) {
    p.offset[k] = terrain::neighbour_offset(k, w.stride());
    p.length[k] = std::sqrt(static_cast<double>(terrain::step_sum(k)));
  }
  // Distances are worked upstream, so later is judged in the reversed scan order.
  neighbours_later(terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows).reversed(), p.later);
  return p;
}

void clear_waiting(WorkGrid& grid, const CellBytes& bytes, std::uint8_t waits, std::uint8_t resolved,
                   float nodata) {
  const std::size_t n = grid.size();
  for (std::size_t i = 0; i < n; ++i)
    if ((bytes[i] & waits) && !(bytes[i] & resolved)) grid[i] = nodata;
}

}  // namespace hs::flow_routing
