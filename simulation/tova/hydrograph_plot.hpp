// The hydrograph plot shared by tova and tova-plot: rain bars hanging from the top of the
// frame (total and excess rain), base, direct and total discharge as lines rising from the
// bottom, grid lines, three labelled axes. World coordinates 0..1000, y upward; the frame
// spans x 100..900, y 300..900.
#pragma once

#include <span>

#include "framework/console.hpp"

namespace hs::tova {

inline constexpr float PLOT_RANGE_FACTOR = 1.2f;

// Series indexed by output step from 0; an index beyond a series' end reads as 0.
struct HydrographSeries {
  std::span<const float> qtot, qdir, qbas, ptot, pexc;
};

struct PlotScales {
  long long n = 1;        // output steps shown
  long long nb = 0;       // rain bars drawn
  double qmax = 0, pmax = 0;
  double qaxis = 1, paxis = 4;  // whole numbers: the tops of the two axes
  float sx = 0, sq = 0, sp = 0;  // world units per output step, per m3/s, per mm
};

// The axes of the plot count whole m3/s and mm: a largest discharge or rain from this value on
// (more digits than a 10-column field of a SimulationFile holds without an exponent) is more
// than they hold. The stop names the largest 32-bit real below it, which the plot takes.
inline constexpr double kPlotValueLimit = 1.0e10;

// n from the plotting interval P (> 0) or 1.2 times the last step of direct discharge,
// at most L (the last record); maxima over every value of the series. The plot always
// shows at least one step, and maxima of 0.1 or less (no rain, no flow) give axes of 1 and
// 4 units, so no scale divides by zero. A maximum from kPlotValueLimit on (or Infinity) stops
// the run with a text that names it, before anything is drawn.
PlotScales plot_scales(const HydrographSeries& s, long long L, long long P);

// The top of an axis for a largest value: m (INT(max / m) + 1), m the power of ten of max.
double axis_top(double max);

enum class DrawOrder {
  SeriesBySeries,   // tova: one series at its four one-unit offsets, then the next
  OffsetByOffset,   // tova-plot: at each offset every series
};

void draw_hydrograph_plot(Graphics& g, const HydrographSeries& s, const PlotScales& scales, DrawOrder order);

}  // namespace hs::tova
