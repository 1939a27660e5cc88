/*
 * ScriptedConsole answers a run's questions from queues filled before the run: each run_modal of a
 * ScriptedDialog consumes the next script_dialog entry, file_dialog and ask_for_blank_name take
 * the next choose_files answer, and message_box takes the next answer_boxes value. Every record
 * written is kept per unit, and screen replays those records with '+' overprints applied. A
 * ScriptedDialog copies its texts into last_dialog_texts when destroyed, so a test can read the
 * dialog's final state after run_shell returns. A dialog run or file dialog with no scripted entry
 * left throws std::logic_error.
 */
#include "framework/scripted_console.hpp"

#include <algorithm>
#include <stdexcept>

namespace hs {

// A dialog whose user is the console's script.
class ScriptedDialog : public Dialog {
 public:
  ScriptedDialog(ScriptedConsole& con, const DialogTemplate& tmpl) : con_(con), tmpl_(tmpl) {
    // Each control starts with its template text; an id that is not in the template reads as an
    // empty string.
    for (const Control& c : tmpl.controls) texts_[c.id] = c.text;
  }
  // Copying the texts on destruction keeps them readable after the shell has released the dialog.
  ~ScriptedDialog() override { con_.last_dialog_texts = texts_; }

  void set_text(int id, std::string_view text) override { texts_[id] = std::string(text); }
  std::string text(int id) const override {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }
  void set_logical(int id, bool value) override {
    const Control* c = find(id);
    // Setting a radio of a nonzero group to true first clears every radio in that group; false,
    // group 0 or any other kind touches only this id.
    if (value && c && c->kind == ControlKind::Radio && c->group != 0)
      for (const Control& o : tmpl_.controls)
        if (o.kind == ControlKind::Radio && o.group == c->group) logicals_[o.id] = false;
    logicals_[id] = value;
  }
  bool logical(int id) const override {
    auto it = logicals_.find(id);
    return it != logicals_.end() && it->second;
  }
  void set_callback(int id, DialogCallback callback) override { callbacks_[id] = std::move(callback); }
  void enable(int id, bool enabled) override { disabled_[id] = !enabled; }

  int run_modal(std::vector<int> closing_ids) override {
    if (con_.dialog_runs_.empty()) throw std::logic_error("the script has no run left for this dialog");
    // Each showing consumes exactly one entry, in order, so the dialog shown again after Retry
    // plays the second script_dialog entry.
    std::vector<ScriptStep> steps = std::move(con_.dialog_runs_.front());
    con_.dialog_runs_.pop_front();
    ++con_.dialogs_run;
    for (const ScriptStep& s : steps) {
      if (disabled_[s.id]) throw std::logic_error("the script uses disabled control " + std::to_string(s.id));
      if (!find(s.id)) throw std::logic_error("the script uses unknown control " + std::to_string(s.id));
      switch (s.kind) {
        case ScriptStep::Set:
          texts_[s.id] = s.text;
          fire(s.id, kEventChanged);
          break;
        case ScriptStep::Check:
          set_logical(s.id, s.value);
          fire(s.id, kEventClicked);
          break;
        case ScriptStep::Press:
          fire(s.id, kEventClicked);
          // The callback fires before the closing check, so pressing Execute runs its callback and
          // then returns its id.
          if (std::find(closing_ids.begin(), closing_ids.end(), s.id) != closing_ids.end()) return s.id;
          break;
      }
    }
    // Every script must reach a button in closing_ids; steps after that button are never played.
    throw std::logic_error("the scripted dialog run ended without a closing button");
  }

