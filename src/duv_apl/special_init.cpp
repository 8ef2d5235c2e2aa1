/*
 * Sends the extra packets a switcher unit gets around a link start, spread out through one word of
 * pending bits per unit. The set and arm functions raise bits; each exec call then runs just the
 * step of the lowest set bit, which sends its whole run of 8-byte packets through duvApl_sendRaw.
 * A bit is dropped only once its step got every packet accepted, so a refused step is tried again
 * from its first packet on a later call.
 */
#include "duv_apl/special_init.h"

#include <bit>
#include <initializer_list>
#include <utility>

#include "common/flog.h"
#include "duv_apl/duv_apl.h"
#include "setup/setup_access.h"

// Bit n selects entry n of rd_func, and in the write word entry n of wr_func. No lock is taken
// here, so arming and running need to stay on one thread.
uint32_t special_init_read_flag[2];
uint32_t special_init_write_flag[2];

namespace {

// One bit per table entry: 0x7F covers the seven read steps. Adding a step means widening the mask
// as well as the table.
constexpr uint32_t kReadAll = 0x7F;   // key status, PP and ME1-ME5 buses
constexpr uint32_t kWriteAll = 0x3F;  // crosspoint hold of groups 0-5

// Packet templates (bytes as handed to the byte-order conversion; the
// read requests carry their length most significant byte first, the
// crosspoint-hold writes least significant byte first).
const uint8_t special_init_read_cmd[8] = {0x0A, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00};
const uint8_t special_init_write_cmd[8] = {0x0A, 0x05, 0x00, 0xA1, 0xB7, 0x00, 0x00, 0x01};
const uint8_t kEditorIfMode[6] = {0x03, 0x04, 0x20, 0x92, 0x1B, 0x01};

bool unit_ok(int unit) { return unit == 1 || unit == 2; }

// One 8-byte packet from a template; false when the slot did not take it.
bool send8(int unit, const uint8_t (&tmpl)[8], std::initializer_list<std::pair<int, uint8_t>> fields) {
  uint8_t pkt[8];
  for (int i = 0; i < 8; ++i) pkt[i] = tmpl[i];
  // The fields overwrite the copy, keyed by byte position, which must be 0 to 7.
  for (const auto& f : fields) pkt[f.first] = f.second;
  return duvApl_sendRaw(unit, pkt, sizeof pkt, 2) != 0;
}

// ---- read steps ------------------------------------------------------------------
int special_init_read_exec_zvk_key_status(int unit) {
  // Sends 6 x 8 = 48 requests in one call. Group 2, index 5 goes out as 0A 00 05 02 1E 04 01 05.
  for (uint8_t g = 0; g <= 5; ++g)
    for (uint8_t i = 0; i < 8; ++i)
      if (!send8(unit, special_init_read_cmd, {{3, g}, {4, 0x1E}, {5, 0x04}, {7, i}})) return 0;
  return 1;
}

int special_init_read_exec_zvk_all_bus(int unit, int group) {
  // Bytes 4 and 5 keep the template's zeros, which sets these requests apart from the key status
  // ones. Group 2, index 3 gives 0A 00 05 02 00 00 01 03.
  for (uint8_t i = 0; i < 16; ++i)
    if (!send8(unit, special_init_read_cmd, {{3, static_cast<uint8_t>(group)}, {7, i}})) return 0;
  return 1;
}
int special_init_read_exec_zvk_pp_bus(int unit) { return special_init_read_exec_zvk_all_bus(unit, 0); }
int special_init_read_exec_zvk_me1_bus(int unit) { return special_init_read_exec_zvk_all_bus(unit, 1); }
int special_init_read_exec_zvk_me2_bus(int unit) { return special_init_read_exec_zvk_all_bus(unit, 2); }
int special_init_read_exec_zvk_me3_bus(int unit) { return special_init_read_exec_zvk_all_bus(unit, 3); }
int special_init_read_exec_zvk_me4_bus(int unit) { return special_init_read_exec_zvk_all_bus(unit, 4); }
int special_init_read_exec_zvk_me5_bus(int unit) { return special_init_read_exec_zvk_all_bus(unit, 5); }

// ---- write steps -----------------------------------------------------------------
int special_init_write_exec_zvk_common_xpthold(int unit, int group) {
  // The group sits in byte 5 here, not byte 3 as in the reads: group 3, index 1 gives 0A 05 00 A1
  // B7 03 01 01.
  for (uint8_t i = 0; i < 2; ++i)
    if (!send8(unit, special_init_write_cmd, {{5, static_cast<uint8_t>(group)}, {6, i}})) return 0;
  return 1;
}
int special_init_write_exec_zvk_pp_xpthold(int unit) { return special_init_write_exec_zvk_common_xpthold(unit, 0); }
int special_init_write_exec_zvk_me1_xpthold(int unit) { return special_init_write_exec_zvk_common_xpthold(unit, 1); }
int special_init_write_exec_zvk_me2_xpthold(int unit) { return special_init_write_exec_zvk_common_xpthold(unit, 2); }
int special_init_write_exec_zvk_me3_xpthold(int unit) { return special_init_write_exec_zvk_common_xpthold(unit, 3); }
int special_init_write_exec_zvk_me4_xpthold(int unit) { return special_init_write_exec_zvk_common_xpthold(unit, 4); }
int special_init_write_exec_zvk_me5_xpthold(int unit) { return special_init_write_exec_zvk_common_xpthold(unit, 5); }

typedef int (*StepFn)(int unit);
// Order matters: the position is the bit number, and lower entries run first, so key status
// precedes the buses.
const StepFn rd_func[] = {
    special_init_read_exec_zvk_key_status, special_init_read_exec_zvk_pp_bus,  special_init_read_exec_zvk_me1_bus,
    special_init_read_exec_zvk_me2_bus,    special_init_read_exec_zvk_me3_bus, special_init_read_exec_zvk_me4_bus,
    special_init_read_exec_zvk_me5_bus,
};
const StepFn wr_func[] = {
    special_init_write_exec_zvk_pp_xpthold,  special_init_write_exec_zvk_me1_xpthold,
    special_init_write_exec_zvk_me2_xpthold, special_init_write_exec_zvk_me3_xpthold,
    special_init_write_exec_zvk_me4_xpthold, special_init_write_exec_zvk_me5_xpthold,
};

// The lowest pending bit of `word`: its step runs; the bit is cleared
// only when every packet of the step was sent.
template <size_t N>
int run_lowest(uint32_t& word, const StepFn (&steps)[N], int unit) {
  // Also keeps the shift below in range, since countr_zero of 0 is 32.
  if (word == 0) return 0;
  const int bit = std::countr_zero(word);
  if (static_cast<size_t>(bit) >= N) {
    word &= ~(1u << bit);  // no step behind that bit
    return 1;
  }
  // With word 0x06, bit 1 runs first and success leaves 0x04; a refused packet leaves 0x06, and
  // the next call repeats the step.
  if (steps[bit](unit)) word &= ~(1u << bit);
  return 1;
}

}  // namespace

