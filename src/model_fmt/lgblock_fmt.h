// The logical blocks' records: the block row with its mode tree and
// status arrays, the per-block conversion record, and the block, line and
// ME ranges.
#pragma once
#include <cstdint>

#include "model_fmt/node_fmt.h"

constexpr int LG_BLOCK_MAX = 173;   // blocks 0..172
constexpr int LG_BLOCK_NONE = 173;  // no block
constexpr uint8_t LG_ME_NONE = 255;
constexpr uint8_t LG_LINE_NONE = 255;
constexpr int LG_LINE_MAX = 16;
constexpr int LG_ME_MAX = 6;  // ME 0 (P/P) .. 5

// Well-known blocks.
enum : int {
  LGBLK_TENKEY = 27,
  LGBLK_MENU = 34,
  LGBLK_KEYER1 = 117,
  LGBLK_TB = 121,
  LGBLK_UTIL1 = 122,
  LGBLK_UTIL2 = 123,
  LGBLK_AUX1_XPT = 142,
  LGBLK_AUX2_XPT = 143,
  LGBLK_KEY_FADER1 = 168,
  LGBLK_MF_TENKEY = 172,
};

// Kinds of the ME blocks.
enum LgMeKind : int { LGME_XPT, LGME_TRANS, LGME_FLEX, LGME_S_TRANS, LGME_K_TRANS, LGME_NOT };

typedef struct _LG_BLOCK_INFO {
  uint32_t block;                 // own number; 255 for blocks without a tree
  NODE_BODY* nodeList;            // working copy of the tree, null before lgBlock_init
  NODE_STATUS* nodeStatus;        // current status
  NODE_STATUS* nodeStatusBak;     // snapshot the tally pass reads
  uint8_t* blockStatus;           // status area in LgBlockStatus, null when none
  uint16_t count;                 // number of nodes
  const NODE_BODY* defList;       // the tree's defaults
  const NODE_STATUS* defStatus;
} LG_BLOCK_INFO;

typedef struct _LgBlockConvData {
  uint32_t block;       // the block; after the ME pass the main-set block of its ME
  uint8_t me;           // ME 0..5, 255 for non-ME blocks
  uint8_t assignedMe;   // the ME while a panel line carries it, else 255
  uint8_t effMe;        // effect ME id: ME, or ME + 6 for the sub half
  uint8_t mainSub;      // 0 main, 1 sub, 2 both (MP2)
  uint8_t dualMe;       // 1 when two lines carry the ME with the same half
  uint8_t effMeBoth;    // ME, ME + 6 (sub) or ME + 112 (both)
  uint8_t line;         // panel line 0..15; 16 before the ME pass, 255 none
  uint8_t halfKind;     // 1 main, 2 sub, 3 both
  uint8_t subFlag;      // 1 for a sub half
} LgBlockConvData;
