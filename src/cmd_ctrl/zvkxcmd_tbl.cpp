// The ROV3 command tree: every group, sub-table and item of the larger
// switcher's status image, with its flag area and image part.  Children
// follow one another without gaps (each position is the sum of the sizes
// before it); a node's own flags (one per child) come first in its flag
// area, then its children's areas in table order.  ME, clip store and wash
// sub-tables are shared by all their parents.
//
// Every leaf names its own decoder and request function; the generic
// store of this set serves the items whose layout is the plain one.
#include <iterator>

#include "cmd_ctrl/zvkxcmd.h"
#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "duv_cmd/zvkbuf.h"

// Leaf: code, flag offset, count, image offset, size, flags.
#define L(code, fo, cnt, io, sz, fl) \
  {code, fo, cnt, io, sz, nullptr, 0, zvkXCmd_decStd, zvkXCmd_encStd, fl, 0, 0xFFFF, nullptr, nullptr}
// Leaf whose array index is the byte after its path.
#define LS(code, fo, cnt, io, sz, fl) \
  {code, fo, cnt, io, sz, nullptr, 0, zvkXCmd_decStd_1byte_Skip, zvkXCmd_encStd, fl, 0, 0xFFFF, nullptr, nullptr}
// Leaf with knob class, scale id and knob name.
#define KL(code, fo, cnt, io, sz, fl, knob, scale, name) \
  {code, fo, cnt, io, sz, nullptr, 0, zvkXCmd_decStd, zvkXCmd_encStd, fl, knob, scale, name, nullptr}
