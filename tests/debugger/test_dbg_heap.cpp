// The debugger heap on an area of its own (this binary never starts the
// debugger, so the heap is the test's).
#include <gtest/gtest.h>

#include <vector>

#include "debugger/vindle.h"

namespace {
alignas(16) uint8_t area[1024];

class Heap : public ::testing::Test {
 protected:
  void SetUp() override { emalloc_initialize(area, sizeof area); }
};

TEST_F(Heap, UnitsPerRequest) {
  const uint32_t full = sizeof area;
  EXPECT_EQ(emalloc_free_area_size_get(), full);
  void* a = emalloc(0);
  EXPECT_EQ(emalloc_free_area_size_get(), full - 16);
  void* b = emalloc(16);
  EXPECT_EQ(emalloc_free_area_size_get(), full - 16 - 32);
  void* c = emalloc(17);
  EXPECT_EQ(emalloc_free_area_size_get(), full - 16 - 32 - 48);
  // Carved from the end of the area, newest lowest.
  EXPECT_GT(a, b);
  EXPECT_GT(b, c);
  EXPECT_EQ(static_cast<uint8_t*>(a), area + sizeof area);  // a one-unit block is its header only
}

TEST_F(Heap, FreeInEitherOrderLeavesOneBlock) {
  for (int order = 0; order < 2; ++order) {
    emalloc_initialize(area, sizeof area);
    void* first = emalloc(32);
    void* second = emalloc(32);
    EXPECT_EQ(emalloc_free_block_count(), 1);
    efree(order ? second : first);
    efree(order ? first : second);
    EXPECT_EQ(emalloc_free_block_count(), 1) << order;
    EXPECT_EQ(emalloc_free_area_size_get(), sizeof area);
  }
}

TEST_F(Heap, TopDownFreeMergesBack) {
  std::vector<void*> v;
  for (int i = 0; i < 10; ++i) v.push_back(emalloc(20));
  // Free newest (lowest) first, as "clear" does.
  for (auto it = v.rbegin(); it != v.rend(); ++it) efree(*it);
  EXPECT_EQ(emalloc_free_block_count(), 1);
  EXPECT_NE(emalloc(sizeof area - 16), nullptr);
}

TEST_F(Heap, ExhaustionAndBadFrees) {
  EXPECT_EQ(emalloc(sizeof area), nullptr);  // one unit of header too many
  void* all = emalloc(sizeof area - 16);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(emalloc(0), nullptr);
  EXPECT_EQ(emalloc_free_area_size_get(), 0u);
  efree(nullptr);
  int outside;
  efree(&outside);
  efree(all);
  efree(all);  // a second free changes nothing
  EXPECT_EQ(emalloc_free_area_size_get(), sizeof area);
  EXPECT_EQ(emalloc_free_block_count(), 1);
  EXPECT_EQ(emalloc(static_cast<size_t>(-1)), nullptr);
}

TEST_F(Heap, HoleIsReusedFirstFit) {
  void* a = emalloc(16);
  void* b = emalloc(16);
  void* rest = emalloc(emalloc_free_area_size_get() - 16);
  ASSERT_NE(rest, nullptr);
  efree(b);
  EXPECT_EQ(emalloc_free_block_count(), 1);
  EXPECT_EQ(emalloc(16), b);
  EXPECT_EQ(emalloc(0), nullptr);
  efree(a);
  efree(rest);
  efree(b);
  EXPECT_EQ(emalloc_free_block_count(), 1);
}
}  // namespace
