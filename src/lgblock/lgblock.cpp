// The block table, its rebuild, the conversion records, the per-line
// state and the ME-to-block conversions.
#include "lgblock/lgblock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/pi_mutex.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/lgblock_over.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "pmp_if/ky_config.h"

// Holds one row per block with its node tree, tree status and status bytes, plus a conversion
// record that ties the block to its ME and line. Static initialisation fills both tables with
// defaults, and LgBlock_SetDefaultTree registers a block's tree. lgBlock_init, under the model
// guard, frees the working copies and builds new ones from the registered trees, which also puts
// the conversion records back to defaults. LgBlockConvDataReSet then has to run to give ME blocks
// their line and main or sub half again. The getters hand out pointers into these tables, and the
// numbering functions translate between block numbers, ME numbers and status offsets.
LG_BLOCK_INFO LgBlock_Info[LG_BLOCK_MAX];
LgBlockConvData LgBlockConvDataTbl[LG_BLOCK_MAX];
uint8_t LgBlockStatus[LG_BLOCK_STATUS_SIZE];

namespace {
// Guards each entry of LgBlockConvDataTbl against a torn read: every
// writer (all of them under the block model lock) builds the entry aside
// and stores it whole under this lock; a reader that holds neither the
// configuration lock nor the block model lock copies an entry out under
// it (LgBlock_ConvEntry).  Innermost, held for one entry's copy only.
PiMutex g_conv_mu;

// The index is not checked here, so callers must have bounded it to 0..LG_BLOCK_MAX-1 already.
void conv_store(int block, const LgBlockConvData& d) {
  std::lock_guard<PiMutex> lk(g_conv_mu);
  LgBlockConvDataTbl[block] = d;
}

const uint16_t common_branch[3] = {NODE_BRANCH_END, NODE_BRANCH_END, NODE_BRANCH_END};

LgBlockLineState g_line;
// Set by a configuration rebuild on the module link, read by the status
// decoders on other threads.
std::atomic<bool> g_detected[LG_BLOCK_MAX];
bool g_store_owned[LG_BLOCK_MAX];  // the current status lives in the setup store

// Registered default trees; a block without one keeps the common tree.
struct TreeDef {
  // These are the registrant's own arrays, not copies. Every rebuild reads them again, so they
  // must stay alive and unchanged for as long as the tree is registered.
  const NODE_BODY* list;
  const NODE_STATUS* status;
  uint16_t count;
};
TreeDef g_tree[LG_BLOCK_MAX];

// Sets list, status and count together, because the count is the length used for copying both
// arrays. It must not run on a row that still has working copies, or the count would no longer
// match their size.
void apply_tree(int b) {
  LG_BLOCK_INFO& row = LgBlock_Info[b];
  const TreeDef& t = g_tree[b];
  row.defList = t.list ? t.list : lgblock_common_node_list;
  row.defStatus = t.list ? t.status : lgblock_common_node_status;
  row.count = t.list ? t.count : 1;
}

// ---- ME block kinds -------------------------------------------------------------
// Main set 99..116 and Ext set 124..141 hold Xpt, Trans, Flex per ME.
constexpr int kMainFirst = 99, kExtFirst = 124, kSTransFirst = 144, kKTransFirst = 156;

// Gives the ME 0..5 for main and Ext blocks alike, or -1 for a block that belongs to no ME.
int block_me(int block) {
  int me = -1;
  bool ext = false;
  return Lgblock_MeKindOf(block, &me, &ext) == LGME_NOT ? -1 : me;
}

// ---- the block table ----------------------------------------------------------------
void table_init() {
  for (int b = 0; b < LG_BLOCK_MAX; ++b) {
    LG_BLOCK_INFO& row = LgBlock_Info[b];
    row = LG_BLOCK_INFO{};
    // 255 marks a row whose block number has no tree. The row still gets the common tree below, so
    // its default pointers are never null.
    row.block = Lgblock_HasTree(b) ? uint32_t(b) : 255u;
    long off = lgarea_offset(b);
    // A block without a status area keeps a null pointer here. The pointer is not touched by a
    // rebuild, which zeroes the bytes behind it instead.
    row.blockStatus = off >= 0 ? LgBlockStatus + off : nullptr;
    apply_tree(b);
  }
  for (int b = 0; b < LG_BLOCK_MAX; ++b) {
    LgBlockConvDataInitSet(uint8_t(b), 1);
    // LgBlockConvDataInitSet leaves subFlag as it was, so it is cleared in a second store.
    LgBlockConvData d = LgBlockConvDataTbl[b];
    d.subFlag = 0;
    conv_store(b, d);
  }
}

// The constructor fills the tables during static initialisation. Objects of one file are
// constructed in order of definition, so this one must stay below g_conv_mu and the tables it
// uses.
struct TableInit {
  TableInit() { table_init(); }
} g_table_init;

LgOverCounter& over_line_counter(int which) {
  static LgOverCounter c[8];
  return c[which];
}

// Per-line table read: -1 and a report for a line above 15.
int line_get(const uint8_t* table, int line, int which, const char* func) {
  if (line < 0 || line >= LG_LINE_MAX) {
    LgOver_Report(over_line_counter(which), "%s : line_no=%d Over", func, line);
    return -1;
  }
  return table[line];
}

// Shared range check of the getters. On failure it reports the caller's name and the name of the
// bad argument, and the caller then returns its own fallback.
bool block_ok(int block, LgOverCounter& c, const char* func, const char* word) {
  if (block >= 0 && block < LG_BLOCK_MAX) return true;
  LgOver_Report(c, "%s : %s=%d Over", func, word, block);
  return false;
}

template <typename T>
T* copy_array(const T* src, size_t n) {
  // Null comes back for a missing or empty source as well as for a failed allocation. The copy is
  // made with memcpy and belongs to the caller, who releases it with free, so T must be a plain
  // data type.
  if (!src || n == 0) return nullptr;
  T* p = static_cast<T*>(malloc(n * sizeof(T)));
  if (p) memcpy(p, src, n * sizeof(T));
  return p;
}

// Copies in place, field by field through the nodeSts accessors, so pointers already handed out to
// dst stay valid. Both arrays must have at least n entries.
void status_copy(NODE_STATUS* dst, const NODE_STATUS* src, int n) {
  for (int i = 0; i < n; ++i) {
    nodeSts_set(&dst[i].onPath, nodeSts_get(&src[i].onPath));
    nodeSts_set(&dst[i].active, nodeSts_get(&src[i].active));
    nodeSts_set(&dst[i].select, nodeSts_get(&src[i].select));
  }
}

// The current and backup status of a block, from the initial-status store
// when it keeps the block, else fresh copies of the defaults.
void build_status(int b, LG_BLOCK_INFO& row) {
  LgNeighbours& n = LgBlock_Neighbours();
  NODE_STATUS* kept = nullptr;
  // Both hooks are needed: the check must answer 1 and the store must return an array. Otherwise
  // the block falls through to heap copies.
  if (LgN_int(n.inists_lgblock_chk, b, 0) == 1 && n.inists_node_selct_sram) kept = n.inists_node_selct_sram(b, &row);
  if (kept) {
    // A stored status may not fit the present tree, so it is checked against the new node list
    // and, if it fails, overwritten with the defaults inside the store itself. This must come
    // before the backup is taken, or the backup would keep the bad values.
    if (!node_isStatusSound(row.nodeList, kept, row.count)) {
      flog2("lg", WARN_PFX "node status of %s reset\n", lg_block_name[b]);
      status_copy(kept, row.defStatus, row.count);
    }
    // Tells lgBlock_memfree not to free this array, since it was not allocated here. The backup is
    // a heap copy in either case.
    g_store_owned[b] = true;
    row.nodeStatus = kept;
    row.nodeStatusBak = copy_array(kept, row.count);
    LgN_call(n.inists_node_optimum, b);
    return;
  }
  row.nodeStatus = copy_array(row.defStatus, row.count);
  row.nodeStatusBak = copy_array(row.defStatus, row.count);
}

void build_tree(int b) {
  LG_BLOCK_INFO& row = LgBlock_Info[b];
  // Runs before the early returns, so the conversion record is back to its defaults even when no
  // tree can be built.
  LgBlockConvDataInitSet(b, uint8_t(row.count & 0xFF));
  if (row.count == 0 || !row.defList || !row.defStatus) return;
  row.nodeList = copy_array(row.defList, row.count);
  if (!row.nodeList) {
    LgErr_Report("%s : node list alloc err(block=%d)", "lgBlock_init", b);
    return;
  }
  // The default list is shared and constant, so the block number is written into the working copy.
  // nodeControl_Std relies on it to find the row a node belongs to.
  for (int i = 0; i < row.count; ++i) row.nodeList[i].block = b;
  build_status(b, row);
  if (!row.nodeStatus || !row.nodeStatusBak) LgErr_Report("%s : node status alloc err(block=%d)", "lgBlock_init", b);
}
}  // namespace

