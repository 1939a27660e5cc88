#include "simulation/tova/outputs.hpp"

#include <gtest/gtest.h>

namespace hs::tova {
namespace {

SimulationResult result_of(long long cycles) {
  SimulationResult r;
  for (auto* s : {&r.Qdir, &r.Qbas, &r.Qtot, &r.Ptot, &r.Pexc, &r.Pinf, &r.Stor}) s->assign(5001, 0.0f);
  r.N = r.total_cycles = cycles;
  return r;
}

TEST(SimulationFile, HeadingsAndRecordLayout) {
  SimulationResult r = result_of(3);
  r.Qdir = {0.0f, 1.25f, 2.5f, 0.5f};
  r.Qbas = {0.3f, 0.3f, 0.29f, 0.281f};
  for (int i = 0; i < 4; ++i) r.Qtot[i] = r.Qdir[i] + r.Qbas[i];
  r.Ptot[1] = 12.345f;
  r.Pexc[1] = 1.0005f;
  r.Stor[0] = 1234567.0f;  // too wide for F10.3
  r.Qdir.resize(5001);
  r.Qbas.resize(5001);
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
  r.k = 15e-6f;
  r.appearing_cn = 85.5514f;
  r.contributing_area = 100.0f;
  r.direct = {27.906f, 0.0f, 0.0221f, 0.008f, 2.6667f, 6.3333f, 19};
  r.base = {26.994f, 0.3f, 0.3f, 0.272f, 0.3333f, 6.0f, 18};
  r.total = {55.55f, 0.3f, 0.3f, 0.281f, 0.0f, 6.3333f, 19};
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

}  // namespace
}  // namespace hs::tova
