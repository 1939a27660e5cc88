#include "framework/gui/dialog_engine.hpp"

#include <QKeyEvent>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <vector>

#include "framework/fields.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/gui/window_fit.hpp"

namespace hs {

namespace {

constexpr std::array<const char*, 5> kStandardOrder = {"info", "load", "execute", "save", "cancel"};

QString plain_label(const std::string& text) {
  return QString::fromStdString(text).remove('&').trimmed().toLower();
}

int standard_rank(const Control& c) {
  if (c.kind != ControlKind::Button) return -1;
  const QString t = plain_label(c.text);
  for (std::size_t i = 0; i < kStandardOrder.size(); ++i)
    if (t == kStandardOrder[i]) return static_cast<int>(i);
  return -1;
}

// One line of the layout: its controls in template order.
struct Line {
  int row = 0;  // the template's row number (0: made by the automatic pairing)
  std::vector<const Control*> items;
};

// A section: the lines after one heading (or before the first), in one pane.
struct Section {
  const Control* heading = nullptr;
  int pane = 0;
  bool table = false;  // some control gives its column
  std::vector<Line> lines;
};

// Without row numbers, a label and its edit, and an edit and its browse button, share a line.
bool pairs_with(const Line& line, const Control& c) {
  if (line.row != 0 || line.items.empty()) return false;
  const Control& last = *line.items.back();
  if (last.kind == ControlKind::Static && c.kind == ControlKind::Edit) return line.items.size() == 1;
  if (last.kind == ControlKind::Edit && c.kind == ControlKind::Button) return standard_rank(c) < 0;
  return false;
}

bool is_group_box(const Control& c) { return c.kind == ControlKind::Heading && c.column != 0; }

std::vector<Section> arrange(const DialogTemplate& t, std::vector<const Control*>& standard) {
  std::vector<Section> sections(1);
  for (const Control& c : t.controls) {
    if (standard_rank(c) >= 0) {
      standard.push_back(&c);
      continue;
    }
    if (c.kind == ControlKind::Heading && !is_group_box(c)) {
      sections.push_back(Section{&c, c.pane, false, {}});
      continue;
    }
    if (c.pane != sections.back().pane) sections.push_back(Section{nullptr, c.pane, false, {}});
    Section& s = sections.back();
    if (c.column != 0) s.table = true;
    std::vector<Line>& lines = s.lines;
    if (c.row != 0) {
      auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.row == c.row; });
      if (same != lines.end()) {
        same->items.push_back(&c);
        continue;
      }
      lines.push_back(Line{c.row, {&c}});
    } else if (!lines.empty() && pairs_with(lines.back(), c)) {
      lines.back().items.push_back(&c);
    } else {
      lines.push_back(Line{0, {&c}});
    }
  }
  std::stable_sort(standard.begin(), standard.end(),
                   [](const Control* a, const Control* b) { return standard_rank(*a) < standard_rank(*b); });
  return sections;
}

// How a line is laid out in its section's grid.
struct LineShape {
  enum Kind { LabelNameBrowse, NameBrowse, BrowseName, Pairs, Single, Free } kind;
  int columns = 0;  // grid columns a Pairs line needs
};

LineShape shape_of(const Line& line) {
  const auto& it = line.items;
  auto k = [&](std::size_t i) { return it[i]->kind; };
  using K = ControlKind;
  const std::size_t n = it.size();
  if (n == 1) return {LineShape::Single};
  if (n == 3 && k(0) == K::Static && k(1) == K::Edit && k(2) == K::Button) return {LineShape::LabelNameBrowse};
  if (n == 2 && k(0) == K::Edit && k(1) == K::Button) return {LineShape::NameBrowse};
  if (n == 2 && k(0) == K::Button && k(1) == K::Edit) return {LineShape::BrowseName};
  // Static, Edit, Static, Edit, ... with perhaps a last Static (a unit).
  bool pairs = true;
  for (std::size_t i = 0; i < n && pairs; ++i) pairs = k(i) == (i % 2 == 0 ? K::Static : K::Edit);
  if (pairs && n >= 2) return {LineShape::Pairs, static_cast<int>(n)};
  return {LineShape::Free};
}

