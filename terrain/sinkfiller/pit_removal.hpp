// Pit removal by graded channels.
//
// A pass scans the DEM north to south, west to east. Every pit (a valid cell none of whose
// valid neighbours is lower) is filled to just below its lowest neighbour; then the nearest
// Solver is sought (a cell lower than the filled pit within 500 cells, or failing that the
// nearest cell without data), a walk goes from the Solver back to the pit over valid cells,
// and a straight-graded channel is carved along the walk. Passes repeat until one finds no
// pit (at most MAX_PASSES). Every value the pass computes is stored as a 32-bit real, and
// every fill or carve is seen by the cells scanned after it.
//
// The work grids reach BORDER_CELLS cells beyond the data on every side, all NODATA, so the
// searches never leave the arrays; indexes are 64-bit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/fields.hpp"
#include "framework/work_grid.hpp"

namespace hs::sinkfiller {

inline constexpr float PIT_FILL_STEP = 0.001f;      // fill below the lowest neighbour; Outlet sink per pass
inline constexpr float DEAD_END_RISE = 0.002f;      // rise of an edge pit whose walk is stuck
inline constexpr float NODATA_SOLVER_DROP = 1.0f;   // temporary depth of a NODATA Solver below the pit
inline constexpr float FAR_VALUE = 1.0e9f;          // start of every "lowest" search
inline constexpr std::int64_t BORDER_CELLS = 500;   // Solver search radius and walk leash
inline constexpr int PATH_STEP_LIMIT = 10000;
inline constexpr int MAX_PASSES = 100;
inline constexpr std::int64_t SOLVER_BLOCK = 16;  // side of the blocks that bound the Solver search

// PitsMapCode: the larger code wins where several apply.
inline constexpr float CODE_UNTOUCHED = 1.0f;
inline constexpr float CODE_SOLVER = 3.0f;
inline constexpr float CODE_WALK = 5.0f;
inline constexpr float CODE_FILLED = 6.0f;
inline constexpr float CODE_INPUT_PIT = 8.0f;

// PitNeighbourOrder: S, SW, W, NW, N, NE, E, SE (rows count from the north).
struct PitNeighbour {
  int dcol, drow;
};
inline constexpr std::array<PitNeighbour, 8> kPitNeighbourOrder{{
    {0, +1}, {-1, +1}, {-1, 0}, {-1, -1}, {0, -1}, {+1, -1}, {+1, 0}, {+1, +1}}};

// Where the texts of a run go: MainTextWindow records (carriage control first), lines of
// the SinkfillerLog, and the whole KernelDump text when a walk is stuck inside the data.
struct PitTexts {
  std::function<void(std::string_view)> screen;
  std::function<void(std::string_view)> log;
  std::function<void(std::string_view)> kernel_dump;
};

// The work state of one run.
struct PitWork {
  std::int64_t ncols = 0, nrows = 0;
  std::int64_t width = 0, height = 0;  // ncols + 2*BORDER_CELLS + 1, likewise for rows
  float nodata = -9999.0f;

  // The work grids, ring included, lie in huge-page storage: even a small DEM makes grids of a
  // million cells and a large one of tens of millions, and in 4 KB pages each thousand cells
  // touched first would cost a page fault.
  WorkGrid z;                     // elevation work grid
  WorkGrid pits;                  // pits-map work grid; empty when no map is asked for
  WorkArray<std::uint8_t> flags;  // VisitMark: 1 'X', 0 'B'
  // One bit a data cell: the cell or a neighbour changed since the cell's last pit test.
  // Only such cells can have become pits, so a pass tests these alone, in scan order. A
  // second level holds one bit for each word of the first that may hold a mark, so that the
  // late passes, which test a few thousand cells, pass over the rest 4096 cells at a time.
  WorkArray<std::uint64_t> retest;
  WorkArray<std::uint64_t> retest_words;
  // For each block of SOLVER_BLOCK x SOLVER_BLOCK cells a value at or below every value in it
  // that could be a Solver (valid and above PIT_FILL_STEP), infinity when none: the Solver
  // search passes over a block whose bound is not below the filled pit without reading it.
  // Set up by the first pass; every later change of Z keeps it a bound.
  std::vector<float> solver_bound;
  std::int64_t bound_width = 0;  // blocks in a row of blocks

