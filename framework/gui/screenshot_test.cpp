// Screenshots for a reviewer: the frame with both text windows and a graphics window, the
// sample parameter dialog, and the two together, saved as PNG files in the build tree.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPainter>
#include <QPixmap>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "framework/gui/gui_test_support.hpp"
#include "framework/gui/image_graphics.hpp"

namespace hs {
namespace {

// A small bar chart in the manner of the suite's histogram: white plot area, axes, bars,
// labels, a rotated axis title.
void draw_sample_plot(Graphics& g) {
  g.open_unit(kGraphicsUnit, "Frequency Distribution");
  g.set_unit_window_size(kGraphicsUnit, 26, 76);
  WindowConfig c;
  c.title = "Output Plot" + std::string(69, ' ');
  if (!g.set_window_config(c)) g.set_window_config(c);
  c = g.get_window_config();
  g.clear_screen(1);
  g.set_viewport(0, 0, static_cast<int>(0.6f * static_cast<float>(c.width)), static_cast<int>(0.6f * static_cast<float>(c.height)));
  g.set_window_coords(true, 0, 0, 1000, 1000);
  g.flood_fill(400, 300, 15);
  g.init_fonts();
  g.set_fill_mask({255, 255, 255, 255, 255, 255, 255, 255});
  g.set_color(0);
  g.move_to_world(150, 150);
  g.line_to_world(950, 150);
  g.move_to_world(150, 150);
  g.line_to_world(150, 950);
  const int heights[] = {120, 340, 620, 780, 540, 300, 160, 60};
  for (int i = 0; i < 8; ++i) {
    const double x = 180 + i * 95;
    g.set_color(i % 2 ? 9 : 10);
    g.rectangle_world(3, x, 150, x + 80, 150 + heights[i]);
    g.set_color(0);
    g.rectangle_world(2, x, 150, x + 80, 150 + heights[i]);
  }
  g.set_color(12);
  g.move_to_world(150, 600);
  g.line_to_world(950, 600);
  g.set_font("t'Arial'h12w8b");
  g.set_color(0);
  g.set_text_rotation(0);
  g.move_to_world(380, 100);
  g.out_text("Class value (km\xB2)");
  g.move_to_world(300, 990);
  g.out_text("Frequency Distribution");
  g.set_font("t'Arial'h8w4b");
  g.set_text_rotation(900);
  g.move_to_world(50, 400);
  g.out_text("Cells (%)");
  g.set_text_rotation(0);
  g.close_unit(kGraphicsUnit, "keep");
}

using Screenshots = test::ConsoleFixture;

TEST_F(Screenshots, FrameTextWindowsDialogAndGraphics) {
  namespace fs = std::filesystem;
  const fs::path dir = HS_GUI_SHOT_DIR;
  fs::create_directories(dir);
  std::atomic<bool> drawn{false};
  start([&](Console& c) {
    c.open_text_window(kMainWindow, "SINKFILLER - Pit removal");
    c.set_background_color(15);
    c.set_text_color(0);
    c.clear_window(kMainWindow);
    c.open_text_window(kParameterWindow, "Parameter Definition");
    c.set_background_color(15);
    c.set_text_color(0);
    c.clear_window(kParameterWindow);
    c.write_line(kParameterWindow, " DEM header file              _/data/jacksboro_90m.hdr");
    c.write_line(kParameterWindow, " ncols                        _       345");
    c.write_line(kParameterWindow, " nrows                        _       363");
    c.write_line(kParameterWindow, " cellsize                     _     90.00");
    c.write_line(kParameterWindow, " Threshold area (km\xB2)        _      1.00");
    c.write_line(kMainWindow, " execution begins at 12:00:00");
    c.write_line(kMainWindow, "          0 rows of   363 read");
    for (int r = 1; r <= 363; ++r) c.write_line(kMainWindow, "+" + std::string(10 - std::to_string(r).size(), ' ') + std::to_string(r));
    c.write_line(kMainWindow, "          0 passes, pits left:      0");
    for (int r = 1; r <= 12; ++r) c.write_line(kMainWindow, "+" + std::string(10 - std::to_string(r).size(), ' ') + std::to_string(r));
    c.write_line(kMainWindow, " Basin area        25.314 km\xB2");
    c.write_line(kMainWindow, " execution  ends  at 12:00:03");
    c.write_line(kMainWindow, " execution  time  is  0 h  0 m  2.75 s");
    draw_sample_plot(c.graphics());
    drawn = true;
    auto d = c.dialog_init(&test::sample_dialog());
    d->set_text(test::ids::kHeaderEdit, "/data/jacksboro_90m.hdr");
    d->set_text(test::ids::kGridEdit, "/data/jacksboro_90m.flt");
    d->set_text(test::ids::kOutEdit, "/data/Filled.grd");
    d->set_logical(test::ids::kRadioD8, true);
    d->set_logical(test::ids::kLogCheck, true);
    return d->run_modal();
  });
  DialogWidget* dlg = wait_dialog();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(drawn);
  QCoreApplication::processEvents();

  const QPixmap frame = con->frame()->grab();
  const QPixmap dialog = dlg->grab();
  QPixmap both = frame;
  {
    QPainter p(&both);
    const QPoint at((frame.width() - dialog.width()) / 2, (frame.height() - dialog.height()) / 2);
    p.fillRect(QRect(at + QPoint(4, 4), dialog.size()), QColor(0, 0, 0, 90));  // a shadow
    p.drawPixmap(at, dialog);
  }
  const fs::path frame_png = dir / "frame.png", dialog_png = dir / "dialog.png", both_png = dir / "frame_with_dialog.png",
                 plot_png = dir / "plot.png";
  ASSERT_TRUE(frame.save(QString::fromStdString(frame_png.string()), "PNG"));
  ASSERT_TRUE(dialog.save(QString::fromStdString(dialog_png.string()), "PNG"));
  ASSERT_TRUE(both.save(QString::fromStdString(both_png.string()), "PNG"));
  ImageGraphics standalone;
  draw_sample_plot(standalone);
  ASSERT_TRUE(standalone.save_png(plot_png.string()));
  for (const fs::path& p : {frame_png, dialog_png, both_png, plot_png}) {
    EXPECT_GT(fs::file_size(p), 1000u) << p;
    std::printf("screenshot: %s\n", p.string().c_str());
  }

  click(*dlg, test::ids::kExecute);
  EXPECT_EQ(wait_end(), test::ids::kExecute);
}

}  // namespace
}  // namespace hs
