// Every program's windows as a user meets them on a desktop of 1280 x 800: the frame and the
// parameter dialog open wholly on the screen, title bar and status bar included; the tables of
// the dialogs line up and frame their columns; the edits show whole names.
//
// The offscreen platform of this test has one screen of 1280 x 800 (set before the test's
// QApplication is made); a window manager's title bar is reckoned as the console reckons it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/fields.hpp"
#include "framework/gui/gui_test_support.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/gui/window_fit.hpp"
#include "framework/run_shell.hpp"
#include "tests/built_programs.hpp"

namespace hs {
namespace {

const QRect kDesktop(0, 0, 1280, 800);

// The screen of this test, made before the QApplication reads the platform's name.
const bool kDesktopScreen = [] {
  static hs::testing::TempDir dir;
  const std::string config = dir.path("screen.json");
  std::ofstream(config) << "{\"screens\": [{\"name\": \"desktop\", \"x\": 0, \"y\": 0, \"width\": 1280, "
                           "\"height\": 800, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  return true;
}();

template <class State, Program (*make)(State&)>
int run_program(Console& c) {
  State state;
  return run_shell(make(state), c);
}

struct ProgramDialog {
  const char* name;
  std::function<int(Console&)> run;
  const DialogTemplate* dialog;
};

const std::vector<ProgramDialog>& programs() {
  static const std::vector<ProgramDialog> table = {
#ifdef HS_HAS_SINKFILLER_LIB
      {"sinkfiller", run_program<sinkfiller::SinkfillerState, sinkfiller::make_sinkfiller_program>, &sinkfiller::sinkfiller_dialog()},
#endif
#ifdef HS_HAS_FLOW_ROUTING_LIB
      {"flow-routing", run_program<flow_routing::FlowRoutingState, flow_routing::make_flow_routing_program>, &flow_routing::flow_routing_dialog()},
#endif
#ifdef HS_HAS_CHANNEL_NETWORK_LIB
      {"channel-network", run_program<channel_network::ChannelNetworkState, channel_network::make_channel_network_program>, &channel_network::channel_network_dialog()},
#endif
#ifdef HS_HAS_DXF_LINES_LIB
      {"dxf-lines", run_program<dxf_lines::DxfLinesState, dxf_lines::make_dxf_lines_program>, &dxf_lines::dxf_lines_dialog()},
#endif
#ifdef HS_HAS_CATCHMENT_OUTLINE_LIB
      {"catchment-outline", run_program<catchment::CatchmentOutlineState, catchment::make_catchment_outline_program>, &catchment::catchment_outline_dialog()},
#endif
#ifdef HS_HAS_TRAVEL_TIME_LIB
      {"travel-time", run_program<travel_time::TravelTimeState, travel_time::make_travel_time_program>, &travel_time::travel_time_dialog()},
#endif
#ifdef HS_HAS_TOVA_LIB
      {"tova", run_program<tova::TovaRun, tova::make_tova_program>, &tova::kTovaDialog},
#endif
#ifdef HS_HAS_TOVA_PLOT_LIB
      {"tova-plot", tova::tova_plot_main, &tova::kTovaPlotDialog},
#endif
#ifdef HS_HAS_CLASS_FREQUENCY_LIB
      {"class-frequency", run_program<class_frequency::ClassFrequencyState, class_frequency::make_class_frequency_program>, &class_frequency::class_frequency_dialog()},
#endif
#ifdef HS_HAS_GRID_CLIP_LIB
      {"grid-clip", run_program<grid_clip::GridClipState, grid_clip::make_grid_clip_program>, &grid_clip::grid_clip_dialog()},
#endif
#ifdef HS_HAS_PAIR_OVERLAY_LIB
      {"pair-overlay", run_program<pair_overlay::PairOverlayState, pair_overlay::make_pair_overlay_program>, &pair_overlay::pair_overlay_dialog()},
#endif
#ifdef HS_HAS_STACK_OVERLAY_LIB
      {"stack-overlay", run_program<stack_overlay::StackOverlayState, stack_overlay::make_stack_overlay_program>, &stack_overlay::stack_overlay_dialog()},
#endif
#ifdef HS_HAS_PERCENT_RECLASS_LIB
      {"percent-reclass", run_program<percent_reclass::PercentReclassState, percent_reclass::make_percent_reclass_program>, &percent_reclass::percent_reclass_dialog()},
#endif
#ifdef HS_HAS_CELL_PROBE_LIB
      {"cell-probe", run_program<cell_probe::CellProbeState, cell_probe::make_cell_probe_program>, &cell_probe::cell_probe_dialog()},
#endif
  };
  return table;
}

// A window's outer rectangle on the screen: its client area with the title bar and borders.
QRect outer(const QWidget& w) { return w.geometry().marginsAdded(decoration_of(w)); }

QRect in_dialog(const QWidget& dialog, const QWidget* w) {
  return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size());
}

// The width of the text an edit shows unscrolled.
int text_room(const QLineEdit& e) {
  const QFontMetrics fm(e.font());
  return e.width() - (e.sizeHint().width() - fm.horizontalAdvance(QLatin1Char('x')) * 17);
}

// The edits of a template that show a file name: a browse button (its text names a File) beside them in their row.
std::vector<int> name_edits(const DialogTemplate& t) {
  std::vector<int> ids;
  const auto& c = t.controls;
  auto browse = [&](std::size_t i, std::size_t j) {
    return j < c.size() && c[j].kind == ControlKind::Button && c[j].row == c[i].row && c[j].text.find("File") != std::string::npos;
  };
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i].kind == ControlKind::Edit && ((i > 0 && browse(i, i - 1)) || browse(i, i + 1))) ids.push_back(c[i].id);
  return ids;
}

class ProgramWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kDesktopScreen);
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), kDesktop);
  }
  // The program's frame placed as on a desktop screen, its dialog open.
  DialogWidget* open(const ProgramDialog& p) {
    con_ = std::make_unique<WindowedConsole>(std::vector<std::string>{}, p.name);
    con_->frame()->setGeometry(frame_geometry_for(QGuiApplication::primaryScreen()->availableGeometry()));
    con_->frame()->show();
    con_->start(p.run);
    DialogWidget* found = nullptr;
    test::wait_until([&] {
      for (QWidget* w : con_->frame()->findChildren<DialogWidget*>())
        if (w->isVisible()) found = static_cast<DialogWidget*>(w);
      return found != nullptr || !con_->running();
    });
    QCoreApplication::processEvents();
    return found;
  }
  void TearDown() override {
    if (!con_) return;
    if (DialogWidget* d = con_->frame()->findChild<DialogWidget*>(); d && d->isVisible()) d->close();  // Cancel
    test::wait_until([&] { return !con_->running(); });
    con_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QMainWindow& frame() { return *con_->frame(); }
  std::unique_ptr<WindowedConsole> con_;
};

// ---- the placement rules, on screens of several sizes ----

TEST(WindowFit, TheFrameStandsWhollyWithinTheFreeAreaOfEveryScreen) {
  struct Case {
    QRect available;
    QSize size;  // the frame's client size
  };
  const QMargins d = kAssumedDecoration;
  for (const Case& c : std::vector<Case>{
           {QRect(0, 0, 1280, 800), QSize(1216 - 16, 760 - 48)},       // 95 percent of the screen, title bar included
           {QRect(0, 27, 1280, 773), QSize(1216 - 16, 734 - 48)},      // a panel along the top
           {QRect(0, 0, 1920, 1080), QSize(1360, 900)},                // room for the whole frame
           {QRect(1920, 0, 1024, 768), QSize(972 - 16, 729 - 48)},     // a second, smaller screen
       }) {
    const QRect g = frame_geometry_for(c.available);
    EXPECT_EQ(g.size(), c.size) << c.available.width() << "x" << c.available.height();
    EXPECT_TRUE(c.available.contains(g.marginsAdded(d))) << c.available.width() << "x" << c.available.height();
    // Centred: as much room left as right, above as below.
    const QRect o = g.marginsAdded(d);
    EXPECT_NEAR(o.left() - c.available.left(), c.available.right() - o.right(), 1);
    EXPECT_NEAR(o.top() - c.available.top(), c.available.bottom() - o.bottom(), 1);
  }
}

