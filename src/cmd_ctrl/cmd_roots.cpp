/*
 * Defines the single root entries of the VUR2 and SDP command sets, where their decode walks
 * start.
 */
#include "cmd_ctrl/cmd_roots.h"

#include "duv_cmd/zvkbuf.h"

ZVK_CMD_TBL ZvkcTbl[1] = {
    {0x03, 0, kZvkFlagUnitWords, 0, kZvkBufUnitBytes, nullptr, 0, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl[1] = {
    {0x08, 0, kQdeFlagSlotWords, 0, kQdeBufSlotBytes, nullptr, 0, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr},
};
