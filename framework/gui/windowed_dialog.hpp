// A dialog of the program on the windowed console: operations carried over to its widget;
// run_modal waits on the program thread for the user's events and runs the callbacks there.
#pragma once

#include <memory>

#include "framework/console.hpp"
#include "framework/gui/windowed_console_impl.hpp"

namespace hs {

class DialogWidget;

// The dialog of widget w, whose user events arrive in queue.
std::unique_ptr<Dialog> make_windowed_dialog(WindowedConsole::Impl& console, DialogWidget* w,
                                             std::shared_ptr<EventQueue> queue);

}  // namespace hs
