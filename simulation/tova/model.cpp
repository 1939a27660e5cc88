#include "simulation/tova/model.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/line_source.hpp"
#include "framework/limits.hpp"

namespace hs::tova {

namespace {

long long INT(double x) { return static_cast<long long>(std::trunc(x)); }
float f32(double x) { return static_cast<float>(x); }

constexpr float kMaxStart = -8999999488.0f;   // 32-bit value nearest -9.0e9
constexpr float kStatStart = -1.0e9f;
constexpr float kMilli = 0.001f;              // 0.0010000000474974513
constexpr float kMicro = 1.0e-6f;
constexpr float kMinimumK = 1.0e-12f;
constexpr float kMmPerInch = 25.4f;
constexpr float kAppearingDivisor = 0.020000001415610313f;  // bit pattern 3CA3D70B

[[noreturn]] void model_stop(Console& con, const std::function<void(const std::string&)>& before_stop, const std::string& line) {
  con.write_line(kMainWindow, line);
  if (before_stop) before_stop(line);
  stop_error(kTovaStopBanner);
}

// The excess of one curve number at every internal step: increments per step (Ecell after
// step 6 of the cell loop), the discharge each increment gives at the outlet, its largest
// value and whether any step was wet. Cells of the same curve number share it.
struct CurveResponse {
  std::vector<float> increment;  // [k - 1] = Ecell(k), k = 1..nint
  std::vector<float> discharge;  // [k - 1] = q(k), m3/s
  float qmax = kMaxStart;
  bool wet = false;
};

}  // namespace

namespace {

// A count of steps for a stop text; one too large for a whole-number field in exponent form.
std::string count_text(double steps) {
  std::string count = trim(fmt_f(steps, 30, 0));
  if (!(steps < 1.0e15)) {
    char text[32];
    count.assign(text, std::to_chars(text, text + sizeof text, steps, std::chars_format::general, 7).ptr);
    for (char& c : count)
      if (c == 'e') c = 'E';
  }
  return count;
}

}  // namespace

void check_series_steps(double steps, const std::string& what) {
  if (steps <= double(kSeriesLimit)) return;
  stop_error(" -------- The run needs " + count_text(steps) + " steps for the " + what + "; the limit of a series is " +
             std::to_string(kSeriesLimit) + " steps");
}

AmcCorrection amc_correction(float amc) {
  AmcCorrection c;
  c.X = f32(double(2.08454f) * std::exp(double(0.80709f) * amc) - double(0.47225f));
  c.Y = f32((double(c.X) - double(4.2f)) / 100.0 - double(0.058f));
  return c;
}

float corrected_curve_number(const AmcCorrection& c, float cn) {
  return f32(double(c.X) * cn / (double(c.Y) * cn + 10.0));
}

float internal_step_of(float cellsize) { return f32(double(cellsize) / double(0.1f)); }

float cell_area_of(float cellsize) { return f32(double(cellsize) * cellsize); }

float basin_area_of(float cellsize, long long cells) {
  return f32(double(cell_area_of(cellsize)) * double(cells) * double(kMicro));
}

std::vector<float> rain_at_internal_steps(std::span<const float> rain, float input_step, float internal_step) {
  long long n = static_cast<long long>(rain.size());
  // Pcum(0..): the rain of each input step, cumulated in place over the whole series.
  std::vector<float> Pcum(static_cast<std::size_t>(series_size(n + 2)), 0.0f);
  std::copy(rain.begin(), rain.end(), Pcum.begin() + 1);
  for (std::size_t i = 2; i < Pcum.size(); ++i) Pcum[i] = f32(double(Pcum[i - 1]) + Pcum[i]);

  const double steps_of_rain = double(n) * input_step / internal_step;
  check_series_steps(steps_of_rain + 1.0, "rain at the internal computing step");
  long long nint = INT(steps_of_rain) + 1;
  std::vector<float> Pint(static_cast<std::size_t>(nint) + 1, 0.0f);
  // Past the last input step the cumulative rain stays at its total: an internal step longer
  // than the input steps reaches beyond the series, and there every value is that total.
  const long long pcum_last = static_cast<long long>(Pcum.size()) - 1;
  float t = 0.0f;
  for (long long k = 1; k <= nint; ++k) {
    t = f32(double(t) + internal_step);
    const double steps = double(t) / input_step;
    if (!(steps < double(pcum_last))) {
      Pint[k] = Pcum[pcum_last];
      continue;
    }
    long long j = INT(steps);
    Pint[k] = f32(Pcum[j] + (double(t) - double(j) * input_step) / input_step * (double(Pcum[j + 1]) - Pcum[j]));
  }
  return Pint;
}

namespace {

// The cumulative excess of a cell at the internal steps into E (E[0] = 0): (P - Ia)^2 / (P - Ia + S)
// where the rain passes the initial abstraction, else the value of the step before. Two
// passes, so that the first has no dependency between steps. Returns the count of wet steps.
long long cumulative_excess(std::span<const float> Pint, float cn_corrected, std::span<float> E) {
  const float S = f32((1000.0 / cn_corrected - 10.0) * double(kMmPerInch));
  const float Ia = f32(double(INITIAL_ABSTRACTION_RATIO) * S);
  const float dry = std::numeric_limits<float>::quiet_NaN();
  const std::size_t size = Pint.size();
  E[0] = 0.0f;
  for (std::size_t k = 1; k < size; ++k) {
    const float x = f32(double(Pint[k]) - Ia);
    const float e = f32(double(x) * x / (double(x) + S));
    E[k] = x > 0.0f ? e : dry;
  }
  long long wet = 0;
  for (std::size_t k = 1; k < size; ++k) {
    if (std::isnan(E[k])) E[k] = E[k - 1];
    else ++wet;
  }
  return wet;
}

}  // namespace

CellExcess cell_excess(std::span<const float> Pint, float cn_corrected) {
  CellExcess e;
  e.cumulative.assign(Pint.size(), 0.0f);
  e.wet_steps = cumulative_excess(Pint, cn_corrected, e.cumulative);
  return e;
}

std::vector<float> read_precipitation_file(const std::string& path) {
  LineSource in(path, "precipitation file");
  if (!in.is_open()) run_time_error("cannot open the precipitation file '" + path + "'");
  std::string_view line;
  for (int h = 0; h < 2; ++h)
    if (!in.next(line)) stop_error(kErrorRainfallFile);
  std::vector<float> rain;
  while (in.next(line)) {
    if (static_cast<std::int64_t>(rain.size()) >= kSeriesLimit)
      check_series_steps(double(rain.size()) + 1, "records of the precipitation file");
    try {
      FieldReader r(line);
      r.skip(15);
      rain.push_back(r.real32(10));
    } catch (const FieldReadError&) {
      stop_error(kErrorRainfallFile);
    }
  }
  return rain;
}

SimulationResult run_model(Console& con, const ModelParams& p, const std::function<std::vector<float>()>& rain_source,
                           const ModelGrids& grids, const std::function<void(const std::string& line)>& before_model_stop) {
  SimulationResult res;
  // 1. Set-up.
  const float cell_area = cell_area_of(p.cellsize);
  const float internal_step = internal_step_of(p.cellsize);
  float k = f32(double(p.recession) * double(kMicro));
  const AmcCorrection amc = amc_correction(p.amc);
  res.internal_step = internal_step;
  con.write_line(kMainWindow, format("(' --------- internal computing step is',F10.2,' seconds')", {internal_step}));
  if (!(internal_step > 0.0f))
    stop_error(" -------- Cell size must be greater than 0 (it is " + number_text(p.cellsize, 20, 3) + ")");

  // 2-4. Rain series, cumulated, at the internal steps.
  const std::vector<float> rain = rain_source();
  if (!(p.input_step > 0.0f))
    stop_error(" -------- Input time step must be greater than 0 minutes (it is " +
               number_text(f32(double(p.input_step) / 60.0), 14, 4) + ")");
  const long long n = static_cast<long long>(rain.size());
  check_series_steps(double(n) * p.input_step / internal_step + 1.0, "rain at the internal computing step");
  // An output step that spans more input steps than a series holds takes its rain from beyond
  // the series: such a run is refused before it starts.
  if (p.output_step > 0.0f)
    check_series_steps(double(p.output_step) / p.input_step, "rain within one output step");
  std::vector<float> Pcum(static_cast<std::size_t>(series_size(n + 2)), 0.0f);
  std::copy(rain.begin(), rain.end(), Pcum.begin() + 1);
  for (std::size_t i = 2; i < Pcum.size(); ++i) Pcum[i] = f32(double(Pcum[i - 1]) + Pcum[i]);
  res.rain_total = Pcum.back();
  const std::vector<float> Pint = rain_at_internal_steps(rain, p.input_step, internal_step);
  const long long nint = static_cast<long long>(Pint.size()) - 1;

  // 5. Cell loop, one row of each grid at a time.
  std::vector<float> Esum(static_cast<std::size_t>(series_size(nint)), 0.0f);
  std::vector<float> Qint(static_cast<std::size_t>(series_size(nint)), 0.0f);
  std::vector<float> cn_row(static_cast<std::size_t>(p.ncols)), rt_row(cn_row.size()), max_row(cn_row.size());
  // Cells of one curve number share their response; a bounded number of responses is
  // kept (a grid of many distinct values computes the others into a scratch response).
  std::unordered_map<std::uint32_t, CurveResponse> responses;
  const std::size_t response_bytes = 2 * sizeof(float) * static_cast<std::size_t>(nint) + 64;
  const std::size_t kept_limit = std::max<std::size_t>(1, (std::size_t(16) << 20) / response_bytes);
  CurveResponse scratch;
  std::vector<float> E(Pint.size());

  auto fill_response = [&](float cn, CurveResponse& r) {
    float cnc = corrected_curve_number(amc, cn);
    if (cnc <= 0.0f)
      model_stop(con, before_model_stop, format("(' attention !! CN is lower than zero, please increase AMC',A1)", {"\a"}));
    if (cnc > 100.0f)
      model_stop(con, before_model_stop, format("(' attention !! CN is grater than 100, please decrease AMC',A1)", {"\a"}));
    r.wet = cumulative_excess(Pint, cnc, E) > 0;
    r.increment.resize(static_cast<std::size_t>(nint));
    r.discharge.resize(static_cast<std::size_t>(nint));
    r.qmax = kMaxStart;
    // Increments Ecell(k) - Ecell(k-1) (Ecell(0) = 0), and the discharge each gives.
    for (long long s = 0; s < nint; ++s) r.increment[s] = f32(double(E[s + 1]) - E[s]);
    for (long long s = 0; s < nint; ++s)
      r.discharge[s] = f32(double(cell_area) * r.increment[s] * double(kMilli) / internal_step);
    for (long long s = 0; s < nint; ++s)
      if (r.discharge[s] > r.qmax) r.qmax = r.discharge[s];
  };
  auto response_of = [&](float cn) -> const CurveResponse& {
    const std::uint32_t key = std::bit_cast<std::uint32_t>(cn);
    auto it = responses.find(key);
    if (it != responses.end()) return it->second;
    if (responses.size() >= kept_limit) {
      fill_response(cn, scratch);
      return scratch;
    }
    CurveResponse r;
    fill_response(cn, r);
    return responses.emplace(key, std::move(r)).first->second;
  };

  con.write_line(kMainWindow, "          0 riga del Grid  ");
  for (std::int64_t r = 1; r <= p.nrows; ++r) {
    if (r % 10 == 0) con.write_line(kMainWindow, format("('+',I10)", {static_cast<long long>(r)}));
    grids.read_row(cn_row, rt_row);
    for (std::int64_t c = 0; c < p.ncols; ++c) {
      const float cn = cn_row[c], rt = rt_row[c];
      if (rt == p.nodata || cn == 0.0f || cn == p.nodata) {
        max_row[c] = p.nodata;
        continue;
      }
      // A negative routing time marks a cell the routing never reached: not a basin cell.
      if (rt < 0.0f) {
        max_row[c] = p.nodata;
        ++res.negative_time_cells;
        continue;
      }
      const CurveResponse& resp = response_of(cn);
      ++res.valid_cells;
      if (resp.wet) ++res.excess_cells;
      for (long long s = 0; s < nint; ++s) Esum[s + 1] += resp.increment[s];

      double lag_steps = std::round(double(rt) * 3600.0 / internal_step);
      if (!(lag_steps + double(nint) <= double(kSeriesLimit)))
        stop_error(" -------- The routing time of " + number_text(rt, 20, 2) + " hours (row " + std::to_string(r) +
                   ", column " + std::to_string(c + 1) + ") needs " + count_text(lag_steps + double(nint)) +
                   " internal steps; the limit of a series is " + std::to_string(kSeriesLimit));
      const long long lag = static_cast<long long>(lag_steps);  // NINT: std::round halves away from zero
      if (static_cast<long long>(Qint.size()) < lag + nint) Qint.resize(static_cast<std::size_t>(lag + nint), 0.0f);
      float* q = Qint.data() + lag;
      for (long long s = 0; s < nint; ++s) q[s] += resp.discharge[s];
      max_row[c] = f32(double(resp.qmax) * 1.0e6 / cell_area);
    }
    if (grids.write_max_row) grids.write_max_row(max_row);
  }
  if (res.negative_time_cells > 0)
    con.write_line(kMainWindow, format("(' --------- cells skipped for a negative routing time:',I12)",
                                       {res.negative_time_cells}));
  if (res.valid_cells == 0)
    stop_error(" -------- No basin cell: every cell lacks a curve number or a routing time");

  // 6. End of the direct hydrograph.
  long long kend = 0;
  for (long long i = static_cast<long long>(Qint.size()) - 1; i >= 1; --i)
    if (Qint[i] > 0.0f) {
      kend = i;
      break;
    }
  const float output_step = p.output_step;
  con.write_line(kMainWindow, format("(' --------- output        time step is',F10.2,' minutes')",
                                     {f32(double(output_step) / 60.0)}));
  long long passes = 0;
  float Tdir = 0.0f;
  if (output_step > 0.0f) {
    double m_real = double(kend) * internal_step / output_step;
    check_series_steps(m_real + 1.0, "direct hydrograph at the output step");
    long long m = INT(m_real) + 1;
    Tdir = f32(double(m) * output_step);
    const double trips = (double(Tdir) - output_step + output_step) / output_step;
    check_series_steps(trips, "direct hydrograph at the output step");
    passes = INT(trips);
  }

  // 7. Resampling to the output step (after Esum is cumulated over its whole length).
  long long last_index = static_cast<long long>(Qint.size()) - 1;
  {
    // An output step far longer than the internal step reaches beyond the series: the count is
    // checked before it is turned into an index.
    float t = output_step;
    for (long long pass = 0; pass < passes; ++pass) {
      const double steps = double(t) / internal_step;
      check_series_steps(steps + 1.0, "direct hydrograph at the internal computing step");
      last_index = std::max(last_index, INT(steps) + 1);
      t = f32(double(t) + output_step);
    }
  }
  check_series_steps(double(last_index), "direct hydrograph at the internal computing step");
  Qint.resize(static_cast<std::size_t>(last_index) + 1, 0.0f);
  Esum.resize(Qint.size(), 0.0f);
  for (std::size_t i = 2; i < Esum.size(); ++i) Esum[i] = f32(double(Esum[i - 1]) + Esum[i]);

  // Output series: the direct hydrograph, the step after it and the whole rain.
  long long rain_steps = 0;
  if (output_step > 0.0f) {
    double rain_real = double(n) * p.input_step / output_step + 2.0;
    check_series_steps(rain_real, "rain at the output step");
    rain_steps = INT(rain_real);
  }
  check_series_steps(double(passes + 1), "results at the output step");
  const std::size_t So = static_cast<std::size_t>(series_size(std::max(passes + 1, rain_steps)));
  std::vector<float>& Qdir = res.Qdir;
  std::vector<float>& Pexc = res.Pexc;
  std::vector<float>& Ptot = res.Ptot;
  Qdir.assign(So, 0.0f);
  Pexc.assign(So, 0.0f);
  Ptot.assign(So, 0.0f);
  long long N = 0;
  {
    float t = output_step;
    for (long long pass = 0; pass < passes; ++pass) {
      ++N;
      long long i = INT(double(t) / internal_step);
      float f = f32((double(t) - double(i) * internal_step) / internal_step);
      Qdir[N] = f32(Qint[i] + double(f) * (double(Qint[i + 1]) - Qint[i]));
      Pexc[N] = f32(Esum[i] + double(f) * (double(Esum[i + 1]) - Esum[i]));
      t = f32(double(t) + output_step);
    }
  }
  // 8.
  if (N < 1)
    model_stop(con, before_model_stop,
               format("(' attention !! please decrease output time step       ',A1)", {"\a"}));
  res.N = N;

  // 9. Rain and excess per output step.
  for (std::size_t j = N + 1; j < So; ++j) Pexc[j] = Pexc[N];
  const long long pcum_last = static_cast<long long>(Pcum.size()) - 1;
  for (std::size_t j = 1; j < So; ++j) {
    float t = f32(double(j) * output_step);
    // Past the end of the series every later step takes the rain of the step before; the
    // count is compared before it becomes an index.
    const double steps = double(t) / p.input_step;
    if (!(steps < double(pcum_last))) {
      std::fill(Ptot.begin() + j, Ptot.end(), Ptot[j - 1]);
      break;
    }
    long long i = INT(steps);
    Ptot[j] = f32(Pcum[i] + (double(t) - double(i) * p.input_step) / p.input_step * (double(Pcum[i + 1]) - Pcum[i]));
  }
  for (std::size_t j = So - 1; j >= 1; --j) {
    Ptot[j] = f32(double(Ptot[j]) - Ptot[j - 1]);
    Pexc[j] = f32((double(Pexc[j]) - Pexc[j - 1]) / double(res.valid_cells));
  }
  res.basin_area = basin_area_of(p.cellsize, res.valid_cells);
  const double area_factor = double(res.basin_area) * 1000.0;  // mm over the basin -> thousands of m3

  // Direct statistics over Qdir(1..N).
  {
    float sum = 0.0f, depth = 0.0f, qmax = kStatStart;
    long long jmax = 0;
    for (long long j = 1; j <= N; ++j) {
      sum = f32(double(sum) + Qdir[j]);
      depth = f32(double(depth) + double(Qdir[j]) * output_step / area_factor);
      if (Qdir[j] > qmax) {
        qmax = Qdir[j];
        jmax = j;
      }
    }
    res.direct.rainfall = depth;
    res.direct.initial = Qdir[0];
    res.direct.maximum = qmax;
    res.direct.average = f32(double(sum) / double(N));
    res.direct.time_to_peak = f32(double(jmax) * output_step / 3600.0);
    res.direct.duration = f32(double(Tdir) / 3600.0);
    res.direct.cycles = N;
  }

  // 10. The excess of the step after the last rainy step joins that step.
  for (long long j = N; j >= 1; --j) {
    if (!(Ptot[j] == 0.0f)) {
      Pexc[j] = f32(double(Pexc[j]) + Pexc[j + 1]);
      Pexc[j + 1] = 0.0f;
      break;
    }
  }

  // 11. Infiltration.
  std::vector<float>& Pinf = res.Pinf;
  Pinf.assign(So, 0.0f);
  float infiltration = 0.0f;
  for (long long j = 1; j <= N; ++j) {
    Pinf[j] = f32(double(Ptot[j]) - Pexc[j]);
    infiltration = f32(double(infiltration) + Pinf[j]);
  }
  res.base.rainfall = infiltration;

  // 12. Base flow: a linear reservoir over the basin.
  std::vector<float>& Qbas = res.Qbas;
  std::vector<float>& Stor = res.Stor;
  Qbas.assign(So, 0.0f);
  Stor.assign(So, 0.0f);
  long long Nb = N;
  float base_sum = 0.0f, base_max = 0.0f;
  long long base_jmax = 0;
  if (k > 0.0f) {
    const float threshold = f32(double(BASE_FLOW_STOP_RATE) * res.basin_area);
    if (k < kMinimumK) k = kMinimumK;
    std::vector<float> Sout(So, 0.0f);
    Stor[0] = f32(double(p.qinit) / k / area_factor);
    base_max = kStatStart;
    Nb = static_cast<long long>(So) - 1;
    for (std::size_t j = 1; j < So; ++j) {
      double q = double(k) * Stor[j - 1] * area_factor;
      Qbas[j] = q < 0.0 ? 0.0f : f32(q);
      Sout[j] = f32(double(Qbas[j]) * output_step / area_factor);
      if (Stor[j - 1] < Sout[j]) Sout[j] = Stor[j - 1];
      Stor[j] = f32(double(Stor[j - 1]) + Pinf[j] - Sout[j]);
      base_sum = f32(double(base_sum) + Qbas[j]);
      if (Qbas[j] > base_max) {
        base_max = Qbas[j];
        base_jmax = static_cast<long long>(j);
      }
      if (static_cast<long long>(j) >= N && (Qbas[j] < threshold || Qbas[j] < p.qinit)) {
        Nb = static_cast<long long>(j) - 1;
        break;
      }
    }
    Qbas[0] = Qbas[1];
  }
  res.k = k;
  res.Nb = Nb;
  res.base.initial = Qbas[0];
  res.base.maximum = base_max;
  // A recession that ends at its first step has no step to average over.
  res.base.average = Nb > 0 ? f32(double(base_sum) / double(Nb)) : 0.0f;
  res.base.time_to_peak = f32(double(base_jmax) * output_step / 3600.0);
  res.base.duration = f32(double(Nb) * output_step / 3600.0);
  res.base.cycles = Nb;

  // 13. Total discharge.
  res.total_cycles = std::max(N, Nb);
  std::vector<float>& Qtot = res.Qtot;
  Qtot.assign(So, 0.0f);
  {
    float sum = 0.0f, qmax = kStatStart;
    long long imax = 0;
    for (long long i = 0; i <= res.total_cycles; ++i) {
      Qtot[i] = f32(double(Qdir[i]) + Qbas[i]);
      sum = f32(double(sum) + Qtot[i]);
      if (Qtot[i] > qmax) {
        qmax = Qtot[i];
        imax = i;
      }
    }
    res.total.rainfall = res.rain_total;
    res.total.initial = Qtot[0];
    res.total.maximum = qmax;
    res.total.average = f32(double(sum) / double(res.total_cycles));
    res.total.time_to_peak = f32(double(imax) * output_step / 3600.0);
    res.total.duration = f32(double(res.total_cycles) * output_step / 3600.0);
    res.total.cycles = res.total_cycles;
  }

  res.contributing_area = f32(double(res.excess_cells) * 100.0 / double(res.valid_cells));
  {
    const double P = res.rain_total, Q = res.direct.rainfall;
    const double Q9 = double(0.9f) * Q;
    float s_app = f32((double(0.2f) * P + Q9 - std::sqrt(Q9 * Q9 + double(0.4f) * P * Q)) / double(kAppearingDivisor));
    res.appearing_cn = f32(25400.0 / (double(s_app) + 254.0));
  }
  return res;
}

}  // namespace hs::tova
