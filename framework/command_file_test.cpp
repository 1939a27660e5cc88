/*
 * Tests reading and writing command files and the shared run texts. Each reader opens a temporary
 * file written by the fixture, so the values, errors and line numbers come from a real file. Read
 * errors are checked through the Stop they throw, by its kind and its text. The writer test
 * commits a file and reads it back, which ties the writer's layouts to the reader's field widths.
 */
#include "framework/command_file.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "framework/fields.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/line_source.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs {
namespace {

class CommandFile : public hs::testing::FileTest {
 protected:
  // Writes the text under name in the fixture's folder and returns the full path for a reader to
  // open.
  std::string temp_file(const std::string& name, const std::string& text) const {
    write(name, text);
    return path(name);
  }
};

// Pads to the 30 label columns the reader skips.
std::string label(const char* l) { return pad(l, 30); }

TEST_F(CommandFile, LabelsAreSkippedByPosition) {
  // The first label is 29 characters plus ':', so the name starts at column 31; the value read has
  // no trailing blanks and no CR.
  std::string path = temp_file("labels", pad("garbage garbage garbage", 29) + ":C:/a b/x.grd  \r\n" +
                                             std::string(30, ' ') + "    125.50\n" +
                                             label("x") + "12\n" + label("") + "  1.0  2.0  3.0\n" +
                                             label("") + "         T\n");
  CommandFileReader r(path);
  EXPECT_EQ(r.name(), "C:/a b/x.grd");
  EXPECT_EQ(r.real(), 125.5f);
  EXPECT_EQ(r.real(), 12.0f);  // only 12 after the label reads 12.0
  // Five 5-column fields over three numbers: the two fields past the line's end read as 0.
  EXPECT_EQ(r.reals(5, 5), (std::vector<float>{1, 2, 3, 0, 0}));
  EXPECT_TRUE(r.logical());
  EXPECT_TRUE(r.at_end());
  // After the last line an optional value is empty rather than an error.
  EXPECT_FALSE(r.optional_real());
}

TEST_F(CommandFile, MissingRequiredLineStopsWithTheCommandFileText) {
  std::string path = temp_file("short", label("a") + "x\n");
  CommandFileReader r(path);
  r.name();
  try {
    // The file has one line, so the second required read stops the run with the command-file text,
    // as an Error rather than a RunTime stop.
    r.real();
    FAIL();
  } catch (const Stop& s) {
    EXPECT_EQ(s.kind, StopKind::Error);
    EXPECT_EQ(s.text, kErrorCommandFile);
    EXPECT_EQ(s.text.size(), 69u);
  }
}

TEST_F(CommandFile, UnreadableNumberNamesFileAndLine) {
  std::string path = temp_file("bad", label("a") + "x\n" + label("b") + "**********\n");
  CommandFileReader r(path);
  r.name();
  try {
    r.real();
    FAIL();
  } catch (const Stop& s) {
    EXPECT_EQ(s.kind, StopKind::RunTime);
    EXPECT_NE(s.text.find("line 2"), std::string::npos) << s.text;
  }
}

// A NUL in a value line of numbers is a read error naming the file and the line, whatever
// kind of number the line holds; the message ends with its reason and shows the NUL.
TEST_F(CommandFile, ANulInANumberIsAReadErrorShownWhole) {
  using namespace std::string_literals;
  // Each case names the read to run and the message expected after the file and line prefix. For a
  // row, only the 10-column field that holds the NUL is quoted, and the NUL is shown as \0.
  struct Case {
    std::string value;
    std::function<void(CommandFileReader&)> read;
    std::string error;  // after "line 2: "
  } cases[] = {
      {"    123.45\0"s, [](CommandFileReader& r) { r.real(); }, R"(a number: '    123.45\0' is not a number)"},
      {"\0       1.5"s, [](CommandFileReader& r) { r.optional_real(); }, R"(a number: '\0       1.5' is not a number)"},
      {"        42\0"s, [](CommandFileReader& r) { r.integer(); }, R"(a whole number: '        42\0' is not a whole number)"},
      {"      1.00      2.\0      3.00"s, [](CommandFileReader& r) { r.reals(3, 10); },
       R"(a row of numbers: '      2.\0 ' is not a number)"},
      {"      1.00      2.50\0     3.00"s, [](CommandFileReader& r) { r.optional_reals(3, 10); },
       R"(a row of numbers: '\0     3.00' is not a number)"},
  };
  for (const Case& c : cases) {
    const std::string path = temp_file("nul", label("a") + "x\n" + label("b") + c.value + "\n");
    CommandFileReader r(path);
    r.name();
    EXPECT_EQ(hs::testing::run_time_error_text([&] { c.read(r); }),
              "command file '" + path + "', line 2: " + c.error);
  }
}

TEST_F(CommandFile, ALineLongerThanAnyTextLineIsAReadErrorNamingFileAndLine) {
  // The longest line a reader takes holds a name of that length less the label.
  const std::string longest_name(kMaxLineLength - 30, 'n');
  // The label and the name make exactly kMaxLineLength characters before the CRLF, and that line
  // still reads.
  std::string path = temp_file("longest", label("a") + longest_name + "\r\n" + label("b") + "1\n");
  CommandFileReader r(path);
  EXPECT_EQ(r.name(), longest_name);
  EXPECT_EQ(r.real(), 1.0f);

  // 30 label columns, kMaxLineLength - 31 blanks and two digits make one character too many; the
  // expected error names the limit as 8192.
  path = temp_file("over", label("a") + "x\n" + label("b") + std::string(kMaxLineLength - 31, ' ') + "12\n");
  CommandFileReader over(path);
  over.name();
  try {
    over.real();
    FAIL();
  } catch (const Stop& s) {
    EXPECT_EQ(s.kind, StopKind::RunTime);
    EXPECT_NE(s.text.find("command file '" + path + "', line 2: the line is longer than 8192 characters"),
              std::string::npos)
        << s.text;
  }
}

// A device or a FIFO named as a command file: only the lines the program reads are taken.
TEST_F(CommandFile, OnlyTheLinesAskedForAreRead) {
  // The reader takes three lines, and the feeder must not have reached its cap once the reader is
  // gone.
  hs::testing::FifoFeeder feeder(path("endless.cmd"), label("a") + "dem.hdr\n" + label("b") + "    12.50\n",
                                 label("c") + "  1.0\n");
  {
    CommandFileReader r(feeder.path());
    EXPECT_EQ(r.name(), "dem.hdr");
    EXPECT_EQ(r.real(), 12.5f);
    // at_end reads the third line ahead here; optional_real then takes it without another read, so
    // line_number is 3.
    EXPECT_FALSE(r.at_end());
    EXPECT_EQ(r.optional_real(), 1.0f);
    EXPECT_EQ(r.line_number(), 3u);
  }
  EXPECT_FALSE(feeder.reached_cap());
}

TEST_F(CommandFile, MissingFileIsARunTimeError) {
  try {
    // The constructor itself throws, so no reader object is ever made.
    CommandFileReader r("/nonexistent/x.tmv");
    FAIL();
  } catch (const Stop& s) {
    EXPECT_EQ(s.kind, StopKind::RunTime);
    EXPECT_NE(s.text.find("/nonexistent/x.tmv"), std::string::npos);
  }
}

TEST_F(CommandFile, NumbersAreWrittenSoTheyReadBack) {
  struct Case { float value; const char* layout; const char* text; };
  // Every expected text must also read back to the same float. 0.075 and 0.004 would round in
  // F10.2 and 10000000 would overflow it, so each becomes the shortest exact text right-aligned in
  // 20 columns.
  const Case cases[] = {
      {0.07f, "F10.2", "      0.07"},
      {1000000.0f, "F10.2", "1000000.00"},
      {2.0f, "F12.3", "       2.000"},
      {0.075f, "F10.2", "               0.075"},     // F10.2 would give 0.08
      {0.004f, "F10.2", "               0.004"},     // F10.2 would give 0.00
      {10000000.0f, "F10.2", "           10000000."},  // F10.2 would give asterisks
  };
  for (const Case& c : cases) {
    std::string text = replayable_real(c.value, c.layout, 20);
    EXPECT_EQ(text, c.text) << c.value;
    EXPECT_EQ(read_float_field(text), c.value);
  }

  std::string path = temp_file("written", "");
  CommandFileWriter w(path);
  w.name("Header File                  :", "/d/a b.hdr  ");
  // Uses the defaults, F10.2 and a 20-column reader width, which match the reader's 20-column
  // field.
  w.real("Speed Function exponent      :", 0.075f);
  const float row[3] = {1.5f, 0.004f, -2.0f};
  // F10.2 has width 10, so each value is checked through a 10-column field, matching reals(3, 10)
  // below; 0.004 becomes its shortest text in 10 columns.
  w.reals("Row                          :", row, "F10.2");
  w.integer("Count                        :", 7);
  w.logical("Flag                         :", false);
  w.commit();
  CommandFileReader r(path);
  EXPECT_EQ(r.name(), "/d/a b.hdr");
  EXPECT_EQ(r.real(), 0.075f);
  EXPECT_EQ(r.reals(3, 10), (std::vector<float>{1.5f, 0.004f, -2.0f}));
  EXPECT_EQ(r.integer(), 7);
  EXPECT_FALSE(r.logical());
}

TEST(RunTexts, MakeRealFormat) {
  struct Case { int w; float x; const char* expected; };
  // d is w - 4 for |x| up to 1 and falls by one per power of ten above it: 123.4 gives 4, 5e6
  // gives 0, and 2e7 gives -1 and the E layout. w = 14, x = 0.5 gives d = 10, shown as '*' in its
  // one column.
  const Case cases[] = {
      {10, 1.0f, "(f10.6)   "},  {10, -999.5f, "(f10.4)   "}, {12, 0.0f, "(f12.8)   "},
      {10, 0.5f, "(f10.6)   "},  {10, 5.0f, "(f10.6)   "},   {10, 123.4f, "(f10.4)   "},
      {10, 5e5f, "(f10.1)   "},  {10, 5e6f, "(f10.0)   "},   {10, 2e7f, "(e10.4)   "},
      {14, 0.5f, "(f14.*)   "},  {10, -std::numeric_limits<float>::infinity(), "(e10.4)   "},
  };
  for (const Case& c : cases) EXPECT_EQ(make_real_format(c.w, c.x), c.expected) << c.w << " " << c.x;
}

TEST(RunTexts, TrimAtNul) {
  using namespace std::string_literals;
  EXPECT_EQ(trim_at_nul("C:/a b/x.grd"), "C:/a b/x.grd");
  // Only the part before the NUL counts, so the blanks after it go too; a leading NUL gives an
  // empty text.
  EXPECT_EQ(trim_at_nul("C:/a b/x.grd\0   "s), "C:/a b/x.grd");
  EXPECT_EQ(trim_at_nul("\0abc"s), "");
}

TEST(RunTexts, SecondsToHmsAndTimingLine) {
  Hms t = seconds_to_hms(3661.5);
  EXPECT_EQ(t.hours, 1);
  EXPECT_EQ(t.minutes, 1);
  EXPECT_EQ(t.seconds, 2);
  Hms n = seconds_to_hms(-61.0);
  EXPECT_EQ(n.minutes, -1);
  EXPECT_EQ(n.seconds, -1);
  EXPECT_EQ(execution_time_line(125.0), " execution  time  is  0h02'05''");
  // 124.5 rounds half away from zero to 125, so it gives the same line as 125.0.
  EXPECT_EQ(execution_time_line(124.5), " execution  time  is  0h02'05''");
  // 100 hours overflow the I2 hours field and show as '**'.
  EXPECT_EQ(execution_time_line(360000.0), " execution  time  is **h00'00''");
  EXPECT_EQ(nint(2.5), 3);
  EXPECT_EQ(nint(-2.5), -3);
}

TEST(RunTexts, TimingLinesOnTheMainWindow) {
  // The expected lines assume the scripted console reports 12:00:00 at both calls and no processor
  // time between them.
  ScriptedConsole con;
  RunTimer t;
  t.begin(con);
  t.end(con);
  EXPECT_EQ(con.lines(kMainWindow), (std::vector<std::string>{" execution begins at 12:00:00",
                                                              " execution  ends  at 12:00:00",
                                                              " execution  time  is  0h00'00''"}));
}

}  // namespace
}  // namespace hs
