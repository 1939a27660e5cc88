#include "framework/gui/dialog_engine.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <atomic>
#include <thread>

#include "framework/fields.hpp"
#include "framework/gui/gui_test_support.hpp"
#include "framework/run_shell.hpp"

namespace hs {
namespace {

using namespace test::ids;

QRect geometry_in(QWidget& dialog, QWidget* w) {
  return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size());
}

struct LayoutTest : ::testing::Test {
  void SetUp() override {
    dlg = std::make_unique<DialogWidget>(test::sample_dialog(), nullptr);
    dlg->show();
    QCoreApplication::processEvents();
  }
  QRect at(int id) {
    QWidget* w = dlg->control(id);
    EXPECT_NE(w, nullptr) << id;
    return w ? geometry_in(*dlg, w) : QRect();
  }
  std::unique_ptr<DialogWidget> dlg;
};

TEST_F(LayoutTest, NamesShareARowWithTheirLabelAndBrowseButton) {
  // Row numbers in the template (header) and the automatic pairing (output) alike.
  for (auto [label, edit, browse] : {std::array{901, kHeaderEdit, kHeaderBrowse}, std::array{911, kOutEdit, kOutBrowse}}) {
    QRect l = at(label), e = at(edit), b = at(browse);
    EXPECT_NEAR(l.center().y(), e.center().y(), 3) << edit;
    EXPECT_NEAR(b.center().y(), e.center().y(), 3) << edit;
    EXPECT_LT(l.right(), e.left()) << edit;
    EXPECT_LT(e.right(), b.left()) << edit;
    EXPECT_GE(e.width(), 250) << edit;  // room for a path
  }
  // A browse button that names its file stands where a label would, its name beside it.
  QRect gb = at(kGridBrowse), ge = at(kGridEdit);
  EXPECT_NEAR(gb.center().y(), ge.center().y(), 3);
  EXPECT_LT(gb.right(), ge.left());
  EXPECT_EQ(gb.left(), at(901).left());
  EXPECT_EQ(ge.left(), at(kHeaderEdit).left());
  EXPECT_GE(ge.right(), at(kHeaderBrowse).left());  // the name takes the button's column too
}

TEST_F(LayoutTest, NumberEditsAreLabelledAndAligned) {
  QRect t = at(kThreshold), i = at(kIterations), lo = at(kLower);
  EXPECT_NEAR(at(921).center().y(), t.center().y(), 3);
  EXPECT_NEAR(at(922).center().y(), i.center().y(), 3);
  EXPECT_EQ(t.left(), i.left());
  EXPECT_LT(t.width(), at(kHeaderEdit).width());
  EXPECT_LT(t.top(), i.top());
  // A second pair on the row: its label after the first edit, its edit after the label.
  EXPECT_NEAR(lo.center().y(), t.center().y(), 3);
  EXPECT_LT(t.right(), at(923).left());
  EXPECT_LT(at(923).right(), lo.left());
  EXPECT_EQ(lo.width(), t.width());
  // The label's 0xB2 byte shows as a superscript two.
  EXPECT_EQ(qobject_cast<QLabel*>(dlg->control(921))->text(), QString::fromUtf8("Threshold area (km\xC2\xB2)"));
}

// Every text has room: browse buttons that name their files, two mode buttons on a line of
// their own, a label followed by the radio buttons it names, and the sample dialog.
TEST(DialogRoom, EveryTextHasRoom) {
  using K = ControlKind;
  const DialogTemplate modes{
      "Modes",
      {
          {1, K::Heading, "Input Section"},
          {10, K::Button, "Format Header File", 1},
          {11, K::Edit, "", 1},
          {12, K::Button, "Maximum Discharge Grid File", 2},
          {13, K::Edit, "", 2},
          {14, K::Button, "Input Precipitation by File", 3},
          {15, K::Button, "Synthetic Input Precipitation", 3},
          {16, K::Static, "Hyetograph Shape", 4},
          {17, K::Radio, "Constant", 4, 1},
          {18, K::Radio, "Wallingford", 4, 1},
          {19, K::Radio, "Alterned Blocks", 4, 1},
          {20, K::Static, "Antecedent Moisture Condition", 5},
          {21, K::Edit, "2", 5},
          {kExecute, K::Button, "Execute", 9},
          {kCancel, K::Button, "Cancel", 9},
      }};
  for (const DialogTemplate* t : {&modes, &test::sample_dialog()}) {
    DialogWidget dlg(*t, nullptr);
    dlg.show();
    QCoreApplication::processEvents();
    for (const std::string& fault : test::text_room_faults(dlg)) ADD_FAILURE() << t->caption << ": " << fault;
  }
}

TEST_F(LayoutTest, HeadingsFrameTheirSectionsInOrder) {
  auto* input = qobject_cast<QGroupBox*>(dlg->control(900));
  auto* params = qobject_cast<QGroupBox*>(dlg->control(920));
  ASSERT_TRUE(input && params);
  EXPECT_EQ(input->title(), "Input files");
  EXPECT_TRUE(input->isAncestorOf(dlg->control(kGridBrowse)));
  EXPECT_FALSE(input->isAncestorOf(dlg->control(kThreshold)));
  EXPECT_TRUE(params->isAncestorOf(dlg->control(kThreshold)));
  EXPECT_LT(at(900).bottom(), at(910).top());
  EXPECT_LT(at(910).bottom(), at(920).top());
  // The radios of one row share it.
  EXPECT_NEAR(at(kRadioD8).center().y(), at(kRadioMfd).center().y(), 3);
  EXPECT_LT(at(kRadioD8).right(), at(kRadioDinf).left());
}

TEST_F(LayoutTest, StandardButtonsFormTheBottomRowInOrder) {
  int lowest = 0;
  for (int id : {kHeaderBrowse, kOutEdit, kIterations, kLogCheck, kRadioOther, 930}) lowest = std::max(lowest, at(id).bottom());
  int x = -1;
  const int y = at(kInfo).center().y();
  for (int id : {kInfo, kLoad, kExecute, kSave, kCancel}) {
    QRect r = at(id);
    EXPECT_GT(r.top(), lowest) << id;
    EXPECT_NEAR(r.center().y(), y, 1) << id;
    EXPECT_GT(r.left(), x) << id;
    x = r.right();
  }
  EXPECT_TRUE(qobject_cast<QPushButton*>(dlg->control(kExecute))->isDefault());
  EXPECT_EQ(dlg->cancel_id(), kCancel);
  EXPECT_EQ(dlg->windowTitle(), "Sample Parameters");
}

TEST_F(LayoutTest, UserEventsReachTheSinkAndProgramChangesDoNot) {
  std::vector<std::pair<int, int>> events;
  dlg->on_event = [&](int id, int ev) { events.emplace_back(id, ev); };

  auto* threshold = qobject_cast<QLineEdit*>(dlg->control(kThreshold));
  threshold->selectAll();
  QTest::keyClicks(threshold, "-1.5e-3");  // nothing refuses a sign, a point or an exponent
  EXPECT_EQ(dlg->text(kThreshold), "-1.5e-3");
  ASSERT_EQ(events.size(), 7u);
  for (auto [id, ev] : events) EXPECT_TRUE(id == kThreshold && ev == kEventChanged);
  events.clear();

  dlg->set_text(kThreshold, "2.5");
  dlg->set_logical(kLogCheck, true);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(dlg->logical(kLogCheck));

  QTest::mouseClick(dlg->control(kHeaderBrowse), Qt::LeftButton);
  // Checks and radios take the click on their box.
  QTest::mouseClick(dlg->control(kLogCheck), Qt::LeftButton, {}, QPoint(6, dlg->control(kLogCheck)->height() / 2));
  QTest::mouseClick(dlg->control(kRadioDinf), Qt::LeftButton, {}, QPoint(6, dlg->control(kRadioDinf)->height() / 2));
  const std::vector<std::pair<int, int>> clicks = {
      {kHeaderBrowse, kEventClicked}, {kLogCheck, kEventClicked}, {kRadioDinf, kEventClicked}};
  EXPECT_EQ(events, clicks);
  EXPECT_FALSE(dlg->logical(kLogCheck));
  events.clear();

  // Radio groups exclude within themselves only; the program may clear a radio.
  dlg->set_logical(kRadioD8, true);
  EXPECT_FALSE(dlg->logical(kRadioDinf));
  dlg->set_logical(kRadioOther, true);
  EXPECT_TRUE(dlg->logical(kRadioD8));
  dlg->set_logical(kRadioD8, false);
  EXPECT_FALSE(dlg->logical(kRadioD8) || dlg->logical(kRadioDinf) || dlg->logical(kRadioMfd));

  // A disabled control takes no click.
  dlg->set_enabled(kGridBrowse, false);
  QTest::mouseClick(dlg->control(kGridBrowse), Qt::LeftButton);
  EXPECT_TRUE(events.empty());

  // Escape does nothing: it would throw away what was typed and loaded.
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  QTest::keyClick(threshold, Qt::Key_Escape);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->text(kThreshold), "2.5");

