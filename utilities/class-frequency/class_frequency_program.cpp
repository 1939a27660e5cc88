#include "utilities/class-frequency/class_frequency_program.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <exception>

#include "framework/fields.hpp"
#include "utilities/class-frequency/frequency_output.hpp"
#include "utilities/common/utility_files.hpp"

namespace hs::class_frequency {

namespace {

constexpr std::size_t kLegendWidth = 40;
const char* const kLegendLabel = "Horizontal [X] axes Legend   :";
const char* const kPercentLabel = "Vertical percent scale       :";

// The filter is used when its name, without surrounding blanks, is neither empty nor "None".
bool filter_named(const std::string& name) {
  const std::string t = trim(name);
  return !t.empty() && t != "None";
}

// Reads the primary grid row by row and takes the range of its values while each row is
// fresh in the cache.
void load_primary_grid(ClassFrequencyState& s) {
  s.grid = FreshArray<float>();  // the grid of an earlier Autoscale goes before the next is held
  const std::int64_t ncols = s.header.ncols;
  GridReader in(s.grid_name, ncols);
  const std::int64_t cells = s.header.cells();
  try {
    s.grid.resize(static_cast<std::size_t>(std::max<std::int64_t>(cells, 0)));
  } catch (const std::exception&) {  // bad_alloc, or a size beyond any array
    run_time_error("not enough memory for the grid (" + std::to_string(cells) + " cells)");
  }
  s.range = {};
  for (std::int64_t r = 0; r < s.header.nrows; ++r) {
    const std::span<float> row = std::span<float>(s.grid).subspan(static_cast<std::size_t>(r * ncols),
                                                                  static_cast<std::size_t>(ncols));
    in.read_row(row);
    s.range = merged(s.range, valid_value_range(row, s.header.nodata_value));
  }
  s.loaded_grid = s.grid_name;
}

// The start of the stops for a class layout, naming it.
std::string layout_error(const ClassLayout& l) {
  return " -------- Error: the class layout " + free_form(l.minimum) + " .. " + free_form(l.maximum) + " by " +
         free_form(l.interval);
}
const char* const kNoRoomBelowLargest = " leaves no room for classes below the largest 32-bit real ---------";

// Values at the limits of 32-bit reals (3.4028235e38 is "no data" to many tools), or a typed
// layout whose maximum passes the largest 32-bit real, leave no room for classes; the run
// says so, naming the values or the layout typed.
void lay_out_classes(ClassFrequencyState& s) {
  const ClassLayout typed = s.layout;
  if (!autoscale_layout(s.layout, s.range, s.autoscale_forced)) {
    if (lays_out_automatically(typed, s.autoscale_forced))
      stop_error(" -------- Error: the grid values from " + free_form(s.range.vmin) + " to " + free_form(s.range.vmax) +
                 " leave no room for classes below the largest 32-bit real: is the NODATA value (" +
                 free_form(s.header.nodata_value) + ") right? ---------");
    if (class_count_of(typed) > MAX_CLASS_COUNT)
      stop_error(layout_error(typed) +
                 " has too many classes, and 25 wider ones reach beyond the largest 32-bit real ---------");
    stop_error(layout_error(typed) + kNoRoomBelowLargest);
  }
  s.autoscale_done = true;
  s.autoscale_forced = false;
}

// Reads the header and the primary grid, lays out the classes (autoscale_forced: from the
// values, whatever layout was typed) and sets autoscale_done.
void autoscale_classes(ClassFrequencyState& s) {
  if (!try_read_grid_header(s.header_name, s.header)) stop_error(kErrorOpeningFile);
  check_grid_geometry(s.header, s.header_name);
  utilities::require_cell_area(s.header_name, s.header, areas_hold);
  s.loaded_header = s.header_name;
  load_primary_grid(s);
  lay_out_classes(s);
}

void open_class_frequency_files(RunContext& ctx, ClassFrequencyState& s) {
  Console& con = ctx.con;
  // The header and the primary grid are read by the autoscale, once the run has begun: the
  // echo shows the GridHeader as it stands (its start values, or the header read at an
  // Autoscale click). Every file the run reads is an input from here on, so that no output
  // is named over one of them.
  ctx.header = s.header;
  if (s.autoscale_done)
    for (const std::string* n : {&s.loaded_header, &s.loaded_grid})
      if (!is_blank_name(*n)) ctx.input(*n);
  for (const std::string* n : {&s.header_name, &s.grid_name})
    if (!is_blank_name(*n)) ctx.input(*n);
  echo(con, " Header                File   _", s.header_name);
  log_grid_header(con, kParameterWindow, s.header);

  echo(con, " Primary Input  Grid   File   _", s.grid_name);
  echo(con, " Input  Minimum value         _", fmt_f(s.layout.minimum, 12, 3));
  echo(con, " Input  Maximum value         _", fmt_f(s.layout.maximum, 12, 3));
  echo(con, " Input Class interval         _", fmt_f(s.layout.interval, 12, 3));

  s.use_filter = filter_named(s.filter_name);
  if (s.use_filter) {
    open_input_grid(ctx, s.filter_name);
    echo(con, " Filter  mask   Grid   File   _", s.filter_name);
    echo(con, " Filter Minimum value         :", fmt_f(s.filter.minimum, 12, 3));
    echo(con, " Filter Maximum value         :", fmt_f(s.filter.maximum, 12, 3));
  }

  open_output(ctx, s.table_name);
  echo(con, " Output         Text  Table   _", s.table_name);
}

// Counting reads the filter grid row by row beside the primary grid, so a filtered run
// holds one grid only.
void count_class_frequencies(ClassFrequencyState& s) {
  if (!(s.layout.interval > 0.0f)) stop_error(kIntervalNotPositive);
  ClassCounter counter(s.layout, s.header.nodata_value);
  if (s.use_filter) {
    const std::int64_t ncols = s.header.ncols;
    GridReader in(s.filter_name, ncols);
    std::vector<float> row = allocate_grid(ncols, 0.0f, "a filter grid row");
    for (std::int64_t r = 0; r < s.header.nrows; ++r) {
      in.read_row(row);
      counter.add(std::span<const float>(s.grid).subspan(static_cast<std::size_t>(r * ncols), row.size()), row,
                  s.filter);
    }
  } else {
    counter.add(s.grid);
  }
  s.classes = counter.finish();
  // A typed layout may end beyond the largest 32-bit real above its maximum; that matters
  // only where a class that received values ends there.
  if (!listed_bounds_finite(s.layout, s.classes.size())) stop_error(layout_error(s.layout) + kNoRoomBelowLargest);
  // The sums are added in double but the table shows them as 32-bit reals: one beyond the
  // largest of these would show as Infinity.
  for (std::size_t k = 0; k < s.classes.size(); ++k)
    if (!std::isfinite(static_cast<float>(s.classes[k].sum)))
      stop_error(" -------- Error: the sum of class " + std::to_string(k + 1) +
                 " lies beyond the largest 32-bit real ---------");
  if (!std::isfinite(class_totals(s.classes).sum))
    stop_error(" -------- Error: the sum of all classes lies beyond the largest 32-bit real ---------");
}

void run_class_frequency_work(RunContext& ctx, ClassFrequencyState& s) {
  if (!s.autoscale_done) {
    // A name left blank is asked for when its file is opened.
    if (is_blank_name(s.header_name)) {
      s.header_name = ctx.con.ask_for_blank_name("the header file");
      ctx.input(s.header_name);
    }
    if (is_blank_name(s.grid_name)) {
      s.grid_name = ctx.con.ask_for_blank_name("an input file");
      ctx.input(s.grid_name);
    }
    autoscale_classes(s);
  }
  count_class_frequencies(s);
  TextWriter out(s.table_name);
  out.raw(frequency_table_text(s.classes, s.layout, s.header.cellsize));
  out.commit();
}

void plot_frequency_histogram(RunContext& ctx, const ClassFrequencyState& s) {
  HistogramData h;
  h.classes = s.classes;
  h.total = class_totals(s.classes).count;
  h.cellsize = s.header.cellsize;
  h.class_minimum = s.layout.minimum;
  h.class_interval = s.layout.interval;
  h.percent_scale = s.percent_scale;
  h.legend = s.legend;
  draw_frequency_histogram(ctx.con.graphics(), h);
}

// Number edits at set-up: the class layout as F12.2 without blanks; the filter range edits
// a single blank (the range itself keeps its values).
std::string f12_2(float v) { return trim(fmt_f(v, 12, 2)); }

void setup_class_frequency_dialog(RunContext& ctx, ClassFrequencyState& s, Dialog& dlg) {
  dlg.set_text(kClassMinimumEdit, f12_2(s.layout.minimum));
  dlg.set_text(kClassMaximumEdit, f12_2(s.layout.maximum));
  dlg.set_text(kClassIntervalEdit, f12_2(s.layout.interval));
  dlg.set_text(kFilterMinimumEdit, " ");
  dlg.set_text(kFilterMaximumEdit, " ");
  dlg.set_text(kLegendEdit, s.legend);
  dlg.set_logical(kPercentCheck, s.percent_scale);

  dlg.set_callback(kFilterBrowse, [&ctx, &s](Dialog& d, int, int) {
    choose_existing_file(ctx.con, "*.grd", "Input Filter Grid", s.filter_name);
    d.set_text(kFilterEdit, s.filter_name);
    s.use_filter = !is_blank_name(s.filter_name);
  });
  dlg.set_callback(kLegendEdit, [&s](Dialog& d, int id, int) { s.legend = d.text(id).substr(0, kLegendWidth); });
  dlg.set_callback(kPercentCheck, [&s](Dialog& d, int id, int) { s.percent_scale = d.logical(id); });
  dlg.set_callback(kAutoscaleButton, [&ctx, &s](Dialog& d, int, int) {
    if (!ctx.con.file_exists(s.grid_name) || !ctx.con.file_exists(s.header_name)) return;
    s.autoscale_forced = true;
    autoscale_classes(s);
    d.set_text(kClassMinimumEdit, free_form(s.layout.minimum));
    d.set_text(kClassMaximumEdit, free_form(s.layout.maximum));
    d.set_text(kClassIntervalEdit, free_form(s.layout.interval));
  });
}

}  // namespace

const DialogTemplate& class_frequency_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog{
      "Frequency Distribution",
      with_standard_buttons(10, {
          {.id = 1016, .kind = K::Heading, .text = "Input Section", .row = 1, .style = kCentred},
          {1005, K::Button, "Format Header File", 2, 0},
          {1000, K::Edit, "", 2, 0},
          {1006, K::Button, "Input Grid File", 3, 0},
          {1003, K::Edit, "", 3, 0},
          {1024, K::Static, "Minimum Value", 4, 0},
          {1025, K::Edit, "", 4, 0},
          {1026, K::Static, "Maximum Value", 4, 0},
          {1027, K::Edit, "", 4, 0},
          {1028, K::Static, "Class dimension", 4, 0},
          {1029, K::Edit, "", 4, 0},
          {5, K::Button, "Autoscale", 4, 0},
          {1008, K::Button, "Optional Filter Grid File", 5, 0},
          {1009, K::Edit, "", 5, 0},
          {1034, K::Static, "Minimum Value", 6, 0},
          {1035, K::Edit, "", 6, 0},
          {1036, K::Static, "Maximum Value", 6, 0},
          {1037, K::Edit, "", 6, 0},
          {1030, K::Static, "Class name", 7, 0},
          {.id = 1031, .kind = K::Edit, .row = 7, .chars = 40},  // the legend holds 40 characters
          {1033, K::Check, "Percent", 7, 0},
          {.id = 1017, .kind = K::Heading, .text = "Output Section", .row = 8, .style = kCentred},
          {1010, K::Button, "Output text File", 9, 0},
          {1011, K::Edit, "", 9, 0},
      })};
  return dialog;
}

