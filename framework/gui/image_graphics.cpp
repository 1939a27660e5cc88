#include "framework/gui/image_graphics.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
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
  // Grey-level smoothing with the face's hinting keeps the strokes of a label a few pixels
  // high apart; pixels left black or white merge them ("El" into "B"). No colour fringes:
  // the picture looks the same on every screen.
  font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias | QFont::PreferMatch));
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  // The height is the character cell: the face's own line height (ascent and descent as
  // drawn, before hinting rounds each of them up to whole pixels) must fit it. Counting the
  // rounded metrics would cost a small label a pixel of its em, and at 8 pixels that pixel
  // is the difference between "880" and a smudge.
  font.setPixelSize(height);
  for (int px = height; px > 1 && std::floor(QFontMetricsF(font).height()) > height;) font.setPixelSize(--px);
  // The width is the average character width: the face is widened to it, never narrowed,
  // since squeezed glyphs run together.
  int stretch = 0;
  if (width > 0) {
    const int natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0 && width > natural) stretch = std::min(width * 100 / natural, 400);
  }
  if (stretch > 0) font.setStretch(stretch);
  return font;
}

ImageGraphics::ImageGraphics(double scale) : scale_(scale > 0 ? scale : 1.0) {
  pen_ = std::max(1, static_cast<int>(std::lround(scale_)));
  reset(kDefaultWidth, kDefaultHeight);
  font_ = *font_from_descriptor("t'Arial'h12w8");
}

void ImageGraphics::record(std::function<void(ImageGraphics&)> call) { calls_.push_back(std::move(call)); }

void ImageGraphics::reset(int width, int height) {
  image_ = QImage(std::max(1, static_cast<int>(std::lround(width * scale_))),
                  std::max(1, static_cast<int>(std::lround(height * scale_))), QImage::Format_RGB32);
  image_.fill(palette_color(kBackground));
  config_.width = width;
  config_.height = height;
  if (config_.colors <= 0) config_.colors = 16;
  viewport_ = clip_ = image_.rect();
  world_set_ = false;
  current_ = QPointF(0, 0);
}

QRect ImageGraphics::scaled(const QRect& r) const {
  auto at = [&](int v) { return static_cast<int>(std::lround(v * scale_)); };
  return QRect(QPoint(at(r.left()), at(r.top())), QPoint(at(r.right() + 1) - 1, at(r.bottom() + 1) - 1));
}

int ImageGraphics::scaled_pixel(int v) const { return static_cast<int>(std::floor((v + 0.5) * scale_)); }

QImage ImageGraphics::redraw(double scale, const QRect& part) const {
  ImageGraphics again(scale);
  replay_into(again);
  return again.image().copy(again.scaled(part));
}

void ImageGraphics::replay_into(ImageGraphics& copy) const {
  if (copy.replayed_opening_ != opened_ || copy.replayed_ > calls_.size()) {
    copy = ImageGraphics(copy.scale_);
    copy.replayed_opening_ = opened_;
  }
  for (; copy.replayed_ < calls_.size(); ++copy.replayed_) calls_[copy.replayed_](copy);
  copy.calls_.clear();  // a copy is drawn again from its source, never from itself
}

void ImageGraphics::open_unit(int unit, std::string_view title) {
  calls_.clear();
  texts_.clear();
  ++opened_;
  record([unit, t = std::string(title)](ImageGraphics& g) { g.open_unit(unit, t); });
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
  record([a](ImageGraphics& g) {
    WindowConfig again = a;
    g.set_window_config(again);
  });
  std::string title = a.title;
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
  if (!title.empty()) title_ = title;
  if (a.width != config_.width || a.height != config_.height) {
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
  record([area](ImageGraphics& g) { g.clear_screen(area); });
  QPainter p(&image_);
  p.fillRect(area == 0 ? image_.rect() : clip_, palette_color(kBackground));
}

void ImageGraphics::set_viewport(int x1, int y1, int x2, int y2) {
  record([=](ImageGraphics& g) { g.set_viewport(x1, y1, x2, y2); });
  viewport_ = scaled(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))));
  clip_ = viewport_.intersected(image_.rect());
  current_ = viewport_.topLeft();
}

void ImageGraphics::set_window_coords(bool invert, double x1, double y1, double x2, double y2) {
  record([=](ImageGraphics& g) { g.set_window_coords(invert, x1, y1, x2, y2); });
  world_set_ = true;
  invert_ = invert;
  wx1_ = x1, wy1_ = y1, wx2_ = x2, wy2_ = y2;
}

