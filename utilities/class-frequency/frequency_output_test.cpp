// The frequency table's exact text and the histogram's drawing calls.
#include "utilities/class-frequency/frequency_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/console.hpp"
#include "framework/fields.hpp"

namespace hs::class_frequency {
namespace {

constexpr float ND = -9999.0f;

TEST(FrequencyTable, RealCellsTakeTheLayoutOfTheirMagnitude) {
  struct Case {
    float v;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "  0.000000"},  {0.1f, "  0.100000"},  {-0.5f, " -0.500000"}, {12.34f, "  12.34000"},
      {-999.5f, " -999.5000"}, {123456.7f, "  123456.7"}, {1234567.0f, "  1234567."}, {12345678.0f, "0.1235E+08"},
      {1.0e9f, "0.1000E+10"}, {-1.0e9f, "-.1000E+10"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_cell(c.v), c.text) << c.v;
  EXPECT_EQ(std::string(kTableHeading).size(), 75u);
}

// Counts 10, 0 and 5 over 0..30 by 10, cells of 25 m: the empty middle class keeps its
// line with the start extremes, the totals take the extremes of the filled ones.
TEST(FrequencyTable, ExactTableOfASmallCase) {
  const ClassLayout layout{0.0f, 30.0f, 10.0f, 13};
  ClassCounter c(layout, ND);
  c.add(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9.5f, ND, 20, 21.5f, 22, 25, 29.75f, 30, -1});
  const std::vector<ClassStats> s = c.finish();
  const std::string want =
      "  MinVal    MaxVal   Frequency Area(km2)  Sum       Mean      Min       Max\n"
      "  0.000000  10.00000        10  0.006250  54.50000  5.450000  1.000000  9.500000\n"
      "  10.00000  20.00000         0  0.000000  0.000000  0.0000000.1000E+10-.1000E+10\n"
      "  20.00000  30.00000         5  0.003125  118.2500  23.65000  20.00000  29.75000\n" +
      std::string(80, '-') + "\n" +
      "                            15  0.009375  172.7500  11.51667  1.000000  29.75000\n";
  EXPECT_EQ(frequency_table_text(s, layout, 25.0f), want);
}

TEST(FrequencyTable, AreasOfTheClasses) {
  ClassStats a;
  a.count = 160;
  ClassStats b;
  b.count = 1234;
  const ClassLayout layout{0.0f, 2.0f, 1.0f, 12};
  const std::string t25 = frequency_table_text(std::vector<ClassStats>{a}, layout, 25.0f);
  EXPECT_EQ(t25.substr(t25.find('\n') + 1 + 30, 10), "  0.100000");
  const std::string t100 = frequency_table_text(std::vector<ClassStats>{b}, layout, 100.0f);
  EXPECT_EQ(t100.substr(t100.find('\n') + 1 + 30, 10), "  12.34000");
}

TEST(FrequencyTable, NoCountedCellLeavesHeadingRuleAndTotals) {
  EXPECT_EQ(frequency_table_text({}, ClassLayout{0.0f, 1.0f, 0.1f, 20}, 30.0f),
            std::string(kTableHeading) + "\n" + std::string(80, '-') + "\n" + std::string(20, ' ') +
                "         0  0.000000  0.000000  0.0000000.1000E+10-.1000E+10\n");
}

// The bounds of a typed layout -557.21 .. 900 by 57.18: the bound 22 intervals up is
// 700.74994 in 32-bit operations (700.75 when the exact sum is rounded once). The table shows
// it as 700.7499 and the histogram labels it 700.7, both from the same value.
TEST(FrequencyTable, TableAndHistogramShowTheSameBounds) {
  const ClassLayout layout{-557.21f, 900.0f, 57.18f, 35};
  ClassCounter c(layout, ND);
  c.add(std::vector<float>{700.0f, 701.0f});
  const std::vector<ClassStats> s = c.finish();
  ASSERT_EQ(s.size(), 23u);
  const std::string table = frequency_table_text(s, layout, 30.0f);
  std::vector<std::string> lines;
  for (std::size_t p = 0; p < table.size(); p = table.find('\n', p) + 1) lines.push_back(table.substr(p, table.find('\n', p) - p));
  EXPECT_EQ(lines[22].substr(10, 10), "  700.7499");  // class 22, upper bound
  EXPECT_EQ(lines[23].substr(0, 10), "  700.7499");   // class 23, lower bound

  HistogramData h;
  h.classes = s;
  h.total = 2;
  h.cellsize = 30.0f;
  h.class_minimum = layout.minimum;
  h.class_interval = layout.interval;
  RecordingGraphics g;
  draw_frequency_histogram(g, h);
  std::vector<std::string> labels;
  for (const std::string& call : g.calls())
    if (call.rfind("out_text(", 0) == 0) labels.push_back(call.substr(9, call.size() - 10));
  EXPECT_EQ(labels[0], " -557.2 ");
  EXPECT_EQ(labels[22], "  700.7 ");
}

// ---- histogram --------------------------------------------------------------------------------

struct Drawn {
  std::vector<std::string> texts;   // out_text, in order
  std::vector<std::string> moves;   // the move before each text
  int horizontal = 0, vertical = 0;  // grid lines across the frame
  int bars = 0;
};

Drawn draw(const std::vector<std::int64_t>& counts, float cellsize, bool percent, float minimum = 0.0f,
           float interval = 1.0f) {
  std::vector<ClassStats> classes(counts.size());
  std::int64_t total = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) classes[i].count = counts[i], total += counts[i];
  HistogramData h;
  h.classes = classes;
  h.total = total;
  h.cellsize = cellsize;
  h.class_minimum = minimum;
  h.class_interval = interval;
  h.percent_scale = percent;
  h.legend = "Elevation (m)";
  RecordingGraphics g;
  draw_frequency_histogram(g, h);
  Drawn d;
  std::string last_move;
  // A line is horizontal when it keeps the y of its start, vertical when it keeps the x.
  auto coords = [](const std::string& c) {
    const std::size_t open = c.find('('), comma = c.find(',');
    return std::pair(c.substr(open + 1, comma - open - 1), c.substr(comma + 1, c.size() - comma - 2));
  };
  for (const std::string& c : g.calls()) {
    if (c.rfind("line_to_world(", 0) == 0 && !last_move.empty()) {
      const auto [x0, y0] = coords(last_move);
      const auto [x1, y1] = coords(c);
      d.horizontal += y0 == y1 && x0 == "100" && x1 == "900";
      d.vertical += x0 == x1 && y0 == "300" && y1 == "900";
    }
    if (c.rfind("move_to_world(", 0) == 0) last_move = c;
    if (c.rfind("out_text(", 0) == 0) {
      d.texts.push_back(c.substr(9, c.size() - 10));
      d.moves.push_back(last_move);
    }
    if (c.rfind("rectangle_world(3,", 0) == 0) ++d.bars;
  }
  return d;
}

