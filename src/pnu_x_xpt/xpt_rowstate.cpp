// Crosspoint row state and its accessors.
#include "pnu_x_xpt/xpt_rowstate.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "pnlmain/pnlmain_send.h"
#include "setup/setup_initsts.h"
#include "setup/setup_me.h"
#include "setup/setup_paddisp.h"

namespace {

// Several shift functions test this byte for exactly 1, so any other value counts as utility mode
// off.
uint8_t UtilMode[kXptSets];
uint8_t DMEUtilMode[kXptSets];
uint8_t UtilBtn[kXptSets];
uint8_t KeyAUXDeleg[kXptSets];
uint8_t ShiftAllBusInfo[kXptCmdMes];
uint8_t xpthold_info[kXptCmdMes];
// Written by "Panel Main" (presses) and read by the status decoder of the
// Cmd Handler: each byte on its own, without a lock.
std::atomic<uint8_t> Pnl_BusOverRide[kXptMes][kXptOverBuses];
uint8_t MeAux_VK_StatusData[kXptCmdMes];
// Starts at 1, unlike the neighbouring status bytes, which start at 0.
uint8_t DelegBtnStatusData[kXptCmdMes];
uint8_t FreeBus_MeAux_VK_StatusData[kXptCmdMes][4];
// Indexed by ME 0..5, not by set. It holds the value as stored; MP2MainSubAssignGetdata decides
// whether it counts.
uint8_t MP2MainSubDeleg[kXptMes];
uint8_t PrePost_Sel_Check;
uint8_t FlxPad_Me_Setup_CopyFrom = 255;
uint8_t FlxPad_Me_Setup_CopyTo = 255;

// One out-of-range report: at most 10 error lines per accessor and kind;
// the debug echo shows every occurrence.
struct OverLog {
  const char* func;
  const char* kind;
  std::atomic<int> count{0};
};

// The counter stops growing once the limit is reached, so it cannot wrap however often a caller
// repeats a bad index. Relaxed order is enough because the count guards no other data.
void over(OverLog& log, int value) {
  if (log.count.load(std::memory_order_relaxed) < 10) {
    log.count.fetch_add(1, std::memory_order_relaxed);
    flog_err("pnl", "%s : %s=%d Over\n", log.func, log.kind, value);
  }
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : %s=%d Over\n", log.func, log.kind, value);
}

// The limit is exclusive: with kXptSets = 14, index 13 passes and 14 is reported. The test for
// negatives stops a -1 from a failed lookup before it indexes an array.
bool in(int value, int limit, OverLog& log) {
  if (value >= 0 && value < limit) return true;
  over(log, value);
  return false;
}

// Declares a static log inside the accessor, so each accessor has its own count, shared by its
// callers. The kind is both the variable's suffix and the printed word: OVER("Get_XptHold", stup)
// declares log_stup, and set 12 prints "Get_XptHold : stup=12 Over".
#define OVER(name, kind) \
  static OverLog log_##kind { name, #kind }

// Stored bytes come back as 0..255, so -1 cannot be confused with a stored 255.
int get_item(const uint8_t* items, int index, int limit, OverLog& log) {
  return in(index, limit, log) ? items[index] : -1;
}
// Only the index is checked. The value keeps its low 8 bits: -1 is stored as 255 and 256 as 0.
void set_item(uint8_t* items, int index, int limit, int value, OverLog& log) {
  if (in(index, limit, log)) items[index] = uint8_t(value);
}

}  // namespace

// Takes no lock and resets item by item, so a reader on another thread can meet a mix of old and
// start values.
void XptRowState_Init() {
  memset(UtilMode, 0, sizeof UtilMode);
  memset(DMEUtilMode, 0, sizeof DMEUtilMode);
  // 255 is also what MacroCmdGen_XptPadPage stores when it ends utility mode.
  memset(UtilBtn, 255, sizeof UtilBtn);
  memset(KeyAUXDeleg, 255, sizeof KeyAUXDeleg);
  memset(ShiftAllBusInfo, 0, sizeof ShiftAllBusInfo);
  memset(xpthold_info, 0, sizeof xpthold_info);
  // Atomics are stored one by one, since memset must not be used on std::atomic objects.
  for (auto& me : Pnl_BusOverRide)
    for (auto& b : me) b.store(0, std::memory_order_relaxed);
  memset(MeAux_VK_StatusData, 0, sizeof MeAux_VK_StatusData);
  // A fill with 1 gives the value 1 only because the elements are single bytes; a wider type would
  // need a loop.
  memset(DelegBtnStatusData, 1, sizeof DelegBtnStatusData);
  memset(FreeBus_MeAux_VK_StatusData, 0, sizeof FreeBus_MeAux_VK_StatusData);
  memset(MP2MainSubDeleg, 0, sizeof MP2MainSubDeleg);
  PrePost_Sel_Check = 0;
  FlxPad_Me_Setup_CopyFrom = FlxPad_Me_Setup_CopyTo = 255;
}

