/*
 * Gives the GUI tests one QApplication for the whole binary, waits that run the event loop under a
 * deadline, and a scripted user who answers modal dialogs from a queue of steps. The scripted user
 * polls on a 5 ms timer and runs each step from a zero-delay timer, recording what the dialog
 * showed. ConsoleFixture builds a console per test and leans on wait_until to meet the program
 * thread.
 */
#include "framework/gui/gui_test_support.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "framework/gui/dialog_engine.hpp"

namespace hs::test {

namespace {

// The test binary's QApplication, made before the first test and destroyed after the last.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Only a run that names no platform is sent offscreen; setting the variable beforehand picks
    // another.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform's notes on window hints it cannot honour are noise here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
      if (msg.startsWith("This plugin does not support")) return;
      if (!msg.contains("XDG_RUNTIME_DIR")) std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, ctx, msg)));
    });
    // The file dialogs keep their state (last folder, column widths) in the user's settings:
    // here in a folder of the test run's own, so that no run leans on an earlier one.
    char settings[] = "/tmp/hs_gui_settings_XXXXXX";
    // mkdtemp fills the X's in place; if it fails, settings_ stays empty and TearDown removes
    // nothing. The variable is set before QApplication exists.
    if (::mkdtemp(settings)) {
      settings_ = settings;
      ::setenv("XDG_CONFIG_HOME", settings, 1);
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    // Closing the last window of one test must not make the application quit while later tests
    // still need it.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    app_.reset();
    std::error_code ignored;
    if (!settings_.empty()) std::filesystem::remove_all(settings_, ignored);
  }

 private:
  // QApplication keeps references to argc and argv for its whole life, so they are members that
  // outlive app_; argv needs writable char arrays.
  int argc_ = 1;
  char name_[16] = "gui_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::string settings_;
};

// Registered during static initialisation; googletest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void type_and_accept(QFileDialog& d, const std::string& path) {
  auto* name = d.findChild<QLineEdit*>("fileNameEdit");
  // Without the name box the failure is recorded and the dialog rejected, so its modal loop still
  // ends.
  if (!name) {
    ADD_FAILURE() << "the file dialog has no name box";
    d.reject();
    return;
  }
  name->setText(QString::fromStdString(path));
  static_cast<QDialog&>(d).accept();  // the Open/Save button, with its checks
}

