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
