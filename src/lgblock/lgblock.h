// The logical block model: 173 blocks (0..172) standing for functional
// groups of controls, independent of the modules that carry them.  76 of
// them have a mode tree and a status area; the others keep the one-node
// common tree.  This module keeps the block table `LgBlock_Info`, the
// per-block conversion records, the per-line state set by the connection
// pass, and the ME-to-block conversions.
//
// The model is rebuilt by lgBlock_init on "Panel Main" at start and on
// "PMP Rx" when the module configuration changes; that rebuild runs with
// the module configuration lock held, and the panel threads take the same
// lock around their passes.  Every rebuild of the conversion table, the
// conversion records and the per-line state also holds the block model
// lock (PmpModel_Lock), the only lock "Panel Main V" takes.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/dbgfunc.h"
#include "lgblock/lgdev.h"
#include "model_fmt/lgblock_fmt.h"

extern LG_BLOCK_INFO LgBlock_Info[LG_BLOCK_MAX];
extern LgBlockConvData LgBlockConvDataTbl[LG_BLOCK_MAX];

// ---- names -------------------------------------------------------------------
extern const char* const lg_block_name[LG_BLOCK_MAX];
// The 76 tree blocks in control-pass order: 27, 34, 99..172.
constexpr int LG_TREE_BLOCK_COUNT = 76;
extern const uint8_t lgblock_num_pnux[LG_TREE_BLOCK_COUNT];
bool Lgblock_HasTree(int block);  // one of the 76
// Appends "%-12.12s," with the block's name (or "Unknown(%2x)") to `text`.
void PRINT_LgBlockName(char* text, size_t size, int block);

// ---- trees -------------------------------------------------------------------
// Registers the default tree of a tree block (one of the 76): its list,
// its default status and node count.  1 done, 0 refused (logged).  Takes
// effect at the next lgBlock_init.
int LgBlock_SetDefaultTree(int block, const NODE_BODY* list, const NODE_STATUS* status, uint16_t count);
// The common one-node tree of blocks without one.
extern const NODE_BODY lgblock_common_node_list[1];
extern const NODE_STATUS lgblock_common_node_status[1];
int lgblock_common_node_control(NODE_BODY* node, NODE_STATUS* status);
void lgblock_common_node_action(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t* key, int arg);
void lgblock_common_node_tally(NODE_BODY* node, uint8_t* blockStatus, int arg);
// The node count of the list that `list` is (a working or default list),
// 0 when it is none of them.
int lgBlock_listCount(const NODE_BODY* list);

// Standard control function: commits the node's selected child as its
// active child in the block's current status.  0 for a null node, a
// block above 172 or a node without a number.
int nodeControl_Std(NODE_BODY* node, NODE_STATUS* status);

// ---- block table -------------------------------------------------------------
void LgBlock_Initialize();
void lgBlock_init();
void lgBlock_memfree();
NODE_BODY* lgBlock_getNodeList(int block);
NODE_STATUS* lgBlock_getNodeStatus(int block);     // null out of range
NODE_STATUS* lgBlock_getNodeStatusBak(int block);  // null out of range
uint8_t* lgBlock_getBlockStatus(int block);        // null out of range or without area
int lgBlock_getNodeCount(int block);               // node count of its tree; 0 out of range
void lgBlock_backupNodeStatus();
// Selections that "Panel Main"'s pass has made (its queue messages, the
// rebuild steps it runs) and its control pass has not yet committed:
// pending from the pass's first hold of the configuration lock to the
// hold of its last tree's control (see Pnl_Pass).  Both calls with the
// configuration lock held, which guards the mark and the asked backup.
void LgBlock_SetSelectionsPending(bool pending);
// The backup of the node status ("Panel Status", the start of a cycle)
// at a moment with no selection pending: at once, or, amid a pass, taken
// by that pass when it clears the mark.
void LgBlock_BackupNodeStatusCommitted();
void Lgblock_SetDetectedBlock(int block, bool flag);
bool Lgblock_IsDetectedBlock(int block);
void Lgblock_ClearDetectedBlocks();

