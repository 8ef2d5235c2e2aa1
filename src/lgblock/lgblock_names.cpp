// Block names (logs and the input event log) and the debug names of the
// tree blocks.
#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"

// Gives block numbers their readable names and says which blocks have a node tree. There are two
// sets of names: this table, indexed directly by block number and used by PRINT_LgBlockName to
// build log text, and the one in lgblock_debugName, which knows only the tree blocks. The sets
// differ, so the same text can mean different blocks: "ME1_XPT" is block 5 here but block 102
// there. Inserting or removing an entry renumbers all names after it.
const char* const lg_block_name[LG_BLOCK_MAX] = {
    "PP_XPT", "PP_TRANS", "PP_S_TRANS", "PP_K_TRANS", "PP_FLEX",                              // 0
    "ME1_XPT", "ME1_TRANS", "ME1_S_TRANS", "ME1_K_TRANS", "ME1_FLEX",                         // 5
    "ME2_XPT", "ME2_TRANS", "ME2_S_TRANS", "ME2_K_TRANS", "ME2_FLEX",                         // 10
    "ME3_XPT", "ME3_TRANS", "ME3_S_TRANS", "ME3_K_TRANS", "ME3_FLEX",                         // 15
    "AUX_XPT1", "AUX_XPT2", "KEYER1", "KEYER2", "KEYER3", "KEYER4", "KF", "Tenkey", "JS", "TB",  // 20
    "UTIL1", "UTIL2", "DSK", "FTB", "MENU", "MEMORY",                                          // 30
    "DSK_FADER1", "DSK_FADER2", "DSK_FADER3", "DSK_FADER4",                                   // 36
    "SPNL_PP_XPT", "SPNL_ME1_XPT", "SPNL_ME2_XPT", "SPNL_ME3_XPT", "SPNL_AUX_XPT",            // 40
    "MFS_PP_XPT", "MFS_ME1_XPT", "MFS_PP_TRANS", "MFS_ME1_TRANS", "MFS_AUX", "MFS_UTIL",       // 45
    "MFS_MENU", "MFS_JS",                                                                      // 51
    "EXTP_PP_XPT", "EXTP_PP_TRANS", "EXTP_PP_S_TRANS", "EXTP_PP_K_TRANS", "EXTP_PP_FLEX",     // 53
    "EXTP_ME1_XPT", "EXTP_ME1_TRANS", "EXTP_ME1_S_TRANS", "EXTP_ME1_K_TRANS", "EXTP_ME1_FLEX", // 58
    "EXTP_ME2_XPT", "EXTP_ME2_TRANS", "EXTP_ME2_S_TRANS", "EXTP_ME2_K_TRANS", "EXTP_ME2_FLEX", // 63
    "EXTP_ME3_XPT", "EXTP_ME3_TRANS", "EXTP_ME3_S_TRANS", "EXTP_ME3_K_TRANS", "EXTP_ME3_FLEX", // 68
    "JD",                                                                                      // 73
    "ME4_XPT", "ME4_TRANS", "ME4_S_TRANS", "ME4_K_TRANS", "ME4_FLEX", "SPNL_ME4_XPT",          // 74
    "EXTP_ME4_XPT", "EXTP_ME4_TRANS", "EXTP_ME4_S_TRANS", "EXTP_ME4_K_TRANS", "EXTP_ME4_FLEX", // 80
    "PP_6KA_TRANS", "ME1_6KA_TRANS", "ME2_6KA_TRANS",                                          // 85
    "ME5_XPT", "ME5_TRANS", "ME5_S_TRANS", "ME5_K_TRANS", "ME5_FLEX", "SPNL_ME5_XPT",          // 88
    "EXTP_ME5_XPT", "EXTP_ME5_TRANS", "EXTP_ME5_S_TRANS", "EXTP_ME5_K_TRANS", "EXTP_ME5_FLEX", // 94
    "<PP  > Xpt", "<PP  > Trans", "<PP  > Flex",                                               // 99
    "<ME1 > Xpt", "<ME1 > Trans", "<ME1 > Flex",                                               // 102
    "<ME2 > Xpt", "<ME2 > Trans", "<ME2 > Flex",                                               // 105
    "<ME3 > Xpt", "<ME3 > Trans", "<ME3 > Flex",                                               // 108
    "<ME4 > Xpt", "<ME4 > Trans", "<ME4 > Flex",                                               // 111
    "<ME5 > Xpt", "<ME5 > Trans", "<ME5 > Flex",                                               // 114
    "Keyer1", "Keyer2", "Keyer3", "Keyer4", "TB", "Util1", "Util2",                            // 117
    "<PP  > Ext Xpt", "<PP  > Ext Trans", "<PP  > Ext Flex",                                   // 124
    "<ME1 > Ext Xpt", "<ME1 > Ext Trans", "<ME1 > Ext Flex",                                   // 127
    "<ME2 > Ext Xpt", "<ME2 > Ext Trans", "<ME2 > Ext Flex",                                   // 130
    "<ME3 > Ext Xpt", "<ME3 > Ext Trans", "<ME3 > Ext Flex",                                   // 133
    "<ME4 > Ext Xpt", "<ME4 > Ext Trans", "<ME4 > Ext Flex",                                   // 136
    "<ME5 > Ext Xpt", "<ME5 > Ext Trans", "<ME5 > Ext Flex",                                   // 139
    "<Aux1> Xpt", "<Aux2> Xpt",                                                                // 142
    "<PP  > sTrans", "<ME1 > sTrans", "<ME2 > sTrans", "<ME3 > sTrans", "<ME4 > sTrans",       // 144
    "<ME5 > sTrans", "<PP  > Ext sTrans", "<ME1 > Ext sTrans", "<ME2 > Ext sTrans",           // 149
    "<ME3 > Ext sTrans", "<ME4 > Ext sTrans", "<ME5 > Ext sTrans",                            // 153
    "<PP  > kTrans", "<ME1 > kTrans", "<ME2 > kTrans", "<ME3 > kTrans", "<ME4 > kTrans",       // 156
    "<ME5 > kTrans", "<PP  > Ext kTrans", "<ME1 > Ext kTrans", "<ME2 > Ext kTrans",           // 161
    "<ME3 > Ext kTrans", "<ME4 > Ext kTrans", "<ME5 > Ext kTrans",                            // 165
    "Key Fader1", "Key Fader2", "Key Fader3", "Key Fader4", "MF_Tenkey",                       // 168
};

