#include "pnlmain/pnlmain.h"

#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/pnlbuf.h"
#include "menu_fmt/menu_genmsg.h"
#include "node/node.h"
#include "node/panel_model.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/output/output.h"
#include "pmp_if/pmp_socket.h"
#include "pnlmain/pnlmain_log.h"
#include "pnlmain/pnlmain_selfdiag.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnlstatus/pnlstatus.h"
#include "setup/setup_access.h"
#include "setup/setup_backup.h"
#include "setup/setup_items.h"
#include "setup/setup_lock.h"
#include "system/sthread.h"

namespace {

constexpr int kPriority = 50;
constexpr int kEchoBudget = 5;
constexpr int kMes = 6, kHalves = 2, kSlots = 64;
constexpr uint8_t BeepPattern[3] = {0x11, 0x10, 0x20};
constexpr char kWipePage[] = "Page#3311.0";

sem_t sem_pnlMain;
std::atomic<bool> g_ready{false};
std::atomic<int> pnlmain_msgq_id{-1};
std::atomic<int> pnlmain_msgq_id_menu{-1};
// The menu queue carries hand-overs from the other threads of the process
// (the register group change saves the memories on "File IF", then posts
// their deletion here): what a sender wrote before posting is published
// with the post and taken with each message received.  The kernel queue
// orders them already; this makes the order one the memory model (and
// ThreadSanitizer) knows.
std::atomic<uint32_t> g_menu_handover{0};
std::atomic<uint64_t> PhsDevMsgCounter{0};
bool pnlMain_nodeActivated = false;
uint8_t pnlMain_DmeWipeBeepCount[kMes][kHalves][kSlots];

void InitializeCb(void*) { Pnl_InitializeLocal(); }
void DispatchCb(void*) {
  Pnl_Dispatch();
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}
Sthread g_thread("Panel Main", InitializeCb, DispatchCb, nullptr, nullptr, false);

bool wipe_index_ok(int me, int half, int slot) {
  return me >= 0 && me < kMes && half >= 0 && half < kHalves && slot >= 0 && slot < kSlots;
}

// One countdown step: true when it ran out in this step.
bool wipe_step(uint8_t* count) {
  uint8_t n = __atomic_load_n(count, __ATOMIC_RELAXED);
  while (n != 0) {
    if (__atomic_compare_exchange_n(count, &n, static_cast<uint8_t>(n - 1), false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED))
      return n == 1;
  }
  return false;
}

void wipe_ring(uint8_t* count) {
  if (!wipe_step(count)) return;
  Beeper_beep(0);
  pnlMain_send_pageSwMsg(kWipePage);
}

void wipe_countdown() {
  if (!Setup_IsDmeWipeBeep()) return;
  for (int me = 0; me < kMes; ++me) {
    wipe_ring(&pnlMain_DmeWipeBeepCount[me][0][0]);
    wipe_ring(&pnlMain_DmeWipeBeepCount[me][1][0]);
    for (int slot = 32; slot < kSlots; ++slot) wipe_ring(&pnlMain_DmeWipeBeepCount[me][0][slot]);
  }
}

// Test hook: run between two holds of the configuration lock in a pass.
void (*g_between_holds)() = nullptr;

// One step of the pass under a hold of the configuration lock of its own
// (see Pnl_Pass), then the test hook with the lock let go.
template <class Step>
void held(Step&& step) {
  {
    PmpConfigGuard guard;
    step();
  }
  if (g_between_holds) g_between_holds();
}

// Each message is taken off the queue without the lock, then decoded and
// acted on under a hold of its own.
void drain_panel_queue() {
  const int id = pnlmain_msgq_id.load();
  if (id < 0) return;
  StdMsg_QueueMessage msg;
  for (;;) {
    const int size = Msgq_Receive(id, &msg, kStdMsgBodySize, false);
    if (size < 0) break;
    const uint8_t* body = reinterpret_cast<const uint8_t*>(&msg.body);
    if (size < 4) continue;
    switch (msg.body.category) {
      case STDMSG_CAT_PHS_DEV:
        held([&] {
          Pnlmain_CountUpPhsDevMsgCounter();
          pnlMain_decode_phsDevMsg(body, size);
        });
        break;
      case STDMSG_CAT_PNL_OP: held([&] { pnlMain_decode_pnlOpMsg(body, size); }); break;
      default: break;
    }
  }
}

void drain_menu_queue() {
  const int id = pnlmain_msgq_id_menu.load();
  if (id < 0) return;
  StdMsg_QueueMessage msg;
  for (;;) {
    const int size = Msgq_Receive(id, &msg, kStdMsgBodySize, false);
    if (size <= 0) break;
    g_menu_handover.load(std::memory_order_acquire);
    if (size < 4 || msg.body.category != STDMSG_CAT_MENU) break;  // dropped; the rest waits a field
    held([&] { pnlMain_decode_menuMsg(reinterpret_cast<const uint8_t*>(&msg.body), size); });
  }
}

// The setup echo: the answers of the flagged setup items (general
// messages of sub-type 10, kEchoBudget a pass), the tallies of the menu's
// device, shot box, master and router commands, and the system setup's
// backup steps.  It runs without the configuration lock, each part under
// the guards of what it reads: the answers read the setup buffers, their
// changed flags and the block model's count of a line's key bus buttons
// under the setup-store lock, which a configuration rebuild on "PMP Rx"
// holds across its block model steps (they write items and the count);
// the tallies run under the command tree's lock and read the keyframe
// store, the DCU records and the registers under theirs; the backup steps
// take the setup-store lock.  None of it reads the node trees, the
// conversion records or the status areas.
void setup_echo() {
  PnlMainLinks& k = PnlMain_Links();
  {
    SetupStoreLock lock;
    global_wkCnt = kEchoBudget;
    pnlStupCmd_encode();
  }
  PnlL_call(k.miscCodecTbl_sendTally);
  SetupStoreLock lock;
  Backup_SetupDataState_Write();
  Backup_SetupData_SetTallyFlag();
}

bool is_trans(int b) { return b >= 100 && b <= 115 && (b - 100) % 3 == 0; }
bool is_ext_trans(int b) { return b >= 125 && b <= 140 && (b - 125) % 3 == 0; }
bool is_ext_flex(int b) { return b >= 126 && b <= 141 && (b - 126) % 3 == 0; }

int send_to(int id, const void* message, size_t size, int flags) {
  if (id < 0) {
    errno = EINVAL;
    return -1;
  }
  return msgsnd(id, message, size, flags);
}

bool copy_swap_send(int id, int length, const uint8_t* data, const char* func) {
  if (length < 0 || length > kMenuGenMsgDataMax || (length > 0 && !data)) {
    flog_err("pnl", "%s : length=%d Over\n", func, length);
    return false;
  }
  StdMsg_QueueMessage msg;
  msg.mtype = 1;
  uint8_t* body = reinterpret_cast<uint8_t*>(&msg.body);
  Menu_GenMsgCreator_create(body, kStdMsgBodySize, GENMSG_COPY_SWAP, data, length);
  if (send_to(id, &msg, static_cast<size_t>(length + kMenuGenMsgHeader), IPC_NOWAIT) != 0) {
    flog_err("pnl", "%s : msgsnd() : %s\n", func, strerror(errno));
    return false;
  }
  return true;
}

// ---- FLASH_WR block registry --------------------------------------------------------------
constexpr int kFlashSlots = 16;
struct FlashSlot {
  uint64_t id;
  void* block;
  PnlFlashRelease release;
};
std::mutex g_flash_mutex;
FlashSlot g_flash[kFlashSlots];
uint64_t g_flash_next = 1;

}  // namespace

