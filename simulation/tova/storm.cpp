#include "simulation/tova/storm.hpp"

#include <algorithm>
#include <cmath>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/limits.hpp"
#include "simulation/tova/series.hpp"

namespace hs::tova {

namespace {

// 32-bit constants of the profiles.
constexpr float kWallingfordOffset = 4.2f;
constexpr float kWallingfordBase = 0.35f;
constexpr float kTriangularPeak = 0.45f;  // 0.44999998807907104

long long INT(double x) { return static_cast<long long>(std::trunc(x)); }

// Rescales a profile so that it sums to the computed total: f = (Ptotal - s) / s + 1.
// A profile that sums to 0 (no rain to spread) is left as it is.
void rescale(std::vector<float>& values, float total, float sum) {
  if (sum == 0.0f) return;
  float f = static_cast<float>((double(total) - sum) / sum + 1.0);
  for (float& v : values) v = static_cast<float>(double(v) * f);
}

float sum_of(const std::vector<float>& values) {
  float s = 0.0f;
  for (float v : values) s = static_cast<float>(double(s) + v);
  return s;
}

// Constant intensity: every step the same share; no rescaling.
void constant_hyetograph(Storm& s) {
  float p = static_cast<float>(double(s.total_computed) / double(s.steps));
  s.depth.assign(static_cast<std::size_t>(s.steps), p);
  s.advance = 0.0f;
  s.distributed = s.total_computed;
}

// Wallingford-type bell: exponential weights rising to the centre step kc of the odd count
// M and falling symmetrically; an even storm's last step takes the exponent index -1.
// A storm of fewer than three steps (M - 1 = 0) has no shape to draw: its weights are equal.
void wallingford_hyetograph(Storm& s, float dt) {
  long long N = s.steps;
  long long M = (N % 2 == 1) ? N : N - 1;
  long long kc = INT(double(M) * 0.5) + 1;
  s.advance = static_cast<float>((double(kc) - 0.5) * dt);
  std::vector<float> w(static_cast<std::size_t>(N));
  for (long long p = 1; p <= N; ++p) {
    double index = p <= kc ? double(p - 1) : double(M - p);
    double weight = 1.0;
    if (M > 1) weight = std::exp(11.0 * index / double(M - 1) - double(kWallingfordOffset)) + double(kWallingfordBase);
    w[p - 1] = static_cast<float>(weight);
  }
  float wsum = sum_of(w);
  s.depth.resize(static_cast<std::size_t>(N));
  for (long long p = 0; p < N; ++p) s.depth[p] = static_cast<float>(double(s.total_computed) * w[p] / wsum);
  s.distributed = sum_of(s.depth);
  rescale(s.depth, s.total_computed, s.distributed);
}

// Triangle of area Ptotal with its peak at the start of step kp; each step takes the
// height at its middle.
void triangular_hyetograph(Storm& s, float dt) {
  long long N = s.steps;
  float hp = static_cast<float>(2.0 * s.total_computed / double(N));
  long long kp = INT(double(kTriangularPeak) * double(N)) + 1;
  float tp = static_cast<float>((double(kp) - 0.5) * dt);
  s.advance = tp;
  s.depth.resize(static_cast<std::size_t>(N));
  for (long long i = 1; i <= N; ++i) {
    double mid = (double(i) - 0.5) * dt;
    double p = i <= kp ? mid * hp / tp : (mid - tp) * (-double(hp) / (double(s.duration) - tp)) + hp;
    s.depth[i - 1] = static_cast<float>(p);
  }
  s.distributed = sum_of(s.depth);
  rescale(s.depth, s.total_computed, s.distributed);
}

// Alternating blocks: the increments of the depth-duration law sorted in descending order,
// the largest at the centre step c, the next ones alternately before and after it.
void alternating_block_hyetograph(Storm& s, float a, float n, float dt) {
  long long N = s.steps;
  long long c = nint(0.5 * double(N));
  s.advance = static_cast<float>((double(c) - 0.5) * dt);
  std::vector<float> W(static_cast<std::size_t>(N) + 1, 0.0f);  // W[1..N]
  for (long long i = 1; i <= N; ++i) W[i] = static_cast<float>(a * std::pow(double(i) * dt / 60.0, double(n)));
  for (long long i = N; i >= 2; --i) W[i] = static_cast<float>(double(W[i]) - W[i - 1]);
  // Diminishing-gap insertion sort, descending.
  for (long long g = (N + 1) / 2; g > 0; g /= 2) {
    for (long long i = g + 1; i <= N; ++i) {
      for (long long j = i - g; j >= 1 && W[j] <= W[j + g]; j -= g) std::swap(W[j], W[j + g]);
    }
  }
  std::vector<float> P(static_cast<std::size_t>(N) + 1, 0.0f);
  P[c] = W[1];
  long long k = 2;
  for (long long pass = 0; pass < (N - 1) / 2; ++pass, k += 2) {
    P[c - k / 2] = W[k];
    P[c + k / 2] = W[k + 1];
  }
  if (N % 2 == 0) P[N] = W[N];
  s.depth.assign(P.begin() + 1, P.end());
  s.distributed = sum_of(s.depth);
  rescale(s.depth, s.total_computed, s.distributed);
}

// Instantaneous intensity: the intensity of the depth-duration law for a storm centred at
// M/2 minutes, integrated minute by minute (trapezoids), then gathered into the input steps.
// Step k takes the minutes INT((k-1) dt) + 1 .. INT(k dt), so that with a step that is not a
// whole number of minutes every minute still falls in exactly one step (for a whole dt these
// are the minutes (k-1) dt + 1 .. k dt).
void instantaneous_intensity_hyetograph(Storm& s, float a, float n, float dt) {
  long long N = s.steps;
  long long Mi = INT(s.duration);
  long long M = (Mi % 2 == 1) ? Mi : Mi - 1;
  s.advance = static_cast<float>(double(M) * 0.5);
  auto intensity = [&](long long t) {
    double x = 2.0 * std::fabs(double(M) * 0.5 - double(t)) / 60.0;
    return static_cast<float>(double(n) * a * std::pow(x, double(n) - 1.0));
  };
  std::vector<float> I(static_cast<std::size_t>(std::max(Mi, 0LL)) + 1, 0.0f);  // I[1..Mi]
  float previous = intensity(0);
  for (long long j = 1; j <= Mi; ++j) {
    float current = intensity(j);
    I[j] = static_cast<float>((double(previous) + current) / 120.0);
    previous = current;
  }
  std::vector<float> minutes(I.begin() + 1, I.end());
  s.distributed = sum_of(minutes);
  rescale(minutes, s.total_computed, s.distributed);
  s.depth.assign(static_cast<std::size_t>(N), 0.0f);
  for (long long k = 1; k <= N; ++k) {
    long long first = INT(double(k - 1) * dt) + 1;
    long long last = k == N ? Mi : std::min(INT(double(k) * dt), Mi);
    float p = 0.0f;
    for (long long m = first; m <= last; ++m) p = static_cast<float>(double(p) + minutes[m - 1]);
    s.depth[k - 1] = p;
  }
}

// The profile a HyetographShape code runs.
int profile_of_shape(int shape) {
  if (shape >= 1 && shape <= 5) return shape;
  if (shape >= 11 && shape <= 15) return shape - 10;
  return kConstant;
}

}  // namespace

std::string profile_name(int shape) {
  static const char* const names[] = {"  Costant Intensity", "  Walligford non-dim", "  Triangular",
                                      "  Alterned Blocks", "  Istant. Intensity"};
  return pad(names[profile_of_shape(shape) - 1], 20);
}

namespace {

// The depths of the PrecipitationFile are read back as a rain series (a later run may name
// the file as its rain): a storm with a depth its F10.2 column cannot hold as a number (a or n
// of h = a t^n beyond what 32-bit reals hold, or beyond the field) stops before anything is
// written. Its totals are only shown: a total too wide for its field shows asterisks.
void check_depths(const Storm& s, const StormRequest& r) {
  for (std::size_t i = 0; i < s.depth.size(); ++i)
    if (!fits_f(s.depth[i], 10, 2))
      stop_error(" -------- Storm depth of step " + std::to_string(i + 1) + " is " + value_text(s.depth[i], "mm") +
                 ", beyond its field (" + field_range(10, 2) + "): h = a t^n with a = " + free_form(r.a) +
                 " and n = " + free_form(r.n) + " gives no storm its files can hold");
}

// Hours and minutes of a time in minutes, for the I3.2 and I2.2 fields of the storm's file and
// log. From 1000 hours on the hours show asterisks whatever their value, so a time too long for
// an integer gives 1000 hours and its minutes within the hour.
std::pair<long long, long long> hours_and_minutes(double minutes) {
  if (std::fabs(minutes) < 6.0e12) {
    const long long h = INT(minutes / 60.0);
    return {h, INT(minutes - 60.0 * double(h))};
  }
  return {1000, INT(std::fmod(minutes, 60.0))};
}

}  // namespace

Storm make_storm(const StormRequest& r) {
  float dt = r.step_minutes;
  if (!(dt > 0.0f))
    stop_error(" -------- Input time step must be greater than 0 minutes (it is " + number_text(dt, 12, 4) + ")");
  const std::string what = "storm of " + number_text(r.duration_hours, 14, 2) + " hours in steps of " +
                           number_text(dt, 12, 2) + " minutes";
  Storm s;
  s.shape = r.shape;
  float D = static_cast<float>(double(r.duration_hours) * 60.0);
  auto no_step = [&] {
    stop_error(" -------- Storm duration of " + number_text(r.duration_hours, 14, 3) +
               " hours rounds to no input time step of " + number_text(dt, 12, 2) + " minutes");
  };
  // A duration of 0 or less rounds to no step whatever the step; a longer one must be a count
  // of steps a series can hold before it is rounded to one (counted from the hours, so that a
  // duration whose minutes no 32-bit real holds still gives a count), and its minutes, before
  // and after the rounding, must be a 32-bit real.
  if (!(double(r.duration_hours) > 0.0)) no_step();
  const double minutes = double(r.duration_hours) * 60.0;
  if (!(minutes / dt <= double(kSeriesLimit) + 1.0)) check_series_steps(minutes / dt, what);
  auto too_long = [&] { stop_error(" -------- The " + what + " lasts more minutes than a 32-bit real holds"); };
  if (!std::isfinite(D)) too_long();
  float rem = static_cast<float>(double(D) - double(INT(double(D) / dt)) * dt);
  D = static_cast<float>(double(INT(double(D) / dt)) * dt + double(nint(double(rem) / dt)) * dt);
  if (!std::isfinite(D)) too_long();
  s.duration = D;
  s.total_computed = static_cast<float>(r.a * std::pow(double(D) / 60.0, double(r.n)));
  double steps = double(D) / dt;
  check_series_steps(steps, what);
  s.steps = nint(steps);
  if (s.steps < 1) no_step();
  if (profile_of_shape(r.shape) == kInstantaneous) check_series_steps(D, "storm minutes");

  switch (profile_of_shape(r.shape)) {
    case kWallingford: wallingford_hyetograph(s, dt); break;
    case kTriangular: triangular_hyetograph(s, dt); break;
    case kAlternatingBlocks: alternating_block_hyetograph(s, r.a, r.n, dt); break;
    case kInstantaneous:
      // A storm shorter than one minute has no minute to integrate: it falls evenly.
      if (INT(D) >= 1) instantaneous_intensity_hyetograph(s, r.a, r.n, dt);
      else constant_hyetograph(s);
      break;
    default: constant_hyetograph(s); break;
  }

  s.summed = sum_of(s.depth);
  check_depths(s, r);
  float written = 0.0f;
  for (float p : s.depth) written = static_cast<float>(double(written) + double(nint(100.0 * p)) / 100.0);
  s.written = written;
  return s;
}

std::vector<std::string> precipitation_file_lines(const Storm& s, float dt, Console::Date date) {
  std::vector<std::string> lines;
  lines.push_back(format("(F10.2,' -',I3,A20)", {s.written, s.shape, profile_name(s.shape)}));
  lines.push_back("yr  m d  h m s   Rainfall");
  for (long long i = 1; i <= s.steps; ++i) {
    // T = INT(i dt) whole minutes: T div 60 hours and T mod 60 minutes.
    const auto [hours, minutes] = hours_and_minutes(std::trunc(double(i) * dt));
    lines.push_back(format("(I4,2(I2.2),I3.2,I2.2,'00',F10.2)",
                           {date.year, date.month, date.day, hours, minutes, s.depth[i - 1]}));
  }
  return lines;
}

std::vector<std::string> precipitation_log_lines(const Storm& s) {
  float D = s.duration;
  const auto [dh, dm] = hours_and_minutes(D);
  const auto [ah, am] = hours_and_minutes(s.advance);
  float relative_advance = D != 0.0f ? static_cast<float>(double(s.advance) / D) : 0.0f;
  return {
      format("(1X,60('*'),' Precipitation Log')", {}),
      format("(' Hyetograph Shape             _',I6)", {s.shape}),
      format("(' Hyetograph Type              _',A20)", {profile_name(s.shape)}),
      format("(' Number of time steps         _',I6)", {s.steps}),
      format("(' Precipitation Duration  (hrs)_',F10.3)", {static_cast<float>(double(D) / 60.0)}),
      format("(' Precipitation Duration(hh:mm)_',3X,I3.2,':',I2.2)", {dh, dm}),
      format("(' Real Asymmetric Advance      _',F10.3)", {relative_advance}),
      format("(' Real Asymmetric Advance (hrs)_',F10.3)", {static_cast<float>(double(s.advance) / 60.0)}),
      format("(' Real Asymmetric Adv.  (hh:mm)_',3X,I3.2,':',I2.2)", {ah, am}),
      format("(' Total Computed    Precip.(mm)_',F10.3)", {s.total_computed}),
      format("(' Total Distributed Precip.(mm)_',F10.3)", {s.distributed}),
      format("(' Total Summed      Precip.(mm)_',F10.3)", {s.summed}),
      format("(' Total Written     Precip.(mm)_',F10.3)", {s.written}),
  };
}

}  // namespace hs::tova
