// System setup items and the system items of reset, resume and regions:
// start-up and store modes, video format, simulation mode, the processor
// hosts of each panel unit, tally master, system reset, self-diagnosis,
// the soft reset, and the region, register group and Vuroz Ode register
// items of the engineering setup.
#include <sys/ipc.h>

#include <atomic>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_access.h"
#include "setup/setup_backup.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_layout.h"
#include "setup/setup_system.h"

using namespace pnlstup_util;

namespace {

// A pending restart request. dec_reset and the failure path of pnlSys_ResetCB set it, and
// pnlSys_Reset clears it once the restart may go ahead.
std::atomic<uint8_t> SUP_SoftReset_Flag{0};

// System buffer offsets and rows.
constexpr size_t kSysVideo = 6, kSysSimul = 9, kSysConfig = 10, kSysRefInput = 338;
constexpr int kRowSimul = 7;
// Engineering offsets.
constexpr size_t kMeEnable = 9813, kRegionAll = 16599, kRegGroup = 93400, kVoMode = 93418, kVoNo = 93420;
// Region codes run from 0 to 132, but pnlStup_TenKeyRgnAssignRgnCheck accepts only some of them.
// The gaps still take up bytes in the buffer.
constexpr int kRegionCodes = 133;
// Master image: tally master and this panel's address byte in the tally setup.
constexpr size_t kTallyMaster = 141351, kTallyIpAddr = 141353;
// Initial status: the second (dual) simulation set enable.
constexpr size_t kInitDualSimul = 984;
constexpr int kResetTrack = 311, kResetDelay = 30;

uint8_t* sys() { return SetupMasterSysBuf; }
const SetupLinks& L() { return SetupLinks_Get(); }
// Calls a link only if it is installed, so a missing one is skipped silently. The result is
// discarded, so links whose return value matters are tested and called directly.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}

// Both bounds are inclusive, and data[0] is read only after the length and pointer have passed.
bool one_byte(int length, const uint8_t* data, int lo, int hi) {
  return length == 1 && data && data[0] >= lo && data[0] <= hi;
}

// A one-byte system value that goes to the menu once the system section
// has been written to its backup (row `Row` received), not from the
// decoder.
template <int Row, uint8_t Hi>
int dec_received(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  // A result of 0 or more from the shared head is final; a negative one leaves the message to the
  // write code below. The other single-record decoders here use the same pattern.
  if (const int head = single_record_head(mode, length, slot, buf); head >= 0) return head;
  if (mode != PNLSTUP_WRITE || !one_byte(length, data, 0, Hi)) return 0;
  buf[0] = data[0];
  // The value is stored before the row is marked, so whoever sees the mark finds the new byte. Row
  // is the low byte of the item code: 0x800F is registered as row 15 with values 0 to 16.
  Backup_SetupDataState_SetReceived(Row);
  return 1;
}

// ---- Reset, StoreSetup, StoreInitStatus ----------------------------------------------------

int dec_reset(int mode, int length, const uint8_t* data, uint64_t*, uint8_t* buf) {
  // The item accepts only writes. It does not restart anything itself: it records the kind, passes
  // it to Setup_SetStatus and raises the flag that pnlSys_Reset tests.
  if (mode == PNLSTUP_INIT) return 1;
  if (mode != PNLSTUP_WRITE || !buf || !one_byte(length, data, 0, 1)) return 0;
  buf[0] = data[0];
  Setup_SetStatus(data[0]);
  flog("pnlStup_decReset:%02x\n", data[0]);
  Set_SUP_SoftReset_Flag(1);
  return 1;
}

// Status machine of the two store items: 2 idle, 1 storing, 128 pending.
template <bool Init>
int dec_store(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  // The wire value must be 0 and is only a trigger; the buffer byte holds the state, so the value
  // received is never stored.
  if (const int head = single_record_head(mode, length, slot, buf); head >= 0) return head;
  if (mode != PNLSTUP_WRITE || !one_byte(length, data, 0, 0)) return 0;
  switch (buf[0]) {
    case 2:
    case 128:
      // If the backup is not ready the state becomes 128, and a further write from there tries
      // again. When it is ready, the state turns to 1 before the store is started.
      if (Backup_IsWriteReady()) {
        buf[0] = 1;
        if (Init)
          Backup_InitStatus_Store();
        else
          Backup_SetupData_Store();
      } else {
        buf[0] = 128;
      }
      break;
    // A write during a running store is accepted but starts no second one.
    case 1:
      break;
    default:
      // Any other state byte is first brought to idle, and that write starts no store.
      buf[0] = 2;
      break;
  }
  if (Init) set_flag(slot, 0, 0);
  return 1;
}

// ---- VideoFormat, Simul -----------------------------------------------------------------------

int dec_video_format(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (const int head = single_record_head(mode, length, slot, buf); head >= 0) return head;
  // The three format bytes have separate limits, 5, 7 and 3, and are accepted or refused as a
  // whole.
  if (mode != PNLSTUP_WRITE || length != 3 || !data || data[0] > 5 || data[1] > 7 || data[2] > 3) return 0;
  memcpy(buf, data, 3);
  Backup_SetupDataState_SetReceived(6);
  call(L().lgBlock_Re_connectPhsDev);
  // The reference input is not part of this message, so the value already in the system buffer is
  // sent along to each of the four DCUs.
  const uint8_t ref = sys()[kSysRefInput];
  for (int dcu = 1; dcu <= 4; ++dcu) call(L().SndVideoFormatDCU, dcu, data[0], data[1], data[2], static_cast<int>(ref));
  flog("pnl dcu video format %02x%02x%02x%02x\n", data[0], data[1], data[2], ref);
  call(L().pnu_x_key_deleg_init);
  return 1;
}

int dec_simul(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (const int head = single_record_head(mode, length, slot, buf); head >= 0) return head;
  if (mode != PNLSTUP_WRITE || !one_byte(length, data, 0, 4)) return 0;
  // The old mode must be saved before the store, as both the no-change test and the dual test
  // below need it.
  const uint8_t old = buf[0];
  buf[0] = data[0];
  Backup_SetupDataState_SetReceived(kRowSimul);
  // Writing the same mode again still marks the row as received, but skips the notifications that
  // follow.
  if (old == data[0]) return 1;
  call(L().lgBlock_MeEnable);
  call(L().lgBlockStup_MeAssign);
  call(L().NU_RgnSelector_chgSimul);
  call(L().SS_RgnGrp_updateNonProtectedRgns);
  // Modes 2 and 3 count as dual. A change from 2 to 0 or from 0 to 3 refreshes the ZVK and QDE
  // information, while a change from 1 to 4 does not.
  auto dual = [](uint8_t v) { return v == 2 || v == 3; };
  if (dual(old) || dual(data[0])) {
    call(L().SS_RgnGrp_updateZVKActiveInfo);
    call(L().SS_RgnGrp_updateQDEActiveInfo);
  }
  return 1;
}

// Answers with the mode pnlStup_getSimulMode works out, not with the buffer byte, so a stored 0
// can be reported as 4.
int enc_simul(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t*, PnlStupFileBuf*) {
  if (mode != PNLSTUP_SEND) return mode == PNLSTUP_FILE;  // no file records
  const uint8_t v = static_cast<uint8_t>(pnlStup_getSimulMode());
  return answer(budget, slot, 0, 0, code, &v, 1) ? 1 : 0;
}

// ---- SysConfig --------------------------------------------------------------------------------

// Wire item number -> byte of the group record (-1 invalid).
int sysconfig_byte(uint8_t item) {
  // The position in this table is the byte offset in the record: item 17 is byte 2, and item 3
  // gives -1. enc_sysconfig holds the same list and must keep the same order.
  static const uint8_t kItems[6] = {1, 2, 17, 18, 19, 20};
  for (int b = 0; b < 6; ++b)
    if (kItems[b] == item) return b;
  return -1;
}
// Records are 16 bytes apart but their flags only 8 bits apart, so all four groups fit in one
// 32-bit flag word. The last one used is 3 * 8 + 5 = 29.
constexpr int kGroupStride = 16, kGroupFlagStride = 8;

int dec_sysconfig(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  // A read carries group and item, a write also a value. Any other mode wants -1, which no message
  // length matches.
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 3 : -1;
  if (length != want || data[0] < 1 || data[0] > 4) return 0;
  const int b = sysconfig_byte(data[1]);
  if (b < 0) return 0;
  const int g = data[0] - 1;
  uint8_t* rec = buf + kGroupStride * g;
  if (mode == PNLSTUP_WRITE) {
    const uint8_t v = data[2];
    // Bytes 0 to 1 and 2 to 5 form two sets, and a nonzero value may stand only once in a set. If
    // item 17 (byte 2) holds 5 and 5 is written to item 19 (byte 4), byte 2 is cleared first and
    // byte 4 then takes the 5.
    const int lo = b < 2 ? 0 : 2, hi = b < 2 ? 1 : 5;
    for (int i = lo; i <= hi; ++i)
      if (rec[i] == v) rec[i] = 0;
    if (b != 3 && b != 5) rec[b] = v;  // items 18 and 20 only clear
  }
  // For example, group 2 with item 19 gives bit 1 * 8 + 4 = 12, the same bit enc_sysconfig tests
  // for that pair.
  set_flag(slot, 0, g * kGroupFlagStride + b);
  return 1;
}

int enc_sysconfig(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf*) {
  static const uint8_t kItems[6] = {1, 2, 17, 18, 19, 20};
  if (mode != PNLSTUP_SEND) return mode == PNLSTUP_FILE;
  if (!buf || !slot) return 0;
  for (int g = 0; g < 4; ++g)
    for (int b = 0; b < 6; ++b) {
      const uint8_t d[3] = {static_cast<uint8_t>(g + 1), kItems[b], buf[kGroupStride * g + b]};
      // Stopping at the first failed answer returns 0, and the items after it are not tried in
      // this call.
      if (!answer(budget, slot, 0, g * kGroupFlagStride + b, code, d, 3)) return 0;
    }
  return 1;
}

// ---- TallyMaster, SystemReset, Selfdiag, MenuSysSetupDef ---------------------------------------

int dec_tally_master(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  // The requested unit goes into the master image before setTally_GpiMaster runs, and the image is
  // read back only afterwards. Reading it earlier would store the request instead of the elected
  // unit. Without a master image the request itself is stored.
  if (const int head = single_record_head(mode, length, slot, buf); head >= 0) return head;
  if (mode != PNLSTUP_WRITE || !one_byte(length, data, 0, 4)) return 0;
  uint8_t* m = SetupMasterPanel;
  if (m) {
    auto ip = L().duvApl_getIpAddr;
    m[kTallyMaster] = data[0];
    m[kTallyIpAddr] = static_cast<uint8_t>(ip ? ip() : 0);
  }
  call(L().setTally_GpiMaster);
  call(L().resndDcuNetworkConfig);
  call(L().reqTallySetup_SerialPort);
  // The unit the re-election put in use (the tally logic keeps it in the
  // tally setup's master field).
  buf[0] = m ? m[kTallyMaster] : data[0];
  return 1;
}

// The first byte is a bit mask with bit host - 1 for hosts 1 to 6, and 0x40 for this panel. With
// 0x45, hosts 1 and 3 get a message and the panel schedules its own reset. The second byte is the
// kind, 0 or 1, passed on to each of them.
int dec_system_reset(int mode, int length, const uint8_t* data, uint64_t*, uint8_t*) {
  if (mode == PNLSTUP_INIT) return 1;
  if (mode != PNLSTUP_WRITE || length != 2 || !data || data[1] > 1) return 0;
  const uint8_t bits = data[0], kind = data[1];
  if (auto send = L().pnlMain_sendMessPID_U) {
    const uint8_t swr[5] = {0x04, 0x20, 0x90, 0x00, kind};
    const uint8_t dme[6] = {0x05, 0x00, 0x80, 0x00, 0x00, kind};
    for (int host = 1; host <= 2; ++host)
      if (bits & (1u << (host - 1))) send(host, 3, swr, sizeof swr);
    for (int host = 3; host <= 6; ++host)
      if (bits & (1u << (host - 1))) send(host, 8, dme, sizeof dme);
  }
  if (bits & 0x40) {
    const SetupLinks& l = L();
    // If the status link is missing, the track counts as not running and the reset is still
    // scheduled.
    const bool running = l.fcbGetTrackStatus && l.fcbGetTrackStatus(kResetTrack);
    // A countdown already under way is left alone, so a second request neither prolongs it nor
    // replaces its kind.
    if (!running) {
      // The track is cleared before the callback is added, and run only once the callback is in
      // place.
      call(l.fcbResetTrack, kResetTrack);
      call(l.fcbAddCb, kResetTrack, pnlSys_ResetCB, kResetDelay, static_cast<int>(kind));
      call(l.fcbRun, kResetTrack);
    }
  }
  return 1;
}

// Here a read is the trigger: it starts the self-diagnosis and returns no value of its own. Other
// modes except INIT, a write included, are logged and refused.
int dec_selfdiag(int mode, int, const uint8_t*, uint64_t*, uint8_t*) {
  if (mode == PNLSTUP_INIT) return 1;
  if (mode == PNLSTUP_READ) {
    call(L().pnlMainSelfdiag_SendPipSelfdiag);
    return 1;
  }
  flog2(kTag, "%s: Illegal argProcType[0x%x]\n", "pnlStup_decSelfdiag", mode);
  syslogprintf(3, "error", "%s: Illegal argProcType[0x%x]\n", "pnlStup_decSelfdiag", mode);
  return 0;
}

// The only value accepted is 0, so the write works as a command to store the menu setup data.
int dec_menu_sys_def(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (const int head = single_record_head(mode, length, slot, buf); head >= 0) return head;
  if (mode != PNLSTUP_WRITE || !one_byte(length, data, 0, 0)) return 0;
  buf[0] = 0;
  Backup_SetupDataMenu_Store();
  return 1;
}

// ---- RegisterGroupSetting ------------------------------------------------------------------------

int current_group() {
  auto f = L().reg_group_get_current;
  return f ? f() : (eng() ? eng()[kRegGroup + 1] : 0);
}

int dec_register_group(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  // A read is answered at once with the group in use, without the changed flags or the budget, so
  // it can differ from the stored byte.
  if (mode == PNLSTUP_READ) {
    if (length != 1 || data[0] != 0) return 0;
    const uint8_t d[2] = {0, static_cast<uint8_t>(current_group())};
    return pnlStup_sendGenMsg(0x90A7, d, 2) ? 1 : 0;
  }
  if (mode != PNLSTUP_WRITE || length != 2 || data[0] != 0 || data[1] > 15) return 0;
  buf[0] = 0;
  // Entry 0 lives in buf[1], since enc_register_group reads entry i from buf[1 + i]. The link
  // below is called after the store so that the new group is already in place.
  buf[1] = data[1];
  set_flag(slot, 0, 0);
  call(L().devAct_nu_modify_rgn_assign);
  return 1;
}

// Twelve entries are answered from buf[1] to buf[12], which is why the item is registered with 13
// bytes.
int enc_register_group(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf*) {
  if (mode != PNLSTUP_SEND) return mode == PNLSTUP_FILE;
  if (!buf || !slot) return 0;
  for (int i = 0; i < 12; ++i) {
    const uint8_t d[2] = {static_cast<uint8_t>(i), buf[1 + i]};
    if (!answer(budget, slot, 0, i, code, d, 2)) return 0;
  }
  return 1;
}

// ---- RegionSelectAll -----------------------------------------------------------------------------

void region_default(uint8_t* buf) {
  // Valid codes start as 1, while the gaps get 255, a value that a write can never store.
  for (int c = 0; c < kRegionCodes; ++c) buf[c] = pnlStup_TenKeyRgnAssignRgnCheck(c) ? 1 : 255;
}

// data may be null for an empty write, so each branch checks the pointer itself instead of one
// test at the top.
int dec_region_all(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1 || !data || !pnlStup_TenKeyRgnAssignRgnCheck(data[0])) return 0;
    set_flag(slot, data[0] / 32, data[0] % 32);
    return 1;
  }
  if (mode != PNLSTUP_WRITE) return 0;
  // An empty write restores the defaults and flags all valid codes, so that each one is answered
  // again.
  if (length == 0) {
    region_default(buf);
    for (int c = 0; c < kRegionCodes; ++c)
      if (pnlStup_TenKeyRgnAssignRgnCheck(c)) set_flag(slot, c / 32, c % 32);
    return 1;
  }
  if (length != 2 || !data || !pnlStup_TenKeyRgnAssignRgnCheck(data[0]) || data[1] > 1) return 0;
  buf[data[0]] = data[1];
  // Flags lie 32 to a word: code 69 is bit 5 of word 2.
  set_flag(slot, data[0] / 32, data[0] % 32);
  return 1;
}

