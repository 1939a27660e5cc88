// The channel-network program end to end: batch runs from a command file and dialog runs
// through the scripted console, checked against the plain transcription of the phases.
#include "terrain/channel-network/channel_network_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "framework/atomic_file.hpp"
#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"
#include "terrain/channel-network/channel_synthesis_test_reference.hpp"

namespace hs::channel_network {
namespace {

namespace fs = std::filesystem;
using hs::testing::read_floats;
using test::ReferenceCase;
using test::run_reference;

constexpr float ND = -9999.0f;
constexpr const char* kBanner = "----------------------------------------------------- wq";
constexpr const char* kErrorOpeningGridFile = " -------- Error opening a grid file --------------------";
const float E = 0, S = 270, W = 180, OM = terrain::OUTLET_MARK;

// The four outputs: file name, command-file label, echo label.
struct OutputKind {
  const char* file;
  const char* label;
  const char* echo;
};
const OutputKind kOutputs[4] = {
    {"index.grd", "Slope-Area Index  Grid File  :", " Slope-Area Index  Grid File  _"},
    {"conv.grd", "Convergence Index Grid File  :", " Convergence Index Grid File  _"},
    {"sources.grd", "Potential Sources Grid File  :", " Potential Sources Grid File  _"},
    {"network.grd", "Channel Network   Grid File  :", " Channel Network   Grid File  _"},
};

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

// A 4 x 12 valley draining south along column 2 to the outlet (2,12), with a NODATA cell (4,4).
// The channel cell of row r has area 2r and drops 1 to the next: index sqrt(2r), so under the
// threshold 2 the channel cells from row 3 down are sources, and (2,2) lies exactly on it.
ReferenceCase fixture_case() {
  ReferenceCase rc;
  rc.ncols = 4;
  rc.nrows = 12;
  rc.cellsize = 1.0f;
  for (int r = 1; r <= 12; ++r) {
    const float base = static_cast<float>(30 - r);
    for (float side : {0.5f, 0.0f, 0.5f, 1.0f}) rc.elevation.push_back(base + side);
    rc.area.insert(rc.area.end(), {1.0f, static_cast<float>(2 * r), 1.0f, 1.0f});
    rc.direction.insert(rc.direction.end(), {E, S, W, W});
  }
  rc.direction[45] = OM;
  rc.elevation[15] = ND;
  rc.area[15] = ND;
  rc.direction[15] = ND;
  rc.threshold = 2.0f;
  return rc;
}

class ChannelNetworkRun : public hs::testing::FileTest {
 public:
  using FileTest::path;
  using FileTest::read;
  using FileTest::write;

  void SetUp() override { prepare(fixture_case()); }

  // Without marker lines the header has neither a NODATA_value nor an undef_value line.
  void prepare(const ReferenceCase& rc, bool marker_lines = true) {
    rc_ = rc;
    GridHeader h;
    h.ncols = static_cast<std::int32_t>(rc.ncols);
    h.nrows = static_cast<std::int32_t>(rc.nrows);
    h.xllcorner = 500.0f;
    h.yllcorner = 700.0f;
    h.cellsize = rc.cellsize;
    h.nodata_value = rc.nodata;
    std::string text = grid_header_text(h);
    for (const char* keyword : {"NODATA_value", "undef_value"}) {
      const std::size_t at = text.find(keyword);
      if (!marker_lines) text.erase(at, text.find('\n', at) + 1 - at);
    }
    write("run.hdr", text);
    write_grid(path("dem.grd"), rc.elevation);
    write_grid(path("area.grd"), rc.area);
    hs::testing::write_floats(path("dir.grd"), rc.direction);  // a NaN direction among them: no program writes one
  }

  // The command file of a run on the prepared grids with the outputs of the mask (bit k: output k).
  std::string command(unsigned mask, const std::string& name = "run.lap") {
    CommandFileWriter w(path(name));
    w.name("Header File                  :", path("run.hdr"));
    w.name("DEM - nopits      Grid File  :", path("dem.grd"));
    w.name("Upslope Area      Grid File  :", path("area.grd"));
    w.name("Flow Direction    Grid File  :", path("dir.grd"));
    for (int k = 0; k < 4; ++k) w.name(kOutputs[k].label, (mask >> k) & 1u ? path(kOutputs[k].file) : "");
    w.real("Slope-Area Threshold (cells) :", rc_.threshold, "F10.2");
    w.real("Multiplicative Factor        :", rc_.factor, "F10.4");
    w.real("Area  Power Exponent         :", rc_.area_exponent, "F10.4");
    w.real("Slope Power Exponent         :", rc_.slope_exponent, "F10.4");
    w.commit();
    return path(name);
  }

