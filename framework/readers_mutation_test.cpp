// The framework's text readers on thousands of damaged files: a header, command files of every
// kind of line, fixed fields and free-form values. Each must give a value or a clear stop.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/command_file.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "framework/mutation_test_support.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

constexpr int kRuns = 3000;

// A value, or a Stop of the system's own kinds; anything else escapes and fails the test.
template <class F>
int outcome(F&& read) {
  try {
    read();
    return 0;
  } catch (const Stop& s) {
    EXPECT_TRUE(s.kind == StopKind::RunTime || s.kind == StopKind::Error) << s.text;
    EXPECT_FALSE(s.text.empty());
    return 1;
  }
}

class ReaderMutations : public hs::testing::FileTest {};

TEST_F(ReaderMutations, GridHeader) {
  const std::string valid =
      "ncols         345\nnrows         363\nxllcorner     739155.00\nyllcorner     4036500.00\n"
      "cellsize      90.00\nNODATA_value  -9999.00\nbyteorder     LSBFIRST\nundef_value   -8888.00\n";
  std::mt19937 rng(1);
  int values = 0;
  for (int i = 0; i < kRuns; ++i) {
    write("h.hdr", hs::testing::mutate(valid, rng));
    GridHeader h;
    values += outcome([&] {
      read_grid_header(path("h.hdr"), h);
      // What reads is a number, never an Infinity.
      EXPECT_TRUE(std::isfinite(h.cellsize) && std::isfinite(h.xllcorner) && std::isfinite(h.nodata_value));
      check_grid_geometry(h, path("h.hdr"));
    }) == 0;
  }
  EXPECT_GT(values, kRuns / 10);  // the mutations leave many headers readable
}

TEST_F(ReaderMutations, CommandFileLinesOfEveryKind) {
  const std::string valid = pad("Header", 30) + "dem.hdr\n" + pad("Real", 30) + "    123.45\n" + pad("Integer", 30) +
                            "        42\n" + pad("Logical", 30) + "         T\n" + pad("Row", 30) +
                            "      1.00      2.50     -3.00\n" + pad("Optional", 30) + "      0.004\n";
  std::mt19937 rng(2);
  for (int i = 0; i < kRuns; ++i) {
    write("c.cmd", hs::testing::mutate(valid, rng));
    outcome([&] {
      CommandFileReader r(path("c.cmd"));
      std::string name = r.name();
      EXPECT_EQ(name.find('\0'), std::string::npos);
      EXPECT_TRUE(std::isfinite(r.real()));
      r.integer();
      r.logical();
      for (float v : r.reals(3, 10)) EXPECT_TRUE(std::isfinite(v));
      if (auto v = r.optional_real()) {
        EXPECT_TRUE(std::isfinite(*v));
      }
    });
  }
}

TEST(FieldMutations, FixedAndFreeFormValues) {
  const std::string valid = "  12.5  -3  1.0E+05    T  0.004 1+3";
  std::mt19937 rng(3);
  for (int i = 0; i < kRuns; ++i) {
    const std::string line = hs::testing::mutate(valid, rng);
    auto guarded = [&](auto&& read) {
      try {
        read();
      } catch (const FieldReadError&) {
      }
    };
    guarded([&] { EXPECT_TRUE(std::isfinite(read_float_field(line.substr(0, std::min<std::size_t>(line.size(), 20))))); });
    guarded([&] { EXPECT_TRUE(std::isfinite(read_real_field(line))); });
    guarded([&] { read_integer_field(line.substr(0, std::min<std::size_t>(line.size(), 10))); });
    guarded([&] { read_logical_field(line); });
    guarded([&] {
      FieldReader r(line);
      r.real32(6);
      r.integer(4);
      r.real(10);
      r.logical(5);
      r.text(3);
      r.rest();
    });
    if (auto v = free_float(line)) {
      EXPECT_TRUE(std::isfinite(*v));
    }
    free_integer(line);
    free_text(line);
  }
}

}  // namespace
}  // namespace hs