// Lists 27, 34 and then 99 to 172 without a gap, 76 blocks in all. The debug display walks it in
// this order. Lgblock_HasTree expresses the same set as a condition and lgblock_debugName as a
// lookup, so a new tree block has to be added to all three.
const uint8_t lgblock_num_pnux[LG_TREE_BLOCK_COUNT] = {
    27,  34,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134,
    135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153,
    154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172,
};

// Both ends of the range are included, which makes 74 blocks, the same number that the debug name
// table asserts.
bool Lgblock_HasTree(int block) { return block == LGBLK_TENKEY || block == LGBLK_MENU || (block >= 99 && block <= 172); }

// Appends to the text instead of replacing it, so the buffer must already hold a terminated
// string, empty for the first name. Repeated calls build up a list of names in one buffer.
void PRINT_LgBlockName(char* text, size_t size, int block) {
  if (!text || size == 0) return;
  size_t len = strnlen(text, size);
  // Returns when no character fits before the terminator. A buffer with no terminator within size
  // also ends here, since strnlen then returns size, and so does a buffer of size 1.
  if (len >= size - 1) return;
  // Large enough for both forms: a name is padded or cut to 12 characters plus a comma, 14 bytes
  // with the terminator, and the unknown form takes 12. Block 55 therefore shows as
  // "EXTP_PP_S_TR,".
  char piece[16];
  // The table is read only inside this range. Other numbers are masked to one byte to keep the
  // text at two hex digits, so -1 prints as "Unknown(ff)" and 300, which is 0x12C, as
  // "Unknown(2c)". That form has no comma behind it.
  if (block >= 0 && block < LG_BLOCK_MAX)
    snprintf(piece, sizeof piece, "%-12.12s,", lg_block_name[block]);
  else
    snprintf(piece, sizeof piece, "Unknown(%2x)", unsigned(block) & 0xFFu);
  // Cuts the piece to the room that is left and still terminates the text, so a nearly full buffer
  // ends in a partial name.
  snprintf(text + len, size - len, "%s", piece);
}

// Debug names of the tree blocks ("None" for the others).
const char* lgblock_debugName(int block) {
  static const char* const k99[] = {
      "PP_XPT",          "PP_TRANS",         "PP_FLEX",          "ME1_XPT",          "ME1_TRANS",
      "ME1_FLEX",        "ME2_XPT",          "ME2_TRANS",        "ME2_FLEX",         "ME3_XPT",
      "ME3_TRANS",       "ME3_FLEX",         "ME4_XPT",          "ME4_TRANS",        "ME4_FLEX",
      "ME5_XPT",         "ME5_TRANS",        "ME5_FLEX",         "KEYER1",           "KEYER2",
      "KEYER3",          "KEYER4",           "TB",               "UTIL1",            "UTIL2",
      "EXTP_PP_XPT",     "EXTP_PP_TRANS",    "EXTP_PP_FLEX",     "EXTP_ME1_XPT",     "EXTP_ME1_TRANS",
      "EXTP_ME1_FLEX",   "EXTP_ME2_XPT",     "EXTP_ME2_TRANS",   "EXTP_ME2_FLEX",    "EXTP_ME3_XPT",
      "EXTP_ME3_TRANS",  "EXTP_ME3_FLEX",    "EXTP_ME4_XPT",     "EXTP_ME4_TRANS",   "EXTP_ME4_FLEX",
      "EXTP_ME5_XPT",    "EXTP_ME5_TRANS",   "EXTP_ME5_FLEX",    "AUX_XPT1",         "AUX_XPT2",
      "PP_S_TRANS",      "ME1_S_TRANS",      "ME2_S_TRANS",      "ME3_S_TRANS",      "ME4_S_TRANS",
      "ME5_S_TRANS",     "EXTP_PP_S_TRANS",  "EXTP_ME1_S_TRANS", "EXTP_ME2_S_TRANS", "EXTP_ME3_S_TRANS",
      "EXTP_ME4_S_TRANS", "EXTP_ME5_S_TRANS", "PP_K_TRANS",      "ME1_K_TRANS",      "ME2_K_TRANS",
      "ME3_K_TRANS",     "ME4_K_TRANS",      "ME5_K_TRANS",      "EXTP_PP_K_TRANS",  "EXTP_ME1_K_TRANS",
      "EXTP_ME2_K_TRANS", "EXTP_ME3_K_TRANS", "EXTP_ME4_K_TRANS", "EXTP_ME5_K_TRANS", "KEY_FADER1",
      "KEY_FADER2",      "KEY_FADER3",       "KEY_FADER4",       "MF_TENKEY",
  };
  // Guards the count only: it ties the table to the range 99 to 172 tested below, so a missing
  // name cannot cause a read past the end. Two swapped names would still compile.
  static_assert(sizeof k99 / sizeof k99[0] == 74);
  if (block == LGBLK_TENKEY) return "TENKEY";
  if (block == LGBLK_MENU) return "MENU";
  if (block >= 99 && block <= 172) return k99[block - 99];
  return "None";
}
