/*
 * Checks the text tova writes for a run: the SimulationFile records, the SimulationLog lines and
 * the check that names the first SimulationFile value its F10.3 columns cannot hold. Each test
 * builds a SimulationResult with result_of, sets only the values it looks at and compares whole
 * lines or their prefixes. The SimulationFile's data columns must stop the run when a value does
 * not fit. Values in the SimulationLog that do not fit only show as asterisks, and so do the
 * record hours.
 */
#include "simulation/tova/outputs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/fields.hpp"

namespace hs::tova {
namespace {

// Every series is filled with 5001 zeros (indexes 0..5000), and N and total_cycles are both set to
// cycles, so each output step up to 5000 can be read.
SimulationResult result_of(long long cycles) {
  SimulationResult r;
  for (auto* s : {&r.Qdir, &r.Qbas, &r.Qtot, &r.Ptot, &r.Pexc, &r.Pinf, &r.Stor}) s->assign(5001, 0.0f);
  r.N = r.total_cycles = cycles;
  return r;
}

TEST(SimulationFile, HeadingsAndRecordLayout) {
  SimulationResult r = result_of(3);
  // These assignments shrink Qdir and Qbas to four values. The resize calls further down give them
  // back the full index range the other series have.
  r.Qdir = {0.0f, 1.25f, 2.5f, 0.5f};
  r.Qbas = {0.3f, 0.3f, 0.29f, 0.281f};
  for (int i = 0; i < 4; ++i) r.Qtot[i] = r.Qdir[i] + r.Qbas[i];
  r.Ptot[1] = 12.345f;
  r.Pexc[1] = 1.0005f;
  r.Stor[0] = 1234567.0f;  // too wide for F10.3
  r.Qdir.resize(5001);
  r.Qbas.resize(5001);
  // An output step of 1800 s is half an hour, so steps 0..3 are written at 00:00, 00:30, 01:00 and
  // 01:30. That gives two heading lines and four records.
  std::vector<std::string> lines = simulation_file_lines(r, 1800.0f, {2026, 1, 2});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "TOVA - Tovamodel ----------------------------------------------------------");
  EXPECT_EQ(lines[0].size(), 75u);
  EXPECT_EQ(lines[1], "yr  m d  h m s       Qtot      Qdir      Qbas      Ptot      Pexc      Stor");
  EXPECT_EQ(lines[2], "20260102 000000     0.300     0.000     0.300     0.000     0.000**********");
  EXPECT_EQ(lines[3], "20260102 003000     1.550     1.250     0.300    12.345     1.000     0.000");
  EXPECT_EQ(lines[4], "20260102 010000     2.790     2.500     0.290     0.000     0.000     0.000");
  EXPECT_EQ(lines[5], "20260102 013000     0.781     0.500     0.281     0.000     0.000     0.000");
}

// The record time is step × output_step seconds. For example, 50 × 1800 = 90000 s = 25 h, 11 × 331
// = 3641 s = 1 h 0 min 41 s, and 2000 × 1800 s = 1000 h, which is too wide for I3.2.
TEST(SimulationFile, HoursAreNotWrappedAndOverflowToAsterisks) {
  struct Case { long long step; float output_step; const char* time; } cases[] = {
      {50, 1800.0f, " 250000"},      // 25 hours
      {1, 90.0f, " 000130"},         // seconds are kept
      {11, 331.0f, " 010041"},       // 3641 s
      {2000, 1800.0f, "***0000"},    // 1000 hours
  };
  for (const Case& c : cases) {
    SimulationResult r = result_of(c.step);
    std::vector<std::string> lines = simulation_file_lines(r, c.output_step, {2026, 12, 31});
    EXPECT_EQ(lines.back().substr(0, 15), std::string("20261231") + c.time) << c.step;
  }
}

TEST(SimulationLog, LineLayout) {
  SimulationResult r = result_of(19);
  // The log shows this parameter multiplied by 1e6, so 15e-6 is written as 15.000.
  r.k = 15e-6f;
  r.appearing_cn = 85.5514f;
  r.contributing_area = 100.0f;
  r.direct = {27.906f, 0.0f, 0.0221f, 0.008f, 2.6667f, 6.3333f, 19};
  r.base = {26.994f, 0.3f, 0.3f, 0.272f, 0.3333f, 6.0f, 18};
  r.total = {55.55f, 0.3f, 0.3f, 0.281f, 0.0f, 6.3333f, 19};
  // A 70-character routing grid name: the log keeps only its first 54 characters. The 6-character
  // CN name is padded with 48 blanks to the same width.
  std::string long_name(70, 'x');
  std::vector<std::string> log = simulation_log_lines(r, "cn.grd", long_name, 2.5f);
  std::vector<std::string> expected{
      " ************************************************************ Simulation    Log",
      " CN file                      _cn.grd" + std::string(48, ' '),
      " Routing time   Grid          _" + std::string(54, 'x'),
      " Base flow      parameter     _    15.000",
      " Antec.Moisture Condition     _     2.500",
      " Appearing CN                 _    85.551",
      " Contributing area         (%)_   100.000",
      " ------------------------------------------------------------",
      " SIMULATED FLOW                    Direct      Base     Total",
      " ------------------------------------------------------------",
      " Rainfall                 (mm)_    27.906    26.994    55.550",
      " Initial discharge      (m3/s)_     0.000     0.300     0.300",
      " Maximum discharge      (m3/s)_     0.022     0.300     0.300",
      " Average discharge      (m3/s)_     0.008     0.272     0.281",
      " Time to peak             (hr)_     2.667     0.333     0.000",
      " Duration                 (hr)_     6.333     6.000     6.333",
      " Number of cycles             _    19        18        19    ",
  };
  EXPECT_EQ(log, expected);
}

// The first value of the SimulationFile's six data columns that F10.3 cannot hold as a number
// is named (tova-plot reads those columns back); the bound the text names is the largest
// value that passes. The SimulationLog is only shown: a value too wide for its field there,
// Infinity or NaN included, names nothing and the run goes on, writing it as the field does.
TEST(SimulationOutputs, OnlyTheSimulationFilesDataColumnsMustHoldTheirValues) {
  // The 2000 cycles make index 2000 the last output step. Every value here sits at the edge of its
  // field (999999 is the largest count I6 holds), so none of them may stop the run.
  auto fitting = [] {
    SimulationResult r = result_of(2000);
    r.Qbas[2000] = 999999.9375f;  // the largest 32-bit real F10.3 writes: 999999.938
    r.Stor[0] = -99999.9921875f;  // the lowest: -99999.992
    r.base.cycles = 999999;
    return r;
  };
  EXPECT_EQ(unwritable_value(fitting()), "");
  // The nearest 32-bit reals just outside the two bounds. The expected texts show them through
  // free_form.
  const float above = std::nextafter(999999.9375f, 2e6f), below = std::nextafter(-99999.9921875f, -2e6f);
  struct Case { const char* name; void (*damage)(SimulationResult&); std::string text; } cases[] = {
      {"Stor of 1234567", [](SimulationResult& r) { r.Stor[12] = 1234567.0f; },
       "The Stor of output step 12 is 1234567., beyond the F10.3 field of the simulation file"
       " (from -99999.992 to 999999.938)"},
      {"Qdir of -1e5", [](SimulationResult& r) { r.Qdir[3] = -100000.0f; }, "The Qdir of output step 3 is -1E+05"},
      {"Pexc NaN", [](SimulationResult& r) { r.Pexc[2000] = std::nanf(""); },
       "The Pexc of output step 2000 is out of the 32-bit reals"},
      {"just above the highest", [](SimulationResult& r) { r.Qtot[7] = std::nextafter(999999.9375f, 2e6f); },
       "The Qtot of output step 7 is " + free_form(above)},
      {"just below the lowest", [](SimulationResult& r) { r.Ptot[8] = std::nextafter(-99999.9921875f, -2e6f); },
       "The Ptot of output step 8 is " + free_form(below)},
      // Log values too wide for their fields: asterisks, no stop.
      {"total duration of 1.6e9 hours", [](SimulationResult& r) { r.total.duration = 1.6e9f; }, ""},
      {"Appearing CN of Infinity",
       [](SimulationResult& r) { r.appearing_cn = std::numeric_limits<float>::infinity(); }, ""},
      {"a million base cycles", [](SimulationResult& r) { r.base.cycles = 1000000; }, ""},
      {"base flow parameter of 1e6", [](SimulationResult& r) { r.k = 1.0f; }, ""},
  };
  // Each case damages a fresh fitting result. An empty text means no value may be named. Any other
  // text only has to appear somewhere in the description.
  for (const Case& c : cases) {
    SimulationResult r = fitting();
    c.damage(r);
    const std::string found = unwritable_value(r);
    if (c.text.empty()) EXPECT_EQ(found, "") << c.name;
    else EXPECT_NE(found.find(c.text), std::string::npos) << c.name << ": " << found;
  }
}

// Log values beyond their fields are written as the fields write them.
TEST(SimulationLog, ValuesBeyondTheirFieldsShowAsterisks) {
  SimulationResult r = result_of(3);
  // With k = 1 the log value is 1e6, too wide for F10.3. An antecedent condition of 105 still
  // fits.
  r.k = 1.0f;  // a recession parameter of 1e6
  r.total.duration = 1.6e9f;
  r.base.cycles = 1000000;
  const std::vector<std::string> log = simulation_log_lines(r, "cn.grd", "rt.grd", 105.0f);
  EXPECT_EQ(log[3], " Base flow      parameter     _**********");
  EXPECT_EQ(log[4], " Antec.Moisture Condition     _   105.000");
  // Only the total duration overflows here; the direct and base durations stay 0.
  EXPECT_EQ(log[15], " Duration                 (hr)_     0.000     0.000**********");
  // A million base cycles is one digit too many for I6.
  EXPECT_EQ(log[16], " Number of cycles             _     0    ******         0    ");
}

}  // namespace
}  // namespace hs::tova
