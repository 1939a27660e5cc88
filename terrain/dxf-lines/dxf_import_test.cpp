#include "terrain/dxf-lines/dxf_import.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "framework/fields.hpp"
#include "framework/fifo_feeder_test_support.hpp"
#include "framework/line_source.hpp"
#include "framework/scripted_console.hpp"
#include "framework/test_support.hpp"

namespace hs::dxf_lines {
namespace {

struct Pair {
  int code;
  std::string value;
};

// A drawing of group pairs, the code right-aligned in three columns as drawings write it.
std::string dxf(const std::vector<Pair>& pairs, const char* eol = "\n") {
  std::string s;
  for (const Pair& p : pairs) s += fmt_i(p.code, p.code > 999 ? 4 : 3) + eol + p.value + eol;
  return s;
}

std::vector<Pair> operator+(std::vector<Pair> a, const std::vector<Pair>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kTitle = std::string(kPointTableTitle) + "\n";

struct Imported {
  std::vector<std::string> vec, txt;  // per layer row, then the residual pair
  ImportResult result;
  std::vector<std::string> main;      // MainTextWindow lines
};

class DxfImport : public hs::testing::FileTest {
 protected:
  Imported import(const std::string& drawing, const std::vector<std::string>& layers) {
    write("in.dxf", drawing);
    Imported r;
    std::vector<std::unique_ptr<LayerOutput>> files;
    std::vector<LayerOutput*> outputs;
    for (std::size_t k = 0; k <= layers.size(); ++k) {
      files.push_back(std::make_unique<LayerOutput>(path(std::to_string(k) + ".vec"), path(std::to_string(k) + ".txt")));
      outputs.push_back(files.back().get());
    }
    ScriptedConsole con;
    DxfGroupReader in(path("in.dxf"), kErrorOpeningFile);
    r.result = read_dxf_entities(in, layers, outputs, con);
    for (LayerOutput* o : outputs) o->commit();
    for (std::size_t k = 0; k <= layers.size(); ++k) {
      r.vec.push_back(read(std::to_string(k) + ".vec"));
      r.txt.push_back(read(std::to_string(k) + ".txt"));
    }
    r.main = con.lines(kMainWindow);
    return r;
  }

  // The run-time error text of an import that must fail.
  std::string failure(const std::string& drawing) {
    return hs::testing::run_time_error_text([&] { import(drawing, {"A"}); });
  }
};

TEST_F(DxfImport, LineGoesToItsLayerAsOneElementOfTwoPoints) {
  const Imported r = import(dxf({{0, "LINE"}, {8, "RIVER"}, {10, "1"}, {20, "2"}, {30, "3"}, {11, "4"},
                                 {21, "5"}, {31, "6"}, {0, "EOF"}}),
                            {"RIVER"});
  EXPECT_EQ(r.vec[0], ";       3.00\n        1.00        2.00\n        4.00        5.00\n");
  EXPECT_EQ(r.txt[0], kTitle + "        1.00,        2.00,        3.00\n        4.00,        5.00,        6.00\n");
  EXPECT_EQ(r.vec[1], "");
  EXPECT_EQ(r.txt[1], kTitle);  // an unused pair: an empty vector file, a table of its title only
  EXPECT_EQ(kTitle.size(), 39u);
}

TEST_F(DxfImport, PolylinesOpenAnElementAtEveryChangeOfElevation) {
  auto vertex = [](const char* x, const char* y, const char* z) {
    std::vector<Pair> v{{0, "VERTEX"}, {8, "OTHER"}, {10, x}, {20, y}};  // a vertex's own layer is ignored
    if (*z) v.push_back({30, z});
    return v;
  };
  // A 2D polyline at 150, then a 3D one with the elevations 10, 10, 12, 12.
  const std::vector<Pair> two_d = std::vector<Pair>{{0, "POLYLINE"}, {8, "A"}, {66, "1"}, {10, "0"}, {20, "0"},
                                                    {30, "150"}} +
                                  vertex("1", "1", "") + vertex("2", "1", "") + std::vector<Pair>{{0, "SEQEND"}};
  const std::vector<Pair> three_d = std::vector<Pair>{{0, "POLYLINE"}, {8, "A"}, {70, "8"}} + vertex("1", "5", "10") +
                                    vertex("2", "5", "10") + vertex("3", "5", "12") + vertex("4", "5", "12") +
                                    std::vector<Pair>{{0, "SEQEND"}, {0, "EOF"}};
  const Imported r = import(dxf(two_d + three_d), {"A"});
  EXPECT_EQ(r.vec[0],
            ";     150.00\n        1.00        1.00\n        2.00        1.00\n"
            ";      10.00\n        1.00        5.00\n        2.00        5.00\n"
            ";      12.00\n        3.00        5.00\n        4.00        5.00\n");
  EXPECT_EQ(r.txt[0], kTitle +
                          "        1.00,        1.00,      150.00\n        2.00,        1.00,      150.00\n"
                          "        1.00,        5.00,       10.00\n        2.00,        5.00,       10.00\n"
                          "        3.00,        5.00,       12.00\n        4.00,        5.00,       12.00\n");
}

TEST_F(DxfImport, SplineAndInsert) {
  const Imported r = import(dxf({{0, "SPLINE"}, {8, "A"}, {70, "8"}, {71, "3"}, {40, "0"}, {40, "1"},  // knots ignored
                                 {10, "1"}, {20, "2"}, {30, "7"}, {10, "3"}, {20, "4"}, {30, "8"}, {10, "5"}, {20, "6"},
                                 {11, "9"}, {21, "9"}, {31, "9"},  // a fit point: ignored
                                 {0, "INSERT"}, {8, "A"}, {2, "BLOCK1"}, {10, "-1.5"}, {20, "2.25"}, {30, "3"},
                                 {0, "EOF"}}),
                            {"A"});
  // Three x, three y, two z: two control points.
  EXPECT_EQ(r.vec[0],
            ";       7.00\n        1.00        2.00\n        3.00        4.00\n"
            ";       3.00\n       -1.50        2.25\n");
  EXPECT_EQ(r.txt[0], kTitle +
                          "        1.00,        2.00,        7.00\n        3.00,        4.00,        8.00\n"
                          "       -1.50,        2.25,        3.00\n");
}

TEST_F(DxfImport, LayersMatchOnTheirFirstTwelveColumnsExactly) {
  auto line_on = [](const std::string& layer, const char* x) {
    return std::vector<Pair>{{0, "LINE"}, {8, layer}, {10, x}, {11, x}};
  };
  const std::vector<std::string> table{"RIVER", "MAIN_CHANNEL", "0"};
  struct Case {
    std::string layer;
    int row;  // 0-based row of the table; 3 = residual
  } cases[] = {
      {"RIVER", 0}, {"RIVER   ", 0}, {"river", 3}, {" RIVER", 3}, {"RIVERS", 3},
      {"MAIN_CHANNEL", 1}, {"MAIN_CHANNEL_2", 1}, {"MAIN_CHANNE", 3}, {"0", 2}, {"", 3},
  };
  for (const Case& c : cases) {
    const Imported r = import(dxf(line_on(c.layer, "1") + std::vector<Pair>{{0, "EOF"}}), table);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(!r.vec[k].empty(), k == c.row) << "'" << c.layer << "' row " << k;
  }
  // A row of the table that comes twice takes the first.
  const Imported r = import(dxf(line_on("A", "1") + std::vector<Pair>{{0, "EOF"}}), {"B", "A", "A"});
  EXPECT_FALSE(r.vec[1].empty());
  EXPECT_TRUE(r.vec[2].empty());
}

TEST_F(DxfImport, OmittedGroupsTakeTheirDefaultsNotThePreviousEntitys) {
  const Imported r = import(
      dxf({// A 3D polyline on layer A, then a 2D polyline without its own layer or elevation.
           {0, "POLYLINE"}, {8, "A"}, {30, "50"}, {0, "VERTEX"}, {10, "1"}, {20, "1"}, {30, "9"}, {0, "SEQEND"},
           {0, "POLYLINE"}, {0, "VERTEX"}, {10, "2"}, {20, "2"}, {0, "SEQEND"},
           // A spline with z, then one without: its element is at 0 and it has no points.
           {0, "SPLINE"}, {8, "A"}, {10, "1"}, {20, "1"}, {30, "4"},
           {0, "SPLINE"}, {8, "A"}, {10, "1"}, {20, "1"},
           // Lines and inserts that omit coordinates and layers.
           {0, "LINE"}, {8, "A"}, {10, "1"}, {20, "1"}, {30, "1"}, {11, "2"}, {21, "2"}, {31, "2"},
           {0, "LINE"}, {8, "A"}, {11, "3"},
           {0, "INSERT"}, {8, "A"}, {10, "5"}, {20, "5"}, {30, "5"},
           {0, "INSERT"}, {10, "6"},
           {0, "EOF"}}),
      {"A"});
  EXPECT_EQ(r.vec[0],
            ";       9.00\n        1.00        1.00\n"
            ";       4.00\n        1.00        1.00\n"
            ";       0.00\n"
            ";       1.00\n        1.00        1.00\n        2.00        2.00\n"
            ";       0.00\n        0.00        0.00\n        3.00        0.00\n"
            ";       5.00\n        5.00        5.00\n");
  // In the residual pair, not on the layer of the entity before.
  EXPECT_EQ(r.vec[1], ";       0.00\n        2.00        2.00\n;       0.00\n        6.00        0.00\n");
}

// An entity without a group 8 of its own names no layer of the table: it goes to the residual
// pair, also where the table has a row "0" (the name drawings give their default layer) and
// where the entity of its kind before it named that row.
TEST_F(DxfImport, EntitiesWithoutALayerGoToTheResidualPair) {
  struct Case {
    const char* kind;
    std::vector<Pair> entity;  // its name first, no group 8
    std::string vec;           // what it writes
  } cases[] = {
      {"LINE", {{0, "LINE"}, {10, "1"}, {11, "2"}}, ";       0.00\n        1.00        0.00\n        2.00        0.00\n"},
      {"POLYLINE", {{0, "POLYLINE"}, {30, "4"}, {0, "VERTEX"}, {10, "1"}, {20, "2"}, {0, "SEQEND"}},
       ";       4.00\n        1.00        2.00\n"},
      {"SPLINE", {{0, "SPLINE"}, {10, "1"}, {20, "2"}, {30, "3"}}, ";       3.00\n        1.00        2.00\n"},
      {"INSERT", {{0, "INSERT"}, {10, "5"}, {20, "6"}}, ";       0.00\n        5.00        6.00\n"},
  };
  for (const Case& c : cases) {
    std::vector<Pair> on_zero{c.entity[0], {8, "0"}};
    on_zero.insert(on_zero.end(), c.entity.begin() + 1, c.entity.end());
    const Imported r = import(dxf(on_zero + c.entity + std::vector<Pair>{{0, "EOF"}}), {"0"});
    EXPECT_EQ(r.vec[0], c.vec) << c.kind;
    EXPECT_EQ(r.vec[1], c.vec) << c.kind;
  }
}

TEST_F(DxfImport, OtherKindsAndEntityNamesAsTextValuesProduceNothing) {
  const Imported r = import(dxf({{0, "SECTION"}, {2, "ENTITIES"},
                                 {0, "LWPOLYLINE"}, {8, "A"}, {90, "2"}, {10, "1"}, {20, "1"}, {10, "2"}, {20, "2"},
                                 {0, "ARC"}, {8, "A"}, {10, "1"}, {20, "1"}, {40, "5"},
                                 {0, "CIRCLE"}, {8, "A"}, {10, "1"}, {20, "1"}, {40, "5"},
                                 {0, "TEXT"}, {8, "A"}, {10, "1"}, {20, "1"}, {1, "LINE"},
                                 {0, "MTEXT"}, {8, "A"}, {1, "POLYLINE"}, {3, "INSERT"},
                                 {0, "LWPOLYLINE"}, {8, "A"}, {10, "1"}, {20, "1"},
                                 {0, "line"}, {8, "A"}, {0, " LINE"}, {8, "A"},  // not the exact name
                                 {0, "ENDSEC"}, {0, "EOF"}}),
                            {"A"});
  EXPECT_EQ(r.vec[0], "");
  EXPECT_EQ(r.vec[1], "");
}

TEST_F(DxfImport, SectionsAreNotInterpretedAndBlockDefinitionsAreExported) {
  const Imported r = import(
      dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {0, "ENDSEC"},
           {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {2, "A"}, {0, "ENDTAB"}, {0, "ENDSEC"},
           {0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "B1"},
           {0, "LINE"}, {8, "A"}, {10, "1"}, {11, "2"},  // inside a block definition: exported
           {0, "CIRCLE"}, {8, "A"}, {0, "ENDBLK"}, {0, "ENDSEC"},
           {0, "SECTION"}, {2, "OBJECTS"}, {0, "DICTIONARY"}, {0, "ENDSEC"}, {0, "EOF"}}),
      {"A"});
  EXPECT_EQ(r.vec[0], ";       0.00\n        1.00        0.00\n        2.00        0.00\n");
  EXPECT_EQ(r.vec[1], "");
}

TEST_F(DxfImport, EntitiesAfterEofAreIgnoredAndAMissingEofEndsAtTheLastLine) {
  const std::vector<Pair> line{{0, "LINE"}, {8, "A"}, {10, "1"}, {11, "2"}};
  const Imported after = import(dxf(line + std::vector<Pair>{{0, "EOF"}} + line + line), {"A"});
  EXPECT_EQ(after.txt[0], kTitle + "        1.00,        0.00,        0.00\n        2.00,        0.00,        0.00\n");
  EXPECT_EQ(after.result.lines, 10);  // the counter stops at the EOF pair

  // Without EOF the last entity still ends at the end of the drawing: it is not written, as an
  // entity cut off by the end never is.
  const Imported open = import(dxf(line + line), {"A"});
  EXPECT_EQ(open.vec[0], ";       0.00\n        1.00        0.00\n        2.00        0.00\n");
  EXPECT_EQ(open.result.lines, 16);
  // A drawing that ends after a code line: that line is counted too.
  EXPECT_EQ(import(dxf(line) + "  0\n", {"A"}).result.lines, 9);
  EXPECT_EQ(import("", {"A"}).result.lines, 0);
}

TEST_F(DxfImport, CrLfAndLfDrawingsGiveTheSameFiles) {
  const std::vector<Pair> pairs{{0, "POLYLINE"}, {8, "A"}, {30, "2.5"}, {0, "VERTEX"}, {10, "1.25"}, {20, "7"},
                                {0, "VERTEX"}, {10, "3"}, {20, "4"}, {0, "SEQEND"}, {0, "LINE"}, {8, "B"},
                                {10, "1"}, {11, "2"}, {0, "EOF"}};
  const Imported lf = import(dxf(pairs), {"A"});
  const Imported crlf = import(dxf(pairs, "\r\n"), {"A"});
  EXPECT_EQ(lf.vec, crlf.vec);
  EXPECT_EQ(lf.txt, crlf.txt);
  EXPECT_EQ(lf.vec[0], ";       2.50\n        1.25        7.00\n        3.00        4.00\n");
  // A value line longer than 30 columns is read in its first 30; the 30th column ends the number.
  const Imported wide = import(dxf({{0, "INSERT"}, {8, "A"}, {10, "                            12345"}, {0, "EOF"}}),
                               {"A"});
  EXPECT_EQ(wide.vec[0], ";       0.00\n       12.00        0.00\n");
}

TEST_F(DxfImport, MalformedNumbersStopNamingTheDrawingsLine) {
  struct Case {
    std::string drawing;
    std::string line;
  } cases[] = {
      {dxf({{0, "LINE"}, {8, "A"}, {10, "1,5"}, {0, "EOF"}}), "line 6:"},
      {dxf({{0, "POLYLINE"}, {30, "abc"}, {0, "SEQEND"}}), "line 4:"},
      {dxf({{0, "POLYLINE"}, {0, "VERTEX"}, {20, "1e999"}, {0, "SEQEND"}}), "line 6:"},
      {dxf({{0, "SPLINE"}, {10, "1"}, {20, "--2"}, {0, "EOF"}}, "\r\n"), "line 6:"},
      {dxf({{0, "INSERT"}, {30, "nan"}, {0, "EOF"}}), "line 4:"},
      {"  0\nLINE\n 1O\n1.0\n", "line 3:"},     // a code line that is not a whole number
      {"  0\nLINE\n10.5\n1.0\n", "line 3:"},
      {"  0\nLINE\n9999999999\n1\n", "line 3:"},  // too large for a code
  };
  for (const Case& c : cases) {
    const std::string text = failure(c.drawing);
    EXPECT_NE(text.find("DXF file '"), std::string::npos) << text;
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
  // Numbers in Fortran's forms read as such; values of groups the import does not use are
  // never read as numbers.
  const Imported r = import(dxf({{0, "INSERT"}, {8, "A"}, {10, " 1.5D2"}, {20, "2 5"}, {30, "+.5E1"}, {40, "abc"},
                                 {0, "EOF"}}),
                            {"A"});
  EXPECT_EQ(r.vec[0], ";       5.00\n      150.00       25.00\n");
}

// A coordinate its field cannot hold (F12.2 for x, y and the table's z, F11.2 for an element's
// elevation) stops the import at the drawing's line that gave it, instead of a field of asterisks.
TEST_F(DxfImport, CoordinatesTooWideForTheirFieldsStopNamingTheDrawingsLine) {
  struct Case {
    std::string drawing;
    std::string text;
  } cases[] = {
      {dxf({{0, "LINE"}, {8, "A"}, {10, "1e9"}, {0, "EOF"}}), "line 6: x 1e+09 does not fit the 12 columns"},
      {dxf({{0, "LINE"}, {8, "A"}, {21, "-1e8"}, {0, "EOF"}}), "line 6: y -1e+08 does not fit the 12 columns"},
      {dxf({{0, "INSERT"}, {30, "1e8"}, {0, "EOF"}}), "line 4: the elevation 1e+08 does not fit the 11 columns"},
      {dxf({{0, "INSERT"}, {30, "-1e7"}, {0, "EOF"}}), "line 4: the elevation -1e+07 does not fit the 11 columns"},
      {dxf({{0, "LINE"}, {31, "1e9"}, {0, "EOF"}}), "line 4: z 1e+09 does not fit the 12 columns of the point table"},
      // A vertex without its own elevation takes the polyline's: the line of the polyline's group 30.
      {dxf({{0, "POLYLINE"}, {30, "2e8"}, {0, "VERTEX"}, {10, "1"}, {0, "SEQEND"}}), "line 4: the elevation 2e+08"},
      {dxf({{0, "SPLINE"}, {10, "1"}, {20, "1"}, {30, "1"}, {10, "2"}, {20, "-3e8"}, {30, "1"}, {0, "EOF"}}),
       "line 12: y -3e+08"},
  };
  for (const Case& c : cases) {
    const std::string text = failure(c.drawing);
    EXPECT_NE(text.find("DXF file '" + path("in.dxf") + "', " + c.text), std::string::npos) << text;
  }
  // The widest values the fields hold are written as they are.
  const Imported r = import(dxf({{0, "LINE"}, {8, "A"}, {10, "999999999.99"}, {20, "-99999999.99"},
                                 {30, "99999999.99"}, {11, "1"}, {21, "1"}, {31, "5e8"},
                                 {0, "INSERT"}, {8, "A"}, {30, "-9999999.99"}, {0, "EOF"}}),
                            {"A"});
  EXPECT_EQ(r.vec[0], ";99999999.99\n999999999.99-99999999.99\n        1.00        1.00\n"
                      ";-9999999.99\n        0.00        0.00\n");
  EXPECT_EQ(r.txt[0], kTitle + "999999999.99,-99999999.99, 99999999.99\n        1.00,        1.00,500000000.00\n"
                               "        0.00,        0.00, -9999999.99\n");
}

TEST_F(DxfImport, EntitiesOfAnyLengthAreReadWhole) {
  // Extended data of 3000 pairs in a line, a polyline of 30000 vertices, a spline of 25000
  // control points: every one is written and the import goes on.
  std::vector<Pair> pairs{{0, "LINE"}, {8, "A"}, {10, "1"}, {1001, "APP"}};
  for (int i = 0; i < 3000; ++i) pairs.push_back({1040, "1.0"});
  pairs = pairs + std::vector<Pair>{{11, "2"}, {0, "POLYLINE"}, {8, "A"}, {30, "1"}};
  for (int i = 0; i < 30000; ++i) {
    pairs.push_back({0, "VERTEX"});
    pairs.push_back({10, std::to_string(i)});
  }
  pairs = pairs + std::vector<Pair>{{0, "SEQEND"}, {0, "SPLINE"}, {8, "A"}};
  for (int i = 0; i < 25000; ++i)
    for (const Pair& p : {Pair{10, "1"}, Pair{20, "2"}, Pair{30, "3"}}) pairs.push_back(p);
  pairs = pairs + std::vector<Pair>{{0, "INSERT"}, {8, "A"}, {10, "77"}, {0, "EOF"}};
  const Imported r = import(dxf(pairs), {"A"});
  std::int64_t points = 0;
  for (char c : r.txt[0]) points += c == '\n';
  EXPECT_EQ(points - 1, 2 + 30000 + 25000 + 1);
  EXPECT_NE(r.vec[0].find("        1.00        0.00\n        2.00        0.00\n;       1.00\n"), std::string::npos);
  EXPECT_TRUE(r.vec[0].ends_with(";       0.00\n       77.00        0.00\n"));
}

TEST_F(DxfImport, PolylineWithoutSeqendSwallowsOtherEntitiesButNotTheEof) {
  const std::vector<Pair> pairs{{0, "POLYLINE"}, {8, "A"}, {0, "VERTEX"}, {10, "1"}, {0, "LINE"}, {8, "A"},
                                {10, "5"}, {11, "6"}, {0, "VERTEX"}, {10, "2"}, {0, "SEQEND"},
                                {0, "INSERT"}, {8, "A"}, {10, "3"}, {0, "EOF"}, {0, "INSERT"}, {8, "A"}, {10, "4"}};
  const Imported r = import(dxf(pairs), {"A"});
  // The LINE inside the polyline is skipped, its layer group taken by the polyline; the second
  // vertex continues the element.
  EXPECT_EQ(r.vec[0], ";       0.00\n        1.00        0.00\n        2.00        0.00\n;       0.00\n        3.00        0.00\n");
  // An EOF inside an unfinished polyline ends the drawing: the INSERT after it is not read.
  const Imported cut = import(dxf({{0, "POLYLINE"}, {8, "A"}, {0, "VERTEX"}, {10, "1"}, {0, "EOF"},
                                   {0, "VERTEX"}, {10, "2"}, {0, "SEQEND"}}),
                              {"A"});
  EXPECT_EQ(cut.vec[0], ";       0.00\n        1.00        0.00\n");
}

TEST_F(DxfImport, LineCounterHeadAndProgressLines) {
  std::vector<Pair> pairs;
  for (int i = 0; i < 260; ++i) pairs.push_back({999, "comment"});  // 520 lines in the main loop
  pairs = pairs + std::vector<Pair>{{0, "LINE"}};
  for (int i = 0; i < 40; ++i) pairs.push_back({1000, "x"});  // to line 602 in the LINE reader
  pairs = pairs + std::vector<Pair>{{0, "INSERT"}};
  for (int i = 0; i < 220; ++i) pairs.push_back({999, "c"});  // to line 1044
  pairs = pairs + std::vector<Pair>{{0, "ARC"}};
  const Imported r = import(dxf(pairs), {"A"});
  EXPECT_EQ(r.main, (std::vector<std::string>{"", "                record read", "+           600",
                                              "+           700", "+           800", "+           900",
                                              "+          1000"}));
  EXPECT_EQ(r.result.lines, 1046);
}

TEST_F(DxfImport, LongLinesAndLinesAcrossTheReadBuffer) {
  // Values far longer than their 30 columns, and enough of them to cross the reader's buffer
  // at many places: every pair still reads as written.
  std::vector<Pair> pairs;
  std::string expected_vec, tail(5000, 'x');
  for (int i = 0; i < 700; ++i) {
    pairs.push_back({0, i % 3 ? "INSERT  " : "INSERT"});
    pairs.push_back({8, "A" + std::string(11, ' ') + tail});
    pairs.push_back({10, fmt_f(i * 1.5, 30, 3) + tail});
    pairs.push_back({1000, std::string(i % 7 == 0 ? 3000 : 2, 'y')});
    expected_vec += ";       0.00\n" + fmt_f(i * 1.5, 12, 2) + "        0.00\n";
  }
  pairs.push_back({0, "EOF"});
  const std::string drawing = dxf(pairs, "\r\n");
  ASSERT_GT(drawing.size(), std::size_t{3} << 20);
  const Imported r = import(drawing, {"A"});
  EXPECT_EQ(r.vec[0], expected_vec);
}

TEST_F(DxfImport, ALineLongerThanAnyTextLineIsAReadErrorAndAnEndlessOneStops) {
  // A value padded to the longest line a reader takes still reads; one column more is no line.
  const std::string longest = "1" + std::string(kMaxLineLength - 1, ' ');
  EXPECT_EQ(import(dxf({{0, "INSERT"}, {8, "A"}, {10, longest}, {0, "EOF"}}), {"A"}).vec[0],
            ";       0.00\n        1.00        0.00\n");
  EXPECT_NE(failure(dxf({{0, "INSERT"}, {8, "A"}, {10, longest + " "}, {0, "EOF"}}))
                .find("DXF file '" + path("in.dxf") + "', line 6: the line is longer than"),
            std::string::npos);

  // A device or a FIFO that never ends its line.
  hs::testing::FifoFeeder feeder(path("endless.dxf"), "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n",
                                 std::string(4096, '7'));
  const std::string text = hs::testing::run_time_error_text([&] {
    DxfGroupReader in(feeder.path(), kErrorOpeningFile);
    while (in.next_pair()) {
    }
  });
  EXPECT_NE(text.find("endless.dxf', line 8: the line is longer than"), std::string::npos) << text;
  EXPECT_FALSE(feeder.reached_cap());
}

}  // namespace
}  // namespace hs::dxf_lines
