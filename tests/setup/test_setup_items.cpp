// Item tables and codec: decode, encode budget and order, file records,
// defaults, registration, and the lock shared by Panel Main and File IF.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "menu_fmt/menu_genmsg.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

// Rows a later item family will own, registered here with the generic
// shapes so the framework can be driven through real table rows.
const PnlStupItemOps kTestItems[] = {
    {0x8000, pnlStup_decByte<0, 1>, nullptr, nullptr, 1, 1},  // Reset: never answered
    PNLSTUP_BYTE_ITEM(0x8001, 0, 1, Flag, nullptr),             // Resume
    PNLSTUP_BYTE_ITEM(0x8002, 0, 2, Flag, nullptr),             // StartupSetup
    PNLSTUP_BYTE_ITEM(0x8009, 0, 4, Quiet, nullptr),            // NetworkMaster
    PNLSTUP_BYTE_ARRAY_ITEM(0x9001, 15, 0, 2, Flag, (pnlStup_defaultFill<15, 1>)),  // XptShiftMode
    PNLSTUP_BYTE_ITEM(0x9005, 0, 3, Refuse, (pnlStup_defaultFill<1, 2>)),           // XptNameMode
    PNLSTUP_BYTE_ITEM(0x9006, 0, 1, Flag, nullptr),                                  // XptNameDispMode
    PNLSTUP_BYTE_ITEM(0x9008, 0, 1, Flag, nullptr),                                  // TransPvwMode
    PNLSTUP_BYTE_ARRAY_ITEM(0x9003, 256, 0, 255, Flag, nullptr),                     // AuxDelegAssign
};

class SetupItemsTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    // The framework alone: the store's model items, then these rows.
    PnlStup_ResetOpsForTest();
    PnlStup_RegisterCoreItems();
    ASSERT_EQ(9, PnlStup_RegisterGroup("test", kTestItems, 9));
    Start();
    sent().clear();
    MarkLog();
  }
  // The codes of the messages sent so far, in order.
  std::vector<uint16_t> SentCodes() const {
    std::vector<uint16_t> v;
    for (const Sent& s : sent()) v.push_back(MenuMsg_GetU16(s.data.data()));
    return v;
  }
  std::vector<uint8_t> Snapshot() const {
    std::vector<uint8_t> s(PnlStupSysFlag_Tally, PnlStupSysFlag_Tally + sizeof PnlStupSysFlag_Tally);
    s.insert(s.end(), PnlStupEngFlag_Tally, PnlStupEngFlag_Tally + sizeof PnlStupEngFlag_Tally);
    s.insert(s.end(), SetupMasterSysBuf, SetupMasterSysBuf + kSysPayload);
    s.insert(s.end(), SetupMasterEngBuf, SetupMasterEngBuf + kEngPayload);
    return s;
  }
};

}  // namespace

