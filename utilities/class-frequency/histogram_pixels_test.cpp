// The histogram painted headless into an image and compared, pixel by pixel, with a fixed
// picture of its bars, frame and grid lines drawn from the coordinates worked out by hand;
// its labels checked from the recorded drawing (where each stands, how large it is, that it
// paints only there), at its own size and drawn again at the sizes a larger window shows.
// Smoothed text is never compared pixel by pixel: its grey levels belong to the font system.
// The pictures are saved in the build tree.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/fields.hpp"
#include "framework/gui/image_graphics.hpp"
#include "framework/gui/pixel_test_support.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/gui/text_cell_test_support.hpp"
#include "utilities/class-frequency/frequency_output.hpp"

namespace hs::class_frequency {
namespace {

using hs::test::colour_at;

// The fixed picture: the same window, then four bars 200 world units wide rising to the
// given heights, the five class boundaries and eleven value lines 60 world units apart,
// and no text.
void draw_expected(ImageGraphics& g, const double (&bar_tops)[4]) {
  g.open_unit(1, "Frequency Distribution");
  WindowConfig cfg;
  cfg.title = "Output Plot";
  if (!g.set_window_config(cfg)) g.set_window_config(cfg);
  cfg = g.get_window_config();
  g.clear_screen(1);
  g.set_viewport(0, 0, int(0.6f * float(cfg.width)), int(0.6f * float(cfg.height)));
  g.set_window_coords(true, 0, 0, 1000, 1000);
  g.flood_fill(400, 300, 15);
  g.set_color(0);
  g.rectangle_world(2, 100, 900, 900, 300);
  g.set_color(12);
  for (int i = 0; i < 4; ++i) g.rectangle_world(3, 100 + 200 * i, 300, 300 + 200 * i, bar_tops[i]);
  g.set_color(0);
  for (double x : {100, 300, 500, 700, 900}) {
    g.move_to_world(x, 300);
    g.line_to_world(x, 900);
  }
  for (int k = 0; k <= 10; ++k) {
    g.move_to_world(100, 300 + 60.0 * k);
    g.line_to_world(900, 300 + 60.0 * k);
  }
}

TEST(HistogramPixels, BarsFrameAndGridLinesMatchTheFixedPicture) {
  std::vector<ClassStats> classes(4);
  const std::int64_t counts[4] = {10, 0, 30, 60};
  for (int i = 0; i < 4; ++i) classes[i].count = counts[i];
  HistogramData h;
  h.classes = classes;
  h.total = 100;
  h.cellsize = 30.0f;
  h.class_minimum = 200.0f;
  h.class_interval = 25.0f;
  h.percent_scale = true;
  h.legend = "Elevation (m)";
  ImageGraphics drawn;
  draw_frequency_histogram(drawn, h);
  ASSERT_TRUE(drawn.save_png(std::string(HS_BINARY_DIR) + "/class_frequency_histogram.png"));
  EXPECT_EQ(drawn.title(), "Output Plot");

  // Percent counts 10, 0, 30, 60: axis top 70, a line every 7 percent.
  ImageGraphics expected;
  draw_expected(expected, {300 + 10 * 600.0 / 70.0, 300, 300 + 30 * 600.0 / 70.0, 300 + 60 * 600.0 / 70.0});
  const QImage& a = drawn.image();
  const QImage& b = expected.image();
  ASSERT_EQ(a.size(), b.size());

  // Inside and on the frame, clear of the labels (which lie left of x = 112 and below y = 300).
  const QPoint tl = drawn.world_to_pixel(130, 905), br = drawn.world_to_pixel(905, 296);
  int differing = 0;
  for (int y = tl.y(); y <= br.y(); ++y)
    for (int x = tl.x(); x <= br.x(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  EXPECT_EQ(differing, 0);

  // And what the picture shows: red bars, white above them, black outside the viewport.
  auto at = [&](double x, double y) { return colour_at(a, drawn.world_to_pixel(x, y)); };
  EXPECT_EQ(at(200, 340), 12);
  EXPECT_EQ(at(200, 440), 15);
  EXPECT_EQ(at(400, 330), 15);  // the empty class
  EXPECT_EQ(at(800, 800), 12);
  EXPECT_EQ(at(800, 850), 15);
  EXPECT_EQ(at(990, 990), 15);
  EXPECT_EQ(colour_at(a, QPoint(a.width() - 5, a.height() - 5)), 0);
  // Labels are drawn in black (smoothed to greys at their edges) below the frame.
  int dark_below = 0;
  const QPoint l1 = drawn.world_to_pixel(60, 284), l2 = drawn.world_to_pixel(950, 240);
  for (int y = l1.y(); y <= l2.y(); ++y)
    for (int x = l1.x(); x <= l2.x(); ++x) dark_below += QColor(a.pixel(x, y)).lightness() < 128;
  EXPECT_GT(dark_below, 150);
}

// The whole picture, labels included, at its own size and drawn again as the plot window
// shows it maximised on screens of 1280 x 800 and 1600 x 1000, and at twice its size:
// - every pixel outside the texts' cells (widened by a pixel of the scale, for the smoothed
//   edges) is that of the fixed picture of bars, frame and grid lines at that scale;
// - every text paints inside its cell, and leaves ink there;
// - each label stands where the histogram puts it (boundaries at x - 20, 285; the legend at
//   780, 264; the values at 60, y + 15; the unit at 20 beside the top value), its cell the
//   height of the h8 font's line, and grows by the factor of the drawing, so that the value
//   labels keep their distance to the frame and the boundary labels to one another.
TEST(HistogramPixels, LabelsStandAndGrowWithTheDrawingAtEveryScale) {
  std::vector<ClassStats> classes(4);
  const std::int64_t counts[4] = {2500, 8800, 6100, 1200};  // 25, 88, 61 and 12 km2: axis top 90
  for (int i = 0; i < 4; ++i) classes[i].count = counts[i];
  HistogramData h;
  h.classes = classes;
  h.total = 18600;
  h.cellsize = 100.0f;
  h.class_minimum = 800.0f;
  h.class_interval = 40.0f;
  h.legend = "Elevation (m)";
  ImageGraphics drawn;
  draw_frequency_histogram(drawn, h);

  // The labels as drawn, and where they belong in world units.
  std::vector<QPointF> anchors;
  for (int i = 0; i <= 4; ++i) anchors.emplace_back(100 + 200 * i - 20, 285);
  anchors.emplace_back(780, 264);
  for (int k = 0; k <= 10; ++k) anchors.emplace_back(60, 300 + 60 * k + 15);
  anchors.emplace_back(20, 915);
  const std::vector<std::string> texts = {"  800.0 ", "  840.0 ", "  880.0 ", "  920.0 ", "  960.0 ",
                                          pad("Elevation (m)", 40), "  0.000 ", "  9.000 ", "  18.00 ",
                                          "  27.00 ", "  36.00 ", "  45.00 ", "  54.00 ", "  63.00 ",
                                          "  72.00 ", "  81.00 ", "  90.00 ", "     km\xB2"};
  ASSERT_EQ(drawn.texts().size(), texts.size());
  const int line = QFontMetrics(*font_from_descriptor("t'Arial'h8w4b")).height();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const ImageGraphics::DrawnText& t = drawn.texts()[i];
    EXPECT_EQ(t.text, texts[i]);
    EXPECT_EQ(t.corner.toPoint(), drawn.world_to_pixel(anchors[i].x(), anchors[i].y())) << texts[i];
    EXPECT_EQ(t.rotation, 0) << texts[i];
    EXPECT_EQ(t.cell.height(), line) << texts[i];
  }

  const double bar_tops[4] = {300 + 25 * 600.0 / 90.0, 300 + 88 * 600.0 / 90.0, 300 + 61 * 600.0 / 90.0,
                              300 + 12 * 600.0 / 90.0};
  for (double scale : {1.0, 1.456, 1.863, 2.0}) {
    SCOPED_TRACE(scale);
    ImageGraphics again(scale);
    drawn.replay_into(again);
    ImageGraphics expected(scale);
    draw_expected(expected, bar_tops);
    const QImage& a = again.image();
    const QImage& b = expected.image();
    ASSERT_EQ(a.size(), b.size());
    const double margin = std::ceil(scale);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        if (a.pixel(x, y) == b.pixel(x, y)) continue;
        bool in_text = false;
        for (const auto& t : again.texts())
          in_text = in_text || t.cell.adjusted(-margin, -margin, margin, margin).contains(QPointF(x + 0.5, y + 0.5));
        differing += !in_text;
      }
    EXPECT_EQ(differing, 0) << "pixels of bars, frame or grid lines out of place";
    for (const std::string& f : hs::test::text_ink_faults(drawn, scale)) ADD_FAILURE() << f;
    for (const std::string& f : hs::test::label_scale_faults(drawn, again)) ADD_FAILURE() << f;
    const std::string name = "histogram_km2_" + std::to_string(static_cast<int>(std::lround(scale * 1000))) + ".png";
    EXPECT_TRUE(a.copy(again.scaled(QRect(0, 0, 615, 461))).save(QString::fromStdString(std::string(HS_BINARY_DIR) + "/" + name), "PNG"));
  }
}

}  // namespace
}  // namespace hs::class_frequency
