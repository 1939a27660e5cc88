// The program against a second, literal transcription of the class statistics and the
// table, written from their description alone: plain loops, a linear search for each
// cell's class, no shortcuts. Both must write the same table byte for byte, on many random
// small grids (values on class boundaries, NODATA, constant grids, negative ranges, typed
// and automatic layouts, filters), near the limits of 32-bit reals and on the bundled DEM.
// The two places where the program departs from the literal rules are marked where they stand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "utilities/class-frequency/class_frequency_program.hpp"

namespace hs::class_frequency {
namespace {

struct Case {
  std::int32_t ncols = 1, nrows = 1;
  float cellsize = 30.0f, nodata = -9999.0f;
  std::vector<float> values, filter;  // filter empty: none
  float cmin = 0, cmax = 0, cint = 0, fmin = 0, fmax = 0;
};

std::string cell(float x) { return format(make_real_format(10, x), {x}); }

// What both give for a layout with a class bound beyond the largest 32-bit real: no table.
const std::string kNoRoom = "(no room for classes)";
// What both give for a class sum, or a sum of all classes, beyond it: no table either.
const std::string kSumBeyond = "(a sum beyond the largest 32-bit real)";

std::string literal_table(const Case& c) {
  const std::size_t N = c.values.size();
  // Range of the values with data.
  bool any = false;
  float vmin = 0, vmax = 0;
  for (std::size_t i = 0; i < N; ++i) {
    float v = c.values[i];
    if (v == c.nodata || std::isnan(v) || std::isinf(v)) continue;
    if (!any || v < vmin) vmin = v;
    if (!any || v > vmax) vmax = v;
    any = true;
  }
  // Automatic layout.
  double hi = vmax;
  if (vmin == vmax) hi = double(vmax) + 25.0 * std::pow(2.0, -23);
  double d = (hi - vmin) / 25.0;
  if (d <= 0) d = hi / 25.0;
  if (d < std::pow(2.0, -23)) d = std::pow(2.0, -23);
  float L = float(std::log10(d));
  double e = std::floor(L);
  float interval = float(std::trunc(std::pow(10.0, L - e) + double(0.9999f)) * double(float(std::pow(10.0, e))));
  // From zero's side: INT of the 32-bit quotient, times the interval, plus 25 intervals, all in
  // 32 bits; kept when every value with data finds one of its classes.
  float lower = 0, upper = 0;
  bool holds = false;
  const float quotient = vmin / interval;
  if (std::fabs(quotient) < 2147483648.0f) {
    lower = float(int(quotient)) * interval;
    const float span = 25.0f * interval;
    upper = lower + span;
    const double classes = std::trunc((double(upper) - lower) / interval) + 10;
    const float last_step = float(classes - 1) * interval;
    holds = classes <= 101 && lower <= vmin && vmax < upper && vmax < lower + last_step;
  }
  if (!holds) {
    // Around the values: a multiple at or below vmin, as many intervals as pass vmax.
    double q = std::floor(double(vmin) / interval);
    lower = float(q * interval);
    for (int tries = 0; lower > vmin; ++tries) lower = tries < 2 ? float((q - 1 - tries) * interval) : vmin;
    double n = 25;
    while (float(lower + n * interval) <= vmax) n += 1;
    upper = float(lower + n * interval);
  }

  float cmin = c.cmin, cmax = c.cmax, cint = c.cint;
  const bool automatic = !(cmin < cmax) || !(cint > 0);
  if (automatic) cmin = lower, cmax = upper, cint = interval;
  double count = std::trunc((double(cmax) - cmin) / cint) + 10;
  if (count > 101) {
    double d2 = (double(cmax) - cmin) / 25.0;
    float L2 = float(std::log10(d2));
    double e2 = std::trunc(L2);
    cint = float(std::trunc(std::pow(10.0, L2 - e2) + double(0.9999f)) * double(float(std::pow(10.0, e2))));
    const float span = 25.0f * cint;
    cmax = cmin + span;
    count = std::trunc((double(cmax) - cmin) / cint) + 10;
  }
  if (count > 101) count = 101;
  const int K = int(count);

  std::vector<float> lb(K + 2);
  // Lower bounds in 32-bit operations: the product rounded, then the sum.
  for (int k = 1; k <= K + 1; ++k) {
    const float step = float(k - 1) * cint;
    lb[k] = cmin + step;
  }
  // Departure from the literal rule, which would go on with classes that end at infinity and
  // print them: a run stops where it would use a bound beyond the largest 32-bit real. A layout
  // made from the values is to hold them all, so all its lower bounds are used; a typed layout
  // uses its maximum and the bounds of the classes listed (checked below, after the counting).
  if (!std::isfinite(cmax) || !std::isfinite(cint)) return kNoRoom;
  for (int k = 1; automatic && k <= K; ++k)
    if (!std::isfinite(lb[k])) return kNoRoom;
  std::vector<long long> num(K + 1, 0);
  std::vector<double> sum(K + 1, 0.0);
  std::vector<float> mn(K + 1, 1.0e9f), mx(K + 1, -1.0e9f);
  for (std::size_t i = 0; i < N; ++i) {
    float v = c.values[i];
    float f, lo = 0, up = 10;
    if (c.filter.empty()) {
      f = v != c.nodata ? 5.0f : c.nodata;
    } else {
      f = c.filter[i], lo = c.fmin, up = c.fmax;
    }
    if (!(v < cmax && v != c.nodata && v >= cmin && f >= lo && f < up)) continue;
    for (int k = 1; k <= K - 1; ++k)
      if (lb[k] <= v && v < lb[k + 1]) {
        num[k] += 1;
        sum[k] += v;
        // Departure from the literal rule, which only narrows the start values 1.0e9 and
        // -1.0e9 (so a class of values above 1.0e9 showed 1.0e9 as its minimum): the first
        // value of a class sets both extremes.
        if (num[k] == 1 || v < mn[k]) mn[k] = v;
        if (num[k] == 1 || v > mx[k]) mx[k] = v;
        break;
      }
  }
  int last = 0;
  for (int k = 1; k <= K; ++k)
    if (num[k] > 0) last = k;
  if (!std::isfinite(lb[last + 1])) return kNoRoom;
  // Departure from the literal rule, which would print a sum beyond the largest 32-bit real as
  // Infinity: a run stops there, whether it is the sum of a class or of all of them.
  double all = 0;
  for (int k = 1; k <= last; ++k) {
    if (!std::isfinite(float(sum[k]))) return kSumBeyond;
    all += float(sum[k]);
  }
  if (!std::isfinite(float(all))) return kSumBeyond;

  std::string t = "  MinVal    MaxVal   Frequency Area(km2)  Sum       Mean      Min       Max\n";
  long long T = 0;
  double S = 0;
  float tmin = 1.0e9f, tmax = -1.0e9f;
  bool filled = false;
  for (int k = 1; k <= last; ++k) {
    float s = float(sum[k]);
    float area = float(double(c.cellsize) * double(num[k]) * c.cellsize / 1000000.0);
    float mean = num[k] == 0 ? 0.0f : float(double(s) / double(num[k]));
    t += cell(lb[k]) + cell(lb[k + 1]) + fmt_i(num[k], 10) + cell(area) + cell(s) + cell(mean) + cell(mn[k]) +
         cell(mx[k]) + "\n";
    T += num[k];
    S += s;
    // The same departure for the totals: the extremes of the filled classes, the start values
    // only when no class is filled.
    if (num[k] > 0) {
      if (!filled || mn[k] < tmin) tmin = mn[k];
      if (!filled || mx[k] > tmax) tmax = mx[k];
      filled = true;
    }
  }
  t += std::string(80, '-') + "\n";
  float Sf = float(S);
  t += std::string(20, ' ') + fmt_i(T, 10) + cell(float(double(c.cellsize) * double(T) * c.cellsize / 1000000.0)) +
       cell(Sf) + cell(T == 0 ? 0.0f : float(double(Sf) / double(T))) + cell(tmin) + cell(tmax) + "\n";
  return t;
}

// The table of a batch run of the program on the case; the run must end normally, or stop
// because its classes leave no room below the largest 32-bit real or a sum lies beyond it.
std::string program_table(const hs::testing::TempDir& tmp, const Case& c) {
  GridHeader h;
  h.ncols = c.ncols;
  h.nrows = c.nrows;
  h.cellsize = c.cellsize;
  h.nodata_value = c.nodata;
  write_grid_header(tmp.path("g.hdr"), h);
  write_grid(tmp.path("g.grd"), c.values);
  if (!c.filter.empty()) write_grid(tmp.path("f.grd"), c.filter);
  CommandFileWriter w(tmp.path("g.frq"));
  w.name("Header                File   :", tmp.path("g.hdr"));
  w.name("Primary Input  Grid   File   :", tmp.path("g.grd"));
  w.real("Input  Minimum value         :", c.cmin, "F12.3");
  w.real("Input  Maximum value         :", c.cmax, "F12.3");
  w.real("Input Class interval         :", c.cint, "F12.3");
  w.name("Filter  mask   Grid   File   :", c.filter.empty() ? "None" : tmp.path("f.grd"));
  w.real("Filter Minimum value         :", c.fmin, "F12.3");
  w.real("Filter Maximum value         :", c.fmax, "F12.3");
  w.name("Output         Text  Table   :", tmp.path("t.txt"));
  w.name("Horizontal [X] axes Legend   :", "x");
  w.logical("Vertical percent scale       :", false);
  w.commit();
  ScriptedConsole con({tmp.path("g.frq")});
  ClassFrequencyState state;
  const int status = run_shell(make_class_frequency_program(state), con);
  if (status == 1 && con.stopped->text.find(" no room for classes below the largest 32-bit real") != std::string::npos)
    return kNoRoom;
  if (status == 1 && con.stopped->text.find(" lies beyond the largest 32-bit real") != std::string::npos)
    return kSumBeyond;
  EXPECT_EQ(status, 0) << (con.stopped ? con.stopped->text : "");
  return hs::testing::read_text(tmp.path("t.txt"));
}

Case random_case(std::mt19937& rng) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  Case c;
  c.ncols = 1 + pick(7);
  c.nrows = 1 + pick(6);
  const float cellsizes[] = {1.0f, 25.0f, 30.0f, 90.5f, 1000.0f};
  c.cellsize = cellsizes[pick(5)];
  const float nodatas[] = {-9999.0f, -9999.0f, 0.0f, -1.0f};
  c.nodata = nodatas[pick(4)];
  const float steps[] = {0.1f, 0.5f, 1.0f, 2.0f, 2.5f, 10.0f, 1e-4f, 1000.0f};
  const float step = steps[pick(8)];
  const float offset = float(std::round(real(-30, 30))) * step;
  const int mode = pick(5);
  const double nodata_share = pick(4) == 0 ? 0.8 : 0.15;
  const float constant = float(real(-500, 500));
  for (int i = 0; i < c.ncols * c.nrows; ++i) {
    float v;
    if (mode == 0) v = offset + float(pick(41)) * step;          // on a grid of steps: boundaries
    else if (mode == 1) v = float(real(-1000, 1000) * step);      // anywhere
    else if (mode == 2) v = constant;                             // constant
    else if (mode == 3) v = float(real(100, 101));                // narrow range
    else v = -float(pick(300)) * step;                            // negative
    if (real(0, 1) < nodata_share) v = c.nodata;
    c.values.push_back(v);
  }
  switch (pick(5)) {
    case 0:  // typed, usable
      c.cmin = offset;
      c.cmax = offset + float(1 + pick(60)) * step;
      c.cint = step * float(1 + pick(3));
      break;
    case 1:  // typed, too many classes
      c.cmin = offset;
      c.cmax = offset + float(200 + pick(5000)) * step;
      c.cint = step;
      break;
    case 2:  // typed, unusable: minimum not below maximum
      c.cmin = 5;
      c.cmax = float(pick(2) * 5);
      c.cint = 1;
      break;
    default:  // automatic
      break;
  }
  if (pick(5) < 2) {
    for (int i = 0; i < c.ncols * c.nrows; ++i) c.filter.push_back(pick(6) == 0 ? -9999.0f : float(pick(6)));
    c.fmin = float(pick(4));
    c.fmax = float(pick(7));
  }
  return c;
}

TEST(ClassFrequencyLiteralTranscription, RandomSmallGridsGiveTheSameTable) {
  std::mt19937 rng(2026);
  for (int i = 0; i < 300; ++i) {
    const hs::testing::TempDir tmp;
    const Case c = random_case(rng);
    ASSERT_EQ(program_table(tmp, c), literal_table(c)) << "case " << i;
  }
}

// Values beyond the extremes' start values (upslope areas in square metres pass 1.0e9), and
// values and layouts whose classes reach the largest 32-bit real.
TEST(ClassFrequencyLiteralTranscription, ValuesAndLayoutsNearTheLimitsGiveTheSameResult) {
  auto values = [](std::vector<float> v) {
    Case c;
    c.ncols = static_cast<std::int32_t>(v.size());
    c.values = std::move(v);
    return c;
  };
  auto typed = [](Case c, float cmin, float cmax, float cint) {
    c.cmin = cmin, c.cmax = cmax, c.cint = cint;
    return c;
  };
  const std::vector<Case> cases = {
      values({2e9f, 3e9f}),
      values({-3e9f, -2e9f, -9999.0f}),
      values({5e8f, 1.5e9f, 2.5e9f, 1.2e9f}),
      values({-2.5e9f, 7.0f, 1.5e9f}),
      typed(values({1.5e9f, 2e9f, 4e9f}), 1e9f, 5e9f, 2e8f),
      values({-3.4e38f, 1.0f}),
      typed(values({3.402e38f}), 3e38f, 3.4028235e38f, 1e37f),
      typed(values({5.0f, 7.0f}), 0.0f, 3.3e38f, 1e37f),
      typed(values({1.0f, 2.0f}), 0.0f, 2e38f, 2e37f),
      typed(values({1.0f, 3.1e38f}), 0.0f, 3.4e38f, 3e38f),
      typed(values({1e38f, 1e38f, 1e38f, 1e38f}), 0.0f, 3.3e38f, 1e38f),
      typed(values({-1e38f, -1e38f, -1e38f, -1.2e38f}), -3.3e38f, 0.0f, 1e38f),
      typed(values({1.5e38f, 2.5e38f}), 0.0f, 3.3e38f, 1e38f),
      typed(values({1e37f, 1e37f, 1e37f, 1e37f}), 0.0f, 3.3e38f, 1e38f),
  };
  int stopped = 0, sums_beyond = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const hs::testing::TempDir tmp;
    const std::string literal = literal_table(cases[i]);
    stopped += literal == kNoRoom;
    sums_beyond += literal == kSumBeyond;
    EXPECT_EQ(program_table(tmp, cases[i]), literal) << "case " << i;
  }
  EXPECT_EQ(stopped, 3);  // -3.4e38, a class of 3.402e38 or of 3.1e38 that ends beyond the largest
  EXPECT_EQ(sums_beyond, 3);  // four cells of 1e38 or near -1e38 in a class, 1.5e38 and 2.5e38 in two
}

TEST(ClassFrequencyLiteralTranscription, BundledDemGivesTheSameTable) {
  const std::string dem = std::string(HS_SOURCE_DIR) + "/data/jacksboro_90m";
  GridHeader h = GridHeader::with_lsbfirst();
  read_grid_header(dem + ".hdr", h);
  Case c;
  c.ncols = h.ncols;
  c.nrows = h.nrows;
  c.cellsize = h.cellsize;
  c.nodata = h.nodata_value;
  c.values = read_grid(dem + ".flt", h);
  const hs::testing::TempDir tmp;
  const std::string whole = program_table(tmp, c);
  EXPECT_EQ(whole, literal_table(c));
  EXPECT_GT(whole.size(), 1000u);
  // The elevations themselves as the filter, middle third of the range.
  float lo = 1e9f, hi = -1e9f;
  for (float v : c.values)
    if (v != c.nodata) lo = std::min(lo, v), hi = std::max(hi, v);
  c.filter = c.values;
  c.fmin = lo + (hi - lo) / 3;
  c.fmax = lo + 2 * (hi - lo) / 3;
  EXPECT_EQ(program_table(tmp, c), literal_table(c));
}

}  // namespace
}  // namespace hs::class_frequency
