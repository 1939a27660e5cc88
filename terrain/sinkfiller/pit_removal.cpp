#include "terrain/sinkfiller/pit_removal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hs::sinkfiller {

namespace {

constexpr std::uint8_t kVisited = 0x01;  // VisitMark 'X'

// ---- the work state ------------------------------------------------------------------------

std::array<std::int64_t, 8> neighbour_offsets(std::int64_t width) {
  std::array<std::int64_t, 8> off{};
  for (int n = 0; n < 8; ++n) off[n] = kPitNeighbourOrder[n].drow * width + kPitNeighbourOrder[n].dcol;
  return off;
}

// Raises a PitsMapCode (NODATA compared as the number it is).
void raise_code(PitWork& w, std::int64_t i, float code) {
  if (w.pits.empty()) return;
  if (w.pits[i] < code) w.pits[i] = code;
}

void raise_walk_code(PitWork& w, std::int64_t i) {
  if (w.pits.empty()) return;
  w.code_undo.emplace_back(i, w.pits[i]);
  if (w.pits[i] < CODE_WALK) w.pits[i] = CODE_WALK;
}

// ---- cells to test again ----------------------------------------------------------------------

void mark_retest(PitWork& w, std::int64_t i) {
  w.retest[i >> 6] |= std::uint64_t(1) << (i & 63);
  w.retest_words[i >> 12] |= std::uint64_t(1) << (i >> 6 & 63);
}

// A changed value can make the cell or its neighbours pits (or not): test them again. Only
// data cells are ever tested.
void retest_around(PitWork& w, std::int64_t col, std::int64_t row) {
  const std::int64_t c0 = std::max<std::int64_t>(col - 1, 1), c1 = std::min(col + 1, w.ncols);
  const std::int64_t r0 = std::max<std::int64_t>(row - 1, 1), r1 = std::min(row + 1, w.nrows);
  for (std::int64_t r = r0; r <= r1; ++r)
    for (std::int64_t i = w.index(c0, r); i <= w.index(c1, r); ++i) mark_retest(w, i);
}

// The first marked cell at or after i, or a value past `last` when there is none up to it.
std::int64_t next_marked(PitWork& w, std::int64_t i, std::int64_t last) {
  std::int64_t word = i >> 6;
  if (const std::uint64_t marks = w.retest[word] >> (i & 63); marks != 0) return i + std::countr_zero(marks);
  ++word;
  while (word <= last >> 6) {
    std::uint64_t& words = w.retest_words[word >> 6];
    const std::uint64_t ahead = words >> (word & 63);
    if (ahead == 0) {  // no marks in the rest of these 64 words
      word = (word | 63) + 1;
      continue;
    }
    word += std::countr_zero(ahead);
    if (w.retest[word] != 0) return word * 64 + std::countr_zero(w.retest[word]);
    words &= ~(std::uint64_t(1) << (word & 63));  // its marks were all tested
    ++word;
  }
  return last + 1;
}

std::int64_t row_from_south(const PitWork& w, std::int64_t row) { return w.nrows - row + 1; }

// ---- Solver bounds ---------------------------------------------------------------------------

bool may_be_solver(float v, float nodata) { return v > PIT_FILL_STEP && v != nodata; }

float& solver_bound(PitWork& w, std::int64_t col, std::int64_t row) {
  return w.solver_bound[static_cast<std::size_t>((row + BORDER_CELLS) / SOLVER_BLOCK * w.bound_width +
                                                 (col + BORDER_CELLS) / SOLVER_BLOCK)];
}

void make_solver_bounds(PitWork& w) {
  w.bound_width = (w.width + SOLVER_BLOCK - 1) / SOLVER_BLOCK;
  const std::int64_t bound_height = (w.height + SOLVER_BLOCK - 1) / SOLVER_BLOCK;
  w.solver_bound.assign(static_cast<std::size_t>(w.bound_width * bound_height), INFINITY);
  for (std::int64_t r = 1; r <= w.nrows; ++r) {
    const float* z = w.z.data() + w.index(0, r);
    for (std::int64_t c = 1; c <= w.ncols;) {  // the row's run of cells in each block
      float& bound = solver_bound(w, c, r);
      const std::int64_t block_end = ((c + BORDER_CELLS) / SOLVER_BLOCK + 1) * SOLVER_BLOCK - BORDER_CELLS - 1;
      float low = bound;
      for (const std::int64_t last = std::min(w.ncols, block_end); c <= last; ++c)
        if (may_be_solver(z[c], w.nodata)) low = std::min(low, z[c]);
      bound = low;
    }
  }
}

// Every change of Z in a pass goes through here, so that the bounds stay bounds: a lower
// value lowers its block's bound, a higher one leaves it (still below).
void set_z(PitWork& w, std::int64_t col, std::int64_t row, float v) {
  w.z[w.index(col, row)] = v;
  if (may_be_solver(v, w.nodata)) solver_bound(w, col, row) = std::min(solver_bound(w, col, row), v);
}

// Pits among the cells from..from+count-1 (count at most 64), one bit a cell from bit 0: a
// pit is a valid cell other than the Outlet none of whose valid neighbours is lower. The cells
// are tested side by side, without a branch per cell, so that the compiler takes several at
// a time.
std::uint64_t pit_bits(const PitWork& w, const std::array<std::int64_t, 8>& off, std::int64_t from,
                       std::int64_t count) {
  const float* z = w.z.data() + from;
  const float nodata = w.nodata;
  std::uint8_t pit[64] = {};  // flags beyond count stay 0
  for (std::int64_t k = 0; k < count; ++k) {
    int lower = 0;
    for (int n = 0; n < 8; ++n) lower |= (z[k + off[n]] < z[k]) & (z[k + off[n]] != nodata);
    pit[k] = static_cast<std::uint8_t>(!lower & (z[k] != nodata));
  }
  // Eight flags (bytes of 0 or 1) at a time into eight bits: the product gathers byte j's
  // low bit into bit 56 + j.
  std::uint64_t bits = 0;
  for (std::int64_t g = 0; g < count; g += 8) {
    std::uint64_t bytes = 0;
    for (int j = 0; j < 8; ++j) bytes |= std::uint64_t(pit[g + j]) << (8 * j);
    bits |= (bytes * 0x0102040810204080ULL) >> 56 << g;
  }
  if (w.outlet >= from && w.outlet < from + count) bits &= ~(std::uint64_t(1) << (w.outlet - from));
  return bits;
}

int nodata_neighbours(const PitWork& w, const std::array<std::int64_t, 8>& off, std::int64_t i) {
  int k = 0;
  for (int n = 0; n < 8; ++n) k += w.z[i + off[n]] == w.nodata;
  return k;
}

// One SinkfillerLog line, built in place: a head, then Iw and Fw.d fields. A large run
// writes millions of them.
class LogLine {
 public:
  template <std::size_t N>
  explicit LogLine(const char (&head)[N]) : end_(text_ + N - 1) {
    std::memcpy(text_, head, N - 1);
  }
  LogLine& i(long long value, int w) {
    end_ = put_i(end_, value, w);
    return *this;
  }
  LogLine& f(double value, int w, int d) {
    end_ = put_f(end_, value, w, d);
    return *this;
  }
  std::string_view text() const { return {text_, static_cast<std::size_t>(end_ - text_)}; }

