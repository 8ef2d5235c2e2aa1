// Keyframe command packets against the command table and the worked
// edge cases of the command set; the readers against what was written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/sysinfo.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_kfcodec.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A processor entry {host, word 1, word 2} and a panel part {flags,
// devices, macro}, laid out as in a physical selection.
struct Proc {
  // The builders take regions through one pointer type for processor entries and panel parts
  // alike, so the order and width of these fields are all they have to go by.
  int32_t host;
  uint16_t w1, w2;
};
struct Pnl {
  uint16_t flags, dev, macro;
};

Bytes Build(const std::function<int(uint8_t*)>& f) {
  uint8_t buf[KFP_MAX + 16];
  // The fill makes a byte that a builder counts but forgets to write show up as EE in the
  // comparison.
  memset(buf, 0xEE, sizeof buf);
  const int n = f(buf);
  // A builder that refuses returns 0, which gives an empty packet here and an empty string from
  // Hex.
  return Bytes(buf, buf + (n > 0 ? n : 0));
}

std::string Hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t v : b) {
    snprintf(t, sizeof t, "%02X ", v);
    s += t;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

class KfCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without bound slots the mode queries have no owner; a test that needs one binds it itself.
    Timeline_Slots() = TimelineSlots{};
    System::SetUid(2);  // table id 1
    TLKF_LocalInit();
  }
  void TearDown() override { Timeline_Slots() = TimelineSlots{}; }
};

// For the switcher packets, word 1 = 0x1234 can be followed through the table: its low byte 34 and
// its high byte 12 are sent apart, as 34 00 12.
const Proc kDme3{3, 0x0003, 0}, kDme0{3, 0, 0}, kZvk{1, 0x1234, 0x00FF};
const Pnl kDev12{0, 0x0003, 0}, kDev1{0, 0x0001, 0};
const uint8_t kTc1[4] = {0x01, 0x02, 0x03, 0x04}, kTc2[4] = {0x11, 0x12, 0x13, 0x14};

