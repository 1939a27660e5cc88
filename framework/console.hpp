// The console: the only way a program reaches windows, dialogs, message boxes, graphics,
// the clock and the command line. Three implementations: TerminalConsole (batch runs),
// ScriptedConsole (tests, scripted_console.hpp) and WindowedConsole (Qt, framework/gui).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hs {

// ---- stops -------------------------------------------------------------------------------
// Every end of a run unwinds to the run shell as a Stop; nothing calls exit from a routine.
enum class StopKind {
  Normal,   // the program's StopBanner or no text; exit status 0
  Error,    // an ErrorStopText of the system's own; exit status 1
  RunTime,  // the console's run-time error (bad number, missing or short file, memory); exit 1
  Cancel,   // the user ended the run (Cancel button, Cancel in the compulsory-name box,
            // no name in the forced save); exit status 3
};

struct Stop {
  StopKind kind;
  std::string text;  // stop text (Normal, Error) or the one-line error message (RunTime)
  int exit_status() const;
};

[[noreturn]] void stop_normal(std::string text = {});
[[noreturn]] void stop_error(std::string text);
[[noreturn]] void run_time_error(std::string message);
[[noreturn]] void cancel_run();

inline constexpr const char* kErrorOpeningFile =
    " -------- Error opening a file ---------------------------";
inline constexpr const char* kErrorCommandFile =
    " -------- Error in the input command file ---------------------------";

// ---- text windows and units ---------------------------------------------------------------
inline constexpr int kMainWindow = 0;        // MainTextWindow
inline constexpr int kParameterWindow = 20;  // ParameterWindow "Parameter Definition"
inline constexpr int kGraphicsUnit = 1;

enum class ExitMode { Ask = 1, Close = 2, Keep = 3 };

// Message-box buttons and answers.
inline constexpr int kButtonsOk = 0;
inline constexpr int kButtonsRetryCancel = 5;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerCancel = 2;

// ---- dialogs --------------------------------------------------------------------------------
enum class ControlKind { Static, Heading, Edit, Button, Check, Radio };

// How an edit or a heading looks and what an edit takes (ControlStyle bits).
inline constexpr unsigned kCentred = 1;     // a heading's title stands centred over its section
inline constexpr unsigned kNumberOnly = 2;  // the user types only digits into an edit; the
                                            // texts the program sets are shown as they are

struct Control {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::string text = {};  // label, button text, heading, initial edit text
  int row = 0;       // controls with the same non-zero row number share one row of the layout
  int group = 0;     // radio buttons with the same non-zero group exclude each other
  // Layout hints of the windowed console; the other consoles ignore them.
  // A section (the controls after a heading) whose controls give a column is a table: its
  // controls line up column by column over all its rows. A control with column 0 in a table
  // takes the column after the control before it in its row (the first column if none).
  int column = 0;
  // A heading with a column is a group box: it frames `span` columns of the table, from its
  // column, over the rows that follow it in its section.
  int span = 1;
  int chars = 0;  // an edit's width in characters; 0: a file name's beside its browse button, else a number's
  // The dialog's panes stand side by side, pane 0 on the left; a section stands in the pane
  // of its first control, and a control of another pane begins a section there.
  int pane = 0;
  unsigned style = 0;  // kCentred, kNumberOnly
};

// A program's dialog 101: the controls in reading order. The standard button row
// (Info / Load / Execute / Save / Cancel) is part of the list like any other control.
struct DialogTemplate {
  std::string caption;
  std::vector<Control> controls;
};

inline constexpr int kEventChanged = 1;  // an edit's text changed
inline constexpr int kEventClicked = 2;  // a button, check or radio was pressed

class Dialog;
using DialogCallback = std::function<void(Dialog&, int control_id, int event)>;

class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual void set_text(int id, std::string_view text) = 0;
  virtual std::string text(int id) const = 0;
  virtual void set_logical(int id, bool value) = 0;
  virtual bool logical(int id) const = 0;
  virtual void set_callback(int id, DialogCallback callback) = 0;
  virtual void enable(int id, bool enabled) = 0;
  // Runs until one of the closing buttons is pressed and returns its id. A callback may
  // end the run with a Stop (Cancel, an unreadable command file), which unwinds through here.
  virtual int run_modal(std::vector<int> closing_ids = {1}) = 0;
};

