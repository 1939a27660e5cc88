// DXF entity import: a drawing read as a plain stream of group pairs (a code line and a value
// line), whose POLYLINE (with its VERTEX entities), LINE, SPLINE and INSERT entities are copied
// into one VectorLayerFile and one VectorPointTable per layer of the LayerTable, and into a
// residual pair for every other layer. Sections, tables and every other entity kind are not
// interpreted: their pairs are skipped wherever they stand, so entities inside block
// definitions are exported too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/console.hpp"
#include "framework/line_source.hpp"
#include "terrain/common/vector_layer_file.hpp"

namespace hs::dxf_lines {

// ---- the group-pair stream ----------------------------------------------------------------
// Reads a drawing a line at a time through the framework's LineSource: memory does not grow
// with the drawing; only the first columns of a line are kept, and a line longer than
// kMaxLineLength ends the run with an error naming it. LF and CR LF.
class DxfGroupReader {
 public:
  // A drawing that cannot be opened stops the run with open_error_text.
  DxfGroupReader(const std::string& path, const char* open_error_text);
  DxfGroupReader(const DxfGroupReader&) = delete;
  DxfGroupReader& operator=(const DxfGroupReader&) = delete;

  // The next pair; false at the end of the drawing (also when it ends after a code line).
  // A code line is read as (I10): its first ten columns, blanks ignored, a whole number of
  // 32 bits, else the run ends with an error naming the line.
  bool next_pair();
  int code() const { return code_; }
  // The value line's first 30 columns (shorter when the line is shorter; the rest count as blanks).
  std::string_view value() const { return value_; }
  // The value read as (F30.0) into a double; a value that is not a number, or one too large for
  // a double, ends the run with an error naming the drawing's line.
  double number() const;
  // Lines read so far (two per pair; a code line at the very end counts too).
  std::int64_t lines() const { return in_.line_number(); }
  const std::string& path() const { return path_; }

  // The first eight columns of the value equal the entity name (upper case, blank-padded).
  bool is(std::string_view name8) const;

 private:
  bool next_line(std::string& kept);
  [[noreturn]] void read_error(std::int64_t line, std::string_view text, std::string_view why) const;

  std::string path_;
  LineSource in_;
  std::string code_text_, value_;
  int code_ = 0;
};

// ---- the outputs of one layer --------------------------------------------------------------
// A VectorLayerFile and its VectorPointTable (title line, then (2(F12.2,','),F12.2) per point).
class LayerOutput {
 public:
  LayerOutput(const std::string& vec_path, const std::string& table_path);
  void element(double z) { vec_.element(z); }
  // A point of the current element: (2F12.2) in the vector file, x, y, z in the table.
  void point(double x, double y, double z);
  void commit() {
    vec_.commit();
    table_.commit();
  }

 private:
  terrain::VectorLayerWriter vec_;
  terrain::BufferedTextFile table_;
};

inline constexpr const char* kPointTableTitle = "           x,           y,           z";

// ---- the import ----------------------------------------------------------------------------------
struct ImportResult {
  std::int64_t lines = 0;  // the line counter at the end
};

// Reads the whole drawing (to its end or to its EOF entity). layer_names are the names of the
// LayerTable rows in use; outputs has one entry more, the residual pair, last. Writes the head
// line and the progress lines of the line counter on the MainTextWindow.
ImportResult read_dxf_entities(DxfGroupReader& in, const std::vector<std::string>& layer_names,
                               std::vector<LayerOutput*>& outputs, Console& con);

}  // namespace hs::dxf_lines