TEST(WindowFit, AWindowPartlyOffTheScreenComesBackWhole) {
  const QMargins d = kAssumedDecoration;
  struct Case {
    QRect client, kept;
  };
  for (const Case& c : std::vector<Case>{
           {QRect(100, 147, 600, 700), QRect(100, 92, 600, 700)},  // below the bottom edge: up
           {QRect(100, 47, 600, 790), QRect(100, 40, 600, 790)},   // too tall: its title bar on the screen
           {QRect(-50, 10, 300, 200), QRect(8, 40, 300, 200)},    // off the left and the top
           {QRect(1100, 300, 400, 200), QRect(872, 300, 400, 200)},  // off the right
           {QRect(200, 200, 300, 200), QRect(200, 200, 300, 200)},   // on the screen: stays
       }) {
    EXPECT_EQ(kept_within(kDesktop, c.client, d), c.kept) << c.client.x() << "," << c.client.y();
  }
}

// ---- every program on the desktop ----

TEST_F(ProgramWindows, FrameAndDialogOpenWhollyOnTheScreenWithEveryControlReachable) {
  ASSERT_FALSE(programs().empty());
  for (const ProgramDialog& p : programs()) {
    SCOPED_TRACE(p.name);
    DialogWidget* dlg = open(p);
    ASSERT_NE(dlg, nullptr);
    // The frame took the size it was given, and it, its title bar and its status bar lie on the screen.
    EXPECT_EQ(frame().geometry(), frame_geometry_for(kDesktop));
    EXPECT_TRUE(kDesktop.contains(outer(frame()))) << "frame " << outer(frame()).bottom();
    QStatusBar* status = frame().statusBar();
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(kDesktop.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));
    // The dialog, its title bar included, on the screen; every control inside the dialog.
    EXPECT_TRUE(kDesktop.contains(outer(*dlg))) << "dialog " << outer(*dlg).top() << " to " << outer(*dlg).bottom();
    EXPECT_LE(dlg->height(), 800 - 100) << "a dialog leaves room for the desktop's panels";
    for (const Control& c : p.dialog->controls) {
      QWidget* w = dlg->control(c.id);
      ASSERT_NE(w, nullptr) << c.id;
      EXPECT_TRUE(w->isVisible()) << c.id;
      EXPECT_TRUE(dlg->rect().contains(in_dialog(*dlg, w))) << c.id << " lies outside the dialog";
    }
    for (const std::string& fault : test::text_room_faults(*dlg)) ADD_FAILURE() << fault;
    // File names show 30 characters at least, a name such as this one whole.
    for (int id : name_edits(*p.dialog)) {
      auto* e = qobject_cast<QLineEdit*>(dlg->control(id));
      ASSERT_NE(e, nullptr) << id;
      EXPECT_GE(text_room(*e), 30 * e->fontMetrics().averageCharWidth()) << id;
      EXPECT_GE(text_room(*e), e->fontMetrics().horizontalAdvance("../project/routing_time.grd")) << id;
    }
    TearDown();
  }
}

const ProgramDialog* find_program(const std::string& name) {
  for (const ProgramDialog& p : programs())
    if (p.name == name) return &p;
  return nullptr;
}