TEST_F(SetupItemsTest, ReadsWritesAndRefusals) {
  Sys()[1] = 1;
  EXPECT_EQ(1, Decode({0x00, 0x01}));  // read of Resume
  Cycle();
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ(10, sent()[0].sub_type);
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x80, 0x01}), sent()[0].data);  // host-order code, value
  sent().clear();

  const auto before = Snapshot();
  struct Refused {
    const char* what;
    std::vector<uint8_t> rec;
  } const refused[] = {
      {"AtCutSwap value 2", {0x90, 0x07, 0x02}},
      {"AtCutSwap two bytes", {0x90, 0x07, 0x01, 0x00}},
      {"AtCutSwap read with data", {0x10, 0x07, 0x00}},
      {"unassigned system code", {0x80, 0x13, 0x00}},
      {"code outside both tables", {0xA0, 0x00, 0x00}},
      {"read outside both tables", {0x20, 0x00}},
      {"SerialPortConfig", {0x90, 0x7D, 0x01}},
      {"row without its family", {0x90, 0x04, 0x01}},
      {"array index out of range", {0x90, 0x01, 15, 0}},
      {"array value out of range", {0x90, 0x01, 3, 3}},
      {"array read without index", {0x10, 0x01}},
      {"refused repeat", {0x90, 0x05, 0x02}},  // XptNameMode holds its default 2
      {"code only, one byte", {0x90}},
  };
  for (const Refused& r : refused) EXPECT_EQ(0, Decode(r.rec)) << r.what;
  EXPECT_EQ(0, pnlStupCmd_decode(0, nullptr));
  EXPECT_EQ(before, Snapshot()) << "a refused record changes nothing";
  Cycle();
  EXPECT_TRUE(sent().empty());
  EXPECT_NE(std::string::npos, LogText().find("item 9004 AuxShiftMode: no codec"));
  EXPECT_NE(std::string::npos, LogText().find("item 8013: no such item"));
  EXPECT_NE(std::string::npos, LogText().find("item 9007 write: refused (1 bytes)"));
  EXPECT_NE(std::string::npos, LogText().find("pnlStupCmd_decode: short record (1)"));

  // Reset is stored but never answered; a no-data item is accepted and
  // its bit is cleared by the next pass without a message.
  EXPECT_EQ(1, Decode({0x80, 0x00, 0x01}));
  EXPECT_EQ(1, Sys()[0]);
  EXPECT_FALSE(PnlStup_IsFlagged(0, 0));
  EXPECT_EQ(1, Decode({0x90, 0x0A, 0x01, 0x02, 0x03}));  // GpiInputAssign
  EXPECT_TRUE(PnlStup_IsFlagged(1, 10));
  Cycle();
  EXPECT_FALSE(PnlStup_IsFlagged(1, 10));
  EXPECT_TRUE(sent().empty());
}

TEST_F(SetupItemsTest, WriteIsAnsweredWithTheStoredBytes) {
  struct Case {
    std::vector<uint8_t> write;   // wire record
    std::vector<uint8_t> answer;  // host-order answer
    size_t at;                    // engineering (or system when sys) byte
    uint8_t value;
    bool sys;
  } const cases[] = {
      {{0x90, 0x07, 0x01}, {0x07, 0x90, 0x01}, 9698, 1, false},              // AtCutSwap
      {{0x90, 0x01, 0x0E, 0x02}, {0x01, 0x90, 0x0E, 0x02}, 9014, 2, false},  // XptShiftMode table 14
      {{0x90, 0x03, 0xFF, 0x80}, {0x03, 0x90, 0xFF, 0x80}, 9182 + 255, 0x80, false},
      {{0x80, 0x02, 0x02}, {0x02, 0x80, 0x02}, 2, 2, true},  // StartupSetup
      {{0x80, 0x09, 0x04}, {0x09, 0x80, 0x04}, 74, 4, true},  // NetworkMaster
  };
  for (const Case& c : cases) {
    sent().clear();
    ASSERT_EQ(1, Decode(c.write));
    EXPECT_EQ(c.value, (c.sys ? Sys() : Eng())[c.at]);
    Cycle();
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ(c.answer, sent()[0].data);
  }
  // Repeated writes: refused, quiet, flagged again.
  sent().clear();
  EXPECT_EQ(0, Decode({0x90, 0x05, 0x02}));  // XptNameMode: refused
  EXPECT_EQ(1, Decode({0x80, 0x09, 0x04}));  // NetworkMaster: quiet
  EXPECT_EQ(1, Decode({0x90, 0x07, 0x01}));  // AtCutSwap: flagged again
  Cycle();
  EXPECT_EQ((std::vector<uint16_t>{0x9007}), SentCodes());
}

