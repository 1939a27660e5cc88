// The run of a program: batch run (a command file on the command line) or dialog run
// (parameter dialog, compulsory names, forced command-file save), then files opened and
// echoed, output headers, timing lines, work and stop. A program declares its parameters
// once, as a table, and fills the few variation points it needs; nothing of the run itself
// is written again in a program.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framework/command_file.hpp"
#include "framework/console.hpp"
#include "framework/grid.hpp"

namespace hs {

// ---- file dialogs and standard buttons -----------------------------------------------------
// The FileDialogFilter text: caption (25 columns), " (", pattern, ")|", pattern,
// "|Tutti i File (*.*)|*.*||".
std::string file_dialog_filter(std::string_view pattern, std::string_view caption);
// Open ("Open an Existing File", must exist) and Save ("Open a New File", no overwrite
// question). path receives the choice, or becomes empty when none was made.
bool choose_existing_file(Console& con, std::string_view pattern, std::string_view caption, std::string& path);
bool choose_new_file(Console& con, std::string_view pattern, std::string_view caption, std::string& path);

// ---- the parameter table --------------------------------------------------------------------
enum class ParamKind { InputFile, OutputFile, Real, Integer, Logical };

// One parameter: where it lives, its command-file line, its dialog controls.
struct Param {
  using Value = std::variant<std::string*, float*, int*, bool*>;
  Param(ParamKind k, std::string l, Value v) : kind(k), label(std::move(l)), value(v) {}

  ParamKind kind;
  std::string label;  // command-file label (30 columns, ':' in the 30th; padded when shorter)
  Value value;

  // Command file.
  std::string layout = "A";  // written layout of the value: "A", "F10.2", "I10", "L10"...
  bool required = true;      // a missing required line stops the run; an optional one ends the reading

  // Dialog.
  int edit_id = 0;             // edit showing a name or number; check box of a logical
  int browse_id = 0;           // browse button of a file
  std::string pattern;         // browse pattern, such as "*.grd"
  std::string caption;         // browse caption, such as "Header File"
  bool compulsory = false;     // tested by the compulsory-name check of a dialog run
  // A request that a browse of this name sets (true exactly when a name was chosen) and that
  // makes the name compulsory while it holds; a Load leaves it as it is.
  bool* request = nullptr;
  bool refresh_on_cancel = true;  // edit shows the (blank) name after a browse left without choice
  bool reads_header = false;   // a chosen header is read into the GridHeader at once
  bool grid_header = true;     // an output grid: the default header hook registers and writes its header
  std::string default_text;    // number edits shown with this text (and read) each time the dialog is set up
};

inline Param input_file(std::string label, std::string* v, int edit, int browse, std::string pattern,
                        std::string caption, bool compulsory = true) {
  Param p{ParamKind::InputFile, std::move(label), v};
  p.edit_id = edit; p.browse_id = browse; p.pattern = std::move(pattern); p.caption = std::move(caption);
  p.compulsory = compulsory;
  return p;
}
inline Param header_file(std::string label, std::string* v, int edit, int browse) {
  Param p = input_file(std::move(label), v, edit, browse, "*.hdr", "Header File");
  p.reads_header = true;
  p.refresh_on_cancel = false;
  return p;
}
inline Param output_file(std::string label, std::string* v, int edit, int browse, std::string pattern,
                         std::string caption, bool compulsory = true) {
  Param p{ParamKind::OutputFile, std::move(label), v};
  p.edit_id = edit; p.browse_id = browse; p.pattern = std::move(pattern); p.caption = std::move(caption);
  p.compulsory = compulsory;
  return p;
}
inline Param real_param(std::string label, float* v, int edit, std::string default_text = {},
                        std::string layout = "F10.2") {
  Param p{ParamKind::Real, std::move(label), v};
  p.edit_id = edit; p.default_text = std::move(default_text); p.layout = std::move(layout);
  return p;
}
inline Param integer_param(std::string label, int* v, int edit, std::string default_text = {},
                           std::string layout = "I10") {
  Param p{ParamKind::Integer, std::move(label), v};
  p.edit_id = edit; p.default_text = std::move(default_text); p.layout = std::move(layout);
  return p;
}
inline Param logical_param(std::string label, bool* v, int check_id, std::string layout = "L10") {
  Param p{ParamKind::Logical, std::move(label), v};
  p.edit_id = check_id; p.layout = std::move(layout);
  return p;
}

// ---- the run ---------------------------------------------------------------------------------
// The standard buttons of a dialog; 0 for a button the dialog does not have.
struct ButtonIds {
  int info = 4, load = 3, execute = 1, save = 2, cancel = 1023;
};
inline constexpr ButtonIds kButtons100{104, 103, 1, 102, 105};

// Appends the standard button row (Info, Load, Execute, Save, Cancel) on layout row `row`.
inline void add_standard_buttons(std::vector<Control>& controls, int row, const ButtonIds& ids = {}) {
  for (auto [id, text] : {std::pair{ids.info, "Info"}, std::pair{ids.load, "Load"}, std::pair{ids.execute, "Execute"},
                          std::pair{ids.save, "Save"}, std::pair{ids.cancel, "Cancel"}})
    controls.push_back({id, ControlKind::Button, text, row, 0});
}
// A dialog's own controls followed by the standard button row.
inline std::vector<Control> with_standard_buttons(int row, std::vector<Control> controls) {
  add_standard_buttons(controls, row);
  return controls;
}

struct RunContext;

struct Program {
  std::string title;            // MainTextWindow title
  std::string info_text;        // one-line description for the Info box
  std::string info_caption;     // the Info box caption (the program's short name)
  std::string command_pattern;  // "*.tmv"
  std::string save_caption = "File Comandi";   // caption of the forced save
  std::string load_caption = "Command File";   // caption of Load and Save
  ButtonIds buttons;
  const DialogTemplate* dialog = nullptr;
  std::string stop_banner;      // empty: no stop text
  // The stop text of a command file that ends before one of the table's required lines.
  const char* command_file_end_text = kErrorCommandFile;
  bool write_command_before_open = false;
  // The command-file writer drops the leading blanks of names too (trailing ones always go).
  bool command_names_left_adjusted = false;

