// Repeated raster sweeps run as a worklist taken in sweep order.
//
// Some passes resolve a cell once every cell it depends on is resolved, and sweep the whole
// grid again and again until nothing is left. A cell's value depends only on the values it
// waits for, never on when it is reached, so a worklist that resolves each cell as soon as its
// last dependency is done gives the same values at a cost linear in the grid. The sweep in
// which the repeated pass would have resolved a cell follows from its dependencies: the same
// sweep as a dependency that the sweep meets earlier, one more than a dependency that the
// sweep meets later, never before the first sweep. So the worklist runs sweep by sweep: each
// resolved cell hands its sweep on to the cells that depend on it, and a cell whose last
// dependency is done in this sweep is resolved at once when it belongs to this sweep, else it
// is due in the next one and resolved there. When the lists of a sweep run dry, that sweep has
// ended: its progress line (the percentage of resolved cells) is written then, while the work
// runs.
//
// A cell that still waits holds, in place of its value, the bits of the earliest sweep its
// done dependencies allow; when the sweeps end, the cells that never got a value get NODATA.
// (A pass may work a due cell's value out as soon as the cell is ready and keep it with the
// sign flipped until its sweep, so that only resolved cells show a value.) Per cell the
// passes keep one byte of their own (dependencies still pending, resolved).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "framework/console.hpp"
#include "framework/work_grid.hpp"
#include "terrain/common/flow_grids.hpp"
#include "terrain/flow-routing/flow_work.hpp"

namespace hs::flow_routing {

// later[k - 1]: in the scan order, neighbour k of a cell is visited after the cell.
void neighbours_later(const terrain::ScanOrder& scan, bool (&later)[8]);

// The sweep a waiting cell may be resolved in, kept in its value's place.
inline constexpr float kNoSweepYet = 0.0f;  // bits 0
inline std::uint32_t waiting_sweep(float slot) { return std::bit_cast<std::uint32_t>(slot); }
// A dependency done in sweep `done`, met `later` than the cell by the sweep, lets the cell
// be resolved in sweep done + later at the earliest, never before the first.
inline void hand_on_sweep(float& slot, std::uint32_t done, bool later) {
  std::uint32_t s = done + (later ? 1u : 0u);
  if (s < 1u) s = 1u;
  if (s > waiting_sweep(slot)) slot = std::bit_cast<float>(s);
}

// Counts the sweeps and writes their lines: ('+',F10.4) with the percentage of the n cells
// resolved after each sweep; a sweep that resolves nothing ends the pass with its line and the
// warning line that counts the cells left.
class SweepProgress {
 public:
  SweepProgress(Console& con, std::int64_t n, std::int64_t resolved) : con_(con), n_(n), resolved_(resolved) {}
  // The repeated pass sweeps again while cells are unresolved.
  bool another() const { return resolved_ < n_; }
  std::uint32_t begin() {
    before_ = resolved_;
    return ++sweep_;
  }
  void resolved_one() { ++resolved_; }
  // False when the sweep resolved nothing: the pass is over.
  bool end();
  std::int64_t resolved() const { return resolved_; }

 private:
  Console& con_;
  std::int64_t n_, resolved_, before_ = 0;
  std::uint32_t sweep_ = 0;
};

// The worklists of the sweeps: cells resolved in the sweep now running whose dependants are
// still to be told, cells due in it and not yet resolved, and cells due in the next sweep.
// Within a sweep the order does not change a value or a sweep number, so the lists are taken
// depth first: a due cell is resolved and its dependants told before the next due cell, which
// keeps the work near the cells just touched. Index is the narrowest type that holds every
// cell index of the grid.
template <class Index>
struct SweepLists {
  std::vector<Index> now, due, next;
};
// Runs f.template operator()<Index>() with Index = std::uint32_t when every bordered index of
// the grid fits in it, else std::int64_t.
template <class F>
void with_cell_index(std::int64_t cells, F&& f) {
  if (cells <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
    f.template operator()<std::uint32_t>();
  else
    f.template operator()<std::int64_t>();
}

// The work's bytes per cell for a pass's own bookkeeping, allocated once for all passes;
// every byte is set by the pass before use.
CellBytes& scratch_cell_bytes(FlowWork& w);

// What both distance passes (angle directions and multiple flow) set up before their sweeps:
// the first OUTLET_MARK cell in row order reported as the pass's cross section (0, 0, 0.00
// without one), and the neighbour steps with their lengths and their order in the reversed
// ScanOrder.
struct DistancePass {
  std::int64_t outlet = -1;  // bordered index of the first OUTLET_MARK cell, or -1
  std::int64_t offset[9];
  double length[9];
  bool later[8];
};
DistancePass begin_distance_pass(FlowWork& w, Console& con, std::string_view tag);

// NODATA on every cell with any of the `waits` bits set in its byte that did not get a value
// (resolved bit clear): it still holds a waiting sweep.
void clear_waiting(WorkGrid& grid, const CellBytes& bytes, std::uint8_t waits, std::uint8_t resolved,
                   float nodata);

}  // namespace hs::flow_routing