// ---- common tree ---------------------------------------------------------------------
const NODE_BODY lgblock_common_node_list[1] = {
    {0, "COMMON", common_branch, lgblock_common_node_control, NODE_FN_COMMON, NODE_FN_COMMON},
};
const NODE_STATUS lgblock_common_node_status[1] = {{0, NODE_CHILD_NONE, NODE_CHILD_NONE}};

namespace {
// The common functions warn; a tree block waiting for its tree would
// otherwise write a line per field, so each warns 10 times a run.
LgOverCounter g_common_warned[3];
// fetch_add returns the count before the increment, so calls 0 to 9 write a line and later ones
// only count.
void common_warn(int which, const char* func) {
  if (g_common_warned[which].count.fetch_add(1, std::memory_order_relaxed) < 10)
    flog2("lg", WARN_PFX "%s invalid node\n", func);
}
}  // namespace

int lgblock_common_node_control(NODE_BODY*, NODE_STATUS*) {
  common_warn(0, "lgblock_common_node_control");
  return 0;
}
void lgblock_common_node_action(NODE_BODY*, LG_EV_MESSAGE*, LgEvConvKey_t*, int) {
  common_warn(1, "lgblock_common_node_action");
}
void lgblock_common_node_tally(NODE_BODY*, uint8_t*, int) { common_warn(2, "lgblock_common_node_tally"); }

