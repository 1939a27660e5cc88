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

using Screenshots = test::ConsoleFixture;

TEST_F(Screenshots, FrameTextWindowsDialogAndGraphics) {
  namespace fs = std::filesystem;
  // The output directory comes from the HS_GUI_SHOT_DIR macro and is created with any missing
  // parents.
  const fs::path dir = HS_GUI_SHOT_DIR;
  fs::create_directories(dir);
  // Set by the program body once the text and the plot are out; it is checked after the dialog
  // appears, so a run that never drew fails before any grab.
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
    c.write_line(kParameterWindow, " Threshold area (km\xB2)         _      1.00");
    c.write_line(kMainWindow, " execution begins at 12:00:00");
    c.write_line(kMainWindow, "          0 rows of   363 read");
    // Each '+' record overprints the last line's first ten columns, so the counts end as one line:
    // "         0 rows of   363 read" becomes "         1 rows of   363 read" and finally "
    // 363 rows of   363 read".
    for (int r = 1; r <= 363; ++r) c.write_line(kMainWindow, "+" + std::string(10 - std::to_string(r).size(), ' ') + std::to_string(r));
    c.write_line(kMainWindow, "          0 passes, pits left:      0");
    for (int r = 1; r <= 12; ++r) c.write_line(kMainWindow, "+" + std::string(10 - std::to_string(r).size(), ' ') + std::to_string(r));
    c.write_line(kMainWindow, " Basin area        25.314 km\xB2");
    c.write_line(kMainWindow, " execution  ends  at 12:00:03");
    c.write_line(kMainWindow, " execution  time  is  0 h  0 m  2.75 s");
    // The plot goes to the console's graphics before the dialog opens, so the grabbed frame shows
    // a graphics window beside the text column.
    test::draw_sample_plot(c.graphics());
    drawn = true;
    // run_modal holds the body until a button ends the dialog; the body returns its result, which
    // wait_end checks at the end.
    auto d = c.dialog_init(&test::sample_dialog());
    d->set_text(test::ids::kHeaderEdit, "/data/jacksboro_90m.hdr");
    d->set_text(test::ids::kGridEdit, "/data/jacksboro_90m.flt");
    d->set_text(test::ids::kOutEdit, "/data/Filled.grd");
    d->set_logical(test::ids::kRadioD8, true);
    d->set_logical(test::ids::kLogCheck, true);
    return d->run_modal();
  });
  // A null dialog fails the test here, before anything is grabbed.
  DialogWidget* dlg = wait_dialog();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(drawn);
  // Runs the pending events, such as queued lines and layout, so that the grabs show the windows
  // as they stand.
  QCoreApplication::processEvents();

  const QPixmap frame = con->frame()->grab();
  const QPixmap dialog = dlg->grab();
  QPixmap both = frame;
  {
    QPainter p(&both);
    // The dialog is centred on the frame: a 1360x900 frame and a 600x400 dialog put its corner at
    // (380, 250), with a translucent black shadow 4 pixels down and right.
    const QPoint at((frame.width() - dialog.width()) / 2, (frame.height() - dialog.height()) / 2);
    p.fillRect(QRect(at + QPoint(4, 4), dialog.size()), QColor(0, 0, 0, 90));  // a shadow
    p.drawPixmap(at, dialog);
  }
  const fs::path frame_png = dir / "frame.png", dialog_png = dir / "dialog.png", both_png = dir / "frame_with_dialog.png",
                 plot_png = dir / "plot.png";
  ASSERT_TRUE(frame.save(QString::fromStdString(frame_png.string()), "PNG"));
  ASSERT_TRUE(dialog.save(QString::fromStdString(dialog_png.string()), "PNG"));
  ASSERT_TRUE(both.save(QString::fromStdString(both_png.string()), "PNG"));
  // The plot is drawn again into its own ImageGraphics, apart from any window, and saved by that
  // class's own PNG writer.
  ImageGraphics standalone;
  test::draw_sample_plot(standalone);
  ASSERT_TRUE(standalone.save_png(plot_png.string()));
  for (const fs::path& p : {frame_png, dialog_png, both_png, plot_png}) {
    // More than 1000 bytes is taken as a picture with content rather than an empty or blank image.
    EXPECT_GT(fs::file_size(p), 1000u) << p;
    std::printf("screenshot: %s\n", p.string().c_str());
  }

  // Clicking Execute ends run_modal, so the body returns kExecute and the program thread can
  // finish.
  click(*dlg, test::ids::kExecute);
  EXPECT_EQ(wait_end(), test::ids::kExecute);
}

}  // namespace
}  // namespace hs
