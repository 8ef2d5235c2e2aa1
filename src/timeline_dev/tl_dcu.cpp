/*
 * Keeps five unit slots in step with the DCUs behind the command handler and moves frames in both
 * directions. TLKF_DcuLocalInit comes first; then TLKF_DcuCheckHost starts or clears slots as
 * hosts come and go, TLKF_DcuStatusSense moves each start-up on by one step and senses the ports
 * of ready units, and TLKF_DcuSendCommand empties the send lists. Outgoing frames are taken,
 * filled and armed in dcuUntInf pools, while P-BUS texts take a detour through p2_list, where they
 * are merged and rationed per field. TLKF_DcuCmdDecode brings answers back by setting flags that
 * the start-up reads and by handing payloads to the device protocols.
 */
#include "timeline_dev/tl_dcu.h"

#include <sys/ipc.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/flog.h"
#include "pnlmain/pnlmain_send.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "slots/cmd_ctrl_slots.h"
#include "system/system_vd.h"
#include "timeline/timeline_log.h"
#include "timeline_dev/tl_esbus.h"
#include "timeline_dev/tldev_links.h"

DcuUnitInf_t dcuUntInf[kDcuSlots];
// The last slot has no host, so TLKF_DcuCheckHost finds it absent and leaves it idle at host -1.
const int64_t dcuHost[kDcuSlots] = {1, 2, 3, 4, -1};
// P-BUS texts accepted by p2_merge and not yet sent by sendDcuP2Command; an entry with flags 0 is
// free.
DcuSendBuf_t p2_list[kDcuSlots][kP2ListSize];
uint64_t gP2Len[kDcuSlots];