// Returns 1 when the tree is registered and 0 when it is refused, in which case the earlier
// registration stays. The count must be at least 1 and below NODE_CHILD_MARKS.
int LgBlock_SetDefaultTree(int block, const NODE_BODY* list, const NODE_STATUS* status, uint16_t count) {
  if (!Lgblock_HasTree(block) || !list || !status || count == 0 || count >= NODE_CHILD_MARKS) {
    LgErr_Report("%s : tree refused (block=%d count=%d)", "LgBlock_SetDefaultTree", block, count);
    return 0;
  }
  g_tree[block] = TreeDef{list, status, count};
  // A built block keeps its working tree until the next rebuild.
  if (!LgBlock_Info[block].nodeList) apply_tree(block);
  return 1;
}

// Finds the length by comparing pointers, for working and default lists alike; an unknown list
// gives 0. The common list is answered first because many rows can share it.
int lgBlock_listCount(const NODE_BODY* list) {
  if (!list) return 0;
  if (list == lgblock_common_node_list) return 1;
  for (const LG_BLOCK_INFO& row : LgBlock_Info)
    if (row.nodeList == list || row.defList == list) return row.count;
  return 0;
}

// Handles a node with a single child: the child named by branch[0] becomes active exactly when it
// is selected. Returns 1 when that was done, and 0 when the node has no child, no built status or
// a child number outside the tree.
int nodeControl_Std(NODE_BODY* node, NODE_STATUS*) {
  if (!node || node->block < 0 || node->block >= LG_BLOCK_MAX || !node->branch) return 0;
  int num = node->branch[0];
  if (num == NODE_BRANCH_END) return 0;
  const LG_BLOCK_INFO& row = LgBlock_Info[node->block];
  if (!row.nodeStatus) {
    flog(" >>>>> NG >>>>> NULL access Num=%d Node=%s [%s(%d)]\n", node->block, node->name ? node->name : "",
         "nodeControl_Std", 74);
    return 0;
  }
  if (num >= row.count) return 0;
  nodeSts_set(&row.nodeStatus[num].active, nodeSts_get(&row.nodeStatus[num].select));
  return 1;
}

// ---- rebuild ----------------------------------------------------------------------------
void LgBlock_Initialize() { LgBlockDebugCommandInstall(); }

