#include "framework/grid.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstring>
#include <filesystem>

#include "framework/console.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/fields.hpp"
#include "framework/line_source.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

namespace fs = std::filesystem;

using GridFiles = hs::testing::FileTest;

Stop stop_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& s) {
    return s;
  }
  return Stop{StopKind::Normal, "no stop"};
}

TEST_F(GridFiles, HeaderWrittenAndReadBack) {
  GridHeader h;
  h.ncols = 1000;
  h.nrows = 363;
  h.xllcorner = 727245.125f;
  h.yllcorner = 4019895.0f;
  h.cellsize = 90.0f;
  h.undef_value = -8888.0f;
  write_grid_header(path("a.hdr"), h);
  EXPECT_EQ(read("a.hdr"),
            "ncols            1000\n"
            "nrows             363\n"
            "xllcorner      727245.12\n"
            "yllcorner     4019895.00\n"
            "cellsize           90.00\n"
            "NODATA_value    -9999.00\n"
            "byteorder     LSBFIRST\n"
            "undef_value     -8888.00\n");
  GridHeader back;
  read_grid_header(path("a.hdr"), back);
  EXPECT_EQ(back.ncols, 1000);
  EXPECT_EQ(back.nrows, 363);
  EXPECT_EQ(back.xllcorner, 727245.12f);  // two decimals come back
  EXPECT_EQ(back.cellsize, 90.0f);
  EXPECT_EQ(back.nodata_value, -9999.0f);
  EXPECT_EQ(std::string(back.byteorder.data(), 10), "LSBFIRST  ");
}

TEST_F(GridFiles, HeaderKeywordsAreMatchedLoweredInAnyOrder) {
  write("h.hdr", "CELLSIZE 25.0 m\r\nNrows 3\nncols=9\nncols\t4\nyllcorner 45.5 metres\n  xllcorner 7\nncols 2\n");
  GridHeader h;
  read_grid_header(path("h.hdr"), h);
  EXPECT_EQ(h.cellsize, 25.0f);
  EXPECT_EQ(h.nrows, 3);
  EXPECT_EQ(h.ncols, 2);           // 'ncols=9' and the tab line set nothing; the later line wins
  EXPECT_EQ(h.yllcorner, 45.5f);
  EXPECT_EQ(h.xllcorner, 0.0f);    // a line beginning with a blank has no keyword
}

TEST_F(GridFiles, OnlyEightLinesAndSixtyColumnsAreRead) {
  write("h.hdr", "a 1\nb 1\nc 1\nd 1\ne 1\nf 1\ng 1\nh 1\ncellsize 5\n");
  GridHeader h;
  read_grid_header(path("h.hdr"), h);
  EXPECT_EQ(h.cellsize, 0.0f);

  write("late.hdr", "cellsize" + std::string(60, ' ') + "12\n");
  Stop s = stop_of([&] {
    GridHeader g;
    read_grid_header(path("late.hdr"), g);
  });
  EXPECT_EQ(s.kind, StopKind::RunTime);
  EXPECT_NE(s.text.find("late.hdr"), std::string::npos);
}

TEST_F(GridFiles, ALongHeaderLineKeepsItsSixtyColumnsAndATooLongOneIsAReadError) {
  // Longer than 60 columns: the rest is skipped and the next line is still a line of its own.
  write("wide.hdr", "ncols 5" + std::string(5000, ' ') + "nrows 9\r\nnrows 4\n");
  GridHeader h;
  read_grid_header(path("wide.hdr"), h);
  EXPECT_EQ(h.ncols, 5);
  EXPECT_EQ(h.nrows, 4);

  // Longer than any text line of the system: no header, whatever it begins with.
  for (const char* begin : {"cellsize 5", "\x01\x02\x03"}) {
    write("over.hdr", "ncols 5\nnrows 4\n" + std::string(begin) + std::string(kMaxLineLength, ' ') + "\nyllcorner 1\n");
    Stop s = stop_of([&] {
      GridHeader g;
      read_grid_header(path("over.hdr"), g);
    });
    EXPECT_EQ(s.kind, StopKind::RunTime);
    EXPECT_NE(s.text.find("header file '" + path("over.hdr") + "', line 3: the line is longer than"), std::string::npos)
        << s.text;
  }
}