 private:
  char text_[128];  // the widest line: a head of 15 and fields of 40 columns
  char* end_;
};

// ('pit       ',I5,F10.3,5I5)
void log_pit(const PitWork& w, const PitTexts& texts, std::int64_t count, float value, std::int64_t pc,
             std::int64_t pr, int k, int pass) {
  const std::int64_t row = row_from_south(w, pr);
  texts.log(LogLine("pit       ").i(count, 5).f(value, 10, 3).i(pc, 5).i(row, 5).i(k, 5).i(pass, 5).text());
}

// (head,F15.3)
void log_value(const PitTexts& texts, const char (&head)[11], float value) {
  texts.log(LogLine(head).f(value, 15, 3).text());
}

// (head,F15.3,2I5)
void log_cell(const PitWork& w, const PitTexts& texts, const char (&head)[11], float value, std::int64_t col,
              std::int64_t row) {
  texts.log(LogLine(head).f(value, 15, 3).i(col, 5).i(row_from_south(w, row), 5).text());
}

// ---- Solver search ---------------------------------------------------------------------------

struct Cell {
  std::int64_t col = 0, row = 0;
};

// The nearest cell lower than the filled pit and above PIT_FILL_STEP, searched in squares of
// radius 2..BORDER_CELLS, each visited column by column west to east and north to south
// within a column; the highest such cell of the first square that holds one wins, of equal
// values the first visited. A square holds a candidate only on its outer ring when the
// square inside it held none, so after the first square only the ring is visited, in the
// same order.
bool find_valid_solver(const PitWork& w, std::int64_t pc, std::int64_t pr, float filled, Cell& solver) {
  const float* z = w.z.data();
  const float nodata = w.nodata;
  // Most rings of a deep pit hold no candidate at all. They are first looked over in bands of
  // rings (a band grows with its radius, by a quarter), block by block: a block whose bound is
  // not below the filled pit is passed over, the others are read a row at a time without a
  // branch per cell, so that the compiler takes several cells at a time. Only the first ring
  // of a band that holds a candidate is visited in order.
  auto cells_hold_candidate = [&](std::int64_t c0, std::int64_t c1, std::int64_t r) {
    const float* v = z + w.index(c0, r);
    int any = 0;
    for (std::int64_t k = 0; k <= c1 - c0; ++k) any |= (v[k] > PIT_FILL_STEP) & (v[k] < filled) & (v[k] != nodata);
    return any != 0;
  };
  // The cells of rows r0..r1, columns c0..c1.
  auto rectangle_holds_candidate = [&](std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1) {
    for (std::int64_t r = r0; r <= r1;) {
      const std::int64_t block_row = (r + BORDER_CELLS) / SOLVER_BLOCK;
      const std::int64_t last_row = std::min(r1, (block_row + 1) * SOLVER_BLOCK - BORDER_CELLS - 1);
      const float* bound = w.solver_bound.data() + block_row * w.bound_width;
      for (std::int64_t c = c0; c <= c1;) {
        const std::int64_t block = (c + BORDER_CELLS) / SOLVER_BLOCK;
        const std::int64_t last_col = std::min(c1, (block + 1) * SOLVER_BLOCK - BORDER_CELLS - 1);
        if (bound[block] < filled)
          for (std::int64_t rr = r; rr <= last_row; ++rr)
            if (cells_hold_candidate(c, last_col, rr)) return true;
        c = last_col + 1;
      }
      r = last_row + 1;
    }
    return false;
  };
  auto band_holds_candidate = [&](std::int64_t h0, std::int64_t h1) {  // the rings of radius h0..h1
    return rectangle_holds_candidate(pr - h1, pr - h0, pc - h1, pc + h1) ||
           rectangle_holds_candidate(pr - h0 + 1, pr + h0 - 1, pc - h1, pc - h0) ||
           rectangle_holds_candidate(pr - h0 + 1, pr + h0 - 1, pc + h0, pc + h1) ||
           rectangle_holds_candidate(pr + h0, pr + h1, pc - h1, pc + h1);
  };
  float best = PIT_FILL_STEP;
  auto visit = [&](std::int64_t c, std::int64_t r, std::int64_t i) {
    float v = z[i];
    if (v > best && v < filled && v != nodata) {
      best = v;
      solver = {c, r};
    }
  };
  auto visit_column = [&](std::int64_t c, std::int64_t r0, std::int64_t r1) {
    std::int64_t i = w.index(c, r0);
    for (std::int64_t r = r0; r <= r1; ++r, i += w.width) visit(c, r, i);
  };
  for (std::int64_t c = pc - 2; c <= pc + 2; ++c) visit_column(c, pr - 2, pr + 2);
  if (best > PIT_FILL_STEP) return true;
  for (std::int64_t h = 3; h <= BORDER_CELLS;) {
    const std::int64_t h1 = std::min(h + h / 4, BORDER_CELLS);
    if (!band_holds_candidate(h, h1)) {
      // Once the square covers the data and its first border ring, the larger rings hold
      // only NODATA.
      if (pc - h1 <= 0 && pc + h1 >= w.ncols + 1 && pr - h1 <= 0 && pr + h1 >= w.nrows + 1) return false;
      h = h1 + 1;
      continue;
    }
    while (!band_holds_candidate(h, h)) ++h;
    visit_column(pc - h, pr - h, pr + h);
    std::int64_t north = w.index(pc - h + 1, pr - h);
    std::int64_t south = w.index(pc - h + 1, pr + h);
    for (std::int64_t c = pc - h + 1; c <= pc + h - 1; ++c, ++north, ++south) {
      visit(c, pr - h, north);
      visit(c, pr + h, south);
    }
    visit_column(pc + h, pr - h, pr + h);
    return true;
  }
  return false;
}

// The first NODATA cell of the squares of radius 1, 2, ... around the pit, each visited row
// by row north to south (rows 0..nrows+1 only) and west to east within a row; again only
// the ring of each square can hold the first one. The search meets the NODATA border at the
// latest at the distance of the nearest edge of the data.
bool find_nodata_solver(const PitWork& w, std::int64_t pc, std::int64_t pr, Cell& solver) {
  const float* z = w.z.data();
  const std::int64_t cmin_grid = -BORDER_CELLS, cmax_grid = w.ncols + BORDER_CELLS;
  const std::int64_t last = std::max(w.ncols, w.nrows);
  auto is_nodata = [&](std::int64_t c, std::int64_t r) {
    return c >= cmin_grid && c <= cmax_grid && z[w.index(c, r)] == w.nodata;
  };
  for (std::int64_t l = 1; l <= last; ++l) {
    for (std::int64_t r = std::max<std::int64_t>(pr - l, 0); r <= std::min(pr + l, w.nrows + 1); ++r) {
      if (r == pr - l || r == pr + l) {
        for (std::int64_t c = pc - l; c <= pc + l; ++c)
          if (is_nodata(c, r)) {
            solver = {c, r};
            return true;
          }
      } else {
        if (is_nodata(pc - l, r)) {
          solver = {pc - l, r};
          return true;
        }
        if (is_nodata(pc + l, r)) {
          solver = {pc + l, r};
          return true;
        }
      }
    }
  }
  return false;
}

// ---- the walk --------------------------------------------------------------------------------

// Walks from the Solver towards the pit. At each cell the three valid neighbours (Outlet
// excluded) nearest to the pit fill the slots, of equal distances the earlier in
// PitNeighbourOrder first; of these, skipping cells already taken by a walk and cells
// beyond the leash, the lowest is taken, of equal values the earlier in PitNeighbourOrder.
// The walk ends next to the pit or after PATH_STEP_LIMIT steps; false at a dead end.
bool walk_to_pit(PitWork& w, Cell pit, Cell solver) {
  const auto off = neighbour_offsets(w.width);
  w.walk_cells.clear();
  w.walk_steps.clear();
  w.code_undo.clear();
  std::int64_t cc = solver.col, cr = solver.row;
  std::int64_t ci = w.index(cc, cr);
  for (;;) {
    // The eight distances first, apart from the choices that depend on them.
    float dist[8];
    for (int n = 0; n < 8; ++n) {
      const float dx = static_cast<float>(cc + kPitNeighbourOrder[n].dcol - pit.col);
      const float dy = static_cast<float>(cr + kPitNeighbourOrder[n].drow - pit.row);
      dist[n] = std::sqrt(dx * dx + dy * dy);
    }
    // The slots, nearest first: a neighbour takes the first slot whose distance is greater
    // than its own, moving the later ones down; n is its number 0..7, -1 for an empty slot.
    struct Slot {
      int n;
      float d;
    } slot[3] = {{-1, FAR_VALUE}, {-1, FAR_VALUE}, {-1, FAR_VALUE}};
    for (int n = 0; n < 8; ++n) {
      std::int64_t j = ci + off[n];
      if (j == w.outlet || w.z[j] == w.nodata) continue;
      const Slot s{n, dist[n]};
      if (s.d < slot[0].d) {
        slot[2] = slot[1];
        slot[1] = slot[0];
        slot[0] = s;
      } else if (s.d < slot[1].d) {
        slot[2] = slot[1];
        slot[1] = s;
      } else if (s.d < slot[2].d) {
        slot[2] = s;
      }
    }
    unsigned held = 0;
    for (const Slot& s : slot)
      if (s.n >= 0) held |= 1u << s.n;
    // The choice runs in PitNeighbourOrder.
    int chosen = 0;
    float choice = FAR_VALUE;
    for (int n = 1; n <= 8; ++n) {
      if (!(held >> (n - 1) & 1)) continue;
      std::int64_t nc = cc + kPitNeighbourOrder[n - 1].dcol, nr = cr + kPitNeighbourOrder[n - 1].drow;
      std::int64_t j = ci + off[n - 1];
      if (w.flags[j] & kVisited) continue;
      if (std::abs(nc - pit.col) > BORDER_CELLS || std::abs(nr - pit.row) > BORDER_CELLS) continue;
      if (w.z[j] < choice) {
        choice = w.z[j];
        chosen = n;
      }
    }
    if (chosen == 0) return false;
    cc += kPitNeighbourOrder[chosen - 1].dcol;
    cr += kPitNeighbourOrder[chosen - 1].drow;
    ci += off[chosen - 1];
    w.walk_steps.push_back(static_cast<std::uint8_t>(chosen));
    w.walk_cells.push_back(ci);
    w.flags[ci] |= kVisited;
    raise_walk_code(w, ci);
    if (std::abs(cc - pit.col) <= 1 && std::abs(cr - pit.row) <= 1) return true;
    if (static_cast<int>(w.walk_steps.size()) == PATH_STEP_LIMIT) return true;
  }
}

// Gives back what a walk that is to be run again has taken: its marks and its map codes.
void undo_walk(PitWork& w) {
  for (std::int64_t i : w.walk_cells) w.flags[i] &= static_cast<std::uint8_t>(~kVisited);
  for (auto it = w.code_undo.rbegin(); it != w.code_undo.rend(); ++it) w.pits[it->first] = it->second;
  w.walk_cells.clear();
  w.walk_steps.clear();
  w.code_undo.clear();
}

// Clears the marks that earlier walks left outside their rectangles (the Solver of the
// present pit keeps its mark); returns how many were still set.
std::int64_t clear_stale_marks(PitWork& w, std::int64_t solver_index) {
  std::int64_t cleared = 0;
  for (std::int64_t i : w.stale) {
    if (i == solver_index || !(w.flags[i] & kVisited)) continue;
    w.flags[i] &= static_cast<std::uint8_t>(~kVisited);
    ++cleared;
  }
  w.stale.clear();
  w.stale_after_compaction = 0;
  return cleared;
}

void remember_stale(PitWork& w, std::int64_t cmin, std::int64_t cmax, std::int64_t rmin, std::int64_t rmax) {
  for (std::int64_t i : w.walk_cells) {
    std::int64_t r = i / w.width - BORDER_CELLS, c = i % w.width - BORDER_CELLS;
    if (c < cmin || c > cmax || r < rmin || r > rmax) w.stale.push_back(i);
  }
  if (w.stale.size() > 2 * w.stale_after_compaction + 4096) {
    std::erase_if(w.stale, [&](std::int64_t i) { return !(w.flags[i] & kVisited); });
    std::sort(w.stale.begin(), w.stale.end());
    w.stale.erase(std::unique(w.stale.begin(), w.stale.end()), w.stale.end());
    w.stale_after_compaction = w.stale.size();
  }
}

std::string kernel_dump_text(const PitWork& w, Cell pit, Cell solver) {
  const std::int64_t cmin = std::min(pit.col, solver.col) - 3, cmax = std::max(pit.col, solver.col) + 3;
  const std::int64_t rmin = std::min(pit.row, solver.row) - 3, rmax = std::max(pit.row, solver.row) + 3;
  auto value = [&](std::int64_t c, std::int64_t r) {
    bool inside = c >= -BORDER_CELLS && c <= w.ncols + BORDER_CELLS && r >= -BORDER_CELLS && r <= w.nrows + BORDER_CELLS;
    return inside ? w.z[w.index(c, r)] : w.nodata;
  };
  std::string text;
  // (5X,25I10): the column indices, 25 to a line.
  for (std::int64_t c = cmin; c <= cmax; c += 25) {
    text += "     ";
    for (std::int64_t k = c; k <= std::min(cmax, c + 24); ++k) append_i(text, k, 10);
    text += '\n';
  }
  // (I5,25(F10.3)) from the southern row up; further lines of 25 values without the index.
  for (std::int64_t r = rmax; r >= rmin; --r) {
    append_i(text, r, 5);
    for (std::int64_t c = cmin; c <= cmax; c += 25) {
      for (std::int64_t k = c; k <= std::min(cmax, c + 24); ++k) append_f(text, value(k, r), 10, 3);
      text += '\n';
    }
  }
  return text;
}

enum class PitOutcome { Done, Failed };

// Treats the pit at (pc, pr) with k NODATA neighbours: fill, Solver, walk, then carve, rise
// or failure, and the release of the walk's marks inside the pit-Solver rectangle.
PitOutcome treat_pit(PitWork& w, std::int64_t pc, std::int64_t pr, int k, int pass, std::int64_t& pit_count,
                     const PitTexts& texts) {
  const auto off = neighbour_offsets(w.width);
  const std::int64_t pi = w.index(pc, pr);
  const float z = w.z[pi];

  float e = FAR_VALUE;
  bool found = false;
  for (int n = 0; n < 8; ++n) {
    std::int64_t j = pi + off[n];
    float v = w.z[j];
    if (v == w.nodata || j == w.outlet) continue;
    if (v <= e) {
      e = v;
      found = true;
    }
  }
  if (!found) {
    // No neighbour to fill towards (an isolated cell, or one whose only valid neighbour is
    // the Outlet): left as it is, logged, and looked at again in the next pass.
    texts.log(LogLine("isolated       ").f(z, 10, 3).i(pc, 5).i(row_from_south(w, pr), 5).i(k, 5).i(pass, 5).text());
    mark_retest(w, pi);
    return PitOutcome::Done;
  }

  ++pit_count;
  log_pit(w, texts, pit_count, z, pc, pr, k, pass);
  const float filled = e - PIT_FILL_STEP;
  raise_code(w, pi, CODE_FILLED);
  set_z(w, pc, pr, filled);
  retest_around(w, pc, pr);
  log_value(texts, "elevation ", filled);

  Cell pit{pc, pr}, solver{pc, 0};
  bool nodata_solver = false;
  if (!find_valid_solver(w, pc, pr, filled, solver)) {
    find_nodata_solver(w, pc, pr, solver);  // meets the border at the latest
    nodata_solver = true;
  }
  const std::int64_t si = w.index(solver.col, solver.row);
  if (nodata_solver) set_z(w, solver.col, solver.row, filled - NODATA_SOLVER_DROP);
  w.flags[si] |= kVisited;
  raise_code(w, si, CODE_SOLVER);
  log_cell(w, texts, "solver    ", w.z[si], solver.col, solver.row);

  bool reached = walk_to_pit(w, pit, solver);
  while (!reached && k == 0 && w.mend_stale_marks) {
    // Marks left by earlier walks outside their rectangles can block this walk: clear them
    // and walk again from the same Solver. Only a walk stuck with no such mark left fails.
    undo_walk(w);
    if (clear_stale_marks(w, si) == 0) break;
    ++w.stale_mends;
    reached = walk_to_pit(w, pit, solver);
  }

  if (reached) {
    const float slope = (w.z[pi] - w.z[si]) / static_cast<float>(w.walk_steps.size() + 1);
    std::int64_t cc = solver.col, cr = solver.row, prev = si;
    for (std::size_t t = 0; t < w.walk_steps.size(); ++t) {
      const PitNeighbour& nb = kPitNeighbourOrder[w.walk_steps[t] - 1];
      cc += nb.dcol;
      cr += nb.drow;
      const std::int64_t ci = w.walk_cells[t];
      const float v = w.z[prev] + slope;
      set_z(w, cc, cr, v);
      retest_around(w, cc, cr);
      log_cell(w, texts, "channel   ", v, cc, cr);
      prev = ci;
    }
  } else if (k > 0) {
    set_z(w, pc, pr, w.z[pi] + DEAD_END_RISE);
    log_value(texts, "Elevat.+++", w.z[pi]);
  } else {
    texts.kernel_dump(kernel_dump_text(w, pit, solver));
    texts.screen(" -STOP-  Error condition. Please see files <sinkfiller.log> and <.ker>.");
    log_pit(w, texts, pit_count, w.z[pi], pc, pr, k, pass);
    texts.log(" ERROR - No solver along the path");
    return PitOutcome::Failed;
  }

  if (nodata_solver) set_z(w, solver.col, solver.row, w.nodata);
  const std::int64_t cmin = std::min(pc, solver.col), cmax = std::max(pc, solver.col);
  const std::int64_t rmin = std::min(pr, solver.row), rmax = std::max(pr, solver.row);
  for (std::int64_t r = rmin; r <= rmax; ++r) {
    std::int64_t i = w.index(cmin, r);
    for (std::int64_t c = cmin; c <= cmax; ++c, ++i)
      if (w.z[i] != w.nodata) w.flags[i] &= static_cast<std::uint8_t>(~kVisited);
  }
  if (w.mend_stale_marks) remember_stale(w, cmin, cmax, rmin, rmax);
  return PitOutcome::Done;
}

}  // namespace

