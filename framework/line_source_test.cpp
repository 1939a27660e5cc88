#include "framework/line_source.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/console.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

using Lines = hs::testing::FileTest;

std::vector<std::string> all_lines(const std::string& path) {
  LineSource in(path, "text file");
  EXPECT_TRUE(in.is_open());
  std::vector<std::string> out;
  std::string_view line;
  while (in.next(line)) out.emplace_back(line);
  EXPECT_EQ(in.line_number(), static_cast<std::int64_t>(out.size()));
  return out;
}

// The text of the run-time error that reading every line of path ends with.
std::string read_failure(const std::string& path) {
  return hs::testing::run_time_error_text([&] { all_lines(path); });
}

TEST_F(Lines, LfAndCrLfEndsAndTheLastLineWithoutItsEnd) {
  const std::string longest(kMaxLineLength, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r", {"a", "b"}},
      {"\n\r\n\n", {"", "", ""}},
      {"a\rb\n\r\r\n", {"a\rb", "\r"}},  // only the CR before the line end goes
      {std::string("n\0ul\n", 5), {std::string("n\0ul", 4)}},
      {longest + "\r\n" + longest + "\n" + longest, {longest, longest, longest}},
      {longest + "\r", {longest}},
  };
  for (const Case& c : cases) {
    write("t.txt", c.text);
    EXPECT_EQ(all_lines(path("t.txt")), c.lines) << c.text.substr(0, 20);
  }
}

TEST_F(Lines, LinesOfEveryLengthAcrossTheBuffer) {
  // Lines from empty to the longest a reader takes, so that line ends fall at every place of
  // the buffer and lines are split between its reads.
  std::vector<std::string> want;
  std::string text;
  for (std::size_t i = 0; i < 400; ++i) {
    const std::size_t length = (i * i * 7919 + i) % (kMaxLineLength + 1);
    want.push_back(std::string(length, static_cast<char>('a' + i % 26)));
    text += want.back() + (i % 3 ? "\n" : "\r\n");
  }
  write("many.txt", text);
  EXPECT_EQ(all_lines(path("many.txt")), want);
}

TEST_F(Lines, ALineLongerThanTheBoundNamesTheFileAndTheLine) {
  const std::string over(kMaxLineLength + 1, 'x');
  struct Case {
    std::string text;
    const char* line;
  } cases[] = {
      {over, "line 1:"},
      {"a\n" + over + "\n", "line 2:"},
      {"a\r\nb\r\n" + over + "\r\n", "line 3:"},
      {"a\n" + std::string(kMaxLineLength, 'x') + "\ry\n", "line 2:"},  // a CR within the line counts
      {"a\n" + over + std::string(1 << 20, 'y'), "line 2:"},
  };
  for (const Case& c : cases) {
    write("long.txt", c.text);
    const std::string text = read_failure(path("long.txt"));
    EXPECT_NE(text.find("text file '" + path("long.txt") + "', " + c.line), std::string::npos) << text;
    EXPECT_NE(text.find("longer than 8192 characters"), std::string::npos) << text;
  }
}

TEST_F(Lines, ReadsNoFurtherThanTheLinesAskedFor) {
  // A megabyte of short lines: eight lines taken cost the eight and at most one buffer more.
  std::string text;
  while (text.size() < (std::size_t(1) << 20)) text += "ncols 12345\n";
  write("big.txt", text);
  LineSource in(path("big.txt"), "text file");
  std::string_view line;
  for (int n = 0; n < 8; ++n) ASSERT_TRUE(in.next(line));
  EXPECT_EQ(line, "ncols 12345");
  EXPECT_LE(in.bytes_read(), 8 * 12 + 2 * (kMaxLineLength + 2));
}

TEST_F(Lines, AnEndlessSourceWithoutLineEndsStops) {
  hs::testing::FifoFeeder feeder(path("endless"), "first line\n", std::string(4096, '0'));
  EXPECT_NE(read_failure(feeder.path()).find("line 2: the line is longer than"), std::string::npos);
  EXPECT_FALSE(feeder.reached_cap());
}

TEST_F(Lines, AFileThatCannotBeOpenedAndAFolder) {
  EXPECT_FALSE(LineSource(path("none.txt"), "text file").is_open());
  LineSource folder(tmp.dir().string(), "text file");
  ASSERT_TRUE(folder.is_open());
  std::string_view line;
  EXPECT_FALSE(folder.next(line));  // as an empty file
}

}  // namespace
}  // namespace hs
