#include "utilities/class-frequency/frequency_output.hpp"

#include <algorithm>
#include <cmath>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"

namespace hs::class_frequency {

namespace {

constexpr int kBlack = 0, kLightRed = 12;
constexpr float kOneMillionth = 1.0e-6f;  // km2 per m2, as a 32-bit real

float area_km2(float cellsize, std::int64_t count) {
  return static_cast<float>(double(cellsize) * double(count) * double(cellsize) / 1.0e6);
}

float mean_of(float sum, std::int64_t count) {
  return count == 0 ? 0.0f : static_cast<float>(double(sum) / double(count));
}

// A label of the histogram: 7 columns in the layout make_real_format chooses, and a blank.
std::string label_text(float v) { return format(make_real_format(7, v), {v}) + " "; }

}  // namespace

std::string real_cell(float value) { return format(make_real_format(10, value), {value}); }

std::string frequency_table_text(std::span<const ClassStats> classes, const ClassLayout& layout, float cellsize) {
  std::string out = std::string(kTableHeading) + "\n";
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const ClassStats& c = classes[i];
    const float sum = static_cast<float>(c.sum);
    out += real_cell(c.lower);
    out += real_cell(lower_bound(layout, static_cast<std::int64_t>(i) + 2));
    out += fmt_i(c.count, 10);
    out += real_cell(area_km2(cellsize, c.count));
    out += real_cell(sum);
    out += real_cell(mean_of(sum, c.count));
    out += real_cell(c.minimum);
    out += real_cell(c.maximum);
    out += '\n';
  }
  out += std::string(80, '-') + "\n";
  const ClassTotals t = class_totals(classes);
  out += std::string(20, ' ');
  out += fmt_i(t.count, 10);
  out += real_cell(area_km2(cellsize, t.count));
  out += real_cell(t.sum);
  out += real_cell(mean_of(t.sum, t.count));
  out += real_cell(t.minimum);
  out += real_cell(t.maximum);
  out += '\n';
  return out;
}

namespace {
// Height of each bar: percent of the counted cells, or area in km2.
float bar_value(const HistogramData& h, std::int64_t count) {
  if (h.percent_scale) return h.total == 0 ? 0.0f : static_cast<float>(double(count) * 100.0 / double(h.total));
  return static_cast<float>(double(count) * double(h.cellsize) * double(h.cellsize) * double(kOneMillionth));
}
}  // namespace

float value_axis_top(const HistogramData& h) {
  std::int64_t largest = 0;
  for (const ClassStats& c : h.classes) largest = std::max(largest, c.count);
  const float top = std::max(bar_value(h, largest), 0x1p-23f);
  const double e = std::trunc(std::log10(double(top)));
  const float p = static_cast<float>(std::pow(10.0, e));
  return static_cast<float>((std::trunc(double(top) / double(p)) + 1.0) * double(p));
}

bool areas_hold(float cellsize, std::int64_t cells) {
  const ClassStats all{.count = cells};
  HistogramData h;
  h.classes = std::span<const ClassStats>(&all, 1);
  h.cellsize = cellsize;
  return std::isfinite(area_km2(cellsize, cells)) && std::isfinite(value_axis_top(h));
}

void draw_frequency_histogram(Graphics& g, const HistogramData& h) {
  const std::int64_t n = static_cast<std::int64_t>(h.classes.size());
  const float A = value_axis_top(h);

  // Window, white plot area, frame.
  open_plot_window(g, "Frequency Distribution");

  // Without a counted cell there are no classes: the frame keeps its one boundary at the
  // left and the legend its place under the right end.
  const float w = n > 0 ? static_cast<float>(800.0 / double(n)) : 0.0f;
  const float sy = static_cast<float>(600.0 / double(A));

  g.set_color(kLightRed);
  for (std::int64_t i = 1; i <= n; ++i)
    g.rectangle_world(3, 100.0 + double(i - 1) * w, 300.0, 100.0 + double(i) * w,
                      300.0 + double(bar_value(h, h.classes[static_cast<std::size_t>(i - 1)].count)) * sy);

  g.init_fonts();
  g.set_font("t'Arial'h8w4b");
  g.set_color(kBlack);
  auto text_at = [&](double x, double y, const std::string& text) {
    g.move_to_world(x, y);
    g.out_text(text);
  };

  // Class boundaries.
  double x = 900.0;
  for (std::int64_t i = 0; i <= n; ++i) {
    x = 100.0 + double(i) * w;
    g.move_to_world(x, 300.0);
    g.line_to_world(x, 900.0);
    text_at(x - 20.0, 285.0, label_text(class_boundary(h.class_minimum, h.class_interval, i)));
  }
  if (n == 0) x = 900.0;
  text_at(x - 120.0, 264.0, pad(h.legend, 40));

  // Value axis: labels 0, s, 2s ... added up in 32 bits; their number counted in double, so
  // an s rounded above A / 10 leaves out the line at the top.
  const float s = A / 10.0f;
  const std::int64_t labels = static_cast<std::int64_t>((double(A) + double(s)) / double(s));
  float v = 0.0f;
  double y = 300.0;
  for (std::int64_t k = 0; k < labels; ++k) {
    y = 300.0 + double(v) * double(sy);
    g.move_to_world(100.0, y);
    g.line_to_world(900.0, y);
    text_at(60.0, y + 15.0, label_text(v));
    v += s;
  }
  text_at(20.0, y + 15.0, h.percent_scale ? std::string("      % ") : std::string("     km\xB2"));
  g.close_unit(kGraphicsUnit, "keep");
}

}  // namespace hs::class_frequency
