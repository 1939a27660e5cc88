// The grid-clip program: a grid of another project onto this project's frame through a mask,
// written on the whole mask frame or cut to the window of the cells that received a value.
#pragma once

#include <string>
#include <string_view>

#include "framework/run_shell.hpp"
#include "utilities/grid-clip/clip.hpp"

namespace hs::grid_clip {

inline constexpr const char* kHeaderNotFound =
    " -------- Header file not found -------------------------------------";
inline constexpr const char* kInputNotFound =
    " -------- Input file not found --------------------------------------";
inline constexpr const char* kIncomplete = " incompleto ------------------------------";
inline constexpr const char* kNothingToFrame =
    " -------- No mask cell received a value: there is no frame to adjust ---------";

struct GridClipState {
  std::string input_header_name;
  std::string input_name;
  std::string mask_header_name;
  std::string mask_name;  // the BaseMaskGrid
  MaskRange range;
  std::string output_header_name = "Extracted.hdr";
  std::string output_name = "Extracted.grd";  // the ClippedGrid
  bool adjust_frame = true;
  std::string log_name;
  GridHeader input = GridHeader::with_lsbfirst();  // the input grid's own geometry
};

// The log of a ClippedGrid: its name up to and including the first '.' of the last path
// component, then "log" (Extracted.grd gives Extracted.log, a name without '.' gives "log"
// in the grid's folder).
std::string clip_log_name(std::string_view grid_name);

// Dialog 101 as data.
const DialogTemplate& grid_clip_dialog();

// The program over a run state that outlives it.
Program make_grid_clip_program(GridClipState& state);

}  // namespace hs::grid_clip
