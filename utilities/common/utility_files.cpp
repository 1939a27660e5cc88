/*
 * Helpers that the grid utilities share: log names made from an output name, labelled table rows
 * written and read through the command-file writer and reader, and header checks that stop a run
 * when a number worked out from a header value passes the largest 32-bit real. GridBlocks reads
 * several grids of one geometry in step. Its constructor opens one reader and one buffer for each
 * path. Each call to next then fills every buffer with the same rows, so the cells of block(g)
 * line up across the grids until next returns false.
 */
#include "utilities/common/utility_files.hpp"

#include <algorithm>

#include "framework/fields.hpp"

namespace hs::utilities {

// When derived_name gives an empty name, as the tests show for "out" and ".grd", the whole name
// with its trailing blanks dropped gets ".log" appended: "out   " becomes "out.log".
std::string log_name_for(std::string_view output_name) {
  std::string name = derived_name(output_name, ".log", /*last_dot=*/true);
  return name.empty() ? rtrim(output_name) + ".log" : name;
}

// The label text, k in I3 and nine blanks make 30 characters, so the ':' falls in column 30: k=1
// gives "Overlay Class no.  1         :".
std::string table_row_label(int k) { return format("('Overlay Class no.',I3,'         :')", {k}); }

std::optional<std::vector<float>> read_table_row(CommandFileReader& reader, int n) {
  return reader.optional_reals(n, 10);
}

void write_table_row(CommandFileWriter& writer, std::string_view label, std::span<const float> values) {
  writer.reals(label, values, "F10.2");
}

std::string f10_2_row(std::span<const float> values) {
  std::string out;
  for (float v : values) append_f(out, v, 10, 2);
  return out;
}

// The message ends on "may be at most " because require_header_value puts the largest value that
// holds after it.
void require_within_reals(const std::string& path, std::string_view keyword, float value, const std::string& what,
                          const std::function<bool(float)>& holds) {
  require_header_value(path, keyword, value, holds,
                       what + " lies beyond the largest 32-bit real; " + std::string(keyword) + " may be at most ");
}

// The area check becomes a test of the cell size alone, with the cell count fixed at the header's
// total.
void require_cell_area(const std::string& path, const GridHeader& header,
                       bool (*areas_hold)(float cellsize, std::int64_t cells)) {
  const std::int64_t cells = header.cells();
  require_within_reals(path, "cellsize", header.cellsize, "the area of its " + std::to_string(cells) + " cells in km2",
                       [&](float cellsize) { return areas_hold(cellsize, cells); });
}

// rows_per_block_ is block_cells / ncols_ clamped to [1, nrows_]; max(1, ncols_) keeps a grid with
// zero columns from dividing by zero. With 7 columns and 5 rows, 10 cells give 1 row, and 100
// cells give 14 rows, cut to 5. Each buffer holds rows_per_block_ * ncols_ zeros.
GridBlocks::GridBlocks(const std::vector<std::string>& paths, const GridHeader& header, std::int64_t block_cells)
    : ncols_(header.ncols), nrows_(header.nrows) {
  // No more rows than the grid has: a small grid takes small buffers.
  rows_per_block_ = std::clamp<std::int64_t>(block_cells / std::max<std::int64_t>(1, ncols_), 1,
                                             std::max<std::int64_t>(1, nrows_));
  for (const std::string& p : paths) {
    readers_.push_back(std::make_unique<GridReader>(p, ncols_));
    buffers_.push_back(allocate_grid(rows_per_block_ * ncols_, 0.0f, "the rows of '" + p + "'"));
  }
}

bool GridBlocks::next() {
  // cells_ is reset to 0 so that block() gives empty spans once the rows are used up.
  if (next_row_ >= nrows_) {
    cells_ = 0;
    return false;
  }
  // The last block may be shorter. For 5 rows at 2 rows a block, next reads 2, 2 and then 1 row.
  // Only the first rows * ncols_ floats of each buffer are filled, and block() shows only those.
  const std::int64_t rows = std::min(rows_per_block_, nrows_ - next_row_);
  // The rows of a block lie one after the other in the file: one read takes them all.
  for (std::size_t g = 0; g < readers_.size(); ++g)
    readers_[g]->read_row(std::span<float>(buffers_[g].data(), static_cast<std::size_t>(rows * ncols_)));
  next_row_ += rows;
  cells_ = rows * ncols_;
  return true;
}

}  // namespace hs::utilities