int enc_region_all(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int c = 0; c < kRegionCodes; ++c) {
    // Gaps are skipped with the same check the decoder uses, so the two always agree on which
    // codes exist.
    if (!pnlStup_TenKeyRgnAssignRgnCheck(c)) continue;
    const uint8_t d[2] = {static_cast<uint8_t>(c), buf[c]};
    if (mode == PNLSTUP_FILE) {
      // The size 4 covers the two-byte item code and the two data bytes.
      if (!pnlStup_encFileBufSet(4, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND) {
      if (!slot || !answer(budget, slot, c / 32, c % 32, code, d, 2)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

// ---- plain rows ------------------------------------------------------------------------------------

constexpr PnlStupDesc kNetworkMasterD{0x8009, 0, 1, false, 0, 4, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kSysMngrD{0x904E, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kRtrSrcTblD{0x90A1, 5, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kVoModeD{0x90AA, 0, 1, false, 1, 0, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kVoNoD{0x90AB, 0, 2, true, 1, 0, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, nullptr};

// The system rows' one-byte answer (no file records: panel data files
// carry no system items).
int enc_sys_byte(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf*) {
  // File mode succeeds without writing anything, so these rows do not make a file save fail; other
  // modes are refused.
  if (mode != PNLSTUP_SEND) return mode == PNLSTUP_FILE;
  return buf && answer(budget, slot, 0, 0, code, buf, 1) ? 1 : 0;
}
int enc_sys_video(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf*) {
  if (mode != PNLSTUP_SEND) return mode == PNLSTUP_FILE;
  return buf && answer(budget, slot, 0, 0, code, buf, 3) ? 1 : 0;
}

// This default of 10 equals the value pnlStup_VurozOde_RegAsgnNo_GetStatus returns when there is
// no engineering buffer.
void dflt_vo_no(uint8_t* buf) { put_le16(buf, 10); }
// The register number leaves in host order: the menu link turns this
// item's 16-bit field big-endian on its way out.
int enc_vo_no(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  if (mode == PNLSTUP_FILE) return pnlStup_encFileBufSet(4, code, buf, file);
  if (mode != PNLSTUP_SEND) return 0;
  return answer(budget, slot, 0, 0, code, buf, 2) ? 1 : 0;
}

// For the dec_received rows the first template argument must equal the low byte of the code, as 18
// does for 0x8012; otherwise the wrong row would be marked as received. The reset and
// self-diagnosis commands have no encoder.
const PnlStupItemOps kItems[] = {
    {0x8000, dec_reset, nullptr, nullptr, 1, 1},
    {0x8001, dec_received<1, 1>, enc_sys_byte, nullptr, 1, 1},
    {0x8002, dec_received<2, 2>, enc_sys_byte, nullptr, 1, 1},
    {0x8003, dec_received<3, 1>, enc_sys_byte, nullptr, 1, 1},
    {0x8004, dec_store<false>, enc_sys_byte, nullptr, 1, 1},
    {0x8005, dec_store<true>, enc_sys_byte, nullptr, 1, 1},
    {0x8006, dec_video_format, enc_sys_video, nullptr, 1, 3},
    {0x8007, dec_simul, enc_simul, nullptr, 1, 1},
    {0x8008, dec_sysconfig, enc_sysconfig, nullptr, 4, 16},
    {0x8009, pnlStup_decDesc<kNetworkMasterD>, enc_sys_byte, nullptr, 1, 1},
    {0x800A, dec_tally_master, enc_sys_byte, nullptr, 1, 1},
    {0x800C, dec_received<12, 0>, enc_sys_byte, nullptr, 1, 1},
    {0x800D, dec_menu_sys_def, enc_sys_byte, nullptr, 1, 1},
    {0x800E, dec_system_reset, nullptr, nullptr, 1, 1},
    {0x800F, dec_received<15, 16>, enc_sys_byte, nullptr, 1, 1},
    {0x8012, dec_received<18, 1>, enc_sys_byte, nullptr, 1, 1},
    {0x801C, dec_selfdiag, nullptr, nullptr, 0, 0},
    PNLSTUP_DESC_ITEM(kSysMngrD, (pnlStup_defaultFill<1, 1>)),
    {0x90A7, dec_register_group, enc_register_group, pnlStup_defaultFill<13, 0>, 13, 1},
    {0x9043, dec_region_all, enc_region_all, region_default, kRegionCodes, 1},
    PNLSTUP_DESC_ITEM(kRtrSrcTblD, (pnlStup_defaultFill<5, 1>)),
    PNLSTUP_DESC_ITEM(kVoModeD, (pnlStup_defaultFill<1, 0>)),
    {0x90AB, pnlStup_decDesc<kVoNoD>, enc_vo_no, dflt_vo_no, 1, 2},
};

}  // namespace

void PnlStup_RegisterSystemItems() {
  PnlStup_RegisterGroup("system", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}

// Publishes the accessor as a link, so that code can reach the mode through SetupLinks.
void PnlStup_InstallSystemLinks() { SetupLinks_Get().pnlStup_getSimulMode = pnlStup_getSimulMode; }

// ---- accessors -----------------------------------------------------------------------------------

int pnlStup_getSimulMode() {
  const uint8_t* s = sys();
  if (!s) return 0;
  const uint8_t v = s[kSysSimul];
  if (v != 0 && v != 4) return v;
  auto dl = L().zvkCmd_decSetupSys_DualLink_Format;
  return dl && dl() == 1 ? 4 : 0;
}

void PnlStupSysTallyFlagSet_Simul() { PnlStup_MarkElement(0, kRowSimul, 0); }

// An enable byte of 0 sets bit me, and 2 sets bit me + 8. With index 1 at 0 and index 3 at 2, the
// mask is 0x002 | 0x800 = 0x802. Simulation mode 1 adds bits 9, 10 and 15.
int pnlStup_getMeProtectMode() {
  const uint8_t* e = eng();
  if (!e) return 0;
  int mask = 0;
  for (int me = 0; me < 6; ++me) {
    if (e[kMeEnable + me] == 0) mask |= 1 << me;
    if (e[kMeEnable + me] == 2) mask |= 0x100 << me;
  }
  if (pnlStup_getSimulMode() == 1) mask |= 0x8600;
  return mask;
}

int pnlStup_getSwrDpdlMode() { return 0; }
int pnlStup_getDmeDpdlMode() { return 0; }

// Returns the host to use, or -1 for none. The DIP switch picks this unit's group record, where
// byte h - 1 tells whether host h is assigned. With a switch value outside 1 to 4, hosts 1 to 6
// and the pairs 128 to 130 all give -1.
int pnlStup_checkHostBySysConfig(int host) {
  const uint8_t* s = sys();
  const int unit = Boot2_dipSw2Get();
  const uint8_t* rec = s && unit >= 1 && unit <= 4 ? s + kSysConfig + kGroupStride * (unit - 1) : nullptr;
  auto set = [rec](int h) { return rec && rec[h - 1] != 0; };
  if (host >= 1 && host <= 6) return set(host) ? host : -1;
  if (host >= 7 && host <= 10) return host;
  if (host == 131 || host == 132) return host;
  static const int kPairs[3][2] = {{1, 2}, {3, 5}, {4, 6}};
  if (host < 128 || host > 130) return -1;
  const int a = kPairs[host - 128][0], b = kPairs[host - 128][1];
  const bool dual = SetupMasterPanel && SetupMasterPanel[setup_layout::kInitPayloadOff + kInitDualSimul] == 1;
  // Without dual simulation only the first host of a pair counts. For 129, the pair 3 and 5, with
  // only host 5 assigned, the result is -1 here but 5 in dual mode.
  if (!dual) return set(a) ? a : -1;
  if (set(a) && set(b)) return host;
  if (set(a)) return a;
  if (set(b)) return b;
  return -1;
}

bool PanelFormatIs4K() { return sys() && sys()[kSysVideo] == 5; }
// This test and PanelFormatIsPSF read the same third format byte, so they are never both true.
bool PanelFormatIs2SISQD() { return sys() && (sys()[kSysVideo + 2] == 1 || sys()[kSysVideo + 2] == 3); }
bool PanelFormatIsPSF() { return sys() && sys()[kSysVideo + 2] == 2; }

// Queues a write of item 0x8000 with the kind as its value, the message dec_reset accepts, so that
// a delayed reset takes the same path as one from the menu.
void pnlSys_ResetCB(int kind) {
  StdMsg_QueueMessage msg{};
  msg.mtype = 1;
  const uint8_t rec[3] = {0x80, 0x00, static_cast<uint8_t>(kind)};
  Menu_GenMsgCreator_create(reinterpret_cast<uint8_t*>(&msg.body), sizeof msg.body, GENMSG_PANEL_SETUP, rec, 3);
  auto send = L().PnlmainMsgq_SendMenu;
  // A missing link is treated like a failed send. IPC_NOWAIT makes a full queue fail at once
  // instead of blocking the callback.
  const int rc = send ? send(&msg, kMenuGenMsgHeader + 3, IPC_NOWAIT) : -1;
  if (rc < 0) {
    flog2(kTag, "%s: msgsnd() Error\n", "pnlSys_ResetCB");
    // Without the Reset write the restart would not happen at all.
    Set_SUP_SoftReset_Flag(1);
  }
}

int Get_SUP_SoftReset_Flag() { return SUP_SoftReset_Flag.load(); }
void Set_SUP_SoftReset_Flag(int value) { SUP_SoftReset_Flag.store(static_cast<uint8_t>(value)); }

// Meant to be called repeatedly: the flag stays up until the backup is ready and no row is in
// state 1 or 2. The result is 0 on every path and does not tell whether a restart was requested.
int pnlSys_Reset() {
  if (!SUP_SoftReset_Flag.load() || !Backup_IsWriteReady()) return 0;
  // A system row written but not yet in its backup (a Resume in the same
  // field) would be lost by the restart.
  for (const auto& s : setup_data_state) {
    const int st = s.load();
    if (st == 1 || st == 2) return 0;
  }
  // The flag is cleared before the restart call, so one request leads to one call.
  SUP_SoftReset_Flag.store(0);
  flog("SystemReset\n");
  call(L().SystemReset);
  return 0;
}

// Skips the flag, the backup check and the row states, so rows not yet in their backup are not
// waited for.
int pnlSys_ResetForce() {
  flog("SystemReset\n");
  call(L().SystemReset);
  return 0;
}

bool pnlStup_VurozOde_RegAsgnMode_ON() { return eng() && eng()[kVoMode] == 1; }
int pnlStup_VurozOde_RegAsgnNo_GetStatus() { return eng() ? le16(eng() + kVoNo) : 10; }

// This set decides which codes are defaulted, accepted, answered and saved. Note that 68 is not in
// it, although 64 to 67 and 69 are.
bool pnlStup_TenKeyRgnAssignRgnCheck(int c) {
  return (c >= 0 && c <= 19) || (c >= 32 && c <= 43) || (c >= 64 && c <= 67) || c == 69 || (c >= 96 && c <= 107);
}

// Restores the buffer only; unlike the empty write in dec_region_all, it sets no changed flags.
void pnlStup_defaultRegionSelectAll() {
  if (eng()) region_default(eng() + kRegionAll);
}

// The limit is the buffer size, not the set of valid codes, so a gap such as 20 returns its stored
// byte, 255 after the defaults. A code out of range returns 0.
int pnlStup_getRegionSelectAll(int code) {
  if (code < 0 || code >= kRegionCodes || !eng()) return 0;
  return eng()[kRegionAll + code];
}
