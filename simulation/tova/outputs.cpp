/*
 * Turns a finished SimulationResult into text. simulation_file_lines writes the simulation file:
 * two headings, then one row for each output step from 0 to total_cycles, each with a clock time
 * split from step × output_step and six F10.3 series values. unwritable_value goes through the
 * same rows and series and names the first value F10.3 cannot show; it returns an empty string
 * when every value fits. simulation_log_lines lays out the log table from the result's three
 * FlowStats and from the names and AMC that the caller passes in.
 */
#include "simulation/tova/outputs.hpp"

#include <cmath>

#include "framework/fields.hpp"
#include "framework/limits.hpp"

namespace hs::tova {

std::vector<std::string> simulation_file_lines(const SimulationResult& r, float output_step, Console::Date date) {
  std::vector<std::string> lines;
  // Two headings plus total_cycles + 1 rows (steps 0 to total_cycles), with one line to spare.
  lines.reserve(static_cast<std::size_t>(r.total_cycles) + 3);
  lines.push_back("TOVA - Tovamodel " + std::string(58, '-'));
  lines.push_back(kSimulationHeading);
  for (long long i = 0; i <= r.total_cycles; ++i) {
    // The time is rounded to a 32-bit real before it is split; for example step 3 at 1800 s gives
    // 5400 s, which shows as 01 30 00.
    float t = static_cast<float>(double(i) * output_step);
    // From 1000 hours on the hours show as asterisks; beyond a billion hours (no run the
    // model's limits allow) the fields are not computed from a time no integer holds.
    long long h = 1000, m = 0, s = 0;
    if (std::fabs(double(t)) < 3.6e12) {
      h = static_cast<long long>(std::trunc(double(t) / 3600.0));
      m = static_cast<long long>(std::trunc((double(t) - 3600.0 * double(h)) / 60.0));
      s = static_cast<long long>(std::trunc(double(t) - 3600.0 * double(h) - 60.0 * double(m)));
    }
    // The date fields come from the caller; only the time of day changes from row to row.
    lines.push_back(format("(I4,2(I2.2),I3.2,2I2.2,6F10.3)", {date.year, date.month, date.day, h, m, s, r.Qtot[i],
                                                               r.Qdir[i], r.Qbas[i], r.Ptot[i], r.Pexc[i], r.Stor[i]}));
  }
  return lines;
}

// Returns the first value that does not fit, or an empty string when all of them fit.
std::string unwritable_value(const SimulationResult& r) {
  const std::pair<const char*, const std::vector<float>*> series[] = {{"Qtot", &r.Qtot}, {"Qdir", &r.Qdir},
                                                                      {"Qbas", &r.Qbas}, {"Ptot", &r.Ptot},
                                                                      {"Pexc", &r.Pexc}, {"Stor", &r.Stor}};
  // Rows are taken in order and, within a row, the series in the listed order, so the report names
  // the earliest step; at a single step, Qtot is reported before Qdir.
  for (long long i = 0; i <= r.total_cycles; ++i)
    for (const auto& [name, v] : series)
      if (const float value = (*v)[static_cast<std::size_t>(i)]; !fits_f(value, 10, 3))
        // A value that left the 32-bit reals (a storage overflowing over a tiny basin, and the
        // differences taken from it) is said so: a stop text shows no Infinity or NaN.
        return std::string("The ") + name + " of output step " + std::to_string(i) + " is " +
               value_text(value) +
               ", beyond the F10.3 field of the simulation file (" + field_range(10, 3) + ")";
  return {};
}

// Only the two grid names and the AMC come from outside the result; the base flow parameter is
// shown as k × 1e6, which turns the stored k back into the recession value it was derived from.
std::vector<std::string> simulation_log_lines(const SimulationResult& r, const std::string& cn_name,
                                              const std::string& rt_name, float amc) {
  const FlowStats& d = r.direct;
  const FlowStats& b = r.base;
  const FlowStats& t = r.total;
  return {
      format("(1X,60('*'),' Simulation    Log')", {}),
      format("(' CN file                      _',A54)", {cn_name}),
      format("(' Routing time   Grid          _',A54)", {rt_name}),
      format("(' Base flow      parameter     _',F10.3)", {double(r.k) * 1.0e6}),
      format("(' Antec.Moisture Condition     _',F10.3)", {amc}),
      format("(' Appearing CN                 _',F10.3)", {r.appearing_cn}),
      format("(' Contributing area         (%)_',F10.3)", {r.contributing_area}),
      format("(1X,60('-'))", {}),
      " SIMULATED FLOW                    Direct      Base     Total",
      format("(1X,60('-'))", {}),
      format("(' Rainfall                 (mm)_',3(F10.3))", {d.rainfall, b.rainfall, t.rainfall}),
      format("(' Initial discharge      (m3/s)_',3(F10.3))", {d.initial, b.initial, t.initial}),
      format("(' Maximum discharge      (m3/s)_',3(F10.3))", {d.maximum, b.maximum, t.maximum}),
      format("(' Average discharge      (m3/s)_',3(F10.3))", {d.average, b.average, t.average}),
      format("(' Time to peak             (hr)_',3(F10.3))", {d.time_to_peak, b.time_to_peak, t.time_to_peak}),
      format("(' Duration                 (hr)_',3(F10.3))", {d.duration, b.duration, t.duration}),
      format("(' Number of cycles             _',3(I6,4X))", {d.cycles, b.cycles, t.cycles}),
  };
}

}  // namespace hs::tova
