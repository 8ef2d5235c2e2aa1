/*
 * Carries out editor commands for key on/off, transitions, wipes, snapshots, GPI actions and the
 * TLKF region selection. Each handler checks the frame first. Switcher writes are then translated
 * into ROV3 commands and queued, while key, transition and wipe reads are answered from the tally
 * image through sioReply. Nothing here updates that image, so a read following a write returns
 * whatever the image holds at that moment. A frame that fails a check is logged or silently
 * dropped, and the editor gets no error reply.
 */
#include "tally/sio_effect.h"

#include <sys/ipc.h>

#include <cstddef>
#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "snapshot/ss_snapshot.h"
#include "tally/gpi_trigger.h"
#include "tally/sio_dispatch.h"
#include "tally/sio_xpt.h"
#include "tally/tally_send.h"
#include "timeline/timeline.h"

namespace {

constexpr char kTag[] = "tally";
// kNoRegion fills table places whose frame bit selects no region; handleSnapshot_Recall skips
// them.
constexpr uint8_t kWrite = 0x80, kNoRegion = 56;

// Hands an ROV3 switcher command to the command queue for switcher host
// 1: the count of `cmd` in host order (the processor link puts it in
// wire order, as for every ROV3 command), then `cmd`.
template <size_t N>
void send_rov3(const uint8_t (&cmd)[N]) {
  static_assert(N <= 16);
  uint8_t packet[2 + N];
  // N comes from the array type, so the count cannot drift from the command. It leaves itself out:
  // a 7-byte command has count 7 in a 9-byte packet.
  const uint16_t count = N;
  std::memcpy(packet, &count, 2);
  std::memcpy(packet + 2, cmd, N);
  sendMess_rov3(1, 2, packet, static_cast<int>(sizeof packet));
}

// Byte `at` of element `index` of an ME's ROV3 item (command `code`,
// sub-command `sub` or -1), or -1 when the image does not hold it.
int me_byte(uint8_t me, uint8_t code, int sub, int index, size_t at) {
  // The result is an int so that -1 for a missing byte stays distinct from a stored 0xFF; callers
  // must test it before casting.
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3Element(me, code, sub, index, &size);
  return e && at < size ? e[at] : -1;
}

// ---- key on ------------------------------------------------------------------------------------
constexpr uint8_t kKeyRead = 0x1A, kKeyOn = 0xDA, kKeyOff = 0x9A;

// ---- transitions and wipes ---------------------------------------------------------------------
constexpr uint8_t rev(uint8_t b) {
  // Bit i moves to bit 7 - i: 0xC4 (1100 0100) becomes 0x23 (0010 0011).
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
  return r;
}
// Exchanges the two 4-bit halves; the cast drops what the left shift pushes above bit 7.
constexpr uint8_t swap(uint8_t b) { return static_cast<uint8_t>(b << 4 | b >> 4); }
static_assert(rev(0x01) == 0x80 && rev(0xC4) == 0x23 && swap(0x12) == 0x21);

// One transition or wipe command: the frame as the editor sends it, the
// program code 1..3 and the ME.
struct MeCmd {
  PktView f;
  // program doubles as a bit mask, which reply_reads relies on: bit 0 is main, bit 1 is sub, so 3
  // is both.
  uint8_t me, program;
};

// The two protocols number the bits of these bytes in opposite order; read_next_trans reverses
// them back, so change both together.
void handleME_TRANS2_Cmd_NextTrans(const MeCmd& c) {
  const uint8_t cmd[] = {c.me, 0x90, 0x00, c.program, rev(c.f[4]), rev(c.f[5]), 0x00};
  send_rov3(cmd);
}
void handleME_TRANS2_Cmd_TransType(const MeCmd& c) {
  const uint8_t cmd[] = {c.me, 0x91, 0x00, c.program, c.f[4], 0x00, c.f[5]};
  send_rov3(cmd);
}
// Queues two commands, 0x98 before 0x96, both with frame bytes 5 and 6. handleME_MP2 has already
// limited byte 5 to 0..9.
void handleME_TRANS2_Cmd_AT_START(const MeCmd& c) {
  const uint8_t prepare[] = {c.me, 0x98, 0x00, c.program, 0x00, 0x00, c.f[5], c.f[6]};
  const uint8_t start[] = {c.me, 0x96, 0x00, c.program, 0x00, c.f[5], c.f[6]};
  send_rov3(prepare);
  send_rov3(start);
}
void handleME_TRANS2_Cmd_TRANS_CANCEL(const MeCmd& c) {
  const uint8_t cmd[] = {c.me, 0x99, 0x00, c.program, 0x00};
  send_rov3(cmd);
}
// The editor sends the pattern high byte first and the command takes it low byte first: 01 23 goes
// out as 23 01.
void handleME_Cmd_WipePattern(const MeCmd& c) {
  const uint8_t cmd[] = {c.me, 0x9B, 0x00, c.program, c.f[4], c.f[6], c.f[5]};
  send_rov3(cmd);
}
// Here the byte order stays and the halves of each byte change places: 12 34 goes out as 21 43.
void handleME_Cmd_DMEWipePattern(const MeCmd& c) {
  const uint8_t cmd[] = {c.me, 0x9C, 0x00, c.program, 0x00, 0x00, swap(c.f[5]), swap(c.f[6])};
  send_rov3(cmd);
}

// Read replies of program p (0 main, 1 sub): the reply bytes after
// {count, EA, CMD1, CMD2}; false when the image does not hold them.
bool read_next_trans(const MeCmd& c, int p, uint8_t* out, int* n) {
  const int s0 = me_byte(c.me, 0x90, -1, p, 6), s1 = me_byte(c.me, 0x90, -1, p, 7);
  if (s0 < 0 || s1 < 0) return false;
  out[0] = rev(static_cast<uint8_t>(s0)), out[1] = rev(static_cast<uint8_t>(s1)), *n = 2;
  return true;
}
bool read_trans_type(const MeCmd& c, int p, uint8_t* out, int* n) {
  // The sub program's element lies 128 after the main one; the other readers use their own steps
  // of 1, 2 and 40.
  const int type = me_byte(c.me, 0x91, -1, 128 * p, 8);
  if (type < 0) return false;
  out[0] = 0x00, out[1] = static_cast<uint8_t>(type), *n = 2;
  return true;
}
bool read_wipe_pattern(const MeCmd& c, int p, uint8_t* out, int* n) {
  size_t size = 0;
  // Main uses elements 0 and 1, sub 2 and 3: byte 4 = 1 for sub gives element 3.
  const uint8_t* e = tlyImg_Rov3Element(c.me, 0x9B, 0x00, c.f[4] + 2 * p, &size);
  // The pattern occupies offsets 7 and 8, so the element must have at least 9 bytes.
  if (!e || size < 9) return false;
  uint16_t pattern;
  // Copied because offset 7 need not be aligned for a 16-bit read. The value is taken in host
  // order and then sent high byte first.
  std::memcpy(&pattern, e + 7, sizeof pattern);
  out[0] = c.f[4], out[1] = static_cast<uint8_t>(pattern >> 8), out[2] = static_cast<uint8_t>(pattern), *n = 3;
  return true;
}
bool read_dme_wipe(const MeCmd& c, int p, uint8_t* out, int* n) {
  const int d0 = me_byte(c.me, 0x9C, 0x00, 40 * p, 8), d1 = me_byte(c.me, 0x9C, 0x00, 40 * p, 9);
  if (d0 < 0 || d1 < 0) return false;
  out[0] = 0x00, out[1] = swap(static_cast<uint8_t>(d0)), out[2] = swap(static_cast<uint8_t>(d1)), *n = 3;
  return true;
}

// Each CMD2 of handleME_MP2: the highest byte 4 allowed (-1: any), the
// frame lengths of the write and the read (0: a read is not answered),
// and its steps.
struct MeRoute {
  uint8_t cmd2;
  // A read length of 4 also tells handleME_MP2 that the read has no byte 4 to check. A row with
  // read length 0 must have a null read step.
  int byte4_max, write_length, read_length;
  void (*write)(const MeCmd&);
  bool (*read)(const MeCmd&, int program, uint8_t* out, int* n);
};
constexpr MeRoute kMeRoutes[] = {
    {0x10, -1, 6, 4, handleME_TRANS2_Cmd_NextTrans, read_next_trans},
    {0x11, 0, 6, 5, handleME_TRANS2_Cmd_TransType, read_trans_type},
    {0x16, 0, 7, 0, handleME_TRANS2_Cmd_AT_START, nullptr},
    {0x19, 0, 5, 0, handleME_TRANS2_Cmd_TRANS_CANCEL, nullptr},
    {0x1B, 1, 7, 5, handleME_Cmd_WipePattern, read_wipe_pattern},
    {0x1C, 1, 7, 5, handleME_Cmd_DMEWipePattern, read_dme_wipe},
};

// The read replies: main (CMD1 0xF0) and sub (0xF1), both for program 3.
void reply_reads(const MeRoute& r, const MeCmd& c, int channel) {
  // Program 3 produces two separate reply frames, main first. If one program's data is missing,
  // the other is still answered.
  for (int p = 0; p < 2; ++p) {
    if ((c.program & (1 << p)) == 0) continue;
    // The count stays 0 until the read step has reported its size. Four bytes are left for data,
    // and the present steps write at most 3.
    uint8_t reply[8] = {0, c.f[1], static_cast<uint8_t>(0xF0 + p), r.cmd2};
    int n = 0;
    if (!r.read(c, p, reply + 4, &n)) {
      flog2(kTag, "%s[%d] Data err:%d\n", "handleME_MP2", __LINE__, p);
      continue;
    }
    // Counts EA, CMD1, CMD2 and the data: a transition type has 2 data bytes, so count 5 and 6
    // bytes sent.
    reply[0] = static_cast<uint8_t>(3 + n);
    sioReply(channel, reply, 4 + n);
  }
}

// ---- snapshots ---------------------------------------------------------------------------------
// Region of each bit of frame bytes 3, 5 and 6.
constexpr uint8_t Serial_Tly_Rgn_Cvt_Tbl[3][8] = {
    {5, 0, 1, 2, 3, 4, kNoRegion, kNoRegion},
    {12, 13, 14, 15, 16, 17, 18, 19},
    {11, 6, 7, 8, 9, 10, kNoRegion, kNoRegion},
};
// Byte 4 is missing from this list because it holds the register number.
constexpr int kRegionBytes[3] = {3, 5, 6};

using SnapshotRecall = void (*)(REGION_SELECT* regions, int reg);
SnapshotRecall g_snapshot_recorder = nullptr;

// Sub snapshot targets by letter.
struct SubTarget {
  char letter;
  uint8_t target;
};
// No target may be 0, which handleSub_Snapshot_Recall uses for "letter not found". F and V fall
// outside the run of numbers around them.
constexpr SubTarget kSubTargets[] = {{'A', 1},  {'B', 2},  {'C', 3},  {'D', 4},  {'E', 5},  {'F', 19},
                                     {'Q', 14}, {'R', 15}, {'S', 16}, {'T', 17}, {'U', 18}, {'V', 20}};

// ---- GPI ---------------------------------------------------------------------------------------
constexpr int32_t kCatStallyGpi = 17;
// kGpiWithParam is CMD1 0x11 in its write form, bit 7 included.
constexpr uint8_t kGpiSubCategory = 255, kGpiMode = 4, kGpiWithParam = 0x91;

}  // namespace

