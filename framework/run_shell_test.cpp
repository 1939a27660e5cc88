// The run shell driven through a small program: scale a grid by a factor.
#include "framework/run_shell.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "framework/fields.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;

struct ScaleRun {
  std::string header, input, output = "Scaled.grd";
  float factor = 0.0f;
  bool negate = false;
};

const DialogTemplate kScaleDialog{
    "Scale",
    {
        {1000, ControlKind::Edit, "", 1},    {1001, ControlKind::Button, "Header File", 1},
        {1002, ControlKind::Edit, "", 2},    {1003, ControlKind::Button, "Input Grid", 2},
        {1004, ControlKind::Edit, "", 3},    {1005, ControlKind::Button, "Output Grid", 3},
        {1006, ControlKind::Static, "Factor", 4}, {1007, ControlKind::Edit, "", 4},
        {1008, ControlKind::Check, "Negate"},
        {4, ControlKind::Button, "Info", 9}, {3, ControlKind::Button, "Load", 9},
        {1, ControlKind::Button, "Execute", 9}, {2, ControlKind::Button, "Save", 9},
        {1023, ControlKind::Button, "Cancel", 9},
    }};

Program scale_program(ScaleRun& run) {
  Program p;
  p.title = "Scale a Grid";
  p.info_text = "Scales a grid";
  p.info_caption = "Scale";
  p.command_pattern = "*.scl";
  p.dialog = &kScaleDialog;
  p.stop_banner = " ------------- wq";
  p.params = {
      header_file("Header File                  :", &run.header, 1000, 1001),
      input_file("Input Grid File              :", &run.input, 1002, 1003, "*.grd", "Input Grid"),
      output_file("Output Grid File             :", &run.output, 1004, 1005, "*.grd", "Output Grid"),
      real_param("Factor                       :", &run.factor, 1007, "2.0"),
      logical_param("Negate                       :", &run.negate, 1008),
  };
  p.open_files = [&run](RunContext& ctx) {
    open_header(ctx, run.header);
    echo(ctx.con, " Format file                  _", run.header);
    log_grid_header(ctx.con, kParameterWindow, ctx.header);
    open_input(ctx, run.input);
    echo(ctx.con, " Input Grid                   _", run.input);
    open_output(ctx, run.output);
    echo(ctx.con, " Output Grid                  _", run.output);
    ctx.con.write_line(kParameterWindow, format("(' Factor                       _',F20.6)", {run.factor}));
  };
  p.work = [&run](RunContext& ctx) {
    std::vector<float> g = read_grid(run.input, ctx.header);
    for (float& v : g)
      if (v != ctx.header.nodata_value) v *= run.negate ? -run.factor : run.factor;
    write_grid(run.output, g);
  };
  return p;
}

class Shell : public hs::testing::FileTest {
 protected:
  void SetUp() override {
    write("in.hdr", "ncols 2\nnrows 2\ncellsize 10\nNODATA_value -9999\n");
    write_grid(path("in.grd"), std::vector<float>{1, 2, -9999, 4});
  }
  std::string command(const std::string& header, const std::string& in, const std::string& out,
                      const std::string& factor) const {
    return pad("Header File", 29) + ":" + header + "\n" + pad("Input", 29) + ":" + in + "\n" + pad("Out", 29) +
           ":" + out + "\n" + pad("Factor", 29) + ":" + factor + "\n" + pad("Negate", 29) + ":         F\n";
  }
};

TEST_F(Shell, BatchRunEchoesWritesHeaderTimesAndStops) {
  write("run.scl", command(path("in.hdr"), path("in.grd"), path("out.grd"), "      3.00"));
  ScaleRun run;
  Program p = scale_program(run);
  ScriptedConsole con({path("run.scl")});
  EXPECT_EQ(run_shell(p, con), 0);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.window_titles[kMainWindow], "Scale a Grid");
  EXPECT_EQ(con.window_titles[kParameterWindow], "Parameter Definition");
  auto echo_lines = con.lines(kParameterWindow);
  ASSERT_EQ(echo_lines.size(), 12u);
  EXPECT_EQ(echo_lines[0], " Format file                  _" + path("in.hdr"));
  EXPECT_EQ(echo_lines[11], " Factor                       _            3.000000");
  EXPECT_EQ(con.lines(kMainWindow).size(), 3u);
  ASSERT_TRUE(con.stopped);
  EXPECT_EQ(con.stopped->text, " ------------- wq");
  EXPECT_EQ(con.dialogs_run, 0);
  EXPECT_EQ(read_grid(path("out.grd"), GridHeader{2, 2}), (std::vector<float>{3, 6, -9999, 12}));
  EXPECT_NE(read("out.hdr").find("ncols               2"), std::string::npos);
}