#ifdef HS_HAS_PAIR_OVERLAY_LIB
TEST_F(ProgramWindows, PairOverlayFramesEachGridsColumnsAndAlignsItsRows) {
  using pair_overlay::rule_edit_id;
  DialogWidget* dlg = open(*find_program("pair-overlay"));
  ASSERT_NE(dlg, nullptr);
  EXPECT_LT(dlg->height(), 700);
  auto at = [&](int id) { return in_dialog(*dlg, dlg->control(id)); };
  // Each group box holds its heads and its columns' sixteen edits, and nothing of the others'.
  const std::vector<std::pair<int, QString>> boxes = {{1103, "Output Grid"}, {1101, "Grid #1"}, {1102, "Grid #2"}};
  const int box_of_column[5] = {0, 1, 1, 2, 2};  // Value, From1, To1, From2, To2
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    const QRect box = at(boxes[b].first);
    EXPECT_EQ(qobject_cast<QGroupBox*>(dlg->control(boxes[b].first))->title(), boxes[b].second);
    for (int column = 0; column < 5; ++column) {
      const bool inside = box_of_column[column] == static_cast<int>(b);
      const int head = 1014 + column;
      EXPECT_EQ(box.contains(at(head)), inside) << boxes[b].first << " head " << head;
      for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(box.contains(at(rule_edit_id(column, k))), inside) << boxes[b].first << " " << rule_edit_id(column, k);
    }
    // The boxes do not overlap, and the row numbers stand outside them.
    for (std::size_t o = b + 1; o < boxes.size(); ++o) EXPECT_FALSE(box.intersects(at(boxes[o].first)));
    for (int k = 1; k <= 16; ++k) EXPECT_FALSE(box.intersects(at(1020 + k))) << k;
  }
  for (int column = 0; column < 5; ++column) {
    // Each head over its column: above its first edit, within the column's width.
    const QRect first = at(rule_edit_id(column, 1)), head = at(1014 + column);
    EXPECT_LT(head.bottom(), first.top()) << column;
    EXPECT_GE(head.center().x(), first.left()) << column;
    EXPECT_LE(head.center().x(), first.right()) << column;
    // Rows 1 to 16 line up column by column.
    for (int k = 2; k <= 16; ++k) {
      EXPECT_EQ(at(rule_edit_id(column, k)).left(), first.left()) << rule_edit_id(column, k);
      EXPECT_EQ(at(rule_edit_id(column, k)).width(), first.width()) << rule_edit_id(column, k);
    }
  }
  // Each row's number stands level with its edits, before them.
  for (int k = 1; k <= 16; ++k) {
    EXPECT_NEAR(at(1020 + k).center().y(), at(rule_edit_id(0, k)).center().y(), 2) << k;
    EXPECT_LT(at(1020 + k).right(), at(rule_edit_id(0, k)).left()) << k;
  }
  // The names beside the table, not above it.
  EXPECT_LT(at(1004).right(), at(1021).left());
  EXPECT_LT(at(1011).top(), at(1014).top());
  // The boxes lie behind the edits: a click reaches the edit under it.
  QTest::mouseClick(dlg->control(rule_edit_id(2, 5)), Qt::LeftButton);
  EXPECT_TRUE(dlg->control(rule_edit_id(2, 5))->hasFocus());
}
#endif

#ifdef HS_HAS_DXF_LINES_LIB
TEST_F(ProgramWindows, DxfLinesRowsLineUpUnderTheirHeads) {
  DialogWidget* dlg = open(*find_program("dxf-lines"));
  ASSERT_NE(dlg, nullptr);
  auto at = [&](int id) { return in_dialog(*dlg, dlg->control(id)); };
  for (int k = 1; k <= 16; ++k) {
    for (int column : {1110, 1210, 1300}) {  // browse buttons, file names, layer names
      EXPECT_EQ(at(column + k).left(), at(column + 1).left()) << column + k;
      EXPECT_EQ(at(column + k).width(), at(column + 1).width()) << column + k;
    }
    EXPECT_NEAR(at(1020 + k).center().y(), at(1300 + k).center().y(), 2) << k;
  }
  // The residual file's button and name over the layers' own; the layer-name head over the
  // layer names, clear of the file names.
  EXPECT_EQ(at(1102).left(), at(1111).left());
  EXPECT_EQ(at(1202).left(), at(1211).left());
  const QRect head = at(1013), names = at(1301);
  EXPECT_LT(head.bottom(), names.top());
  EXPECT_GE(head.left(), names.left());
  EXPECT_GT(head.left(), at(1211).right());
  // The layer names show their twelve characters.
  EXPECT_GE(text_room(*qobject_cast<QLineEdit*>(dlg->control(1301))), 12 * dlg->fontMetrics().averageCharWidth());
}
#endif