namespace {
TlDevLinks& L() { return TlDev_Links(); }
// Recursive: a sense step holding its slot may read a port's ready bit.
std::recursive_mutex g_lock[kDcuSlots];
// Starts at a value VdCounter is not expected to hold, so the first send pass opens a fresh
// budget.
uint32_t g_p2_field = ~0u;  // the field whose P-BUS bytes gP2Len counts

struct SlotLock {
  explicit SlotLock(int s) : slot(s) { g_lock[s].lock(); }
  ~SlotLock() { g_lock[slot].unlock(); }
  int slot;
};

// Gives 0 for host -1 and also while no check function is linked, so without the link no DCU
// counts as present.
int check_host(int64_t host) {
  auto f = CmdCtrlSlots_Get().duv2Apl_checkHost;
  return host != -1 && f ? f(static_cast<int>(host)) : 0;
}
// The binding of the DCU behind `host` (1 to 4), and per slot the binding
// its start-up ran for (under the slot's lock): a second connection that
// takes the DCU over is a new binding, so its start-up runs again though
// the host never went away.
uint32_t binding_of(int64_t host) {
  auto f = CmdCtrlSlots_Get().Dcu_GetBinding;
  return f && host >= 1 && host <= 4 ? f(static_cast<int>(host) - 1) : 0;
}
uint32_t g_binding[kDcuSlots];
void region_update() {
  if (auto f = SetupLinks_Get().SS_RgnGrp_updateDCUActiveInfo) f();
}
// Answers 255 when there is no device number; slot 1, port 3 is looked up as physical port 43.
int dev_no(int slot, int port) {
  if (slot > 4) return 255;
  auto f = L().devNo_Setup_DevNo;
  return (f ? f(slot * kDcuPorts + port) : 255) & 0xFF;
}

// One priority's list and pool.
struct Prio {
  DcuSendBuf_t** list;
  DcuSendBuf_t* pool;
  int size;
  char name;
};
// Any priority other than 0 or 1 ends up in the low list, so range checks belong to the caller.
Prio prio_of(DcuUnitInf_t& u, int priority) {
  switch (priority) {
    case 0: return {u.listH, u.poolH, kDcuListH, 'H'};
    case 1: return {u.listM, u.poolM, kDcuListM, 'M'};
    default: return {u.listL, u.poolL, kDcuListL, 'L'};
  }
}

// The send kinds: whether a kind records into the port's send list, and
// whether it is sent as a frame to the slot's host.
struct KindRow {
  uint8_t kind;
  bool record;
};
// GPI, P-BUS and FM are left out on purpose of the lookup: decide() and execute() test for them by
// kind, and a kind found in neither place is dropped.
constexpr KindRow kFrameKinds[] = {
    {DCU_SND_UNIT, false}, {DCU_SND_9PIN, true}, {DCU_SND_DDR, false},    {DCU_SND_VDCP, true},
    {DCU_SND_DVEOUS, true}, {DCU_SND_ESBUS, false}, {DCU_SND_ODETICS, true}, {DCU_SND_AMP, true},
};
const KindRow* frame_kind(uint8_t kind) {
  for (const KindRow& r : kFrameKinds)
    if (r.kind == kind) return &r;
  return nullptr;
}

// Byte 3 carries the port plus 0x40. A unit request has 0 there, which gives port -64, so it is
// logged with type 0 instead of indexing a port.
void send_frame(int slot, int64_t host, const uint8_t* frame, uint64_t length) {
  sendDcuMessage(host, static_cast<int>(length), frame);
  const int port = frame[3] - 0x40;
  const int type = port >= 0 && port < kDcuPorts ? TLDCU_PortType(slot * kDcuPorts + port) : 0;
  TimelineLog_Device_Send_Put(type, slot, frame, static_cast<int>(length));
}

// A character that is no hex digit counts as 0, so it adds no bits when p2_merge combines two
// texts.
int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Two texts match when they differ at most in bytes 7 to 12, the six hex digits that p2_merge
// combines. Lengths up to 12 are refused first, because length - 13 is unsigned and would wrap to
// a huge compare.
bool p2_match(const DcuSendBuf_t& e, const DcuSendBuf_t& b) {
  if (e.flags != b.flags || e.length != b.length || b.length <= 12) return false;
  return memcmp(e.frame, b.frame, 7) == 0 && memcmp(e.frame + 13, b.frame + 13, b.length - 13) == 0;
}

// Kind 3: merge the trigger into the slot's P-BUS list.
bool p2_merge(DcuSendBuf_t* buf, int depth, int slot) {
  // Returns true once the text is in the list, which frees `buf`; false leaves `buf` pending so a
  // later pass tries again. Entries are searched from the front, and the first one that is free or
  // matches decides.
  if (depth <= 0) return false;
  if (depth > kP2ListSize) depth = kP2ListSize;
  for (int i = 0; i < depth; ++i) {
    DcuSendBuf_t& e = p2_list[slot][i];
    if (e.flags == 0) {
      // The budget counts payload without the six header bytes. With 18-byte frames each costs 12:
      // two make 24 and fit into 25, the third would make 36 and waits. decide() has already
      // refused lengths below 6, so the subtraction cannot wrap.
      if (gP2Len[slot] + buf->length - 6 > kP2FieldBytes) return false;
      gP2Len[slot] += buf->length - 6;
      e.flags = buf->flags;
      e.length = buf->length;
      memcpy(e.frame, buf->frame, buf->length);
      buf->flags = 0;
      return true;
    }
    // A match costs no budget, since the entry's bytes are already counted and its length stays
    // the same.
    if (p2_match(e, *buf)) {
      static const char kHex[] = "0123456789ABCDEF";
      // Each digit pair is joined as four bits: '2' and '9' give 2 | 9 = 11, written as 'B'.
      // Lower-case input comes out in upper case.
      for (int k = 7; k < 13; ++k) e.frame[k] = kHex[hex_value(e.frame[k]) | hex_value(buf->frame[k])];
      buf->flags = 0;
      return true;
    }
  }
  return false;
}

// The calling thread's token (1, 2, ...): a buffer remembers who took it.
std::atomic<uint32_t> g_tokens{0};
// Tokens begin at 1, so a taker of 0 matches no thread. Relaxed order is enough because only the
// uniqueness of the number matters.
uint32_t thread_token() {
  thread_local const uint32_t token = g_tokens.fetch_add(1, std::memory_order_relaxed) + 1;
  return token;
}

// The slot whose pools hold `buf`; -1 for a buffer of no slot.
int slot_of(const DcuSendBuf_t* buf) {
  // Addresses are compared as integers because ordering pointers into unrelated objects is not
  // defined. A buffer in the caller's own storage gives -1, and the arm and free functions then
  // work on it without a lock.
  const auto at = reinterpret_cast<uintptr_t>(buf);
  for (int s = 0; s < kDcuSlots; ++s) {
    const auto lo = reinterpret_cast<uintptr_t>(&dcuUntInf[s]);
    if (at >= lo && at < lo + sizeof dcuUntInf[s]) return s;
  }
  return -1;
}

// The frames a walk took off the lists, sent after the slot's lock is let
// go (the send pass's own storage: "Timeline" only).
struct Staged {
  // Sized for the medium list, the longest of the three, so a walk of any priority fits.
  DcuSendBuf_t buf[kDcuListM];
  int count;
};
Staged g_staged;

// Closes the holes of a list, keeping its order.
void compact(DcuSendBuf_t** list, int size) {
  int to = 0;
  for (int i = 0; i < size; ++i) {
    if (!list[i]) continue;
    DcuSendBuf_t* b = list[i];
    // The old place is cleared before the new one is written; the other way round, an entry that
    // does not move (to equals i) would be lost.
    list[i] = nullptr;
    list[to++] = b;
  }
}

enum Verdict { KEEP, DONE, SEND };
// What the pass does with a pending buffer: counts down a delay (KEEP),
// merges a P-BUS text or drops a buffer without a frame (DONE when the
// buffer was freed, KEEP when the text waits), or sends it (SEND: the
// buffer is recorded in its port's send list and still holds its frame).
Verdict decide(DcuUnitInf_t* unit, DcuSendBuf_t* buf, int depth, int slot);
// Sends what a SEND verdict left in `buf` (a copy, outside the slot lock).
void execute(int64_t host, const DcuSendBuf_t& buf, int slot);

// Under the slot's lock: each listed buffer in list order (free ones leave
// the list, the rest as decide() says, the frames to send copied out), then
// the list's holes closed.  A buffer still taken by another thread keeps
// its place until it is armed; one taken on this thread and never armed
// is dropped.
void walk_locked(int slot, int priority, int depth) {
  DcuUnitInf_t& u = dcuUntInf[slot];
  Prio p = prio_of(u, priority);
  const uint32_t self = thread_token();
  g_staged.count = 0;
  // Stops at the first empty place, which relies on compact() having closed the holes at the end
  // of the previous walk.
  for (int i = 0; i < p.size && p.list[i]; ++i) {
    DcuSendBuf_t* b = p.list[i];
    if (b->flags == kDcuBufTaken) {
      if (b->taker != self) continue;
      // The walk runs on the thread that took the buffer, so that thread is no longer filling it.
      // Flags 0 makes decide() answer DONE, and the buffer leaves the list.
      b->flags = 0;
    }
    const Verdict v = decide(&u, b, depth, slot);
    if (v == SEND) {
      // The frame must be copied before flags becomes 0: after the lock is released another thread
      // may take the same pool buffer and overwrite it.
      g_staged.buf[g_staged.count++] = *b;
      b->flags = 0;
    }
    if (v != KEEP) p.list[i] = nullptr;
  }
  compact(p.list, p.size);
}

void walk(int slot, int priority, int depth) {
  int64_t host = 0;
  {
    SlotLock lk(slot);
    walk_locked(slot, priority, depth);
    // Read under the same lock as the frames, so a restart in between cannot pair old frames with
    // a new host.
    host = dcuUntInf[slot].host;
  }
  for (int i = 0; i < g_staged.count; ++i) execute(host, g_staged.buf[i], slot);
  // P-BUS texts merged during this walk go out here, after the other frames of the same priority.
  sendDcuP2Command(slot, depth);
}

void restart(int slot, int64_t host) {
  {
    SlotLock lk(slot);
    // Empties the pools and lists too. A thread still filling a buffer of this slot finds flags 0
    // when it arms it, and TLKF_DcuSetSendBuf then gives up the frame.
    memset(&dcuUntInf[slot], 0, sizeof dcuUntInf[slot]);
    dcuUntInf[slot].host = host;
    if (host != -1) {
      // State 1 is the entry to the start-up; an absent host keeps state 0 from the clearing and
      // stays idle.
      dcuUntInf[slot].state = 1;
      dcuUntInf[slot].index = static_cast<uint8_t>(slot);
    }
  }
  memset(p2_list[slot], 0, sizeof p2_list[slot]);
  if (auto f = L().TLKF_VtrReqStatusAll) f();
  region_update();
}

// Start-up steps 4 to 6: ask each of the eight boards.
bool option_board(int dcu, int c) {
  // `dcu` and `c` count from 0. A board qualifies by its option byte c + 9 being 'G' or 'H', or
  // else by its option byte c + 1 being 5; board 0 thus looks at bytes 9 and 1. Without records no
  // board qualifies.
  auto f = CmdCtrlSlots_Get().Dcu_Records;
  const DcuRecords* r = f ? f() : nullptr;
  if (!r || dcu < 0 || dcu >= DcuRecords::kUnits) return false;
  const uint8_t kind = DcuRecords_OptionByte(*r, dcu, c + 9);
  return kind == 'G' || kind == 'H' || DcuRecords_OptionByte(*r, dcu, c + 1) == 5;
}

// Does at most one step per call, with the slot's lock held by the caller. State 1 configures and
// asks the unit, 2 waits for its answer, 3 sends tally setup, 4 to 6 question the boards, and 0 is
// idle, either finished or failed.
void startup_step(int slot) {
  DcuUnitInf_t& u = dcuUntInf[slot];
  const int host = static_cast<int>(u.host);
  switch (u.state) {
    case 0:
      return;
    case 1: {
      if (!check_host(u.host)) return;
      if (auto f = L().sndDcuNetworkConfig) f(slot);
      if (auto f = SetupLinks_Get().SndVideoFormatDCU; f && SetupMasterSysBuf)
        f(host, SetupMasterSysBuf[6], SetupMasterSysBuf[7], SetupMasterSysBuf[8], SetupMasterSysBuf[338]);
      // Taking and arming the buffer lock the slot a second time, which works only because the
      // mutex is recursive. With no buffer free the state stays 1, and the next call repeats the
      // whole step.
      DcuSendBuf_t* b = TLKF_DcuGetSendBuf(slot, 2);
      if (!b) return;
      TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(TLDCU_WCMD_UnitRequest(b->frame)), DCU_SND_UNIT, DCU_BUF_PENDING, 0,
                         0, 0, 0);
      // Forgets an F0 answer that arrived before this request, which would otherwise end the wait
      // in state 2 at once.
      u.flags = 0;
      u.wait = 0;
      u.state = 2;
      return;
    }
    case 2:
      // Moves on when the answer has come or the wait has run out: 60 calls raise wait from 0 to
      // 60, and the 61st goes to state 3 even without an answer.
      if ((u.flags & DCU_UNIT_F0) || u.wait > 59)
        u.state = 3;
      else
        ++u.wait;
      return;
    case 3: {
      for (int n = 0; n < 2; ++n)
        if (auto f = L().sndDcuTallyNetworkConfig) {
          auto g = L().getTallySetup_SerialTallyNetwork;
          f(host, n, g ? g(n) : 0);
        }
      if (auto f = CmdCtrlSlots_Get().refreshDcuInformation) f(host);
      u.state = 4;
      return;
    }
    case 4:
    case 5:
    case 6: {
      // Each of these states takes nine calls: eight with c from 0 to 7, then one that resets the
      // counter and moves on. States 4 to 6 together need 27 calls.
      if (u.slotCount > 7) {
        u.slotCount = 0;
        if (u.state == 6) {
          // Opens the device sense of the slot's ports, and also tells TLKF_DcuCheckHost that
          // state 0 now means finished and not failed.
          u.flags |= DCU_UNIT_READY;
          flog("*** tTimeLine : DCU %d Ready ***\n", slot + 1);
          u.state = 0;
        } else {
          ++u.state;
        }
        return;
      }
      const int c = u.slotCount++;
      if (u.state == 4) {
        // State 4 asks all eight boards, numbered from 1; states 5 and 6 skip those that
        // option_board() turns down.
        if (auto f = L().askDcuAppInfo) f(c + 1, host);
      } else if (option_board(host - 1, c)) {
        auto f = u.state == 5 ? L().askDcuBoardStatus : L().askDcuHardWareStatus;
        if (f) f(c + 1, host);
      }
      return;
    }
    default:
      flog("*** tTimeLine : DCU %d Step Error %d ***\n", slot + 1, u.state);
      // State 0 without the ready flag makes TLKF_DcuCheckHost give up the host and start the slot
      // afresh.
      u.state = 0;
      return;
  }
}

