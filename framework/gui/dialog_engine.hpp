// The dialog engine: a program's declarative dialog template built into a Qt dialog with an
// automatic layout. Lives on the interface thread; the windowed console carries the program
// thread's operations over to it and the user's events back.
//
// Layout: controls are gathered into lines (the same non-zero `row`; without rows a static
// followed by an edit, and an edit followed by its browse button, share a line); each
// heading opens a framed section; in a section the lines share a grid, so that labels (or
// browse buttons that name their file) stand in the first column, file names span the
// field columns with their browse buttons after them, and rows of labelled number edits
// line up pair under pair. A section whose controls give columns is a table: every control
// stands in its column, so rows line up whatever their labels' widths, and a heading with a
// column is a group box around the columns it spans. Sections stand one under the other in
// their pane, the panes side by side. The buttons Info, Load, Execute, Save and Cancel,
// wherever they stand in the template, form the row at the bottom in that order, Execute
// the default.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <map>

#include "framework/console.hpp"

class QButtonGroup;

namespace hs {

class DialogWidget : public QDialog {
  Q_OBJECT

 public:
  DialogWidget(const DialogTemplate& tmpl, QWidget* parent);

  QWidget* control(int id) const;  // null for an unknown id
  void set_text(int id, const QString& text);
  QString text(int id) const;
  void set_logical(int id, bool value);
  bool logical(int id) const;
  void set_enabled(int id, bool enabled);

  // Every event the user causes: an edit's text changed (kEventChanged), a button, check or
  // radio pressed (kEventClicked). Programmatic changes cause none.
  std::function<void(int id, int event)> on_event;

  // The id of the button titled "Cancel" (0 when there is none): Escape and the close box
  // press it, as the user would, so that its callback decides.
  int cancel_id() const { return cancel_id_; }

 protected:
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class DigitEntry;  // what the user may type into a number-only edit
  struct Entry {
    ControlKind kind;
    QWidget* widget;
    DigitEntry* digits = nullptr;  // the entry rule of a number-only edit
  };
  void emit_event(int id, int event) {
    if (on_event) on_event(id, event);
  }
  std::map<int, Entry> controls_;
  std::map<int, QButtonGroup*> radio_groups_;  // by the template's group number
  int cancel_id_ = 0;
};

}  // namespace hs