  // The close box presses Cancel and leaves the closing to its callback.
  dlg->close();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(kCancel, kEventClicked));
}

// A number-only edit: the user types digits and nothing else, whatever the edit shows; the
// program's texts are shown as they are; deleting is free, and a text left unreadable (or
// blank) by the user shows again, when the edit is left, the last text whose value the run
// holds. The edit shows first the program's text.
TEST(NumberOnlyEdit, TypingTakesDigitsOnlyAndTheProgramsTextsStand) {
  using K = ControlKind;
  const DialogTemplate t{"Numbers", {{.id = 1, .kind = K::Edit, .style = kNumberOnly}, {.id = 2, .kind = K::Edit}}};
  const QString nines38(38, '9');
  struct Case {
    const char* set;                                 // the program's text
    std::function<void(QLineEdit&)> user;            // what the user does
    QString shown;                                   // what the edit then shows
    QString left;                                    // and after the user leaves it
    std::size_t events;                              // the changes the program hears of
  };
  auto keys = [](std::string k) { return [k](QLineEdit& e) { QTest::keyClicks(&e, k.c_str()); }; };
  auto at_end = [](const char* k) {
    return [k](QLineEdit& e) {
      e.end(false);
      QTest::keyClicks(&e, k);
    };
  };
  auto over_all = [](const char* k) {
    return [k](QLineEdit& e) {
      e.selectAll();
      QTest::keyClicks(&e, k);
    };
  };
  auto backspaces = [](int n) {
    return [n](QLineEdit& e) {
      e.end(false);
      for (int i = 0; i < n; ++i) QTest::keyClick(&e, Qt::Key_Backspace);
    };
  };
  for (const Case& c : std::vector<Case>{
           // Typed keys: only the digits stay, wherever they go.
           {"", keys("ab-1.5x7 e+,/"), "157", "157", 3},
           {"-1e6", over_all("-2.5E3"), "253", "253", 3},
           {"1e6", [](QLineEdit& e) { e.setCursorPosition(1); QTest::keyClicks(&e, ".-5"); }, "15e6", "15e6", 1},
           {"-1000000.", at_end("xE-"), "-1000000.", "-1000000.", 0},
           {"-1e6", at_end(" "), "-1e6", "-1e6", 0},
           // Pasted or dropped texts: refused when they bring in anything but digits.
           {"", [](QLineEdit& e) { e.insert("-7.5"); }, "", "", 0},
           {"", [](QLineEdit& e) { e.insert("75"); }, "75", "75", 1},
           {"1e6", [](QLineEdit& e) { e.selectAll(); e.insert("2e5"); }, "1e6", "1e6", 0},
           // Deleting is free; what reads as a number stays, what does not comes back.
           {"-1e6", [](QLineEdit& e) { e.home(false); QTest::keyClick(&e, Qt::Key_Delete); }, "1e6", "1e6", 1},
           {"-1e6", backspaces(1), "-1e", "-1e6", 1},
           {"-1e6", backspaces(3), "-", "-1", 3},
           {"1e6", backspaces(3), "", "1", 3},  // "1" was read last
           {"1e6", [](QLineEdit& e) { e.selectAll(); QTest::keyClick(&e, Qt::Key_Backspace); }, "", "1e6", 1},
           {"-1e6", at_end("5"), "-1e65", "-1e6", 1},  // beyond a 32-bit real
           {"", keys(std::string(40, '9')), QString(40, '9'), nines38, 40},
           // Undo brings back the program's sign, and digits stay the only thing to bring in.
           {"-1e6", [](QLineEdit& e) {
              e.home(false);
              QTest::keyClick(&e, Qt::Key_Delete);
              QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
              e.end(false);
              e.insert("x-");
              QTest::keyClicks(&e, "x-2");
            }, "-1e62", "-1e6", 3},
           // A text the program sets stands, even one that reads as no number.
           {"n/a", at_end("."), "n/a", "n/a", 0},
       }) {
    SCOPED_TRACE(std::string("set \"") + c.set + "\", shown " + c.shown.toStdString());
    DialogWidget dlg(t, nullptr);
    std::size_t events = 0;
    dlg.on_event = [&](int id, int) { events += id == 1; };
    dlg.set_text(1, QString::fromUtf8(c.set));
    EXPECT_EQ(dlg.text(1), QString::fromUtf8(c.set));
    auto* e = qobject_cast<QLineEdit*>(dlg.control(1));
    c.user(*e);
    EXPECT_EQ(dlg.text(1), c.shown);
    EXPECT_EQ(events, c.events);
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(e, &leave);
    EXPECT_EQ(dlg.text(1), c.left);
    EXPECT_EQ(events, c.events);  // the program holds that text's value already
  }

  // Return too shows the text whose value the run holds; other edits take every key.
  DialogWidget dlg(t, nullptr);
  dlg.set_text(1, "1e6");
  QTest::keyClick(dlg.control(1), Qt::Key_Backspace);
  EXPECT_EQ(dlg.text(1), "1e");
  QTest::keyClick(dlg.control(1), Qt::Key_Return);
  EXPECT_EQ(dlg.text(1), "1e6");
  QTest::keyClicks(dlg.control(2), "ab-1.5x7");
  EXPECT_EQ(dlg.text(2), "ab-1.5x7");
}

