#include "terrain/channel-network/channel_synthesis.hpp"

#include <cmath>

#include "framework/fields.hpp"

namespace hs::channel_network {

using terrain::CELL_MARK;
using terrain::kSectorSteps;
using terrain::OUTLET_MARK;

ChannelGrids make_channel_grids(std::int64_t ncols, std::int64_t nrows, float nodata, float cellsize) {
  ChannelGrids g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.nodata = nodata;
  g.cellsize = cellsize;
  g.elevation.assign(g.size(), nodata);
  g.index.assign(g.size(), nodata);
  g.direction.assign(g.size(), NO_DIRECTION_CODE);
  return g;
}

void set_elevation_row(ChannelGrids& g, std::int64_t r, std::span<const float> row) {
  std::copy(row.begin(), row.end(), g.elevation.begin() + g.index_of(1, r));
}

void set_area_row(ChannelGrids& g, std::int64_t r, std::span<const float> row) {
  std::copy(row.begin(), row.end(), g.index.begin() + g.index_of(1, r));
}

void set_direction_row(ChannelGrids& g, std::int64_t r, std::span<const float> row) {
  std::uint8_t* out = g.direction.data() + g.index_of(1, r);
  for (std::size_t c = 0; c < row.size(); ++c) out[c] = direction_code(row[c], g.nodata);
}

std::optional<Cell> find_outlet(const ChannelGrids& g) {
  std::optional<Cell> out;
  float best = 0.0f;
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    const float* area = g.index.data() + g.index_of(0, r);
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      if (area[c] != g.nodata && (!out || area[c] > best)) {
        best = area[c];
        out = Cell{c, r};
      }
    }
  }
  return out;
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
  if (out_ && r % 10 == 0) out_("+" + fmt_i(r, 10));
}

void PhaseProgress::done(std::int64_t nrows) const {
  if (out_) out_("+" + fmt_i(nrows, 10));
}

// ---- phase 1 -----------------------------------------------------------------------------------

namespace {

struct StepTable {
  std::int64_t offset[9];
  double length[9];  // in cells
};

StepTable step_table(std::int64_t stride) {
  StepTable t{};
  for (int k = 0; k < 9; ++k) {
    const terrain::DirectionStep s = kSectorSteps[k];
    t.offset[k] = s.row_step * stride + s.col_step;
    t.length[k] = (s.row_step != 0 && s.col_step != 0) ? static_cast<double>(DIAGONAL_STEP) : 1.0;
  }
  return t;
}

}  // namespace

void compute_slope_area_index(ChannelGrids& g, const ChannelParams& p, const PhaseProgress& progress) {
  const float cell_area = g.cellsize * g.cellsize;
  const double factor = p.multiplicative_factor, a = p.area_exponent, b = p.slope_exponent;
  const StepTable steps = step_table(g.stride());
  const float nd = g.nodata;
  // Most areas are small whole numbers of cells: their area factor (cellsize^2 * A)^a * factor is
  // computed once each (the same expression, so the same value).
  constexpr int kCached = 4096;
  std::vector<float> cached_p(kCached, 0.0f);
  std::vector<bool> have_p(kCached, false);
  auto area_factor = [&](float area) {
    const bool in_range = area >= 0.0f && area < static_cast<float>(kCached);  // false for NaN
    const int k = in_range ? static_cast<int>(area) : 0;
    const bool cacheable = in_range && static_cast<float>(k) == area;
    if (cacheable && have_p[k]) return cached_p[k];
    const float v = static_cast<float>(
        std::pow(static_cast<double>(cell_area) * static_cast<double>(area), a) * factor);
    if (cacheable) cached_p[k] = v, have_p[k] = true;
    return v;
  };

  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    progress.row(r);
    const std::int64_t row0 = g.index_of(0, r);
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      const std::int64_t i = row0 + c;
      const float z = g.elevation[i];
      float& out = g.index[i];  // holds the area until here
      const float area = out;
      const std::uint8_t code = g.direction[i];
      if (z == nd || area == nd || code == NO_DIRECTION_CODE) {
        out = nd;
        continue;
      }
      if (code == OUTLET_CODE) {
        out = static_cast<float>(factor * std::pow(static_cast<double>(cell_area) * static_cast<double>(area), a));
        continue;
      }
      const float z2 = g.elevation[i + steps.offset[code]];
      if (z2 == nd) {
        out = nd;
        continue;
      }
      const float slope = static_cast<float>((static_cast<double>(z) - static_cast<double>(z2)) /
                                             (static_cast<double>(g.cellsize) * steps.length[code]));
      const double s = std::fabs(static_cast<double>(slope));
      const double slope_factor = b == 1.0 ? s : std::pow(s, b);
      out = static_cast<float>(static_cast<double>(area_factor(area)) * slope_factor);
    }
  }
  progress.done(g.nrows);
}