// ---- start, stop ----------------------------------------------------------------------------

int pnlMain_startup() {
  if (!g_ready.load()) {
    sem_init(&sem_pnlMain, 0, 0);
    g_ready.store(true);
  }
  pnlmain_msgq_id.store(Msgq_Startup(MSGQ_PANEL_MAIN));
  pnlmain_msgq_id_menu.store(Msgq_Startup(MSGQ_PANEL_MENU));
  PnlBuf_init();
  PnlL_call(PnlMain_Links().File_Initialize);
  return 0;
}

void Pnl_ThreadRun() { g_thread.Create(kPriority); }

void Pnl_ThreadHalt() {
  g_thread.Halt();
  Pnl_FinalizeLocal();
}

int pnlMain_trig() {
  if (!g_ready.load()) return -1;
  sem_post(&sem_pnlMain);
  return 0;
}

int pnlMain_deletemsg() {
  const int a = pnlmain_msgq_id.exchange(-1);
  const int b = pnlmain_msgq_id_menu.exchange(-1);
  if (a >= 0) Msgq_Remove(a);
  if (b >= 0) Msgq_Remove(b);
  return 0;
}

void Pnl_InitializeLocal() {
  PnlMainLinks& k = PnlMain_Links();
  {
    PmpConfigGuard guard;
    PanelModel_Rebuild();
  }
  PnlL_call(k.nu_PnlBuf_init);
  Output_ThreadRun();
  Status_ThreadRun();
  PnlL_call(k.Vmain_ThreadRun);
  PnlL_call(k.Tally_ThreadRun);
  PnlL_call(k.MenuIf_SetMsgQueueIdForPnl, pnlmain_msgq_id_menu.load());
  PnlL_call(k.devAct_TopMenu_init);
  PnlL_call(k.devAct_PNU_X_Tb_sendDMETransStatusToMenu);
  PnlL_call(k.sysStat_Init);
  PnlL_call(k.mpgMsgInit, 1);
  pnlMainSelfdiag_Init();
  Pmp_ThreadRun();
}

