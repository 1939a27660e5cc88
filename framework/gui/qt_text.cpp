/*
 * Implements the palette lookup, the display conversion of byte text to QString through
 * display_text, and the parsing of a bar-separated filter text into Qt name filters and a default
 * suffix.
 */
#include "framework/gui/qt_text.hpp"

#include <array>

#include "framework/console.hpp"

namespace hs {

QColor palette_color(int index) {
  static constexpr std::array<QRgb, 16> kPalette = {
      qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 128, 0),     qRgb(0, 128, 128),
      qRgb(128, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
      qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(0, 255, 0),     qRgb(0, 255, 255),
      qRgb(255, 0, 0),     qRgb(255, 0, 255),   qRgb(255, 255, 0),   qRgb(255, 255, 255)};
  // Negative indexes clamp to 0 before the modulo, since % of a negative int stays negative and
  // would index outside the array: 17 gives 1, -3 gives 0.
  if (index < 0) index = 0;
  return QColor(kPalette[static_cast<std::size_t>(index % 16)]);
}

QString display_qstring(std::string_view text) {
  std::string s = display_text(text);
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string to_std(const QString& text) { return text.toStdString(); }

QStringList qt_name_filters(std::string_view filter_text) {
  QStringList filters;
  std::size_t pos = 0;
  // next hands out the text from pos up to the next '|' (or the end) and moves pos past the bar;
  // it fails only once pos has reached the end.
  auto next = [&](std::string_view& out) {
    if (pos >= filter_text.size()) return false;
    std::size_t bar = filter_text.find('|', pos);
    if (bar == std::string_view::npos) bar = filter_text.size();
    out = filter_text.substr(pos, bar - pos);
    pos = bar + 1;
    return true;
  };
  std::string_view name, pattern;
  // An empty name ends the list, so the closing "||" stops the loop: "A (*.grd)|*.grd||" yields
  // the one filter "A (*.grd)", left as given because it already ends in "(*.grd)".
  while (next(name) && !name.empty()) {
    // A name with no pattern after it gets an empty one, which becomes "*" below.
    if (!next(pattern)) pattern = {};
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString pat = QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size())).trimmed();
    if (pat.isEmpty()) pat = QStringLiteral("*");
    pat.replace(';', ' ');  // several patterns: Qt separates them with blanks
    if (!text.endsWith("(" + pat + ")")) text += " (" + pat + ")";
    filters << text;
  }
  return filters;
}

QString default_suffix(std::string_view pattern) {
  std::string p(pattern);
  while (!p.empty() && p.back() == ' ') p.pop_back();
  // The first dot splits, so "*.pit.qzk" gives "pit.qzk", while "*.*" leaves "*", which holds a
  // wildcard and gives no suffix.
  std::size_t dot = p.find('.');
  if (dot == std::string::npos) return {};
  std::string suffix = p.substr(dot + 1);
  if (suffix.empty() || suffix.find_first_of("*?[") != std::string::npos) return {};
  return QString::fromStdString(suffix);
}

}  // namespace hs
