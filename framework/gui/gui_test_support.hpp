// Test support for the windowed console: the test binary's one QApplication (offscreen
// platform), event-loop waits with time limits, a scripted user who answers the modal
// file dialogs and message boxes, and a sample dialog template.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/console.hpp"
#include "framework/gui/dialog_engine.hpp"
#include "framework/gui/windowed_console.hpp"

#include "framework/test_support.hpp"

namespace hs::test {

// Processes events until pred holds; false after timeout_ms.
bool wait_until(const std::function<bool()>& pred, int timeout_ms = 20000);

// Types path into a file dialog's name box and presses its Open/Save button.
void type_and_accept(QFileDialog& d, const std::string& path);

// A user at the keyboard: each step takes the next modal file dialog or message box that
// comes up, in order. A modal window that comes with no step left is recorded and closed
// (rejected), so an unexpected question never hangs a test.
class ScriptedUser {
 public:
  ScriptedUser();
  ~ScriptedUser();
  void then(std::function<void(QWidget&)> step);
  void then_file(std::function<void(QFileDialog&)> step);
  void then_box(std::function<void(QMessageBox&)> step);
  // Common answers.
  void choose_file(const std::string& path);  // select the path and accept
  void cancel_file();                          // leave the file dialog without a choice
  void press(QMessageBox::StandardButton button);
  bool done() const { return steps_.empty(); }
  const std::vector<std::string>& unexpected() const { return unexpected_; }

  // What the file dialogs showed.
  struct FileSeen {
    std::string title;
    QStringList filters;  // as the list of file types shows them
    std::string name_box;
    QFileDialog::FileMode mode;
    QFileDialog::AcceptMode accept;
    bool confirm_overwrite;
  };
  std::vector<FileSeen> files_seen;
  struct BoxSeen {
    std::string title, text, informative;
    std::vector<QMessageBox::StandardButton> buttons;
  };
  std::vector<BoxSeen> boxes_seen;

 private:
  void tick();
  QTimer timer_;
  std::deque<std::function<void(QWidget&)>> steps_;
  std::vector<std::string> unexpected_;
  QWidget* acting_on_ = nullptr;
};

// A dialog in the shape of the suite's parameter dialogs: headed sections, file names with
// browse buttons (after a label, or naming the file themselves), rows of labelled number
// edits, a check box, radio groups and the standard row (Info 4, Load 3, Execute 1, Save 2,
// Cancel 1023).
const DialogTemplate& sample_dialog();

namespace ids {
inline constexpr int kHeaderEdit = 1001, kHeaderBrowse = 1002, kGridEdit = 1003, kGridBrowse = 1004,
                     kOutEdit = 1005, kOutBrowse = 1006, kThreshold = 1007, kIterations = 1008, kLogCheck = 1009,
                     kRadioD8 = 1010, kRadioDinf = 1011, kRadioMfd = 1012, kRadioOther = 1013,
                     kLower = 1014;
inline constexpr int kInfo = 4, kLoad = 3, kExecute = 1, kSave = 2, kCancel = 1023;
}  // namespace ids

// Where a dialog's controls lack room for their texts: a label, check or radio narrower than
// its text, a push button whose text comes within a character of its edges, two controls
// that overlap, or controls of one line closer than half a character. One line per fault,
// naming the controls by their texts; empty when every text has room.
std::vector<std::string> text_room_faults(const DialogWidget& dialog);

// Scratch folders and whole files: the helpers every test of the suite shares.
using hs::testing::TempDir;
using hs::testing::read_text;
using hs::testing::write_text;

// A small bar chart drawn with every graphics operation, in the manner of the suite's
// histogram (unit 1, closed with "keep").
void draw_sample_plot(Graphics& g);

// A windowed console with its frame shown (ExitMode 3 unless a test sets another, so that
// no closing question waits at the end), and helpers to run a body on its program thread.
class ConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts body on the program thread.
  void start(std::function<int(Console&)> body);
  // Waits for the body's end; its exit status, or -1 on time-out.
  int wait_end();
  // The program's parameter dialog once it is on screen (null on time-out).
  DialogWidget* wait_dialog();
  // Presses a control of the dialog as the user would.
  static void click(DialogWidget& d, int id);
  // What a text window shows.
  std::string shown(int unit) const;
  QString status_text() const;

  std::unique_ptr<WindowedConsole> con;
};

}  // namespace hs::test
