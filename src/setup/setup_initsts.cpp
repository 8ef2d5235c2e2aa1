/*
 * Keeps the panel's start-up state in the master's initial-status section: a global area, a record
 * per block and the arrays of node states. Setup_InitialStatus_Init must run first: it resumes the
 * master section, copies the backup over it or writes factory defaults, and notes the choice in
 * initsts_mode. inists_node_selct_sram later reads that mode and the block versions to decide
 * whether a block's stored states survive, and inists_node_optimum repairs single nodes. The
 * accessors work on the payload, on a global area passed in, or on `ld`, which is not part of the
 * section and is rebuilt at start. A loaded image goes to the backup, not to the master.
 */
#include "setup/setup_initsts.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "model_fmt/lgblock_fmt.h"
#include "setup/setup_access.h"
#include "setup/setup_backup.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_lock.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"

using namespace setup_layout;
using namespace initsts;

namespace {

constexpr char kTag[] = "stup";
constexpr uint64_t kVersionNone = 100;
constexpr uint64_t kVersionTree = 101;
constexpr size_t kDbSize = 153600;
constexpr size_t kDbHeader = 2048, kDbBlocks = 2064, kDbNodes = 6144;

InitStsLd_t ld;
// Version expected for each block's stored states, filled by InitStatus_Init.
// inists_node_selct_sram compares it with the version kept in the block record.
uint64_t deleg_ver_tbl[kBlocks];
// How the section came up: 0 factory defaults, 1 copied from the backup, 2 resumed from the
// master.
int initsts_mode = 0;
uint8_t initsts_db[kDbSize];
// Scratch record returned for a bad index, so callers of the record getters never receive null.
// Writes to it are lost, as it is cleared at the next bad call.
InitStsXpt_t dummy;
std::atomic<int> g_bad_xpt{0}, g_bad_xpt_const{0};

uint8_t* master_hdr() { return SetupMasterPanel ? SetupMasterPanel + kInitOff : nullptr; }
uint8_t* payload() { return SetupMasterPanel ? SetupMasterPanel + kInitPayloadOff : nullptr; }

// These helpers go through memcpy because the offsets used here need not be aligned for the type.
// The bytes keep the host's order.
void put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void put64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
uint16_t get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

void outcome(const char* word) { flog2(kTag, "%-20.20s : %-16.16s\n", "InitialStatus", word); }

// ---- node-state arrays -------------------------------------------------------------
// Payload offset of a block's array (6,832 for the shared one).
size_t array_offset(int b) {
  if (b == 27) return 6838;
  if (b == 34) return 7078;
  // Six groups of three blocks, 354 bytes from group to group. Block 104 gives i = 1 and k = 2, so
  // its array is at 7246 + 354 = 7600.
  if (b >= 99 && b <= 116) {
    const int i = (b - 99) / 3, k = (b - 99) % 3;
    static const size_t kBase[3] = {7096, 7180, 7246};
    return kBase[k] + 354 * static_cast<size_t>(i);
  }
  if (b >= 117 && b <= 123) {
    static const size_t kAt[7] = {9220, 9286, 9352, 9418, 9484, 9556, 9562};
    return kAt[b - 117];
  }
  if (b >= 124 && b <= 141) {
    const int i = (b - 124) / 3, k = (b - 124) % 3;
    static const size_t kBase[3] = {9568, 9652, 9718};
    return kBase[k] + 354 * static_cast<size_t>(i);
  }
  if (b == 142) return 11692;
  if (b == 143) return 11776;
  // Block 156 closes this run at 11860 + 66 * 12 = 12652, but block 157 starts at 12658, so it has
  // 6 bytes of room and not 66.
  if (b >= 144 && b <= 156) return 11860 + 66 * static_cast<size_t>(b - 144);
  if (b >= 157 && b <= 168) return 12658 + 6 * static_cast<size_t>(b - 157);
  static const size_t kLast[4] = {12766, 12808, 12850, 12892};
  if (b >= 169 && b <= 172) return kLast[b - 169];
  return kNodeArrays;
}

// Bytes up to the next array of the table (or the end of the arrays).
size_t array_room(int b) {
  // The room is derived from the offsets, so moving an array changes its neighbour's capacity too.
  // Block 27 starts at 6838 and the nearest higher start is 7078, which gives 240 bytes. The
  // shared array is fixed at 6 bytes, ending where block 27 begins.
  const size_t at = array_offset(b);
  if (at == kNodeArrays) return 6;
  size_t next = kNodeArraysEnd;
  for (int o = 0; o < kBlocks; ++o) {
    size_t x = array_offset(o);
    if (x > at && x < next) next = x;
  }
  return next - at;
}

// The payload must exist, as nothing is checked here. In the record, +8 holds the version of the
// stored states and +24 the payload offset of the block's array.
uint8_t* block_record(int b) { return payload() + kBlockRecords + kBlockRecordSize * static_cast<size_t>(b); }

// Block 34 has an array of its own but is not counted here, so it gets kVersionNone.
bool tree_block(int b) {
  return b == 27 || (b >= 99 && b <= 172);
}

// The block's node status array in the payload, when it fits.
NODE_STATUS* stored_array(int b, int count) {
  // The capacity test is what keeps a block with too many nodes from running into the next block's
  // array.
  uint8_t* p = payload();
  if (!p || b < 0 || b >= kBlocks || count <= 0 || count > InitStatus_NodeArrayCapacity(b)) return nullptr;
  return reinterpret_cast<NODE_STATUS*>(p + array_offset(b));
}

void copy_states(NODE_STATUS* dst, const NODE_STATUS* src, int n) {
  for (int i = 0; i < n; ++i) {
    nodeSts_set(&dst[i].onPath, nodeSts_get(&src[i].onPath));
    nodeSts_set(&dst[i].active, nodeSts_get(&src[i].active));
    nodeSts_set(&dst[i].select, nodeSts_get(&src[i].select));
  }
}

// ---- global defaults --------------------------------------------------------------------
void xpt_default(uint8_t* r, int set) {
  // The record carries its own index in byte 12; the other values are the same for all records.
  memset(r, 0, kXptRecordSize);
  r[3] = 1;
  r[6] = 1;
  r[12] = static_cast<uint8_t>(set);
  r[18] = 4;
  r[19] = 23;
  r[20] = 24;
  r[22] = 4;
  r[24] = 255;
  r[25] = 255;
}

bool me_ok(int me) { return me >= 0 && me < 6; }
bool module_ok(int m) { return m >= 0 && m < 8; }
bool key_ok(int k) { return k >= 0 && k < 8; }
bool set_ok(int s) { return s == 0 || s == 1; }

// Payload byte of a global offset (global = payload + 16).
uint8_t* g_at(uint8_t* global, size_t payload_off) { return global + payload_off - kGlobal; }
// Reads as 0 while no master is mapped, so the getters built on it need no check of their own.
uint8_t pay(size_t off) {
  const uint8_t* p = payload();
  return p ? p[off] : 0;
}

// Two runs of six 8-byte words, 888..935 for set 0 and 936..983 for set 1. Example: me 2 in set 1
// is at 936 + 16 = 952.
size_t trkey_word(int me, int set) { return (set == 1 ? 936 : 888) + 8 * static_cast<size_t>(me); }

template <typename T>
T* get_xpt(int me, const char* op, const char* caller, std::atomic<int>& bad) {
  uint8_t* p = payload();
  if (p && me >= 0 && me < kXptSets)
    return reinterpret_cast<T*>(p + kXptRecords + kXptRecordSize * static_cast<size_t>(me));
  // Bad calls are counted and one in twenty is logged (the 20th, the 40th and so on), so a caller
  // that fails in every cycle does not flood the log.
  if ((bad.fetch_add(1, std::memory_order_relaxed) + 1) % 20 == 0)
    flog_err(kTag, "%s(%s): me err = %d \n", op, caller ? caller : "", me);
  memset(&dummy, 0, sizeof dummy);  // a caller may have written through the last one
  return &dummy;
}

int ld_bank(int row, int pad) { return pad >= 0 && pad < 6 ? ld.bank[row][pad] : 0; }

}  // namespace

