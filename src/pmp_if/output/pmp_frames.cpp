// Encoders of the device output frames.
#include "pmp_if/output/pmp_frames.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/output/output.h"
#include "pmp_if/pmp_ptcl.h"
#include "pmp_if/pmp_records.h"
#include "pmp_if/pmp_slots.h"
#include "pmp_if/pmp_socket.h"

namespace {

PmpFrameSink g_sink = nullptr;

bool SendFrame(uint8_t* frame, int size) { return PmpFrame_Send(frame, size); }

// Builds {address, data} into a device frame and returns its size.
class DeviceFrame {
 public:
  // The first four bytes of `addr` (line, unit, kind, number) open the payload. Nothing checks the
  // buffer's end, so the caller's frame must have room for the header and every byte appended
  // later.
  DeviceFrame(uint8_t* frame, const uint8_t* addr) : f_(frame), n_(0) {
    for (int i = 0; i < 4; ++i) Byte(addr[i]);
  }
  void Byte(int v) { f_[PMP_OFS_PAYLOAD + n_++] = static_cast<uint8_t>(v); }
  void Be16(int v) {
    Byte(v >> 8);
    Byte(v);
  }
  // Overwrites the fourth address byte, which the constructor has already written; the payload
  // length does not change.
  void SetNumber(int v) { f_[PMP_OFS_PAYLOAD + 3] = static_cast<uint8_t>(v); }
  // Comes last, because the header needs the final payload length.
  int Finish() { return PmpPtcl_SetHeader(f_, PMP_CID_DEVICE_DATA, n_); }

 private:
  uint8_t* f_;
  int n_;
};

bool Renumbered(int hw_code) { return hw_code == KY_HW_KY106 || hw_code == KY_HW_KY111; }

// References 1 to 8 go out as 0 to 7, and 0 or anything above 8 as 255: 3 gives 2, 9 gives 255.
int RefOut(int ref) { return (ref == 0 || ref > 8) ? 255 : ref - 1; }

// Character display content; false when the mode sends nothing.
bool EncodeCharDisp(DeviceFrame& out, const _PHS_OLED_CHARDISP_PARAMETER& d) {
  // Mode 16 has its own layout: a leading 1, the marks and a 16-bit value, with no text lines. The
  // other modes lead with 0 and send only the low byte of the value.
  if (d.mode == 16) {
    out.Byte(1);
    for (uint8_t m : d.marks) out.Byte(m);
    out.Be16(d.value);
    return true;
  }
  // Both tables are indexed by mode, so the range check below must precede their use. Mode 2, for
  // example, is sent as code 9 and fills up to two lines.
  static const uint8_t kModeCode[3] = {0, 1, 9};
  static const int kModeLines[3] = {1, 2, 2};
  if (d.mode < 0 || d.mode > 2) return false;
  out.Byte(0);
  for (uint8_t m : d.marks) out.Byte(m);
  out.Byte(d.value & 0xFF);
  out.Byte(kModeCode[d.mode]);
  int lines = d.line_count < 0 ? 0 : (d.line_count > 2 ? 2 : d.line_count);
  for (int i = 0; i < lines; ++i) {
    const PhsOledCharDispLine_t& l = d.line[i];
    out.Byte(l.attr_a);
    // The two flags share the byte with attr_b as its top bits: attr_b 0x05 with flag1 set gives
    // 0x85, with both flags 0xC5.
    out.Byte(l.attr_b | (l.flag1 ? 0x80 : 0) | (l.flag2 ? 0x40 : 0));
    // The length is bounded by the field, so text without a terminator is cut one short of its
    // size; the zero byte after the loop ends the string in either case.
    size_t len = strnlen(l.text, sizeof l.text - 1);
    for (size_t c = 0; c < len; ++c) out.Byte(static_cast<uint8_t>(l.text[c]));
    out.Byte(0);
  }
  // Lines the mode expects but the record lacks go out as two zero attributes and an empty string:
  // mode 1 with one line gets three zero bytes here.
  for (int i = lines; i < kModeLines[d.mode]; ++i) {
    out.Byte(0);
    out.Byte(0);
    out.Byte(0);
  }
  return true;
}

int SendBrightness(int line, int unit, int kind, int number, int bright) {
  uint8_t frame[32];
  uint8_t rec[4] = {static_cast<uint8_t>(line), static_cast<uint8_t>(unit), static_cast<uint8_t>(kind),
                    static_cast<uint8_t>(number)};
  DeviceFrame out(frame, rec);
  out.Byte(bright);
  return SendFrame(frame, out.Finish()) ? 1 : 0;
}

}  // namespace

void PmpFrame_SetSink(PmpFrameSink sink) { g_sink = sink; }

namespace {
// Each thread has its own box pointer, so filling a box needs no lock and threads without one send
// directly.
thread_local PmpFrameBox* t_box = nullptr;

bool SendNow(uint8_t* frame, int size) { return g_sink ? g_sink(frame, size) : pmpSockSend(frame, size); }

void SendBox(PmpFrameBox* box) {
  // Frames lie back to back, so each start is the sum of the sizes before it: sizes 10 and 20
  // start at 0 and 10. Send results are not passed on, since PmpFrame_Send has already returned
  // true for these frames.
  for (int i = 0, at = 0; i < box->frames; at += box->size[i++]) SendNow(box->bytes + at, box->size[i]);
  box->frames = 0;
  box->used = 0;
}
}  // namespace

