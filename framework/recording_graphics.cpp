/*
 * Records every Graphics call as a text line and sets up the standard plot window on any Graphics.
 * RecordingGraphics appends one entry to calls_ for each call, built by call() as
 * "name(arg,arg,...)". It keeps only the window configuration, so a later get_window_config
 * returns what set_window_config stored. open_plot_window issues a fixed sequence, and its
 * viewport size comes from the configuration read back after the set. adjust_window_config fills
 * in defaults and clamps sizes, and both the recorder and the plot set-up rely on its return
 * value.
 */
#include <algorithm>
#include <cmath>
#include <sstream>

#include "framework/console.hpp"

namespace hs {

namespace {
template <class... T>
std::string call(const char* name, const T&... args) {
  std::ostringstream s;
  s << name << '(';
  const char* sep = "";
  ((s << sep << args, sep = ","), ...);
  s << ')';
  return s.str();
}
}  // namespace

RecordingGraphics::RecordingGraphics() = default;

void RecordingGraphics::open_unit(int unit, std::string_view title) {
  // The title is stored before the call is recorded, and set_window_config later replaces the
  // whole config_, title included.
  config_.title = std::string(title);
  calls_.push_back(call("open_unit", unit, title));
}
void RecordingGraphics::set_unit_window_size(int unit, int rows, int cols) {
  calls_.push_back(call("set_unit_window_size", unit, rows, cols));
}

void open_plot_window(Graphics& g, std::string_view unit_title) {
  constexpr int kBlack = 0, kWhite = 15;
  g.open_unit(kGraphicsUnit, unit_title);
  g.set_unit_window_size(kGraphicsUnit, 26, 76);
  WindowConfig cfg;
  cfg.font_width = 10;
  cfg.font_height = 12;
  cfg.title = "Output Plot" + std::string(69, ' ');  // an 80-character title field
  // When the first set changed any field, cfg already holds the adjusted values, so the second set
  // passes them unchanged.
  if (!g.set_window_config(cfg)) g.set_window_config(cfg);
  // Reads back what the graphics object kept, because the viewport below is sized from it.
  cfg = g.get_window_config();
  g.clear_screen(1);
  // A fraction of the stored size, truncated. For example, width 1024 gives 0.6000000238 × 1024 =
  // 614.40002, which becomes 614.
  g.set_viewport(0, 0, static_cast<int>(std::trunc(double(0.6f) * cfg.width)),
                 static_cast<int>(std::trunc(double(0.6f) * cfg.height)));
  g.set_window_coords(true, 0.0, 0.0, 1000.0, 1000.0);
  g.flood_fill(400, 300, kWhite);
  g.set_color(kBlack);
  g.rectangle_world(2, 100.0, 900.0, 900.0, 300.0);
}

// Works on a copy so that it can report whether anything changed. For example, width 0, font_width
// 0 and text_cols 0 become 1024, 10 and 1024/10 = 102, and the result is false. A width of 9000 is
// clamped to 8192. The title is not compared.
bool adjust_window_config(WindowConfig& c) {
  WindowConfig a = c;
  if (a.width <= 0) a.width = 1024;
  if (a.height <= 0) a.height = 768;
  a.width = std::min(a.width, 8192);
  a.height = std::min(a.height, 8192);
  if (a.font_width <= 0) a.font_width = 10;
  if (a.font_height <= 0) a.font_height = 12;
  // The text grid is derived from the width and height after the defaults and clamps, so it always
  // uses sizes above zero.
  if (a.text_cols <= 0) a.text_cols = a.width / a.font_width;
  if (a.text_rows <= 0) a.text_rows = a.height / a.font_height;
  if (a.colors <= 0) a.colors = 16;
  bool same = a.width == c.width && a.height == c.height && a.text_cols == c.text_cols &&
              a.text_rows == c.text_rows && a.colors == c.colors && a.font_width == c.font_width &&
              a.font_height == c.font_height;
  c = a;
  return same;
}

// Writes the adjusted values back into the caller's config and also keeps them. The entry records
// only width, height and the "true"/"false" result.
bool RecordingGraphics::set_window_config(WindowConfig& c) {
  bool same = adjust_window_config(c);
  config_ = c;
  calls_.push_back(call("set_window_config", c.width, c.height, same ? "true" : "false"));
  return same;
}
WindowConfig RecordingGraphics::get_window_config() const { return config_; }
void RecordingGraphics::clear_screen(int area) { calls_.push_back(call("clear_screen", area)); }
void RecordingGraphics::set_viewport(int x1, int y1, int x2, int y2) {
  calls_.push_back(call("set_viewport", x1, y1, x2, y2));
}
void RecordingGraphics::set_window_coords(bool invert, double x1, double y1, double x2, double y2) {
  calls_.push_back(call("set_window_coords", invert, x1, y1, x2, y2));
}
void RecordingGraphics::flood_fill(int x, int y, int border) { calls_.push_back(call("flood_fill", x, y, border)); }
void RecordingGraphics::set_color(int index) { calls_.push_back(call("set_color", index)); }
void RecordingGraphics::rectangle_world(int mode, double x1, double y1, double x2, double y2) {
  calls_.push_back(call("rectangle_world", mode, x1, y1, x2, y2));
}
void RecordingGraphics::set_fill_mask(std::array<std::uint8_t, 8> mask) {
  // Only the first byte of the mask goes into the record.
  calls_.push_back(call("set_fill_mask", int(mask[0])));
}
// These are fixed return values, with no font state behind them.
int RecordingGraphics::init_fonts() {
  calls_.push_back("init_fonts()");
  return 1;
}
int RecordingGraphics::set_font(std::string_view descriptor) {
  calls_.push_back(call("set_font", descriptor));
  return 0;
}
void RecordingGraphics::move_to_world(double x, double y) { calls_.push_back(call("move_to_world", x, y)); }
void RecordingGraphics::line_to_world(double x, double y) { calls_.push_back(call("line_to_world", x, y)); }
void RecordingGraphics::set_text_rotation(int t) { calls_.push_back(call("set_text_rotation", t)); }
void RecordingGraphics::out_text(std::string_view text) { calls_.push_back(call("out_text", text)); }
void RecordingGraphics::close_unit(int unit, std::string_view status) {
  calls_.push_back(call("close_unit", unit, status));
}

}  // namespace hs