typedef void (*SenseFn)(int parity, void* dev, int slot, int port, int device);
// P-BUS and ESAM are missing here because device_sense() settles them itself without a protocol.
SenseFn sense_of(int type) {
  switch (type) {
    case DCU_DEV_VTR: return L().TLKF_VtrDeviceSense;
    case DCU_DEV_DDR: return L().TLKF_Sd9pDeviceSense;
    case DCU_DEV_VDCP:
    case DCU_DEV_SVDCP: return L().TLKF_VdcpDeviceSense;
    case DCU_DEV_DVEOUS: return L().TLKF_DVEousDeviceSense;
    case DCU_DEV_ESBUS: return L().esbus_deviceSense;
    case DCU_DEV_ODETICS: return L().TLKF_OdeticsDeviceSense;
    case DCU_DEV_AMP: return L().TLKF_AmpDeviceSense;
    default: return nullptr;
  }
}

// 1 when a P-BUS port became ready (the caller updates the regions
// after letting go of the slot).
bool device_sense(int parity, int slot) {
  bool pbus = false;
  DcuUnitInf_t& u = dcuUntInf[slot];
  for (int port = 0; port < kDcuPorts; ++port) {
    DcuDevInf_t& d = u.dev[port];
    if (d.senseStep == 0) continue;
    // The port setup covers 80 physical ports, which are the first two slots of 40. Ports of later
    // slots count as type 0, so a sense started there ends as not ready.
    const int type = slot < 2 ? TLDCU_PortType(slot * kDcuPorts + port) : 0;
    switch (type) {
      case DCU_DEV_PBUS:
        // There is nothing to ask a P-BUS port, so it is ready on its first sense pass.
        d.devFlags = kDevReady;
        d.senseStep = 0;
        pbus = true;
        break;
      case DCU_DEV_ESAM:
        d.devFlags = kDevReady;
        d.senseStep = 0;
        break;
      default:
        if (SenseFn f = sense_of(type)) {
          // The protocol's function moves senseStep on by itself. A known type whose function is
          // not linked keeps its step and is looked at again in the next pass.
          f(parity, &d, slot, port, dev_no(slot, port));
        } else if (type == DCU_DEV_NONE || type == DCU_DEV_OTHER || type > DCU_DEV_AMP) {
          d.devFlags = 0;
          d.senseStep = 0;
        }
        break;
    }
  }
  return pbus;
}

