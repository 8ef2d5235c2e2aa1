// Report-back tables (pending rows taken round robin by whole bytes) and
// the DCU parallel-output access bytes and the blocks the tally master
// sends of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "../testutil.h"
#include "cmd_queue.h"
#include "common/sysinfo.h"
#include "gpi_fixture.h"
#include "tally/tally_back.h"
#include "tally/tally_owners.h"

namespace {

using namespace gpitest;

TEST(TallyBackTable, NextRowByWholeBytesFromTheCursor) {
  uint8_t bits[8] = {};
  TbCtrl_t t{bits, 17, 64};
  setNextFlag(3, &t);
  setNextFlag(20, &t);
  setNextFlag(64, &t);  // outside the table
  EXPECT_EQ(getNextFlag(&t), 20);
  EXPECT_EQ(getNextFlag(&t), 3);
  EXPECT_EQ(getNextFlag(&t), -1);
  // The cursor's own byte is scanned whole: row 16 below the cursor 20.
  setNextFlag(16, &t);
  setNextFlag(40, &t);
  EXPECT_EQ(getNextFlag(&t), 16);
  EXPECT_EQ(getNextFlag(&t), 40);
  t.cursor = 64;
  setNextFlag(5, &t);
  EXPECT_EQ(getNextFlag(&t), -1);  // logged, cursor reset
  EXPECT_EQ(t.cursor, 0u);
  EXPECT_EQ(getNextFlag(&t), 5);
  TbCtrl_t empty{bits, 0, 0};
  setNextFlag(0, &empty);
  EXPECT_EQ(getNextFlag(&empty), -1);
}

// A loaded crosspoint-link file marks every row of the ten tables: each
// yields all its rows once, in order, then nothing.
TEST(TallyBackTable, CrosspointLinkLoadMarksEveryRow) {
  struct Case {
    const char* name;
    TbCtrl_t* table;
    long rows;
  } cases[] = {
      {"matrix links", &XlnMtxSpcCtrl, 8},       {"link buses", &XlnLinkSetCtrl, 64},
      {"link 1 entries", &XlnXptTblCtrl[0], 300}, {"link 8 entries", &XlnXptTblCtrl[7], 300},
  };
  for (const Case& c : cases) EXPECT_EQ(getNextFlag(c.table), -1) << c.name;
  setAllXlnSetupTallyBack();
  for (const Case& c : cases) {
    for (long row = 0; row < c.rows; ++row) ASSERT_EQ(getNextFlag(c.table), row) << c.name;
    EXPECT_EQ(getNextFlag(c.table), -1) << c.name;
  }
  for (int link = 1; link < 7; ++link) {
    for (long row = 0; row < 300; ++row) ASSERT_EQ(getNextFlag(&XlnXptTblCtrl[link]), row) << "link " << link + 1;
    EXPECT_EQ(getNextFlag(&XlnXptTblCtrl[link]), -1) << "link " << link + 1;
  }
}

// The crosspoint-link report of a bus-link setup: matrix link 2 with
// destination base 2,048 + 5 (level 3, destination 5) and no source;
// matrix link 3 with source 1,024 + 7 (level 2) and destination 20; link
// bus 4 tied {matrix 2, link 6, bus id 150, destination index 9}; link 6,
// crosspoint 300 on router source 128.  One message of each kind a call,
// in the order matrix link, link bus, crosspoint entries.
class XlnReport : public GpiRig {
 protected:
  void SetUp() override {
    GpiRig::SetUp();
    setup_.fill(0xFF);
    put16(setup_.data() + 4, 2048 + 5);  // matrix 2: destination
    put16(setup_.data() + 8, 20);        // matrix 3: destination, source
    put16(setup_.data() + 10, 1024 + 7);
    const uint8_t tie[4] = {2, 6, 150, 9};
    std::copy(tie, tie + 4, setup_.data() + 4032 + 4 * 3);
    setup_[32 + 500 * 5 + 299] = 128;
    g_setup = setup_.data();
    Tally_Links().BusLinkSetup_Get = [](uint8_t* out) {
      std::copy(g_setup, g_setup + 4288, out);
      return true;
    };
    while (getNextFlag(&XlnMtxSpcCtrl) >= 0 || getNextFlag(&XlnLinkSetCtrl) >= 0) {
    }
    for (TbCtrl_t& t : XlnXptTblCtrl)
      while (getNextFlag(&t) >= 0) {
      }
  }
  static inline const uint8_t* g_setup = nullptr;
  std::array<uint8_t, 4288> setup_;
};

TEST_F(XlnReport, OneMessageOfEachKindPerCall) {
  using Bytes = std::vector<uint8_t>;
  setNextFlag(1, &XlnMtxSpcCtrl);
  setNextFlag(2, &XlnMtxSpcCtrl);
  setNextFlag(3, &XlnLinkSetCtrl);
  setNextFlag(299, &XlnXptTblCtrl[5]);
  setNextFlag(0, &XlnXptTblCtrl[0]);
  g_replies.clear();
  XlnSetup_WriteToMenu();
  EXPECT_EQ((std::vector<Bytes>{{0xD0, 0x00, 2, 0xFF, 0xFF, 0x00, 0x05, 3},
                                {0xD0, 0x01, 4, 2, 150, 9, 6},
                                {0xD0, 0x02, 1, 0x00, 0x01, 0xFF},
                                {0xD0, 0x02, 6, 0x01, 0x2C, 128}}),
            g_replies);
  g_replies.clear();
  XlnSetup_WriteToMenu();
  EXPECT_EQ((std::vector<Bytes>{{0xD0, 0x00, 3, 0x00, 0x07, 0x00, 0x14, 2}}), g_replies);
  g_replies.clear();
  XlnSetup_WriteToMenu();
  EXPECT_TRUE(g_replies.empty());
  // Without a bus-link setup the rows wait.
  Tally_Links().BusLinkSetup_Get = nullptr;
  setNextFlag(0, &XlnMtxSpcCtrl);
  XlnSetup_WriteToMenu();
  EXPECT_TRUE(g_replies.empty());
  EXPECT_EQ(0, getNextFlag(&XlnMtxSpcCtrl));
}

// Rows set from another thread while this one clears other rows of the
// same byte are never lost: each of 2,000 sets of row 0 is taken.
TEST(TallyBackTable, RowsSetWhileOthersAreTakenAreNeverLost) {
  uint8_t bits[1] = {};
  TbCtrl_t t{bits, 0, 8};
  constexpr int kSets = 2000;
  std::atomic<int> taken0{0};
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; i < kSets && !stop; ++i) {
      setNextFlag(0, &t);
      while (taken0.load() <= i && !stop) std::this_thread::yield();
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (taken0.load() < kSets && std::chrono::steady_clock::now() < end) {
    for (uint64_t r = 1; r < 8; ++r) setNextFlag(r, &t);
    for (long r; (r = getNextFlag(&t)) >= 0;)
      if (r == 0) taken0.fetch_add(1);
  }
  stop = true;
  setter.join();
  EXPECT_EQ(taken0.load(), kSets);
}

class PioAccess : public GpiRig {
 protected:
  void SetUp() override {
    GpiRig::SetUp();
    TallyMaster = 2;
    initNextFlag_DcuPioCtrl();
    std::memset(DcuPioCtrlBuffer_Effective, 0, sizeof DcuPioCtrlBuffer_Effective);
  }
  static bool Mask(int dcu, int k) { return BinaryMaskData_GpiOutput[dcu][k >> 3] >> (k & 7) & 1; }
};

// Access bytes of DCU 1 outputs by their use, on panel unit 1 (the GPI
// master); DCU 3 is the tally master's.
TEST_F(PioAccess, AccessBytesByUse) {
  OutTrigger(7, 0, 10, 1, 3, 25, 0, 2);  // trigger 7, unit 3
  OutTrigger(8, 0, 11, 1, 1, 25, 0, 2);  // trigger 8, unit 1
  OutTrigger(9, 0, 12, 1, 7, 25, 0, 2);  // trigger 9, every panel
  payload()[gpi_setup::kOutMap + 12] = 128;  // output 13: a tally output
  payload()[gpi_setup::kOutMap + 13] = 0;    // output 14: unset
  revisePioAccessCtrl();
  struct Case {
    int dcu, k;
    uint8_t access;
    bool mask;
  } cases[] = {
      {0, 9, 0x44, false}, {0, 10, 0x41, true}, {0, 11, 0x41, true}, {0, 12, 0x42, false},
      {0, 13, 0x41, true}, {0, 14, 0x41, true}, {2, 9, 0x42, false}, {1, 0, 0x41, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DcuPioCtrlBuffer[c.dcu][c.k], c.access) << c.dcu << "/" << c.k;
    EXPECT_EQ(Mask(c.dcu, c.k), c.mask) << c.dcu << "/" << c.k;
  }
  EXPECT_EQ(payload()[gpi_setup::kOutMap + 13], 255);
  // On unit 3 trigger 7's output is this panel's.
  SetupLinks_Get().duvApl_getIpAddr = [] { return uint32_t{3}; };
  revisePioAccessCtrl();
  EXPECT_TRUE(Mask(0, 9));
  EXPECT_FALSE(Mask(0, 10));
}

// The tally master sends one pending block per connected DCU per field;
// a DCU that is not connected keeps all six pending; a changed output
// sends its block again.
TEST_F(PioAccess, BlocksOnePerFieldFromTheTallyMaster) {
  struct Sent {
    int host, block;
    uint8_t first;
  };
  static std::vector<Sent> sent;
  sent.clear();
  Tally_Links().setPIOAccessControl = [](int host, int block, const uint8_t* b) { sent.push_back({host, block, b[0]}); };
  g_dcu_up[1] = false;
  Tally_Links().getDcuHost = [](int d) { return d == 0 ? 3 : d == 1 && g_dcu_up[1] ? 4 : -1; };
  tallymaster_flg = 0;
  revisePioAccessCtrl();
  checkPioAccessCtrl();
  checkSendData_DcuPioCtrl();
  EXPECT_TRUE(sent.empty());  // not the tally master
  tallymaster_flg = 1;
  for (int f = 0; f < 8; ++f) {
    revisePioAccessCtrl();
    checkPioAccessCtrl();
    checkSendData_DcuPioCtrl();
  }
  ASSERT_EQ(sent.size(), 6u);
  for (int b = 0; b < 6; ++b) {
    EXPECT_EQ(sent[b].host, 3);
    EXPECT_EQ(sent[b].block, b);
  }
  EXPECT_EQ(DcuPioCtrlReady[0], 1);
  sent.clear();
  g_dcu_up[1] = true;  // DCU 2 connects late: all six blocks
  OutTrigger(7, 0, 60, 1, 3, 25, 0, 2);  // DCU 1 output 60: block 1
  for (int f = 0; f < 8; ++f) {
    revisePioAccessCtrl();
    checkPioAccessCtrl();
    checkSendData_DcuPioCtrl();
  }
  int dcu2 = 0, dcu1 = 0;
  for (const Sent& s : sent) {
    dcu2 += s.host == 4;
    if (s.host == 3) {
      ++dcu1;
      EXPECT_EQ(s.block, 1);
    }
  }
  EXPECT_EQ(dcu2, 6);
  EXPECT_EQ(dcu1, 1);
  tallymaster_flg = 0;
}

// The reference and format of a DCU go out from the GPI master panel only.
class DcuVideoFormat : public GpiRig {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    CmdCtrl_Initialize();
    GpiRig::SetUp();
  }
  void TearDown() override {
    GpiRig::TearDown();
    CmdCtrl_Finalize();
  }
};