TEST_F(KfCodec, GoldenPackets) {
  // The expected packets have this id written into them, so another table id would make most rows
  // fail for a reason that has nothing to do with their builders.
  ASSERT_EQ(1, TLKF_GetSetupTableID());
  // Byte 1 counts what follows it: Run to the panel has 04 for FF F0 88 00. Then come the address
  // byte, the class with bit 7 set for a write, and the command id. Registers go high byte first,
  // so 0x0102 is sent as 01 02. The switcher has its own ids for some commands: Store is C0 there
  // and 20 for the DME.
  struct Case {
    const char* name;
    std::function<int(uint8_t*)> build;
    const char* bytes;
  } cases[] = {
      {"Run panel", [](uint8_t* b) { return TLKF_WCMD_Run(b, KFP_PNL); }, "01 04 FF F0 88 00"},
      {"Run macro", [](uint8_t* b) { return TLKF_WCMD_Run(b, KFP_MACRO); }, "01 04 BB B0 88 01"},
      {"Run DME", [](uint8_t* b) { return TLKF_WCMD_Run(b, KFP_DME); }, "01 04 00 E0 88 01"},
      {"Run switcher", [](uint8_t* b) { return TLKF_WCMD_Run(b, KFP_ZVK); }, "01 04 A2 C0 88 01"},
      {"RunRegion DME A=3 B=0", [](uint8_t* b) { return TLKF_WCMD_RunRegion(b, KFP_DME, &kDme3, &kDme0); },
       "01 08 00 E0 05 01 83 80 81 01"},
      {"RunRegion DME empty", [](uint8_t* b) { return TLKF_WCMD_RunRegion(b, KFP_DME, &kDme0, &kDme0); },
       "01 06 00 E0 05 01 80 00"},
      {"EditRegion panel devices 1+2", [](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_PNL, &kDev12, nullptr); },
       "01 08 FF F0 06 00 00 03 81 01"},
      {"StatRegion panel device 1", [](uint8_t* b) { return TLKF_WCMD_StatRegion(b, KFP_PNL, &kDev1, nullptr); },
       "01 07 FF F0 0E 00 00 01 01"},
      {"RefRegion panel device 1", [](uint8_t* b) { return TLKF_WCMD_RefRegion(b, KFP_PNL, &kDev1, nullptr); },
       "01 06 FF F0 07 00 00 01"},
      {"RunRegion switcher", [](uint8_t* b) { return TLKF_WCMD_RunRegion(b, KFP_ZVK, &kZvk, &kZvk); },
       "01 0E A2 C0 B5 01 00 00 00 00 00 00 33 34 00 12"},
      {"Store switcher", [](uint8_t* b) { return TLKF_WCMD_Store(b, KFP_ZVK, &kZvk, &kZvk, 5); },
       "01 0F A2 C0 C0 00 00 00 00 00 00 33 34 00 12 00 05"},
      {"Store DME", [](uint8_t* b) { return TLKF_WCMD_Store(b, KFP_DME, &kDme3, &kDme0, 0x0102); },
       "01 07 00 E0 20 83 00 01 02"},
      {"CopyReg panel", [](uint8_t* b) {
         // Behind the id 22 come the source region 00 01, registers 00 01 and 00 02, the target
         // region 00 03, register 00 09 and the last argument 5A.
         return TLKF_WCMD_CopyReg(b, KFP_PNL, &kDev1, nullptr, 1, 2, &kDev12, nullptr, 9, 0x5A);
       },
       "01 0E FF F0 22 00 01 00 01 00 02 00 03 00 09 5A"},
      {"MergeReg DME", [](uint8_t* b) { return TLKF_WCMD_MergeReg(b, KFP_DME, &kDme3, &kDme0, 1, &kDme0, &kDme3, 2); },
       "01 0B 00 E0 25 83 00 00 01 80 03 00 02"},
      {"DisAtr write panel", [](uint8_t* b) { return TLKF_WCMD_DisAtr(b, KFP_PNL, &kDev1, nullptr, 1, 2, 0x8003); },
       "01 0B FF F0 2A 00 01 00 01 00 02 80 03"},
      {"RegAtr read panel", [](uint8_t* b) { return TLKF_RCMD_RegAtr(b, KFP_PNL, &kDev1, nullptr, 7); },
       "01 07 FF 70 2B 00 01 00 07"},
      {"Recall switcher", [](uint8_t* b) { return TLKF_WCMD_Recall(b, KFP_ZVK, &kZvk, &kZvk, 3); },
       "01 10 A2 C0 D0 01 00 00 00 00 00 00 33 34 00 12 00 03"},
      {"KfDurPacked switcher", [](uint8_t* b) { return TLKF_RCMD_KfDurPacked(b, KFP_ZVK); },
       "01 0C A2 40 BE 01 00 00 59 00 00 00 01 02"},
      {"Delete type 0", [](uint8_t* b) { return TLKF_WCMD_Delete(b, KFP_PNL, 0, kTc1, 1, kTc2, 2); },
       "01 0E FF F0 63 00 00 00 00 80 00 00 00 00 00 00"},
      {"Copy type 1", [](uint8_t* b) { return TLKF_WCMD_Copy(b, KFP_PNL, 1, kTc1, 1, kTc2, 2); },
       "01 0E FF F0 64 00 00 00 59 00 00 00 00 01 02 7F"},
      {"Modify type 2", [](uint8_t* b) { return TLKF_WCMD_Modify(b, KFP_PNL, 7, 2, kTc1, 5, kTc2, 0x7F); },
       "01 0F FF F0 62 00 07 01 02 03 04 05 11 12 13 14 7F"},
      {"GotoTcAbs DME", [](uint8_t* b) { return TLKF_WCMD_GotoTcAbs(b, KFP_DME, kTc1, 0x7F); },
       "01 09 00 E0 80 01 01 02 03 04 7F"},
      {"EffDelayTrim macro", [](uint8_t* b) { return TLKF_WCMD_EffDelayTrim(b, KFP_MACRO, kTc2); },
       "01 08 BB B0 53 01 11 12 13 14"},
      {"RewRun on", [](uint8_t* b) { return TLKF_WCMD_RewRun(b, KFP_PNL, 1); }, "01 0A FF F0 8B 00 00 01 00 00 01 00"},
      {"NormRev on", [](uint8_t* b) { return TLKF_WCMD_NormRev(b, KFP_PNL, 1); },
       "01 0A FF F0 8B 00 02 00 00 02 00 00"},
      {"EffLoop off", [](uint8_t* b) { return TLKF_WCMD_EffLoop(b, KFP_PNL, 0); },
       "01 0A FF F0 8B 00 00 00 00 20 00 00"},
      {"Loop on, counted", [](uint8_t* b) { return TLKF_WCMD_Loop(b, KFP_ZVK, 1, 2, 5, 3, 1); },
       "01 0B A2 C0 74 01 00 02 00 05 83 80 8F"},
      {"Loop off", [](uint8_t* b) { return TLKF_WCMD_Loop(b, KFP_ZVK, 0, 2, 5, 3, 0); },
       "01 0B A2 C0 74 01 00 02 00 05 03 00 80"},
      {"Fader", [](uint8_t* b) { return TLKF_WCMD_Fader(b, KFP_ZVK, 0x1234); }, "01 06 A2 C0 89 01 12 34"},
      {"VPlay", [](uint8_t* b) {
         // The three jog bytes are sent unchanged behind the table id.
         const uint8_t jog[3] = {0xFF, 0xE8, 0x00};
         return TLKF_WCMD_VPlay(b, KFP_PNL, jog);
       },
       "01 07 FF F0 94 00 FF E8 00"},
      {"MultiRecall DME", [](uint8_t* b) {
         // Each register takes four bytes: the A part with bit 7 set, the B part, and the
         // register. The second entry, A 2 and B 4 with register 0x102, becomes 82 04 01 02. Two
         // of them make 6 + 2 * 4 = 14 bytes, so the count is 0C.
         static const Proc a0{3, 1, 0}, a1{3, 2, 0}, b0{4, 0, 0}, b1{4, 4, 0};
         const KfpRgn a[] = {&a0, &a1}, bb[] = {&b0, &b1};
         const uint16_t regs[] = {5, 0x102};
         return TLKF_WCMD_MultiRecall(b, KFP_DME, a, bb, regs, 2);
       },
       "01 0C 00 E0 31 01 81 00 00 05 82 04 01 02"},
      {"MultiRunReg panel", [](uint8_t* b) {
         // The panel has no B part, so that list may be null. Devices 1 and 2 become the bitmap 00
         // 03 in front of register 9.
         const KfpRgn a[] = {&kDev12};
         const uint16_t regs[] = {9};
         return TLKF_WCMD_MultiRunReg(b, KFP_PNL, a, nullptr, regs, 1);
       },
       "01 08 FF F0 B1 00 00 03 00 09"},
  };
  // Compared as text, so a mismatch prints both packets readably, and a failed row does not keep
  // the others from running.
  for (const Case& c : cases) EXPECT_EQ(c.bytes, Hex(Build(c.build))) << c.name;
}

