// Screenshots of every program for a reviewer: its parameter dialog as a dialog run opens it,
// and its frame at the end of a batch run of the bundled demo (or of a dialog run in which a
// scripted user chooses the files), saved as <program>_dialog.png and <program>_frame.png in
// the build tree, with <program>_plot_maximised.png for a program that draws a plot.
// The programs run one after the other in one folder, each on the outputs of those before
// it, as the demo does; a program of the table that is not built is left out.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMainWindow>
#include <QPixmap>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/grid.hpp"
#include "framework/gui/gui_test_support.hpp"
#include "framework/run_shell.hpp"
#include "tests/built_programs.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;

// The whole run of a program built from the run-shell table.
template <class State, Program (*make)(State&)>
int run_program(Console& c) {
  State state;
  return run_shell(make(state), c);
}

// Uniform curve numbers of 75 on the pit-free DEM's header, as the demo makes them.
[[maybe_unused]] void uniform_curve_numbers() {
  GridHeader h;
  read_grid_header("dem_nopit.hdr", h);
  write_grid("cn75.grd", std::vector<float>(static_cast<std::size_t>(h.ncols) * static_cast<std::size_t>(h.nrows), 75.0f));
}

struct ProgramShot {
  const char* name;
  std::function<int(Console&)> run;
  // The finished frame: a batch run of this demo command file, or else a dialog run in which
  // these browse buttons choose these files and this button is pressed.
  std::string command_file;
  std::vector<std::pair<int, std::string>> browse = {};
  int execute_id = 0;
  std::function<void()> prepare = {};  // inputs the earlier programs do not make
};

const std::vector<ProgramShot>& programs() {
  static const std::vector<ProgramShot> table = {
#ifdef HS_HAS_SINKFILLER_LIB
      {"sinkfiller", run_program<sinkfiller::SinkfillerState, sinkfiller::make_sinkfiller_program>, "demo.pit.qzk"},
#endif
#ifdef HS_HAS_FLOW_ROUTING_LIB
      {"flow-routing", run_program<flow_routing::FlowRoutingState, flow_routing::make_flow_routing_program>, "demo.adr"},
#endif
#ifdef HS_HAS_CHANNEL_NETWORK_LIB
      {"channel-network", run_program<channel_network::ChannelNetworkState, channel_network::make_channel_network_program>, "demo.lap"},
#endif
#ifdef HS_HAS_DXF_LINES_LIB
      {"dxf-lines", run_program<dxf_lines::DxfLinesState, dxf_lines::make_dxf_lines_program>, "demo.dxi"},
#endif
#ifdef HS_HAS_CATCHMENT_OUTLINE_LIB
      {"catchment-outline", run_program<catchment::CatchmentOutlineState, catchment::make_catchment_outline_program>, "demo.wat"},
#endif
#ifdef HS_HAS_TRAVEL_TIME_LIB
      {"travel-time", run_program<travel_time::TravelTimeState, travel_time::make_travel_time_program>, "demo.tmv"},
#endif
#ifdef HS_HAS_TOVA_LIB
      {"tova", run_program<tova::TovaRun, tova::make_tova_program>, "demo.tvo", {}, 0, uniform_curve_numbers},
#endif
#ifdef HS_HAS_TOVA_PLOT_LIB
      {"tova-plot", tova::tova_plot_main, "", {{2002, "demo.sim"}}, 1002},
#endif
#ifdef HS_HAS_CLASS_FREQUENCY_LIB
      {"class-frequency", run_program<class_frequency::ClassFrequencyState, class_frequency::make_class_frequency_program>, "demo.frq"},
#endif
#ifdef HS_HAS_GRID_CLIP_LIB
      {"grid-clip", run_program<grid_clip::GridClipState, grid_clip::make_grid_clip_program>, "demo.ext"},
#endif
#ifdef HS_HAS_PAIR_OVERLAY_LIB
      {"pair-overlay", run_program<pair_overlay::PairOverlayState, pair_overlay::make_pair_overlay_program>, "demo.ovl"},
#endif
#ifdef HS_HAS_STACK_OVERLAY_LIB
      {"stack-overlay", run_program<stack_overlay::StackOverlayState, stack_overlay::make_stack_overlay_program>, "demo.mov"},
#endif
#ifdef HS_HAS_PERCENT_RECLASS_LIB
      {"percent-reclass", run_program<percent_reclass::PercentReclassState, percent_reclass::make_percent_reclass_program>, "demo.prc"},
#endif
#ifdef HS_HAS_CELL_PROBE_LIB
      {"cell-probe", run_program<cell_probe::CellProbeState, cell_probe::make_cell_probe_program>, "demo.val"},
#endif
  };
  return table;
}

