#include "keyframe/kf_install.h"
#include "keyframe/kf_tklink.h"

#include <cstring>
#include <mutex>

#include "common/syshooks.h"
#include "dcu_if/dcu_link.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_edit.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_runcmd.h"
#include "keyframe/kf_stat.h"
#include "keyframe/kf_store.h"
#include "macro/macro_buf.h"
#include "macro/macro_edit.h"
#include "macro/macro_run.h"
#include "macro/macro_track.h"
#include "macro_fmt/macro_cell.h"
#include "slots/pnlcmd_slots.h"
#include "setup/setup_links.h"

namespace {
uint8_t* macro_cells() { return Getp_dtbMacroMain(0, 0); }
int blank_reg(int channel, int kind) {
  KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(kind)};
  return kflGetBlankDtbReg(channel, &req);
}
int blank_work(int channel, int kind) {
  KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(kind)};
  return kflGetBlankDtbWork(channel, &req);
}

// The macro engine asks these from "Panel Main" (macro editing and the
// pads) while the store is worked by the other threads: each holds the
// store lock for its read or write.
int effect_entry(int ch, int reg) {
  KfStoreLock lock(KfStore_Mutex());
  return reg >= 0 && reg <= kfstore::kLastStoredReg && !kfpRegIsEmpty(ch, reg) ? reg : -1;
}
// The data DTB of keyframe k of a register's data track, -1 past the end.
int kf_index(int ch, int reg, int k) {
  KfStoreLock lock(KfStore_Mutex());
  if (reg < 0 || reg > kfstore::kLastStoredReg || kfpRegIsEmpty(ch, reg)) return -1;
  return kfStore_KfDtb(ch, reg, 1, k);
}
int cur_kf(int ch) {
  KfStoreLock lock(KfStore_Mutex());
  return ch >= 0 && ch < kfstore::kChannels ? Kfinfo[ch].curKf : 0;
}
void clear_cur_reg(int ch) {
  KfStoreLock lock(KfStore_Mutex());
  if (ch >= 0 && ch < kfstore::kChannels) Kfinfo[ch].curReg = 0;
}

// Register track sessions of the macro link, keyed by (channel, register):
// a session holds one cursor per track.  Each call holds the sessions'
// lock, then the store lock, for one step in memory.  A few at a time are enough (the
// macro file reader and writer each keep one open).
struct IoSession {
  bool open;
  bool write;
  _KF_IOREG_V io[2];
};
constexpr int kIoSessions = 4;
std::mutex g_io_mu;
IoSession g_io[kIoSessions];

