// tova against a second, literal transcription of its model (model_test_reference.hpp):
// on many random small basins, rain series and parameters, both must write the same
// SimulationFile, SimulationLog and MaxDischargeGrid byte for byte, and stop with the same
// "attention" line where the model stops; where a value of the simulation file's columns would
// show asterisks, the program refuses the run instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/model_test_reference.hpp"
#include "simulation/tova/tova_program.hpp"

namespace hs::tova {
namespace {

// Numbers as a command file holds them, and the 32-bit value it reads.
struct Number {
  std::string text;
  float value() const { return std::strtof(text.c_str(), nullptr); }
};

struct RandomRun {
  literal::Case c;
  Number amc, qinit, recession, input, output;
};

std::string decimals(double v, int d) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", d, v);
  return text;
}

RandomRun random_run(std::mt19937& rng) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  RandomRun r;
  literal::Case& c = r.c;
  c.ncols = 1 + pick(5);
  c.nrows = 1 + pick(5);
  const float cellsizes[] = {10.0f, 20.0f, 25.0f, 30.0f, 50.0f, 90.0f};
  c.cellsize = cellsizes[pick(6)];
  const bool above_hundred = pick(30) == 0;  // a curve number above 100: the model's stop
  for (int i = 0; i < c.ncols * c.nrows; ++i) {
    const int kind = i == 0 ? 9 : pick(10);
    if (kind == 0) c.cn.push_back(0.0f);
    else if (kind == 1) c.cn.push_back(c.nodata);
    else if (kind == 2) c.cn.push_back(std::strtof(decimals(real(30, 100), 2).c_str(), nullptr));
    else c.cn.push_back(float(30 + pick(71)));
    c.rt.push_back(i > 0 && pick(20) == 0 ? c.nodata : std::strtof(decimals(real(0, 4), 3).c_str(), nullptr));
  }
  if (above_hundred) c.cn[pick(int(c.cn.size()))] = 120.0f;
  const int records = pick(13);
  for (int i = 0; i < records; ++i) {
    if (pick(20) == 0) {
      c.rain_records.push_back("");  // a blank record reads 0
      continue;
    }
    const std::string depth = pick(5) == 0 ? "0.00" : decimals(real(0, 25), 2);
    c.rain_records.push_back("20260102 003000" + pad("", 10 - depth.size()) + depth);
  }
  r.amc.text = pick(10) == 0 ? "2" : pick(30) == 0 ? "-2" : decimals(real(0.5, 3.5), 2);
  r.qinit.text = pick(5) < 2 ? "0" : decimals(real(0, 2), 2);
  r.recession.text = pick(5) < 2 ? "0" : decimals(real(1, 40), 2);
  const char* inputs[] = {"5", "10", "15", "30", "60"};
  const char* outputs[] = {"5", "10", "15", "20", "30", "45", "60", "90"};
  r.input.text = inputs[pick(5)];
  r.output.text = pick(50) == 0 ? "0" : outputs[pick(8)];
  c.amc = r.amc.value();
  c.qinit = r.qinit.value();
  c.recession = r.recession.value();
  c.input_minutes = r.input.value();
  c.output_minutes = r.output.value();
  return r;
}

// What the program writes for the run, in batch from its command file.
struct ProgramRun {
  int status = 0;
  std::string last_main_line, stop_text, simulation, log;
  std::vector<float> max_discharge;
};

ProgramRun run_program(const hs::testing::TempDir& tmp, const RandomRun& r) {
  const literal::Case& c = r.c;
  GridHeader h;
  h.ncols = c.ncols;
  h.nrows = c.nrows;
  h.cellsize = c.cellsize;
  h.nodata_value = c.nodata;
  write_grid_header(tmp.path("b.hdr"), h);
  write_grid(tmp.path("cn.grd"), c.cn);
  write_grid(tmp.path("rt.grd"), c.rt);
  std::string pre = "head\nhead\n";
  for (const std::string& l : c.rain_records) pre += l + "\n";
  hs::testing::write_text(tmp.path("rain.pre"), pre);
  auto line = [](const std::string& label, const std::string& value) { return pad(label, 29) + ":" + value + "\n"; };
  hs::testing::write_text(
      tmp.path("run.tvo"),
      line("Header", tmp.path("b.hdr")) + line("Routing", tmp.path("rt.grd")) + line("Curve", tmp.path("cn.grd")) +
          line("Precipitation", tmp.path("rain.pre")) + line("Simulation", tmp.path("out.sim")) +
          line("Max", tmp.path("qmax.grd")) + line("AMC", r.amc.text) + line("Qinit", r.qinit.text) +
          line("Recession", r.recession.text) + line("Duration", "6") + line("a", "40") + line("n", "0.3") +
          line("Shape", "1") + line("Input", r.input.text) + line("Output", r.output.text));
  for (const char* f : {"out.sim", "out.log", "qmax.grd"}) std::remove(tmp.path(f).c_str());
  ScriptedConsole con({tmp.path("run.tvo")});
  TovaRun run;
  ProgramRun p;
  p.status = run_shell(make_tova_program(run), con);
  const std::vector<std::string> main = con.lines(kMainWindow);
  if (!main.empty()) p.last_main_line = main.back();
  if (con.stopped) p.stop_text = con.stopped->text;
  p.simulation = hs::testing::read_text(tmp.path("out.sim"));
  p.log = hs::testing::read_text(tmp.path("out.log"));
  p.max_discharge = hs::testing::read_floats(tmp.path("qmax.grd"));
  return p;
}

TEST(TovaLiteralTranscription, TheProgramWritesWhatTheLiteralModelWrites) {
  std::mt19937 rng(20260102);
  const hs::testing::TempDir tmp;
  int normal = 0, stopped = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    RandomRun r = random_run(rng);
    r.c.cn_name = tmp.path("cn.grd");
    r.c.rt_name = tmp.path("rt.grd");
    const literal::Result expected = literal::run(r.c);
    const ProgramRun got = run_program(tmp, r);
    const std::string which = "case " + std::to_string(i);
    if (!expected.attention.empty()) {
      ++stopped;
      EXPECT_EQ(got.status, 1) << which;
      EXPECT_EQ(got.last_main_line, expected.attention) << which;
      continue;
    }
    // A value the simulation file's columns cannot hold: the literal model writes its asterisks,
    // the program refuses the run before writing (tova-plot could not read them back).
    if (expected.simulation.find('*') != std::string::npos) {
      ++refused;
      EXPECT_EQ(got.status, 1) << which;
      EXPECT_NE(got.stop_text.find("beyond the F10.3 field of the simulation file"), std::string::npos)
          << which << ": " << got.stop_text;
      continue;
    }
    ++normal;
    ASSERT_EQ(got.status, 0) << which << ": " << got.stop_text;
    EXPECT_EQ(got.simulation, expected.simulation) << which;
    EXPECT_EQ(got.log, expected.log) << which;
    ASSERT_EQ(got.max_discharge.size(), expected.max_discharge.size()) << which;
    EXPECT_EQ(std::memcmp(got.max_discharge.data(), expected.max_discharge.data(), 4 * got.max_discharge.size()), 0)
        << which;
  }
  // Every kind of run is met.
  EXPECT_GT(normal, 300);
  EXPECT_GT(stopped, 10);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace hs::tova