void Pnl_FinalizeLocal() {
  PnlMainLinks& k = PnlMain_Links();
  Pmp_ThreadHalt();
  Output_ThreadHalt();
  Status_ThreadHalt();
  PnlL_call(k.Vmain_ThreadHalt);
  PnlL_call(k.Tally_ThreadHalt);
  for (auto fn : k.free_step) PnlL_call(fn);
}

// ---- queues --------------------------------------------------------------------------------

int PnlmainMsgq_GetId() { return pnlmain_msgq_id.load(); }
int PnlmainMsgq_GetIdMenu() { return pnlmain_msgq_id_menu.load(); }
int PnlmainMsgq_Send(const void* message, size_t size, int flags) {
  return send_to(pnlmain_msgq_id.load(), message, size, flags);
}
int PnlmainMsgq_SendMenu(const void* message, size_t size, int flags) {
  g_menu_handover.fetch_add(1, std::memory_order_release);
  return send_to(pnlmain_msgq_id_menu.load(), message, size, flags);
}

bool Pnlmain_SendMsg_Operate(int kind, int block, const char* path) {
  const int id = pnlmain_msgq_id.load();
  if (id < 0 || kind < 0 || kind > 1 || block < 0 || block >= LG_BLOCK_MAX || !path) return false;
  const size_t n = strnlen(path, kPnlOpPathSize);
  if (n >= static_cast<size_t>(kPnlOpPathSize)) return false;
  StdMsg_QueueMessage msg;
  msg.mtype = 1;
  msg.body.category = STDMSG_CAT_PNL_OP;
  msg.body.sub_category = kind;  // the kind takes the second word
  MenuMsg_SetI32(msg.body.payload, block);
  memset(msg.body.payload + 4, 0, kPnlOpPathSize);
  memcpy(msg.body.payload + 4, path, n);
  PnlmainLog_SendSelf_Put(&msg.body, kPnlOpBodySize);
  return Msgq_Send(id, &msg, kPnlOpBodySize) == 0;
}

bool Pnlmain_SendMsg_CopySwap(int length, const uint8_t* data) {
  return copy_swap_send(pnlmain_msgq_id_menu.load(), length, data, "Pnlmain_SendMsg_CopySwap");
}

