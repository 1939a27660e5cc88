// dxf-lines: the lines of a DXF drawing into VectorLayerFiles (the blue lines of flow-routing),
// each with a VectorPointTable beside it. Up to 64 named layers get files of their own; the
// entities of every other layer go to the residual pair. No grid header, no parameter echo.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "framework/run_shell.hpp"

namespace hs::dxf_lines {

inline constexpr int kLayerRows = 64;   // rows of the LayerTable
inline constexpr int kDialogRows = 16;  // rows the dialog shows; the rest come from a command file

struct LayerRow {
  std::string name;  // the DXF layer: up to 12 characters (leading blanks count)
  std::string file;  // its output: the stem of the .vec and .txt files
};

struct DxfLinesState {
  std::string dxf_name, residual_name;
  std::array<LayerRow, kLayerRows> layers;

  // Set when the files are opened.
  int n = 0;                               // LayerTable rows in use
  std::vector<std::string> vec_paths;      // per row in use, then the residual pair
  std::vector<std::string> table_paths;
};

const DialogTemplate& dxf_lines_dialog();
Program make_dxf_lines_program(DxfLinesState& state);

}  // namespace hs::dxf_lines