void specialInitReadSetZVK(int unit) {
  if (unit == 1) special_init_read_flag[0] = kReadAll;
}

void specialInitWriteSetZVK(int unit) {
  if (!unit_ok(unit)) return;
  // Arming sends nothing, so the editor packet still goes out ahead of the hold writes.
  specialInitWriteArmZVK(unit);
  specialInitEditorIfZVK(unit);
}

void specialInitWriteArmZVK(int unit) {
  if (!unit_ok(unit)) return;
  uint32_t& w = special_init_write_flag[unit - 1];
  if (Setup_IsXptHold())
    w |= kWriteAll;
  else
    w &= ~kWriteAll;
  flog2("cmd", "..._tran_setup_editor_if : send editor if host[%d] mode[%d]\n", unit, 1);
}

void specialInitEditorIfZVK(int unit) {
  if (unit_ok(unit)) duvApl_sendRaw(unit, kEditorIfMode, sizeof kEditorIfMode, 2);
}

int specialInitReadExecZVK(int unit) {
  return unit_ok(unit) ? run_lowest(special_init_read_flag[unit - 1], rd_func, unit) : 0;
}

int specialInitWriteExecZVK(int unit) {
  return unit_ok(unit) ? run_lowest(special_init_write_flag[unit - 1], wr_func, unit) : 0;
}