// ---- header ------------------------------------------------------------------------------
int InitStatus_ValidateHeader(const uint8_t* h) {
  // Stops at the first mismatch and logs the found and the expected value. A null header fails
  // without a log line, so callers may pass a backup that is not mapped.
  if (!h) return -1;
  const uint32_t v = SetupHeader_GetVersion(h), d = SetupHeader_GetDataSize(h), m = SetupHeader_GetMagic0(h);
  if (v != kVersionInitStatus) {
    flog_err(kTag, "version : %d (%d)\n", static_cast<int>(v), static_cast<int>(kVersionInitStatus));
    return -1;
  }
  if (d != kInitPayload) {
    flog_err(kTag, "data_size : %d (%d)\n", static_cast<int>(d), static_cast<int>(kInitPayload));
    return -1;
  }
  if (m != kMagicValid) {
    flog_err(kTag, "magic : %d (%d)\n", static_cast<int>(m), static_cast<int>(kMagicValid));
    return -1;
  }
  return 0;
}

uint64_t InitStatus_DelegVersion(int block) { return block >= 0 && block < kBlocks ? deleg_ver_tbl[block] : 0; }

// ---- start ---------------------------------------------------------------------------------
void InitStatus_Init() {
  SetupDebugCommandInstall();
  // The version hook is optional; without it tree blocks expect kVersionTree. A changed version
  // makes a resumed start drop that block's stored states.
  auto ver = SetupLinks_Get().Nodetool_GetInitStsVer;
  for (int b = 0; b < kBlocks; ++b)
    deleg_ver_tbl[b] = tree_block(b) ? (ver ? ver(b) : kVersionTree) : kVersionNone;
  // `ld` is cleared as a whole first, so fields not set below start at 0.
  memset(&ld, 0, sizeof ld);
  ld.pie_enable = 1;
  ld.sysmngr_enable = 1;
  ld.setting3 = 3;
  memset(ld.compact_key_sel, 255, sizeof ld.compact_key_sel);
  ld.tenkey_sub_mode = 2;
  ld.sb_tenkey_sub_mode = 2;
  ld.setting164 = 1;
  // Brings the panel buffer's four slots in line with the zeroed modes in `ld`.
  if (auto set = SetupLinks_Get().PnlBuf_SetKeyBusUtilAssignMode)
    for (int me = 0; me < 6; ++me)
      for (int s = 0; s < 4; ++s) set(me, s, 0);
}

