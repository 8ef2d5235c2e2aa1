// The menu's command tree of the devices' register data: commands as the
// menu sends them (GENERIC sub-type = group, [BE16 command][address]
// [value]) and the replies of the next reply passes, read back from the
// page-message batch the panel sends; the devices' work buffer and rewind
// attribute, delay, current time, status and tally-back control, and the
// timeline macro channel.  Every expected byte is worked by hand from the
// command tables.
#include <sys/msg.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/msgq.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "kf_fixture.h"
#include "menu_if/menu_codec.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_msg.h"
#include "pnu_x_eff/dev_transport.h"
#include "timeline/timeline.h"
#include "timeline/timeline_slots.h"
#include "timeline_dev/tl_pbus.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_vtrstat.h"
#include "timeline_dev/tl_devreg.h"
#include "timeline_dev/tl_devrun.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_macroreg.h"
#include "timeline_dev/tl_misccodec.h"
#include "timeline_dev/tl_pbusreg.h"
#include "timeline_dev/tldev_links.h"

namespace {
typedef std::vector<uint8_t> Bytes;

struct Rec {
  int code;
  Bytes data;
  bool operator==(const Rec& o) const { return code == o.code && data == o.data; }
};
std::ostream& operator<<(std::ostream& os, const Rec& r) {
  os << "{" << r.code << ":";
  for (uint8_t b : r.data) os << " " << std::hex << static_cast<int>(b) << std::dec;
  return os << "}";
}

std::vector<Bytes>& Sent() {
  static std::vector<Bytes> v;
  return v;
}
void capture(const StdMsg_StandardMessage* m, int size) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m);
  Sent().push_back(Bytes(p, p + size));
}

// A VTR on port d of DCU unit 0 for device d.
uint8_t g_setup[kDcuPhysPorts][64];
int g_exists = 1;
TcDur_t g_delay{};
int g_have_delay = 0;
std::string g_clip;

