// Transition and downstream-key fader items: NEXT TRANS ALL, auto take,
// fade-to-black take, transition timing of the DSK faders, spot buttons,
// DSK button and fader assignment and the DSK fader module inhibit.
#include "common/flog.h"
#include "setup/setup_item_access.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"

using namespace pnlstup_util;

namespace {

// Byte offsets into the buffer returned by eng(). The button table takes 32 bytes from 9820 (four
// faders by four 16-bit words), the fader table 4 bytes from 9861 and the inhibit flags 4 bytes
// from 23856. The default functions and accessors write through these offsets, while the decoders
// write through the buf they are handed.
constexpr size_t kDskButton = 9820, kDskFader = 9861, kDskInhibit = 23856;
constexpr uint8_t kOpUsedStart[4] = {254, 255, 255, 255};
// Working copy of the DSK fader assignment, read by Get_dsk_fader_setup_op_used. It is refreshed
// as a block on INIT, after a write and after the factory default, so a value put in by
// Set_dsk_fader_setup_op_used lasts until the next of these.
uint8_t dsk_fader_setup_op_used[4] = {254, 255, 255, 255};
OverCounter g_over_get, g_over_set;

void dsk_size(int n) { flog2(kTag, "illegal DSK Fader Cmd Size [%d]\n", n); }
void dsk_fader_no(int f) { flog2(kTag, "illegal DSK Fader No.[%d]\n", f); }
void dsk_button_no(int b) { flog2(kTag, "illegal DSK Fader Button No.[%d]\n", b); }

// The fader module tables of the effect module control follow the DSK
// button table.
void dsk_buttons_to_modules(const uint8_t* buf) {
  // Pushes the whole table on each call, even after a single entry has changed. The word of fader
  // f, button b lies at byte 8 * f + 2 * b, so fader 2, button 3 is at byte 22.
  const SetupLinks& L = SetupLinks_Get();
  for (int f = 0; f < 4; ++f)
    for (int b = 0; b < 4; ++b) {
      const uint16_t w = le16(buf + 8 * f + 2 * b);
      // The unassigned word has to be caught before the ME number is taken out. Its ME nibble is
      // 15, so the range check below would pass over it and leave the previous assignment in the
      // module tables.
      if (w == 0xFFFF) {
        if (L.Pnlmain_Setdsk_fader_setup_dt_ea) L.Pnlmain_Setdsk_fader_setup_dt_ea(f, b, 255);
        if (L.Pnlmain_Setdsk_fader_setup_dt_key) L.Pnlmain_Setdsk_fader_setup_dt_key(f, b, 32);
        continue;
      }
      // Bits 8 to 11 hold the ME and bits 0 to 2 the key; bits 12 to 15 are ignored. The word
      // 0x0203 gives ME 2 and key value 32 + 3 = 35.
      const int me = (w >> 8) & 0x0F;
      if (me > 5) continue;
      if (L.Pnlmain_Setdsk_fader_setup_dt_ea) L.Pnlmain_Setdsk_fader_setup_dt_ea(f, b, me);
      // With bit 3 set the key value in the module table stays as it was, although the ME has
      // already been updated.
      if (!(w & 0x08) && L.Pnlmain_Setdsk_fader_setup_dt_key) L.Pnlmain_Setdsk_fader_setup_dt_key(f, b, 32 + (w & 7));
    }
}

void dsk_faders_to_op_used(const uint8_t* buf) { memcpy(dsk_fader_setup_op_used, buf, 4); }

}  // namespace