bool nine_pin_family(int type) {
  return type == DCU_DEV_VTR || type == DCU_DEV_DDR || type == DCU_DEV_DVEOUS || type == DCU_DEV_ODETICS ||
         type == DCU_DEV_AMP;
}
bool vdcp_family(int type) { return type == DCU_DEV_VDCP || type == DCU_DEV_SVDCP; }
// Leaves out type 0, type 9 and everything above 11, so a send error on such a port is logged but
// not flagged.
bool protocol_type(int type) { return (type >= 1 && type <= 8) || type == 10 || type == 11; }
}  // namespace

// `slot` is not checked and must be 0 to 4. The same thread may lock again, but has to unlock as
// many times.
void TLDCU_Lock(int slot) { g_lock[slot].lock(); }
void TLDCU_Unlock(int slot) { g_lock[slot].unlock(); }

// ---- frame ----
int TLDCU_WCMD_SioSend(uint8_t* out, int port, int length, const uint8_t* payload) {
  if (length < 0 || length > kDcuPayloadMax) {
    flog("*** tTimeLine : DCU Send Buffer Error ***\n");
    return 0;
  }
  out[0] = 0x05;
  // The length field is high byte first and counts what follows it: three header bytes plus the
  // payload. Ten payload bytes give 13 in the field and 16 bytes in all.
  out[1] = static_cast<uint8_t>((length + 3) >> 8);
  out[2] = static_cast<uint8_t>(length + 3);
  out[3] = static_cast<uint8_t>(port + 0x40);
  out[4] = 0x80;
  out[5] = 0x00;
  if (length) memcpy(out + 6, payload, static_cast<size_t>(length));
  return length + 6;
}