QPoint ImageGraphics::world_to_pixel(double x, double y) const {
  if (!world_set_)
    return QPoint(viewport_.left() + scaled_pixel(static_cast<int>(std::lround(x))),
                  viewport_.top() + scaled_pixel(static_cast<int>(std::lround(y))));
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

// The mask's cells are scale pixels square, so a pattern keeps its look at any size.
bool ImageGraphics::mask_bit(int x, int y) const {
  const int mx = static_cast<int>(std::floor(x / scale_)), my = static_cast<int>(std::floor(y / scale_));
  return (mask_[static_cast<std::size_t>(my & 7)] >> (7 - (mx & 7))) & 1;
}

// A dot of the pen: pen_ pixels square, from the point to the right and downward.
void ImageGraphics::plot(int x, int y) {
  const QRgb c = palette_color(color_).rgb();
  for (int dy = 0; dy < pen_; ++dy)
    for (int dx = 0; dx < pen_; ++dx)
      if (in_clip(x + dx, y + dy)) image_.setPixel(x + dx, y + dy, c);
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
  record([=](ImageGraphics& g) { g.flood_fill(vx, vy, border_color); });
  const int sx = viewport_.left() + scaled_pixel(vx), sy = viewport_.top() + scaled_pixel(vy);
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

void ImageGraphics::set_color(int index) {
  record([index](ImageGraphics& g) { g.set_color(index); });
  color_ = index;
}

// A filled rectangle covers what its border would: the corner points and the pen's width.
void ImageGraphics::rectangle_world(int mode, double x1, double y1, double x2, double y2) {
  record([=](ImageGraphics& g) { g.rectangle_world(mode, x1, y1, x2, y2); });
  QPoint a = world_to_pixel(x1, y1), b = world_to_pixel(x2, y2);
  const int l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
  const int t = std::min(a.y(), b.y()), btm = std::max(a.y(), b.y());
  if (mode == 3) {
    const QRect area = QRect(QPoint(l, t), QPoint(r + pen_ - 1, btm + pen_ - 1)).intersected(clip_);
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) fill_pixel(x, y);
  } else {
    line({l, t}, {r, t});
    line({r, t}, {r, btm});
    line({r, btm}, {l, btm});
    line({l, btm}, {l, t});
  }
}

void ImageGraphics::set_fill_mask(std::array<std::uint8_t, 8> mask) {
  record([mask](ImageGraphics& g) { g.set_fill_mask(mask); });
  mask_ = mask;
}

int ImageGraphics::init_fonts() { return static_cast<int>(QFontDatabase::families().size()); }

int ImageGraphics::set_font(std::string_view descriptor) {
  std::optional<QFont> f = font_from_descriptor(descriptor);
  if (!f) return -1;
  record([d = std::string(descriptor)](ImageGraphics& g) { g.set_font(d); });
  font_ = *f;
  return 0;
}

void ImageGraphics::move_to_world(double x, double y) {
  record([=](ImageGraphics& g) { g.move_to_world(x, y); });
  current_ = world_to_pixel(x, y);
}

void ImageGraphics::line_to_world(double x, double y) {
  record([=](ImageGraphics& g) { g.line_to_world(x, y); });
  QPoint to = world_to_pixel(x, y);
  line(current_.toPoint(), to);
  current_ = to;
}

void ImageGraphics::set_text_rotation(int tenths) {
  record([tenths](ImageGraphics& g) { g.set_text_rotation(tenths); });
  rotation_ = tenths;
}

// The text's upper-left corner at the current point, the text turned counter-clockwise by
// the rotation; the current point moves to the end of the text. At another scale the text is
// the same text magnified: laid out in the font of the program's pixels (its glyphs' hinted
// advances and its line height) and painted through the scale, so that it grows as much as
// the drawing and keeps its place among the lines. A font made anew at the larger size would
// grow by a factor of its own: hinting rounds a small bold face's advances down further than
// a large one's, and labels that fit beside the frame would run into it.
void ImageGraphics::out_text(std::string_view text) {
  record([t = std::string(text)](ImageGraphics& g) { g.out_text(t); });
  const QString s = display_qstring(text);
  const QFontMetrics fm(font_);
  const double adv = fm.horizontalAdvance(s);
  {
    QPainter p(&image_);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setClipRect(clip_);
    p.setFont(font_);
    p.setPen(palette_color(color_));
    p.translate(current_);
    p.scale(scale_, scale_);
    p.rotate(-rotation_ / 10.0);
    p.drawText(QPointF(0, fm.ascent()), s);
    texts_.push_back(DrawnText{std::string(text), current_, rotation_, p.transform().mapRect(QRectF(0, 0, adv, fm.height()))});
  }
  const double a = rotation_ / 10.0 * M_PI / 180.0;
  current_ += QPointF(adv * std::cos(a), -adv * std::sin(a)) * scale_;
}

void ImageGraphics::close_unit(int, std::string_view) {}

bool ImageGraphics::save_png(const std::string& path) const {
  return image_.save(QString::fromStdString(path), "PNG");
}

}  // namespace hs
