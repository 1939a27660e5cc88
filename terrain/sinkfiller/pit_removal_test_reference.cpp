/*
 * Removes pits from a DEM grid in two ways, so that a slow reference and the `pit_removal` library
 * can be compared on the same `PitCase` and yield the same `PitOutcome`. The reference pads the
 * grid with a wide NODATA border, then repeats passes that fill each pit and cut a sloped channel
 * to it from a lower "solver" cell. It stops when a pass finds no pit, after 100 passes, or when
 * no channel can be cut. Both runners collect screen, log and kernel-dump text, and return the
 * final grid and optional pit map only when the run completes.
 */
#include "terrain/sinkfiller/pit_removal_test_reference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "framework/fields.hpp"
#include "terrain/sinkfiller/pit_removal.hpp"

namespace hs::sinkfiller::test {

namespace {

// Splits text into lines; a trailing newline adds one empty record, so "a\n" gives ["a", ""],
// while "" gives nothing.
void records(std::vector<std::string>& to, const std::string& text) {
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) to.push_back(line);
  if (!text.empty() && text.back() == '\n') to.push_back("");
}

}  // namespace

PitOutcome run_reference(const PitCase& pc) {
  PitOutcome out;
  // The 500-cell NODATA border on each side lets every neighbour and square-window lookup below
  // index the grid without bounds checks; W and H are the padded width and height.
  const std::int64_t B = 500, nc = pc.ncols, nr = pc.nrows, W = nc + 2 * B + 1, H = nr + 2 * B + 1;
  const float nd = pc.nodata;
  // Maps 1-based (column, row) to a flat index; row 1 is the first (northern) DEM row, and 0 or
  // nr+1 reach the border.
  auto I = [&](std::int64_t c, std::int64_t r) { return (r + B) * W + (c + B); };
  std::vector<float> z(static_cast<std::size_t>(W * H), nd), pm(z.size(), nd);
  std::vector<char> mark(z.size(), 'B');
  for (std::int64_t r = 1; r <= nr; ++r)
    for (std::int64_t c = 1; c <= nc; ++c) z[I(c, r)] = pc.dem[(r - 1) * nc + (c - 1)];
  // Both outlet coordinates being zero means there is no outlet, and cells touching NODATA then
  // act as drains.
  const bool no_outlet = pc.outlet_col == 0 && pc.outlet_row_from_south == 0;
  // The outlet row is given counted from the south, so it is flipped here; south() does the
  // reverse for log output.
  const std::int64_t oc = pc.outlet_col, orow = nr - pc.outlet_row_from_south + 1, O = I(oc, orow);
  auto south = [&](std::int64_t r) { return nr - r + 1; };
  auto nb = [&](std::int64_t i, int n) { return i + kPitNeighbourOrder[n].drow * W + kPitNeighbourOrder[n].dcol; };

  // Pit-map codes are: outlet and ordinary cells 1, NODATA cells nodata, and pits 8. Filling later
  // raises codes to 6 (pit), 5 (channel) or 3 (solver).
  if (pc.pits_map) {
    out.screen.push_back(" ... mapping existing pits  .....");
    out.screen.push_back("      0 pits found  ");
    long long found = 0;
    for (std::int64_t r = 1; r <= nr; ++r)
      for (std::int64_t c = 1; c <= nc; ++c) {
        std::int64_t i = I(c, r);
        if (i == O) { pm[i] = 1; continue; }
        if (z[i] == nd) { pm[i] = nd; continue; }
        int k = 0;
        // k counts NODATA neighbours; a cell is a pit when no neighbour with data is lower.
        for (int n = 0; n < 8; ++n) k += z[nb(i, n)] == nd;
        bool pit = true;
        for (int n = 0; n < 8; ++n) if (z[nb(i, n)] != nd && z[nb(i, n)] < z[i]) pit = false;
        if (no_outlet && k > 0) pm[i] = 1;
        else if (pit) { pm[i] = 8; ++found; }
        else pm[i] = 1;
      }
    out.screen.push_back(format("('+',I7,' pits found  ')", {found}));
  }

  out.log.push_back(format("(10X,'  no.      elev  col  row  ext iter')", {}));
  out.log.push_back(format("(50('-'))", {}));
  records(out.screen, format("(' ... channel excavation .........',/)", {}));

  // Keeps the highest code seen, so a cell that is both channel and pit stays 6.
  auto raise = [&](std::int64_t i, float code) { pm[i] = std::max(pm[i], code); };

  // One pass; false when it failed.
  auto pass_run = [&](int pass, long long& count) -> bool {
    out.screen.push_back(format("('+iteration no.',I4)", {pass}));
    // Lowering the outlet 0.001 per pass keeps it strictly below anything filled towards it.
    z[O] = z[O] - 0.001f;
    for (std::int64_t pr = 1; pr <= nr; ++pr) {
      for (std::int64_t pcol = 1; pcol <= nc; ++pcol) {
        const std::int64_t P = I(pcol, pr);
        if (z[P] == nd || P == O) continue;
        int k = 0;
        for (int n = 0; n < 8; ++n) k += z[nb(P, n)] == nd;
        // With no outlet, edge cells next to NODATA drain out and are never treated as pits.
        if (no_outlet && k > 0) continue;
        bool pit = true;
        for (int n = 0; n < 8; ++n) if (z[nb(P, n)] != nd && z[nb(P, n)] < z[P]) pit = false;
        if (!pit) continue;

        float e = 1.0e9f;
        bool found = false;
        for (int n = 0; n < 8; ++n) {
          std::int64_t j = nb(P, n);
          // Finds the lowest neighbour with data other than the outlet; `<=` lets a later tie in
          // neighbour order win. It does not change e.
          if (z[j] != nd && j != O && z[j] <= e) { e = z[j]; found = true; }
        }
        if (!found) {
          out.log.push_back(format("('isolated  ',5X,F10.3,5I5)", {z[P], pcol, south(pr), k, pass}));
          continue;
        }
        ++count;
        out.log.push_back(format("('pit       ',I5,F10.3,5I5)", {count, z[P], pcol, south(pr), k, pass}));
        // The pit is set 0.001 below its lowest neighbour, so it stays a pit until the channel
        // below gives it an outflow.
        const float filled = e - 0.001f;
        raise(P, 6);
        z[P] = filled;
        out.log.push_back(format("('elevation ',F15.3)", {filled}));

        // Solver: whole squares of radius 2..500 (past the square that covers the data and
        // its one-cell ring every further cell is border NODATA, so the search stops there).
        std::int64_t sc = 0, sr = 0;
        bool valid_solver = false;
        for (std::int64_t h = 2; h <= 500 && !valid_solver; ++h) {
          // Picks the highest cell above 0.001 that is still below the filled pit, scanning
          // column-major with first-found ties. The radius grows until one is found.
          float best = 0.001f;
          for (std::int64_t c = pcol - h; c <= pcol + h; ++c)
            for (std::int64_t r = pr - h; r <= pr + h; ++r) {
              float v = z[I(c, r)];
              if (v > best && v < filled && v != nd) { best = v; sc = c; sr = r; }
            }
          if (best > 0.001f) valid_solver = true;
          if (pcol - h <= 0 && pcol + h >= nc + 1 && pr - h <= 0 && pr + h >= nr + 1) break;
        }
        bool nodata_solver = false;
        // With no lower data cell anywhere, the nearest NODATA cell in growing rings, limited to
        // rows 0..nr+1, becomes the solver.
        if (!valid_solver) {
          for (std::int64_t l = 1; l <= std::max(nc, nr) && !nodata_solver; ++l)
            for (std::int64_t r = pr - l; r <= pr + l && !nodata_solver; ++r) {
              if (r < 0 || r > nr + 1) continue;
              for (std::int64_t c = pcol - l; c <= pcol + l; ++c)
                if (z[I(c, r)] == nd) { sc = c; sr = r; nodata_solver = true; break; }
            }
        }
        const std::int64_t S = I(sc, sr);
        // A NODATA solver gets a temporary elevation 1 below the pit so the slope math works; it
        // is reset to NODATA after the channel is cut.
        if (nodata_solver) z[S] = filled - 1.0f;
        mark[S] = 'X';
        raise(S, 3);
        out.log.push_back(format("('solver    ',F15.3,2I5)", {z[S], sc, south(sr)}));

        std::vector<int> steps;
        std::vector<std::int64_t> cells;
        std::vector<std::pair<std::int64_t, float>> old_codes;
        // Walks from the solver towards the pit. At each step it keeps up to three neighbours
        // nearest (Euclidean) to the pit, then moves to the lowest of those that is unmarked and
        // within 500 cells. It succeeds once it is inside the pit's 3x3 block.
        auto walk = [&]() -> bool {
          steps.clear(); cells.clear(); old_codes.clear();
          std::int64_t cc = sc, cr = sr;
          for (int b = 1;; ++b) {
            int sn[3] = {0, 0, 0};
            float sd[3] = {1.0e9f, 1.0e9f, 1.0e9f};
            for (int n = 0; n < 8; ++n) {
              std::int64_t c = cc + kPitNeighbourOrder[n].dcol, r = cr + kPitNeighbourOrder[n].drow, j = I(c, r);
              if (j == O || z[j] == nd) continue;
              float dx = static_cast<float>(c - pcol), dy = static_cast<float>(r - pr);
              float d = std::sqrt(dx * dx + dy * dy);
              for (int s = 0; s < 3; ++s)
                if (sd[s] > d) {
                  for (int t = 2; t > s; --t) { sn[t] = sn[t - 1]; sd[t] = sd[t - 1]; }
                  // Neighbour slots store n+1 so that 0 means empty; ties in distance keep the
                  // earlier neighbour order.
                  sn[s] = n + 1; sd[s] = d;
                  break;
                }
            }
            float choice = 1.0e9f;
            int chosen = 0;
            for (int n = 0; n < 8; ++n) {
              if (sn[0] != n + 1 && sn[1] != n + 1 && sn[2] != n + 1) continue;
              std::int64_t c = cc + kPitNeighbourOrder[n].dcol, r = cr + kPitNeighbourOrder[n].drow, j = I(c, r);
              if (mark[j] == 'X') continue;
              if (std::abs(c - pcol) > 500 || std::abs(r - pr) > 500) continue;
              if (z[j] < choice) { choice = z[j]; chosen = n + 1; }
            }
            // Every candidate is marked, out of data or out of range, so the walk is stuck.
            if (chosen == 0) return false;
            cc += kPitNeighbourOrder[chosen - 1].dcol;
            cr += kPitNeighbourOrder[chosen - 1].drow;
            std::int64_t j = I(cc, cr);
            steps.push_back(chosen);
            cells.push_back(j);
            mark[j] = 'X';
            old_codes.emplace_back(j, pm[j]);
            raise(j, 5);
            if (std::abs(cc - pcol) <= 1 && std::abs(cr - pr) <= 1) return true;
            // Caps the walk at 10000 steps and treats reaching the cap as success.
            if (b == 10000) return true;
          }
        };
        bool reached = walk();
        // Mending applies only to interior pits. It undoes the failed path, clears X marks left
        // from earlier pits (all but the solver and NODATA cells) and retries, giving up when
        // nothing stale remains.
        while (!reached && k == 0 && pc.mend) {
          for (std::int64_t j : cells) mark[j] = 'B';
          // Restores codes in reverse so that each cell ends up with the value it held before the
          // walk.
          for (auto it = old_codes.rbegin(); it != old_codes.rend(); ++it) pm[it->first] = it->second;
          long long stale = 0;
          for (std::size_t j = 0; j < mark.size(); ++j)
            if (mark[j] == 'X' && static_cast<std::int64_t>(j) != S && z[j] != nd) { mark[j] = 'B'; ++stale; }
          if (stale == 0) break;
          reached = walk();
        }

        if (reached) {
          // Interpolates linearly from solver to pit. For example, z[P]=10, z[S]=7 and 2 steps
          // give slope 1 and channel cells 8 and 9.
          const float slope = (z[P] - z[S]) / static_cast<float>(steps.size() + 1);
          std::int64_t cc = sc, cr = sr, prev = S;
          for (int s : steps) {
            cc += kPitNeighbourOrder[s - 1].dcol;
            cr += kPitNeighbourOrder[s - 1].drow;
            std::int64_t j = I(cc, cr);
            z[j] = z[prev] + slope;
            out.log.push_back(format("('channel   ',F15.3,2I5)", {z[j], cc, south(cr)}));
            prev = j;
          }
        } else if (k > 0) {
          z[P] = z[P] + 0.002f;
          out.log.push_back(format("('Elevat.+++',F15.3)", {z[P]}));
        } else {
          // Dumps a window 3 cells beyond the pit and solver, rows from rmax down to rmin, for the
          // kernel file, and then stops the run.
          std::int64_t cmin = std::min(pcol, sc) - 3, cmax = std::max(pcol, sc) + 3;
          std::int64_t rmin = std::min(pr, sr) - 3, rmax = std::max(pr, sr) + 3;
          std::vector<FieldArg> heading;
          for (std::int64_t c = cmin; c <= cmax; ++c) heading.emplace_back(static_cast<long long>(c));
          out.kernel_dump = format("(5X,25I10)", heading) + "\n";
          for (std::int64_t r = rmax; r >= rmin; --r) {
            std::vector<FieldArg> row{static_cast<long long>(r)};
            for (std::int64_t c = cmin; c <= cmax; ++c) row.emplace_back(z[I(c, r)]);
            out.kernel_dump += format("(I5,25(F10.3))", row) + "\n";
          }
          out.screen.push_back(" -STOP-  Error condition. Please see files <sinkfiller.log> and <.ker>.");
          out.log.push_back(format("('pit       ',I5,F10.3,5I5)", {count, z[P], pcol, south(pr), k, pass}));
          out.log.push_back(" ERROR - No solver along the path");
          return false;
        }
        if (nodata_solver) z[S] = nd;
        // Clears marks only in the rectangle spanned by pit and solver; marks outside it stay set
        // and are what mending later treats as stale.
        for (std::int64_t r = std::min(pr, sr); r <= std::max(pr, sr); ++r)
          for (std::int64_t c = std::min(pcol, sc); c <= std::max(pcol, sc); ++c)
            if (z[I(c, r)] != nd) mark[I(c, r)] = 'B';
      }
    }
    return true;
  };

  for (int pass = 1;; ++pass) {
    long long count = 0;
    out.passes = pass;
    bool ok = pass_run(pass, count);
    out.last = count;
    // A failed pass returns with completed false and no output grid; its partial count goes to
    // last but not to total.
    if (!ok) return out;
    out.total += count;
    // A pass that finds no pits ends the run; otherwise at most 100 passes run.
    if (count == 0 || pass + 1 > 100) break;
  }
  out.completed = true;
  for (std::int64_t r = 1; r <= nr; ++r)
    for (std::int64_t c = 1; c <= nc; ++c) {
      out.out.push_back(z[I(c, r)]);
      if (pc.pits_map) out.map.push_back(pm[I(c, r)]);
    }
  return out;
}

