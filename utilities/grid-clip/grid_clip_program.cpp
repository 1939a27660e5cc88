#include "utilities/grid-clip/grid_clip_program.hpp"

#include <span>

#include "framework/fields.hpp"
#include "framework/work_grid.hpp"

namespace hs::grid_clip {

namespace {

constexpr const char* kStopBanner = "-------------------------------------------------------- wq";

constexpr int kInputHeaderEdit = 1001, kInputGridEdit = 1004, kMaskHeaderEdit = 1000, kMaskGridEdit = 1003;
constexpr int kOutputHeaderEdit = 1002, kOutputGridEdit = 1009, kOutputGridButton = 1013;
constexpr int kMinimumEdit = 1026, kMaximumEdit = 1027, kAdjustCheck = 1028;

// Both headers, the mask's read over the input's values: a line the mask header lacks keeps
// the input header's value (a mask header without NODATA_value takes the input's NODATA). A
// header that cannot be opened stops the run (also when a command file is loaded into the
// dialog). They are read when the command file is read and again when the files are opened.
void read_clip_headers(RunContext& ctx, GridClipState& s) {
  for (std::string* name : {&s.input_header_name, &s.mask_header_name})
    if (is_blank_name(*name)) *name = ctx.con.ask_for_blank_name("the header file");
  GridHeader header = GridHeader::with_lsbfirst();
  if (!try_read_grid_header(s.input_header_name, header, InputNeed::Rereadable)) stop_error(kHeaderNotFound);
  s.input = header;
  if (!try_read_grid_header(s.mask_header_name, header, InputNeed::Rereadable)) stop_error(kHeaderNotFound);
  ctx.header = header;
}

void open_grid_clip_files(RunContext& ctx, GridClipState& s) {
  read_clip_headers(ctx, s);
  ctx.input(s.input_header_name);
  ctx.input(s.mask_header_name);
  ctx.header_name = s.mask_header_name;
  // No lookup can work on an empty frame or a cell size of zero or below.
  check_grid_geometry(s.input, s.input_header_name);
  check_grid_geometry(ctx.header, s.mask_header_name);
  check_input_header(s.input, s.input_header_name);
  check_mask_header(ctx.header, s.mask_header_name);

  // A short grid fails here, before its memory is taken and before anything is written.
  open_input_grid(ctx, s.mask_name, kInputNotFound);
  open_input(ctx, s.input_name, kInputNotFound);
  check_grid_file_size(s.input_name, s.input);
  open_output(ctx, s.output_name);
  // The header is written after the work but claimed now, so that a name equal to an input
  // or to another output stops the run before anything is written.
  open_output(ctx, s.output_header_name);
  s.log_name = clip_log_name(s.output_name);
  ctx.output(s.log_name);
}

// The ClippedGrid, its log and its header; all three are complete before any replaces an
// earlier file.
void write_clip_window(RunContext& ctx, GridClipState& s, std::span<const float> output) {
  Console& con = ctx.con;
  const GridHeader mask = ctx.header;
  const ClipWindow w = find_clip_window(mask, output, s.adjust_frame);
  // An adjusted frame around no cell would have negative sizes.
  if (s.adjust_frame && w.empty()) stop_error(kNothingToFrame);

  const std::vector<std::string> report = zone_report(mask, w);
  for (const std::string& line : report) con.write_line(kMainWindow, line);
  TextWriter log(s.log_name);
  for (std::size_t i = 1; i < report.size(); ++i) log.line(report[i]);

  GridWriter grid(s.output_name);
  if (s.adjust_frame) {
    const std::size_t width = static_cast<std::size_t>(w.last_column - w.first_column + 1);
    for (std::int64_t r = w.first_row; r <= w.last_row; ++r)
      grid.write_row(std::span<const float>(output.data() + (r - 1) * mask.ncols + (w.first_column - 1), width));
    ctx.header = window_header(mask, w);
  } else {
    grid.write_row(output);
  }
  TextWriter header(s.output_header_name);
  header.raw(grid_header_text(ctx.header));

  log.commit();
  grid.commit();
  header.commit();
}

// A whole grid in one array; its memory is taken in huge pages where the system offers them
// (tens of millions of cells otherwise cost more in page faults than in the resampling).
WorkGrid read_whole_grid(const std::string& path, const GridHeader& h, const char* what) {
  WorkGrid g;
  try {
    g.resize(static_cast<std::size_t>(h.cells()));
  } catch (const std::exception&) {  // bad_alloc, or a size beyond any vector
    run_time_error("not enough memory for " + std::string(what) + " '" + path + "' (" + std::to_string(h.cells()) +
                   " cells)");
  }
  GridReader in(path, h.ncols);
  for (std::int64_t r = 0; r < h.nrows; ++r)
    in.read_row(std::span<float>(g.data() + r * h.ncols, static_cast<std::size_t>(h.ncols)));
  return g;
}

}  // namespace

std::string clip_log_name(std::string_view grid_name) {
  const std::size_t slash = grid_name.find_last_of('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = grid_name.find('.', start);
  const std::size_t keep = dot == std::string_view::npos ? start : dot + 1;
  return std::string(grid_name.substr(0, keep)) + "log";
}

namespace {
// The work between the timing lines: both grids read, resampled, report, log, output grid and
// its header.
void run_grid_clip_work(RunContext& ctx, GridClipState& s) {
  WorkGrid grid = read_whole_grid(s.mask_name, ctx.header, "the mask grid");
  {
    const WorkGrid input = read_whole_grid(s.input_name, s.input, "the input grid");
    if (const std::optional<UnresolvedCell> u = resample_onto_mask(ctx.header, grid, s.input, input, s.range)) {
      ctx.con.write_line(kMainWindow, format("(' Unresolved x,y:',2I10)", {u->column, u->row}));
      stop_error(kIncomplete);
    }
  }
  write_clip_window(ctx, s, grid);
}
}  // namespace

const DialogTemplate& grid_clip_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog{
      "Raster Extractor",
      with_standard_buttons(11, {
          {.id = 1016, .kind = K::Heading, .text = "Input Section", .row = 1, .style = kCentred},
          {1007, K::Button, "Input Grid Header File", 2, 0},
          {kInputHeaderEdit, K::Edit, "", 2, 0},
          {1012, K::Button, "Input Grid File", 3, 0},
          {kInputGridEdit, K::Edit, "", 3, 0},
          {1005, K::Button, "Base Mask Header File", 4, 0},
          {kMaskHeaderEdit, K::Edit, "", 4, 0},
          {1006, K::Button, "Base Mask Grid File", 5, 0},
          {kMaskGridEdit, K::Edit, "", 5, 0},
          {1024, K::Static, "Minimum Value", 6, 0},
          {kMinimumEdit, K::Edit, "", 6, 0},
          {1025, K::Static, "Maximum Value", 6, 0},
          {kMaximumEdit, K::Edit, "", 6, 0},
          {kAdjustCheck, K::Check, "AdjFrame", 7, 0},
          {1029, K::Static, "Adjust the Frame", 7, 0},
          {.id = 1017, .kind = K::Heading, .text = "Output Section", .row = 8, .style = kCentred},
          {1008, K::Button, "Output Grid Header File", 9, 0},
          {kOutputHeaderEdit, K::Edit, "", 9, 0},
          {kOutputGridButton, K::Button, "Output Grid File", 10, 0},
          {kOutputGridEdit, K::Edit, "", 10, 0},
      })};
  return dialog;
}

Program make_grid_clip_program(GridClipState& s) {
  Program p;
  p.title = "Procedure Grid Extraction";
  p.info_text = "Extracts a Grid from an other Project";
  p.info_caption = "Grid Extractor";
  p.command_pattern = "*.ext";
  p.save_caption = "File Comandi";
  p.load_caption = "Command File";
  p.dialog = &grid_clip_dialog();
  p.stop_banner = kStopBanner;

  Param output_header = output_file("Output Grid    Header File   :", &s.output_header_name, kOutputHeaderEdit,
                                    1008, "*.hdr", "Output Header File");
  output_header.grid_header = false;
  p.params = {
      input_file("Input  Grid    Header File   :", &s.input_header_name, kInputHeaderEdit, 1007, "*.hdr",
                 "Input Header File"),
      input_file("Input  Grid           File   :", &s.input_name, kInputGridEdit, 1012, "*.grd", "Input Grid"),
      input_file("Mask           Header File   :", &s.mask_header_name, kMaskHeaderEdit, 1005, "*.hdr",
                 "Mask Header File"),
      input_file("Mask           Grid   File   :", &s.mask_name, kMaskGridEdit, 1006, "*.grd", "Mask Grid"),
      real_param("Mask   Minimum value         :", &s.range.minimum, kMinimumEdit, {}, "F12.3"),
      real_param("Mask   Maximum value         :", &s.range.maximum, kMaximumEdit, {}, "F12.3"),
      output_header,
      // Its browse button has a callback of its own (setup_dialog): it may derive the header name.
      output_file("Output Grid           File   :", &s.output_name, kOutputGridEdit, 0, "*.grd", "Output Grid"),
      logical_param("Adjust the Output Frame      :", &s.adjust_frame, kAdjustCheck),
  };

  p.set_defaults = [&s](RunContext& ctx) {
    s.input_header_name.clear();
    s.input_name.clear();
    s.mask_header_name.clear();
    s.mask_name.clear();
    ctx.header = GridHeader::with_lsbfirst();
  };
  p.setup_dialog = [&s](RunContext& ctx, Dialog& dlg) {
    // The range edits show the current values as F12.2, left-adjusted ("0.00", "9999.90").
    dlg.set_text(kMinimumEdit, trim(fmt_f(s.range.minimum, 12, 2)));
    dlg.set_text(kMaximumEdit, trim(fmt_f(s.range.maximum, 12, 2)));
    dlg.set_callback(kOutputGridButton, [&s, &ctx](Dialog& d, int, int) {
      choose_new_file(ctx.con, "*.grd", "Output Grid", s.output_name);
      d.set_text(kOutputGridEdit, s.output_name);
      // A header name already given, the default included, is never replaced.
      if (!is_blank_name(s.output_header_name)) return;
      const std::string header = derived_name(s.output_name, ".hdr");
      if (header.empty()) return;
      s.output_header_name = header;
      d.set_text(kOutputHeaderEdit, header);
    });
  };
  // The two headers are read with the command file: a missing one stops a Load already.
  p.read_extra = [&s](RunContext& ctx, CommandFileReader&) { read_clip_headers(ctx, s); };
  p.open_files = [&s](RunContext& ctx) { open_grid_clip_files(ctx, s); };
  // The one output header is written with the grid, once the output frame is known.
  p.write_headers = [](RunContext&) {};
  p.work = [&s](RunContext& ctx) { run_grid_clip_work(ctx, s); };
  return p;
}

}  // namespace hs::grid_clip
