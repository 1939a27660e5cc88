// A graphics child window of the console: the image the program draws in and the view that
// shows it.
#pragma once

#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

#include "framework/gui/image_graphics.hpp"

namespace hs {

// Shows the picture of a graphics window: the part of the image the program draws in, at its
// own size when the window fits it. A window the user makes larger or smaller shows the
// picture drawn again at the scale that fits (its proportions kept, centred on the plot's
// white): lines, fills and text are painted afresh at the new size, never the first
// picture's pixels stretched.
class GraphicsView : public QWidget {
 public:
  explicit GraphicsView(const ImageGraphics& g);
  void set_picture(const QRect& r);
  const QRect& picture() const { return picture_; }
  QSize sizeHint() const override { return picture_.size(); }
  QSize minimumSizeHint() const override { return QSize(80, 60); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const ImageGraphics& g_;
  QRect picture_{0, 0, 640, 480};
  std::unique_ptr<ImageGraphics> scaled_;  // the picture drawn at the window's scale
};

struct GraphicsWindow {
  ImageGraphics g;
  QPointer<QMdiSubWindow> sub;
  GraphicsView* view = nullptr;
  // The picture: the viewports the program set since the window opened; before any, the
  // size asked for in text cells (or the whole image).
  QRect viewports;
  QSize text_size;
  QRect picture() const;
};

}  // namespace hs
