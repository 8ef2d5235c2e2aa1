// Knob encoding: a knob turn (or a trackball axis in menu or DME mode)
// becomes one relative write per knob record of the set, sent at once,
// each followed by a read request on the normal command path.
#include <atomic>
#include <cstring>

#include "cmd_ctrl/zvkcmd_set.h"
#include "model_fmt/lgdev_fmt.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/vmain_thread.h"
#include "pnlmain_v/vol_asgn.h"
#include "setup/setup_system.h"

namespace {

std::atomic<VolSendSink> g_sink{nullptr};
enum SendKind { kSendMenu, kSendUrgent, kSendNormal };

void send(int kind, int target, const uint8_t* packet, int length) {
  if (VolSendSink s = g_sink.load()) {
    s(kind, target, packet, length);
    return;
  }
  if (kind == kSendMenu) pnlMain_send_genMsg(11, length, packet);
  else if (kind == kSendUrgent) v_main_sendMess(target, packet, length);
  else pnlMain_sendMess(target, packet, length);
}

constexpr int kHeaderMax = 15;  // the record keeps the first 15 header bytes
constexpr int kWork = 96;

// Turns the write `p` (data already removed, `size` bytes) into its read
// request by the record's read-back form; the read's size, 0 for none.
int make_read(const VolKnobRecord& r, uint8_t* p, int size) {
  const int form = r.readForm;
  if (VolAsgn_IsDme(r.target)) {
    if (form != 5) return 0;
    p[3] = static_cast<uint8_t>((p[3] & 0x7F) - 1);
    return size;
  }
  if (p[0] == 10) {
    if (form == 1) {
      if (p[4] == 0x91) {
        p[4] = 0x11;
        p[5] |= 0x08;
      } else if (p[4] == 0xA4) {
        if (p[3] == 0xA1) {
          p[4] = 0x24;
          p[5] |= 0x08;
        } else {
          p[4] = 0x2C;
        }
      } else {
        p[4] = static_cast<uint8_t>((p[4] & 0x7F) | 0x08);
      }
    } else if (form == 2) {
      p[4] &= 0x7F;
      p[5] |= 0x08;
    } else if (form == 6) {
      p[4] &= 0x7F;
      p[8] |= 0x08;
    } else {
      return 0;
    }
    return size;
  }
  if (p[0] == 3) {
    if (p[2] == 0x20 && p[3] == 0x91 && p[4] == 0x80 && p[5] == 0x00) {
      static const uint8_t kSpecial[] = {0x03, 0x03, 0x20, 0x11, 0x88};
      memcpy(p, kSpecial, sizeof kSpecial);
      return sizeof kSpecial;
    }
    if (form == 1) {
      if (p[2] == 0x16 || p[2] == 0x17) {
        p[3] &= 0x7F;
        p[4] |= 0x08;
      } else {
        p[3] = static_cast<uint8_t>((p[3] & 0x7F) | 0x08);
      }
    } else if (form == 2 || form == 3) {
      p[3] &= 0x7F;
      p[4] |= 0x08;
    } else if (form == 4) {
      p[3] &= 0x7F;
      p[5] |= 0x08;
    } else {
      return 0;
    }
    return size;
  }
  return 0;
}

// One record: the write, then the read request.
void encode_record(int mode, int axis, VolKnobRecord& r, int count, int block) {
  if (r.knobType == 0 || r.knobType == 9 || r.knobType > KNOB_DSCR_LAST) return;
  const int packet = cmdHead_getSize(r.header, sizeof r.header);
  // The record holds 15 header bytes: a longer header would send the
  // record's own fields as command bytes.
  if (packet <= 0 || packet > kHeaderMax) return;
  const int skip = r.target == kVolTgtMenu ? 5 : 0;
  const int header = packet - skip;
  if (header <= 0) return;
  const uint64_t n64 = r.valueSize * (r.readForm ? r.readForm : 1);
  if (n64 > static_cast<uint64_t>(kWork - header) || (n64 && (r.component + 1u) * r.valueSize > n64)) return;
  const int n = static_cast<int>(n64);
  uint8_t p[kWork + 4] = {};
  memcpy(p, r.header + skip, static_cast<size_t>(header));
  uint8_t value[8] = {};
  const int written = conv_knob_by_type(mode == kVolModeTrackball, axis, count, value, block, &r);
  if (written <= 0) return;
  const size_t at = static_cast<size_t>(header) + r.component * r.valueSize;
  const size_t room = n ? static_cast<size_t>(header + n) - at : 0;
  memcpy(p + at, value, static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room);

  const int t = r.target;
  if (t == kVolTgtMenu) {
    send(kSendMenu, t, p, header + n);
    return;
  }
  int sent;
  if (VolAsgn_IsSwitcher(t)) {
    if (p[0] == 10) {
      const int length = (p[2] + n) & 0xFF;
      p[1] = 0;
      p[2] = static_cast<uint8_t>(length);
      sent = length + 3;
    } else {
      p[1] = static_cast<uint8_t>(p[1] + n);
      sent = p[1] + 2;
    }
    if (sent > header + n) sent = header + n;
    send(kSendUrgent, t, p, sent);
  } else if (VolAsgn_IsDme(t)) {
    p[1] = static_cast<uint8_t>(p[1] + n);
    sent = p[1] + 2;
    if (sent > header + n) sent = header + n;
    const uint8_t bits = p[2];
    send(kSendUrgent, t, p, sent);
    // The send path rewrites the channel bits in the dual-link modes.
    if (pnlStup_getDmeDpdlMode() || zvkCmd_decSetupSys_Ope_3GMode()) p[2] = bits;
  } else {
    return;
  }
  // The read: the packet without its data, as a read command.
  if (p[0] == 10) {
    p[2] = static_cast<uint8_t>(p[2] - n);
  } else {
    p[1] = static_cast<uint8_t>(p[1] - n);
  }
  const int read = make_read(r, p, sent - n);
  if (read > 0) send(kSendNormal, t, p, read);
}

}  // namespace

void volAsgn_encode(int mode, int axis, const VolAsgnSet* set, int count, int block) {
  if (count == 0 || !set) return;
  VolAsgnSet copy;
  VolAsgn_Read(set, &copy);
  for (int i = 0; i < copy.count && i < kVolAsgnRecords; ++i) encode_record(mode, axis, copy.rec[i], count, block);
  VolAsgn_WriteBack(set, copy);
}

namespace {
int16_t event_count(const LG_EV_MESSAGE* ev) {
  int16_t v;
  memcpy(&v, ev->value, sizeof v);
  return v;
}
}  // namespace

void v_main_vol(LG_EV_MESSAGE* ev) {
  if (!ev) return;
  const int k = lgDev_getTag(ev) & 0xF;
  volAsgn_encode(kVolModeKnob, k, PnlmainV_GetVolAsgn_menu(k), event_count(ev), ev->block);
}

void v_main_PNU_X_keyerVol(LG_EV_MESSAGE* ev) {
  if (!ev) return;
  const int k = lgDev_getTag(ev) & 0xF;
  volAsgn_encode(kVolModeKnob, k, PnlmainV_GetVolAsgn_PNU_X_keyer(ev->block - 117, k), event_count(ev), ev->block);
}

void VolAsgn_SetSendSinkForTest(VolSendSink sink) { g_sink.store(sink); }