// Pointers obtained from the node getters are dead after this call. Calling it twice is harmless,
// because the pointers are nulled and free accepts null.
void lgBlock_memfree() {
  Lgblock_FreeAllPhs2LgDevConv();
  for (int b = 0; b < LG_BLOCK_MAX; ++b) {
    LG_BLOCK_INFO& row = LgBlock_Info[b];
    free(row.nodeList);
    // An array living in the setup store is only let go of. The flag is cleared further down, so
    // the next build decides ownership afresh.
    if (!g_store_owned[b]) free(row.nodeStatus);
    free(row.nodeStatusBak);
    row.nodeList = nullptr;
    row.nodeStatus = nullptr;
    row.nodeStatusBak = nullptr;
    g_store_owned[b] = false;
  }
}

// The order matters: the old copies are freed while the rows still describe them, then the new
// defaults and counts are applied, then the device connections are made, and the trees are built
// last. The status bytes restart from zero.
void lgBlock_init() {
  PmpModelGuard model;
  lgBlock_memfree();
  memset(LgBlockStatus, 0, sizeof LgBlockStatus);
  // Trees registered since the last rebuild take effect now.
  for (int b = 0; b < LG_BLOCK_MAX; ++b) apply_tree(b);
  lgBlock_connectPhsDev();
  Lgblock_ClearDetectedBlocks();
  lgBlock_Lg2Phs();
  for (int b = 0; b < LG_BLOCK_MAX; ++b) build_tree(b);
}

// An out-of-range block gives null without a report, unlike the status getters below. Null also
// means that the tree has not been built.
NODE_BODY* lgBlock_getNodeList(int block) {
  return (block >= 0 && block < LG_BLOCK_MAX) ? LgBlock_Info[block].nodeList : nullptr;
}

NODE_STATUS* lgBlock_getNodeStatus(int block) {
  static LgOverCounter c;
  return block_ok(block, c, "lgBlock_getNodeStatus", "lgblock_num") ? LgBlock_Info[block].nodeStatus : nullptr;
}

NODE_STATUS* lgBlock_getNodeStatusBak(int block) {
  static LgOverCounter c;
  return block_ok(block, c, "lgBlock_getNodeStatusBak", "lgblock_num") ? LgBlock_Info[block].nodeStatusBak : nullptr;
}

// Null for a bad block number and also for a valid block that has no status area, so callers must
// test the result.
uint8_t* lgBlock_getBlockStatus(int block) {
  static LgOverCounter c;
  return block_ok(block, c, "lgBlock_getBlockStatus", "lgblock_num") ? LgBlock_Info[block].blockStatus : nullptr;
}

int lgBlock_getNodeCount(int block) { return (block >= 0 && block < LG_BLOCK_MAX) ? LgBlock_Info[block].count : 0; }

namespace {
// Both the configuration lock's.
bool g_selections_pending = false;
bool g_backup_asked = false;
}  // namespace
// Ending the pending state runs a backup that was asked for meanwhile. Several requests collapse
// into one, which copies the status as it stands at that moment.
void LgBlock_SetSelectionsPending(bool pending) {
  g_selections_pending = pending;
  if (pending || !g_backup_asked) return;
  g_backup_asked = false;
  lgBlock_backupNodeStatus();
}
// While selections are pending the backup is only noted, so the half-finished status does not
// overwrite the last backup.
void LgBlock_BackupNodeStatusCommitted() {
  if (g_selections_pending)
    g_backup_asked = true;
  else
    lgBlock_backupNodeStatus();
}

void lgBlock_backupNodeStatus() {
  // Rows without both arrays are skipped, so this may run before the first build or after an
  // allocation failure.
  for (auto& row : LgBlock_Info)
    if (row.nodeStatus && row.nodeStatusBak) status_copy(row.nodeStatusBak, row.nodeStatus, row.count);
}

void Lgblock_SetDetectedBlock(int block, bool flag) {
  static LgOverCounter c;
  if (block_ok(block, c, "Lgblock_SetDetectedBlock", "lgblock_no")) g_detected[block].store(flag, std::memory_order_relaxed);
}

// An out-of-range block is reported and counts as not detected. Relaxed order is enough for the
// flag itself, but it does not make other data written before it visible.
bool Lgblock_IsDetectedBlock(int block) {
  static LgOverCounter c;
  return block_ok(block, c, "Lgblock_IsDetectedBlock", "lgblock_no") && g_detected[block].load(std::memory_order_relaxed);
}

