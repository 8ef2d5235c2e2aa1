/*
 * Implements the checked copy and the in-place field changes of packets. Each operation tests its
 * whole range before touching a byte, so no field is left half converted; nibble leaves that test
 * to rotl.
 */
#include "duv/pktview.h"

#include <cstring>

bool PktView::copy(size_t pos, void* dst, size_t n) const {
  if (!has(pos, n) || (n && !dst)) return false;
  if (n) memcpy(dst, data_ + pos, n);
  return true;
}

bool PktSpan::set(size_t pos, uint8_t value) {
  if (!has(pos)) return false;
  data_[pos] = value;
  return true;
}

bool PktSpan::swap2(size_t a) {
  if (!has(a, 2)) return false;
  uint8_t t = data_[a];
  data_[a] = data_[a + 1];
  data_[a + 1] = t;
  return true;
}

bool PktSpan::reverse4(size_t a) {
  if (!has(a, 4)) return false;
  uint8_t* p = data_ + a;
  uint8_t t0 = p[0], t1 = p[1];
  p[0] = p[3];
  p[1] = p[2];
  p[2] = t1;
  p[3] = t0;
  return true;
}

bool PktSpan::bitrev(size_t a, size_t n) {
  if (!has(a, n)) return false;
  for (size_t i = 0; i < n; ++i) data_[a + i] = PktBitrev8(data_[a + i]);
  return true;
}

bool PktSpan::nibble(size_t a) { return rotl(a, 4); }

bool PktSpan::rotl(size_t a, unsigned r) {
  if (!has(a)) return false;
  r &= 7;
  uint8_t x = data_[a];
  // The & 7 turns the right shift for r = 0 into 0, so the byte stays as it is.
  data_[a] = static_cast<uint8_t>(x << r | x >> ((8 - r) & 7));
  return true;
}

bool PktSpan::pairrev(size_t a) {
  if (!has(a)) return false;
  uint8_t x = data_[a];
  data_[a] = static_cast<uint8_t>((x & 0x03) << 6 | (x & 0x0C) << 2 | (x & 0x30) >> 2 | (x & 0xC0) >> 6);
  return true;
}

bool PktSpan::source(size_t a) {
  if (!has(a, 2)) return false;
  // Bytes 15 00 give v = 0015, so the source is 5 and flag 0 is set; w = 8005 goes out as 80 05.
  unsigned v = data_[a] | data_[a + 1] << 8;
  unsigned w = (v >> 2) & 0x3FFF;
  if (v & 1) w |= 0x8000;
  if (v & 2) w |= 0x4000;
  data_[a] = static_cast<uint8_t>(w >> 8);
  data_[a + 1] = static_cast<uint8_t>(w);
  return true;
}