class MenuCodecTest : public kf_test::KfFixture {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    KfFixture::SetUp();
    ASSERT_EQ(0, Timeline_Initialize());
    tlq = Msgq_OpenOnly(Msgq_Key(1, MSGQ_TIMELINE));
    ASSERT_GE(tlq, 0);
    memset(g_setup, 0, sizeof g_setup);
    for (int p = 0; p < 12; ++p) g_setup[p][1] = 2;
    g_exists = 1;
    g_have_delay = 0;
    g_clip.clear();
    TlDev_Links() = TlDevLinks{};
    TlDev_Links().devNo_Setup_PortNo = [](int d) { return d >= 0 && d < 12 ? d : -1; };
    TlDev_Links().Pnlmain_GetSioPortSetup_Effective = [](int p) -> const uint8_t* {
      return p >= 0 && p < kDcuPhysPorts ? g_setup[p] : nullptr;
    };
    TlDevRun_Links().TLMC_GetCurrentFilename = [](int, char* name) {
      if (g_clip.empty()) return 0;
      strcpy(name, g_clip.c_str());
      return 1;
    };
    MiscCodecLinks& l = MiscCodec_Links();
    l = MiscCodecLinks{};
    // The timeline's device getters, over this library's port lookups.
    TimelineSlots& tl = Timeline_Slots();
    tl.TLMC_GetUnitPort = TLMC_GetUnitPort;
    tl.TLMC_GetSioDevInf = TLMC_GetSioDevInf;
    tl.duv2Apl_checkDev = duv2Apl_checkDev;
    tl.TLKF_VtrGetCurrentTime = TLKF_VtrGetCurrentTime;
    tl.TLKF_DevGetExistStatus = [](int, uint8_t* e) {
      *e = static_cast<uint8_t>(g_exists);
      return 1;
    };
    tl.TLKF_DevGetEffDelay = [](int, TcDur_t* out) {
      *out = g_delay;
      return g_have_delay;
    };
    // A stand-in of the router snapshot's copy term, which the tree takes
    // when it is built.
    l.SS_RTRCopyCmd_getCmdTerm = [] { return static_cast<Menu_MenuTerm*>(&RtrCopy()); };
    TL_DualEffAttrBuf_memfree();
    DEV_RegCodecBind();
    DEV_PbusRegCodecBind();
    TLMacro_RegCodecBind();
    DEV_RegCodec_ResetForTest();
    miscCodecTbl_ResetForTest();
    Sent().clear();
    MenuIf_SetPipCopy(capture);
    rtrCopies = 0;
  }
  void TearDown() override {
    MenuIf_SetPipCopy(nullptr);
    TlDev_Links() = TlDevLinks{};
    TlDevRun_Links().TLMC_GetCurrentFilename = nullptr;
    Timeline_Slots() = TimelineSlots{};
    Timeline_Finalize();
    KfFixture::TearDown();
    unsetenv("KESMUND_KEY_BASE");
  }

  static Menu_TwoByteCmd& RtrCopy() {
    static Menu_SingleCmdProc proc(nullptr, {[](Menu_SingleCmdProc*, bool, const uint8_t*, int) {
                                               ++rtrCopies;
                                               return false;
                                             },
                                             nullptr});
    static Menu_TwoByteCmd term(0x8100);
    term.setCmdProc(&proc);
    return term;
  }
  static inline int rtrCopies = 0;

  static int Cmd(int group, const Bytes& data) {
    return miscCodecTbl_decode(group, static_cast<int>(data.size()), data.data());
  }
  // One reply pass: the records of the batch it sent.
  static std::vector<Rec> Pass() {
    Sent().clear();
    miscCodecTbl_sendTally();
    std::vector<Rec> out;
    for (const Bytes& m : Sent()) {
      // {int32 1, int32 9, u16 0xF100, int32 length, records}; the
      // operation messages of a rewind action read are not ours.
      if (m.size() < 14 || (m[8] | m[9] << 8) != 0xF100) continue;
      size_t at = 14;
      while (at + 8 <= m.size()) {
        const int len = m[at] << 8 | m[at + 1];
        EXPECT_EQ(0, m[at + 2]);
        EXPECT_EQ(4, m[at + 3]);
        EXPECT_EQ(len - 4, m[at + 4] << 8 | m[at + 5]);
        const int code = m[at + 6] << 8 | m[at + 7];
        out.push_back({code, Bytes(m.begin() + static_cast<long>(at) + 8, m.begin() + static_cast<long>(at) + 2 + len)});
        at += 2 + static_cast<size_t>(len);
      }
    }
    // The tree takes its rows in turn from where the last pass stopped:
    // the order within a pass is not part of the contract.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"  // GCC 12 -O2 gives the byte compare's memcmp a negative length
#endif
    std::sort(out.begin(), out.end(), [](const Rec& a, const Rec& b) { return a.data < b.data; });
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    return out;
  }
  static std::vector<Rec> One(const Rec& r) { return {r}; }
  static Bytes Work(int d, int from, int n) {
    const uint8_t* w = kfl_GetWorkBufVtrDTB(static_cast<uint16_t>(1u << d));
    return Bytes(w + from, w + from + n);
  }
  static void SetWork(int d, int at, const Bytes& b) {
    uint8_t* w = kfl_GetWorkBufVtrDTB(static_cast<uint16_t>(1u << d));
    memcpy(w + at, b.data(), b.size());
  }
  static Bytes WriteSide(int region, int from, int n) {
    const uint8_t* w = TL_DualEffAttrBuf_GetWriteAttr(region, KF_ATTR_REWIND);
    return Bytes(w + from, w + from + n);
  }
  static uint32_t WriteParts(int region) {
    TL_DualEffAttrBuf* b = TL_DualEffAttrBuf_getStrct();
    return b->side[b->write].part[region * 3 + KF_ATTR_REWIND];
  }
  // The background's commit of the attribute writes.
  static void Commit() {
    kfAttrSwap();
    kfAttrCommit(KF_ATTR_REWIND);
  }
  // A panel file load writing register 0 of a channel.
  static bool FileWriteStart(int ch) {
    _KF_IOREG_V io{};
    io.ch = static_cast<uint16_t>(ch);
    return kflIoRegWriteStart(&io);
  }
  static void FileWriteEnd(int ch) {
    _KF_IOREG_V io{};
    io.ch = static_cast<uint16_t>(ch);
    kflIoRegWriteEnd(&io);
  }
  Bytes NextTimeline() {
    struct {
      long type;
      uint8_t body[2048];
    } m;
    const ssize_t n = msgrcv(tlq, &m, sizeof m.body, 0, IPC_NOWAIT);
    return n < 0 ? Bytes() : Bytes(m.body, m.body + n);
  }
  int tlq = -1;
};

// ---- the tree ----------------------------------------------------------------

// A read of 0x1200 for device 3, register 0 is answered in the next pass
// with the code's bit 15 set, the same address and the time code (none).
TEST_F(MenuCodecTest, ReadOfRewindStartIsAnsweredWithTheWriteCode) {
  EXPECT_EQ(1, Cmd(14, {0x12, 0x00, 0x03, 0x00, 0x00}));
  EXPECT_EQ(One({14, {0x92, 0x00, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}}), Pass());
  EXPECT_TRUE(Pass().empty());
}

// Five replies a pass: the sixth goes out in the next.
TEST_F(MenuCodecTest, SixPendingRepliesTakeTwoPasses) {
  for (int d = 0; d < 6; ++d) EXPECT_EQ(1, Cmd(14, {0x22, 0x02, static_cast<uint8_t>(d)}));
  const std::vector<Rec> first = Pass();
  ASSERT_EQ(5u, first.size());
  for (int d = 0; d < 5; ++d) EXPECT_EQ((Rec{14, {0xA2, 0x02, static_cast<uint8_t>(d), 0x00}}), first[d]) << d;
  EXPECT_EQ(One({14, {0xA2, 0x02, 0x05, 0x00}}), Pass());
}