bool Pnlmain_SendMsg_CopySwap_OtherPnlmain(int length, const uint8_t* data, int unit) {
  if (unit < 1 || unit > 4) {
    flog_err("pnl", "%s : Unknown Unit ID (%d)\n", "Pnlmain_SendMsg_CopySwap_OtherPnlmain", unit);
    return false;
  }
  return copy_swap_send(Msgq_OpenOther(Msgq_Key(unit, MSGQ_PANEL_MENU)), length, data,
                        "Pnlmain_SendMsg_CopySwap_OtherPnlmain");
}

// ---- counters and wipe beeps ------------------------------------------------------------------

void Pnlmain_CountUpPhsDevMsgCounter() { PhsDevMsgCounter.fetch_add(1, std::memory_order_relaxed); }
uint64_t Pnlmain_GetPhsDevMsgCounter() { return PhsDevMsgCounter.load(std::memory_order_relaxed); }

void pnlMain_SetDmeWipeBeepCount(int me, int half, int slot, uint8_t count) {
  if (wipe_index_ok(me, half, slot)) __atomic_store_n(&pnlMain_DmeWipeBeepCount[me][half][slot], count, __ATOMIC_RELAXED);
}
void pnlMain_ResetDmeWipeBeepCount(int me, int half, int slot) { pnlMain_SetDmeWipeBeepCount(me, half, slot, 0); }
uint8_t pnlMain_GetDmeWipeBeepCount(int me, int half, int slot) {
  if (!wipe_index_ok(me, half, slot)) return 0;
  return __atomic_load_n(&pnlMain_DmeWipeBeepCount[me][half][slot], __ATOMIC_RELAXED);
}

// ---- the pass ---------------------------------------------------------------------------------

void Pnl_Dispatch() {
  if (sem_wait(&sem_pnlMain) != 0) return;  // interrupted: the halt's signal
  Pnl_Pass();
}

// The pass holds the configuration lock in short holds, not whole: one
// for the soft reset and the rebuild steps other threads asked for, one
// each for the ten-key's queued events and the trackball's relink, one
// for each message of the panel queue and of the menu queue, one for each
// tree's control, and one for each call after them; the setup echo
// between the queues and the control takes none (see setup_echo).  A
// rebuild on "PMP Rx" (65) waits for one such hold at most, and at the
// setup-store lock for one of the echo's holds of it.
//
// A rebuild, or a module's (re)connection, may come between two holds.
// Each hold looks its records up afresh: a message converts its event
// against the device conversion table and the block's conversion entry
// as they stand and walks the block's node list of now; a tree's control
// reads its row of LgBlock_Info.  No hold keeps a pointer into the block
// model for the next.  What one hold leaves to the next is this thread's
// own or a value: the message taken off the queue (then decoded), the
// first-pass mark, and the modules' own state between two events (the
// ten-key's entries, the setup items' echo marks), which already
// outlives a pass and whatever rebuild comes between two passes.  A
// message taken before a rebuild and acted on after it is one queued
// before a rebuild and handled in the next pass.  A rebuild step a
// message asks for (a setup item's re-connection) still runs at once,
// within that message's hold (LgBlock_ReconnectFromAnyThread and its
// kind); the requests of threads without the lock wait for the first
// hold of the next pass, as before.
//
// "Panel Status" may now run its holds between these.  It saw the node
// status only between two passes, every selection committed by the
// control pass; amid a pass its backup of the node status (the start of
// a cycle) could take selections of this pass's messages beside the
// paths of the last field, or some trees controlled and others not.  The
// pass marks its selections pending from its first hold to its last
// tree's control (LgBlock_SetSelectionsPending); a backup asked for
// meanwhile is taken in that last hold, once every tree is controlled
// (LgBlock_BackupNodeStatusCommitted).  Both threads run on the field
// tick, so a cycle's start often falls amid a pass.
void Pnl_Pass() {
  PnlMainLinks& k = PnlMain_Links();
  held([&] {
    LgBlock_SetSelectionsPending(true);
    PnlL_call(k.pnlSys_Reset);
    LgBlock_TakeRebuildRequests();  // asked for by threads that may not rewrite the model
  });
  held([&] { PnlL_call(k.NU_SsTenKey_applyEvents); });
  held([&] { PnlL_call(k.TenKeyInput_Pnu_X_TB_applyRequest); });
  drain_panel_queue();
  drain_menu_queue();
  setup_echo();
  for (int i = 0; i < LG_TREE_BLOCK_COUNT; ++i)
    held([i] {
      node_controlPass(lgblock_num_pnux[i]);
      if (i == LG_TREE_BLOCK_COUNT - 1) LgBlock_SetSelectionsPending(false);
    });
  if (!pnlMain_nodeActivated) {
    held([&] { PnlL_call(k.devAct_nu_initsts_startup); });
    pnlMain_nodeActivated = true;
  }
  held([&] { PnlL_call(k.sysStat_Scan); });
  held([&] { PnlL_call(k.sysStat_Report); });
  held(wipe_countdown);
}