// ---- the work state ----------------------------------------------------------------------------

PitWork make_pit_work(std::int64_t ncols, std::int64_t nrows, float nodata, bool pits_map) {
  PitWork w;
  w.ncols = ncols;
  w.nrows = nrows;
  w.width = ncols + 2 * BORDER_CELLS + 1;
  w.height = nrows + 2 * BORDER_CELLS + 1;
  w.nodata = nodata;
  const auto cells = static_cast<std::size_t>(w.width * w.height);
  w.z.assign(cells, nodata);
  if (pits_map) w.pits.assign(cells, nodata);
  w.flags.assign(cells, 0);
  w.retest.assign((cells + 63) / 64, 0);
  w.retest_words.assign((w.retest.size() + 63) / 64, 0);
  for (std::int64_t r = 1; r <= nrows; ++r) {  // the first pass tests every cell
    for (std::int64_t i = w.index(1, r), last = w.index(ncols, r); i <= last; i = (i | 63) + 1) {
      w.retest[i >> 6] |= ~std::uint64_t(0) >> (63 - (std::min(last, i | 63) & 63)) & ~std::uint64_t(0) << (i & 63);
      w.retest_words[i >> 12] |= std::uint64_t(1) << (i >> 6 & 63);
    }
  }
  set_outlet(w, 0, 0);
  return w;
}