// An edit that shows a file name: the browse button that fills it stands just before or after it.
bool names_a_file(const Line& line, std::size_t i) {
  auto browse = [&](std::size_t j) {
    return j < line.items.size() && line.items[j]->kind == ControlKind::Button && standard_rank(*line.items[j]) < 0;
  };
  return line.items[i]->kind == ControlKind::Edit && ((i > 0 && browse(i - 1)) || browse(i + 1));
}

}  // namespace

// A number-only edit takes what a Windows number edit takes from the user: digits. A key
// that would type any other character is refused, and so is a paste or a drop that brings
// one in; deleting is free; the program sets whatever text it likes, shown as it is.
// Deleting can leave a text that reads as no number (the "-1e" of a set "-1e6"), and digits
// can pile up beyond a 32-bit real; the programs read these edits as they change and keep
// the value for a blank or unreadable text, so such a text stands only while the user
// edits: when the edit is left (or Return pressed) it shows again the text whose value the
// run holds, the last one the program set or the user left readable.
class DialogWidget::DigitEntry : public QValidator {
 public:
  explicit DigitEntry(QLineEdit* edit) : QValidator(edit), kept_(edit->text()) {
    shown(edit->text());
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { shown(text); });
    edit->installEventFilter(this);
  }

  // Called before the program sets `text`, which is then the text to come back to.
  void set_by_program(const QString& text) {
    kept_ = text;
    held_.insert(text);
  }

  State validate(QString& text, int&) const override {
    if (text == kept_) return Acceptable;
    // A text the edit held already comes back by undo and redo.
    if (!held_.contains(text) && brings_in_other_than_digits(current_, text)) return Invalid;
    return readable(text) ? Acceptable : Intermediate;
  }
  void fixup(QString& text) const override { text = kept_; }

  // A key that types a character other than a digit goes no further, whatever it would
  // replace (a typed "-" over a selected "-1" too).
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && types_other_than_digits(*static_cast<QKeyEvent*>(event))) return true;
    return QValidator::eventFilter(watched, event);
  }

 private:
  static bool digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
  // Control and Control-Shift keys are the edit's commands (undo, paste, select all), not typing.
  static bool types_other_than_digits(const QKeyEvent& key) {
    const Qt::KeyboardModifiers m = key.modifiers() & ~Qt::KeypadModifier;
    if (m == Qt::ControlModifier || m == (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    const QString typed = key.text();
    return std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.category() != QChar::Other_Control && !digit(c); });
  }
  static bool readable(const QString& text) { return free_float(to_std(text)).has_value(); }

  // What `after` holds beyond what it shares with `before` at its start and its end.
  static bool brings_in_other_than_digits(const QString& before, const QString& after) {
    const qsizetype shared = std::min(before.size(), after.size());
    qsizetype head = 0, tail = 0;
    while (head < shared && before[head] == after[head]) ++head;
    while (tail < shared - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    for (qsizetype i = head; i < after.size() - tail; ++i)
      if (!digit(after[i])) return true;
    return false;
  }

  void shown(const QString& text) {
    current_ = text;
    held_.insert(text);
    if (readable(text)) kept_ = text;
  }

  QString current_;  // the text the edit shows
  QString kept_;
  QSet<QString> held_;
};

