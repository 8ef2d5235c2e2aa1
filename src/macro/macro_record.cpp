// Macro recording and the attach decision.
#include "macro/macro_record.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/flog.h"
#include "common/pi_mutex.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "macro/macro_attach.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro_fmt/macro_cell.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_run.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_macro.h"
#include "snapshot/ss_region.h"
#include "setup/setup_master.h"
#include "setup/setup_system.h"

namespace {
MacroRecordLinks g_links;

// The recording: write slot, head cell and cell counter.  Panel Main and
// Panel Main V both record; the scope lock keeps a recording and the run
// of its event whole.
PiRecursiveMutex g_record;
int g_record_depth = 0;  // how deep g_record is held (under it)
int g_slot = 0;
uint8_t* p_MacroCWB = nullptr;
int MacroCellCounter = 0;

// The current event (the cell write buffer's read slot) put from the
// timeline, which never waits on the recording lock: a recording holds it
// across the run of its event.  Found held, the event is staged here and
// the holder puts it once it lets go, unless a recording into the read
// slot ran meanwhile (the operator's recording is the newer event).
PiMutex g_put_mu;  // the stage; held for its copies only
uint8_t g_put[kMacroBufCells * kMacroCellBytes];
bool g_put_pending = false;
unsigned g_put_gen = 0;                // g_rec_gen when staged
std::atomic<bool> g_put_due{false};
std::atomic<int> g_rec_slot{-1};       // the slot of the recording under way, -1 none
std::atomic<unsigned> g_rec_gen{0};    // holds that recorded into the read slot
bool g_rec_current = false;            // this hold recorded into the read slot (under g_record)

// Under g_record: the staged event goes into the read slot.
void put_staged_locked() {
  std::lock_guard<PiMutex> lk(g_put_mu);
  g_put_due.store(false);
  if (!std::exchange(g_put_pending, false) || g_put_gen != g_rec_gen.load()) return;
  if (uint8_t* slot = MacroCWB_ReadSlot()) MacroCopyEventFromDtbToWork(g_put, kMacroBufCells, 0, slot);
  MacroCWB_PublishReadSlot();
}

// Puts a staged event unless another thread holds the recording lock (its
// release puts it).  A stage left while the holder is between its last
// look and its release is seen by the look after the release.
void put_due() {
  while (g_put_due.load()) {
    if (!g_record.try_lock()) return;
    put_staged_locked();
    g_record.unlock();
  }
}

// The recording lock with its depth: the outermost release ends the
// recording's claim on its slot and puts a staged event.
struct RecordLock {
  void lock() {
    g_record.lock();
    ++g_record_depth;
  }
  bool try_lock() {
    if (!g_record.try_lock()) return false;
    ++g_record_depth;
    return true;
  }
  void unlock() {
    const bool outer = --g_record_depth == 0;
    if (outer) {
      g_rec_slot.store(-1);
      // A recording into the read slot is published whole at its end.
      if (std::exchange(g_rec_current, false)) {
        g_rec_gen.fetch_add(1);
        MacroCWB_PublishReadSlot();
      }
    }
    g_record.unlock();
    if (outer) put_due();
  }
} g_record_lock;

std::atomic<int> MacroAttachSetMode{0};

constexpr int kNoBlock = 173;
constexpr int kEngOverride = 93422;         // engineering: macro-attach enable override
constexpr size_t kMasterTlRegion = 996791;  // setup master: timeline events with region
constexpr int kPauseDefault = 30;
constexpr int kPauseEvent = 7;
constexpr int kMacroFaders = 12;  // ME faders 0..11

// Reply rows of the menu's macro command table.
constexpr int kRowAttachSts = 5, kRowCurEvent = 13, kRowWorkChanged = 15, kRowAutoInsert = 12;
constexpr int kModifyAll = 4;

XptLinks& X() { return Xpt_Links(); }
PnlCmdLinks& K() { return PnlCmd_Links(); }

int attach_register() { return K().Macro_GetAttachRegister ? K().Macro_GetAttachRegister() : 0; }
bool editing() { return X().Macro_IsEditMode && X().Macro_IsEditMode() != 0; }
// The main track: 0 running, 1 stopped with events left, 2 finished (no slot: finished).
int fcb_status() { return X().macroFcbGetStatus ? X().macroFcbGetStatus() : 2; }
int run_register() { return X().Macro_Register_getRunRegister ? X().Macro_Register_getRunRegister() : 0; }
bool register_exists(int reg) { return X().Macro_Register_Exist && X().Macro_Register_Exist(reg) != 0; }
int eng_byte(int at) { return SetupMasterEngBuf ? SetupMasterEngBuf[at] : 0; }

void make_current(int reg) {
  if (X().Macro_Region_setCurRegNo) X().Macro_Region_setCurRegNo(reg);
  if (X().Macro_SetAttachRegister_WithNoticeMenu) X().Macro_SetAttachRegister_WithNoticeMenu(reg);
}

void insert_auto(const uint8_t* event) {
  if (g_links.Macro_InsertAuto) g_links.Macro_InsertAuto(event, MacroCellCounter);
}

// The flags kept in the initial-status global record.
uint8_t* only_flag() { return InitStatus_GetLd() ? &InitStatus_GetLd()->macro_only : nullptr; }
uint8_t* auto_insert_flag() { return InitStatus_GetLd() ? &InitStatus_GetLd()->macro_auto_insert : nullptr; }

// Event ids whose own action runs only while the original-function setting is 0.
bool own_action(int id) {
  constexpr uint8_t kOrgFunc[] = {1, 2, 3, 4, 5, 6, 8, 14, 15, 16, 23, 24, 25, 26};
  for (uint8_t k : kOrgFunc)
    if (k == id) return pnlStup_IsMacroAttachOrgFunc();
  return true;
}

// The block a head records: the block's converted block, 255 for none.
// A copy of the entry: the attachment clean-up of a setup file put back
// asks on "File IF", off the configuration and block model locks.
int record_block(int block) {
  if (block < 0 || block >= kNoBlock) return 255;
  const LgBlockConvData c = LgBlock_ConvEntry(block);
  return int(c.block) < kNoBlock ? int(c.block) : 255;
}

void macro_buf_set_start(uint8_t* h, int id, const LgDevEntry_t* device, int attach_mode) {
  memset(h, 0, kMacroCellBytes);
  h[0] = kMacroCellRecordedHead;
  MacroCell_Put16(h + 2, kMacroLinkNone);
  h[4] = uint8_t(record_block(device ? device->block : 255));
  h[5] = device ? device->type : 0;
  MacroCell_Put16(h + 6, device ? device->number : 0);
  MacroCell_Put16(h + 8, id);
  MacroCell_Put16(h + 10, 1);
  MacroCell_Put16(h + 12, attach_register());
  h[14] = uint8_t(attach_mode);
}

// Registers the recorded event as an attachment with a report, while
// fewer than the maximum exist.
void register_new() {
  if (MacroAttach_Count() >= kMacroAttachMax) return;
  MacroAttach_SetCellCounter(MacroCellCounter);
  MacroAttachmentRegGen(p_MacroCWB, 1);
}

// The state an attachment of a key transition, key cut or pattern limit
// asks for, against the switcher's current state (255 matches any).
bool state_matches(const uint8_t* area, int id, int first) {
  const uint8_t* d = area + size_t(first) * kMacroCellBytes + 4;
  int want = -1, now = -1;
  switch (id) {
    case MCR_EV_KeyAutoTransition:
      want = d[7];
      now = MacroCmdGen_KeyState(d[1], d[2]);
      break;
    case MCR_EV_KeyCut:
      want = d[3];
      now = MacroCmdGen_KeyState(d[1], d[2]);
      break;
    case MCR_EV_PatternLimit:
      want = d[2];
      now = MacroCmdGen_LimitState(d[1]);
      if (now < 0 || now == 2) return false;
      break;
    default:
      return true;
  }
  return want == 255 || (now >= 0 && want == now);
}

// The attach decision for an event found attached, in normal operation.
const uint8_t* decide_attached(const uint8_t* ev, int block, int head, int mode, int reg) {
  const uint8_t* normal = mode == kMacroAttachOnly ? nullptr : ev;
  const int en = MacroEnableStatus(block);
  if (en == -1) return nullptr;
  if (en == 0) return insert_auto(ev), ev;
  int id = 0, first = 0;
  const uint8_t* area = MacroAttach_Cells();
  if (!area || !MacroCell_HeadFields(area + size_t(head) * kMacroCellBytes, &id, &first) || first >= kMacroAttachCells) {
    flog_err("mcro", "dataType\n");
    insert_auto(ev);
    return normal;
  }
  if (reg == 0 || !register_exists(reg)) return insert_auto(ev), normal;
  const bool multi = Setup_IsEnable_MacroAttach_MultiExec();
  if (!editing() && !multi && fcb_status() != 0) {
    const int last = run_register();
    // The main track is idle: it finished the last run.
    if (reg == last && fcb_status() == 2 && pnlStup_GetMacro2ndRecallMode() == 1 &&
        MacroComp(Macro_GetRunBuffTop(), kMacroBufCells, nullptr, ev, MacroCellCounter, nullptr) == 0) {
      make_current(reg);
      insert_auto(ev);
      return nullptr;
    }
    if (reg != last && pnlStup_GetMacroRecallOverride() == 0) {
      make_current(last);
      insert_auto(ev);
      return normal;
    }
  }
  if (!state_matches(area, id, first)) return insert_auto(ev), normal;
  if (X().Macro_Region_setAttachMode) X().Macro_Region_setAttachMode(mode);
  if (g_links.Macro_Region_setAttachDataPtr) g_links.Macro_Region_setAttachDataPtr(head);
  if (editing()) {
    MacroClearRunWkBuf();
    if (X().MacroRecallOnEdit) X().MacroRecallOnEdit(reg);
    return normal;
  }
  const size_t bytes = size_t(MacroCellCounter) * kMacroCellBytes;
  memcpy(Macro_GetOriginalFunction_Crnt(), ev, bytes);
  if (!multi) {
    memcpy(Macro_GetRunBuffTop(), ev, bytes);
    make_current(reg);
  }
  const int started = X().Macro_Recall_OffEdit ? X().Macro_Recall_OffEdit(reg, 1) : 0;
  insert_auto(ev);
  return started ? nullptr : normal;
}

const uint8_t* finish_locked() {
  if (DbgEcho_On(ECHO_MCRO)) flog2("mcro", DBG_PFX "%s \n", "MacroAttach_RegisterFinish");
  uint8_t* ev = p_MacroCWB;
  if (!ev) return nullptr;
  if (MacroCellCounter <= 1)
    MacroCell_Put16(ev + 10, kMacroLinkNone);  // no data cell
  else
    MacroCell_Put16(ev + size_t(MacroCellCounter - 1) * kMacroCellBytes + 2, kMacroLinkNone);
  // The event is whole: one recorded into the read slot is published now,
  // before its auto insert or paste goes to the timeline, whose keyframe
  // store takes the published copy and may do so before this thread lets
  // the recording lock go.
  if (g_rec_current) MacroCWB_PublishReadSlot();
  PnlMacroCmd_SetFlag(kRowAttachSts);
  PnlMacroCmd_SetFlag(kRowCurEvent);
  Or_PnlMacroCmd_Crnt_WK_Modify_Status(kModifyAll);
  PnlMacroCmd_SetFlag(kRowWorkChanged);

  const int id = MacroCell_Get16(ev + 8), block = ev[4];
  const int rec_reg = int16_t(MacroCell_Get16(ev + 12)), rec_mode = ev[14];
  const uint8_t* own = own_action(id) ? ev : nullptr;
  int head = -1, mode = 0, reg = 0;
  if (block < kNoBlock) {
    int cursor = MacroAttach_GetLgDevList(block);
    if (MacroAttachLookUpData(0, MacroAttach_Cells(), &cursor, ev, MacroCellCounter, &mode, &reg)) head = cursor;
  }
  if (head < 0) {
    insert_auto(ev);
    if (rec_mode == 0) return ev;
    if (rec_reg != 0) {
      register_new();
      macro_attach_set_only_off();
    }
    return own;
  }
  if (rec_mode != 0) {
    // Pressing again in the same mode removes the attachment.
    insert_auto(ev);
    MacroAttachRegDelete(head);
    const int set = MacroAttachSetMode.load();
    if (rec_reg != 0 && set != 6 && mode != kMacroAttachOnly && mode != rec_mode && mode != set) {
      register_new();
      macro_attach_set_only_off();
    }
    return own;
  }
  return decide_attached(ev, block, head, mode, reg);
}

void begin_locked(int id, const LgDevEntry_t* device, int attach_mode, int slot_flag) {
  g_slot = slot_flag ? MacroCWBGetWritePointer() : MacroCWBAddGetWritePointer();
  g_rec_slot.store(g_slot);
  if (g_slot == MacroCWBGetReadPointer()) g_rec_current = true;
  MacroCWB_SetRecordSlot(g_slot);
  p_MacroCWB = MacroCWB_Slot(g_slot);
  MacroCellCounter = 1;
  if (p_MacroCWB) macro_buf_set_start(p_MacroCWB, id, device, attach_mode);
}

// Parameter indexes of the region cells in recording order.
constexpr uint8_t kRegionOrderMe[] = {0, 1, 2, 3, 40, 42, 36, 37, 38, 39, 41, 43, 4,  5,  6,  7,  8,  9,  10, 11,
                                      12, 13, 14, 15, 16, 17, 18, 19};
constexpr uint8_t kRegionOrderPanel[] = {20, 21, 22};
constexpr uint8_t kRegionOrderDev[] = {23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};

bool selected(int index, const int* regions, int count) {
  const int id = MacroEventParaToSsRegionId(index);
  for (int i = 0; i < count; ++i)
    if (regions[i] == id) return true;
  return false;
}

bool timeline_kind(int id) { return (id >= 10 && id <= 13) || (id >= 30 && id <= 33); }

const uint8_t* finish_region_event(int id, const LG_EV_MESSAGE* event, const int* regions, int count, int reg,
                                   int cell_bytes) {
  const LgDevEntry_t d = MacroRecord_DeviceOf(event);
  MacroAttach_RegisterBegin(id, &d, MacroEventSetAttachMode(), 1);
  const bool with_region = id < 11 || id > 13 || (master_top && master_top[kMasterTlRegion] == 1);
  if (id >= 11 && id <= 13 && !with_region) {
    const uint8_t cell[16] = {1, 255};
    MacroEventCellDataInput(cell);
  } else if (cell_bytes > 0) {
    uint8_t codes[64];
    const int n = MacroAttachRegSearchBitMapRecall(id, regions, count, codes);
    for (int i = 0; i < n; ++i) {
      uint8_t cell[16] = {uint8_t(cell_bytes), codes[i]};
      if (id == 9 || id == 10) MacroAttachRegSetRegNo(cell, 2, reg);
      if (id == 9) memset(cell + 5, 255, 4);
      MacroEventCellDataInput(cell);
    }
  }
  return MacroAttach_RegisterFinish();
}
}  // namespace

