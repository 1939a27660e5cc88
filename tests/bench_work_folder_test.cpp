/*
 * Checks which work folders work_folder_allowed accepts for one source tree: the tree itself and
 * folders inside it are refused, except those below a build folder, while folders beside or above
 * the tree are accepted.
 */
#include <gtest/gtest.h>

#include "bench/bench_support.hpp"

namespace {

using hs::bench::work_folder_allowed;

TEST(BenchWorkFolder, RefusedInsideTheSourceTreeButUnderABuildFolder) {
  const std::filesystem::path source = "/src/hydrosuite";
  // A path that climbs back out of the build folder through '..' is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/src/hydrosuite", false},
      {"/src/hydrosuite/1", false},
      {"/src/hydrosuite/out/bench", false},
      {"/src/hydrosuite/data/work", false},
      {"/src/hydrosuite/build-bench", false},  // the build folder itself holds the build
      {"/src/hydrosuite/build-bench/work", true},
      {"/src/hydrosuite/build/bench/work", true},
      {"/src/hydrosuite/build-bench/../1", false},
      {"/src/hydrosuite-work", true},
      {"/src", true},
      {"/tmp/bench", true},
  };
  for (const auto& [work, allowed] : cases) EXPECT_EQ(work_folder_allowed(work, source), allowed) << work;
}

}  // namespace
