// For the tests: a second, literal transcription of tova's model and of what it writes (the
// SimulationFile, the SimulationLog, the MaxDischargeGrid), written from the model's
// description alone. Fixed series of 5001 32-bit reals (indexes 0..5000), one cell at a time
// in row order, every step as the description orders it, no shared responses, no growing
// series, no shortcuts: the program must write the same bytes wherever a run stays inside those
// series. Constants are the 32-bit values the description names; arithmetic between two stores
// is done in double.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/fields.hpp"

namespace hs::tova::literal {

// Inputs of one literal run. Both minute steps are turned into seconds, and amc, qinit and
// recession are used as stored 32-bit reals.
struct Case {
  std::int32_t ncols = 1, nrows = 1;
  float cellsize = 25.0f, nodata = -9999.0f;
  // rt is read at every index of cn, so it must hold at least as many cells as cn.
  std::vector<float> cn, rt;              // row-major, northern row first
  std::vector<std::string> rain_records;  // the PrecipitationFile's lines after its two headings
  // amc sets X and Y, and so each cell's adjusted CN. recession × 1e-6 gives k, and a k of 0 or
  // less leaves out the whole base flow. qinit is both the starting base flow and one of its stop
  // levels.
  float amc = 2.0f, qinit = 0.0f, recession = 0.0f;
  float input_minutes = 30.0f, output_minutes = 30.0f;
  std::string cn_name, rt_name;           // as the log shows them
};

struct Result {
  // When attention is set the run has stopped early: simulation and log stay empty, and
  // max_discharge holds 0 for every cell after the one that stopped it.
  std::string attention;              // a model stop's "attention" line, BEL included; empty otherwise
  std::string simulation;             // the SimulationFile
  std::string log;                    // the SimulationLog as the log file holds it
  std::vector<float> max_discharge;   // the MaxDischargeGrid, row-major
};

inline Result run(const Case& c) {
  constexpr int MAX_TIME_STEPS = 5000;
  // f32 stores a double result as a 32-bit real. INT truncates toward zero (INT(-1.7) = -1). NINT
  // rounds half away from zero (NINT(2.5) = 3).
  auto f32 = [](double x) { return static_cast<float>(x); };
  auto INT = [](double x) { return static_cast<long long>(std::trunc(x)); };
  auto NINT = [](double x) { return static_cast<long long>(std::round(x)); };
  // Index 0 of each series holds the value before the first step; all start at zero.
  auto series = [] { return std::vector<float>(MAX_TIME_STEPS + 1, 0.0f); };
  Result out;

  const float input_step = f32(double(c.input_minutes) * 60.0);
  const float output_step = f32(double(c.output_minutes) * 60.0);

  // 1. Set-up.
  std::vector<float> Pcum = series(), Pint = series(), Ecell = series(), Esum = series(), Qint = series(),
                     Qdir = series(), Pexc = series(), Ptot = series(), Pinf = series(), Stor = series(),
                     Sout = series(), Qbas = series(), Qtot = series();
  // A 25 m cell gives 625 m² and an internal step of 25 / 0.1f, which stores as 250 s.
  const float cell_area = f32(double(c.cellsize) * c.cellsize);
  const float internal_step = f32(double(c.cellsize) / double(0.1f));
  float k = f32(double(c.recession) * double(1.0e-6f));
  // At AMC 2, X comes out close to 10 and Y close to 0, so CNp = X·CN/(Y·CN + 10) stays close to
  // CN.
  const float X = f32(double(2.08454f) * std::exp(double(0.80709f) * c.amc) - double(0.47225f));
  const float Y = f32((double(X) - double(4.2f)) / 100.0 - double(0.058f));

  // 2. The rain of each input step: columns 16 to 25 of each record, blanks ignored.
  long long n = 0;
  for (const std::string& record : c.rain_records) {
    // Columns 16 to 25 are substr(15, 10). A shorter record gives a short or empty field, and an
    // empty field reads as 0 rain. Blanks inside the field are dropped too, so "1 2" reads as 12.
    std::string field = record.size() > 15 ? record.substr(15, 10) : std::string();
    std::string digits;
    for (char ch : field)
      if (ch != ' ') digits += ch;
    // n counts records from 1, so Pcum[1] is the first step's rain and Pcum[0] stays 0.
    ++n;
    Pcum[n] = digits.empty() ? 0.0f : std::strtof(digits.c_str(), nullptr);
  }
  // 3. Cumulated in place over the whole array.
  for (int i = 2; i <= MAX_TIME_STEPS; ++i) Pcum[i] = f32(double(Pcum[i - 1]) + Pcum[i]);
  // After the pass, every index past n holds the full sum, so index 5000 is the storm total.
  const float rain_total = Pcum[MAX_TIME_STEPS];

  // 4. Rain at the internal steps.
  const long long nint = INT(double(n) * input_step / internal_step) + 1;
  {
    float t = 0.0f;
    for (long long kk = 1; kk <= nint; ++kk) {
      t = f32(double(t) + internal_step);
      const long long j = INT(double(t) / input_step);
      // Straight-line interpolation inside input step j. At t = 250 s with 1800 s steps, j = 0 and
      // Pint = 250/1800 × Pcum[1].
      Pint[kk] = f32(Pcum[j] + (double(t) - double(j) * input_step) / input_step * (double(Pcum[j + 1]) - Pcum[j]));
    }
  }

  // 5. Cell loop.
  long long valid_cells = 0, excess_cells = 0;
  out.max_discharge.assign(c.cn.size(), 0.0f);
  for (std::size_t cell = 0; cell < c.cn.size(); ++cell) {
    const float CN = c.cn[cell], RT = c.rt[cell];
    // Skipped cells show nodata in the grid and count in neither valid_cells nor excess_cells.
    if (RT == c.nodata || CN == 0.0f || CN == c.nodata) {
      out.max_discharge[cell] = c.nodata;
      continue;
    }
    // A CNp outside (0, 100] stops the whole run, not just the cell. The attention text ends in a
    // BEL character.
    const float CNp = f32(double(X) * CN / (double(Y) * CN + 10.0));
    if (CNp <= 0.0f) {
      out.attention = format("(' attention !! CN is lower than zero, please increase AMC',A1)", {"\a"});
      return out;
    }
    if (CNp > 100.0f) {
      out.attention = format("(' attention !! CN is grater than 100, please decrease AMC',A1)", {"\a"});
      return out;
    }
    // S is in mm: CN 80 gives (12.5 − 10) × 25.4 = 63.5 mm, and Ia = 6.35 mm.
    const float S = f32((1000.0 / CNp - 10.0) * double(25.4f));
    const float Ia = f32(double(0.1f) * S);
    long long wet = 0;
    // Needed because a dry first step copies Ecell[0], and the array still holds the previous
    // cell's values.
    Ecell[0] = 0.0f;
    for (long long kk = 1; kk <= nint; ++kk) {
      const float x = f32(double(Pint[kk]) - Ia);
      // Cumulative excess x²/(x + S) once the rain passes Ia. Before that, the previous value is
      // carried on.
      if (x > 0.0f) {
        Ecell[kk] = f32(double(x) * x / (double(x) + S));
        ++wet;
      } else {
        Ecell[kk] = Ecell[kk - 1];
      }
    }
    ++valid_cells;
    if (wet > 0) ++excess_cells;
    // Taken from the top down so that each difference still subtracts a cumulative value. Esum is
    // never reset, so it gathers the basin's summed excess over all cells.
    for (long long kk = nint; kk >= 2; --kk) Ecell[kk] = f32(double(Ecell[kk]) - Ecell[kk - 1]);
    for (long long kk = 1; kk <= nint; ++kk) Esum[kk] = f32(double(Esum[kk]) + Ecell[kk]);
    // RT in hours becomes a whole number of internal steps: 0.5 h at 250 s gives NINT(7.2) = 7.
    // The cell's first step then lands at Qint[7].
    const long long lag = NINT(double(RT) * 3600.0 / internal_step);
    float qmax = -8999999488.0f;
    for (long long kk = 1; kk <= nint; ++kk) {
      // Excess in mm over the cell gives m³/s. For example, 2 mm over 625 m² is 1.25 m³ in 250 s,
      // or 0.005 m³/s.
      const float q = f32(double(cell_area) * Ecell[kk] * double(0.001f) / internal_step);
      Qint[lag + kk - 1] = f32(double(Qint[lag + kk - 1]) + q);
      if (q > qmax) qmax = q;
    }
    // Scaled to a square kilometre: 0.005 × 1e6 / 625 = 8.
    out.max_discharge[cell] = f32(double(qmax) * 1.0e6 / cell_area);
  }

  // 6. End of the direct hydrograph.
  for (int i = 2; i <= MAX_TIME_STEPS; ++i) Esum[i] = f32(double(Esum[i - 1]) + Esum[i]);
  long long kend = 0;
  // kend stays 0 when no internal step carries flow.
  for (long long i = MAX_TIME_STEPS; i >= 1; --i)
    if (Qint[i] > 0.0f) {
      kend = i;
      break;
    }
  // 7. Resampling; a step of 0 or less gives no pass (and no whole number of steps).
  long long N = 0;
  float Tdir = 0.0f;
  if (output_step > 0.0f) {
    // For example, kend = 40 at 250 s is 10000 s; with 1800 s output steps, INT(5.55) + 1 = 6
    // steps, so Tdir = 10800 s and there are 6 passes.
    const long long m = INT(double(kend) * internal_step / output_step) + 1;
    Tdir = f32(double(m) * output_step);
    const long long passes = INT((double(Tdir) - output_step + output_step) / output_step);
    float t = output_step;
    for (long long pass = 0; pass < passes; ++pass) {
      ++N;
      const long long i = INT(double(t) / internal_step);
      const float fr = f32((double(t) - double(i) * internal_step) / internal_step);
      // Both series are read between internal steps i and i + 1. Pexc here is still cumulative and
      // summed over cells.
      Qdir[N] = f32(Qint[i] + double(fr) * (double(Qint[i + 1]) - Qint[i]));
      Pexc[N] = f32(Esum[i] + double(fr) * (double(Esum[i + 1]) - Esum[i]));
      t = f32(double(t) + output_step);
    }
  }
  // 8.
  if (N < 1) {
    // N stays 0 only when the output step is 0 or less, since otherwise m is at least 1.
    out.attention = format("(' attention !! please decrease output time step       ',A1)", {"\a"});
    return out;
  }

  // 9. Rain and excess per output step.
  for (long long j = N + 1; j <= MAX_TIME_STEPS; ++j) Pexc[j] = Pexc[N];
  for (long long j = 1; j <= MAX_TIME_STEPS; ++j) {
    const float t = f32(double(j) * output_step);
    const long long i = INT(double(t) / input_step);
    // Once the input index reaches the series end, the last cumulative rain is repeated, so those
    // steps get no rain.
    if (i >= MAX_TIME_STEPS) {
      for (long long jj = j; jj <= MAX_TIME_STEPS; ++jj) Ptot[jj] = Ptot[j - 1];
      break;
    }
    Ptot[j] = f32(Pcum[i] + (double(t) - double(i) * input_step) / input_step * (double(Pcum[i + 1]) - Pcum[i]));
  }
  for (long long j = MAX_TIME_STEPS; j >= 1; --j) {
    Ptot[j] = f32(double(Ptot[j]) - Ptot[j - 1]);
    // Dividing by valid_cells turns the excess summed over cells into the basin's mean depth in
    // mm.
    Pexc[j] = f32((double(Pexc[j]) - Pexc[j - 1]) / double(valid_cells));
  }
  // km²: 625 m² × 100 cells gives 0.0625 km².
  const float basin_area = f32(double(cell_area) * double(valid_cells) * double(1.0e-6f));

  // The direct column of the log, over Qdir(1..N).
  float d_depth = 0.0f, d_sum = 0.0f, d_max = -1.0e9f;
  long long d_jmax = 0;
  for (long long j = 1; j <= N; ++j) {
    // m³/s × s over km² × 1000 gives mm over the basin.
    d_depth = f32(double(d_depth) + double(Qdir[j]) * output_step / (double(basin_area) * 1000.0));
    d_sum = f32(double(d_sum) + Qdir[j]);
    // The strict > keeps the first step of a tie as the peak; the same holds for the base and
    // total peaks.
    if (Qdir[j] > d_max) {
      d_max = Qdir[j];
      d_jmax = j;
    }
  }

  // 10. The excess of the step after the last rainy step joins it.
  for (long long j = N; j >= 1; --j)
    if (!(Ptot[j] == 0.0f)) {
      Pexc[j] = f32(double(Pexc[j]) + Pexc[j + 1]);
      Pexc[j + 1] = 0.0f;
      break;
    }

  // 11. Infiltration.
  float infiltration = 0.0f;
  for (long long j = 1; j <= N; ++j) {
    // Per step, whatever rain did not become excess goes into storage below.
    Pinf[j] = f32(double(Ptot[j]) - Pexc[j]);
    infiltration = f32(double(infiltration) + Pinf[j]);
  }

  // 12. Base flow.
  long long Nb = N;
  float b_sum = 0.0f, b_max = 0.0f;
  long long b_jmax = 0;
  // With k of 0 or less, Nb equals N, and Qbas, Stor and the base statistics stay 0.
  if (k > 0.0f) {
    const float threshold = f32(double(0.002f) * basin_area);
    if (k < 1.0e-12f) k = 1.0e-12f;
    // Storage is chosen so that the first base flow k·Stor·A·1000 equals qinit.
    Stor[0] = f32(double(c.qinit) / k / (double(basin_area) * 1000.0));
    b_max = -1.0e9f;
    Nb = MAX_TIME_STEPS;
    for (long long j = 1; j <= MAX_TIME_STEPS; ++j) {
      const double q = double(k) * Stor[j - 1] * basin_area * 1000.0;
      Qbas[j] = q < 0.0 ? 0.0f : f32(q);
      Sout[j] = f32(double(Qbas[j]) * output_step / (double(basin_area) * 1000.0));
      // A step can never release more than the storage it starts with.
      if (Stor[j - 1] < Sout[j]) Sout[j] = Stor[j - 1];
      Stor[j] = f32(double(Stor[j - 1]) + Pinf[j] - Sout[j]);
      b_sum = f32(double(b_sum) + Qbas[j]);
      if (Qbas[j] > b_max) {
        b_max = Qbas[j];
        b_jmax = j;
      }
      // The stop is checked only from the last direct step on. The stopping step is left out of
      // Nb, yet its flow has already entered b_sum and the peak.
      if (j >= N && (Qbas[j] < threshold || Qbas[j] < c.qinit)) {
        Nb = j - 1;
        break;
      }
    }
    // Row 0 of the file then shows the starting base flow instead of 0.
    Qbas[0] = Qbas[1];
  }

  // 13. The SimulationFile.
  const long long total_cycles = N > Nb ? N : Nb;
  out.simulation = "TOVA - Tovamodel " + std::string(58, '-') + "\n" +
                   "yr  m d  h m s       Qtot      Qdir      Qbas      Ptot      Pexc      Stor\n";
  float t_sum = 0.0f, t_max = -1.0e9f;
  long long t_imax = 0;
  for (long long i = 0; i <= total_cycles; ++i) {
    const float t = f32(double(i) * output_step);
    // For example, t = 5400 s splits into h = 1, mm = 30, ss = 0.
    const long long h = INT(double(t) / 3600.0);
    const long long mm = INT((double(t) - 3600.0 * double(h)) / 60.0);
    const long long ss = INT(double(t) - 3600.0 * double(h) - 60.0 * double(mm));
    Qtot[i] = f32(double(Qdir[i]) + Qbas[i]);
    t_sum = f32(double(t_sum) + Qtot[i]);
    if (Qtot[i] > t_max) {
      t_max = Qtot[i];
      t_imax = i;
    }
    out.simulation += format("(I4,2(I2.2),I3.2,2I2.2,6F10.3)", {2026, 1, 2, h, mm, ss, Qtot[i], Qdir[i], Qbas[i],
                                                                 Ptot[i], Pexc[i], Stor[i]}) + "\n";
  }

  // The SimulationLog.
  const float contributing = f32(double(excess_cells) * 100.0 / double(valid_cells));
  const double P = rain_total, Q = d_depth;
  const float s_app = f32((double(0.2f) * P + double(0.9f) * Q -
                           std::sqrt(double(0.9f) * Q * (double(0.9f) * Q) + double(0.4f) * P * Q)) /
                          double(0.020000001415610313f));
  // The inverse of the per-cell S = 25400/CN − 254, applied to the retention that the storm total
  // P and the direct depth Q give back.
  const float appearing = f32(25400.0 / (double(s_app) + 254.0));
  const float d_average = f32(double(d_sum) / double(N));
  // A recession that ends at its first step (Nb = 0) leaves its average open; the program shows 0.
  const float b_average = Nb > 0 ? f32(double(b_sum) / double(Nb)) : 0.0f;
  const float t_average = f32(double(t_sum) / double(total_cycles));
  // Turns a count of output steps into hours, so a peak at step 3 of 1800 s reads as 1.5 h.
  auto hours = [&](double steps) { return f32(steps * output_step / 3600.0); };
  const std::vector<std::string> log = {
      format("(1X,60('*'),' Simulation    Log')", {}),
      format("(' CN file                      _',A54)", {c.cn_name}),
      format("(' Routing time   Grid          _',A54)", {c.rt_name}),
      format("(' Base flow      parameter     _',F10.3)", {double(k) * 1.0e6}),
      format("(' Antec.Moisture Condition     _',F10.3)", {c.amc}),
      format("(' Appearing CN                 _',F10.3)", {appearing}),
      format("(' Contributing area         (%)_',F10.3)", {contributing}),
      format("(1X,60('-'))", {}),
      " SIMULATED FLOW                    Direct      Base     Total",
      format("(1X,60('-'))", {}),
      format("(' Rainfall                 (mm)_',3(F10.3))", {d_depth, infiltration, rain_total}),
      format("(' Initial discharge      (m3/s)_',3(F10.3))", {Qdir[0], Qbas[0], Qtot[0]}),
      format("(' Maximum discharge      (m3/s)_',3(F10.3))", {d_max, b_max, t_max}),
      format("(' Average discharge      (m3/s)_',3(F10.3))", {d_average, b_average, t_average}),
      format("(' Time to peak             (hr)_',3(F10.3))", {hours(double(d_jmax)), hours(double(b_jmax)),
                                                              hours(double(t_imax))}),
      format("(' Duration                 (hr)_',3(F10.3))", {f32(double(Tdir) / 3600.0), hours(double(Nb)),
                                                              hours(double(total_cycles))}),
      format("(' Number of cycles             _',3(I6,4X))", {N, Nb, total_cycles}),
  };
  // Every log line, the last one included, ends with a newline.
  for (const std::string& l : log) out.log += l + "\n";
  return out;
}

}  // namespace hs::tova::literal