IoSession* find_session(int ch, int reg, bool write) {
  for (IoSession& s : g_io)
    if (s.open && s.write == write && s.io[0].ch == ch && s.io[0].reg == reg) return &s;
  return nullptr;
}
int io_start(int ch, int reg, bool write) {
  if (ch < 0 || ch >= kfstore::kChannels || reg < 0 || reg >= kfstore::kRegs) return -1;
  std::lock_guard<std::mutex> lock(g_io_mu);
  KfStoreLock store(KfStore_Mutex());
  if (find_session(ch, reg, write)) return -1;
  for (IoSession& s : g_io) {
    if (s.open) continue;
    for (int t = 0; t < 2; ++t) {
      s.io[t] = _KF_IOREG_V{};
      s.io[t].cursor = -2;
      s.io[t].format = 0x300;
      s.io[t].ch = static_cast<uint16_t>(ch);
      s.io[t].reg = static_cast<int16_t>(reg);
      s.io[t].track = static_cast<uint16_t>(t);
    }
    if (!(write ? kflIoRegWriteStart(&s.io[0]) : kflIoRegReadStart(&s.io[0]))) return -1;
    // A register being loaded starts empty and used.
    if (write) kflIoRegPrepare(ch, reg);
    s.open = true;
    s.write = write;
    return 0;
  }
  return -1;
}
void io_end(int ch, int reg, bool write) {
  std::lock_guard<std::mutex> lock(g_io_mu);
  KfStoreLock store(KfStore_Mutex());
  IoSession* s = find_session(ch, reg, write);
  if (!s) return;
  if (write)
    kflIoRegWriteEnd(&s->io[0]);
  else
    kflIoRegReadEnd(&s->io[0]);
  s->open = false;
}
// Runs `op` on the session's cursor of `track` over `buffer` of `capacity` bytes.
int io_call(int ch, int reg, bool write, int track, const void* buffer, int capacity, bool (*op)(_KF_IOREG_V*)) {
  if (!buffer) return -1;
  std::lock_guard<std::mutex> lock(g_io_mu);
  KfStoreLock store(KfStore_Mutex());
  IoSession* s = find_session(ch, reg, write);
  if (!s) return -1;
  _KF_IOREG_V& io = s->io[track];
  io.buffer = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer));
  io.capacity = capacity;
  const bool ok = op(&io);
  io.buffer = nullptr;
  return ok ? 0 : -1;
}
constexpr int kEventBytes = kMacroBufCells * kMacroCellBytes;
int io_read_start(int ch, int reg) { return io_start(ch, reg, false); }
int io_write_start(int ch, int reg) { return io_start(ch, reg, true); }
void io_read_end(int ch, int reg) { io_end(ch, reg, false); }
void io_write_end(int ch, int reg) { io_end(ch, reg, true); }
int io_info_read(int ch, int reg, uint8_t* efcb) {
  return io_call(ch, reg, false, 0, efcb, kfstore::kEfcbSize, kflIoRegInfoRead);
}
int io_track_read(int ch, int reg, uint8_t* dst) { return io_call(ch, reg, false, 1, dst, kEventBytes, kflIoRegTrackRead); }
int io_track_write(int ch, int reg, int track, const uint8_t* cells, int frames) {
  if (track == 0) {
    if (frames < 0 || frames > INT16_MAX) return -1;
    KF_SUBDTB_DUR dur{static_cast<int16_t>(frames), 0, {0, 0, 0}};
    return io_call(ch, reg, true, 0, &dur, sizeof dur, kflIoRegTrackWrite);
  }
  return track == 1 ? io_call(ch, reg, true, 1, cells, kEventBytes, kflIoRegTrackWrite) : -1;
}
// Count, duration and file attribute, and the label the file gave (the
// macro writer sets it in the image; without this a loaded register would
// come back under its default label).
int io_info_write(int ch, int reg, const uint8_t* efcb) {
  if (io_call(ch, reg, true, 0, efcb, kfstore::kEfcbSize, kflIoRegInfoWriteMacro) != 0) return -1;
  if (efcb[0] != 0) {
    KfStoreLock store(KfStore_Mutex());
    kfl_setLabel(ch, static_cast<uint16_t>(reg), efcb);
  }
  return 0;
}
}  // namespace