  // The command file run.lap with one name replaced.
  void rename_in_command(const std::string& from, const std::string& to) {
    std::string text = read("run.lap");
    text.replace(text.find(path(from)), path(from).size(), path(to));
    write("run.lap", text);
  }

  int run(ScriptedConsole& con) {
    ChannelNetworkState state;
    return run_shell(make_channel_network_program(state), con);
  }

  // Every named output equals the transcription's grid, byte for byte.
  void expect_outputs(unsigned mask) {
    ReferenceCase rc = rc_;
    rc.sources = (mask & 4u) != 0;
    rc.network = (mask & 8u) != 0;
    const test::ReferenceOutcome want = run_reference(rc);
    const std::vector<float>* grids[4] = {&want.index, &want.convergence, &want.sources, &want.network};
    for (int k = 0; k < 4; ++k) {
      if (!((mask >> k) & 1u)) continue;
      EXPECT_EQ(bits(read_floats(path(kOutputs[k].file))), bits(*grids[k])) << kOutputs[k].file;
    }
  }

  ReferenceCase rc_;
};

TEST_F(ChannelNetworkRun, BatchRunWritesGridsHeadersEchoAndProgress) {
  ScriptedConsole con({command(15)});
  EXPECT_EQ(run(con), 0);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, kBanner);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Procedure Routing Time");
  expect_outputs(15);
  for (const char* h : {"index.hdr", "conv.hdr", "sources.hdr", "network.hdr"}) EXPECT_EQ(read(h), read("run.hdr")) << h;
  // The network: the outlet, the channel from the first source (2,3) down, nothing on the slopes.
  const std::vector<float> net = read_floats(path("network.grd"));
  for (int r = 1; r <= 12; ++r) EXPECT_EQ(net[(r - 1) * 4 + 1], r >= 3 ? 10.0f : 0.0f) << r;
  EXPECT_EQ(net[15], ND);

  std::vector<std::string> want = {" execution begins at 12:00:00"};
  const std::vector<std::string> progress = run_reference(rc_).progress;
  want.insert(want.end(), progress.begin(), progress.end());
  want.push_back(" execution  ends  at 12:00:00");
  want.push_back(execution_time_line(0.0));
  EXPECT_EQ(con.lines(kMainWindow), want);
  EXPECT_EQ(progress[0], " ... Computing Sqrt(A)*Abs(S) ...");
  EXPECT_EQ(std::count(progress.begin(), progress.end(), "+        12"), 5);  // 4 phases, 2 sweeps

  const std::vector<std::string> echo = con.lines(kParameterWindow);
  ASSERT_EQ(echo.size(), 1u + 8u + 7u + 4u);
  EXPECT_EQ(echo[0], " Header File                  _" + path("run.hdr"));
  EXPECT_EQ(echo[6], " nodata_value                 _    -9999.00");
  const std::vector<std::string> rest(echo.begin() + 9, echo.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      " DEM - nopits      Grid File  _" + path("dem.grd"),
                      " Upslope Area      Grid File  _" + path("area.grd"),
                      " Flow Direction    Grid File  _" + path("dir.grd"),
                      " Slope-Area Index  Grid File  _" + path("index.grd"),
                      " Convergence Index Grid File  _" + path("conv.grd"),
                      " Potential Sources Grid File  _" + path("sources.grd"),
                      " Channel Network   Grid File  _" + path("network.grd"),
                      " Channel Threshold   (cells)  _      2.00",
                      " Multiplicative Factor        _    1.0000",
                      " Area  Power Exponent         _    0.5000",
                      " Slope Power Exponent         _    1.0000",
                  }));
}

