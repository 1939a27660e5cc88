/*
 * Checks the exact columns written, and that written lines read back as points or breaks,
 * including an x wide enough to take the flag column. Also covers CR LF and short lines, bad
 * numbers naming their line, over-long and endless lines, the caller's open-error text, that an
 * uncommitted writer leaves an older file alone, and random damage.
 */
#include "terrain/common/vector_layer_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "framework/console.hpp"
#include "framework/fields.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/line_source.hpp"
#include "framework/mutation_test_support.hpp"
#include "framework/test_support.hpp"

namespace hs::terrain {
namespace {

TEST(VectorLayerFile, ElementAndPointLinesInTheirColumns) {
  std::string s;
  append_element_line(s, 3.0);
  append_point_line(s, 1.0, -2.005);
  // 1234567890.00 needs thirteen characters, more than F12.2 holds, so the field is written as
  // twelve asterisks.
  append_point_line(s, 1234567890.0, 1.0);
  EXPECT_EQ(s,
            ";       3.00\n"
            "        1.00       -2.00\n"  // -2.005 is a little above -2.005 in binary
            "************        1.00\n");
}

class VectorLayerFileIo : public hs::testing::FileTest {};

TEST_F(VectorLayerFileIo, WrittenLinesReadBackAsPointsAndBreaks) {
  {
    VectorLayerWriter w(path("a.vec"));
    w.element(12.5);
    w.point(1.25, 2.5);
    w.point(99999999.99, 7.0);    // eleven characters: still a point
    w.point(100000000.0, 7.0);    // twelve: column 1 taken, a break
    w.point(-9999999.99, 8.0);
    w.point(-9999999.999, 8.0);   // rounds to -10000000.00, twelve characters
    w.commit();
  }
  EXPECT_EQ(read("a.vec"),
            ";      12.50\n"
            "        1.25        2.50\n"
            " 99999999.99        7.00\n"
            "100000000.00        7.00\n"
            " -9999999.99        8.00\n"
            "-10000000.00        8.00\n");
  VectorLayerReader r(path("a.vec"), kErrorOpeningFile);
  struct Want { bool point; double x, y; };
  // An element line ends at column 12, so its y field lies past the end and reads as 0. A
  // twelve-character x puts its first digit in the flag column, making a break while y still
  // reads.
  const Want want[] = {{false, 12.5, 0.0}, {true, 1.25, 2.5},  {true, 99999999.99, 7.0},
                       {false, 0.0, 7.0},  {true, -9999999.99, 8.0}, {false, 0.0, 8.0}};
  VectorLine v{};
  for (const Want& w : want) {
    ASSERT_TRUE(r.next(v));
    EXPECT_EQ(v.point, w.point) << r.line_number();
    // Only points compare x, since a break's numbers are not used.
    if (v.point) {
      EXPECT_EQ(v.x, w.x);
    }
    EXPECT_EQ(v.y, w.y);
  }
  EXPECT_FALSE(r.next(v));
}

TEST_F(VectorLayerFileIo, ReadsCrLfAndShortLines) {
  // Every line ends in CR LF. The second holds only the flag, and the third ends before column 13,
  // so it has no y.
  write("b.vec", "        1.00        2.00\r\n;\r\n       3.5\r\n");
  VectorLayerReader r(path("b.vec"), kErrorOpeningFile);
  VectorLine v{};
  ASSERT_TRUE(r.next(v));
  EXPECT_TRUE(v.point);
  EXPECT_EQ(v.y, 2.0);
  ASSERT_TRUE(r.next(v));
  EXPECT_FALSE(v.point);
  ASSERT_TRUE(r.next(v));  // y beyond the line's end reads as blank: 0
  EXPECT_TRUE(v.point);
  EXPECT_EQ(v.x, 3.5);
  EXPECT_EQ(v.y, 0.0);
  EXPECT_FALSE(r.next(v));
}

TEST_F(VectorLayerFileIo, BadNumbersNameTheLine) {
  using namespace std::string_literals;
  // A NUL is no blank: a coordinate that holds one is no number.
  for (const std::string& bad : {"        1.00        x.00\n"s, "       1e999        1.00\n"s,
                                 "        1.00       2.00\0\n"s, " \0      1.00        2.00\n"s}) {
    write("c.vec", std::string("        1.00        2.00\n") + bad);
    VectorLayerReader r(path("c.vec"), kErrorOpeningFile);
    VectorLine v{};
    ASSERT_TRUE(r.next(v));
    try {
      r.next(v);
      FAIL() << bad;
    } catch (const Stop& s) {
      EXPECT_EQ(s.kind, StopKind::RunTime);
      EXPECT_NE(s.text.find("line 2"), std::string::npos) << s.text;
      EXPECT_EQ(s.text.find('\0'), std::string::npos) << s.text;  // shown as \0, the message whole
    }
  }
}

TEST_F(VectorLayerFileIo, ALineLongerThanAnyTextLineIsAReadErrorAndAnEndlessOneStops) {
  auto failure = [](const std::string& file) {
    return hs::testing::run_time_error_text([&] {
      VectorLayerReader r(file, kErrorOpeningFile);
      VectorLine v{};
      while (r.next(v)) {
      }
    });
  };
  // A point padded to the longest line a reader takes still reads; one column more is no line.
  write("long.vec", "        1.00        2.00" + std::string(kMaxLineLength - 24, ' ') + "\n;" +
                        std::string(kMaxLineLength, ' ') + "\n        3.00        4.00\n");
  EXPECT_NE(failure(path("long.vec")).find("vector file '" + path("long.vec") + "', line 2: the line is longer than"),
            std::string::npos);

  // A device or a FIFO that never ends its line.
  hs::testing::FifoFeeder feeder(path("endless.vec"), ";       3.00\n        1.00        2.00\n",
                                 std::string(4096, ' '));
  EXPECT_NE(failure(feeder.path()).find("endless.vec', line 3: the line is longer than"), std::string::npos);
  EXPECT_FALSE(feeder.reached_cap());
}

TEST_F(VectorLayerFileIo, MissingFileStopsWithTheGivenText) {
  try {
    // The stop carries the caller's text unchanged, of kind Error rather than RunTime.
    VectorLayerReader r(path("none.vec"), " -- custom --");
    FAIL();
  } catch (const Stop& s) {
    EXPECT_EQ(s.kind, StopKind::Error);
    EXPECT_EQ(s.text, " -- custom --");
  }
}

TEST_F(VectorLayerFileIo, UncommittedWriterLeavesTheEarlierFile) {
  write("d.vec", "old\n");
  {
    VectorLayerWriter w(path("d.vec"));
    // 5000 point lines of 25 bytes exceed one 65536-byte block, so blocks reach the file, yet
    // without commit the old content stays.
    for (int i = 0; i < 5000; ++i) w.point(i, i);  // more than one block handed to the file
  }
  EXPECT_EQ(read("d.vec"), "old\n");
}

// Thousands of damaged layer files: points and breaks, or a clear stop naming the line.
TEST_F(VectorLayerFileIo, DamagedFilesGivePointsOrAClearStop) {
  // Three elements of five points each, with distinct elevations and coordinates, as the seed for
  // mutation.
  std::string valid;
  for (int e = 0; e < 3; ++e) {
    append_element_line(valid, 250.0 + e);
    for (int k = 0; k < 5; ++k) append_point_line(valid, 758205.25 + 90.0 * k, 4037355.5 - 45.0 * k * e);
  }
  std::mt19937 rng(6);
  int read = 0;
  for (int i = 0; i < 3000; ++i) {
    write("m.vec", hs::testing::mutate(valid, rng));
    try {
      VectorLayerReader r(path("m.vec"), kErrorOpeningFile);
      VectorLine v{};
      while (r.next(v)) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
      ++read;
    } catch (const Stop& s) {
      EXPECT_EQ(s.kind, StopKind::RunTime) << s.text;
    }
  }
  // At least a tenth of the 3000 mutated files must read to the end, so the test cannot pass by
  // stopping on everything.
  EXPECT_GT(read, 300);
}

}  // namespace
}  // namespace hs::terrain
