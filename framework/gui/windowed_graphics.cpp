/*
 * Implements the Graphics interface for the windowed console by running each call inside c_.gui,
 * which also passes back its result, on the ImageGraphics g of a GraphicsWindow held by the
 * console impl. Unit calls look up the window of the unit they name, and every other call goes to
 * c_.current_graphics(), which open_unit sets. Calls that change the layout (size, viewports,
 * configuration) end with c_.refresh. Drawing calls go through draw, which only asks the view to
 * repaint.
 */
#include "framework/gui/windowed_graphics.hpp"

#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>

#include "framework/gui/graphics_view.hpp"
#include "framework/gui/windowed_console_impl.hpp"

namespace hs {

namespace {

class WindowedGraphics : public Graphics {
 public:
  explicit WindowedGraphics(WindowedConsole::Impl& c) : c_(c) {}

  void open_unit(int unit, std::string_view title) override {
    c_.gui([&] {
      GraphicsWindow& w = c_.graphics_window(unit);
      w.g.open_unit(unit, title);
      // Opening clears the viewport union and the text size, so a reopened unit carries neither
      // over from an earlier opening.
      w.viewports = QRect();
      w.text_size = QSize();
      c_.current_graphics_unit = unit;
      c_.refresh(w);
      w.sub->show();  // again, if the user had closed it
    });
  }
  // The window's size in text cells of 8 by 18 pixels.
  void set_unit_window_size(int unit, int rows, int cols) override {
    c_.gui([&] {
      GraphicsWindow& w = c_.graphics_window(unit);
      w.g.set_unit_window_size(unit, rows, cols);
      // For example, 25 rows by 80 columns give 640 by 450 pixels; a zero or negative count leaves
      // the earlier text size unchanged.
      if (rows > 0 && cols > 0) w.text_size = QSize(cols * 8, rows * 18);
      c_.refresh(w);
    });
  }
  bool set_window_config(WindowConfig& config) override {
    return c_.gui([&] {
      GraphicsWindow& w = c_.current_graphics();
      bool ok = w.g.set_window_config(config);
      c_.refresh(w);
      return ok;
    });
  }
  WindowConfig get_window_config() const override {
    return c_.gui([&] { return c_.current_graphics().g.get_window_config(); });
  }
  void clear_screen(int area) override { draw([&](ImageGraphics& g) { g.clear_screen(area); }); }
  void set_viewport(int x1, int y1, int x2, int y2) override {
    c_.gui([&] {
      GraphicsWindow& w = c_.current_graphics();
      w.g.set_viewport(x1, y1, x2, y2);
      // The corners may come in any order: (100,50) and (10,200) make the rectangle from (10,50)
      // to (100,200).
      const QRect v(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
      // Each viewport widens the union, which starts null after open_unit.
      w.viewports = w.viewports.isNull() ? v : w.viewports.united(v);
      c_.refresh(w);
    });
  }
  void set_window_coords(bool invert, double x1, double y1, double x2, double y2) override {
    draw([&](ImageGraphics& g) { g.set_window_coords(invert, x1, y1, x2, y2); });
  }
  void flood_fill(int x, int y, int border) override { draw([&](ImageGraphics& g) { g.flood_fill(x, y, border); }); }
  void set_color(int index) override { draw([&](ImageGraphics& g) { g.set_color(index); }); }
  void rectangle_world(int mode, double x1, double y1, double x2, double y2) override {
    draw([&](ImageGraphics& g) { g.rectangle_world(mode, x1, y1, x2, y2); });
  }
  void set_fill_mask(std::array<std::uint8_t, 8> mask) override {
    draw([&](ImageGraphics& g) { g.set_fill_mask(mask); });
  }
  int init_fonts() override {
    return c_.gui([&] { return c_.current_graphics().g.init_fonts(); });
  }
  int set_font(std::string_view d) override {
    return c_.gui([&] { return c_.current_graphics().g.set_font(d); });
  }
  void move_to_world(double x, double y) override { draw([&](ImageGraphics& g) { g.move_to_world(x, y); }); }
  void line_to_world(double x, double y) override { draw([&](ImageGraphics& g) { g.line_to_world(x, y); }); }
  void set_text_rotation(int t) override { draw([&](ImageGraphics& g) { g.set_text_rotation(t); }); }
  void out_text(std::string_view text) override { draw([&](ImageGraphics& g) { g.out_text(text); }); }
  void close_unit(int unit, std::string_view status) override {
    c_.gui([&] {
      auto it = c_.graphics_windows.find(unit);
      // A unit with no window is ignored.
      if (it == c_.graphics_windows.end()) return;
      // The status is trimmed and lowercased before the comparison, so " KEEP " also keeps the
      // window.
      QString s = QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())).trimmed().toLower();
      if (s == "keep" || s.isEmpty()) return;  // the drawing stays until the frame closes
      delete it->second->sub.data();  // the view goes before the image it shows
      c_.graphics_windows.erase(it);
    });
  }

 private:
  // Applies f to the current window's image inside c_.gui, then asks only its view to repaint,
  // without a refresh.
  template <class F>
  void draw(F&& f) {
    c_.gui([&] {
      GraphicsWindow& w = c_.current_graphics();
      f(w.g);
      w.view->update();
    });
  }
  WindowedConsole::Impl& c_;
};

}  // namespace

// The graphics keeps a reference to console, so console must outlive it.
std::unique_ptr<Graphics> make_windowed_graphics(WindowedConsole::Impl& console) {
  return std::make_unique<WindowedGraphics>(console);
}

}  // namespace hs
