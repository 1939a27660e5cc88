/*
 * Tests for the plotting range, axis tops and scale factors that plot_scales derives, the stops it
 * raises for maxima too large for the axes, and the exact calls that draw_hydrograph_plot makes on
 * a RecordingGraphics. The drawing tests read the recorded calls as strings and find them by text
 * or by prefix. They also check that the two draw orders make the same calls in a different order.
 */
#include "simulation/tova/hydrograph_plot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hs::tova {
namespace {

// Owns five zero-filled series of equal length; view() returns spans into these vectors, so the
// Series must outlive the view it hands out.
struct Series {
  std::vector<float> qtot, qdir, qbas, ptot, pexc;
  explicit Series(std::size_t size) : qtot(size), qdir(size), qbas(size), ptot(size), pexc(size) {}
  HydrographSeries view() const { return {qtot, qdir, qbas, ptot, pexc}; }
};

// rfind(prefix, 0) == 0 holds exactly when the call starts with prefix.
long long count_prefix(const std::vector<std::string>& calls, const std::string& prefix) {
  return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

TEST(HydrographPlot, PlottingRangeFromTheLastDirectDischarge) {
  // With P <= 0, n = nint(1.2 * kq), e.g. 60 gives 72, and 10 with P = -5 gives 12; 90 gives 108,
  // cut to L = 100; a positive P is used as given up to L; kq = 0 gives 0, raised to 1.
  struct Case { long long L, kq, P, n; } cases[] = {
      {100, 60, 0, 72}, {100, 80, 0, 96}, {100, 90, 0, 100}, {300, 200, 500, 300}, {300, 200, 150, 150},
      {300, 10, -5, 12}, {100, 0, 0, 1}, {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Series s(5001);
    if (c.kq > 0) s.qdir[c.kq] = 1.0f;
    s.qdir[0] = 5.0f;  // index 0 is never tested
    EXPECT_EQ(plot_scales(s.view(), c.L, c.P).n, c.n) << c.L << " " << c.kq << " " << c.P;
  }
}

TEST(HydrographPlot, AxisTopsAndBarCount) {
  // 35.2: e = 1, m = 10, trunc(3.52) + 1 = 4, so 40; 9.99: log10 < 1 gives e = 0, so 9 + 1 = 10;
  // 0.5 and smaller keep e = 0 and give 1.
  struct Case { double max, top; } cases[] = {{35.2, 40}, {0.5, 1}, {12.0, 20}, {100.0, 200}, {9.99, 10},
                                              {0.1, 1}, {0.05, 1}, {0.0, 1}};
  for (const Case& c : cases) EXPECT_EQ(axis_top(c.max), c.top) << c.max;

  Series s(5001);
  s.qdir[50] = 35.2f;
  s.ptot[10] = 12.0f;
  s.ptot[70] = 3.0f;  // beyond the plotting range: counted in Pmax, not as a bar
  s.pexc[4] = 2.0f;
  // kq = 50 gives n = 60; the last nonzero ptot at or below 60 is step 10; qaxis 40 gives sq = 600
  // / 40 = 15; paxis = 4 * axis_top(12) = 80 gives sp = 7.5.
  PlotScales sc = plot_scales(s.view(), 100, 0);
  EXPECT_EQ(sc.n, 60);
  EXPECT_EQ(sc.nb, 10);
  EXPECT_EQ(sc.qaxis, 40.0);
  EXPECT_EQ(sc.paxis, 80.0);
  EXPECT_FLOAT_EQ(sc.sx, 800.0f / 60);
  EXPECT_FLOAT_EQ(sc.sq, 15.0f);
  EXPECT_FLOAT_EQ(sc.sp, 7.5f);
  // Nothing at all to plot: one step, unit axes, finite scales.
  PlotScales empty = plot_scales(Series(3).view(), 2, 0);
  EXPECT_EQ(empty.n, 1);
  EXPECT_EQ(empty.nb, 0);
  EXPECT_TRUE(std::isfinite(empty.sx) && std::isfinite(empty.sq) && std::isfinite(empty.sp));
}

// Axis tops are whole numbers held in 64 bits: maxima from 10^10 on (a base flow of 2e31 once
// overflowed that conversion) stop before anything is drawn; those below are plotted.
TEST(HydrographPlot, MaximaBeyondTheAxesStop) {
  // Each case sets one series, chosen by member pointer, to the value at step 7.
  struct Case { std::vector<float> Series::*series; float value; const char* text; } cases[] = {
      {&Series::qbas, 2e31f, "The largest discharge to plot is 2E+31 m3/s"},
      {&Series::qtot, 1e10f, "The largest discharge to plot is 1E+10 m3/s"},
      {&Series::pexc, std::numeric_limits<float>::infinity(), "The largest rain to plot is out of the 32-bit reals"},
  };
  for (const Case& c : cases) {
    Series s(5001);
    (s.*c.series)[7] = c.value;
    try {
      plot_scales(s.view(), 100, 0);
      // Reached only when plot_scales returns without raising a Stop.
      ADD_FAILURE() << c.text;
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.kind, StopKind::Error);
      EXPECT_NE(stop.text.find(c.text), std::string::npos) << stop.text;
    }
  }
  Series s(5001);
  // Just below the limit: e = 9, m = 1e9, trunc(9.99) + 1 = 10, so the axis tops are 1e10 and
  // 4e10, and drawing still runs to its close.
  s.qbas[7] = 9.99e9f;
  s.ptot[3] = 9.99e9f;
  PlotScales sc = plot_scales(s.view(), 100, 0);
  EXPECT_EQ(sc.qaxis, 1e10);
  EXPECT_EQ(sc.paxis, 4e10);
  RecordingGraphics g;
  draw_hydrograph_plot(g, s.view(), sc, DrawOrder::SeriesBySeries);
  EXPECT_EQ(g.calls().back(), "close_unit(1,keep)");
}

TEST(HydrographPlot, DrawsFrameAxesBarsAndLines) {
  Series s(5001);
  // The last nonzero qdir is at step 59, so n = nint(70.8) = 71.
  for (int i = 1; i < 60; ++i) s.qdir[i] = 35.2f * std::sin(3.14159f * i / 60);
  for (int i = 0; i <= 72; ++i) s.qbas[i] = 1.0f;
  for (int i = 0; i <= 72; ++i) s.qtot[i] = s.qdir[i] + s.qbas[i];
  s.ptot[1] = 12.0f;
  s.ptot[2] = 6.0f;
  s.pexc[2] = 1.5f;
  PlotScales sc = plot_scales(s.view(), 100, 0);
  ASSERT_EQ(sc.n, 71);
  RecordingGraphics g;
  draw_hydrograph_plot(g, s.view(), sc, DrawOrder::SeriesBySeries);
  const std::vector<std::string>& c = g.calls();
  std::vector<std::string> head(c.begin(), c.begin() + 12);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "open_unit(1,TOVA Simulation results)", "set_unit_window_size(1,26,76)",
                      "set_window_config(1024,768,false)", "set_window_config(1024,768,true)", "clear_screen(1)",
                      "set_viewport(0,0,614,460)", "set_window_coords(1,0,0,1000,1000)", "flood_fill(400,300,15)",
                      "set_color(0)", "rectangle_world(2,100,900,900,300)", "init_fonts()",
                      "set_font(t'Arial'h12w8b)"}));
  EXPECT_EQ(c.back(), "close_unit(1,keep)");
  // Time axis: ticks every 6 steps up to 71 (12 grid lines), labels I3.2.
  auto at = [&](const std::string& call) { return std::find(c.begin(), c.end(), call) - c.begin(); };
  EXPECT_LT(at("out_text( 00)"), static_cast<long>(c.size()));
  // K = 6 * (1 + trunc(71 / 120 - 0.001)) = 6; tick 66 lies at 100 + 66 * 800 / 71 = 843.662, and
  // its label starts 10 to the left.
  EXPECT_EQ(c[at("out_text( 66)") - 1], "move_to_world(833.662,285)");
  EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const std::string& x) { return x.ends_with(",285)"); }), 12);
  EXPECT_EQ(c[at("out_text(Time steps)") - 1], "move_to_world(740,240)");
  // Discharge axis 0..40 by 4 with grid lines; rain axis 0..32 by 8, labels only.
  EXPECT_EQ(c[at("out_text( 40)") - 1], "move_to_world(60,910)");
  auto rain_label = std::find(c.begin() + at("out_text(Discharge (m3/s))"), c.end(), "out_text( 32)");
  EXPECT_EQ(*(rain_label - 1), "move_to_world(905,670)");
  EXPECT_EQ(c[at("out_text(Discharge (m3/s))") - 2], "set_text_rotation(900)");
  EXPECT_EQ(c[at("out_text(Discharge (m3/s))") + 1], "set_text_rotation(0)");
  EXPECT_EQ(c[at("out_text(Precipitation (mm))") - 2], "set_text_rotation(2700)");
  // Bars: 2 series x 4 offsets x 2 steps, hanging from 900.
  EXPECT_EQ(count_prefix(c, "rectangle_world(3,"), 16);
  EXPECT_EQ(count_prefix(c, "set_fill_mask(255)"), 1);
  // ptot(1) = 12 at offset (0,0): x from 100 to 100 + 800 / 71, bottom 900 - 12 * 7.5 = 810.
  EXPECT_NE(at("rectangle_world(3,100,900,111.268,810)"), static_cast<long>(c.size()));
  EXPECT_NE(at("rectangle_world(3,112.268,900,123.535,889.75)"), static_cast<long>(c.size()));  // Pexc(2), offset (1,1)
  // Lines: 3 series x 4 offsets, each a move and n segments; grid lines: 13 time + 11 discharge.
  EXPECT_EQ(count_prefix(c, "line_to_world("), 3 * 4 * 71 + 12 + 11);
  EXPECT_EQ(count_prefix(c, "move_to_world(100,315)"), 1);  // Qbas(1) = 1 at offset (0,0)
  // Colours: series by series (tova) against offset by offset (tova-plot).
  std::vector<std::string> colors;
  for (const std::string& call : c)
    if (call.rfind("set_color(", 0) == 0) colors.push_back(call.substr(10, call.size() - 11));
  // The frame's black, then one colour per series: rain 10, 12, then flow 9, 12, 2.
  EXPECT_EQ(colors, (std::vector<std::string>{"0", "10", "12", "9", "12", "2"}));
  RecordingGraphics g2;
  draw_hydrograph_plot(g2, s.view(), sc, DrawOrder::OffsetByOffset);
  long long plot_colors = count_prefix(g2.calls(), "set_color(");
  // The frame colour, then one set_color per series at each of the four offsets.
  EXPECT_EQ(plot_colors, 1 + 4 * 2 + 4 * 3);
  std::vector<std::string> sorted1 = c, sorted2 = g2.calls();
  sorted1.erase(std::remove_if(sorted1.begin(), sorted1.end(), [](auto& x) { return x.rfind("set_color", 0) == 0; }),
                sorted1.end());
  sorted2.erase(std::remove_if(sorted2.begin(), sorted2.end(), [](auto& x) { return x.rfind("set_color", 0) == 0; }),
                sorted2.end());
  std::sort(sorted1.begin(), sorted1.end());
  std::sort(sorted2.begin(), sorted2.end());
  EXPECT_EQ(sorted1, sorted2);  // the same drawing, in another order
}

// kq = 1000 gives n = 1200, so K = 6 * 10 = 60 is replaced by 24; labels from 1008 to 1200 need
// four digits and print as three asterisks, and 990 is not a multiple of 24.
TEST(HydrographPlot, LongRangesTickEveryTwentyFourStepsAndOverflowTheirLabels) {
  Series s(1300);
  s.qdir[1000] = 2.0f;
  PlotScales sc = plot_scales(s.view(), 1250, 0);
  EXPECT_EQ(sc.n, 1200);
  RecordingGraphics g;
  draw_hydrograph_plot(g, s.view(), sc, DrawOrder::SeriesBySeries);
  const std::vector<std::string>& c = g.calls();
  EXPECT_EQ(count_prefix(c, "out_text(***)"), 9);  // 1008 ... 1200
  EXPECT_EQ(count_prefix(c, "out_text(984)"), 1);
  EXPECT_EQ(count_prefix(c, "out_text(990)"), 0);
}

}  // namespace
}  // namespace hs::tova