TEST_F(SetupItemsTest, FivePerFieldSystemFirstAndFailedSendsKeepTheirPlace) {
  // Written in reverse table order; sent in table order.
  const std::vector<std::vector<uint8_t>> writes = {
      {0x90, 0x08, 1}, {0x90, 0x07, 1}, {0x90, 0x06, 1}, {0x90, 0x05, 1},
      {0x80, 0x09, 3}, {0x80, 0x02, 1}, {0x80, 0x01, 1},
  };
  for (const auto& w : writes) ASSERT_EQ(1, Decode(w));
  send_fails() = 1;  // the first send of the field fails: nothing leaves
  Cycle();
  EXPECT_TRUE(sent().empty());
  Cycle();
  EXPECT_EQ((std::vector<uint16_t>{0x8001, 0x8002, 0x8009, 0x9005, 0x9006}), SentCodes());
  Cycle();
  EXPECT_EQ((std::vector<uint16_t>{0x8001, 0x8002, 0x8009, 0x9005, 0x9006, 0x9007, 0x9008}), SentCodes());
  Cycle();
  EXPECT_EQ(7u, sent().size());

  // An element list longer than the budget goes out five a field, and a
  // failure in the middle resends from the failed element.
  sent().clear();
  for (uint8_t t = 0; t < 8; ++t) ASSERT_EQ(1, Decode({0x10, 0x01, t}));
  Cycle();
  ASSERT_EQ(5u, sent().size());
  send_fails() = 1;
  Cycle();  // element 5 fails
  Cycle();
  ASSERT_EQ(8u, sent().size());
  for (uint8_t t = 0; t < 8; ++t) EXPECT_EQ(t, sent()[t].data[2]);
}

TEST_F(SetupItemsTest, FileRecordsSizesPaddingAndByteOrder) {
  uint8_t buf[96];
  memset(buf, 0xEE, sizeof buf);
  PnlStupFileBuf f{buf, sizeof buf, 0};
  uint8_t data[26];
  for (int i = 0; i < 26; ++i) data[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(1, pnlStup_encFileBufSet(12, 0x1007, data, &f));  // read bit forced on
  EXPECT_EQ(16u, f.length);
  const uint8_t head12[] = {0x00, 0x0E, 0x00, 0x0A, 0x90, 0x07};
  EXPECT_EQ(0, memcmp(head12, buf, 6));
  EXPECT_EQ(10, buf[15]);
  ASSERT_EQ(1, pnlStup_encFileBufSet(13, 0x9007, data, &f));
  EXPECT_EQ(48u, f.length);
  EXPECT_EQ(0x0F, buf[17]);
  EXPECT_EQ(11, buf[16 + 6 + 10]);
  for (int i = 16 + 6 + 11; i < 48; ++i) EXPECT_EQ(0, buf[i]) << i;
  // A 16-bit field of a converted item goes out big-endian.
  const uint8_t sid[2] = {0x34, 0x12};
  ASSERT_EQ(1, pnlStup_encFileBufSet(4, 0x9050, sid, &f));
  const uint8_t rec_sid[] = {0x00, 0x06, 0x00, 0x0A, 0x90, 0x50, 0x12, 0x34, 0, 0};
  EXPECT_EQ(0, memcmp(rec_sid, buf + 48, sizeof rec_sid));
  EXPECT_EQ(64u, f.length);
  // Refusals: n above 28 or below 2, and a record that does not fit.
  EXPECT_EQ(0, pnlStup_encFileBufSet(29, 0x9007, data, &f));
  EXPECT_EQ(0, pnlStup_encFileBufSet(1, 0x9007, data, &f));
  EXPECT_EQ(1, pnlStup_encFileBufSet(13, 0x9007, data, &f));  // 32 bytes into 32 left: fits
  EXPECT_EQ(96u, f.length);
  EXPECT_EQ(0, pnlStup_encFileBufSet(3, 0x9007, data, &f));
  EXPECT_EQ(96u, f.length);

  // The reader steps 16 or 32 bytes and stops at a record leaving the image.
  size_t pos = 0;
  int len = 0;
  const uint8_t* rec = nullptr;
  ASSERT_EQ(1, pnlStupFile_NextRecord(buf, sizeof buf, &pos, &len, &rec));
  EXPECT_EQ(12, len);
  EXPECT_EQ(buf + 4, rec);
  ASSERT_EQ(1, pnlStupFile_NextRecord(buf, sizeof buf, &pos, &len, &rec));
  EXPECT_EQ(48u, pos);
  EXPECT_EQ(-1, pnlStupFile_NextRecord(buf, 60, &pos, &len, &rec));  // cut image
  EXPECT_EQ(48u, pos);
  const uint8_t bad[16] = {0x00, 0x03};  // n = 1
  size_t p2 = 0;
  EXPECT_EQ(-1, pnlStupFile_NextRecord(bad, sizeof bad, &p2, &len, &rec));
  size_t end = sizeof buf;
  EXPECT_EQ(0, pnlStupFile_NextRecord(buf, sizeof buf, &end, &len, &rec));
}

TEST_F(SetupItemsTest, SaveEveryEngineeringItemThenLoadIntoAFreshBuffer) {
  // Some values away from the defaults.
  ASSERT_EQ(1, Decode({0x90, 0x07, 0x01}));
  ASSERT_EQ(1, Decode({0x90, 0x01, 0x03, 0x02}));
  ASSERT_EQ(1, Decode({0x90, 0x05, 0x03}));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(1, Decode({0x90, 0x03, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)}));
  static uint8_t file[64 * 1024];
  PnlStupFileBuf f{file, sizeof file, 0};
  ASSERT_EQ(1, pnlStupCmd_encodeEngFile(&f));
  const PnlStupItem_t* eng = Get_p_PnlStupEngTbl();
  std::vector<std::pair<size_t, size_t>> covered;
  for (int r = 0; r < kPnlStupEngRows; ++r)
    if (eng[r].encoder && eng[r].buf_size && PnlStup_IsRegistered(1, r)) covered.push_back({eng[r].buf_offset, eng[r].buf_size});
  EXPECT_EQ(6u, covered.size());
  PnlStupFileBuf small{file, 100, 0};
  EXPECT_EQ(0, pnlStupCmd_encodeEngFile(&small)) << "a full buffer is reported";
  EXPECT_EQ(96u, small.length);
  std::vector<uint8_t> saved(Eng(), Eng() + kEngPayload);
  memset(Eng(), 0, kEngPayload);
  size_t pos = 0;
  int len = 0, n = 0;
  const uint8_t* rec = nullptr;
  while (pnlStupFile_NextRecord(file, f.length, &pos, &len, &rec) == 1) {
    ASSERT_EQ(1, pnlStupCmd_decode(len, rec));
    ++n;
  }
  EXPECT_EQ(f.length, pos);
  EXPECT_EQ(1 + 15 + 1 + 1 + 1 + 256, n);
  for (auto [off, size] : covered)
    EXPECT_EQ(0, memcmp(saved.data() + off, Eng() + off, size)) << "bytes at " << off;
}

