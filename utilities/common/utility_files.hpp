// Pieces the grid utilities share: the rows of their rule and range tables in command files,
// the names of their logs, and input grids read in step, a block of rows at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command_file.hpp"
#include "framework/grid.hpp"

namespace hs::utilities {

// The log of an output: its name up to the last '.' followed by ".log". The '.' is searched in
// the last path component only, so a dotted folder never cuts the name; a component without a
// '.' after its first character keeps the whole name (trailing blanks dropped).
std::string log_name_for(std::string_view output_name);

// "Overlay Class no." then k in three columns and blanks up to the ':' of column 30: the
// label of one row of a rule or range table in a command file.
std::string table_row_label(int k);

// One optional table row, (30X,nF10.0). Empty when the file has ended, which ends the table
// quietly; a field that is not a number, or too large for a 32-bit real, stops the run with
// an error naming the file and the line.
std::optional<std::vector<float>> read_table_row(CommandFileReader& reader, int n);

// label, then each value in F10.2; a value that F10.2 would not give back (more decimals,
// too wide) is written in the shortest text that reads back the same 32-bit value.
void write_table_row(CommandFileWriter& writer, std::string_view label, std::span<const float> values);

// The values in F10.2, one after the other (echo rows).
std::string f10_2_row(std::span<const float> values);

// Stops the run before its work where a number it works out from a header value no longer
// holds in the type it is worked in: unless holds(value), a RunTimeError naming the header file,
// the keyword and its value, what lies beyond the largest 32-bit real ("the area of its 12 cells
// in km2"), and, as its last word, the largest value that holds. holds must take 0 and, once
// false, stay false for every larger value; a value below 0 must hold.
void require_within_reals(const std::string& path, std::string_view keyword, float value, const std::string& what,
                          const std::function<bool(float)>& holds);
// The same for the cell size of a header whose cells' area in km2, as the program works it out,
// areas_hold(cellsize, cells) tells to hold for up to all its cells.
void require_cell_area(const std::string& path, const GridHeader& header,
                       bool (*areas_hold)(float cellsize, std::int64_t cells));

// Input grids of one geometry read in step, a block of whole rows at a time, so that a run
// holds a few rows of each grid instead of whole grids. The files were checked to be long
// enough when the run opened them.
class GridBlocks {
 public:
  GridBlocks(const std::vector<std::string>& paths, const GridHeader& header,
             std::int64_t block_cells = kBlockCells);
  // Reads the next block of every grid; false when all rows have been read.
  bool next();
  std::span<const float> block(std::size_t grid) const {
    return {buffers_[grid].data(), static_cast<std::size_t>(cells_)};
  }
  std::int64_t cells() const { return cells_; }  // in the current block
  std::int64_t block_capacity() const { return rows_per_block_ * ncols_; }

  static constexpr std::int64_t kBlockCells = 1 << 16;

 private:
  std::vector<std::unique_ptr<GridReader>> readers_;
  std::vector<std::vector<float>> buffers_;
  std::int64_t ncols_, nrows_, rows_per_block_, next_row_ = 0, cells_ = 0;
};

}  // namespace hs::utilities