TEST_F(KfCodec, PanelChannelBitmap) {
  // Macro, timeline macro, GPI, P-BUS and devices 12..1.
  const Pnl all{0x0007, 0x0F01, 1}, tlm{0x0004, 0, 0};
  uint8_t out[2];
  TLKF_PnlCvtRgnCmd(&all, out);
  EXPECT_EQ(0xFF, out[0]);
  EXPECT_EQ(0x01, out[1]);
  TLKF_PnlCvtRgnCmd(&tlm, out);
  EXPECT_EQ(0x40, out[0]);
  EXPECT_EQ(0x00, out[1]);
}

// The switcher's lists above 10 entries take the two-byte count; a list
// longer than the packet can carry is refused.
TEST_F(KfCodec, MultiRegisterCounts) {
  std::vector<Proc> procs(31, kZvk);
  std::vector<KfpRgn> a;
  // The list points into procs, so procs must not grow after this loop.
  for (const Proc& p : procs) a.push_back(&p);
  std::vector<uint16_t> regs(31, 1);
  uint8_t buf[KFP_MAX];
  // A switcher entry is 10 region bytes and a 2-byte register, so ten entries make 6 + 120 = 126
  // bytes. The count 124 still fits in seven bits.
  EXPECT_EQ(126, TLKF_WCMD_MultiRecall(buf, KFP_ZVK, a.data(), a.data(), regs.data(), 10));
  EXPECT_EQ(124, buf[1]);
  EXPECT_EQ(124, TLKF_GetCmdLen(buf, 126));
  EXPECT_EQ(139, TLKF_WCMD_MultiRecall(buf, KFP_ZVK, a.data(), a.data(), regs.data(), 11));
  // Eleven entries need a count of 136, sent as 88 01: the low seven bits (8) with bit 7 set, then
  // 1 for the 128 above them.
  EXPECT_EQ(0x88, buf[1]);
  EXPECT_EQ(0x01, buf[2]);
  // The longer count moves everything behind it by one byte: the address is at 3, the id at 5 and
  // the data at 7. The readers have to find the same places from the count byte alone.
  EXPECT_EQ(0xA2, buf[3]);
  EXPECT_EQ(0xD0, buf[5]);
  EXPECT_EQ(136, TLKF_GetCmdLen(buf, 139));
  EXPECT_EQ(0xD0, TLKF_GetCmdID(buf, 139));
  EXPECT_EQ(1, TLKF_GetCmdTableID(buf, 139));
  EXPECT_EQ(buf + 7, TLKF_GetCmdData(buf, 139));
  // 7 + 20 * 12 = 247 bytes are accepted; one more entry would need 259 and gives 0.
  EXPECT_EQ(247, TLKF_WCMD_MultiRunReg(buf, KFP_ZVK, a.data(), a.data(), regs.data(), 20));
  EXPECT_EQ(0, TLKF_WCMD_MultiRunReg(buf, KFP_ZVK, a.data(), a.data(), regs.data(), 21));
  // A DME entry has four bytes, so 30 make 6 + 120 = 126. With 31 the count would be 128, too much
  // for one byte, and the list is refused instead of taking the two-byte form.
  EXPECT_EQ(126, TLKF_WCMD_MultiRecall(buf, KFP_DME, a.data(), a.data(), regs.data(), 30));
  EXPECT_EQ(0, TLKF_WCMD_MultiRecall(buf, KFP_DME, a.data(), a.data(), regs.data(), 31));
  // The macro address refuses even a single register.
  EXPECT_EQ(0, TLKF_WCMD_MultiRecall(buf, KFP_MACRO, a.data(), a.data(), regs.data(), 1));
}

