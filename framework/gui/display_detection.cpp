// Whether a window system can be reached, before Qt is asked to connect to one.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/gui/windowed_console.hpp"

namespace hs {

namespace {
bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// A local X display (":N"): its socket must answer, or Qt would abort the process.
bool x_socket_answers(const std::string& display) {
  if (display.empty() || display[0] != ':') return true;  // a remote display: let Qt try
  std::string number = display.substr(1, display.find('.') == std::string::npos ? std::string::npos : display.find('.') - 1);
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (bool abstract : {false, true}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::size_t off = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + off, path.c_str(), std::min(path.size(), sizeof(addr.sun_path) - off - 1));
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + off + path.size());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    ::close(fd);
    if (ok) return true;
  }
  return false;
}
}  // namespace

bool display_available() {
  if (set("QT_QPA_PLATFORM") || set("WAYLAND_DISPLAY")) return true;
  if (!set("DISPLAY")) return false;
  return x_socket_answers(std::getenv("DISPLAY"));
}

}  // namespace hs
