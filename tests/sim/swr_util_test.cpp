// The switcher stand-in's utility setup items against their wire layouts:
// writes taken whole and reported as they came, reads answered with the
// item's status, the DME items per channel of the map that the DME has.
#include <gtest/gtest.h>

#include <vector>

#include "switcher/swr_util.h"

namespace {
using Bytes = std::vector<uint8_t>;

TEST(SwrUtil, WritesAreTakenWholeAndReported) {
  struct Case {
    const char* what;
    Bytes write;
    bool taken;
  } cases[] = {
      {"remote bitmap", {0x03, 0x03, 0x20, 0x80, 0x05}, true},
      {"GPI enable", {0x03, 0x03, 0x20, 0x89, 0xFF}, true},
      {"safe title 5", {0x03, 0x05, 0x20, 0x82, 0x06, 0x05, 0x01}, true},
      {"safe title 48", {0x03, 0x05, 0x20, 0x82, 0x06, 0x30, 0x01}, false},
      {"DME override", {0x03, 0x04, 0x20, 0xD2, 0x00, 0x01}, true},
      {"remote, length off", {0x03, 0x04, 0x20, 0x80, 0x05, 0x00}, false},
      {"DME 1 GPI enable, channels 0 and 5", {0x08, 0x05, 0x21, 0x82, 0x00, 0x02, 0x01}, true},
      {"DME item 1", {0x08, 0x05, 0x01, 0x82, 0x00, 0x01, 0x01}, false},
      {"DME channels it lacks", {0x08, 0x05, 0x30, 0x82, 0x00, 0x00, 0x01}, false},
  };
  SwrUtil u;
  for (const Case& c : cases) {
    Bytes report;
    EXPECT_EQ(c.taken, u.Take(c.write.data(), c.write.size(), 0x0F, &report)) << c.what;
    if (!c.taken) continue;
    Bytes want = c.write;
    if (want[0] == 0x08) want[2] &= 0x0F;
    EXPECT_EQ(want, report) << c.what;
  }
  EXPECT_EQ(0x05, u.Remote());
  EXPECT_EQ(0xFF, u.GpiEnable());
  EXPECT_EQ(1, u.SafeTitle(5));
  EXPECT_EQ(0, u.SafeTitle(4));
  EXPECT_EQ(1, u.DmeOverride());
  EXPECT_EQ(1, u.DmeItem(2, 0));
  EXPECT_EQ(0, u.DmeItem(2, 5));
  EXPECT_EQ(0, u.DmeItem(0, 0));
}

TEST(SwrUtil, ReadsAreAnsweredWithTheItemsStatus) {
  SwrUtil u;
  const Bytes on = {0x03, 0x05, 0x20, 0x82, 0x06, 0x07, 0x01};
  ASSERT_TRUE(u.Take(on.data(), on.size(), 0x0F, nullptr));
  const Bytes edit = {0x08, 0x05, 0x02, 0x82, 0x00, 0x00, 0x01};
  ASSERT_TRUE(u.Take(edit.data(), edit.size(), 0x0F, nullptr));
  struct Case {
    const char* what;
    Bytes request;
    std::vector<Bytes> answers;
  } cases[] = {
      {"safe title 7", {0x03, 0x04, 0x20, 0x02, 0x06, 0x07}, {on}},
      {"safe title 6", {0x03, 0x04, 0x20, 0x02, 0x06, 0x06}, {{0x03, 0x05, 0x20, 0x82, 0x06, 0x06, 0x00}}},
      {"remote", {0x03, 0x02, 0x20, 0x00}, {{0x03, 0x03, 0x20, 0x80, 0x00}}},
      {"DME edit enable, channels 0-2",
       {0x08, 0x04, 0x07, 0x02, 0x00, 0x00},
       {{0x08, 0x05, 0x05, 0x82, 0x00, 0x00, 0x00}, {0x08, 0x05, 0x02, 0x82, 0x00, 0x00, 0x01}}},
      {"DME GPI enable, channel 3", {0x08, 0x04, 0x08, 0x02, 0x00, 0x02}, {{0x08, 0x05, 0x08, 0x82, 0x00, 0x02, 0x00}}},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> out;
    EXPECT_TRUE(u.Answer(c.request.data(), c.request.size(), 0x0F, &out)) << c.what;
    EXPECT_EQ(c.answers, out) << c.what;
  }
  std::vector<Bytes> out;
  const Bytes other = {0x03, 0x02, 0x20, 0x10};
  EXPECT_FALSE(u.Answer(other.data(), other.size(), 0x0F, &out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