// A grid, a device or a FIFO chosen as a header: the reader takes its eight lines (or stops at a
// line no header has) and reads nothing more of a source that never ends.
TEST_F(GridFiles, AHeaderIsReadNoFurtherThanItsEightLines) {
  const std::string eight = "ncols 5\nnrows 4\ncellsize 2.5" + std::string(200, ' ') + "x\n" +
                            "a\nb\r\nc\n\nxllcorner 7\n";
  hs::testing::FifoFeeder lines(path("lines.hdr"), eight, "cellsize 99\nnrows 1\n");
  GridHeader h;
  read_grid_header(lines.path(), h);
  EXPECT_EQ(h.ncols, 5);
  EXPECT_EQ(h.nrows, 4);
  EXPECT_EQ(h.cellsize, 2.5f);
  EXPECT_EQ(h.xllcorner, 7.0f);
  EXPECT_FALSE(lines.reached_cap());

  // The bytes of a grid of 123.5 everywhere: no line end at all.
  const float value = 123.5f;
  std::string cells(4096, '\0');
  for (std::size_t i = 0; i < cells.size(); i += 4) std::memcpy(&cells[i], &value, 4);
  hs::testing::FifoFeeder grid(path("grid.hdr"), "", cells);
  Stop s = stop_of([&] {
    GridHeader g;
    read_grid_header(grid.path(), g);
  });
  EXPECT_EQ(s.kind, StopKind::RunTime);
  EXPECT_NE(s.text.find("grid.hdr', line 1: the line is longer than"), std::string::npos) << s.text;
  EXPECT_FALSE(grid.reached_cap());
}

TEST_F(GridFiles, BadHeaderValueEndsTheRunNamingFileAndLine) {
  write("bad.hdr", "ncols 10\nnrows ten\n");
  Stop s = stop_of([&] {
    GridHeader g;
    read_grid_header(path("bad.hdr"), g);
  });
  EXPECT_EQ(s.kind, StopKind::RunTime);
  EXPECT_NE(s.text.find("bad.hdr', line 2"), std::string::npos) << s.text;
  EXPECT_EQ(s.exit_status(), 1);
}

// A NUL in a header value makes it no number, and the error shows it and ends with its
// reason: the text after the NUL is not lost.
TEST_F(GridFiles, AHeaderValueWithANulIsAReadErrorShownWhole) {
  using namespace std::string_literals;
  const std::string head = "ncols         3\nnrows         2\n";
  const struct {
    std::string line;
    std::string error;  // after "header file '<path>', "
  } cases[] = {
      {"xllcorner     744390.00\0 junk"s, R"(line 3: xllcorner: '744390.00\0 junk' is not a number that fits a 32-bit real)"},
      {"cellsize      90.00\0"s, R"(line 3: cellsize: '90.00\0' is not a number that fits a 32-bit real)"},
      {"NODATA_value  \x01-9999"s, R"(line 3: nodata_value: '\x01-9999' is not a number that fits a 32-bit real)"},
  };
  for (const auto& c : cases) {
    write("fill.hdr", head + c.line + "\n");
    const Stop s = stop_of([&] {
      GridHeader g;
      read_grid_header(path("fill.hdr"), g);
    });
    EXPECT_EQ(s.kind, StopKind::RunTime);
    EXPECT_EQ(s.text, "header file '" + path("fill.hdr") + "', " + c.error);
  }
  // A whole number with a NUL reads as none either.
  write("fill.hdr", "ncols         345\0\n"s);
  const Stop s = stop_of([&] {
    GridHeader g;
    read_grid_header(path("fill.hdr"), g);
  });
  EXPECT_EQ(s.text, "header file '" + path("fill.hdr") + R"(', line 1: ncols: '345\0' is not a whole number)");
}

