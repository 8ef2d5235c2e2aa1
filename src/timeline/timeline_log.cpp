/*
 * Keeps the timeline's recent traffic in twelve in-memory rings that a debugger can display,
 * clear, disable and enable. A put function picks the ring from the host or device type, stamps a
 * fixed-size entry with time, field counter and thread, copies in the clamped bytes and hands it
 * to LogPut. Displays run the other way: a registered function walks the ring and a show function
 * formats each slot as one text line. The Log enum ties it together, indexing the ring array, the
 * definition table and the function table alike. TimelineLog_Initialize sets the rings up; the put
 * functions do not call it themselves.
 */
#include "timeline/timeline_log.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/ringlog.h"
#include "common/sysinfo.h"

namespace {

// Entries requested for each ring. Raising it is costly for the packet logs: 200 entries of 1544
// bytes take 308,800 bytes in one keyframe ring.
constexpr uint32_t kEntries = 200;
// Storage limit for one packet. Longer packets are cut to it, and show_bytes applies the same
// limit when printing.
constexpr int kBytesMax = 1500;

struct TrackEntry {
  int64_t time;
  uint16_t vd;
  uint64_t thread;
  uint8_t code;
  int32_t track, position, option, mark;
};
// The same size is given to LogCreate and LogPut and expected back from LogGet, so a layout change
// has to be deliberate. Four bytes of tail padding bring the 44 bytes of fields to 48.
static_assert(sizeof(TrackEntry) == 48, "track entry");

struct KeyframeEntry {
  int64_t time;
  uint16_t vd;
  uint64_t thread;
  uint8_t uid;
  uint64_t host;
  uint8_t direction;  // 0 sent, 1 received
  uint16_t length;
  uint8_t bytes[kBytesMax];
};
static_assert(sizeof(KeyframeEntry) == 1544, "keyframe entry");

struct DeviceEntry {
  int64_t time;
  uint16_t vd;
  uint64_t thread;
  uint8_t type, unit, port, direction;
  uint16_t length;
  uint8_t bytes[kBytesMax];
};
static_assert(sizeof(DeviceEntry) == 1536, "device entry");

// Index into kLog, g_info and kFuncs, whose rows must keep this order. A missing row at the end
// would still compile, as a zero-filled one. L_COUNT also serves keyframe_put as the answer for no
// log.
enum Log : int {
  L_TRACK,
  L_KF_SWR,
  L_KF_DME,
  L_KF_PNL,
  L_DEV_PBUS,
  L_DEV_VTR,
  L_DEV_VDCP,
  L_DEV_DVEOUS,
  L_DEV_ESBUS,
  L_DEV_SVDCP,
  L_DEV_ODETICS,
  L_DEV_AMP,
  L_COUNT
};

constexpr char kTrackHeader[] = "TIME           VD       TID      FUNC  TRACK#   POSITION OPTION   MARK";
constexpr char kKeyframeHeader[] = "TIME           VD       TID      FROM    TO   COMMAND";
constexpr char kDeviceHeader[] = "TIME           VD       TID      TYPE    UNIT PORT DIR COMMAND";

// Declared ahead because the kLog table below needs their addresses.
void show_track(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf);
void show_keyframe(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf);
void show_device(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf);

struct LogDef {
  const char* name;
  const char* header;
  uint32_t entry;
  LogEachFunc show;
};
constexpr LogDef kLog[L_COUNT] = {
    {"timeline.track.function", kTrackHeader, sizeof(TrackEntry), show_track},
    {"timeline.keyframe.swr", kKeyframeHeader, sizeof(KeyframeEntry), show_keyframe},
    {"timeline.keyframe.dme", kKeyframeHeader, sizeof(KeyframeEntry), show_keyframe},
    {"timeline.keyframe.pnl", kKeyframeHeader, sizeof(KeyframeEntry), show_keyframe},
    {"timeline.device.pbus", kDeviceHeader, sizeof(DeviceEntry), show_device},
    {"timeline.device.vtr", kDeviceHeader, sizeof(DeviceEntry), show_device},
    {"timeline.device.vdcp", kDeviceHeader, sizeof(DeviceEntry), show_device},
    {"timeline.device.dveous", kDeviceHeader, sizeof(DeviceEntry), show_device},
    {"timeline.device.esbus", kDeviceHeader, sizeof(DeviceEntry), show_device},
    {"timeline.device.svdcp", kDeviceHeader, sizeof(DeviceEntry), show_device},
    {"timeline.device.odetics", kDeviceHeader, sizeof(DeviceEntry), show_device},
    {"timeline.device.amp", kDeviceHeader, sizeof(DeviceEntry), show_device},
};

// The rings (each ring's own lock guards its puts).
LogInfo_t g_info[L_COUNT];
std::once_flag g_once;

// Device log by device type (-1: not logged).
int device_log(int type) {
  static constexpr struct {
    int type;
    Log log;
  } kTypes[] = {{1, L_DEV_PBUS},   {2, L_DEV_VTR},   {4, L_DEV_VDCP},     {5, L_DEV_DVEOUS},
                {7, L_DEV_ESBUS},  {8, L_DEV_SVDCP}, {10, L_DEV_ODETICS}, {11, L_DEV_AMP}};
  // Types 3, 6 and 9 have no row and give -1, which makes device_put drop the frame.
  for (const auto& t : kTypes)
    if (t.type == type) return t.log;
  return -1;
}
const char* device_name(int type) {
  // Indexed directly by device type, so the null holes at 0, 3, 6 and 9 must stay. Names are
  // padded to seven characters to keep the columns aligned.
  static constexpr const char* kNames[] = {nullptr,   "P-BUS  ", "VTR    ", nullptr,   "VDCP   ", "DVEOUS ",
                                           nullptr,   "ES-BUS ", "S-VDCP ", nullptr,   "ODETICS", "AMP    "};
  return (type >= 0 && type < 12 && kNames[type]) ? kNames[type] : "-------";
}
const char* host_name(uint64_t host) {
  static constexpr const char* kHosts[] = {"PNL", "SWR1", "SWR2", "DME1", "DME2", "DME3", "DME4"};
  return host < 7 ? kHosts[host] : "----";
}

void stamp(DbgPrintf_t pf, int64_t time_s, uint16_t vd, uint64_t thread) {
  char when[32];
  time_t t = static_cast<time_t>(time_s);
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(when, sizeof when, "%m/%d %H:%M:%S", &tmv);
  pf("%s ", when);
  pf("%8.8x ", static_cast<unsigned>(vd));
  // Only the low 32 bits of the thread id fit the column, so two threads can print alike.
  pf("%8.8x ", static_cast<unsigned>(thread & 0xFFFFFFFFu));
}

void show_bytes(DbgPrintf_t pf, const uint8_t* b, int n) {
  // The cap matters for keyframe entries: their length can be above kBytesMax although only that
  // many bytes were stored.
  for (int i = 0; i < std::min(n, kBytesMax); ++i) pf(" %2.2x", b[i]);
}

void show_track(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  static constexpr const char* kCodes[] = {"RESET", "COUNT", "RUN  ", "STOP ", "END  ", "ADD  ", "COPY "};
  TrackEntry e{};
  // A short read means the slot gave no full entry, so no line is printed.
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  stamp(pf, e.time, e.vd, e.thread);
  pf("%s ", e.code < 7 ? kCodes[e.code] : "-----");
  pf("%8d ", e.track);
  // Prints only the arguments that the code carries and dashes for the rest: COUNT has a position,
  // RUN adds the option, ADD and COPY also the mark.
  switch (e.code) {
    case 1:
      pf("%8d ", e.position);
      pf("-------- --------");
      break;
    case 2:
      pf("%8d ", e.position);
      pf("%8.8x ", static_cast<unsigned>(e.option));
      pf("--------");
      break;
    case 5:
    case 6:
      pf("%8d ", e.position);
      pf("%8.8x ", static_cast<unsigned>(e.option));
      pf("%8.8x ", static_cast<unsigned>(e.mark));
      break;
    case 0:
    case 3:
    case 4:
      pf("-------- -------- --------");
      break;
    default:
      pf("-------- -------- -------- --------");
      break;
  }
  pf("\n");
}

void show_keyframe(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  static KeyframeEntry e;  // displays run one at a time, on the debugger's thread
  memset(&e, 0, sizeof e);
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  stamp(pf, e.time, e.vd, e.thread);
  // The sender is printed on the left. With uid 2 and host 4, a sent packet shows as PNL2 -> DME2
  // and a received one as DME2 -> PNL2. Host 0 has no number of its own, so it borrows the entry's
  // uid.
  if (e.direction == 1) {
    if (e.host == 0)
      pf("%s%d ", "PNL", e.uid);
    else
      pf("%s ", host_name(e.host));
    pf("-> PNL%d", e.uid);
  } else {
    pf("PNL%d -> ", e.uid);
    if (e.host == 0)
      pf("%s%d", "PNL", e.uid);
    else
      pf("%s", host_name(e.host));
  }
  show_bytes(pf, e.bytes, e.length);
  pf("\n");
}

void show_device(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  static DeviceEntry e;
  memset(&e, 0, sizeof e);
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  stamp(pf, e.time, e.vd, e.thread);
  pf("%s ", device_name(e.type));
  // Unit and port are stored from zero and shown from one.
  pf("%4d ", e.unit + 1);
  pf("%4d ", e.port + 1);
  pf(" %s ", e.direction == 0 ? "S" : e.direction == 1 ? "R" : "-");
  show_bytes(pf, e.bytes, e.length);
  pf("\n");
}

void display(int log, DbgPrintf_t pf) {
  if (!pf) return;
  pf("--- (%s)---\n", kLog[log].name);
  pf("%s\n", kLog[log].header);
  LogEachIndexDo(&g_info[log], kLog[log].show, pf);
}

// The four debugger functions of each log, named after it.
#define TL_LOG_FUNCS(Name, log)                                 \
  void Name##_log_display(DbgPrintf_t pf) { display(log, pf); } \
  void Name##_log_clear() { LogClear(&g_info[log]); }           \
  void Name##_log_disable() { LogDisable(&g_info[log]); }       \
  void Name##_log_enable() { LogEnable(&g_info[log]); }
// LogFuncRegister takes plain function pointers with no context argument, so each log needs its
// own four functions with the ring index built in.
TL_LOG_FUNCS(TrackFunction, L_TRACK)
TL_LOG_FUNCS(KeyframeSwr, L_KF_SWR)
TL_LOG_FUNCS(KeyframeDme, L_KF_DME)
TL_LOG_FUNCS(KeyframePnl, L_KF_PNL)
TL_LOG_FUNCS(DevicePbus, L_DEV_PBUS)
TL_LOG_FUNCS(DeviceVtr, L_DEV_VTR)
TL_LOG_FUNCS(DeviceVdcp, L_DEV_VDCP)
TL_LOG_FUNCS(DeviceDveous, L_DEV_DVEOUS)
TL_LOG_FUNCS(DeviceEsbus, L_DEV_ESBUS)
TL_LOG_FUNCS(DeviceSvdcp, L_DEV_SVDCP)
TL_LOG_FUNCS(DeviceOdetics, L_DEV_ODETICS)
TL_LOG_FUNCS(DeviceAmp, L_DEV_AMP)
#undef TL_LOG_FUNCS

#define TL_LOG_ROW(Name) {Name##_log_display, Name##_log_clear, Name##_log_disable, Name##_log_enable}
struct LogFuncs {
  LogDisplayFunc display;
  LogVoidFunc clear, disable, enable;
};
constexpr LogFuncs kFuncs[L_COUNT] = {
    TL_LOG_ROW(TrackFunction), TL_LOG_ROW(KeyframeSwr),  TL_LOG_ROW(KeyframeDme),  TL_LOG_ROW(KeyframePnl),
    TL_LOG_ROW(DevicePbus),    TL_LOG_ROW(DeviceVtr),    TL_LOG_ROW(DeviceVdcp),   TL_LOG_ROW(DeviceDveous),
    TL_LOG_ROW(DeviceEsbus),   TL_LOG_ROW(DeviceSvdcp),  TL_LOG_ROW(DeviceOdetics), TL_LOG_ROW(DeviceAmp),
};
#undef TL_LOG_ROW

// A template because the entry types share these three fields but no base. It must run on the
// thread being logged, since it records the caller's id. The field counter keeps its low 16 bits,
// so 0x12345 is stored as 0x2345; it helps to tell apart entries of the same second.
template <typename E>
void head(E& e) {
  e.time = static_cast<int64_t>(time(nullptr));
  e.vd = static_cast<uint16_t>(System::GetVcounter());
  e.thread = static_cast<uint64_t>(pthread_self());
}

void keyframe_put(uint64_t host, const uint8_t* packet, int size, uint8_t direction) {
  const Log log = host == 0 ? L_KF_PNL : host <= 2 ? L_KF_SWR : host <= 6 ? L_KF_DME : L_COUNT;
  // At least three bytes are needed because the length calculation below may read packet[2].
  if (log == L_COUNT || !packet || size < 3) return;
  thread_local KeyframeEntry e;  // 1.5 KB: kept off the real-time threads' stacks
  // The thread's entry is reused and stored whole, so without clearing, a short packet would carry
  // the tail of the previous one into the ring.
  memset(&e, 0, sizeof e);
  head(e);
  e.uid = static_cast<uint8_t>(System::GetUid());
  e.host = host;
  e.direction = direction;
  // With the top bit of packet[1] set, the count is 14 bits, low seven first: 0x85 0x02 gives 5 +
  // 256 + 3 = 264 bytes in total. Without it, one count byte follows the first byte, so 0x05 gives
  // 7.
  int length = (packet[1] & 0x80) ? (packet[1] & 0x7F) + ((packet[2] & 0x7F) << 7) + 3 : packet[1] + 2;
  length = std::min(length, size);  // never past the bytes received
  // Keeps the length before the storage cut, so a 2000-byte packet records 2000 with 1500 bytes
  // saved. The largest coded length, 16386, fits 16 bits.
  e.length = static_cast<uint16_t>(length);
  memcpy(e.bytes, packet, static_cast<size_t>(std::min(length, kBytesMax)));
  LogPut(&g_info[log], &e, sizeof e);
}

void device_put(int type, int unit, const uint8_t* frame, int size, uint8_t direction) {
  const int log = device_log(type);
  // Four bytes are the minimum because the port is read from frame[3]. A frame of four to six
  // bytes is still logged, with no payload.
  if (log < 0 || !frame || size < 4) return;
  thread_local DeviceEntry e;
  memset(&e, 0, sizeof e);
  head(e);
  e.type = static_cast<uint8_t>(type);
  e.unit = static_cast<uint8_t>(unit);
  // Ports are coded from 0x40 upward: 0x41 is stored as 1 and displayed as 2.
  e.port = static_cast<uint8_t>(frame[3] - 0x40);
  e.direction = direction;
  // The frame's count can be below 3 or past the frame: clamped to the
  // payload present.
  const int length = std::clamp((frame[1] << 8 | frame[2]) - 3, 0, std::min(kBytesMax, std::max(size - 6, 0)));
  // A count of 0x000A announces 7 payload bytes after the six leading ones. With size 13 all 7 are
  // kept; with size 10 only 4 are.
  e.length = static_cast<uint16_t>(length);
  if (length > 0) memcpy(e.bytes, frame + 6, static_cast<size_t>(length));
  LogPut(&g_info[log], &e, sizeof e);
}

}  // namespace

