// Keyframe command dispatch: the no-operation answers, the table id and
// length guards, read regions, the edit queue, the change flags and the
// region encodings.
#include "keyframe/kf_ctrl.h"

#include "kf_fixture.h"

using namespace kf_test;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes>& Answers() {
  static std::vector<Bytes> v;
  return v;
}
struct Call {
  char what;  // 'e' edit write, 'r' register read, 's' status write
  Bytes cmd;
  KF_REGION region;
};
std::vector<Call>& Calls() {
  static std::vector<Call> v;
  return v;
}

class KfCtrlTest : public KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    Answers().clear();
    Calls().clear();
    KfCtrl_Links().TLKF_PnlCmdDecode = [](const uint8_t* a, int n) { Answers().emplace_back(a, a + n); };
  }
  void TearDown() override {
    KfCtrl_ResetForTest();
    KfFixture::TearDown();
  }
  static void Record(char what, const uint8_t* cmd, int n, const KF_REGION* r) {
    Calls().push_back({what, Bytes(cmd, cmd + n - 2), *r});  // the count is 2 more than the command
  }
};

TEST_F(KfCtrlTest, NoHandlerGivesTheNoOperationAnswer) {
  const uint8_t r65[2] = {0x65, 3};
  kfFuncRead(-1, r65, sizeof r65 + 2);
  const uint8_t rC9[2] = {0xC9, 1};
  kfFuncRead(-1, rC9, sizeof rC9 + 2);
  KfCmd_Handlers().kfcStatReadV2 = nullptr;
  const uint8_t s05[2] = {0x05, 0};  // status read with its handler taken out
  kfFuncRead(-1, s05, sizeof s05 + 2);
  ASSERT_EQ(3u, Answers().size());
  EXPECT_EQ((Bytes{0x01, 0x04, 0xFF, 0xF0, 0x65, 0x03}), Answers()[0]);
  EXPECT_EQ((Bytes{0x01, 0x04, 0xFF, 0xF0, 0xC9, 0x01}), Answers()[1]);
  EXPECT_EQ((Bytes{0x01, 0x04, 0xFF, 0xF0, 0x05, 0x00}), Answers()[2]);

  // Writes without a handler, with a table id above 7 or too short: nothing.
  KfCmd_Handlers().kfcStatWrite = [](int, const uint8_t* c, int n, KF_REGION* r) { Record('s', c, n, r); };
  const uint8_t wA5[4] = {0xA5, 0, 0, 0};
  kfFuncWrite(-1, wA5, 6);
  const uint8_t w05[4] = {0x05, 9, 0, 0};
  kfFuncWrite(-1, w05, 6);
  kfFuncWrite(-1, w05, 3);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(3u, Answers().size());
  const uint8_t ok05[4] = {0x05, 7, 0, 0};
  kfFuncWrite(-1, ok05, 6);
  ASSERT_EQ(1u, Calls().size()) << "a control event that does arrive";

  // A read naming table 9: the header only, nothing read past the 8 tables.
  const uint8_t r05[2] = {0x05, 9};
  kfFuncRead(-1, r05, sizeof r05 + 2);
  EXPECT_EQ((Bytes{0x01, 0x03, 0xA2, 0xF0, 0x05}), Answers().back());
  EXPECT_EQ(nullptr, kfFuncReadRegionGet(0x05, 9));
}