// The program's dialog on a dialog run, or null when none came up.
DialogWidget* wait_dialog(WindowedConsole& con) {
  DialogWidget* found = nullptr;
  test::wait_until([&] {
    for (QWidget* w : con.frame()->findChildren<DialogWidget*>())
      if (w->isVisible()) found = static_cast<DialogWidget*>(w);
    return found != nullptr || !con.running();
  });
  return found;
}

bool save(const QPixmap& shot, const fs::path& path) {
  if (!shot.save(QString::fromStdString(path.string()), "PNG")) return false;
  std::printf("screenshot: %s\n", path.string().c_str());
  return true;
}

class ProgramScreenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path data = fs::path(HS_SOURCE_DIR) / "data";
    for (const char* f : {"jacksboro_90m.flt", "jacksboro_90m.hdr"}) fs::copy_file(data / f, work_.dir() / f);
    // The demo's command files and the drawing its dxf-lines run converts.
    for (const auto& e : fs::directory_iterator(data / "demo"))
      if (e.path().filename().string().starts_with("demo.") || e.path().filename() == "streams.dxf")
        fs::copy_file(e.path(), work_.dir() / e.path().filename());
    shots_ = HS_GUI_SHOT_DIR;
    fs::create_directories(shots_);
  }

  std::unique_ptr<WindowedConsole> console(std::vector<std::string> args, const char* name) {
    auto con = std::make_unique<WindowedConsole>(std::move(args), name);
    con->frame()->show();
    return con;
  }
  int wait_end(WindowedConsole& con) {
    if (!test::wait_until([&] { return !con.running(); }, 120000)) return -1;
    QCoreApplication::processEvents();
    return con.exit_status();
  }

  test::TempDir work_;
  hs::testing::WorkingFolder here_{work_.dir()};  // the demo's names are relative, its logs go to the working folder
  fs::path shots_;
};

TEST_F(ProgramScreenshots, EveryProgramsDialogAndFinishedFrame) {
  ASSERT_FALSE(programs().empty());
  for (const ProgramShot& p : programs()) {
    SCOPED_TRACE(p.name);
    // The dialog, then Cancel.
    {
      test::ScriptedUser user;
      auto con = console({}, p.name);
      con->start(p.run);
      DialogWidget* dlg = wait_dialog(*con);
      ASSERT_NE(dlg, nullptr);
      QCoreApplication::processEvents();
      EXPECT_TRUE(save(dlg->grab(), shots_ / (std::string(p.name) + "_dialog.png")));
      for (const std::string& fault : test::text_room_faults(*dlg)) ADD_FAILURE() << fault;
      auto* cancel = qobject_cast<QAbstractButton*>(dlg->control(dlg->cancel_id()));
      ASSERT_NE(cancel, nullptr);
      cancel->click();
      EXPECT_EQ(wait_end(*con), 3);
    }
    // Every program has a finished frame: the demo runs each one that reads a command file.
    ASSERT_FALSE(p.command_file.empty() && p.browse.empty());
    // The finished frame; the closing question, if any, is answered No so that it stays.
    if (p.prepare) p.prepare();
    test::ScriptedUser user;
    for (const auto& [id, file] : p.browse) user.choose_file((work_.dir() / file).string());
    user.press(QMessageBox::No);
    std::vector<std::string> args;
    if (!p.command_file.empty()) args.push_back(p.command_file);
    auto con = console(args, p.name);
    con->start(p.run);
    if (args.empty()) {
      DialogWidget* dlg = wait_dialog(*con);
      ASSERT_NE(dlg, nullptr);
      for (std::size_t i = 0; i < p.browse.size(); ++i) {
        qobject_cast<QAbstractButton*>(dlg->control(p.browse[i].first))->click();
        ASSERT_TRUE(test::wait_until([&] { return user.files_seen.size() > i; }));
      }
      QCoreApplication::processEvents();
      qobject_cast<QAbstractButton*>(dlg->control(p.execute_id))->click();
    }
    EXPECT_EQ(wait_end(*con), 0);
    test::wait_until([&] { return user.done(); }, 2000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(save(con->frame()->grab(), shots_ / (std::string(p.name) + "_frame.png")));
    // A plot maximised: the picture scaled to the frame.
    if (auto* plot = con->frame()->findChild<QWidget*>("graphics_window_1")) {
      plot->parentWidget()->showMaximized();
      QCoreApplication::processEvents();
      EXPECT_TRUE(save(con->frame()->grab(), shots_ / (std::string(p.name) + "_plot_maximised.png")));
    }
  }
}

}  // namespace
}  // namespace hs
