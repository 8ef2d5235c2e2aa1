// The VUR2 command tree: every group, sub-table and item of the older
// switcher command set, with its flag area and image part.  Children
// follow one another without gaps (each position is the sum of the sizes
// before it); a node's own flags (one per child) come first in its flag
// area, then its children's areas in table order.  Both color correctors
// share one sub-table, as do both frame memories.
//
// The system setup group keeps 38 bytes after its last item, so that the
// effect file answers start where the switcher's image has them.
#include <iterator>

#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "duv_cmd/zvkbuf.h"

// Node: code, flag offset, flag words, image offset, size, sub-table, flags.
#define N(code, fo, words, io, sz, sub, fl) \
  {code, fo, words, io, sz, sub, std::size(sub), nullptr, nullptr, fl, 0, 0xFFFF, nullptr, nullptr}

// clang-format off
ZVK_CMD_TBL ZvkcTbl_CCR_GAIN[5] = {
    {0x08, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "V GAIN", nullptr},
    {0x09, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "Y GAIN", nullptr},
    {0x0A, 1, 0, 12, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "C GAIN", nullptr},
    {0x0B, 1, 0, 18, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x0C, 1, 0, 24, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BLACK", nullptr},
};

// Six bytes is what the packet layout gives an item at this depth: the stored copy starts at the
// length byte, then come group, command and item code, which leaves two bytes of value. Row order,
// not code order, fixes the image position: A8 to AB stand before 48. For the sets 48 to 9A the
// position is 72 + 18 * (high digit - 4) + 6 * (low digit - 8), so 9A lands at 72 + 90 + 12 = 174.
ZVK_CMD_TBL ZvkcTbl_CCR_LUM[30] = {
    {0x08, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "OVR B LVL", nullptr},
    {0x09, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "OVR B SOFT", nullptr},
    {0x18, 1, 0, 12, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "MID B LVL", nullptr},
    {0x19, 1, 0, 18, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "MID B SOFT", nullptr},
    {0x28, 1, 0, 24, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "DRK M LVL", nullptr},
    {0x29, 1, 0, 30, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "DRK M SOFT", nullptr},
    {0x38, 1, 0, 36, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "UDR D LVL", nullptr},
    {0x39, 1, 0, 42, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "UDR D SOFT", nullptr},
    {0xA8, 1, 0, 48, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "WHITE", nullptr},
    {0xA9, 1, 0, 54, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BLACK", nullptr},
    {0xAA, 1, 0, 60, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "Y LIFT", nullptr},
    {0xAB, 1, 0, 66, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "Y DARK", nullptr},
    {0x48, 1, 0, 72, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x49, 1, 0, 78, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x4A, 1, 0, 84, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x58, 1, 0, 90, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x59, 1, 0, 96, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x5A, 1, 0, 102, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x68, 1, 0, 108, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x69, 1, 0, 114, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x6A, 1, 0, 120, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x78, 1, 0, 126, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x79, 1, 0, 132, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x7A, 1, 0, 138, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x88, 1, 0, 144, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x89, 1, 0, 150, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x8A, 1, 0, 156, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x98, 1, 0, 162, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x99, 1, 0, 168, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x9A, 1, 0, 174, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
};

// The high digit of the code picks one of four sets and the low digit 9, A or B the color; there
// is no code ending in 8. The position is 18 * high digit + 6 * (low digit - 9), so 2A is at 36 +
// 6 = 42.
ZVK_CMD_TBL ZvkcTbl_CCR_PRIMARY[12] = {
    {0x09, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "RED", nullptr},
    {0x0A, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "GREEN", nullptr},
    {0x0B, 1, 0, 12, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BLUE", nullptr},
    {0x19, 1, 0, 18, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "RED", nullptr},
    {0x1A, 1, 0, 24, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "GREEN", nullptr},
    {0x1B, 1, 0, 30, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BLUE", nullptr},
    {0x29, 1, 0, 36, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "RED", nullptr},
    {0x2A, 1, 0, 42, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "GREEN", nullptr},
    {0x2B, 1, 0, 48, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BLUE", nullptr},
    {0x39, 1, 0, 54, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "RED", nullptr},
    {0x3A, 1, 0, 60, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "GREEN", nullptr},
    {0x3B, 1, 0, 66, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BLUE", nullptr},
};

// Code 09 stands fourth, after 0A and 0B, so the positions do not follow the codes: BOTTOM is at
// 18, not 6. Sorting the rows by code would move three items in the image unless their positions
// were swapped too.
ZVK_CMD_TBL ZvkcTbl_CCR_MASK[5] = {
    {0x08, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "TOP", nullptr},
    {0x0A, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LEFT", nullptr},
    {0x0B, 1, 0, 12, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "RIGHT", nullptr},
    {0x09, 1, 0, 18, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BOTTOM", nullptr},
    {0x0C, 1, 0, 24, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SOFT", nullptr},
};

// Code 8E takes 8 bytes where the other rows take 6, because four value bytes follow its code
// instead of two. Rows after it are therefore 2 bytes further on than a plain multiple of 6: the
// fourth row is at 12 + 8 = 20.
ZVK_CMD_TBL ZvkcTbl_CCR_PTN_AN[8] = {
    {0xAF, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SIZE", nullptr},
    {0xF8, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SOFT", nullptr},
    {0x8E, 1, 0, 12, 8, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "POS", nullptr},
    {0xBC, 1, 0, 20, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "H MUL", nullptr},
    {0xBD, 1, 0, 26, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "V MUL", nullptr},
    {0xA8, 1, 0, 32, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "ASPECT", nullptr},
    {0xBB, 1, 0, 38, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "ANGLE", nullptr},
    {0xB9, 1, 0, 44, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SPEED", nullptr},
};

// The first row has two value bytes (size 6), the others one (size 5), giving 6 + 7 * 5 = 41 bytes
// for the table. The field after the flags is 1 exactly where a label follows and 0 where the
// label is null, so change those two fields together.
ZVK_CMD_TBL ZvkcTbl_CCR_PTN[8] = {
    {0x00, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "PTN", nullptr},
    {0x03, 1, 0, 6, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x06, 1, 0, 11, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x15, 1, 0, 16, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x17, 1, 0, 21, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "INV", nullptr},
    {0x22, 1, 0, 26, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x23, 1, 0, 31, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xFF, 1, 0, 36, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// Same code scheme as the primary table, cut to two sets: 1A is at 18 + 6 = 24. The labels repeat
// from set to set, so a label alone does not identify an item; the code does.
ZVK_CMD_TBL ZvkcTbl_CCR_RGB_CLIP[6] = {
    {0x09, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "RED", nullptr},
    {0x0A, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "GREEN", nullptr},
    {0x0B, 1, 0, 12, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BLUE", nullptr},
    {0x19, 1, 0, 18, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "RED", nullptr},
    {0x1A, 1, 0, 24, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "GREEN", nullptr},
    {0x1B, 1, 0, 30, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "BLUE", nullptr},
};

// Six sets of three, the high digit 0 to 5 naming the set and the low digit 8, 9 or A the item.
// The position is 18 * high digit + 6 * (low digit - 8): 4A is at 72 + 12 = 84.
ZVK_CMD_TBL ZvkcTbl_CCR_SECONDARY[18] = {
    {0x08, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x09, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x0A, 1, 0, 12, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x18, 1, 0, 18, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x19, 1, 0, 24, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x1A, 1, 0, 30, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x28, 1, 0, 36, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x29, 1, 0, 42, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x2A, 1, 0, 48, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x38, 1, 0, 54, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x39, 1, 0, 60, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x3A, 1, 0, 66, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x48, 1, 0, 72, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x49, 1, 0, 78, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x4A, 1, 0, 84, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x58, 1, 0, 90, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x59, 1, 0, 96, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x5A, 1, 0, 102, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
};

// The regular set arithmetic holds only up to code 2A. Code 1B belongs to the second set by its
// number but is stored after the third, at 54, which pushes 38 to 3A on to 60, 66 and 72. Look
// positions up through the table instead of computing them from the code.
ZVK_CMD_TBL ZvkcTbl_CCR_SPOT[13] = {
    {0x08, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x09, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x0A, 1, 0, 12, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x18, 1, 0, 18, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x19, 1, 0, 24, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x1A, 1, 0, 30, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x28, 1, 0, 36, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x29, 1, 0, 42, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x2A, 1, 0, 48, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x1B, 1, 0, 54, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "GAIN", nullptr},
    {0x38, 1, 0, 60, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "POS H", nullptr},
    {0x39, 1, 0, 66, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "POS V", nullptr},
    {0x3A, 1, 0, 72, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "SIZE", nullptr},
};

// One item per set, so the codes step by hex 10 while the positions step by 6: 38 is the fourth
// row and lies at 3 * 6 = 18.
ZVK_CMD_TBL ZvkcTbl_CCR_YUV_CLIP[6] = {
    {0x08, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "YW CLIP", nullptr},
    {0x18, 1, 0, 6, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "YD CLIP", nullptr},
    {0x28, 1, 0, 12, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "UP CLIP", nullptr},
    {0x38, 1, 0, 18, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "UN CLIP", nullptr},
    {0x48, 1, 0, 24, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "VP CLIP", nullptr},
    {0x58, 1, 0, 30, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "VN CLIP", nullptr},
};

// Positions inside a sub-table count from its parent, which is why one table can serve several
// nodes: the GAIN table serves A1, B5 and B4. Code 0B under B4 is at 240 + 18 = 258 here, thus at
// 240 + 258 = 498 in the unit image for group 16 and at 1082 + 258 = 1340 for group 17. The child
// count follows the array through std::size, but sizes, positions and flag words are typed by
// hand, so a new row means correcting each later sibling and each parent.
ZVK_CMD_TBL ZvkcTbl_CCR[15] = {
    N(0xA1, 1, 1, 0, 30, ZvkcTbl_CCR_GAIN, 27),
    N(0xB3, 2, 1, 30, 180, ZvkcTbl_CCR_LUM, 27),
    N(0xB5, 3, 1, 210, 30, ZvkcTbl_CCR_GAIN, 27),
    N(0xB4, 4, 1, 240, 30, ZvkcTbl_CCR_GAIN, 27),
    N(0xB0, 5, 1, 270, 72, ZvkcTbl_CCR_PRIMARY, 27),
    N(0xD3, 6, 1, 342, 30, ZvkcTbl_CCR_MASK, 27),
    N(0xD4, 7, 1, 372, 30, ZvkcTbl_CCR_MASK, 27),
    N(0xD1, 8, 1, 402, 50, ZvkcTbl_CCR_PTN_AN, 27),
    N(0xD2, 9, 1, 452, 50, ZvkcTbl_CCR_PTN_AN, 27),
    N(0xC1, 10, 1, 502, 41, ZvkcTbl_CCR_PTN, 17),
    N(0xC2, 11, 1, 543, 41, ZvkcTbl_CCR_PTN, 17),
    N(0xB2, 12, 1, 584, 36, ZvkcTbl_CCR_RGB_CLIP, 27),
    N(0xB1, 13, 1, 620, 108, ZvkcTbl_CCR_SECONDARY, 27),
    N(0xB6, 14, 1, 728, 78, ZvkcTbl_CCR_SPOT, 27),
    N(0xB7, 15, 1, 806, 36, ZvkcTbl_CCR_YUV_CLIP, 27),
};

// In a leaf the third field is the number of elements, not of flag words: A8 holds 4 elements of 5
// bytes, 20 in all. Its flags take one bit per element, rounded up to whole 32-bit words, so 4
// elements use word 1 and the next free word is 2. A leaf with 0 there is a single item that uses
// no words of its own, its flag being the one its parent keeps for it; this is why A9 and A5 both
// show offset 2.
ZVK_CMD_TBL ZvkcTbl_DMEL[8] = {
    {0x90, 1, 0, 0, 5, nullptr, 0, zvkCmd_decXptDmel, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x91, 1, 0, 5, 5, nullptr, 0, zvkCmd_decXptDmel, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA0, 1, 0, 10, 11, nullptr, 0, zvkCmd_decDmeChAllocInfo, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA2, 1, 0, 21, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA3, 1, 0, 28, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA8, 1, 4, 33, 20, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA9, 2, 0, 53, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA5, 2, 0, 58, 4, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// Sizes vary with the number of bytes after the code: 00 has one (size 5), 18 has four (size 8)
// and 1B has ten (size 14). Three rows have decoders of their own, while the request side is the
// standard function throughout, so a changed layout in one of those three has to suit both.
ZVK_CMD_TBL ZvkcTbl_GRAB_MODE[6] = {
    {0x00, 1, 0, 0, 5, nullptr, 0, zvkCmd_decFm, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x18, 1, 0, 5, 8, nullptr, 0, zvkCmd_dec_FmClipRecSw, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x19, 1, 0, 13, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x1B, 1, 0, 20, 14, nullptr, 0, zvkCmd_dec_FmClipRecNameSw, zvkCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x83, 1, 0, 34, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x85, 1, 0, 40, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// Code 00 is an ordinary item code here and in several other tables, not an end mark. The length
// of a table comes only from the count stored in its parent node.
ZVK_CMD_TBL ZvkcTbl_MEMIN_OUT[2] = {
    {0x00, 1, 0, 0, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x02, 1, 0, 5, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// Codes 20 to 32 step by 2 and fit the ten clip pairs: pair k has code 20 + 2k and position 139 +
// 5k, so pair 7 is 2E at 174. The two big items set the flag area: 80 has 174 elements of 21 bytes
// and needs 6 words, from 2 to 7; 81 has 11330 elements of 16 bytes and needs 355 words, from 8 to
// 362. That makes 363 words with the table's own, and A0, which has no elements, just shows the
// end of the area.
ZVK_CMD_TBL ZvkcTbl_MISC[18] = {
    {0x11, 1, 0, 0, 6, nullptr, 0, zvkCmd_decAux, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x12, 1, 0, 6, 4, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x13, 1, 0, 10, 4, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x14, 1, 0, 14, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x18, 1, 20, 19, 120, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x20, 2, 0, 139, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x22, 2, 0, 144, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x24, 2, 0, 149, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x26, 2, 0, 154, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x28, 2, 0, 159, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x2A, 2, 0, 164, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x2C, 2, 0, 169, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x2E, 2, 0, 174, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x30, 2, 0, 179, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x32, 2, 0, 184, 5, nullptr, 0, zvkCmd_dec_FmClipPair, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x80, 2, 174, 189, 3654, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x81, 8, 11330, 3843, 181280, nullptr, 0, zvkCmd_dec_FmFileNameSense, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0xA0, 363, 0, 185123, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
};

// The items are 7 bytes, not 6, because this table sits one level deeper and one more path byte is
// stored before the two value bytes. The table can only be hung below a node at that same depth
// without changing its sizes.
ZVK_CMD_TBL ZvkcTbl_MATTE[3] = {
    {0x08, 1, 0, 0, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "LUM", nullptr},
    {0x09, 1, 0, 7, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "SAT", nullptr},
    {0x0A, 1, 0, 14, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "HUE", nullptr},
};

// Leaves and nodes are mixed: the eight leaves fill 56 bytes and need no flag words beyond the
// table's own, then the two nodes add 21 bytes and one word each, for 98 bytes and 3 words. Code
// 0A under node 01 is at 77 + 14 = 91. The node codes 00 and 01 must stay different from the leaf
// codes, since both kinds are siblings on the same path byte.
ZVK_CMD_TBL ZvkcTbl_MODIFY_AN[10] = {
    {0x48, 1, 0, 0, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "TOP", nullptr},
    {0x49, 1, 0, 7, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "BOTTOM", nullptr},
    {0x4A, 1, 0, 14, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "LEFT", nullptr},
    {0x4B, 1, 0, 21, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "RIGHT", nullptr},
    {0x28, 1, 0, 28, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "RATE", nullptr},
    {0x18, 1, 0, 35, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "CLIP", nullptr},
    {0x19, 1, 0, 42, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "GAIN", nullptr},
    {0x1A, 1, 0, 49, 7, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "DENS", nullptr},
    N(0x00, 1, 1, 56, 21, ZvkcTbl_MATTE, 6),
    N(0x01, 2, 1, 77, 21, ZvkcTbl_MATTE, 6),
};

// With 40 children the table's own flags no longer fit one 32-bit word, so they take words 0 and 1
// and every row shows flag offset 2 instead of 1. The flag of the 33rd row, CB, is the first to
// fall in the second word. A table that grows past 32 rows needs the same step, in its rows'
// offsets as well as in its parent's word count.
ZVK_CMD_TBL ZvkcTbl_PTRN_GEN[40] = {
    {0x04, 2, 0, 0, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x08, 2, 0, 5, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x09, 2, 0, 10, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "EMBS", nullptr},
    {0x0A, 2, 0, 15, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x0C, 2, 0, 20, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x1A, 2, 0, 25, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x00, 2, 0, 30, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "PTN", nullptr},
    {0x03, 2, 0, 36, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x06, 2, 0, 41, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "INV", nullptr},
    {0x10, 2, 0, 46, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x11, 2, 0, 51, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x15, 2, 0, 56, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x16, 2, 0, 61, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x17, 2, 0, 66, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x22, 2, 0, 71, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x23, 2, 0, 76, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x26, 2, 0, 81, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x99, 2, 0, 86, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SIZE", nullptr},
    {0x9A, 2, 0, 92, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "DENS", nullptr},
    {0xAF, 2, 0, 98, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SOFT", nullptr},
    {0x8E, 2, 0, 104, 8, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "POS", nullptr},
    {0xA8, 2, 0, 112, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "ASP", nullptr},
    {0xA9, 2, 0, 118, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "AMP", nullptr},
    {0xAA, 2, 0, 124, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "FREQ", nullptr},
    {0xAB, 2, 0, 130, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "AMP", nullptr},
    {0xAC, 2, 0, 136, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "FREQ", nullptr},
    {0xB9, 2, 0, 142, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SPEED", nullptr},
    {0xBA, 2, 0, 148, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "MAG", nullptr},
    {0xBB, 2, 0, 154, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "ANGLE", nullptr},
    {0xBC, 2, 0, 160, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "MULTI", nullptr},
    {0xBD, 2, 0, 166, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "MULTI", nullptr},
    {0xCA, 2, 0, 172, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SPEED", nullptr},
    {0xCB, 2, 0, 178, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SPEED", nullptr},
    {0xDE, 2, 0, 184, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "WIDTH", nullptr},
    {0x88, 2, 0, 190, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x89, 2, 0, 196, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x8A, 2, 0, 202, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
    {0x8B, 2, 0, 208, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "LUM", nullptr},
    {0x8C, 2, 0, 214, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SAT", nullptr},
    {0x8D, 2, 0, 220, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "HUE", nullptr},
};

// Two items of 5 bytes and two of 6 make the 22 bytes the parent states. Codes 04, 1A and AF also
// occur in the larger pattern table, but these are separate items with their own place in the
// image, reached through command 98 instead of 90.
ZVK_CMD_TBL ZvkcTbl_PTRN_KPC[4] = {
    {0x04, 1, 0, 0, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x1A, 1, 0, 5, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0xAF, 1, 0, 10, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SOFT", nullptr},
    {0xF8, 1, 0, 16, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "SIZE", nullptr},
};

// Nine bytes are the length byte, four path bytes (group, command, output number, this code) and
// four value bytes. Even a table of one row takes a flag word of its own, so each node that uses
// it counts 1 word.
ZVK_CMD_TBL ZvkcTbl_REPOSITON_OUT[1] = {
    {0x88, 1, 0, 0, 9, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "POS", nullptr},
};

// Child k has code k, position 9k and flag offset k + 1, word 0 being this table's own. Code 05 is
// thus at 45 with flag word 6. The area comes to 72 bytes and 9 words, which the parent repeats.
ZVK_CMD_TBL ZvkcTbl_REPOSITON_AN[8] = {
    N(0x00, 1, 1, 0, 9, ZvkcTbl_REPOSITON_OUT, 30),
    N(0x01, 2, 1, 9, 9, ZvkcTbl_REPOSITON_OUT, 30),
    N(0x02, 3, 1, 18, 9, ZvkcTbl_REPOSITON_OUT, 30),
    N(0x03, 4, 1, 27, 9, ZvkcTbl_REPOSITON_OUT, 30),
    N(0x04, 5, 1, 36, 9, ZvkcTbl_REPOSITON_OUT, 30),
    N(0x05, 6, 1, 45, 9, ZvkcTbl_REPOSITON_OUT, 30),
    N(0x06, 7, 1, 54, 9, ZvkcTbl_REPOSITON_OUT, 30),
    N(0x07, 8, 1, 63, 9, ZvkcTbl_REPOSITON_OUT, 30),
};

// The first six items hold 20 elements each, matching clip channels 0 to 19, so one flag word
// covers each of them: elements are 15 bytes in C0 and A0 and 7 in C1 to C4. The clip rows have
// their own request functions, while C0 still uses the standard decoder. Most of the table's 387
// words and 186762 bytes come from node 80, so resizing an item there moves 88 to A8 here, and
// then everything behind group 14 in the groups table.
ZVK_CMD_TBL ZvkcTbl_FM[13] = {
    {0xC0, 1, 20, 0, 300, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd_Clip, 6, 0, 0xFFFF, nullptr, nullptr},
    {0xC1, 2, 20, 300, 140, nullptr, 0, zvkCmd_dec_ClipPlay, zvkCmd_encStd_Clip, 6, 0, 0xFFFF, nullptr, nullptr},
    {0xC2, 3, 20, 440, 140, nullptr, 0, zvkCmd_dec_ClipOutTime, zvkCmd_encStd_Clip, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xC3, 4, 20, 580, 140, nullptr, 0, zvkCmd_dec_FmClipOut_StartTc, zvkCmd_encStd_Clip, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xC4, 5, 20, 720, 140, nullptr, 0, zvkCmd_dec_FmClipOut_StoptTc, zvkCmd_encStd_Clip, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA0, 6, 20, 860, 300, nullptr, 0, zvkCmd_dec_OutputSelect, zvkCmd_enc_FmClipOutput_Select, 6, 0, 0xFFFF, nullptr, nullptr},
    N(0x81, 7, 1, 1160, 46, ZvkcTbl_GRAB_MODE, 7),
    N(0x84, 8, 1, 1206, 10, ZvkcTbl_MEMIN_OUT, 7),
    N(0x80, 9, 363, 1216, 185128, ZvkcTbl_MISC, 7),
    N(0x88, 372, 3, 186344, 98, ZvkcTbl_MODIFY_AN, 30),
    N(0x90, 375, 2, 186442, 226, ZvkcTbl_PTRN_GEN, 7),
    N(0x98, 377, 1, 186668, 22, ZvkcTbl_PTRN_KPC, 7),
    N(0xA8, 378, 9, 186690, 72, ZvkcTbl_REPOSITON_AN, 30),
};

// A single item with two bytes after the command, the width of one source word. It goes through
// the same decoder and request function as the AUX buses, although it has no elements.
ZVK_CMD_TBL ZvkcTbl_PRESET[1] = {
    {0x80, 1, 0, 0, 5, nullptr, 0, zvkCmd_decAux, zvkCmd_encAux, 7, 0, 0xFFFF, nullptr, nullptr},
};

// The first item carries two bytes after the command, the other two only one, hence 5 + 4 + 4 = 13
// bytes. Only the first uses the AUX functions; the others are stored and requested the standard
// way.
ZVK_CMD_TBL ZvkcTbl_PREVIEW[3] = {
    {0x80, 1, 0, 0, 5, nullptr, 0, zvkCmd_decAux, zvkCmd_encAux, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA0, 1, 0, 5, 4, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xB0, 1, 0, 9, 4, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// The 48 elements of 6 bytes need two flag words, since one word holds 32. With the table's own
// word that makes the 3 words given in the setup table, and the next item there starts at flag
// offset 4.
ZVK_CMD_TBL ZvkcTbl_SAFE_TITLE[1] = {
    {0x06, 1, 48, 0, 288, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// One value byte follows the path, so the copy is 5 bytes long. The item has its own decoder but
// is requested by the standard function.
ZVK_CMD_TBL ZvkcTbl_SYSTEM_3D[1] = {
    {0x00, 1, 0, 0, 5, nullptr, 0, zvkCmd_decSetup3DMode, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// The first four items have one value byte and the next two have two. The last has room for 44
// bytes after its four leading ones, so it is as long as the rest of the table and a half again:
// 32 bytes before it, 48 in it, 80 in total. All seven share one decoder and one request function,
// which therefore have to cope with these different lengths.
ZVK_CMD_TBL ZvkcTbl_CHARACTER[7] = {
    {0x00, 1, 0, 0, 5, nullptr, 0, zvkCmd_decCharacterStd, zvkCmd_encCharacterStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x01, 1, 0, 5, 5, nullptr, 0, zvkCmd_decCharacterStd, zvkCmd_encCharacterStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x02, 1, 0, 10, 5, nullptr, 0, zvkCmd_decCharacterStd, zvkCmd_encCharacterStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x03, 1, 0, 15, 5, nullptr, 0, zvkCmd_decCharacterStd, zvkCmd_encCharacterStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x04, 1, 0, 20, 6, nullptr, 0, zvkCmd_decCharacterStd, zvkCmd_encCharacterStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x05, 1, 0, 26, 6, nullptr, 0, zvkCmd_decCharacterStd, zvkCmd_encCharacterStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x06, 1, 0, 32, 48, nullptr, 0, zvkCmd_decCharacterStd, zvkCmd_encCharacterStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// The item is a single value byte after the path and passes through the standard functions both
// ways. Its node in the setup table carries other flags than its neighbors there, so copy that row
// with care when adding a node.
ZVK_CMD_TBL ZvkcTbl_DME_OVER[1] = {
    {0x00, 1, 0, 0, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
};

// Nine bytes follow the path in this item. It is the one row in the setup tables that is stored by
// the standard decoder but asked for by the FC request function, so the two sides cannot be
// assumed to work alike.
ZVK_CMD_TBL ZvkcTbl_FC_SETUP[1] = {
    {0x16, 1, 0, 0, 13, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd_FC, 7, 0, 0xFFFF, nullptr, nullptr},
};

// Each of the first two items has 81 elements of 6 bytes, 486 in all, and needs three flag words
// because 81 bits do not fit in two. Their areas are words 1 to 3 and 4 to 6; the last item has no
// elements and only shows the end at 7, the word count of the node.
ZVK_CMD_TBL ZvkcTbl_INPUT[3] = {
    {0x0A, 1, 81, 0, 486, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "PHASE", nullptr},
    {0x0B, 4, 81, 486, 486, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0C, 7, 0, 972, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// This table and the input table both hang below command 91 of the setup group. The next path byte
// is what separates them, 50 and 54 here against 0A to 0C there, so the two sets of codes have to
// stay disjoint.
ZVK_CMD_TBL ZvkcTbl_KEY_FRAME_SETUP[2] = {
    {0x50, 1, 0, 0, 5, nullptr, 0, zvkCmd_decKfSetup, zvkCmd_encKfSetup, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x54, 1, 0, 5, 8, nullptr, 0, zvkCmd_decKfSetup, zvkCmd_encKfSetup, 4, 0, 0xFFFF, nullptr, nullptr},
};

// The copies leave four value bytes for 42 and six each for 43 and 44. One decoder and one request
// function serve all three, so the item code has to be told apart from the packet or the position.
ZVK_CMD_TBL ZvkcTbl_SELF_DIAG[3] = {
    {0x42, 1, 0, 0, 8, nullptr, 0, zvkCmd_decSelfdiag, zvkCmd_encSelfdiag, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x43, 1, 0, 8, 10, nullptr, 0, zvkCmd_decSelfdiag, zvkCmd_encSelfdiag, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x44, 1, 0, 18, 10, nullptr, 0, zvkCmd_decSelfdiag, zvkCmd_encSelfdiag, 7, 0, 0xFFFF, nullptr, nullptr},
};

// Each item has its own decoder and request function, and the element counts differ: 18, 6 and 18
// elements of 8 bytes, then 4 and 3 of 10, and so on. None passes 32, so each list takes one flag
// word. The two single items 07 and 08 take none, which is why 07, 08 and 0C all show offset 8.
// Giving 07 or 08 elements would push 0C and 0D on and raise the node's 10 words.
ZVK_CMD_TBL ZvkcTbl_SELF_DIAG_W[11] = {
    {0x00, 1, 18, 0, 144, nullptr, 0, zvkCmd_decSelfdiagBoardID, zvkCmd_encSelfdiagBoardID, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x01, 2, 6, 144, 48, nullptr, 0, zvkCmd_decSelfdiagFanSpeed, zvkCmd_encSelfdiagFanSpeed, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x02, 3, 18, 192, 144, nullptr, 0, zvkCmd_decSelfdiagBoardTemp, zvkCmd_encSelfdiagBoardTemp, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x03, 4, 4, 336, 40, nullptr, 0, zvkCmd_decSelfdiagPSUHours, zvkCmd_encSelfdiagPSUHours, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x04, 5, 3, 376, 30, nullptr, 0, zvkCmd_decSelfdiagFanHours, zvkCmd_encSelfdiagFanHours, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x05, 6, 18, 406, 126, nullptr, 0, zvkCmd_decSelfdiagBoardFunc, zvkCmd_encSelfdiagBoardFunc, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x06, 7, 4, 532, 36, nullptr, 0, zvkCmd_decSelfdiagPSUStatus, zvkCmd_encSelfdiagPSUStatus, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x07, 8, 0, 568, 7, nullptr, 0, zvkCmd_decSelfdiagRefStatus, zvkCmd_encSelfdiagRefStatus, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x08, 8, 0, 575, 5, nullptr, 0, zvkCmd_decSelfdiagBoardStatus, zvkCmd_encSelfdiagBoardStatus, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0C, 8, 4, 580, 24, nullptr, 0, zvkCmd_decSelfdiagFlashStatus, zvkCmd_encSelfdiagFlashStatus, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x0D, 9, 4, 604, 28, nullptr, 0, zvkCmd_decSelfdiagPSUTempStatus, zvkCmd_encSelfdiagPSUTempStatus, 7, 0, 0xFFFF, nullptr, nullptr},
};

// Item 08 is only 4 bytes, the length byte and three path bytes, so it carries no value: that it
// arrived is all it says. It stands after 09 and lies at 12.
ZVK_CMD_TBL ZvkcTbl_SYSTEM[3] = {
    {0x06, 1, 0, 0, 7, nullptr, 0, zvkCmd_decVideoFormat, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x09, 1, 0, 7, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x08, 1, 0, 12, 4, nullptr, 0, zvkCmd_decInitialReadTrigger, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
};

// Command 10 differs from the command 90 of the system table only in bit 7, yet leads to a
// different table. Bit 7 must therefore be kept when a command byte is matched in this group.
ZVK_CMD_TBL ZvkcTbl_SYSTEM_R[1] = {
    {0x30, 1, 0, 0, 5, nullptr, 0, zvkCmd_decSetupSys_PanelType, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// A single item with two value bytes. Being a table of its own it still needs one flag word, the
// 57th offset of the setup area, although it holds no elements.
ZVK_CMD_TBL ZvkcTbl_TRANS_SETUP[1] = {
    {0x12, 1, 0, 0, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 1, 0xFFFF, "RATE", nullptr},
};

// Each item has 80 elements and needs three flag words (80 / 32 rounded up), so the flag offsets
// step by 3 from 1. The first item has 6-byte elements, the other five 7-byte ones. Row k from 1
// on is at 480 + 560 * (k - 1): 8B, row 4, is at 2160 with flag offset 1 + 3 * 4 = 13.
ZVK_CMD_TBL ZvkcTbl_VPROC[6] = {
    {0x10, 1, 80, 0, 480, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x88, 4, 80, 480, 560, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x89, 7, 80, 1040, 560, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x8A, 10, 80, 1600, 560, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x8B, 13, 80, 2160, 560, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x8C, 16, 80, 2720, 560, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
};

// Four elements of 7 bytes, each with three bytes after the path. One word of own flags and one
// for the elements make the 2 words of the node, which end the setup area at 77 + 2 = 79.
ZVK_CMD_TBL ZvkcTbl_WIPE_SETUP[1] = {
    {0x88, 1, 4, 0, 28, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 6, 1, 0xFFFF, "SOFT", nullptr},
};

// B7 shows how counts become offsets: 715 elements of 6 bytes are 4290 bytes and need 23 flag
// words, so its area runs from 4 to 26. B8 has no elements and leaves 27 free for B3, whose 56
// elements take two words, so D1 starts at 29. Commands 1B and 9B are separate nodes, as are 10
// and 90. The last item ends at 10233 + 28 = 10261; the size in the groups table is 10299, so a
// new item here must be paid for from that reserve or the groups behind it move.
ZVK_CMD_TBL ZvkcTbl_SETUP[22] = {
    {0x80, 1, 0, 0, 4, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x89, 1, 0, 4, 4, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    N(0x82, 1, 3, 8, 288, ZvkcTbl_SAFE_TITLE, 7),
    {0xB7, 4, 715, 296, 4290, nullptr, 0, zvkCmd_decXptHold, zvkCmd_encXptHold, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xB8, 27, 0, 4586, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0xB3, 27, 56, 4591, 280, nullptr, 0, zvkCmd_decSspSetupFixed, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xD1, 29, 48, 4871, 288, nullptr, 0, zvkCmd_decDmeChAuxAssign, zvkCmd_encDmeChAuxAssign, 7, 0, 0xFFFF, nullptr, nullptr},
    N(0xBF, 31, 1, 5159, 5, ZvkcTbl_SYSTEM_3D, 7),
    N(0x19, 32, 1, 5164, 80, ZvkcTbl_CHARACTER, 7),
    {0xD0, 33, 2, 5244, 10, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xD4, 34, 0, 5254, 4, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    N(0xD2, 34, 1, 5258, 5, ZvkcTbl_DME_OVER, 28),
    N(0x9A, 35, 1, 5263, 13, ZvkcTbl_FC_SETUP, 7),
    N(0x91, 36, 7, 5276, 977, ZvkcTbl_INPUT, 7),
    N(0x91, 43, 1, 6253, 13, ZvkcTbl_KEY_FRAME_SETUP, 4),
    N(0x1B, 44, 1, 6266, 28, ZvkcTbl_SELF_DIAG, 7),
    N(0x9B, 45, 10, 6294, 632, ZvkcTbl_SELF_DIAG_W, 7),
    N(0x90, 55, 1, 6926, 16, ZvkcTbl_SYSTEM, 7),
    N(0x10, 56, 1, 6942, 5, ZvkcTbl_SYSTEM_R, 7),
    N(0x92, 57, 1, 6947, 6, ZvkcTbl_TRANS_SETUP, 7),
    N(0xA0, 58, 19, 6953, 3280, ZvkcTbl_VPROC, 7),
    N(0xA4, 77, 2, 10233, 28, ZvkcTbl_WIPE_SETUP, 30),
};

// An item of 256 bytes can hold the longest packet there is: the length byte itself plus the 255
// bytes it can announce. Five such items follow 87 bytes of shorter ones, 1367 in all. Rows 04 and
// 03 are not in code order, so 03 lies at 599, after 04 at 343.
ZVK_CMD_TBL ZvkcTbl_SS_EDIT_W[11] = {
    {0x0E, 1, 0, 0, 20, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x80, 1, 0, 20, 19, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x88, 1, 0, 39, 19, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x00, 1, 0, 58, 7, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x01, 1, 0, 65, 7, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0D, 1, 0, 72, 15, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x02, 1, 0, 87, 256, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x04, 1, 0, 343, 256, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x03, 1, 0, 599, 256, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x06, 1, 0, 855, 256, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x08, 1, 0, 1111, 256, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
};

// Some codes repeat those of the other edit table (00, 01, 0D, 0E, 80, 88) with different sizes,
// for example 8 bytes for 00 here against 7 there. The parent command, D3 or 88, has to be known
// before a size or position can be used.
ZVK_CMD_TBL ZvkcTbl_SUB_SS_EDIT_W[13] = {
    {0x00, 1, 0, 0, 8, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x01, 1, 0, 8, 8, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0D, 1, 0, 16, 15, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x0E, 1, 0, 31, 7, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x10, 1, 0, 38, 6, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x80, 1, 0, 44, 19, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x81, 1, 0, 63, 9, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x82, 1, 0, 72, 12, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x83, 1, 0, 84, 12, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x84, 1, 0, 96, 12, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x86, 1, 0, 108, 9, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x87, 1, 0, 117, 9, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0x88, 1, 0, 126, 19, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
};

// The six leaves fill 70 bytes and the two edit tables follow. Positions add up along the path:
// group 21, command D3, code 88 is at 385867 + 1437 + 126 = 387430, and its 19 bytes end at
// 387449, exactly where group 29 begins. Leaves on both levels use the same pair of functions, not
// the standard ones.
ZVK_CMD_TBL ZvkcTbl_EFILE[8] = {
    {0x92, 1, 0, 0, 18, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0xD0, 1, 0, 18, 6, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0xD1, 1, 0, 24, 6, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0xD2, 1, 0, 30, 18, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0xD5, 1, 0, 48, 11, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    {0xD6, 1, 0, 59, 11, nullptr, 0, zvkCmd_decPretend, zvkCmd_encPretend, 6, 0, 0xFFFF, nullptr, nullptr},
    N(0x88, 1, 1, 70, 1367, ZvkcTbl_SS_EDIT_W, 6),
    N(0xD3, 2, 1, 1437, 145, ZvkcTbl_SUB_SS_EDIT_W, 6),
};

// Both items have two bytes after the command and use the AUX functions. As the last group, this
// table closes the unit's area: a third row here moves no other item but still raises the totals.
ZVK_CMD_TBL ZvkcTbl_XPT_MISC[2] = {
    {0x80, 1, 0, 0, 5, nullptr, 0, zvkCmd_decAux, zvkCmd_encAux, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x81, 1, 0, 5, 5, nullptr, 0, zvkCmd_decAux, zvkCmd_encAux, 7, 0, 0xFFFF, nullptr, nullptr},
};

// The last row closes both sums. Flag words end at 896 + 1 = 897, which must equal kZvkcTblWords,
// and the image ends at 387449 + 10 = 387459 bytes, which kZvkBufUnitBytes has to cover. The
// twelve own flags fill word 0; the 48 elements of group 30 take words 1 and 2, so group 16 starts
// at 3. Group 30 lies at image offset 0, the same number zvkCmd_itemOffset gives for an unknown
// path, so only the leaf record tells the two cases apart.
ZVK_CMD_TBL ZvkcTbl_GROUPS[12] = {
    {0x30, 1, 48, 0, 240, nullptr, 0, zvkCmd_decAux, zvkCmd_encAux, 7, 0, 0xFFFF, nullptr, nullptr},
    N(0x16, 3, 16, 240, 842, ZvkcTbl_CCR, 7),
    N(0x17, 19, 16, 1082, 842, ZvkcTbl_CCR, 7),
    N(0x28, 35, 2, 1924, 62, ZvkcTbl_DMEL, 7),
    N(0x14, 37, 387, 1986, 186762, ZvkcTbl_FM, 7),
    N(0x15, 424, 387, 188748, 186762, ZvkcTbl_FM, 7),
    {0x31, 811, 8, 375510, 40, nullptr, 0, zvkCmd_decAux, zvkCmd_encAux, 7, 0, 0xFFFF, nullptr, nullptr},
    N(0x3E, 812, 1, 375550, 5, ZvkcTbl_PRESET, 7),
    N(0x3F, 813, 1, 375555, 13, ZvkcTbl_PREVIEW, 7),
    N(0x20, 814, 79, 375568, 10299, ZvkcTbl_SETUP, 7),
    N(0x21, 893, 3, 385867, 1582, ZvkcTbl_EFILE, 6),
    N(0x29, 896, 1, 387449, 10, ZvkcTbl_XPT_MISC, 7),
};
// clang-format on

ZVK_CMD_TBL ZvkcTbl[1] = {
    {0x03, 0, kZvkcTblWords, 0, kZvkBufUnitBytes, ZvkcTbl_GROUPS, std::size(ZvkcTbl_GROUPS), nullptr, nullptr, 7, 0,
     0xFFFF, nullptr, nullptr},
};