DialogWidget::DialogWidget(const DialogTemplate& tmpl, QWidget* parent) : QDialog(parent) {
  setWindowTitle(display_qstring(tmpl.caption));
  setWindowModality(Qt::ApplicationModal);
  setSizeGripEnabled(true);

  const QFontMetrics fm(font());
  const int char_width = fm.averageCharWidth();
  const int name_width = char_width * 48;
  const int number_width = char_width * 14;
  // Room around a button's text (the style's own margin leaves the text touching the bevel)
  // and between the controls of a free line (a label and the radio buttons it names).
  const int text_room = char_width * 4;
  const int free_spacing = char_width * 2;

  auto make = [&](const Control& c) -> QWidget* {
    QWidget* w = nullptr;
    DigitEntry* digits = nullptr;
    const QString text = display_qstring(c.text);
    switch (c.kind) {
      case ControlKind::Static:
      case ControlKind::Heading: w = new QLabel(text); break;
      case ControlKind::Edit: {
        auto* e = new QLineEdit(text);
        // Without kNumberOnly nothing refuses a character: a number edit takes a sign, a
        // decimal point and an exponent, and a blank or unreadable entry keeps the value.
        if (c.style & kNumberOnly) {
          digits = new DigitEntry(e);
          e->setValidator(digits);
        }
        connect(e, &QLineEdit::textEdited, this, [this, id = c.id] { emit_event(id, kEventChanged); });
        w = e;
        break;
      }
      case ControlKind::Button: {
        auto* b = new QPushButton(text);
        b->setAutoDefault(false);
        b->setMinimumWidth(fm.horizontalAdvance(text) + text_room);
        connect(b, &QPushButton::clicked, this, [this, id = c.id] { emit_event(id, kEventClicked); });
        w = b;
        break;
      }
      case ControlKind::Check:
      case ControlKind::Radio: {
        QAbstractButton* b = c.kind == ControlKind::Check ? static_cast<QAbstractButton*>(new QCheckBox(text))
                                                          : static_cast<QAbstractButton*>(new QRadioButton(text));
        if (c.kind == ControlKind::Radio) {
          b->setAutoExclusive(false);
          QButtonGroup*& g = radio_groups_[c.group];
          if (!g) g = new QButtonGroup(this);
          g->addButton(b, c.id);
        }
        connect(b, &QAbstractButton::clicked, this, [this, id = c.id] { emit_event(id, kEventClicked); });
        w = b;
        break;
      }
    }
    w->setObjectName(QString("control_%1").arg(c.id));
    controls_[c.id] = Entry{c.kind, w, digits};
    return w;
  };
  // The width of an edit that shows `chars` characters: the characters and the edit's margins.
  auto chars_width = [&](QLineEdit* e, int chars) {
    const int margins = e->sizeHint().width() - fm.horizontalAdvance(QLatin1Char('x')) * 17;
    return char_width * chars + std::max(margins, 8);
  };
  auto number_edit = [&](const Control& c) {
    auto* e = static_cast<QLineEdit*>(make(c));
    e->setFixedWidth(c.chars > 0 ? chars_width(e, c.chars)
                                 : std::max(number_width, fm.horizontalAdvance(display_qstring(c.text)) + 16));
    return e;
  };
  auto name_edit = [&](const Control& c) {
    auto* e = static_cast<QLineEdit*>(make(c));
    e->setMinimumWidth(c.chars > 0 ? chars_width(e, c.chars) : name_width);
    return e;
  };

  std::vector<const Control*> standard;
  const std::vector<Section> sections = arrange(tmpl, standard);
  std::vector<QGroupBox*> column_boxes;

  // A table: each control in its column (grid columns, with a narrow one on either side of
  // every group box so that its frame stands clear of the controls it holds).
  auto lay_table = [&](const Section& s, QGridLayout* grid) {
    struct Placed {
      const Control* c;
      int first, last;  // table columns
      int line;
    };
    std::vector<Placed> placed;
    int columns = 0;
    for (std::size_t r = 0; r < s.lines.size(); ++r) {
      int next = 1;
      for (const Control* c : s.lines[r].items) {
        const int first = c->column != 0 ? c->column : next;
        const int last = first + (is_group_box(*c) ? std::max(1, c->span) : 1) - 1;
        placed.push_back(Placed{c, first, last, static_cast<int>(r)});
        next = last + 1;
        columns = std::max(columns, last);
      }
    }
    std::vector<bool> opens(columns + 2, false), closes(columns + 2, false);
    for (const Placed& p : placed)
      if (is_group_box(*p.c)) opens[p.first] = closes[p.last] = true;
    std::vector<int> at(columns + 2, 0);
    int g = 0;
    std::vector<int> pads;
    for (int col = 1; col <= columns; ++col) {
      if (opens[col]) pads.push_back(g++);
      at[col] = g++;
      if (closes[col]) pads.push_back(g++);
    }
    // The group boxes' frames: a box's title above its first line, its borders beside and below.
    QMargins frame;
    if (std::any_of(placed.begin(), placed.end(), [](const Placed& p) { return is_group_box(*p.c); })) {
      QGroupBox probe("Title");
      frame = probe.contentsMargins();
    }
    const int spacing = grid->verticalSpacing() >= 0 ? grid->verticalSpacing() : 6;
    for (int pad : pads) grid->setColumnMinimumWidth(pad, std::max(2, frame.left() - grid->horizontalSpacing() + 2));
    const int rows = static_cast<int>(s.lines.size());
    for (const Placed& p : placed) {
      const Control& c = *p.c;
      const Line& line = s.lines[p.line];
      const std::size_t index = std::find(line.items.begin(), line.items.end(), &c) - line.items.begin();
      if (is_group_box(c)) {
        auto* box = new QGroupBox(display_qstring(c.text));
        box->setObjectName(QString("control_%1").arg(c.id));
        if (c.style & kCentred) box->setAlignment(Qt::AlignHCenter);
        controls_[c.id] = Entry{ControlKind::Heading, box};
        column_boxes.push_back(box);
        grid->setRowMinimumHeight(p.line, std::max(0, frame.top() - spacing));
        grid->addWidget(box, p.line, at[p.first] - 1, rows + 1 - p.line, at[p.last] - at[p.first] + 3);
        grid->setRowMinimumHeight(rows, std::max(2, frame.bottom() - spacing + 2));
      } else if (c.kind == ControlKind::Edit) {
        auto* e = static_cast<QLineEdit*>(make(c));
        const bool name = names_a_file(line, index);
        e->setMinimumWidth(c.chars > 0 ? chars_width(e, c.chars) : name ? name_width : number_width);
        if (name) grid->setColumnStretch(at[p.first], 1);
        grid->addWidget(e, p.line, at[p.first]);
      } else {
        grid->addWidget(make(c), p.line, at[p.first]);
      }
    }
  };

  auto* top = new QVBoxLayout(this);
  std::map<int, QVBoxLayout*> panes;
  for (const Section& s : sections) panes.emplace(s.pane, nullptr);
  if (panes.size() == 1) {
    panes.begin()->second = top;
  } else {
    auto* beside = new QHBoxLayout;
    beside->setSpacing(char_width * 2);
    top->addLayout(beside);
    for (auto& [pane, column] : panes) {
      column = new QVBoxLayout;
      beside->addLayout(column);
    }
  }
  for (const Section& s : sections) {
    if (!s.heading && s.lines.empty()) continue;
    QVBoxLayout* pane = panes[s.pane];
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    if (s.heading) {
      auto* box = new QGroupBox(display_qstring(s.heading->text));
      box->setObjectName(QString("control_%1").arg(s.heading->id));
      if (s.heading->style & kCentred) box->setAlignment(Qt::AlignHCenter);
      controls_[s.heading->id] = Entry{ControlKind::Heading, box};
      box->setLayout(grid);
      pane->addWidget(box);
    } else {
      pane->addLayout(grid);
    }
    if (s.table) {
      lay_table(s, grid);
      continue;
    }
    std::vector<LineShape> shapes;
    int columns = 3;  // label, field, button
    for (const Line& line : s.lines) {
      shapes.push_back(shape_of(line));
      if (shapes.back().kind == LineShape::Pairs) columns = std::max(columns, shapes.back().columns);
    }
    for (int c = 1; c < columns; c += 2) grid->setColumnStretch(c, 1);
    for (std::size_t r = 0; r < s.lines.size(); ++r) {
      const auto& it = s.lines[r].items;
      const int row = static_cast<int>(r);
      switch (shapes[r].kind) {
        case LineShape::LabelNameBrowse:  // label, name, browse button
          grid->addWidget(make(*it[0]), row, 0);
          grid->addWidget(name_edit(*it[1]), row, 1, 1, columns - 2);
          grid->addWidget(make(*it[2]), row, columns - 1);
          break;
        case LineShape::NameBrowse:  // name, browse button
          grid->addWidget(name_edit(*it[0]), row, 0, 1, columns - 1);
          grid->addWidget(make(*it[1]), row, columns - 1);
          break;
        case LineShape::BrowseName:  // the browse button names the file: it stands as the label
          grid->addWidget(make(*it[0]), row, 0);
          grid->addWidget(name_edit(*it[1]), row, 1, 1, columns - 1);
          break;
        case LineShape::Pairs:  // labelled number edits, perhaps a unit after the last
          for (std::size_t i = 0; i < it.size(); ++i) {
            const int col = static_cast<int>(i);
            if (it[i]->kind == ControlKind::Edit) grid->addWidget(number_edit(*it[i]), row, col, Qt::AlignLeft);
            else grid->addWidget(make(*it[i]), row, col);
          }
          break;
        case LineShape::Single:
          if (it[0]->kind == ControlKind::Edit) grid->addWidget(number_edit(*it[0]), row, 1, Qt::AlignLeft);
          else if (it[0]->kind == ControlKind::Button) grid->addWidget(make(*it[0]), row, 0, Qt::AlignLeft);
          else grid->addWidget(make(*it[0]), row, 0, 1, columns);
          break;
        case LineShape::Free: {
          auto* box = new QHBoxLayout;
          box->setSpacing(free_spacing);
          for (const Control* c : it) box->addWidget(c->kind == ControlKind::Edit ? number_edit(*c) : make(*c));
          box->addStretch(1);
          grid->addLayout(box, row, 0, 1, columns);
          break;
        }
      }
    }
  }
  if (panes.size() > 1)
    for (auto& [pane, column] : panes) column->addStretch(1);

  if (!standard.empty()) {
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    top->addWidget(rule);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const Control* c : standard) {
      auto* b = static_cast<QPushButton*>(make(*c));
      b->setMinimumWidth(std::max(b->minimumWidth(), char_width * 11));
      if (standard_rank(*c) == 2) b->setDefault(true);
      if (standard_rank(*c) == 4) cancel_id_ = c->id;
      row->addWidget(b);
    }
    row->addStretch(1);
    top->addLayout(row);
  }
  top->addStretch(1);
  // A group box of a table lies behind the controls it frames, which take the clicks.
  for (QGroupBox* box : column_boxes) box->lower();
  adjustSize();
}

