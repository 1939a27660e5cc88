/*
 * Drives a program's run from its Param table. In a batch run the first argument names a command
 * file that read_command_file loads. In a dialog run, show_dialog binds the table to controls and
 * callbacks until every compulsory name is present, and then a new command file must be chosen.
 * RunContext keeps the run's input and output paths, so an output equal to an input or to an
 * earlier output stops the run before anything is written. The open_* helpers ask for blank names,
 * check the file and register it. run() fixes the order: windows, defaults, parameters,
 * open_files, headers, timed work, commit and stop. run_to_stop turns every ending into a Stop for
 * the console.
 */
#include "framework/run_shell.hpp"

#include <filesystem>
#include <new>

#include "framework/atomic_file.hpp"
#include "framework/fields.hpp"
#include "framework/file_kind.hpp"

namespace hs {

namespace fs = std::filesystem;

// ---- file dialogs and standard buttons ------------------------------------------------------

std::string file_dialog_filter(std::string_view pattern, std::string_view caption) {
  // With pattern "*.tmv" and caption "Command File", the caption is padded to 25 columns and
  // followed by " (*.tmv)|*.tmv|Tutti i File (*.*)|*.*||".
  return pad(caption, 25) + " (" + std::string(pattern) + ")|" + std::string(pattern) + "|Tutti i File (*.*)|*.*||";
}

namespace {
bool choose_file(Console& con, bool open, std::string_view pattern, std::string_view caption, std::string& path) {
  // Cleared first, so a cancelled or empty choice leaves the caller's string empty. A cancelled
  // browse therefore blanks the parameter's name.
  path.clear();
  FileDialogRequest req;
  req.open = open;
  req.title = open ? "Open an Existing File" : "Open a New File";
  req.filter = file_dialog_filter(pattern, caption);
  req.pattern = std::string(pattern);
  std::optional<std::string> chosen = con.file_dialog(req);
  if (!chosen || chosen->empty()) return false;
  path = *chosen;
  return true;
}
}  // namespace

bool choose_existing_file(Console& con, std::string_view pattern, std::string_view caption, std::string& path) {
  return choose_file(con, true, pattern, caption, path);
}

bool choose_new_file(Console& con, std::string_view pattern, std::string_view caption, std::string& path) {
  return choose_file(con, false, pattern, caption, path);
}

// ---- run files -----------------------------------------------------------------------------------

namespace {
[[noreturn]] void overwrite_refused(const std::string& path, const char* what) {
  stop_error(" -------- Output file '" + path + "' " + what + " ---------");
}
}  // namespace

void RunContext::input(const std::string& path) {
  // An input is tested against the outputs registered so far, so an input registered after a
  // matching output also stops the run.
  for (const std::string& o : outputs)
    if (same_file(o, path)) overwrite_refused(o, "is also an input of this run");
  inputs.push_back(path);
}

void RunContext::output(const std::string& path) {
  for (const std::string& i : inputs)
    if (same_file(i, path)) overwrite_refused(path, "is also an input of this run");
  for (const std::string& o : outputs)
    if (same_file(o, path)) overwrite_refused(path, "is named twice among the outputs");
  outputs.push_back(path);
  // The folder is held only after both tests pass, so a refused output holds nothing.
  hold_output_folder(path);
}

namespace {
bool compulsory_names_present(const Program& program) {
  for (const Param& p : program.params) {
    // Only compulsory parameters, or those whose request flag is set and true, are tested. Each of
    // these must hold a std::string*, or std::get throws std::bad_variant_access.
    if (!p.compulsory && !(p.request && *p.request)) continue;
    // The one place where a name that begins with a blank counts as missing: the name is never
    // trimmed for this test.
    const std::string* name = std::get<std::string*>(p.value);
    if (name->empty() || (*name)[0] == ' ') return false;
  }
  return true;
}
}  // namespace

void open_header(RunContext& ctx, const std::string& name, const char* error_text) {
  // Works on a copy, so a name asked for here reaches ctx.header_name but not the caller's string.
  std::string n = name;
  if (is_blank_name(n)) n = ctx.con.ask_for_blank_name("the header file");
  // Registered as an input only after the header has been read and its geometry accepted.
  if (!try_read_grid_header(n, ctx.header)) stop_error(error_text);
  check_grid_geometry(ctx.header, n);
  ctx.header_name = n;
  ctx.input(n);
}

void open_input(RunContext& ctx, std::string& name, const char* error_text, InputNeed need) {
  // Unlike open_header, this writes the asked-for name back through the reference, so later echoes
  // and command files see it.
  if (is_blank_name(name)) name = ctx.con.ask_for_blank_name("an input file");
  const std::shared_ptr<OpenInput> in = open_input_file(name, "input file", need);
  if (!in || in->folder()) stop_error(error_text);
  // A FIFO or a device named twice among the inputs would be read twice.
  if (!in->regular())
    for (const std::string& earlier : ctx.inputs)
      if (same_file(earlier, name))
        run_time_error("input file '" + name + "' is " + file_kind(in->st.st_mode) +
                       " named twice among the inputs: this run reads it more than once, so it must be a regular file");
  ctx.input(name);
}

void open_input_grid(RunContext& ctx, std::string& name, const char* error_text, InputNeed need) {
  open_input(ctx, name, error_text, need);
  // This compares against ctx.header, so open_header has to run first.
  check_grid_file_size(name, ctx.header);
}

namespace {
// Registers the header derived from an output grid's name and returns it; empty when the name
// gives none or gives the run's input header (which already holds those values).
std::string register_output_header(RunContext& ctx, const std::string& grid) {
  std::string name = derived_name(grid, ".hdr");
  // The comparison with header_name keeps an output grid from registering, and later overwriting,
  // the run's input header.
  if (name.empty() || same_file(name, ctx.header_name)) return {};
  ctx.output(name);
  return name;
}
}  // namespace

void open_output(RunContext& ctx, std::string& name) {
  if (is_blank_name(name)) name = ctx.con.ask_for_blank_name("an output file");
  std::error_code ec;
  fs::path parent = fs::path(name).parent_path();
  // Only the parent folder is checked, and it must already exist. Nothing is created here. An
  // empty parent means the current folder.
  if (!parent.empty() && !fs::is_directory(parent, ec))
    run_time_error("cannot create '" + name + "': no folder '" + parent.string() + "'");
  if (fs::is_directory(name, ec)) run_time_error("cannot create '" + name + "': it is a folder");
  // refused_output_kind returns null for an acceptable path and otherwise returns a phrase
  // describing the file's kind.
  if (const char* kind = refused_output_kind(name)) run_time_error("cannot create '" + name + "': it is " + kind);
  ctx.output(name);
}

// ---- command files from the table ------------------------------------------------------------------

void read_command_file(RunContext& ctx, const std::string& path) {
  CommandFileReader r(path);
  for (const Param& p : ctx.program.params) {
    // When the file ends at a parameter that is not required, reading stops quietly and every
    // later parameter keeps its value, required or not. When it ends at a required one, the run
    // stops with the program's text.
    if (r.at_end()) {
      if (!p.required) return;
      stop_error(ctx.program.command_file_end_text);
    }
    switch (p.kind) {
      case ParamKind::InputFile:
      case ParamKind::OutputFile: *std::get<std::string*>(p.value) = r.name(); break;
      case ParamKind::Real: *std::get<float*>(p.value) = r.real(); break;
      case ParamKind::Integer: {
        // The value is read as a long long so that one beyond the int range, such as 3000000000,
        // stops the run with its line number instead of wrapping.
        long long v = r.integer();
        if (v < INT32_MIN || v > INT32_MAX)
          run_time_error("command file '" + path + "', line " + std::to_string(r.line_number()) +
                         ": whole number out of range");
        *std::get<int*>(p.value) = static_cast<int>(v);
        break;
      }
      case ParamKind::Logical: *std::get<bool*>(p.value) = r.logical(); break;
    }
  }
  // read_extra is reached only when every table line was read. An early end returns before it.
  if (ctx.program.read_extra) ctx.program.read_extra(ctx, r);
}

namespace {
void write_command_file(RunContext& ctx, const std::string& path) {
  CommandFileWriter w(path);
  for (const Param& p : ctx.program.params) {
    switch (p.kind) {
      case ParamKind::InputFile:
      case ParamKind::OutputFile: {
        const std::string& name = *std::get<std::string*>(p.value);
        // Trailing blanks are always dropped by the writer, and leading blanks only when the
        // program asks for it.
        w.name(p.label, ctx.program.command_names_left_adjusted ? trim(name) : name);
        break;
      }
      case ParamKind::Real: w.real(p.label, *std::get<float*>(p.value), p.layout, 20); break;
      case ParamKind::Integer: w.integer(p.label, *std::get<int*>(p.value), p.layout); break;
      case ParamKind::Logical: w.logical(p.label, *std::get<bool*>(p.value), p.layout); break;
    }
  }
  if (ctx.program.write_extra) ctx.program.write_extra(ctx, w);
  // commit comes last, after the program's extra lines.
  w.commit();
}
}  // namespace

// ---- the dialog from the table ------------------------------------------------------------------------

namespace {

// A number edit read back free-form; an empty or unreadable text keeps the value.
void read_number_edit(const Param& p, const Dialog& dlg) {
  std::string t = dlg.text(p.edit_id);
  if (p.kind == ParamKind::Real) {
    if (auto v = free_float(t)) *std::get<float*>(p.value) = *v;
  } else if (p.kind == ParamKind::Integer) {
    auto v = free_integer(t);
    // An integer outside the int range keeps the old value, just as unreadable text does.
    if (v && *v >= INT32_MIN && *v <= INT32_MAX) *std::get<int*>(p.value) = static_cast<int>(*v);
  }
}

std::string number_text(const Param& p) {
  if (p.kind == ParamKind::Real) return free_form(*std::get<float*>(p.value));
  return std::to_string(*std::get<int*>(p.value));
}

bool is_name(const Param& p) { return p.kind == ParamKind::InputFile || p.kind == ParamKind::OutputFile; }
bool is_number(const Param& p) { return p.kind == ParamKind::Real || p.kind == ParamKind::Integer; }

void show_names(const Program& program, Dialog& dlg) {
  for (const Param& p : program.params)
    if (is_name(p) && p.edit_id) dlg.set_text(p.edit_id, *std::get<std::string*>(p.value));
}

void show_values(const Program& program, Dialog& dlg) {
  for (const Param& p : program.params) {
    if (is_number(p) && p.edit_id) {
      // The shown text is read straight back, so the variable holds the value the edit displays.
      dlg.set_text(p.edit_id, number_text(p));
      read_number_edit(p, dlg);
    } else if (p.kind == ParamKind::Logical && p.edit_id) {
      dlg.set_logical(p.edit_id, *std::get<bool*>(p.value));
    }
  }
}

void show_dialog(RunContext& ctx) {
  const Program& program = ctx.program;
  Console& con = ctx.con;
  std::unique_ptr<Dialog> dlg = con.dialog_init(program.dialog);
  // A missing dialog returns with the parameters unchanged, leaving the compulsory test to the
  // caller.
  if (!dlg) {
    con.write_stdout("Error: dialog not found");
    return;
  }

  // Numbers with fixed default texts take them (and their values) again at every set-up.
  for (const Param& p : program.params) {
    // A default text is reapplied at every set-up, including each Retry of
    // show_dialog_until_complete, so a value loaded before the dialog is replaced. For example,
    // "0.004" sets both the edit and the value to 0.004.
    if (is_number(p) && p.edit_id && !p.default_text.empty()) {
      dlg->set_text(p.edit_id, p.default_text);
      read_number_edit(p, *dlg);
    } else if (is_number(p) && p.edit_id) {
      dlg->set_text(p.edit_id, number_text(p));
    } else if (p.kind == ParamKind::Logical && p.edit_id) {
      dlg->set_logical(p.edit_id, *std::get<bool*>(p.value));
    }
  }
  // Names are shown after the numbers. Because both loops are keyed by parameter kind, no edit is
  // set twice.
  show_names(program, *dlg);

  // A button id of 0: the dialog has no such button.
  const ButtonIds& b = program.buttons;
  // The callbacks capture ctx by reference, so ctx must outlive run_modal, and show_dialog
  // guarantees this.
  if (b.load) dlg->set_callback(b.load, [&ctx](Dialog& d, int, int) {
    std::string path;
    bool chosen = choose_existing_file(ctx.con, ctx.program.command_pattern, ctx.program.load_caption, path);
    // Set even when nothing was chosen, which leaves command_file empty after a cancelled Load.
    ctx.command_file = path;
    if (!chosen) return;
    read_command_file(ctx, path);
    // Values are shown and re-read before names, and the program's after_load runs last so it sees
    // every loaded value. Request flags are left as they were.
    show_values(ctx.program, d);
    show_names(ctx.program, d);
    if (ctx.program.after_load) ctx.program.after_load(ctx, d);
  });
  if (b.cancel) dlg->set_callback(b.cancel, [&con](Dialog&, int, int) {
    con.set_exit_mode(ExitMode::Close);
    cancel_run();
  });
  if (b.save) dlg->set_callback(b.save, [&ctx](Dialog&, int, int) {
    std::string path;
    // Save uses load_caption too, and save_caption is kept for the forced save in run().
    bool chosen = choose_new_file(ctx.con, ctx.program.command_pattern, ctx.program.load_caption, path);
    ctx.command_file = path;
    if (chosen) write_command_file(ctx, path);
  });
  if (b.info) dlg->set_callback(b.info, [&ctx](Dialog&, int, int) {
    ctx.con.message_box(ctx.program.info_text, ctx.program.info_caption, kButtonsOk);
  });

  for (const Param& p : program.params) {
    // The lambda captures a pointer into program.params, which lives as long as the Program the
    // context refers to, instead of a copy of the parameter.
    const Param* pp = &p;
    if (is_name(p) && p.browse_id) {
      dlg->set_callback(p.browse_id, [&ctx, pp](Dialog& d, int, int) {
        std::string& name = *std::get<std::string*>(pp->value);
        bool chosen = pp->kind == ParamKind::InputFile
                          ? choose_existing_file(ctx.con, pp->pattern, pp->caption, name)
                          : choose_new_file(ctx.con, pp->pattern, pp->caption, name);
        // The edit is refreshed after a choice, and also after a cancelled browse when
        // refresh_on_cancel is set. In that case it shows the name that choose_file has just
        // blanked.
        if (pp->edit_id && (chosen || pp->refresh_on_cancel)) d.set_text(pp->edit_id, name);
        if (pp->request) *pp->request = !is_blank_name(name);
        // The header is read only after a real choice. A cancelled browse leaves ctx.header as it
        // was.
        if (chosen && pp->reads_header) preview_grid_header(name, ctx.header);
      });
    } else if (is_number(p) && p.edit_id) {
      dlg->set_callback(p.edit_id, [pp](Dialog& d, int, int) { read_number_edit(*pp, d); });
    } else if (p.kind == ParamKind::Logical && p.edit_id) {
      dlg->set_callback(p.edit_id, [pp](Dialog& d, int id, int) { *std::get<bool*>(pp->value) = d.logical(id); });
    }
  }
  if (program.setup_dialog) program.setup_dialog(ctx, *dlg);
  // The execute button is the one passed to run_modal. The other buttons act only through their
  // callbacks.
  dlg->run_modal({b.execute});
}

}  // namespace

void show_dialog_until_complete(RunContext& ctx) {
  show_dialog(ctx);
  // The dialog is set up from the table again before each retry. Any answer other than Retry
  // cancels the run.
  while (!compulsory_names_present(ctx.program)) {
    int answer = ctx.con.message_box("A Compulsory File Name is Missing", "Retry or Cancel?", kButtonsRetryCancel);
    if (answer != kAnswerRetry) cancel_run();
    show_dialog(ctx);
  }
}

// ---- the run -------------------------------------------------------------------------------------------

namespace {

bool is_output_grid(const Param& p) {
  if (p.kind != ParamKind::OutputFile || !p.grid_header) return false;
  return !is_blank_name(*std::get<std::string*>(p.value));
}

// The default header hook in two halves: names registered with the other outputs before
// anything is written, files written with the work's outputs.
std::vector<std::string> register_default_headers(RunContext& ctx) {
  std::vector<std::string> names;
  // A program with its own header hook gets no default headers, because it registers them itself
  // in open_files.
  if (ctx.program.write_headers) return names;
  for (const Param& p : ctx.program.params)
    if (is_output_grid(p))
      if (std::string name = register_output_header(ctx, *std::get<std::string*>(p.value)); !name.empty())
        names.push_back(name);
  return names;
}

void run(RunContext& ctx) {
  const Program& p = ctx.program;
  Console& con = ctx.con;
  DeferredCommits outputs;  // the run's files appear together at its normal end
  std::vector<std::string> headers;
  con.open_text_window(kMainWindow, p.title);
  con.set_background_color(15);
  con.set_text_color(0);
  con.clear_window(kMainWindow);
  con.open_text_window(kParameterWindow, "Parameter Definition");
  con.set_background_color(15);
  con.set_text_color(0);
  con.clear_window(kParameterWindow);
  if (p.set_defaults) p.set_defaults(ctx);

  std::vector<std::string> args = con.arguments();
  // Only the first argument counts. When it is present the run is a batch run, and the console
  // closes at the end instead of staying open.
  ctx.command_file = args.empty() ? std::string() : args[0];
  if (!ctx.command_file.empty()) {
    ctx.batch = true;
    con.set_exit_mode(ExitMode::Close);
    read_command_file(ctx, ctx.command_file);
    // The command file is registered after it has been read but before open_files, so any output
    // with the same name is refused.
    ctx.input(ctx.command_file);
    p.open_files(ctx);
    headers = register_default_headers(ctx);
  } else {
    con.set_exit_mode(ExitMode::Keep);
    show_dialog_until_complete(ctx);
    std::string path;
    // The forced save cannot be skipped: cancelling it cancels the run.
    if (!choose_new_file(con, p.command_pattern, p.save_caption, path)) cancel_run();
    ctx.command_file = path;
    if (p.write_command_before_open) {
      // Written before the files are opened: no input is registered yet, so the command
      // file is checked against the input names of the table here.
      for (const Param& q : p.params)
        if (q.kind == ParamKind::InputFile && same_file(path, *std::get<std::string*>(q.value)))
          overwrite_refused(path, "is also an input of this run");
      write_command_file(ctx, path);
      p.open_files(ctx);
      headers = register_default_headers(ctx);
    } else {
      p.open_files(ctx);
      headers = register_default_headers(ctx);
      // Here the command file is registered as an output only after open_files has registered the
      // inputs and outputs, so it is checked against all of them before it is written.
      ctx.output(path);
      write_command_file(ctx, path);
    }
  }

  if (p.write_headers) p.write_headers(ctx);
  // Headers are written before the work, using the header values read in open_files.
  for (const std::string& h : headers) write_grid_header(h, ctx.header);

  RunTimer timer;
  timer.begin(con);
  p.work(ctx);
  // Reached only when work returns normally. The timing end line follows the commit.
  outputs.commit_all();
  timer.end(con);
  if (p.after_timing) p.after_timing(ctx);
  stop_normal(p.stop_banner);
}

}  // namespace

// An empty first argument names no command file, so a call like `prog ""` opens the dialog.
bool starts_batch_run(int argc, const char* const* argv) { return argc > 1 && argv[1][0] != '\0'; }

int run_to_stop(Console& con, const std::function<void()>& body) {
  // A body that returns without a Stop ends as a normal stop with no text.
  Stop stop{StopKind::Normal, {}};
  try {
    // Declared inside the try block, so it is destroyed before the console finishes, whatever the
    // ending.
    RunInputs inputs;  // each input opened once, until the run ends
    body();
  } catch (const Stop& s) {
    stop = s;
  } catch (const std::bad_alloc&) {
    stop = Stop{StopKind::RunTime, "not enough memory for this run"};
  } catch (const std::exception& e) {
    stop = Stop{StopKind::RunTime, e.what()};
  }
  con.finish(stop);
  // The exit status is worked out by the Stop itself from its kind.
  return stop.exit_status();
}

int run_shell(const Program& program, Console& con) {
  RunContext ctx(con, program);
  return run_to_stop(con, [&ctx] { run(ctx); });
}

}  // namespace hs
