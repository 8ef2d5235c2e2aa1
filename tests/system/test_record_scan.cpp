// The waits' counts over a growing record: each look takes only what was
// appended since the one before, and agrees with a count over the whole
// record at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "record_scan.h"

namespace {

using Bytes = std::vector<uint8_t>;

size_t WholeCount(const Bytes& hay, const Bytes& needle, size_t from) {
  size_t n = 0;
  for (auto it = hay.begin() + long(from); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end();
       ++it)
    ++n;
  return n;
}

// A needle cut over two appends, overlapping occurrences, a needle longer
// than the record so far, and a record cleared and grown again.
TEST(RecordScan, BytesCountAgreesWithASearchOfTheWholeRecordAtEveryStep) {
  const Bytes needle = {0x0A, 0x0A, 0x0B};
  struct Step {
    const char* what;
    bool clear;
    Bytes append;
  };
  const std::vector<Step> steps = {
      {"nothing yet", false, {}},
      {"shorter than the needle", false, {0x0A}},
      {"the rest of it", false, {0x0A, 0x0B}},
      {"overlapping", false, {0x0A, 0x0A, 0x0A, 0x0B, 0x0A}},
      {"cut after one byte", false, {0x0A}},
      {"its last byte", false, {0x0B, 0x00}},
      {"cleared", true, {0x0A, 0x0A}},
      {"again after the clear", false, {0x0B}},
  };
  Bytes hay;
  // `later` counts from byte 4 on, until the clear (then from the start).
  testutil::BytesCount all(needle), later(needle, 4);
  bool cleared = false;
  for (const Step& s : steps) {
    if (s.clear) hay.clear();
    cleared |= s.clear;
    hay.insert(hay.end(), s.append.begin(), s.append.end());
    EXPECT_EQ(WholeCount(hay, needle, 0), all.Count(hay)) << s.what;
    EXPECT_EQ(WholeCount(hay, needle, cleared ? 0 : std::min<size_t>(4, hay.size())), later.Count(hay)) << s.what;
  }
}

TEST(RecordScan, RecordCountLooksAtEachEntryOnceFromItsMark) {
  std::vector<int> record = {1, 2, 3};
  int looks = 0;
  auto odd = [&](int v) {
    ++looks;
    return v % 2 == 1;
  };
  testutil::RecordCount from_start, from_mark(record.size());
  EXPECT_EQ(2u, from_start.Count(record, odd));
  EXPECT_EQ(0u, from_mark.Count(record, odd));
  record.insert(record.end(), {5, 6, 7});
  EXPECT_EQ(4u, from_start.Count(record, odd));
  EXPECT_EQ(2u, from_mark.Count(record, odd));
  EXPECT_EQ(3 + 3 + 3, looks) << "each entry looked at once per count";
  // A record cut shorter is counted again from its start.
  record = {9};
  EXPECT_EQ(1u, from_start.Count(record, odd));
  // Another record altogether too.
  const std::vector<int> other = {1, 3, 5, 7};
  EXPECT_EQ(4u, from_start.Count(other, odd));
}

}  // namespace
