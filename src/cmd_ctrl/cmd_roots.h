// Roots of the VUR2 (protocol 3) and SDP (protocol 8) command sets.  The
// roots exist so that link starts, request walks and the receive dispatch
// run over them; their groups come with the command sets themselves.
#pragma once
#include "duv_cmd/zvkcmd.h"

extern ZVK_CMD_TBL ZvkcTbl[1];  // VUR2: path from byte 2
extern QDE_CMD_TBL QdecTbl[1];  // SDP: group at byte 3, 16-bit codes at bytes 4-5
