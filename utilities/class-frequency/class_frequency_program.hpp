// The class-frequency program: class statistics of a grid, optionally where a filter grid
// lies in a range, written as a frequency table and drawn as a histogram.
#pragma once

#include <string>
#include <vector>

#include "framework/run_shell.hpp"
#include "framework/work_grid.hpp"
#include "utilities/class-frequency/class_statistics.hpp"

namespace hs::class_frequency {

inline constexpr const char* kIntervalNotPositive =
    " ERROR ! --------------- class interval is less or equal to zero   ";

// Control ids of dialog 101 that the program handles itself.
inline constexpr int kAutoscaleButton = 5;
inline constexpr int kClassMinimumEdit = 1025, kClassMaximumEdit = 1027, kClassIntervalEdit = 1029;
inline constexpr int kFilterMinimumEdit = 1035, kFilterMaximumEdit = 1037;
inline constexpr int kFilterBrowse = 1008, kFilterEdit = 1009;
inline constexpr int kLegendEdit = 1031, kPercentCheck = 1033;

struct ClassFrequencyState {
  std::string header_name;
  std::string grid_name;    // the primary grid
  std::string filter_name;  // blank or "None": no filter
  std::string table_name = "FrqDistrib.txt";
  ClassLayout layout;       // 0, 0, 0: the first run lays the classes out by itself
  FilterRange filter;
  std::string legend;       // X-axis legend, at most 40 characters
  bool percent_scale = false;
  bool use_filter = false;
  bool autoscale_done = false;
  bool autoscale_forced = false;

  // What the autoscale loaded: the header and the grid, and the names it read them from.
  GridHeader header = GridHeader::with_lsbfirst();
  // The whole primary grid. Its pages are not touched before the grid file fills them, and are
  // asked for as huge pages where the system offers them: faulting in a large grid a small
  // page at a time costs more than reading it.
  FreshArray<float> grid;
  ValueRange range;  // of the values with data
  std::string loaded_header, loaded_grid;

  // The result of the run.
  std::vector<ClassStats> classes;
};

const DialogTemplate& class_frequency_dialog();

// The program over a run state that outlives it.
Program make_class_frequency_program(ClassFrequencyState& state);

}  // namespace hs::class_frequency