 private:
  const Control* find(int id) const {
    for (const Control& c : tmpl_.controls)
      if (c.id == id) return &c;
    return nullptr;
  }
  void fire(int id, int event) {
    auto it = callbacks_.find(id);
    if (it != callbacks_.end() && it->second) it->second(*this, id, event);
  }
  ScriptedConsole& con_;
  const DialogTemplate& tmpl_;
  std::map<int, std::string> texts_;
  std::map<int, bool> logicals_, disabled_;
  std::map<int, DialogCallback> callbacks_;
};

ScriptedConsole::ScriptedConsole(std::vector<std::string> args) : args_(std::move(args)) {}
ScriptedConsole::~ScriptedConsole() = default;

void ScriptedConsole::script_dialog(std::vector<ScriptStep> steps) { dialog_runs_.push_back(std::move(steps)); }
void ScriptedConsole::choose_files(std::vector<std::string> answers) {
  for (auto& a : answers) file_answers_.push_back(std::move(a));
}
void ScriptedConsole::answer_boxes(std::vector<int> answers) {
  for (int a : answers) box_answers_.push_back(a);
}

std::vector<std::string> ScriptedConsole::lines(int unit) const {
  auto it = lines_.find(unit);
  return it == lines_.end() ? std::vector<std::string>{} : it->second;
}

std::string ScriptedConsole::screen(int unit) const {
  std::vector<std::string> shown;
  for (const std::string& rec : lines(unit)) {
    // The first byte of a record is carriage control and is dropped before display_text.
    std::string text = display_text(rec.empty() ? rec : rec.substr(1));
    if (!rec.empty() && rec[0] == '+' && !shown.empty()) {
      // Overprint: the new text replaces the columns it covers.
      std::string& last = shown.back();
      // For example, last "abcdef" with record "+XY" becomes "XYcdef"; a text longer than the last
      // line pads that line with blanks first, and a '+' with no earlier line starts a new line.
      if (last.size() < text.size()) last.resize(text.size(), ' ');
      last.replace(0, text.size(), text);
    } else {
      shown.push_back(text);
    }
  }
  std::string s;
  for (const std::string& l : shown) s += l + "\n";
  return s;
}

void ScriptedConsole::open_text_window(int unit, std::string_view title) { window_titles[unit] = std::string(title); }
void ScriptedConsole::clear_window(int unit) { lines_[unit].clear(); }
void ScriptedConsole::write_line(int unit, std::string_view record) { lines_[unit].emplace_back(record); }
void ScriptedConsole::write_stdout(std::string_view line) { stdout_lines.emplace_back(line); }

int ScriptedConsole::message_box(std::string_view text, std::string_view caption, int buttons) {
  boxes.push_back({std::string(text), std::string(caption), buttons});
  // With no scripted answer left, a Retry/Cancel box answers Cancel and any other box answers Ok.
  if (box_answers_.empty()) return buttons == kButtonsRetryCancel ? kAnswerCancel : kAnswerOk;
  int a = box_answers_.front();
  box_answers_.pop_front();
  return a;
}

std::optional<std::string> ScriptedConsole::file_dialog(const FileDialogRequest& request) {
  file_requests.push_back(request);
  if (file_answers_.empty()) throw std::logic_error("the script has no answer for file dialog '" + request.title + "'");
  std::string a = std::move(file_answers_.front());
  file_answers_.pop_front();
  // An empty scripted answer stands for a dialog closed without a choice.
  if (a.empty()) return std::nullopt;
  return a;
}

std::unique_ptr<Dialog> ScriptedConsole::dialog_init(const DialogTemplate* tmpl) {
  // A null template, or set_missing_template(true), yields no dialog, as if the dialog were not
  // found.
  if (!tmpl || missing_template_) return nullptr;
  return std::make_unique<ScriptedDialog>(*this, *tmpl);
}

std::string ScriptedConsole::ask_for_blank_name(std::string_view) {
  // An absent or empty answer is consumed and then cancel_run is called; otherwise the next answer
  // is the name given.
  if (file_answers_.empty() || file_answers_.front().empty()) {
    if (!file_answers_.empty()) file_answers_.pop_front();
    cancel_run();
  }
  std::string a = std::move(file_answers_.front());
  file_answers_.pop_front();
  return a;
}

}  // namespace hs