TEST_F(SetupItemsTest, FactoryDefaultsInitPassAndRegistration) {
  static std::vector<int> calls;
  calls.clear();
  PnlStup_ResetOpsForTest();
  static const PnlStupItemOps order_items[] = {
      {0x9085, pnlStup_decByte<0, 1>, pnlStup_encByte, [](uint8_t*) { calls.push_back(133); }, 0, 0},
      {0x9001, pnlStup_decByte<0, 1>, pnlStup_encByte, [](uint8_t*) { calls.push_back(1); }, 0, 0},
      {0x9000, [](int mode, int len, const uint8_t* d, uint64_t* s, uint8_t* b) {
         calls.push_back(1000 + mode + 10 * len + (d ? 100 : 0) + (s && b ? 0 : 5000));
         return 1;
       },
       pnlStup_encByte, [](uint8_t*) { calls.push_back(0); }, 0, 0},
  };
  ASSERT_EQ(3, PnlStup_RegisterGroup("order", order_items, 3));
  Eng()[23864] = 0xFF;
  Eng()[23871] = 0xFF;
  PnlStupEngFlag_Tally[100] = 0xFF;
  pnlStupCmd_initEngBuf();
  EXPECT_EQ((std::vector<int>{1, 133}), calls) << "defaults in the listed order; row 0 has none";
  EXPECT_EQ(0, Eng()[23864]);
  EXPECT_EQ(0, Eng()[23871]);
  EXPECT_EQ(0, PnlStupEngFlag_Tally[100]);
  calls.clear();
  Setup_InitEngBuffer();
  EXPECT_EQ((std::vector<int>{1004}), calls) << "init pass: mode 4, no data, slot and buffer given";

  struct Bad {
    const char* why;
    PnlStupItemOps ops;
  } const bad[] = {
      {"no such item", PNLSTUP_BYTE_ITEM(0x8013, 0, 1, Flag, nullptr)},
      {"registered twice", PNLSTUP_BYTE_ITEM(0x9001, 0, 1, Flag, nullptr)},
      {"encoder not as table", PNLSTUP_BYTE_ITEM(0x8000, 0, 1, Flag, nullptr)},
      {"encoder not as table", {0x9007, pnlStup_decByte<0, 1>, nullptr, nullptr, 1, 1}},
      {"slot too small", PNLSTUP_BYTE_ARRAY_ITEM(0x9021, 33, 0, 1, Flag, nullptr)},
      {"buffer too small", PNLSTUP_BYTE_ARRAY_ITEM(0x9004, 3, 0, 1, Flag, nullptr)},
      {"no decoder", {0x9006, nullptr, pnlStup_encByte, nullptr, 0, 0}},
  };
  MarkLog();
  for (const Bad& b : bad) {
    EXPECT_EQ(0, PnlStup_RegisterGroup("bad", &b.ops, 1)) << b.why;
    EXPECT_NE(std::string::npos, LogText().find(b.why)) << b.why;
  }
}

