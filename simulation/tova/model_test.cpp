#include "simulation/tova/model.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/fields.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/line_source.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/storm.hpp"

namespace hs::tova {
namespace {

// A small basin held in memory, served row by row as the model asks.
struct Basin {
  Basin(std::int64_t c, std::int64_t r, std::vector<float> curve, std::vector<float> routing)
      : ncols(c), nrows(r), cn(std::move(curve)), rt(std::move(routing)) {}
  std::int64_t ncols = 1, nrows = 1;
  std::vector<float> cn, rt;
  std::vector<float> max_grid;  // rows as the model wrote them

  ModelGrids grids() {
    ModelGrids g;
    auto row = std::make_shared<std::int64_t>(0);
    g.read_row = [this, row](std::span<float> c, std::span<float> r) {
      std::copy_n(cn.begin() + *row * ncols, ncols, c.begin());
      std::copy_n(rt.begin() + *row * ncols, ncols, r.begin());
      ++*row;
    };
    g.write_max_row = [this](std::span<const float> r) { max_grid.insert(max_grid.end(), r.begin(), r.end()); };
    return g;
  }
};

ModelParams params(const Basin& b, float input_step, float output_step, float cellsize = 10.0f) {
  ModelParams p;
  p.ncols = b.ncols;
  p.nrows = b.nrows;
  p.cellsize = cellsize;
  p.input_step = input_step;
  p.output_step = output_step;
  return p;
}

struct ModelRun {
  ScriptedConsole con;
  int model_stops = 0;
  SimulationResult run(Basin& b, const ModelParams& p, std::vector<float> rain) {
    return run_model(con, p, [rain] { return rain; }, b.grids(), [this](const std::string&) { ++model_stops; });
  }
};

TEST(Model, CurveNumberCorrectionForEachMoistureClass) {
  struct Case { float amc, cn, expected, tolerance; } cases[] = {
      {2.0f, 75.0f, 75.0f, 1e-4f}, {2.0f, 40.0f, 40.0f, 1e-4f}, {1.0f, 50.0f, 29.577f, 1e-3f},
      {3.0f, 90.0f, 95.392f, 1e-3f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(corrected_curve_number(amc_correction(c.amc), c.cn), c.expected, c.tolerance) << c.amc << " " << c.cn;
  AmcCorrection one = amc_correction(1.0f), three = amc_correction(3.0f);
  EXPECT_NEAR(one.X, 4.2f, 1e-4);
  EXPECT_NEAR(one.Y, -0.058f, 1e-6);
  EXPECT_NEAR(three.X, 23.0f, 1e-3);
  EXPECT_NEAR(three.Y, 0.13f, 1e-5);
  // CN 100 stays within (0, 100] at every class from 0 to 3.5; above 100 and at AMC -2 it does not.
  for (float amc = 0.0f; amc <= 3.5f; amc += 0.25f) {
    float c = corrected_curve_number(amc_correction(amc), 100.0f);
    EXPECT_GT(c, 0.0f) << amc;
    EXPECT_LE(c, 100.0f) << amc;
  }
  EXPECT_GT(corrected_curve_number(amc_correction(2.0f), 101.0f), 100.0f);
  for (float cn : {1.0f, 50.0f, 99.0f}) EXPECT_LT(corrected_curve_number(amc_correction(-2.0f), cn), 0.0f);
}

TEST(Model, ExcessOfOneCellStartsAboveTheInitialAbstraction) {
  // AMC 2, CN 75: S = 84.667 mm, Ia = 8.4667 mm.
  float cn = corrected_curve_number(amc_correction(2.0f), 75.0f);
  std::vector<float> Pint{0.0f, 5.0f, 8.46f, 8.5f, 20.0f, 20.0f};
  CellExcess e = cell_excess(Pint, cn);
  EXPECT_EQ(e.cumulative[1], 0.0f);
  EXPECT_EQ(e.cumulative[2], 0.0f);
  double S = 84.667, Ia = 8.4667;
  EXPECT_NEAR(e.cumulative[3], (8.5 - Ia) * (8.5 - Ia) / (8.5 - Ia + S), 1e-6);
  EXPECT_NEAR(e.cumulative[4], (20 - Ia) * (20 - Ia) / (20 - Ia + S), 1e-4);
  EXPECT_EQ(e.cumulative[5], e.cumulative[4]);
  EXPECT_EQ(e.wet_steps, 3);
}

TEST(Model, RainInterpolatedAtTheInternalSteps) {
  // 10 m cells, 30-minute rain, 12 values: internal step 100 s, nint = 217.
  EXPECT_EQ(internal_step_of(10.0f), 100.0f);
  std::vector<float> rain(12, 2.0f);
  rain[0] = 6.0f;
  std::vector<float> Pint = rain_at_internal_steps(rain, 1800.0f, 100.0f);
  ASSERT_EQ(Pint.size(), 218u);
  EXPECT_FLOAT_EQ(Pint[9], 3.0f);    // halfway through step 1
  EXPECT_FLOAT_EQ(Pint[18], 6.0f);   // end of step 1
  EXPECT_FLOAT_EQ(Pint[27], 7.0f);
  EXPECT_FLOAT_EQ(Pint[216], 28.0f);
  EXPECT_FLOAT_EQ(Pint[217], 28.0f);  // the step after the rain
}

TEST(Model, ExcessArrivesAfterTheRoutingTime) {
  // One cell whose routing time is 5 internal steps: with the output step equal to the
  // internal step, the first excess is in Qdir(5).
  Basin b{1, 1, {80.0f}, {5 * 100.0f / 3600.0f}};
  ModelRun r;
  SimulationResult res = r.run(b, params(b, 100.0f, 100.0f), {30.0f});
  for (int j = 0; j < 5; ++j) EXPECT_EQ(res.Qdir[j], 0.0f) << j;
  EXPECT_GT(res.Qdir[5], 0.0f);
  EXPECT_EQ(res.Qdir[6], 0.0f);
  EXPECT_EQ(res.N, 6);  // kend = 5, m = 6
  float cnc = corrected_curve_number(amc_correction(2.0f), 80.0f);
  float excess = cell_excess(std::vector<float>{0.0f, 30.0f}, cnc).cumulative[1];
  EXPECT_FLOAT_EQ(res.Qdir[5], 100.0f * excess * 0.001f / 100.0f);
  // The grid value is the largest excess rate in m3/s per km2.
  ASSERT_EQ(b.max_grid.size(), 1u);
  EXPECT_FLOAT_EQ(b.max_grid[0], res.Qdir[5] * 1e6f / 100.0f);
  EXPECT_EQ(r.con.lines(kMainWindow)[0], " --------- internal computing step is    100.00 seconds");
  EXPECT_EQ(r.con.lines(kMainWindow)[1], "          0 riga del Grid  ");
  EXPECT_EQ(r.con.lines(kMainWindow)[2], " --------- output        time step is      1.67 minutes");
}

TEST(Model, OutputStepsArePointInterpolated) {
  // Routing time 0: the excess of internal step k lands at Qint(k - 1). Output step 150 s
  // samples halfway between internal steps 1 and 2.
  Basin b{1, 1, {90.0f}, {0.0f}};
  ModelRun r;
  std::vector<float> rain{5.0f, 15.0f, 10.0f};
  SimulationResult res = r.run(b, params(b, 100.0f, 150.0f), rain);
  float cnc = corrected_curve_number(amc_correction(2.0f), 90.0f);
  std::vector<float> E = cell_excess(rain_at_internal_steps(rain, 100.0f, 100.0f), cnc).cumulative;
  auto q = [&](int k) { return 100.0f * (E[k] - E[k - 1]) * 0.001f / 100.0f; };  // lands at Qint(k - 1)
  EXPECT_FLOAT_EQ(res.Qdir[1], q(2) + 0.5f * (q(3) - q(2)));  // t = 150: between Qint(1) and Qint(2)
  EXPECT_FLOAT_EQ(res.Qdir[2], q(4));                         // t = 300: Qint(3)
  EXPECT_EQ(res.Qdir[0], 0.0f);
}

TEST(Model, ExcessAfterTheLastRainyStepJoinsIt) {
  // Rain steps of 1750 s against internal steps of 100 s: the last internal increment of the
  // rain straddles the end of output step 3, so step 4 would get excess without rain.
  Basin b{1, 1, {95.0f}, {0.5f}};
  ModelRun r;
  SimulationResult res = r.run(b, params(b, 1750.0f, 1750.0f), {10.0f, 20.0f, 10.0f});
  EXPECT_GT(res.Ptot[3], 0.0f);
  EXPECT_EQ(res.Ptot[4], 0.0f);
  EXPECT_EQ(res.Pexc[4], 0.0f);
  float cnc = corrected_curve_number(amc_correction(2.0f), 95.0f);
  std::vector<float> E = cell_excess(rain_at_internal_steps(std::vector<float>{10, 20, 10}, 1750, 100), cnc).cumulative;
  EXPECT_NEAR(res.Pexc[1] + res.Pexc[2] + res.Pexc[3], E.back(), 1e-4);
  float sum_rain = 0;
  for (float p : res.Ptot) sum_rain += p;
  EXPECT_FLOAT_EQ(sum_rain, 40.0f);
  EXPECT_FLOAT_EQ(res.rain_total, 40.0f);
  for (long long j = 1; j <= res.N; ++j) EXPECT_FLOAT_EQ(res.Pinf[j], res.Ptot[j] - res.Pexc[j]);
}

TEST(Model, BaseFlowReservoirAndItsEnd) {
  Basin b{2, 2, std::vector<float>(4, 70.0f), {0.1f, 0.2f, 0.3f, 0.4f}};
  ModelParams p = params(b, 1800.0f, 1800.0f, 100.0f);
  p.recession = 20.0f;
  p.qinit = 0.0f;
  ModelRun r;
  SimulationResult res = r.run(b, p, {20.0f, 30.0f, 10.0f});
  const double k = 20e-6, area = res.basin_area * 1000.0, threshold = 0.002 * res.basin_area;
  EXPECT_FLOAT_EQ(res.basin_area, 0.04f);
  EXPECT_GT(res.Nb, res.N);
  EXPECT_EQ(res.total_cycles, res.Nb);
  for (long long j = 1; j <= res.Nb + 1; ++j) {
    EXPECT_NEAR(res.Qbas[j], k * res.Stor[j - 1] * area, 1e-6 * (1 + res.Qbas[j])) << j;
    double out = std::min<double>(res.Qbas[j] * 1800.0 / area, res.Stor[j - 1]);
    EXPECT_NEAR(res.Stor[j], res.Stor[j - 1] + res.Pinf[j] - out, 1e-4) << j;
  }
  // The recession ends at the first step past N below the threshold; that step is written.
  for (long long j = res.N; j <= res.Nb; ++j) EXPECT_GE(res.Qbas[j], threshold) << j;
  EXPECT_LT(res.Qbas[res.Nb + 1], threshold);
  EXPECT_GT(res.Qbas[res.Nb + 1], 0.0f);
  EXPECT_EQ(res.Qbas[res.Nb + 2], 0.0f);
  EXPECT_EQ(res.Qbas[0], res.Qbas[1]);
  EXPECT_EQ(res.Stor[0], 0.0f);
  // With an initial discharge the first step gives it back and the recession ends below it.
  p.qinit = 0.05f;
  SimulationResult q = r.run(b, p, {20.0f, 30.0f, 10.0f});
  EXPECT_NEAR(q.Qbas[1], 0.05f, 1e-7);
  EXPECT_LT(q.Qbas[q.Nb + 1], 0.05f);
  EXPECT_EQ(r.model_stops, 0);
}

TEST(Model, NoBaseFlowWithoutRecession) {
  Basin b{1, 1, {80.0f}, {0.2f}};
  ModelRun r;
  SimulationResult res = r.run(b, params(b, 1800.0f, 1800.0f), {10.0f, 10.0f});
  EXPECT_EQ(res.Nb, res.N);
  EXPECT_EQ(res.total_cycles, res.N);
  for (std::size_t j = 0; j < res.Qbas.size(); ++j) ASSERT_EQ(res.Qbas[j] + res.Stor[j], 0.0f);
  EXPECT_EQ(res.base.maximum, 0.0f);
  EXPECT_EQ(res.base.time_to_peak, 0.0f);
  EXPECT_EQ(res.base.duration, res.direct.duration);
  for (long long i = 0; i <= res.total_cycles; ++i) EXPECT_EQ(res.Qtot[i], res.Qdir[i]);
}

TEST(Model, SkippedCellsAndCounts) {
  // NODATA routing time, CN 0, CN NODATA, a never-routed cell (-10 s), a dry cell, a wet cell.
  const float nd = -9999.0f;
  Basin b{3, 2, {80, 0, nd, 80, 30, 90}, {nd, 0.1f, 0.1f, -0.0027777778f, 0.1f, 0.1f}};
  ModelRun r;
  SimulationResult res = r.run(b, params(b, 1800.0f, 1800.0f), {10.0f});
  EXPECT_EQ(res.valid_cells, 2);
  EXPECT_EQ(res.excess_cells, 1);
  EXPECT_EQ(res.negative_time_cells, 1);
  EXPECT_FLOAT_EQ(res.contributing_area, 50.0f);
  EXPECT_FLOAT_EQ(res.basin_area, 200e-6f);
  ASSERT_EQ(b.max_grid.size(), 6u);
  EXPECT_EQ(b.max_grid[0], nd);
  EXPECT_EQ(b.max_grid[1], nd);
  EXPECT_EQ(b.max_grid[2], nd);
  EXPECT_EQ(b.max_grid[3], nd);
  EXPECT_EQ(b.max_grid[4], 0.0f);
  EXPECT_GT(b.max_grid[5], 0.0f);
  std::vector<std::string> main = r.con.lines(kMainWindow);
  EXPECT_EQ(std::count(main.begin(), main.end(),
                       " --------- cells skipped for a negative routing time:           1"),
            1);
}

TEST(Model, ProgressCounterEveryTenRows) {
  Basin b{1, 25, std::vector<float>(25, 80.0f), std::vector<float>(25, 0.1f)};
  ModelRun r;
  r.run(b, params(b, 1800.0f, 1800.0f), {10.0f});
  std::string screen = r.con.screen(kMainWindow);
  EXPECT_NE(screen.find("\n        20 riga del Grid  \n"), std::string::npos) << screen;
  std::vector<std::string> main = r.con.lines(kMainWindow);
  EXPECT_EQ(main[2], "+        10");
  EXPECT_EQ(main[3], "+        20");
}

TEST(Model, NoRainGivesOneStepOfBaseFlowOnly) {
  Basin b{1, 1, {80.0f}, {0.1f}};
  ModelRun r;
  SimulationResult res = r.run(b, params(b, 1800.0f, 1800.0f), {});
  EXPECT_EQ(res.N, 1);
  EXPECT_EQ(res.Qdir[1], 0.0f);
  EXPECT_EQ(res.rain_total, 0.0f);
  EXPECT_EQ(res.direct.duration, 0.5f);
  for (float v : {res.appearing_cn, res.contributing_area, res.direct.average, res.total.average})
    EXPECT_TRUE(std::isfinite(v));
}

TEST(Model, ARecessionEndingAtItsFirstStepAveragesToZero) {
  // Without rain N = 1; with these values Qbas(1) rounds just below Qinit, so the recession
  // ends at once and Nb = 0.
  Basin b{1, 1, {80.0f}, {0.1f}};
  ModelParams p = params(b, 1800.0f, 1800.0f);
  p.recession = 7.0f;
  p.qinit = 0.1f;
  ModelRun r;
  SimulationResult res = r.run(b, p, {});
  EXPECT_EQ(res.N, 1);
  EXPECT_EQ(res.Nb, 0);
  EXPECT_EQ(res.total_cycles, 1);
  EXPECT_EQ(res.base.average, 0.0f);
  EXPECT_LT(res.Qbas[1], 0.1f);
}

TEST(Model, AttentionStopsCallTheHookAndGiveTheBanner) {
  struct Case { float amc, cn, output_step; const char* line; } cases[] = {
      {2.0f, 150.0f, 1800.0f, " attention !! CN is grater than 100, please decrease AMC\a"},
      {-2.0f, 60.0f, 1800.0f, " attention !! CN is lower than zero, please increase AMC\a"},
      {2.0f, 80.0f, 0.0f, " attention !! please decrease output time step       \a"},
      {2.0f, 80.0f, -1800.0f, " attention !! please decrease output time step       \a"},
  };
  for (const Case& c : cases) {
    Basin b{1, 1, {c.cn}, {0.1f}};
    ModelParams p = params(b, 1800.0f, c.output_step);
    p.amc = c.amc;
    ModelRun r;
    try {
      r.run(b, p, {10.0f});
      ADD_FAILURE() << c.line;
    } catch (const Stop& s) {
      EXPECT_EQ(s.kind, StopKind::Error);
      EXPECT_EQ(s.text, kTovaStopBanner);
      EXPECT_EQ(std::string(kTovaStopBanner).size(), 57u);
    }
    EXPECT_EQ(r.model_stops, 1);
    EXPECT_EQ(r.con.lines(kMainWindow).back(), c.line);
  }
  // A basin without a single valid cell is not one of them: an error stop of its own text,
  // without the hook.
  Basin none{1, 1, {0.0f}, {0.1f}};
  ModelRun r;
  try {
    r.run(none, params(none, 1800.0f, 1800.0f), {10.0f});
    ADD_FAILURE();
  } catch (const Stop& s) {
    EXPECT_EQ(s.text, " -------- No basin cell: every cell lacks a curve number or a routing time");
  }
  EXPECT_EQ(r.model_stops, 0);
}

TEST(Model, SeriesGrowBeyondFiveThousandStepsAndStopAtTheLimit) {
  // 200 hours of travel with 100-second internal steps: the excess arrives at step 7200.
  Basin b{1, 1, {90.0f}, {200.0f}};
  ModelRun r;
  SimulationResult res = r.run(b, params(b, 100.0f, 100.0f), {20.0f});
  EXPECT_GT(res.Qdir[7200], 0.0f);
  EXPECT_EQ(res.Qdir[7199], 0.0f);
  EXPECT_EQ(res.N, 7201);
  EXPECT_GT(res.Qdir.size(), 7202u);
  EXPECT_EQ(res.Pexc[7202], 0.0f);
  // A run that fits keeps series of exactly MAX_TIME_STEPS + 1 values.
  Basin small{1, 1, {90.0f}, {1.0f}};
  EXPECT_EQ(r.run(small, params(small, 100.0f, 100.0f), {20.0f}).Qdir.size(), 5001u);

  // A routing time that would need more than the series limit: a clear stop naming it.
  Basin far{1, 1, {90.0f}, {1.0e7f}};
  ModelRun f;
  try {
    f.run(far, params(far, 100.0f, 100.0f), {20.0f});
    ADD_FAILURE();
  } catch (const Stop& s) {
    EXPECT_NE(s.text.find("10000000.00 hours (row 1, column 1) needs 360000002. internal steps; "
                          "the limit of a series is 2000000"),
              std::string::npos)
        << s.text;
  }
  EXPECT_EQ(f.model_stops, 0);
  // So does an output step too small for the run.
  Basin one{1, 1, {90.0f}, {10.0f}};
  try {
    f.run(one, params(one, 1800.0f, 0.001f), {20.0f});
    FAIL();
  } catch (const Stop& s) {
    EXPECT_NE(s.text.find("limit of a series"), std::string::npos) << s.text;
  }
}

// Steps whose counts no series holds stop the run before they are turned into indexes (each
// once a float-to-integer conversion out of range): an output step of 1e30 minutes, an input
// step of 1e-30 minutes, an internal step of 1e-19 seconds.
TEST(Model, StepCountsBeyondTheSeriesStopBeforeTheyBecomeIndexes) {
  struct Case { float input_step, output_step, cellsize, rt; std::vector<float> rain; const char* text; } cases[] = {
      {1800.0f, 6e31f, 10.0f, 0.1f, {20.0f, 5.0f},
       "The run needs 3.333333E+28 steps for the rain within one output step"},
      {6e-29f, 1800.0f, 10.0f, 0.1f, {20.0f, 5.0f}, "The run needs 3E+31 steps for the rain within one output step"},
      {1800.0f, 1800.0f, 1e-20f, 0.0f, {},
       "The run needs 1.8E+22 steps for the direct hydrograph at the internal computing step"},
  };
  for (const Case& c : cases) {
    Basin b{1, 1, {90.0f}, {c.rt}};
    ModelRun r;
    try {
      r.run(b, params(b, c.input_step, c.output_step, c.cellsize), c.rain);
      ADD_FAILURE() << c.text;
    } catch (const Stop& s) {
      EXPECT_NE(s.text.find(c.text), std::string::npos) << s.text;
      EXPECT_NE(s.text.find("; the limit of a series is 2000000 steps"), std::string::npos) << s.text;
    }
    EXPECT_EQ(r.model_stops, 0);
  }
}

class PrecipitationFile : public ::testing::Test {
 protected:
  void write(const std::string& text) { hs::testing::write_text(path, text); }
  hs::testing::TempDir tmp;
  std::string path = tmp.path("rain.pre");
};

TEST_F(PrecipitationFile, ReadsColumnsSixteenToTwentyFive) {
  write("     12.00 -  1  anything\r\nyr m d\r\n20260102 003000      5.71\r\n\r\nshort\n123456789012345   1.5E+01xx\n");
  EXPECT_EQ(read_precipitation_file(path), (std::vector<float>{5.71f, 0.0f, 0.0f, 15.0f}));
  write("head\nhead\n");
  EXPECT_TRUE(read_precipitation_file(path).empty());
}

// The file of a storm of 1000 hours and more, whose hours show asterisks, reads back whole as
// a rain series: only columns 16 to 25 are read.
TEST_F(PrecipitationFile, AStormOfAThousandHoursReadsBackWhole) {
  std::string text;
  for (const std::string& l : precipitation_file_lines(make_storm({1000.0f, 40.0f, 0.3f, 1000, 30.0f}), 30.0f,
                                                       {2026, 1, 2}))
    text += l + "\n";
  ASSERT_NE(text.find("\n20260102***0000      0.16\n"), std::string::npos);
  write(text);
  EXPECT_EQ(read_precipitation_file(path), std::vector<float>(2000, 0.16f));
}

TEST_F(PrecipitationFile, BadRecordsAndShortHeadingsStopWithTheRainfallText) {
  using namespace std::string_literals;
  // A NUL is no blank: a rainfall value that holds one is no number.
  for (const std::string& text : {"head\nhead\n20260102 003000   letters\n"s, "only one heading\n"s,
                                  "head\nhead\n20260102 003000      5.71\n20260102 010000      1.0\0\n"s}) {
    write(text);
    try {
      read_precipitation_file(path);
      ADD_FAILURE() << text;
    } catch (const Stop& s) {
      EXPECT_EQ(s.text, kErrorRainfallFile);
      EXPECT_EQ(s.text.size(), 59u);
    }
  }
}

TEST_F(PrecipitationFile, ALineLongerThanAnyTextLineIsAReadErrorAndAnEndlessOneStops) {
  // A record padded to the longest line a reader takes still reads; one column more is no record.
  write("head\nhead\n20260102 003000      5.71" + std::string(kMaxLineLength - 25, ' ') + "\n" +
        "20260102 010000      1.00" + std::string(kMaxLineLength - 24, ' ') + "\n");
  auto failure = [](const std::string& file) {
    return hs::testing::run_time_error_text([&] { read_precipitation_file(file); });
  };
  EXPECT_NE(failure(path).find("precipitation file '" + path + "', line 4: the line is longer than"), std::string::npos);

  // A device or a FIFO that never ends its line.
  hs::testing::FifoFeeder feeder(tmp.path("endless.pre"), "head\nhead\n20260102 003000      5.71",
                                 std::string(4096, ' '));
  EXPECT_NE(failure(feeder.path()).find("endless.pre', line 3: the line is longer than"), std::string::npos);
  EXPECT_FALSE(feeder.reached_cap());
}

}  // namespace
}  // namespace hs::tova
