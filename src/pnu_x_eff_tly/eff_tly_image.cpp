#include "pnu_x_eff_tly/eff_tly_image.h"

#include "pnu_x_xpt_tly/tly_image.h"

const uint8_t* effImg_MePath(int unit, int me, uint8_t code, const uint8_t* path, int n, int index, size_t* size) {
  uint8_t full[8] = {code};
  if (me < 0 || me > 5 || n < 0 || n >= static_cast<int>(sizeof full)) return nullptr;
  for (int i = 0; i < n; ++i) full[i + 1] = path[i];
  // The ME groups are the root's codes 0..5.
  return tlyImg_Rov3PathElement(unit, static_cast<uint8_t>(me), full, n + 1, index, size);
}

const uint8_t* effImg_MeElement(int unit, int me, uint8_t code, int sub, int index, size_t* size) {
  const uint8_t s = static_cast<uint8_t>(sub);
  return effImg_MePath(unit, me, code, &s, sub >= 0 ? 1 : 0, index, size);
}

int effImg_MeByte(int unit, int me, uint8_t code, int sub, int index, size_t at, int dflt) {
  size_t size = 0;
  const uint8_t* e = effImg_MeElement(unit, me, code, sub, index, &size);
  return e && at < size ? e[at] : dflt;
}

int effImg_MeValue(int unit, int me, uint8_t code, int sub, int index, int dflt) {
  size_t size = 0;
  const uint8_t* e = effImg_MeElement(unit, me, code, sub, index, &size);
  // The last byte of the element (the last command received) is its value.
  return e && size ? e[size - 1] : dflt;
}

int effImg_SysTransValue(int unit, uint8_t code, int element, int dflt) {
  const uint8_t path[2] = {0x92, code};
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3PathElement(unit, 0xA1, path, 2, element, &size);
  // The last byte of the element (the last command received) is its value.
  return e && size ? e[size - 1] : dflt;
}

int effImg_TransRate(int unit, int me, int record) {
  size_t size = 0;
  const uint8_t* r = effImg_MeElement(unit, me, 0x98, -1, record, &size);
  // The stored copy starts at packet byte 1: the rate is packet bytes 9, 10.
  if (!r || size < 10) return -1;
  return (r[8] & 0x0F) << 8 | r[9];
}

int effImg_KeyRateKind(int unit, int me, int key) {
  if (key < 0 || key > 7 || effImg_SysTransValue(unit, 0x04, me) != 1) return 0;
  const int id = effImg_MeValue(unit, me, 0x9E, 0x00, key);
  return id >= 0 && id <= 2 ? id : 0;
}

int effImg_AutoTransRateBcd(int unit, int me, int set, int key_code, int alternative) {
  const int rate = effImg_TransRate(unit, me, (key_code + 64 * set) * 3 + (alternative ? 1 : 0));
  const bool bcd = rate >= 0 && (rate >> 8) <= 9 && (rate >> 4 & 0xF) <= 9 && (rate & 0xF) <= 9;
  return bcd ? rate : 0;
}