// Only the grids asked for are written, with their headers, and only their phases run.
TEST_F(ChannelNetworkRun, EachCombinationOfOutputs) {
  for (unsigned mask = 0; mask < 16; ++mask) {
    SCOPED_TRACE("outputs " + std::to_string(mask));
    for (const OutputKind& o : kOutputs) {
      fs::remove(path(o.file));
      fs::remove(path(derived_name(o.file, ".hdr")));
    }
    ScriptedConsole con({command(mask)});
    EXPECT_EQ(run(con), 0);
    EXPECT_EQ(con.stopped->text, kBanner);
    for (int k = 0; k < 4; ++k) {
      const bool named = (mask >> k) & 1u;
      EXPECT_EQ(fs::exists(path(kOutputs[k].file)), named) << kOutputs[k].file;
      EXPECT_EQ(fs::exists(path(derived_name(kOutputs[k].file, ".hdr"))), named) << kOutputs[k].file;
    }
    expect_outputs(mask);
    const std::vector<std::string> lines = con.lines(kMainWindow);
    auto ran = [&lines](const char* heading) { return std::count(lines.begin(), lines.end(), heading) == 1; };
    EXPECT_TRUE(ran(kHeadingIndex));
    EXPECT_TRUE(ran(kHeadingLaplacian));
    EXPECT_EQ(ran(kHeadingSources), (mask & 4u) != 0);
    EXPECT_EQ(ran(kHeadingNetwork), (mask & 8u) != 0);
    // A blank output name gives the bare label in the echo.
    const std::vector<std::string> echo = con.lines(kParameterWindow);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(echo[12 + k], std::string(kOutputs[k].echo) + ((mask >> k) & 1u ? path(kOutputs[k].file) : ""));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator{}),
              5 + 2 * std::popcount(mask));  // header, three grids, command file, outputs and headers
  }
}

// Without a NODATA_value line the framework's NODATA holds: zero elevations and east
// directions (0) are data like any other. Without an undef_value line this program's own
// starting value shows.
TEST_F(ChannelNetworkRun, HeaderWithoutNodataLineKeepsZeroesAsData) {
  ReferenceCase rc = fixture_case();
  for (float& z : rc.elevation)
    if (z != ND) z -= 20.0f;  // the lower rows reach 0 and below
  rc.elevation[41] = 0.0f;    // the channel cell (2,11)
  prepare(rc, false);
  ScriptedConsole con({command(15)});
  EXPECT_EQ(run(con), 0) << con.stopped->text;
  expect_outputs(15);
  const std::vector<float> net = read_floats(path("network.grd")), index = read_floats(path("index.grd"));
  EXPECT_EQ(net[40], 0.0f);  // (1,11): an east direction, data
  EXPECT_EQ(net[41], 10.0f);
  EXPECT_NE(index[41], ND);
  const std::vector<std::string> echo = con.lines(kParameterWindow);
  EXPECT_EQ(echo[6], " nodata_value                 _    -9999.00");
  EXPECT_EQ(echo[7], " undef_value                  _   824468.56");
  const std::string header = read("network.hdr");
  EXPECT_NE(header.find("NODATA_value    -9999.00\n"), std::string::npos) << header;
  EXPECT_NE(header.find("undef_value    824468.56\n"), std::string::npos) << header;
}