MacroRecordScope::MacroRecordScope() { g_record_lock.lock(); }
MacroRecordScope::~MacroRecordScope() { g_record_lock.unlock(); }
MacroRecordTryScope::MacroRecordTryScope() : held_(g_record_lock.try_lock()) {}
MacroRecordTryScope::~MacroRecordTryScope() {
  if (held_) g_record_lock.unlock();
}

MacroRecordLinks& MacroRecord_Links() { return g_links; }

int MacroRecord_SlotCellCount(int slot, int head) {
  // The count last taken whole: a recording holds the lock across the run
  // of its event, and the menu's pass never waits for it.
  static std::atomic<int> last{0};
  if (!g_record.try_lock()) return last.load(std::memory_order_relaxed);
  const int n = MacroCWB_GetCellCount(slot, head);
  g_record.unlock();
  last.store(n, std::memory_order_relaxed);
  return n;
}

void MacroRecord_PutCurrentEvent(const uint8_t* buf, int cells, int head) {
  if (!buf) return;
  if (g_record.try_lock()) {
    {
      std::lock_guard<PiMutex> lk(g_put_mu);
      g_put_pending = false;  // older than this one
      g_put_due.store(false);
    }
    if (uint8_t* slot = MacroCWB_ReadSlot()) MacroCopyEventFromDtbToWork(buf, cells, head, slot);
    MacroCWB_PublishReadSlot();
    g_record.unlock();
    return;
  }
  {
    std::lock_guard<PiMutex> lk(g_put_mu);
    if (g_rec_slot.load() == MacroCWBGetReadPointer()) {
      g_put_pending = false;  // the recording under way is the newer event
      return;
    }
    MacroCopyEventFromDtbToWork(buf, cells, head, g_put);
    g_put_gen = g_rec_gen.load();
    g_put_pending = true;
    g_put_due.store(true);
  }
  put_due();
}