void Lgblock_ClearDetectedBlocks() {
  for (auto& d : g_detected) d.store(false, std::memory_order_relaxed);
}

// ---- conversion records ---------------------------------------------------------------
LgBlockConvData* Lgblock_GetLgblockConvData(int block) {
  static LgOverCounter c;
  if (!block_ok(block, c, "Lgblock_GetLgblockConvData", "lgblock_num")) return &LgBlockConvDataTbl[0];
  return &LgBlockConvDataTbl[block];
}

LgBlockConvData LgBlock_ConvEntry(int block) {
  static LgOverCounter c;
  // The fallback for a bad number has no block, ME or line, so it cannot be taken for block 0.
  LgBlockConvData d{};
  if (!block_ok(block, c, "LgBlock_ConvEntry", "lgblock_num")) {
    d.block = LG_BLOCK_NONE;
    d.me = d.assignedMe = d.effMe = d.effMeBoth = LG_ME_NONE;
    d.line = LG_LINE_NONE;
    return d;
  }
  std::lock_guard<PiMutex> lk(g_conv_mu);
  return LgBlockConvDataTbl[block];
}

// Only zero or nonzero matters in hasTree. The entry is read, changed and stored in separate
// steps, so two writers must not overlap; the block model lock keeps them apart.
void LgBlockConvDataInitSet(int block, uint8_t hasTree) {
  if (block < 0 || block >= LG_BLOCK_MAX) return;
  LgBlockConvData d = LgBlockConvDataTbl[block];
  d.mainSub = 0;
  d.dualMe = 0;
  d.line = 16;
  d.halfKind = 1;
  if (hasTree) {
    int me = block_me(block);
    uint8_t m = me < 0 ? LG_ME_NONE : uint8_t(me);
    d.block = uint32_t(block);
    d.me = d.assignedMe = d.effMe = d.effMeBoth = m;
  } else {
    d.block = LG_BLOCK_NONE;
    d.me = d.assignedMe = d.effMe = d.effMeBoth = LG_ME_NONE;
  }
  conv_store(block, d);
}

namespace {
int main_block_of_kind(LgMeKind kind, int me) {
  switch (kind) {
    case LGME_XPT: return Lgblock_ConvMeToLgBlockNum_Xpt_Mp2MainOnly(me);
    case LGME_TRANS: return Lgblock_ConvMeToLgBlockNum_Trans_Mp2MainOnly(me);
    case LGME_FLEX: return Lgblock_ConvMeToLgBlockNum_Flex_Mp2MainOnly(me);
    case LGME_S_TRANS: return Lgblock_ConvMeToLgBlockNum_SimpleTrans_Mp2MainOnly(me);
    case LGME_K_TRANS: return Lgblock_ConvMeToLgBlockNum_KeyTrans_Mp2MainOnly(me);
    default: return 255;
  }
}
}  // namespace

