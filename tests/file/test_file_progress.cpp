// Progress records: ids and the record's bytes.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "file/file_progress.h"
#include "slots/pnlmain_slots.h"

namespace {

TEST(FileProgress, IdsStartAtZeroAndWrap) {
  fileProgress_ResetForTest();
  EXPECT_EQ(0, fileProgressGetFreeId());
  EXPECT_EQ(1, fileProgressGetFreeId());
  for (int i = 2; i < 65536; ++i) fileProgressGetFreeId();
  EXPECT_EQ(0, fileProgressGetFreeId());
}

// Two threads taking ids at once never get the same one.
TEST(FileProgress, NoDuplicateIdsAcrossThreads) {
  fileProgress_ResetForTest();
  std::vector<int> a, b;
  std::thread ta([&] {
    for (int i = 0; i < 30000; ++i) a.push_back(fileProgressGetFreeId());
  });
  std::thread tb([&] {
    for (int i = 0; i < 30000; ++i) b.push_back(fileProgressGetFreeId());
  });
  ta.join();
  tb.join();
  std::set<int> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(60000u, all.size());
}

TEST(FileProgress, Record) {
  uint8_t r[kFileProgressSize];
  fileProgressRecord(0x1234, 0, 0, r);
  EXPECT_EQ((std::vector<uint8_t>{0x03, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00}), std::vector<uint8_t>(r, r + 7));
  fileProgressRecord(0xFFFF, 0x0102, 0xA0B0, r);
  EXPECT_EQ((std::vector<uint8_t>{0x03, 0xFF, 0xFF, 0x01, 0x02, 0xA0, 0xB0}), std::vector<uint8_t>(r, r + 7));
}

std::vector<std::vector<uint8_t>>& sent() {
  static std::vector<std::vector<uint8_t>> v;
  return v;
}
int record_send(const void* body, int size) {
  const uint8_t* b = static_cast<const uint8_t*>(body);
  sent().emplace_back(b, b + size);
  return 1;
}

// The record leaves as general message 6 towards the menu application:
// category MENU (1), sub-category GENERIC (9), sub-type 6, 7 bytes, then
// the record as it is.
TEST(FileProgress, SentAsGeneralMessageSix) {
  PnlMain_Links().MenuIf_SendMsgFromPnl = record_send;
  sent().clear();
  EXPECT_TRUE(fileProgressSend(0x1234, 0, 0));
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 9, 0, 0, 0, 6, 0, 7, 0, 0, 0, 0x03, 0x12, 0x34, 0, 0, 0, 0}), sent()[0]);
  PnlMain_Links().MenuIf_SendMsgFromPnl = nullptr;
  EXPECT_FALSE(fileProgressSend(1, 0, 0));
}

}  // namespace
