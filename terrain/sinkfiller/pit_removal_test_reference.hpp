// Test oracle: the pit removal run written the plain way, step by step (whole squares in
// the Solver searches, a full scan in every pass, a full-grid search for stale marks), to
// check that the fast routines give the same texts and grids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hs::sinkfiller::test {

struct PitCase {
  std::int64_t ncols = 0, nrows = 0;
  float nodata = -9999.0f;
  std::vector<float> dem;  // nrows x ncols, northern row first
  std::int64_t outlet_col = 0, outlet_row_from_south = 0;
  bool pits_map = true;
  bool mend = true;
};

struct PitOutcome {
  std::vector<std::string> screen, log;
  std::string kernel_dump;
  std::vector<float> out, map;  // only when the run completed (map: when asked for)
  bool completed = false;
  int passes = 0;
  std::int64_t total = 0, last = 0;
};

PitOutcome run_reference(const PitCase& pc);
PitOutcome run_fast(const PitCase& pc, std::int64_t* stale_mends = nullptr);

}  // namespace hs::sinkfiller::test