bool PmpFrame_Send(uint8_t* frame, int size) {
  PmpFrameBox* box = t_box;
  if (box == nullptr || frame == nullptr || size <= 0) return SendNow(frame, size);
  // Compares with the space left: with 98000 of the 98304 bytes used, a 400-byte frame no longer
  // fits. The held frames then go first to keep the order, and the box stays open, empty, for
  // later frames.
  if (size > PMP_HOLD_BYTES - box->used || box->frames == PMP_HOLD_FRAMES) {
    // The atomic exchange lets the log line through once per process, whichever thread gets there
    // first.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) flog2("pmp", "output frames beyond the hold-back box: sent under the lock\n");
    SendBox(box);
    return SendNow(frame, size);
  }
  memcpy(box->bytes + box->used, frame, static_cast<size_t>(size));
  box->size[box->frames++] = static_cast<uint16_t>(size);
  box->used += size;
  return true;
}

// Only the pointer is kept, so the box must stay alive until PmpFrame_HoldEnd on the same thread.
void PmpFrame_HoldBegin(PmpFrameBox* box) {
  box->frames = 0;
  box->used = 0;
  t_box = box;
}

void PmpFrame_HoldEnd() {
  PmpFrameBox* box = t_box;
  // Detached before sending, so a sink that itself calls PmpFrame_Send does not add to the box
  // being emptied.
  t_box = nullptr;
  if (box) SendBox(box);
}

int PmpFrame_EncodeDevice(uint8_t* frame, const uint8_t* record, int record_size, int hw_code, int brightness) {
  if (frame == nullptr || record == nullptr || record_size < 4) return 0;
  int kind = record[2];
  int need = PmpRec_Size(kind);
  // The kind is readable once four bytes are known to exist; this check then covers the full
  // record before any case reads its fields.
  if (need == 0 || record_size < need) return 0;
  DeviceFrame out(frame, record);
  switch (kind) {
    case PMP_DEV_LED_BTN:
    case PMP_DEV_LED: {
      LgDevLedStatus_t r;
      memcpy(&r, record, sizeof r);
      out.Byte(r.lamp);
      out.Byte(brightness);
      out.Byte(r.color);
      break;
    }
    case PMP_DEV_LCD_BTN: {
      const auto* r = reinterpret_cast<const LgDevLcdStatus_t*>(record);
      out.Byte(r->lamp);
      out.Byte(r->color1);
      out.Byte(r->color2);
      break;
    }
    case PMP_DEV_CHARDISP: {
      const auto* r = reinterpret_cast<const LgDevCharDispStatus_t*>(record);
      // On these two hardware codes display 1 keeps its number and later ones move up by two, so 2
      // goes out as 4.
      if (Renumbered(hw_code) && r->addr.number > 1) out.SetNumber(r->addr.number + 2);
      if (!EncodeCharDisp(out, r->disp)) return 0;
      break;
    }
    case PMP_DEV_FADERDISP: {
      LgDevFaderDispStatus_t r;
      memcpy(&r, record, sizeof r);
      // The wire order differs from the field names' order: g, a, c, e, b, d, f, with c and d as
      // two bytes, high byte first.
      out.Byte(r.g & 0xFF);
      out.Byte(r.a & 0xFF);
      out.Be16(r.c);
      out.Byte(r.e);
      out.Byte(r.b & 0xFF);
      out.Be16(r.d);
      out.Byte(r.f);
      break;
    }
    case PMP_DEV_KEYPRIODISP: {
      const auto* r = reinterpret_cast<const LgDevKeyPrioDispStatus_t*>(record);
      if (Renumbered(hw_code)) out.SetNumber(r->addr.number + 1);
      // Counting stops at the first key that is 0 or above 8, and entries after it are not sent:
      // keys 3, 0, 5 give a count of 1.
      int count = 0;
      while (count < 4 && r->entry[count].key != 0 && r->entry[count].key <= 8) ++count;
      out.Byte(count);
      for (int i = 0; i < count; ++i) {
        const LgDevKeyPrioEntry_t& e = r->entry[i];
        out.Byte(e.key - 1);
        // The low two bits of value sit above the flag bit: value 2 with flag 1 gives 5.
        out.Byte((e.value & 3) * 2 + (e.flag & 1));
        out.Byte(RefOut(e.ref1));
        out.Byte(RefOut(e.ref2));
      }
      break;
    }
    default:
      return 0;
  }
  return out.Finish();
}

int pmpSndDeviceMsg(int kind, const uint8_t* record) {
  if (record == nullptr) return 0;
  if (PmpRec_Size(kind) == 0) return 1;
  uint8_t frame[PMP_FRAME_BUF];
  // The size comes from `kind` but the layout from record[2]; if the record's own kind needs more
  // bytes than that, encoding gives 0 and so does this function.
  int size = PmpFrame_EncodeDevice(frame, record, PmpRec_Size(kind), KyConfig_UnitCode(record[0], record[1]),
                                   pmpGetRecordBrightness(record));
  if (size == 0) return 0;
  return SendFrame(frame, size) ? 1 : 0;
}