// ---- the dialog operations through the console, on the program thread ----

using ConsoleDialog = test::ConsoleFixture;

TEST_F(ConsoleDialog, OperationsAndCallbacksRunOnTheProgramThread) {
  const std::thread::id gui_thread = std::this_thread::get_id();
  std::atomic<bool> callbacks_off_gui{true};
  std::vector<std::string> thresholds;
  std::string header_path, header_edit;
  bool log_seen = false, missing_null = false, enabled_back = false;
  test::TempDir dir;
  const std::string hdr = dir.path("dem.hdr");
  test::write_text(hdr, "ncols 3\n");
  test::ScriptedUser user;
  user.choose_file(hdr);

  start([&](Console& c) {
    missing_null = c.dialog_init(nullptr) == nullptr;
    auto d = c.dialog_init(&test::sample_dialog());
    d->set_text(kGridEdit, "dem.grd");
    d->set_logical(kRadioMfd, true);
    d->enable(kOutBrowse, false);
    d->set_callback(kThreshold, [&](Dialog& dd, int id, int ev) {
      callbacks_off_gui = callbacks_off_gui && std::this_thread::get_id() != gui_thread;
      EXPECT_EQ(ev, kEventChanged);
      thresholds.push_back(dd.text(id));
    });
    d->set_callback(kLogCheck, [&](Dialog& dd, int id, int ev) {
      callbacks_off_gui = callbacks_off_gui && std::this_thread::get_id() != gui_thread;
      EXPECT_EQ(ev, kEventClicked);
      log_seen = dd.logical(id);
    });
    d->set_callback(kHeaderBrowse, [&](Dialog& dd, int, int) {
      choose_existing_file(c, "*.hdr", "Header File", header_path);
      dd.set_text(kHeaderEdit, header_path);
      header_edit = dd.text(kHeaderEdit);
    });
    int closed_by = d->run_modal();
    d->enable(kOutBrowse, true);
    enabled_back = true;
    return closed_by;
  });

  DialogWidget* dlg = wait_dialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->text(kGridEdit), "dem.grd");
  EXPECT_TRUE(dlg->logical(kRadioMfd));
  EXPECT_FALSE(dlg->control(kOutBrowse)->isEnabled());
  EXPECT_TRUE(dlg->isModal());

  auto* threshold = qobject_cast<QLineEdit*>(dlg->control(kThreshold));
  threshold->selectAll();
  QTest::keyClicks(threshold, "5e2");
  click(*dlg, kLogCheck);
  click(*dlg, kHeaderBrowse);
  ASSERT_TRUE(test::wait_until([&] { return dlg->text(kHeaderEdit).toStdString() == hdr; }));
  click(*dlg, kSave);  // not a closing button here: nothing happens
  click(*dlg, kExecute);
  EXPECT_EQ(wait_end(), kExecute);

  EXPECT_TRUE(missing_null);
  EXPECT_TRUE(callbacks_off_gui);
  // One callback per change; each reads the text as it is when the callback runs.
  ASSERT_EQ(thresholds.size(), 3u);
  EXPECT_EQ(thresholds.back(), "5e2");
  EXPECT_TRUE(log_seen);
  EXPECT_EQ(header_path, hdr);
  EXPECT_EQ(header_edit, hdr);
  EXPECT_TRUE(enabled_back);
  EXPECT_TRUE(user.done());
  EXPECT_TRUE(user.unexpected().empty());
}

