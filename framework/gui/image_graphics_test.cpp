#include "framework/gui/image_graphics.hpp"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>
#include <string_view>

#include <filesystem>

#include "framework/gui/gui_test_support.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/gui/text_cell_test_support.hpp"

namespace hs {
namespace {

QRgb colour(int index) { return palette_color(index).rgb(); }

// The plots' set-up: a configured window, the viewport over 60% of it, world 0..1000 with
// y upward, and the white flood fill from viewport pixel (400, 300).
void plot_setup(ImageGraphics& g) {
  g.open_unit(kGraphicsUnit, "Frequency Distribution");
  g.set_unit_window_size(kGraphicsUnit, 26, 76);
  WindowConfig c;
  c.title = "Output Plot" + std::string(69, ' ');
  if (!g.set_window_config(c)) g.set_window_config(c);
  g.clear_screen(1);
  const float f = 0.6f;
  WindowConfig now = g.get_window_config();
  g.set_viewport(0, 0, static_cast<int>(f * static_cast<float>(now.width)), static_cast<int>(f * static_cast<float>(now.height)));
  g.set_window_coords(true, 0, 0, 1000, 1000);
  g.flood_fill(400, 300, 15);
}

// The pixels of colour index inside rect.
int count(const QImage& img, QRect rect, int index) {
  int n = 0;
  rect = rect.intersected(img.rect());
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) n += img.pixel(x, y) == colour(index);
  return n;
}

QRect ink_box(const QImage& img, QRect rect, int index) {
  QRect box;
  rect = rect.intersected(img.rect());
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (img.pixel(x, y) == colour(index)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(ImageGraphics, WindowConfigTakesTheConsolesChoiceThenAcceptsIt) {
  ImageGraphics g;
  g.open_unit(1, "TOVA Simulation results");
  EXPECT_EQ(g.title(), "TOVA Simulation results");
  WindowConfig c;
  c.title = "Output Plot" + std::string(69, ' ');
  EXPECT_FALSE(g.set_window_config(c));  // adjusted and written back
  EXPECT_EQ(c.width, 1024);
  EXPECT_EQ(c.height, 768);
  EXPECT_EQ(c.colors, 16);
  EXPECT_EQ(c.text_cols, 1024 / 10);
  EXPECT_EQ(c.text_rows, 768 / 12);
  EXPECT_TRUE(g.set_window_config(c));  // the written-back request stands
  EXPECT_EQ(g.title(), "Output Plot");   // replaces the opening title
  WindowConfig now = g.get_window_config();
  EXPECT_EQ(now.width, 1024);
  EXPECT_EQ(now.height, 768);
  EXPECT_EQ(g.image().size(), QSize(1024, 768));

  WindowConfig small;
  small.width = 300, small.height = 200, small.text_cols = 30, small.text_rows = 16, small.colors = 16;
  EXPECT_TRUE(g.set_window_config(small));
  EXPECT_EQ(g.image().size(), QSize(300, 200));
}

TEST(ImageGraphics, PlotSetUpFillsTheViewportWhiteAndLeavesTheRestBlack) {
  ImageGraphics g;
  plot_setup(g);
  const QImage& img = g.image();
  // Viewport (0,0)-(614,460): the seed (400,300) lies inside it.
  EXPECT_EQ(count(img, QRect(QPoint(0, 0), QPoint(614, 460)), 15), 615 * 461);
  EXPECT_EQ(img.pixel(615, 100), colour(0));
  EXPECT_EQ(img.pixel(100, 461), colour(0));
  EXPECT_EQ(img.pixel(1023, 767), colour(0));
  // World coordinates: y upward over the viewport.
  EXPECT_EQ(g.world_to_pixel(0, 0), QPoint(0, 460));
  EXPECT_EQ(g.world_to_pixel(1000, 1000), QPoint(614, 0));
  EXPECT_EQ(g.world_to_pixel(500, 500), QPoint(307, 230));
}

TEST(ImageGraphics, RectanglesLinesAndFillMask) {
  ImageGraphics g;
  plot_setup(g);
  const QImage& img = g.image();

  g.set_fill_mask({255, 255, 255, 255, 255, 255, 255, 255});
  g.set_color(12);
  g.rectangle_world(3, 100, 100, 300, 200);
  const QPoint a = g.world_to_pixel(100, 100), b = g.world_to_pixel(300, 200);
  EXPECT_EQ(img.pixel(a), colour(12));
  EXPECT_EQ(img.pixel(b), colour(12));
  EXPECT_EQ(img.pixel(a.x(), b.y()), colour(12));
  EXPECT_EQ(img.pixel(g.world_to_pixel(200, 150)), colour(12));
  EXPECT_EQ(img.pixel(a.x() - 1, a.y()), colour(15));  // just outside each side
  EXPECT_EQ(img.pixel(a.x(), a.y() + 1), colour(15));
  EXPECT_EQ(img.pixel(b.x() + 1, b.y()), colour(15));
  EXPECT_EQ(img.pixel(b.x(), b.y() - 1), colour(15));
  const int filled = (b.x() - a.x() + 1) * (a.y() - b.y() + 1);
  EXPECT_EQ(count(img, QRect(QPoint(0, 0), QPoint(614, 460)), 12), filled);

  // Border only: the edge is green, the inside stays white.
  g.set_color(2);
  g.rectangle_world(2, 400, 100, 600, 300);
  const QPoint c = g.world_to_pixel(400, 100), d = g.world_to_pixel(600, 300);
  EXPECT_EQ(img.pixel(c), colour(2));
  EXPECT_EQ(img.pixel(d), colour(2));
  EXPECT_EQ(img.pixel((c.x() + d.x()) / 2, d.y()), colour(2));
  EXPECT_EQ(img.pixel(g.world_to_pixel(500, 200)), colour(15));

  // A flood fill up to that border stays inside it.
  g.set_color(9);
  QPoint inside = g.world_to_pixel(500, 200);
  g.flood_fill(inside.x(), inside.y(), 2);  // viewport origin is (0,0)
  EXPECT_EQ(img.pixel(inside), colour(9));
  EXPECT_EQ(img.pixel(c.x() + 1, c.y() - 1), colour(9));
  EXPECT_EQ(img.pixel(c.x() - 1, c.y()), colour(15));
  EXPECT_EQ(count(img, QRect(QPoint(0, 0), QPoint(614, 460)), 9), (d.x() - c.x() - 1) * (c.y() - d.y() - 1));

  // A line sets both end points.
  g.set_color(0);
  g.move_to_world(100, 900);
  g.line_to_world(900, 500);
  EXPECT_EQ(img.pixel(g.world_to_pixel(100, 900)), colour(0));
  EXPECT_EQ(img.pixel(g.world_to_pixel(900, 500)), colour(0));
  EXPECT_EQ(img.pixel(g.world_to_pixel(500, 700)), colour(0));
  // The next line starts where this one ended.
  g.line_to_world(900, 900);
  EXPECT_EQ(img.pixel(g.world_to_pixel(900, 700)), colour(0));

  // A patterned fill leaves the mask's 0 bits alone, and ends.
  g.set_fill_mask({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
  g.set_color(10);
  g.rectangle_world(3, 700, 100, 800, 200);
  const QPoint e = g.world_to_pixel(700, 200);
  const int x0 = (e.x() + 8) & ~7, y0 = (e.y() + 8) & ~7;
  EXPECT_EQ(img.pixel(x0, y0), colour(10));
  EXPECT_EQ(img.pixel(x0 + 1, y0), colour(15));
  EXPECT_EQ(img.pixel(x0 + 1, y0 + 1), colour(10));
  g.flood_fill(g.world_to_pixel(200, 600).x(), g.world_to_pixel(200, 600).y(), 0);
}

TEST(ImageGraphics, FloodFillFromABorderPixelOrOutsideTheViewportDoesNothing) {
  ImageGraphics g;
  plot_setup(g);
  QImage before = g.image().copy();
  g.set_color(12);
  g.flood_fill(700, 100, 15);  // outside the viewport
  g.flood_fill(10, 10, 15);    // on the border colour itself
  EXPECT_EQ(g.image(), before);
}

TEST(ImageGraphics, DrawingIsClippedToTheViewport) {
  ImageGraphics g;
  plot_setup(g);
  g.set_color(12);
  g.move_to_world(0, 500);
  g.line_to_world(2000, 500);  // runs past the right edge of the viewport
  g.rectangle_world(3, 900, -100, 1100, 100);
  const int y = g.world_to_pixel(0, 500).y();
  EXPECT_EQ(g.image().pixel(614, y), colour(12));
  EXPECT_EQ(count(g.image(), QRect(615, 0, 409, 768), 12), 0);
  EXPECT_EQ(count(g.image(), QRect(0, 461, 1024, 307), 12), 0);
}

TEST(ImageGraphics, FontDescriptors) {
  ImageGraphics g;
  EXPECT_GT(g.init_fonts(), 0);
  EXPECT_EQ(g.set_font("t'Arial'h12w8b"), 0);
  EXPECT_TRUE(g.font().bold());
  const QString family = g.font().family();
  EXPECT_TRUE(family == "Arial" || family == "Liberation Sans" || family == "DejaVu Sans") << family.toStdString();
  EXPECT_EQ(g.set_font("t'Arial'h12w8"), 0);
  EXPECT_FALSE(g.font().bold());
  for (const char* bad : {"t'Arial", "t'Arial'hx", "zz"}) EXPECT_EQ(g.set_font(bad), -1) << bad;

  // The largest em whose line height (as the face draws it) fits the cell.
  for (const char* d : {"t'Arial'h8w4b", "t'Arial'h12w8b", "t'Arial'h20"}) {
    SCOPED_TRACE(d);
    const int cell = std::string_view(d).find("h8") != std::string_view::npos ? 8 : std::string_view(d).find("h12") != std::string_view::npos ? 12 : 20;
    QFont f = *font_from_descriptor(d);
    EXPECT_LE(std::floor(QFontMetricsF(f).height()), cell);
    EXPECT_GE(QFontMetrics(f).height(), cell - 1);
    f.setPixelSize(f.pixelSize() + 1);
    EXPECT_GT(std::floor(QFontMetricsF(f).height()), cell);
  }
  // Widened to the width asked for, never squeezed below the face's own.
  const int own = QFontMetrics(*font_from_descriptor("t'Arial'h12")).averageCharWidth();
  EXPECT_EQ(QFontMetrics(*font_from_descriptor("t'Arial'h12w2")).averageCharWidth(), own);
  EXPECT_GE(QFontMetrics(*font_from_descriptor("t'Arial'h12w14")).averageCharWidth(), 13);
}

// Text at the current point as its upper-left corner, turned by the rotation.
TEST(ImageGraphics, TextPlacementAndRotation) {
  ImageGraphics g;
  plot_setup(g);
  ASSERT_EQ(g.set_font("t'Arial'h12w8b"), 0);
  g.set_color(0);
  const QString text = "HYDRO";
  const int h = QFontMetrics(g.font()).height();
  const int len = QFontMetrics(g.font()).horizontalAdvance(text);
  ASSERT_GT(len, 20);

  struct Case {
    int rotation;
    double wx, wy;
    QRect expected;  // relative to the current point
  };
  const Case cases[] = {
      {0, 100, 900, QRect(0, 0, len, h)},
      {900, 300, 400, QRect(0, -len, h, len)},     // upward: glyphs to the right of the point
      {2700, 500, 700, QRect(-h, 0, h, len)},     // downward: glyphs to the left
  };
  for (const Case& c : cases) {
    g.set_text_rotation(c.rotation);
    g.move_to_world(c.wx, c.wy);
    const QPoint p = g.world_to_pixel(c.wx, c.wy);
    g.out_text(text.toStdString());
    const QRect allowed = c.expected.translated(p).adjusted(-1, -1, 1, 1);
    const QRect ink = ink_box(g.image(), allowed.adjusted(-40, -40, 40, 40), 0);
    ASSERT_FALSE(ink.isNull()) << c.rotation;
    EXPECT_TRUE(allowed.contains(ink)) << "rotation " << c.rotation << ": ink at " << ink.x() << "," << ink.y() << " "
                                       << ink.width() << "x" << ink.height();
    // The ink covers most of the text's run.
    const int run = c.rotation == 0 ? ink.width() : ink.height();
    EXPECT_GT(run, len * 3 / 4) << c.rotation;
  }
}

// A picture drawn again at twice its size is the drawing done afresh, not its pixels
// enlarged: the replay of the recorded calls equals the same calls made at that scale; every
// point keeps its colour in proportion; lines are two pixels wide; text is painted twice as
// high from the glyphs' outlines, so its edges fall on single pixels, not on the 2 by 2
// blocks of an enlarged picture.
TEST(ImageGraphics, RedrawnAtTwiceTheSizeIsDrawnAfreshInProportion) {
  ImageGraphics g;
  test::draw_sample_plot(g);
  const QRect picture(0, 0, 615, 461);
  const QImage big = g.redraw(2.0, picture);
  ASSERT_EQ(big.size(), QSize(1230, 922));
  ImageGraphics direct(2.0);
  test::draw_sample_plot(direct);
  EXPECT_TRUE(big == direct.image().copy(0, 0, 1230, 922));

  const QImage& small = g.image();
  for (const QPointF w : {QPointF(0, 0), QPointF(990, 990), QPointF(220, 200), QPointF(505, 500), QPointF(850, 200),
                          QPointF(150, 400), QPointF(600, 150)}) {
    EXPECT_EQ(small.pixel(g.world_to_pixel(w.x(), w.y())), big.pixel(direct.world_to_pixel(w.x(), w.y())))
        << w.x() << "," << w.y();
  }
  // The axis at world y 150, crossed where no bar stands: one pixel thick, then two.
  auto thickness = [](const QImage& img, QPoint at) {
    int n = 0;
    for (int y = at.y() - 6; y <= at.y() + 6; ++y) n += img.pixel(at.x(), y) == colour(0);
    return n;
  };
  EXPECT_EQ(thickness(small, g.world_to_pixel(940, 150)), 1);
  EXPECT_EQ(thickness(big, direct.world_to_pixel(940, 150)), 2);

  // The title "Class value (km²)" under the axis: twice as high, and drawn at that size.
  auto dark_box = [](const QImage& img, QRect r) {
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (QColor(img.pixel(x, y)).lightness() < 160) box |= QRect(x, y, 1, 1);
    return box;
  };
  const QPoint t1 = g.world_to_pixel(370, 110), t2 = g.world_to_pixel(760, 40);
  const QRect small_text = dark_box(small, QRect(t1, t2));
  const QRect big_text = dark_box(big, QRect(t1 * 2, t2 * 2));
  ASSERT_FALSE(small_text.isEmpty());
  EXPECT_NEAR(double(big_text.height()) / small_text.height(), 2.0, 0.35);
  EXPECT_NEAR(double(big_text.width()) / small_text.width(), 2.0, 0.35);
  int inked = 0, split = 0;
  for (int y = big_text.top() & ~1; y < big_text.bottom(); y += 2)
    for (int x = big_text.left() & ~1; x < big_text.right(); x += 2) {
      const QRgb a = big.pixel(x, y);
      const bool uniform = a == big.pixel(x + 1, y) && a == big.pixel(x, y + 1) && a == big.pixel(x + 1, y + 1);
      inked += QColor(a).lightness() < 160;
      split += !uniform;
    }
  EXPECT_GT(split, inked / 3) << "the text looks like enlarged pixels";
}

// A picture drawn again at another scale, as a resized or maximised window shows it, scales
// its texts by the factor its drawing grows: each text as far from the frame's corner and as
// large as at the picture's own size times that factor, in both faces of the plots and at
// each rotation they use; the labels beside the frame keep their distance to it, and no text
// paints outside its cell.
TEST(ImageGraphics, TextsGrowByTheFactorOfTheDrawing) {
  struct Text {
    const char* font;
    int rotation;
    double x, y;
    const char* text;
  };
  const Text texts[] = {
      {"t'Arial'h8w4b", 0, 60, 915, "  90.00 "},  // a value label beside the frame
      {"t'Arial'h8w4b", 0, 80, 285, "  240.0 "},  // class boundaries a step apart
      {"t'Arial'h8w4b", 0, 120, 285, "  280.0 "},
      {"t'Arial'h8w4b", 0, 20, 915, "     km\xB2"},
      {"t'Arial'h12w8b", 0, 90, 285, " 00"},
      {"t'Arial'h12w8b", 0, 60, 610, "630"},
      {"t'Arial'h12w8b", 900, 36, 600, "Discharge (m3/s)"},
      {"t'Arial'h12w8b", 2700, 940, 720, "Precipitation (mm)"},
  };
  ImageGraphics own;
  plot_setup(own);
  own.set_color(0);
  own.rectangle_world(2, 100, 900, 900, 300);
  own.move_to_world(100, 600);
  own.line_to_world(900, 600);
  for (const Text& t : texts) {
    ASSERT_EQ(own.set_font(t.font), 0);
    own.set_text_rotation(t.rotation);
    own.move_to_world(t.x, t.y);
    own.out_text(t.text);
  }
  ASSERT_EQ(own.texts().size(), std::size(texts));
  // At its own size each text stands at its point, its cell the height of its font's line.
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(own.texts()[i].corner.toPoint(), own.world_to_pixel(texts[i].x, texts[i].y)) << texts[i].text;
    const int line = QFontMetrics(*font_from_descriptor(texts[i].font)).height();
    const QSizeF cell = own.texts()[i].cell.size();
    EXPECT_EQ(texts[i].rotation == 0 ? cell.height() : cell.width(), line) << texts[i].text;
  }
  for (const std::string& f : test::text_ink_faults(own)) ADD_FAILURE() << "own size: " << f;
  // The scales of the plot window on screens of 1280 x 800 and 1600 x 1000 maximised, twice
  // the size, and a window made smaller.
  for (double scale : {1.456, 1.863, 2.0, 0.8}) {
    SCOPED_TRACE(scale);
    ImageGraphics again(scale);
    own.replay_into(again);
    for (const std::string& f : test::label_scale_faults(own, again)) ADD_FAILURE() << f;
    for (const std::string& f : test::text_ink_faults(own, scale)) ADD_FAILURE() << f;
  }
}

TEST(ImageGraphics, SavesPng) {
  test::TempDir dir;
  ImageGraphics g;
  plot_setup(g);
  const std::string path = dir.path("plot.png");
  ASSERT_TRUE(g.save_png(path));
  QImage back(QString::fromStdString(path));
  EXPECT_EQ(back.size(), QSize(1024, 768));
  EXPECT_EQ(back.pixel(400, 300), colour(15));
}

TEST(QtText, FilterListAndSuffix) {
  const QStringList f = qt_name_filters("Command File              (*.mov)|*.mov|Tutti i File (*.*)|*.*||");
  ASSERT_EQ(f.size(), 2);
  EXPECT_EQ(f[0].toStdString(), "Command File              (*.mov)");
  EXPECT_EQ(f[1].toStdString(), "Tutti i File (*.*)");
  // A caption without its pattern gets it added, so that the dialog filters by it.
  EXPECT_EQ(qt_name_filters("Grids|*.grd||").front().toStdString(), "Grids (*.grd)");
  EXPECT_EQ(default_suffix("*.mov"), "mov");
  EXPECT_EQ(default_suffix("*.pit.qzk"), "pit.qzk");
  EXPECT_EQ(default_suffix("*.*"), "");
  EXPECT_EQ(display_qstring("km\xB2"), QString::fromUtf8("km\xC2\xB2"));
}

}  // namespace
}  // namespace hs
