#include "timeline_dev/tl_fmclip.h"

#include <cstdlib>
#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/overrep.h"
#include "duv_cmd/zvkbuf.h"
#include "timeline_dev/tl_dcu.h"

int16_t TLFM_SENDSPEED_BEFORE[kFmChannels];
const int16_t FMCLIP_SHTL_TBL[12] = {0, 16, 32, 64, 96, 128, 256, 512, 1024, 2048, 4096, 6400};

namespace {
OverCounter g_over;

enum { FM_STOP = 0, FM_PLAY = 1, FM_MOTION = 2 };
enum { FM_TIME_REW = 0, FM_TIME_FF = 1, FM_TIME_CUEUP = 2, FM_TIME_TC = 4 };
enum { FM_MARK_CLEAR = 0x00, FM_MARK_TIME = 0x04, FM_MARK_CUR = 0x06 };
constexpr uint8_t kMarkIn = 0xC3, kMarkOut = 0xC4;

// 16-bit fields in the panel's own order, low byte first.
void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

int queue(int priority, const uint8_t* cmd, int n) {
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(kFmSendSlot, priority);
  if (!b) return 0;
  memcpy(b->frame, cmd, static_cast<size_t>(n));
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(n), DCU_SND_FM, 0, 0, 0, 0, 0);
  return 1;
}

// Play, stop and motion: {9, 40 83 02, channel, pair, mode, direction, speed}.
int transport(int priority, int channel, int pair, int mode, int direction, int speed) {
  uint8_t c[11] = {0, 0, 0x40, 0x83, 0x02};
  put16(c, 9);
  c[5] = static_cast<uint8_t>(channel);
  c[6] = static_cast<uint8_t>(pair);
  c[7] = static_cast<uint8_t>(mode);
  c[8] = static_cast<uint8_t>(direction);
  put16(c + 9, speed);
  return queue(priority, c, sizeof c);
}

uint8_t paired(int kind, int pair) { return static_cast<uint8_t>(kind | (pair ? 0x80 : 0)); }

int time_cmd(int priority, int channel, int pair, int mode, uint16_t time) {
  uint8_t c[7] = {6, 0x14, 0xC2, static_cast<uint8_t>(channel), paired(mode, pair)};
  put16(c + 5, time);
  return queue(priority, c, sizeof c);
}

int mark(int priority, uint8_t which, int channel, int pair, int kind, uint16_t time) {
  uint8_t c[7] = {4, 0x14, which, static_cast<uint8_t>(channel), paired(kind, pair)};
  if (kind != FM_MARK_TIME) return queue(priority, c, 5);
  c[0] = 6;
  put16(c + 5, time);
  return queue(priority, c, 7);
}

// The play speed: the clip speed item (16-bit, panel order) of the
// channel's 9-byte record in the frame memory clip area (clip store 40,
// 83 01) of switcher 1's status image.
const ZVK_CMD_TBL* child(const ZVK_CMD_TBL* t, uint8_t code, uint64_t* offset) {
  if (!t || !t->sub) return nullptr;
  for (uint64_t i = 0; i < t->children; ++i)
    if (t->sub[i].code == code) {
      *offset += t->sub[i].image_offset;
      return &t->sub[i];
    }
  return nullptr;
}
constexpr size_t kClipSpeedAt = 7;  // element bytes 7-8
int clip_speed(int channel) {
  if (channel < 0 || channel >= kFmChannels) return 0;
  uint64_t off = ZvkXcTbl[0].image_offset;
  const ZVK_CMD_TBL* leaf = child(child(child(&ZvkXcTbl[0], 0x40, &off), 0x83, &off), 0x01, &off);
  if (!leaf || leaf->count == 0) return 0;
  const uint64_t each = leaf->size / leaf->count;
  if (each < kClipSpeedAt + 2) return 0;
  const uint8_t* e = ZvkXBuf_TallyUnit(1) + off + each * static_cast<uint64_t>(channel);
  return e[kClipSpeedAt] | e[kClipSpeedAt + 1] << 8;
}

int source(int mode) { return mode & 0xF0; }

// After a conversion: 0 stops, the last speed sends nothing, any other
// speed goes out as motion and becomes the last speed.  The last speed
// keeps its direction (negative: reverse), so that the same speed the
// other way round is sent.
void apply(int priority, int channel, int pair, int speed, int16_t v) {
  if (speed == 0) {
    TLMC_RecvFmStop(priority, channel, pair);
    return;
  }
  int16_t* last = Get_p_TLFM_SENDSPEED_BEFORE(channel);
  const int16_t signed_speed = static_cast<int16_t>(v > 0 ? speed : -speed);
  if (signed_speed == *last) return;
  if (tlfm_fm_motion(priority, channel, pair, speed, v > 0)) *last = signed_speed;
}

int scale(int s) { return static_cast<uint16_t>(s) * 100 / 128; }
}  // namespace

int TLMC_RecvFmPlay(int priority, int channel, int pair) {
  return transport(priority, channel, pair, FM_PLAY, 0, clip_speed(channel));
}

int TLMC_RecvFmStop(int priority, int channel, int pair) {
  if (!transport(priority, channel, pair, FM_STOP, 0, 0)) return 0;
  *Get_p_TLFM_SENDSPEED_BEFORE(channel) = 0;
  return 1;
}

