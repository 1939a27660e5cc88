#include "framework/gui/image_graphics.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

#include "framework/gui/qt_text.hpp"

namespace hs {

namespace {

constexpr int kBackground = 0;  // palette index of a cleared window

// Faces with the same metrics, for systems without the original fonts.
QString installed_face(const QString& wanted) {
  const QStringList families = QFontDatabase::families();
  auto has = [&](const QString& f) { return families.contains(f, Qt::CaseInsensitive); };
  if (wanted.isEmpty()) return has("Liberation Sans") ? QString("Liberation Sans") : QString("DejaVu Sans");
  if (has(wanted)) return wanted;
  const QString w = wanted.toLower();
  QStringList candidates;
  if (w == "arial" || w == "helvetica" || w == "arial narrow")
    candidates << "Liberation Sans" << "Arimo";
  else if (w == "times new roman" || w == "times")
    candidates << "Liberation Serif" << "Tinos" << "DejaVu Serif";
  else if (w == "courier new" || w == "courier")
    candidates << "Liberation Mono" << "Cousine" << "DejaVu Sans Mono";
  candidates << "Liberation Sans" << "DejaVu Sans";
  for (const QString& c : candidates)
    if (has(c)) return c;
  return wanted;  // the font system's own substitute
}

}  // namespace

std::optional<QFont> font_from_descriptor(std::string_view d) {
  QString face;
  int height = 12, width = 0;
  bool bold = false, italic = false, underline = false;
  for (std::size_t i = 0; i < d.size();) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(d[i])));
    if (c == 't') {
      if (i + 1 >= d.size() || d[i + 1] != '\'') return std::nullopt;
      std::size_t end = d.find('\'', i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      face = QString::fromUtf8(d.data() + i + 2, static_cast<qsizetype>(end - i - 2));
      i = end + 1;
    } else if (c == 'h' || c == 'w' || c == 'n') {
      std::size_t j = i + 1;
      int v = 0;
      while (j < d.size() && std::isdigit(static_cast<unsigned char>(d[j])) && v < 100000) v = v * 10 + (d[j++] - '0');
      if (j == i + 1) return std::nullopt;
      if (c == 'h') height = v;
      if (c == 'w') width = v;
      i = j;
    } else {
      if (c == 'b' || c == 'e') bold = true;
      else if (c == 'i') italic = true;
      else if (c == 'u') underline = true;
      else if (c != 'f' && c != 'p' && c != 'v' && c != 'r' && c != ' ') return std::nullopt;
      ++i;
    }
  }
  if (height <= 0) height = 12;
  QFont font(installed_face(face));
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  // The height is the character cell (ascent and descent): shrink the em until it fits.
  font.setPixelSize(height);
  for (int px = height; px > 1 && QFontMetrics(font).height() > height;) font.setPixelSize(--px);
  // The width is the average character width: stretch the face to it.
  if (width > 0) {
    int natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0) font.setStretch(std::clamp(width * 100 / natural, 25, 400));
  }
  return font;
}

ImageGraphics::ImageGraphics() {
  reset(kDefaultWidth, kDefaultHeight);
  font_ = *font_from_descriptor("t'Arial'h12w8");
}

void ImageGraphics::reset(int width, int height) {
  image_ = QImage(width, height, QImage::Format_RGB32);
  image_.fill(palette_color(kBackground));
  config_.width = width;
  config_.height = height;
  if (config_.colors <= 0) config_.colors = 16;
  viewport_ = clip_ = image_.rect();
  world_set_ = false;
  current_ = QPointF(0, 0);
}

void ImageGraphics::open_unit(int, std::string_view title) {
  config_ = WindowConfig{};
  reset(kDefaultWidth, kDefaultHeight);
  title_ = std::string(title);
  color_ = 15;
  rotation_ = 0;
}

void ImageGraphics::set_unit_window_size(int, int rows, int cols) {
  text_rows_ = rows;
  text_cols_ = cols;
}

// The request is adjusted as every graphics window does (adjust_window_config); the drawing
// image then takes the configured size.
bool ImageGraphics::set_window_config(WindowConfig& c) {
  bool same = adjust_window_config(c);
  const WindowConfig a = c;
  std::string title = a.title;
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
  if (!title.empty()) title_ = title;
  if (a.width != image_.width() || a.height != image_.height()) {
    config_ = a;
    reset(a.width, a.height);
  }
  config_ = a;
  color_ = std::min(15, a.colors - 1);
  return same;
}

WindowConfig ImageGraphics::get_window_config() const {
  WindowConfig c = config_;
  c.title = title_;
  return c;
}

void ImageGraphics::clear_screen(int area) {
  QPainter p(&image_);
  p.fillRect(area == 0 ? image_.rect() : clip_, palette_color(kBackground));
}

void ImageGraphics::set_viewport(int x1, int y1, int x2, int y2) {
  viewport_ = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
  clip_ = viewport_.intersected(image_.rect());
  current_ = viewport_.topLeft();
}

void ImageGraphics::set_window_coords(bool invert, double x1, double y1, double x2, double y2) {
  world_set_ = true;
  invert_ = invert;
  wx1_ = x1, wy1_ = y1, wx2_ = x2, wy2_ = y2;
}