// ---- phase 2 -----------------------------------------------------------------------------------

void compute_convergence_index(ChannelGrids& g, const PhaseProgress& progress) {
  g.convergence.assign(g.size(), CONV_NODATA);
  const std::int64_t stride = g.stride();
  const float nd = g.nodata;
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    progress.row(r);
    const std::int64_t row0 = g.index_of(0, r);
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      const std::int64_t i = row0 + c;
      const float z = g.elevation[i];
      if (z == nd) continue;
      const float around[4] = {g.elevation[i - stride], g.elevation[i - 1], g.elevation[i + stride],
                               g.elevation[i + 1]};  // north, west, south, east
      double laplacian = -4.0 * static_cast<double>(z);
      int counted = 0;
      for (float n : around) {
        if (n == nd) continue;
        laplacian += static_cast<double>(n);
        ++counted;
      }
      if (counted < 4) g.convergence[i] = CONV_EDGE;
      else if (laplacian >= 0.0) g.convergence[i] = CONV_CONVERGENT;
      else if (laplacian < 0.0) g.convergence[i] = CONV_DIVERGENT;
      // not a number: stays NODATA
    }
  }
  progress.done(g.nrows);
}

// ---- phase 4 -----------------------------------------------------------------------------------

std::int64_t connect_channel_network(ChannelGrids& g, const ChannelParams& p, const PhaseProgress& progress) {
  g.marks.assign(g.size(), 0);
  const StepTable steps = step_table(g.stride());
  std::int64_t count = 0;
  for (std::int64_t r = 1; r <= g.nrows; ++r) {
    progress.row(r);
    const std::int64_t row0 = g.index_of(0, r);
    for (std::int64_t c = 1; c <= g.ncols; ++c) {
      const std::int64_t i = row0 + c;
      const std::uint8_t code = g.direction[i];
      if (code >= OUTLET_CODE || g.marks[i] || !passes_source_test(g.index[i], g.convergence[i], g.nodata, p))
        continue;
      g.marks[i] = 1;
      ++count;
      // Downstream until a cell that ends the trace; the ring has no direction, so a trace
      // never leaves the grid.
      for (std::int64_t j = i + steps.offset[code];;) {
        const std::uint8_t d = g.direction[j];
        if (d >= OUTLET_CODE || g.marks[j]) break;
        g.marks[j] = 1;
        ++count;
        j += steps.offset[d];
      }
    }
  }
  progress.done(g.nrows);
  // The second sweep finds every source marked.
  if (count > 0) {
    for (std::int64_t r = 1; r <= g.nrows; ++r) progress.row(r);
    progress.done(g.nrows);
  }
  return count;
}

// ---- output rows --------------------------------------------------------------------------------

void index_row(const ChannelGrids& g, std::int64_t r, std::span<float> out) {
  const float* in = g.index.data() + g.index_of(1, r);
  std::copy(in, in + g.ncols, out.begin());
}

void convergence_row(const ChannelGrids& g, std::int64_t r, std::span<float> out) {
  const float value[4] = {g.nodata, CELL_MARK, DIVERGENCE_MARK, 0.0f};
  const std::uint8_t* in = g.convergence.data() + g.index_of(1, r);
  for (std::int64_t c = 0; c < g.ncols; ++c) out[c] = value[in[c]];
}

void sources_row(const ChannelGrids& g, const ChannelParams& p, std::int64_t r, std::span<float> out) {
  const std::int64_t row1 = g.index_of(1, r);
  for (std::int64_t c = 0; c < g.ncols; ++c) {
    const float index = g.index[row1 + c];
    out[c] = index == g.nodata                                                      ? g.nodata
             : passes_source_test(index, g.convergence[row1 + c], g.nodata, p) ? CELL_MARK
                                                                                 : 0.0f;
  }
}

void network_row(const ChannelGrids& g, std::int64_t r, std::span<float> out) {
  const std::int64_t row1 = g.index_of(1, r);
  for (std::int64_t c = 0; c < g.ncols; ++c) {
    const std::uint8_t d = g.direction[row1 + c];
    out[c] = d == NO_DIRECTION_CODE                        ? g.nodata
             : (d == OUTLET_CODE || g.marks[row1 + c] != 0) ? CELL_MARK
                                                            : 0.0f;
  }
}

}  // namespace hs::channel_network
