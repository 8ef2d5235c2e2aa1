// Display text of a knob assignment set: the current value of its first
// record (or of the second, for the second DME channel of the trackball's
// reference), formatted by the parameter's value conversion.
#include <cstdio>
#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/scv.h"
#include "duv_cmd/zvkbuf.h"
#include "pnlmain_v/vol_asgn.h"
#include "slots/pnlmain_slots.h"

namespace {

// Formats the current value of one knob record as display text, and converts a typed number back
// into the parameter's raw form. Each text function empties the caller's buffer, copies the set
// with VolAsgn_Read, locates the live value with volInfo_getCrntPara and formats it, so an early
// return leaves an empty text and the record in use stays fixed even if the set is rebuilt. The
// helpers that read the switcher image answer 0 when a place does not exist, which callers treat
// as disabled or unknown.
void clear(char* text, int size) {
  if (text && size > 0) text[0] = '\0';
}

// The record the value texts show.
const VolKnobRecord* chosen(const VolAsgnSet& s) {
  // A missing link counts as 0, which selects the first record. The second needs a reference of 4
  // or more, one of the low four selection bits and two records: reference 5, selection 0x01 and
  // count 2 give rec[1]. Callers must return on an empty set first, since nothing here checks for
  // it.
  const VolAsgnLinks& k = VolAsgn_Links();
  const int ref = k.dev_3D_DME_RefGet ? k.dev_3D_DME_RefGet() : 0;
  const int sel = k.dev_3D_DME_SelGet ? k.dev_3D_DME_SelGet() : 0;
  if (ref >= 4 && (sel & 0x0F) && s.count >= 2) return &s.rec[1];
  return &s.rec[0];
}

// Byte `byte` of element `element` of ME `me`'s item (command, sub) in
// switcher unit 1's image; 0 when there is no such place.
uint8_t me_item_byte(int me, uint8_t command, uint8_t sub, int element, int byte) {
  const uint8_t probe[] = {0x0A, 0x00, 0x03, static_cast<uint8_t>(me), command, sub};
  uint64_t flags = 0, offset = 0;
  uint16_t variant = 0;
  const ZVK_CMD_TBL* leaf = zvkXCmd_getTable(PktView(probe, sizeof probe), 3, ZvkXcTbl, &flags, &offset, &variant);
  if (!leaf) return 0;
  const uint64_t elements = leaf->count ? leaf->count : 1;
  if (element < 0 || static_cast<uint64_t>(element) >= elements) return 0;
  // Elements lie back to back at equal width: a 48-byte leaf of 6 elements has 8 bytes each, so
  // byte 6 of element 2 is at offset + 22.
  const uint64_t width = leaf->size / elements;
  if (byte < 0 || static_cast<uint64_t>(byte) >= width) return 0;
  const uint64_t at = offset + static_cast<uint64_t>(element) * width + static_cast<uint64_t>(byte);
  if (at >= kZvkXBufUnitBytes) return 0;
  return ZvkXBuf_TallyUnit(1)[at];
}

// Byte `byte` of the element the ROV3 header `h` (`n` bytes) addresses in
// switcher unit 1's image; 0 when there is no such place.
uint8_t header_item_byte(const uint8_t* h, size_t n, int byte) {
  const PktView p(h, n);
  uint64_t flags = 0, offset = 0;
  uint16_t variant = 0;
  const ZVK_CMD_TBL* leaf = zvkXCmd_getTable(p, 3, ZvkXcTbl, &flags, &offset, &variant);
  if (!leaf) return 0;
  const uint64_t elements = leaf->count ? leaf->count : 1;
  // The header itself names the element here, whereas me_item_byte is given it by its caller.
  const int element = volAsgn_element(p, leaf);
  if (element < 0 || static_cast<uint64_t>(element) >= elements) return 0;
  const uint64_t width = leaf->size / elements;
  if (byte < 0 || static_cast<uint64_t>(byte) >= width) return 0;
  const uint64_t at = offset + static_cast<uint64_t>(element) * width + static_cast<uint64_t>(byte);
  if (at >= kZvkXBufUnitBytes) return 0;
  return ZvkXBuf_TallyUnit(1)[at];
}

}  // namespace

int VolAsgn_VideoFormat() {
  uint8_t fmt[3] = {0, 1, 0};
  const PnlMainLinks& k = PnlMain_Links();
  if (!k.VideoFormatSWR2PNL || k.VideoFormatSWR2PNL(fmt) == 0) return 0;
  return fmt[0];
}

// The aspect byte (byte 6) of ME `me`'s element of the system item 90 07.
int VolAsgn_MeAspect(int me) {
  if (me < 0 || me > 5) return 0;
  return me_item_byte(0xA1, 0x90, 0x07, me, 6);
}

bool VolAsgn_ResizerEnabled(int me, int sel, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return false;
  const uint8_t h[10] = {0x0A, 0x00, 0x07, static_cast<uint8_t>(me), 0xE3, 0x00, static_cast<uint8_t>(sel),
                         static_cast<uint8_t>(key), 0x18, 0x00};
  return header_item_byte(h, sizeof h, 9) != 0;
}