// Every address: the readers give back the class, the write bit, the id
// and the table id of the command table.
TEST_F(KfCodec, ReadersAgreeWithTheTable) {
  struct Addr {
    int addr;
    // The write class is the read class with bit 7 added, as in 60 and E0. The panel has table id
    // 0, although the others carry 1.
    uint8_t rd, wr, table;
  } addrs[] = {{KFP_DME, 0x60, 0xE0, 1}, {KFP_ZVK, 0x40, 0xC0, 1}, {KFP_PNL, 0x70, 0xF0, 0}, {KFP_MACRO, 0x30, 0xB0, 1}};
  struct Cmd {
    bool write;
    // The switcher id is listed separately because it differs for two of the commands: 0E becomes
    // B8 and 31 becomes D0.
    uint8_t id, idZvk;
    std::function<int(uint8_t*, int)> build;
  } cmds[] = {
      {false, 0x00, 0x00, TLKF_RCMD_StatTrigger},
      {false, 0x1D, 0x1D, TLKF_RCMD_LoopStatus},
      {true, 0x01, 0x01, [](uint8_t* b, int a) { return TLKF_WCMD_RecallMode(b, a, 2); }},
      {true, 0x0E, 0xB8, [](uint8_t* b, int a) { return TLKF_WCMD_StatRegion(b, a, &kDme3, &kDme3); }},
      {true, 0x31, 0xD0, [](uint8_t* b, int a) { return TLKF_WCMD_Recall(b, a, &kDme3, &kDme3, 1); }},
      {true, 0x57, 0x57, [](uint8_t* b, int a) { return TLKF_WCMD_KfDurTrim(b, a, kTc1); }},
      {true, 0x8C, 0x8C, [](uint8_t* b, int a) { return TLKF_WCMD_StopNextKf(b, a, 1); }},
      {true, 0x93, 0x93, TLKF_WCMD_FF},
  };
  for (const Addr& ad : addrs) {
    for (const Cmd& c : cmds) {
      uint8_t buf[64];
      const int n = c.build(buf, ad.addr);
      SCOPED_TRACE(testing::Message() << "address " << ad.addr << " id " << int(c.id));
      // The table id is at byte 5, so a packet must have at least six bytes before the readers are
      // compared.
      ASSERT_GT(n, 5);
      // The count leaves out the first byte and itself; these short packets have a single count
      // byte, hence 2.
      EXPECT_EQ(n - 2, TLKF_GetCmdLen(buf, n));
      EXPECT_EQ(c.write ? ad.wr : ad.rd, TLKF_GetCmd(buf, n));
      EXPECT_EQ(c.write ? 1 : 0, TLKF_ChkCmd(buf, n));
      EXPECT_EQ(ad.addr == KFP_ZVK ? c.idZvk : c.id, TLKF_GetCmdID(buf, n));
      EXPECT_EQ(ad.table, TLKF_GetCmdTableID(buf, n));
    }
  }
  // Just bit 7 decides: 30 gives 0 and B0 gives 1. Five bytes are enough, since the class is the
  // fifth.
  for (uint8_t c1 : {0x30, 0x40, 0x60, 0x70, 0xB0, 0xC0, 0xE0, 0xF0}) {
    const uint8_t p[5] = {1, 3, 0, c1, 0};
    EXPECT_EQ(c1 & 0x80 ? 1 : 0, TLKF_ChkCmd(p, sizeof p)) << int(c1);
  }
}

