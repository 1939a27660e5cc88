// For tests of the texts of a plot, from the recorded drawing rather than from the glyphs'
// pixels (which depend on the font system): where each text's cell lies, how it grows when the
// picture is drawn again at another scale, and that a text paints only inside its cell.
#pragma once

#include <QImage>
#include <QRectF>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "framework/gui/image_graphics.hpp"

namespace hs::test {

// The image pixels of the plots' frame, world (100, 300) to (900, 900).
inline QRectF frame_pixels(const ImageGraphics& g) {
  return QRectF(QPointF(g.world_to_pixel(100, 900)), QPointF(g.world_to_pixel(900, 300)));
}

// The texts of `scaled`, a drawing replayed at another scale, against those of `own`, the
// same drawing at its own size: each text the same, its corner as far from the frame's corner
// and its cell as large as at its own size times the frame's growth. A corner may be off by
// what rounding to whole pixels at the two sizes takes (half a pixel at each, the first one
// grown with the drawing, and one more); a cell by a pixel and a hundredth of its size. One
// line per fault; empty when every text grows with the drawing.
inline std::vector<std::string> label_scale_faults(const ImageGraphics& own, const ImageGraphics& scaled) {
  std::vector<std::string> faults;
  const QRectF f1 = frame_pixels(own), fs = frame_pixels(scaled);
  const double gx = fs.width() / f1.width(), gy = fs.height() / f1.height();
  const auto& a = own.texts();
  const auto& b = scaled.texts();
  if (a.size() != b.size()) return {"the drawings hold " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " texts"};
  auto off = [](double got, double want, double size) { return std::abs(got - want) > 1.0 + 0.01 * size; };
  auto off_corner = [&](double got, double want, double growth) { return std::abs(got - want) > 1.5 + 0.5 * growth; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string name = "'" + a[i].text + "'";
    if (a[i].text != b[i].text) faults.push_back(name + " became '" + b[i].text + "'");
    const QPointF want = fs.topLeft() + QPointF((a[i].corner.x() - f1.left()) * gx, (a[i].corner.y() - f1.top()) * gy);
    if (off_corner(b[i].corner.x(), want.x(), gx) || off_corner(b[i].corner.y(), want.y(), gy))
      faults.push_back(name + " at " + std::to_string(b[i].corner.x()) + "," + std::to_string(b[i].corner.y()) + ", not " +
                       std::to_string(want.x()) + "," + std::to_string(want.y()));
    const QSizeF cell = a[i].cell.size(), got = b[i].cell.size();
    if (off(got.width(), cell.width() * gx, cell.width() * gx) || off(got.height(), cell.height() * gy, cell.height() * gy))
      faults.push_back(name + " grew from " + std::to_string(cell.width()) + "x" + std::to_string(cell.height()) + " to " +
                       std::to_string(got.width()) + "x" + std::to_string(got.height()) + " where the drawing grew " +
                       std::to_string(gx) + "x" + std::to_string(gy));
  }
  return faults;
}

// The drawing of g replayed at scale without its texts.
inline QImage without_texts(const ImageGraphics& g, double scale) {
  struct TextFree : ImageGraphics {
    using ImageGraphics::ImageGraphics;
    void out_text(std::string_view) override {}
  } bare(scale);
  g.replay_into(bare);
  return bare.image();
}

// Where the texts of g, drawn again at scale, paint outside their cells (widened by a pixel of
// the scale for the smoothed edges): the pixels that differ from the same drawing without its
// texts but lie in no cell. And each text that shows something but left no pixel in its cell.
inline std::vector<std::string> text_ink_faults(const ImageGraphics& g, double scale = 1.0) {
  std::vector<std::string> faults;
  ImageGraphics again(scale);
  g.replay_into(again);
  const QImage bare = without_texts(g, scale);
  const QImage& drawn = again.image();
  const double margin = std::ceil(scale);
  std::vector<QRectF> cells;
  for (const auto& t : again.texts()) cells.push_back(t.cell.adjusted(-margin, -margin, margin, margin));
  int outside = 0;
  std::vector<int> inside(cells.size(), 0);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      if (drawn.pixel(x, y) == bare.pixel(x, y)) continue;
      bool in_a_cell = false;
      for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].contains(QPointF(x + 0.5, y + 0.5))) in_a_cell = true, ++inside[i];
      outside += !in_a_cell;
    }
  if (outside > 0) faults.push_back(std::to_string(outside) + " pixels of text outside every text's cell");
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (inside[i] == 0 && again.texts()[i].text.find_first_not_of(' ') != std::string::npos)
      faults.push_back("'" + again.texts()[i].text + "' left no ink in its cell");
  return faults;
}

}  // namespace hs::test