void LgBlockConvDataReSet() {
  PmpModelGuard model;
  LgNeighbours& n = LgBlock_Neighbours();
  for (int b = 0; b < LG_BLOCK_MAX; ++b) {
    // Built aside and stored whole, so a reader never sees the entry
    // half rebuilt (its ME cleared, its line not yet set).
    LgBlockConvData d = LgBlockConvDataTbl[b];
    // Passes over entries without an ME. An ME block keeps its number 0..5 in me even while it has
    // no line, which is what makes it eligible again on the next pass.
    if (d.me > 5) continue;
    d.block = uint32_t(b);
    d.dualMe = 0;
    d.me = d.assignedMe = LG_ME_NONE;
    int m = -1;
    bool ext = false;
    LgMeKind kind = Lgblock_MeKindOf(b, &m, &ext);
    if (kind == LGME_NOT) {
      conv_store(b, d);
      continue;
    }
    d.me = uint8_t(m);
    d.line = uint8_t(MeToLineGet_PNU_X(m, ext));
    // With no line the block still knows its ME, but assignedMe stays LG_ME_NONE to show that no
    // panel line works it.
    if (d.line == LG_LINE_NONE) {
      conv_store(b, d);
      continue;
    }
    d.assignedMe = uint8_t(m);
    d.mainSub = uint8_t(lgStup_mainSub(m, d.line));
    d.dualMe = uint8_t(LgN_int(n.pnu_x_DualMeAssignStatus, m, 0));
    d.effMe = d.effMeBoth = uint8_t(m);
    if (LgN_int(n.prg2modeCheck, m, 0)) {
      // A 2 from the setup is replaced by the ME's current assignment. The tests below must look
      // at the replaced value, which is why this is a separate if.
      if (d.mainSub == 2) d.mainSub = uint8_t(LgN_int(n.MP2MainSubAssignGetdata, m, 0));
      if (d.mainSub == 1) {
        d.halfKind = 2;
        d.subFlag = 1;
        // The sub half is numbered 6 above its ME: for ME 2 both fields become 8.
        d.effMe = d.effMeBoth = uint8_t(m + 6);
      } else if (d.mainSub == 2) {
        d.halfKind = 3;
        d.subFlag = 0;
        // Here effMe stays the plain ME and only effMeBoth is moved, so ME 2 gives 2 and 114.
        // Lgblock_ConvMeToLgBlockNum_Xpt_Mp2Same turns 8 and 114 back into ME 2.
        d.effMeBoth = uint8_t(m + 112);
      } else {
        d.halfKind = 1;
        d.subFlag = 0;
      }
    } else {
      d.mainSub = 0;
      d.halfKind = 1;
      d.subFlag = 0;
    }
    // An Ext block is pointed at the main block of the same kind and ME. Block 130 is the Ext Xpt
    // of ME 2, so its record names block 105; a result of 255 would leave its own number.
    int main = main_block_of_kind(kind, m);
    if (main != 255) d.block = uint32_t(main);
    conv_store(b, d);
  }
}

// ---- per-line state ----------------------------------------------------------------------
LgBlockLineState& LgBlock_LineState() { return g_line; }

int Lgblock_GetMeXptAct(int line) { return line_get(g_line.meXptAct, line, 0, "Lgblock_GetMeXptAct"); }
int Lgblock_GetMeTransAct(int line) { return line_get(g_line.meTransAct, line, 1, "Lgblock_GetMeTransAct"); }
int Lgblock_GetMeXptSetLine(int line) { return line_get(g_line.meXptSetLine, line, 2, "Lgblock_GetMeXptSetLine"); }
int Lgblock_GetMeLineDefault(int line) {
  return line_get(g_line.meLineDefault, line, 3, "Lgblock_GetMeLineDefault");
}
int Lgblock_GetDualMeShiftFlag(int line) {
  return line_get(g_line.dualMeShiftFlag, line, 4, "Lgblock_GetDualMeShiftFlag");
}

void Lgblock_SetMeLineDefault(int line, uint8_t value) {
  if (line < 0 || line >= LG_LINE_MAX) {
    LgOver_Report(over_line_counter(5), "%s : line_no=%d Over", "Lgblock_SetMeLineDefault", line);
    return;
  }
  g_line.meLineDefault[line] = value;
}

bool Lgblock_IsPnuXTenkeyExist() { return g_line.tenkeyExist.load(std::memory_order_relaxed); }

uint8_t MeAssignLineGet(int me) {
  static LgOverCounter c;
  if (me < 0 || me >= LG_ME_MAX) {
    LgOver_Report(c, "%s : me_no=%d Over", "MeAssignLineGet", me);
    return 0;
  }
  return g_line.meAssignTblLine[me];
}

uint8_t MeAssignExtpGet(int me) { return (me >= 0 && me < LG_ME_MAX) ? g_line.meAssignTblExtp[me] : 0; }

int XptLineBtnCountGet() {
  // Takes the count of the first line that has an ME assigned, and 36 when no line has one.
  for (int line = 0; line < LG_LINE_MAX; ++line)
    if (lgStup_meAssign(line) != 255) return g_line.xptLineBtnCount[line];
  return 36;
}

uint8_t KeyBusUtil_MeXptCountGet(int me) {
  static LgOverCounter c;
  if (me < 0 || me > LG_ME_MAX) {
    LgOver_Report(c, "%s : me_no=%d Over", "KeyBusUtil_MeXptCountGet", me);
    return 0;
  }
  return g_line.keyBusUtilMeXptCount[me];
}

