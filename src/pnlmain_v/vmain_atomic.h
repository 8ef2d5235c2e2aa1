// Lever and macro-attach state of "Panel Main V" is read by other threads
// without locks; every element is a byte or a 16-bit word held in a
// relaxed atomic.
#pragma once
#include <atomic>
#include <cstdint>

namespace vmain {

using A8 = std::atomic<uint8_t>;
using A16 = std::atomic<uint16_t>;

template <class T>
T ld(const std::atomic<T>& a) {
  return a.load(std::memory_order_relaxed);
}
template <class T>
void st(std::atomic<T>& a, unsigned v) {
  a.store(static_cast<T>(v), std::memory_order_relaxed);
}

}  // namespace vmain
