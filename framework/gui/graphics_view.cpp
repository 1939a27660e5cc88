/*
 * Paints a graphics window's picture: the recorded image's own pixels when the view has the
 * picture's size, otherwise the recording drawn again at the scale that fits, centred.
 */
#include "framework/gui/graphics_view.hpp"

#include <QPainter>

#include <algorithm>

#include "framework/gui/qt_text.hpp"

namespace hs {

GraphicsView::GraphicsView(const ImageGraphics& g) : g_(g) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void GraphicsView::set_picture(const QRect& r) {
  if (r == picture_) return;
  picture_ = r;
  updateGeometry();
}

void GraphicsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (size() == picture_.size() || picture_.isEmpty()) {
    p.drawImage(QPoint(0, 0), g_.image(), picture_);
    return;
  }
  p.fillRect(rect(), palette_color(15));
  const double scale = std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
  // Rebuilt only when the scale changes, so replay_into adds just the calls made since the last
  // paint.
  if (!scaled_ || scaled_->scale() != scale) scaled_ = std::make_unique<ImageGraphics>(scale);
  g_.replay_into(*scaled_);
  const QRect shown = scaled_->scaled(picture_).intersected(scaled_->image().rect());
  p.drawImage(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), scaled_->image(), shown);
}

QRect GraphicsWindow::picture() const {
  // Viewports win over the text-cell size, which wins over the whole image; a part lying outside
  // the image falls back to all of it.
  QRect r = viewports.isNull() ? QRect(QPoint(0, 0), text_size.isEmpty() ? g.image().size() : text_size) : viewports;
  r = r.intersected(g.image().rect());
  return r.isEmpty() ? g.image().rect() : r;
}

}  // namespace hs
