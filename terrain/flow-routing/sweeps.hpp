// Repeated raster sweeps run as a worklist.
//
// Some passes resolve a cell once every cell it depends on is resolved, and sweep the whole
// grid again and again until nothing is left. A cell's value depends only on the values it
// waits for, never on when it is reached, so a worklist that resolves each cell as soon as its
// last dependency is done gives the same values in one pass over the grid. The sweep in which
// the repeated pass would have resolved a cell follows from its dependencies: the same sweep
// as a dependency that the sweep meets earlier, one more than a dependency that the sweep meets
// later. From these sweep numbers the pass's progress lines (percentage after each sweep) are
// derived, and the cells never resolved are those a sweep without progress would have left.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/console.hpp"
#include "terrain/common/flow_grids.hpp"
#include "terrain/common/work_grid.hpp"
#include "terrain/flow-routing/flow_work.hpp"

namespace hs::flow_routing {

// Per cell: dependencies still pending (4 bits), a resolved flag and the sweep number
// (the largest known so far while unresolved; saturating at 2^27 - 1).
class SweepState {
 public:
  explicit SweepState(std::int64_t cells);

  bool resolved(std::int64_t i) const { return (cell_[i] & kResolved) != 0; }
  std::uint32_t sweep(std::int64_t i) const { return cell_[i] >> kSweepShift; }
  int pending(std::int64_t i) const { return static_cast<int>(cell_[i] & kPendingMask); }
  void set_pending(std::int64_t i, int n) { cell_[i] = (cell_[i] & ~kPendingMask) | static_cast<std::uint32_t>(n); }
  // One dependency resolved; returns the number still pending.
  int settle_one(std::int64_t i) {
    cell_[i] -= 1;
    return pending(i);
  }
  void raise_sweep(std::int64_t i, std::uint32_t s);
  // Marks the cell resolved in sweep s (0: before the first sweep, as the outlet).
  void resolve(std::int64_t i, std::uint32_t s);

  std::int64_t resolved_count() const { return resolved_; }
  // Cells resolved in each sweep, index 0 = before the first sweep.
  const std::vector<std::int64_t>& per_sweep() const { return per_sweep_; }

 private:
  static constexpr std::uint32_t kPendingMask = 15u;
  static constexpr std::uint32_t kResolved = 16u;
  static constexpr int kSweepShift = 5;
  static constexpr std::uint32_t kMaxSweep = (1u << 27) - 1;
  terrain::WorkArray<std::uint32_t> cell_;
  std::vector<std::int64_t> per_sweep_;
  std::int64_t resolved_ = 0;
};

// The sweep of a cell from one dependency: the dependency's sweep, one more when the sweep
// meets the dependency after the cell; never before the first sweep.
inline std::uint32_t sweep_after(std::uint32_t dependency_sweep, bool dependency_later) {
  std::uint32_t s = dependency_sweep + (dependency_later ? 1u : 0u);
  return s < 1u ? 1u : s;
}

// later[k - 1]: in the scan order, neighbour k of a cell is visited after the cell.
void neighbours_later(const terrain::ScanOrder& scan, bool (&later)[8]);

// The progress lines ('+',F10.4) of the sweeps, the percentage of resolved cells among n
// after each; when cells are left, the line of the sweep that found nothing more and the
// warning line with their number. Returns the number of cells resolved.
std::int64_t report_sweeps(Console& con, const SweepState& state, std::int64_t n);

// What both distance passes (angle directions and multiple flow) set up before their sweeps:
// the distance grid at NODATA, the cells with a direction, the first OUTLET_MARK cell in row
// order reported as the pass's cross section (0, 0, 0.00 without one), and the neighbour
// steps with their lengths and their order in the reversed ScanOrder.
struct DistancePass {
  std::int64_t cells = 0;    // cells whose direction is not NODATA
  std::int64_t outlet = -1;  // bordered index of the first OUTLET_MARK cell, or -1
  std::int64_t offset[9];
  double length[9];
  bool later[8];
};
DistancePass begin_distance_pass(FlowWork& w, Console& con, std::string_view tag);

}  // namespace hs::flow_routing