// Stores offsets, not addresses, so the records stay usable wherever the master is mapped. It has
// to run again after a resume or a copy from the backup, because the records then hold the offsets
// they were saved with.
void InitStatus_LinkDefaultNode() {
  if (!payload()) return;
  for (int b = 0; b < kBlocks; ++b) put64(block_record(b) + 24, array_offset(b));
}

// Fills the global area passed in, which need not be the master's. Offsets are written as payload
// offsets and g_at takes off the 16 bytes before the area: payload offset 44 is g[28].
void InitStatus_SetDefaultGlobal(uint8_t* g) {
  if (!g) return;
  memset(g, 0, kGlobalSize);
  put16(g_at(g, 44), 1);
  put16(g_at(g, 48), 1);
  *g_at(g, 64) = 1;
  *g_at(g, 68) = 6;
  // Without an engineering buffer the mode counts as 0, so the word becomes 1; it becomes 0 just
  // for mode 1.
  const uint8_t trans_rate_mode = SetupMasterEngBuf ? SetupMasterEngBuf[10035] : 0;
  put32(g_at(g, 72), trans_rate_mode != 1 ? 1 : 0);
  const SetupLinks& L = SetupLinks_Get();
  if (L.NU_MtnMode_init) L.NU_MtnMode_init(g_at(g, 76));
  if (L.NU_MtnMode_set) L.NU_MtnMode_set(g_at(g, 76), 0);
  memset(g_at(g, 184), 1, 4);
  for (int s = 0; s < kXptSets; ++s) xpt_default(g_at(g, kXptRecords + kXptRecordSize * static_cast<size_t>(s)), s);
  memset(g_at(g, 784), 7, 48);
  // 3 fills the lowest two-bit field, so GinitSts_DskFaderPrimarySlot finds slot 0.
  for (int i = 0; i < 4; ++i) put16(g_at(g, 832 + 2 * static_cast<size_t>(i)), 3);
  static const char kPage[] = "TopMenu#M/E-1";
  // Copied without its terminator; the memset above has already left a zero behind it.
  memcpy(g_at(g, 840), kPage, sizeof kPage - 1);
  for (int me = 0; me < 6; ++me) {
    // Sets the field of key 0, so GinitSts_GetCrntKey_TrKeyDel answers 0 for both sets.
    put64(g_at(g, trkey_word(me, 0)), 3);
    put64(g_at(g, trkey_word(me, 1)), 3);
  }
  *g_at(g, 984) = 1;
  // This and the macro hook act on the running state, even when `g` is a buffer outside the
  // master.
  ld.macro_auto_insert = 0;
  if (L.pnlMacroCmd_InitStatusDefault) L.pnlMacroCmd_InitStatusDefault();
}

void InitStatus_SetDefault() {
  uint8_t* h = master_hdr();
  if (!h) return;
  uint8_t* p = h + kHeaderSize;
  SetupSection_Begin(h);
  SetupHeader_SetVersion(h, kVersionInitStatus);
  SetupHeader_SetMagic1(h, kMagic1);
  SetupHeader_SetDataSize(h, static_cast<uint32_t>(kInitPayload));
  for (int b = 0; b < kBlocks; ++b) {
    uint8_t* r = block_record(b);
    put32(r, 0);
    // A zero version marks the states as not yet filled. If this section is resumed before the
    // block was selected, inists_node_selct_sram still takes the defaults.
    put64(r + 8, 0);
    put64(r + 16, 0);
  }
  InitStatus_LinkDefaultNode();
  // The node arrays themselves are left as they are, since the range up to kNodeArraysEnd is
  // skipped. After a factory start inists_node_selct_sram overwrites them block by block.
  memset(p, 0, kGlobal);
  memset(p + 1040, 0, 256);
  memset(p + kNodeArraysEnd, 0, kInitPayload - kNodeArraysEnd);
  // The global defaults go in before the header says valid, so that a
  // stop in between leaves an invalid section, never a half-default one.
  InitStatus_SetDefaultGlobal(p + kGlobal);
  SetupSection_Complete(h, kInitPayload);
}

