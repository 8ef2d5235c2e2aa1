/*
 * Holds the per-device records and small services that the timeline's device conversations share.
 * The clip accessors check the device number, the constant look-up picks a table from the type id,
 * and the rewind getters read keyframe register attributes. The time code setters do not store the
 * value themselves: they queue a codec message for the menu and then call the matching tally
 * request. The working clip name is different, being written straight into the keyframe engine's
 * buffer under its lock.
 */
#include "timeline_dev/tl_devwork.h"

#include <sys/ipc.h>

#include <cstring>

#include "common/flog.h"
#include "common/xsys.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnlmain/pnlmain.h"
#include "setup/setup_links.h"
#include "timeline_dev/tldev_links.h"

TlDevEvent_t CurrentClip[kTlDevices];

namespace {
TlDevLinks& L() { return TlDev_Links(); }
constexpr uint16_t kGenMsgDeviceCodec = 14;  // device register codec writes

// A device number past the records: logged (at most ten times per
// accessor), served by record 0.
int clip_index(int device, const char* who, int* said) {
  // The caller passes its own static counter, so one noisy accessor does not use up the log
  // allowance of another.
  if (device >= 0 && device < kTlDevices) return device;
  if (*said < 10) {
    ++*said;
    flog2("tl", "\033[41m#ERR#\033[49m %s : devno=%d Over\n", who, device);
    syslogprintf(3, "error", "%s : devno=%d Over\n", who, device);
  }
  if (DbgEcho_On(ECHO_OVER)) flog2("over", "\033[46m#DBG#\033[49m %s : devno=%d Over\n", who, device);
  return -1;
}

// `at` is the byte offset of the point in the device event: 4 is `in`, 8 is `out`. A first byte of
// 0xFF means no point. On a 0 return `pos` has not been written, so callers must test the result.
int rew_point(int device, int at, TcPos_t* pos) {
  if (device < 0 || device >= kTlDevices) return 0;
  const uint8_t* attr = kfl_VTRRegAttrGet(static_cast<uint16_t>(1u << device), KF_ATTR_REWIND);
  if (!attr || attr[at] == 0xFF) return 0;
  TcSetPosData(pos, 0, static_cast<uint8_t>(sysGetSystemTCRef()));
  TcCnvHMSFPos(pos, tlDevTcValue(attr + at));
  return 1;
}

// The data is code (16 bits), device (8), register (16, left out when `reg` is null) and packed
// time (32, high byte first). That makes 7 bytes without a register and 9 with one, exactly the
// size of `data`.
int send_tim(int code, int device, const int* reg, const TcPos_t* pos) {
  uint8_t data[9];
  int n = 0;
  MenuNet_SetU16(data, static_cast<uint16_t>(code));
  data[2] = static_cast<uint8_t>(device);
  n = 3;
  if (reg) {
    MenuNet_SetU16(data + 3, static_cast<uint16_t>(*reg));
    n = 5;
  }
  uint32_t hmsf = 0;
  TcCnvPosHMSF(&hmsf, pos);
  for (int i = 0; i < 4; ++i) data[n + i] = static_cast<uint8_t>(hmsf >> (24 - 8 * i));
  n += 4;
  struct {
    long type;
    uint8_t body[kMenuGenMsgHeader + sizeof data];
  } m{};
  // System V message queues need a type above 0 in the leading long, and the size passed on below
  // does not count that long.
  m.type = 1;
  Menu_GenMsgCreator_create(m.body, sizeof m.body, kGenMsgDeviceCodec, data, n);
  return PnlmainMsgq_SendMenu(&m, static_cast<size_t>(kMenuGenMsgHeader + n), IPC_NOWAIT);
}

void call(void (*f)(int), int device) {
  if (f) f(device);
}
}  // namespace