int TLDCU_WCMD_UnitRequest(uint8_t* out) {
  // Byte 3 is 0 where a serial frame has its port, and the decoder likewise reads 0 there as the
  // unit itself. The length field of 2 makes 5 bytes in all.
  static const uint8_t kUnitRequest[] = {0x05, 0x00, 0x02, 0x00, 0x70};
  memcpy(out, kUnitRequest, sizeof kUnitRequest);
  return sizeof kUnitRequest;
}

void sendDcuMessage(int64_t host, int length, const uint8_t* frame) {
  CmdCtrlMsg m{};
  if (length < 0 || length > kCmdCtrlDataMax) {
    flog("msgsnd() Error\n");
    return;
  }
  m.type = 1;
  m.category = 8;
  m.sub_category = 0;
  m.target = static_cast<int32_t>(host);
  m.length = length;
  memcpy(m.data, frame, static_cast<size_t>(length));
  // IPC_NOWAIT asks not to block on a full queue, so the calling thread is not held up. A failed
  // send is logged and the frame is not tried again.
  if (CmdCtrlMsgq_Send(&m, static_cast<size_t>(length) + kCmdCtrlHeaderBytes, IPC_NOWAIT) != 0) flog("msgsnd() Error\n");
}

// ---- ports and device numbers ----
int TLMC_CvtPhsPort(int phys, int* unit, int* port) {
  // Physical port 45 becomes unit 1, port 5. On failure the outputs are left untouched, so callers
  // must test the result first.
  if (phys < 0 || phys >= kDcuPhysPorts) return 0;
  *unit = phys / kDcuPorts;
  *port = phys % kDcuPorts;
  return 1;
}

int TLMC_GetUnitPort(int device, int* unit, int* port) {
  auto f = L().devNo_Setup_PortNo;
  return TLMC_CvtPhsPort(f ? f(device) : -1, unit, port);
}

int TLMC_CvtLogPort(int unit, int port) {
  // Accepts all five units, so results reach 199, while TLMC_CvtPhsPort takes back only 0 to 79.
  if (unit < 0 || unit > 4 || port < 0 || port >= kDcuPorts) return -1;
  return unit * kDcuPorts + port;
}

const uint8_t* TLMC_GetSioDevInf(int unit, int port) {
  auto f = L().Pnlmain_GetSioPortSetup_Effective;
  return f ? f(unit * kDcuPorts + port) : nullptr;
}

int TLDCU_PortType(int phys) {
  if (phys < 0 || phys >= kDcuPhysPorts) return 0;
  auto f = L().Pnlmain_GetSioPortSetup_Effective;
  const uint8_t* r = f ? f(phys) : nullptr;
  return r ? r[1] : 0;
}

int TLMC_GetPBusPort(int* unit, int* port) {
  // With several P-BUS ports set up, the lowest physical number wins.
  for (int p = 0; p < kDcuPhysPorts; ++p)
    if (TLDCU_PortType(p) == DCU_DEV_PBUS) return TLMC_CvtPhsPort(p, unit, port);
  return 0;
}

DcuDevInf_t* TLKF_DcuGetDevInf(int unit, int port) {
  // The block is returned without the slot's lock; a caller that shares it with other threads
  // holds TLDCU_Lock while using it.
  if (unit < 0 || unit > 4 || port < 0 || port >= kDcuPorts) return nullptr;
  return &dcuUntInf[unit].dev[port];
}

int TLKF_DcuGetDevRdy(int unit, int port) {
  if (!TLKF_DcuGetDevInf(unit, port)) return 0;
  SlotLock lk(unit);
  return (dcuUntInf[unit].dev[port].devFlags & kDevReady) ? 1 : 0;
}

bool duv2Apl_checkDev(int device) {
  int unit = 0, port = 0;
  return TLMC_GetUnitPort(device, &unit, &port) && TLKF_DcuGetDevRdy(unit, port);
}

bool duv2Apl_checkP2() {
  int unit = 0, port = 0;
  return TLMC_GetPBusPort(&unit, &port) && TLKF_DcuGetDevRdy(unit, port);
}

int getDcuHost(int slot) {
  if (slot < 0 || slot >= kDcuSlots) return -1;
  const int64_t h = dcuHost[slot];
  return check_host(h) == 1 ? static_cast<int>(h) : -1;
}

// ---- send buffers ----
DcuSendBuf_t* TLKF_DcuGetSendBuf(int slot, int priority) {
  if (priority < 0 || priority > 2) return nullptr;
  static const char kName[] = "HML";
  if (slot < 0 || slot >= kDcuSlots) {
    flog("*** tTimeLine : DCU %c Send Buffer Full %d ***\n", kName[priority], slot);
    return nullptr;
  }
  {
    SlotLock lk(slot);
    Prio p = prio_of(dcuUntInf[slot], priority);
    DcuSendBuf_t* free_buf = nullptr;
    for (int i = 0; i < p.size && !free_buf; ++i)
      if (p.pool[i].flags == 0) free_buf = &p.pool[i];
    for (int i = 0; free_buf && i < p.size; ++i) {
      if (!p.list[i]) {
        p.list[i] = free_buf;
        free_buf->flags = kDcuBufTaken;
        free_buf->taker = thread_token();
        return free_buf;
      }
    }
  }
  flog("*** tTimeLine : DCU %c Send Buffer Full %d ***\n", kName[priority], slot);
  return nullptr;
}

