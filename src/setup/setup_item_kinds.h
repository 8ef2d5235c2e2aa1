// Generic item codecs for the common item shapes, so that an item family
// describes most of its items as rows (PNLSTUP_BYTE_ITEM ...) and writes
// decoders by hand only where an item has side effects.
//
// Shapes:
//   byte item   one byte; read {} ; write {value} ; answer {value};
//               file record {value}
//   byte array  Count one-byte elements; read {index}; write {index,
//               value}; answer {index, value} per flagged element; file
//               records {index, value} for every element
#pragma once
#include <cstdint>
#include <cstring>

#include "setup/setup_items.h"

// What a write of the value already stored does.
enum class PnlStupRepeat { Refuse, Quiet, Flag };

namespace pnlstup_kinds {
inline void set_bit(uint64_t* slot, int e) { slot[e / 32] |= uint64_t{1} << (e % 32); }
inline bool accept_write(uint8_t* at, uint8_t value, PnlStupRepeat r, bool* flag) {
  bool same = *at == value;
  if (same && r == PnlStupRepeat::Refuse) return false;
  *at = value;
  *flag = !same || r == PnlStupRepeat::Flag;
  return true;
}
}  // namespace pnlstup_kinds

template <uint8_t Lo, uint8_t Hi, PnlStupRepeat R = PnlStupRepeat::Flag>
int pnlStup_decByte(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf) return 0;
  if (mode == PNLSTUP_WRITE) {
    if (length != 1 || !data || data[0] < Lo || data[0] > Hi) return 0;
    bool flag = false;
    if (!pnlstup_kinds::accept_write(buf, data[0], R, &flag)) return 0;
    if (flag) pnlstup_kinds::set_bit(slot, 0);
    return 1;
  }
  if (mode == PNLSTUP_READ) {
    if (length != 0) return 0;
    pnlstup_kinds::set_bit(slot, 0);
    return 1;
  }
  return 0;
}

inline int pnlStup_encByte(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                           PnlStupFileBuf* file) {
  if (mode == PNLSTUP_FILE) return buf ? pnlStup_encFileBufSet(3, code, buf, file) : 0;
  if (mode != PNLSTUP_SEND || !slot || !buf) return 0;
  return pnlcmd_setup_sub_send_genmsg(3, code, buf[0], slot, budget);
}

template <int Count, uint8_t Lo, uint8_t Hi, PnlStupRepeat R = PnlStupRepeat::Flag>
int pnlStup_decByteArray(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  static_assert(Count > 0 && Count <= 256, "one index byte");
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  if (mode == PNLSTUP_WRITE) {
    if (length != 2 || data[0] >= Count || data[1] < Lo || data[1] > Hi) return 0;
    bool flag = false;
    if (!pnlstup_kinds::accept_write(buf + data[0], data[1], R, &flag)) return 0;
    if (flag) pnlstup_kinds::set_bit(slot, data[0]);
    return 1;
  }
  if (mode == PNLSTUP_READ) {
    if (length != 1 || data[0] >= Count) return 0;
    pnlstup_kinds::set_bit(slot, data[0]);
    return 1;
  }
  return 0;
}

template <int Count>
int pnlStup_encByteArray(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                         PnlStupFileBuf* file) {
  if (!buf) return 0;
  if (mode == PNLSTUP_FILE) {
    for (int e = 0; e < Count; ++e) {
      const uint8_t d[2] = {static_cast<uint8_t>(e), buf[e]};
      if (!pnlStup_encFileBufSet(4, code, d, file)) return 0;
    }
    return 1;
  }
  if (mode != PNLSTUP_SEND || !slot || !budget) return 0;
  for (int e = 0; e < Count; ++e) {
    uint64_t bit = uint64_t{1} << (e % 32);
    if (!(slot[e / 32] & bit)) continue;
    if (*budget == 0) return 0;
    if (!pnlcmd_setup_sub_send_genmsg_wide(e, 4, code, buf[e], bit)) return 0;
    --*budget;
    slot[e / 32] &= ~bit;
  }
  return 1;
}

template <int Size, uint8_t Value>
void pnlStup_defaultFill(uint8_t* buf) {
  if (buf) memset(buf, Value, Size);
}

// Rows for PnlStup_RegisterGroup.
#define PNLSTUP_BYTE_ITEM(code, lo, hi, repeat, dflt)                                                   \
  PnlStupItemOps { code, pnlStup_decByte<lo, hi, PnlStupRepeat::repeat>, pnlStup_encByte, dflt, 1, 1 }
#define PNLSTUP_BYTE_ARRAY_ITEM(code, count, lo, hi, repeat, dflt)                                       \
  PnlStupItemOps {                                                                                       \
    code, pnlStup_decByteArray<count, lo, hi, PnlStupRepeat::repeat>, pnlStup_encByteArray<count>, dflt, \
        count, 1                                                                                         \
  }

// The item families registered by the setup store itself (the model
// item of the codec); called by Setup_InstallHooks.
void PnlStup_RegisterCoreItems();

// Model item AtCutSwap (engineering row 7, byte 9,698, 0 or 1).
int pnlStup_decAtCutSwap(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_encAtCutSwap(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                         PnlStupFileBuf* file);
void pnlStup_defaultAtCutSwap(uint8_t* buf);
// Items without data in the setup store.
int pnlStup_decNoData(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_encNoData(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                      PnlStupFileBuf* file);
int pnlStup_decSerialPortConfig(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
