// The inputs of a run, each opened once: readers of one file share its one open, a regular
// file is read again from its start, and a FIFO is read once only: a second reading, or an
// input that must be read again, is refused at once instead of waiting for a writer.
#include "framework/input_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/console.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/grid.hpp"
#include "framework/line_source.hpp"
#include "framework/run_shell.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

using hs::testing::FifoFeeder;
using hs::testing::FifoWatchdog;
using hs::testing::TempDir;

TEST(RunInputs, ReadersOfOneRegularFileEachReadItWholeThroughOneOpen) {
  TempDir tmp;
  const std::string path = tmp.path("g.grd");
  std::vector<float> values(3 * 50000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  hs::testing::write_floats(path, values);
  RunInputs inputs;
  const std::shared_ptr<OpenInput> first = open_input_file(path, "grid file");
  ASSERT_TRUE(first);
  // Two readers side by side, as two layers naming one grid: each at its own position.
  GridReader a(path, 50000), b(path, 50000);
  std::vector<float> row(50000);
  for (int r = 0; r < 3; ++r) {
    a.read_row(row);
    EXPECT_EQ(row[0], values[std::size_t(r) * 50000]) << r;
    b.read_row(row);
    EXPECT_EQ(row[49999], values[std::size_t(r) * 50000 + 49999]) << r;
  }
  EXPECT_EQ(open_input_file(path, "grid file"), first);  // one open for every reader
}

TEST(RunInputs, AFifoFedOnceIsReadThroughTheOpenThatMetItsWriter) {
  TempDir tmp;
  const std::string header = "ncols 4\nnrows 3\ncellsize 2.5\n";
  FifoFeeder feeder(tmp.path("f.hdr"), header, "", header.size());
  FifoWatchdog watchdog(feeder.path());  // a second open would wait for a writer that has gone
  RunInputs inputs;
  ASSERT_TRUE(open_input_file(feeder.path(), "header file"));  // meets the writer
  EXPECT_EQ(feeder.finish(), header.size());                   // which writes once and leaves
  GridHeader h;
  const bool read = try_read_grid_header(feeder.path(), h);
  ASSERT_FALSE(watchdog.waited()) << "the header was opened again";
  ASSERT_TRUE(read);
  EXPECT_EQ(h.ncols, 4);
  EXPECT_EQ(h.nrows, 3);
  EXPECT_EQ(h.cellsize, 2.5f);
}

TEST(RunInputs, AFifoIsReadOnceAndASecondReadingIsRefusedAtOnce) {
  TempDir tmp;
  const std::string text = "one\ntwo\n";
  FifoFeeder feeder(tmp.path("f.txt"), text, "", text.size());
  FifoWatchdog watchdog(feeder.path());
  RunInputs inputs;
  {
    LineSource lines(feeder.path(), "text file");
    std::string_view line;
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "one");
  }
  const std::string error = hs::testing::run_time_error_text([&] { LineSource again(feeder.path(), "text file"); });
  EXPECT_FALSE(watchdog.waited()) << "the second reading waited for a writer";
  EXPECT_NE(error.find("text file '" + feeder.path() + "' is a FIFO: this run reads it more than once"),
            std::string::npos)
      << error;
}

// Opened without a writer: refused there and then, where a plain open would wait.
TEST(RunInputs, AnInputThatMustBeReadAgainIsRefusedAtOnceUnlessRegular) {
  TempDir tmp;
  const std::string fifo = tmp.path("dem.flt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FifoWatchdog watchdog(fifo);
  RunInputs inputs;
  const std::string error =
      hs::testing::run_time_error_text([&] { open_input_file(fifo, "grid file", InputNeed::Rereadable); });
  EXPECT_FALSE(watchdog.waited()) << "the open waited for a writer";
  EXPECT_EQ(error, "grid file '" + fifo + "' is a FIFO: this run reads it more than once, so it must be a regular file");

  hs::testing::write_text(tmp.path("dem.hdr"), "ncols 1\n");
  GridHeader h;
  EXPECT_TRUE(try_read_grid_header(tmp.path("dem.hdr"), h, InputNeed::Rereadable));
  EXPECT_TRUE(try_read_grid_header(tmp.path("dem.hdr"), h, InputNeed::Rereadable));
  EXPECT_EQ(h.ncols, 1);
}

// The same FIFO named twice among a run's inputs, under its name and through a link: the second
// is refused when it is opened, before any reading could wait for a writer that has gone.
TEST(RunInputs, AFifoNamedTwiceAmongTheInputsIsRefusedWhenOpened) {
  TempDir tmp;
  const std::string text = "x";
  FifoFeeder feeder(tmp.path("g.grd"), text, "", text.size());
  std::filesystem::create_symlink(feeder.path(), tmp.path("link.grd"));
  FifoWatchdog watchdog(feeder.path());
  Program program;
  ScriptedConsole con;
  RunContext ctx(con, program);
  RunInputs inputs;
  std::string first = feeder.path(), second = tmp.path("link.grd");
  open_input(ctx, first);
  const std::string error = hs::testing::run_time_error_text([&] { open_input(ctx, second); });
  EXPECT_FALSE(watchdog.waited()) << "the second open waited for a writer";
  EXPECT_NE(error.find("'" + second + "' is a FIFO named twice among the inputs"), std::string::npos) << error;
}

}  // namespace
}  // namespace hs