void sioEffect_RecordSnapshotForTest(void (*recorder)(REGION_SELECT* regions, int reg)) {
  g_snapshot_recorder = recorder;
}

void handleCmdSio_Hjn2_KEY_ON(const uint8_t* frame, int length, int channel) {
  const PktView f(frame, static_cast<size_t>(length));
  const uint8_t me = sio_eff2_me_get(frame);
  if (me == 0xFF) return;
  const uint8_t cmd1 = f[2], cmd2 = f[3];
  // The low five bits must be 0x10 and the top three are the key index: 0x50 is key 2.
  if ((cmd2 & 0x1F) != 0x10) {
    flog2(kTag, "%s[%d] cmd2 err:%d\n", __func__, __LINE__, cmd2);
    return;
  }
  if (length != 4) {
    flog2(kTag, "%s[%d] ME Key On/Off BC err:%d\n", __func__, __LINE__, length);
    return;
  }
  const uint8_t key = cmd2 >> 5;
  const int state = me_byte(me, 0x9E, 0x00, key, 7);
  if ((cmd1 & kWrite) == 0) {
    // The route table also sends 0x5A here, but a read in that form gets no answer.
    if (cmd1 != kKeyRead) return;
    if (state != 0 && state != 1) {
      flog2(kTag, "%s[%d] Data err:%d\n", __func__, __LINE__, state);
      return;
    }
    // The reply reports the state through CMD1, with the same codes the editor uses to switch the
    // key on or off.
    const uint8_t reply[] = {0x03, f[1], state == 1 ? kKeyOn : kKeyOff, cmd2};
    sioReply(channel, reply, sizeof reply);
    return;
  }
  const bool on = cmd1 == kKeyOn;
  if (!on && cmd1 != kKeyOff) return;
  // The command below is the same for on and off, so this test is what keeps a request for the
  // present state from being sent.
  if (on ? state == 1 : state == 0) return;
  const uint8_t cmd[] = {me, 0x96, 0x00, 0x01, static_cast<uint8_t>(0x20 + key), 0x00, 0x00};
  send_rov3(cmd);
}