QWidget* DialogWidget::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.widget;
}

void DialogWidget::set_text(int id, const QString& text) {
  auto it = controls_.find(id);
  if (it == controls_.end()) return;
  QWidget* w = it->second.widget;
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (it->second.digits) it->second.digits->set_by_program(text);
    e->setText(text);
  } else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

QString DialogWidget::text(int id) const {
  auto it = controls_.find(id);
  if (it == controls_.end()) return {};
  QWidget* w = it->second.widget;
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

void DialogWidget::set_logical(int id, bool value) {
  auto* b = qobject_cast<QAbstractButton*>(control(id));
  if (!b || !b->isCheckable()) return;
  QButtonGroup* g = b->group();
  // An exclusive group refuses to clear its checked button; clearing is the program's right.
  const bool exclusive = g && g->exclusive();
  if (exclusive && !value) g->setExclusive(false);
  b->setChecked(value);
  if (exclusive && !value) g->setExclusive(true);
}

bool DialogWidget::logical(int id) const {
  auto* b = qobject_cast<QAbstractButton*>(control(id));
  return b && b->isCheckable() && b->isChecked();
}

void DialogWidget::set_enabled(int id, bool enabled) {
  if (QWidget* w = control(id)) w->setEnabled(enabled);
}

// Esc would end the program and lose what was typed and loaded: only the Cancel button and the
// close box (which comes through reject) end the dialog.
void DialogWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The dialog stands wholly on the screen, its title bar included, wherever it was put.
void DialogWidget::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  keep_on_screen(*this);
}

void DialogWidget::reject() {
  if (cancel_id_ != 0 && control(cancel_id_)->isEnabled()) emit_event(cancel_id_, kEventClicked);
}

}  // namespace hs
