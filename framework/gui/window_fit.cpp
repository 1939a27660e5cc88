#include "framework/gui/window_fit.hpp"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace hs {

QMargins decoration_of(const QWidget& window) {
  const QRect frame = window.frameGeometry(), client = window.geometry();
  const QMargins d = kAssumedDecoration;
  return QMargins(std::max(d.left(), client.left() - frame.left()), std::max(d.top(), client.top() - frame.top()),
                  std::max(d.right(), frame.right() - client.right()),
                  std::max(d.bottom(), frame.bottom() - client.bottom()));
}

namespace {
// The client geometry of a window that asks for `wanted` on a screen whose free area is
// `available`: shrunk, when it must, so that with `decoration` around it the window takes at
// most `share` of the free area's width and height, and centred in that area.
QRect fitted_geometry(const QRect& available, QSize wanted, const QMargins& decoration, double share) {
  const int across = decoration.left() + decoration.right(), down = decoration.top() + decoration.bottom();
  const QSize room(std::max(1, static_cast<int>(available.width() * share) - across),
                   std::max(1, static_cast<int>(available.height() * share) - down));
  const QSize size = wanted.boundedTo(room);
  const QPoint corner(available.left() + (available.width() - size.width() - across) / 2,
                      available.top() + (available.height() - size.height() - down) / 2);
  return QRect(corner + QPoint(decoration.left(), decoration.top()), size);
}
}  // namespace

QRect kept_within(const QRect& available, const QRect& client, const QMargins& decoration) {
  const QRect outer = client.marginsAdded(decoration);
  const int x = std::max(available.left(), std::min(outer.left(), available.left() + available.width() - outer.width()));
  const int y = std::max(available.top(), std::min(outer.top(), available.top() + available.height() - outer.height()));
  return client.translated(x - outer.left(), y - outer.top());
}

QRect frame_geometry_for(const QRect& available, const QMargins& decoration) {
  return fitted_geometry(available, kFrameSize, decoration, 0.95);
}

void keep_on_screen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen || !window.isWindow()) return;
  const QRect now = window.geometry();
  const QRect kept = kept_within(screen->availableGeometry(), now, decoration_of(window));
  if (kept != now) window.setGeometry(kept);
}

}  // namespace hs