// ---- file dialogs --------------------------------------------------------------------------
struct FileDialogRequest {
  bool open = true;            // Open (must exist) or Save (no overwrite question)
  std::string title;           // "Open an Existing File" / "Open a New File"
  std::string filter;          // the FileDialogFilter text with its '|' separators
  std::string pattern;         // preset in the name box
};

// ---- graphics ------------------------------------------------------------------------------
struct WindowConfig {
  int width = -1, height = -1;         // pixels
  int text_cols = -1, text_rows = -1;
  int colors = -1;
  int font_width = 10, font_height = 12;
  std::string title;
};

class Graphics {
 public:
  virtual ~Graphics() = default;
  virtual void open_unit(int unit, std::string_view title) = 0;
  virtual void set_unit_window_size(int unit, int text_rows, int text_cols) = 0;
  virtual bool set_window_config(WindowConfig& config) = 0;  // false: adjusted and written back
  virtual WindowConfig get_window_config() const = 0;
  virtual void clear_screen(int area) = 0;
  virtual void set_viewport(int x1, int y1, int x2, int y2) = 0;
  virtual void set_window_coords(bool invert, double x1, double y1, double x2, double y2) = 0;
  virtual void flood_fill(int x, int y, int border_color) = 0;  // viewport pixel
  virtual void set_color(int index) = 0;
  virtual void rectangle_world(int mode, double x1, double y1, double x2, double y2) = 0;  // 2 border, 3 filled
  virtual void set_fill_mask(std::array<std::uint8_t, 8> mask) = 0;
  virtual int init_fonts() = 0;
  virtual int set_font(std::string_view descriptor) = 0;  // "t'Arial'h12w8b"
  virtual void move_to_world(double x, double y) = 0;
  virtual void line_to_world(double x, double y) = 0;
  virtual void set_text_rotation(int tenths_of_degree) = 0;
  virtual void out_text(std::string_view text) = 0;
  virtual void close_unit(int unit, std::string_view status) = 0;
};

// The graphics window's answer to a configuration request: -1 entries take the console's
// choice (1024 x 768 pixels, 16 colours, text cells of the requested font), sides are cut to
// 8192 pixels. The adjusted request is written back; true when nothing had to change.
bool adjust_window_config(WindowConfig& config);

// The plot window every plot of the suite opens: unit kGraphicsUnit titled unit_title, an
// "Output Plot" window of 26 x 76 text cells, the viewport on 0.6 of the window, world
// coordinates 0..1000 both ways, a white ground and the black frame of the plot area
// (100, 300)-(900, 900). The colour is left black.
void open_plot_window(Graphics& g, std::string_view unit_title);

// Keeps the state of the graphics operations and a log of every call, without drawing.
// Serves batch runs (nothing to show) and tests that check which calls a plot makes.
class RecordingGraphics : public Graphics {
 public:
  RecordingGraphics();
  void open_unit(int unit, std::string_view title) override;
  void set_unit_window_size(int unit, int text_rows, int text_cols) override;
  bool set_window_config(WindowConfig& config) override;
  WindowConfig get_window_config() const override;
  void clear_screen(int area) override;
  void set_viewport(int x1, int y1, int x2, int y2) override;
  void set_window_coords(bool invert, double x1, double y1, double x2, double y2) override;
  void flood_fill(int x, int y, int border_color) override;
  void set_color(int index) override;
  void rectangle_world(int mode, double x1, double y1, double x2, double y2) override;
  void set_fill_mask(std::array<std::uint8_t, 8> mask) override;
  int init_fonts() override;
  int set_font(std::string_view descriptor) override;
  void move_to_world(double x, double y) override;
  void line_to_world(double x, double y) override;
  void set_text_rotation(int tenths_of_degree) override;
  void out_text(std::string_view text) override;
  void close_unit(int unit, std::string_view status) override;

  const std::vector<std::string>& calls() const { return calls_; }