void Setup_InitialStatus_Init() {
  uint8_t* h = master_hdr();
  if (!h) return;
  // Held to the end, so no store can copy the section while it is being rebuilt.
  SetupStoreLock lock;
  InitStatus_Init();
  // Entry state 2 tries the master and then the backup, 1 tries the backup alone, and 0 or an
  // all-clear request goes straight to the defaults.
  const int entry = SetupState[SECT_INIT];
  const char* word = nullptr;
  if (!SetupStateCondition_IsAllClear() && entry != 0) {
    if (entry == 2 && InitStatus_ValidateHeader(h) == 0) {
      initsts_mode = 2;
      InitStatus_LinkDefaultNode();
      word = "Resumed";
    } else if ((entry == 1 || entry == 2) && InitStatus_ValidateHeader(SetupBackupInitStatus) == 0) {
      initsts_mode = 1;
      const uint8_t* b = SetupBackupInitStatus;
      // Begin before the copy and Complete after it, so a stop in between leaves a section that
      // does not validate. For the same reason the header is not copied whole: the backup's valid
      // mark would arrive too early.
      SetupSection_Begin(h);
      memcpy(h + kHeaderSize, b + kHeaderSize, kInitPayload);
      SetupHeader_SetVersion(h, SetupHeader_GetVersion(b));
      SetupHeader_SetDataSize(h, SetupHeader_GetDataSize(b));
      SetupHeader_SetMagic1(h, kMagic1);
      InitStatus_LinkDefaultNode();
      SetupSection_Complete(h, kInitPayload);
      word = "User";
    }
  }
  // Also reached when neither the master nor the backup validates, so the panel still starts with
  // a usable section.
  if (!word) {
    initsts_mode = 0;
    InitStatus_SetDefault();
    word = "Factory";
  }
  outcome(word);
  auto simul = SetupLinks_Get().pnlStup_getSimulMode;
  uint8_t* p = payload();
  // Matters for a resumed or copied section, since the factory defaults already set this byte to
  // 1.
  if (simul && simul() == 2 && p[984] == 0) {
    outcome("2nd System Set Enable");
    p[984] = 1;
  }
}

int Setup_GetInitialStatusMode() { return initsts_mode; }

void Setup_InitialStatus_Save(int* size, uint8_t* destination) {
  // A caller can pass a null destination to learn the size first. The bytes come from the backup
  // as last stored, so changes made in the master since then are not in them.
  if (size) *size = static_cast<int>(kInitSize);
  if (destination) SetupBackup_Read(FILE_INIT, 0, destination, kInitSize);
}

// Replaces the backup and leaves the master and the running state alone; the new values take
// effect when a later start copies the backup.
int Setup_InitialStatus_Load(int size, const uint8_t* image) {
  const bool dbg = DbgEcho_On(ECHO_STUP);
  if (dbg) flog2(kTag, DBG_PFX "data size : %d (%d)\n", size, static_cast<int>(kInitSize));
  // Tested before anything reads the header, so a short or null image is never looked into.
  if (size != static_cast<int>(kInitSize) || !image) {
    flog_err(kTag, "data size : %d (%d)\n", size, static_cast<int>(kInitSize));
    return -1;
  }
  SetupStoreLock lock;
  if (dbg) {
    flog2(kTag, DBG_PFX "data size : %d(%d)\n", static_cast<int>(SetupHeader_GetDataSize(image)),
          static_cast<int>(kInitPayload));
    flog2(kTag, DBG_PFX "file versin : %d\n", static_cast<int>(SetupHeader_GetVersion(image)));
    uint8_t stored[kHeaderSize];
    if (SetupBackup_Read(FILE_INIT, 0, stored, sizeof stored))
      flog2(kTag, DBG_PFX "bkup versin : %d\n", static_cast<int>(SetupHeader_GetVersion(stored)));
    if (master_hdr()) flog2(kTag, DBG_PFX "mstr versin : %d\n", static_cast<int>(SetupHeader_GetVersion(master_hdr())));
    flog2(kTag, DBG_PFX "core versin : %d\n", static_cast<int>(kVersionInitStatus));
  }
  if (InitStatus_ValidateHeader(image) != 0 || !SetupBackupInitStatus) return -1;
  // The backup is replaced through the guarded write (journal, invalid
  // mark, copy, flush, valid mark), never copied over in place; the write
  // runs once the store lock is let go.
  static uint8_t img[kInitSize];
  memcpy(img, image, kInitSize);
  SetupHeader_SetMagic0(img, kMagicValid);
  // ValidateHeader does not look at this second mark, so it is set here whatever the image
  // carried.
  SetupHeader_SetMagic1(img, kMagic1);
  if (!SetupBackup_StageFile(FILE_INIT, img)) return -1;
  flog2(kTag, "======== [%s %d] ========\n", "Setup_InitialStatus_Load", __LINE__);
  return 0;
}

// ---- node states ------------------------------------------------------------------------------
int inists_lgblock_chk(int block) {
  // These two blocks are kept even without the hook; other blocks need the hook to say yes.
  if (block == 27 || block == 172) return 1;
  auto me = SetupLinks_Get().Lgblock_IsMeBlock;
  return me && me(block) ? 1 : 0;
}

// A block out of range gets the shared array's offset, while its capacity below is 0, so check the
// capacity before writing.
size_t InitStatus_NodeArrayOffset(int block) { return block >= 0 && block < kBlocks ? array_offset(block) : kNodeArrays; }
int InitStatus_NodeArrayCapacity(int block) {
  if (block < 0 || block >= kBlocks) return 0;
  return static_cast<int>(array_room(block) / sizeof(NODE_STATUS));
}