// Runs that stop with a clear text, leaving no output and no temporary file behind.
TEST_F(ChannelNetworkRun, BatchRunsThatStop) {
  struct Case {
    const char* what;
    std::function<std::string(ChannelNetworkRun&)> prepare;  // returns the command file
    StopKind kind;
    std::string text_part;
    bool began;  // the stop came after the begin line
  };
  auto remove_line = [](ChannelNetworkRun& t, const std::string& file, int line) {
    std::string text = t.read(file);
    std::size_t at = 0;
    for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
    text.erase(at, text.find('\n', at) + 1 - at);
    t.write(file, text);
  };
  const std::vector<Case> cases = {
      {"short command file",
       [&](ChannelNetworkRun& t) {
         const std::string c = t.command(15);
         remove_line(t, "run.lap", 11);
         return c;
       },
       StopKind::Error, kErrorCommandFile, false},
      {"missing header",
       [](ChannelNetworkRun& t) {
         fs::remove(t.path("run.hdr"));
         return t.command(15);
       },
       StopKind::Error, kErrorOpeningFile, false},
      {"header without columns",
       [](ChannelNetworkRun& t) {
         t.write("run.hdr", "ncols 0\nnrows 12\ncellsize 1\n");
         return t.command(15);
       },
       StopKind::RunTime, "run.hdr", false},
      // The cell area, cellsize squared, as a 32-bit real: 0 would make every index 0.
      {"cellsize whose cell area is 0",
       [](ChannelNetworkRun& t) {
         ReferenceCase rc = fixture_case();
         rc.cellsize = 1e-30f;
         t.prepare(rc);
         return t.command(15);
       },
       StopKind::RunTime, "cellsize 1E-30: the area of a cell, cellsize squared, would be 0", false},
      {"cellsize whose cell area passes the largest real",
       [](ChannelNetworkRun& t) {
         ReferenceCase rc = fixture_case();
         rc.cellsize = 1e20f;
         t.prepare(rc);
         return t.command(15);
       },
       StopKind::RunTime, "cellsize 1E+20: the area of a cell, cellsize squared, would not fit", false},
      {"missing elevation grid",
       [](ChannelNetworkRun& t) {
         fs::remove(t.path("dem.grd"));
         return t.command(15);
       },
       StopKind::Error, kErrorOpeningGridFile, true},
      {"missing direction grid",
       [](ChannelNetworkRun& t) {
         fs::remove(t.path("dir.grd"));
         return t.command(15);
       },
       StopKind::Error, kErrorOpeningGridFile, true},
      {"short area grid",
       [](ChannelNetworkRun& t) {
         write_grid(t.path("area.grd"), std::vector<float>(47, 1.0f));
         return t.command(15);
       },
       StopKind::RunTime, "area.grd", true},
      {"no valid area cell",
       [](ChannelNetworkRun& t) {
         write_grid(t.path("area.grd"), std::vector<float>(48, ND));
         return t.command(15);
       },
       StopKind::Error, "no outlet", true},
      {"output over an input",
       [](ChannelNetworkRun& t) {
         const std::string c = t.command(15);
         t.rename_in_command("conv.grd", "dir.grd");
         return c;
       },
       StopKind::Error, "is also an input of this run", false},
      {"output named twice",
       [](ChannelNetworkRun& t) {
         const std::string c = t.command(15);
         t.rename_in_command("sources.grd", "index.grd");
         return c;
       },
       StopKind::Error, "is named twice among the outputs", false},
      {"output header over an input",
       [](ChannelNetworkRun& t) {
         write_grid(t.path("index.hdr"), std::vector<float>(48, 1.0f));
         const std::string c = t.command(15);
         t.rename_in_command("area.grd", "index.hdr");
         return c;
       },
       StopKind::Error, "is also an input of this run", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(tmp.dir())) fs::remove_all(e.path());
    SetUp();
    const std::string file = c.prepare(*this);
    std::set<std::string> files_before;
    for (const auto& e : fs::directory_iterator(tmp.dir())) files_before.insert(e.path().filename().string());
    ScriptedConsole con({file});
    EXPECT_EQ(run(con), 1);
    ASSERT_TRUE(con.stopped);
    EXPECT_EQ(con.stopped->kind, c.kind);
    EXPECT_NE(con.stopped->text.find(c.text_part), std::string::npos) << con.stopped->text;
    EXPECT_EQ(con.exit_mode, ExitMode::Close);
    const std::vector<std::string> main_lines = con.lines(kMainWindow);
    EXPECT_EQ(!main_lines.empty() && main_lines[0] == " execution begins at 12:00:00", c.began);
    std::set<std::string> files_after;
    for (const auto& e : fs::directory_iterator(tmp.dir())) files_after.insert(e.path().filename().string());
    EXPECT_EQ(files_after, files_before);
    EXPECT_EQ(live_temporary_files(), 0u);
  }
}

// Output headers are named in the last path component, and never replace the input header.
TEST_F(ChannelNetworkRun, OutputHeaderNames) {
  fs::create_directories(path("set.v2"));
  const std::string c = command(12);
  rename_in_command("sources.grd", "set.v2/sources.grd");
  rename_in_command("network.grd", "run.grd");
  const std::string header = read("run.hdr");
  ScriptedConsole con({c});
  EXPECT_EQ(run(con), 0) << con.stopped->text;
  EXPECT_EQ(read("set.v2/sources.hdr"), header);
  EXPECT_TRUE(fs::exists(path("run.grd")));
  EXPECT_EQ(read("run.hdr"), header);
  EXPECT_FALSE(fs::exists(path("set.hdr")));
}