// pred is checked before the deadline, so one that already holds returns true at once. Between
// checks up to 20 ms of events run, then posted events are delivered, which lets timers and queued
// signals from the program thread arrive.
bool wait_until(const std::function<bool()>& pred, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

ScriptedUser::ScriptedUser() {
  // The timer fires from whatever loop runs on this thread: wait_until's, or a modal dialog's
  // nested exec loop, which is how steps reach dialogs that block their caller.
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  timer_.start();
}

ScriptedUser::~ScriptedUser() { timer_.stop(); }

void ScriptedUser::then(std::function<void(QWidget&)> step) { steps_.push_back(std::move(step)); }

void ScriptedUser::then_file(std::function<void(QFileDialog&)> step) {
  then([this, step = std::move(step)](QWidget& w) {
    // A window of the wrong kind still uses up this step: the failure is recorded and the window
    // rejected.
    auto* d = qobject_cast<QFileDialog*>(&w);
    if (!d) {
      ADD_FAILURE() << "expected a file dialog, got '" << w.windowTitle().toStdString() << "'";
      static_cast<QDialog&>(w).reject();
      return;
    }
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    QStringList shown_filters;
    if (auto* types = d->findChild<QComboBox*>("fileTypeCombo"))
      for (int i = 0; i < types->count(); ++i) shown_filters << types->itemText(i);
    files_seen.push_back(FileSeen{d->windowTitle().toStdString(), shown_filters,
                                  name ? name->text().toStdString() : std::string(), d->fileMode(),
                                  d->acceptMode(), !d->testOption(QFileDialog::DontConfirmOverwrite)});
    step(*d);
  });
}

void ScriptedUser::then_box(std::function<void(QMessageBox&)> step) {
  then([this, step = std::move(step)](QWidget& w) {
    auto* b = qobject_cast<QMessageBox*>(&w);
    if (!b) {
      ADD_FAILURE() << "expected a message box, got '" << w.windowTitle().toStdString() << "'";
      static_cast<QDialog&>(w).reject();
      return;
    }
    BoxSeen seen{b->windowTitle().toStdString(), b->text().toStdString(), b->informativeText().toStdString(), {}};
    for (QAbstractButton* button : b->buttons()) seen.buttons.push_back(b->standardButton(button));
    boxes_seen.push_back(seen);
    step(*b);
  });
}

void ScriptedUser::choose_file(const std::string& path) {
  then_file([path](QFileDialog& d) { type_and_accept(d, path); });
}

void ScriptedUser::cancel_file() {
  then_file([](QFileDialog& d) { d.reject(); });
}

void ScriptedUser::press(QMessageBox::StandardButton button) {
  then_box([button](QMessageBox& b) {
    // A missing button is a failure but leaves the box open; once this step ends, the next tick
    // gives the box the next step or rejects it.
    if (QAbstractButton* w = b.button(button)) w->click();
    else ADD_FAILURE() << "the box has no such button";
  });
}

// The modal window on top, if it is a file dialog or a message box (the parameter dialog is
// the test's to drive). Each step runs from a zero timer of its own, so that a step that
// opens a nested event loop (a warning over a file dialog) lets the next tick run.
void ScriptedUser::tick() {
  QWidget* m = QApplication::activeModalWidget();
  // acting_on_ marks a window whose step is still waiting on its zero timer, so the ticks never
  // hand one window two steps.
  if (!m || !m->isVisible() || m == acting_on_) return;
  if (!qobject_cast<QFileDialog*>(m) && !qobject_cast<QMessageBox*>(m)) return;
  acting_on_ = m;
  QPointer<QWidget> target(m);
  if (steps_.empty()) {
    unexpected_.push_back(m->windowTitle().toStdString());
    if (auto* b = qobject_cast<QMessageBox*>(m)) {
      std::string t = b->text().toStdString();
      if (!b->informativeText().isEmpty()) t += " / " + b->informativeText().toStdString();
      unexpected_.back() += ": " + t;
    }
    QTimer::singleShot(0, [this, target] {
      if (target) static_cast<QDialog*>(target.data())->reject();
      if (acting_on_ == target.data()) acting_on_ = nullptr;
    });
    return;
  }
  // The step leaves the queue now, so a later tick cannot take it again; if the window is
  // destroyed before the timer fires, QPointer skips the call and the step is lost.
  auto step = std::move(steps_.front());
  steps_.pop_front();
  QTimer::singleShot(0, [this, target, step = std::move(step)] {
    if (target) step(*target);
    // The same window may come back on top (a file dialog under a closed warning).
    if (acting_on_ == target.data()) acting_on_ = nullptr;
  });
}

const DialogTemplate& sample_dialog() {
  using K = ControlKind;
  static const DialogTemplate t{
      "Sample Parameters",
      {
          {900, K::Heading, "Input files"},
          {901, K::Static, "DEM header file", 1},
          {ids::kHeaderEdit, K::Edit, "", 1},
          {ids::kHeaderBrowse, K::Button, "Browse...", 1},
          {ids::kGridBrowse, K::Button, "DEM Grid File", 2},  // a button that names its file
          {ids::kGridEdit, K::Edit, "", 2},
          {910, K::Heading, "Output files"},
          {911, K::Static, "Filled DEM grid"},
          {ids::kOutEdit, K::Edit, ""},
          {ids::kOutBrowse, K::Button, "Browse..."},
          {920, K::Heading, "Parameters"},
          {921, K::Static, "Threshold area (km\xB2)", 4},
          {ids::kThreshold, K::Edit, "1.0", 4},
          {923, K::Static, "Lower threshold", 4},
          {ids::kLower, K::Edit, "0.5", 4},
          {922, K::Static, "Iterations", 5},
          {ids::kIterations, K::Edit, "10", 5},
          {ids::kLogCheck, K::Check, "Write the log file"},
          {930, K::Heading, "Flow directions"},
          {ids::kRadioD8, K::Radio, "D8 classic", 6, 1},
          {ids::kRadioDinf, K::Radio, "D infinity", 6, 1},
          {ids::kRadioMfd, K::Radio, "Multiple flow", 6, 1},
          {ids::kRadioOther, K::Radio, "Separate group", 7, 2},
          {ids::kInfo, K::Button, "Info", 9},
          {ids::kLoad, K::Button, "Load", 9},
          {ids::kExecute, K::Button, "Execute", 9},
          {ids::kSave, K::Button, "Save", 9},
          {ids::kCancel, K::Button, "Cancel", 9},
      }};
  return t;
}

std::vector<std::string> text_room_faults(const DialogWidget& dialog) {
  struct Item {
    QWidget* w;
    QString text;
    QRect r;
  };
  std::vector<Item> items;
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    // Group boxes are skipped, since their frames enclose their controls and would count as
    // overlaps. Line edits join only the overlap and spacing checks.
    if (!w->isVisible() || qobject_cast<QGroupBox*>(w)) continue;
    QString text;
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (!qobject_cast<QLineEdit*>(w)) continue;
    items.push_back(Item{w, text, QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())});
  }
  std::vector<std::string> faults;
  auto name = [](const Item& i) { return "'" + i.text.toStdString() + "'"; };
  const QFontMetrics fm(dialog.font());
  for (const Item& i : items) {
    if (qobject_cast<QPushButton*>(i.w)) {
      // The text's advance plus one average character on each side: a 60 px text with 7 px
      // characters needs at least 74 px.
      if (i.r.width() < fm.horizontalAdvance(i.text) + 2 * fm.averageCharWidth())
        faults.push_back(name(i) + ": the button's text reaches its edges");
    } else if (!qobject_cast<QLineEdit*>(i.w) && i.r.width() < i.w->sizeHint().width()) {
      faults.push_back(name(i) + ": cut to " + std::to_string(i.r.width()) + " of " +
                       std::to_string(i.w->sizeHint().width()) + " pixels");
    }
  }
  for (std::size_t a = 0; a < items.size(); ++a)
    for (std::size_t b = a + 1; b < items.size(); ++b) {
      const QRect& ra = items[a].r;
      const QRect& rb = items[b].r;
      if (ra.intersects(rb)) {
        faults.push_back(name(items[a]) + " and " + name(items[b]) + " overlap");
        continue;
      }
      // True only when the two vertical ranges share at least two rows, since bottom() is
      // inclusive and the tests are strict.
      const bool same_line = ra.top() < rb.bottom() && rb.top() < ra.bottom();
      // right() is inclusive, hence the -1: ra ending at x 99 and rb starting at 103 leave a gap
      // of 3 (100 to 102), and with 7 px characters 3 is not under 7/2 = 3, so no fault.
      const int gap = std::max(rb.left() - ra.right(), ra.left() - rb.right()) - 1;
      if (same_line && gap < fm.averageCharWidth() / 2)
        faults.push_back(name(items[a]) + " and " + name(items[b]) + " touch");
    }
  return faults;
}

