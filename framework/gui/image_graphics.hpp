// Graphics painted into an image, without any window: the graphics child windows show it,
// and a run or a test without a display (offscreen platform) can draw and save it. Needs a
// QGuiApplication for its fonts.
//
// The drawing model: a black window of pixels; a viewport (clip rectangle and origin of
// viewport pixels); world coordinates mapped linearly onto the viewport, y upward when
// inverted; a current colour from the 16-colour palette, an 8x8 fill mask and a current
// point. Lines and fills are set pixel by pixel in palette colours (no smoothing), so a
// flood fill finds its border colour exactly; text is smoothed, so that small labels keep
// their shapes.
//
// Every drawing call since the unit opened is kept, so the same picture can be painted
// again at another scale: a window the user enlarges shows its lines, fills and text drawn
// afresh at the new size rather than its pixels enlarged. At scale s the image is s times
// the configured size; the program's pixel coordinates (viewport, fill seed) are multiplied
// by s, lines are s pixels wide (rounded), the fill mask's cells s pixels square, and text is
// laid out as at scale 1 and painted s times as large, so that every label takes s times its
// room at the same place in the drawing.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/console.hpp"

namespace hs {

class ImageGraphics : public Graphics {
 public:
  static constexpr int kDefaultWidth = 1024;
  static constexpr int kDefaultHeight = 768;

  explicit ImageGraphics(double scale = 1.0);

  void open_unit(int unit, std::string_view title) override;
  void set_unit_window_size(int unit, int text_rows, int text_cols) override;
  bool set_window_config(WindowConfig& config) override;
  WindowConfig get_window_config() const override;
  void clear_screen(int area) override;
  void set_viewport(int x1, int y1, int x2, int y2) override;
  void set_window_coords(bool invert, double x1, double y1, double x2, double y2) override;
  void flood_fill(int x, int y, int border_color) override;
  void set_color(int index) override;
  void rectangle_world(int mode, double x1, double y1, double x2, double y2) override;
  void set_fill_mask(std::array<std::uint8_t, 8> mask) override;
  int init_fonts() override;
  int set_font(std::string_view descriptor) override;
  void move_to_world(double x, double y) override;
  void line_to_world(double x, double y) override;
  void set_text_rotation(int tenths_of_degree) override;
  void out_text(std::string_view text) override;
  void close_unit(int unit, std::string_view status) override;

  const QImage& image() const { return image_; }
  bool save_png(const std::string& path) const;
  // The picture drawn again at scale: the drawing calls since the unit opened, replayed on
  // an image scale times as large; returned is the part of it that shows `part` (in the
  // program's pixels), about part.size() * scale.
  QImage redraw(double scale, const QRect& part) const;
  // Brings copy, a graphics of another scale, up to date with this drawing: it replays the
  // calls made since its last update (all of them once the unit was opened again), so a
  // view that keeps a copy pays for each call once.
  void replay_into(ImageGraphics& copy) const;
  // The pixels of the image that show `part` (in the program's pixels) at this scale.
  QRect scaled(const QRect& part) const;
  double scale() const { return scale_; }
  // The image pixel of a world point (the viewport origin when no world is set).
  QPoint world_to_pixel(double x, double y) const;
  // The title in force: the opening title, replaced by the window configuration's.
  const std::string& title() const { return title_; }
  // The font in force, in the program's pixels (scale 1).
  const QFont& font() const { return font_; }
  // A text drawn since the unit opened: its text, the image pixel of its upper-left corner,
  // its rotation, and the cell it takes in the image (its advance by the font's line height,
  // turned and scaled as painted).
  struct DrawnText {
    std::string text;
    QPointF corner;
    int rotation = 0;
    QRectF cell;
  };
  const std::vector<DrawnText>& texts() const { return texts_; }
  int text_rows() const { return text_rows_; }
  int text_cols() const { return text_cols_; }

 private:
  void reset(int width, int height);
  void record(std::function<void(ImageGraphics&)> call);
  int scaled_pixel(int v) const;  // the image pixel at the middle of program pixel v
  bool in_clip(int x, int y) const { return clip_.contains(x, y); }
  bool mask_bit(int x, int y) const;
  void plot(int x, int y);       // a line's dot in the current colour, clipped
  void fill_pixel(int x, int y);  // the current colour where the fill mask has a 1 bit
  void line(QPoint a, QPoint b);

  double scale_ = 1.0;
  int pen_ = 1;  // line width in image pixels
  std::vector<std::function<void(ImageGraphics&)>> calls_;  // since the unit opened
  std::vector<DrawnText> texts_;                            // since the unit opened
  std::uint64_t opened_ = 0;                                // units opened so far
  // As a copy: the calls of the source replayed so far, and the source's opening they follow.
  std::size_t replayed_ = 0;
  std::uint64_t replayed_opening_ = 0;
  QImage image_;
  WindowConfig config_;
  std::string title_;
  int text_rows_ = 0, text_cols_ = 0;
  QRect viewport_;  // origin of viewport pixels and clip rectangle (inside the image)
  QRect clip_;
  bool world_set_ = false;
  bool invert_ = false;
  double wx1_ = 0, wy1_ = 0, wx2_ = 1, wy2_ = 1;
  int color_ = 15;
  std::array<std::uint8_t, 8> mask_{255, 255, 255, 255, 255, 255, 255, 255};
  QFont font_;
  int rotation_ = 0;  // tenths of a degree, counter-clockwise
  QPointF current_;   // window pixels
};

// A font descriptor such as "t'Arial'h12w8b" as a font: t'face', h height and w width in
// pixels, b (or e) bold, i italic, u underline; other option letters are accepted and
// ignored. The height is the character cell (the face's ascent and descent); the width is
// the average character width, to which the face is widened but never squeezed below its
// own. A face that is not installed falls back to a metric-compatible one (Liberation Sans
// for Arial, ...) and then to DejaVu Sans. The glyphs are smoothed (grey levels, fully
// hinted), the way small text stays legible. Nothing when the descriptor does not parse.
std::optional<QFont> font_from_descriptor(std::string_view descriptor);

}  // namespace hs