// Returns the block's array in the payload, filled with the default states when the stored ones
// may not be used. Null means the block has no defaults, no nodes or no room, and nothing has been
// written then.
NODE_STATUS* inists_node_selct_sram(int block, const LG_BLOCK_INFO* row) {
  if (!row || !row->defStatus || row->count == 0 || !payload() || block < 0 || block >= kBlocks) return nullptr;
  NODE_STATUS* arr = stored_array(block, row->count);
  if (!arr) {
    flog_err(kTag, "node array of block %d: %d nodes, room for %d\n", block, row->count,
             InitStatus_NodeArrayCapacity(block));
    return nullptr;
  }
  uint8_t* rec = block_record(block);
  const uint64_t want = deleg_ver_tbl[block];
  const uint64_t have = get64(rec + 8);
  // Factory mode takes the defaults and backup mode keeps what was copied, whatever its version. A
  // resumed section keeps its states if the versions match: 101 stored and 102 wanted gives
  // defaults, and so does a stored 0.
  bool defaults = initsts_mode == 0;
  if (initsts_mode == 2 && (have == 0 || have != want)) defaults = true;
  // After this a second call on a resumed section finds a match and keeps the states. In factory
  // mode a further call copies the defaults again.
  put64(rec + 8, want);
  if (defaults) copy_states(arr, row->defStatus, row->count);
  return arr;
}

// Checks the first nodes of a few blocks and puts a node back to its default when its active child
// is not one the node table allows. Blocks not named here are left alone.
void inists_node_optimum(int block) {
  int last = -1;
  if (block == 27) last = 39;
  else if (block >= 168 && block <= 171) last = 6;
  else if (block == 172) last = 7;
  if (last < 0 || Util_lgblockNum2meNum(block) < 0) return;
  auto info = SetupLinks_Get().LgBlock_GetInfo;
  const LG_BLOCK_INFO* r = info ? info(block) : nullptr;
  if (!r || !r->nodeList || !r->nodeStatus || !r->defStatus) return;
  const int count = r->count;
  for (int n = 0; n <= last && n < count; ++n) {
    NODE_STATUS& s = r->nodeStatus[n];
    const NODE_STATUS& d = r->defStatus[n];
    // Node 33 of block 27 does not keep its stored choice; it starts from the default before the
    // check.
    if (block == 27 && n == 33) {
      nodeSts_set(&s.active, d.active);
      nodeSts_set(&s.select, d.select);
    }
    const uint16_t a = nodeSts_get(&s.active);
    const NODE_BODY& node = r->nodeList[n];
    // A leaf must have no active child. For other nodes the range is tested first, so node_isChild
    // is not asked about an index past the table.
    const bool leaf = !node.branch || node.branch[2] == NODE_BRANCH_END;
    const bool ok = leaf ? a == NODE_CHILD_NONE : (a < count && node_isChild(&node, a, count));
    if (!ok) {
      // onPath is not restored, just the choice itself.
      nodeSts_set(&s.active, d.active);
      nodeSts_set(&s.select, d.select);
    }
  }
  if (block == 27)
    if (auto f = SetupLinks_Get().devAct_NU_inists_node_Master) f();
}

// Blocks laid out in threes are divided, and runs of six are taken modulo 6: block 104 gives (104
// - 99) / 3 = 1 and block 150 gives (150 - 144) % 6 = 0. Block 121 has no number and gives -1,
// like any block not listed.
int Util_lgblockNum2meNum(int b) {
  if (b == 27 || b == 172) return 0;
  if (b >= 99 && b <= 116) return (b - 99) / 3;
  if (b >= 124 && b <= 141) return (b - 124) / 3;
  if (b >= 117 && b <= 120) return b - 117;
  if (b == 122 || b == 123) return b - 122;
  if (b == 142 || b == 143) return b - 142;
  if (b >= 144 && b <= 155) return (b - 144) % 6;
  if (b >= 156 && b <= 167) return (b - 156) % 6;
  if (b >= 168 && b <= 171) return b - 168;
  return -1;
}

// Finds the pad that belongs to the block and stores the bank there; an unknown kind or block
// changes nothing. Rows 4..7 are the second set of pads. Example: kind 2 with block 132 is row 3 +
// 4 = 7, pad 1, which GinitSts_MacroFlexBankID_EXTPGet(1) reads back.
void inists_setBank(int kind, int bank, int block) {
  static const int kPadBlocks[2][6] = {{104, 107, 110, 113, 116, 101}, {129, 132, 135, 138, 141, 126}};
  // Row of `ld.bank` per kind (0 shot box, 1 master effect, 2 macro, 3 snapshot).
  static const int kRow[4] = {0, 1, 3, 2};
  if (kind < 0 || kind > 3) return;
  for (int ext = 0; ext < 2; ++ext)
    for (int pad = 0; pad < 6; ++pad)
      if (kPadBlocks[ext][pad] == block) {
        ld.bank[kRow[kind] + 4 * ext][pad] = static_cast<uint8_t>(bank);
        return;
      }
}

