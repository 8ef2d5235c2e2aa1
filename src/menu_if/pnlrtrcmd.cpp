// Router operation page of the menu (sub-type 22): level button, router
// crosspoints, destination and source names and protect status of the
// router delegation buttons.  Rows, tables and buttons are checked
// against the router setup items before anything is read.
#include <atomic>
#include <cstring>
#include <initializer_list>

#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "menu_if/pnlcfgcmd.h"
#include "slots/pnlcmd_slots.h"
#include "pmp_if/pmp_slots.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_master.h"

namespace {

// Offsets are bytes into SetupMasterEngBuf. The 16-bit tables at kLevelBitmap and kSrcAssign step
// 256 bytes per row or table, so one table holds exactly kSrcButtons (128) entries.
constexpr int kRows = 2, kLevelButtons = 5, kDestButtons = 64, kTables = 5, kSrcButtons = 128;
constexpr size_t kNameMode = 9696, kLevelBitmap = 16080, kSrcAssign = 14790;
constexpr int kNameSize = 17;

// Selected level button, 0..4. One value serves both rows, and each level lookup below depends on
// it.
std::atomic<uint8_t> RtrCmdLvlBtn{0};

const PnlCmdLinks& L() { return PnlCmd_Links(); }

// Low byte first. Without a setup buffer it reads 0, which row_level turns into 255.
int eng16(size_t off) { return SetupMasterEngBuf ? SetupMasterEngBuf[off] | SetupMasterEngBuf[off + 1] << 8 : 0; }

// One 16-bit word per level button: row 1 with button 3 reads at 16080 + 256 + 6 = 16342.
int level_bitmap(int row) { return eng16(kLevelBitmap + 256 * static_cast<size_t>(row) + 2 * RtrCmdLvlBtn.load()); }
// Lowest set bit 0..7 of the row's bitmap, counted from 1; 255 for none.
int row_level(int row) {
  // A bitmap of 0x0006 gives level 2. Bits 8..15 are not looked at, so 0x0100 gives 255.
  const int b = level_bitmap(row);
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) return i + 1;
  return 255;
}

// Buttons count from 1 in messages and from 0 in the setup links; -1 when the link is not bound.
int dest_of(int row, int button) {
  return L().RouterGetSetupDelegToDest ? L().RouterGetSetupDelegToDest(row, button - 1) : -1;
}
// Returns 0 for "no source", both when the link is unbound and when it reports failure.
int current_source(int row, int dest) {
  int src = 0, flag = 0;
  if (!L().RouterGetRtXptInfo || L().RouterGetRtXptInfo(row_level(row), dest, &src, &flag) != 0) return 0;
  return src;
}

typedef void (*NameFn)(int id, char* name);
// The 17-byte name of a destination or source by the name mode; false
// for a mode that has no names (the answer ends there).
bool name_of(bool dest, int id, char* name) {
  // Blank first, so that a null name function still leaves a printable, terminated name.
  memset(name, ' ', 16);
  name[16] = 0;
  const int mode = SetupMasterEngBuf ? SetupMasterEngBuf[kNameMode] : 0;
  NameFn fn = nullptr;
  if (SysConfQWNet_isEnable()) {
    // Here modes 0 to 2 all give description names; without QWNet, mode 2 switches to the
    // type-number names.
    if (mode > 2) return false;
    fn = dest ? QwnetUtil_GetDiscriptionDstName : QwnetUtil_GetDiscriptionSrcName;
  } else if (mode == 0 || mode == 1) {
    fn = dest ? rtrCtrlGetDescriptionDestName : rtrCtrlGetDescriptionSrcName;
  } else if (mode == 2) {
    fn = dest ? rtrCtrlGetTypeNumDestName : rtrCtrlGetTypeNumSrcName;
  } else {
    return false;
  }
  if (fn) fn(id, name);
  // Terminated again because the name function may have written over the last byte.
  name[16] = 0;
  return true;
}