TEST_F(ChannelNetworkRun, DialogRunWritesACommandFileThatReplaysIt) {
  ScriptedConsole con;
  // Info; the four inputs; the index output browsed but cancelled; the other three chosen.
  con.script_dialog({press(4), press(1021), press(1022), press(1023), press(1024), press(1025), press(1026),
                     press(1027), press(1028), set(1009, "2"), press(1)});
  con.choose_files({path("run.hdr"), path("dem.grd"), path("area.grd"), path("dir.grd"), "", path("conv.grd"),
                    path("sources.grd"), path("network.grd"), path("dialog.lap")});
  ChannelNetworkState state;
  EXPECT_EQ(run_shell(make_channel_network_program(state), con), 0);
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "Identifies the Synthetic Network by a Laplacian Function");
  EXPECT_EQ(con.boxes[0].caption, "Laplacian Network");
  ASSERT_EQ(con.file_requests.size(), 9u);
  const char* captions[] = {"Header File",         "DEM without pits Grid",  "Upslope Area Grid",
                            "Flow Direction Grid", "Convergence Index Grid", "Laplacian Grid",
                            "Potential Sources Grid", "Channel Distance Grid"};
  const char* patterns[] = {"*.hdr", "*.grd", "*.grd", "*.grd", "*.grd", "*.grd", "*.grd", "*.grd"};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(con.file_requests[k].filter, file_dialog_filter(patterns[k], captions[k])) << k;
    EXPECT_EQ(con.file_requests[k].open, k < 4) << k;
  }
  EXPECT_EQ(con.file_requests[8].filter, file_dialog_filter("*.lap", "Command File"));
  EXPECT_EQ(con.last_dialog_texts[1012], "1.0");
  EXPECT_EQ(con.last_dialog_texts[1010], "0.5");
  EXPECT_EQ(con.last_dialog_texts[1011], "1.0");
  EXPECT_EQ(con.last_dialog_texts[1005], "");
  EXPECT_EQ(con.last_dialog_texts[1008], path("network.grd"));
  EXPECT_EQ(con.last_dialog_texts[1001], path("run.hdr"));
  EXPECT_FALSE(fs::exists(path("index.grd")));
  expect_outputs(14);

  EXPECT_EQ(read("dialog.lap"), "Header File                  :" + path("run.hdr") + "\n" +
                                    "DEM - nopits      Grid File  :" + path("dem.grd") + "\n" +
                                    "Upslope Area      Grid File  :" + path("area.grd") + "\n" +
                                    "Flow Direction    Grid File  :" + path("dir.grd") + "\n" +
                                    "Slope-Area Index  Grid File  :\n" +
                                    "Convergence Index Grid File  :" + path("conv.grd") + "\n" +
                                    "Potential Sources Grid File  :" + path("sources.grd") + "\n" +
                                    "Channel Network   Grid File  :" + path("network.grd") + "\n" +
                                    "Slope-Area Threshold (cells) :      2.00\n"
                                    "Multiplicative Factor        :    1.0000\n"
                                    "Area  Power Exponent         :    0.5000\n"
                                    "Slope Power Exponent         :    1.0000\n");

  // The command file replays the run in batch, to the byte.
  std::map<std::string, std::string> bytes;
  for (const char* f : {"conv.grd", "sources.grd", "network.grd", "conv.hdr"}) {
    bytes[f] = read(f);
    fs::remove(path(f));
  }
  ScriptedConsole replay({path("dialog.lap")});
  ChannelNetworkState again;
  EXPECT_EQ(run_shell(make_channel_network_program(again), replay), 0);
  for (const auto& [f, b] : bytes) EXPECT_EQ(read(f), b) << f;
  EXPECT_EQ(replay.lines(kParameterWindow), con.lines(kParameterWindow));
  EXPECT_EQ(replay.lines(kMainWindow), con.lines(kMainWindow));
}

// Load fills the dialog; after Retry the numbers show their default texts again.
TEST_F(ChannelNetworkRun, LoadThenRetryShowsLoadedNamesButDefaultNumbers) {
  rc_.threshold = 7.0f;
  rc_.area_exponent = 0.25f;
  command(15, "loaded.lap");
  ScriptedConsole con;
  con.script_dialog({press(3), press(1022), press(1)});  // Load, then lose the DEM name
  con.answer_boxes({kAnswerRetry});
  con.script_dialog({press(1022), press(1)});
  con.choose_files({path("loaded.lap"), "", path("dem.grd"), path("retry.lap")});
  ChannelNetworkState state;
  EXPECT_EQ(run_shell(make_channel_network_program(state), con), 0);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(con.dialogs_run, 2);
  EXPECT_EQ(con.last_dialog_texts[1009], "100.");
  EXPECT_EQ(con.last_dialog_texts[1010], "0.5");
  EXPECT_EQ(con.last_dialog_texts[1004], path("dir.grd"));
  EXPECT_EQ(state.params.slope_area_threshold, 100.0f);
  EXPECT_EQ(state.params.area_exponent, 0.5f);
  EXPECT_EQ(state.network_name, path("network.grd"));
}

