// Bounded views of processor packets.  Every decoder and every byte-order
// rule reads a packet through one of these: the view knows how many bytes
// there are, a read outside them gives 0 and a write outside them is
// skipped, so nothing ever touches memory past the packet.  Callers test
// `has()` before they rely on a position and refuse the packet (with a log
// line) when it is too short.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest packet buffer the link hands over in one call.
constexpr size_t kDuvPacketMax = 1024;
// Room kept behind a conversion buffer.
constexpr size_t kDuvConvSlack = 16;

class PktView {
 public:
  constexpr PktView() = default;
  constexpr PktView(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  constexpr size_t size() const { return size_; }
  constexpr const uint8_t* data() const { return data_; }
  // True when bytes pos .. pos + n - 1 all lie inside the packet.
  constexpr bool has(size_t pos, size_t n = 1) const { return pos <= size_ && n <= size_ - pos; }
  // The byte at pos, or 0 outside the packet.
  constexpr uint8_t operator[](size_t pos) const { return pos < size_ ? data_[pos] : 0; }
  constexpr uint8_t at(size_t pos) const { return (*this)[pos]; }
  // Most significant byte first.
  constexpr uint16_t be16(size_t pos) const { return static_cast<uint16_t>(at(pos) << 8 | at(pos + 1)); }
  // Least significant byte first.
  constexpr uint16_t le16(size_t pos) const { return static_cast<uint16_t>(at(pos) | at(pos + 1) << 8); }
  // The part from pos on, at most n bytes (clamped to the packet).
  constexpr PktView sub(size_t pos, size_t n = SIZE_MAX) const {
    if (pos >= size_) return PktView(data_ ? data_ + size_ : nullptr, 0);
    size_t rest = size_ - pos;
    return PktView(data_ + pos, n < rest ? n : rest);
  }
  // Copies n bytes from pos; false (and nothing copied) when they are not all there.
  bool copy(size_t pos, void* dst, size_t n) const;

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A packet being rewritten in place.  The field operations return false
// and change nothing when any byte they name lies outside the packet.
class PktSpan {
 public:
  constexpr PktSpan() = default;
  constexpr PktSpan(uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  constexpr size_t size() const { return size_; }
  constexpr uint8_t* data() const { return data_; }
  constexpr PktView view() const { return PktView(data_, size_); }
  constexpr bool has(size_t pos, size_t n = 1) const { return pos <= size_ && n <= size_ - pos; }
  constexpr uint8_t operator[](size_t pos) const { return pos < size_ ? data_[pos] : 0; }
  bool set(size_t pos, uint8_t value);

  // Exchange bytes a and a + 1.
  bool swap2(size_t a);
  // Reverse bytes a .. a + 3.
  bool reverse4(size_t a);
  // Reverse the bit order inside each of n bytes from a.
  bool bitrev(size_t a, size_t n = 1);
  // Exchange the 4-bit halves of byte a.
  bool nibble(size_t a);
  // Rotate byte a left by r bits.
  bool rotl(size_t a, unsigned r);
  // Reverse the order of the four 2-bit groups of byte a.
  bool pairrev(size_t a);
  // Panel crosspoint source word (little-endian, source in bits 2-15,
  // flags in bits 0-1) to the wire word (big-endian, source in bits 0-13,
  // flag 0 in bit 15, flag 1 in bit 14), bytes a and a + 1.
  bool source(size_t a);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Bit order of one byte reversed (bit 0 becomes bit 7).
constexpr uint8_t PktBitrev8(uint8_t x) {
  x = static_cast<uint8_t>((x & 0xF0) >> 4 | (x & 0x0F) << 4);
  x = static_cast<uint8_t>((x & 0xCC) >> 2 | (x & 0x33) << 2);
  x = static_cast<uint8_t>((x & 0xAA) >> 1 | (x & 0x55) << 1);
  return x;
}
