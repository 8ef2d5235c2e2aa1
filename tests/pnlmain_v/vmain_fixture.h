// Panel Main V in a test: a private run root, queue key base and file
// log, setup buffers of our own, the ROV3 image of unit 1 filled through
// its own decoder, every urgent send captured, every slot emptied.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "pmp_if/ky_config.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/vmain_dispatch.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_thread.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_eff/keyer.h"
#include "setup/setup_item_access.h"
#include "setup/setup_items.h"
#include "setup/setup_master.h"
#include "testutil.h"

namespace vmain_test {

using Bytes = std::vector<uint8_t>;

struct Sent {
  int target;
  Bytes packet;
};
inline std::vector<Sent>& sent() {
  static std::vector<Sent> v;
  return v;
}
inline int Sink(int target, const uint8_t* p, int n) {
  sent().push_back({target, Bytes(p, p + n)});
  return 1;
}

// The packets the lever handlers build, host order (length and position
// least significant byte first; the read request's length as built).
inline Bytes Write(int me, int kind, int lever, uint16_t pos) {
  return {0x0A, 7, 0, uint8_t(me), 0xA8, 0, uint8_t(kind), uint8_t(lever), uint8_t(pos & 0xFF), uint8_t(pos >> 8)};
}
inline Bytes Read(int me, int kind, int lever) { return {0x0A, 0, 5, uint8_t(me), 0x28, 0, uint8_t(kind), uint8_t(lever)}; }
inline Bytes Dir(int me, int kind, int lever, int dir) {
  return {0x0A, 6, 0, uint8_t(me), 0x94, 0, uint8_t(kind), uint8_t(lever), uint8_t(dir)};
}
inline Bytes DskDir(int me, int key, int dir) { return {0x0A, 0, 6, uint8_t(me), 0x94, 0, 1, uint8_t(key), uint8_t(dir)}; }

inline std::vector<Bytes> Packets() {
  std::vector<Bytes> out;
  for (const Sent& s : sent()) out.push_back(s.packet);
  return out;
}

class VmainFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zvkCmd_initTable(ZvkXcTbl); }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }

  void SetUp() override {
    setenv("KESMUND_ROOT", dir.path().c_str(), 1);
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    SysEnv_Load(true);
    System::SetUid(1);
    flog_set_func(nullptr);
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    xsys_set_sink(testutil::SyslogCapture::sink);
    sys.assign(352, 0);
    eng.assign(93424, 0);
    SetupMasterSysBuf = sys.data();
    SetupMasterEngBuf = eng.data();
    ResetAll();
    // The effect module control's protection check, as its installer binds it.
    PnlMain_Links().PNU_X_P_dele_inh2dis_ck = PNU_X_P_dele_inh2dis_ck;
    memset(Item(kItemMeEnable), 1, 6);  // every ME enabled, none protected
    Vmain_SetSendSinkForTest(Sink);
  }
  void TearDown() override {
    Vmain_SetSendSinkForTest(nullptr);
    ResetAll();
    SetupMasterSysBuf = nullptr;
    SetupMasterEngBuf = nullptr;
    xsys_set_sink(nullptr);
    if (fp_flog >= 0) flog_close();
  }
  static void ResetAll() {
    PnlmainV_LinksResetForTest();
    PnlMain_LinksResetForTest();
    Vmain_TransResetForTest();
    Vmain_DskResetForTest();
    Vmain_DispatchResetForTest();
    LgBlock_ResetForTest();
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(ZvkXFlag_Tally, 0, sizeof ZvkXFlag_Tally);
    sent().clear();
  }

  // An ROV3 answer of switcher unit 1 into the image, through its decoder.
  static void Answer(Bytes body) {
    Bytes p{0x0A, uint8_t(body.size() >> 8), uint8_t(body.size())};
    p.insert(p.end(), body.begin(), body.end());
    ASSERT_EQ(1, zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                                ZvkXBuf_TallyUnit(1), nullptr));
  }
  // half: 0 main, 1 sub (wire selector 1 / 2).
  static void Progress(int me, int half, int state) { Answer({uint8_t(me), 0x95, 0x00, uint8_t(half + 1), uint8_t(state)}); }
  static void TransType(int me, int half, int type) {
    Answer({uint8_t(me), 0x91, 0x00, uint8_t(half + 1), 0, 0, uint8_t(type)});
  }
  static void TwoStroke(int me, int half, int flag) { Answer({uint8_t(me), 0x9E, 0x06, uint8_t(half + 1), 0, uint8_t(flag)}); }
  static void SysTrans(int code, int me, int half, int flag) {
    Answer({0xA1, 0x92, uint8_t(code), uint8_t(me), uint8_t(half + 1), uint8_t(flag)});
  }

  // The stored bytes of a setup item (engineering or system).
  uint8_t* Item(uint16_t code) {
    int table = -1;
    const int row = PnlStup_FindRow(code, &table);
    if (row < 0) {
      ADD_FAILURE() << "no setup item " << code;
      return nullptr;
    }
    return table == 1 ? eng.data() + Get_p_PnlStupEngTbl()[row].buf_offset
                      : sys.data() + Get_p_PnlStupSysTbl()[row].buf_offset;
  }
  static constexpr uint16_t kItemSimul = 0x8007, kItemMeEnable = 0x9011, kItemMainSplitFader = 0x900F;
  static constexpr uint16_t kItemKeyControlInhibit = 0x90A8, kItemDskInhibit = 0x907B;
  static constexpr uint16_t kItemTimingMode = 0x90A3, kItemTimingLimit = 0x90A4;

  // Device 1 of a panel slot (line, unit, kind) converts to (block, type, device number).
  static void Map(int line, int unit, int kind, int block, int type, int dev) {
    const LgDevEntry_t e{uint8_t(block), uint8_t(type), uint16_t(dev)};
    Lgblock_SetPhs2LgDevMaxTbl(line, unit, kind, 1);
    Lgblock_SetInitPhs2LgDevConv(line, unit, kind, 1, &e);
  }
  // The block's conversion record as a panel line carrying ME `me` gives it.
  static LgBlockConvData* Conv(int block, int mapped, int me, int eff, int kind = 1, int sub = 0, int line = 0) {
    LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
    c->block = static_cast<uint32_t>(mapped);
    c->me = uint8_t(me);
    c->assignedMe = uint8_t(me);
    c->effMe = uint8_t(eff);
    c->halfKind = uint8_t(kind);
    c->subFlag = uint8_t(sub);
    c->line = uint8_t(line);
    c->dualMe = 0;
    return c;
  }
  // A queue message body {4, 0, record}.
  static Bytes Record(int line, int unit, int kind, int number, std::initializer_list<int> values16) {
    Bytes b(20, 0);
    const int32_t cat = STDMSG_CAT_PHS_DEV, sub = STDMSG_PHS_EV;
    memcpy(b.data(), &cat, 4);
    memcpy(b.data() + 4, &sub, 4);
    b[8] = uint8_t(line), b[9] = uint8_t(unit), b[10] = uint8_t(kind), b[11] = uint8_t(number);
    int at = 12;
    for (int v : values16) {
      const int16_t w = static_cast<int16_t>(v);
      memcpy(b.data() + at, &w, 2);
      at += 2;
    }
    return b;
  }
  static void Decode(const Bytes& body) { Vmain_DecodeMessage(body.data(), static_cast<int>(body.size())); }

  std::string LogText() const { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  bool LogHas(const std::string& s) const { return LogText().find(s) != std::string::npos; }

  testutil::TempDir dir;
  std::vector<uint8_t> sys, eng;
};

}  // namespace vmain_test