void TLKF_DcuFreeSendBuf(DcuSendBuf_t* buf) {
  if (!buf) return;
  const int slot = slot_of(buf);
  if (slot >= 0) TLDCU_Lock(slot);
  // The list still points at the buffer; the next walk sees flags 0 and takes it out.
  buf->flags = 0;
  buf->taker = 0;
  if (slot >= 0) TLDCU_Unlock(slot);
}

void TLKF_DcuSetSendBuf(DcuSendBuf_t* buf, uint64_t length, int kind, int flags, uint64_t delay, int arg1,
                        int arg2, int arg3) {
  if (!buf) return;
  if (length > kDcuFrameMax) {
    flog("*** tTimeLine : DCU Send Buffer Error ***\n");
    // The buffer is given back on this path, so the caller must not free it or use it again.
    TLKF_DcuFreeSendBuf(buf);
    return;
  }
  const int slot = slot_of(buf);
  if (slot >= 0) TLDCU_Lock(slot);
  if (slot >= 0 && buf->flags == 0) {
    // The slot restarted between the take and now: the buffer is no
    // longer listed, so it stays free and the frame is not sent.
    TLDCU_Unlock(slot);
    flog2("tl", "DCU %d send buffer freed by a restart before it was armed: not sent\n", slot + 1);
    return;
  }
  buf->length = length;
  buf->kind = static_cast<uint8_t>(kind);
  buf->delay = delay;
  buf->arg1 = static_cast<uint8_t>(arg1);
  buf->arg2 = static_cast<uint16_t>(arg2);
  buf->arg3 = static_cast<uint8_t>(arg3);
  buf->taker = 0;
  // Overwrites the taken mark, and from here the walk may send the buffer. The pending bit is
  // added whatever is passed: DCU_BUF_DELAYED alone becomes 0x0A.
  buf->flags = static_cast<uint8_t>(flags | DCU_BUF_PENDING);
  if (slot >= 0) TLDCU_Unlock(slot);
}

int tl_set_dev_snd_lst(DevSndLst_t* list, const DcuSendBuf_t* buf) {
  // One place stays empty so that rd equal to wr can only mean an empty list; the ring therefore
  // holds 127 commands. A full ring refuses the new command and keeps the older ones.
  const uint8_t next = static_cast<uint8_t>((list->wr + 1) % kDevSndLstSize);
  if (next == list->rd) {
    flog("*** tTimeLine : DCU Send List Buffer Full ***\n");
    return 0;
  }
  DevSndEnt_t& e = list->ent[list->wr];
  e.state = 4;
  // Keeps the first four payload bytes, those after the six-byte header, so an answer can later be
  // matched to its command.
  memcpy(e.cmd, buf->frame + 6, sizeof e.cmd);
  list->wr = next;
  return 1;
}

// Looks at the oldest command without removing it; tl_del_dev_snd_lst takes it off. The pointer
// leads into the ring, so it must not be kept once the entry may be reused.
const uint8_t* tl_get_dev_snd_lst(DevSndLst_t* list) {
  if (list->rd == list->wr) return nullptr;
  return list->ent[list->rd % kDevSndLstSize].cmd;
}

void tl_del_dev_snd_lst(DevSndLst_t* list) {
  if (list->rd == list->wr) return;
  list->ent[list->rd % kDevSndLstSize].state = 0;
  list->rd = static_cast<uint8_t>((list->rd + 1) % kDevSndLstSize);
}

void tl_clr_dev_snd_lst(DevSndLst_t* list) { memset(list, 0, sizeof *list); }

// ---- per field ----
void TLKF_DcuLocalInit() {
  for (int s = 0; s < kDcuSlots; ++s) {
    SlotLock lk(s);
    // Leaves host at 0, which is neither a DCU number nor -1, so the first TLKF_DcuCheckHost
    // restarts every slot, present or not.
    memset(&dcuUntInf[s], 0, sizeof dcuUntInf[s]);
    g_binding[s] = 0;
  }
  memset(p2_list, 0, sizeof p2_list);
  memset(gP2Len, 0, sizeof gP2Len);
  g_p2_field = ~0u;
  if (auto f = L().TLKF_VtrLocalInit) f();
  if (auto f = L().TLKF_VdcpLocalInit) f();
  esbus_LocalInit();
}

void TLKF_DcuCheckHost() {
  for (int s = 0; s < kDcuSlots; ++s) {
    const int64_t h = dcuHost[s];
    const bool present = h != -1 && check_host(h) == 1;
    const uint32_t binding = present ? binding_of(h) : 0;
    int64_t restart_with = 0;
    bool again = false;
    {
      SlotLock lk(s);
      DcuUnitInf_t& u = dcuUntInf[s];
      if (!present) {
        // True only once per loss, because restart() sets the host to -1.
        again = u.host != -1;
        restart_with = -1;
      } else if (u.host != h || g_binding[s] != binding) {
        again = true;
        restart_with = h;
        g_binding[s] = binding;
      } else if (!(u.flags & DCU_UNIT_READY) && u.state == 0) {
        // A start-up that ended without ready: the next field restarts it.
        u.host = -1;
        flog("*** tTimeLine : DCU %d Host Error ***\n", s + 1);
      }
    }
    // Called after the lock is released: restart() takes it for the clearing alone and runs its
    // linked functions without it.
    if (again) restart(s, restart_with);
  }
}