// ---- accessors ----------------------------------------------------------------------------------
InitStsLd_t* InitStatus_GetLd() { return &ld; }
uint8_t* InitStatus_Global() { return payload() ? payload() + kGlobal : nullptr; }

// The stored byte changes only when the override is 0, so an override never reaches the saved
// state.
void GinitSts_Me_AttachEnableSet(uint8_t* global, int me, uint8_t override_, uint8_t value) {
  if (override_ == 0 && global && me_ok(me)) *g_at(global, 16 + me) = value;
}
int GinitSts_Me_AttachEnableGet(int me, uint8_t override_) {
  if (me > 5 || me < 0) return 0;
  // A non-zero override hides the stored byte: 1 reads as enabled, any other value as 0.
  if (override_ != 0) return override_ == 1;
  return pay(16 + me);
}
void GinitSts_MeAux_DelegSet(uint8_t* global, int me, uint8_t value) {
  if (global && me_ok(me)) *g_at(global, 22 + me) = value;
}
namespace {
int meaux_deleg(int (*split)(int), int me) {
  if (split) {
    // The hook's answer wins unless it is 255, which falls back to the stored byte. The hook is
    // asked before `me` is range-checked, so it may see values outside 0..5.
    int v = split(me);
    if (v != 255) return v;
  }
  return me_ok(me) ? pay(22 + me) : 0;
}
}  // namespace
int GinitSts_MeAux_DelegGet(int me) { return meaux_deleg(SetupLinks_Get().MeAuxKeyAuxSplitGet, me); }
int GinitSts_PnuXMeAux_DelegGet(int me) { return meaux_deleg(SetupLinks_Get().PnuXMeAuxKeyAuxSplitGet, me); }

// Six bytes per module: module 2, me 3 is at 88 + 12 + 3 = 103. The setters take me before module
// and the getters module before me, so swapped arguments compile without complaint.
void GinitSts_keyDeleSet(int me, int module, uint8_t* global, uint8_t key) {
  if (global && me_ok(me) && module_ok(module)) *g_at(global, 88 + 6 * module + me) = key;
}
int GinitSts_keyDeleGet(int module, int me) { return me_ok(me) && module_ok(module) ? pay(88 + 6 * module + me) : 0; }
void GinitSts_tranDeleSet(int me, int module, uint8_t* global, uint8_t value) {
  if (global && me_ok(me) && module_ok(module)) *g_at(global, 136 + 6 * module + me) = value;
}
int GinitSts_tranDeleGet(int module, int me) { return me_ok(me) && module_ok(module) ? pay(136 + 6 * module + me) : 0; }

void GinitSts_Util_AttachEnableSet(uint8_t* global, uint8_t override_, uint8_t value) {
  if (override_ == 0 && global) *g_at(global, 188) = value;
}
int GinitSts_Util_AttachEnableGet(uint8_t override_) {
  if (override_ != 0) return override_ == 1;
  return pay(188);
}

// The writable and the const getter count their bad calls apart, so each reaches its log line on
// its own.
InitStsXpt_t* InitStatus_GetXpt2(int me, const char* caller) {
  return get_xpt<InitStsXpt_t>(me, "InitStatus_GetXpt2", caller, g_bad_xpt);
}
const InitStsXpt_t* InitStatus_GetXptConst2(int me, const char* caller) {
  return get_xpt<const InitStsXpt_t>(me, "InitStatus_GetXptConst2", caller, g_bad_xpt_const);
}

// Eight bytes per me, unlike the tables by module above: me 2, key 5 is at 784 + 16 + 5 = 805. The
// setter takes key first, the getter me first.
void GinitSts_KeySS_attrSet(int key, int me, uint8_t* global, uint8_t value) {
  if (global && me_ok(me) && key_ok(key)) *g_at(global, 784 + 8 * me + key) = value;
}
int GinitSts_KeySS_attrGet(int me, int key) { return me_ok(me) && key_ok(key) ? pay(784 + 8 * me + key) : 0; }

// Any stored value above 5 reads as 6, and so does a missing master. The setter accepts 6 as well.
int GinitSts_KfFaderMeGet() { return payload() && pay(68) < 6 ? pay(68) : 6; }
void GinitSts_KfFaderMeSet(int me) {
  if (payload() && me >= 0 && me <= 6) payload()[68] = static_cast<uint8_t>(me);
}
int GinitSts_DskFaderDelegGet(int module) {
  if (!payload() || module < 0 || module > 3) return 0;
  uint16_t w;
  memcpy(&w, payload() + 832 + 2 * module, 2);
  return w;
}
void GinitSts_DskFaderDelegSet(int module, uint16_t word) {
  if (payload() && module >= 0 && module <= 3) memcpy(payload() + 832 + 2 * module, &word, 2);
}
// Reads the word as four two-bit fields and returns the first that equals 3: 0x30 gives slot 2.
// With no such field the answer is 0, the same as for slot 0.
int GinitSts_DskFaderPrimarySlot(int word) {
  for (int s = 0; s < 4; ++s)
    if (((word >> (2 * s)) & 3) == 3) return s;
  return 0;
}

