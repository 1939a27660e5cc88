// tova: distributed rainfall-runoff simulation of a basin from a CurveNumberGrid, a
// RoutingTimeGrid and a recorded (PrecipitationFile) or synthetic storm. Writes the
// SimulationFile, the TovaLogFile, optionally the MaxDischargeGrid and, for a synthetic
// storm, its PrecipitationFile; shows the "Simulation results" window and the hydrograph plot.
#pragma once

#include <string>

#include "framework/run_shell.hpp"
#include "simulation/tova/model.hpp"

namespace hs::tova {

inline constexpr int kResultsWindow = 30;  // SimulationResultsWindow "Simulation results"

extern const DialogTemplate kTovaDialog;

// Dialog controls that the parameter table does not handle.
enum TovaControl {
  kFileModeButton = 1041,
  kSyntheticModeButton = 1042,
  kShapeLabel = 1022,
  kRadioConstant = 1018,
  kRadioWallingford = 1020,
  kRadioTriangular = 1019,
  kRadioBlocks = 1021,
  kRadioInstantaneous = 1034,
  kPrecipitationBrowse = 1012,
  kPrecipitationEdit = 1013,
};

struct TovaRun {
  std::string header, routing, curve, precipitation, simulation = "simulation.sim", max_discharge;
  float amc = 0, qinit = 0, recession = 0, duration = 0, a = 0, n = 0, input_step = 0, output_step = 0;
  int shape = 1;
  bool file_mode = false;  // PrecipitationMode: a recorded rain series (true) or a synthetic storm
  bool max_flag = false;   // the MaxDischargeGrid is written

  // Derived at the file opening.
  std::string log_name, storm_file;
  SimulationResult result;
  bool simulated = false;
};

// The TovaLogFile and the synthetic storm's PrecipitationFile are named from the
// SimulationFile: the text before the first '.' of the name's last path component, or the
// whole name when that component has none or begins with one, followed by the suffix.
std::string stem_name(const std::string& simulation, const std::string& suffix);

Program make_tova_program(TovaRun& run);

}  // namespace hs::tova
