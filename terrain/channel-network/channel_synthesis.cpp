/*
 * Computes the four channel grids from streamed elevation, area and direction rows, keeping per
 * cell only a direction code and a state byte in the bordered whole grids of ChannelGrids. The
 * calls run in this order: find_outlet, make_channel_grids, load_directions, mark_outlet, then
 * phases 1 to 4. Phase 1 assigns whole state bytes, so it must come before phase 2, which replaces
 * only the convergence bits. Phases 3 and 4 read nothing but those bytes and the direction codes.
 * Each RowSource is read once from the first row, so the area grid needs a fresh source for
 * find_outlet and again for phase 1.
 */
#include "terrain/channel-network/channel_synthesis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/limits.hpp"

namespace hs::channel_network {

using terrain::CELL_MARK;
using terrain::kSectorSteps;
using terrain::OUTLET_MARK;

namespace {

// Three consecutive rows of an input grid, bordered like the whole grid: a NODATA column on
// either side, and NODATA rows above row 1 and below row nrows.
class RowWindow {
 public:
  RowWindow(std::int64_t ncols, std::int64_t nrows, float nodata, const RowSource& source)
      : ncols_(ncols), nrows_(nrows), source_(source), buf_(static_cast<std::size_t>(4 * (ncols + 2)), nodata) {
    // Four slots of ncols + 2 floats, all NODATA at first. Only columns 1..ncols of slots 0..2 are
    // ever overwritten, so columns 0 and ncols + 1 stay NODATA as the west and east border.
    for (int k = 0; k < 4; ++k) slot_[k] = buf_.data() + k * (ncols + 2);
    // slot_[3] stays all NODATA: the rows outside the grid.
    rows_[0] = slot_[3];
    rows_[1] = slot_[3];
    // Grid row 1 goes into slot 0 now, so that next(1) moves it into the middle. With nrows 0,
    // read_into hands back the outside row.
    rows_[2] = read_into(0, 1);
  }
  // Moves to row r (called for r = 1, 2, ... in order).
  void next(std::int64_t r) {
    rows_[0] = rows_[1];
    rows_[1] = rows_[2];
    // Row r + 1 goes into slot r % 3, the slot that held row r - 2, which no entry of rows_ still
    // points at after the shift. For example, next(3) puts row 4 into slot 0, where row 1 was.
    rows_[2] = r < nrows_ ? read_into(static_cast<int>(r % 3), r + 1) : slot_[3];
  }
  // Row r + dr (dr = -1, 0, +1), indexed by column 0..ncols+1.
  const float* row(int dr) const { return rows_[dr + 1]; }

