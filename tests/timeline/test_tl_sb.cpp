// Shot box and master snapshot recall with a fake register: the entry
// groups it makes, the snapshots recalled together inside one
// synchronizer block, the key snapshot stop on a failed recall, and the
// group bound.
#include <string>
#include <vector>

#include "snapshot/sb_region.h"
#include "snapshot/ss_region.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_install.h"
#include "timeline/tl_cmdsync.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_sb.h"
#include "tl_fixture.h"

namespace {

enum { ME1 = 0, ME2 = 1, ME3 = 2, DME1 = 20, DME2 = 21, DEV1 = 32 };

struct FakeBody {
  int target;
  int region;
  uint16_t reg;
  int kss[8];
};
// A fake register starts with its own address, so that the copy of the
// record a recall command carries (see Carry) leads back to it.
struct FakeReg {
  const FakeReg* self = this;
  bool autoRun = false;
  std::vector<FakeBody> bodies;
  FakeReg() = default;
  FakeReg(const FakeReg&) = delete;
};
const FakeBody* body_of(const void* b) { return static_cast<const FakeBody*>(b); }
const FakeReg* reg_of(const void* r) { return *static_cast<const FakeReg* const*>(r); }
// A record of the recall command's size that leads to `reg`.
const void* Carry(const FakeReg& reg) {
  alignas(8) static uint8_t record[TL_SB_RECORD_BYTES];
  const FakeReg* p = &reg;
  memcpy(record, &p, sizeof p);
  return record;
}

REGION_SELECT g_filter;
std::vector<std::string> g_calls;
int g_kssFailAt = -1, g_kssCalls = 0;

void BindRegister() {
  TimelineSlots& s = Timeline_Slots();
  s.SB_SbRegister_isRegFilled = [](const void* r) {
    for (const FakeBody& b : reg_of(r)->bodies)
      if (b.target) return 1;
    return 0;
  };
  s.SB_SbRegister_getRegAutoRun = [](const void* r) { return reg_of(r)->autoRun ? 1 : 0; };
  s.SB_SbRegister_getRegBodyPtr = [](const void* r, TlSbBodyIter* it) { *it = {r, 0}; };
  s.SB_SbRegBodyPtr_get = [](TlSbBodyIter* it) -> const void* {
    const auto& v = reg_of(it->reg)->bodies;
    return it->index < static_cast<int>(v.size()) ? &v[static_cast<size_t>(it->index)] : nullptr;
  };
  s.SB_SbRegBodyPtr_next = [](TlSbBodyIter* it) { ++it->index; };
  s.SB_SbRegBody_getExecTargetID = [](const void* b) { return body_of(b)->target; };
  s.SB_SbRegBody_getRgnID = [](const void* b) { return body_of(b)->region; };
  s.SB_SbRegBody_getRegNo = [](const void* b) { return body_of(b)->reg; };
  s.SB_SbRegBody_getRgnSel = [](const void* b, REGION_SELECT* sel) { *sel = SS_Region_CvtTable[body_of(b)->region].bits; };
  s.SB_SbRegBody_GetRegNo_Kss = [](const void* b, int key) { return body_of(b)->kss[key]; };
  s.CreateTenKeyRgnSelBitMap = [](REGION_SELECT* sel) { *sel = g_filter; };
  s.SS_SnapShot_recall = [](const REGION_SELECT* grp, int reg, int, const void*) {
    std::string names;
    for (int id = SS_RgnGrp_top(grp); id < SS_RGN_COUNT; id = SS_RgnGrp_next(grp, id))
      names += std::to_string(id) + ",";
    const TL_CmdSynchronizer* sync = TL_CmdSynchronizer_getStrct();
    g_calls.push_back("recall " + names + " r" + std::to_string(reg) + " block " + std::to_string(sync->nesting) +
                      "/" + std::to_string(sync->sync));
    return true;
  };
  s.K_SS_SnapShot_recallOneRgn_NoSync = [](int region, int key, int reg, int) {
    g_calls.push_back("kss " + std::to_string(region) + " k" + std::to_string(key) + " r" + std::to_string(reg));
    return g_kssCalls++ == g_kssFailAt ? 0 : 1;
  };
}

class ShotBox : public TlFixture {
 protected:
  void SetUp() override {
    TlFixture::SetUp();
    BindRegister();
    g_filter = SS_RgnSelAllDefRgn;
    g_calls.clear();
    g_kssFailAt = -1;
    g_kssCalls = 0;
    memset(&kfAutoxInf, 0, sizeof kfAutoxInf);
    for (uint16_t& w : kfEnbRgn.word) w = 0xFFFF;
  }
  void TearDown() override {
    TL_CmdSynchronizer_initStrct();
    TlFixture::TearDown();
  }
  KfAutoxInf_t& R() { return kfAutoxInf; }
};

TEST_F(ShotBox, RegisterBecomesEntryGroups) {
  FakeReg reg;
  reg.bodies = {
      {2, DME1, 8, {}}, {2, DME2, 8, {}},  // one DME entry
      {2, ME1, 8, {}},  {2, ME2, 8, {}},   // two switcher entries
      {2, ME3, 8, {}},                     // outside the ten-key filter
      {2, DEV1, 4, {}},                    // a panel entry
      {3, ME1, 0, {1, 0, 0, 2, 0, 9, 0, 4}},  // keys 0, 3, 7 (9 is no key snapshot register)
  };
  SS_RgnGrp_rmvRgn(&g_filter, ME3);
  TLSB_MakeAutoxInf(&R(), &reg, 3, 0);
  ASSERT_EQ(1u, R().group[KFAX_GRP_QDE].count);
  EXPECT_EQ(0x0003, R().group[KFAX_GRP_QDE].e[0].sel.word[0]);
  EXPECT_EQ(8, R().group[KFAX_GRP_QDE].e[0].reg);
  EXPECT_EQ(2u, R().group[KFAX_GRP_ZVK].count);
  EXPECT_EQ(0x0006, R().group[KFAX_GRP_ZVK].uni.word[1]);
  EXPECT_EQ(1u, R().group[KFAX_GRP_PNL].count);
  ASSERT_EQ(3u, R().kss.count);
  const int keys[3][2] = {{0, 1}, {3, 2}, {7, 4}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(keys[i][0], R().kss.e[i].key);
    EXPECT_EQ(keys[i][1], R().kss.e[i].reg);
    EXPECT_EQ(1, R().kss.e[i].region);  // ME1's key snapshot region
  }
  EXPECT_EQ(0x0003, R().sel.word[0]);
  EXPECT_EQ(0x0006, R().sel.word[1]);
  EXPECT_EQ(0x0001, R().sel.word[2]);
  EXPECT_EQ(1, R().state);
  EXPECT_EQ(KFAX_SHOTBOX, R().mode);
  EXPECT_EQ(3, R().recallKind);

  // Snapshots only: the master snapshot selects their union, the shot box
  // nothing; the automatic run attribute adds the run.
  FakeReg ss;
  ss.bodies = {{1, ME1, 5, {}}, {1, DME1, 6, {}}};
  ss.autoRun = true;
  TLSB_MakeAutoxInf(&R(), &ss, 0, 1);
  EXPECT_EQ(2u, R().group[KFAX_GRP_SS].count);
  EXPECT_EQ(0u, R().group[KFAX_GRP_QDE].count);
  EXPECT_EQ(0x0002, R().sel.word[1]);
  EXPECT_EQ(0x0001, R().sel.word[0]);
  EXPECT_EQ(KFAX_SHOTBOX | KFAX_RUN, R().mode);
  TLSB_MakeAutoxInf(&R(), &ss, 0, 0);
  EXPECT_EQ(0, R().sel.word[0] | R().sel.word[1]);

  // An empty register leaves a running machine alone.
  R().state = 7;
  FakeReg empty;
  empty.bodies = {{0, ME1, 5, {}}};
  TLSB_MakeAutoxInf(&R(), &empty, 0, 0);
  TLSB_MakeAutoxInf(&R(), nullptr, 0, 0);
  EXPECT_EQ(7, R().state);
  EXPECT_EQ(2u, R().group[KFAX_GRP_SS].count);
}

// Command 35 through the queue; auto execution takes the register to its
// group step at the first parity-1 field (the snapshot lead time is 9),
// and the registers' snapshots go out in one block, in the order their
// numbers first appeared.
TEST_F(ShotBox, SnapshotsRecalledTogether) {
  Timeline_Slots().cmd[35] = TLSB_RecvRecallShotBox;
  FakeReg reg;
  reg.bodies = {{1, ME1, 5, {}}, {1, ME3, 7, {}}, {1, ME2, 5, {}}};
  TLSB_SendRecall(Carry(reg), 0, 0);
  PostTick(0, TL_TICK_FIELD);  // nothing yet: no cycle steps are bound
  Timeline_Dispatch();
  EXPECT_EQ(1, R().state);
  TLKF_AutoExecute(0);
  EXPECT_EQ(2, R().state);
  EXPECT_TRUE(g_calls.empty());
  TLKF_AutoExecute(0);
  EXPECT_EQ(2, R().state);
  TLKF_AutoExecute(1);
  EXPECT_EQ(6, R().state);
  EXPECT_EQ((std::vector<std::string>{"recall 0,1, r5 block 1/1", "recall 2, r7 block 1/1"}), g_calls);
  EXPECT_EQ(0, TL_CmdSynchronizer_getStrct()->nesting);
  EXPECT_EQ(0, TL_CmdSynchronizer_getStrct()->sync);
  // The wait for the snapshots comes after them.
  for (int f = 0; f < 9; ++f) TLKF_AutoExecute(f & 1);
  EXPECT_EQ(6, R().state);
  TLKF_AutoExecute(1);
  EXPECT_EQ(7, R().state);
}

TEST_F(ShotBox, KeySnapshotStopsAtAFailedRecall) {
  FakeReg reg;
  reg.bodies = {{3, ME2, 0, {1, 2, 3, 0, 0, 0, 0, 0}}};
  TLSB_MakeAutoxInf(&R(), &reg, 0, 0);
  R().state = 2;
  g_kssFailAt = 1;
  TLKSS_AutoExecute(&R());
  EXPECT_EQ((std::vector<std::string>{"kss 2 k0 r1", "kss 2 k1 r2"}), g_calls);
  EXPECT_NE(std::string::npos, Log().find("\033[41m#ERR#\033[49m pop_packet_kss : Stop KSS recall(index=1)\n"));
  // Outside the group step nothing is recalled.
  g_calls.clear();
  R().state = 6;
  TLKSS_AutoExecute(&R());
  TLSS_AutoExecute(&R());
  EXPECT_TRUE(g_calls.empty());
}

// Ten bodies of eight key snapshots offer 80 entries to a group of 56:
// the first 56 are kept, the rest dropped with one line, and the
// snapshot that follows still has its group.
TEST_F(ShotBox, GroupsKeepTheirBound) {
  FakeReg reg;
  for (int i = 0; i < 10; ++i) reg.bodies.push_back({3, ME1 + (i % 3), 0, {1, 2, 3, 4, 1, 2, 3, 4}});
  reg.bodies.push_back({1, DME1, 9, {}});
  TLSB_MakeAutoxInf(&R(), &reg, 0, 0);
  EXPECT_EQ(56u, R().kss.count);
  EXPECT_EQ(7, R().kss.e[55].key);
  EXPECT_EQ(1u, R().group[KFAX_GRP_SS].count);
  EXPECT_EQ(9, R().group[KFAX_GRP_SS].e[0].reg);
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("shot box recall: 24 entries dropped (56 a group)\n")) << log;
  EXPECT_EQ(log.find("entries dropped"), log.rfind("entries dropped"));
}

