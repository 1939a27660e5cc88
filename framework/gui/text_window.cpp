/*
 * Builds the console's text windows on QPlainTextEdit: put_record and put gather lines in
 * pending_, where '+' records rewrite the open last line, and settle writes the whole batch in one
 * cursor edit, then scrolls to the end. The font is the first of two faces that resolves to fixed
 * pitch, else the system's fixed font.
 */
#include "framework/gui/text_window.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "framework/gui/qt_text.hpp"

namespace hs {

QFont fixed_font() {
  for (const char* face : {"DejaVu Sans Mono", "Liberation Mono"}) {
    QFont f(face);
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSize(10);
    if (QFontInfo(f).fixedPitch()) return f;
  }
  return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

TextWindow::TextWindow(const QFont& font) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Caps the document at 200000 blocks; beyond that the oldest lines drop from the top.
  setMaximumBlockCount(200000);
  setFont(font);
  set_colors(palette_color(15), palette_color(0));
}

void TextWindow::set_colors(const QColor& background, const QColor& text) {
  QPalette p = palette();
  p.setColor(QPalette::Base, background);
  p.setColor(QPalette::Text, text);
  setPalette(p);
}
void TextWindow::set_background(const QColor& c) { set_colors(c, palette().color(QPalette::Text)); }
void TextWindow::set_text_color(const QColor& c) { set_colors(palette().color(QPalette::Base), c); }

void TextWindow::put_record(std::string_view record) {
  const bool overprint = !record.empty() && record[0] == '+';
  // The first byte is carriage control and is never shown; an empty record becomes an empty line.
  put(display_qstring(record.empty() ? record : record.substr(1)), overprint);
}

void TextWindow::put(const QString& text, bool overprint) {
  // With no line written yet, a '+' record starts a new line instead.
  if (overprint && lines_ > 0) {
    if (pending_.isEmpty()) {
      // The first overprint of a batch pulls the document's last line into pending_ so it can be
      // rewritten: "abcdef" overprinted by "XY" becomes "XYcdef".
      pending_.push_back(document()->lastBlock().text());
      replace_last_ = true;
    }
    // Overprint: the new text covers the columns it spans; the rest of the line stays.
    QString& last = pending_.back();
    last = last.size() > text.size() ? text + last.mid(text.size()) : text;
  } else {
    if (pending_.isEmpty()) replace_last_ = lines_ == 0;  // the empty document's one block
    pending_.push_back(text);
    ++lines_;
  }
}

void TextWindow::clear_all() {
  document()->clear();
  lines_ = 0;
  pending_.clear();
}

void TextWindow::settle() {
  settle_text();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TextWindow::settle_text() {
  if (pending_.isEmpty()) return;
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  // With replace_last_, the selection spans the last block and insertText replaces it; otherwise a
  // new block follows. The joined lines each become a block.
  if (replace_last_) c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
  else c.insertBlock();
  c.insertText(pending_.join('\n'));
  pending_.clear();
}

}  // namespace hs