// Bad commands: wrong group, unknown code, short address, a number at
// the row's count, a short write: nothing changes and nothing answers.
TEST_F(MenuCodecTest, CommandsOutsideTheTablesAreIgnored) {
  SetWork(2, 4, {0x00, 0x01, 0x00, 0x00});
  const struct {
    int group;
    Bytes data;
  } kCases[] = {
      {12, {0x02, 0x00, 0x02}},
      {14, {0x02, 0x07, 0x02}},
      {14, {0x12, 0x00, 0x03, 0x00}},
      {14, {0x12, 0x00, 0x0C, 0x00, 0x00}},  // device 12 of 12
      {14, {0x12, 0x00, 0x03, 0x00, 0x64}},  // register 100 of 100
      {14, {0x82, 0x00, 0x02, 0x01, 0x02, 0x03}},
      {14, {0x02}},
      {14, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(0, Cmd(c.group, c.data)) << c.data.size();
  EXPECT_EQ((Bytes{0x00, 0x01, 0x00, 0x00}), Work(2, 4, 4));
  EXPECT_TRUE(Pass().empty());
}

// Device 12 passes the count of the work stop time code (100) and is
// refused by its handler: no change, no reply.
TEST_F(MenuCodecTest, DeviceTwelveOfACountOfHundredIsRefusedByTheHandler) {
  Cmd(14, {0x82, 0x01, 0x0C, 0x00, 0x00, 0x01, 0x00});
  Cmd(14, {0x02, 0x01, 0x0C});
  EXPECT_TRUE(Pass().empty());
}

// Work run under the tree's lock from outside (a ten-key store, a file
// save) may also be reached from inside one of its commands: it runs on
// the lock the command holds instead of waiting for it forever.
TEST_F(MenuCodecTest, WorkUnderTheTreeLockRunsFromInsideACommand) {
  static int ran;
  ran = 0;
  miscCodecTbl_bind(MISC_BUF_TALLY_CTRL, {[](const MiscAddr&, bool, PktView) {
                                            miscCodecTbl_runLocked([](void*) { ++ran; }, nullptr);
                                            return true;
                                          },
                                          nullptr});
  EXPECT_EQ(1, Cmd(14, {0x8F, 0x00, 0x01}));
  EXPECT_EQ(1, ran);
}

// 0x0100 of group 19 reaches the router snapshot's copy term (0x8100).
TEST_F(MenuCodecTest, RouterSnapshotCopyReachesItsTerm) {
  Cmd(19, {0x01, 0x00});
  EXPECT_EQ(1, rtrCopies);
  Cmd(14, {0x01, 0x00});
  EXPECT_EQ(1, rtrCopies);
}

// ---- work buffer ----------------------------------------------------------------

TEST_F(MenuCodecTest, WorkStartTimeCodeWriteStoresAndAnswers) {
  EXPECT_EQ(1, Cmd(14, {0x82, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}));
  // Kind 40, the time code frames first.
  EXPECT_EQ(40, Work(1, 0, 1)[0]);
  EXPECT_EQ((Bytes{0x04, 0x03, 0x02, 0x01}), Work(1, 4, 4));
  EXPECT_EQ(One({14, {0x82, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}}), Pass());
  // None.
  Cmd(14, {0x82, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), Work(1, 8, 4));
  EXPECT_EQ(One({14, {0x82, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}}), Pass());
}

// Trims: FF FF FF FF clears; anything else is added; past 23:59:59 the
// stored value is the day's last time code of the rate (30 frames: :29).
TEST_F(MenuCodecTest, WorkTimeCodeTrims) {
  const struct {
    const char* what;
    Bytes present;  // stored bytes, frames first
    Bytes trim;     // as sent
    Bytes stored;
    Bytes reply;
  } kCases[] = {
      {"clear", {0x00, 0x01, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"add", {0x00, 0x01, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x10}, {0x10, 0x01, 0x00, 0x00}, {0x00, 0x00, 0x01, 0x10}},
      {"carry", {0x25, 0x59, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x05}, {0x00, 0x00, 0x01, 0x00}, {0x00, 0x01, 0x00, 0x00}},
      {"day end", {0x00, 0x59, 0x59, 0x23}, {0x00, 0x00, 0x01, 0x00}, {0x29, 0x59, 0x59, 0x23}, {0x23, 0x59, 0x59, 0x29}},
      {"from none", {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x01, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : kCases) {
    SetWork(4, 4, c.present);
    Bytes cmd = {0x82, 0x80, 0x04};
    cmd.insert(cmd.end(), c.trim.begin(), c.trim.end());
    EXPECT_EQ(1, Cmd(14, cmd)) << c.what;
    EXPECT_EQ(c.stored, Work(4, 4, 4)) << c.what;
    // The trim has no reply of its own: the time code's.
    Bytes reply = {0x82, 0x00, 0x04};
    reply.insert(reply.end(), c.reply.begin(), c.reply.end());
    EXPECT_EQ(One({14, reply}), Pass()) << c.what;
  }
}

// Speeds: bit 23 reverse, at most 2,000; trims add sign and magnitude.
TEST_F(MenuCodecTest, WorkVariableSpeedWritesAndTrims) {
  const struct {
    const char* what;
    Bytes present;  // stored, least significant byte first
    Bytes cmd;
    Bytes stored;
  } kCases[] = {
      {"limit reverse", {0, 0, 0, 0}, {0x82, 0x03, 0x05, 0x00, 0xC0, 0x00, 0x00}, {0xD0, 0x07, 0x80, 0x00}},
      {"forward", {0, 0, 0, 0}, {0x82, 0x03, 0x05, 0x00, 0x00, 0x03, 0xE8}, {0xE8, 0x03, 0x00, 0x00}},
      {"none", {0, 0, 0, 0}, {0x82, 0x03, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"high bits", {0, 0, 0, 0}, {0x82, 0x03, 0x05, 0x7F, 0x00, 0x00, 0x32}, {0x32, 0x00, 0x00, 0x00}},
      {"trim past zero", {0x32, 0, 0, 0}, {0x82, 0x83, 0x05, 0x00, 0x80, 0x00, 0x64}, {0x32, 0x00, 0x80, 0x00}},
      {"trim to limit", {0xD0, 0x07, 0, 0}, {0x82, 0x83, 0x05, 0x00, 0x00, 0x00, 0x01}, {0xD0, 0x07, 0x00, 0x00}},
  };
  for (const auto& c : kCases) {
    SetWork(5, 12, c.present);
    EXPECT_EQ(1, Cmd(14, c.cmd)) << c.what;
    EXPECT_EQ(c.stored, Work(5, 12, 4)) << c.what;
    const Bytes be = {c.stored[3], c.stored[2], c.stored[1], c.stored[0]};
    Bytes reply = {0x82, 0x03, 0x05};
    reply.insert(reply.end(), be.begin(), be.end());
    EXPECT_EQ(One({14, reply}), Pass()) << c.what;
  }
}

// Fit: the speed that plays start to stop in the keyframe's duration
// (here the setup's 1 s = 30 frames): 15 frames -> 500, backwards ->
// reverse 500, equal -> none (the work buffer keeps its speed).
TEST_F(MenuCodecTest, WorkVariableSpeedFit) {
  uint8_t* dur = kflSetupKfDurGetHMSF(6);
  ASSERT_NE(nullptr, dur);
  memcpy(dur, "\x00\x00\x01\x00", 4);
  const struct {
    Bytes start, stop, stored;
  } kCases[] = {
      {{0x00, 0x00, 0x00, 0x00}, {0x15, 0x00, 0x00, 0x00}, {0xF4, 0x01, 0x00, 0x00}},
      {{0x15, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}, {0xF4, 0x01, 0x80, 0x00}},
      {{0x00, 0x02, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}, {0xD0, 0x07, 0x80, 0x00}},
      {{0x10, 0x00, 0x00, 0x00}, {0x10, 0x00, 0x00, 0x00}, {0x77, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : kCases) {
    SetWork(6, 12, {0x77, 0x00, 0x00, 0x00});
    SetWork(6, 4, c.start);
    SetWork(6, 8, c.stop);
    EXPECT_EQ(1, Cmd(14, {0x82, 0x06, 0x06}));
    EXPECT_EQ(c.stored, Work(6, 12, 4));
    Bytes reply = {0x82, 0x03, 0x06, c.stored[3], c.stored[2], c.stored[1], c.stored[0]};
    EXPECT_EQ(One({14, reply}), Pass());
  }
}

// File names: the work buffer takes at most 23 bytes, the rewind
// attribute 24; the reply is always 24 bytes.
TEST_F(MenuCodecTest, FileNameLengths) {
  Bytes cmd = {0x82, 0x05, 0x07};
  cmd.insert(cmd.end(), 24, 'A');
  EXPECT_EQ(0, Cmd(14, cmd));
  EXPECT_EQ(Bytes(24, 0), Work(7, 16, 24));
  EXPECT_TRUE(Pass().empty());
  cmd.pop_back();
  EXPECT_EQ(1, Cmd(14, cmd));
  Bytes name(23, 'A');
  name.push_back(0);
  EXPECT_EQ(name, Work(7, 16, 24));
  Bytes reply = {0x82, 0x05, 0x07};
  reply.insert(reply.end(), name.begin(), name.end());
  EXPECT_EQ(One({14, reply}), Pass());

  Bytes rew = {0x92, 0x05, 0x07, 0x00, 0x00};
  rew.insert(rew.end(), 24, 'B');
  EXPECT_EQ(1, Cmd(14, rew));
  EXPECT_EQ(Bytes(24, 'B'), WriteSide(7, 16, 24));
  EXPECT_EQ(1u << 4, WriteParts(7));
}

TEST_F(MenuCodecTest, WorkActionWrite) {
  EXPECT_EQ(1, Cmd(14, {0x82, 0x04, 0x08, 0x02}));
  EXPECT_EQ((Bytes{40, 2}), Work(8, 0, 2));
  EXPECT_EQ(One({14, {0x82, 0x04, 0x08, 0x02}}), Pass());
}

// ---- rewind attribute ----------------------------------------------------------

// A rewind start time code for a device whose working register has no
// attribute creates it: time code, cue-up, the device's clip and the
// panel's play mode, announced as parts 1, 0, 4 and 5; after the commit
// the reply carries the new time code.
TEST_F(MenuCodecTest, RewindStartTimeCodeCreatesTheAttribute) {
  g_clip = "CLIP7";
  Pnlmain_SetPlay_mode(3, 2);
  ASSERT_FALSE(kfl_checkAttr(3));
  EXPECT_EQ(1, Cmd(14, {0x92, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}));
  Bytes name(24, 0);
  memcpy(name.data(), "CLIP7", 5);
  EXPECT_EQ((Bytes{40, 1, 2}), WriteSide(3, 0, 3));
  EXPECT_EQ((Bytes{0x04, 0x03, 0x02, 0x01}), WriteSide(3, 4, 4));
  EXPECT_EQ(name, WriteSide(3, 16, 24));
  EXPECT_EQ(0x33u, WriteParts(3));
  Commit();
  EXPECT_EQ(One({14, {0x92, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}}), Pass());
  // The attribute is there now: a stop time code leaves the rest alone.
  Cmd(14, {0x92, 0x01, 0x03, 0x00, 0x00, 0x01, 0x02, 0x04, 0x00});
  EXPECT_EQ(1u << 2, WriteParts(3));
}

// Without a first keyframe and without room for one the write is refused,
// and answered with the unchanged value.
TEST_F(MenuCodecTest, RewindTimeCodeRefusedWithoutAnExistStatus) {
  Timeline_Slots().TLKF_DevGetExistStatus = nullptr;
  EXPECT_EQ(1, Cmd(14, {0x92, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(0u, WriteParts(3));
  EXPECT_EQ(One({14, {0x92, 0x00, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}}), Pass());
}

// A read while a file write holds the register gives no reply, and the
// read leaves no reservation behind.
TEST_F(MenuCodecTest, RewindReadWhileAFileWriteHoldsTheRegister) {
  ASSERT_TRUE(FileWriteStart(3));
  Cmd(14, {0x12, 0x00, 0x03, 0x00, 0x00});
  EXPECT_TRUE(Pass().empty());
  FileWriteEnd(3);
  Cmd(14, {0x12, 0x04, 0x03, 0x00, 0x00});
  EXPECT_EQ(One({14, {0x92, 0x04, 0x03, 0x00, 0x00, 0x00}}), Pass());
  // A file write can start again: no read reservation was left behind.
  EXPECT_TRUE(FileWriteStart(3));
  FileWriteEnd(3);
}

TEST_F(MenuCodecTest, RewindVariableSpeedAndActionWrites) {
  EXPECT_EQ(1, Cmd(14, {0x92, 0x03, 0x02, 0x00, 0x00, 0x00, 0x80, 0x01, 0x2C}));
  EXPECT_EQ((Bytes{0x2C, 0x01, 0x80, 0x00}), WriteSide(2, 12, 4));
  EXPECT_EQ(1, Cmd(14, {0x92, 0x04, 0x02, 0x00, 0x00, 0x03}));
  EXPECT_EQ(3, WriteSide(2, 1, 1)[0]);
  EXPECT_EQ((1u << 3) | 1u, WriteParts(2));
  // No attribute in register 0 yet: none and action 0.
  EXPECT_EQ((std::vector<Rec>{{14, {0x92, 0x03, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
                              {14, {0x92, 0x04, 0x02, 0x00, 0x00, 0x00}}}),
            Pass());
}

// ---- delay, current time, status, tally-back ------------------------------------

TEST_F(MenuCodecTest, DelayWritePostsTheTimelineCommand) {
  EXPECT_EQ(1, Cmd(14, {0x92, 0x02, 0x01, 0x00, 0x07, 0x00, 0x00, 0x01, 0x00}));
  // Category 9, command 53: devices 0x0002, frame memory 0, pairs 0,
  // 60 fields at 30 frames.
  const Bytes m = NextTimeline();
  ASSERT_GE(m.size(), 23u);
  EXPECT_EQ((Bytes{9, 0, 0, 0, 53, 0, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0, 1}),
            Bytes(m.begin(), m.begin() + 23));
  // Not connected: the present delay is not known, no reply.
  EXPECT_TRUE(Pass().empty());
  TLKF_DcuGetDevInf(0, 1)->devFlags |= kDevReady;
  g_have_delay = 1;
  g_delay = {90, 1};
  Cmd(14, {0x92, 0x82, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10});
  // The trim adds 10 frames (20 fields) to the present 90 fields.
  const Bytes t = NextTimeline();
  ASSERT_GE(t.size(), 23u);
  EXPECT_EQ((Bytes{110, 0, 0, 0, 1}), Bytes(t.begin() + 18, t.begin() + 23));
  EXPECT_EQ(One({14, {0x92, 0x82, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x15}}), Pass());
}

TEST_F(MenuCodecTest, TallyBackControlGatesCurrentTimeAndStatusRequests) {
  DEV_vtrCurTimeTallyRequest(3);
  DEV_vtrStatusTallyRequest(3);
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(1, Cmd(14, {0xA2, 0x00, 0x00, 0x08, 0x00, 0x01}));
  EXPECT_EQ(One({14, {0xA2, 0x00, 0x00, 0x08, 0x00, 0x01}}), Pass());
  EXPECT_TRUE(DEV_is_VTRCurTimeTallyBack(3));
  EXPECT_FALSE(DEV_is_VTRStatusTallyBack(3));
  EXPECT_TRUE(DEV_is_VTRStatusTallyBack(0));
  DEV_vtrStatusTallyRequest(3);
  DEV_vtrStatusTallyRequest(0);
  EXPECT_EQ(One({14, {0xA2, 0x02, 0x00, 0x00}}), Pass());
  // The current time of a device not ready is not available: no reply,
  // from the request or from a read.
  DEV_vtrCurTimeTallyRequest(3);
  Cmd(14, {0x22, 0x01, 0x03});
  EXPECT_TRUE(Pass().empty());
}

TEST_F(MenuCodecTest, StatusOfADeviceWithoutPortIs255) {
  g_setup[9][1] = 0;
  TlDev_Links().devNo_Setup_PortNo = [](int) { return -1; };
  Cmd(14, {0x22, 0x02, 0x09});
  EXPECT_EQ(One({14, {0xA2, 0x02, 0x09, 0xFF}}), Pass());
}

// The other threads' requests: an entry per address, outside ones ignored.
TEST_F(MenuCodecTest, TallyRequestsOfTheWorkBufferElements) {
  SetWork(10, 0, {40, 1});
  DEV_vtrWorkBufTallyBackAllElement(10);
  DEV_vtrWorkBufTallyBackAllElement(12);
  const std::vector<Rec> r = Pass();
  ASSERT_EQ(5u, r.size());
  std::vector<int> codes;
  for (const Rec& x : r) codes.push_back(x.data[0] << 8 | x.data[1]);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ((std::vector<int>{0x8200, 0x8201, 0x8203, 0x8204, 0x8205}), codes);
}

// ---- timeline macro ------------------------------------------------------------

TEST_F(MenuCodecTest, TimelineMacroWorkBuffer) {
  const uint8_t* w = kfl_GetWorkBufTLMacroDTB();
  ASSERT_NE(nullptr, w);
  const struct {
    const char* what;
    Bytes cmd;
    Bytes stored;  // int16 register, int16 mode, least significant first
    Bytes plain, ext;
  } kCases[] = {
      {"plain 0", {0x83, 0x00, 0x00}, {0, 0, 0, 0}, {0}, {0, 0, 0}},
      {"plain 7", {0x83, 0x00, 0x07}, {7, 0, 0, 0}, {7}, {1, 0, 7}},
      {"take 200", {0x83, 0x01, 0x02, 0x00, 0xC8}, {0xC8, 0, 2, 0}, {0xC8}, {2, 0, 0xC8}},
      {"take all", {0x83, 0x01, 0x03, 0x00, 0x09}, {0, 0, 3, 0}, {0}, {3, 0, 0}},
      {"none", {0x83, 0x01, 0x00, 0x00, 0x09}, {0, 0, 1, 0}, {0}, {0, 0, 0}},
      {"recall 250", {0x83, 0x01, 0x01, 0x00, 0xFA}, {0xFA, 0, 0, 0}, {0xFA}, {1, 0, 0xFA}},
      // Refused: the value stays.
      {"recall 0", {0x83, 0x01, 0x01, 0x00, 0x00}, {0xFA, 0, 0, 0}, {0xFA}, {1, 0, 0xFA}},
      {"recall 251", {0x83, 0x01, 0x01, 0x00, 0xFB}, {0xFA, 0, 0, 0}, {0xFA}, {1, 0, 0xFA}},
      {"kind 4", {0x83, 0x01, 0x04, 0x00, 0x01}, {0xFA, 0, 0, 0}, {0xFA}, {1, 0, 0xFA}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(1, Cmd(14, c.cmd)) << c.what;
    EXPECT_EQ(c.stored, Bytes(w, w + 4)) << c.what;
    Cmd(14, {0x03, 0x00});
    Cmd(14, {0x03, 0x01});
    Bytes plain = {0x83, 0x00}, ext = {0x83, 0x01};
    plain.insert(plain.end(), c.plain.begin(), c.plain.end());
    ext.insert(ext.end(), c.ext.begin(), c.ext.end());
    EXPECT_EQ((std::vector<Rec>{{14, plain}, {14, ext}}), Pass()) << c.what;
  }
  // A short write is refused without reply; a held register gives none.
  EXPECT_EQ(0, Cmd(14, {0x83, 0x01, 0x02, 0x00}));
  ASSERT_TRUE(FileWriteStart(14));
  Cmd(14, {0x03, 0x00});
  EXPECT_TRUE(Pass().empty());
  FileWriteEnd(14);
  EXPECT_TRUE(FileWriteStart(14));
  FileWriteEnd(14);
}

TEST_F(MenuCodecTest, TimelineMacroRewindEvent) {
  // No attribute yet: 0 and [0][0][0].
  Cmd(14, {0x13, 0x00});
  Cmd(14, {0x13, 0x01});
  EXPECT_EQ((std::vector<Rec>{{14, {0x93, 0x00, 0x00}}, {14, {0x93, 0x01, 0x00, 0x00, 0x00}}}), Pass());
  // Recall of register 0 is accepted here, 251 is not.
  EXPECT_EQ(1, Cmd(14, {0x93, 0x01, 0x01, 0x00, 0xFB}));
  EXPECT_EQ(0u, WriteParts(14));
  EXPECT_EQ(1, Cmd(14, {0x93, 0x01, 0x01, 0x00, 0x00}));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), WriteSide(14, 0, 4));
  EXPECT_EQ(1, Cmd(14, {0x93, 0x01, 0x02, 0x00, 0x05}));
  EXPECT_EQ((Bytes{5, 0, 2, 0}), WriteSide(14, 0, 4));
  EXPECT_EQ(1u, WriteParts(14));
  Pass();
  Commit();
  TLMacro_RewEvntTallyRequest();
  TLMacro_RewExtendedTallyRequest();
  EXPECT_EQ((std::vector<Rec>{{14, {0x93, 0x00, 0x05}}, {14, {0x93, 0x01, 0x02, 0x00, 0x05}}}), Pass());
}

// The menu's reply pass reads a channel's rewind attribute while "Bkgd"
// recalls into the working register, freeing its attribute and giving it
// the recalled register's (two records by turns): every read gives one of
// the two whole, never a mix or a freed record.  The timeline macro
// channel (14), the GPI (13, entry 1: mode and trigger), the P-BUS (12,
// entry 1: kind and number) and device 1 (0: the action).
struct RewReader {
  const char* name;
  int channel;
  Bytes a, b;  // the records, from byte 0
  std::pair<int, int> read_a, read_b;
  std::pair<int, int> (*read)();
};
const RewReader kRewReaders[] = {
    {"timeline macro", 14, {5, 0, 0, 0}, {7, 0, 2, 0}, {1, 5}, {2, 7},
     [] {
       int kind = -1, reg = -1;
       return TLMacro_GetRewEvnt(&kind, &reg) ? std::make_pair(kind, reg) : std::make_pair(-1, -1);
     }},
    {"GPI", 13, {1, 9}, {2, 4}, {1, 9}, {2, 4},
     [] {
       uint8_t mode = 0, trigger = 0;
       return DEV_GetGpiRewEvnt(1, &mode, &trigger) ? std::make_pair(int(mode), int(trigger))
                                                     : std::make_pair(-1, -1);
     }},
    {"P-BUS", 12, {1, 0, 5, 0}, {2, 0, 3, 0}, {1, 5}, {2, 3},
     [] {
       uint8_t kind = 0;
       uint16_t value = 0;
       return DEV_GetPBusRewEvnt(0, 1, &kind, &value) ? std::make_pair(int(kind), int(value))
                                                       : std::make_pair(-1, -1);
     }},
    {"device 1", 0, {2, 1}, {2, 3}, {1, 0}, {3, 0},
     [] {
       uint8_t action = 0;
       return DEV_GetVTRActionRewAttri(0, 0, &action) ? std::make_pair(int(action), 0) : std::make_pair(-1, -1);
     }},
};

TEST_F(MenuCodecTest, RewindAttributeReadWhileARecallReplacesIt) {
  for (const RewReader& t : kRewReaders) {
    SCOPED_TRACE(t.name);
    Bytes a = t.a, b = t.b;
    a.resize(96, 0);
    b.resize(96, 0);
    {
      KfStoreLock lock(KfStore_Mutex());
      ASSERT_EQ(0, kfl_setAttrDTB(t.channel, 0, KF_ATTR_REWIND, a.data()));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> recalls{0};
    std::thread bkgd([&] {
      for (int i = 0; !stop.load(); ++i) {
        {
          KfStoreLock lock(KfStore_Mutex());
          kfRegFree(t.channel, 0);
          kfl_setAttrDTB(t.channel, 0, KF_ATTR_REWIND, (i % 2 ? b : a).data());
        }
        recalls.fetch_add(1);
      }
    });
    std::set<std::pair<int, int>> seen;
    // Reads until both values have been read and 100 recalls made (a busy
    // machine may run many recalls between two reads), or the recalls
    // reach a bound no working pair needs.
    const std::set<std::pair<int, int>> both{t.read_a, t.read_b};
    while ((seen != both || recalls.load() < 100) && recalls.load() < 1000000) {
      seen.insert(t.read());
      if (seen.size() > both.size()) break;  // a value neither write made
    }
    stop = true;
    bkgd.join();
    EXPECT_EQ(both, seen);
  }
}

// The device rewind test fire of "Panel Main" takes device 1's working
// attribute while "Bkgd" replaces it on a recall: it fires from a copy
// taken under the store lock (ThreadSanitizer reports the read otherwise).
TEST_F(MenuCodecTest, DeviceRewindTestFireWhileARecallReplacesTheAttribute) {
  Bytes a = {2, 1}, b = {2, 3};
  a.resize(96, 0);
  b.resize(96, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> recalls{0};
  std::thread bkgd([&] {
    for (int i = 0; !stop.load(); ++i) {
      {
        KfStoreLock lock(KfStore_Mutex());
        kfRegFree(0, 0);
        kfl_setAttrDTB(0, 0, KF_ATTR_REWIND, (i % 2 ? b : a).data());
      }
      recalls.fetch_add(1);
    }
  });
  for (int n = 0; n < 20000 || recalls.load() < 100; ++n) DEV_ShotRewTestFire(2, 0, 0);
  stop = true;
  bkgd.join();
  EXPECT_GE(recalls.load(), 100);
}

// "Bkgd"'s commit of a menu write takes the working register's GPI
// attribute DTB from the work pool and writes it while a recall on another
// thread frees and replaces it under the store lock: the commit's take and
// write are made under that lock too, so each read sees one whole entry
// (ThreadSanitizer reports the commit otherwise).
TEST_F(MenuCodecTest, AttributeCommitWhileARecallReplacesTheAttribute) {
  Bytes a(96, 0);
  a[2] = 2;  // entry 2: mode 2, trigger 6 (a recalled register's)
  a[3] = 6;
  std::atomic<bool> stop{false};
  std::atomic<int> recalls{0};
  std::thread recall([&] {
    while (!stop.load()) {
      {
        KfStoreLock lock(KfStore_Mutex());
        kfRegFree(kGpiChannel, 0);
        kfl_setAttrDTB(kGpiChannel, 0, KF_ATTR_REWIND, a.data());
      }
      recalls.fetch_add(1);
    }
  });
  std::set<std::pair<int, int>> seen;
  for (int n = 0; n < 2000 || recalls.load() < 100; ++n) {
    ASSERT_EQ(1, DEV_SetGpiRewEvnt(2, 1, 7));
    Commit();
    uint8_t mode = 0, trigger = 0;
    ASSERT_EQ(1, DEV_GetGpiRewEvnt(2, &mode, &trigger));
    seen.insert({mode, trigger});
  }
  stop = true;
  recall.join();
  for (const auto& [mode, trigger] : seen)
    EXPECT_TRUE((mode == 1 && trigger == 7) || (mode == 2 && trigger == 6)) << mode << " " << trigger;
}

// The keyframe engine's in-between pass ("Timeline") copies a keyframe
// into device 1's working record under the store lock, while the file name
// status ("Panel Status") and the menu's name item and its tally ("Panel
// Main") write and read the record: they hold the same lock, so every read
// is one whole name (ThreadSanitizer reports the writes otherwise).
TEST_F(MenuCodecTest, WorkingRecordUsedWhileTheEngineCopiesAKeyframeIntoIt) {
  TlDevEvent_t a{}, b{};
  memset(a.name, 'A', sizeof a.name);
  memset(b.name, 'B', sizeof b.name);
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  std::thread timeline([&] {
    for (int i = 0; !stop.load(); ++i) {
      {
        KfStoreLock lock(KfStore_Mutex());
        memcpy(kfl_GetWorkBufVtrDTB(1), i % 2 ? &b : &a, sizeof a);
      }
      copies.fetch_add(1);
    }
  });
  const std::string as(24, 'A'), bs(24, 'B');
  std::set<std::string> seen;
  for (int n = 0; n < 2000 || copies.load() < 100; ++n) {
    if (n % 2)
      ASSERT_EQ(1, TLKF_DevSetCurWrkName(0, "CLIP 1"));
    else
      ASSERT_EQ(1, DEV_SetVTRFilenameWorkBuf(0, reinterpret_cast<const uint8_t*>("CLIP 2"), 6));
    uint8_t name[24];
    ASSERT_EQ(1, DEV_GetVTRFilenameWorkBuf(0, name));
    seen.insert(std::string(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), 24)));
  }
  stop = true;
  timeline.join();
  for (const std::string& n : seen) EXPECT_TRUE(n == as || n == bs || n == "CLIP 1" || n == "CLIP 2") << n;
}
}  // namespace

// The P-BUS and GPI rows reach their handlers through the tree: a write
// is answered with the entry as it now is, a test fire is not answered.
TEST_F(MenuCodecTest, PbusAndGpiRowsReachTheirHandlers) {
  // P-BUS id 0, entry 3: recall of register 5.
  EXPECT_EQ(1, Cmd(14, {0x80, 0x00, 0x00, 0x03, 0x02, 0x00, 0x05}));
  EXPECT_EQ(One({14, {0x80, 0x00, 0x00, 0x03, 0x02, 0x00, 0x05}}), Pass());
  // GPI entry 2: mode 1, output trigger 7; then read back.
  EXPECT_EQ(1, Cmd(14, {0x81, 0x00, 0x02, 0x01, 0x07}));
  EXPECT_EQ(One({14, {0x81, 0x00, 0x02, 0x01, 0x07}}), Pass());
  Cmd(14, {0x01, 0x00, 0x02});
  EXPECT_EQ(One({14, {0x81, 0x00, 0x02, 0x01, 0x07}}), Pass());
  // Tally-back control: bytes 0-2 carry channels 39..16, so channel 16
  // (P-BUS) is bit 0 of the third byte.
  EXPECT_EQ(1, Cmd(14, {0x8F, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(One({14, {0x8F, 0x00, 0x00, 0x00, 0x01}}), Pass());
  EXPECT_TRUE(DEV_is_devTallyBack(16));
  // A test fire of the P-BUS work buffer takes the command, answers nothing.
  Cmd(14, {0x8F, 0x01, 0x00, 0x00});
  EXPECT_TRUE(Pass().empty());
}