  std::int64_t outlet_col = 0, outlet_row = 0;  // row counted from the north
  std::int64_t outlet = 0;                      // its index
  bool no_outlet = true;

  // A walk marks its cells as taken; only the marks inside the pit-Solver rectangle are
  // released after the carve, and those left outside can block a later walk. When a walk
  // is stuck at a pit without NODATA neighbours while such stale marks remain, they are
  // cleared and the walk runs again from the same Solver; only a walk stuck with none left
  // fails the run. Off only to compare with the unmended rules.
  bool mend_stale_marks = true;
  std::vector<std::int64_t> stale;  // cells a walk left marked outside its pit-Solver rectangle
  std::size_t stale_after_compaction = 0;
  std::int64_t stale_mends = 0;     // walks run again after clearing stale marks

  // One walk's scratch.
  std::vector<std::int64_t> walk_cells;
  std::vector<std::uint8_t> walk_steps;  // neighbour number 1..8 of each step
  std::vector<std::pair<std::int64_t, float>> code_undo;

  std::int64_t index(std::int64_t col, std::int64_t row) const {
    return (row + BORDER_CELLS) * width + (col + BORDER_CELLS);
  }
  std::span<float> data_row(std::int64_t row) {  // columns 1..ncols of a row 1..nrows
    return std::span<float>(z).subspan(static_cast<std::size_t>(index(1, row)), static_cast<std::size_t>(ncols));
  }
  std::span<float> pits_row(std::int64_t row) {
    return std::span<float>(pits).subspan(static_cast<std::size_t>(index(1, row)), static_cast<std::size_t>(ncols));
  }
};

// Work grids filled with NODATA (VisitMark 'B'); the pits-map grid only when asked for.
PitWork make_pit_work(std::int64_t ncols, std::int64_t nrows, float nodata, bool pits_map);

// The Outlet from its column and its row counted from the south; 0, 0 is no Outlet, which
// puts the sinking cell on the border at column 0, row nrows+1.
void set_outlet(PitWork& w, std::int64_t col, std::int64_t row_from_south);

// PitsMapCode 8 or 1 (NODATA where the DEM has no data) from the DEM as read; returns the
// number of input pits and writes the two progress records.
std::int64_t map_existing_pits(PitWork& w, const PitTexts& texts);

struct PitRunSummary {
  bool completed = false;
  int passes = 0;
  std::int64_t total = 0;       // pits of every pass
  std::int64_t last_count = 0;  // pits of the last pass (residual when it is not 0)
};

// The valid cells at or below PIT_FILL_STEP: no Solver is ever taken among them, so no pit
// drains into them (a pit beside them is carved to the nearest NODATA instead).
struct LowCells {
  std::int64_t count = 0;
  float lowest = 0.0f;  // the lowest of them; meaningful when count > 0
};
LowCells find_low_cells(const PitWork& w);

// The SinkfillerLog heading, the excavation record and the pass loop.
PitRunSummary remove_pits(PitWork& w, const PitTexts& texts);

// The summary records of a completed run.
std::vector<std::string> summary_records(const PitRunSummary& s);

// Pits left in a plain grid (nrows x ncols, northern row first) by the pass's own test: a
// valid cell other than the Outlet none of whose valid neighbours is lower; without an
// Outlet (col 0) cells touching NODATA or the edge are not tested.
std::int64_t count_pits(std::span<const float> grid, std::int64_t ncols, std::int64_t nrows, float nodata,
                        std::int64_t outlet_col = 0, std::int64_t outlet_row_from_south = 0);

}  // namespace hs::sinkfiller
