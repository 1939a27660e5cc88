// The hydrograph plot of a tova run painted into an image: frame, rain bars and discharge
// lines where the plot puts them, in their colours. The picture is saved as
// tova_plot.png in the build tree.
#include <gtest/gtest.h>


#include <algorithm>

#include "framework/fields.hpp"
#include "framework/gui/image_graphics.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/scripted_console.hpp"
#include "framework/gui/pixel_test_support.hpp"
#include "framework/gui/text_cell_test_support.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/hydrograph_plot.hpp"
#include "simulation/tova/tova_program.hpp"

namespace hs::tova {
namespace {

using hs::test::colour_at;
using hs::test::PaintingConsole;

// How many pixels of the colour lie in the column x between rows y1 and y2.
int in_column(const QImage& img, int x, int y1, int y2, int index) {
  int n = 0;
  for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) n += colour_at(img, {x, y}) == index;
  return n;
}

TEST(HydrographPlotPixels, FrameBarsAndLinesOfATovaRun) {
  const hs::testing::TempDir tmp;
  auto path = [&](const char* n) { return tmp.path(n); };
  // A 20 x 20 basin of 25 m cells draining to its south-west corner, a 3-hour triangular
  // storm, 20-minute output steps and a base flow.
  const int side = 20;
  std::vector<float> cn(side * side), rt(side * side);
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      cn[r * side + c] = 70.0f + float((r * 7 + c * 3) % 25);
      rt[r * side + c] = 25.0f * float(side - 1 - r + c) / 0.3f / 3600.0f;
    }
  hs::testing::write_text(path("b.hdr"), "ncols 20\nnrows 20\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n");
  write_grid(path("cn.grd"), cn);
  write_grid(path("rt.grd"), rt);
  auto line = [](const char* label, const std::string& v) { return pad(label, 29) + ":" + v + "\n"; };
  hs::testing::write_text(path("run.tvo"), line("Header", path("b.hdr")) + line("Routing", path("rt.grd")) +
                                              line("Curve", path("cn.grd")) + line("Precipitation", "") +
                                              line("Simulation", path("run.sim")) + line("Max", "") +
                                              line("AMC", "2.5") + line("Qinit", "0.2") + line("Recession", "30") +
                                              line("Duration", "3") + line("a", "40") + line("n", "0.3") +
                                              line("Shape", "3") + line("Input", "15") + line("Output", "20"));
  PaintingConsole con({path("run.tvo")});
  TovaRun run;
  ASSERT_EQ(run_shell(make_tova_program(run), con), 0) << con.stopped->text;
  const QImage& img = con.image.image();
  ASSERT_TRUE(con.image.save_png(std::string(HS_BINARY_DIR) + "/tova_plot.png"));

  const SimulationResult& r = run.result;
  HydrographSeries s{r.Qtot, r.Qdir, r.Qbas, r.Ptot, r.Pexc};
  const PlotScales sc = plot_scales(s, r.total_cycles, 0);
  ASSERT_GE(sc.nb, 5);
  auto px = [&](double x, double y) { return con.image.world_to_pixel(x, y); };

  // Frame: black edges (the bars hang over the top edge near its start, the lines may
  // touch the others), white inside where nothing is drawn and just outside; black beyond
  // the viewport.
  const int top = px(500, 900).y(), bottom = px(500, 300).y();
  const int left = px(100, 600).x(), right = px(900, 600).x();
  const int bars_end = px(100 + sc.nb * sc.sx + 2, 900).x();
  for (int x = bars_end + 1; x <= right; ++x) EXPECT_EQ(colour_at(img, {x, top}), 0) << x;
  EXPECT_GE(in_column(img, left, top, bottom, 0), (bottom - top) * 9 / 10);
  EXPECT_GE(in_column(img, right, top, bottom, 0), (bottom - top) * 9 / 10);
  EXPECT_EQ(colour_at(img, px(97, 600)), 15);
  EXPECT_EQ(colour_at(img, px(990, 100)), 15);
  EXPECT_EQ(colour_at(img, {right + 200, bottom + 200}), 0);

  // Bars: total rain in light green hangs from the top of the frame, the excess in light red
  // over it; their lengths follow the values.
  for (long long i = 1; i <= sc.nb; ++i) {
    double x = 100 + (i - 0.5) * sc.sx;
    double total = sc.sp * r.Ptot[i], excess = sc.sp * r.Pexc[i];
    if (total - excess > 4) {
      EXPECT_EQ(colour_at(img, px(x, 900 - (excess + total) / 2)), 10) << i;
    }
    if (excess > 4) {
      EXPECT_EQ(colour_at(img, px(x, 900 - excess / 2)), 12) << i;
    }
    EXPECT_EQ(colour_at(img, px(x, 900 - total - 6)), 15) << i;  // below the bar: white
  }

