// What tova writes about a simulation: the SimulationFile (the series of the run, read back
// by tova-plot) and the SimulationLog (the summary of the direct, base and total flow).
#pragma once

#include <string>
#include <vector>

#include "framework/console.hpp"
#include "simulation/tova/model.hpp"

namespace hs::tova {

inline constexpr const char* kSimulationHeading =
    "yr  m d  h m s       Qtot      Qdir      Qbas      Ptot      Pexc      Stor";

// The SimulationFile: two heading lines, then one record per output step 0..total_cycles,
// each with the run date and the time since the start (hours not wrapped at 24).
std::vector<std::string> simulation_file_lines(const SimulationResult& r, float output_step, Console::Date date);

// The SimulationLog, each line with its carriage-control blank. cn_name and rt_name are the
// grid names as the run holds them (the log shows their first 54 characters).
std::vector<std::string> simulation_log_lines(const SimulationResult& r, const std::string& cn_name,
                                              const std::string& rt_name, float amc);

// The first value of the SimulationFile's six data columns that its F10.3 field cannot hold
// as a number (it would be written as asterisks, NaN or Infinity, which tova-plot cannot read
// back), described for a stop text (a value out of the 32-bit reals said so, never shown);
// empty when every value can be written. The SimulationLog is only shown: a value too wide for
// its field there is written as asterisks. The hours of the records are not values either:
// from 1000 hours on they show as asterisks, as their I3.2 field does.
std::string unwritable_value(const SimulationResult& r);

}  // namespace hs::tova