void ConsoleFixture::SetUp() {
  con = std::make_unique<WindowedConsole>(std::vector<std::string>{}, "sample");
  con->set_exit_mode(ExitMode::Keep);
  con->frame()->show();
}

void ConsoleFixture::TearDown() {
  con.reset();
  // Objects the console scheduled with deleteLater are destroyed here, before the next test builds
  // its console.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ConsoleFixture::start(std::function<int(Console&)> body) { con->start(std::move(body)); }

int ConsoleFixture::wait_end() {
  if (!wait_until([&] { return !con->running(); })) return -1;
  return con->exit_status();
}

DialogWidget* ConsoleFixture::wait_dialog() {
  // Frame children are searched after top-level windows, so a visible frame dialog wins; found is
  // never reset, so once set the wait ends. Null after the time-out.
  DialogWidget* found = nullptr;
  wait_until([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<DialogWidget*>(w); d && d->isVisible()) found = d;
    for (QWidget* w : con->frame()->findChildren<DialogWidget*>())
      if (w->isVisible()) found = static_cast<DialogWidget*>(w);
    return found != nullptr;
  });
  return found;
}

void ConsoleFixture::click(DialogWidget& d, int id) {
  auto* b = qobject_cast<QAbstractButton*>(d.control(id));
  // On failure ASSERT_NE records it and returns from click.
  ASSERT_NE(b, nullptr) << id;
  b->click();
}