int PNU_X_volAsgn_para2asc_Resizer(const VolAsgnSet* set, char* text, int size) {
  clear(text, size);
  if (!text || size <= 0) return 0;
  VolAsgnSet s;
  VolAsgn_Read(set, &s);
  if (s.count == 0) return 0;
  const VolKnobRecord& r = s.rec[0];
  const uint8_t* at = volInfo_getCrntPara(&r, 0);
  const uint8_t* h = r.header;
  if (!at || r.valueSize != 4 || h[3] > 5 || h[4] != 0xE3) return 0;
  if (!VolAsgn_ResizerEnabled(h[3], h[6], h[7])) return 0;
  float v;
  memcpy(&v, at, sizeof v);
  if (r.scv == 66) {
    const VolAsgnLinks& k = VolAsgn_Links();
    // Only scale 66 goes through the aspect conversion; 67 to 69 print the stored float unchanged.
    if (k.TenKeyInput_cnvAspDmeRxData) v = k.TenKeyInput_cnvAspDmeRxData(VolAsgn_VideoFormat(), VolAsgn_MeAspect(h[3]), v);
  } else if (r.scv < 67 || r.scv > 69) {
    return 0;
  }
  snprintf(text, static_cast<size_t>(size), "%3.4f", static_cast<double>(v));
  // snprintf returns the uncut length, so the stored text is measured: 1.5 in a 4-byte buffer
  // becomes "1.5" and yields 3.
  return static_cast<int>(strnlen(text, static_cast<size_t>(size)));
}

void volAsgn_para2asc(const VolAsgnSet* set, char* text, int size) {
  clear(text, size);
  if (!text || size <= 0) return;
  VolAsgnSet s;
  VolAsgn_Read(set, &s);
  if (s.count == 0) return;
  const VolKnobRecord& r = *chosen(s);
  const uint8_t* at = volInfo_getCrntPara(&r, 0);
  if (!at || r.scv == 0xFFFF) return;
  uint8_t value[8] = {};
  memcpy(value, at, r.valueSize < sizeof value ? r.valueSize : sizeof value);
  const uint8_t* h = r.header;
  if (h[0] == 10 && ((h[4] == 0xA4 && (h[8] == 1 || h[8] == 2)) || (h[4] == 0xE3 && h[8] == 0x68))) {
    // Shown as twice the big-endian raw value plus one: bytes 01 02 are 258, giving 517, stored
    // back as 02 05.
    const unsigned v = (static_cast<unsigned>(value[0]) << 8 | value[1]) * 2 + 1;
    value[0] = static_cast<uint8_t>(v >> 8);
    value[1] = static_cast<uint8_t>(v);
  }
  uint16_t scale = r.scv;
  if (scale == 70) {
    // An empty text rather than the caller's old buffer when the scale
    // cannot be told.
    if (!(h[0] == 10 && h[3] <= 5 && h[4] == 0xE1)) return;
    // Scale 70 is settled by two other items of the same key, with selector 2 using elements 8 and
    // up. Bytes a = 0x82 and b = 2 give scale 3; a = 0x84 gives 1, as does an unreadable item,
    // because 0 fails the test.
    const int element = h[7] + (h[6] == 2 ? 8 : 0);
    const uint8_t a = me_item_byte(h[3], 0xE1, 0x05, element, 7);
    const uint8_t b = me_item_byte(h[3], 0xE1, 0x06, element, 7);
    const bool first = (a >= 0x80 && a <= 0x83) || (a & 0x7F) == 8;
    scale = first && (b == 8 || b == 2) ? 3 : 1;
  }
  scv_para2asc(h[3], value, text, size, scale);
  text[size - 1] = '\0';
}

void volAsgn_3Dpara2asc(const VolAsgnSet* set, char* text, int size) {
  clear(text, size);
  if (!text || size <= 0) return;
  VolAsgnSet s;
  VolAsgn_Read(set, &s);
  if (s.count == 0) return;
  const VolKnobRecord& r = *chosen(s);
  const uint8_t* at = volInfo_getCrntPara(&r, 1);
  if (!at || r.valueSize != 4) return;
  float v;
  memcpy(&v, at, sizeof v);
  if (VolAsgn_IsDme(r.target)) {
    const VolAsgnLinks& k = VolAsgn_Links();
    // The low two bits of the header byte are masked off, so 0x1E is passed as kind 0x1C.
    if (k.TenKeyInput_cnvAspDmeTallyData) v = k.TenKeyInput_cnvAspDmeTallyData(r.header[5] & 0xFC, v);
  } else if (!VolAsgn_IsSwitcher(r.target)) {
    return;
  }
  snprintf(text, static_cast<size_t>(size), "%3.4f", static_cast<double>(v));
}

bool PnlmainV_ConvPara_FloatToShort(const VolAsgnSet* set, uint8_t* raw, float value) {
  if (!set || !raw) return false;
  VolAsgnSet s;
  VolAsgn_Read(set, &s);
  if (s.count == 0 || s.rec[0].scv == 0xFFFF) return false;
  const VolKnobRecord& r = s.rec[0];
  // Halved because volAsgn_para2asc shows this parameter at about double its raw value.
  if (r.scv <= 70 && r.header[0] == 10 && r.header[4] == 0xE3 && r.header[8] == 0x68) value /= 2;
  char text[9];
  // The number travels as text, at most 8 characters: 12345.678 is cut to "12345.67" before
  // scv_asc2para reads it.
  snprintf(text, sizeof text, "%3.4f", static_cast<double>(value));
  return scv_asc2para(raw, text, r.scv) == 1;
}