// Every header the suite writes reads back: values F10.2 shows keep it, byte for byte; a value it
// would show as asterisks, a cellsize it would show as 0.00 and a NODATA it would change take
// the shortest text that reads back the same 32-bit value.
TEST_F(GridFiles, EveryWrittenHeaderValueReadsBackAndF102StaysWhereItDoes) {
  struct Case {
    int line;  // 3 xllcorner, 4 yllcorner, 5 cellsize, 6 NODATA_value, 8 undef_value
    float value;
    const char* text;
    bool rounded = false;  // F10.2 keeps two decimals of it
  };
  const Case cases[] = {
      {3, 744390.0f, "xllcorner      744390.00"},
      {3, 9999999.0f, "xllcorner     9999999.00"},    // the widest F10.2 number
      {3, 10000000.0f, "xllcorner         1.E+07"},
      {3, -999999.0f, "xllcorner     -999999.00"},
      {3, -1000000.0f, "xllcorner        -1.E+06"},
      {3, -2356000.0f, "xllcorner      -2356000."},
      {4, -123456784.0f, "yllcorner     -123456784."},  // longer than the field: on from column 15
      {4, 3e38f, "yllcorner         3.E+38"},
      {4, -3e38f, "yllcorner        -3.E+38"},
      {4, 727245.125f, "yllcorner      727245.12", true},    // two decimals, as always
      {5, 90.0f, "cellsize           90.00"},
      {5, 0.3048f, "cellsize            0.30", true},     // shown, and read back, as 0.30
      {5, std::nextafter(0.005f, 1.0f), "cellsize            0.01", true},
      {5, 0.005f, "cellsize           0.005"},  // just below 0.005: F10.2 shows 0.00
      {5, 0.004f, "cellsize           0.004"},
      {5, 0.000833f, "cellsize        0.000833"},
      {5, 1e-30f, "cellsize          1.E-30"},
      {5, 1e38f, "cellsize          1.E+38"},
      {6, -9999.0f, "NODATA_value    -9999.00"},
      {6, 0.0f, "NODATA_value        0.00"},
      {6, -9999.005f, "NODATA_value   -9999.005"},    // F10.2 would read back as -9999.00
      {6, 0.3048f, "NODATA_value      0.3048"},
      {6, -3.4028235e38f, "NODATA_value  -3.4028235E+38"},
      {6, 3.4028235e38f, "NODATA_value  3.4028235E+38"},
      {6, -1.17549435e-38f, "NODATA_value  -1.1754944E-38"},
      {8, -8888.0f, "undef_value     -8888.00"},
      {8, 1e10f, "undef_value       1.E+10"},
  };
  auto field = [](GridHeader& h, int line) -> float& {
    float* fields[9] = {nullptr, nullptr, nullptr, &h.xllcorner, &h.yllcorner, &h.cellsize, &h.nodata_value, nullptr,
                        &h.undef_value};
    return *fields[line];
  };
  for (const Case& c : cases) {
    GridHeader h;
    h.ncols = h.nrows = 1;
    h.cellsize = 1.0f;
    field(h, c.line) = c.value;
    write_grid_header(path("v.hdr"), h);
    const std::string text = read("v.hdr");
    std::vector<std::string> lines;
    for (std::size_t b = 0, e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
      lines.push_back(text.substr(b, e - b));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[c.line - 1], c.text) << c.value;

    GridHeader back;
    read_grid_header(path("v.hdr"), back);
    if (c.rounded)
      EXPECT_EQ(field(back, c.line), read_float_field(std::string(c.text).substr(14))) << c.value;
    else
      EXPECT_EQ(field(back, c.line), c.value) << c.text;
  }
}

// The test of every cell read: the extreme finite values pass, each kind of NaN and infinity is
// found where it stands, also beyond the first vector's worth of cells.
TEST(FiniteCells, TheFirstCellThatIsNoNumberIsFound) {
  const float finite[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(), -0.0f, -9999.0f, 1e-38f};
  const float none[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), std::bit_cast<float>(0x7f800001u)};
  std::vector<float> cells;
  for (int i = 0; i < 37; ++i) cells.push_back(finite[i % 6]);
  EXPECT_EQ(first_non_finite(cells), cells.size());
  for (std::size_t at : {std::size_t(0), std::size_t(5), std::size_t(36)})
    for (float bad : none) {
      std::vector<float> c = cells;
      c[at] = bad;
      if (at > 0) c[36] = bad;  // a later one too: the first is named
      EXPECT_EQ(first_non_finite(c), at) << bad;
    }
}

