// The windowed console's inner state, shared by the console and the two pieces that carry
// operations over to the interface thread: its graphics and its dialogs.
#pragma once

#include <QFont>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/console.hpp"
#include "framework/gui/windowed_console.hpp"

namespace hs {

class TextWindow;
struct GraphicsWindow;
class Frame;

// The user's events of a dialog, queued by the interface thread for the program thread.
struct DialogEvent {
  int id = 0;
  int event = 0;
  bool abort = false;  // the frame was closed: end the run
};

struct EventQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<DialogEvent> q;
  void push(DialogEvent e) {
    {
      std::lock_guard<std::mutex> l(m);
      q.push_back(e);
    }
    cv.notify_one();
  }
  DialogEvent pop() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return !q.empty(); });
    DialogEvent e = q.front();
    q.pop_front();
    return e;
  }
  void clear() {
    std::lock_guard<std::mutex> l(m);
    q.clear();
  }
};

struct PendingLine {
  int unit;
  std::string text;
  bool plain;  // no carriage control (stdout lines)
};

// ---- the console's inner state -------------------------------------------------------------------
struct WindowedConsole::Impl {
  Impl(std::vector<std::string> a, std::string t);
  ~Impl();

  bool on_gui_thread() const { return QThread::currentThread() == ctx->thread(); }

  // Runs f on the interface thread and returns its result; a run whose frame the user closed
  // ends here with a Stop.
  template <class F>
  auto gui(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_gui_thread()) return f();
    if (aborted.load()) cancel_run();
    std::exception_ptr error;
    // A call that was on its way when the user closed the frame shows nothing more.
    auto ended = [&] {
      if (aborted.load()) error = std::make_exception_ptr(Stop{StopKind::Cancel, {}});
      return aborted.load();
    };
    if constexpr (std::is_void_v<R>) {
      QMetaObject::invokeMethod(
          ctx.get(), [&] {
            if (ended()) return;
            try { f(); } catch (...) { error = std::current_exception(); }
          },
          Qt::BlockingQueuedConnection);
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<R> result;
      QMetaObject::invokeMethod(
          ctx.get(), [&] {
            if (ended()) return;
            try { result.emplace(f()); } catch (...) { error = std::current_exception(); }
          },
          Qt::BlockingQueuedConnection);
      if (error) std::rethrow_exception(error);
      return std::move(*result);
    }
  }
  // The same for the stop and for releasing a dialog: never throws, runs also after abort.
  template <class F>
  void gui_quiet(F&& f) noexcept {
    auto guarded = [&] {
      try { f(); } catch (...) {}
    };
    if (on_gui_thread()) guarded();
    else QMetaObject::invokeMethod(ctx.get(), guarded, Qt::BlockingQueuedConnection);
  }

  // ---- interface thread ----
  TextWindow* text_window(int unit);  // opened on first use
  void open_text(int unit, const QString& title);
  QSize area() const;
  int text_column_width(QMdiSubWindow* sub, int columns) const;
  void arrange();
  void apply(const PendingLine& line);
  void flush();
  GraphicsWindow& graphics_window(int unit);
  GraphicsWindow& current_graphics() { return graphics_window(current_graphics_unit); }
  void refresh(GraphicsWindow& w);
  QWidget* modal_parent() const;
  // A message box with the answer codes of the common dialogs; `open`, when given, points to
  // the box while it is shown.
  int run_box(const QString& text, const QString& caption, int buttons, QMessageBox::Icon icon,
              QPointer<QMessageBox>* open = nullptr);
  std::optional<std::string> run_file_dialog(const FileDialogRequest& r);
  void program_ended(int status);
  bool close_requested();  // the frame's close box
  void abort();

  // ---- program thread ----
  void queue_line(int unit, std::string text, bool plain);

  std::vector<std::string> args;
  std::string title;
  std::unique_ptr<QObject> ctx;  // the interface thread's receiver of carried-over calls
  std::unique_ptr<Frame> frame;
  QMdiArea* mdi = nullptr;
  QLabel* status = nullptr;
  QFont text_font;
  std::map<int, TextWindow*> texts;
  int last_text = -1;
  std::map<int, std::unique_ptr<GraphicsWindow>> graphics_windows;
  int current_graphics_unit = kGraphicsUnit;
  std::unique_ptr<Graphics> graphics_proxy;

  std::thread program;
  std::atomic<bool> running{false}, aborted{false}, closed{false};
  std::atomic<int> exit_mode{static_cast<int>(ExitMode::Ask)};
  int status_code = 0;
  std::function<void()> on_closed;
  QPointer<QMessageBox> close_question;  // "still running": shown while the user decides

  std::mutex pending_mutex;
  std::vector<PendingLine> pending;
  bool flush_posted = false;

  std::mutex queue_mutex;
  std::shared_ptr<EventQueue> active_queue;  // of the dialog in run_modal
};

}  // namespace hs