// Values that the F10.2 and F10.4 layouts would lose are written so that they read back as they
// were; the values that fit keep their layout.
TEST_F(ChannelNetworkRun, CommandFileKeepsValuesTheLayoutsWouldLose) {
  ScriptedConsole con;
  con.script_dialog({press(1021), press(1022), press(1023), press(1024), press(1028), set(1009, "10000000"),
                     set(1010, "0.33333"), press(1)});
  con.choose_files({path("run.hdr"), path("dem.grd"), path("area.grd"), path("dir.grd"), path("network.grd"),
                    path("wide.lap")});
  ChannelNetworkState state;
  EXPECT_EQ(run_shell(make_channel_network_program(state), con), 0);
  const std::string text = read("wide.lap");
  EXPECT_EQ(text.find('*'), std::string::npos) << text;
  EXPECT_NE(text.find("Multiplicative Factor        :    1.0000\n"), std::string::npos) << text;
  CommandFileReader r(path("wide.lap"));
  for (int i = 0; i < 8; ++i) r.name();
  EXPECT_EQ(r.real(), 10000000.0f);
  EXPECT_EQ(r.real(), 1.0f);
  EXPECT_EQ(r.real(), 0.33333f);
  EXPECT_EQ(r.real(), 1.0f);
  const std::string bytes = read("network.grd");
  fs::remove(path("network.grd"));
  ScriptedConsole replay({path("wide.lap")});
  ChannelNetworkState again;
  EXPECT_EQ(run_shell(make_channel_network_program(again), replay), 0);
  EXPECT_EQ(read("network.grd"), bytes);
  EXPECT_EQ(replay.lines(kParameterWindow), con.lines(kParameterWindow));
}

// The whole program on random small grids, through its files, against the transcription.
TEST_F(ChannelNetworkRun, RandomSmallRunsMatchTheTranscription) {
  std::mt19937 rng(4242);
  for (int k = 0; k < 60; ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const ReferenceCase rc = test::random_case(rng);
    prepare(rc);
    const unsigned mask = 3u | (rc.sources ? 4u : 0u) | (rc.network ? 8u : 0u);
    for (const OutputKind& o : kOutputs) fs::remove(path(o.file));
    ScriptedConsole con({command(mask)});
    const int status = run(con);
    // The other NODATAs of the random cases (0, -100, 9) are values a direction can hold: the
    // program refuses them before its work; a direction that is no number stops the run at its
    // read (the library's tests take both on).
    const bool nan_direction =
        std::any_of(rc.direction.begin(), rc.direction.end(), [](float d) { return std::isnan(d); });
    if (rc.nodata != -9999.0f || nan_direction) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(con.stopped->kind, StopKind::RunTime);
      if (rc.nodata == -9999.0f) {
        EXPECT_NE(con.stopped->text.find("the cell holds NaN"), std::string::npos) << con.stopped->text;
      }
      continue;
    }
    const test::ReferenceOutcome want = run_reference(rc);
    if (!want.has_outlet) {
      EXPECT_EQ(status, 1);
      continue;
    }
    // An index beyond the 32-bit reals (a flat under a negative slope exponent) never reaches a
    // grid file: the run stops before its grids are in place.
    if (std::any_of(want.index.begin(), want.index.end(), [](float x) { return std::isinf(x); })) {
      EXPECT_EQ(status, 1);
      EXPECT_NE(con.stopped->text.find("index.grd': its cell"), std::string::npos) << con.stopped->text;
      for (const OutputKind& o : kOutputs) EXPECT_FALSE(fs::exists(path(o.file))) << o.file;
      continue;
    }
    ASSERT_EQ(status, 0) << con.stopped->text;
    expect_outputs(mask);
    std::vector<std::string> lines = con.lines(kMainWindow);
    lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 2);
    ASSERT_EQ(lines, want.progress);
  }
}

TEST(ChannelNetworkDialog, TemplateHasEveryControlTheTableUses) {
  ChannelNetworkState state;
  const Program p = make_channel_network_program(state);
  EXPECT_EQ(p.dialog->caption, "Slope-Area Net Synthesis");
  const std::set<int> ids = hs::testing::checked_dialog_ids(p);
  for (int id : {4, 3, 1, 2, 5, 1101, 1102, 1029, 1030, 1031, 1032}) EXPECT_TRUE(ids.count(id)) << id;
}

}  // namespace
}  // namespace hs::channel_network