void handleME_MP2(const uint8_t* frame, int length, int channel) {
  const PktView f(frame, static_cast<size_t>(length));
  const uint8_t me = sio_eff2_me_get(frame);
  if (me == 0xFF) return;
  const uint8_t ea = f[1], cmd1 = f[2], cmd2 = f[3];
  const MeRoute* r = nullptr;
  for (const MeRoute& row : kMeRoutes)
    if (row.cmd2 == cmd2) r = &row;
  if (!r) {
    flog2(kTag, "%s[%d] CMD err: 0x%02x,0x%02x,0x%02x \n", __func__, __LINE__, ea, cmd1, cmd2);
    return;
  }
  const bool write = (cmd1 & kWrite) != 0;
  // A 4-byte read ends at CMD2, so byte 4 is checked just for writes and longer reads.
  if (r->byte4_max >= 0 && f[4] > r->byte4_max && (write || r->read_length > 4)) {
    flog2(kTag, "%s[%d] CMD err: 0x%02x,0x%02x,0x%02x,0x%02x \n", __func__, __LINE__, ea, cmd1, cmd2, f[4]);
    return;
  }
  const uint8_t low = cmd1 & 0x7F;
  if (low < 0x70 || low > 0x72) {
    flog2(kTag, "%s[%d] cmd1 err:%d\n", __func__, __LINE__, cmd1);
    return;
  }
  // CMD1 0x70, 0x71 and 0x72 (or 0xF0 to 0xF2) give program 1, 2 and 3.
  const MeCmd c{f, me, static_cast<uint8_t>((low & 0x03) + 1)};
  if (!write) {
    if (!r->read) return;
    if (length != r->read_length) {
      flog2(kTag, "%s[%d] bc err:%d\n", __func__, __LINE__, length);
      return;
    }
    reply_reads(*r, c, channel);
    return;
  }
  if (length != r->write_length) {
    flog2(kTag, "%s[%d] bc err:%d\n", __func__, __LINE__, length);
    return;
  }
  // The auto transition's rate byte.
  if (cmd2 == 0x16 && f[5] > 9) {
    flog2(kTag, "%s[%d] CMD err: 0x%02x,0x%02x,0x%02x,0x%02x \n", __func__, __LINE__, ea, cmd1, cmd2, f[5]);
    return;
  }
  // The exact length has been checked by now, which is why the write steps index the frame without
  // tests of their own.
  r->write(c);
}