void Keyframe_InstallHooks() {
  KfTk_InstallHooks();
  SysHook_Set(HK_TICK_PNLBKGD, [](int) {
    pnlBkgd_trig();
    return 0;
  });
  SetupLinks_Get().kfInitRegister = kfInitRegister;
  PnlCmd_Links().kflGetTotalBlankDtbReg = kflGetTotalBlankDtbReg;
  PnlCmd_Links().kfpGetRegDtbCount = kfpGetRegDtbCount;
  {
    std::lock_guard<std::mutex> lock(g_io_mu);
    for (IoSession& s : g_io) s.open = false;
  }
  KfGroupHandlers& h = KfCmd_Handlers();
  h.kfcRegReadV2 = kfcRegReadV2;
  h.kfcRegWriteQue = kfcRegWriteQue;
  h.kfcRunWrite = kfcRunWrite;
  h.kfcRunReadV2 = kfcRunReadV2;
  h.kfcStatWrite = kfcStatWrite;
  h.kfcStatReadV2 = kfcStatReadV2;
  h.kfcEditWrite = kfcEditWrite;
  h.kfcEditReadV2 = kfcEditReadV2;
  // The background's DCU housekeeping requests go out through the DCU link
  // (a library below this one).
  KfBkgdLinks& bk = KfBkgd_Links();
  bk.askFanSpeedStat = askFanSpeedStat;
  bk.askBoardTempStat = askBoardTempStat;
  bk.askDcuAddHour = askDcuAddHour;
  // The channel-15 in-between copy asks the macro engine (a library below
  // this one) whether a macro is edited and its main track runs.
  bk.Macro_IsEditMode = Macro_IsEditMode;
  bk.macroFcbGetStatus = macroFcbGetStatus;
  // The macro engine's edit steps that wait for this engine: the paste of
  // a register recalled while editing and the edit point after a paste.
  bk.MacroRAPSetKfBkgdBusy = MacroRAPSetKfBkgdBusy;
  bk.MacroRAPBkgd = MacroRAPBkgd;
  bk.MacroRAPUnsetKfBkgdBusy = MacroRAPUnsetKfBkgdBusy;
  bk.MacroKfIfPasteAdjustProcess = MacroKfIfPasteAdjustProcess;
  bk.MacroKfPasteCheckBkgd = MacroKfPasteCheckBkgd;
  bk.MacroKfIsPasteCheckRequested = MacroKfIsPasteCheckRequested;
  bk.MacroKfPasteCheckRequestBkgd = MacroKfPasteCheckRequestBkgd;
  KfPaste_Links().MacroKfPASetRequestInBkgd = MacroKfPASetRequestInBkgd;
  MacroEditLinks& me = MacroEdit_Links();
  me.kfPasteWriteRegToBuf = kfPasteWriteRegToBuf;
  me.kfEditBusyCheck = kfEditBusyCheck;
  me.devAct_kfDelRange = devAct_kfDelRange;
  me.devAct_kfModifyRange = devAct_kfModifyRange;
  me.devAct_kfCopyRange = devAct_kfCopyRange;
  KfPassSteps& steps = KfPass_Steps();
  steps.kfcRegMain = kfcRegMain;
  steps.kfcStatMain = kfcStatMain;
  steps.kfcEditMain = kfcEditMain;
  steps.kfcEditBkGd = kfcEditBkGd;
  steps.kfcRegBkGdQue = kfcRegBkGdQue;
  steps.kfcRegBkGd = kfcRegBkGd;
  steps.kfcRunAreaSet = [](int ch, double* from, double* to) {
    float f = 0, t = 0;
    kfcRunAreaSet(ch, &f, &t);
    if (from) *from = f;
    if (to) *to = t;
  };
  steps.kfcRunMain = [](int ch, int row) { kfcRunMain(ch, row); };
  steps.kfcRunSub = kfcRunSub;
  steps.kfcRunStopByForceOn = kfcRunStopByForceOn;
  steps.kfAttrCommit = kfAttrCommit;
  steps.kfAttrSwap = kfAttrSwap;
  steps.kfAttrFree = TL_DualEffAttrBuf_memfree;
  MacroKfLinks& m = Macro_KfLinks();
  m.Getp_dtbMacroMain = macro_cells;
  m.kflGetBlankDtbReg = blank_reg;
  m.kflGetBlankDtbWork = blank_work;
  m.kfGetEffectEntry = effect_entry;
  m.kfGetKfIndex = kf_index;
  m.kfGetCurKf = cur_kf;
  m.kfClearCurReg = clear_cur_reg;
  m.kflIoRegReadStart = io_read_start;
  m.kflIoRegInfoRead = io_info_read;
  m.kflIoRegTrackRead = io_track_read;
  m.kflIoRegReadEnd = io_read_end;
  m.kflIoRegWriteStart = io_write_start;
  m.kflIoRegTrackWrite = io_track_write;
  m.kflIoRegInfoWriteMacro = io_info_write;
  m.kflIoRegWriteEnd = io_write_end;
  m.kfRegFree = kfRegFree;
  m.kflGetTotalBlankDtbReg = kflGetTotalBlankDtbReg;
  m.KfStore_Lock = [] { KfStore_Mutex().lock(); };
  m.KfStore_Unlock = [] { KfStore_Mutex().unlock(); };
  MacroTrack_Links().kfRegRecalled = [](int ch, int reg) { return kfRegRecalled(ch, reg) ? 1 : 0; };
}
