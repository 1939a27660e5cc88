#include "framework/work_grid.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace hs {
namespace {

bool on_huge_page_boundary(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kHugePage == 0; }

// Blocks of 2 MB and more start on a huge-page boundary; smaller ones are ordinary blocks.
TEST(WorkGrid, LargeBlocksStartOnAHugePageBoundary) {
  const std::size_t floats_in_huge_page = kHugePage / sizeof(float);
  for (std::size_t n : {floats_in_huge_page, floats_in_huge_page + 1, 3 * floats_in_huge_page + 7,
                        std::size_t(25'000'000)}) {
    const WorkGrid g(n, -9999.0f);
    EXPECT_TRUE(on_huge_page_boundary(g.data())) << n << " cells";
    EXPECT_EQ(g.front(), -9999.0f);
    EXPECT_EQ(g.back(), -9999.0f);
  }
  const WorkArray<std::uint8_t> bytes(kHugePage, 2);
  EXPECT_TRUE(on_huge_page_boundary(bytes.data()));
}

// A grid that grows past the threshold moves from an ordinary block to a huge-page block and
// back when it shrinks: every block is given back the way it was taken (the sanitizer build
// reports a mismatch) and the values move with it.
TEST(WorkGrid, GrowingAndShrinkingAcrossTheThresholdKeepsTheValues) {
  WorkGrid g;
  const std::size_t past = kHugePage / sizeof(float) + 1000;
  for (std::size_t i = 0; i < past; ++i) g.push_back(static_cast<float>(i));
  EXPECT_TRUE(on_huge_page_boundary(g.data()));
  g.resize(10);
  g.shrink_to_fit();
  ASSERT_EQ(g.size(), 10u);
  for (std::size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i], static_cast<float>(i));
}

// A FreshArray made with a value holds it everywhere, as a WorkGrid does.
TEST(WorkGrid, FreshArrayWithAValueFillsIt) {
  const FreshArray<float> a(kHugePage, 1.5f);
  EXPECT_TRUE(on_huge_page_boundary(a.data()));
  for (std::size_t i : {std::size_t(0), kHugePage / 2, kHugePage - 1}) EXPECT_EQ(a[i], 1.5f);
}

}  // namespace
}  // namespace hs