Program make_class_frequency_program(ClassFrequencyState& s) {
  Program p;
  p.title = "Procedure Frequency Distribution";
  p.info_text = "Frequency Distribution of pixels in a Grid";
  p.info_caption = "Frequency Distribution";
  p.command_pattern = "*.frq";
  p.save_caption = "File Comandi";
  p.load_caption = "Command File";
  p.buttons = ButtonIds{4, 3, 1, 2, 1023};
  p.dialog = &class_frequency_dialog();
  p.stop_banner = "";  // every normal end is without a stop text

  Param header = input_file("Header                File   :", &s.header_name, 1000, 1005, "*.hdr", "Header File");
  header.refresh_on_cancel = false;  // a cancelled browse blanks the name but leaves the edit
  Param table = output_file("Output         Text  Table   :", &s.table_name, 1011, 1010, "*.txt", "Output text Table");
  table.grid_header = false;
  Param filter = input_file("Filter  mask   Grid   File   :", &s.filter_name, 1009, 1008, "*.grd", "Input Filter Grid",
                            false);
  p.params = {
      header,
      input_file("Primary Input  Grid   File   :", &s.grid_name, 1003, 1006, "*.grd", "Input Primary Grid"),
      real_param("Input  Minimum value         :", &s.layout.minimum, kClassMinimumEdit, {}, "F12.3"),
      real_param("Input  Maximum value         :", &s.layout.maximum, kClassMaximumEdit, {}, "F12.3"),
      real_param("Input Class interval         :", &s.layout.interval, kClassIntervalEdit, {}, "F12.3"),
      filter,
      real_param("Filter Minimum value         :", &s.filter.minimum, kFilterMinimumEdit, {}, "F12.3"),
      real_param("Filter Maximum value         :", &s.filter.maximum, kFilterMaximumEdit, {}, "F12.3"),
      table,
  };
  // The legend and the percent flag follow the table's lines; the legend keeps 40 characters.
  p.read_extra = [&s](RunContext&, CommandFileReader& r) {
    s.legend = r.name().substr(0, kLegendWidth);
    s.percent_scale = r.logical();
  };
  p.write_extra = [&s](RunContext&, CommandFileWriter& w) {
    w.name(kLegendLabel, s.legend);
    w.logical(kPercentLabel, s.percent_scale, "L10");
  };
  p.after_load = [&s](RunContext&, Dialog& d) {
    d.set_text(kLegendEdit, s.legend);
    d.set_logical(kPercentCheck, s.percent_scale);
  };
  p.set_defaults = [&s](RunContext&) {
    s.header_name.clear();
    s.grid_name.clear();
    s.filter_name.clear();
  };
  p.setup_dialog = [&s](RunContext& ctx, Dialog& d) { setup_class_frequency_dialog(ctx, s, d); };
  p.open_files = [&s](RunContext& ctx) { open_class_frequency_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_class_frequency_work(ctx, s); };
  p.after_timing = [&s](RunContext& ctx) { plot_frequency_histogram(ctx, s); };
  return p;
}

}  // namespace hs::class_frequency