// ---- kinds and conversions ----------------------------------------------------------------
LgMeKind Lgblock_MeKindOf(int block, int* me, bool* ext) {
  static const LgMeKind kTriple[3] = {LGME_XPT, LGME_TRANS, LGME_FLEX};
  int m = -1;
  bool e = false;
  LgMeKind kind = LGME_NOT;
  if (block >= kMainFirst && block < kMainFirst + 18) {
    m = (block - kMainFirst) / 3;
    kind = kTriple[(block - kMainFirst) % 3];
  } else if (block >= kExtFirst && block < kExtFirst + 18) {
    m = (block - kExtFirst) / 3;
    e = true;
    kind = kTriple[(block - kExtFirst) % 3];
  } else if (block >= kSTransFirst && block < kSTransFirst + 12) {
    m = (block - kSTransFirst) % 6;
    e = block - kSTransFirst >= 6;
    kind = LGME_S_TRANS;
  } else if (block >= kKTransFirst && block < kKTransFirst + 12) {
    m = (block - kKTransFirst) % 6;
    e = block - kKTransFirst >= 6;
    kind = LGME_K_TRANS;
  }
  if (me) *me = m;
  if (ext) *ext = e;
  return kind;
}

bool Lgblock_IsMeBlock(int block) { return Lgblock_MeKindOf(block, nullptr, nullptr) != LGME_NOT; }
bool Lgblock_IsMeXptBlock(int block) { return Lgblock_MeKindOf(block, nullptr, nullptr) == LGME_XPT; }
bool Lgblock_IsSimpleTransBlock(int block) { return Lgblock_MeKindOf(block, nullptr, nullptr) == LGME_S_TRANS; }

namespace {
// Block of kind offset k (0 Xpt, 1 Trans, 2 Flex) for row n 0..11.
int row_block(int n, int k) {
  if (n < 0 || n > 11) return 255;
  return n < 6 ? kMainFirst + 3 * n + k : kExtFirst + 3 * (n - 6) + k;
}
int main_only(int me, int k) { return (me >= 0 && me < LG_ME_MAX) ? row_block(me, k) : 255; }
}  // namespace

int Lgblock_ConvMeToLgBlockNum_Xpt(int n) { return row_block(n, 0); }
int Lgblock_ConvMeToLgBlockNum_Xpt_Mp2MainOnly(int me) { return main_only(me, 0); }
// Accepts the three forms of ME number that the conversion records produce: plain, plus 6 and plus
// 112. All lead to the main block, so 2, 8 and 114 each give 105.
int Lgblock_ConvMeToLgBlockNum_Xpt_Mp2Same(int id) {
  if (id >= 0 && id <= 11) return main_only(id % 6, 0);
  if (id >= 112 && id <= 117) return main_only(id - 112, 0);
  return 255;
}
int Lgblock_ConvMeToLgBlockNum_Trans(int n) { return row_block(n, 1); }
int Lgblock_ConvMeToLgBlockNum_Trans_Mp2MainOnly(int me) { return main_only(me, 1); }
int Lgblock_ConvMeToLgBlockNum_Flex(int n) { return row_block(n, 2); }
int Lgblock_ConvMeToLgBlockNum_Flex_Mp2MainOnly(int me) { return main_only(me, 2); }
int Lgblock_ConvMeToLgBlockNum_SimpleTrans(int n) { return (n >= 0 && n <= 11) ? kSTransFirst + n : 255; }
int Lgblock_ConvMeToLgBlockNum_SimpleTrans_Mp2MainOnly(int me) {
  return (me >= 0 && me < LG_ME_MAX) ? kSTransFirst + me : 255;
}
int Lgblock_ConvMeToLgBlockNum_KeyTrans_Mp2MainOnly(int me) {
  return (me >= 0 && me < LG_ME_MAX) ? kKTransFirst + me : 255;
}

// Same mapping as Lgblock_ConvMeToLgBlockNum_Trans, but a bad number is reported and answered with
// -1 instead of 255, so the two are not interchangeable.
int LgblockPnuXTrans_GetLgBlockNum(int n) {
  static LgOverCounter c;
  if (n < 0 || n > 11) {
    LgOver_Report(c, "%s : me_no=%d Over", "LgblockPnuXTrans_GetLgBlockNum", n);
    return -1;
  }
  return row_block(n, 1);
}

// Modules count from 0 to 3; 4 means the block is not one of these.
int Lgblock_ConvKeyFaderToModuleNo(int block) { return (block >= 168 && block <= 171) ? block - 168 : 4; }
int Lgblock_ConvKeyControlToModuleNo(int block) { return (block >= 117 && block <= 120) ? block - 117 : 4; }