  std::vector<Param> params;    // in command-file order

  // Variation points. Empty ones take the table-driven default.
  std::function<void(RunContext&)> set_defaults;          // start of the run
  // After the table's controls are set and its callbacks registered, before run_modal: set
  // controls the table does not know and register their callbacks (capture ctx as needed).
  std::function<void(RunContext&, Dialog&)> setup_dialog;
  std::function<void(RunContext&, Dialog&)> after_load;   // refresh controls the table does not know after Load
  std::function<void(RunContext&, CommandFileReader&)> read_extra;   // lines after the table's
  std::function<void(RunContext&, CommandFileWriter&)> write_extra;
  std::function<void(RunContext&)> open_files;            // header, files, echo (required)
  // Default: the header of every OutputFile param with grid_header, registered after open_files
  // and written with the work's outputs. A program with a hook of its own registers its
  // headers with its other outputs in open_files.
  std::function<void(RunContext&)> write_headers;
  std::function<void(RunContext&)> work;                  // between the timing lines (required)
  std::function<void(RunContext&)> after_timing;          // after the end lines (a plot)
};

struct RunContext {
  RunContext(Console& c, const Program& p) : con(c), program(p) {}
  Console& con;
  const Program& program;
  GridHeader header;
  std::string header_name;   // the run's input header, for the output-header equality test
  std::string command_file;
  bool batch = false;

  // Standing rule: no output over an input, no two outputs on one path. Inputs are
  // registered first; an output that meets an earlier input or output stops the run before
  // anything is written. An output's folder is held from its registration on, so that every
  // file of the run goes to that folder wherever it is moved (hold_output_folder).
  void input(const std::string& path);
  void output(const std::string& path);
  std::vector<std::string> inputs, outputs;
};

// The whole run with a console; returns the process exit status (0, 1 or 3).
int run_shell(const Program& program, Console& con);
// Runs body until its stop, hands the stop to the console and returns the exit status: the
// end of every run, also of a program with a run of its own.
int run_to_stop(Console& con, const std::function<void()>& body);

// Table-driven pieces, also usable by a program's own hooks.
void read_command_file(RunContext& ctx, const std::string& path);
// The dialog, shown again while a compulsory name is missing and the user answers Retry in
// the "A Compulsory File Name is Missing" box; any other answer cancels the run.
void show_dialog_until_complete(RunContext& ctx);

// Opens the run's header: a missing file stops with the given ErrorStopText; a geometry no
// grid can have (check_grid_geometry) is refused before anything is allocated.
void open_header(RunContext& ctx, const std::string& name, const char* error_text = kErrorOpeningFile);
// Opens an input file (else the ErrorStopText) for the readers of the run and registers it.
// An input the program reads more than once is InputNeed::Rereadable: anything but a regular
// file is refused at once. A FIFO or a device named twice among the inputs is refused too.
void open_input(RunContext& ctx, std::string& name, const char* error_text = kErrorOpeningFile,
                InputNeed need = InputNeed::Once);
// open_input for a grid of the run's header: also refuses a file shorter than the header says.
void open_input_grid(RunContext& ctx, std::string& name, const char* error_text = kErrorOpeningFile,
                     InputNeed need = InputNeed::Once);
// Registers an output (the no-overwrite rule); blank names are asked for by the console.
void open_output(RunContext& ctx, std::string& name);

// main() of a program (target hs_main): a command file on the command line runs in batch on
// the terminal console; without arguments the windowed console runs the dialog, and without a
// display one line says so and the exit status is 1.
int program_main(const Program& program, int argc, char** argv);
// A batch run needs a command file: an empty first argument names none, so it starts the dialog.
bool starts_batch_run(int argc, const char* const* argv);
// main() of a program that always runs its own dialog on the windowed console and ignores
// its command line.
int dialog_program_main(const std::function<int(Console&)>& body, int argc, char** argv,
                        const char* no_display_text);

}  // namespace hs