 private:
  float* read_into(int k, std::int64_t r) {
    if (r > nrows_) return slot_[3];
    // The source fills only the interior columns; the span skips column 0.
    source_(std::span<float>(slot_[k] + 1, static_cast<std::size_t>(ncols_)));
    return slot_[k];
  }
  std::int64_t ncols_, nrows_;
  // Held by reference, so the RowSource must outlive the window.
  const RowSource& source_;
  std::vector<float> buf_;
  float* slot_[4];
  const float* rows_[3];
};

struct StepTable {
  int row_step[9];
  std::int64_t col_step[9];
  std::int64_t offset[9];  // in the bordered whole grids
  double length[9];        // in cells
};

// Filled only for sector codes 0..8, so callers must rule out OUTLET_CODE and NO_DIRECTION_CODE
// before indexing.
StepTable step_table(std::int64_t stride) {
  StepTable t{};
  for (int k = 0; k < 9; ++k) {
    const terrain::DirectionStep s = kSectorSteps[k];
    t.row_step[k] = s.row_step;
    t.col_step[k] = s.col_step;
    // A step in the flat bordered array. With ncols 5 the stride is 7, and a step one row south
    // and one column east is 7 + 1 = 8.
    t.offset[k] = s.row_step * stride + s.col_step;
    t.length[k] = (s.row_step != 0 && s.col_step != 0) ? static_cast<double>(DIAGONAL_STEP) : 1.0;
  }
  return t;
}

// The direction code of a direction grid's value.
std::uint8_t direction_code(float direction, float nodata) {
  // NODATA is tested before any angle decoding, so a missing direction never becomes a sector.
  if (direction == nodata) return NO_DIRECTION_CODE;
  if (direction == OUTLET_MARK) return OUTLET_CODE;
  return static_cast<std::uint8_t>(terrain::direction_sector_quick(direction));
}

// The test that makes a cell a potential source, in phases 3 and 4 alike: convergent, and an
// index with data strictly above the threshold.
bool passes_source_test(std::uint8_t state) {
  return (state & CONVERGENCE_BITS) == CONV_CONVERGENT && (state & INDEX_ABOVE) != 0;
}

}  // namespace

std::optional<Cell> find_outlet(std::int64_t ncols, std::int64_t nrows, float nodata, const RowSource& area) {
  std::optional<Cell> out;
  float best = 0.0f;
  std::vector<float> row(static_cast<std::size_t>(ncols));
  for (std::int64_t r = 1; r <= nrows; ++r) {
    area(row);
    for (std::int64_t c = 1; c <= ncols; ++c) {
      const float a = row[static_cast<std::size_t>(c - 1)];
      // The first cell with data is taken whatever its value, because !out short-circuits. After
      // that, only a strictly larger area replaces it, so ties keep the earlier cell in row order.
      if (a != nodata && (!out || a > best)) {
        best = a;
        out = Cell{c, r};
      }
    }
  }
  return out;
}

ChannelGrids make_channel_grids(std::int64_t ncols, std::int64_t nrows, float nodata, float cellsize) {
  ChannelGrids g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.nodata = nodata;
  g.cellsize = cellsize;
  // The border ring keeps NO_DIRECTION_CODE, which ends every phase 4 trace at the edge.
  g.direction.assign(g.size(), NO_DIRECTION_CODE);
  g.state.assign(g.size(), 0);
  return g;
}

void load_directions(ChannelGrids& g, const RowSource& direction) {
  std::vector<float> row(static_cast<std::size_t>(g.ncols));
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    direction(row);
    // Column 1 of bordered row r. The row vector holds columns 1..ncols, so the writes never touch
    // the ring.
    std::uint8_t* out = g.direction.data() + g.index_of(1, r);
    for (std::size_t c = 0; c < row.size(); ++c) out[c] = direction_code(row[c], g.nodata);
  }
}

void mark_outlet(ChannelGrids& g, const Cell& outlet) {
  g.direction[static_cast<std::size_t>(g.index_of(outlet.col, outlet.row))] = direction_code(OUTLET_MARK, g.nodata);
}

// ---- progress ----------------------------------------------------------------------------------

PhaseProgress::PhaseProgress(const LineSink& out, const char* heading) : out_(out) {
  if (!out_) return;
  out_(heading);
  out_("          0 row");
}

void PhaseProgress::row(std::int64_t r) const {
  // Only rows 10, 20, ... print, so a grid of 23 rows prints at 10 and 20 here and at 23 through
  // done.
  if (out_ && r % 10 == 0) out_("+" + fmt_i(r, 10));
}

void PhaseProgress::done(std::int64_t nrows) const {
  if (out_) out_("+" + fmt_i(nrows, 10));
}

// ---- phase 1 -----------------------------------------------------------------------------------

void check_cell_area(float cellsize, const std::string& header_name) {
  const float area = cell_area(cellsize);
  auto why = [](const char* fault, const char* bound, float value) {
    return std::string("the area of a cell, cellsize squared, ") + fault + "; the cellsize must be " + bound + " " +
           free_form(value);
  };
  if (std::isinf(area))
    refuse_header_value(header_name, "cellsize", cellsize,
                        why("would not fit a 32-bit real", "at most",
                            largest_accepted([](float cs) { return std::isfinite(cell_area(cs)); })));
  if (area == 0.0f) {
    // The reported lower bound is the next float above the value largest_accepted returns for the
    // predicate "area rounds to 0".
    const float below = largest_accepted([](float cs) { return cell_area(cs) == 0.0f; });
    refuse_header_value(header_name, "cellsize", cellsize,
                        why("would be 0 as a 32-bit real", "at least",
                            std::nextafter(below, std::numeric_limits<float>::infinity())));
  }
}