// Received packets: a field beyond the bytes received is refused.
TEST_F(KfCodec, ReadersStopAtTheReceivedSize) {
  // The count 84 01 stands for 4 + 128 = 132, while just 7 bytes are there. The length reader
  // reports the count as sent, and the other readers check the received size.
  const uint8_t p[] = {0x01, 0x84, 0x01, 0xA2, 0xC0, 0xD0, 0x01};
  EXPECT_EQ(-1, TLKF_GetCmdLen(p, 1));
  EXPECT_EQ(-1, TLKF_GetCmdLen(p, 2));  // the second count byte is missing
  EXPECT_EQ(132, TLKF_GetCmdLen(p, 3));
  EXPECT_EQ(-1, TLKF_GetCmd(p, 4));
  EXPECT_EQ(0xC0, TLKF_GetCmd(p, 5));
  EXPECT_EQ(-1, TLKF_GetCmdTableID(p, 6));
  EXPECT_EQ(1, TLKF_GetCmdTableID(p, 7));
  // With the two-byte count the data would start at byte 7, exactly behind the last byte received,
  // so there is none to point to.
  EXPECT_EQ(nullptr, TLKF_GetCmdData(p, 7));
  uint8_t q[] = {0x01, 0x05, 0x00, 0xE0, 0x05, 0x01, 0x83};
  uint8_t out[2] = {0xAA, 0xAA};
  // A region needs two bytes from offset 6, and the packet ends after one. On refusal neither the
  // output nor the packet may be changed, hence the AA marks.
  EXPECT_EQ(0, TLKF_GetReginId(q, sizeof q, 6, out, 0));
  EXPECT_EQ(0xAA, out[0]);
  EXPECT_EQ(0x83, q[6]);
}