// 57 distinct registers: the 57th region is dropped.
TEST_F(ShotBox, SnapshotPacketsByRegister) {
  for (TlssPacket& p : g_tlss_packet) p.reg = -1;
  for (int r = 1; r <= 57; ++r) TLSS_PacketPush(ME1, r);
  TLSS_PacketPush(ME2, 3);
  EXPECT_EQ(56, g_tlss_packet[55].reg);
  EXPECT_TRUE(SS_RgnGrp_includes(&g_tlss_packet[2].group, ME2));
  TLSS_PacketPop();
  EXPECT_EQ(56u, g_calls.size());
}

// The field cycle in lockstep: command 35 posted, then field ticks.  The
// snapshot engine is a recorder that puts one packet for both switcher
// units into the synchronizer's block; the group leaves for both units in
// one interval, the second field after the post (state 1, then state 2
// at the first parity-1 field).
struct Sent {
  int field, slot;
  Bytes bytes;
};
std::vector<Sent> g_sent;
int g_field = 0;
const TlSyncLink kLink = {
    [](int) { return 1; },
    [](int) { return 1024; },
    [](int slot, const uint8_t* d, int n, int, int) {
      g_sent.push_back({g_field, slot, Bytes(d, d + n)});
      return 1;
    },
    [] { return 0; },
};

