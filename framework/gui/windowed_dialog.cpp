/*
 * Wraps a DialogWidget as a Dialog whose setters and getters run on the GUI thread through the
 * console's gui call. Once the widget is destroyed, the QPointer turns null, so setters do nothing
 * and getters return an empty string or false. run_modal must be called from the program thread.
 * It installs this dialog's queue as the console's active queue, shows the widget, then pops
 * events and runs the registered callbacks on the program thread. This continues until a click
 * arrives on one of the closing ids.
 */
#include "framework/gui/windowed_dialog.hpp"

#include <QPointer>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/gui/dialog_engine.hpp"
#include "framework/gui/qt_text.hpp"

namespace hs {

namespace {

class WindowedDialog : public Dialog {
 public:
  WindowedDialog(WindowedConsole::Impl& c, DialogWidget* w, std::shared_ptr<EventQueue> q)
      : c_(c), w_(w), queue_(std::move(q)) {}
  ~WindowedDialog() override {
    // Deleting through the QPointer's data() gives a null delete, which does nothing, if Qt has
    // already destroyed the widget.
    c_.gui_quiet([&] { delete w_.data(); });
  }

  void set_text(int id, std::string_view text) override {
    c_.gui([&] {
      if (w_) w_->set_text(id, display_qstring(text));
    });
  }
  std::string text(int id) const override {
    return c_.gui([&] { return w_ ? to_std(w_->text(id)) : std::string(); });
  }
  void set_logical(int id, bool value) override {
    c_.gui([&] {
      if (w_) w_->set_logical(id, value);
    });
  }
  bool logical(int id) const override {
    return c_.gui([&] { return w_ && w_->logical(id); });
  }
  // Callbacks live only on the program side, so no GUI hop is needed, and a later call for the
  // same id replaces the earlier one.
  void set_callback(int id, DialogCallback callback) override { callbacks_[id] = std::move(callback); }
  void enable(int id, bool enabled) override {
    c_.gui([&] {
      if (w_) w_->set_enabled(id, enabled);
    });
  }

  int run_modal(std::vector<int> closing_ids) override {
    if (c_.on_gui_thread()) throw std::logic_error("run_modal belongs on the program thread");
    // Drops events left from an earlier run so they cannot close or trigger this one.
    queue_->clear();
    {
      std::lock_guard<std::mutex> l(c_.queue_mutex);
      c_.active_queue = queue_;
    }
    // Its destructor runs whether run_modal returns or unwinds, so the active queue is always
    // detached and the widget hidden.
    struct Close {
      WindowedDialog& d;
      ~Close() {
        {
          std::lock_guard<std::mutex> l(d.c_.queue_mutex);
          d.c_.active_queue.reset();
        }
        d.c_.gui_quiet([&] {
          if (d.w_) d.w_->hide();
        });
      }
    } close{*this};
    c_.gui([&] {
      if (!w_) return;
      w_->show();
      w_->raise();
      w_->activateWindow();
    });
    // An abort already flagged on the console ends the run before any event is awaited.
    if (c_.aborted.load()) cancel_run();
    for (;;) {
      DialogEvent e = queue_->pop();
      if (e.abort) cancel_run();
      auto cb = callbacks_.find(e.id);
      if (cb != callbacks_.end() && cb->second) cb->second(*this, e.id, e.event);
      // The callback has already run, so with closing_ids {1,2} a click on 2 first runs callback 2
      // and then returns 2.
      if (e.event == kEventClicked && std::find(closing_ids.begin(), closing_ids.end(), e.id) != closing_ids.end())
        return e.id;
    }
  }

 private:
  WindowedConsole::Impl& c_;
  // The null checks before each widget call rely on this pointer clearing when the widget is
  // destroyed.
  QPointer<DialogWidget> w_;
  std::shared_ptr<EventQueue> queue_;
  std::map<int, DialogCallback> callbacks_;
};

}  // namespace

std::unique_ptr<Dialog> make_windowed_dialog(WindowedConsole::Impl& console, DialogWidget* w,
                                             std::shared_ptr<EventQueue> queue) {
  return std::make_unique<WindowedDialog>(console, w, std::move(queue));
}

}  // namespace hs