void set_outlet(PitWork& w, std::int64_t col, std::int64_t row_from_south) {
  w.no_outlet = col == 0 && row_from_south == 0;
  w.outlet_col = col;
  w.outlet_row = w.nrows - row_from_south + 1;
  w.outlet = w.index(w.outlet_col, w.outlet_row);
}

std::int64_t map_existing_pits(PitWork& w, const PitTexts& texts) {
  texts.screen(" ... mapping existing pits  .....");
  texts.screen("      0 pits found  ");
  if (w.pits.empty()) w.pits.assign(w.z.size(), w.nodata);
  const auto off = neighbour_offsets(w.width);
  std::int64_t found = 0;
  for (std::int64_t r = 1; r <= w.nrows; ++r) {
    // 64 cells at a time: every valid cell 1 and NODATA kept, then the pits among them 8.
    for (std::int64_t c = 1; c <= w.ncols; c += 64) {
      const std::int64_t i = w.index(c, r), count = std::min<std::int64_t>(64, w.ncols - c + 1);
      for (std::int64_t k = 0; k < count; ++k) w.pits[i + k] = w.z[i + k] == w.nodata ? w.nodata : CODE_UNTOUCHED;
      for (std::uint64_t pits = pit_bits(w, off, i, count); pits != 0; pits &= pits - 1) {
        const std::int64_t pit = i + std::countr_zero(pits);
        if (w.no_outlet && nodata_neighbours(w, off, pit) > 0) continue;
        w.pits[pit] = CODE_INPUT_PIT;
        ++found;
      }
    }
  }
  if (!w.no_outlet) w.pits[w.outlet] = CODE_UNTOUCHED;  // without a test
  std::string s = "+";
  append_i(s, found, 7);
  s += " pits found  ";
  texts.screen(s);
  return found;
}