namespace {
// The start values without a call at start.
struct StartValues {
  // Runs during static initialisation, after the arrays above have their zero or constant values,
  // so nothing overwrites the start values later.
  StartValues() { XptRowState_Init(); }
} g_start;
}  // namespace

int Pnlmain_GetKeyAUXDeleg(int set) {
  OVER("Pnlmain_GetKeyAUXDeleg", stup);
  return get_item(KeyAUXDeleg, set, kXptSets, log_stup);
}
void Pnlmain_SetKeyAUXDeleg(int set, int value) {
  OVER("Pnlmain_SetKeyAUXDeleg", stup);
  set_item(KeyAUXDeleg, set, kXptSets, value, log_stup);
}
int Pnlmain_GetUtilBtn(int set) {
  OVER("Pnlmain_GetUtilBtn", stup);
  return get_item(UtilBtn, set, kXptSets, log_stup);
}
void Pnlmain_SetUtilBtn(int set, int button) {
  OVER("Pnlmain_SetUtilBtn", stup);
  set_item(UtilBtn, set, kXptSets, button, log_stup);
}
int Pnlmain_GetUtilMode(int set) {
  OVER("Pnlmain_GetUtilMode", stup);
  return get_item(UtilMode, set, kXptSets, log_stup);
}
void Pnlmain_SetUtilMode(int set, int mode) {
  OVER("Pnlmain_SetUtilMode", stup);
  set_item(UtilMode, set, kXptSets, mode, log_stup);
}
int Pnlmain_GetDMEUtilMode(int set) {
  OVER("Pnlmain_GetDMEUtilMode", stup);
  return get_item(DMEUtilMode, set, kXptSets, log_stup);
}
void Pnlmain_SetDMEUtilMode(int set, int mode) {
  OVER("Pnlmain_SetDMEUtilMode", stup);
  set_item(DMEUtilMode, set, kXptSets, mode, log_stup);
}
int Pnlmain_GetShiftAllBusInfo(int set) {
  OVER("Pnlmain_GetShiftAllBusInfo", stup);
  return get_item(ShiftAllBusInfo, set, kXptCmdMes, log_stup);
}
void Pnlmain_SetShiftAllBusInfo(int set, int value) {
  OVER("Pnlmain_SetShiftAllBusInfo", stup);
  set_item(ShiftAllBusInfo, set, kXptCmdMes, value, log_stup);
}
// Out of range gives 0 instead of get_item's -1, so a caller that only tests for nonzero sees no
// hold.
int Get_XptHold(int set) {
  OVER("Get_XptHold", stup);
  return in(set, kXptCmdMes, log_stup) ? xpthold_info[set] : 0;
}
void Set_XptHold(int set, int value) {
  OVER("Set_XptHold", stup);
  set_item(xpthold_info, set, kXptCmdMes, value, log_stup);
}
int MeAux_VK_StatusGet(int set) {
  OVER("MeAux_VK_StatusGet", stup);
  return get_item(MeAux_VK_StatusData, set, kXptCmdMes, log_stup);
}
void MeAux_VK_StatusSet(int set, int value) {
  OVER("MeAux_VK_StatusSet", stup);
  set_item(MeAux_VK_StatusData, set, kXptCmdMes, value, log_stup);
}
int MeAux_DelegBtn_StatusGet(int set) {
  OVER("MeAux_DelegBtn_StatusGet", stup);
  return get_item(DelegBtnStatusData, set, kXptCmdMes, log_stup);
}
void MeAux_DelegBtn_StatusSet(int set, int value) {
  OVER("MeAux_DelegBtn_StatusSet", stup);
  set_item(DelegBtnStatusData, set, kXptCmdMes, value, log_stup);
}
// Set and row share one log, so a bad row is also printed as "stup". A bad set ends the test
// before the row is looked at.
int FreeBus_MeAux_VK_StatusGet(int set, int row) {
  OVER("FreeBus_MeAux_VK_StatusGet", stup);
  if (!in(set, kXptCmdMes, log_stup) || !in(row, 4, log_stup)) return -1;
  return FreeBus_MeAux_VK_StatusData[set][row];
}
void FreeBus_MeAux_VK_StatusSet(int set, int row, int value) {
  OVER("FreeBus_MeAux_VK_StatusSet", stup);
  if (in(set, kXptCmdMes, log_stup) && in(row, 4, log_stup)) FreeBus_MeAux_VK_StatusData[set][row] = uint8_t(value);
}
// The stored value survives while the second program is off and shows again when it returns. A -1
// for a bad ME passes through, and the neighbour function is then not asked.
int MP2MainSubAssignGetdata(int me) {
  OVER("MP2MainSubAssignGetdata", stup);
  const int v = get_item(MP2MainSubDeleg, me, kXptMes, log_stup);
  // The delegation counts only while the ME runs its second program.
  return v < 0 || LgN_int(LgBlock_Neighbours().prg2modeCheck, me, 0) == 1 ? v : 0;
}
void MP2MainSubAssignSetdata(int me, int value) {
  OVER("MP2MainSubAssignSetdata", stup);
  set_item(MP2MainSubDeleg, me, kXptMes, value, log_stup);
}

