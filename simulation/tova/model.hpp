// The distributed rainfall-runoff model of tova.
//
// Cell by cell: the curve number is corrected for the antecedent moisture (AMC), the
// cumulative rain at the internal steps gives the cell's cumulative excess
// E = (P - Ia)^2 / (P - Ia + S), whose increments arrive at the outlet after the cell's
// routing time (a pure translation by NINT(RT * 3600 / internal_step) internal steps). The
// basin's direct hydrograph is resampled to the output step and a linear reservoir fed by
// the infiltrated rain adds the base flow.
//
// Subtle rules kept on purpose:
//  - every series element and named scalar is a 32-bit real; arithmetic between two stores
//    is done in double; INT truncates, NINT rounds halves away from zero;
//  - the internal step is cellsize / 0.1f seconds (100 s for 10 m cells);
//  - the excess of internal step 1 lands at Qint(lag), so a cell with routing time 0
//    delivers at time 0;
//  - running maxima start low and take only a strictly larger value (first peak wins);
//  - after the last rainy output step, the excess of the next step is moved into it;
//  - the base-flow recession ends at the first step j >= N whose discharge falls below
//    Qinit or 0.002 m3/s per km2; that step is written but not counted in Nb.
// The grids are read one row at a time: memory depends on the length of the run, never on
// the size of the grid.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "framework/console.hpp"
#include "simulation/tova/series.hpp"

namespace hs::tova {

// The stop text of tova's model stops.
inline constexpr const char* kTovaStopBanner = " ----------------------------------------------------- wq";
inline constexpr const char* kErrorRainfallFile = " -------- Error reading the rainfall input file -----------";

// 32-bit constants of the model.
inline constexpr float INITIAL_ABSTRACTION_RATIO = 0.1f;
inline constexpr float BASE_FLOW_STOP_RATE = 0.002f;  // m3/s per km2

struct ModelParams {
  std::int64_t ncols = 0, nrows = 0;
  float cellsize = 0.0f;       // metres
  float nodata = -9999.0f;
  float amc = 2.0f;
  float qinit = 0.0f;          // m3/s
  float recession = 0.0f;      // 10^-6 per second
  float input_step = 0.0f;     // seconds
  float output_step = 0.0f;    // seconds
};

// Where the model's grid rows come from and go to. read_row fills one row of the
// CurveNumberGrid and of the RoutingTimeGrid, north first; write_max_row, when set,
// receives each MaxDischargeGrid row.
struct ModelGrids {
  std::function<void(std::span<float> cn, std::span<float> rt)> read_row;
  std::function<void(std::span<const float> row)> write_max_row;
};

// One column of the SimulationLog table.
struct FlowStats {
  float rainfall = 0.0f;      // mm
  float initial = 0.0f;       // m3/s
  float maximum = 0.0f;
  float average = 0.0f;
  float time_to_peak = 0.0f;  // hours
  float duration = 0.0f;      // hours
  long long cycles = 0;
};

struct SimulationResult {
  // Output series, indexes 0..size-1 (at least 0..MAX_TIME_STEPS).
  std::vector<float> Qdir, Qbas, Qtot, Ptot, Pexc, Pinf, Stor;
  long long N = 0, Nb = 0, total_cycles = 0;
  long long valid_cells = 0, excess_cells = 0;
  long long negative_time_cells = 0;  // cells skipped for a routing time below zero
  float internal_step = 0.0f;         // seconds
  float k = 0.0f;                     // recession coefficient in 1/s, as the model used it
  float basin_area = 0.0f;            // km2
  float rain_total = 0.0f;            // mm
  FlowStats direct, base, total;
  float appearing_cn = 0.0f;
  float contributing_area = 0.0f;     // %
};

// Curve number for the antecedent moisture condition: X CN / (Y CN + 10).
struct AmcCorrection {
  float X = 0.0f, Y = 0.0f;
};
AmcCorrection amc_correction(float amc);
float corrected_curve_number(const AmcCorrection& c, float cn);

// internal_step = cellsize / 0.1f seconds.
float internal_step_of(float cellsize);
// The area of a cell, cellsize squared (m2), and that of a basin of `cells` such cells (km2),
// as the model computes them.
float cell_area_of(float cellsize);
float basin_area_of(float cellsize, long long cells);

// The rain of the input steps at the internal steps: Pint(0..nint), cumulative, mm.
// rain holds one depth per input step.
std::vector<float> rain_at_internal_steps(std::span<const float> rain, float input_step, float internal_step);

// The cumulative excess of one cell at the internal steps (Ecell(0..nint)) and its count of
// wet steps.
struct CellExcess {
  std::vector<float> cumulative;
  long long wet_steps = 0;
};
CellExcess cell_excess(std::span<const float> Pint, float cn_corrected);

// Reads a PrecipitationFile: two heading lines, then the depth of each input step in
// columns 16-25 (F10.0). A record that does not read, or a file that ends within its
// headings, stops the run with kErrorRainfallFile.
std::vector<float> read_precipitation_file(const std::string& path);

// Runs the model. Progress and the model's "attention" lines go to the MainTextWindow of
// con. The three model stops (a corrected curve number below 0 or above 100, an output step
// that gives no step) first call before_model_stop with their "attention" line (tova deletes
// its SimulationFile there and logs the line), then end the run with kTovaStopBanner. Every
// other refusal (no basin cell, a run beyond the series limit, a value the computation cannot
// hold) is an error stop of its own text. rain() is called after the internal-step line, so
// that a rainfall file error comes where it always did.
SimulationResult run_model(Console& con, const ModelParams& params, const std::function<std::vector<float>()>& rain,
                           const ModelGrids& grids, const std::function<void(const std::string& line)>& before_model_stop);

}  // namespace hs::tova
