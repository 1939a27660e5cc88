/*
 * Checks the shared helpers against fixed results: log names, the width of a row label, rows
 * written and then read back through temporary command files, and GridBlocks putting whole grids
 * back together for several block sizes. Each test writes its files into its own TempDir.
 */
#include "utilities/common/utility_files.hpp"

#include <gtest/gtest.h>

#include "framework/fields.hpp"
#include "framework/test_support.hpp"

namespace hs::utilities {
namespace {

TEST(UtilityFilesLogName, LastDotOfTheLastComponent) {
  const struct {
    const char* output;
    const char* log;
  } cases[] = {
      {"Overlay.grd", "Overlay.log"},
      {"over.lay.grd", "over.lay.log"},
      {"/data.old/out", "/data.old/out.log"},          // a dotted folder never cuts the name
      {"/data.old/Overlay.grd", "/data.old/Overlay.log"},
      {"out", "out.log"},
      {"out   ", "out.log"},
      {".grd", ".grd.log"},                            // a name that begins with its only '.'
      {"/a.b/.grd", "/a.b/.grd.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_name_for(c.output), c.log) << c.output;
}

TEST(TableRows, LabelWriteAndReadBack) {
  EXPECT_EQ(table_row_label(1), "Overlay Class no.  1         :");
  EXPECT_EQ(table_row_label(16).size(), 30u);

  hs::testing::TempDir tmp;
  const std::string path = tmp.path("rows.txt");
  // 0.126 and 12345678.9 do not survive F10.2; they are written so that they read back.
  const std::vector<float> values = {-999.0f, 0.1f, 0.126f, 12345678.9f, 2.5f};
  CommandFileWriter w(path);
  write_table_row(w, table_row_label(3), values);
  w.commit();
  const std::string text = hs::testing::read_text(path);
  EXPECT_EQ(text.substr(0, 60), "Overlay Class no.  3         :   -999.00      0.10     0.126");
  // The total is 30 label characters, five fields of 10 columns and a newline. So the values
  // rewritten in their shortest form still take 10 columns each.
  EXPECT_EQ(text.size(), 30u + 50u + 1u);

  CommandFileReader r(path);
  // The read must give the exact same 32-bit values, including 0.126 and 12345678.9.
  EXPECT_EQ(read_table_row(r, 5), values);
  EXPECT_EQ(read_table_row(r, 5), std::nullopt);  // the end of the file ends the table quietly
}

TEST(TableRows, ShortRowsReadZeroAndBadFieldsNameTheLine) {
  hs::testing::TempDir tmp;
  const std::string path = tmp.path("rows.txt");
  hs::testing::write_text(path, std::string(30, 'x') + "      1.50      2.00\n" + std::string(30, 'x') +
                                    "      1.00     1e999\n");
  CommandFileReader r(path);
  // This row has only two fields, so the other three of the five read as 0.
  EXPECT_EQ(read_table_row(r, 5), (std::vector<float>{1.5f, 2.0f, 0.0f, 0.0f, 0.0f}));
  try {
    read_table_row(r, 5);
    FAIL() << "an overflowing bound was read";
  } catch (const Stop& s) {
    EXPECT_EQ(s.kind, StopKind::RunTime);
    EXPECT_NE(s.text.find("line 2"), std::string::npos) << s.text;
  }
}

TEST(GridBlocks, GridsComeBackWholeWhateverTheBlockSize) {
  hs::testing::TempDir tmp;
  // Block sizes are in cells. With 7 columns, 10 gives one row a block, 14 gives two rows and a
  // last block of one, and 100 takes all five rows. With 20 columns, 4 cells still give one row a
  // block.
  for (const auto& [ncols, nrows, block] : {std::tuple{7, 5, 10}, {7, 5, 14}, {7, 5, 100}, {20, 3, 4}}) {
    SCOPED_TRACE(std::to_string(ncols) + "x" + std::to_string(nrows) + " in blocks of " + std::to_string(block));
    GridHeader h;
    h.ncols = ncols;
    h.nrows = nrows;
    std::vector<float> a(static_cast<std::size_t>(ncols * nrows)), b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<float>(i);
      b[i] = -static_cast<float>(i);
    }
    write_grid(tmp.path("a.grd"), a);
    write_grid(tmp.path("b.grd"), b);
    GridBlocks in({tmp.path("a.grd"), tmp.path("b.grd")}, h, block);
    std::vector<float> got_a, got_b;
    while (in.next()) {
      EXPECT_EQ(in.cells() % ncols, 0);  // whole rows only
      // The blocks of both grids are appended in turn. Getting a and its negation b back exactly
      // shows that the two readers stay on the same rows.
      got_a.insert(got_a.end(), in.block(0).begin(), in.block(0).end());
      got_b.insert(got_b.end(), in.block(1).begin(), in.block(1).end());
    }
    EXPECT_EQ(got_a, a);
    EXPECT_EQ(got_b, b);
  }
}

}  // namespace
}  // namespace hs::utilities
