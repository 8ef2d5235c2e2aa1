/*
 * Three independent relaxed atomics behind plain int accessors: each value is read whole, but
 * nothing orders one against another, so a reader may pair a new button with an old bank.
 */
#include "pnu_x_eff/utl_sel.h"

#include <atomic>
#include <cstdint>

namespace {
std::atomic<int16_t> utl_sel_button{-1};
std::atomic<int16_t> key_bus_util_sel{-1};
std::atomic<uint8_t> bank_button{0};
}  // namespace

// The unsigned cast turns the stored -1 into 65535, so callers must compare with 0xFFFF, not -1.
int Pnlmain_GetUTL_SEL_BUTTON_NO() { return static_cast<uint16_t>(utl_sel_button.load(std::memory_order_relaxed)); }
void Pnlmain_SetUTL_SEL_BUTTON_NO(int button) {
  utl_sel_button.store(static_cast<int16_t>(button), std::memory_order_relaxed);
}
bool Pnlmain_ClearUTL_SEL_BUTTON_NO_If(int button) {
  int16_t expected = static_cast<int16_t>(button);
  // Compare and store are one atomic step: with 30 stored, clearing 25 leaves 30 and returns
  // false.
  return utl_sel_button.compare_exchange_strong(expected, int16_t{-1}, std::memory_order_relaxed);
}
int Pnlmain_GetKEY_BUS_UITL_SEL_NO() { return key_bus_util_sel.load(std::memory_order_relaxed); }
void Pnlmain_SetKEY_BUS_UITL_SEL_NO(int button) {
  key_bus_util_sel.store(static_cast<int16_t>(button), std::memory_order_relaxed);
}
void Pnlmain_SetBankButton(int bank) { bank_button.store(static_cast<uint8_t>(bank), std::memory_order_relaxed); }
int Pnlmain_GetBankButton() { return bank_button.load(std::memory_order_relaxed); }

void UtlSel_Init() {
  utl_sel_button.store(-1, std::memory_order_relaxed);
  key_bus_util_sel.store(-1, std::memory_order_relaxed);
  bank_button.store(0, std::memory_order_relaxed);
}