// Register commands carry their region where the other groups carry the
// table id: channel 15 (region 0x8000) puts 0x80 in byte 1.
TEST_F(KfCtrlTest, RegisterCommandsForChannel15ReachTheirHandlers) {
  KfCmd_Handlers().kfcRegWriteQue = [](int, const uint8_t* c, int n, KF_REGION* r) { Record('w', c, n, r); };
  KfCmd_Handlers().kfcRegReadV2 = [](int, const uint8_t* c, int, KF_REGION* r) { Record('r', c, 7, r); };
  const uint8_t store[5] = {0x20, 0x80, 0x00, 0x00, 0x05};  // store register 5 on channel 15
  kfFuncWrite(-1, store, 7);
  const uint8_t lock[7] = {0x27, 0x80, 0x01, 0x00, 0x01, 0x00, 0x03};  // channels 0 and 15
  kfFuncWrite(-1, lock, 9);
  const uint8_t dissolve[5] = {0x2A, 0x80, 0x00, 0x00, 0x05};
  kfFuncRead(-1, dissolve, sizeof dissolve + 2);
  ASSERT_EQ(3u, Calls().size());
  EXPECT_EQ('w', Calls()[0].what);
  EXPECT_EQ(Bytes(store, store + 5), Calls()[0].cmd);
  EXPECT_EQ(Bytes(lock, lock + 7), Calls()[1].cmd);
  EXPECT_EQ('r', Calls()[2].what);
  EXPECT_TRUE(Answers().empty()) << "no header-only answer for a region's high byte";
  EXPECT_EQ(&kfCtrlTbl[0].status, kfFuncReadRegionGet(0x2A, 0x80));

  // The table id still guards the groups that carry one.
  const uint8_t run[4] = {0x85, 0x80, 0, 0};
  KfCmd_Handlers().kfcRunWrite = [](int, const uint8_t* c, int n, KF_REGION* r) { Record('u', c, n, r); };
  kfFuncWrite(-1, run, 6);
  EXPECT_EQ(3u, Calls().size());
}

// Version-2 writes: 0xC0-0xC8, 0xCA-0xCC and 0xCE-0xD1 are register writes;
// 0xB3, 0xB4 and 0xB9-0xBF have no handler and are ignored.
TEST_F(KfCtrlTest, Version2WritesWithoutAHandlerAreIgnored) {
  KfCmd_Handlers().kfcRegWriteQue = [](int, const uint8_t* c, int n, KF_REGION* r) { Record('w', c, n, r); };
  for (uint8_t code : {0xB3, 0xB4, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC9, 0xCD, 0xD2}) {
    const uint8_t cmd[4] = {code, 0, 0x00, 0x01};
    kfFuncWrite(-1, cmd, 6);
    EXPECT_TRUE(Calls().empty()) << "code 0x" << std::hex << int(code);
    Calls().clear();
  }
  for (uint8_t code : {0xC0, 0xC8, 0xCA, 0xCC, 0xCE, 0xD1}) {
    const uint8_t cmd[4] = {code, 0, 0x00, 0x01};
    kfFuncWrite(-1, cmd, 6);
    ASSERT_EQ(1u, Calls().size()) << "code 0x" << std::hex << int(code);
    Calls().clear();
  }
}

TEST_F(KfCtrlTest, ReadRegions) {
  kfCtrlTbl[0].status.mask = 0x0004;
  kfCtrlTbl[4].status.mask = 0x0100;
  EXPECT_EQ(&kfCtrlTbl[0].status, kfFuncReadRegionGet(0x25, 4)) << "register reads take table 0's status region";
  EXPECT_EQ(&kfCtrlTbl[4].status, kfFuncReadRegionGet(0x05, 4));
  EXPECT_EQ(&kfCtrlTbl[4].edit, kfFuncReadRegionGet(0x45, 4));
  EXPECT_EQ(&kfCtrlTbl[4].status, kfFuncReadRegionGet(0xBA, 4));
  EXPECT_EQ(&kfCtrlTbl[4].run, kfFuncReadRegionGet(0x85, 4));
  KfCmd_Handlers().kfcRegReadV2 = [](int, const uint8_t* c, int, KF_REGION* r) { Record('r', c, 4, r); };
  kfFuncReadRegionSet(kfFuncReadRegionGet(0x25, 4));
  const uint8_t r25[2] = {0x25, 4};
  kfFuncRead(-1, r25, sizeof r25 + 2);
  ASSERT_EQ(1u, Calls().size());
  EXPECT_EQ(0x0004u, Calls()[0].region.mask);
  EXPECT_EQ(136, kfFuncReadRegionSize());

  // Answer framing: from 128 bytes on the length takes two bytes.
  Bytes data(197, 0xAA), out(210);
  EXPECT_EQ(203, kfAnswerFrame(out.data(), 0xA2, 0xF0, 0x25, data.data(), 197));
  EXPECT_EQ((Bytes{0x01, 0xC8, 0x01, 0xA2, 0xF0, 0x25}), Bytes(out.begin(), out.begin() + 6));
  EXPECT_EQ(7, kfAnswerFrame(out.data(), 0xA2, 0xF0, 0x25, data.data(), 2));
  EXPECT_EQ(0x05, out[1]);
}