void MacroAttach_RegisterBegin(int id, const LgDevEntry_t* device, int attach_mode, int slot_flag) {
  std::lock_guard<RecordLock> lock(g_record_lock);
  begin_locked(id, device, attach_mode, slot_flag);
}

bool MacroAttach_RegisterBegin_Add_Me(int id, const LgDevEntry_t* device, int attach_mode, int slot_flag, int me) {
  if (attach_register() > kMacroRecordRegMax) return false;
  std::lock_guard<RecordLock> lock(g_record_lock);
  begin_locked(id, device, attach_mode, slot_flag);
  if (p_MacroCWB) p_MacroCWB[15] = uint8_t(me + 1);
  return true;
}

LgDevEntry_t MacroRecord_DeviceOf(const LG_EV_MESSAGE* event) {
  LgDevEntry_t d{255, 0, 0};
  if (event) memcpy(&d, event, sizeof d);
  return d;
}

void MacroRecord_Run(int id, const LgDevEntry_t* device, int attach_mode, int slot_flag,
                     const uint8_t (*records)[kMacroCellData], int count, bool run, int me, const char* caller,
                     int line) {
  MacroRecordScope scope;
  if (DbgEcho_On(ECHO_MCRO)) flog2("mcro", DBG_PFX "%s %d: \n", caller, line);
  if (me < 0)
    MacroAttach_RegisterBegin(id, device, attach_mode, slot_flag);
  else if (!MacroAttach_RegisterBegin_Add_Me(id, device, attach_mode, slot_flag, me))
    return;
  for (int i = 0; i < count; ++i) MacroEventCellDataInput(records[i]);
  const uint8_t* ev = MacroAttach_RegisterFinish();
  if (ev && run) MacroCmdGen(ev, MacroRecord_CellCount(), 0);
}