// Runs the same case through the pit_removal library, filling the same `PitOutcome` fields so
// results can be compared with run_reference.
PitOutcome run_fast(const PitCase& pc, std::int64_t* stale_mends) {
  PitOutcome out;
  PitWork w = make_pit_work(pc.ncols, pc.nrows, pc.nodata, pc.pits_map);
  for (std::int64_t r = 1; r <= pc.nrows; ++r)
    std::copy_n(pc.dem.begin() + (r - 1) * pc.ncols, pc.ncols, w.data_row(r).begin());
  set_outlet(w, pc.outlet_col, pc.outlet_row_from_south);
  w.mend_stale_marks = pc.mend;
  // Routes the library's screen, log and kernel texts into the outcome; a later kernel dump
  // replaces an earlier one.
  PitTexts texts{[&](std::string_view s) { out.screen.emplace_back(s); },
                 [&](std::string_view s) { out.log.emplace_back(s); },
                 [&](std::string_view s) { out.kernel_dump = std::string(s); }};
  if (pc.pits_map) map_existing_pits(w, texts);
  PitRunSummary s = remove_pits(w, texts);
  out.completed = s.completed;
  out.passes = s.passes;
  out.total = s.total;
  out.last = s.last_count;
  // stale_mends is optional and is reported even when the run fails, while the grid and map are
  // copied only on completion.
  if (stale_mends) *stale_mends = w.stale_mends;
  if (!s.completed) return out;
  for (std::int64_t r = 1; r <= pc.nrows; ++r) {
    auto row = w.data_row(r);
    out.out.insert(out.out.end(), row.begin(), row.end());
    if (pc.pits_map) {
      auto m = w.pits_row(r);
      out.map.insert(out.map.end(), m.begin(), m.end());
    }
  }
  return out;
}

}  // namespace hs::sinkfiller::test
