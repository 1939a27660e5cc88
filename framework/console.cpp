/*
 * Maps each StopKind to its exit status, gives throwing helpers for each kind of Stop, answers the
 * console's clock, processor-time, date and file queries, and turns record text into what the text
 * windows show.
 */
#include "framework/console.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>

#include "framework/fields.hpp"

namespace hs {

// Error and RunTime both fall to the default and give 1.
int Stop::exit_status() const {
  switch (kind) {
    case StopKind::Normal: return 0;
    case StopKind::Cancel: return 3;
    default: return 1;
  }
}

// Each helper throws instead of returning, so the run unwinds to the run shell as a Stop.
void stop_normal(std::string text) { throw Stop{StopKind::Normal, std::move(text)}; }
void stop_error(std::string text) { throw Stop{StopKind::Error, std::move(text)}; }
void run_time_error(std::string message) { throw Stop{StopKind::RunTime, std::move(message)}; }
void cancel_run() { throw Stop{StopKind::Cancel, {}}; }

std::string Console::time_of_day() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt_i(tm.tm_hour, 2, 2) + ":" + fmt_i(tm.tm_min, 2, 2) + ":" + fmt_i(tm.tm_sec, 2, 2);
}

double Console::processor_time() const {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // User and system times added: 1 s 500000 µs plus 0 s 250000 µs gives 1.75 seconds.
  return double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec) +
         1e-6 * (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec));
}

Console::Date Console::date() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, hence the offsets.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

bool Console::file_exists(std::string_view name) const {
  struct stat st{};
  // Any stat failure counts as absent; a folder counts as existing.
  return ::stat(std::string(name).c_str(), &st) == 0;
}

std::string display_text(std::string_view record_text) {
  std::string s;
  s.reserve(record_text.size());
  for (char c : record_text) {
    // A 0xB2 byte grows to two bytes, so the result may outgrow the reserved size.
    if (static_cast<unsigned char>(c) == 0xB2) s += "\xC2\xB2";
    else if (c == '\0') s += ' ';
    else s += c;
  }
  return s;
}

}  // namespace hs