void TLKF_DevLateAnswer(const char* fmt, const char* who, uint64_t waited) {
  if (waited > kTlDevLatePasses) flog(fmt, who, static_cast<int>(waited));
}
void TLKF_DevTimeout(const char* who, int step) { flog("%s:timeout(%d).\n", who, step); }
void TLKF_DevSenseCalls(int device) {
  if (device == 255) return;
  if (auto f = SetupLinks_Get().SS_RgnGrp_updateDCUActiveInfo) f();
  call(TlDev_Links().DEV_vtrStatusTallyRequest, device);
  call(TlDev_Links().DEV_vtrCurTimeTallyRequest, device);
}

char* Get_p_CurrentClip_Filename(int device) {
  static int said = 0;
  const int i = clip_index(device, __func__, &said);
  return CurrentClip[i < 0 ? 0 : i].name;
}
uint8_t* Get_p_CurrentClip_StartTC(int device) {
  static int said = 0;
  const int i = clip_index(device, __func__, &said);
  return CurrentClip[i < 0 ? 0 : i].in;
}
uint8_t* Get_p_CurrentClip_StopTC(int device) {
  static int said = 0;
  const int i = clip_index(device, __func__, &said);
  return CurrentClip[i < 0 ? 0 : i].out;
}
void Set_CurrentClip_Action(int device, int state) {
  static int said = 0;
  const int i = clip_index(device, __func__, &said);
  // Unlike the getters, a bad number changes nothing here instead of falling back to record 0.
  if (i >= 0) CurrentClip[i].action = static_cast<uint8_t>(state);
}

// ---- VTR constants ----
// Rows: device type id, over-run, start delay (frames).  Types in no row
// count 0 for both.
const TlVtrConst_t tlvtrconst30[] = {
    {0x2025, 3, 5, {}}, {0x2024, 2, 7, {}}, {0x2030, 1, 8, {}}, {0x2003, 0, 1, {}}, {-1, 0, 0, {}},
};
const TlVtrConst_t tlvtrconst25[] = {
    {0x2125, 3, 5, {}}, {0x2124, 2, 7, {}}, {0x2130, 1, 8, {}}, {-1, 0, 0, {}},
};
const TlVtrConst_t tlvtrconst24[] = {
    {0x2225, 3, 5, {}}, {-1, 0, 0, {}},
};

// Bits 8 to 11 of the id choose the table: 0x2125 gives family 1, so tlvtrconst25 is searched up
// to its -1 row. Families above 2 return null before the array is indexed.
const TlVtrConst_t* TL_SearchVtrConst(int id) {
  static const TlVtrConst_t* const kTables[] = {tlvtrconst30, tlvtrconst25, tlvtrconst24};
  const int family = (id >> 8) & 0x0F;
  if (family > 2) return nullptr;
  for (const TlVtrConst_t* c = kTables[family]; c->id != -1; ++c)
    if (c->id == static_cast<int16_t>(id)) return c;
  return nullptr;
}
namespace {
// The unknown ids said so far per port (the last few; Timeline only).
constexpr int kSensePorts = 80, kSaidIds = 4;
struct SaidIds {
  int32_t id[kSaidIds];
  int count;
};
SaidIds g_said_ids[kSensePorts];
}  // namespace

const TlVtrConst_t* TL_SenseVtrConst(int unit, int port, int id) {
  const TlVtrConst_t* c = TL_SearchVtrConst(id);
  if (c || unit < 0 || unit > 1 || port < 0 || port >= kSensePorts / 2) return c;
  SaidIds& s = g_said_ids[unit * (kSensePorts / 2) + port];
  const int16_t key = static_cast<int16_t>(id);
  for (int i = 0; i < s.count && i < kSaidIds; ++i)
    if (s.id[i] == key) return c;
  // The four slots form a ring: a fifth unknown id (count 4, 4 % 4 = 0) overwrites the first. An
  // id pushed out this way is logged again when it comes back.
  s.id[s.count % kSaidIds] = key;
  ++s.count;
  // (Kept short: the file log keeps the head of a line.)
  flog2("tl", WARN_PFX "DCU%d p%d type %04X: start/over-run 0, setup leads\n", unit + 1, port, static_cast<uint16_t>(key));
  return c;
}
int TL_VtrConstOverRun(const TlVtrConst_t* c) { return c ? c->overRun : 0; }
int TL_VtrConstStartDelay(const TlVtrConst_t* c) { return c ? c->startDelay : 0; }
// One less than the table value, floored at 0: an over-run of 3 gives 2, while 1, 0 and a null row
// give 0.
int TL_GetConstOverRun(const TlVtrConst_t* c) {
  const int o = TL_VtrConstOverRun(c);
  return o < 1 ? 0 : o - 1;
}
// Two less than the table value, floored at 0: a delay of 5 gives 3, and 1 gives 0.
int TL_GetConstStartDelay(const TlVtrConst_t* c) {
  const int s = TL_VtrConstStartDelay(c);
  return s < 2 ? 0 : s - 2;
}