bool pnlMain_gatePass(int block, uint8_t assigned_me, int inhibited, uint8_t dual_me, int shift_flag) {
  const bool trans = is_trans(block);
  const bool s_trans = block >= 144 && block <= 155;
  if (assigned_me == LG_ME_NONE) return !(trans || is_ext_trans(block) || s_trans);
  const bool k_trans = block >= 156 && block <= 167;
  if (!k_trans && inhibited == 1) return false;
  if (dual_me == 0) return true;
  if ((block >= 162 && block <= 167) || is_ext_trans(block) || is_ext_flex(block) || (block >= 150 && block <= 155))
    return false;
  if (shift_flag == 1 && (trans || (block >= 144 && block <= 149))) return false;
  return true;
}

void pnlMain_decode_phsDevMsg(const uint8_t* body, int size) {
  if (!body || size < 8 || MenuMsg_GetI32(body + 4) != STDMSG_PHS_EV) return;
  if (size < 8 + static_cast<int>(sizeof(LgPhsRecord_t))) {
    flog2("pnl", WARN_PFX "PHS_DEV message of %d bytes dropped\n", size);
    return;
  }
  LgPhsRecord_t rec;
  memcpy(&rec, body + 8, sizeof rec);
  LG_EV_MESSAGE ev;
  if (!lgDev_convEvent(&rec, &ev)) return;  // unmapped device
  PnlMainLinks& k = PnlMain_Links();
  if (k.lglogInputData) k.lglogInputData(&ev);
  const int block = ev.block;
  if (block >= LG_BLOCK_MAX) return;
  const LgBlockConvData* conv = Lgblock_GetLgblockConvData(block);
  if (!conv) return;
  const int inhibited = conv->assignedMe == LG_ME_NONE ? 0 : PnlL_inhibit(conv->assignedMe);
  const int shift = conv->dualMe != 0 ? Lgblock_GetDualMeShiftFlag(conv->line) : 0;
  if (!pnlMain_gatePass(block, conv->assignedMe, inhibited, conv->dualMe, shift)) return;
  if (lgBlock_getNodeList(block)) node_traceActivePath(block, NODE_TRACE_ACTION, &ev);
}

void pnlMain_decode_pnlOpMsg(const uint8_t* body, int size) {
  if (!body || size < 12) return;
  const int kind = MenuMsg_GetI32(body + 4);
  const int block = MenuMsg_GetI32(body + 8);
  if (kind < 0 || kind > 1 || block < 0 || block >= LG_BLOCK_MAX || !lgBlock_getNodeList(block)) return;
  char path[kPnlOpPathSize];
  int n = size - 12;
  if (n > kPnlOpPathSize - 1) n = kPnlOpPathSize - 1;
  memcpy(path, body + 12, static_cast<size_t>(n));
  path[n] = '\0';
  if (kind == 0)
    node_setByAbsPath(block, path);
  else
    node_setAllByAbsPath(block, path);
}

// ---- FLASH_WR blocks ---------------------------------------------------------------------------

