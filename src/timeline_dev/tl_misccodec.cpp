/*
 * Decodes the menu commands of groups 13, 14, 15 and 19 and creates the replies to them, both
 * through one tree of terms. The tree is built once, on first use: group 14 from a table of rows
 * whose handlers other modules bind, the rest from links that must be set by then. Decoding and
 * replying run under one recursive mutex. Reply requests take no lock: they set bits in g_pend,
 * which the reply pass moves into the processors before it stores a few replies and sends them.
 */
#include "timeline_dev/tl_misccodec.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "common/pi_mutex.h"
#include "menu_if/menu_codec.h"
#include "menu_if/menu_msg.h"
#include "timeline_dev/tl_devreg.h"

namespace {
// Selects the processor class and with it the number of address values: none, one, two or three.
enum Kind : uint8_t { K_SINGLE, K_REG, K_IDREG, K_3ID };

// Rows are indexed by MiscCmdId, here and in g_handlers, g_pend and Tree::rows, so the table's
// order must match that enum.
struct MiscRow {
  uint16_t code;
  const char* name;
  Kind kind;
  // A width of 0 marks an address the row does not have. {1, 2, 0} is a one-byte device followed
  // by a two-byte register.
  uint8_t w[3];   // address widths in bytes
  // Addresses a row lacks count as 1, so that the product and the flat index work for every kind.
  uint16_t n[3];  // address counts
};

// Group 14, in the order of the node.
constexpr MiscRow kRows[MISC_CMDS] = {
    {0x0000, "devicePbusBufCmd", K_IDREG, {1, 1, 0}, {8, 25, 1}},
    {0x0100, "deviceGpiBufCmd", K_REG, {1, 0, 0}, {9, 1, 1}},
    {0x0F00, "deviceBufTallyCmd", K_SINGLE, {0, 0, 0}, {1, 1, 1}},
    {0x0F01, "deviceTestFireCmd", K_IDREG, {1, 1, 0}, {3, 12, 1}},
    {0x1000, "pbusRewEvntProcCmd", K_3ID, {1, 2, 1}, {1, 100, 25}},
    {0x1100, "gpiRewEvntCmd", K_IDREG, {2, 1, 0}, {100, 9, 1}},
    {0x1200, "vtrStartTCCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1201, "deviceVTRStopTCCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1202, "deviceVTRDelayCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1280, "vtrStartTCTrimCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1281, "deviceVTRStopTCTrimCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1282, "deviceVTRDelayTrimCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1F00, "rewEvntTestFireProcCmd", K_3ID, {1, 1, 2}, {3, 12, 100}},
    {0x2000, "devicePbusDrctCmdCmd", K_IDREG, {1, 1, 0}, {8, 25, 1}},
    {0x0300, "TLMacroBufCmd", K_SINGLE, {0, 0, 0}, {1, 1, 1}},
    {0x0301, "TLMacroBufExtendedCmd", K_SINGLE, {0, 0, 0}, {1, 1, 1}},
    {0x2200, "deviceVTRTallyCmd", K_SINGLE, {0, 0, 0}, {1, 1, 1}},
    {0x2201, "deviceVTRCurTimeCmd", K_REG, {1, 0, 0}, {12, 1, 1}},
    {0x2202, "deviceVTRStatusCmd", K_REG, {1, 0, 0}, {12, 1, 1}},
    {0x0200, "deviceVTRStartTCBufCmd", K_REG, {1, 0, 0}, {12, 1, 1}},
    {0x0201, "deviceVTRStopTCBufCmd", K_REG, {1, 0, 0}, {100, 1, 1}},
    {0x0203, "deviceVTRVariableBufCmd", K_REG, {1, 0, 0}, {12, 1, 1}},
    {0x0204, "deviceVTRActionBufCmd", K_REG, {1, 0, 0}, {100, 1, 1}},
    {0x0280, "deviceVTRStartTCBufTrimCmd", K_REG, {1, 0, 0}, {12, 1, 1}},
    {0x0281, "deviceVTRStopTCBufTrimCmd", K_REG, {1, 0, 0}, {100, 1, 1}},
    {0x0283, "deviceVTRVariableBufTrimCmd", K_REG, {1, 0, 0}, {12, 1, 1}},
    {0x0206, "deviceVTRVariableBufFitCmd", K_REG, {1, 0, 0}, {12, 1, 1}},
    {0x0205, "deviceVTRFilenameBufCmd", K_REG, {1, 0, 0}, {100, 1, 1}},
    {0x1203, "deviceVTRVariableCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1204, "deviceVTRActionCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1283, "deviceVTRVariableTrimCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1205, "deviceVTRFilenameCmd", K_IDREG, {1, 2, 0}, {12, 100, 1}},
    {0x1300, "TLMacroRewEvntCmd", K_SINGLE, {0, 0, 0}, {1, 1, 1}},
    {0x1301, "TLMacroRewExtendedCmd", K_SINGLE, {0, 0, 0}, {1, 1, 1}},
};
// A row more or less than the node can hold stops the build here.
static_assert(MISC_CMDS == Menu_MenuNode::kMaxChildren, "group 14 fills its node");

// Every row gets bitmaps of this size, however few entries it has. A larger row needs this raised,
// because both the processor storage and g_pend follow from it.
constexpr int kFlatMax = 3 * 12 * 100;  // the largest row (0x1F00)
constexpr int kStoreWords = Menu_RegCmdProc_StorageWords(kFlatMax);
// 3600 entries give 112 full words and a half one, so 113. When a count is a multiple of 32 the
// extra word stays unused.
constexpr int kPendWords = kFlatMax / 32 + 1;

// For example, 8 ids of 25 entries give 200.
constexpr int flat_count(const MiscRow& r) { return r.n[0] * r.n[1] * r.n[2]; }

// Groups 13 and 15: commands whose processor the snapshot memories give.
struct ProcRow {
  // Must be 13 or 15: build() puts 13 under the first node and any other value under the third.
  uint16_t group;
  uint16_t code;
  // A member of the link table that returns the processor. If the link is unset or returns null,
  // the command is left out of the tree.
  Menu_CmdProc* (*MiscCodecLinks::*slot)();
};
constexpr ProcRow kProcRows[] = {
    {13, 0x0000, &MiscCodecLinks::SB_ShotBoxLabelCmd_initCmdProc},
    {13, 0x0006, &MiscCodecLinks::SB_ShotBoxCurRegCmd_initCmdProc},
    {13, 0x0001, &MiscCodecLinks::SB_ShotBoxAttrCmd_initCmdProc},
    {13, 0x0002, &MiscCodecLinks::SB_ShotBoxContentsCmd_initCmdProc},
    {13, 0x0007, &MiscCodecLinks::SB_ShotBoxContentsKssCmd_initCmdProc},
    {13, 0x0003, &MiscCodecLinks::SB_ShotBoxRecallCmd_initCmdProc},
    {13, 0x0100, &MiscCodecLinks::SB_ShotBoxCopyCmd_initCmdProc},
    {13, 0x0101, &MiscCodecLinks::SB_ShotBoxMoveCmd_initCmdProc},
    {13, 0x0102, &MiscCodecLinks::SB_ShotBoxDeleteCmd_initCmdProc},
    {13, 0x0104, &MiscCodecLinks::SB_ShotBoxSwapCmd_initCmdProc},
    {13, 0x0112, &MiscCodecLinks::SB_ShotBoxDeleteByForceCmd_initCmdProc},
    {15, 0x0000, &MiscCodecLinks::MSS_MasterLabel_initCmdProc},
    {15, 0x0001, &MiscCodecLinks::MSS_MasterAttribute_initCmdProc},
    {15, 0x0003, &MiscCodecLinks::MSS_MasterContents_initCmdProc},
    {15, 0x0006, &MiscCodecLinks::MSS_MasterCurrentRegister_initCmdProc},
    {15, 0x0100, &MiscCodecLinks::MSS_MasterCopy_initCmdProc},
    {15, 0x0101, &MiscCodecLinks::MSS_MasterMove_initCmdProc},
    {15, 0x0102, &MiscCodecLinks::MSS_MasterDelete_initCmdProc},
    {15, 0x0104, &MiscCodecLinks::MSS_MasterSwap_initCmdProc},
    {15, 0x0112, &MiscCodecLinks::MSS_MasterDeleteByForce_initCmdProc},
};
constexpr int kProcRowCount = static_cast<int>(sizeof kProcRows / sizeof kProcRows[0]);

// Group 19: whole terms of the router snapshot code, in this order.
constexpr Menu_MenuTerm* (*MiscCodecLinks::*const kRtrTerms[])() = {
    &MiscCodecLinks::SS_RTRLabelCmd_getCmdTerm,       &MiscCodecLinks::SS_RTRStatusCmd_getCmdTerm,
    &MiscCodecLinks::SS_RTRCurRegCmd_getCmdTerm,      &MiscCodecLinks::SS_XptHoldAttrCmd_getCmdTerm,
    &MiscCodecLinks::SS_XptHoldAttrAllCmd_getCmdTerm, &MiscCodecLinks::SS_RTRDeleteCmd_getCmdTerm,
    &MiscCodecLinks::SS_RTRCopyCmd_getCmdTerm,        &MiscCodecLinks::SS_RTRMoveCmd_getCmdTerm,
    &MiscCodecLinks::SS_RTRSwapCmd_getCmdTerm,        &MiscCodecLinks::SS_RTRDeleteByForceCmd_getCmdTerm,
};

// Looked up by row at each call, so a handler may be bound after the tree is built. Until then its
// row refuses commands and gives no reply.
MiscCmdHandler g_handlers[MISC_CMDS];

// One group 14 row: its term, its processor of the row's kind and its
// pending bitmaps.
struct RowObj {
  // Optional, because the objects take their row's values when build() creates them in place. Just
  // one of the four processors is filled, and the tree keeps pointers to them, so a RowObj must
  // not move.
  std::optional<Menu_TwoByteCmd> term;
  std::optional<Menu_SingleCmdProc> single;
  std::optional<Menu_RegCmdProc> reg;
  std::optional<Menu_IDRegCmdProc> idreg;
  std::optional<Menu_3IDCmdProc> id3;
  // Handed to the register kinds as their bitmap storage. A single command does not use it.
  uint32_t store[kStoreWords];
};

// Entry g of action leads to entry g of node: 0 is group 13, 1 is 14, 2 is 15 and 3 is 19.
struct Tree {
  Menu_MenuNode root;
  Menu_Action action[4] = {Menu_Action(13), Menu_Action(14), Menu_Action(15), Menu_Action(19)};
  Menu_MenuNode node[4];  // shotboxNode, deviceNode, masterNode, rtrssNode
  RowObj rows[MISC_CMDS];
  std::optional<Menu_TwoByteCmd> procTerms[kProcRowCount];
};

// Set as the last step of build(). mark() reads it directly, which works because the reply pass
// has gone through tree() first.
Tree* g_tree = nullptr;
std::once_flag g_once;
// Decoding and replies, and the work run under it; tally requests never
// take it.  "File IF" holds it too (loads, saves): priority inheritance
// keeps "Panel Main" from waiting behind a preempted holder.  Recursive:
// that work may also be reached from a command.
PiRecursiveMutex& TreeMu() {
  static PiRecursiveMutex mu;
  return mu;
}
// Requests from any thread, moved into the processors by the reply pass.
std::atomic<uint32_t> g_pend[MISC_CMDS][kPendWords];
// One buffer for all replies. miscCodecTbl_sendTallyLimited fills it without taking the lock
// itself, so its callers here hold TreeMu.
uint8_t wkPacketBuf[2000];

// ---- the handler trampolines, one per processor kind ----
int row_of(const void* context) { return static_cast<int>(reinterpret_cast<intptr_t>(context)); }
// The processors carry a context pointer. It holds the row number itself, not an address, and
// row_of turns it back.
void* ctx_of(int row) { return reinterpret_cast<void*>(static_cast<intptr_t>(row)); }

// An unbound row returns false. A negative length becomes an empty view, so the handlers' own
// length checks see no data.
bool call_process(int row, const MiscAddr& a, bool write, const uint8_t* data, int length) {
  const MiscCmdHandler& h = g_handlers[row];
  return h.process && h.process(a, write, PktView(data, length < 0 ? 0 : static_cast<size_t>(length)));
}
// Returns the reply's length, or -1 for no reply. A handler that claims more than the buffer holds
// is also treated as having no reply.
int call_tally(int row, const MiscAddr& a, uint8_t* buf, int cap) {
  const MiscCmdHandler& h = g_handlers[row];
  if (!h.tally) return -1;
  const int r = h.tally(a, buf, cap);
  return r > cap ? -1 : r;
}

// The trampolines below bring the four callback shapes to one form: the row from the context, and
// an address whose missing parts are 0.
bool single_process(Menu_SingleCmdProc* p, bool write, const uint8_t* data, int length) {
  return call_process(row_of(p->context()), MiscAddr{}, write, data, length);
}
int single_tally(Menu_SingleCmdProc* p, uint8_t* buf, int cap) {
  return call_tally(row_of(p->context()), MiscAddr{}, buf, cap);
}
bool reg_process(Menu_RegCmdProc* p, bool write, uint16_t r, const uint8_t* data, int length) {
  return call_process(row_of(p->context()), MiscAddr{{r, 0, 0}}, write, data, length);
}
// An entry's reply always fits one packet here, so more is cleared before the handler is called.
// The two kinds below do the same.
int reg_tally(Menu_RegCmdProc* p, uint16_t r, uint8_t* buf, int cap, bool* more) {
  *more = false;
  return call_tally(row_of(p->context()), MiscAddr{{r, 0, 0}}, buf, cap);
}
bool idreg_process(Menu_IDRegCmdProc* p, bool write, uint16_t id, uint16_t r, const uint8_t* data, int length) {
  return call_process(row_of(p->context()), MiscAddr{{id, r, 0}}, write, data, length);
}
int idreg_tally(Menu_IDRegCmdProc* p, uint16_t id, uint16_t r, uint8_t* buf, int cap, bool* more) {
  *more = false;
  return call_tally(row_of(p->context()), MiscAddr{{id, r, 0}}, buf, cap);
}
bool id3_process(Menu_3IDCmdProc* p, bool write, uint16_t a, uint16_t b, uint16_t c, const uint8_t* data,
                 int length) {
  return call_process(row_of(p->context()), MiscAddr{{a, b, c}}, write, data, length);
}
int id3_tally(Menu_3IDCmdProc* p, uint16_t a, uint16_t b, uint16_t c, uint8_t* buf, int cap, bool* more) {
  *more = false;
  return call_tally(row_of(p->context()), MiscAddr{{a, b, c}}, buf, cap);
}

// Creates the processor inside the row's object and returns the pointer for the term. It stays
// valid as long as the RowObj does.
Menu_CmdProc* make_proc(int i, RowObj& o) {
  const MiscRow& r = kRows[i];
  switch (r.kind) {
    case K_SINGLE:
      return &o.single.emplace(ctx_of(i), Menu_SingleHandlers{single_process, single_tally});
    case K_REG:
      return &o.reg.emplace(ctx_of(i), Menu_RegHandlers{reg_process, reg_tally}, r.w[0], r.n[0], o.store);
    case K_IDREG:
      o.idreg.emplace(ctx_of(i), Menu_IDRegHandlers{idreg_process, idreg_tally}, r.w[0], r.w[1], r.n[0], r.n[1],
                      o.store);
      // The two and three address kinds wrap a processor, so the term gets the inner one.
      return o.idreg->proc();
    case K_3ID:
      o.id3.emplace(ctx_of(i), Menu_3IDHandlers{id3_process, id3_tally}, r.w[0], r.w[1], r.w[2], r.n[0], r.n[1],
                    r.n[2], o.store);
      return o.id3->proc();
  }
  return nullptr;
}

void build() {
  // Static, since the terms and nodes point at each other and at the rows for the rest of the
  // program.
  static Tree tree;
  Tree& t = tree;
  // The links are read only during this build; setting one later does not add its command to the
  // tree.
  const MiscCodecLinks& l = MiscCodec_Links();
  for (int g = 0; g < 4; ++g) {
    t.root.addTerm(&t.action[g]);
    t.action[g].setFollowingTerm(&t.node[g]);
  }
  for (int i = 0; i < kProcRowCount; ++i) {
    const ProcRow& p = kProcRows[i];
    Menu_CmdProc* proc = (l.*p.slot) ? (l.*p.slot)() : nullptr;
    if (!proc) continue;
    Menu_TwoByteCmd& term = t.procTerms[i].emplace(p.code);
    term.setCmdProc(proc);
    t.node[p.group == 13 ? 0 : 2].addTerm(&term);
  }
  // Terms are added in table order. Unlike the linked groups, each row gets its term whether or
  // not a handler is bound.
  for (int i = 0; i < MISC_CMDS; ++i) {
    RowObj& o = t.rows[i];
    Menu_TwoByteCmd& term = o.term.emplace(kRows[i].code);
    term.setCmdProc(make_proc(i, o));
    t.node[1].addTerm(&term);
  }
  // The router code supplies finished terms rather than processors, so they are added as they are.
  // Unset links are skipped.
  for (auto slot : kRtrTerms)
    if (Menu_MenuTerm* term = (l.*slot) ? (l.*slot)() : nullptr) t.node[3].addTerm(term);
  g_tree = &t;
}

Tree* tree() {
  // Threads that arrive during the first build wait for it to finish, so none sees a half-built
  // tree.
  std::call_once(g_once, build);
  return g_tree;
}

// The processors' own mark of a flat entry (Panel Main, under TreeMu).
void mark(int row, int flat) {
  RowObj& o = g_tree->rows[row];
  // Reaches the processor that make_proc created for the same kind; the other optionals are empty.
  // The flat index means nothing to a single command.
  switch (kRows[row].kind) {
    case K_SINGLE: o.single->requestTally(); break;
    case K_REG: o.reg->requestTally(flat); break;
    case K_IDREG: o.idreg->proc()->requestTally(flat); break;
    case K_3ID: o.id3->proc()->requestTally(flat); break;
  }
}

void take_requests() {
  for (int row = 0; row < MISC_CMDS; ++row) {
    // Covers only the words this row can use: 1200 entries need 38, a single command 1.
    const int words = flat_count(kRows[row]) / 32 + 1;
    for (int w = 0; w < words; ++w) {
      // Reads and clears in one step. A request that arrives at the same moment is either taken
      // now or stays for the next pass, but is not lost.
      uint32_t bits = g_pend[row][w].exchange(0, std::memory_order_acq_rel);
      while (bits) {
        // Takes the lowest set bit and then removes it. Bits 1 and 3 of word 1 give entries 33 and
        // 35.
        const int b = __builtin_ctz(bits);
        bits &= bits - 1;
        mark(row, w * 32 + b);
      }
    }
  }
}
}  // namespace

// Other modules fill this in before the first call that needs the tree.
MiscCodecLinks& MiscCodec_Links() {
  static MiscCodecLinks links;
  return links;
}

void miscCodecTbl_bind(MiscCmdId id, const MiscCmdHandler& handler) {
  // An id beyond the table is ignored. Binding a row again replaces its handler.
  if (id < MISC_CMDS) g_handlers[id] = handler;
}

// Builds the tree if needed. The pointer stays valid for the rest of the program.
Menu_MenuTerm* miscCodecTbl_construct() { return &tree()->root; }
Menu_MenuTerm* miscCodecTbl_getCodecTbl() { return miscCodecTbl_construct(); }

int miscCodecTbl_decode(int code, int length, const uint8_t* data) {
  Tree* t = tree();
  // Null data is refused even with length 0. The code must fit 16 bits, because the cast below
  // would otherwise map it to another command.
  if (!data || length < 0 || code < 0 || code > 0xFFFF) return 0;
  std::lock_guard<PiRecursiveMutex> lock(TreeMu());
  return Menu_MenuTerm_interpret(&t->root, static_cast<uint16_t>(code), data, length) ? 1 : 0;
}

// Runs fn on the calling thread, with decoding and replies shut out until it returns. As the mutex
// is recursive, fn may itself decode commands.
void miscCodecTbl_runLocked(void (*fn)(void*), void* arg) {
  if (!fn) return;
  std::lock_guard<PiRecursiveMutex> lock(TreeMu());
  fn(arg);
}

// Stores up to limit replies in the batch without sending them and returns how many. Fewer than
// limit means the tree had no more to give or the empty steps ran out.
int miscCodecTbl_sendTallyLimited(Menu_MenuTerm* root, int limit) {
  int n = 0;
  bool more = true;
  // A tree that keeps saying "more" without a reply is left after this
  // many empty steps, so the panel's pass always ends.
  int idle = 0;
  while (n < limit && more) {
    uint16_t code = 0;
    const int len = Menu_MenuTerm_createTally(root, &code, wkPacketBuf, sizeof wkPacketBuf, &more);
    // A negative length is a step without a reply. These steps add up over the whole call, as a
    // reply in between does not reset the count, and the 4097th ends the loop.
    if (len < 0) {
      if (++idle > 4096) break;
      continue;
    }
    mpgMsgStore(1, len, wkPacketBuf, code);
    ++n;
  }
  return n;
}

void miscCodecTbl_sendTally() {
  Tree* t = tree();
  {
    std::lock_guard<PiRecursiveMutex> lock(TreeMu());
    take_requests();
    // At most five replies go out per pass. The rest stay marked in the processors and follow in
    // later passes.
    int limit = 5;
    // One call may stop early when the tree reports no more, so it is repeated until a call yields
    // nothing or the five are used up, for instance 3 and then 2.
    while (limit > 0) {
      const int n = miscCodecTbl_sendTallyLimited(&t->root, limit);
      if (n == 0) break;
      limit -= n;
    }
  }
  // Sent after the lock is released, so that decoding and file work do not wait for it. It is
  // called even when this pass stored nothing.
  mpgMsgSend(1);
}

// May be called from any thread, as it takes no lock. It only notes the request; the value is read
// when the reply is made, so the reply shows the state at that time.
void miscCodecTbl_requestTally(MiscCmdId id, int a0, int a1, int a2) {
  if (id >= MISC_CMDS) return;
  tree();
  const MiscRow& r = kRows[id];
  const int v[3] = {a0, a1, a2};
  // A request outside the row's ranges is dropped silently, so callers need not check. An address
  // the row lacks has count 1, so only 0 passes.
  for (int k = 0; k < 3; ++k)
    if (v[k] < 0 || v[k] >= r.n[k]) return;
  // The last address runs fastest. Device 3, register 50 of a 12 by 100 row is entry 350, which is
  // bit 30 of word 10.
  const int flat = (a0 * r.n[1] + a1) * r.n[2] + a2;
  // Setting a bit twice changes nothing, so repeated requests before the next pass lead to one
  // reply. The other bits of the word are kept.
  g_pend[id][flat / 32].fetch_or(1u << (flat % 32), std::memory_order_acq_rel);
}

void miscCodecTbl_ResetForTest() {
  Tree* t = tree();
  std::lock_guard<PiRecursiveMutex> lock(TreeMu());
  // Requests not yet taken are dropped first. Those already in the processors can only be cleared
  // by letting them create their replies, which the loop below does.
  for (auto& row : g_pend)
    for (auto& w : row) w.store(0);
  // Sends every pending reply into the batch, then forgets the batch.
  for (int guard = 0; guard < 10000 && miscCodecTbl_sendTallyLimited(&t->root, 64) > 0; ++guard) mpgMsgInit(1);
  mpgMsgInit(1);
}

// ---- the named requests ----
void DEV_pbusBufTallyRequest(int id, int entry) { miscCodecTbl_requestTally(MISC_PBUS_BUF, id, entry); }
void DEV_gpiBufTallyRequest(int entry) { miscCodecTbl_requestTally(MISC_GPI_BUF, entry); }
void DEV_pbusRewEvntTallyRequest(int id, int reg, int entry) {
  miscCodecTbl_requestTally(MISC_PBUS_REW, id, reg, entry);
}
void DEV_gpiRewEvntTallyRequest(int reg, int entry) { miscCodecTbl_requestTally(MISC_GPI_REW, reg, entry); }
void vtrStartTCTallyRequest(int device, int reg) { miscCodecTbl_requestTally(MISC_REW_START_TC, device, reg); }
void DEV_vtrStopTCTallyRequest(int device, int reg) { miscCodecTbl_requestTally(MISC_REW_STOP_TC, device, reg); }
void DEV_vtrDelayTallyRequest(int device, int reg) { miscCodecTbl_requestTally(MISC_DELAY, device, reg); }
void DEV_vtrCurTimeTallyRequest(int device) {
  // Asked for only while DEV_is_VTRCurTimeTallyBack answers yes for the device; otherwise the
  // request is dropped, not kept for later. Status works the same way with its own test.
  if (DEV_is_VTRCurTimeTallyBack(device)) miscCodecTbl_requestTally(MISC_CUR_TIME, device);
}
void DEV_vtrStatusTallyRequest(int device) {
  if (DEV_is_VTRStatusTallyBack(device)) miscCodecTbl_requestTally(MISC_STATUS, device);
}
void DEV_vtrStartTCBufTallyRequest(int device) { miscCodecTbl_requestTally(MISC_WRK_START_TC, device); }
void DEV_vtrStopTCBufTallyRequest(int device) { miscCodecTbl_requestTally(MISC_WRK_STOP_TC, device); }
void DEV_vtrVariableTallyRequest(int device, int reg) { miscCodecTbl_requestTally(MISC_REW_VARIABLE, device, reg); }
void DEV_vtrVariableBufTallyRequest(int device) { miscCodecTbl_requestTally(MISC_WRK_VARIABLE, device); }
void DEV_vtrActionTallyRequest(int device, int reg) { miscCodecTbl_requestTally(MISC_REW_ACTION, device, reg); }
void DEV_vtrFilenameTallyRequest(int device, int reg) { miscCodecTbl_requestTally(MISC_REW_FILENAME, device, reg); }
void DEV_vtrFilenameBufTallyRequest(int device) { miscCodecTbl_requestTally(MISC_WRK_FILENAME, device); }
// Requests every listed element of the device's work buffer. The order of the list does not
// matter, since each request just sets a bit in its own row.
void DEV_vtrWorkBufTallyBackAllElement(int device) {
  for (MiscCmdId id : {MISC_WRK_ACTION, MISC_WRK_START_TC, MISC_WRK_STOP_TC, MISC_WRK_VARIABLE, MISC_WRK_FILENAME})
    miscCodecTbl_requestTally(id, device);
}
// The same five elements, but of one register's rewind attribute, so the register is part of the
// address.
void DEV_vtrRegAttrTallyBackAllElement(int device, int reg) {
  for (MiscCmdId id : {MISC_REW_ACTION, MISC_REW_START_TC, MISC_REW_STOP_TC, MISC_REW_VARIABLE, MISC_REW_FILENAME})
    miscCodecTbl_requestTally(id, device, reg);
}
// The plain and extended macro commands are separate rows with separate bits, so a change that
// both should show needs both requests.
void TLMacro_workBufTallyRequest() { miscCodecTbl_requestTally(MISC_TLMACRO_BUF); }
void TLMacro_wkBufExtendedTallyRequest() { miscCodecTbl_requestTally(MISC_TLMACRO_BUF_EXT); }
void TLMacro_RewEvntTallyRequest() { miscCodecTbl_requestTally(MISC_TLMACRO_REW); }
void TLMacro_RewExtendedTallyRequest() { miscCodecTbl_requestTally(MISC_TLMACRO_REW_EXT); }
