#include "terrain/sinkfiller/sinkfiller_program.hpp"

#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "framework/fields.hpp"
#include "terrain/sinkfiller/pit_removal.hpp"

namespace hs::sinkfiller {

namespace {

constexpr const char* kStopBanner = "----------------------------------------------------- wq jv";
constexpr const char* kNotCompleted = " ----- Process not completed ------------------------------";
constexpr const char* kLogName = "sinkfiller.log";
constexpr const char* kKernelName = "sinkfiller.ker";
constexpr const char* kBadHeader =
    " -------- Error in the header: ncols and nrows must be at least 1, NODATA_value a number ---------";
constexpr const char* kOutletOnNodata = " -------- Error: the Outlet lies on a NODATA cell of the elevation grid ---------";

// The DEM value at the Outlet, read from the file before the grid is; nothing when the file
// is too short (the reading of the grid reports that). The DEM is so read twice: it was opened
// as an input that must be a regular file.
std::optional<float> value_at(const std::string& path, const GridHeader& h, OutletCell cell) {
  InputStream in(path, "grid file", InputNeed::Rereadable);
  const std::int64_t row_from_north = h.nrows - cell.row + 1;
  unsigned char b[4];
  if (in.read_at(b, 4, static_cast<std::uint64_t>(((row_from_north - 1) * h.ncols + (cell.col - 1)) * 4)) != 4)
    return std::nullopt;
  const std::uint32_t bits = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                             std::uint32_t(b[3]) << 24;
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

void open_sinkfiller_files(RunContext& ctx, SinkfillerState& s) {
  Console& con = ctx.con;
  // The command file of a dialog run is already written; no grid or log may take its place.
  if (!ctx.batch) ctx.output(ctx.command_file);

  open_header(ctx, s.header_name);
  echo(con, " Header file                  _", s.header_name);
  log_grid_header(con, kParameterWindow, ctx.header);
  if (ctx.header.ncols < 1 || ctx.header.nrows < 1 || std::isnan(ctx.header.nodata_value)) stop_error(kBadHeader);

  // The Outlet's cell depends on the header alone. With the Outlet in the grid the DEM is read
  // twice (its Outlet cell, then the grid), so it must be a regular file: anything else is
  // refused at its open, without waiting for a FIFO's writer.
  const OutletCell outlet = outlet_cell(ctx.header, s.easting, s.northing);
  const InputNeed dem_need = outlet.col != 0 ? InputNeed::Rereadable : InputNeed::Once;
  open_input_grid(ctx, s.elevation_name, kErrorOpeningFile, dem_need);
  echo(con, " Elevation      Grid          _", s.elevation_name);
  open_output(ctx, s.unpitted_name);
  echo(con, " Unpitted       Grid          _", s.unpitted_name);
  s.pits_map = pits_map_requested(s.pits_name);
  if (s.pits_map) {
    open_output(ctx, s.pits_name);
    echo(con, " Pits Map       Grid          _", s.pits_name);
  }
  ctx.output(kLogName);
  ctx.output(kKernelName);

  echo(con, " Outlet Easting     (X coord) _", fmt_f(s.easting, 12, 2));
  echo(con, " Outlet Northing    (Y coord) _", fmt_f(s.northing, 12, 2));
  s.outlet_col = outlet.col;
  s.outlet_row = outlet.row;
  echo(con, " Outlet Easting      (column) _", fmt_i(outlet.col, 9));
  echo(con, " Outlet Northing        (row) _", fmt_i(outlet.row, 9));

  // A drain on a cell without data would turn a NODATA cell into ground: refused before
  // the work begins.
  if (outlet.col != 0) {
    std::optional<float> v = value_at(s.elevation_name, ctx.header, outlet);
    if (v && *v == ctx.header.nodata_value) {
      con.write_line(kMainWindow, " The Outlet cell (column " + std::to_string(outlet.col) + ", row " +
                                      std::to_string(outlet.row) + " from the south) holds no data");
      stop_error(kOutletOnNodata);
    }
  }
}

// Said once before the work where the DEM reaches down to the lowest value a Solver must exceed:
// a pit whose lower ground lies there is carved to the nearest NODATA instead, which tears the
// catchment of a coastal DEM apart.
std::string low_cells_note(const LowCells& low) {
  const std::string lowest = fits_f(low.lowest, 15, 3) ? trim(fmt_f(low.lowest, 15, 3)) : shortest_real(low.lowest);
  const bool one = low.count == 1;
  return " Note: " + std::to_string(low.count) + (one ? " cell lies" : " cells lie") + " at or below 0.001 (lowest " +
         lowest + "): no pit drains into " + (one ? "it" : "them") + "; a DEM raised by a constant avoids it";
}

void run_sinkfiller_work(RunContext& ctx, SinkfillerState& s) {
  Console& con = ctx.con;
  const GridHeader& h = ctx.header;
  PitWork w = make_pit_work(h.ncols, h.nrows, h.nodata_value, s.pits_map);
  {
    GridReader in(s.elevation_name, h.ncols);
    for (std::int64_t r = 1; r <= w.nrows; ++r) in.read_row(w.data_row(r));
  }
  set_outlet(w, s.outlet_col, s.outlet_row);
  w.mend_stale_marks = s.mend_stale_marks;

  // The log of a large run has millions of lines: they are gathered into blocks of about a
  // megabyte before each write.
  TextWriter log(kLogName);
  std::optional<TextWriter> ker;  // the kernel dump of a pass that fails
  constexpr std::size_t kLogBlock = std::size_t(1) << 20;
  std::string pending;
  pending.reserve(kLogBlock + 256);
  auto flush_log = [&] {
    log.raw(pending);
    pending.clear();
  };
  PitTexts texts{
      [&con](std::string_view record) { con.write_line(kMainWindow, record); },
      [&](std::string_view line) {
        pending.append(line);
        pending += '\n';
        if (pending.size() >= kLogBlock) flush_log();
      },
      [&ker](std::string_view text) {
        ker.emplace(kKernelName);
        ker->raw(text);
      },
  };
  if (const LowCells low = find_low_cells(w); low.count > 0) {
    const std::string note = low_cells_note(low);
    con.write_line(kMainWindow, note);
    texts.log(note);
  }
  if (s.pits_map) map_existing_pits(w, texts);
  const PitRunSummary summary = remove_pits(w, texts);
  flush_log();
  if (!summary.completed) {
    // The kernel dump and the log of a run that cannot complete are what its stop text sends
    // the user to: they go into place together, instead of the grids and their headers.
    DeferredCommits stop_files;
    if (ker) ker->commit();
    log.commit();
    stop_files.commit_all();
    stop_error(kNotCompleted);
  }

  // Both grids are complete before either replaces an earlier file.
  GridWriter unpitted(s.unpitted_name);
  std::optional<GridWriter> pits;
  if (s.pits_map) pits.emplace(s.pits_name);
  for (std::int64_t r = 1; r <= w.nrows; ++r) {
    unpitted.write_row(w.data_row(r));
    if (pits) pits->write_row(w.pits_row(r));
  }
  unpitted.commit();
  if (pits) pits->commit();

  for (const std::string& record : summary_records(summary)) con.write_line(kMainWindow, record);
  log.commit();
}

}  // namespace

OutletCell outlet_cell(const GridHeader& h, float x, float y) {
  OutletCell cell = point_cell(h, x, y);
  if (cell.col < 1 || cell.col > h.ncols || cell.row < 1 || cell.row > h.nrows) return {};
  return cell;
}

bool pits_map_requested(const std::string& name) {
  const std::string t = trim(name);
  return !t.empty() && t != "None";
}

const DialogTemplate& sinkfiller_dialog() {
  using K = ControlKind;
  static const DialogTemplate dialog{
      "Sink Filler",
      with_standard_buttons(8, {
          {1016, K::Heading, "Input Section", 1, 0},
          {1005, K::Button, "Format Header File", 2, 0},
          {1000, K::Edit, "", 2, 0},
          {1006, K::Button, "Elevation Grid File (DEM)", 3, 0},
          {1003, K::Edit, "", 3, 0},
          {1017, K::Heading, "Output Section", 4, 0},
          {1008, K::Button, "Unpitted DEM Grid File", 5, 0},
          {1009, K::Edit, "", 5, 0},
          {1010, K::Button, "Pits Map Grid File", 6, 0},
          {1011, K::Edit, "", 6, 0},
          {1024, K::Static, "Outlet Easting (m)", 7, 0},
          {1025, K::Edit, "", 7, 0},
          {1026, K::Static, "Outlet Northing (m)", 7, 0},
          {1027, K::Edit, "", 7, 0},
      })};
  return dialog;
}

Program make_sinkfiller_program(SinkfillerState& s) {
  Program p;
  p.title = "Procedure Sink Filler";
  p.info_text = "Removes the Pits of the DEM";
  p.info_caption = "Sink Filler";
  p.command_pattern = "*.pit.qzk";
  p.save_caption = "File Comandi";
  p.load_caption = "Command File";
  p.dialog = &sinkfiller_dialog();
  p.stop_banner = kStopBanner;
  p.write_command_before_open = true;

  // A pits map is optional, but once one was browsed for, its name is compulsory until a
  // browse left without a choice withdraws the request.
  Param pits_map = output_file("Pits Map       Grid   File   :", &s.pits_name, 1011, 1010, "*.flt", "Pits Map Grid",
                               /*compulsory=*/false);
  pits_map.request = &s.pits_map;
  p.params = {
      header_file("Header                File   :", &s.header_name, 1000, 1005),
      input_file("Elevation      Grid   File   :", &s.elevation_name, 1003, 1006, "*.flt", "Input Elevation Grid"),
      output_file("Unpitted       Grid   File   :", &s.unpitted_name, 1009, 1008, "*.flt", "Unpitted Elevation Grid"),
      pits_map,
      // The Outlet edits show a blank at every set-up, which leaves the values as they are.
      real_param("Outlet Easting     (X coord) :", &s.easting, 1025, " ", "F12.2"),
      real_param("Outlet Northing    (Y coord) :", &s.northing, 1027, " ", "F12.2"),
  };
  p.set_defaults = [&s](RunContext&) {
    s.header_name.clear();
    s.elevation_name.clear();
    s.pits_name.clear();
    s.pits_map = false;
    s.outlet_col = s.outlet_row = 0;
  };
  p.open_files = [&s](RunContext& ctx) { open_sinkfiller_files(ctx, s); };
  p.work = [&s](RunContext& ctx) { run_sinkfiller_work(ctx, s); };
  return p;
}

}  // namespace hs::sinkfiller