void MacroCommBufCellInput(uint8_t* buf, int buf_cells, int* counter, const uint8_t* record) {
  if (!buf || !counter || !record) return;
  // Guard: a cell past the buffer is refused (the event still ends at
  // the last cell written).
  if (*counter < 1 || *counter >= buf_cells) {
    flog_err("mcro", "%s: cell over (%d)\n", __func__, *counter);
    return;
  }
  uint8_t* c = buf + size_t(*counter) * kMacroCellBytes;
  memset(c, 0, kMacroCellBytes);
  c[0] = kMacroCellDataKind;
  MacroCell_Put16(c + 2, *counter + 1);
  memcpy(c + 4, record, kMacroCellData);
  ++*counter;
}

void MacroEventCellDataInput(const uint8_t* record) {
  std::lock_guard<RecordLock> lock(g_record_lock);
  MacroCommBufCellInput(p_MacroCWB, kMacroBufCells, &MacroCellCounter, record);
}

const uint8_t* MacroAttach_RegisterFinish() {
  std::lock_guard<RecordLock> lock(g_record_lock);
  return finish_locked();
}

int MacroRecord_CellCount() {
  std::lock_guard<RecordLock> lock(g_record_lock);
  return MacroCellCounter;
}

int MacroAttachRegSearchBitMapRecall(int id, const int* regions, int count, uint8_t* codes) {
  int n = 0;
  if (!regions || count <= 0) return 0;
  for (uint8_t i : kRegionOrderMe)
    if (selected(i, regions, count)) codes[n++] = i;
  for (uint8_t i : kRegionOrderPanel)
    if ((timeline_kind(id) || (id == 9 && i == 22)) && selected(i, regions, count)) codes[n++] = i;
  for (uint8_t i : kRegionOrderDev)
    if (timeline_kind(id) && selected(i, regions, count)) codes[n++] = i;
  return n;
}