// ---- NextTransAll ---------------------------------------------------------------------------
int pnlStup_decNextTransAll(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf) return 0;
  // A read is handled before data is tested, because it carries no payload and data may then be
  // null.
  if (mode == PNLSTUP_READ) {
    if (length != 0) {
      flog2(kTag, "illegal NextTransAll Cmd Size [%d]\n", length);
      return 0;
    }
    // The decoder sends nothing itself. It raises a flag in slot, and the encoder is later handed
    // the slot flags to pick the entries to answer.
    set_flag(slot, 0, 0);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || !data) return 0;
  if (length != 2) {
    flog2(kTag, "illegal NextTransAll Cmd Size [%d]\n", length);
    return 0;
  }
  // The mask refuses bits 6, 7, 8, 13, 14 and 15 of the word, whose low byte comes first. The
  // bytes 1F 02 make 0x021F and pass; 40 00 make 0x0040 and are refused.
  if ((data[0] + 256 * data[1]) & 0xE1C0) {
    flog2(kTag, "illegal NextTransAll Data [%02x, 0x02x]\n", data[0]);
    return 0;
  }
  buf[0] = data[0];  // low byte first, as it travels
  buf[1] = data[1];
  set_flag(slot, 0, 0);
  return 1;
}

// ---- DSK button and fader assignment ----------------------------------------------------------
int pnlStup_decDSK_Button_Assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  // INIT changes no setup data. It hands the table already in buf to the effect module control,
  // which would otherwise keep its earlier state.
  if (mode == PNLSTUP_INIT) {
    if (buf) dsk_buttons_to_modules(buf);
    return 1;
  }
  if (!slot || !buf || !data) return 0;
  // A read names fader and button, a write adds the 16-bit word. The -1 for other modes matches no
  // real length, so those end in the size error.
  const int need = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 4 : -1;
  if (length != need) {
    dsk_size(length);
    return 0;
  }
  const int f = data[0], b = data[1];
  if (f > 3) {
    dsk_fader_no(f);
    return 0;
  }
  if (b > 3) {
    dsk_button_no(b);
    return 0;
  }
  if (mode == PNLSTUP_WRITE) {
    // The word arrives big-endian and is stored little-endian. The write 01 02 03 05 puts 05 03 at
    // bytes 12 and 13 (fader 1, button 2), and the module tables then get ME 3 and key value 37.
    // An ME above 5 is stored as well, but dsk_buttons_to_modules passes over it.
    put_le16(buf + 8 * f + 2 * b, be16(data + 2));
    dsk_buttons_to_modules(buf);
  }
  // A write raises the flag too, so the stored value is reported back just as after a read.
  set_flag(slot, f, b);
  return 1;
}

int pnlStup_encDSK_Button_Assign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                                 PnlStupFileBuf* file) {
  if (!buf) return 0;
  // FILE mode writes all 16 entries whatever their flags, while SEND leaves the choice to answer.
  // The loop stops at the first entry that fails, so a result of 0 can follow a partly written
  // file.
  for (int f = 0; f < 4; ++f)
    for (int b = 0; b < 4; ++b) {
      uint8_t d[4] = {static_cast<uint8_t>(f), static_cast<uint8_t>(b), 0, 0};
      put_be16(d + 2, le16(buf + 8 * f + 2 * b));
      if (mode == PNLSTUP_FILE) {
        // The size passed is the payload plus two: 4 data bytes give 6 here, and 2 data bytes give
        // 4 in the fader encoder.
        if (!pnlStup_encFileBufSet(6, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, f, b, code, d, 4)) {
        return 0;
      }
    }
  return 1;
}

void pnlStup_defaultDSK_Button_Assign() {
  uint8_t* e = eng();
  if (!e) return;
  // The factory word is the bare button number, which means ME 0 with key values 32 to 35 on the
  // four buttons of a fader.
  for (int f = 0; f < 4; ++f)
    for (int b = 0; b < 4; ++b) put_le16(e + kDskButton + 8 * f + 2 * b, static_cast<uint16_t>(b));
  // Filling the buffer does not reach the module tables, so they are updated separately.
  dsk_buttons_to_modules(e + kDskButton);
}

int pnlStup_decDSK_Fader_Assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) {
    if (buf) dsk_faders_to_op_used(buf);
    return 1;
  }
  if (!slot || !buf || !data) return 0;
  const int need = mode == PNLSTUP_READ ? 1 : mode == PNLSTUP_WRITE ? 2 : -1;
  if (length != need) {
    dsk_size(length);
    return 0;
  }
  const int f = data[0];
  if (f > 3) {
    dsk_fader_no(f);
    return 0;
  }
  if (mode == PNLSTUP_WRITE) {
    const int a = data[1];
    // Accepted values are the buttons 0 to 3 and the two special values 254 and 255. Numbers from
    // 4 to 253 are refused before buf is touched.
    if (a > 3 && a < 254) {
      dsk_button_no(a);
      return 0;
    }
    buf[f] = static_cast<uint8_t>(a);
    // The working copy has to follow the buffer at once, since the accessors read the copy and not
    // buf.
    dsk_faders_to_op_used(buf);
  }
  set_flag(slot, f, 0);
  return 1;
}