// ---- working data ----
uint32_t tlDevTcValue(const uint8_t* tc) {
  return static_cast<uint32_t>(tc[3]) << 24 | static_cast<uint32_t>(tc[2]) << 16 | static_cast<uint32_t>(tc[1]) << 8 | tc[0];
}

int TLKF_DevGetCurRewIn(int device, TcPos_t* pos) { return rew_point(device, 4, pos); }
int TLKF_DevGetCurRewOut(int device, TcPos_t* pos) { return rew_point(device, 8, pos); }

int sndSetDevTimMsg(int code, int device, const TcPos_t* pos) { return send_tim(code, device, nullptr, pos); }
int sndSetDevRegTimMsg(int code, int device, int reg, const TcPos_t* pos) { return send_tim(code, device, &reg, pos); }

void TLKF_DevSetCurWrkIn(int device, const TcPos_t* pos) {
  sndSetDevTimMsg(0x8200, device, pos);
  call(L().DEV_vtrStartTCBufTallyRequest, device);
}
void TLKF_DevSetCurWrkOut(int device, const TcPos_t* pos) {
  sndSetDevTimMsg(0x8201, device, pos);
  call(L().DEV_vtrStopTCBufTallyRequest, device);
}
void TLKF_DevSetCurRewIn(int device, const TcPos_t* pos) {
  sndSetDevRegTimMsg(0x9200, device, 0, pos);
  if (auto f = L().vtrStartTCTallyRequest) f(device, 0);
}
void TLKF_DevSetCurRewOut(int device, const TcPos_t* pos) {
  sndSetDevRegTimMsg(0x9201, device, 0, pos);
  if (auto f = L().DEV_vtrStopTCTallyRequest) f(device, 0);
}

int TLKF_DevSetCurWrkName(int device, const char* name) {
  if (device < 0 || device >= kTlDevices || !name) return 0;
  {
    // The working record is the keyframe engine's: written under its
    // store lock, as its in-between pass and the menu's tallies use it.
    KfStoreLock lock(KfStore_Mutex());
    uint8_t* w = kfl_GetWorkBufVtrDTB(static_cast<uint16_t>(1u << device));
    if (!w) return 0;
    char* clip = reinterpret_cast<char*>(w) + offsetof(TlDevEvent_t, name);
    // A name of 24 or more characters fills the field without a terminating zero, so readers must
    // bound their reads by the field size.
    const size_t n = strnlen(name, sizeof(TlDevEvent_t::name));
    memset(clip, 0, sizeof(TlDevEvent_t::name));
    memcpy(clip, name, n);
  }
  call(L().DEV_vtrFilenameBufTallyRequest, device);
  return 1;
}

uint8_t* TLKF_DevGetKFBuf(int device, int kf) {
  if (device < 0 || device >= kTlDevices || kf < 1 || kf > kKfSummaryKfs) return nullptr;
  // Each thread has its own buffers, so concurrent calls do not overwrite each other. The returned
  // pointer comes from kfl_getDtbAdr, not from these.
  static thread_local KfRegSummary summary;
  static thread_local int32_t dtb[kKfSummaryKfs];
  if (!kfRegTrackStructGet(device, 0, &summary, dtb)) return nullptr;
  // Keyframes count from 1, the array from 0; a negative entry yields null.
  const int32_t d = dtb[kf - 1];
  return d < 0 ? nullptr : kfl_getDtbAdr(device, d);
}
