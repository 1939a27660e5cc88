// The histogram painted headless into an image and compared, pixel by pixel, with a fixed
// picture of its bars, frame and grid lines drawn from the coordinates worked out by hand,
// and, labels included, with fixed images of the whole picture at its own size and drawn
// again at twice the size. The pictures are saved in the build tree.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include "framework/fields.hpp"
#include "framework/gui/image_graphics.hpp"
#include "framework/gui/pixel_test_support.hpp"
#include "framework/gui/qt_text.hpp"
#include "utilities/class-frequency/frequency_output.hpp"

namespace hs::class_frequency {
namespace {

using hs::test::colour_at;

// The fixed picture: the same window, then bars and lines where they belong for percent
// counts 10, 0, 30, 60 (axis top 70, a line every 7 percent, 60 world units apart; bars 200
// units wide), and no text.
void draw_expected(ImageGraphics& g) {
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
  g.rectangle_world(3, 100, 300, 300, 300 + 10 * 600.0 / 70.0);
  g.rectangle_world(3, 300, 300, 500, 300);
  g.rectangle_world(3, 500, 300, 700, 300 + 30 * 600.0 / 70.0);
  g.rectangle_world(3, 700, 300, 900, 300 + 60 * 600.0 / 70.0);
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

  ImageGraphics expected;
  draw_expected(expected);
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

// The whole picture, labels included, at the window's own size and drawn again at twice that
// size, against fixed images made on the reference system (Debian 12, offscreen platform,
// the Liberation and DejaVu faces) and read by eye there: "Elevation (m)", "km²" with its
// raised two, and the boundary 880.0 set apart from 830.0. A picture that differs is saved
// in the build tree for a look.
TEST(HistogramPixels, LabelledPictureAtItsOwnAndTwiceItsSizeMatchesTheFixedImages) {
  std::vector<ClassStats> classes(4);
  const std::int64_t counts[4] = {2500, 8800, 6100, 1200};  // 25, 88, 61 and 12 km2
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

  const QRect picture(0, 0, 615, 461);  // the viewport: 0.6 of the 1024 by 768 window
  struct Shot {
    QImage image;
    const char* name;
  };
  const Shot shots[] = {{drawn.image().copy(picture), "histogram_km2.png"},
                        {drawn.redraw(2.0, picture), "histogram_km2_twice.png"}};
  EXPECT_EQ(shots[1].image.size(), QSize(1230, 922));
  for (const Shot& s : shots) {
    const std::string got = std::string(HS_BINARY_DIR) + "/" + s.name;
    EXPECT_TRUE(s.image.save(QString::fromStdString(got), "PNG")) << got;
    const QImage fixed(QString::fromStdString(std::string(HS_SOURCE_DIR) + "/utilities/class-frequency/testdata/" + s.name));
    EXPECT_TRUE(!fixed.isNull() &&
                fixed.convertToFormat(QImage::Format_RGB32) == s.image.convertToFormat(QImage::Format_RGB32))
        << s.name << " differs from the fixed image; this run's picture: " << got;
  }
}

}  // namespace
}  // namespace hs::class_frequency