int pnlStup_encDSK_Fader_Assign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                                PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int f = 0; f < 4; ++f) {
    const uint8_t d[2] = {static_cast<uint8_t>(f), buf[f]};
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(4, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, f, 0, code, d, 2)) {
      return 0;
    }
  }
  return 1;
}

void pnlStup_defaultDSK_Fader_Assign() {
  uint8_t* e = eng();
  if (!e) return;
  // Fader 0 starts with 254 and the other three with 255, the same values the working copy is
  // initialised with.
  memcpy(e + kDskFader, kOpUsedStart, 4);
  dsk_faders_to_op_used(e + kDskFader);
}

// ---- accessors ----------------------------------------------------------------------------------
int Get_dsk_fader_setup_op_used(int key_no) {
  // The result -1 cannot be mistaken for an entry, because stored entries are bytes from 0 to 255.
  if (key_no < 0 || key_no > 3) {
    over_report(g_over_get, "%s : key_no=%d Over", "Get_dsk_fader_setup_op_used", key_no);
    return -1;
  }
  return dsk_fader_setup_op_used[key_no];
}
void Set_dsk_fader_setup_op_used(int key_no, int value) {
  if (key_no < 0 || key_no > 3) {
    over_report(g_over_set, "%s : key_no=%d Over", "Set_dsk_fader_setup_op_used", key_no);
    return;
  }
  // The value is cut to one byte without a range check, so -1 is stored as 255 and reads back as
  // 255. The setup buffer is not changed.
  dsk_fader_setup_op_used[key_no] = static_cast<uint8_t>(value);
}
// A missing buffer and a module outside 0 to 3 both give 0, the same result as a module that is
// not inhibited.
int pnlStup_DskFaderModuleInhibit_GetStatus(int module) {
  return eng() && module >= 0 && module < 4 ? eng()[kDskInhibit + module] : 0;
}
void pnlStup_DskFaderModuleInhibit_SetStatus(int module, int status) {
  // This direct write does not run inhibit_written, so the module's lamps are left as they are.
  if (eng() && module >= 0 && module < 4) eng()[kDskInhibit + module] = static_cast<uint8_t>(status);
}
void pnlStup_DskFaderModuleInhibit_AllLedOff() {}
void pnlStup_PNU_X_KeyFaderModuleInhibit_AllLedOff(int module) {
  if (module < 0 || module > 3) return;
  if (auto f = SetupLinks_Get().KeyFaderModule_LampsOff) f(module, off_level());
}

