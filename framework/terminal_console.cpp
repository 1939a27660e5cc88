#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "framework/console.hpp"
#include "framework/fields.hpp"

namespace hs {

TerminalConsole::TerminalConsole(std::vector<std::string> args)
    : args_(std::move(args)), tty_(::isatty(STDOUT_FILENO) != 0) {}

void TerminalConsole::open_text_window(int, std::string_view) {}

void TerminalConsole::write_line(int, std::string_view record) {
  char cc = record.empty() ? ' ' : record[0];
  std::string text = display_text(record.empty() ? record : record.substr(1));
  // Overprint: back to the line just written and replace it; columns the new text does not
  // cover stay, as in a window.
  if (cc == '+' && tty_) text.insert(0, "\x1b[A\r");
  put_line(text);
  // A terminal shows every line at once; a pipe or a file gets its lines at most a fifth of a
  // second late, without a system call for each of the thousands of progress lines.
  const auto now = std::chrono::steady_clock::now();
  if (tty_ || now - last_flush_ >= std::chrono::milliseconds(200)) {
    flush_stdout();
    last_flush_ = now;
  }
}

void TerminalConsole::write_stdout(std::string_view line) { put_line(display_text(line)); }

void TerminalConsole::put_line(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fputc('\n', stdout) == EOF)
    if (stdout_error_ == 0) stdout_error_ = errno != 0 ? errno : EIO;
}

void TerminalConsole::flush_stdout() {
  if (std::fflush(stdout) == EOF && stdout_error_ == 0) stdout_error_ = errno != 0 ? errno : EIO;
}

void TerminalConsole::finish(const Stop& stop) {
  flush_stdout();
  if (stop.kind == StopKind::RunTime) {
    // Whatever control byte a message still carries shows, rather than cutting or hiding the rest.
    std::fprintf(stderr, "error: %s\n", visible_text(stop.text).c_str());
  } else if (!stop.text.empty()) {
    put_line(display_text(stop.text));
  }
  flush_stdout();
  std::fflush(stderr);
}

int TerminalConsole::close_streams(int status) {
  flush_stdout();
  if (std::ferror(stdout) && stdout_error_ == 0) stdout_error_ = EIO;  // a write outside this console
  // Closing reports what a file system keeps back until then (a network disk's full quota).
  if (std::fclose(stdout) != 0 && stdout_error_ == 0) stdout_error_ = errno;
  if (stdout_error_ != 0)
    std::fprintf(stderr, "error: cannot write the standard output: %s\n", std::strerror(stdout_error_));
  // Standard error is unbuffered: its error flag tells whether any of its lines was lost.
  const bool lost = stdout_error_ != 0 || std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
  return lost && status == 0 ? 1 : status;
}

int TerminalConsole::message_box(std::string_view text, std::string_view caption, int buttons) {
  std::fprintf(stderr, "%s: %s\n", std::string(caption).c_str(), std::string(text).c_str());
  return buttons == kButtonsRetryCancel ? kAnswerCancel : kAnswerOk;
}

std::optional<std::string> TerminalConsole::file_dialog(const FileDialogRequest&) { return std::nullopt; }

std::unique_ptr<Dialog> TerminalConsole::dialog_init(const DialogTemplate*) { return nullptr; }

std::string TerminalConsole::ask_for_blank_name(std::string_view purpose) {
  run_time_error("no file name given for " + std::string(purpose) + " in the command file");
}

}  // namespace hs
