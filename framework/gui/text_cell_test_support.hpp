// For tests of the texts of a plot, from the recorded drawing rather than from the glyphs'
// pixels (which depend on the font system): that a text paints only inside its cell.
#pragma once

#include <QImage>
#include <QRectF>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "framework/gui/image_graphics.hpp"

namespace hs::test {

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