TEST_F(ShotBox, RecallLeavesForBothUnitsWithinThreeFields) {
  Timeline_InstallHooks();
  BindRegister();
  // Every region may be written.
  Timeline_Slots().cvtPhsToLog = [](const PHS_REGION_SELECT*, REGION_SELECT* sel) { *sel = SS_RgnSelAllDefRgn; };
  Timeline_Slots().SS_SnapShot_recall = [](const REGION_SELECT* grp, int reg, int, const void*) {
    const uint8_t pk[4] = {0xA2, 0x90, static_cast<uint8_t>(grp->word[1]), static_cast<uint8_t>(reg)};
    return TL_CmdSynchronizer_cmdSendCmd(128, 10, pk, sizeof pk) == 1;
  };
  TL_CmdSynchronizer_SetLinkForTest(&kLink);
  signal_init();  // the halt of "Bkgd" interrupts its wait with SIGINT
  Timeline_InitializeLocal();
  g_sent.clear();
  FakeReg reg;
  reg.bodies = {{1, ME1, 5, {}}, {1, ME2, 5, {}}};
  TLSB_SendRecall(Carry(reg), 0, 0);
  for (g_field = 0; g_field < 4; ++g_field) {
    PostTick(g_field & 1, TL_TICK_FIELD);
    while (Waiting() > 0) Timeline_Dispatch();
  }
  Timeline_FinalizeLocal();  // stops the "Bkgd" thread the local start ran
  TL_CmdSynchronizer_SetLinkForTest(nullptr);
  const Bytes group = {10, 0xA2, 0x90, 0x06, 5};  // packet id, then ME1 and ME2 with register 5
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(1, g_sent[0].field);
  EXPECT_EQ(1, g_sent[1].field);
  EXPECT_EQ(1, g_sent[0].slot);
  EXPECT_EQ(2, g_sent[1].slot);
  EXPECT_EQ(group, g_sent[0].bytes);
  EXPECT_EQ(group, g_sent[1].bytes);
}

// A macro's seventeen disposable shot box recalls in one field, all posted
// before the timeline reads the first: each command still carries its own
// register (the shot box's ring of sixteen records is reused by the
// seventeenth; the timeline's records are not reused until read).
TEST_F(ShotBox, SeventeenRecallsInOneFieldKeepTheirRegisters) {
  Timeline_InstallHooks();
  Timeline_Slots().CreateTenKeyRgnSelBitMap = [](REGION_SELECT* sel) { *sel = g_filter; };
  for (int n = 1; n <= 17; ++n) {
    const SB_DspoAssign a[] = {{ME1, 1, static_cast<uint16_t>(n), 8}};
    ASSERT_EQ(1, SB_ShotBox_recallAssigns(a, 1, 1)) << n;
  }
  ASSERT_EQ(17, Waiting());
  for (int n = 1; n <= 17; ++n) {
    memset(&kfAutoxInf, 0, sizeof kfAutoxInf);
    Timeline_Dispatch();
    ASSERT_EQ(1u, R().group[KFAX_GRP_SS].count) << n;
    EXPECT_EQ(n, R().group[KFAX_GRP_SS].e[0].reg) << n;
  }
}

}  // namespace
