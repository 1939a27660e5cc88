// Header values at the edges of what grids from other tools carry (cell sizes in degrees and
// beyond any map, corners of projected grids of whole continents and past them, the NODATA of
// float rasters), and what a run under them must never leave: a text that shows a number that
// is none (Infinity, NaN), a grid cell that is none, a header the suite cannot read back. A run
// either ends normally with outputs the next program reads, or stops before its work.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/console.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs::testing {

struct HeaderExtreme {
  const char* keyword;  // as the header file writes it
  float value;
};

inline constexpr HeaderExtreme kHeaderExtremes[] = {
    {"cellsize", 1e-30f},          {"cellsize", 0.004f},          {"cellsize", 1e18f},
    {"cellsize", 1e38f},           {"xllcorner", 1e7f},           {"xllcorner", -1e7f},
    {"xllcorner", 3e38f},          {"xllcorner", -3e38f},         {"yllcorner", 1e7f},
    {"yllcorner", -1e7f},          {"yllcorner", 3e38f},          {"yllcorner", -3e38f},
    {"NODATA_value", 3.4028235e38f}, {"NODATA_value", -3.4028235e38f}, {"NODATA_value", -9999.005f},
};

inline std::string describe(const HeaderExtreme& e) { return std::string(e.keyword) + " " + free_form(e.value); }

// header with the one value of e set.
inline GridHeader with_extreme(GridHeader header, const HeaderExtreme& e) {
  const std::string k = e.keyword;
  if (k == "cellsize") header.cellsize = e.value;
  else if (k == "xllcorner") header.xllcorner = e.value;
  else if (k == "yllcorner") header.yllcorner = e.value;
  else header.nodata_value = e.value;
  return header;
}

// The places in text where a number that is none is shown: "inf", "Infinity", "nan", "NaN" as
// words of their own (any case), each with the line it stands in.
inline std::vector<std::string> non_numbers_in(std::string_view text) {
  std::vector<std::string> found;
  auto letter = [&](std::size_t i) { return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!letter(i) || (i > 0 && letter(i - 1))) continue;
    std::size_t e = i;
    while (letter(e)) ++e;
    std::string word;
    for (std::size_t k = i; k < e; ++k) word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
    if (word == "inf" || word == "infinity" || word == "nan") {
      const std::size_t b = text.rfind('\n', i) == std::string_view::npos ? 0 : text.rfind('\n', i) + 1;
      const std::size_t n = text.find('\n', i);
      found.emplace_back(text.substr(b, n == std::string_view::npos ? std::string_view::npos : n - b));
    }
    i = e;
  }
  return found;
}

// What a run left that the suite could not take up again: in the console's windows, standard
// output and stop text, and in every file of dir, a shown number that is none; a header (.hdr)
// that does not read back or holds a geometry no grid has; a cell of a grid (.grd, .flt) that is
// not a finite number. Empty when there is nothing.
inline std::vector<std::string> unreadable_leftovers(const std::filesystem::path& dir, const ScriptedConsole& con) {
  std::vector<std::string> faults;
  auto look = [&](const std::string& where, std::string_view text) {
    for (const std::string& line : non_numbers_in(text)) faults.push_back(where + ": " + line);
  };
  for (const auto& [unit, title] : con.window_titles)
    for (const std::string& line : con.lines(unit)) look("window " + title, line);
  for (const std::string& line : con.stdout_lines) look("standard output", line);
  if (con.stopped) look("stop text", con.stopped->text);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (ext == ".grd" || ext == ".flt") {
      const std::vector<float> cells = read_floats(entry.path());
      for (std::size_t i = 0; i < cells.size(); ++i)
        if (!std::isfinite(cells[i])) {
          faults.push_back(name + ": cell " + std::to_string(i) + " is " + free_form(cells[i]));
          break;
        }
      continue;
    }
    look(name, read_text(entry.path()));
    if (ext == ".hdr") {
      const std::string text = stop_text([&] {
        GridHeader h;
        read_grid_header(entry.path().string(), h);
        check_grid_geometry(h, entry.path().string());
      });
      if (!text.empty()) faults.push_back(name + ": " + text);
    }
  }
  return faults;
}

}  // namespace hs::testing