TEST_F(KfCodec, FullRegionLength) {
  // For the DME, bit 7 of a byte says that another follows: 83 80 81 01 takes four bytes, while 03
  // 80 stops after one. For the panel a two-byte bitmap comes first, and the chain follows it just
  // when the bitmap is not empty, so 00 00 81 is 2 and 00 03 81 01 is 4. A chain that runs out, or
  // an address not known, gives 0.
  struct Case {
    int addr;
    Bytes code;
    int len;
  } cases[] = {
      {KFP_PNL, {0x00, 0x00, 0x81}, 2},
      {KFP_PNL, {0x00, 0x03, 0x81, 0x01}, 4},
      {KFP_PNL, {0x00, 0x01, 0x01}, 3},
      {KFP_DME, {0x83, 0x80, 0x81, 0x01}, 4},
      {KFP_DME, {0x03, 0x80}, 1},
      {KFP_DME, {0x80, 0x00}, 2},
      {KFP_DME, {0x83, 0x80, 0x81}, 0},  // the chain runs past the bytes
      {KFP_PNL, {0x00, 0x03, 0x81}, 0},
      {0x12, {0x00, 0x00}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.len, TLKF_GetFullRgnLen(c.addr, c.code.data(), c.code.size())) << Hex(c.code);
}

int g_dpdl = 0, g_qde3g = 0;
TEST_F(KfCodec, RegionIdsByModeAndKind) {
  // The converter asks for its modes through the slots, so each case can switch them with the two
  // globals.
  Timeline_Slots().KF_pnlStup_getDmeDpdlMode = [] { return g_dpdl; };
  Timeline_Slots().KF_zvkCmd_SetupSys_Ope_Qde_3GMode = [] { return g_qde3g; };
  // With both modes off, F7 8A keeps its low four bits: 07 0A. With a mode on, kinds 4 and 6 move
  // the id up two bits and keep bit 7, so 83 becomes 8C and 81 becomes 84. Kinds 5 and 0 keep the
  // low two bits in place, so F7 becomes 83 and 7C becomes 00.
  struct Case {
    int dpdl, qde3g, kind;
    uint8_t in0, in1, out0, out1;
  } cases[] = {
      {0, 0, 4, 0xF7, 0x8A, 0x07, 0x0A}, {1, 0, 4, 0x83, 0x01, 0x8C, 0x04}, {0, 1, 6, 0x02, 0x81, 0x08, 0x84},
      {1, 0, 5, 0xF7, 0x8A, 0x83, 0x82}, {0, 1, 0, 0x7C, 0xFF, 0x00, 0x83},
  };
  for (const Case& c : cases) {
    g_dpdl = c.dpdl;
    g_qde3g = c.qde3g;
    // Built anew for each case, because the reader changes the packet itself; a packet kept across
    // cases would be converted twice.
    uint8_t p[] = {0x01, 0x06, 0x00, 0x60, 0x12, 0x01, c.in0, c.in1};
    uint8_t out[2];
    ASSERT_EQ(1, TLKF_GetReginId(p, sizeof p, 6, out, c.kind));
    EXPECT_EQ(c.out0, out[0]) << c.dpdl << c.qde3g << c.kind;
    EXPECT_EQ(c.out1, out[1]) << c.dpdl << c.qde3g << c.kind;
    EXPECT_EQ(c.out0, p[6]);  // written back
  }
}

}  // namespace