void handleSnapshot_Recall(const uint8_t* frame, int length, int) {
  const PktView f(frame, static_cast<size_t>(length));
  if ((f[2] & kWrite) == 0) return;
  // A count of 6 means 7 bytes in all, so the last region byte, 6, is present.
  if (f[0] != 6) {
    flog2(kTag, "%s[%d] Snapshot RECALL BC err:%d\n", __func__, __LINE__, f[0]);
    return;
  }
  const int reg = f[4];
  if (reg < 1 || reg > 99) {
    flog2(kTag, "%s[%d] Snapshot RECALL Register err:%d\n", __func__, __LINE__, reg);
    return;
  }
  REGION_SELECT regions;
  SS_RgnGrp_init(&regions);
  bool any = false;
  for (int b = 0; b < 3; ++b)
    for (int bit = 0; bit < 8; ++bit) {
      const uint8_t id = Serial_Tly_Rgn_Cvt_Tbl[b][bit];
      // Each set bit is looked up by byte and position: byte 3 = 0x03 adds regions 5 and 0.
      if ((f[static_cast<size_t>(kRegionBytes[b])] >> bit & 1) == 0 || id == kNoRegion) continue;
      SS_RgnGrp_addRgn(&regions, id);
      any = true;
    }
  // With no region chosen there is nothing to recall, and the recall is not called with an empty
  // selection.
  if (!any) return;
  if (g_snapshot_recorder)
    g_snapshot_recorder(&regions, reg);
  else
    SS_SnapShot_recall(&regions, reg, nullptr, nullptr);
}

