#include "utilities/percent-reclass/percent_reclass_program.hpp"

#include <algorithm>
#include <cmath>

#include "framework/fields.hpp"
#include "utilities/percent-reclass/percent_reclass.hpp"

namespace hs::percent_reclass {

namespace {

constexpr int kLowEdit = 1025, kHighEdit = 1027, kAutoscaleButton = 5;

// Equal values would leave no scale at all (and a grid of nothing); values that are not finite
// would give no percentage. Both are refused before anything is opened for writing.
void check_scale(float low, float high) {
  if (!std::isfinite(low) || !std::isfinite(high) || low == high)
    stop_error(" -------- Error: the 0 % value (" + free_form(low) + ") and the 100 % value (" + free_form(high) +
               ") must be two different finite numbers ---------");
}

// The run-time error of the console for a grid it cannot open, as the reader gives it.
void require_readable_grid(const std::string& path) {
  if (!open_input_file(path, "grid file")) run_time_error("cannot open grid file '" + path + "'");
}

void open_percent_reclass_files(RunContext& ctx, PercentReclassState& s) {
  Console& con = ctx.con;
  // The header is read before it is echoed, so a batch run shows the values it will use.
  open_header(ctx, s.header_name);
  echo(con, " Header                File   _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  echo(con, " Primary Input  Grid   File   _", s.input_name);
  // Registered (and its size checked) here, so that a short grid or an output over it stops the
  // run before anything is written.
  if (!is_blank_name(s.input_name)) require_readable_grid(s.input_name);
  open_input_grid(ctx, s.input_name);
  echo(con, " Input  Minimum value         _", fmt_f(s.low, 12, 3));
  echo(con, " Input  Maximum value         _", fmt_f(s.high, 12, 3));
  check_scale(s.low, s.high);
  open_output(ctx, s.output_name);
  echo(con, " Output         Grid   File   _", s.output_name);
}

// A number edit shows its value left-adjusted, without trailing blanks.
std::string edit_text(const std::string& field) { return trim(field); }

// Reads the header and the whole input grid into the state, finds the range of its valid
// cells and, when an Autoscale asked for it, takes that range as the 0 % and 100 % values.
void load_grid_range(RunContext& ctx, PercentReclassState& s) {
  // The run reads the header again when it opens its files.
  if (!try_read_grid_header(s.header_name, ctx.header, InputNeed::Rereadable)) stop_error(kErrorOpeningFile);
  check_grid_geometry(ctx.header, s.header_name);
  s.grid = std::vector<float>();  // the grid loaded before goes first
  require_readable_grid(s.input_name);
  check_grid_file_size(s.input_name, ctx.header);
  s.grid = read_grid(s.input_name, ctx.header);
  const ValueRange r = valid_range(s.grid, ctx.header.nodata_value);
  if (s.autoscale_forced) {
    s.low = r.min;
    s.high = r.max;
  }
  s.autoscale_done = true;
  s.autoscale_forced = false;
  s.loaded_header = s.header_name;
  s.loaded_input = s.input_name;
  s.loaded_ncols = ctx.header.ncols;
  s.loaded_nrows = ctx.header.nrows;
}

void on_autoscale(RunContext& ctx, PercentReclassState& s, Dialog& dlg) {
  if (!ctx.con.file_exists(s.input_name) || !ctx.con.file_exists(s.header_name)) return;
  s.autoscale_forced = true;
  load_grid_range(ctx, s);
  dlg.set_text(kLowEdit, edit_text(free_form(s.low)));
  dlg.set_text(kHighEdit, edit_text(free_form(s.high)));
}

bool loaded_grid_is_current(const RunContext& ctx, const PercentReclassState& s) {
  return s.autoscale_done && s.loaded_input == s.input_name && s.loaded_header == s.header_name &&
         s.loaded_ncols == ctx.header.ncols && s.loaded_nrows == ctx.header.nrows;
}

// The work between the timing lines: the grid rescaled and written, from the grid an Autoscale
// loaded when it is still the run's grid, else straight from the file.
void run_percent_reclass_work(RunContext& ctx, PercentReclassState& s) {
  const PercentScale scale(s.low, s.high, ctx.header.nodata_value);
  GridWriter out(s.output_name);
  // Whole rows a block at a time through two small buffers: one pass, and the PercentGrid never
  // needs a second whole grid.
  const std::int64_t ncols = ctx.header.ncols, nrows = ctx.header.nrows;
  const std::int64_t block_rows = std::max<std::int64_t>(1, (std::int64_t(1) << 16) / ncols);
  std::vector<float> in_block, out_block = allocate_grid(block_rows * ncols, 0.0f, "a block of rows");
  auto rescale = [&](std::span<const float> in) {
    const std::span<float> o = std::span<float>(out_block).first(in.size());
    reclassify_percent(in, o, scale);
    out.write_row(o);
  };

  if (loaded_grid_is_current(ctx, s)) {
    // An Autoscale in the dialog has loaded this grid already.
    for (std::int64_t r = 0; r < nrows; r += block_rows)
      rescale(std::span<const float>(s.grid).subspan(r * ncols, std::min(block_rows, nrows - r) * ncols));
  } else {
    // No Autoscale asked for the grid's range (or it was taken from another grid): the values
    // are read and rescaled as they come.
    GridReader in(s.input_name, ncols);
    in_block = allocate_grid(block_rows * ncols, 0.0f, "a block of rows");
    for (std::int64_t r = 0; r < nrows; r += block_rows) {
      const std::span<float> b = std::span<float>(in_block).first(std::min(block_rows, nrows - r) * ncols);
      in.read_row(b);
      rescale(b);
    }
  }
  out.commit();
}

}  // namespace

const DialogTemplate& percent_reclass_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog{
      "Percentual Reclassification",
      with_standard_buttons(8, {
          {.id = 1016, .kind = K::Heading, .text = "Input Section", .row = 1, .style = kCentred},
          {1005, K::Button, "Format Header File", 2, 0},
          {1000, K::Edit, "", 2, 0},
          {1006, K::Button, "Input Grid File", 3, 0},
          {1003, K::Edit, "", 3, 0},
          {1024, K::Static, "Value = 0%", 4, 0},
          {1026, K::Static, "Value = 100%", 4, 0},
          {kLowEdit, K::Edit, "", 5, 0},
          {kHighEdit, K::Edit, "", 5, 0},
          {kAutoscaleButton, K::Button, "Autoscale", 5, 0},
          {.id = 1017, .kind = K::Heading, .text = "Output Section", .row = 6, .style = kCentred},
          {1010, K::Button, "Output Grid File", 7, 0},
          {1011, K::Edit, "", 7, 0},
      })};
  return dialog;
}

Program make_percent_reclass_program(PercentReclassState& s) {
  Program p;
  p.title = "Procedure Reclassify on Percent Basis";
  p.info_text = "PSI Landslide Index (after Morvo et. al.)";
  p.info_caption = "Frequency Distribution";
  p.command_pattern = "*.prc";
  p.save_caption = "File Comandi";
  p.load_caption = "Command File";
  p.dialog = &percent_reclass_dialog();
  // No stop banner: the run ends without a stop text.

  p.params = {
      header_file("Header                File   :", &s.header_name, 1000, 1005),
      input_file("Primary Input  Grid   File   :", &s.input_name, 1003, 1006, "*.grd", "Input Primary Grid"),
      real_param("Input     Minimum value      :", &s.low, kLowEdit, {}, "F12.3"),
      real_param("Input     Maximum value      :", &s.high, kHighEdit, {}, "F12.3"),
      output_file("Output         Grid   File   :", &s.output_name, 1011, 1010, "*.grd", "Output Grid File"),
  };
  p.set_defaults = [&s](RunContext& ctx) {
    ctx.header = GridHeader::with_lsbfirst();
    s.header_name.clear();
    s.input_name.clear();
  };
  p.setup_dialog = [&s](RunContext& ctx, Dialog& dlg) {
    // The set-up shows the values with two decimals; they are read back only when edited.
    dlg.set_text(kLowEdit, edit_text(fmt_f(s.low, 12, 2)));
    dlg.set_text(kHighEdit, edit_text(fmt_f(s.high, 12, 2)));
    dlg.set_callback(kAutoscaleButton, [&ctx, &s](Dialog& d, int, int) { on_autoscale(ctx, s, d); });
  };
  // A loaded command file names a header: its values are read at once, as a browse does.
  p.after_load = [&s](RunContext& ctx, Dialog&) { preview_grid_header(s.header_name, ctx.header); };
  p.open_files = [&s](RunContext& ctx) { open_percent_reclass_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_percent_reclass_work(ctx, s); };
  return p;
}

}  // namespace hs::percent_reclass
