// What every benchmark measures: wall-clock seconds and the process's peak resident memory.
#pragma once

#include <chrono>
#include <fstream>
#include <string>

namespace hs::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Peak resident memory of this process in kB (VmHWM), or -1 where the system does not say.
inline long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace hs::bench
