// Macro events of the crosspoint rows and the attach set mode.
#include "macro/macro_event.h"

#include "macro_fmt/macro_cell.h"
#include "macro/macro_attach.h"
#include "macro/macro_menurep.h"
#include "macro/macro_online.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_edit.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_menuev.h"
#include "macro/macro_record.h"
#include "macro/macro_replay.h"
#include "macro/macro_run.h"
#include "macro/macro_track.h"
#include "macro/macro_text.h"
#include "macro/macro_gen.h"
#include "macro/macro_clean.h"
#include "lgblock/lgblock_slots.h"
#include "slots/pnlcmd_slots.h"
#include "snapshot/sbu_asgn.h"

#include <cstring>

#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt/xpt_rtrkey.h"

namespace {

// {switcher bus, macro bus}.
// A 2-byte parameter of the data bytes (high byte first).
void put_param16(uint8_t* p, int v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// One data cell of a crosspoint event: the macro ME code and the pair.
struct XptCell {
  uint8_t mac;
  int pair;
};

// Records the crosspoint event of `count` (1 or 2) cells on `bus` into
// the current slot (slot 1) or the add slot (0) and runs it.
void run_xpt_cells(const LgDevEntry_t* event, int bus, const XptCell* cells, int count, int flag, int slot) {
  const int macro_bus = MeXptSspBusToMacroBus(bus);
  if (macro_bus < 0 || count < 1 || count > 2) return;
  uint8_t rec[2][16] = {};
  for (int i = 0; i < count; ++i) {
    rec[i][0] = 5;  // parameter bytes
    rec[i][1] = cells[i].mac;
    rec[i][2] = uint8_t(macro_bus);
    put_param16(rec[i] + 3, cells[i].pair & 0xFFFF);
    rec[i][5] = uint8_t(flag & 1);
  }
  MacroRecord_Run(MCR_EV_MEXpt, event, MacroEventSetAttachMode(), slot, rec, count);
}

int eff_of(int me, int main_sub) { return main_sub == 1 ? me + 6 : main_sub == 2 ? me + 112 : me; }


// Records the AUX crosspoint event of the kind the data builder chose (1
// ME form, 2 AUX form) into the current slot (the crosspoint is there) or
// the add slot, and runs it; `me` >= 0 marks the effect ME.
static_assert(kAuxEventData == kMacroCellData, "an AUX event's data fill one cell");
void aux_event(const LgDevEntry_t* event, int pair, bool made, const uint8_t (*data)[kMacroCellData], int kind,
               int me) {
  if (made) MacroRecord_Run(kind, event, MacroEventSetAttachMode(), (pair & 0x8000) == 0, data, 1, true, me);
}

}  // namespace

void MacroEventCmdSetAuxXpt_AddMe(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far,
                                  int effect) {
  uint8_t data[1][kAuxEventData];
  int kind = 0;
  const bool made = MacroEventDataAuxXptSet_with_Me(bus_id, uint16_t(pair), flag, near_far, data[0], &kind, effect);
  aux_event(event, pair, made, data, kind, MP2Cvt_EffMP2toStd(effect));
}

void MacroEventCmdSetAuxMix(const LG_EV_MESSAGE* event, int bus, int state) {
  const uint8_t data[1][16] = {{2, uint8_t(bus), uint8_t(state)}};
  const LgDevEntry_t device = MacroRecord_DeviceOf(event);
  MacroRecord_Run(MCR_EV_AuxMix, &device, MacroEventSetAttachMode(), 1, data, 1);
}

const MacroMeXptBusRow Macro_MeXptBusEnevtTbl[kMacroMeXptBusRows] = {
    {0, 0, 0x0},     {1, 1, 0x1},     {7, 2, 0x2},     {13, 3, 0x3},    {9, 4, 0x4},     {11, 5, 0x5},
    {8, 6, 0x6},     {14, 7, 0x7},    {10, 8, 0x8},    {12, 9, 0x9},    {15, 10, 0xA},   {2, 11, 0xB},
    {5, 12, 0xC},    {255, 13, 0xFF}, {255, 14, 0xFF}, {6, 15, 0xF2},   {16, 16, 0x100}, {22, 17, 0x101},
    {18, 18, 0x102}, {20, 19, 0x103}, {17, 20, 0x104}, {23, 21, 0x105}, {19, 22, 0x106}, {21, 23, 0x107}};

// Buses 13 and 14 have no switcher bus (255): they map to nothing.
int MeXptSspBusToMacroBus(int bus) {
  if (bus < 0 || bus == 255) return -1;
  for (const auto& r : Macro_MeXptBusEnevtTbl)
    if (r.ssp == bus) return r.macro;
  return -1;
}
int MeXptMacroBusToSspBus(int bus) {
  for (const auto& r : Macro_MeXptBusEnevtTbl)
    if (r.macro == bus) return r.ssp == 255 ? -1 : r.ssp;
  return -1;
}

void MacroEventCmdSetMeXpt_MP2(const LgDevEntry_t* event, int me, int bus, int pair, int sub_pair, int value,
                               int main_sub) {
  // A line that drives both programs carries each half's own source: the main pair
  // in the main half's cell, the sub pair in the sub half's.  With only
  // the sub pair there (the main button inhibited) one cell of the press
  // carries it, which the generator sends on both halves' buses.
  if (me < 0 || me > 5 || main_sub < 0 || main_sub > 2) return;
  XptCell press{0, pair}, main{0, pair}, sub{0, sub_pair};
  if (!MP2Cvt_EfftoMacEff(eff_of(me, main_sub), &press.mac) || !MP2Cvt_EfftoMacEff(me + 6, &sub.mac) ||
      !MP2Cvt_EfftoMacEff(me, &main.mac))
    return;
  const bool main_there = (pair & 0x8000) == 0, sub_there = (sub_pair & 0x8000) == 0;
  const XptCell both[2] = {main, sub};
  if (main_sub == 2 && sub_there && main_there) {
    run_xpt_cells(event, bus, both, 2, value, 1);
  } else if (main_sub == 2 && sub_there) {
    press.pair = sub_pair;
    run_xpt_cells(event, bus, &press, 1, value, 1);
  } else if (!main_there && !sub_there) {
    // Neither crosspoint is there: the add slot (the generator skips the cells).
    const bool two = main_sub == 2 && (sub_pair & 0xFFFF) != 0xFFFF;
    run_xpt_cells(event, bus, two ? both : &press, two ? 2 : 1, value, 0);
  } else {
    run_xpt_cells(event, bus, &press, 1, value, 1);
  }
}

void MacroEventCmdSetMeXpt(const LgDevEntry_t* event, int me, int bus, int pair, int value, int main_sub) {
  if (me < 0 || me > 5 || main_sub < 0 || main_sub > 2) return;
  XptCell cell{0, pair};
  if (!MP2Cvt_EfftoMacEff(eff_of(me, main_sub), &cell.mac)) return;
  run_xpt_cells(event, bus, &cell, 1, value, (pair & 0x8000) == 0 ? 1 : 0);
}

void MacroEventCmdSetAuxXpt(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far) {
  uint8_t data[1][kAuxEventData];
  int kind = 0;
  const bool made = MacroEventDataAuxXptSet(bus_id, uint16_t(pair), flag, near_far, data[0], &kind);
  aux_event(event, pair, made, data, kind, -1);
}

void MacroEventCmdSetXptPadPage(int set, int b) {
  // Nothing records or attaches: the event runs at once.
  MacroCmdGen_XptPadPage(set, b);
}

void MacroEventCmdSetXptRowAsgn(int set, int row, int code) {
  // Nothing records or attaches: the event runs at once.
  MacroCmdGen_XptRowAsgn(set, row, code);
}

void Macro_ResetForTest() {
  MacroRecord_ResetForTest();
  MacroBuf_ResetForTest();
  MacroAttach_ResetForTest();
  MacroCmd_ResetForTest();
  MacroClean_ResetForTest();
  MacroTrack_ResetForTest();
  MacroRun_ResetForTest();
  MacroEdit_ResetForTest();
  MacroSerial_ResetForTest();
  MacroMenuRep_ResetForTest();
}

void Macro_InstallHooks() {
  XptLinks& x = Xpt_Links();
  x.MacroAttachSetModeSet = MacroAttachSetModeSet;
  x.MacroAttachSetModeGet = MacroAttachSetModeGet;
  x.MacroEventCmdSetXptPadPage = MacroEventCmdSetXptPadPage;
  x.MacroEventCmdSetXptRowAsgn = MacroEventCmdSetXptRowAsgn;
  x.MacroEventCmdSetAuxXpt_AddMe = MacroEventCmdSetAuxXpt_AddMe;
  x.MacroEventCmdSetAuxMix = MacroEventCmdSetAuxMix;
  x.MacroEventCmdSetMeXpt_MP2 = MacroEventCmdSetMeXpt_MP2;
  x.MacroEventCmdSetMeXpt = MacroEventCmdSetMeXpt;
  x.MacroEventCmdSetAuxXpt = MacroEventCmdSetAuxXpt;
  x.MeXptSspBusToMacroBus = MeXptSspBusToMacroBus;
  x.MeXptMacroBusToSspBus = MeXptMacroBusToSspBus;
  x.MacroClearRunWkBuf = MacroClearRunWkBuf;
  x.MacroKfisEmpty = [](int reg) { return MacroKfisEmpty(reg) ? 1 : 0; };
  PnlCmdLinks& k = PnlCmd_Links();
  k.MacroCWBGetReadPointer = MacroCWBGetReadPointer;
  k.MacroGetCellCount = MacroRecord_SlotCellCount;  // the menu's pass: never waits on a recording
  // Replayed utility, preference and key bus utility buttons.
  MacroCmdLinks& c = MacroCmd_Links();
  c.SBU_SbUtil_User_prefsButtonPushed2 = SBU_SbUtil_User_prefsButtonPushed2;
  c.SBU_SbUtil_memRclButtonPushed = [](int, int bank, uint32_t tag) {
    SBU_MemRclButton_pushedInBank(SBU_SbUtil_getButtonNoFromLDT(tag), bank);
  };
  c.SBU_SbUtil_memRcl_KeyBus_ButtonPushed = SBU_SbUtil_memRcl_KeyBus_ButtonPushed;
  c.SBU_SbUtil_getSelectedBankID = [](int module) {
    constexpr int kFirstUtilBlock = 122;
    if (module < 0 || module > 1) return -1;
    return SBU_SbUtil_getSelectedBankID(SBU_SbUtil_getSBUTIL(kFirstUtilBlock + module));
  };
  MacroAttach_InstallHooks();
  MacroRecord_InstallHooks();
  MacroReplay_InstallHooks();
  MacroGen_InstallHooks();
  MacroClean_InstallHooks();
  MacroMenuEv_InstallHooks();
  MacroRun_InstallHooks();
  MacroEdit_InstallHooks();
  MacroMenuRep_InstallHooks();
  MacroOnLine_InstallHooks();
  // The text codec learns every event kind in the first start-up step.
  LgBlock_Neighbours().pnlbuf_init2[PBI2_MacroFileData_TransRegisterSet] = MacroFileData_TransRegisterSet;
}
