// A started setup store and status image with recorders in the device
// transport's timeline slots and the macro recording slots.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "slots/pnlcmd_slots.h"
#include "xpt_fixture.h"

namespace dev_test {
using Bytes = std::vector<uint8_t>;
inline std::vector<std::string> g_calls;  // timeline commands and link ends, in order
// One macro recording as the stubs see it: RegisterBegin opens an entry with the id, the device
// entry's block and type, and the mode; each later cell input adds a 16-byte copy to cells.
struct Event {
  int id = 0, origin = 0, type = 0, mode = 0;
  std::vector<Bytes> cells;
};
inline std::vector<Event> g_events;
inline bool g_attached = false;  // an attached macro takes the key's place
inline int g_start_tc_dev = -1;  // the one device with a start timecode
// What the DEV_SetVTRModeRewAttri stub returns whatever its arguments; SetUp puts it back to 1.
inline int g_mode_write = 1;

// Declared apart from its definition because GCC refuses the attribute on a definition in this
// position. It lets the compiler check the arguments against the format.
inline void call(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 159 characters is cut off by vsnprintf, so recorded lines need to stay shorter than
// that.
inline void call(const char* fmt, ...) {
  char b[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  g_calls.push_back(b);
}
// The name has to be a string literal, as it is joined to the format at compile time. The lambda
// captures nothing, which lets it convert to the plain function pointer a link slot holds.
#define TRIPLE(name)                                                                             \
  [](uint16_t d, uint32_t f, uint32_t p) { call(name " dev=%03x fm=%05x pair=%03x", d, f, p); }

constexpr size_t kTbAssign = 38352;  // trackball button assignment: group A, 16-byte entries
constexpr uint8_t kPhs[22] = {0, 1, 2, 3, 12, 13, 4, 5, 6, 7, 14, 15, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21};
}  // namespace dev_test

using namespace dev_test;

class DevFixture : public XptFixture {
 protected:
  // The command tables are built once for the suite, not per test, and are freed in the reverse
  // order. The images they describe are zeroed in SetUp instead.
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
    zvkCmd_initTable(ZvkcTbl);
  }
  static void TearDownTestSuite() {
    zvkCmd_FreeTable(ZvkcTbl);
    zvkCmd_FreeTable(ZvkXcTbl);
  }

  void SetUp() override {
    XptFixture::SetUp();
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    PnlBufDev_ResetForTest();
    DevPlay_ResetForTest();
    g_calls.clear();
    g_events.clear();
    g_attached = false;
    g_start_tc_dev = -1;
    g_mode_write = 1;
    // Entry i of the DEV buttons selects map bit i (so physical button
    // kPhs[i] is bit i) unless a test assigns otherwise.
    for (int i = 0; i < 22; ++i) Assign(i, 10 + i);
    EffLinks& e = Eff_Links();
    // Drops whatever links were set before, so that a slot not filled below holds its default.
    e = EffLinks{};
    e.TLMC_SendStop = TRIPLE("stop");
    e.TLMC_SendRew = TRIPLE("rew");
    e.TLMC_SendFF = TRIPLE("ff");
    e.TLMC_SendStill = TRIPLE("still");
    e.TLMC_SendCueupRew = TRIPLE("cueup-rew");
    e.TLMC_SendMarkInRew = TRIPLE("mark-in");
    e.TLMC_SendMarkOutRew = TRIPLE("mark-out");
    e.TLMC_SendPlay = [](uint16_t d, uint32_t f, uint32_t p, uint16_t r, uint16_t l) {
      call("play dev=%03x fm=%05x pair=%03x recue=%03x loop=%03x", d, f, p, r, l);
    };
    e.TLMC_SendRec = [](uint16_t d, uint32_t f, uint32_t p, uint8_t s, uint16_t z) {
      call("rec dev=%03x fm=%05x pair=%03x src=%d %d", d, f, p, s, z);
    };
    e.TLMC_SendAllStop = [](uint32_t f, uint32_t p) { call("all-stop fm=%05x pair=%03x", f, p); };
    e.TLMC_SendSetCtrlMode = [](uint8_t m) { call("ctrl-mode %02x", m); };
    e.TLMC_SendFmClipLoop = [](uint8_t c, uint8_t p, uint8_t on) { call("clip-loop %d pair=%d on=%d", c, p, on); };
    e.kf_TenkeyLinkOff = [] { call("link-off"); };
    e.PnlBuf_KfLinkClear = [](int sign) { call("kf-link-clear sign=%d", sign); };
    // Answers for register 0 of device g_start_tc_dev and returns 0 for the rest, so with the
    // default of -1 no real device has a start timecode. The position is counted in fields: (3723
    // * 30 + 4) * 2 = 223388.
    e.DEV_GetVTRStartTCRewAttri = [](int dev, int reg, TcPos_t* pos) {
      if (dev != g_start_tc_dev || reg != 0) return 0;
      // 01:02:03:04 at 30 frames (60 fields) a second.
      return TcSetPosData(pos, ((1 * 3600 + 2 * 60 + 3) * 30 + 4) * 2, 0) == 0 ? 1 : 0;
    };
    e.DEV_SetVTRModeRewAttri = [](int, int, int) { return g_mode_write; };
    XptLinks& x = Xpt_Links();
    x.MacroEventSetAttachMode = [] { return 0; };
    x.MacroAttach_RegisterBegin = [](int id, const LgDevEntry_t* d, int mode, int) {
      g_events.push_back({id, d->block, d->type, mode, {}});
    };
    // Adds to the newest event, so a RegisterBegin must have come first; back() on an empty vector
    // is undefined.
    x.MacroEventCellDataInput = [](const uint8_t* c) { g_events.back().cells.emplace_back(c, c + 16); };
    // A null result stands for an attached macro. Otherwise the pointer goes to a static array,
    // which stays valid after the call returns.
    x.MacroAttach_RegisterFinish = []() -> const uint8_t* {
      static const uint8_t ev[16] = {1};
      return g_attached ? nullptr : ev;
    };
  }
  void TearDown() override {
    Eff_Links() = EffLinks{};
    PnlBufDev_ResetForTest();
    DevPlay_ResetForTest();
    XptFixture::TearDown();
  }
  // The code fills the second half of the 16-byte entry: entry 3 is written at 38352 + 48 + 8 =
  // 38408. The first half is left as it was.
  void Assign(int entry, uint64_t code) { memcpy(Eng() + kTbAssign + 16 * entry + 8, &code, 8); }
  // Pair 3 looks up the path 14 80 26. An offset of 0 is taken as not found, and the assertion
  // then returns before the write. The flag goes 4 bytes into the item, in unit 1.
  static void PairMode(int pair, bool on) {
    const size_t off = zvkCmd_itemOffset({0x14, 0x80, uint8_t(0x20 + 2 * pair)});
    ASSERT_NE(0u, off);
    ZvkBuf_TallyUnit(1)[off + 4] = on ? 1 : 0;
  }
  // Sets the three selection masks directly, without going through any key handling; bit i of a
  // mask stands for entry i.
  static void Select(uint64_t ref, uint64_t devices, uint64_t clips) {
    PnlBuf_Dev().dev_ref = ref;
    PnlBuf_Dev().dev_select = devices;
    PnlBuf_Dev().fm_select = clips;
  }
  // Byte 1 of each recorded cell is read as the device, in the order the cells came in.
  static std::vector<int> CellDevices(const Event& e) {
    std::vector<int> v;
    for (const Bytes& c : e.cells) v.push_back(c[1]);
    return v;
  }
  // Returns a copy, so a list taken here does not change when later commands are recorded.
  static std::vector<std::string> Calls() { return g_calls; }
};

