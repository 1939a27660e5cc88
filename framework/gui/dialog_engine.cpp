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
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <vector>

#include "framework/gui/qt_text.hpp"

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

// A section: the lines after one heading (or before the first).
struct Section {
  const Control* heading = nullptr;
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

std::vector<Section> arrange(const DialogTemplate& t, std::vector<const Control*>& standard) {
  std::vector<Section> sections(1);
  for (const Control& c : t.controls) {
    if (standard_rank(c) >= 0) {
      standard.push_back(&c);
      continue;
    }
    if (c.kind == ControlKind::Heading) {
      sections.push_back(Section{&c, {}});
      continue;
    }
    std::vector<Line>& lines = sections.back().lines;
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

}  // namespace

DialogWidget::DialogWidget(const DialogTemplate& tmpl, QWidget* parent) : QDialog(parent) {
  setWindowTitle(display_qstring(tmpl.caption));
  setWindowModality(Qt::ApplicationModal);
  setSizeGripEnabled(true);

  const QFontMetrics fm(font());
  const int name_width = fm.averageCharWidth() * 48;
  const int number_width = fm.averageCharWidth() * 14;
  // Room around a button's text (the style's own margin leaves the text touching the bevel)
  // and between the controls of a free line (a label and the radio buttons it names).
  const int text_room = fm.averageCharWidth() * 4;
  const int free_spacing = fm.averageCharWidth() * 2;

  auto make = [&](const Control& c) -> QWidget* {
    QWidget* w = nullptr;
    const QString text = display_qstring(c.text);
    switch (c.kind) {
      case ControlKind::Static:
      case ControlKind::Heading: w = new QLabel(text); break;
      case ControlKind::Edit: {
        auto* e = new QLineEdit(text);
        // No validator: a number edit takes a minus sign, a decimal point and an exponent.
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
    controls_[c.id] = Entry{c.kind, w};
    return w;
  };

  std::vector<const Control*> standard;
  const std::vector<Section> sections = arrange(tmpl, standard);

  auto* top = new QVBoxLayout(this);
  for (const Section& s : sections) {
    if (!s.heading && s.lines.empty()) continue;
    std::vector<LineShape> shapes;
    int columns = 3;  // label, field, button
    for (const Line& line : s.lines) {
      shapes.push_back(shape_of(line));
      if (shapes.back().kind == LineShape::Pairs) columns = std::max(columns, shapes.back().columns);
    }
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    for (int c = 1; c < columns; c += 2) grid->setColumnStretch(c, 1);
    if (s.heading) {
      auto* box = new QGroupBox(display_qstring(s.heading->text));
      box->setObjectName(QString("control_%1").arg(s.heading->id));
      controls_[s.heading->id] = Entry{ControlKind::Heading, box};
      box->setLayout(grid);
      top->addWidget(box);
    } else {
      top->addLayout(grid);
    }
    auto number_edit = [&](const Control& c) {
      QWidget* e = make(c);
      e->setFixedWidth(std::max(number_width, fm.horizontalAdvance(display_qstring(c.text)) + 16));
      return e;
    };
    auto name_edit = [&](const Control& c) {
      QWidget* e = make(c);
      e->setMinimumWidth(name_width);
      return e;
    };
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

  if (!standard.empty()) {
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    top->addWidget(rule);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const Control* c : standard) {
      auto* b = static_cast<QPushButton*>(make(*c));
      b->setMinimumWidth(std::max(b->minimumWidth(), fm.averageCharWidth() * 11));
      if (standard_rank(*c) == 2) b->setDefault(true);
      if (standard_rank(*c) == 4) cancel_id_ = c->id;
      row->addWidget(b);
    }
    row->addStretch(1);
    top->addLayout(row);
  }
  top->addStretch(1);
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
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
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

void DialogWidget::reject() {
  if (cancel_id_ != 0 && control(cancel_id_)->isEnabled()) emit_event(cancel_id_, kEventClicked);
}

}  // namespace hs