std::string ConsoleFixture::shown(int unit) const {
  // A missing window reads as <no window>, so an equality check fails with a readable value.
  auto* w = con->frame()->findChild<QPlainTextEdit*>(QString("text_window_%1").arg(unit));
  return w ? w->toPlainText().toStdString() : std::string("<no window>");
}

QString ConsoleFixture::status_text() const {
  auto* l = con->frame()->statusBar()->findChild<QLabel*>();
  return l ? l->text() : QString();
}

// A small bar chart in the manner of the suite's histogram: white plot area, axes, bars,
// labels, a rotated axis title.
void draw_sample_plot(Graphics& g) {
  g.open_unit(kGraphicsUnit, "Frequency Distribution");
  g.set_unit_window_size(kGraphicsUnit, 26, 76);
  WindowConfig c;
  c.title = "Output Plot" + std::string(69, ' ');
  // When the first request returns false, the config, as that call may have left it, is offered
  // once more.
  if (!g.set_window_config(c)) g.set_window_config(c);
  c = g.get_window_config();
  g.clear_screen(1);
  // The viewport covers 60% of the configured size from the top-left: a 640 by 480 window gives
  // 0,0 to 384,288.
  g.set_viewport(0, 0, static_cast<int>(0.6f * static_cast<float>(c.width)), static_cast<int>(0.6f * static_cast<float>(c.height)));
  // With invert set, world y runs upward: 0 on the viewport's bottom edge, 1000 on its top.
  g.set_window_coords(true, 0, 0, 1000, 1000);
  g.flood_fill(400, 300, 15);
  g.init_fonts();
  g.set_fill_mask({255, 255, 255, 255, 255, 255, 255, 255});
  g.set_color(0);
  g.move_to_world(150, 150);
  g.line_to_world(950, 150);
  g.move_to_world(150, 150);
  g.line_to_world(150, 950);
  const int heights[] = {120, 340, 620, 780, 540, 300, 160, 60};
  for (int i = 0; i < 8; ++i) {
    const double x = 180 + i * 95;
    // Each bar is filled (mode 3) and then outlined (mode 2) in colour 0; bar 2 spans x 370 to 450
    // and y 150 to 770.
    g.set_color(i % 2 ? 9 : 10);
    g.rectangle_world(3, x, 150, x + 80, 150 + heights[i]);
    g.set_color(0);
    g.rectangle_world(2, x, 150, x + 80, 150 + heights[i]);
  }
  g.set_color(12);
  g.move_to_world(150, 600);
  g.line_to_world(950, 600);
  g.set_font("t'Arial'h12w8b");
  g.set_color(0);
  g.set_text_rotation(0);
  g.move_to_world(380, 100);
  g.out_text("Class value (km\xB2)");
  g.move_to_world(300, 990);
  g.out_text("Frequency Distribution");
  g.set_font("t'Arial'h8w4b");
  // Tenths of a degree: 900 turns the axis title a quarter turn counter-clockwise; 0 restores it
  // afterwards.
  g.set_text_rotation(900);
  g.move_to_world(50, 400);
  g.out_text("Cells (%)");
  g.set_text_rotation(0);
  g.close_unit(kGraphicsUnit, "keep");
}

}  // namespace hs::test