void GinitSts_DualBusAssign_ModeSet(uint8_t* global, int me, uint8_t mode) {
  if (global && me_ok(me)) *g_at(global, 872 + me) = mode;
}
int GinitSts_DualBusAssign_ModeGet(int me) { return me_ok(me) ? pay(872 + me) : 0; }

// Replaces the whole word, so the fields of the other keys are cleared. Key 4 with value 3 stores
// 3 << 8 = 768. The value is not masked: keep it in 0..3, since 4 would land in the next key's
// field.
void GinitSts_Tr_key_delSet(uint8_t* global, int me, int key, int set, uint8_t value) {
  if (!global || !me_ok(me) || !key_ok(key) || !set_ok(set)) return;
  put64(g_at(global, trkey_word(me, set)), static_cast<uint64_t>(value) << (2 * key));
}
// Adds to the word and leaves the other keys alone. Bits can be set here but not cleared: 1 over a
// stored 2 gives 3.
void GinitSts_Tr_key_delBitSet(uint8_t* global, int me, int key, int set, uint8_t value) {
  if (!global || !me_ok(me) || !key_ok(key) || !set_ok(set)) return;
  uint8_t* w = g_at(global, trkey_word(me, set));
  put64(w, get64(w) | (static_cast<uint64_t>(value) << (2 * key)));
}
int GinitSts_IsCrntKey_TrKeyDel(int me, int key, int set) {
  const uint8_t* p = payload();
  if (!p || !me_ok(me) || !key_ok(key) || !set_ok(set)) return 0;
  return static_cast<int>((get64(p + trkey_word(me, set)) >> (2 * key)) & 3);
}
// The lowest key with a non-zero field wins; -1 when the word is empty, no master is mapped or an
// argument is out of range.
int GinitSts_GetCrntKey_TrKeyDel(int me, int set) {
  if (!me_ok(me) || !set_ok(set)) return -1;
  for (int k = 0; k < 8; ++k)
    if (GinitSts_IsCrntKey_TrKeyDel(me, k, set)) return k;
  return -1;
}

// Kept in `ld`, so the global area is ignored and the value is gone after a restart. Twelve
// entries are accepted here, not six.
void GinitSts_MeAux_DsplySet(uint8_t*, int me, uint8_t value) {
  if (me >= 0 && me < 12) ld.meaux_dsply[me] = value;
}
int GinitSts_MeAux_DsplyGet(int me) { return me >= 0 && me < 12 ? ld.meaux_dsply[me] : 0; }

void GinitSts_KeyBusUtilAssign_ModeSet(uint8_t*, int me, int mode, int slot) {
  if (!me_ok(me) || slot < 0 || slot > 3) return;
  // The hook hears of all four slots, but `ld` mirrors slots 0 and 1 alone. The getter therefore
  // asks the panel buffer for slots 2 and 3, and gives 0 when there is no hook.
  if (auto f = SetupLinks_Get().PnlBuf_SetKeyBusUtilAssignMode) f(me, slot, mode);
  if (slot < 2) ld.keybus_util_mode[slot][me] = static_cast<uint8_t>(mode);
}
int GinitSts_KeyBusUtilAssign_ModeGet(int me, int slot) {
  if (!me_ok(me) || slot < 0 || slot > 3) return 0;
  if (slot < 2) return ld.keybus_util_mode[slot][me];
  auto f = SetupLinks_Get().PnlBuf_GetKeyBusUtilAssignMode;
  return f ? f(me, slot) : 0;
}

// The row numbers must match kRow in inists_setBank, where snapshot is row 2 and macro row 3. A
// pad outside 0..5 reads as 0.
int GinitSts_SbFlexBankIDGet(int pad) { return ld_bank(0, pad); }
int GinitSts_MasterEffFlexBankIDGet(int pad) { return ld_bank(1, pad); }
int GinitSts_SsFlexBankIDGet(int pad) { return ld_bank(2, pad); }
int GinitSts_MacroFlexBankIDGet(int pad) { return ld_bank(3, pad); }
int GinitSts_SbFlexBankID_EXTPGet(int pad) { return ld_bank(4, pad); }
int GinitSts_MasterEffFlexBankID_EXTPGet(int pad) { return ld_bank(5, pad); }
int GinitSts_SsFlexBankID_EXTPGet(int pad) { return ld_bank(6, pad); }
int GinitSts_MacroFlexBankID_EXTPGet(int pad) { return ld_bank(7, pad); }

// ---- debug snapshot ------------------------------------------------------------------------------
namespace {
int table_count(int b) {
  auto f = SetupLinks_Get().LgBlock_GetNodeCount;
  return f ? f(b) : 0;
}
// Nodes of a block whose states live in the payload; 0 when none.
int kept_nodes(int b) {
  const int c = table_count(b);
  // Save and load both size a block through this, so they agree as long as the node tables do not
  // change in between.
  return inists_lgblock_chk(b) && c > 0 && c <= InitStatus_NodeArrayCapacity(b) ? c : 0;
}
// (153600 - 6144) / 8 = 18432 nodes.
constexpr size_t kDbMaxNodes = (kDbSize - kDbNodes) / 8;
}  // namespace

