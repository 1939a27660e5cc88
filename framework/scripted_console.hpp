// A console for tests: dialogs, file dialogs and message boxes are answered from a script,
// every window line is kept, the clock is fixed. Every program's dialog run is so tested
// without a display.
//
//   ScriptedConsole con;
//   con.script_dialog({set(1025, "500"), press(1005), press(1)});  // one run of the dialog
//   con.choose_files({"/tmp/a.hdr"});       // answers to file dialogs, in order ("" = no choice)
//   con.answer_boxes({kAnswerRetry});       // answers to message boxes, in order
#pragma once

#include <deque>
#include <map>

#include "framework/console.hpp"

namespace hs {

struct ScriptStep {
  enum Kind { Press, Set, Check } kind;
  int id;
  std::string text;  // Set: the new text
  bool value = false;  // Check: the new state
};
inline ScriptStep press(int id) { return {ScriptStep::Press, id, {}, false}; }
// Sets an edit's text as a user typing it, then runs its callback with kEventChanged.
inline ScriptStep set(int id, std::string text) { return {ScriptStep::Set, id, std::move(text), false}; }
// Sets a check or radio state, then runs its callback with kEventClicked.
inline ScriptStep check(int id, bool value) { return {ScriptStep::Check, id, {}, value}; }

class ScriptedDialog;

class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::vector<std::string> args = {});
  ~ScriptedConsole() override;

  // ---- the script ----
  void script_dialog(std::vector<ScriptStep> steps);  // one run_modal's worth; call again for the next run
  void choose_files(std::vector<std::string> answers);
  void answer_boxes(std::vector<int> answers);
  void set_missing_template(bool missing) { missing_template_ = missing; }

  // ---- what the run did ----
  struct Box { std::string text, caption; int buttons; };
  std::vector<std::string> lines(int unit) const;     // records as written, carriage control included
  std::string screen(int unit) const;                 // what the window shows, overprints applied
  std::map<int, std::string> window_titles;
  std::vector<Box> boxes;
  std::vector<FileDialogRequest> file_requests;
  std::vector<std::string> stdout_lines;
  std::optional<Stop> stopped;
  ExitMode exit_mode = ExitMode::Ask;
  int dialogs_run = 0;
  // Texts of the controls of the last dialog when it was released.
  std::map<int, std::string> last_dialog_texts;

  // ---- Console ----
  void open_text_window(int unit, std::string_view title) override;
  void set_background_color(int) override {}
  void set_text_color(int) override {}
  void clear_window(int unit) override;
  void write_line(int unit, std::string_view record) override;
  void write_stdout(std::string_view line) override;
  void set_exit_mode(ExitMode mode) override { exit_mode = mode; }
  void finish(const Stop& stop) override { stopped = stop; }
  int message_box(std::string_view text, std::string_view caption, int buttons) override;
  std::optional<std::string> file_dialog(const FileDialogRequest& request) override;
  std::unique_ptr<Dialog> dialog_init(const DialogTemplate* tmpl) override;
  std::string ask_for_blank_name(std::string_view purpose) override;
  std::vector<std::string> arguments() const override { return args_; }
  std::string time_of_day() const override { return "12:00:00"; }
  double processor_time() const override { return 0.0; }
  Date date() const override { return {2026, 1, 2}; }
  Graphics& graphics() override { return graphics_; }
  RecordingGraphics& recorded_graphics() { return graphics_; }

 private:
  friend class ScriptedDialog;
  std::vector<std::string> args_;
  std::map<int, std::vector<std::string>> lines_;
  std::deque<std::vector<ScriptStep>> dialog_runs_;
  std::deque<std::string> file_answers_;
  std::deque<int> box_answers_;
  bool missing_template_ = false;
  RecordingGraphics graphics_;
};

}  // namespace hs
