// Macro events of the crosspoint rows and the attach set mode.
#include "macro/macro_event.h"

#include <cstring>

#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_xpt/xpt_rowstate.h"

namespace {
int g_attach_set_mode = 0;

// {switcher bus, macro bus}.
constexpr int8_t kBusMap[][2] = {{0, 0},   {1, 1},   {7, 2},   {13, 3},  {9, 4},   {11, 5},  {8, 6},   {14, 7},
                                 {10, 8},  {12, 9},  {15, 10}, {2, 11},  {5, 12},  {6, 15},  {16, 16}, {22, 17},
                                 {18, 18}, {20, 19}, {17, 20}, {23, 21}, {19, 22}, {21, 23}};

// The cells of the event being run: a head cell and one data cell.
constexpr int kHeadKindXpt = 1;
uint8_t g_cells[kMacroCellCount * kMacroCellBytes];

void put16(uint8_t* p, int v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Records the crosspoint event of effect `eff` and runs it.
void run_me_xpt(int eff, int bus, int pair, int flag) {
  uint8_t mac = 0;
  const int macro_bus = MeXptSspBusToMacroBus(bus);
  if (!MP2Cvt_EfftoMacEff(eff, &mac) || macro_bus < 0) return;
  uint8_t* head = g_cells;
  uint8_t* data = g_cells + kMacroCellBytes;
  memset(g_cells, 0, 2 * kMacroCellBytes);
  head[0] = kHeadKindXpt;
  put16(head + 4, 1);
  put16(data + 2, 0xFFFF);
  data[5] = mac;
  data[6] = uint8_t(macro_bus);
  put16(data + 7, pair & 0xFFFF);
  data[9] = uint8_t(flag & 1);
  MacroCmdGenMeXpt(g_cells, 0);
}

int eff_of(int me, int main_sub) { return main_sub == 1 ? me + 6 : main_sub == 2 ? me + 112 : me; }
}  // namespace

int MeXptSspBusToMacroBus(int bus) {
  for (const auto& r : kBusMap)
    if (r[0] == bus) return r[1];
  return -1;
}
int MeXptMacroBusToSspBus(int bus) {
  for (const auto& r : kBusMap)
    if (r[1] == bus) return r[0];
  return -1;
}

void MacroEventCmdSetMeXpt_MP2(const LgDevEntry_t* event, int me, int bus, int pair, int sub_pair, int value,
                               int main_sub) {
  // Nothing records or attaches: the event runs at once.  A line that
  // drives both programs sends the main pair on both halves.
  (void)event;
  (void)sub_pair;
  if (me < 0 || me > 5 || main_sub < 0 || main_sub > 2) return;
  run_me_xpt(eff_of(me, main_sub), bus, pair, value);
}

void MacroEventCmdSetMeXpt(const LgDevEntry_t* event, int me, int bus, int pair, int value, int main_sub) {
  (void)event;
  if (me < 0 || me > 5 || main_sub < 0 || main_sub > 2) return;
  run_me_xpt(eff_of(me, main_sub), bus, pair, value);
}

void MacroEventCmdSetAuxXpt(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far) {
  (void)event;
  (void)pair;
  (void)flag;
  (void)bus_id;
  (void)near_far;
  // The AUX crosspoint generator is installed with the AUX rows.
}

int MacroAttachMeXptButtonMacroModeGet(int, int, const LgDevEntry_t*, int, int, int, int, int) { return 0; }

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
  x.MacroEventCmdSetMeXpt_MP2 = MacroEventCmdSetMeXpt_MP2;
  x.MacroEventCmdSetMeXpt = MacroEventCmdSetMeXpt;
  x.MacroEventCmdSetAuxXpt = MacroEventCmdSetAuxXpt;
  x.MacroAttachMeXptButtonMacroModeGet = MacroAttachMeXptButtonMacroModeGet;
  x.MeXptSspBusToMacroBus = MeXptSspBusToMacroBus;
  x.MeXptMacroBusToSspBus = MeXptMacroBusToSspBus;
}