void handleSub_Snapshot_Recall(const uint8_t* frame, int length, int) {
  const PktView f(frame, static_cast<size_t>(length));
  if ((f[2] & kWrite) == 0) return;
  if (length != 6) {
    flog2(kTag, "%s[%d] bc err:%d\n", __func__, __LINE__, length);
    return;
  }
  uint8_t target = 0;
  for (const SubTarget& t : kSubTargets)
    if (static_cast<uint8_t>(t.letter) == f[4]) target = t.target;
  if (target == 0) {
    flog2(kTag, "%s[%d] cmd1 err:%d\n", __func__, __LINE__, f[4]);
    return;
  }
  const uint8_t kind = f[3], reg = f[5];
  // The kind decides how many registers exist: 4 for kinds 18 to 25, 10 for 36 and 37. The 0 for
  // other kinds is refused below.
  const int max = kind >= 18 && kind <= 25 ? 4 : kind == 36 || kind == 37 ? 10 : 0;
  if (max == 0) {
    flog2(kTag, "%s[%d] cmd1 err:%d\n", __func__, __LINE__, kind);
    return;
  }
  if (reg < 1 || reg > max) {
    flog2(kTag, "%s[%d] Register No. err:%d\n", __func__, __LINE__, reg);
    return;
  }
  // Letter F, kind 36, register 10 gives A2 D1 02 13 00 24 0A.
  const uint8_t cmd[] = {0xA2, 0xD1, 0x02, target, 0x00, kind, reg};
  send_rov3(cmd);
}

void handleGPICmdSio_Hjn(const uint8_t* frame, int length, int) {
  const PktView f(frame, static_cast<size_t>(length));
  const uint8_t cmd1 = f[2];
  // The action needs byte 4, and its parameter bytes 5 and 6.
  const int need = cmd1 == kGpiWithParam ? 7 : 5;
  if (length < need) {
    flog2(kTag, "%s[%d] bc err:%d\n", __func__, __LINE__, length);
    return;
  }
  // Packed so that the record follows the category without padding, and zeroed so that the fields
  // not set below go out as 0.
  struct {
    long mtype;
    int32_t category;
    GpiInTrigger rec;
  } __attribute__((packed)) m{};
  m.mtype = 1;
  m.category = kCatStallyGpi;
  m.rec.dcu = kGpiSubCategory;
  m.rec.mode = kGpiMode;
  // The frame has the high byte first: 01 02 becomes action 0x0102, or 258.
  m.rec.action = static_cast<uint16_t>(f[3] << 8 | f[4]);
  if (cmd1 == kGpiWithParam) m.rec.param = static_cast<uint16_t>(f[5] << 8 | f[6]);
  // 4 bytes of category plus the 55-byte record; the message type is left out of the size, as
  // System V queues require.
  static_assert(sizeof m - sizeof(long) == 59, "the serial editor's GPI message");
  // IPC_NOWAIT asks not to wait for room in the queue, so a failed send is logged and the action
  // is lost.
  if (TimelineMsgq_SendSTallyGpi(&m, sizeof m - sizeof(long), IPC_NOWAIT) != 0)
    flog2(kTag, "%s[%d] GPI queue err: 0x%02x,0x%02x\n", __func__, __LINE__, f[3], f[4]);
}

void handleTLKFReginSelectCmdSio_Hjn(const uint8_t* frame, int length, int channel) {
  const PktView f(frame, static_cast<size_t>(length));
  if (f[3] != 0) {
    flog2(kTag, "%s[%d] TLKF Region CMD err:%d\n", __func__, __LINE__, f[3]);
    return;
  }
  if ((f[2] & kWrite) == 0) {
    if (length != 4) {
      flog2(kTag, "%s[%d] TLKF Region BC err:%d\n", __func__, __LINE__, length);
      return;
    }
    // Count 0x0A is the 10 bytes after it. The first 4 bytes are fixed and the call below gets the
    // remaining 7 to fill.
    uint8_t reply[11] = {0x0A, 0x22, 0xA0, 0x00};
    tlDsp_TLKFReginSelectReadCmd(reply + 4);
    sioReply(channel, reply, sizeof reply);
    return;
  }
  // The write step gets a bare pointer without a length, so this check is what ensures 7 data
  // bytes from byte 4 on.
  if (f[0] != 10) {
    flog2(kTag, "%s[%d] TLKF Region BC err:%d\n", __func__, __LINE__, f[0]);
    return;
  }
  tlDsp_TLKFReginSelectWriteCmd(frame + 4);
}