// ---- registration ------------------------------------------------------------------------------
namespace {
void ftb_to_shotbox(int, bool, uint8_t* buf) {
  if (auto f = SetupLinks_Get().Sb_SetFtbTrCanceMode) f(buf[0]);
}
void inhibit_written(int module, bool changed, uint8_t* buf) {
  // Lamps are switched off just when a reported change ends in 1; a change back to 0 leaves them
  // alone.
  if (changed && buf[module] == 1) pnlStup_PNU_X_KeyFaderModuleInhibit_AllLedOff(module);
}

constexpr PnlStupDesc kNextTransAllEnc{0x9023, 0, 2, false, 1, 0, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kAtTake{0x9024, 0, 1, false, 0, 2, PnlStupRepeat::Flag, "AtTake", nullptr, nullptr, nullptr};
constexpr PnlStupDesc kFtbAtTake{0x9044, 0, 1, false, 0, 2, PnlStupRepeat::Flag, "FTB AtTake", nullptr, nullptr, ftb_to_shotbox};
constexpr PnlStupDesc kTimingMode{0x90A3, 4, 1, false, 0, 1, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kTimingLimit{0x90A4, 4, 2, true, 0, 3000, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kFaderSpot{0x9038, 6, 1, false, 1, 0, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kDirSpot{0x9039, 6, 1, false, 1, 0, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};
constexpr PnlStupDesc kInhibit{0x907B, 4, 1, false, 0, 1, PnlStupRepeat::Quiet, nullptr, nullptr, nullptr, inhibit_written};

// INIT has to pass the stored mode on to the shotbox, which is why the item has its own decoder.
// The other modes go to the descriptor decoder, whose write hook is the same function.
int dec_ftb(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) {
    if (buf) ftb_to_shotbox(0, false, buf);
    return 1;
  }
  return pnlStup_decDesc<kFtbAtTake>(mode, length, data, slot, buf);
}
// Gives 0 in every mode, so reads and writes of the two spot items are refused and no answer flag
// is raised here.
int dec_refuse(int, int, const uint8_t*, uint64_t*, uint8_t*) { return 0; }
void dflt_next_trans(uint8_t* buf) {
  // The value 31 sets bits 0 to 4, none of which is in the mask that pnlStup_decNextTransAll
  // refuses.
  buf[0] = 31;
  buf[1] = 0;
}
// The buffer argument is ignored: the called function finds its table through eng() and kDskButton
// and also updates the modules.
void dflt_dsk_button(uint8_t*) { pnlStup_defaultDSK_Button_Assign(); }
void dflt_dsk_fader(uint8_t*) { pnlStup_defaultDSK_Fader_Assign(); }

// The last two numbers of a row are the entry count and the bytes per entry. The DSK button table
// has 16 entries of 2 bytes, which is the 32 bytes its decoder addresses.
const PnlStupItemOps kItems[] = {
    {0x9023, pnlStup_decNextTransAll, pnlStup_encDesc<kNextTransAllEnc>, dflt_next_trans, 1, 2},
    PNLSTUP_DESC_ITEM(kAtTake, (pnlStup_defaultFill<1, 0>)),
    {0x9044, dec_ftb, pnlStup_encDesc<kFtbAtTake>, pnlStup_defaultFill<1, 0>, 1, 1},
    PNLSTUP_DESC_ITEM(kTimingMode, (pnlStup_defaultFill<4, 0>)),
    PNLSTUP_DESC_ITEM(kTimingLimit, (pnlStup_defaultFill<8, 0>)),
    {0x9038, dec_refuse, pnlStup_encDesc<kFaderSpot>, pnlStup_defaultFill<6, 0>, 6, 1},
    {0x9039, dec_refuse, pnlStup_encDesc<kDirSpot>, pnlStup_defaultFill<6, 0>, 6, 1},
    {0x9012, pnlStup_decDSK_Button_Assign, pnlStup_encDSK_Button_Assign, dflt_dsk_button, 16, 2},
    {0x901C, pnlStup_decDSK_Fader_Assign, pnlStup_encDSK_Fader_Assign, dflt_dsk_fader, 4, 1},
    {0x9053, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // DSK_FreeAssign
    PNLSTUP_DESC_ITEM(kInhibit, (pnlStup_defaultFill<4, 0>)),
};
}  // namespace

void PnlStup_RegisterFaderItems() {
  // Puts the working copy into its factory state until an INIT or a write copies the real
  // assignment over it.
  memcpy(dsk_fader_setup_op_used, kOpUsedStart, 4);
  PnlStup_RegisterGroup("fader", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}
