// Value conversions: typed text and raw bytes of every scale id.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/scv.h"

// Splits the input into a scale id, a byte of choices, four raw value bytes and up to 39
// characters of text, then converts text to values and values to text, trapping if the parsed
// number needs more than nine digits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  uint16_t id = static_cast<uint16_t>(data[0] % 100);
  if (data[1] == 0xFF) id = SCV_ID_NONE;
  uint8_t raw[4];
  memcpy(raw, data + 2, 4);
  char text[40];
  size_t n = size - 6 < sizeof text - 1 ? size - 6 : sizeof text - 1;
  memcpy(text, data + 6, n);
  text[n] = 0;

  long v;
  SCV_String2Long(text, &v);
  if (v > 999999999 || v < -999999999) __builtin_trap();
  uint8_t out[4];
  memcpy(out, raw, 4);
  scv_asc2para(out, text, id);
  scv_RelAsc2AbsPara(raw, out, text, id);
  scv_RelAsc2RelPara(raw, out, text, id);

  char shown[17];
  // The room is 1 to 16, so shown[room] stays inside the 17 bytes and can hold a guard value:
  // data[1] = 20 gives room 5, guarded by shown[5].
  int room = 1 + data[1] % 16;
  memset(shown, 0x7F, sizeof shown);
  scv_para2asc(data[1] % 8, raw, shown, room, id);
  // Written or not, the text ends within the room.
  SCV_Long2String(v, shown, room, data[1]);
  if (memchr(shown, 0, static_cast<size_t>(room)) == nullptr) __builtin_trap();
  if (shown[room] != 0x7F && room < 16) __builtin_trap();
  float f;
  memcpy(&f, raw, 4);
  scv_floatToAsc(shown, static_cast<uint16_t>(66 + data[1] % 5), f);
  return 0;
}