int MacroAttachRegEventEntry(int id, const LG_EV_MESSAGE* event, const int* regions, int count, int reg) {
  MacroRecordScope scope;
  int bytes = 0;
  if (id == 9) bytes = 8;
  if (id == 10) bytes = 3;
  if (id >= 11 && id <= 13) bytes = 1;
  if (id >= 20 && id <= 22) {
    const LgDevEntry_t d = MacroRecord_DeviceOf(event);
    MacroAttach_RegisterBegin(id, &d, MacroEventSetAttachMode(), 1);
    uint8_t cell[16] = {2};
    MacroAttachRegSetRegNo(cell, 1, reg);
    MacroEventCellDataInput(cell);
    return MacroAttach_RegisterFinish() ? 1 : 0;
  }
  return finish_region_event(id, event, regions, count, reg, bytes) ? 1 : 0;
}

int MacroAttachRegEventEntry_NRDIR(int id, const LG_EV_MESSAGE* event, const int* regions, int count) {
  if (id < 30 || id > 33) return 0;
  MacroRecordScope scope;
  const LgDevEntry_t d = MacroRecord_DeviceOf(event);
  MacroAttach_RegisterBegin(id, &d, MacroEventSetAttachMode(), 1);
  if (master_top && master_top[kMasterTlRegion] == 1) {
    uint8_t codes[64];
    const int n = MacroAttachRegSearchBitMapRecall(id, regions, count, codes);
    for (int i = 0; i < n; ++i) {
      const uint8_t cell[16] = {1, codes[i]};
      MacroEventCellDataInput(cell);
    }
  } else {
    const uint8_t cell[16] = {1, 255};
    MacroEventCellDataInput(cell);
  }
  return MacroAttach_RegisterFinish() ? 1 : 0;
}

void MacroAttachSetModeSet(int mode) {
  MacroAttachSetMode.store(mode);
  if (mode != 0)
    Inhibit_ResetStatus(kInhibitSetting);
  else
    Pnlmain_SetPrePost_Sel_Check(0);
}

int MacroAttachSetModeGet_PrePost() { return MacroAttachSetMode.load(); }
int MacroAttachSetModeGet() {
  const int m = MacroAttachSetMode.load();
  return m == 6 ? 1 : m;
}

int MacroAttachFaderEnableMode(int fader) {
  if (fader < 0 || fader >= kMacroFaders) return 0;
  if (PnlmainV_GetHardNonSyncSw(fader) == 1 || PnlmainV_GetFaderAttachSyncStatus(fader) == 3) return 0;
  return MacroAttachSetModeGet();
}

int MacroActionStsOnly() {
  const uint8_t* f = only_flag();
  return f && *f ? 1 : 0;
}

int MacroEventSetAttachMode() {
  const int m = MacroAttachSetMode.load();
  if (m == 6 || (m != 0 && MacroActionStsOnly())) return kMacroAttachOnly;
  return m;
}

