// The two presentations of the class statistics: the frequency table (a fixed-column text
// file) and the histogram (a bar chart drawn in a graphics window).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "framework/console.hpp"
#include "utilities/class-frequency/class_statistics.hpp"

namespace hs::class_frequency {

inline constexpr const char* kTableHeading =
    "  MinVal    MaxVal   Frequency Area(km2)  Sum       Mean      Min       Max";

// A value in 10 columns with the layout make_real_format chooses for it.
std::string real_cell(float value);

// The whole table, LF line ends: heading, one line per class (lower and upper bound, count,
// area in km2, sum, mean, smallest, largest), a rule of 80 dashes and the totals line.
// `upper` is the lower bound of the class after the last one listed.
std::string frequency_table_text(std::span<const ClassStats> classes, const ClassLayout& layout, float cellsize);

// What the histogram shows.
struct HistogramData {
  std::span<const ClassStats> classes;  // n bars
  std::int64_t total = 0;               // counted cells, for the percent scale
  float cellsize = 0.0f;
  float class_minimum = 0.0f, class_interval = 0.0f;
  bool percent_scale = false;
  std::string_view legend;  // the X-axis legend, shown in 40 columns
};

// The top of the value axis: the bar of the largest class rounded up past its leading digit.
float value_axis_top(const HistogramData& h);

// Whether the areas of up to `cells` counted cells of this size are finite 32-bit reals where
// the run works them out: the table's km2 and the top of the histogram's value axis. Both grow
// with the count, so the count of a whole grid answers for every class and total of it.
bool areas_hold(float cellsize, std::int64_t cells);

// Draws the histogram on graphics unit 1: frame x 100..900, y 300..900 in world units
// 0..1000, a bar per class, the class boundaries and a value axis with grid lines and
// labels, the legend and the unit.
void draw_frequency_histogram(Graphics& g, const HistogramData& h);

}  // namespace hs::class_frequency
