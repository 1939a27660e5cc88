// The worklists that stand in for repeated raster sweeps (flow-routing's distance and
// multiple-flow passes, travel-time's routing times): a cell resolved in the sweep now running
// tells the cells that depend on it, some of which are resolved at once, some due in the next
// sweep. One sweep is taken depth first: a resolved cell's dependants are told before the next
// due cell is taken, which keeps the work near the cells just touched.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace hs::terrain {

// Runs one sweep until both lists are dry: tell(x) for each cell x taken off `now` (cells
// resolved in this sweep, pushed there by tell or take_due), take_due(y) for each cell y taken
// off `due` (cells due in this sweep, not yet resolved).
template <class Index, class Tell, class TakeDue>
void drain_sweep(std::vector<Index>& now, std::vector<Index>& due, Tell&& tell, TakeDue&& take_due) {
  for (;;) {
    if (!now.empty()) {
      const Index x = now.back();
      now.pop_back();
      tell(static_cast<std::int64_t>(x));
    } else if (!due.empty()) {
      const Index y = due.back();
      due.pop_back();
      take_due(static_cast<std::int64_t>(y));
    } else {
      return;
    }
  }
}

// A value worked out before its sweep is kept with its sign flipped until then, so that only
// the cells of the sweeps so far show one.
inline void flip_sign(float& v) { v = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ 0x80000000u); }

}  // namespace hs::terrain
