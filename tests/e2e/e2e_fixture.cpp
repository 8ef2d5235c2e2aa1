#include "e2e_fixture.h"

#include <cstdlib>
#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv/pktview.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "setup/setup_links.h"
#include "lgblock/lgblock_status.h"
#include "menu_if/menu_genmsg.h"
#include "node/node.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain/pnlmain_slots.h"
#include "pnlstatus/pnlstatus.h"
#include "pnlstatus/pnlstatus_slots.h"

namespace {

constexpr int kBlock = 102;         // ME1, main crosspoint row
constexpr int kKeyTransBlock = 157;  // ME1, key transition (never delegation-inhibited)
constexpr uint16_t kAction = 2040, kTally = 2041, kKeyTransAction = 2042;
constexpr uint16_t E = NODE_BRANCH_END;
const uint16_t b0[] = {0, 0, E};
const NODE_BODY E2E_FIXTURE_XPT[] = {{0, "E2E_FIXTURE_XPT", b0, nodeControl_Std, kAction, kTally}};
const NODE_STATUS E2E_FIXTURE_XPT_STATUS[] = {{0, NODE_CHILD_NONE, NODE_CHILD_NONE}};
const NODE_BODY E2E_FIXTURE_KTRANS[] = {{0, "E2E_FIXTURE_KTR", b0, nodeControl_Std, kKeyTransAction, 0}};
const NODE_STATUS E2E_FIXTURE_KTRANS_STATUS[] = {{0, NODE_CHILD_NONE, NODE_CHILD_NONE}};

// A Push on the key transition block: {5, 0, A1, 83, 7E, 7F, number low}.
void e2e_fixture_key_trans_action(NODE_BODY*, LG_EV_MESSAGE* ev, LgEvConvKey_t*, int) {
  if (!ev || MenuMsg_GetI32(ev->value) != LG_PRESS_PUSH) return;
  const uint8_t data[7] = {5, 0, 0xA1, 0x83, 0x7E, 0x7F, static_cast<uint8_t>(ev->number)};
  pnlMain_sendMessPID(1, 10, data, sizeof data);
}

// The lamp's record: logical LED button 0x200, row 2 of the area.
constexpr size_t kLampRecord = lgarea::XPT_ROW + (2 * lgarea::XPT_ROW_N) * LG_REC_LED;
// Element 0 of item A1 B4 in the unit's image (found on first use).
uint64_t g_item_offset = 0;
bool g_item_found = false;

void e2e_fixture_action(NODE_BODY*, LG_EV_MESSAGE* ev, LgEvConvKey_t*, int) {
  if (!ev || ev->type != LG_DEV_LED_BTN || MenuMsg_GetI32(ev->value) != LG_PRESS_PUSH) return;
  const uint8_t data[7] = {5, 0, 0xA1, 0x83, 0x7E, static_cast<uint8_t>(ev->number >> 8), static_cast<uint8_t>(ev->number)};
  pnlMain_sendMessPID(1, 10, data, sizeof data);
}

// The item's place in the image, once the command tables are indexed.
void find_item() {
  if (g_item_found) return;
  const uint8_t tmpl[8] = {0x0A, 0x00, 0x05, 0xA1, 0xB4, 0x00, 0x00, 0x00};
  uint64_t flags = 0, offset = 0;
  uint16_t variant = 0;
  if (zvkXCmd_getTable(PktView(tmpl, sizeof tmpl), 3, ZvkXcTbl, &flags, &offset, &variant) == nullptr) return;
  g_item_offset = offset;
  g_item_found = true;
}

void e2e_fixture_tally(NODE_BODY*, uint8_t* area, int) {
  find_item();
  const uint8_t* image = ZvkXBuf_TallyUnit(1);
  if (!area || !image || !g_item_found) return;
  const uint8_t* element = image + g_item_offset;
  PnlStsLedData d{element[5], element[5], element[6]};
  pnlSts_sendMsgLed(reinterpret_cast<LgDevLedStatus_t*>(area + kLampRecord), &d);
}

int g_inhibit_me = -1;

int e2e_fixture_inhibit(int me) { return me == g_inhibit_me ? 1 : 0; }

// The switcher runs the second program on this ME and its line drives
// both halves.
int g_both_me = -1;
int e2e_fixture_prg2(int me) { return me == g_both_me ? 1 : 0; }
int e2e_fixture_both(int me) { return me == g_both_me ? 2 : 0; }
int e2e_fixture_pgm_out(int me) { return me == g_both_me ? 4 : 0; }

}  // namespace

void E2eFixture_InstallHooks() {
  if (!getenv("KESMUND_E2E_REAL_XPT")) {
    LgBlock_SetDefaultTree(kBlock, E2E_FIXTURE_XPT, E2E_FIXTURE_XPT_STATUS, 1);
    node_bindAction(kAction, e2e_fixture_action);
    node_bindTally(kTally, e2e_fixture_tally);
  }
  LgBlock_SetDefaultTree(kKeyTransBlock, E2E_FIXTURE_KTRANS, E2E_FIXTURE_KTRANS_STATUS, 1);
  node_bindAction(kKeyTransAction, e2e_fixture_key_trans_action);
  if (const char* m = getenv("KESMUND_E2E_BOTH_PROGRAMS_ME")) {
    g_both_me = atoi(m);
    LgBlock_Neighbours().prg2modeCheck = e2e_fixture_prg2;
    LgBlock_Neighbours().MP2MainSubAssignGetdata = e2e_fixture_both;
    SetupLinks_Get().xptTally_getPgmOutMode = e2e_fixture_pgm_out;
  }
  if (const char* m = getenv("KESMUND_E2E_INHIBIT_ME")) {
    g_inhibit_me = atoi(m);
    PnlMain_Links().PNU_X_P_dele_inhibit_ck = e2e_fixture_inhibit;
    PnlStatus_Links().PNU_X_P_dele_inhibit_ck = e2e_fixture_inhibit;
  }
}
