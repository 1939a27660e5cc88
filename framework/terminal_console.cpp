#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "framework/console.hpp"
#include "framework/fields.hpp"

namespace hs {

TerminalConsole::TerminalConsole(std::vector<std::string> args)
    : args_(std::move(args)), tty_(::isatty(STDOUT_FILENO) != 0) {}

void TerminalConsole::open_text_window(int, std::string_view) {}

void TerminalConsole::write_line(int, std::string_view record) {
  char cc = record.empty() ? ' ' : record[0];
  std::string text = display_text(record.empty() ? record : record.substr(1));
  if (cc == '+' && tty_) {
    // Overprint: back to the line just written and replace it.
    std::fputs("\x1b[A\r", stdout);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);  // columns the new text does not cover stay, as in a window
  } else {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  // A terminal shows every line at once; a pipe or a file gets its lines at most a fifth of a
  // second late, without a system call for each of the thousands of progress lines.
  const auto now = std::chrono::steady_clock::now();
  if (tty_ || now - last_flush_ >= std::chrono::milliseconds(200)) {
    std::fflush(stdout);
    last_flush_ = now;
  }
}

void TerminalConsole::write_stdout(std::string_view line) {
  std::fputs(display_text(line).c_str(), stdout);
  std::fputc('\n', stdout);
}

void TerminalConsole::finish(const Stop& stop) {
  if (stop.kind == StopKind::RunTime) {
    std::fflush(stdout);
    // Whatever control byte a message still carries shows, rather than cutting or hiding the rest.
    std::fprintf(stderr, "error: %s\n", visible_text(stop.text).c_str());
  } else if (!stop.text.empty()) {
    std::fputs(display_text(stop.text).c_str(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  std::fflush(stderr);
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