void macro_attach_set_only_off() {
  uint8_t* f = only_flag();
  if (f && MacroAttachSetMode.load() != 6) *f = 0;
}

int MacroEnableStatus(int block) {
  const uint8_t override_ = uint8_t(eng_byte(kEngOverride));
  for (int n = 0; n < 6; ++n) {
    const int me_blocks[] = {99 + 3 * n, 100 + 3 * n, 124 + 3 * n, 125 + 3 * n, 144 + n, 150 + n, 156 + n, 162 + n};
    for (int b : me_blocks) {
      if (b != block) continue;
      if ((pnlStup_getMeProtectMode() >> n) & 1) return -1;
      return GinitSts_Me_AttachEnableGet(n, override_) ? 1 : 0;
    }
  }
  return GinitSts_Util_AttachEnableGet(override_) ? 1 : 0;
}

int MacroActionStsAutoInsert() {
  const uint8_t* f = auto_insert_flag();
  return f && *f == 1 ? 1 : 0;
}

void MacroActionSetAutoInsert() {
  uint8_t* f = auto_insert_flag();
  const bool running = XptTly_Links().MacroGetRunMode && XptTly_Links().MacroGetRunMode() != 0;
  if (f) *f = running ? 0 : 1;
  PnlMacroCmd_SetFlag(kRowAutoInsert);
}

void MacroActionAutoInsertSet(int on) {
  if (uint8_t* f = auto_insert_flag()) *f = on == 1 ? 1 : 0;
  PnlMacroCmd_SetFlag(kRowAutoInsert);
}

void MacroActionClrAutoInsert() {
  if (uint8_t* f = auto_insert_flag()) *f = 0;
}

void MacroActionAutoInsertToggle(LG_EV_MESSAGE* event) {
  if (!event || XptEv_PressKind(event) != 0) return;
  uint8_t* f = auto_insert_flag();
  if (f) *f = *f == 1 ? 0 : 1;
  PnlMacroCmd_SetFlag(kRowAutoInsert);
}

namespace {
// The write slot's event as last read whole: its head's id (-1 none) and
// the pause value it gives.  The tallies ask on "Panel Status" while a
// recording writes the slot under the recording lock: they read it when
// the lock is free at once, else they get what the last look read.
int write_slot_event(uint32_t* pause) {
  static std::atomic<int> last_id{-1};
  static std::atomic<uint32_t> last_pause{kPauseDefault};
  if (g_record.try_lock()) {
    const uint8_t* h = MacroCWB_Slot(MacroCWBGetWritePointer());
    int id = -1;
    if (h && h[0] == kMacroCellStoredHead) id = MacroCell_Get16(h + 2);
    if (h && h[0] == kMacroCellRecordedHead) id = MacroCell_Get16(h + 8);
    uint32_t t = kPauseDefault, v = 0;
    if (id == kPauseEvent && MacroGetIsPauseAndValue(h, kMacroBufCells, nullptr, &v)) t = v;
    g_record.unlock();
    last_id.store(id, std::memory_order_relaxed);
    last_pause.store(t, std::memory_order_relaxed);
  }
  if (pause) *pause = last_pause.load(std::memory_order_relaxed);
  return last_id.load(std::memory_order_relaxed);
}
}  // namespace

int MacroCurrentEventSts(int id) { return write_slot_event(nullptr) == id ? 1 : 0; }

int MacroCurrentEventSts_PAUSE() { return MacroCurrentEventSts(kPauseEvent); }

void Macro_GetPauseTime(uint8_t* out) {
  uint32_t t = kPauseDefault;
  write_slot_event(&t);
  out[0] = uint8_t(t);
  out[1] = uint8_t(t >> 8);
}

int MacroEventPauseCheck(int reg) {
  if (reg < 0 || reg > kMacroRecordRegMax) return 0;
  const MacroKfLinks& k = Macro_KfLinks();
  // The cells are read in place: an edit of the register must wait.
  const MacroKfStoreGuard store;
  const uint8_t* area = k.Getp_dtbMacroMain ? k.Getp_dtbMacroMain() : nullptr;
  if (!area || !k.kfGetKfIndex) return 0;
  for (int e = 0; e < kMacroRegEvents; ++e) {
    const int at = k.kfGetKfIndex(kMacroKfChannel, reg, e);
    if (at < 0 || at >= kMacroCellCount) return 0;
    const uint8_t* head = area + size_t(at) * kMacroCellBytes;
    int id = 0, first = 0;
    if (!MacroCell_HeadFields(head, &id, &first)) return 0;
    if (id != kPauseEvent) continue;
    const uint8_t* d = MacroEventEntryGetData(area, kMacroCellCount, head);
    if (d && d[5] == 0 && d[6] == 0 && d[7] == 0 && d[8] == 0) return 1;
  }
  return 0;
}