QPoint ImageGraphics::world_to_pixel(double x, double y) const {
  if (!world_set_)
    return QPoint(viewport_.left() + static_cast<int>(std::lround(x)), viewport_.top() + static_cast<int>(std::lround(y)));
  auto scale = [](double v, double w1, double w2, int p1, int p2) {
    double span = w2 - w1;
    if (span == 0) return static_cast<double>(p1);
    return p1 + (v - w1) * (p2 - p1) / span;
  };
  double px = scale(x, wx1_, wx2_, viewport_.left(), viewport_.right());
  double py = invert_ ? scale(y, wy1_, wy2_, viewport_.bottom(), viewport_.top())
                      : scale(y, wy1_, wy2_, viewport_.top(), viewport_.bottom());
  auto clampi = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6))); };
  return QPoint(clampi(px), clampi(py));
}

bool ImageGraphics::mask_bit(int x, int y) const {
  return (mask_[static_cast<std::size_t>(y & 7)] >> (7 - (x & 7))) & 1;
}

void ImageGraphics::plot(int x, int y) {
  if (in_clip(x, y)) image_.setPixel(x, y, palette_color(color_).rgb());
}

void ImageGraphics::fill_pixel(int x, int y) {
  if (in_clip(x, y) && mask_bit(x, y)) image_.setPixel(x, y, palette_color(color_).rgb());
}

// Bresenham's line, both end points set.
void ImageGraphics::line(QPoint a, QPoint b) {
  int x = a.x(), y = a.y();
  const int dx = std::abs(b.x() - x), sx = x < b.x() ? 1 : -1;
  const int dy = -std::abs(b.y() - y), sy = y < b.y() ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x, y);
    if (x == b.x() && y == b.y()) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// Seed fill: every pixel 4-connected to the seed through pixels that are not of the border
// colour, inside the clip rectangle, takes the current colour where the fill mask has a
// 1 bit. Visited pixels are marked apart from their colour, so a patterned fill (whose
// 0 bits leave pixels unchanged) and a fill in the colour already there both end.
void ImageGraphics::flood_fill(int vx, int vy, int border_color) {
  const int sx = viewport_.left() + vx, sy = viewport_.top() + vy;
  const QRgb border = palette_color(border_color).rgb();
  if (!in_clip(sx, sy) || image_.pixel(sx, sy) == border) return;
  const int w = image_.width();
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(image_.height()), 0);
  auto open = [&](int x, int y) {
    return in_clip(x, y) && !seen[static_cast<std::size_t>(y) * w + x] && image_.pixel(x, y) != border;
  };
  std::vector<QPoint> stack{QPoint(sx, sy)};
  while (!stack.empty()) {
    QPoint s = stack.back();
    stack.pop_back();
    if (!open(s.x(), s.y())) continue;
    int left = s.x(), right = s.x();
    while (open(left - 1, s.y())) --left;
    while (open(right + 1, s.y())) ++right;
    for (int x = left; x <= right; ++x) {
      seen[static_cast<std::size_t>(s.y()) * w + x] = 1;
      fill_pixel(x, s.y());
    }
    for (int ny : {s.y() - 1, s.y() + 1}) {
      bool in_run = false;
      for (int x = left; x <= right; ++x) {
        bool o = open(x, ny);
        if (o && !in_run) stack.emplace_back(x, ny);
        in_run = o;
      }
    }
  }
}

void ImageGraphics::set_color(int index) { color_ = index; }

void ImageGraphics::rectangle_world(int mode, double x1, double y1, double x2, double y2) {
  QPoint a = world_to_pixel(x1, y1), b = world_to_pixel(x2, y2);
  const int l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
  const int t = std::min(a.y(), b.y()), btm = std::max(a.y(), b.y());
  if (mode == 3) {
    const QRect area = QRect(QPoint(l, t), QPoint(r, btm)).intersected(clip_);
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) fill_pixel(x, y);
  } else {
    line({l, t}, {r, t});
    line({r, t}, {r, btm});
    line({r, btm}, {l, btm});
    line({l, btm}, {l, t});
  }
}

void ImageGraphics::set_fill_mask(std::array<std::uint8_t, 8> mask) { mask_ = mask; }

int ImageGraphics::init_fonts() { return static_cast<int>(QFontDatabase::families().size()); }

int ImageGraphics::set_font(std::string_view descriptor) {
  std::optional<QFont> f = font_from_descriptor(descriptor);
  if (!f) return -1;
  font_ = *f;
  return 0;
}

void ImageGraphics::move_to_world(double x, double y) { current_ = world_to_pixel(x, y); }

void ImageGraphics::line_to_world(double x, double y) {
  QPoint to = world_to_pixel(x, y);
  line(current_.toPoint(), to);
  current_ = to;
}

void ImageGraphics::set_text_rotation(int tenths) { rotation_ = tenths; }

// The text's upper-left corner at the current point, the text turned counter-clockwise by
// the rotation; the current point moves to the end of the text.
void ImageGraphics::out_text(std::string_view text) {
  const QString s = display_qstring(text);
  const QFontMetrics fm(font_);
  {
    QPainter p(&image_);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setClipRect(clip_);
    p.setFont(font_);
    p.setPen(palette_color(color_));
    p.translate(current_);
    p.rotate(-rotation_ / 10.0);
    p.drawText(QPointF(0, fm.ascent()), s);
  }
  const double a = rotation_ / 10.0 * M_PI / 180.0;
  const double adv = fm.horizontalAdvance(s);
  current_ += QPointF(adv * std::cos(a), -adv * std::sin(a));
}

void ImageGraphics::close_unit(int, std::string_view) {}

bool ImageGraphics::save_png(const std::string& path) const {
  return image_.save(QString::fromStdString(path), "PNG");
}

}  // namespace hs
