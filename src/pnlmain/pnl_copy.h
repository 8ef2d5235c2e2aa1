// Copy, modify-clear and default-ME procedures of the vuroz odes and key
// control modules.  Each ends in a panel setup command (packet id 10) to
// the switcher; all but the default-ME command are confirmed with a beep.
// Called by the device actions on "Panel Main".
#pragma once
#include <cstdint>

#include "node/node.h"

// Key codes of the ME copy buttons.
constexpr int kPnlCopyKeySnapshot = 0x3003;
constexpr int kPnlCopyKeyWipeSnapshot = 0x3001;
constexpr int kPnlCopyKeyDmeWipeSnapshot = 0x3002;

// Region code of ME 0..5 (1, 2, 3, 4, 5, 19); 0 out of range.
int pnl_copy_IndexToRegion(int me);

int pnu_x_pnl_me_copy_ctl(NODE_BODY* node, const LG_EV_MESSAGE* event, int key_code, int me);
int pnu_x_pnl_key_copy_ctl(NODE_BODY* node, const LG_EV_MESSAGE* event, int me, int key);
void PNU_X_pnl_Modify_Clear_ctl(NODE_BODY* node, const LG_EV_MESSAGE* event, int code);

// type 2 key copy, 3 wipe snapshot copy, 4 DME wipe snapshot copy.
void pnl_copy_sub_send(int type, int src_me, int src_key, int dst_me, int dst_key);
void pnl_Modify_Clear_send(int region_index, int key);
void pnl_default_me_send(const uint8_t flags[6]);

// The copy selection (tests and the debugger): mode 0 idle, 1 snapshot,
// 2 wipe snapshot, 3 DME wipe snapshot, 4 key copy.
int pnl_copy_GetMode();
// Pending modify-clear selection of key module 0..3 (0 none).
int pnl_copy_GetModifySelection(int module);
void pnl_copy_ResetForTest();