const uint8_t* MacroEventEntryGetData(const uint8_t* base, int base_cells, const uint8_t* head) {
  int id = 0, first = 0;
  if (!base || !head || !MacroCell_HeadFields(head, &id, &first)) return nullptr;
  if (MacroChain_Valid(first, base_cells) < 0) return nullptr;
  return base + size_t(first) * kMacroCellBytes;
}

void MacroAttachRegSetRegNo(uint8_t* buf, int position, int n) { MacroParam_Put16(buf + position, n); }

void MacroSetDataLgDev(uint8_t* device) { memset(device, 255, 3); }

int MacroAttachMeXptButtonMacroModeGet_Cursor(int xpt, int pair_xpt, const LgDevEntry_t* device, int me, int main_sub,
                                              int tally, int lookup, int bus_type, int* reg, int* cursor) {
  constexpr int kXptLimit = 301;
  uint8_t own = 0, main = 0, sub = 0;
  const int own_eff = main_sub == 1 ? me + 6 : main_sub == 2 ? me + 112 : me;
  if (!device || me < 0 || me > 5 || (xpt & kMacroXptMask) >= kXptLimit || !MP2Cvt_EfftoMacEff(own_eff, &own) ||
      !MP2Cvt_EfftoMacEff(me, &main) || !MP2Cvt_EfftoMacEff(me + 6, &sub))
    return -1;
  uint8_t rec[2][16] = {};
  int n = 1;
  auto put = [&](uint8_t* r, uint8_t code, int x) {
    r[0] = 5;
    r[1] = code;
    r[2] = uint8_t(bus_type);
    MacroParam_Put16(r + 3, x);
    r[5] = uint8_t(tally);
  };
  if ((pair_xpt & 0xFFFF) != 0xFFFF && (bus_type == 0 || bus_type == 1)) {
    put(rec[0], main, xpt);
    put(rec[1], sub, pair_xpt);
    n = 2;
  } else {
    put(rec[0], own, xpt);
  }
  const int block = record_block(device->block);
  int mode = 0, r = 0, at = 0;
  if (lookup == kMacroAttachWalkFast && fcb_status() != 0 &&
      MacroAttachRegStatus(block, device->type, device->number, MCR_EV_MEXpt, &at, 0, &mode, rec, n, &r))
    return kMacroAttachWalkFast;
  int found = 0;
  if (lookup != 0) {
    if (*cursor < 0) *cursor = MacroAttach_GetLgDevList(block);
    found = MacroAttachLookUpCheck(MCR_EV_MEXpt, block, device->type, device->number, cursor, rec, n, 0, &mode, &r);
  } else {
    found = MacroAttachRegStatus(block, device->type, device->number, MCR_EV_MEXpt, cursor, 0, &mode, rec, n, &r);
  }
  if (!found) return -1;
  if (reg) *reg = r;
  return mode;
}

int MacroAttachMeXptButtonMacroModeGet(int pair, int sub_pair, const LgDevEntry_t* event, int me, int main_sub,
                                       int value, int lookup, int macro_bus) {
  int cursor = -1, reg = 0;
  return MacroAttachMeXptButtonMacroModeGet_Cursor(pair, sub_pair, event, me, main_sub, value, lookup, macro_bus, &reg,
                                                   &cursor);
}

namespace {
// The regions of a set, in id order; their count.
int region_list(const REGION_SELECT* sel, int* out) {
  int n = 0;
  if (!sel) return 0;
  for (int id = SS_RgnGrp_top(sel); id < SS_RGN_NONE && n < SS_RGN_COUNT; id = SS_RgnGrp_next(sel, id)) out[n++] = id;
  return n;
}
}  // namespace

