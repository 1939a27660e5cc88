#include "simulation/tova/hydrograph_plot.hpp"

#include <algorithm>
#include <cmath>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/limits.hpp"

namespace hs::tova {

namespace {

float at(std::span<const float> s, long long i) {
  return i >= 0 && i < static_cast<long long>(s.size()) ? s[static_cast<std::size_t>(i)] : 0.0f;
}

double largest(std::initializer_list<std::span<const float>> series) {
  double m = 0.0;
  for (std::span<const float> s : series)
    for (float v : s)
      if (v > m) m = v;
  return m;
}

constexpr int kGreen = 2, kLightBlue = 9, kLightGreen = 10, kLightRed = 12;
constexpr double kOffsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

}  // namespace

double axis_top(double max) {
  long long e = 0;
  if (max > 0.0 && std::isfinite(max)) e = std::max(0LL, static_cast<long long>(std::trunc(std::log10(max))));
  double m = std::trunc(std::pow(10.0, double(e)));
  return m * (std::trunc(max / m) + 1.0);
}

PlotScales plot_scales(const HydrographSeries& s, long long L, long long P) {
  PlotScales sc;
  long long kq = 0;
  for (long long k = L; k >= 1; --k)
    if (at(s.qdir, k) != 0.0f) {
      kq = k;
      break;
    }
  long long n = P > 0 ? P : nint(double(PLOT_RANGE_FACTOR) * double(kq));
  n = std::min(n, L);
  sc.n = std::max(n, 1LL);  // a run without direct discharge still shows its first step
  for (long long k = sc.n; k >= 1; --k)
    if (!(at(s.ptot, k) == 0.0f)) {
      sc.nb = k;
      break;
    }
  sc.qmax = largest({s.qtot, s.qdir, s.qbas});
  sc.pmax = largest({s.ptot, s.pexc});
  struct Maximum { const char* what; double value; const char* unit; };
  for (const Maximum& m : {Maximum{"discharge", sc.qmax, "m3/s"}, Maximum{"rain", sc.pmax, "mm"}})
    if (!(m.value < kPlotValueLimit))
      stop_error(std::string(" -------- The largest ") + m.what + " to plot is " +
                 value_text(static_cast<float>(m.value), m.unit) + ", beyond the plot's axes (at most " +
                 free_form(std::nextafter(static_cast<float>(kPlotValueLimit), 0.0f)) + ")");
  sc.qaxis = axis_top(sc.qmax);
  sc.paxis = 4.0 * axis_top(sc.pmax);
  sc.sx = static_cast<float>(800.0 / double(sc.n));
  sc.sq = static_cast<float>(600.0 / sc.qaxis);
  sc.sp = static_cast<float>(600.0 / sc.paxis);
  return sc;
}

void draw_hydrograph_plot(Graphics& g, const HydrographSeries& s, const PlotScales& sc, DrawOrder order) {
  // 1-2. Window and frame; black stays for the grid lines and every text.
  open_plot_window(g, "TOVA Simulation results");
  // 3. Font.
  g.init_fonts();
  g.set_font("t'Arial'h12w8b");

  auto text_at = [&](double x, double y, const std::string& text) {
    g.move_to_world(x, y);
    g.out_text(text);
  };
  const double sx = sc.sx, sq = sc.sq, sp = sc.sp;
  const long long n = sc.n;

  // 4. Time axis: a tick every K output steps.
  long long K = 6 * (1 + static_cast<long long>(std::trunc(double(n) / 120.0 - double(0.001f))));
  if (K > 15) K = 24;
  for (long long i = 0; i <= n; i += K) {
    double x = 100.0 + double(i) * sx;
    g.move_to_world(x, 300.0);
    g.line_to_world(x, 900.0);
    text_at(x - 10.0, 285.0, fmt_i(i, 3, 2));
  }
  text_at(740.0, 240.0, "Time steps");

  // 5. Discharge axis, with grid lines.
  long long qtop = static_cast<long long>(sc.qaxis);
  long long qs = std::max(1LL, static_cast<long long>(std::trunc(sc.qaxis / 10.0)));
  for (long long v = 0; v <= qtop; v += qs) {
    double y = 300.0 + double(v) * sq;
    g.move_to_world(100.0, y);
    g.line_to_world(900.0, y);
    text_at(60.0, y + 10.0, fmt_i(v, 3));
  }
  g.set_text_rotation(900);
  text_at(36.0, 600.0, "Discharge (m3/s)");
  g.set_text_rotation(0);

  // 6. Rain axis, labels only, down from the top of the frame.
  long long ps = std::max(1LL, static_cast<long long>(std::trunc(sc.paxis / 10.0)));
  long long ptop = static_cast<long long>(std::trunc(double(0.4f) * sc.paxis));
  for (long long v = 0; v <= ptop; v += ps) text_at(905.0, 900.0 - double(v) * sp + 10.0, fmt_i(v, 3));
  // The title turned downward lies to the left of its point; at 965 it clears the widest
  // (three-character) rain label and still ends inside the picture.
  g.set_text_rotation(2700);
  text_at(965.0, 720.0, "Precipitation (mm)");
  g.set_text_rotation(0);

  // 7. Rain bars, each step's bar ending at the right end of its step.
  g.set_fill_mask({255, 255, 255, 255, 255, 255, 255, 255});
  auto bars = [&](std::span<const float> v, const double* d) {
    for (long long i = 1; i <= sc.nb; ++i)
      g.rectangle_world(3, 100.0 + double(i - 1) * sx + d[0], 900.0, 100.0 + double(i) * sx + d[0],
                        900.0 - sp * double(at(v, i)) + d[1]);
  };
  // 8. Discharge lines; the first segment is level at the value of step 1.
  auto line = [&](std::span<const float> v, const double* d) {
    g.move_to_world(100.0 + d[0], 300.0 + sq * double(at(v, 1)) + d[1]);
    for (long long i = 1; i <= n; ++i) g.line_to_world(100.0 + double(i) * sx + d[0], 300.0 + sq * double(at(v, i)) + d[1]);
  };
  struct Drawn {
    std::span<const float> v;
    int color;
  };
  const Drawn rain[] = {{s.ptot, kLightGreen}, {s.pexc, kLightRed}};
  const Drawn flow[] = {{s.qbas, kLightBlue}, {s.qdir, kLightRed}, {s.qtot, kGreen}};
  auto draw_group = [&](std::span<const Drawn> group, auto&& draw) {
    if (order == DrawOrder::SeriesBySeries) {
      for (const Drawn& d : group) {
        g.set_color(d.color);
        for (const auto& off : kOffsets) draw(d.v, off);
      }
    } else {
      for (const auto& off : kOffsets)
        for (const Drawn& d : group) {
          g.set_color(d.color);
          draw(d.v, off);
        }
    }
  };
  draw_group(rain, bars);
  draw_group(flow, line);

  // 9. The picture stays on screen.
  g.close_unit(kGraphicsUnit, "keep");
}

}  // namespace hs::tova
