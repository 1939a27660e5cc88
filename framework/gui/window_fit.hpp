// Windows that open wholly on the screen: the frame and the parameter dialog stand with their
// title bars and borders inside the screen's free area (the desktop less its panels).
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace hs {

// What a window manager puts around a window at least, taken as a title bar and thin
// borders; a window system that reports larger margins is believed.
inline constexpr QMargins kAssumedDecoration{8, 40, 8, 8};

// The decoration reckoned around a top-level window: side by side, the larger of what the
// window system reports and kAssumedDecoration.
QMargins decoration_of(const QWidget& window);

// Where a window of client geometry `client` must move so that, decoration included, it lies
// within `available` (the nearest such place; the top-left corner wins when it is too large).
QRect kept_within(const QRect& available, const QRect& client, const QMargins& decoration);

// The frame's own size: room for the text column and a plot beside it.
inline constexpr QSize kFrameSize{1360, 900};

// The frame's first geometry on a screen with this free area: kFrameSize within 95 percent of
// the free area, centred.
QRect frame_geometry_for(const QRect& available, const QMargins& decoration = kAssumedDecoration);

// Moves a shown top-level window, within its screen's free area, as kept_within says.
void keep_on_screen(QWidget& window);

}  // namespace hs