#ifdef HS_HAS_STACK_OVERLAY_LIB
TEST_F(ProgramWindows, StackOverlayFromAndToEditsShareTheirColumns) {
  DialogWidget* dlg = open(*find_program("stack-overlay"));
  ASSERT_NE(dlg, nullptr);
  auto at = [&](int id) { return in_dialog(*dlg, dlg->control(id)); };
  for (int g = 1; g <= 5; ++g)
    for (int k = 1; k <= 5; ++k) {
      const QRect from = at(stack_overlay::from_edit_id(g, k)), to = at(stack_overlay::to_edit_id(g, k));
      EXPECT_EQ(from.left(), at(stack_overlay::from_edit_id(1, k)).left()) << g << " " << k;
      EXPECT_EQ(to.left(), from.left()) << g << " " << k;
      EXPECT_EQ(to.width(), from.width()) << g << " " << k;
      EXPECT_LT(from.bottom(), to.top()) << g << " " << k;
    }
}
#endif

#ifdef HS_HAS_CELL_PROBE_LIB
TEST_F(ProgramWindows, CellProbeShowsWholeNamesAndItsRangesTakeTypedDigitsOnly) {
  hs::testing::TempDir dir;
  const std::string saved = dir.path("saved.val"), loaded = dir.path("loaded.val");
  // Two layers as a command file gives them: the free output form shows what typing cannot make.
  auto layer = [](int k, const char* name, const char* from, const char* to) {
    const std::string label = format("('Grid File     no.',I3,'         :')", {k});
    return label + "g" + std::to_string(k) + ".grd\n" + label + pad(name, 20) + from + to + "\n";
  };
  hs::testing::write_text(loaded, "Header                File   :run.hdr\nOutput         Text   File   :t.txt\n" +
                                      layer(1, "alpha", "      -0.5", "  1000000.") +
                                      layer(2, "beta", " -1.5E-005", "      12.5"));
  test::ScriptedUser user;
  user.choose_file(saved);
  user.choose_file(loaded);

  DialogWidget* dlg = open(*find_program("cell-probe"));
  ASSERT_NE(dlg, nullptr);
  auto edit = [&](int id) { return qobject_cast<QLineEdit*>(dlg->control(id)); };
  const int char_width = dlg->fontMetrics().averageCharWidth();
  for (int k = 1; k <= 8; ++k) {
    EXPECT_GE(text_room(*edit(1020 + k)), 30 * char_width) << k;  // the grid's name
    EXPECT_GE(text_room(*edit(1050 + k)), 20 * char_width) << k;  // the class name
    EXPECT_EQ(edit(1100 + k)->text(), "-1e6");
    EXPECT_EQ(edit(1200 + k)->text(), "1e6");
  }
  // Only digits are typed in; deleting is free.
  struct Typed {
    int id;
    std::function<void(QLineEdit&)> keys;
    const char* shown;
  };
  for (const Typed& t : std::vector<Typed>{
           {1101, [](QLineEdit& e) { e.selectAll(); QTest::keyClicks(&e, "ab-1.5x7"); }, "157"},
           {1202, [](QLineEdit& e) { e.selectAll(); QTest::keyClicks(&e, "2.5e-3"); }, "253"},
           {1203, [](QLineEdit& e) { e.end(false); QTest::keyClicks(&e, "-.E+ "); }, "1e6"},
           {1104, [](QLineEdit& e) { e.home(false); QTest::keyClick(&e, Qt::Key_Delete); }, "1e6"},
           {1103, [](QLineEdit& e) { e.end(false); QTest::keyClick(&e, Qt::Key_Backspace); }, "-1e"},
       }) {
    QLineEdit* e = edit(t.id);
    QTest::mouseClick(e, Qt::LeftButton);
    t.keys(*e);
    EXPECT_EQ(e->text(), t.shown) << t.id;
  }
  for (int k = 1; k <= 4; ++k) QTest::keyClicks(edit(1050 + k), std::string(1, static_cast<char>('a' + k - 1)).c_str());

  // Save, with "-1e" still in its edit: the edit, left, shows the value the run holds, and the
  // command file holds for each range what its edit shows.
  QTest::mouseClick(dlg->control(102), Qt::LeftButton);
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(saved); }));
  EXPECT_EQ(edit(1103)->text(), "-1e6");
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> v;
    std::istringstream in(hs::testing::read_text(saved));
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
  }();
  ASSERT_EQ(lines.size(), 2u + 2 * 4);
  const float ranges[4][2] = {{157, 1e6f}, {-1e6f, 253}, {-1e6f, 1e6f}, {1e6f, 1e6f}};
  for (int k = 1; k <= 4; ++k) {
    const std::string& line = lines[2 * k + 1];
    ASSERT_EQ(line.size(), 70u) << line;
    EXPECT_EQ(free_float(line.substr(50, 10)), ranges[k - 1][0]) << line;
    EXPECT_EQ(free_float(line.substr(60, 10)), ranges[k - 1][1]) << line;
    EXPECT_EQ(free_float(to_std(edit(1100 + k)->text())), ranges[k - 1][0]) << k;
    EXPECT_EQ(free_float(to_std(edit(1200 + k)->text())), ranges[k - 1][1]) << k;
  }

  // Load shows the values as they are, signs, points and exponents too; typing adds digits only.
  QTest::mouseClick(dlg->control(103), Qt::LeftButton);
  // The paths are shown last, after every name and range.
  ASSERT_TRUE(test::wait_until([&] { return edit(1022)->text() == "g2.grd"; }));
  EXPECT_EQ(edit(1051)->text(), "alpha");
  EXPECT_EQ(edit(1101)->text(), "-0.5");
  EXPECT_EQ(edit(1201)->text(), "1E+06");
  EXPECT_EQ(edit(1102)->text(), "-1.5E-05");
  EXPECT_EQ(edit(1202)->text(), "12.5");
  // Layers 3 and 4 keep their typed names, so they stay in use and show their ranges.
  EXPECT_EQ(edit(1103)->text(), "-1E+06");
  EXPECT_EQ(edit(1104)->text(), "1E+06");
  for (int k = 5; k <= 8; ++k) EXPECT_EQ(edit(1100 + k)->text(), "") << k;
  QTest::mouseClick(edit(1202), Qt::LeftButton);
  edit(1202)->end(false);
  QTest::keyClicks(edit(1202), "x-7e");
  EXPECT_EQ(edit(1202)->text(), "12.57");
  EXPECT_TRUE(user.done());
}
#endif

