// Length of the model's time series.
//
// Every series holds at least MAX_TIME_STEPS + 1 values (indexes 0..5000), so a run that fits
// there gives the same results as it always did; a run that needs more (a fine grid, a long
// rain series, a long travel time) gets longer series, up to kSeriesLimit steps. A run that
// would need more than that stops with a message naming the limit and the value.
#pragma once

#include <cstdint>
#include <string>

namespace hs::tova {

inline constexpr std::int64_t MAX_TIME_STEPS = 5000;
inline constexpr std::int64_t kSeriesLimit = 2000000;

// Stops the run (" -------- ..." error) when steps exceeds kSeriesLimit; what names the
// series and the value that asked for it.
void check_series_steps(double steps, const std::string& what);

// The index range a series must cover: at least 0..MAX_TIME_STEPS.
inline std::int64_t series_size(std::int64_t last_index) {
  return (last_index > MAX_TIME_STEPS ? last_index : MAX_TIME_STEPS) + 1;
}

}  // namespace hs::tova
