#include "terrain/flow-routing/sweeps.hpp"

#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "terrain/flow-routing/flow_work.hpp"

namespace hs::flow_routing {

SweepState::SweepState(std::int64_t cells) {
  try {
    cell_.assign(static_cast<std::size_t>(cells), 0u);
  } catch (const std::bad_alloc&) {
    run_time_error("not enough memory for the pass's cell states (" + std::to_string(cells) + " cells)");
  }
}

void SweepState::raise_sweep(std::int64_t i, std::uint32_t s) {
  if (s > kMaxSweep) s = kMaxSweep;
  if (s > sweep(i)) cell_[i] = (cell_[i] & (kPendingMask | kResolved)) | (s << kSweepShift);
}

void SweepState::resolve(std::int64_t i, std::uint32_t s) {
  if (s > kMaxSweep) s = kMaxSweep;
  cell_[i] = kResolved | (s << kSweepShift);
  if (per_sweep_.size() <= s) per_sweep_.resize(s + 1, 0);
  ++per_sweep_[s];
  ++resolved_;
}

void neighbours_later(const terrain::ScanOrder& scan, bool (&later)[8]) {
  for (int k = 0; k < 8; ++k) {
    const terrain::Neighbour& nb = terrain::kNeighbourOrder[k];
    later[k] = nb.drow != 0 ? nb.drow * scan.row_step > 0 : nb.dcol * scan.col_step > 0;
  }
}

std::int64_t report_sweeps(Console& con, const SweepState& state, std::int64_t n) {
  const std::vector<std::int64_t>& per = state.per_sweep();
  std::int64_t resolved = per.empty() ? 0 : per[0];
  auto percent_line = [&] {
    const float p = static_cast<float>(static_cast<double>(resolved) * 100.0 / static_cast<double>(n));
    con.write_line(kMainWindow, format("('+',F10.4)", {p}));
  };
  for (std::size_t s = 1; s < per.size() && resolved < n; ++s) {
    resolved += per[s];
    percent_line();
  }
  if (resolved < n) {
    percent_line();  // the sweep that resolved nothing more ends the pass
    con.write_line(kMainWindow, unresolved_line(n - resolved));
  }
  return resolved;
}

}  // namespace hs::flow_routing