void TimelineLog_Initialize() {
  // Concurrent first callers wait here until the rings are ready; later calls do nothing. Each
  // ring is created before it is cleared, enabled and registered, so the debugger never gets
  // functions for a ring not yet set up.
  std::call_once(g_once, [] {
    for (int i = 0; i < L_COUNT; ++i) {
      LogCreate(&g_info[i], kLog[i].name, kLog[i].entry, kEntries, kLog[i].header);
      LogClear(&g_info[i]);
      LogEnable(&g_info[i]);
      LogFuncRegister(kLog[i].name, kFuncs[i].display, kFuncs[i].clear, kFuncs[i].disable, kFuncs[i].enable);
    }
  });
}

void TimelineLog_Track_Put(int code, int track, int32_t position, uint32_t option, int32_t mark) {
  TrackEntry e{};
  head(e);
  e.code = static_cast<uint8_t>(code);
  e.track = track;
  e.position = position;
  // The signed field keeps the bit pattern, and show_track casts it back for hex: 0xFFFFFFFF is
  // stored as -1 and prints as ffffffff.
  e.option = static_cast<int32_t>(option);
  e.mark = mark;
  LogPut(&g_info[L_TRACK], &e, sizeof e);
}

void TimelineLog_KeyFrame_Send_Put(uint64_t host, const uint8_t* packet, int size) { keyframe_put(host, packet, size, 0); }
void TimelineLog_KeyFrame_Recv_Put(uint64_t host, const uint8_t* packet, int size) { keyframe_put(host, packet, size, 1); }
void TimelineLog_Device_Send_Put(int type, int unit, const uint8_t* frame, int size) {
  device_put(type, unit, frame, size, 0);
}
void TimelineLog_Device_Recv_Put(int type, int unit, const uint8_t* frame, int size) {
  device_put(type, unit, frame, size, 1);
}