TEST_F(Shell, DialogRunRetriesCompulsoryNamesSavesAndReplays) {
  ScaleRun run;
  Program p = scale_program(run);
  ScriptedConsole con;
  // First showing: header chosen, factor typed, input grid browse left without a choice.
  con.script_dialog({press(1001), set(1007, "0.075"), press(1003), press(1005), check(1008, true), press(1)});
  // After Retry: the input grid chosen; the factor is back at its default text and typed again.
  con.script_dialog({press(1003), set(1007, "0.075"), press(1)});
  con.choose_files({path("in.hdr"), "", path("out.grd"), path("in.grd"), path("run.scl")});
  con.answer_boxes({kAnswerRetry});
  EXPECT_EQ(run_shell(p, con), 0);
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
  EXPECT_EQ(con.boxes[0].caption, "Retry or Cancel?");
  EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  ASSERT_EQ(con.file_requests.size(), 5u);
  EXPECT_EQ(con.file_requests[0].title, "Open an Existing File");
  EXPECT_EQ(con.file_requests[0].filter, "Header File               (*.hdr)|*.hdr|Tutti i File (*.*)|*.*||");
  EXPECT_EQ(con.file_requests[4].title, "Open a New File");
  EXPECT_EQ(con.file_requests[4].filter, "File Comandi              (*.scl)|*.scl|Tutti i File (*.*)|*.*||");
  EXPECT_EQ(con.last_dialog_texts[1000], path("in.hdr"));
  EXPECT_EQ(read_grid(path("out.grd"), GridHeader{2, 2}), (std::vector<float>{-0.075f, -0.15f, -9999, -0.3f}));

  // The written command file replays the run as a batch run with the same values.
  ScaleRun replay;
  Program rp = scale_program(replay);
  ScriptedConsole batch({path("run.scl")});
  fs::remove(path("out.grd"));
  EXPECT_EQ(run_shell(rp, batch), 0);
  EXPECT_EQ(replay.header, run.header);
  EXPECT_EQ(replay.input, run.input);
  EXPECT_EQ(replay.factor, 0.075f);
  EXPECT_TRUE(replay.negate);
  EXPECT_EQ(batch.lines(kParameterWindow), con.lines(kParameterWindow));
  EXPECT_TRUE(fs::exists(path("out.grd")));
}

TEST_F(Shell, CancelInTheBoxAndNoForcedSaveStopWithoutText) {
  {
    ScaleRun run;
    Program p = scale_program(run);
    ScriptedConsole con;
    con.script_dialog({press(1)});
    con.answer_boxes({kAnswerCancel});
    EXPECT_EQ(run_shell(p, con), 3);
    EXPECT_EQ(con.stopped->text, "");
    EXPECT_EQ(con.exit_mode, ExitMode::Keep);
  }
  {
    ScaleRun run;
    run.header = path("in.hdr");
    run.input = path("in.grd");
    Program p = scale_program(run);
    ScriptedConsole con;
    con.script_dialog({press(1)});
    con.choose_files({""});
    EXPECT_EQ(run_shell(p, con), 3);
    EXPECT_EQ(con.exit_mode, ExitMode::Keep);
    EXPECT_TRUE(con.lines(kParameterWindow).empty());
  }
}

TEST_F(Shell, DialogButtonsInfoSaveLoadCancel) {
  write("load.scl", command(path("in.hdr"), path("in.grd"), path("o.grd"), "  5."));
  ScaleRun run;
  Program p = scale_program(run);
  ScriptedConsole con;
  con.script_dialog({press(4), press(3), press(2), press(1023)});
  con.choose_files({path("load.scl"), path("saved.scl")});
  EXPECT_EQ(run_shell(p, con), 3);
  EXPECT_EQ(con.exit_mode, ExitMode::Close);
  EXPECT_EQ(con.boxes[0].text, "Scales a grid");
  EXPECT_EQ(con.boxes[0].buttons, kButtonsOk);
  EXPECT_EQ(con.last_dialog_texts[1007], "5.");
  EXPECT_EQ(con.last_dialog_texts[1002], path("in.grd"));
  EXPECT_EQ(read("saved.scl"), pad("Header File", 29) + ":" + path("in.hdr") + "\n" +
                                   "Input Grid File              :" + path("in.grd") + "\n" +
                                   "Output Grid File             :" + path("o.grd") + "\n" +
                                   "Factor                       :      5.00\n" +
                                   "Negate                       :         F\n");
}

