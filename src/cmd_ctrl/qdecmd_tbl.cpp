// The DME (SDP) command tree: the 17 groups of one DME channel's image
// (12,629 bytes), each a sub-table of 16-bit command codes.  Children
// follow one another without gaps; a node's own flags come first in its
// flag area, then its children's areas in table order.  One tree lays out
// every channel of every DME slot.
//
// The parameter groups whose item codes this panel does not hold (AP, AS,
// JA, JP, JS, MP, MS, PB, ST) keep their room in the image and in the flag
// area, so that the groups after them sit where the DME's image has them,
// and carry the group's own flags; answers to them are not taken, and a
// knob lookup of one of their parameters ends at the group (no leaf: no
// name, no place in the image).
#include <iterator>

#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/qdecmd_set.h"
#include "duv_cmd/zvkbuf.h"

// Node: code, flag offset, flag words, image offset, size, sub-table, flags.
#define N(code, fo, words, io, sz, sub, fl) \
  {code, fo, words, io, sz, sub, std::size(sub), nullptr, nullptr, fl, 0, 0xFFFF, nullptr, nullptr}
// Group kept as room only: code, flag offset, flag words kept, image offset, size, flags.
#define R(code, fo, words, io, sz, fl) {code, fo, 0, io, sz, nullptr, 0, nullptr, nullptr, fl, 0, 0xFFFF, nullptr, nullptr}

// clang-format off
QDE_CMD_TBL QdecTbl_IS[2] = {
    {0x00F1, 1, 0, 0, 13, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x00F0, 1, 0, 13, 13, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl_SA[2] = {
    {0x0010, 1, 0, 0, 7, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0011, 1, 0, 7, 7, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl_SC[9] = {
    {0x0000, 1, 0, 0, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 5, 0, 0xFFFF, nullptr, nullptr},
    {0x0082, 1, 0, 6, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0084, 1, 0, 12, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0083, 1, 0, 18, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0002, 1, 0, 24, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0001, 1, 0, 30, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0080, 1, 0, 36, 8, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0085, 1, 0, 44, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0081, 1, 0, 50, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl_SNST[15] = {
    {0x0000, 1, 0, 0, 16, nullptr, 0, qdeCmd_dec_SNST_Status, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x1000, 1, 0, 16, 7, nullptr, 0, qdeCmd_dec_SNST_CurReg, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0040, 1, 0, 23, 18, nullptr, 0, qdeCmd_dec_SNST_Exist, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x1001, 1, 100, 41, 700, nullptr, 0, qdeCmd_dec_SNST_ExistT, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0041, 5, 0, 741, 18, nullptr, 0, qdeCmd_dec_SNST_Lock, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x1002, 5, 100, 759, 700, nullptr, 0, qdeCmd_dec_SNST_LockT, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x001F, 9, 100, 1459, 1500, nullptr, 0, qdeCmd_dec_SNST_Label, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x1030, 13, 100, 2959, 1500, nullptr, 0, qdeCmd_dec_SNST_LabelT, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0004, 17, 0, 4459, 8, nullptr, 0, qdeCmd_dec_SNST_StoreUndo, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x1020, 17, 0, 4467, 7, nullptr, 0, qdeCmd_dec_SNST_StoreUndoCount, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x1022, 17, 0, 4474, 7, nullptr, 0, qdeCmd_dec_SNST_StoreUndoUsed, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x1041, 17, 100, 4481, 700, nullptr, 0, qdeCmd_dec_SNST_EffDissT, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0022, 21, 100, 5181, 700, nullptr, 0, qdeCmd_dec_SNST_EffDiss, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x1042, 25, 100, 5881, 1400, nullptr, 0, qdeCmd_dec_SNST_DissDurT, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0023, 29, 100, 7281, 1400, nullptr, 0, qdeCmd_dec_SNST_DissDur, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl_SS[4] = {
    {0x0000, 1, 0, 0, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0002, 1, 0, 6, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0050, 1, 0, 12, 6, nullptr, 0, qdeCmd_decKfSetup, qdeCmd_encKfSetup, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0053, 1, 0, 18, 13, nullptr, 0, qdeCmd_decKfSetup, qdeCmd_encKfSetup, 7, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl_UA[4] = {
    {0x0000, 1, 0, 0, 7, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0080, 1, 0, 7, 7, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0081, 1, 0, 14, 7, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0001, 1, 0, 21, 7, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl_US[10] = {
    {0x0089, 1, 0, 0, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0085, 1, 0, 6, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0083, 1, 0, 12, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0082, 1, 0, 18, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0084, 1, 0, 24, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0086, 1, 0, 30, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0088, 1, 0, 36, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0081, 1, 0, 42, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0080, 1, 0, 48, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0090, 1, 0, 54, 6, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl_XP[4] = {
    {0x0003, 1, 0, 0, 7, nullptr, 0, qdeCmd_decXpt, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0001, 1, 0, 7, 7, nullptr, 0, qdeCmd_decXpt, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0002, 1, 0, 14, 7, nullptr, 0, qdeCmd_decXpt, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0000, 1, 0, 21, 7, nullptr, 0, qdeCmd_decXpt, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

QDE_CMD_TBL QdecTbl_GROUPS[17] = {
    R(0xD3, 1, 4, 0, 654, 6),  // AP: 109 items of 6 bytes
    R(0xD0, 5, 4, 654, 700, 14),  // AS: 100 items of 7 bytes; a lookup also takes D1
    N(0xF0, 9, 1, 1354, 26, QdecTbl_IS, 6),
    R(0xC8, 10, 3, 1380, 567, 6),  // JA: 81 items of 7 bytes
    R(0xC3, 13, 2, 1947, 216, 6),  // JP: 36 items of 6 bytes
    R(0xC0, 15, 2, 2163, 754, 6),  // JS: 58 items of 13 bytes
    R(0xDB, 17, 1, 2917, 168, 6),  // MP: 28 items of 6 bytes
    R(0xD8, 18, 1, 3085, 196, 6),  // MS: 28 items of 7 bytes
    R(0xB2, 19, 2, 3281, 240, 6),  // PB: 40 items of 6 bytes
    N(0x85, 21, 1, 3521, 14, QdecTbl_SA, 6),
    N(0x80, 22, 1, 3535, 56, QdecTbl_SC, 7),
    N(0xE8, 23, 33, 3591, 8681, QdecTbl_SNST, 7),
    N(0x82, 56, 1, 12272, 31, QdecTbl_SS, 7),
    R(0xB4, 57, 2, 12303, 210, 6),  // ST: 35 items of 6 bytes
    N(0x95, 59, 1, 12513, 28, QdecTbl_UA, 6),
    N(0x92, 60, 1, 12541, 60, QdecTbl_US, 7),
    N(0xB0, 61, 1, 12601, 28, QdecTbl_XP, 7),
};
// clang-format on

QDE_CMD_TBL QdecTbl[1] = {
    {0x08, 0, kQdecTblWords, 0, kQdeChannelBytes, QdecTbl_GROUPS, std::size(QdecTbl_GROUPS), nullptr, nullptr, 7, 0,
     0xFFFF, nullptr, nullptr},
};
