#include "framework/gui/dialog_engine.hpp"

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

}  // namespace

bool is_standard_button(const Control& control) { return standard_rank(control) >= 0; }

DialogWidget::DialogWidget(const DialogTemplate& tmpl, QWidget* parent) : QDialog(parent) {
  setWindowTitle(display_qstring(tmpl.caption));
  setWindowModality(Qt::ApplicationModal);
  setSizeGripEnabled(true);

  const QFontMetrics fm(font());
  const int name_width = fm.averageCharWidth() * 48;
  const int number_width = fm.averageCharWidth() * 14;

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
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(8);
    if (s.heading) {
      auto* box = new QGroupBox(display_qstring(s.heading->text));
      box->setObjectName(QString("control_%1").arg(s.heading->id));
      controls_[s.heading->id] = Entry{ControlKind::Heading, box};
      box->setLayout(grid);
      top->addWidget(box);
    } else {
      top->addLayout(grid);
    }
    int r = 0;
    for (const Line& line : s.lines) {
      const auto& it = line.items;
      auto kind = [&](std::size_t i) { return it[i]->kind; };
      const std::size_t n = it.size();
      if (n == 3 && kind(0) == ControlKind::Static && kind(1) == ControlKind::Edit && kind(2) == ControlKind::Button) {
        grid->addWidget(make(*it[0]), r, 0);
        QWidget* e = make(*it[1]);
        e->setMinimumWidth(name_width);
        grid->addWidget(e, r, 1);
        grid->addWidget(make(*it[2]), r, 2);
      } else if (n == 2 && kind(0) == ControlKind::Edit && kind(1) == ControlKind::Button) {
        QWidget* e = make(*it[0]);
        e->setMinimumWidth(name_width);
        grid->addWidget(e, r, 0, 1, 2);
        grid->addWidget(make(*it[1]), r, 2);
      } else if ((n == 2 || n == 3) && kind(0) == ControlKind::Static && kind(1) == ControlKind::Edit &&
                 (n == 2 || kind(2) == ControlKind::Static)) {
        // A labelled number edit, perhaps with its unit after it.
        grid->addWidget(make(*it[0]), r, 0);
        QWidget* e = make(*it[1]);
        e->setFixedWidth(std::max(number_width, fm.horizontalAdvance(QString::fromStdString(it[1]->text)) + 16));
        grid->addWidget(e, r, 1, Qt::AlignLeft);
        if (n == 3) grid->addWidget(make(*it[2]), r, 2);
      } else if (n == 1) {
        QWidget* w = make(*it[0]);
        if (kind(0) == ControlKind::Edit) {
          w->setMinimumWidth(number_width);
          grid->addWidget(w, r, 1);
        } else if (kind(0) == ControlKind::Button) {
          grid->addWidget(w, r, 0, Qt::AlignLeft);
        } else {
          grid->addWidget(w, r, 0, 1, 3);
        }
      } else {
        auto* box = new QHBoxLayout;
        for (const Control* c : it) {
          QWidget* w = make(*c);
          if (c->kind == ControlKind::Edit) w->setFixedWidth(number_width);
          box->addWidget(w);
        }
        box->addStretch(1);
        grid->addLayout(box, r, 0, 1, 3);
      }
      ++r;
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
      b->setMinimumWidth(fm.averageCharWidth() * 11);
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

void DialogWidget::reject() {
  if (cancel_id_ != 0 && control(cancel_id_)->isEnabled()) emit_event(cancel_id_, kEventClicked);
}

}  // namespace hs