namespace {
// One PitPass. Returns 0 when the scan finished, 1 when a walk got stuck in the interior of
// the data (KernelDump, "-STOP-" record and error lines written). pit_count grows by one per pit.
int remove_pits_pass(PitWork& w, int pass, std::int64_t& pit_count, const PitTexts& texts) {
  std::string head = "+iteration no.";
  append_i(head, pass, 4);
  texts.screen(head);

  if (w.solver_bound.empty()) make_solver_bounds(w);
  set_z(w, w.outlet_col, w.outlet_row, w.z[w.outlet] - PIT_FILL_STEP);
  retest_around(w, w.outlet_col, w.outlet_row);

  // Only cells whose neighbourhood changed since their last test can have become pits: the
  // scan tests the cells marked for a retest, in scan order, taking the marks a word (64
  // cells) at a time. A pit's treatment marks the cells it changes, so those after the scan's
  // place are tested in this pass, the others in the next.
  const auto off = neighbour_offsets(w.width);
  const std::int64_t last = w.index(w.ncols, w.nrows);
  for (std::int64_t i = w.index(1, 1); (i = next_marked(w, i, last)) <= last;) {
    const std::int64_t r = i / w.width - BORDER_CELLS;
    // The cells from i to the end of its word of marks, or of its row; the first is marked.
    const std::int64_t word = i >> 6, end = std::min(w.index(w.ncols, r), word * 64 + 63), count = end - i + 1;
    const std::uint64_t marks = (w.retest[word] >> (i & 63)) & (~std::uint64_t(0) >> (64 - count));
    const int high = 63 - std::countl_zero(marks);
    const std::uint64_t pits = marks & pit_bits(w, off, i, high + 1);
    // Tested now: the marked cells up to the first pit, or all of them.
    const std::uint64_t tested = pits != 0 ? marks & (pits ^ (pits - 1)) : marks;
    w.retest[word] &= ~(tested << (i & 63));
    if (pits == 0) {
      i = end + 1;
      continue;
    }
    const std::int64_t pit = i + std::countr_zero(pits);
    i = pit + 1;
    const int k = nodata_neighbours(w, off, pit);
    if (w.no_outlet && k > 0) continue;
    if (treat_pit(w, pit - w.index(0, r), r, k, pass, pit_count, texts) == PitOutcome::Failed) return 1;
  }
  return 0;
}
}  // namespace