uint64_t pnlMain_FlashBlockRegister(void* block, PnlFlashRelease release) {
  if (!block || !release) return 0;
  std::lock_guard<std::mutex> lk(g_flash_mutex);
  for (FlashSlot& s : g_flash) {
    if (s.id != 0) continue;
    s = FlashSlot{g_flash_next++, block, release};
    return s.id;
  }
  flog_err("pnl", "%s : no free slot\n", "pnlMain_FlashBlockRegister");
  return 0;
}

bool pnlMain_FlashBlockRelease(uint64_t id) {
  FlashSlot found{};
  {
    std::lock_guard<std::mutex> lk(g_flash_mutex);
    for (FlashSlot& s : g_flash) {
      if (id == 0 || s.id != id) continue;
      found = s;
      s = FlashSlot{};
      break;
    }
  }
  if (found.id == 0) return false;
  found.release(found.block);
  return true;
}

// ---- beeper and character positions -----------------------------------------------------------

void Beeper_beep(int n) {
  if (n < 0 || n > 2) return;
  const PnlMainLinks& k = PnlMain_Links();
  if ((k.pnlStup_isAlarmOn ? k.pnlStup_isAlarmOn() : 1) != 1 || OutputMsgq_GetId() < 0) return;
  StdMsg_QueueMessage msg;
  msg.mtype = 1;
  msg.body.category = STDMSG_CAT_PHS_DEV;
  msg.body.sub_category = STDMSG_PHS_STS;
  const uint8_t rec[5] = {255, 0, 23, 0, BeepPattern[n]};
  memcpy(msg.body.payload, rec, sizeof rec);
  constexpr int kSize = 13;
  PnlmainLog_SendOutput_Put(&msg.body, kSize);
  OutputMsgq_Send(&msg, kSize, IPC_NOWAIT);
}

namespace {
struct PosRow {
  int v_span, v_den;         // ((r - 1) x v_span / 29) x 65535 / v_den
  int h_span, h_off, h_den;  // (((c - 1) x h_span) >> 3 + h_off) x 65535 / h_den
};
constexpr PosRow kPosTable[5] = {
    {506, 539, 1176, 6, 1919}, {506, 539, 1176, 6, 1919}, {652, 719, 536, 6, 1279},
    {271, 287, 360, 4, 719},   {227, 243, 360, 4, 719},
};
int video_format_kind() {
  uint8_t fmt[3] = {0, 1, 0};
  const PnlMainLinks& k = PnlMain_Links();
  if (!k.VideoFormatSWR2PNL || k.VideoFormatSWR2PNL(fmt) == 0) {
    fmt[0] = 0;
  }
  return fmt[0];
}
}  // namespace

int CharacterSuperPositionV(int format, int row) {
  if (format < 0 || format > 4 || row < 1 || row > 30) return -1;
  const PosRow& p = kPosTable[format];
  return ((row - 1) * p.v_span / 29) * 65535 / p.v_den;
}

int CharacterSuperPositionH(int format, int column) {
  if (format < 0 || format > 4 || column < 1 || column > 9) return -1;
  const PosRow& p = kPosTable[format];
  return ((((column - 1) * p.h_span) >> 3) + p.h_off) * 65535 / p.h_den;
}

int CharacterSuperGetPositionVforPIE(int row) { return CharacterSuperPositionV(video_format_kind(), row); }
int CharacterSuperGetPositionHforPIE(int column) { return CharacterSuperPositionH(video_format_kind(), column); }

void PnlMain_SetBetweenHoldsForTest(void (*fn)()) { g_between_holds = fn; }

void PnlMain_ResetForTest() {
  g_between_holds = nullptr;
  PhsDevMsgCounter.store(0);
  pnlMain_nodeActivated = false;
  memset(pnlMain_DmeWipeBeepCount, 0, sizeof pnlMain_DmeWipeBeepCount);
  std::lock_guard<std::mutex> lk(g_flash_mutex);
  for (FlashSlot& s : g_flash) s = FlashSlot{};
}