TEST_F(SetupItemsTest, TablesMatchTheStoredLayout) {
  const PnlStupItem_t* sys = Get_p_PnlStupSysTbl();
  const PnlStupItem_t* eng = Get_p_PnlStupEngTbl();
  EXPECT_EQ(0x8000u, sys[0].code);
  EXPECT_EQ(0x801Cu, sys[19].code);
  EXPECT_EQ(340u, sys[19].buf_offset);
  EXPECT_EQ(0x907Du, eng[124].code);
  EXPECT_EQ(0x907Cu, eng[125].code);
  EXPECT_EQ(9859u, eng[23].buf_offset);
  EXPECT_EQ(1u, eng[140].flag_size);
  EXPECT_EQ(0x90ACu, eng[166].code);
  EXPECT_EQ(93422u, eng[166].buf_offset);
  int table = -1;
  EXPECT_EQ(124, PnlStup_FindRow(0x907D, &table));
  EXPECT_EQ(1, table);
  EXPECT_EQ(-1, PnlStup_FindRow(0x909A, &table));
  // Outside code marks an element and the item goes out next field.
  Eng()[9000 + 4] = 2;
  PnlStup_MarkElement(1, 1, 4);
  Cycle();
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x90, 0x04, 0x02}), sent()[0].data);
}

std::atomic<long> g_seq{0};
std::atomic<long> g_last_read[256];
std::atomic<long> g_last_sent[256];
int seq_send(int, int length, const uint8_t* data) {
  if (length == 4) g_last_sent[data[2]].store(++g_seq);
  return 1;
}

TEST_F(SetupItemsTest, ConcurrentDecodeAndEncodeLoseNoFlag) {
  // File IF and Panel Main at once: the last read of every element is
  // answered after it (a lost slot bit would leave it unanswered).
  SetupLinks_Get().pnlMain_send_genMsg = seq_send;
  for (int i = 0; i < 256; ++i) g_last_read[i] = g_last_sent[i] = 0;
  std::atomic<bool> stop{false};
  std::thread panel([&] {
    while (!stop.load()) Cycle();
  });
  auto reader = [&](int first) {
    for (int rep = 0; rep < 30; ++rep)
      for (int i = first; i < 256; i += 2) {
        g_last_read[i].store(++g_seq);
        Decode({0x10, 0x03, static_cast<uint8_t>(i)});
      }
  };
  std::thread a(reader, 0), b(reader, 1);
  a.join();
  b.join();
  stop.store(true);
  panel.join();
  for (int i = 0; i < 64; ++i) Cycle();
  for (int i = 0; i < 256; ++i) EXPECT_GT(g_last_sent[i].load(), g_last_read[i].load()) << "element " << i;
  EXPECT_FALSE(PnlStup_IsFlagged(1, 3));
}