void send(int code, std::initializer_list<int> head, const char* name = nullptr) {
  // Room for the code, four head bytes and a name. A nameless message may use the name's space for
  // head bytes, as the protect status does with nine.
  uint8_t d[2 + 4 + kNameSize];
  MenuMsg_SetU16(d, static_cast<uint16_t>(code));
  int n = 2;
  for (int b : head) d[n++] = static_cast<uint8_t>(b);
  if (name) {
    memcpy(d + n, name, kNameSize);
    n += kNameSize;
  }
  pnlMain_send_genMsg(GENMSG_ROUTER, n, d);
}

// Buttons 1..max, or only `b` when it is not 0; false when out of range.
bool button_range(int b, int max, int* first, int* last) {
  if (b > max) return false;
  *first = b == 0 ? 1 : b;
  *last = b == 0 ? max : b;
  return true;
}

void pnlRtrCmd_encLvlBtnSel(const PktView& v, bool w) {
  if (w) {
    if (!v.has(3)) return;
    // A button above 4 is ignored, and the answer below then reports the level still in force.
    if (v[3] < kLevelButtons) RtrCmdLvlBtn = v[3];
    rtrCtrlMenu_SendDstBtnName();
    rtrCtrlMenu_SendSrcLstName();
  }
  send(0x8001, {v[2], RtrCmdLvlBtn.load()});
}

void pnlRtrCmd_encXptSel(const PktView& v, bool w) {
  const int row = v[2];
  if (row >= kRows) return;
  if (w) {
    const int button = v[3], src_button = v[4];
    if (!v.has(4) || button < 1 || button > kDestButtons || src_button < 1 || src_button > kSrcButtons) return;
    const int dest = dest_of(row, button);
    const int src = L().RouterGetSetupXptToSrc ? L().RouterGetSetupXptToSrc(row, button - 1, src_button - 1) : -1;
    // Setting passes the row's whole level bitmap, whereas the read path asks only for its lowest
    // level. No answer is sent from here.
    if (L().RouterSetRtXpt) L().RouterSetRtXpt(level_bitmap(row), dest, src);
    return;
  }
  int first, last;
  if (!button_range(v[3], kDestButtons, &first, &last)) return;
  for (int i = first; i <= last; ++i) {
    const int src = current_source(row, dest_of(row, i));
    const int p = L().RouterGetSetupSrcToXpt ? L().RouterGetSetupSrcToXpt(row, i - 1, src) : -1;
    // Source buttons go out counted from 1, so a lookup result of -1 is sent as 0, meaning no
    // button.
    send(0x8002, {row, i, p + 1});
  }
}

void pnlRtrCmd_encDstBtnName(const PktView& v, bool w) {
  const int row = v[2];
  int first, last;
  if (w || row >= kRows || !button_range(v[3], kDestButtons, &first, &last)) return;
  char name[kNameSize];
  for (int i = first; i <= last; ++i) {
    if (!name_of(true, dest_of(row, i), name)) return;
    send(0x8003, {row, i}, name);
  }
}

void pnlRtrCmd_encSrcLstName(const PktView& v, bool w) {
  const int row = v[2];
  int first, last;
  if (w || row >= kRows || !button_range(v[3], kDestButtons, &first, &last)) return;
  char name[kNameSize];
  for (int i = first; i <= last; ++i) {
    const int src = current_source(row, dest_of(row, i));
    // Source 0 gets a blank name without asking name_of, so it is answered even in a mode that has
    // no names.
    if (src == 0) {
      memset(name, ' ', 16);
      name[16] = 0;
    } else if (!name_of(false, src, name)) {
      return;
    }
    send(0x8004, {row, i}, name);
  }
}

// One source button name message (code 0x8005); false when the names end.
bool src_button_name(int x, int table, int button) {
  // Table 2, button 3 reads at 14790 + 256 + 4 = 15050. The top bit is masked off and is not part
  // of the source number.
  const int src = eng16(kSrcAssign + 256 * static_cast<size_t>(table - 1) + 2 * static_cast<size_t>(button - 1)) & 0x7FFF;
  char name[kNameSize];
  if (!name_of(false, src, name)) return false;
  send(0x8005, {x, table, button}, name);
  return true;
}