void TLKF_DcuStatusSense(int parity) {
  for (int s = 0; s < kDcuSlots; ++s) {
    bool pbus = false;
    {
      SlotLock lk(s);
      startup_step(s);
      // Tested after the start-up step, so a unit that has just become ready has its ports sensed
      // in the same call.
      if (dcuUntInf[s].flags & DCU_UNIT_READY) pbus = device_sense(parity, s);
    }
    if (pbus) region_update();
  }
  if (auto f = L().TLKF_VtrSpeedControl) f();
}

namespace {
Verdict decide(DcuUnitInf_t* unit, DcuSendBuf_t* buf, int depth, int slot) {
  // A free buffer is finished with; one that is taken but not armed has to wait.
  if (!(buf->flags & DCU_BUF_PENDING)) return buf->flags == 0 ? DONE : KEEP;
  if (buf->flags & DCU_BUF_DELAYED) {
    // With a delay of 2, two passes count it down to 0 and the third lets the buffer through.
    if (buf->delay != 0) {
      --buf->delay;
      return KEEP;
    }
    buf->flags = static_cast<uint8_t>(buf->flags & ~DCU_BUF_DELAYED);
  }
  const KindRow* k = frame_kind(buf->kind);
  // The unit request has no serial data byte; every other frame has the
  // six bytes of the serial-out header.
  const uint64_t header = buf->kind == DCU_SND_UNIT ? 5 : 6;
  // Below the header length byte 3 might not belong to the frame, and the length - 6 in p2_merge
  // would wrap.
  if ((k || buf->kind == DCU_SND_PBUS) && buf->length < header) {
    flog2("tl", "DCU send buffer of kind %d with %d bytes, no frame: dropped\n", buf->kind, static_cast<int>(buf->length));
    buf->flags = 0;
    return DONE;
  }
  if (buf->kind == DCU_SND_PBUS) return p2_merge(buf, depth, slot) ? DONE : KEEP;
  if (buf->kind != DCU_SND_GPI && buf->kind != DCU_SND_FM && !k) {
    buf->flags = 0;
    return DONE;
  }
  const int port = buf->frame[3] - 0x40;
  // Recorded before the frame leaves, so an answer cannot arrive ahead of its entry. With a full
  // send list the record is lost, but the frame is still sent.
  if (k && k->record && port >= 0 && port < kDcuPorts) tl_set_dev_snd_lst(&unit->dev[port].sndList, buf);
  return SEND;
}

void execute(int64_t host, const DcuSendBuf_t& buf, int slot) {
  if (buf.kind == DCU_SND_GPI) {
    if (auto f = L().Gpi_SetOutData) f(buf.arg1, buf.arg2, buf.arg3);
  } else if (buf.kind == DCU_SND_FM) {
    // Byte 1 of the frame chooses the pid: 0x14 or 0x15 gives 3, anything else 10. The length test
    // comes first because a shorter frame has no byte 1.
    const int pid = buf.length > 1 && (buf.frame[1] == 0x14 || buf.frame[1] == 0x15) ? 3 : 10;
    pnlMain_sendMessPID_Dual_U(1, pid, buf.frame, static_cast<int>(buf.length));
  } else {
    send_frame(slot, host, buf.frame, buf.length);
  }
}
}  // namespace

// Handles one buffer outside a walk and leaves the lists alone. False means the buffer still
// waits, for its delay, for arming or for P-BUS room; true means it was sent or dropped, or its
// text merged.
bool sendDcuCommand(DcuUnitInf_t* unit, DcuSendBuf_t* buf, int depth, int slot) {
  Verdict v;
  {
    SlotLock lk(slot);
    v = decide(unit, buf, depth, slot);
  }
  if (v != SEND) return v == DONE;
  const DcuSendBuf_t copy = *buf;
  buf->flags = 0;
  execute(unit->host, copy, slot);
  return true;
}

void sendDcuP2Command(int slot, int count) {
  if (count > kP2ListSize) count = kP2ListSize;
  for (int i = 0; i < count; ++i) {
    DcuSendBuf_t& e = p2_list[slot][i];
    if (!(e.flags & DCU_BUF_PENDING)) continue;
    sendDcuMessage(dcuUntInf[slot].host, static_cast<int>(e.length), e.frame);
    TimelineLog_Device_Send_Put(DCU_DEV_PBUS, slot, e.frame, static_cast<int>(e.length));
    // Frees the entry for another text, but its bytes stay counted in gP2Len until the next field
    // begins.
    e.flags = 0;
  }
}

void TLKF_DcuSendCommand() {
  // The P-BUS text budget counts per field: the field's first pass opens it.
  const uint32_t field = VdCounter.load();
  const bool new_field = field != g_p2_field;
  g_p2_field = field;
  static const int kDepth[3] = {kDcuListH, kDcuListM, kDcuListL};
  // The high lists of all slots go out before any medium list, and those before the low ones.
  for (int priority = 0; priority < 3; ++priority)
    for (int s = 0; s < kDcuSlots; ++s) {
      // Only the first pass of a field clears the count, so further passes in that field share the
      // same 25 bytes.
      if (priority == 0 && new_field) gP2Len[s] = 0;
      walk(s, priority, kDepth[priority]);
    }
}

