#include "framework/gui/windowed_console.hpp"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFontInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTextLayout>
#include <QTreeView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/gui/gui_test_support.hpp"
#include "framework/gui/image_graphics.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/gui/window_fit.hpp"
#include "framework/fields.hpp"
#include "framework/run_shell.hpp"

namespace hs {
namespace {

using namespace test::ids;
using Windowed = test::ConsoleFixture;

QPlainTextEdit* text_widget(WindowedConsole& con, int unit) {
  return con.frame()->findChild<QPlainTextEdit*>(QString("text_window_%1").arg(unit));
}

TEST_F(Windowed, TextWindowsCarriageControlColoursAndSquaredSign) {
  start([](Console& c) {
    c.open_text_window(kMainWindow, "Sample Program");
    c.set_background_color(15);
    c.set_text_color(0);
    c.clear_window(kMainWindow);
    c.write_line(kMainWindow, "+first line overprints nothing");
    c.write_line(kMainWindow, "          0 rows of 345 done");
    for (int r = 1; r <= 345; ++r) {
      char rec[32];
      std::snprintf(rec, sizeof rec, "+%10d", r);  // over the counter field only
      c.write_line(kMainWindow, rec);
    }
    c.write_line(kMainWindow, " area 12.5 km\xB2");
    c.write_line(kMainWindow, "");
    c.write_line(kMainWindow, " last");
    c.open_text_window(kParameterWindow, "Parameter Definition");
    c.set_background_color(1);
    c.set_text_color(14);
    c.write_line(kParameterWindow, " DEM header file              _dem.hdr");
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  EXPECT_EQ(shown(kMainWindow), "first line overprints nothing\n       345 rows of 345 done\narea 12.5 km\xC2\xB2\n\nlast");
  EXPECT_EQ(shown(kParameterWindow), "DEM header file              _dem.hdr");

  QPlainTextEdit* main = text_widget(*con, kMainWindow);
  QPlainTextEdit* par = text_widget(*con, kParameterWindow);
  ASSERT_TRUE(main && par);
  EXPECT_EQ(main->parentWidget()->windowTitle(), "Sample Program");
  EXPECT_EQ(par->parentWidget()->windowTitle(), "Parameter Definition");
  EXPECT_EQ(main->palette().color(QPalette::Base), palette_color(15));
  EXPECT_EQ(main->palette().color(QPalette::Text), palette_color(0));
  EXPECT_EQ(par->palette().color(QPalette::Base), palette_color(1));
  EXPECT_EQ(par->palette().color(QPalette::Text), palette_color(14));
  EXPECT_TRUE(QFontInfo(main->font()).fixedPitch());
  EXPECT_EQ(con->frame()->windowTitle(), "sample");

  // Clearing empties the window; a '+' line then starts it.
  start([](Console& c) {
    c.clear_window(kMainWindow);
    c.write_line(kMainWindow, "+    12");
    c.write_line(kMainWindow, "+    13");
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  EXPECT_EQ(shown(kMainWindow), "    13");

  // Overprinting a line already shown (each line settles at once on the interface thread).
  con->write_line(kMainWindow, "      0 of 99");
  con->write_line(kMainWindow, "+    42");
  EXPECT_EQ(shown(kMainWindow), "    13\n    42 of 99");
}

TEST_F(Windowed, ManyLinesInABurstArriveInOrder) {
  start([](Console& c) {
    c.open_text_window(kMainWindow, "Burst");
    for (int i = 0; i < 20000; ++i) c.write_line(kMainWindow, i % 2 ? "+x" + std::to_string(i) : " y" + std::to_string(i));
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  QPlainTextEdit* main = text_widget(*con, kMainWindow);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->document()->blockCount(), 10000);
  EXPECT_EQ(main->document()->lastBlock().text().toStdString(), "x19999");
  EXPECT_EQ(main->document()->firstBlock().text().toStdString(), "x1");
}

TEST_F(Windowed, StopTextIsTheLastLineAndTheStatusBarSaysFinished) {
  start([](Console& c) {
    c.open_text_window(kMainWindow, "Sample Program");
    c.write_line(kMainWindow, " execution begins at 12:00:00");
    EXPECT_EQ(c.arguments(), std::vector<std::string>{});
    c.finish(Stop{StopKind::Normal, " ---------------------------------------- AB CD"});
    return 0;
  });
  EXPECT_EQ(status_text(), "Running");
  ASSERT_EQ(wait_end(), 0);
  EXPECT_EQ(shown(kMainWindow), "execution begins at 12:00:00\n ---------------------------------------- AB CD");
  EXPECT_EQ(status_text(), "Finished");
  EXPECT_FALSE(con->frame_closed());
}

// A run-time error in the main window shows a control byte it still carries, and its text
// after a NUL.
TEST_F(Windowed, ARunTimeErrorShowsItsControlBytesAndEndsWhole) {
  using namespace std::string_literals;
  start([](Console& c) {
    c.open_text_window(kMainWindow, "Sample Program");
    c.set_exit_mode(ExitMode::Keep);
    c.finish(Stop{StopKind::RunTime, "file 'b.dxf', line 3: '12\0\x01\t' is not a number"s});
    return 1;
  });
  ASSERT_EQ(wait_end(), 1);
  EXPECT_EQ(shown(kMainWindow), R"(file 'b.dxf', line 3: '12\0\x01\t' is not a number)");
}

TEST_F(Windowed, MessageBoxesReturnTheirCodes) {
  test::ScriptedUser user;
  user.press(QMessageBox::Retry);
  user.press(QMessageBox::Cancel);
  user.press(QMessageBox::Ok);
  std::vector<int> answers;
  start([&](Console& c) {
    answers.push_back(c.message_box("A Compulsory File Name is Missing", "Retry or Cancel?", kButtonsRetryCancel));
    answers.push_back(c.message_box("A Compulsory File Name is Missing", "Retry or Cancel?", kButtonsRetryCancel));
    answers.push_back(c.message_box("Fills the pits of a DEM", "sample", kButtonsOk));
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  EXPECT_EQ(answers, (std::vector<int>{kAnswerRetry, kAnswerCancel, kAnswerOk}));
  ASSERT_EQ(user.boxes_seen.size(), 3u);
  EXPECT_EQ(user.boxes_seen[0].title, "Retry or Cancel?");
  EXPECT_EQ(user.boxes_seen[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(user.boxes_seen[0].buttons.size(), 2u);
  EXPECT_EQ(user.boxes_seen[2].title, "sample");
  EXPECT_EQ(user.boxes_seen[2].buttons, std::vector<QMessageBox::StandardButton>{QMessageBox::Ok});
  EXPECT_TRUE(user.unexpected().empty());
}

TEST_F(Windowed, FileDialogsTitlesFiltersAndChoices) {
  test::TempDir dir;
  const std::string hdr = dir.path("dem.hdr"), cmd = dir.path("run.mov"), fresh = dir.path("new.grd");
  test::write_text(hdr, "ncols 3\n");
  test::write_text(cmd, "old\n");
  test::ScriptedUser user;
  user.choose_file(hdr);  // Open: an existing file
  // Open refuses a file that does not exist: the warning, then the user gives up.
  user.then_file([&](QFileDialog& d) { test::type_and_accept(d, dir.path("missing.hdr")); });
  user.press(QMessageBox::Ok);
  user.then_file([](QFileDialog& d) { d.reject(); });
  user.choose_file(cmd);    // Save: an existing file, no question
  user.choose_file(fresh);  // Save: a new name
  user.cancel_file();       // no choice

  std::vector<std::string> paths;
  std::vector<bool> chosen;
  start([&](Console& c) {
    std::string p;
    chosen.push_back(choose_existing_file(c, "*.hdr", "Header File", p));
    paths.push_back(p);
    chosen.push_back(choose_existing_file(c, "*.hdr", "Header File", p));
    paths.push_back(p);
    chosen.push_back(choose_new_file(c, "*.mov", "Command File", p));
    paths.push_back(p);
    chosen.push_back(choose_new_file(c, "*.grd", "Filled DEM File", p));
    paths.push_back(p);
    chosen.push_back(choose_new_file(c, "*.mov", "Command File", p));
    paths.push_back(p);
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  EXPECT_EQ(chosen, (std::vector<bool>{true, false, true, true, false}));
  EXPECT_EQ(paths, (std::vector<std::string>{hdr, "", cmd, fresh, ""}));
  EXPECT_EQ(test::read_text(cmd), "old\n");  // choosing writes nothing
  EXPECT_TRUE(user.done());
  EXPECT_TRUE(user.unexpected().empty()) << user.unexpected().front();

  ASSERT_EQ(user.files_seen.size(), 6u);
  const auto& open = user.files_seen[0];
  EXPECT_EQ(open.title, "Open an Existing File");
  EXPECT_EQ(open.filters, (QStringList{"Header File               (*.hdr)", "Tutti i File (*.*)"}));
  EXPECT_EQ(open.name_box, "*.hdr");
  EXPECT_EQ(open.mode, QFileDialog::ExistingFile);
  EXPECT_EQ(open.accept, QFileDialog::AcceptOpen);
  const auto& save = user.files_seen[3];
  EXPECT_EQ(save.title, "Open a New File");
  // "Command File", 13 blanks to fill 25 columns and the blank before the parenthesis.
  EXPECT_EQ(save.filters, (QStringList{"Command File" + QString(14, ' ') + "(*.mov)", "Tutti i File (*.*)"}));
  EXPECT_EQ(save.name_box, "*.mov");
  EXPECT_EQ(save.mode, QFileDialog::AnyFile);
  EXPECT_EQ(save.accept, QFileDialog::AcceptSave);
  EXPECT_FALSE(save.confirm_overwrite);
  ASSERT_EQ(user.boxes_seen.size(), 1u);  // the "not found" warning of the Open dialog
}

TEST_F(Windowed, BlankNameIsAskedForAndMayEndTheProgram) {
  test::TempDir dir;
  const std::string out = dir.path("out.grd");
  test::ScriptedUser user;
  user.choose_file(out);            // a name that does not exist yet
  user.cancel_file();               // none chosen...
  user.press(QMessageBox::No);      // ...and the program goes on: ask again
  user.choose_file(out);
  user.cancel_file();               // none chosen...
  user.press(QMessageBox::Yes);     // ...and the program ends
  std::vector<std::string> names;
  start([&](Console& c) {
    names.push_back(c.ask_for_blank_name("an output file"));
    names.push_back(c.ask_for_blank_name("an input file"));
    names.push_back(c.ask_for_blank_name("the header file"));
    return 0;
  });
  EXPECT_EQ(wait_end(), 3);
  EXPECT_EQ(names, (std::vector<std::string>{out, out}));
  ASSERT_EQ(user.files_seen.size(), 4u);
  EXPECT_EQ(user.files_seen[0].title, "Choose an output file");
  ASSERT_EQ(user.boxes_seen.size(), 2u);
  EXPECT_EQ(user.boxes_seen[1].text, "No file was chosen for the header file.\nEnd the program?");
  EXPECT_TRUE(user.unexpected().empty());
}

// Each ExitMode at the end of a run: whether the frame closes, and the question of mode 1.
struct ExitCase {
  ExitMode mode;
  QMessageBox::StandardButton answer;  // to the question of mode 1
  int status;
  bool closes;
  StopKind kind = StopKind::Normal;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << "mode " << static_cast<int>(c.mode) << ", status " << c.status;
}

class ExitModes : public test::ConsoleFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitModes, DecideTheFrame) {
  const ExitCase ec = GetParam();
  test::ScriptedUser user;
  if (ec.mode == ExitMode::Ask) user.press(ec.answer);
  // A run-time error of a run whose windows close at once is shown in a box first.
  if (ec.kind == StopKind::RunTime) user.press(QMessageBox::Ok);
  bool quit = false;
  con->set_on_frame_closed([&] { quit = true; });
  start([&](Console& c) {
    c.set_exit_mode(ec.mode);
    c.finish(Stop{ec.kind, ec.kind == StopKind::RunTime ? "cannot read 'dem.hdr', line 3" : " stop"});
    return ec.status;
  });
  ASSERT_EQ(wait_end(), ec.status);
  test::wait_until([&] { return user.done() && quit == ec.closes; }, 3000);
  EXPECT_EQ(con->frame_closed(), ec.closes);
  EXPECT_EQ(con->frame()->isVisible(), !ec.closes);
  EXPECT_EQ(quit, ec.closes);
  if (ec.kind == StopKind::RunTime) {
    ASSERT_EQ(user.boxes_seen.size(), 1u);
    EXPECT_EQ(user.boxes_seen[0].text, "cannot read 'dem.hdr', line 3");
  }
  if (ec.mode == ExitMode::Ask) {
    ASSERT_EQ(user.boxes_seen.size(), 1u);
    EXPECT_EQ(user.boxes_seen[0].text, "Program Terminated with exit code " + std::to_string(ec.status));
    EXPECT_EQ(user.boxes_seen[0].informative, "Exit Window?");
  }
  EXPECT_TRUE(user.unexpected().empty());
  if (!ec.closes) {
    // Kept windows stay until the user closes the frame, which asks nothing more.
    con->frame()->close();
    EXPECT_TRUE(test::wait_until([&] { return quit; }, 3000));
    EXPECT_TRUE(con->frame_closed());
  }
}

std::string exit_case_name(const ::testing::TestParamInfo<ExitCase>& i) {
  switch (i.param.mode) {
    case ExitMode::Close: return i.param.kind == StopKind::RunTime ? "CloseAfterRunTimeError" : "Close";
    case ExitMode::Keep: return "Keep";
    default: return i.param.answer == QMessageBox::Yes ? "AskYes" : "AskNo";
  }
}

INSTANTIATE_TEST_SUITE_P(All, ExitModes,
                         ::testing::Values(ExitCase{ExitMode::Close, QMessageBox::NoButton, 0, true},
                                           ExitCase{ExitMode::Keep, QMessageBox::NoButton, 0, false},
                                           ExitCase{ExitMode::Close, QMessageBox::NoButton, 1, true, StopKind::RunTime},
                                           ExitCase{ExitMode::Ask, QMessageBox::Yes, 1, true, StopKind::Error},
                                           ExitCase{ExitMode::Ask, QMessageBox::No, 0, false}),
                         exit_case_name);

TEST_F(Windowed, ClosingTheFrameDuringTheRunAsksAndEndsTheRun) {
  test::ScriptedUser user;
  user.press(QMessageBox::No);   // first attempt: the run goes on
  user.press(QMessageBox::Yes);  // second: end it
  start([&](Console& c) {
    auto d = c.dialog_init(&test::sample_dialog());
    d->run_modal();
    return 0;
  });
  ASSERT_NE(wait_dialog(), nullptr);
  con->frame()->close();
  ASSERT_TRUE(test::wait_until([&] { return user.boxes_seen.size() == 1; }));
  EXPECT_TRUE(con->running());
  EXPECT_FALSE(con->frame_closed());
  con->frame()->close();
  EXPECT_EQ(wait_end(), 3);
  EXPECT_TRUE(con->frame_closed());
  EXPECT_TRUE(user.unexpected().empty());
}

// The run ends while the user still reads "still running": the question goes, and the frame
// closes as the user asked, whatever the ExitMode (no "Exit Window?" after it). The user here
// only reads: a box other than the question is noted and closed, and a question still up
// long after the run ended is closed too, which fails the test.
TEST_F(Windowed, ARunEndingWhileTheCloseQuestionIsOpenWithdrawsItAndClosesTheFrame) {
  for (ExitMode mode : {ExitMode::Keep, ExitMode::Ask, ExitMode::Close}) {
    SCOPED_TRACE("ExitMode " + std::to_string(static_cast<int>(mode)));
    TearDown();
    SetUp();
    std::atomic<bool> release{false};
    QPointer<QMessageBox> question;
    int questions = 0;
    std::vector<std::string> other_boxes;
    bool left_standing = false;
    QDeadlineTimer patience(20000);
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      if (box == question) {
        if (!patience.hasExpired()) return;
        left_standing = true;
        box->done(QDialog::Rejected);
      } else if (box->text() == "The program is still running.\nEnd it and close the window?" && !question) {
        question = box;
        ++questions;
        patience = QDeadlineTimer(20000);
        release = true;  // the run ends while the question is open
      } else {
        other_boxes.push_back(box->text().toStdString());
        box->done(QDialog::Rejected);
      }
    });
    reader.start(5);
    bool quit = false;
    con->set_on_frame_closed([&] { quit = true; });
    start([&](Console& c) {
      c.set_exit_mode(mode);
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    });
    con->frame()->close();  // returns once the question is gone
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(left_standing) << "the question stayed up after the run had ended";
    EXPECT_TRUE(question.isNull() || !question->isVisible());
    EXPECT_EQ(wait_end(), 0);  // the run's own status: it ended, nothing cancelled it
    EXPECT_TRUE(test::wait_until([&] { return quit; }, 3000));
    EXPECT_TRUE(con->frame_closed());
    EXPECT_FALSE(con->frame()->isVisible());
    reader.stop();
    EXPECT_TRUE(other_boxes.empty()) << other_boxes.front();
  }
}

// The window opens at the size of the picture (the plot's viewport, 615 by 461 pixels, not
// the whole 1024 by 768 image): no scroll bars, no black strips. Maximised, it shows the
// picture drawn again at the scale that fits, its proportions kept, centred on white.
TEST_F(Windowed, GraphicsWindowOpensAtItsPictureAndDrawsItAgainWhenMaximised) {
  start([](Console& c) {
    test::draw_sample_plot(c.graphics());
    EXPECT_EQ(c.graphics().get_window_config().width, 1024);
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  auto* view = con->frame()->findChild<QWidget*>("graphics_window_1");
  ASSERT_NE(view, nullptr);
  auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->windowTitle(), "Output Plot");
  ImageGraphics standalone;
  test::draw_sample_plot(standalone);
  const QRect picture_rect(0, 0, 615, 461);
  const QImage picture = standalone.image().copy(picture_rect);
  EXPECT_EQ(view->size(), picture.size());
  EXPECT_EQ(view->grab().toImage().convertToFormat(QImage::Format_RGB32), picture);
  for (QScrollBar* bar : sub->findChildren<QScrollBar*>()) EXPECT_FALSE(bar->isVisible());

  sub->showMaximized();
  QCoreApplication::processEvents();
  ASSERT_GT(view->width(), 700);
  const QImage big = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const double scale = std::min(view->width() / 615.0, view->height() / 461.0);
  const QImage drawn_again = standalone.redraw(scale, picture_rect);
  const QPoint at((view->width() - drawn_again.width()) / 2, (view->height() - drawn_again.height()) / 2);
  EXPECT_TRUE(big.copy(QRect(at, drawn_again.size())) == drawn_again);
  for (const QPoint& corner : {QPoint(0, 0), QPoint(big.width() - 1, big.height() - 1)})
    EXPECT_EQ(QColor(big.pixel(corner)), QColor(Qt::white));
  sub->showNormal();

  start([](Console& c) {
    c.graphics().close_unit(kGraphicsUnit, "delete");
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  EXPECT_EQ(con->frame()->findChild<QWidget*>("graphics_window_1"), nullptr);
}

// New windows never hide one another: text windows stack in the left column, graphics
// windows stand beside them (at the frame's left without text windows), also in a small
// frame.
TEST_F(Windowed, NewWindowsAreTiledSideBySide) {
  struct Case {
    const char* name;
    int text_windows;
    QSize frame;
  };
  for (const Case& k : {Case{"two texts and a plot", 2, QSize(1360, 900)}, Case{"three texts and a plot", 3, QSize(1360, 900)},
                        Case{"a plot alone", 0, QSize(1360, 900)}, Case{"small frame", 3, QSize(1000, 700)},
                        Case{"frame narrower than 80 columns and a picture", 2, QSize(720, 600)}}) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    con->frame()->resize(k.frame);
    QCoreApplication::processEvents();
    start([&](Console& c) {
      for (int unit = 0; unit < k.text_windows; ++unit) {
        c.open_text_window(kMainWindow + unit, "Window " + std::to_string(unit));
        c.write_line(kMainWindow + unit, " a line");
      }
      test::draw_sample_plot(c.graphics());
      return 0;
    });
    ASSERT_EQ(wait_end(), 0);
    QCoreApplication::processEvents();
    auto* mdi = con->frame()->findChild<QMdiArea*>();
    const QList<QMdiSubWindow*> subs = mdi->subWindowList();
    ASSERT_EQ(subs.size(), k.text_windows + 1);
    for (int a = 0; a < subs.size(); ++a) {
      EXPECT_TRUE(mdi->viewport()->rect().contains(subs[a]->geometry())) << subs[a]->windowTitle().toStdString();
      for (int b = a + 1; b < subs.size(); ++b)
        EXPECT_FALSE(subs[a]->geometry().intersects(subs[b]->geometry()))
            << subs[a]->windowTitle().toStdString() << " / " << subs[b]->windowTitle().toStdString();
    }
    auto* plot = con->frame()->findChild<QWidget*>("graphics_window_1");
    ASSERT_NE(plot, nullptr);
    if (k.text_windows == 0) {
      EXPECT_EQ(plot->parentWidget()->x(), 0);
    }
    if (k.frame.width() >= 1360) {
      EXPECT_EQ(plot->size(), QSize(615, 461));  // room for the whole picture
    }
  }
}

// On a desktop of 1280 x 800, in the frame fitted to it, the text windows show 80 columns
// beside a plot: tova's three windows with their 79-column headings, two windows and a plot,
// two windows alone. A heading and a line of 80 columns each stay on one line, also once the
// window is full and shows its scroll bar; the plot gives way, drawn smaller, beside them.
TEST_F(Windowed, TextWindowsShowEightyColumnsBesideAPlotOnA1280By800Screen) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> windows;
    bool plot;
  };
  const std::string heading = " " + std::string(60, '*') + " Parameters    Log";
  std::string eighty = " ";
  for (int i = 0; i < 80; ++i) eighty += static_cast<char>('0' + i % 10);
  for (const Case& k : {Case{"tova", {{kMainWindow, "Tovamodel"}, {kParameterWindow, "Parameter Definition"}, {21, "Simulation results"}}, true},
                        Case{"two and a plot", {{kMainWindow, "Sample Program"}, {kParameterWindow, "Parameter Definition"}}, true},
                        Case{"two alone", {{kMainWindow, "Sample Program"}, {kParameterWindow, "Parameter Definition"}}, false}}) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    con->frame()->setGeometry(frame_geometry_for(QRect(0, 0, 1280, 800)));
    QCoreApplication::processEvents();
    start([&](Console& c) {
      for (const auto& [unit, title] : k.windows) {
        c.open_text_window(unit, title);
        for (int i = 0; i < 60; ++i) c.write_line(unit, " a line");
        c.write_line(unit, heading);
        c.write_line(unit, eighty);
      }
      if (k.plot) test::draw_sample_plot(c.graphics());
      return 0;
    });
    ASSERT_EQ(wait_end(), 0);
    QCoreApplication::processEvents();
    for (const auto& [unit, title] : k.windows) {
      QPlainTextEdit* w = text_widget(*con, unit);
      ASSERT_NE(w, nullptr) << title;
      EXPECT_TRUE(w->verticalScrollBar()->isVisible()) << title;
      const QTextBlock last = w->document()->lastBlock();
      EXPECT_EQ(last.layout()->lineCount(), 1) << title << ": the line of 80 columns wraps";
      EXPECT_EQ(last.previous().layout()->lineCount(), 1) << title << ": the heading wraps";
      EXPECT_EQ(w->horizontalScrollBar()->maximum(), 0) << title;
    }
    auto* mdi = con->frame()->findChild<QMdiArea*>();
    const QList<QMdiSubWindow*> subs = mdi->subWindowList();
    for (int a = 0; a < subs.size(); ++a) {
      EXPECT_TRUE(mdi->viewport()->rect().contains(subs[a]->geometry())) << subs[a]->windowTitle().toStdString();
      for (int b = a + 1; b < subs.size(); ++b) EXPECT_FALSE(subs[a]->geometry().intersects(subs[b]->geometry()));
    }
  }
}

// An error text longer than the window wraps, a table line of the window's width does not,
// and nothing scrolls sideways.
TEST_F(Windowed, LongLinesWrapInTheTextWindow) {
  const std::string table(" Maximum discharge  (m3/s)_    470.141    198.445    653.433" + std::string(22, ' ') + "|");
  const std::string error = " error: cannot open '/data/" + std::string(160, 'x') + "/routing_time.grd' for reading";
  start([&](Console& c) {
    c.open_text_window(kMainWindow, "Sample Program");
    c.write_line(kMainWindow, table);
    c.write_line(kMainWindow, error);
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  QCoreApplication::processEvents();
  auto* w = con->frame()->findChild<QPlainTextEdit*>(QString("text_window_%1").arg(kMainWindow));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->document()->blockCount(), 2);
  EXPECT_EQ(w->document()->findBlockByNumber(0).layout()->lineCount(), 1);
  EXPECT_GE(w->document()->findBlockByNumber(1).layout()->lineCount(), 3);
  EXPECT_EQ(w->horizontalScrollBar()->maximum(), 0);
}

// The file list as a user reads it, in the Open and the Save dialog: the four columns (name,
// size, type, date) side by side without scrolling sideways; size, type and date at least as
// wide as their widest entry and their heading; the name column reaching the list's right
// edge; and six long names that differ only in their middle each looking different on
// screen (not cut down to the same beginning and end).
TEST_F(Windowed, FileDialogListTellsLongNamesApartAndCutsNoColumn) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  QStringList long_names;
  for (int n = 1; n <= 6; ++n) {
    const std::string name = "another_grid_file_with_a_rather_long_name_number_" + std::to_string(n) +
                             "_for_testing_the_file_dialog_columns.grd";
    long_names.push_back(QString::fromStdString(name));
    test::write_text(dir.path(name), std::string(static_cast<std::size_t>(n) * 700, 'x'));
  }
  test::write_text(dir.path("dem.grd"), "x");
  test::ScriptedUser user;
  std::vector<std::string> faults;
  int columns = 0, dialogs = 0;
  auto inspect = [&](QFileDialog& d) {
    ++dialogs;
    auto fault = [&](const std::string& f) { faults.push_back("dialog " + std::to_string(dialogs) + ": " + f); };
    d.setDirectory(QString::fromStdString(dir.dir().string()));
    auto* list = d.findChild<QTreeView*>("treeView");
    if (!list || !list->isVisible()) {
      fault("no detailed list");
      d.reject();
      return;
    }
    QAbstractItemModel* model = list->model();
    // What the list shows wrong; it fills, sorts, learns sizes and dates and lays its rows
    // out a moment after it opens, so it is looked at until it has settled (or time is up).
    auto look = [&] {
      std::vector<std::string> seen;
      const QModelIndex root = list->rootIndex();
      if (model->rowCount(root) != 7 || model->index(6, 0, root).data().toString() != "dem.grd")
        seen.push_back("the seven files are not listed in order");
      QHeaderView* h = list->header();
      columns = 0;
      int right_edge = 0;
      for (int i = 0; i < h->count(); ++i) {
        if (h->isSectionHidden(i)) continue;
        ++columns;
        right_edge = std::max(right_edge, h->sectionViewportPosition(i) + h->sectionSize(i));
        if (h->sectionSize(i) < h->sectionSizeHint(i)) seen.push_back("column " + std::to_string(i) + " narrower than its heading");
        if (i > 0 && h->sectionSize(i) < static_cast<QAbstractItemView*>(list)->sizeHintForColumn(i))
          seen.push_back("column " + std::to_string(i) + " narrower than its widest entry");
      }
      if (right_edge > list->viewport()->width()) seen.push_back("columns beyond the list");
      if (right_edge < list->viewport()->width() - 1) seen.push_back("the list ends short of its right edge");
      if (list->horizontalScrollBar()->maximum() > 0) seen.push_back("the list scrolls sideways");

      // The dark pixels of each long name's cell, as the list shows it.
      const QImage shot = list->viewport()->grab().toImage();
      std::vector<std::vector<bool>> ink;
      for (int r = 0; r < model->rowCount(root); ++r) {
        const QModelIndex name = model->index(r, 0, root);
        if (!long_names.contains(name.data().toString())) continue;
        const QRect cell = list->visualRect(name);
        if (!list->viewport()->rect().contains(cell)) seen.push_back("a long name lies outside the list");
        std::vector<bool> dark;
        for (int y = 0; y < 60; ++y)
          for (int x = 0; x < list->viewport()->width(); ++x) {
            const QPoint p = cell.topLeft() + QPoint(x, y);
            dark.push_back(cell.contains(p) && shot.rect().contains(p) && QColor(shot.pixel(p)).lightness() < 128);
          }
        ink.push_back(std::move(dark));
      }
      if (ink.size() != static_cast<std::size_t>(long_names.size())) seen.push_back("long names missing from the list");
      for (std::size_t a = 0; a < ink.size(); ++a)
        for (std::size_t b = a + 1; b < ink.size(); ++b)
          if (ink[a] == ink[b]) seen.push_back("two long names look the same");
      return seen;
    };
    std::vector<std::string> seen;
    test::wait_until([&] { return (seen = look()).empty(); }, 5000);
    for (const std::string& f : seen) fault(f);
    if (dialogs == 1) {
      fs::create_directories(HS_GUI_SHOT_DIR);
      const std::string png = (fs::path(HS_GUI_SHOT_DIR) / "file_dialog_long_names.png").string();
      if (d.grab().save(QString::fromStdString(png), "PNG")) std::printf("screenshot: %s\n", png.c_str());
    }
    d.reject();
  };
  user.then_file(inspect);
  user.then_file(inspect);
  start([&](Console& c) {
    std::string p;
    choose_existing_file(c, "*.grd", "Routing Time Grid", p);
    choose_new_file(c, "*.grd", "Routing Time Grid", p);
    return 0;
  });
  ASSERT_EQ(wait_end(), 0);
  EXPECT_TRUE(user.done());
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(columns, 4);  // name, size, type, date
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

TEST(RunWindowed, WithoutADisplaySaysSoInOneLine) {
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    ::unsetenv(n);
  }
  Program p;
  char arg0[] = "/usr/bin/sinkfiller";
  char* argv[] = {arg0, nullptr};
  ::testing::internal::CaptureStderr();
  int status = run_windowed(p, 1, argv);
  std::string err = ::testing::internal::GetCapturedStderr();
  // A local display whose server is not there counts as none.
  ::setenv("DISPLAY", ":987", 1);
  EXPECT_FALSE(display_available());
  for (std::size_t i = 0; i < 3; ++i) {
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
    else ::unsetenv(names[i]);
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "no display: give a command file to run in batch\n");
}

// ---- a whole program through the run shell on the windowed console ----

struct SampleRun {
  std::string header, grid, out;
  float threshold = 1.0f;
  int iterations = 10;
  bool log = false;
  Program program;

  SampleRun() {
    Program& p = program;
    p.title = "Sample Program";
    p.info_text = "Fills the pits of a DEM";
    p.info_caption = "sample";
    p.command_pattern = "*.tst";
    p.dialog = &test::sample_dialog();
    p.stop_banner = " -------------------------------- sample end";
    p.params = {header_file("DEM header file", &header, kHeaderEdit, kHeaderBrowse),
                input_file("DEM grid file", &grid, kGridEdit, kGridBrowse, "*.grd", "DEM Grid File"),
                output_file("Filled DEM grid file", &out, kOutEdit, kOutBrowse, "*.grd", "Filled DEM File"),
                real_param("Threshold area", &threshold, kThreshold),
                integer_param("Iterations", &iterations, kIterations),
                logical_param("Write the log file", &log, kLogCheck)};
    p.open_files = [this](RunContext& ctx) {
      open_header(ctx, header);
      open_input(ctx, grid);
      open_output(ctx, out);
      ctx.con.write_line(kParameterWindow, " Threshold area               _" + std::to_string(threshold));
    };
    p.work = [this](RunContext& ctx) {
      ctx.con.write_line(kMainWindow, " Iteration ");
      for (int i = 1; i <= iterations; ++i) ctx.con.write_line(kMainWindow, "+Iteration " + std::to_string(i));
      std::ofstream(out, std::ios::binary) << "grid";
    };
  }
};

class ProgramRun : public test::ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    hdr = dir.path("dem.hdr");
    grd = dir.path("dem.grd");
    out = dir.path("filled.grd");
    cmd = dir.path("run.tst");
    test::write_text(hdr, "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n");
    test::write_text(grd, std::string(24, '\0'));
  }
  void run_shell_on_console() {
    start([this](Console& c) { return run_shell(sample.program, c); });
  }
  test::TempDir dir;
  std::string hdr, grd, out, cmd;
  SampleRun sample;
};

TEST_F(ProgramRun, DialogRunWithEveryButton) {
  test::ScriptedUser user;
  user.choose_file(hdr);            // header browse
  user.choose_file(grd);            // grid browse
  user.choose_file(out);            // output browse
  user.choose_file(cmd);            // Save
  user.press(QMessageBox::Ok);      // Info
  user.choose_file(cmd);            // Load
  user.choose_file(dir.path("final.tst"));  // the forced save after Execute
  run_shell_on_console();

  DialogWidget* dlg = wait_dialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->text(kThreshold).toStdString(), free_form(1.0f));  // the default shown
  click(*dlg, kHeaderBrowse);
  ASSERT_TRUE(test::wait_until([&] { return dlg->text(kHeaderEdit).toStdString() == hdr; }));
  click(*dlg, kGridBrowse);
  ASSERT_TRUE(test::wait_until([&] { return dlg->text(kGridEdit).toStdString() == grd; }));
  click(*dlg, kOutBrowse);
  ASSERT_TRUE(test::wait_until([&] { return dlg->text(kOutEdit).toStdString() == out; }));
  auto* threshold = qobject_cast<QLineEdit*>(dlg->control(kThreshold));
  threshold->selectAll();
  QTest::keyClicks(threshold, "2.5");
  auto* iterations = qobject_cast<QLineEdit*>(dlg->control(kIterations));
  iterations->selectAll();
  QTest::keyClicks(iterations, "7");
  click(*dlg, kLogCheck);
  click(*dlg, kSave);
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(cmd); }));
  const std::string saved = test::read_text(cmd);
  EXPECT_NE(saved.find(hdr), std::string::npos);
  EXPECT_NE(saved.find("2.5"), std::string::npos);
  click(*dlg, kInfo);
  ASSERT_TRUE(test::wait_until([&] { return user.boxes_seen.size() == 1; }));
  EXPECT_EQ(user.boxes_seen[0].text, "Fills the pits of a DEM");
  EXPECT_EQ(user.boxes_seen[0].title, "sample");

  // Load: the user changes the number, then loads the saved file back.
  threshold->selectAll();
  QTest::keyClicks(threshold, "9");
  click(*dlg, kLoad);
  ASSERT_TRUE(test::wait_until([&] { return dlg->text(kThreshold).toStdString() == free_form(2.5f); }));
  EXPECT_EQ(dlg->text(kIterations), "7");
  click(*dlg, kExecute);

  ASSERT_EQ(wait_end(), 0);
  EXPECT_TRUE(user.done());
  EXPECT_TRUE(user.unexpected().empty()) << user.unexpected().front();
  EXPECT_EQ(sample.threshold, 2.5f);
  EXPECT_EQ(sample.iterations, 7);
  EXPECT_TRUE(sample.log);
  EXPECT_TRUE(std::filesystem::exists(dir.path("final.tst")));
  EXPECT_EQ(test::read_text(out), "grid");
  const std::string main = shown(kMainWindow);
  EXPECT_NE(main.find("execution begins at"), std::string::npos) << main;
  EXPECT_NE(main.find("Iteration 7\n"), std::string::npos) << main;
  EXPECT_EQ(main.substr(main.rfind('\n') + 1), " -------------------------------- sample end");
  EXPECT_NE(shown(kParameterWindow).find("Threshold area"), std::string::npos);
  EXPECT_EQ(status_text(), "Finished");
  EXPECT_FALSE(con->frame_closed());  // a dialog run keeps its windows

  // The file dialogs of the run: titles, filters and the preset patterns.
  ASSERT_EQ(user.files_seen.size(), 6u);
  EXPECT_EQ(user.files_seen[0].name_box, "*.hdr");
  EXPECT_EQ(user.files_seen[2].title, "Open a New File");
  EXPECT_EQ(user.files_seen[4].title, "Open an Existing File");  // Load
  EXPECT_EQ(user.files_seen[5].filters.front(), "File Comandi" + QString(14, ' ') + "(*.tst)");
}

TEST_F(ProgramRun, CancelButtonClosesTheWindows) {
  bool quit = false;
  con->set_on_frame_closed([&] { quit = true; });
  run_shell_on_console();
  DialogWidget* dlg = wait_dialog();
  ASSERT_NE(dlg, nullptr);
  click(*dlg, kCancel);
  EXPECT_EQ(wait_end(), 3);
  EXPECT_TRUE(test::wait_until([&] { return quit; }, 3000));
  EXPECT_TRUE(con->frame_closed());
}

TEST_F(ProgramRun, MissingCompulsoryNameRetryThenCancelKeepsTheWindows) {
  test::ScriptedUser user;
  user.press(QMessageBox::Retry);
  user.press(QMessageBox::Cancel);
  run_shell_on_console();
  DialogWidget* dlg = wait_dialog();
  ASSERT_NE(dlg, nullptr);
  click(*dlg, kExecute);
  ASSERT_TRUE(test::wait_until([&] { return user.boxes_seen.size() == 1; }));
  dlg = wait_dialog();  // the dialog again after Retry
  ASSERT_NE(dlg, nullptr);
  click(*dlg, kExecute);
  EXPECT_EQ(wait_end(), 3);
  ASSERT_EQ(user.boxes_seen.size(), 2u);
  EXPECT_EQ(user.boxes_seen[1].title, "Retry or Cancel?");
  EXPECT_FALSE(con->frame_closed());
  EXPECT_EQ(status_text(), "Finished");
}

}  // namespace
}  // namespace hs