// Builds the snapshot from the payload given: the global area first, then a header, a table of
// blocks and a flat list of nodes. It takes no lock, so the caller must hold the store lock.
void InitStatus_SaveNodeDataBase(uint8_t* p) {
  if (!p) return;
  memset(initsts_db, 0, sizeof initsts_db);
  uint32_t node = 0;
  for (int b = 0; b < kBlocks; ++b) {
    int c = kept_nodes(b);
    // A block that would overflow the list is saved with no nodes; a smaller one after it may
    // still fit.
    if (node + static_cast<uint32_t>(c) > kDbMaxNodes) c = 0;
    uint8_t* e = initsts_db + kDbBlocks + 16 * static_cast<size_t>(b);
    put16(e, static_cast<uint16_t>(c));
    // Index of the block's first node in the flat list, which lets the load find it without adding
    // up the counts before it.
    put32(e + 8, node);
    put32(e + 12, static_cast<uint32_t>(b));
    const NODE_STATUS* s = reinterpret_cast<const NODE_STATUS*>(p + array_offset(b));
    for (int n = 0; n < c; ++n, ++node) {
      uint8_t* ne = initsts_db + kDbNodes + 8 * static_cast<size_t>(node);
      put16(ne, static_cast<uint16_t>(b));
      // Just the active child is saved; the load derives the other two fields.
      put16(ne + 2, nodeSts_get(&s[n].active));
    }
  }
  put32(initsts_db + kDbHeader, 0x8001);
  put32(initsts_db + kDbHeader + 4, kBlocks);
  put32(initsts_db + kDbHeader + 8, 2800);
  memcpy(initsts_db, p + kGlobal, kGlobalSize);
}

int InitStatus_LoadNodeDataBase(uint8_t* p) {
  // The marker is missing until a snapshot has been saved, so a load before that fails and leaves
  // the payload alone.
  if (!p || get32(initsts_db + kDbHeader) != 0x8001) return -1;
  uint32_t entries = get32(initsts_db + kDbHeader + 4);
  if (entries > static_cast<uint32_t>(kBlocks)) entries = kBlocks;
  for (int b = 0; b < static_cast<int>(entries); ++b) {
    const uint8_t* e = initsts_db + kDbBlocks + 16 * static_cast<size_t>(b);
    const int saved = get16(e);
    const uint32_t first = get32(e + 8);
    const int lg = static_cast<int>(get32(e + 12));
    // A mismatch is logged but does not stop the load; the states go to block `b` either way.
    if (lg != b) flog_err(kTag, "%s: lg err = %d %d\n", "InitStatus_LoadNodeDataBase", lg, b);
    const int actual = kept_nodes(b);
    if (saved != actual) flog_err(kTag, "%s: max err = %d %d\n", "InitStatus_LoadNodeDataBase", saved, actual);
    // Never more nodes than the block's array holds or the snapshot has.
    int n_max = saved < actual ? saved : actual;
    // Tested first because the subtraction below is unsigned and would wrap. With first = 18430 at
    // most 2 nodes are read.
    if (first > kDbMaxNodes) n_max = 0;
    else if (n_max > static_cast<int>(kDbMaxNodes - first)) n_max = static_cast<int>(kDbMaxNodes - first);
    NODE_STATUS* s = reinterpret_cast<NODE_STATUS*>(p + array_offset(b));
    for (int n = 0; n < n_max; ++n) {
      const uint8_t* ne = initsts_db + kDbNodes + 8 * (static_cast<size_t>(first) + static_cast<size_t>(n));
      const uint16_t a = get16(ne + 2);
      // The path mark is not in the snapshot, so it is cleared, and the selection is set to the
      // active child.
      nodeSts_set(&s[n].onPath, 0);
      nodeSts_set(&s[n].active, a);
      nodeSts_set(&s[n].select, a);
    }
  }
  memcpy(p + kGlobal, initsts_db, kGlobalSize);
  return 0;
}

void InitStatus_SaveNodeDataBaseForDebg() {
  // The lock is taken here because the plain save and load do not take it. With no master mapped
  // the save does nothing and the load returns -1.
  SetupStoreLock lock;
  InitStatus_SaveNodeDataBase(payload());
}
int InitStatus_LoadNodeDataBaseForDebg() {
  SetupStoreLock lock;
  return InitStatus_LoadNodeDataBase(payload());
}
const uint8_t* InitStatus_DataBase() { return initsts_db; }

// The version table is not reset here; InitStatus_Init fills it again.
void InitStatus_ResetForTest() {
  memset(&ld, 0, sizeof ld);
  memset(initsts_db, 0, sizeof initsts_db);
  initsts_mode = 0;
  g_bad_xpt = 0;
  g_bad_xpt_const = 0;
}
