// The PrecipitationFile reader on thousands of damaged files: rain values or a clear stop.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/fields.hpp"
#include "framework/mutation_test_support.hpp"
#include "framework/test_support.hpp"
#include "simulation/tova/model.hpp"

namespace hs::tova {
namespace {

// The fixture supplies write and path, which put each mutated file where the reader can open it.
class PrecipitationMutations : public hs::testing::FileTest {};

TEST_F(PrecipitationMutations, RainValuesOrAClearStop) {
  // A valid file: two heading lines, then eight records, each holding a 15-character date and time
  // followed by its value right-aligned in 10 characters.
  std::string valid = "TOVA - precipitation\nyr  m d  h m s      Prec\n";
  for (const char* r : {"2.50", "7.25", "12.00", "20.40", "9.00", "3.30", "0.00", "1.10"})
    valid += "20260102 003000" + pad("", 10 - std::string(r).size()) + r + "\n";
  // The fixed seed gives the same 3000 mutations on every run.
  std::mt19937 rng(4);
  int read = 0;
  for (int i = 0; i < 3000; ++i) {
    write("m.pre", hs::testing::mutate(valid, rng));
    try {
      // A file may either read with only finite values or stop with a non-empty text. Any other
      // exception fails the test.
      for (float v : read_precipitation_file(path("m.pre"))) EXPECT_TRUE(std::isfinite(v));
      ++read;
    } catch (const Stop& s) {
      EXPECT_FALSE(s.text.empty());
    }
  }
  // At least 300 of the files must still read, so the mutations do not only produce stops.
  EXPECT_GT(read, 300);
}

}  // namespace
}  // namespace hs::tova
