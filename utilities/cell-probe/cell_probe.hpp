// Cell probe: the cells of a project whose values in every layer grid lie within that layer's
// range, listed in a text table with their row, column and value in every layer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/grid.hpp"

namespace hs::cell_probe {

inline constexpr int kMaxProbeLayers = 8;

// One layer: its grid, its class name (at most 20 characters, no trailing blanks) and its
// range, From included, To excluded.
struct ProbeLayer {
  std::string grid_path;
  std::string class_name;
  float from = 0.0f;
  float to = 0.0f;
};
using ProbeLayers = std::array<ProbeLayer, kMaxProbeLayers>;

// The number of layers in use: the position of the last layer with a class name that is not
// blank. A layer with a blank name before that one is in use too.
int layer_count(const ProbeLayers& layers);

// A class name as typed or read: cut at its first NUL, its first 20 characters, no trailing
// blanks (blank when nothing else is left).
std::string class_name_of(std::string_view text);

// The range test of one value: From <= v < To and v not NODATA, exact 32-bit comparisons; a
// NaN fails it.
inline bool in_range(float v, const ProbeLayer& layer, float nodata) {
  return layer.from <= v && v < layer.to && v != nodata;
}

// The value of a table line: ten columns in the real layout that make_real_format gives for
// that value and width 10 (F10.6 ... F10.0 with its trailing point, E10.4 from ten million on).
void append_value_text(std::string& out, float value);

// A From or To of the command file and the echo: the same layout, or, where that text would
// not read back the same 32-bit value (standing rule), the shortest text that does in the ten
// columns of the reader's field.
std::string range_text(float value);

// The heading: "  Row  Col", then the first ten characters of each class name in use.
std::string table_heading(const ProbeLayers& layers, int count);

// Row and column of a table line, five columns each; a number too wide for its five columns is
// written in full after one blank, so that it never runs into its neighbour.
void append_row_column(std::string& out, std::int64_t row, std::int64_t column);

// The whole table: the layer grids read row by row together (northern row first), the table
// written through writer. Every layer in use must name a grid of header's size.
void write_cell_probe_table(const GridHeader& header, const ProbeLayers& layers, int count, TextWriter& writer);

}  // namespace hs::cell_probe