void compute_slope_area_index(ChannelGrids& g, const ChannelParams& p, const RowSource& elevation,
                              const RowSource& area, const RowSink& index_out, const PhaseProgress& progress) {
  const float area_of_cell = cell_area(g.cellsize);
  const double factor = p.multiplicative_factor, a = p.area_exponent, b = p.slope_exponent;
  const StepTable steps = step_table(g.stride());
  const float nd = g.nodata;
  // Most areas are small whole numbers of cells: their area factor (cellsize^2 * A)^a * factor is
  // computed once each (the same expression, so the same value).
  constexpr int kCached = 4096;
  std::vector<float> cached_p(kCached, 0.0f);
  std::vector<std::uint8_t> have_p(kCached, 0);
  auto area_factor = [&](float cells) {
    // The cache covers only whole cell counts 0..4095. A count of 2.5 computes the power but is
    // not stored.
    const bool in_range = cells >= 0.0f && cells < static_cast<float>(kCached);  // false for NaN
    const int k = in_range ? static_cast<int>(cells) : 0;
    const bool cacheable = in_range && static_cast<float>(k) == cells;
    if (cacheable && have_p[k]) return cached_p[k];
    const float v =
        static_cast<float>(std::pow(static_cast<double>(area_of_cell) * static_cast<double>(cells), a) * factor);
    // The stored value is the same expression as an uncached call, so cached and uncached indexes
    // have identical bits.
    if (cacheable) cached_p[k] = v, have_p[k] = 1;
    return v;
  };

  RowWindow z(g.ncols, g.nrows, nd, elevation);
  std::vector<float> area_row(static_cast<std::size_t>(g.ncols)), out(static_cast<std::size_t>(g.ncols));
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    progress.row(r);
    z.next(r);
    area(area_row);
    const float* here = z.row(0);
    const std::uint8_t* dir = g.direction.data() + g.index_of(0, r);
    std::uint8_t* state = g.state.data() + g.index_of(0, r);
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      const float zc = here[c], cells = area_row[static_cast<std::size_t>(c - 1)];
      const std::uint8_t code = dir[c];
      float index = nd;
      if (zc == nd || cells == nd || code == NO_DIRECTION_CODE) {
        // no index
      } else if (code == OUTLET_CODE) {
        // No slope factor here, and the area term is not rounded to 32 bits before the
        // multiplication.
        index =
            static_cast<float>(factor * std::pow(static_cast<double>(area_of_cell) * static_cast<double>(cells), a));
      } else if (const float z2 = z.row(steps.row_step[code])[c + steps.col_step[code]]; z2 != nd) {
        // The slope is rounded to float before its absolute value is taken. For example, zc 6, z2
        // 5, cellsize 10 on a diagonal gives 1 / (10 * 1.4142135), about 0.0707.
        const float slope = static_cast<float>((static_cast<double>(zc) - static_cast<double>(z2)) /
                                               (static_cast<double>(g.cellsize) * steps.length[code]));
        const double s = std::fabs(static_cast<double>(slope));
        // The power is skipped for an exponent of 1, since pow(s, 1) equals s.
        const double slope_factor = b == 1.0 ? s : std::pow(s, b);
        index = static_cast<float>(static_cast<double>(area_factor(cells)) * slope_factor);
      }
      out[static_cast<std::size_t>(c - 1)] = index;
      // An index that equals NODATA counts as NODATA, as it reads in the written grid.
      state[c] = index == nd ? INDEX_NODATA : index > p.slope_area_threshold ? INDEX_ABOVE : 0;
    }
    if (index_out) index_out(out);
  }
  progress.done(g.nrows);
}

// ---- phase 2 -----------------------------------------------------------------------------------