// ---- answers ----
void TLKF_DcuCmdDecode(int host, const uint8_t* frame, int size) {
  if (!frame || size < 3) return;
  // Counts the bytes after the length field, so the whole frame is len + 3 bytes: a field of 13
  // needs a size of at least 16.
  const int len = frame[1] << 8 | frame[2];
  if (len + 3 > size) {
    flog2("tl", "DCU %d answer: length %d beyond the frame of %d bytes, dropped\n", host, len, size);
    return;
  }
  // Bytes 3 and 4 are read below, which takes a length of at least 2.
  if (len < 2) return;
  for (int s = 0; s < kDcuSlots; ++s) {
    SlotLock lk(s);
    DcuUnitInf_t& u = dcuUntInf[s];
    if (u.host != host) continue;
    if (frame[3] == 0) {
      // This answer ends the wait in start-up state 2.
      if (frame[4] == 0xF0 && len > 14) u.flags |= DCU_UNIT_F0;
      return;
    }
    const int port = frame[3] - 0x40;
    if (port < 0 || port >= kDcuPorts) return;
    DcuDevInf_t& d = u.dev[port];
    const int type = s < 2 ? TLDCU_PortType(s * kDcuPorts + port) : 0;
    if (frame[4] == 0xC0 && len > 3) {
      if (protocol_type(type)) d.devFlags |= kDevSendError;
      flog("%02d : DCU Device Send Error\n", port);
    } else if (frame[4] == 0xC8 && len > 3) {
      // The payload starts at byte 6 and has len - 3 bytes, 10 for a field of 13; len > 3
      // guarantees at least one. The handlers below run with the slot's lock held.
      const int dev = dev_no(s, port);
      if (nine_pin_family(type) && type != DCU_DEV_DDR) {
        if (auto f = TlDev_Links().TLKF_VtrCmdDecode) f(&d, len - 3, frame + 6, dev);
        TimelineLog_Device_Recv_Put(type, s, frame, len + 3);
      } else if (type == DCU_DEV_DDR) {
        if (auto f = TlDev_Links().TLKF_Sd9pCmdDecode) f(&d, len - 3, frame + 6, dev);
      } else if (vdcp_family(type)) {
        if (auto f = TlDev_Links().TLKF_VdcpCmdDecode) f(&d, len - 3, frame + 6, dev);
        TimelineLog_Device_Recv_Put(type, s, frame, len + 3);
      } else if (type == DCU_DEV_ESAM) {
        // Gets the whole frame with its header, unlike the protocols above, which get the payload
        // alone.
        if (auto f = TlDev_Links().esam_recvMessage) f(frame, len + 3);
      } else if (type == DCU_DEV_ESBUS) {
        if (auto f = TlDev_Links().esbus_recvMessage) f(&d, len - 3, frame + 6, frame[5], s, port, dev);
      }
    }
    return;
  }
}

// Starts a port over after a setup change: clearing the block drops its ready flag and waiting
// commands, and senseStep 1 has the next sense pass examine it. Numbers outside 0 to 79 are
// ignored.
void TLDCU_PortTrigger(int phys) {
  int slot = 0, port = 0;
  if (!TLMC_CvtPhsPort(phys, &slot, &port)) return;
  const int type = TLDCU_PortType(phys);
  {
    SlotLock lk(slot);
    DcuDevInf_t& d = dcuUntInf[slot].dev[port];
    tl_clr_dev_snd_lst(&d.sndList);
    memset(&d, 0, sizeof d);
    // Type 0 gets a step as well, which the next sense pass ends as not ready; type 9 and those
    // above 11 stay at 0.
    if (type <= 8 || type == 10 || type == 11) d.senseStep = 1;
  }
  region_update();
}

void TLMC_RecvPortTrigger(const uint8_t* payload) { TLDCU_PortTrigger(payload[0]); }

int getDeviceRecStatus() {
  auto cur = L().Pnlmain_GetSioPortSetup_CurrentDcu;
  auto acc = L().getSioScu_SerialPortSetup;
  // Only the first two slots have physical ports in the setup. The first recording port found ends
  // the search with 1.
  for (int s = 0; s < 2; ++s) {
    SlotLock lk(s);
    const DcuUnitInf_t& u = dcuUntInf[s];
    if (!(u.flags & DCU_UNIT_READY)) continue;
    for (int port = 0; port < kDcuPorts; ++port) {
      const DcuDevInf_t& d = u.dev[port];
      if (!(d.devFlags & kDevReady)) continue;
      const int p = s * kDcuPorts + port;
      const uint8_t* rec = cur ? cur(p) : nullptr;
      // Skips a port unless byte 0 of its current record equals the value set up for it; without
      // that setup link the byte must be 0.
      if (!rec || rec[0] != (acc ? acc(p) : 0)) continue;
      const int type = TLDCU_PortType(p);
      const uint8_t* st = d.area.status;
      // Needs bit 0x02 of the second status byte set and bit 0x01 of the first clear: 00 02 counts
      // as recording, 01 02 does not.
      if (nine_pin_family(type) && (st[1] & 0x02) && !(st[0] & 0x01)) return 1;
      if (vdcp_family(type) && st[0] == 4 && (st[1] & 0x80) && d.area.vdcpDir != 0) return 1;
    }
  }
  return 0;
}
