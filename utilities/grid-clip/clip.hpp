// Transfer of a grid of another project onto this project's frame through a mask: each mask
// cell whose value lies in the mask range takes the input value at its centre, or, where the
// input has no data there, the value of the nearest valid input cell found in growing
// windows. Then the window of the cells that received a value, its report and the output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/grid.hpp"

namespace hs::grid_clip {

// The search looks at windows of 3 x 3 up to 41 x 41 input cells around the centre.
inline constexpr int kMaxSearchWindows = 20;
// Room for the candidates of one window: the outer ring of the largest holds 160.
inline constexpr int kMaxClipCandidates = 500;

// Mask cells are selected when minimum <= v < maximum and v is not the mask's NODATA.
struct MaskRange {
  float minimum = 0.0f;
  float maximum = 9999.9f;
};

// A selected mask cell with no valid input cell within the largest window, counted from 1
// (row 1 the northern row).
struct UnresolvedCell {
  std::int64_t column = 0;
  std::int64_t row = 0;
};

// The candidates of one search window: distances and values move together in the sort.
struct ClipCandidates {
  float distance[kMaxClipCandidates];
  float value[kMaxClipCandidates];
  int n = 0;
};

// Shell sort by ascending distance, values moving with their distances. Equal distances are
// exchanged too (the sort is not stable): among candidates at one distance the winner is
// whichever these exchanges leave in front, and outputs stay the same only while they do.
void sort_candidates(ClipCandidates& list);

// Stop the run before its work where a number worked out in 32-bit reals from a header would
// pass the largest of them: for the mask, the area of all its cells in km2 (the report's) and
// with it the edges of its frame (the report's window and the output header); for the input,
// the centres of its cells, which the search measures its distances from.
void check_mask_header(const GridHeader& mask, const std::string& path);
void check_input_header(const GridHeader& input, const std::string& path);

// Resamples the input onto the mask frame. `grid` holds the mask values on entry and the
// output on return (each cell's mask value is read once, before the cell is written, so one
// array serves both). Cells not selected get the mask NODATA. Returns the first selected cell
// that could not be resolved; the grid is then left part-done.
std::optional<UnresolvedCell> resample_onto_mask(const GridHeader& mask, std::span<float> grid,
                                                 const GridHeader& input, std::span<const float> input_values,
                                                 MaskRange range);

// The window of the resolved cells (value not the mask NODATA), counted from 1, and their
// count. An empty window keeps the start values (first 1000000, last -1000000).
struct ClipWindow {
  std::int64_t first_row = 1000000;
  std::int64_t last_row = -1000000;
  std::int64_t first_column = 1000000;
  std::int64_t last_column = -1000000;
  std::int64_t count = 0;
  bool empty() const { return count == 0; }
};

// Scans the output; with adjust_frame the window gains a margin of one cell, clipped to the
// frame.
ClipWindow find_clip_window(const GridHeader& mask, std::span<const float> output, bool adjust_frame);

// The report: line 0 (for the main window only), then lines 1 to 10 (main window and log).
// Each begins with a blank, the window's carriage control and a plain blank in the log.
std::vector<std::string> zone_report(const GridHeader& mask, const ClipWindow& w);

// The output geometry of an adjusted window: its columns and rows, the corner at its
// south-west edge; cell size and markers those of the mask. Only for a non-empty window.
GridHeader window_header(const GridHeader& mask, const ClipWindow& w);

}  // namespace hs::grid_clip