TEST_F(DcuVideoFormat, SentByTheGpiMasterOnly) {
  static uint32_t own;
  SetupLinks_Get().duvApl_getIpAddr = [] { return own; };
  const struct {
    uint32_t own;  // the processor-link address, host byte = unit
    uint8_t master;
    int dcu, result;
    std::vector<uint8_t> packet;  // empty: nothing sent
  } cases[] = {
      {0x0A000001, 1, 2, 1, {0x05, 0x00, 0x07, 0x00, 0xB1, 0x00, 0x12, 0x34, 0x56, 0x78}},
      {0x0A000003, 3, 4, 1, {0x05, 0x00, 0x07, 0x00, 0xB1, 0x00, 0x12, 0x34, 0x56, 0x78}},
      {0x0A000002, 1, 2, 0, {}},
      {0x0A000001, 255, 1, 0, {}},
      {0x0A000001, 1, 5, 1, {}},  // no such DCU: nothing to send
  };
  for (const auto& c : cases) {
    own = c.own;
    GpiMaster = c.master;
    EXPECT_EQ(c.result, SndVideoFormatDCU(c.dcu, 0x12, 0x34, 0x56, 0x78)) << c.own << "/" << c.dcu;
    const auto sent = tallytest::Commands();
    if (c.packet.empty()) {
      EXPECT_TRUE(sent.empty()) << c.own << "/" << c.dcu;
      continue;
    }
    ASSERT_EQ(1u, sent.size()) << c.own << "/" << c.dcu;
    EXPECT_EQ(8, sent[0].category);
    EXPECT_EQ(c.dcu, sent[0].target);
    EXPECT_EQ(c.packet, sent[0].packet);
  }
}

}  // namespace