TEST_F(GridFiles, EchoLinesOfTheHeader) {
  ScriptedConsole con;
  GridHeader h = GridHeader::with_lsbfirst();
  h.ncols = 1000;
  log_grid_header(con, kParameterWindow, h);
  auto lines = con.lines(kParameterWindow);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], " ncols" + std::string(7 + 17, ' ') + "_     1000.00");
  EXPECT_EQ(lines[5], " nodata_value" + std::string(17, ' ') + "_    -9999.00");
  EXPECT_EQ(lines[6], " undef_value" + std::string(1 + 17, ' ') + "_    -8888.00");
  EXPECT_EQ(lines[7], " byteorder" + std::string(3 + 17, ' ') + "_LSBFIRST  ");
}

TEST(DerivedNames, TheDotIsSearchedInTheLastComponentOnly) {
  struct Case { const char* path; const char* expected; };
  const Case cases[] = {
      {"/data.v2/up.grd", "/data.v2/up.hdr"},
      {"dem.v1.grd", "dem.hdr"},
      {"C/Overlay.grd", "C/Overlay.hdr"},
      {"/data.v2/noext", ""},
      {".hidden", ""},
      {"/x/.grd", ""},
      {"plain", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(derived_name(c.path, ".hdr"), c.expected) << c.path;
  EXPECT_EQ(derived_name("run.v2.sim", ".log", true), "run.v2.log");
}

TEST_F(GridFiles, OutputHeaderIsNotWrittenOverTheInputHeader) {
  GridHeader h;
  h.ncols = 3;
  write("dem.hdr", "ncols 7\n");
  EXPECT_EQ(write_output_grid_header(path("dem.grd"), path("dem.hdr"), h), "");
  EXPECT_EQ(read("dem.hdr"), "ncols 7\n");
  EXPECT_EQ(write_output_grid_header(path("up.grd"), path("dem.hdr"), h), path("up.hdr"));
  EXPECT_NE(read("up.hdr").find("ncols               3"), std::string::npos);
  // The same file under another spelling is still the input header.
  EXPECT_EQ(write_output_grid_header((tmp.dir() / "." / "dem.grd").string(), path("dem.hdr"), h), "");
}

TEST_F(GridFiles, GridRoundTripAndShortFile) {
  GridHeader h;
  h.ncols = 3;
  h.nrows = 2;
  std::vector<float> v = {1, 2, 3, 4, 5, -9999};
  write_grid(path("g.grd"), v);
  EXPECT_EQ(fs::file_size(path("g.grd")), 24u);
  EXPECT_EQ(read_grid(path("g.grd"), h), v);

  h.nrows = 3;
  Stop s = stop_of([&] { read_grid(path("g.grd"), h); });
  EXPECT_EQ(s.kind, StopKind::RunTime);
  EXPECT_NE(s.text.find("g.grd"), std::string::npos);
  EXPECT_NE(s.text.find("shorter"), std::string::npos);
}

TEST_F(GridFiles, UnallocatableGridIsAClearError) {
  GridHeader h;
  h.ncols = 2000000000;
  h.nrows = 2000000000;
  Stop s = stop_of([&] { allocate_grid(h.cells(), 0.0f, "the elevation grid"); });
  EXPECT_EQ(s.kind, StopKind::RunTime);
  EXPECT_NE(s.text.find("not enough memory for the elevation grid"), std::string::npos);
}

TEST_F(GridFiles, AnUnfinishedGridLeavesThePreviousFileUntouched) {
  write("out.grd", "old");
  {
    GridWriter w(path("out.grd"));
    float row[2] = {1, 2};
    w.write_row(row);
    // destroyed without commit, as when the run stops on an error
  }
  EXPECT_EQ(read("out.grd"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator{}), 1);
}

// A cell that overflowed the 32-bit reals never reaches a grid file: the run stops and the earlier
// file stays.
TEST_F(GridFiles, AGridWithACellBeyondTheRealsIsNeverWritten) {
  for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()}) {
    write("out.grd", "old");
    const std::string text = hs::testing::run_time_error_text([&] {
      GridWriter w(path("out.grd"));
      const float first[3] = {1, 2, 3}, second[3] = {4, bad, 6};
      w.write_row(first);
      w.write_row(second);
      w.commit();
    });
    EXPECT_EQ(text, "cannot write grid file '" + path("out.grd") + "': its cell 5 (counted row by row from the first) is " +
                        (std::isnan(bad) ? "not a number" : "infinite") +
                        ", beyond the 32-bit reals: no program reads such a grid back");
    EXPECT_EQ(read("out.grd"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator{}), 1);
  }
}

}  // namespace
}  // namespace hs
