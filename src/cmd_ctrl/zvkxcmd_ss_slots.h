// The snapshot register items of the effect-file group (A2 92 and A2 88,
// and the sub snapshot items D0-D6):
// their answers and request walks belong to the snapshot memories, which
// fill these slots from their installer.  The tree's leaves call them
// through `zvkXCmd_ssDec` and `zvkXCmd_ssEnc`.  An empty decoder slot
// accepts the answer and keeps nothing; an empty request slot asks for
// nothing and reports its walk complete.
#pragma once
#include "duv_cmd/zvkcmd.h"

struct ZvkXSsSlots {
  ZvkCmdDecFn zvkXCmd_dec_ss_undo = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_empty = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_lock = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_label = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_curreg = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_empty_map = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_lock_map = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_dissolve = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_gpi = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_autotrans = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_xpt_hold = nullptr;
  ZvkCmdDecFn zvkXCmd_dec_ss_diss_dur = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_undo = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_empty = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_lock = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_label = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_cur_reg = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_empty_map = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_lock_map = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_dissolve = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_gpi = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_autotrans = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_xpt_hold = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_ss_diss_dur = nullptr;
  // Key, wipe and DME-wipe sub snapshots (D0, D1, D2, D5, D6, D3 items).
  ZvkCmdDecFn zvkXCmd_dec_sub_ss = nullptr;
  ZvkCmdEncFn zvkXCmd_enc_sub_ss = nullptr;
};
ZvkXSsSlots& ZvkXSsSlots_Get();

// Leaf functions that forward to one slot.
template <ZvkCmdDecFn ZvkXSsSlots::*Slot>
int zvkXCmd_ssDec(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                  uint8_t* destination, uint64_t size) {
  const ZvkCmdDecFn f = ZvkXSsSlots_Get().*Slot;
  return f ? f(packet, position, mode, element_flags, count, destination, size) : 1;
}
template <ZvkCmdEncFn ZvkXSsSlots::*Slot>
int zvkXCmd_ssEnc(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                  uint64_t count, const uint8_t* source, uint64_t size) {
  const ZvkCmdEncFn f = ZvkXSsSlots_Get().*Slot;
  return f ? f(host, buffer, position, mode, budget, element_flags, count, source, size) : 1;
}
