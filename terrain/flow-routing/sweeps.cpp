#include "terrain/flow-routing/sweeps.hpp"

#include <algorithm>
#include <cmath>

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

DistancePass begin_distance_pass(FlowWork& w, Console& con, std::string_view tag) {
  DistancePass p;
  std::fill(w.distance.begin(), w.distance.end(), w.nodata);
  const float* dir = w.direction.data();
  for (std::int64_t i = 0; i < w.size(); ++i) p.cells += dir[i] != w.nodata;
  for (std::int64_t r = 1; r <= w.nrows && p.outlet < 0; ++r)
    for (std::int64_t c = 1; c <= w.ncols; ++c)
      if (dir[w.index(c, r)] == OUTLET_MARK) {
        p.outlet = w.index(c, r);
        break;
      }
  if (p.outlet >= 0)
    con.write_line(kParameterWindow, cross_section_line(tag, p.outlet % w.stride(), p.outlet / w.stride(),
                                                        w.elevation[p.outlet]));
  else
    con.write_line(kParameterWindow, cross_section_line(tag, 0, 0, 0.0f));
  for (int k = 1; k <= 8; ++k) {
    p.offset[k] = terrain::neighbour_offset(k, w.stride());
    p.length[k] = std::sqrt(static_cast<double>(terrain::step_sum(k)));
  }
  neighbours_later(terrain::choose_scan_order(w.last_pit, w.ncols, w.nrows).reversed(), p.later);
  return p;
}

}  // namespace hs::flow_routing