void compute_convergence_index(ChannelGrids& g, const RowSource& elevation, const RowSink& out,
                               const PhaseProgress& progress) {
  const float nd = g.nodata;
  // Indexed by convergence code 0..3: NODATA, CELL_MARK, DIVERGENCE_MARK, 0.
  const float value[4] = {nd, CELL_MARK, DIVERGENCE_MARK, 0.0f};  // by convergence code
  RowWindow z(g.ncols, g.nrows, nd, elevation);
  std::vector<float> row(static_cast<std::size_t>(g.ncols));
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    progress.row(r);
    z.next(r);
    const float *north = z.row(-1), *here = z.row(0), *south = z.row(1);
    std::uint8_t* state = g.state.data() + g.index_of(0, r);
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      // Summed in this order: north, west, south, east. The sign decides; a sum that is not a
      // number is neither >= 0 nor < 0 and gives NODATA. Written without branches: the sign of
      // a valley or ridge cell cannot be predicted.
      const float n = north[c], w = here[c - 1], s = south[c], e = here[c + 1];
      // Border NODATA values enter this sum, but the edge test below overrides the sign. For
      // example, 5 + 5 + 9 + 5 - 4 * 5 = 4 is convergent.
      const double laplacian = -4.0 * static_cast<double>(here[c]) + static_cast<double>(n) +
                               static_cast<double>(w) + static_cast<double>(s) + static_cast<double>(e);
      const unsigned sign = static_cast<unsigned>(laplacian >= 0.0) * CONV_CONVERGENT +
                            static_cast<unsigned>(laplacian < 0.0) * CONV_DIVERGENT;
      // Bitwise | keeps the test branch-free, like the sign.
      const bool edge = (n == nd) | (w == nd) | (s == nd) | (e == nd);
      const std::uint8_t code =
          here[c] == nd ? CONV_NODATA : static_cast<std::uint8_t>(edge ? CONV_EDGE : sign);
      // The INDEX_NODATA and INDEX_ABOVE bits from phase 1 are kept.
      state[c] = static_cast<std::uint8_t>((state[c] & ~CONVERGENCE_BITS) | code);
      row[static_cast<std::size_t>(c - 1)] = value[code];
    }
    if (out) out(row);
  }
  progress.done(g.nrows);
}

// ---- phase 3 -----------------------------------------------------------------------------------

void compute_potential_sources(const ChannelGrids& g, const RowSink& out, const PhaseProgress& progress) {
  std::vector<float> row(static_cast<std::size_t>(g.ncols));
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    progress.row(r);
    const std::uint8_t* state = g.state.data() + g.index_of(1, r);
    for (std::int64_t c = 0; c < g.ncols; ++c)
      row[static_cast<std::size_t>(c)] = (state[c] & INDEX_NODATA) ? g.nodata
                                         : passes_source_test(state[c]) ? CELL_MARK
                                                                        : 0.0f;
    if (out) out(row);
  }
  progress.done(g.nrows);
}

// ---- phase 4 -----------------------------------------------------------------------------------

std::int64_t connect_channel_network(ChannelGrids& g, const RowSink& out, const PhaseProgress& progress) {
  const StepTable steps = step_table(g.stride());
  std::uint8_t* state = g.state.data();
  const std::uint8_t* dir = g.direction.data();
  std::int64_t count = 0;
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    progress.row(r);
    const std::int64_t row0 = g.index_of(0, r);
    for (std::int64_t i = row0 + 1; i <= row0 + g.ncols; ++i) {
      // dir >= OUTLET_CODE excludes both OUTLET_CODE and NO_DIRECTION_CODE, so steps.offset is
      // only ever indexed with 0..8.
      if (dir[i] >= OUTLET_CODE || (state[i] & MARKED) || !passes_source_test(state[i])) continue;
      state[i] |= MARKED;
      ++count;
      // Downstream until a cell that ends the trace; the ring has no direction, so a trace
      // never leaves the grid.
      for (std::int64_t j = i + steps.offset[dir[i]];; j += steps.offset[dir[j]]) {
        if (dir[j] >= OUTLET_CODE || (state[j] & MARKED)) break;
        state[j] |= MARKED;
        ++count;
      }
    }
  }
  progress.done(g.nrows);
  // The second sweep finds every source marked.
  if (count > 0) {
    // This sweep only repeats the progress lines; no state changes.
    for (std::int64_t r = 1; r <= g.nrows; ++r) progress.row(r);
    progress.done(g.nrows);
  }

  std::vector<float> row(static_cast<std::size_t>(g.ncols));
  // With an empty sink, no rows are built.
  for (std::int64_t r = 1; r <= g.nrows && out; ++r) {
    const std::int64_t row1 = g.index_of(1, r);
    for (std::int64_t c = 0; c < g.ncols; ++c) {
      const std::uint8_t d = dir[row1 + c];
      row[static_cast<std::size_t>(c)] = d == NO_DIRECTION_CODE                              ? g.nodata
                                         : (d == OUTLET_CODE || (state[row1 + c] & MARKED)) ? CELL_MARK
                                                                                              : 0.0f;
    }
    out(row);
  }
  return count;
}

}  // namespace hs::channel_network