// ME and bus have separate logs, so errors in one do not use up the other's lines. The ME is
// tested first.
int Pnlmain_GetPnl_BusOverRide(int me, int bus) {
  OVER("Pnlmain_GetPnl_BusOverRide", me);
  OVER("Pnlmain_GetPnl_BusOverRide", bus);
  if (!in(me, kXptMes, log_me) || !in(bus, kXptOverBuses, log_bus)) return -1;
  return Pnl_BusOverRide[me][bus].load(std::memory_order_relaxed);
}
void Pnlmain_SetPnl_BusOverRide(int me, int bus, int value) {
  OVER("Pnlmain_SetPnl_BusOverRide", me);
  OVER("Pnlmain_SetPnl_BusOverRide", bus);
  if (in(me, kXptMes, log_me) && in(bus, kXptOverBuses, log_bus)) Pnl_BusOverRide[me][bus].store(uint8_t(value), std::memory_order_relaxed);
}

int Pnlmain_GetPrePost_Sel_Check() { return PrePost_Sel_Check; }
void Pnlmain_SetPrePost_Sel_Check(int bits) { PrePost_Sel_Check = uint8_t(bits); }
int Pnlmain_GetFlxPad_Me_Setup_CopyFrom() { return FlxPad_Me_Setup_CopyFrom; }
int Pnlmain_GetFlxPad_Me_Setup_CopyTo() { return FlxPad_Me_Setup_CopyTo; }
// No range check: -1 becomes 255, the same as the start value.
void Pnlmain_SetFlxPad_Me_Setup_CopyFrom(int set) { FlxPad_Me_Setup_CopyFrom = uint8_t(set); }
void Pnlmain_SetFlxPad_Me_Setup_CopyTo(int set) { FlxPad_Me_Setup_CopyTo = uint8_t(set); }

// ---- bus id to crosspoint block
// ------------------------------------------------------
namespace {
// {first bus id, last bus id, first block, bus ids per block}
struct BusBlockRange {
  // The fields are bytes, so ids and blocks must stay within 255, and per must not be 0 because it
  // divides.
  uint8_t first, last, block, per;
};
// The ranges do not overlap, so their order does not affect the result. Ids in the gaps, such as
// 123..127, 194, 195 and 216, have no block.
constexpr BusBlockRange kBusBlocks[] = {
    {0, 0, 4, 1},       {1, 64, 5, 1},      {65, 72, 69, 1},    {73, 74, 77, 2},
    {75, 90, 78, 2},    {91, 98, 86, 1},    {99, 114, 94, 2},   {115, 122, 102, 1},
    {128, 143, 110, 2}, {144, 151, 124, 2}, {152, 191, 128, 2}, {192, 193, 150, 1},
    {196, 196, 152, 1}, {197, 212, 155, 2}, {213, 215, 163, 1}, {217, 226, 167, 1},
};
}  // namespace

// The first range holding the id decides. Bus 131 lies in 128..143 with two ids per block: 110 +
// (131 - 128) / 2 = 111, the same block as bus 130.
int pnu_x_xpt_BusId_to_BlockId(int bus_id) {
  for (const BusBlockRange& r : kBusBlocks)
    if (bus_id >= r.first && bus_id <= r.last) return r.block + (bus_id - r.first) / r.per;
  return -1;
}

// ---- pad page replay
// -----------------------------------------------------------------
void MacroCmdGen_XptPadPage(int set, int b) {
  // The event counts pages from 1: b = 1 is page 0, b = 14 is page 13, and b = 0 gives -1, which
  // is refused.
  const int page = b - 1;
  // Replayed from macro data: a set or page out of range does nothing.
  if (set < 0 || set >= kXptSets || page < 0 || page > 13) return;
  // The refusals come before the first write, so a refused replay leaves the page, the list and
  // utility mode as they were.
  if (getXpt_FlxPad_Me_PageEmpty(set, page)) return;
  InitStsXpt_t* pad = InitStatus_GetXpt2(set, "MacroCmdGen_XptPadPage");
  if (!pad) return;
  pad->b[1] = 0;
  pad->b[0] = uint8_t(page);
  // Written without the accessors, since the set was range-checked above.
  UtilBtn[set] = 255;
  UtilMode[set] = 0;
}

// An ME number above 5 marks a block without an ME. The range check below also covers effMe, which
// comes from the conversion record.
InitStsXpt_t* getXptFlexPadData(const LgBlockConvData* conv) {
  if (!conv || conv->me > 5) return nullptr;
  const int set = pnlStup_GetMp2Assign(conv) ? conv->effMe : conv->me;
  if (set < 0 || set >= kXptSets) return nullptr;
  return InitStatus_GetXpt2(set, "getXptFlexPadData");
}

// The block is checked before it indexes the conversion table. The message carries the ME, not the
// command ME that getXptFlexPadData may use.
void devAct_Xpt_FlxPad_Me_MenuJump(NODE_BODY* node, int key) {
  if (!node || node->block < 0 || node->block >= LG_BLOCK_MAX) return;
  Pnlmain_SendMsg_KeyPage(LgBlockConvDataTbl[node->block].me, key);
}