void MacroRecord_InstallHooks() {
  XptLinks& x = Xpt_Links();
  x.MacroAttachMeXptButtonMacroModeGet = MacroAttachMeXptButtonMacroModeGet;
  x.MacroEventSetAttachMode = MacroEventSetAttachMode;
  x.MacroAttach_RegisterBegin = MacroAttach_RegisterBegin;
  x.MacroEventCellDataInput = MacroEventCellDataInput;
  x.MacroAttach_RegisterFinish = MacroAttach_RegisterFinish;
  x.MacroAttachRegEventEntry = MacroAttachRegEventEntry;
  x.MacroActionSetAutoInsert = MacroActionSetAutoInsert;
  x.MacroActionStsAutoInsert = MacroActionStsAutoInsert;
  x.MacroActionAutoInsertToggle = MacroActionAutoInsertToggle;
  x.Macro_GetPauseTime = [] {
    uint8_t b[2];
    Macro_GetPauseTime(b);
    return b[0] | b[1] << 8;
  };
  PnlCmd_Links().MacroActionStsAutoInsert = MacroActionStsAutoInsert;
  // The crosspoint tallies' look-up of a button's attachment, from the
  // start the fast index gives (else the block's list).
  XptTly_Links().MacroAttachMeXptButtonMacroModeGet = [](int pair, int pair2, uint32_t word, int me, int main_sub,
                                                         int half, int attach_mode, int macro_bus, int fast,
                                                         int list_head) {
    LgDevEntry_t dev;
    static_assert(sizeof dev == sizeof word);
    memcpy(&dev, &word, sizeof dev);
    int cursor = fast != kMacroLinkNone ? fast : list_head != kMacroLinkNone ? list_head : -1;
    int reg = 0;
    const int mode = MacroAttachMeXptButtonMacroModeGet_Cursor(pair, pair2, &dev, me, main_sub, half, attach_mode,
                                                               macro_bus, &reg, &cursor);
    return mode < 0 ? 255 : mode;
  };
  // An AUX button's attached macro: the button's AUX crosspoint event
  // (with the ME's macro effect on an ME-AUX row), looked up from the
  // list head in the attach area while a set mode is on, else in the run
  // work buffer.
  XptTly_Links().AuxXptAttachRegister = [](uint32_t word, int me, int bus_id, int pair, int key_flag, int near_far,
                                           int list_head, int set_mode) {
    LgDevEntry_t dev;
    static_assert(sizeof dev == sizeof word);
    memcpy(&dev, &word, sizeof dev);
    uint8_t rec[1][16] = {};
    int kind = 0;
    const uint16_t code = static_cast<uint16_t>(pair);
    const bool made = me < 0 ? MacroEventDataAuxXptSet(bus_id, code, key_flag, near_far, rec[0], &kind)
                             : MacroEventDataAuxXptSet_with_Me(bus_id, code, key_flag, near_far, rec[0], &kind, me);
    if (!made) return -1;
    int cursor = list_head, mode = 0, reg = 0;
    const int found = MacroAttachRegStatus(record_block(dev.block), dev.type, dev.number, kind, &cursor,
                                           set_mode != 0 ? 1 : 0, &mode, rec, 1, &reg);
    return found ? reg : -1;
  };
  // The utility and Vuroz Ode macro keys show a pause event.
  EffTly_Links().MacroCurrentEventSts_PAUSE = MacroCurrentEventSts_PAUSE;
  XptTlyLinks& t = XptTly_Links();
  t.MacroAttachSetModeGet_PrePost = MacroAttachSetModeGet_PrePost;
  t.MacroAttachSetModeGet = MacroAttachSetModeGet;
  t.MeXptSspBusToMacroBus = MeXptSspBusToMacroBus;
  t.MeXptMacroBusToSspBus = MeXptMacroBusToSspBus;
  t.MacroEventPauseCheck = MacroEventPauseCheck;
  PnlmainVMacroLinks& v = PnlmainV_MacroLinks();
  v.MacroEnableStatus = MacroEnableStatus;
  v.MacroAttachSetModeGet = MacroAttachSetModeGet;
  EffLinks& e = Eff_Links();
  e.MacroActionStsOnly = MacroActionStsOnly;
  // The utility module's keyframe keys hand the region set.
  e.MacroAttachRegEventEntry = [](int id, const LG_EV_MESSAGE* event, const REGION_SELECT* sel, int reg) {
    int regions[SS_RGN_COUNT];
    const int n = region_list(sel, regions);
    return MacroAttachRegEventEntry(id, event, regions, n, reg);
  };
  e.MacroAttachRegEventEntry_NRDIR = [](int id, const LG_EV_MESSAGE* event, const REGION_SELECT* sel) {
    int regions[SS_RGN_COUNT];
    const int n = region_list(sel, regions);
    return MacroAttachRegEventEntry_NRDIR(id, event, regions, n);
  };
  e.Macro_IsEditMode_Tenkey = Macro_IsEditMode_Tenkey;
  e.mac_MeAutoTrans_Get_XptPairNo = mac_MeAutoTrans_Get_XptPairNo;
  e.MacroAttachFaderEnableMode = MacroAttachFaderEnableMode;
  EffTly_Links().MacroAttachFaderEnableMode = MacroAttachFaderEnableMode;
}

void MacroRecord_ResetForTest() {
  std::lock_guard<RecordLock> lock(g_record_lock);
  p_MacroCWB = nullptr;
  MacroCellCounter = 0;
  g_slot = 0;
  MacroAttachSetMode.store(0);
  g_links = MacroRecordLinks{};
  std::lock_guard<PiMutex> lk(g_put_mu);
  g_put_pending = false;
  g_put_due.store(false);
}