LgBlockConvData* Lgblock_GetLgblockConvData(int block);
// A copy of one conversion entry taken under the table's entry lock, for a
// reader that holds neither the configuration lock nor the block model
// lock ("Cmd Handler", "File IF", ...); never waits on the model lock.  Out
// of range: an entry with no block, ME or line (reported).
LgBlockConvData LgBlock_ConvEntry(int block);
void LgBlockConvDataInitSet(int block, uint8_t hasTree);
void LgBlockConvDataReSet();

// ---- per-line state ------------------------------------------------------------
int Lgblock_GetMeXptAct(int line);
int Lgblock_GetMeTransAct(int line);
int Lgblock_GetMeXptSetLine(int line);
int Lgblock_GetMeLineDefault(int line);
void Lgblock_SetMeLineDefault(int line, uint8_t value);
int Lgblock_GetDualMeShiftFlag(int line);
bool Lgblock_IsPnuXTenkeyExist();
uint8_t MeAssignLineGet(int me);  // 0 for an ME above 5
uint8_t MeAssignExtpGet(int me);  // 0 for an ME above 5
int XptLineBtnCountGet();
uint8_t KeyBusUtil_MeXptCountGet(int me);  // me 0..6; 0 outside

// The raw per-line tables, written by the connection pass.
struct LgBlockLineState {
  uint8_t meLineDefault[LG_LINE_MAX];
  uint8_t meXptAct[LG_LINE_MAX];
  uint8_t meTransAct[LG_LINE_MAX];
  uint8_t meXptSetLine[LG_LINE_MAX];
  uint8_t dualMeShiftFlag[LG_LINE_MAX];
  uint8_t xptLineBtnCount[LG_LINE_MAX];
  uint8_t keyBusUtilMeXptCount[LG_ME_MAX + 1];
  uint8_t meAssignTblLine[LG_ME_MAX];
  uint8_t meAssignTblExtp[LG_ME_MAX];
  // Read off the configuration lock too (a shot box recall on "Timeline"
  // maps its ten-key regions by it): one store per connection pass, never
  // cleared on the way.
  std::atomic<bool> tenkeyExist;
};
LgBlockLineState& LgBlock_LineState();

// ---- block kinds and ME conversions (pure) ---------------------------------------
bool Lgblock_IsMeBlock(int block);
bool Lgblock_IsMeXptBlock(int block);
bool Lgblock_IsSimpleTransBlock(int block);
// Kind, ME and set of an ME block (LGME_NOT for other blocks).
LgMeKind Lgblock_MeKindOf(int block, int* me, bool* ext);
int Lgblock_ConvMeToLgBlockNum_Xpt(int n);
int Lgblock_ConvMeToLgBlockNum_Xpt_Mp2MainOnly(int me);
int Lgblock_ConvMeToLgBlockNum_Xpt_Mp2Same(int id);
int Lgblock_ConvMeToLgBlockNum_Flex(int n);
int Lgblock_ConvMeToLgBlockNum_Flex_Mp2MainOnly(int me);
int Lgblock_ConvMeToLgBlockNum_Trans(int n);
int Lgblock_ConvMeToLgBlockNum_Trans_Mp2MainOnly(int me);
int Lgblock_ConvMeToLgBlockNum_SimpleTrans(int n);
int Lgblock_ConvMeToLgBlockNum_SimpleTrans_Mp2MainOnly(int me);
int Lgblock_ConvMeToLgBlockNum_KeyTrans_Mp2MainOnly(int me);
int LgblockPnuXTrans_GetLgBlockNum(int n);  // -1 and a report outside 0..11
int Lgblock_ConvKeyFaderToModuleNo(int block);
int Lgblock_ConvKeyControlToModuleNo(int block);

// ---- debugger ------------------------------------------------------------------
void LgBlockDebugCommandInstall();
void lgblock_show_info(DbgPrintf_t pf);

// Back to the start state (tests only): frees the model, forgets the
// registered trees, clears the per-line state and the conversion records.
void LgBlock_ResetForTest();