// Leaf with its own decoder and request function (Name: zvkXCmd_decName and
// zvkXCmd_encName), optionally with knob class, scale id and knob name.
#define LF(code, fo, cnt, io, sz, fl, fn) \
  {code, fo, cnt, io, sz, nullptr, 0, zvkXCmd_dec##fn, zvkXCmd_enc##fn, fl, 0, 0xFFFF, nullptr, nullptr}
// As with LF, the last argument is pasted behind zvkXCmd_dec and zvkXCmd_enc, so both functions
// must exist under that ending. The knob arguments fill the fields that LF leaves at 0, FFFF and
// null.
#define KLF(code, fo, cnt, io, sz, fl, knob, scale, name, fn) \
  {code, fo, cnt, io, sz, nullptr, 0, zvkXCmd_dec##fn, zvkXCmd_enc##fn, fl, knob, scale, name, nullptr}
// Leaf with a decoder and a request function of different names.
#define LX(code, fo, cnt, io, sz, fl, dec, enc) \
  {code, fo, cnt, io, sz, nullptr, 0, dec, enc, fl, 0, 0xFFFF, nullptr, nullptr}
#define KLX(code, fo, cnt, io, sz, fl, knob, scale, name, dec, enc) \
  {code, fo, cnt, io, sz, nullptr, 0, dec, enc, fl, knob, scale, name, nullptr}
// Snapshot register leaf: its decoder and request function are the
// snapshot memories' slots (zvkxcmd_ss_slots.h).
#define SS(code, fo, cnt, io, sz, fl, dec, enc)                                                         \
  {code, fo, cnt, io, sz, nullptr, 0, zvkXCmd_ssDec<&ZvkXSsSlots::zvkXCmd_dec_ss_##dec>,                 \
   zvkXCmd_ssEnc<&ZvkXSsSlots::zvkXCmd_enc_ss_##enc>, fl, 0, 0xFFFF, nullptr, nullptr}
// Sub snapshot leaf (key, wipe and DME-wipe snapshots): one decoder and
// one request walk for all of them, the snapshot memories' slots.
#define SUB(code, fo, cnt, io, sz, fl)                                                                      \
  {code, fo, cnt, io, sz, nullptr, 0, zvkXCmd_ssDec<&ZvkXSsSlots::zvkXCmd_dec_sub_ss>,                      \
   zvkXCmd_ssEnc<&ZvkXSsSlots::zvkXCmd_enc_sub_ss>, fl, 0, 0xFFFF, nullptr, nullptr}
// Node: code, flag offset, flag words, image offset, size, sub-table, flags.
#define N(code, fo, words, io, sz, sub, fl) \
  {code, fo, words, io, sz, sub, std::size(sub), nullptr, nullptr, fl, 0, 0xFFFF, nullptr, nullptr}

// clang-format off
ZVK_CMD_TBL ZvkXcTbl_AUX[2] = {
    LF(0x9E, 1, 48, 0, 336, 7, AuxCutMixModeSelect),
    LF(0x96, 3, 48, 336, 336, 7, AuxMixStatusReport),
};

// Elements have 8, 9, 11 and 8 bytes, for 20 stores each. A leaf needs one flag word for every 32
// elements begun, so 20 take one word, and the table needs 1 word of child flags + 4 = 5, the
// number its row in ZvkXcTbl_CS gives. If a count or size changes here, the offsets behind it, the
// parent rows and the rows behind those must follow, up to the top.
ZVK_CMD_TBL ZvkXcTbl_CLIP[4] = {
    LF(0x00, 1, 20, 0, 160, 7, _CsClip),
    LF(0x01, 2, 20, 160, 180, 7, _CsClip),
    LF(0x02, 3, 20, 340, 220, 7, _CsClip),
    LF(0x03, 4, 20, 560, 160, 7, _CsClip),
};

// Count 0 means a single element without flag words of its own, so rows 01 and 02 both start at
// flag word 2. The elements of 139, 134 and 135 bytes are the greatest lengths
// zvkXCmd_dec_CsCommon lets through, 137, 132 and 133, plus the two length bytes.
ZVK_CMD_TBL ZvkXcTbl_COMMON[3] = {
    LF(0x00, 1, 20, 0, 2780, 4, _CsCommon),
    LF(0x01, 2, 0, 2780, 134, 7, _CsCommon),
    LF(0x02, 2, 20, 2914, 2700, 7, _CsCommon),
};

// The groups 40 and 41 share this table, which works because offsets count from the parent's
// start. The first part takes flag words 1 to 5 and 720 bytes, so the second begins at word 6 and
// byte 720.
ZVK_CMD_TBL ZvkXcTbl_CS[2] = {
    N(0x83, 1, 5, 0, 720, ZvkXcTbl_CLIP, 7),
    N(0x81, 6, 3, 720, 5614, ZvkXcTbl_COMMON, 7),
};

// One element of 21 bytes, long enough for the offsets 5 to 19 that zvkXCmd_decDmeChAllocInfo
// rearranges.
ZVK_CMD_TBL ZvkXcTbl_ALLOC_IF_TOP[1] = {
    LF(0x00, 1, 0, 0, 21, 7, DmeChAllocInfo),
};

ZVK_CMD_TBL ZvkXcTbl_DME_MON_TOP[1] = {
    L(0x00, 1, 0, 0, 9, 7),
};

ZVK_CMD_TBL ZvkXcTbl_SEL_EXT_TOP[1] = {
    L(0x00, 1, 6, 0, 42, 7),
};

// 24 elements are 6 MEs with 4 buttons each, the range 0 to 23 of the decoder's index, at 8 bytes
// apiece.
ZVK_CMD_TBL ZvkXcTbl_IMG_BTN_TOP[1] = {
    LF(0x00, 1, 24, 0, 192, 7, Dmel_ImgBtn),
};

// The image parts add up to 21 + 9 + 42 + 192 = 264 bytes, the size of row A0 in ZvkXcTbl_TOP. The
// first two sub-tables hold a single element each, so one word of child flags is all they need.
ZVK_CMD_TBL ZvkXcTbl_DMEL[4] = {
    N(0xA0, 1, 1, 0, 21, ZvkXcTbl_ALLOC_IF_TOP, 7),
    N(0xA3, 2, 1, 21, 9, ZvkXcTbl_DME_MON_TOP, 7),
    N(0xA8, 3, 2, 30, 42, ZvkXcTbl_SEL_EXT_TOP, 7),
    N(0xAA, 5, 2, 72, 192, ZvkXcTbl_IMG_BTN_TOP, 7),
};

// The items are all single, so they share flag offset 1 and the node needs just its word of child
// flags. SS takes the decoder and request endings apart because they differ in row 0E: curreg and
// cur_reg. The rows with kCmdFlagUnstored still count with 256 bytes each in the image; taking one
// out would move the rows behind it.
ZVK_CMD_TBL ZvkXcTbl_SS_EDIT_W[11] = {
    SS(0x00, 1, 0, 0, 16, 6, empty, empty),
    SS(0x01, 1, 0, 16, 16, 6, lock, lock),
    SS(0x02, 1, 0, 32, 256, 7 | kCmdFlagUnstored, dissolve, dissolve),
    SS(0x03, 1, 0, 288, 256, 7 | kCmdFlagUnstored, gpi, gpi),
    SS(0x04, 1, 0, 544, 256, 7 | kCmdFlagUnstored, autotrans, autotrans),
    SS(0x06, 1, 0, 800, 256, 7 | kCmdFlagUnstored, xpt_hold, xpt_hold),
    SS(0x08, 1, 0, 1056, 256, 7 | kCmdFlagUnstored, diss_dur, diss_dur),
    SS(0x0D, 1, 0, 1312, 24, 7, label, label),
    SS(0x0E, 1, 0, 1336, 16, 7, curreg, cur_reg),
    SS(0x80, 1, 0, 1352, 28, 7, empty_map, empty_map),
    SS(0x88, 1, 0, 1380, 28, 7, lock_map, lock_map),
};

// All twelve rows run the same pair of functions, so the slot function has to tell from the packet
// which item it was handed. The last row ends at 159 + 22 = 181, the size of row D3 in
// ZvkXcTbl_EFILE.
ZVK_CMD_TBL ZvkXcTbl_SUB_SS_EDIT_W[12] = {
    SUB(0x00, 1, 0, 0, 11, 7),
    SUB(0x01, 1, 0, 11, 11, 7),
    SUB(0x0D, 1, 0, 22, 18, 7),
    SUB(0x0E, 1, 0, 40, 10, 7),
    SUB(0x80, 1, 0, 50, 22, 7),
    SUB(0x81, 1, 0, 72, 12, 6),
    SUB(0x82, 1, 0, 84, 17, 6),
    SUB(0x83, 1, 0, 101, 17, 6),
    SUB(0x84, 1, 0, 118, 17, 6),
    SUB(0x86, 1, 0, 135, 12, 6),
    SUB(0x87, 1, 0, 147, 12, 7),
    SUB(0x88, 1, 0, 159, 22, 7),
};

// Rows stand in image order, not code order: D3 comes last, behind 88. The six single items take
// no flag words, so the two sub-tables start at words 1 and 2. The image ends at 1966 + 181 =
// 2147.
ZVK_CMD_TBL ZvkXcTbl_EFILE[8] = {
    SS(0x92, 1, 0, 0, 256, 7, undo, undo),
    SUB(0xD0, 1, 0, 256, 9, 6),
    SUB(0xD1, 1, 0, 265, 9, 6),
    SUB(0xD2, 1, 0, 274, 256, 7),
    SUB(0xD5, 1, 0, 530, 14, 7),
    SUB(0xD6, 1, 0, 544, 14, 7),
    N(0x88, 1, 1, 558, 1408, ZvkXcTbl_SS_EDIT_W, 7),
    N(0xD3, 2, 1, 1966, 181, ZvkXcTbl_SUB_SS_EDIT_W, 7),
};

// Both items are one element of 6 bytes, for a length of 4. Row 91 needs its own decoder for a
// byte swap but no request function of its own. The request of row 10 sends the panel's input
// bitmap instead of asking.
ZVK_CMD_TBL ZvkXcTbl_GPI[2] = {
    LF(0x10, 1, 0, 0, 6, 7, GpiInputStatus),
    LX(0x91, 1, 0, 6, 6, 7, zvkXCmd_decGpiOutputStatus, zvkXCmd_encStd),
};

// 48 children need two words of child flags, so the first leaf starts at word 2; one word for the
// 16 elements of each row brings the total to 50. Elements have 8 bytes in the rows 00 to 0F and 9
// in the rest, except row 88 with 208 / 16 = 13.
ZVK_CMD_TBL ZvkXcTbl_CHR[48] = {
    LF(0x00, 2, 16, 0, 128, 7, KeyStd),
    LF(0x01, 3, 16, 128, 128, 7, KeyStd),
    LF(0x02, 4, 16, 256, 128, 7, KeyStd),
    LF(0x03, 5, 16, 384, 128, 7, KeyStd),
    LF(0x04, 6, 16, 512, 128, 7, KeyStd),
    LF(0x05, 7, 16, 640, 128, 7, KeyStd),
    LF(0x06, 8, 16, 768, 128, 7, KeyStd),
    LF(0x07, 9, 16, 896, 128, 7, KeyStd),
    LF(0x08, 10, 16, 1024, 128, 7, KeyStd),
    LF(0x09, 11, 16, 1152, 128, 7, KeyStd),
    LF(0x0A, 12, 16, 1280, 128, 7, KeyStd),
    LF(0x0B, 13, 16, 1408, 128, 7, KeyStd),
    KLF(0x0C, 14, 16, 1536, 128, 7, 15, 72, "FILTER", KeyStd),
    KLF(0x0D, 15, 16, 1664, 128, 7, 15, 72, "FILTER", KeyStd),
    LF(0x0E, 16, 16, 1792, 128, 7, KeyStd),
    LF(0x0F, 17, 16, 1920, 128, 7, KeyStd),
    KLF(0x89, 18, 16, 2048, 144, 7, 1, 3, "CLIP", KeyStd),
    KLF(0x8A, 19, 16, 2192, 144, 7, 1, 8, "GAIN", KeyStd),
    KLF(0x8B, 20, 16, 2336, 144, 7, 1, 3, "DENSITY", KeyStd),
    KLF(0x8C, 21, 16, 2480, 144, 7, 1, 41, "HUE", KeyStd),
    KLF(0xAF, 22, 16, 2624, 144, 7, 1, 6, "LEFT", KeyStd),
    KLF(0xB8, 23, 16, 2768, 144, 7, 1, 6, "RIGHT", KeyStd),
    KLF(0xAB, 24, 16, 2912, 144, 6, 4, 25, "CROP", KeyStd),
    KLF(0xAC, 25, 16, 3056, 144, 6, 4, 27, "ANGLE", KeyStd),
    KLF(0x8F, 26, 16, 3200, 144, 6, 1, 39, "LUM", KeyStd),
    KLF(0x98, 27, 16, 3344, 144, 6, 1, 39, "SAT", KeyStd),
    KLF(0x99, 28, 16, 3488, 144, 6, 1, 41, "HUE", KeyStd),
    KLF(0xAD, 29, 16, 3632, 144, 6, 4, 25, "CROP", KeyStd),
    KLF(0xAE, 30, 16, 3776, 144, 6, 4, 27, "ANGLE", KeyStd),
    KLF(0x8D, 31, 16, 3920, 144, 6, 1, 3, "CLIP", KeyStd),
    KLF(0x8E, 32, 16, 4064, 144, 6, 1, 8, "GAIN", KeyStd),
    KLF(0xB9, 33, 16, 4208, 144, 6, 1, 6, "LEFT", KeyStd),
    KLF(0xBA, 34, 16, 4352, 144, 6, 1, 6, "RIGHT", KeyStd),
    KLF(0x9E, 35, 16, 4496, 144, 6, 1, 3, "MIX", KeyStd),
    KLF(0xA8, 36, 16, 4640, 144, 6, 1, 8, "GAIN", KeyStd),
    KLF(0xA9, 37, 16, 4784, 144, 6, 1, 8, "GAIN", KeyStd),
    KLF(0xAA, 38, 16, 4928, 144, 6, 1, 8, "GAIN", KeyStd),
    KLF(0x9F, 39, 16, 5072, 144, 6, 1, 10, "HUE", KeyStd),
    KLF(0xBF, 40, 16, 5216, 144, 6, 1, 39, "LUM", KeyStd),
    KLF(0x88, 41, 16, 5360, 208, 6, 8, 0xFFFF, "CURSOR", KeyStd),
    KLF(0x9A, 42, 16, 5568, 144, 6, 1, 3, "CLIP", KeyStd),
    KLF(0x9B, 43, 16, 5712, 144, 6, 1, 8, "GAIN", KeyStd),
    KLF(0x9C, 44, 16, 5856, 144, 6, 1, 39, "LUM", KeyStd),
    KLF(0xBB, 45, 16, 6000, 144, 6, 1, 39, "LUM", KeyStd),
    KLF(0xBC, 46, 16, 6144, 144, 6, 1, 8, "GAIN", KeyStd),
    KLF(0xBD, 47, 16, 6288, 144, 6, 1, 3, "DENSITY", KeyStd),
    KLF(0xBE, 48, 16, 6432, 144, 6, 1, 3, "SOFT", KeyStd),
    KLF(0x9D, 49, 16, 6576, 144, 6, 1, 0xFFFF, "MIX", KeyStd),
};

ZVK_CMD_TBL ZvkXcTbl_CLIP_TRANS[5] = {
    LF(0x00, 1, 2, 0, 14, 7, TransMainSubStd),
    LF(0x01, 2, 2, 14, 14, 7, TransMainSubStd),
    KLF(0x91, 3, 2, 28, 16, 6, 36, 94, "STAT", TransMainSubStd),
    KLF(0x92, 4, 2, 44, 16, 6, 36, 94, "STOP", TransMainSubStd),
    KLF(0x93, 5, 2, 60, 16, 6, 36, 94, "STAT", TransMainSubStd),
};

// Thirteen knobs with 8 elements of 11 bytes each. A row takes one flag word and 88 bytes, so both
// offsets rise in step: row 05 is at word 6 and byte 5 * 88 = 440.
ZVK_CMD_TBL ZvkXcTbl_DME_WIPE_CH_AN[13] = {
    KLF(0x00, 1, 8, 0, 88, 6, 1, 3, "W", DmeWipeCh),
    KLF(0x01, 2, 8, 88, 88, 6, 1, 3, "L", DmeWipeCh),
    KLF(0x02, 3, 8, 176, 88, 6, 1, 3, "S", DmeWipeCh),
    KLF(0x03, 4, 8, 264, 88, 6, 1, 41, "H", DmeWipeCh),
    KLF(0x04, 5, 8, 352, 88, 6, 1, 3, "D", DmeWipeCh),
    KLF(0x05, 6, 8, 440, 88, 6, 1, 3, "I", DmeWipeCh),
    KLF(0x06, 7, 8, 528, 88, 6, 1, 12, "H", DmeWipeCh),
    KLF(0x07, 8, 8, 616, 88, 6, 1, 12, "V", DmeWipeCh),
    KLF(0x08, 9, 8, 704, 88, 6, 1, 4, "S", DmeWipeCh),
    KLF(0x09, 10, 8, 792, 88, 6, 1, 8, "T", DmeWipeCh),
    KLF(0x0A, 11, 8, 880, 88, 6, 1, 8, "B", DmeWipeCh),
    KLF(0x0B, 12, 8, 968, 88, 6, 1, 8, "L", DmeWipeCh),
    KLF(0x0C, 13, 8, 1056, 88, 6, 1, 8, "R", DmeWipeCh),
};

// Again 8 elements a row through the decoder of the knob table above, but with 10 bytes each.
ZVK_CMD_TBL ZvkXcTbl_DME_WIPE_CH_SW[5] = {
    LF(0x00, 1, 8, 0, 80, 7, DmeWipeCh),
    LF(0x01, 2, 8, 80, 80, 7, DmeWipeCh),
    LF(0x02, 3, 8, 160, 80, 7, DmeWipeCh),
    LF(0x03, 4, 8, 240, 80, 7, DmeWipeCh),
    LF(0x04, 5, 8, 320, 80, 7, DmeWipeCh),
};

// 80 elements need three flag words (2.5 rounded up), so the offsets go up by 3 and the table
// takes 1 + 11 * 3 = 34 words. Elements have 10 bytes in row 00 and 9 in the others. Row 0C stands
// before 0B, and this order decides their child flags and image places.
ZVK_CMD_TBL ZvkXcTbl_DME_WIPE_SW[11] = {
    LF(0x00, 1, 80, 0, 800, 7, DmeWipe),
    LF(0x01, 4, 80, 800, 720, 7, DmeWipe),
    LF(0x02, 7, 80, 1520, 720, 7, DmeWipe),
    LF(0x03, 10, 80, 2240, 720, 7, DmeWipe),
    LF(0x04, 13, 80, 2960, 720, 7, DmeWipe),
    LF(0x05, 16, 80, 3680, 720, 7, DmeWipe),
    LF(0x06, 19, 80, 4400, 720, 7, DmeWipe),
    LF(0x07, 22, 80, 5120, 720, 7, DmeWipe),
    LF(0x08, 25, 80, 5840, 720, 7, DmeWipe),
    LF(0x0C, 28, 80, 6560, 720, 7, DmeWipe),
    LF(0x0B, 31, 80, 7280, 720, 7, DmeWipe),
};

// 63 children fit in two words of child flags; a 65th would need a third and move all flag offsets
// here. Row 00 has elements of 9 bytes where the other rows without a knob have 8, so row 3E
// starts at 144 and not at 128.
ZVK_CMD_TBL ZvkXcTbl_KEY_COMMAND[63] = {
    LF(0x00, 2, 16, 0, 144, 7, KeyStd),
    LF(0x3E, 3, 16, 144, 128, 7, KeyStd),
    LF(0x01, 4, 16, 272, 128, 7, KeyStd),
    LF(0x02, 5, 16, 400, 128, 7, KeyStd),
    LF(0x03, 6, 16, 528, 128, 7, KeyStd),
    LF(0x05, 7, 16, 656, 128, 7, KeyStd),
    LF(0x06, 8, 16, 784, 128, 7, KeyStd),
    KLF(0x0A, 9, 16, 912, 128, 7, 15, 72, "FILTER", KeyStd),
    KLF(0x0B, 10, 16, 1040, 128, 7, 15, 72, "FILTER", KeyStd),
    LF(0x11, 11, 16, 1168, 128, 7, KeyStd),
    LF(0x12, 12, 16, 1296, 128, 7, KeyStd),
    LF(0x13, 13, 16, 1424, 128, 7, KeyStd),
    LF(0x14, 14, 16, 1552, 128, 7, KeyStd),
    KLF(0x28, 15, 16, 1680, 128, 7, 15, 72, "FILTER", KeyStd),
    KLF(0x29, 16, 16, 1808, 128, 7, 15, 72, "FILTER", KeyStd),
    LF(0x36, 17, 16, 1936, 128, 7, KeyStd),
    KLF(0x3C, 18, 16, 2064, 128, 7, 19, 76, "RATE", KeyStd),
    KLF(0x88, 19, 16, 2192, 144, 7, 4, 15, "CLIP", KeyStd),
    KLF(0x89, 20, 16, 2336, 144, 7, 1, 8, "GAIN", KeyStd),
    KLF(0x8A, 21, 16, 2480, 144, 7, 1, 3, "DENSITY", KeyStd),
    KLF(0x8B, 22, 16, 2624, 144, 7, 1, 3, "SIZE", KeyStd),
    KLF(0x8C, 23, 16, 2768, 144, 7, 1, 3, "SOFT", KeyStd),
    KLF(0x8D, 24, 16, 2912, 144, 7, 1, 3, "DENSITY", KeyStd),
    KLF(0x8E, 25, 16, 3056, 144, 7, 1, 3, "DENSITY", KeyStd),
    KLF(0x8F, 26, 16, 3200, 144, 7, 4, 15, "CLIP", KeyStd),
    KLF(0x98, 27, 16, 3344, 144, 7, 1, 8, "GAIN", KeyStd),
    KLF(0x99, 28, 16, 3488, 144, 7, 1, 3, "SOFT", KeyStd),
    KLF(0x9A, 29, 16, 3632, 144, 7, 1, 70, "Width", KeyStd),
    KLF(0x9B, 30, 16, 3776, 144, 7, 4, 24, "POSITION", KeyStd),
    KLF(0x9C, 31, 16, 3920, 144, 7, 1, 3, "DENSITY", KeyStd),
    KLF(0xA8, 32, 16, 4064, 144, 7, 1, 8, "TOP", KeyStd),
    KLF(0xA9, 33, 16, 4208, 144, 7, 1, 8, "BOTTOM", KeyStd),
    KLF(0xAA, 34, 16, 4352, 144, 7, 1, 8, "LEFT", KeyStd),
    KLF(0xAB, 35, 16, 4496, 144, 7, 1, 8, "RIGHT", KeyStd),
    KLF(0xAC, 36, 16, 4640, 144, 7, 1, 3, "SIZE", KeyStd),
    KLF(0xAD, 37, 16, 4784, 144, 7, 1, 3, "SOFT", KeyStd),
    KLF(0xAE, 38, 16, 4928, 144, 7, 1, 3, "SOFT", KeyStd),
    KLF(0xAF, 39, 16, 5072, 144, 7, 4, 15, "CLIP", KeyStd),
    KLF(0xB8, 40, 16, 5216, 144, 7, 1, 8, "GAIN", KeyStd),
    KLF(0xB9, 41, 16, 5360, 144, 7, 1, 6, "LEFT", KeyStd),
    KLF(0xBA, 42, 16, 5504, 144, 7, 1, 6, "RIGHT", KeyStd),
    KLF(0xBB, 43, 16, 5648, 144, 7, 1, 6, "LEFT", KeyStd),
    KLF(0xBC, 44, 16, 5792, 144, 7, 1, 6, "RIGHT", KeyStd),
    KLF(0xC8, 45, 16, 5936, 144, 7, 1, 5, "LEFT", KeyStd),
    KLF(0xC9, 46, 16, 6080, 144, 7, 1, 5, "RIGHT", KeyStd),
    KLF(0xCA, 47, 16, 6224, 144, 7, 1, 5, "TOP", KeyStd),
    KLF(0xCB, 48, 16, 6368, 144, 7, 1, 5, "BOTTOM", KeyStd),
    KLF(0xCC, 49, 16, 6512, 144, 7, 1, 3, "SOFT", KeyStd),
    KLF(0xE8, 50, 16, 6656, 144, 7, 1, 1, "LEFT", KeyStd),
    KLF(0xE9, 51, 16, 6800, 144, 7, 1, 1, "RIGHT", KeyStd),
    KLF(0xEA, 52, 16, 6944, 144, 7, 1, 1, "TOP", KeyStd),
    KLF(0xEB, 53, 16, 7088, 144, 7, 1, 1, "BOTTOM", KeyStd),
    KLF(0xEC, 54, 16, 7232, 144, 7, 1, 3, "SIZE", KeyStd),
    KLF(0xED, 55, 16, 7376, 144, 7, 1, 3, "SOFT", KeyStd),
    KLF(0xEE, 56, 16, 7520, 144, 7, 4, 15, "Y CLIP", KeyStd),
    KLF(0xEF, 57, 16, 7664, 144, 7, 1, 8, "Y GAIN", KeyStd),
    KLF(0xF8, 58, 16, 7808, 144, 7, 4, 3, "C CLIP", KeyStd),
    KLF(0xF9, 59, 16, 7952, 144, 7, 1, 8, "C GAIN", KeyStd),
    KLF(0xFA, 60, 16, 8096, 144, 6, 1, 3, "DENSITY", KeyStd),
    KLF(0xFB, 61, 16, 8240, 144, 6, 1, 6, "LEFT", KeyStd),
    KLF(0xFC, 62, 16, 8384, 144, 6, 1, 6, "RIGHT", KeyStd),
    KLF(0xFD, 63, 16, 8528, 144, 7, 1, 6, "LEFT", KeyStd),
    KLF(0xFE, 64, 16, 8672, 144, 7, 1, 6, "RIGHT", KeyStd),
};

// Codes such as 02 and 88 also occur in the table above. A code has a meaning only under its
// parent, here E0 and there E1.
ZVK_CMD_TBL ZvkXcTbl_KEY_WCOMMAND[15] = {
    LF(0x02, 1, 16, 0, 128, 7, KeyStd),
    LF(0x04, 2, 16, 128, 128, 7, KeyStd),
    KLF(0x88, 3, 16, 256, 144, 6, 1, 3, "SIZE", KeyStd),
    KLF(0x89, 4, 16, 400, 144, 6, 1, 3, "SOFT", KeyStd),
    KLF(0x8A, 5, 16, 544, 144, 6, 1, 8, "TOP", KeyStd),
    KLF(0x8B, 6, 16, 688, 144, 6, 1, 8, "BOTTOM", KeyStd),
    KLF(0x8C, 7, 16, 832, 144, 6, 1, 8, "LEFT", KeyStd),
    KLF(0x8D, 8, 16, 976, 144, 6, 1, 8, "RIGHT", KeyStd),
    KLF(0x8E, 9, 16, 1120, 144, 6, 1, 3, "SOFT", KeyStd),
    KLF(0x8F, 10, 16, 1264, 144, 6, 1, 3, "DENSITY", KeyStd),
    KLF(0x9A, 11, 16, 1408, 144, 6, 1, 3, "CLIP", KeyStd),
    KLF(0x9B, 12, 16, 1552, 144, 6, 1, 3, "GAIN", KeyStd),
    KLF(0x9C, 13, 16, 1696, 144, 6, 1, 3, "LUM", KeyStd),
    KLF(0x9D, 14, 16, 1840, 144, 6, 1, 3, "LUM", KeyStd),
    KLF(0x9E, 15, 16, 1984, 144, 6, 1, 3, "LUM", KeyStd),
};

// Rows 05 and 0A are single and take no flag words, so 06 and 0B start at the same word as the row
// before them. The ending 2StrokeTransDir is no identifier by itself, but pasted behind
// zvkXCmd_dec or zvkXCmd_enc it becomes part of one.
ZVK_CMD_TBL ZvkXcTbl_KEY_TRANS[11] = {
    LF(0x00, 1, 8, 0, 64, 7, TransMainSubKeyId),
    LF(0x01, 2, 2, 64, 14, 7, TransMainSubStd),
    LF(0x02, 3, 2, 78, 14, 7, TransMainSubStd),
    LF(0x03, 4, 2, 92, 22, 7, TransKeyPriority),
    LF(0x04, 5, 8, 114, 64, 7, TransMainSubKeyId),
    LX(0x05, 6, 0, 178, 9, 4, zvkXCmd_decTransStd, zvkXCmd_encStd),
    LF(0x06, 6, 4, 187, 32, 7, 2StrokeTransDir),
    LF(0x09, 7, 4, 219, 32, 7, TransSideFlagsBus),
    LX(0x0A, 8, 0, 251, 10, 4, zvkXCmd_decStd, zvkXCmd_encStd),
    LF(0x0B, 8, 2, 261, 14, 7, TransMainSubStd),
    LF(0x0C, 9, 2, 275, 16, 7, TransKeyGroupPriority),
};

// Nine rows of 16 elements with 13 bytes each make 9 * 208 = 1872, the size of row 48 in
// ZvkXcTbl_RESIZE.
ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_ABSOLUTE_JS[9] = {
    KLF(0x50, 1, 16, 0, 208, 7, 10, 66, "loc X", ResizerStd),
    KLF(0x54, 2, 16, 208, 208, 7, 10, 66, "loc Y", ResizerStd),
    KLF(0x28, 3, 16, 416, 208, 7, 11, 68, "Size", ResizerStd),
    KLF(0xC0, 4, 16, 624, 208, 7, 12, 68, "aspect X", ResizerStd),
    KLF(0xC4, 5, 16, 832, 208, 7, 12, 68, "aspect Y", ResizerStd),
    KLF(0x88, 6, 16, 1040, 208, 7, 14, 69, "aspect R", ResizerStd),
    KLF(0x70, 7, 16, 1248, 208, 7, 13, 66, "rot X", ResizerStd),
    KLF(0x74, 8, 16, 1456, 208, 7, 13, 66, "rot Y", ResizerStd),
    KLF(0x98, 9, 16, 1664, 208, 7, 14, 68, "Pers", ResizerStd),
};

ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_ABSOLUTE_PB[3] = {
    LF(0x00, 1, 16, 0, 160, 7, ResizerStd),
    LF(0x16, 2, 16, 160, 160, 7, ResizerStd),
    LF(0xC0, 3, 16, 320, 160, 7, ResizerStd),
};

// The codes 1A to 1D come back in ZvkXcTbl_SIMPLE_DME_ABSOLUTE_AS, and 1A to 1C in
// ZvkXcTbl_SIMPLE_DME_ABSOLUTE_ST as well. The parent codes 60, 68 and 28 keep them apart.
ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_RELATIVE_AS[4] = {
    KLF(0x1A, 1, 16, 0, 176, 7, 3, 32, "Left", ResizerStd),
    KLF(0x1B, 2, 16, 176, 176, 7, 9, 32, "Right", ResizerStd),
    KLF(0x1C, 3, 16, 352, 176, 7, 9, 34, "Top", ResizerStd),
    KLF(0x1D, 4, 16, 528, 176, 7, 3, 34, "Bottom", ResizerStd),
};

// Row FF has a decoder and request function of its own, but its place follows the common pattern
// of 16 elements with 10 bytes, so the table ends at 800 + 160 = 960.
ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_ABSOLUTE_ST[6] = {
    KLF(0x18, 1, 16, 0, 160, 7, 23, 80, "Video", ResizerStd),
    KLF(0x19, 2, 16, 160, 160, 7, 21, 78, "Key", ResizerStd),
    KLF(0x1A, 3, 16, 320, 160, 7, 23, 80, "Adapt", ResizerStd),
    KLF(0x1B, 4, 16, 480, 160, 7, 20, 77, "Inter", ResizerStd),
    KLF(0x1C, 5, 16, 640, 160, 7, 21, 78, "Filter", ResizerStd),
    LF(0xFF, 6, 16, 800, 160, 7, _TrnsLTgtRotSel),
};

ZVK_CMD_TBL ZvkXcTbl_SIMPLE_DME_ABSOLUTE_AS[6] = {
    KLF(0x1A, 1, 16, 0, 176, 7, 3, 32, "CROP L", ResizerStd),
    KLF(0x1B, 2, 16, 176, 176, 7, 9, 32, "CROP R", ResizerStd),
    KLF(0x1C, 3, 16, 352, 176, 7, 9, 34, "CROP T", ResizerStd),
    KLF(0x1D, 4, 16, 528, 176, 7, 3, 34, "CROP B", ResizerStd),
    KLF(0xA0, 5, 16, 704, 176, 7, 3, 32, "BDR H", ResizerStd),
    KLF(0xA2, 6, 16, 880, 176, 7, 3, 34, "BDR V", ResizerStd),
};

// The words of a part are one for its child flags plus one per row. They add up to 1 + 10 + 4 + 5
// + 7 + 7 = 34 and the image parts to 1872 + 480 + 704 + 960 + 1056 = 5072, both as in row E3 of
// ZvkXcTbl_ME.
ZVK_CMD_TBL ZvkXcTbl_RESIZE[5] = {
    N(0x48, 1, 10, 0, 1872, ZvkXcTbl_SIMPLE_DME_ABSOLUTE_JS, 7),
    N(0x18, 11, 4, 1872, 480, ZvkXcTbl_SIMPLE_DME_ABSOLUTE_PB, 7),
    N(0x60, 15, 5, 2352, 704, ZvkXcTbl_SIMPLE_DME_RELATIVE_AS, 7),
    N(0x28, 20, 7, 3056, 960, ZvkXcTbl_SIMPLE_DME_ABSOLUTE_ST, 7),
    N(0x68, 27, 7, 4016, 1056, ZvkXcTbl_SIMPLE_DME_ABSOLUTE_AS, 7),
};

// Seven rows of ZvkXcTbl_ME (B0 to B3 and B5 to B7) point to this table, so whatever a row adds
// here grows an ME seven times over. 40 children need two words of child flags, which makes 2 + 40
// = 42. Elements have 8 or 9 bytes, except row 8E with 176 / 16 = 11.
ZVK_CMD_TBL ZvkXcTbl_WASH[40] = {
    LF(0x04, 2, 16, 0, 128, 7, WashStd),
    LF(0x08, 3, 16, 128, 128, 7, WashStd),
    KLF(0x09, 4, 16, 256, 128, 7, 22, 79, "EMBS", WashStd),
    LF(0x0A, 5, 16, 384, 128, 7, WashStd),
    LF(0x0C, 6, 16, 512, 128, 7, WashStd),
    LF(0x1A, 7, 16, 640, 128, 7, WashStd),
    KLF(0x00, 8, 16, 768, 144, 7, 16, 73, "PTN", WashStd),
    LF(0x03, 9, 16, 912, 128, 7, WashStd),
    KLF(0x06, 10, 16, 1040, 128, 7, 17, 74, "INV", WashStd),
    LF(0x10, 11, 16, 1168, 128, 7, WashStd),
    LF(0x11, 12, 16, 1296, 128, 7, WashStd),
    LF(0x15, 13, 16, 1424, 128, 7, WashStd),
    LF(0x16, 14, 16, 1552, 128, 7, WashStd),
    LF(0x17, 15, 16, 1680, 128, 7, WashStd),
    LF(0x22, 16, 16, 1808, 128, 7, WashStd),
    LF(0x23, 17, 16, 1936, 128, 7, WashStd),
    LF(0x26, 18, 16, 2064, 128, 7, WashStd),
    KLF(0x99, 19, 16, 2192, 144, 7, 1, 3, "SIZE", WashStd),
    KLF(0x9A, 20, 16, 2336, 144, 7, 1, 3, "DENSITY", WashStd),
    KLF(0xAF, 21, 16, 2480, 144, 7, 1, 3, "SOFT", WashStd),
    KLF(0x8E, 22, 16, 2624, 176, 6, 7, 23, "POSITION", WashStd),
    KLF(0xA8, 23, 16, 2800, 144, 7, 1, 8, "ASP", WashStd),
    KLF(0xA9, 24, 16, 2944, 144, 7, 1, 3, "AMP", WashStd),
    KLF(0xAA, 25, 16, 3088, 144, 7, 1, 3, "FREQ", WashStd),
    KLF(0xAB, 26, 16, 3232, 144, 7, 1, 3, "AMP", WashStd),
    KLF(0xAC, 27, 16, 3376, 144, 7, 1, 3, "FREQ", WashStd),
    KLF(0xB9, 28, 16, 3520, 144, 7, 1, 8, "SPEED", WashStd),
    KLF(0xBA, 29, 16, 3664, 144, 7, 1, 12, "MAG", WashStd),
    KLF(0xBB, 30, 16, 3808, 144, 7, 1, 8, "ANGLE", WashStd),
    KLF(0xBC, 31, 16, 3952, 144, 7, 1, 58, "MULTI", WashStd),
    KLF(0xBD, 32, 16, 4096, 144, 7, 1, 58, "MULTI", WashStd),
    KLF(0xCA, 33, 16, 4240, 144, 7, 1, 8, "SPEED", WashStd),
    KLF(0xCB, 34, 16, 4384, 144, 7, 1, 8, "SPEED", WashStd),
    KLF(0xDE, 35, 16, 4528, 144, 7, 1, 59, "WIDTH", WashStd),
    KLF(0x88, 36, 16, 4672, 144, 6, 1, 39, "LUM", WashStd),
    KLF(0x89, 37, 16, 4816, 144, 6, 1, 39, "SAT", WashStd),
    KLF(0x8A, 38, 16, 4960, 144, 6, 1, 41, "HUE", WashStd),
    KLF(0x8B, 39, 16, 5104, 144, 6, 1, 39, "LUM", WashStd),
    KLF(0x8C, 40, 16, 5248, 144, 6, 1, 39, "SAT", WashStd),
    KLF(0x8D, 41, 16, 5392, 144, 6, 1, 41, "HUE", WashStd),
};

// The decoder goes with the count: WipeStd rows are single, WipeMainSubStd and WipeMainPtn rows
// have 2 elements, WipeMainSubPtn rows 4. The ten single rows from 19 to 40 take no flag words, so
// they stay at offset 6 and row 21 still starts there. The two POS rows have 44 / 4 = 11 bytes an
// element, the others 8.
ZVK_CMD_TBL ZvkXcTbl_WIPE_AN[48] = {
    KLF(0x06, 2, 2, 0, 16, 6, 1, 3, "WIDTH", WipeMainSubStd),
    KLF(0x07, 3, 2, 16, 16, 6, 1, 3, "SOFT", WipeMainSubStd),
    KLF(0x1C, 4, 2, 32, 16, 6, 1, 3, "INNERS", WipeMainSubStd),
    KLF(0x1D, 5, 2, 48, 16, 6, 1, 3, "OUTERS", WipeMainSubStd),
    KLF(0x19, 6, 0, 64, 8, 6, 1, 3, "SIZE", WipeStd),
    KLF(0x1A, 6, 0, 72, 8, 6, 1, 3, "SIZE", WipeStd),
    KLF(0x1B, 6, 0, 80, 8, 6, 1, 3, "RATE", WipeStd),
    KLF(0x41, 6, 0, 88, 8, 6, 1, 3, "MIX", WipeStd),
    KLF(0x05, 6, 0, 96, 8, 6, 1, 3, "MIX", WipeStd),
    KLF(0x24, 6, 0, 104, 8, 6, 1, 21, "START", WipeStd),
    KLF(0x25, 6, 0, 112, 8, 6, 1, 21, "END", WipeStd),
    KLF(0x27, 6, 0, 120, 8, 6, 1, 3, "DECAY", WipeStd),
    KLF(0x26, 6, 0, 128, 8, 6, 1, 57, "NO", WipeStd),
    KLF(0x40, 6, 0, 136, 8, 6, 1, 3, "SPAC", WipeStd),
    KLF(0x21, 6, 4, 144, 44, 6, 7, 12, "POS", WipeMainSubPtn),
    KLF(0x2D, 7, 4, 188, 44, 6, 7, 23, "POS", WipeMainSubPtn),
    KLF(0x00, 8, 4, 232, 32, 6, 1, 8, "ASP", WipeMainSubPtn),
    KLF(0x01, 9, 2, 264, 16, 6, 1, 3, "AMP", WipeMainPtn),
    KLF(0x02, 10, 2, 280, 16, 6, 1, 3, "FREQ", WipeMainPtn),
    KLF(0x03, 11, 2, 296, 16, 6, 1, 3, "AMP", WipeMainPtn),
    KLF(0x04, 12, 2, 312, 16, 6, 1, 3, "FREQ", WipeMainPtn),
    KLF(0x09, 13, 4, 328, 32, 6, 1, 8, "SPEED", WipeMainSubPtn),
    KLF(0x0A, 14, 4, 360, 32, 6, 1, 12, "MAG", WipeMainSubPtn),
    KLF(0x0B, 15, 4, 392, 32, 6, 1, 8, "ANGLE", WipeMainSubPtn),
    KLF(0x0C, 16, 4, 424, 32, 6, 1, 58, "MULTI", WipeMainSubPtn),
    KLF(0x0D, 17, 4, 456, 32, 6, 1, 58, "MULTI", WipeMainSubPtn),
    KLF(0x0E, 18, 2, 488, 16, 6, 1, 3, "AMP", WipeMainPtn),
    KLF(0x0F, 19, 2, 504, 16, 6, 1, 3, "FREQ", WipeMainPtn),
    KLF(0x10, 20, 2, 520, 16, 6, 1, 8, "GAIN", WipeMainPtn),
    KLF(0x12, 21, 2, 536, 16, 6, 1, 8, "SPEED", WipeMainPtn),
    KLF(0x13, 22, 2, 552, 16, 6, 1, 8, "SPEED", WipeMainPtn),
    KLF(0x14, 23, 2, 568, 16, 6, 1, 8, "SPEED", WipeMainPtn),
    KLF(0x16, 24, 2, 584, 16, 6, 1, 8, "SPIRAL", WipeMainPtn),
    KLF(0x17, 25, 2, 600, 16, 6, 1, 64, "NO", WipeMainPtn),
    KLF(0x18, 26, 2, 616, 16, 6, 1, 8, "STAR", WipeMainPtn),
    KLF(0x1E, 27, 2, 632, 16, 6, 1, 59, "WIDTH", WipeMainPtn),
    KLF(0x29, 28, 2, 648, 16, 6, 1, 8, "SPEED", WipeMainPtn),
    KLF(0x2A, 29, 2, 664, 16, 6, 1, 8, "OFFSET", WipeMainPtn),
    KLF(0x2B, 30, 2, 680, 16, 6, 1, 8, "OFFSET", WipeMainPtn),
    KLF(0x2C, 31, 4, 696, 32, 6, 1, 8, "SHIFT", WipeMainSubPtn),
    KLF(0x36, 32, 2, 728, 16, 6, 1, 63, "NO", WipeMainPtn),
    KLF(0x37, 33, 2, 744, 16, 6, 1, 62, "NO", WipeMainPtn),
    KLF(0x38, 34, 2, 760, 16, 6, 1, 3, "SIZE", WipeMainPtn),
    KLF(0x39, 35, 2, 776, 16, 6, 1, 3, "SIZE", WipeMainPtn),
    KLF(0x3A, 36, 2, 792, 16, 6, 1, 3, "VOLA", WipeMainPtn),
    KLF(0x3B, 37, 2, 808, 16, 6, 1, 8, "START", WipeMainPtn),
    KLF(0x3C, 38, 2, 824, 16, 6, 1, 61, "NO", WipeMainPtn),
    KLF(0x3D, 39, 2, 840, 16, 6, 1, 8, "PHASE", WipeMainPtn),
};

// Decoder and count are paired as in the table above. Row 49 is single, so row 15 shares its flag
// offset 4. Elements have 7 bytes in the first four rows, then 8, and 9 in row 00, which ends at
// 161 + 36 = 197.
ZVK_CMD_TBL ZvkXcTbl_WIPE_SW[10] = {
    LF(0x04, 1, 2, 0, 14, 7, WipeMainSubStd),
    LF(0x19, 2, 2, 14, 14, 7, WipeMainSubStd),
    LF(0x1A, 3, 2, 28, 14, 7, WipeMainSubStd),
    LF(0x49, 4, 0, 42, 7, 7, WipeStd),
    LF(0x15, 4, 4, 49, 32, 7, WipeMainSubPtn),
    KLF(0x06, 5, 4, 81, 32, 6, 17, 74, "INV", WipeMainSubPtn),
    KLF(0x28, 6, 2, 113, 16, 6, 21, 78, "SHP", WipeMainPtn),
    KLF(0x29, 7, 2, 129, 16, 6, 21, 78, "SHP", WipeMainPtn),
    KLF(0x2A, 8, 2, 145, 16, 6, 21, 78, "SHP", WipeMainPtn),
    LF(0x00, 9, 4, 161, 36, 7, WipeMainSubPtn),
};

// The 32 children fill the one word of child flags to the last bit; a 33rd would need a second
// word and move every flag offset here by one. Large rows take several words: 256 elements need 8
// (237 to 245) and 384 need 12 (255 to 267). The wash rows go up by 42 words and 5536 bytes each.
// The image ends at 82948 + 216 = 83164, the size of an ME in ZvkXcTbl_TOP.
ZVK_CMD_TBL ZvkXcTbl_ME[32] = {
    N(0xE2, 1, 50, 0, 6720, ZvkXcTbl_CHR, 23),
    N(0x9A, 51, 6, 6720, 76, ZvkXcTbl_CLIP_TRANS, 7),
    N(0xAC, 57, 14, 6796, 1144, ZvkXcTbl_DME_WIPE_CH_AN, 14),
    N(0x9D, 71, 6, 7940, 400, ZvkXcTbl_DME_WIPE_CH_SW, 7),
    N(0x9C, 77, 34, 8340, 8000, ZvkXcTbl_DME_WIPE_SW, 7),
    N(0xE1, 111, 65, 16340, 8816, ZvkXcTbl_KEY_COMMAND, 23),
    N(0xE0, 176, 16, 25156, 2128, ZvkXcTbl_KEY_WCOMMAND, 23),
    N(0x9E, 192, 10, 27284, 291, ZvkXcTbl_KEY_TRANS, 7),
    N(0xE3, 202, 34, 27575, 5072, ZvkXcTbl_RESIZE, 23),
    LF(0x90, 236, 2, 32647, 18, 7, NextTrans),
    LF(0x91, 237, 256, 32665, 2304, 7, TransType),
    LF(0x92, 245, 8, 34969, 64, 7, TransMainSubKeyId),
    LF(0x93, 246, 0, 35033, 7, 7, TransStd),
    LF(0x94, 246, 128, 35040, 1024, 7, TransMainSubTransFunc),
    LF(0x95, 250, 2, 36064, 14, 7, TransMainSubStd),
    LF(0x96, 251, 128, 36078, 1024, 7, TransMainSubTransFunc),
    LX(0x97, 255, 0, 37102, 9, 4, zvkXCmd_decTransStd, zvkXCmd_encStd),
    KLF(0x98, 255, 384, 37111, 3840, 15, 18, 75, "RATE", TransRate),
    LX(0x99, 267, 128, 40951, 896, 4, zvkXCmd_decTransMainSubTransFunc, zvkXCmd_encStd),
    LF(0xA8, 271, 128, 41847, 1152, 7, TransMainSubTransFunc),
    KLF(0xAD, 275, 4, 42999, 36, 14, 1, 3, "PTNLMT", TransPtnLimitRatio),
    KLF(0xAF, 276, 12, 43035, 108, 14, 1, 3, nullptr, TransAnalog),
    N(0xB0, 277, 42, 43143, 5536, ZvkXcTbl_WASH, 23),
    N(0xB1, 319, 42, 48679, 5536, ZvkXcTbl_WASH, 23),
    N(0xB2, 361, 42, 54215, 5536, ZvkXcTbl_WASH, 23),
    N(0xB3, 403, 42, 59751, 5536, ZvkXcTbl_WASH, 23),
    N(0xB5, 445, 42, 65287, 5536, ZvkXcTbl_WASH, 23),
    N(0xB6, 487, 42, 70823, 5536, ZvkXcTbl_WASH, 23),
    N(0xB7, 529, 42, 76359, 5536, ZvkXcTbl_WASH, 23),
    N(0xAB, 571, 40, 81895, 856, ZvkXcTbl_WIPE_AN, 14),
    N(0x9B, 611, 10, 82751, 197, ZvkXcTbl_WIPE_SW, 7),
    LF(0x80, 621, 24, 82948, 216, 7, Xpt),
};

ZVK_CMD_TBL ZvkXcTbl_PREVIEW[1] = {
    L(0xA0, 1, 0, 0, 6, 7),
};

// zvkXCmd_decRawTallyMisc gets from row 01 to row 02 and back by these offsets, and refuses
// answers if their elements have less than 66 / 6 = 11 and 72 / 6 = 12 bytes. The 48 elements of
// row 00 are 6 MEs by 8 and need two flag words, so row 01 starts at word 3.
ZVK_CMD_TBL ZvkXcTbl_ME_RAW[3] = {
    LX(0x00, 1, 48, 0, 480, 4, zvkXCmd_decRawTally, zvkXCmd_encStd),
    LX(0x01, 3, 6, 480, 66, 4, zvkXCmd_decRawTallyMisc, zvkXCmd_encStd),
    LX(0x02, 4, 6, 546, 72, 4, zvkXCmd_decRawTallyMisc, zvkXCmd_encStd),
};

// Rows 88 and 89 run by bus, with 86 elements and three flag words each. Row 89 needs its 4300 /
// 86 = 50 bytes an element, the size zvkXCmd_decStallyOutInfo builds; with less it would refuse
// the answers.
ZVK_CMD_TBL ZvkXcTbl_STALLY_BANK[6] = {
    LX(0x88, 1, 86, 0, 516, 4, zvkXCmd_decStallyActInfo, zvkXCmd_encStd),
    LX(0x89, 4, 86, 516, 4300, 4, zvkXCmd_decStallyOutInfo, zvkXCmd_encStd),
    LS(0x94, 7, 0, 4816, 23, 4),
    LS(0x95, 7, 4, 4839, 28, 4),
    LS(0x96, 8, 2, 4867, 14, 4),
    N(0x93, 9, 5, 4881, 618, ZvkXcTbl_ME_RAW, 4),
};

// The request function reads the last four of these 9 bytes, offsets 5 to 8. The decoder stores
// nothing here.
ZVK_CMD_TBL ZvkXcTbl_CHARACTER[1] = {
    LF(0x07, 1, 0, 0, 9, 7, CharacterStd),
};

ZVK_CMD_TBL ZvkXcTbl_FC[2] = {
    L(0x16, 1, 0, 0, 26, 7),
    L(0x1E, 1, 16, 26, 112, 7),
};

// The 20 elements match the boards 0 to 19 that the decoders accept, with 9, 9 and 8 bytes each.
ZVK_CMD_TBL ZvkXcTbl_SELF_DIAG[3] = {
    LF(0x80, 1, 20, 0, 180, 7, SelfdiagRearBoardID),
    LF(0x82, 2, 20, 180, 180, 7, SelfdiagRearTemp),
    LF(0x85, 3, 20, 360, 160, 7, SelfdiagRearFunc),
};

// 65 elements are one more than two flag words hold, so row 07 takes three and row 22 starts at
// word 4. The three single rows at the end stay at offset 5, the end of the area, because they use
// no words of their own.
ZVK_CMD_TBL ZvkXcTbl_SETUP[6] = {
    L(0x06, 1, 0, 0, 8, 7),
    L(0x07, 1, 65, 8, 455, 7),
    LF(0x22, 4, 2, 463, 62, 7, _Me_Split_Mode),
    L(0x30, 5, 0, 525, 6, 7),
    L(0x40, 5, 0, 531, 6, 7),
    L(0x41, 5, 0, 537, 6, 7),
};

// The counts follow from the decoders' indexes: 12 is 6 MEs by 2, 36 is 6 by 6, 144 is 6 by 3 by 8
// and 180 is 6 by 30. Rows with two elements per ME pair with zvkXCmd_encSysTransStdMainSub, rows
// with one per ME with zvkXCmd_encSysTransStd; mixing them up would ask for the wrong elements.
// 144 elements need 5 flag words and 180 need 6, hence the steps from 9 to 14 and from 15 to 21.
ZVK_CMD_TBL ZvkXcTbl_TRANS_SETUP[11] = {
    LX(0x01, 1, 12, 0, 96, 7, zvkXCmd_decSysTransStd, zvkXCmd_encSysTransStdMainSub),
    LX(0x02, 2, 12, 96, 96, 7, zvkXCmd_decSysTransStd, zvkXCmd_encSysTransStdMainSub),
    LX(0x04, 3, 6, 192, 42, 7, zvkXCmd_decStd, zvkXCmd_encSysTransStd),
    LX(0x06, 4, 12, 234, 96, 7, zvkXCmd_decSysTransStd, zvkXCmd_encSysTransStdMainSub),
    LX(0x08, 5, 6, 330, 42, 7, zvkXCmd_decStd, zvkXCmd_encSysTransStd),
    LX(0x0A, 6, 6, 372, 42, 7, zvkXCmd_decPgmOutMode, zvkXCmd_encSysTransStd),
    LF(0x0B, 7, 36, 414, 288, 7, SysTransMeOutAssign),
    LF(0x0D, 9, 144, 702, 1296, 7, SysTransMeCfgKeySetup),
    KLF(0x0F, 14, 4, 1998, 36, 7, 0, 0xFFFF, "BKGD", DskBkgd),
    LF(0x0C, 15, 180, 2034, 1440, 5, SysTransBkgdBusAsgn),
    LX(0x2F, 21, 6, 3474, 42, 7, zvkXCmd_decSysTransSubKeyMode, zvkXCmd_encSysTransStd),
};

// 196 elements, the bound the decoder puts on the panel number, need 7 flag words, so the table
// takes 1 + 6 * 7 = 43. Row 10 has 8 bytes an element, the others 9.
ZVK_CMD_TBL ZvkXcTbl_VPROC_SETUP[6] = {
    LF(0x10, 1, 196, 0, 1568, 7, SetupVprocStd),
    LF(0x88, 8, 196, 1568, 1764, 7, SetupVprocStd),
    LF(0x89, 15, 196, 3332, 1764, 7, SetupVprocStd),
    LF(0x8A, 22, 196, 5096, 1764, 7, SetupVprocStd),
    LF(0x8B, 29, 196, 6860, 1764, 7, SetupVprocStd),
    LF(0x8C, 36, 196, 8624, 1764, 7, SetupVprocStd),
};

ZVK_CMD_TBL ZvkXcTbl_WIPE_SETUP[1] = {
    KL(0x88, 1, 6, 0, 48, 7, 0, 0xFFFF, "SOFT"),
};

// The 7872 elements of row B7 fill 246 flag words exactly, so row B8 starts at 247. Rows B5 and B9
// have 882 elements and 28 words each, with 23 and 8 bytes an element. Code 9E also stands in
// ZvkXcTbl_AUX under group 80, with another decoder. The image ends at 103752 + 48 = 103800.
ZVK_CMD_TBL ZvkXcTbl_SYSTEM[15] = {
    LF(0xB7, 1, 7872, 0, 55104, 7, XptHold),
    L(0xB8, 247, 164, 55104, 984, 7),
    LF(0xB0, 253, 300, 56088, 4200, 7, PrimInfo),
    LF(0xB3, 263, 48, 60288, 336, 7, SspSetupFixed),
    LF(0xB4, 265, 48, 60624, 336, 7, SspSetupAuxName),
    LF(0xB5, 267, 882, 60960, 20286, 7, Name),
    LF(0xB9, 295, 882, 81246, 7056, 7, Color),
    LF(0x9E, 323, 48, 88302, 336, 7, AuxMixEnable),
    N(0x19, 325, 1, 88638, 9, ZvkXcTbl_CHARACTER, 7),
    N(0x9A, 326, 2, 88647, 138, ZvkXcTbl_FC, 7),
    N(0x9B, 328, 4, 88785, 520, ZvkXcTbl_SELF_DIAG, 7),
    N(0x90, 332, 5, 89305, 543, ZvkXcTbl_SETUP, 7),
    N(0x92, 337, 22, 89848, 3516, ZvkXcTbl_TRANS_SETUP, 7),
    N(0xA0, 359, 43, 93364, 10388, ZvkXcTbl_VPROC_SETUP, 7),
    N(0xA4, 402, 2, 103752, 48, ZvkXcTbl_WIPE_SETUP, 7),
};


// The rows 00 to 05 share one table and lie one behind another: row 03 starts at image byte 15763
// + 3 * 83164 = 265255 and flag word 69 + 3 * 1258 = 3843. The flag words given here exceed what
// the sub-tables lay out, for example 18 for group 40 where ZvkXcTbl_CS ends at 9, so add up these
// numbers. The last row ends at byte 624052 and word 8457, which the unit sizes in the root row
// must cover.
static ZVK_CMD_TBL ZvkXcTbl_TOP[15] = {
    N(0x80, 1, 10, 0, 672, ZvkXcTbl_AUX, 7),
    N(0x40, 11, 18, 672, 6334, ZvkXcTbl_CS, 7),
    N(0x41, 29, 18, 7006, 6334, ZvkXcTbl_CS, 7),
    N(0xA0, 47, 14, 13340, 264, ZvkXcTbl_DMEL, 7),
    N(0xA2, 61, 6, 13604, 2147, ZvkXcTbl_EFILE, 7),
    N(0xA4, 67, 2, 15751, 12, ZvkXcTbl_GPI, 7),
    N(0x00, 69, 1258, 15763, 83164, ZvkXcTbl_ME, 7),
    N(0x01, 1327, 1258, 98927, 83164, ZvkXcTbl_ME, 7),
    N(0x02, 2585, 1258, 182091, 83164, ZvkXcTbl_ME, 7),
    N(0x03, 3843, 1258, 265255, 83164, ZvkXcTbl_ME, 7),
    N(0x04, 5101, 1258, 348419, 83164, ZvkXcTbl_ME, 7),
    N(0x05, 6359, 1258, 431583, 83164, ZvkXcTbl_ME, 7),
    N(0x82, 7617, 2, 514747, 6, ZvkXcTbl_PREVIEW, 7),
    N(0xA3, 7619, 28, 514753, 5499, ZvkXcTbl_STALLY_BANK, 4),
    N(0xA1, 7647, 810, 520252, 103800, ZvkXcTbl_SYSTEM, 7),
};
// clang-format on

ZVK_CMD_TBL ZvkXcTbl[1] = {
    {kRov3Pid, 0, kZvkXFlagUnitWords, 0, kZvkXBufUnitBytes, ZvkXcTbl_TOP, std::size(ZvkXcTbl_TOP), nullptr, nullptr,
     7, 0, 0xFFFF, nullptr, nullptr},
};
