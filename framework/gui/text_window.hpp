// The console's text child windows: a fixed-pitch font and first-column carriage control.
#pragma once

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <string_view>

namespace hs {

// The fixed-pitch face of the text windows.
QFont fixed_font();

// A text child window: first-column carriage control, '+' overprints the last line. Lines
// longer than the window (an error text naming a long path) wrap, anywhere if they must,
// rather than hide their end behind a horizontal scroll bar.
class TextWindow : public QPlainTextEdit {
 public:
  explicit TextWindow(const QFont& font);
  void set_colors(const QColor& background, const QColor& text);
  void set_background(const QColor& c);
  void set_text_color(const QColor& c);

  void put_record(std::string_view record);
  // Lines are kept back until settle(), so that a burst of lines and overprints costs one
  // change of the document.
  void put(const QString& text, bool overprint);
  void clear_all();
  // Writes the kept-back lines and shows the end of the text.
  void settle();

 private:
  void settle_text();
  long long lines_ = 0;
  QStringList pending_;        // lines not yet in the document, the last one still open
  bool replace_last_ = false;  // pending_ begins with the document's last line
};

}  // namespace hs
