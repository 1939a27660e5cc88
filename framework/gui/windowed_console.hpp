// The windowed console (Qt 6 Widgets): a frame window titled with the executable's name,
// with a status bar and a multiple-document area of child windows: text windows in a
// fixed-pitch font, graphics windows, the parameter dialog, file dialogs and message boxes.
//
// Two threads carry a run. The interface thread (the one that built the console, after the
// QApplication) owns every widget and runs the event loop; the program thread runs the
// program from start to stop. Every Console operation called on the program thread is
// carried over to the interface thread and waited for (text lines are batched and carried
// over without waiting, in order). Dialog callbacks run on the program thread: run_modal
// waits there for the user's events, which the interface thread queues. No program code ever
// runs on the interface thread.
//
// This header includes no Qt header: program_main includes it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/console.hpp"

class QMainWindow;

namespace hs {

struct Program;

class WindowedConsole : public Console {
 public:
  // On the interface thread, after the QApplication exists. The frame is built, not shown.
  WindowedConsole(std::vector<std::string> args, std::string frame_title);
  // Ends a program thread still running (its next console call stops it) and waits for it.
  ~WindowedConsole() override;

  // ---- the interface thread's side ----
  QMainWindow* frame() const;
  // Starts body on the program thread. When it returns, its status is kept and the ExitMode
  // is applied: 1 asks whether to close the frame, 2 closes it, 3 leaves it open.
  void start(std::function<int(Console&)> body);
  bool running() const;
  int exit_status() const;  // of the body, once it ended
  // Processes events until the program thread has ended; returns its exit status.
  int wait_for_program();
  // Called once the frame is closed (by the user or by the ExitMode).
  void set_on_frame_closed(std::function<void()> handler);
  bool frame_closed() const;

  // ---- Console (on the program thread; also callable on the interface thread, except
  // run_modal of a dialog) ----
  void open_text_window(int unit, std::string_view title) override;
  void set_background_color(int index) override;
  void set_text_color(int index) override;
  void clear_window(int unit) override;
  void write_line(int unit, std::string_view record) override;
  void write_stdout(std::string_view line) override;
  void set_exit_mode(ExitMode mode) override;
  void finish(const Stop& stop) override;
  int message_box(std::string_view text, std::string_view caption, int buttons) override;
  std::optional<std::string> file_dialog(const FileDialogRequest& request) override;
  std::unique_ptr<Dialog> dialog_init(const DialogTemplate* tmpl) override;
  std::string ask_for_blank_name(std::string_view purpose) override;
  std::vector<std::string> arguments() const override;
  Graphics& graphics() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

// A dialog run on the windowed console: without a display (no DISPLAY, no WAYLAND_DISPLAY
// and no QT_QPA_PLATFORM) one line on standard error and status 1; otherwise the frame, the
// run shell on the program thread, the ExitMode, and the run's exit status.
int run_windowed(const Program& program, int argc, char** argv);
// The same for a program with a run of its own (body), such as one that takes nothing from
// the command line (pass_arguments false); without a display, no_display_text is printed.
int run_windowed(const std::function<int(Console&)>& body, int argc, char** argv, bool pass_arguments,
                 const char* no_display_text);

// True when a window system can be reached (see run_windowed).
bool display_available();

}  // namespace hs
