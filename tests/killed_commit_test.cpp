// A run killed outright at any step of its commit, and the README's way back followed to the
// letter: the folder then holds exactly the set before the run or exactly the set the whole
// run leaves, and no file the run did not put in place is deleted or replaced. Each run is a
// child process that ends itself with SIGKILL at its n-th step (the start of a commit, then
// every change a commit makes to the folder), for n = 1, 2, ... until a run ends by itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/atomic_file.hpp"
#include "framework/commit_test_support.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/tova_program.hpp"
#include "terrain/sinkfiller/sinkfiller_program.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using hs::testing::files_in;
using hs::testing::follow_the_way_back;
using hs::testing::status_of_child;

std::string bytes_of(const std::vector<float>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

// A command file: each value after its label, padded to the 30 columns the readers skip.
std::string command(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string text;
  for (const auto& [label, value] : lines) text += label + std::string(29 - label.size(), ' ') + ":" + value + "\n";
  return text;
}

void put(AtomicFile& f, const std::string& text) { f.write(text.data(), text.size()); }

// A run in the folder it is started in.
struct Scenario {
  std::string name;
  Files earlier;                    // the folder before the run, the run's inputs included
  std::function<void()> run;
  std::string planted = {};         // a name someone else takes during the run: left out of the sets
  std::function<void(CommitHooks&)> more_hooks = {};
};

// ---- tova: a basin of 4 x 3 cells and a synthetic storm ----------------------------------------

Files tova_inputs(const std::string& amc) {
  const std::vector<float> cn{60, 75, 80, 95, 80, 85, 88, 70, 66, 91, 85, 77};
  const std::vector<float> rt{2.3f, 1.7f, 1.0f, 1.2f, 1.5f, 0.9f, 0.8f, 0.6f, 0.33f, 0.25f, 0.1f, 0.0f};
  return {{"basin.hdr", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value -9999\n"},
          {"cn.grd", bytes_of(cn)},
          {"rt.grd", bytes_of(rt)},
          {"run.tvo", command({{"Header", "basin.hdr"}, {"Routing", "rt.grd"}, {"Curve", "cn.grd"},
                               {"Precipitation", ""}, {"Simulation", "out.sim"}, {"Max", "qmax.grd"},
                               {"AMC", amc}, {"Qinit", "0.3"}, {"Recession", "15"}, {"Duration", "6"},
                               {"a", "40"}, {"n", "0.3"}, {"Shape", "1"}, {"Input", "30"}, {"Output", "20"}})}};
}

void run_tova() {
  ScriptedConsole con({"run.tvo"});
  tova::TovaRun run;
  run_shell(tova::make_tova_program(run), con);
}

// ---- sinkfiller: a 5 x 5 DEM of one pit, and a 7 x 7 one whose pass fails --------------------

std::string sinkfiller_header(int side) {
  return "ncols " + std::to_string(side) + "\nnrows " + std::to_string(side) +
         "\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nNODATA_value -9999\n";
}

std::string one_pit_dem() {
  std::vector<float> v;
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 5; ++c) v.push_back(c == 1 || c == 5 || r == 1 || r == 5 ? -10.0f : c == 3 && r == 3 ? -1.0f : 0.0f);
  return bytes_of(v);
}

// The only lower cell (6,2) is cut off by NODATA: the walk from the pit at (3,5) finds no solver.
std::string island_dem() {
  std::vector<float> v;
  for (int r = 1; r <= 7; ++r)
    for (int c = 1; c <= 7; ++c) {
      float z = 20.0f + 0.1f * static_cast<float>(std::max(std::abs(c - 3), std::abs(r - 5)));
      if (c >= 5 && r <= 3) z = -9999.0f;
      if (c == 6 && r == 2) z = 5.0f;
      if (c == 3 && r == 5) z = 1.0f;
      v.push_back(z);
    }
  return bytes_of(v);
}

Files sinkfiller_inputs(int side, const std::string& dem) {
  return {{"dem.hdr", sinkfiller_header(side)},
          {"dem.flt", dem},
          {"run.pit.qzk", command({{"Header                File", "dem.hdr"}, {"Elevation      Grid   File", "dem.flt"},
                                   {"Unpitted       Grid   File", "out.flt"}, {"Pits Map       Grid   File", "pits.flt"},
                                   {"Outlet Easting     (X coord)", "0."}, {"Outlet Northing    (Y coord)", "0."}})}};
}

void run_sinkfiller() {
  ScriptedConsole con({"run.pit.qzk"});
  sinkfiller::SinkfillerState s;
  run_shell(sinkfiller::make_sinkfiller_program(s), con);
}

Files with(Files files, const Files& more) {
  files.insert(more.begin(), more.end());
  return files;
}

// ---- commits of the framework alone --------------------------------------------------------------

// Replaces a.grd and b.grd, puts c.grd where there was none, and removes d.sim.
void commit_three_and_a_removal() {
  DeferredCommits run;
  for (const char* name : {"a.grd", "b.grd", "c.grd"}) {
    AtomicFile f(name, "grid file");
    put(f, std::string("new ") + name);
    f.commit();
  }
  run.remove_at_commit("d.sim");
  run.commit_all();
}

// The same outputs; c.grd becomes a folder after the first rename, so the commit fails and
// puts everything back.
void commit_whose_last_rename_fails() {
  (void)hs::testing::stop_text([] {
    DeferredCommits run;
    for (const char* name : {"a.grd", "b.grd", "c.grd"}) {
      AtomicFile f(name, "grid file");
      put(f, std::string("new ") + name);
      f.commit();
    }
    run.commit_all();
  });
}

std::vector<Scenario> scenarios() {
  const Files earlier_grids{{"a.grd", "old a.grd"}, {"b.grd", "old b.grd"}};
  return {
      {"three outputs, one of them new, and a removal", with(earlier_grids, {{"d.sim", "old d.sim"}}),
       commit_three_and_a_removal},
      {"a commit whose last rename fails", earlier_grids, commit_whose_last_rename_fails, "c.grd",
       [](CommitHooks& hooks) {
         hooks.after_rename = [](const std::string&) {
           if (!fs::exists("c.grd")) fs::create_directory("c.grd");
         };
       }},
      {"a tova model stop over an earlier set with a peak grid",
       with(tova_inputs("-2"), {{"out.sim", "an earlier simulation\n"}, {"out.log", "an earlier log\n"},
                                {"out.pre", "an earlier storm\n"}, {"qmax.grd", "an earlier peak grid"},
                                {"qmax.hdr", "an earlier peak header\n"}}),
       run_tova},
      {"a tova run that puts three of its outputs where there were none",
       with(tova_inputs("2.5"), {{"out.sim", "an earlier simulation\n"}, {"out.log", "an earlier log\n"}}), run_tova},
      {"a sinkfiller run over an earlier sinkfiller.ker",
       with(sinkfiller_inputs(5, one_pit_dem()),
            {{"sinkfiller.ker", "an earlier kernel dump\n"}, {"sinkfiller.log", "an earlier log\n"},
             {"out.flt", "an earlier grid"}, {"out.hdr", "an earlier header\n"}}),
       run_sinkfiller},
      {"a sinkfiller run whose pass fails, over an earlier set",
       with(sinkfiller_inputs(7, island_dem()),
            {{"sinkfiller.ker", "an earlier kernel dump\n"}, {"sinkfiller.log", "an earlier log\n"},
             {"out.flt", "an earlier grid"}, {"out.hdr", "an earlier header\n"}}),
       run_sinkfiller},
  };
}

class KilledCommit : public hs::testing::FileTest {
 protected:
  // The folder as it was before the run.
  void reset(const Files& earlier) {
    for (const auto& e : fs::directory_iterator(tmp.dir())) fs::remove_all(e.path());
    for (const auto& [name, bytes] : earlier) write(name, bytes);
  }
  // Runs s in a child in the folder, killed at its step kill_at (0: never); its wait status.
  int run(const Scenario& s, bool no_links, int kill_at) {
    return status_of_child([&] {
      if (::chdir(tmp.dir().c_str()) != 0) ::_exit(97);
      CommitHooks hooks;
      hooks.no_links = no_links;
      int steps = 0;
      auto step = [&steps, kill_at] {
        if (++steps == kill_at) ::raise(SIGKILL);
      };
      hooks.before_renames = step;
      hooks.after_step = step;
      if (s.more_hooks) s.more_hooks(hooks);
      set_commit_hooks(hooks);
      s.run();
    });
  }
  Files left(const Scenario& s) {
    Files files = files_in(tmp.dir());
    if (!s.planted.empty()) files.erase(s.planted);
    return files;
  }
};

TEST_F(KilledCommit, TheWayBackGivesTheEarlierOrTheNewSetAtEveryStep) {
  for (const Scenario& s : scenarios()) {
    for (const bool no_links : {false, true}) {
      const std::string what = s.name + (no_links ? ", earlier files moved aside" : ", earlier files kept by a link");
      reset(s.earlier);
      const int whole = run(s, no_links, 0);
      ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << what << ": status " << whole;
      const Files after = left(s);
      Files before = s.earlier;
      bool new_set_seen = false;
      int kills = 0;
      for (int step = 1; step < 1000; ++step) {
        reset(s.earlier);
        const int status = run(s, no_links, step);
        if (!WIFSIGNALED(status)) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ", step " << step << ": status " << status;
          break;
        }
        ASSERT_EQ(WTERMSIG(status), SIGKILL) << what << ", step " << step;
        ++kills;
        follow_the_way_back(tmp.dir());
        const Files now = left(s);
        if (now == after && (new_set_seen || now != before)) {
          new_set_seen = true;
        } else {
          EXPECT_EQ(now, before) << what << ": killed at step " << step;
          EXPECT_FALSE(new_set_seen) << what << ": the earlier set again after the new one, at step " << step;
        }
      }
      EXPECT_GT(kills, 1) << what;
      if (after != before) {
        EXPECT_TRUE(new_set_seen) << what << ": a kill at the last step gives the new set";
      }
    }
  }
}

}  // namespace
}  // namespace hs