void pnlRtrCmd_encSrcBtnName(const PktView& v, bool w) {
  int t0, t1, b0, b1;
  // Zero selects everything: table 0 with button 0 sends 5 * 128 = 640 messages.
  if (w || !v.has(4) || !button_range(v[3], kTables, &t0, &t1) || !button_range(v[4], kSrcButtons, &b0, &b1)) return;
  for (int t = t0; t <= t1; ++t)
    for (int b = b0; b <= b1; ++b)
      if (!src_button_name(v[2], t, b)) return;
}

// The end button is exclusive: 1 and 129 cover all 128 buttons, and first >= end sends nothing.
// Answers carry code 0x8005, not 0x8006.
void pnlRtrCmd_encSrcBtnNameBlk(const PktView& v, bool w) {
  const int table = v[3], first = v[4], end = v[5];
  if (w || !v.has(5) || table < 1 || table > kTables || first < 1 || end > kSrcButtons + 1) return;
  for (int b = first; b < end; ++b)
    if (!src_button_name(v[2], table, b)) return;
}

// Packs one bit per button, lowest bit first: button 10 is i = 9, so it sets 0x02 in map[1]. With
// the link unbound all bits stay 0.
void pnlRtrCmd_encProtectSts(const PktView& v, bool w) {
  const int row = v[2];
  if (w || row >= kRows) return;
  uint8_t map[8] = {};
  const int level = row_level(row);
  for (int i = 0; i < kDestButtons; ++i) {
    const int dest = dest_of(row, i + 1);
    if (L().RouterGetRtXptInfo2Protect && L().RouterGetRtXptInfo2Protect(level, dest))
      map[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
  }
  send(0x8007, {row, map[0], map[1], map[2], map[3], map[4], map[5], map[6], map[7]});
}

struct RtrRow {
  uint16_t code;
  void (*fn)(const PktView&, bool);
  // Checked for reads and writes alike; a write that needs more bytes checks for them itself.
  uint8_t need;  // bytes of a request (code included)
};
constexpr RtrRow kRtr[] = {
    {0x8001, pnlRtrCmd_encLvlBtnSel, 3},   {0x8002, pnlRtrCmd_encXptSel, 4},
    {0x8003, pnlRtrCmd_encDstBtnName, 4},  {0x8004, pnlRtrCmd_encSrcLstName, 4},
    {0x8005, pnlRtrCmd_encSrcBtnName, 5},  {0x8006, pnlRtrCmd_encSrcBtnNameBlk, 6},
    {0x8007, pnlRtrCmd_encProtectSts, 3},
};

}  // namespace

// Entry point for router page messages. The top bit of the first byte marks a write and the rest
// selects the row of kRtr; unknown codes and short requests are dropped silently. The result is 0
// in every case.
int pnlRtrCmd_decode(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!v.has(0, 2)) return 0;
  // Forcing the top bit lets one row serve both forms: 0x0002 (read) and 0x8002 (write) both look
  // up 0x8002.
  const uint16_t sel = v.be16(0) | 0x8000;
  for (const RtrRow& r : kRtr)
    if (r.code == sel && v.has(0, r.need)) r.fn(v, (v[0] & 0x80) != 0);
  return 0;
}

int pnlRtrCmd_GetLvlBtn() { return RtrCmdLvlBtn; }

// Hooks up the router decoder together with the configuration and menu setup decoders, replacing
// whatever those slots held.
void PnlCfgCmd_InstallHooks() {
  PnlMainLinks& k = PnlMain_Links();
  k.genmsg[PGS_pnlCnfgCmd_decode] = pnlCnfgCmd_decode;
  k.genmsg[PGS_pnlMenuSetupCmd_decode] = pnlMenuSetupCmd_decode;
  k.genmsg[PGS_pnlRtrCmd_decode] = pnlRtrCmd_decode;
  PmpIf_Neighbours().pnlCnfgCmd_sendKyUnitConfig = pnlCnfgCmd_sendKyUnitConfig;
}

// Clears only the level button; the installed hooks stay in place.
void PnlCfgCmd_ResetForTest() { RtrCmdLvlBtn = 0; }