LowCells find_low_cells(const PitWork& w) {
  LowCells low;
  for (std::int64_t r = 1; r <= w.nrows; ++r) {
    const std::int64_t i = w.index(1, r);
    for (std::int64_t c = 0; c < w.ncols; ++c) {
      const float z = w.z[i + c];
      if (z == w.nodata || !(z <= PIT_FILL_STEP)) continue;
      low.lowest = low.count == 0 ? z : std::min(low.lowest, z);
      ++low.count;
    }
  }
  return low;
}

PitRunSummary remove_pits(PitWork& w, const PitTexts& texts) {
  texts.log("            no.      elev  col  row  ext iter");
  texts.log(std::string(50, '-'));
  texts.screen(" ... channel excavation .........");
  texts.screen("");
  PitRunSummary s;
  for (int pass = 1;; ++pass) {
    std::int64_t count = 0;
    s.passes = pass;
    if (remove_pits_pass(w, pass, count, texts) == 1) {
      s.last_count = count;
      return s;
    }
    s.total += count;
    s.last_count = count;
    if (count == 0 || pass + 1 > MAX_PASSES) break;
  }
  s.completed = true;
  return s;
}

std::vector<std::string> summary_records(const PitRunSummary& s) {
  std::vector<std::string> out;
  out.push_back(std::string(50, '-'));
  out.push_back(counter_field(s.total, 6) + " pits were solved ");
  if (s.last_count > 0) {
    out.push_back(counter_field(s.last_count, 6) + " residual pits   ");
    out.push_back("       Try to Unpit the resulting Grid      ");
  }
  return out;
}

std::int64_t count_pits(std::span<const float> grid, std::int64_t ncols, std::int64_t nrows, float nodata,
                        std::int64_t outlet_col, std::int64_t outlet_row_from_south) {
  const bool no_outlet = outlet_col == 0 && outlet_row_from_south == 0;
  const std::int64_t orow = nrows - outlet_row_from_south + 1;
  auto at = [&](std::int64_t c, std::int64_t r) {
    if (c < 1 || c > ncols || r < 1 || r > nrows) return nodata;
    return grid[static_cast<std::size_t>((r - 1) * ncols + (c - 1))];
  };
  std::int64_t pits = 0;
  for (std::int64_t r = 1; r <= nrows; ++r) {
    for (std::int64_t c = 1; c <= ncols; ++c) {
      const float z = at(c, r);
      if (z == nodata || (c == outlet_col && r == orow)) continue;
      int k = 0;
      bool pit = true;
      for (const PitNeighbour& nb : kPitNeighbourOrder) {
        const float v = at(c + nb.dcol, r + nb.drow);
        if (v == nodata) ++k;
        else if (v < z) pit = false;
      }
      if (pit && !(no_outlet && k > 0)) ++pits;
    }
  }
  return pits;
}

}  // namespace hs::sinkfiller