TEST_F(KfCtrlTest, EditQueueRunsOneCommandAtATimeOnIdleChannels) {
  KfCmd_Handlers().kfcEditWrite = [](int, const uint8_t* c, int n, KF_REGION* r) {
    Record('e', c, n, r);
    // The edit pass marks its channels busy until its foreground step.
    for (int ch = 0; ch < 16; ++ch)
      if (r->mask >> ch & 1) Kfinfo[ch].cmdStage.store(1);
  };
  kfCtrlTbl[1].edit.mask = 1u << 2;
  Kfinfo[2].cmdStage.store(3);
  const uint8_t a[4] = {0x60, 1, 0xA1, 0};
  const uint8_t b[4] = {0x60, 1, 0xB2, 0};
  kfFuncWrite(-1, a, 6);
  kfFuncWrite(-1, b, 6);
  EXPECT_EQ(2, kfcEditQueCountGet());
  kfcEditBkGdQue();
  kfcEditBkGdQue();
  EXPECT_TRUE(Calls().empty()) << "channel 2 is busy";
  EXPECT_EQ(1, kfcEditQueCountGet()) << "one command staged";

  // Another code runs at once, busy or not.
  const uint8_t c58[4] = {0x58, 1, 0xC3, 0};
  kfFuncWrite(-1, c58, 6);
  ASSERT_EQ(1u, Calls().size());
  EXPECT_EQ(0x58, Calls()[0].cmd[0]);
  Kfinfo[2].cmdStage.store(0);

  kfcEditBkGdQue();
  ASSERT_EQ(2u, Calls().size());
  EXPECT_EQ(0xA1, Calls()[1].cmd[2]);
  EXPECT_EQ(1u << 2, Calls()[1].region.mask);
  kfcEditBkGdQue();
  kfcEditBkGdQue();
  EXPECT_EQ(2u, Calls().size()) << "the second waits for the first one's channel";
  Kfinfo[2].cmdStage.store(0);
  kfcEditBkGdQue();
  ASSERT_EQ(3u, Calls().size());
  EXPECT_EQ(0xB2, Calls()[2].cmd[2]);
  EXPECT_EQ(0, kfcEditQueCountGet());

  // A full ring drops the command, and the count stays.
  Kfinfo[2].cmdStage.store(3);
  Bytes big(1000, 0x11);
  big[0] = 0x60;
  big[1] = 1;
  int queued = 0;
  for (int i = 0; i < 10; ++i) {
    kfFuncWrite(-1, big.data(), static_cast<int>(big.size()) + 2);
    queued = kfcEditQueCountGet();
  }
  EXPECT_EQ(6, queued) << "an entry of 1,140 bytes needs 1,142 free of the 7,800";
}

TEST_F(KfCtrlTest, ChangeFlags) {
  for (const KF_CTRL_TBL& t : kfCtrlTbl) {
    EXPECT_EQ((Bytes{0x1C, 0x0E, 0x07, 0x40, 0x0C}), Bytes(t.change[5], t.change[5] + 5));
    EXPECT_EQ(1u, t.run.track[9]);
    EXPECT_EQ(0u, t.edit.mask);
  }
  for (KF_CTRL_TBL& t : kfCtrlTbl) memset(t.change, 0, sizeof t.change);
  kflStatChangeRegAttrSet(3, 9);
  kflStatChangeRegAttrSet(3, 251);
  kflIoInsertTriggerSet(4);
  for (const KF_CTRL_TBL& t : kfCtrlTbl) {
    EXPECT_EQ((Bytes{0x1C, 0x2E, 0x03, 0x60, 0x0D}), Bytes(t.change[3], t.change[3] + 5));
    EXPECT_EQ((Bytes{0x08, 0x04, 0x03, 0x60, 0x00}), Bytes(t.change[4], t.change[4] + 5));
    EXPECT_EQ(0x01, t.regChanged[3][1]);
  }
  // A file write ends: the I/O flags and the register-changed bit.
  ASSERT_TRUE(Write(6, 17, {{5, Dev(2, "f")}}));
  for (const KF_CTRL_TBL& t : kfCtrlTbl) {
    EXPECT_EQ((Bytes{0x1C, 0x2E, 0x03, 0x40, 0x00}), Bytes(t.change[6], t.change[6] + 5));
    EXPECT_EQ(0x01, t.regChanged[6][2]);
  }
}