int tlfm_fm_motion(int priority, int channel, int pair, int speed, int forward) {
  return transport(priority, channel, pair, FM_MOTION, forward ? 0 : 1, speed);
}

int TLMC_RecvFmRew(int pr, int ch, int pair) { return time_cmd(pr, ch, pair, FM_TIME_REW, 0); }
int TLMC_RecvFmFF(int pr, int ch, int pair) { return time_cmd(pr, ch, pair, FM_TIME_FF, 0); }
int TLMC_RecvFmCueup(int pr, int ch, int pair) { return time_cmd(pr, ch, pair, FM_TIME_CUEUP, 0); }
int TLMC_RecvFmCueupTC(int pr, int ch, int pair, uint16_t t) { return time_cmd(pr, ch, pair, FM_TIME_TC, t); }
int TLMC_RecvFmMarkIn(int pr, int ch, int pair, uint16_t t) { return mark(pr, kMarkIn, ch, pair, FM_MARK_TIME, t); }
int TLMC_RecvFmMarkOut(int pr, int ch, int pair, uint16_t t) { return mark(pr, kMarkOut, ch, pair, FM_MARK_TIME, t); }
int TLMC_RecvFmMarkInClear(int pr, int ch, int pair) { return mark(pr, kMarkIn, ch, pair, FM_MARK_CLEAR, 0); }
int TLMC_RecvFmMarkOutClear(int pr, int ch, int pair) { return mark(pr, kMarkOut, ch, pair, FM_MARK_CLEAR, 0); }
int TLMC_RecvFmMarkInCur(int pr, int ch, int pair) { return mark(pr, kMarkIn, ch, pair, FM_MARK_CUR, 0); }
int TLMC_RecvFmMarkOutCur(int pr, int ch, int pair) { return mark(pr, kMarkOut, ch, pair, FM_MARK_CUR, 0); }

int TLMC_RecvFmLoop(int priority, int channel, int pair, int on) {
  uint8_t c[8] = {0, 0, 0x40, 0x83, 0x00, static_cast<uint8_t>(channel), static_cast<uint8_t>(pair ? 1 : 0),
                  static_cast<uint8_t>(on ? 1 : 0)};
  put16(c, 6);
  return queue(priority, c, sizeof c);
}

void TLMC_RecvFmJog(int priority, int channel, int pair, int mode, int16_t v) {
  const int a = std::abs(static_cast<int>(v));
  int speed = 0;
  if (v != 0) {
    switch (source(mode)) {
      case 0x10: speed = scale(a / 4 * 20); break;
      case 0x20: speed = scale(a / 8 * 512 / 100); break;
      case 0x30: speed = a <= 4 ? 20 : scale(a * 4); break;
      default: break;
    }
  }
  apply(priority, channel, pair, speed, v);
}

void TLMC_RecvFmShuttle(int priority, int channel, int pair, int mode, int16_t v) {
  const int a = std::abs(static_cast<int>(v));
  int e = -1;  // -1: stop
  if (v != 0) {
    switch (source(mode)) {
      case 0x10: e = a <= 32 ? -1 : (a - 32) / 32; break;
      case 0x20: e = a / 8; break;
      case 0x30: {
        const int n = (a - 1) / 10;
        e = n == 0 ? -1 : n - 1;
        break;
      }
      default: break;
    }
  }
  if (e > 11) e = 11;
  apply(priority, channel, pair, e < 0 ? 0 : FMCLIP_SHTL_TBL[e] * 100 / 128, v);
}

void TLMC_RecvFmVar(int priority, int channel, int pair, int mode, int16_t v) {
  const int a = std::abs(static_cast<int>(v));
  int f = -1, k = 0;  // f -1: stop
  if (v != 0) {
    switch (source(mode)) {
      case 0x10:
        if (a > 32) f = (a - 32) / 32, k = 512;
        break;
      case 0x20: f = a / 4, k = 512; break;
      case 0x30: {
        const int p = static_cast<int>(static_cast<int64_t>(a) * a * 225 / 24964);
        if (v < 0)
          f = p == 99 || p > 100 ? 100 : p;
        else
          f = p == 99 ? 100 : p > 300 ? 300 : p;
        k = 128;
        break;
      }
      default: break;
    }
  }
  apply(priority, channel, pair, f < 0 ? 0 : scale(f * k / 100), v);
}

void TLKF_ManFmCmdOut(int channel, int kind) {
  switch (kind) {
    case 2: TLMC_RecvFmPlay(0, channel, 0); break;
    case 3: TLMC_RecvFmPlay(0, channel, 1); break;
    case 4: TLMC_RecvFmStop(0, channel, 0); break;
    case 5: TLMC_RecvFmStop(0, channel, 1); break;
    default: break;
  }
}

int16_t* Get_p_TLFM_SENDSPEED_BEFORE(int channel) {
  if (channel >= 0 && channel < kFmChannels) return &TLFM_SENDSPEED_BEFORE[channel];
  Over_Report(g_over, "tl", "%s : fm_region=%d Over", "Get_p_TLFM_SENDSPEED_BEFORE", channel);
  return &TLFM_SENDSPEED_BEFORE[0];
}