  // Lines: total discharge (green) on top, at the height of its value at the end of each step.
  int hits = 0, tried = 0;
  for (long long i = 2; i <= sc.n; i += 3) {
    QPoint p = px(100 + i * sc.sx, 300 + sc.sq * r.Qtot[i]);
    ++tried;
    hits += in_column(img, p.x(), p.y() - 2, p.y() + 2, 2) > 0;
  }
  EXPECT_GE(hits, tried - 1);
  // The base flow (light blue) shows where it lies below the total.
  QPoint base = px(100 + sc.n * sc.sx - 2, 300 + sc.sq * r.Qbas[sc.n]);
  EXPECT_GT(in_column(img, base.x(), base.y() - 3, base.y() + 3, 9) + in_column(img, base.x(), base.y() - 3, base.y() + 3, 2),
            0);
}

// The rain axis title, turned downward beside the rain labels, never covers one of them,
// however wide the labels grow, and stays inside the picture.
TEST(HydrographPlotPixels, RainTitleClearsTheRainLabels) {
  for (float rain : {3.0f, 12.0f, 120.0f, 900.0f}) {
    SCOPED_TRACE(rain);
    std::vector<float> q(60, 0.0f), p(60, 0.0f);
    for (int i = 1; i < 40; ++i) q[i] = 5.0f + static_cast<float>(i);
    for (int i = 1; i < 8; ++i) p[i] = rain * static_cast<float>(i) / 7.0f;
    const HydrographSeries s{q, q, q, p, p};
    ImageGraphics g;
    draw_hydrograph_plot(g, s, plot_scales(s, 59, 0), DrawOrder::OffsetByOffset);
    const auto& texts = g.texts();
    const auto title = std::find_if(texts.begin(), texts.end(), [](auto& t) { return t.text == "Precipitation (mm)"; });
    ASSERT_NE(title, texts.end());
    EXPECT_EQ(title->rotation, 2700);
    const QRect title_cell = title->cell.toAlignedRect();
    const QRect picture(0, 0, int(0.6f * float(g.image().width())) + 1, int(0.6f * float(g.image().height())) + 1);
    EXPECT_TRUE(picture.contains(title_cell)) << title_cell.x() << "+" << title_cell.width();
    int labels = 0;
    const int rain_labels_x = g.world_to_pixel(905, 0).x();
    for (const auto& t : texts) {
      if (t.corner.x() != rain_labels_x || t.rotation != 0) continue;
      ++labels;
      const QRect cell = t.cell.toAlignedRect();
      EXPECT_FALSE(cell.intersects(title_cell)) << "label '" << t.text << "' at " << cell.x() << ".." << cell.right()
                                                << ", title from " << title_cell.x();
    }
    EXPECT_GE(labels, 4);
  }
}

// The plot drawn again as its window shows it maximised on screens of 1280 x 800 and
// 1600 x 1000: every label, axis title and tick, as tova and as tova-plot draw them, grows by
// the factor of the drawing and keeps its place beside the frame and the grid lines, and
// paints only inside its cell.
TEST(HydrographPlotPixels, TextsGrowWithTheDrawingWhenTheWindowGrows) {
  std::vector<float> q(130, 0.0f), p(130, 0.0f);
  for (int i = 1; i < 100; ++i) q[i] = 600.0f * static_cast<float>(i) / 100.0f;
  for (int i = 1; i < 30; ++i) p[i] = 9.0f * static_cast<float>(30 - i) / 30.0f;
  const HydrographSeries s{q, q, q, p, p};
  for (DrawOrder order : {DrawOrder::SeriesBySeries, DrawOrder::OffsetByOffset}) {
    ImageGraphics g;
    draw_hydrograph_plot(g, s, plot_scales(s, 129, 0), order);
    ASSERT_GT(g.texts().size(), 20u);
    for (double scale : {1.456, 1.863}) {
      SCOPED_TRACE(scale);
      ImageGraphics again(scale);
      g.replay_into(again);
      for (const std::string& f : hs::test::label_scale_faults(g, again)) ADD_FAILURE() << f;
      for (const std::string& f : hs::test::text_ink_faults(g, scale)) ADD_FAILURE() << f;
    }
  }
}

}  // namespace
}  // namespace hs::tova