 protected:
  WindowConfig config_;
  std::vector<std::string> calls_;
};

// ---- the console -------------------------------------------------------------------------------
class Console {
 public:
  virtual ~Console() = default;

  // Text windows. A record's first character is carriage control: ' ' new line, '+' overprint.
  virtual void open_text_window(int unit, std::string_view title) = 0;
  virtual void set_background_color(int index) = 0;  // the window opened last
  virtual void set_text_color(int index) = 0;
  virtual void clear_window(int unit) = 0;
  virtual void write_line(int unit, std::string_view record) = 0;
  // Free-form line on the console's standard output ("Error: dialog not found").
  virtual void write_stdout(std::string_view line) = 0;

  virtual void set_exit_mode(ExitMode mode) = 0;
  // The stop operation: a non-empty text becomes the last line of the MainTextWindow,
  // "Finished" goes to the status bar, then the ExitMode decides the windows' fate.
  virtual void finish(const Stop& stop) = 0;

  virtual int message_box(std::string_view text, std::string_view caption, int buttons) = 0;
  // The chosen path, or nothing when the user left the dialog without a choice.
  virtual std::optional<std::string> file_dialog(const FileDialogRequest& request) = 0;
  // Null when the program has no dialog template.
  virtual std::unique_ptr<Dialog> dialog_init(const DialogTemplate* tmpl) = 0;

  // Opening a file under a blank name (is_blank_name): a batch console refuses with a run-time
  // error; a windowed console asks for the file in an Open dialog and offers to end the program.
  virtual std::string ask_for_blank_name(std::string_view purpose) = 0;

  virtual std::vector<std::string> arguments() const = 0;  // after the program name
  virtual std::string time_of_day() const;                 // "hh:mm:ss"
  virtual double processor_time() const;                   // seconds
  struct Date { int year, month, day; };
  virtual Date date() const;
  virtual bool file_exists(std::string_view name) const;

  virtual Graphics& graphics() = 0;
};

// Batch runs: text windows go to standard output in the order written; '+' overprints the
// line on a terminal and is a plain line otherwise; the 0xB2 byte shows as "²".
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(std::vector<std::string> args);
  // The exit status of the run once its console has been written out: standard output is
  // flushed and closed, and a write that failed there (a full disk, a closed descriptor, a pipe
  // whose reader left) is reported on standard error. A failed write on either stream turns
  // a status of 0 into 1; the files the run has put in place stay. Standard output is not to be
  // used after this.
  int close_streams(int status);
  void open_text_window(int unit, std::string_view title) override;
  void set_background_color(int) override {}
  void set_text_color(int) override {}
  void clear_window(int) override {}
  void write_line(int unit, std::string_view record) override;
  void write_stdout(std::string_view line) override;
  void set_exit_mode(ExitMode) override {}
  void finish(const Stop& stop) override;
  int message_box(std::string_view text, std::string_view caption, int buttons) override;
  std::optional<std::string> file_dialog(const FileDialogRequest& request) override;
  std::unique_ptr<Dialog> dialog_init(const DialogTemplate* tmpl) override;
  std::string ask_for_blank_name(std::string_view purpose) override;
  std::vector<std::string> arguments() const override { return args_; }
  Graphics& graphics() override { return graphics_; }

 private:
  std::vector<std::string> args_;
  bool tty_;
  bool pending_overprint_ = false;  // a '+' line waits on the terminal without its newline
  std::chrono::steady_clock::time_point last_flush_{};
  // The reason of the first write to standard output that failed; 0 while none has. A failed
  // write empties stdio's buffer, so a later flush may succeed and the reason must be kept.
  int stdout_error_ = 0;
  void put_line(std::string_view text);
  void flush_stdout();
  RecordingGraphics graphics_;
};

// A name is blank when it holds nothing but blanks and NULs. Any other name is used as it is,
// leading blanks included: only the compulsory-name check of a dialog run counts a name that
// begins with a blank as missing.
inline bool is_blank_name(std::string_view name) {
  return name.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos;
}

// What the text windows show: 0xB2 becomes the two UTF-8 bytes of "²".
std::string display_text(std::string_view record_text);

}  // namespace hs
