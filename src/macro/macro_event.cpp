// Macro events of the crosspoint rows and the attach set mode.
#include "macro/macro_event.h"

#include <cstring>

#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_rtrkey.h"

namespace {
int g_attach_set_mode = 0;

constexpr uint8_t kCellHead = 16, kCellData = 2;
constexpr int kNoBlock = 173;
constexpr int kRouterEvent = 28;
constexpr int kRouterCellsMax = 16;

void put16(uint8_t* p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// A recorded event head (cell 0) for a press and `count` data cells
// chained after it, each taking 16 data bytes.
void make_event(uint8_t (*cells)[kMacroCellSize], const LG_EV_MESSAGE* event, int kind,
                const uint8_t (*data)[kAuxEventData], int count) {
  memset(cells, 0, size_t(count + 1) * kMacroCellSize);
  uint8_t* h = cells[0];
  h[0] = kCellHead;
  put16(h + 2, 0xFFFF);
  h[4] = event && event->block < kNoBlock ? event->block : 255;
  h[5] = event ? event->type : 0;
  put16(h + 6, event ? event->number : 0);
  put16(h + 8, kind);
  put16(h + 10, 1);
  for (int i = 0; i < count; ++i) {
    uint8_t* c = cells[i + 1];
    c[0] = kCellData;
    put16(c + 2, i + 1 < count ? i + 2 : 0xFFFF);
    memcpy(c + 4, data[i], kAuxEventData);
  }
}

// Runs a freshly made event (nothing records or attaches here).
void run_aux_event(const uint8_t (*cells)[kMacroCellSize], int kind) {
  // An ME-form event replays as an ME crosspoint event, through the ME
  // rows' command generator.
  if (kind == kAuxEventAux) MacroCmdGenAuxXpt(cells[0], 2, 0);
}

int aux_event(const LG_EV_MESSAGE* event, bool made, const uint8_t* data, int kind) {
  if (!made) return 0;
  uint8_t cells[2][kMacroCellSize];
  const uint8_t(*d)[kAuxEventData] = reinterpret_cast<const uint8_t(*)[kAuxEventData]>(data);
  make_event(cells, event, kind, d, 1);
  run_aux_event(cells, kind);
  return 1;
}

}  // namespace

int MacroEventCmdSetAuxXpt(const LG_EV_MESSAGE* event, uint16_t code, int key, int bus_id, int near_far) {
  uint8_t data[kAuxEventData];
  int kind = 0;
  const bool made = MacroEventDataAuxXptSet(bus_id, code, key, near_far, data, &kind);
  return aux_event(event, made, data, kind);
}

int MacroEventCmdSetAuxXpt_AddMe(const LG_EV_MESSAGE* event, uint16_t code, int key, int bus_id, int near_far,
                                 int effect) {
  uint8_t data[kAuxEventData];
  int kind = 0;
  const bool made = MacroEventDataAuxXptSet_with_Me(bus_id, code, key, near_far, data, &kind, effect);
  return aux_event(event, made, data, kind);
}

int mac_sp_generator_cmd_router(uint8_t (*cells)[16], int position1, int source, int level_mask) {
  int n = 0;
  for (int bit = 0; bit < 16; ++bit) {
    const int level = 1 << bit;
    if ((level_mask & level) == 0) continue;
    uint8_t* c = cells[n++];
    memset(c, 0, 16);
    c[0] = 5;
    c[1] = uint8_t(position1);
    c[2] = uint8_t(source >> 8);
    c[3] = uint8_t(source);
    c[4] = uint8_t(level >> 8);
    c[5] = uint8_t(level);
  }
  return n;
}

void mac_sp_send_cmd_common(int count, const uint8_t (*cells)[16]) {
  if (count < 1 || count > kRouterCellsMax) return;
  uint8_t event[kRouterCellsMax + 1][kMacroCellSize];
  make_event(event, nullptr, kRouterEvent, cells, count);
  // Run: every cell one router crosspoint on its level.
  for (int i = 1; i <= count; ++i) {
    const uint8_t* d = event[i] + 4;
    const int position = d[1] - 1;
    const int source = d[2] << 8 | d[3];
    const int level = d[4] << 8 | d[5];
    const int dest = RouterGetSetupDelegToDest(0, position);
    if (dest < 0 || RouterGetSetupDelegToDest_Inhibit(0, position) || (source & 0x8000)) continue;
    RouterSetRtXpt(level, dest, source);
  }
}

void MacroAttachSetModeSet(int mode) {
  g_attach_set_mode = mode;
  if (mode != 0)
    Inhibit_ResetStatus(kInhibitSetting);
  else
    Pnlmain_SetPrePost_Sel_Check(0);
}

int MacroAttachSetModeGet() { return g_attach_set_mode == 6 ? 1 : g_attach_set_mode; }

void MacroEventCmdSetXptPadPage(int set, int b) {
  // Nothing records or attaches: the event runs at once.
  MacroCmdGen_XptPadPage(set, b);
}

void Macro_ResetForTest() { g_attach_set_mode = 0; }

void Macro_InstallHooks() {
  XptLinks& x = Xpt_Links();
  x.MacroAttachSetModeSet = MacroAttachSetModeSet;
  x.MacroAttachSetModeGet = MacroAttachSetModeGet;
  x.MacroEventCmdSetXptPadPage = MacroEventCmdSetXptPadPage;
  x.MacroEventCmdSetAuxXpt = MacroEventCmdSetAuxXpt;
  x.mac_sp_generator_cmd_router = mac_sp_generator_cmd_router;
  x.mac_sp_send_cmd_common = mac_sp_send_cmd_common;
}