// A header chosen in the dialog is read into the header at once when it is a regular file.
// Anything else is left for the run: the dialog never waits for a FIFO's writer, and the one
// reading of a FIFO is the run's. Info here shows what the dialog holds of the header.
TEST_F(Shell, AHeaderChosenInTheDialogIsReadAtOnceOnlyWhenARegularFile) {
  const std::string header_text = read("in.hdr");
  ASSERT_EQ(::mkfifo(path("alone.hdr").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string header;
    bool fifo, fed;  // fed: a writer writes the header once
    std::int32_t ncols_shown;
    float cellsize_shown;
  };
  const Case cases[] = {
      {"a regular file", "in.hdr", false, false, 2, 10.0f},
      {"a FIFO without a writer", "alone.hdr", true, false, 0, 0.0f},
      {"a FIFO whose writer writes it once", "fed.hdr", true, true, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<hs::testing::FifoFeeder> feeder;
    if (c.fed) feeder.emplace(path(c.header), header_text, "", header_text.size());
    ScaleRun run;
    run.output = path("out.grd");
    Program p = scale_program(run);
    GridHeader shown;
    p.setup_dialog = [&shown](RunContext& ctx, Dialog& d) {
      d.set_callback(4, [&shown, &ctx](Dialog&, int, int) { shown = ctx.header; });
    };
    ScriptedConsole con;
    // The run itself would wait for a writer of the FIFO without one: that dialog is cancelled.
    const bool runs = !c.fifo || c.fed;
    con.script_dialog({press(1001), press(4), press(1003), press(runs ? 1 : 1023)});
    con.choose_files({path(c.header), path("in.grd"), path("run.scl")});
    std::optional<hs::testing::FifoWatchdog> watchdog;
    if (c.fifo) watchdog.emplace(path(c.header));
    fs::remove(path("out.grd"));
    const int status = run_shell(p, con);
    if (watchdog) {
      EXPECT_FALSE(watchdog->waited()) << "the dialog waited for a writer of the header";
    }
    EXPECT_EQ(shown.ncols, c.ncols_shown);
    EXPECT_EQ(shown.cellsize, c.cellsize_shown);
    EXPECT_EQ(status, runs ? 0 : 3) << (con.stopped ? con.stopped->text : "");
    if (runs) {
      EXPECT_EQ(hs::testing::read_floats(path("out.grd")), (std::vector<float>{2, 4, -9999, 8}));
    }
    if (feeder) {
      EXPECT_EQ(feeder->finish(), header_text.size());
    }
  }
}

TEST_F(Shell, MissingTemplateSaysSoAndOffersRetry) {
  ScaleRun run;
  Program p = scale_program(run);
  ScriptedConsole con;
  con.set_missing_template(true);
  EXPECT_EQ(run_shell(p, con), 3);
  EXPECT_EQ(con.stdout_lines, std::vector<std::string>{"Error: dialog not found"});
  EXPECT_EQ(con.boxes.size(), 1u);
}

TEST_F(Shell, FailuresEndTheRunWithAClearMessage) {
  struct Case { std::string name, command; StopKind kind; std::string text_part; };
  write("bad.hdr", "ncols two\n");
  write("short.grd", "abcd");
  const Case cases[] = {
      {"short command file", pad("", 30) + path("in.hdr") + "\n", StopKind::Error, kErrorCommandFile},
      {"missing header", command(path("none.hdr"), path("in.grd"), path("o.grd"), "1"), StopKind::Error,
       kErrorOpeningFile},
      {"bad header value", command(path("bad.hdr"), path("in.grd"), path("o.grd"), "1"), StopKind::RunTime,
       "bad.hdr', line 1"},
      {"short grid", command(path("in.hdr"), path("short.grd"), path("o.grd"), "1"), StopKind::RunTime,
       "short.grd' is shorter"},
      {"output over input", command(path("in.hdr"), path("in.grd"), path("in.grd"), "1"), StopKind::Error,
       "is also an input"},
  };
  for (const Case& c : cases) {
    write("c.scl", c.command);
    ScaleRun run;
    Program p = scale_program(run);
    ScriptedConsole con({path("c.scl")});
    EXPECT_EQ(run_shell(p, con), 1) << c.name;
    ASSERT_TRUE(con.stopped) << c.name;
    EXPECT_EQ(con.stopped->kind, c.kind) << c.name;
    EXPECT_NE(con.stopped->text.find(c.text_part), std::string::npos) << c.name << ": " << con.stopped->text;
  }
  // Nothing was written over the input, and no output appeared.
  EXPECT_EQ(read_grid(path("in.grd"), GridHeader{2, 2}), (std::vector<float>{1, 2, -9999, 4}));
  EXPECT_FALSE(fs::exists(path("o.grd")));
}

TEST_F(Shell, BatchRunOnTheTerminalRefusesABlankName) {
  write("blank.scl", command(path("in.hdr"), path("in.grd"), "", "1"));
  ScaleRun run;
  Program p = scale_program(run);
  TerminalConsole con({path("blank.scl")});
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_shell(p, con), 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no file name given for an output file"), std::string::npos) << err;
  EXPECT_EQ(out.find("execution begins"), std::string::npos);
}

// A name is used as it is read, leading blanks included: only the compulsory-name check of a
// dialog run counts a name that begins with a blank as missing.
TEST_F(Shell, NamesAreUsedAsReadLeadingBlanksIncluded) {
  // Names relative to the scratch folder, so that files whose names begin with blanks lie in it.
  const hs::testing::WorkingFolder here(tmp.dir());
  fs::copy_file("in.hdr", "  b.hdr");
  fs::copy_file("in.grd", "  b.grd");

  // Files under those very names: the batch run reads them and writes "  o.grd" with its
  // header "  o.hdr", beside nothing of the names without blanks.
  write("b.scl", command("  b.hdr", "  b.grd", "  o.grd", "      3.00"));
  {
    ScaleRun run;
    ScriptedConsole con({"b.scl"});
    ASSERT_EQ(run_shell(scale_program(run), con), 0) << con.stopped->text;
    EXPECT_EQ(con.lines(kParameterWindow)[0], " Format file                  _  b.hdr");
    EXPECT_EQ(read_grid("  o.grd", GridHeader{2, 2}), (std::vector<float>{3, 6, -9999, 12}));
    EXPECT_NE(read("  o.hdr").find("ncols               2"), std::string::npos);
    EXPECT_FALSE(fs::exists("o.grd"));
    EXPECT_FALSE(fs::exists("o.hdr"));
  }

  // A name with blanks before the name of an existing file names no file: the opener's text.
  const struct {
    std::string header, input;
  } refused[] = {{" in.hdr", "in.grd"}, {"in.hdr", "  in.grd"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.header + "|" + c.input);
    write("r.scl", command(c.header, c.input, "o.grd", "1"));
    ScaleRun run;
    ScriptedConsole con({"r.scl"});
    EXPECT_EQ(run_shell(scale_program(run), con), 1);
    ASSERT_TRUE(con.stopped);
    EXPECT_EQ(con.stopped->kind, StopKind::Error);
    EXPECT_EQ(con.stopped->text, kErrorOpeningFile);
    EXPECT_FALSE(fs::exists("o.grd"));
  }

  // The same names loaded into the dialog: the compulsory-name check counts them as missing.
  ScaleRun run;
  ScriptedConsole con;
  con.script_dialog({press(3), press(1)});
  con.choose_files({"b.scl"});
  EXPECT_EQ(run_shell(scale_program(run), con), 3);
  EXPECT_EQ(run.input, "  b.grd");
  ASSERT_EQ(con.boxes.size(), 1u);
  EXPECT_EQ(con.boxes[0].text, "A Compulsory File Name is Missing");
}

// The last guard of an error line: a control byte that reaches the terminal's error output
// shows, a NUL does not cut the rest off, and UTF-8 bytes stay as they are.
TEST_F(Shell, TerminalErrorsShowControlBytesAndEndWhole) {
  using namespace std::string_literals;
  TerminalConsole con({});
  ::testing::internal::CaptureStderr();
  con.finish(Stop{StopKind::RunTime, "file 'a\xC2\xB2.dxf', line 3: '12\0\x1b[2J\r\t\x7f' and the rest"s});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "error: file 'a\xC2\xB2.dxf', line 3: '12\\0\\x1B[2J\\r\\t\\x7F' and the rest\n");
}

TEST_F(Shell, TerminalShowsOverprintsAsPlainLinesAndTheSquaredSign) {
  TerminalConsole con({});
  ::testing::internal::CaptureStdout();
  con.write_line(kMainWindow, " area km\xB2");
  con.write_line(kMainWindow, "+       12");
  con.finish(Stop{StopKind::Normal, " --- wq"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "area km\u00B2\n       12\n --- wq\n");
}

}  // namespace
}  // namespace hs
