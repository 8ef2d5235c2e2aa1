// The block model's view of the setup store.
#include "lgblock/lgblock_setup.h"

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"

uint8_t lgStup_engByte(size_t offset) {
  return (SetupMasterEngBuf && offset < lgstup::ENG_SIZE) ? SetupMasterEngBuf[offset] : 0;
}

void lgStup_setEngByte(size_t offset, uint8_t value) {
  if (SetupMasterEngBuf && offset < lgstup::ENG_SIZE) SetupMasterEngBuf[offset] = value;
}

// Builds the value from the highest byte down, so neither host byte order nor the alignment of
// `offset` matters: bytes 01 02 followed by zeros give 0x0201. The limit is written as ENG_SIZE -
// 8 because `offset + 8` could wrap for a huge offset; 93416 is the last offset accepted.
bool lgStup_engI64(size_t offset, int64_t* value) {
  if (!SetupMasterEngBuf || offset > lgstup::ENG_SIZE - 8 || !value) return false;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | SetupMasterEngBuf[offset + i];
  *value = int64_t(v);
  return true;
}

// The absent answer is 255, not the 0 of lgStup_engByte, and it is also given while there is no
// buffer.
uint8_t lgStup_meAssign(int line) {
  if (line < 0 || line >= LG_LINE_MAX || !SetupMasterEngBuf) return 255;
  return SetupMasterEngBuf[lgstup::ME_ASSIGN + line];
}

void lgStup_setMeAssign(int line, uint8_t value) {
  LgNeighbours& n = LgBlock_Neighbours();
  // A filled slot handles the call alone; the range check, the line default and the setup byte
  // below belong to the empty-slot case.
  if (n.pnlStup_MeAssingSetMe) {
    n.pnlStup_MeAssingSetMe(line, value);
    return;
  }
  if (line < 0 || line >= LG_LINE_MAX) return;
  Lgblock_SetMeLineDefault(line, value);
  lgStup_setEngByte(lgstup::ME_ASSIGN + line, value);
}

void lgStup_setExtPortAssign(int line, uint8_t value) {
  if (line >= 4 && line <= 6) lgStup_setEngByte(lgstup::EXT_PORT_ASSIGN + (line - 4), value);
}

int lgStup_mainSub(int me, int line) {
  LgNeighbours& n = LgBlock_Neighbours();
  return n.pnlStup_GetMeAssignMainSub ? n.pnlStup_GetMeAssignMainSub(me, line) : 0;
}

int lgStup_sideFlag(int row) { return LgN_int(LgBlock_Neighbours().pnlStup_GetSidFlgBtnAsn, row, 0); }

int lgStup_simulMode() {
  LgNeighbours& n = LgBlock_Neighbours();
  return n.pnlStup_getSimulMode ? n.pnlStup_getSimulMode() : 0;
}

uint32_t lgStup_meProtectMode() {
  LgNeighbours& n = LgBlock_Neighbours();
  return n.pnlStup_getMeProtectMode ? n.pnlStup_getMeProtectMode() : 0;
}

void lgStup_setForceKeyDelegMode() { LgN_call(LgBlock_Neighbours().SetForce_KeyDelegMode); }

bool lgStup_exceptInitCheck(int item) { return Setup_ExceptInitFlag_Check(item); }
void lgStup_exceptInitClear(int item) { Setup_ExceptInitFlag_Set(item, 0); }

bool lgStup_factoryDefaultsDue() { return SetupStateCondition_IsAllClear() || SetupStateMode_IsSame(1, 0); }

namespace {
// Both ends are included, and an empty slot is skipped without stopping the run.
void run_defaults(int first, int last) {
  LgNeighbours& n = LgBlock_Neighbours();
  for (int i = first; i <= last; ++i) LgN_call(n.setup_default[i]);
}
}  // namespace

void lgStup_runDefault(int which) {
  if (which >= 0 && which < LGSD_COUNT) run_defaults(which, which);
}
void lgStup_compactKeyBitAssignSet() { run_defaults(LGSD_compactKey_BitAssignSet, LGSD_compactKey_BitAssignSet); }
void lgStup_tenKeyRgnAssignInit() { run_defaults(LGSD_TenKeyRgnAssigninit, LGSD_TenKeyRgnAssigninit); }
// Relies on the three ten-key module defaults being neighbours in LgSetupDefault: Modinit, Rgninit
// and Fncinit run in that order.
void lgStup_tenKeyMdlAssign() { run_defaults(LGSD_TenKeyMdlAssignModinit, LGSD_TenKeyMdlAssignFncinit); }