TEST_F(ConsoleDialog, ProgramsChooseTheirClosingButtonsAndRunTheDialogAgain) {
  std::atomic<int> first{0}, second{0};
  start([&](Console& c) {
    auto d = c.dialog_init(&test::sample_dialog());
    first = d->run_modal({kSave, kLoad});
    second = d->run_modal();
    return 0;
  });
  DialogWidget* dlg = wait_dialog();
  ASSERT_NE(dlg, nullptr);
  click(*dlg, kExecute);  // not closing in the first run
  click(*dlg, kLoad);
  ASSERT_TRUE(test::wait_until([&] { return first.load() != 0; }));
  dlg = wait_dialog();  // shown again for the second run
  ASSERT_NE(dlg, nullptr);
  click(*dlg, kExecute);
  EXPECT_EQ(wait_end(), 0);
  EXPECT_EQ(first.load(), kLoad);
  EXPECT_EQ(second.load(), kExecute);
}

TEST_F(ConsoleDialog, StopFromACallbackClosesTheDialogAndLeavesRunModal) {
  std::atomic<bool> caught{false};
  start([&](Console& c) {
    auto d = c.dialog_init(&test::sample_dialog());
    d->set_callback(kCancel, [&](Dialog&, int, int) {
      c.set_exit_mode(ExitMode::Keep);
      cancel_run();
    });
    try {
      d->run_modal();
    } catch (const Stop& s) {
      caught = s.kind == StopKind::Cancel;
      throw;
    }
    return 0;
  });
  QPointer<DialogWidget> seen = wait_dialog();
  ASSERT_TRUE(seen);
  // The close box presses Cancel, whose callback stops the run.
  seen->close();
  EXPECT_EQ(wait_end(), 3);
  EXPECT_TRUE(caught);
  EXPECT_FALSE(seen);  // hidden and released with its Dialog
}

}  // namespace
}  // namespace hs
