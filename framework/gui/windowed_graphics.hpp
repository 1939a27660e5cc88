// The windowed console's graphics: every operation carried over to the interface thread and
// drawn into the current graphics child window.
#pragma once

#include <memory>

#include "framework/console.hpp"
#include "framework/gui/windowed_console.hpp"

namespace hs {

std::unique_ptr<Graphics> make_windowed_graphics(WindowedConsole::Impl& console);

}  // namespace hs