int pmpSndExtDeviceMsg(const uint8_t* rec5) {
  uint8_t frame[32];
  DeviceFrame out(frame, rec5);
  out.Byte(rec5[4]);
  return SendFrame(frame, out.Finish()) ? 1 : 0;
}

// A failed line is dropped by the link; the other units still get their
// brightness, and the result says a send failed.
int pmpSndOledBrightMsg() {
  int result = 1;
  // One reading serves both loops, as small and large OLEDs share the same brightness setting.
  int bright = pmpGetDevBrightness(PMP_DEV_S_OLED_BRIG);
  for (int line = 0; line < KY_LINE_MAX; ++line)
    for (int unit = 0; unit < KyConfig_UnitCount(line); ++unit) {
      int code = KyConfig_UnitCode(line, unit);
      for (int n = 1; n <= KyHwInfo_GetSOLEDCount(code); ++n)
        result &= SendBrightness(line, unit, PMP_DEV_S_OLED_BRIG, n, bright);
      for (int n = 1; n <= KyHwInfo_GetLOLEDCount(code); ++n)
        result &= SendBrightness(line, unit, PMP_DEV_L_OLED_BRIG, n, bright);
    }
  return result;
}

int pmpSndLcdBrightMsg() {
  int result = 1;
  // One frame per unit is enough here: it carries number 255 instead of a button number, and units
  // without LCD buttons are skipped.
  int bright = pmpGetDevBrightness(PMP_DEV_LCD_BTN);
  for (int line = 0; line < KY_LINE_MAX; ++line)
    for (int unit = 0; unit < KyConfig_UnitCount(line); ++unit)
      if (pmpGetDevCount(line, unit, PMP_DEV_LCD_BTN) > 0)
        result &= SendBrightness(line, unit, PMP_DEV_LCD_CONT, 255, bright);
  return result;
}

int pmpOutputUserColor(int code, int number) {
  if (number < 0 || number > 7) return 0;
  uint8_t frame[32];
  uint8_t* p = frame + PMP_OFS_PAYLOAD;
  p[0] = static_cast<uint8_t>(code);
  p[1] = static_cast<uint8_t>(number);
  // Each colour takes three consecutive setup bytes, so number 2 reads offsets 6, 7 and 8 from the
  // base.
  for (int i = 0; i < 3; ++i) p[2 + i] = PmpSetup_EngByte(PMP_SETUP_ENG_USER_COLOR + 3 * number + i);
  return SendFrame(frame, PmpPtcl_SetHeader(frame, PMP_CID_USER_COLOR, 5)) ? 1 : 0;
}

int pmpGetDevBrightness(int kind) {
  if (Output_IsAsleep()) return 0;
  switch (kind) {
    case PMP_DEV_LCD_BTN:
      return PmpSetup_EngByte(PMP_SETUP_ENG_LCD_BRIGHT);
    case PMP_DEV_S_OLED_BRIG:
    case PMP_DEV_L_OLED_BRIG:
      return PmpSetup_EngByte(PMP_SETUP_ENG_OLED_BRIGHT);
    default:
      return PmpSetup_EngByte(PMP_SETUP_ENG_LED_BRIGHT);
  }
}

int pmpGetRecordBrightness(const uint8_t* record) {
  int kind = record[2];
  int bright = pmpGetDevBrightness(kind);
  // The sleep test keeps the exception from lighting a red button while the panel is asleep, when
  // the brightness must stay 0.
  if (kind == PMP_DEV_LED_BTN && !Output_IsAsleep() && PmpSetup_KeepRedLed()) {
    LgDevLedStatus_t r;
    memcpy(&r, record, sizeof r);
    if (r.color == PMP_COL_RED && r.lamp == PMP_LAMP_ON_HIGH) return 4;
  }
  return bright;
}

int pmpGetDevCount(int line, int unit, int kind) {
  if (kind != PMP_DEV_LCD_BTN || line < 0 || line >= KY_LINE_MAX || unit < 0 || unit >= KY_UNIT_MAX) return 0;
  return Output_GetUnitDesc(line, unit)->count[1];
}

int pmpConvPhsMsg(const uint8_t* lcd_record, uint8_t* target, int hw_code) {
  auto* out = reinterpret_cast<LgDevCharDispStatus_t*>(target);
  memset(out, 0, sizeof *out);
  const auto* lcd = reinterpret_cast<const LgDevLcdStatus_t*>(lcd_record);
  out->addr = lcd->addr;
  if (lcd->addr.kind != PMP_DEV_LCD_BTN) return 0;
  // Displays of this hardware are numbered 12 above the button, so button 3 becomes display 15.
  if (hw_code == KY_HW_KY104) out->addr.number = static_cast<uint8_t>(out->addr.number + 12);
  out->addr.kind = PMP_DEV_CHARDISP;
  out->disp = lcd->disp;
  return 1;
}