#if defined(HS_HAS_CLASS_FREQUENCY_LIB)
TEST_F(ProgramWindows, ClassFrequencyLegendShowsItsForty) {
  DialogWidget* dlg = open(*find_program("class-frequency"));
  ASSERT_NE(dlg, nullptr);
  auto* legend = qobject_cast<QLineEdit*>(dlg->control(1031));
  EXPECT_GE(text_room(*legend), 30 * legend->fontMetrics().averageCharWidth());
  EXPECT_GE(text_room(*legend), legend->fontMetrics().horizontalAdvance("Elevation (m) above the sea"));
}
#endif

// "Input Section" and "Output Section" stand centred where the programs give them so.
TEST_F(ProgramWindows, CentredHeadingsStandCentred) {
  struct Headings {
    const char* program;
    int input, output;
    bool centred;
  };
  int seen = 0;
  for (const Headings& h : std::vector<Headings>{{"travel-time", 1016, 1017, true},
                                                 {"channel-network", 1101, 1102, true},
                                                 {"class-frequency", 1016, 1017, true},
                                                 {"grid-clip", 1016, 1017, true},
                                                 {"percent-reclass", 1016, 1017, true},
                                                 {"sinkfiller", 1016, 1017, false},
                                                 {"pair-overlay", 1011, 1012, false}}) {
    const ProgramDialog* p = find_program(h.program);
    if (!p) continue;
    ++seen;
    SCOPED_TRACE(h.program);
    DialogWidget* dlg = open(*p);
    ASSERT_NE(dlg, nullptr);
    for (int id : {h.input, h.output}) {
      auto* box = qobject_cast<QGroupBox*>(dlg->control(id));
      ASSERT_NE(box, nullptr) << id;
      EXPECT_EQ((box->alignment() & Qt::AlignHCenter) != 0, h.centred) << id;
    }
    TearDown();
  }
  if (seen == 0) GTEST_SKIP() << "none of these programs is built";
}

}  // namespace
}  // namespace hs