// ---- status areas ------------------------------------------------------------------------
long lgarea_offset(int block) {
  using namespace lgarea;
  int me = -1;
  bool ext = false;
  switch (Lgblock_MeKindOf(block, &me, &ext)) {
    case LGME_XPT: return long((me + (ext ? 6 : 0)) * ME_GROUP_SIZE + GROUP_XPT);
    case LGME_TRANS:
    case LGME_S_TRANS: return long((me + (ext ? 6 : 0)) * ME_GROUP_SIZE + GROUP_TRANS);
    case LGME_FLEX: return long((me + (ext ? 6 : 0)) * ME_GROUP_SIZE + GROUP_FLEX);
    case LGME_K_TRANS: return long((me + (ext ? 6 : 0)) * ME_GROUP_SIZE + GROUP_KTRANS);
    default: break;
  }
  if (block == LGBLK_AUX1_XPT || block == LGBLK_AUX2_XPT) return long(AUX_XPT + (block - LGBLK_AUX1_XPT) * XPT_SIZE);
  if (block == LGBLK_TENKEY) return long(TENKEY_AREA);
  if (block == LGBLK_MENU) return long(MENU_AREA);
  if (block >= 117 && block <= 120) return long(KEYER_AREA + (block - 117) * KEYER_SIZE);
  if (block == LGBLK_TB) return long(TB_AREA);
  if (block == LGBLK_UTIL1 || block == LGBLK_UTIL2) return long(UTIL_AREA + (block - LGBLK_UTIL1) * UTIL_SIZE);
  if (block >= 168 && block <= 171) return long(KF_AREA + (block - 168) * KF_SIZE);
  if (block == LGBLK_MF_TENKEY) return long(MF_AREA);
  return -1;
}

// Must cover the same blocks as lgarea_offset: size 0 here goes with offset -1 there.
size_t lgarea_size(int block) {
  using namespace lgarea;
  switch (Lgblock_MeKindOf(block, nullptr, nullptr)) {
    case LGME_XPT: return XPT_SIZE;
    case LGME_TRANS:
    case LGME_S_TRANS: return TRANS_SIZE;
    case LGME_FLEX: return FLEX_SIZE;
    case LGME_K_TRANS: return KTRANS_SIZE;
    default: break;
  }
  if (block == LGBLK_AUX1_XPT || block == LGBLK_AUX2_XPT) return XPT_SIZE;
  if (block == LGBLK_TENKEY) return TENKEY_SIZE;
  if (block == LGBLK_MENU) return MENU_SIZE;
  if (block >= 117 && block <= 120) return KEYER_SIZE;
  if (block == LGBLK_TB) return TB_SIZE;
  if (block == LGBLK_UTIL1 || block == LGBLK_UTIL2) return UTIL_SIZE;
  if (block >= 168 && block <= 171) return KF_SIZE;
  if (block == LGBLK_MF_TENKEY) return MF_SIZE;
  return 0;
}

void LgBlock_ResetForTest() {
  lgBlock_memfree();
  // The registered trees have to be cleared before table_init, which reads them to choose the
  // default lists. After that the rows are back on the common tree.
  memset(g_tree, 0, sizeof g_tree);
  for (auto& c : g_common_warned) c.count.store(0);
  memset(LgBlockStatus, 0, sizeof LgBlockStatus);
  for (uint8_t* a : {g_line.meLineDefault, g_line.meXptAct, g_line.meTransAct, g_line.meXptSetLine,
                     g_line.dualMeShiftFlag, g_line.xptLineBtnCount})
    memset(a, 0, LG_LINE_MAX);
  memset(g_line.keyBusUtilMeXptCount, 0, sizeof g_line.keyBusUtilMeXptCount);
  memset(g_line.meAssignTblLine, 0, sizeof g_line.meAssignTblLine);
  memset(g_line.meAssignTblExtp, 0, sizeof g_line.meAssignTblExtp);
  g_line.tenkeyExist.store(false);
  Lgblock_ClearDetectedBlocks();
  table_init();
  PnlBuf_ResetForTest();
  LgBlock_DropRebuildRequests();
  g_selections_pending = false;
  g_backup_asked = false;
}