TEST_F(KfCtrlTest, RegionEncodings) {
  KF_REGION r{};
  uint8_t out[64];
  r.mask = 1;
  r.track[0] = 37;
  ASSERT_EQ(4, kflStatGetAllRegion(&r, out));
  EXPECT_EQ((Bytes{0x00, 0x01, 0x45, 0x02}), Bytes(out, out + 4));
  r = KF_REGION{};
  r.mask = (1u << 1) | (1u << 3);
  r.track[1] = 2;
  r.track[3] = 5;
  ASSERT_EQ(4, kflStatGetAllRegion(&r, out));
  EXPECT_EQ((Bytes{0x00, 0x0A, 0x82, 0x05}), Bytes(out, out + 4));

  // Decoding stops after a value whose last byte has bit 7 clear.
  KF_REGION d{};
  for (uint64_t& v : d.track) v = 99;
  const uint8_t in[] = {0x00, 0x0E, 0x82, 0x05, 0x07};
  EXPECT_EQ(4, kflStatSetAllRegion(&d, PktView(in, sizeof in)));
  EXPECT_EQ(0x0Eu, d.mask);
  EXPECT_EQ(2u, d.track[1]);
  EXPECT_EQ(5u, d.track[2]);
  EXPECT_EQ(99u, d.track[3]) << "kept";
  EXPECT_EQ(0, kflStatSetAllRegion(&d, PktView(in, 1)));

  // All 16 channels with values up to 0x1FF round-trip.
  KF_REGION all{};
  all.mask = 0xFFFF;
  for (int ch = 0; ch < 16; ++ch) all.track[ch] = static_cast<uint64_t>(ch * 34) & 0x1FF;
  all.track[15] = 0x1FF;
  const int n = kflStatGetAllRegion(&all, out);
  KF_REGION back{};
  EXPECT_EQ(n, kflStatSetAllRegion(&back, PktView(out, static_cast<size_t>(n))));
  EXPECT_EQ(0, memcmp(&all, &back, sizeof all));

  // A mask naming channel 15 stays a 16-bit mask.
  const uint8_t ref[2] = {0x80, 0x00};
  EXPECT_EQ(2, kflStatSetRefRegion(&d, PktView(ref, 2)));
  EXPECT_EQ(0x8000u, d.mask);
  d.mask = 0xFFFFFFFFFFFF8000ull;  // as a sign-extended mask would be
  const KF_REGION high{0xFFFFFFFFFFFF0000ull, {}};
  EXPECT_EQ(2, kflStatGetAllRegion(&high, out)) << "no channel above 15";
  EXPECT_EQ(0x8000u, kflRegConvBitmapToMainRegion(d.mask));
  kflStatGetRegionId(3, 2, out);
  EXPECT_EQ((Bytes{0x00, 0x08, 0x04}), Bytes(out, out + 3));
  EXPECT_EQ(0, kflGetFieldID());
}

TEST_F(KfCtrlTest, ErrorRingGuards) {
  kfIoSetErrorTxbuf(-1, 3, 1, 2, 3);
  EXPECT_FALSE(kfcIoErrorPending()) << "negative port";
  for (int i = 0; i < 64; ++i) kfIoSetErrorTxbuf(2, 3, static_cast<uint16_t>(i), 0, 0);
  EXPECT_TRUE(kfcIoErrorPending());
  kfcIoInitFirst();
  EXPECT_FALSE(kfcIoErrorPending());
}

}  // namespace