// Percent 30 and 70: top 70, axis 80, eleven labels 0 to 80 by 8.
TEST(FrequencyHistogram, PercentScaleLabelsAndUnit) {
  const Drawn d = draw({30, 70}, 10.0f, true, 100.0f, 50.0f);
  EXPECT_EQ(d.bars, 2);
  EXPECT_EQ(d.vertical, 3);
  EXPECT_EQ(d.horizontal, 11);
  const std::vector<std::string> want = {"  100.0 ", "  150.0 ", "  200.0 ", pad("Elevation (m)", 40),
                                         "  0.000 ", "  8.000 ", "  16.00 ", "  24.00 ",
                                         "  32.00 ", "  40.00 ", "  48.00 ", "  56.00 ",
                                         "  64.00 ", "  72.00 ", "  80.00 ", "      % "};
  EXPECT_EQ(d.texts, want);
  EXPECT_EQ(d.moves[3], "move_to_world(780,264)");
  EXPECT_EQ(d.moves[0], "move_to_world(80,285)");
  EXPECT_EQ(d.moves.back(), "move_to_world(20,915)");
}

// Largest bar 0.45 km2 (45 cells of 100 m): axis 1, and the 32-bit step 0.1 lies above a
// tenth, so ten labels 0 .. 0.9 and no line at 1.0.
TEST(FrequencyHistogram, AreaScaleLeavesOutTheTopLine) {
  const Drawn d = draw({45, 20, 3}, 100.0f, false);
  EXPECT_EQ(d.horizontal, 10);
  ASSERT_EQ(d.texts.size(), 4u + 1u + 10u + 1u);
  EXPECT_EQ(d.texts[5], "  0.000 ");
  EXPECT_EQ(d.texts[14], "  0.900 ");
  EXPECT_EQ(d.texts.back(), "     km\xB2");
  EXPECT_EQ(d.moves.back(), "move_to_world(20,855)");
}

TEST(FrequencyHistogram, AxisTops) {
  HistogramData h;
  std::vector<ClassStats> classes(2);
  h.classes = classes;
  h.cellsize = 100.0f;
  struct Case {
    std::int64_t largest;
    bool percent;
    float top;
  };
  const Case cases[] = {
      {45, false, 1.0f},      // 0.45 km2
      {7, false, 0.1f},       // 0.07 km2: the power of ten truncated toward zero
      {250, false, 3.0f},     // 2.5 km2
      {100000, false, 2000.0f},  // 1000 km2
      {70, true, 80.0f},      // of 100 cells
      {100, true, 200.0f},    // all of them
      {0, false, 1.0e-6f},    // nothing counted: the top of 2^-23
  };
  for (const Case& c : cases) {
    classes[0].count = c.largest;
    classes[1].count = c.percent ? 100 - c.largest : 0;
    h.total = c.percent ? 100 : c.largest;
    h.percent_scale = c.percent;
    EXPECT_FLOAT_EQ(value_axis_top(h), c.top) << c.largest;
  }
}

TEST(FrequencyHistogram, NoClassesDrawsFrameAxisAndLegendOnly) {
  const Drawn d = draw({}, 30.0f, true);
  EXPECT_EQ(d.bars, 0);
  EXPECT_EQ(d.texts[0], "  0.000 ");
  EXPECT_EQ(d.moves[1], "move_to_world(780,264)");
  EXPECT_GE(d.horizontal, 10);
}

}  // namespace
}  // namespace hs::class_frequency
