/*
 * Turns the status image of the switcher into the texts and numbers on a transition module's
 * displays. Small readers fetch transition, priority, crosspoint and rate values for an ME,
 * formatters turn them into short padded texts, and the writers compare the result with the record
 * in the panel's status area, store it there and send it. That stored record is the memory between
 * passes, so a normal pass with unchanged data sends nothing. Blanking uses the same writers with
 * force set, which leaves blanks in the records, and the next normal pass then sees a difference
 * and redraws.
 */
#include "pnu_x_eff_tly/tra_disp.h"

#include <cstdio>
#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/timecode.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/lgdev.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tb_status.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"

namespace {

constexpr const char* kBlank8 = "        ";

// Display image bytes 4..11 and 213..216 of each kind of display.
struct ChrForm {
  uint8_t head[8];
  uint8_t tail[4];
  bool two_lines;
  // Longest text taken for each line, not counting the NUL.
  size_t max1, max2;
};
constexpr ChrForm kMeForm{{2, 2, 0, 0, 3, 0, 0, 2}, {1, 0, 0, 2}, true, 200, 200};
constexpr ChrForm kLocalForm{{2, 2, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 2}, true, 16, 32};
constexpr ChrForm kRateForm{{1, 0, 0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}, false, 5, 0};

// Sets one line's attributes and copies at most max characters, so l.text must have room for max +
// 1 bytes. A null text gives an empty line, and a longer text is cut without notice.
void set_line(PhsOledCharDispLine_t& l, const uint8_t attr[4], const char* text, size_t max) {
  l.attr_a = attr[0], l.flag1 = attr[1], l.flag2 = attr[2], l.attr_b = attr[3];
  const size_t n = text ? strnlen(text, max) : 0;
  memcpy(l.text, text, n);
  l.text[n] = 0;
}

// Builds the whole image (every other byte zero), compares the texts with
// the stored ones and sends on a change or when forced.
void write_chr(LgDevCharDispStatus_t* rec, const ChrForm& form, const char* line1, const char* line2, bool force) {
  // chr_at returns null for a null area, so such a call ends here without effect.
  if (!rec) return;
  _PHS_OLED_CHARDISP_PARAMETER img{};
  img.line_count = static_cast<int8_t>(form.head[0]);
  img.mode = static_cast<int8_t>(form.head[1]);
  img.value = static_cast<uint16_t>(form.head[2] | form.head[3] << 8);
  set_line(img.line[0], form.head + 4, line1, form.max1);
  if (form.two_lines) set_line(img.line[1], form.tail, line2, form.max2);
  // The texts alone decide whether to send; a change of attributes needs force. A record that is
  // still all zero equals an empty text, so the first empty text is not sent unless forced.
  const bool same = strncmp(img.line[0].text, rec->disp.line[0].text, sizeof img.line[0].text) == 0 &&
                    (!form.two_lines || strncmp(img.line[1].text, rec->disp.line[1].text, sizeof img.line[1].text) == 0);
  if (same && !force) return;
  // Replaces the display part and leaves the record's address as it was, since the send works from
  // the same record.
  rec->disp = img;
  pnlStatus_sendMess(rec);
}

LgDevCharDispStatus_t* chr_at(uint8_t* area, size_t off) {
  return area ? reinterpret_cast<LgDevCharDispStatus_t*>(area + off) : nullptr;
}
// The key is not checked here; callers must pass 0..7, as the offset grows by one record for each
// key.
LgDevCharDispStatus_t* local_rec(uint8_t* area, int key) {
  return chr_at(area, lgarea::TRANS_CHR8 + static_cast<size_t>(key) * LG_REC_CHR);
}
LgDevKeyPrioDispStatus_t* prio_rec(uint8_t* area, int which) {
  return area ? reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + (which ? lgarea::TRANS_KP1 : lgarea::TRANS_KP0))
              : nullptr;
}
// Transition area of an ME group inside the shared status block, or null for a line outside the
// groups, which the callers test before use.
uint8_t* group_area(int line) {
  if (line < 0 || line >= static_cast<int>(lgarea::ME_GROUPS)) return nullptr;
  return LgBlockStatus + static_cast<size_t>(line) * lgarea::ME_GROUP_SIZE + lgarea::GROUP_TRANS;
}

// The mode check is an optional hook; while it is not set, an ME counts as not in program-2 mode.
int prg2(int me) {
  const auto& k = LgBlock_Neighbours();
  return k.prg2modeCheck ? k.prg2modeCheck(me) : 0;
}

// A digit of a rate nibble: '-' for a nibble above 9.
char digit(int n) { return n <= 9 ? static_cast<char>('0' + n) : '-'; }
// Tests the three digits for decimal values before frames_of is used on them. Both ignore the high
// nibble of b0, so 0x01 0x35 and 0xF1 0x35 each read as 135 frames.
bool decimal(uint8_t b0, uint8_t b1) { return (b0 & 0x0F) <= 9 && (b1 >> 4) <= 9 && (b1 & 0x0F) <= 9; }
int frames_of(uint8_t b0, uint8_t b1) { return (b0 & 0x0F) * 100 + (b1 >> 4) * 10 + (b1 & 0x0F); }

// Background rate bytes of the half (0x98, function 0).
bool bkgd_rate(int me, int half, uint8_t* b0, uint8_t* b1) {
  size_t size = 0;
  const uint8_t* e = effImg_MeElement(1, me, 0x98, -1, 192 * half, &size);
  // The rate sits in bytes 8 and 9, so at least 10 bytes are needed. On false the outputs are left
  // untouched.
  if (!e || size < 10) return false;
  *b0 = e[8], *b1 = e[9];
  return true;
}

// The system transition setup's rate display in time (1) or frames.
bool rate_as_time() { return Pnlcmd_GetTr_disp_rate2tc() == 1; }

// Independent key transition (system transition setup item 4 of the ME).
bool independent(int me) { return effImg_SysTransValue(1, 0x04, me) == 1; }

// The side of key 0..7's transition its rate and type are read from: its
// main/sub key id (0x9e/0) in independent key transition mode, else 0.
// An id above 1 would name the next key's element, so it counts as sub.
int key_side(int me, int key) {
  if (!independent(me)) return 0;
  return effImg_MeValue(1, me, 0x9E, 0x00, key) != 0 ? 1 : 0;
}

// Output classes of the keys of an ME in program-2 mode: for each output
// kind 0..5 that one of the ME's six output assignments names, the class
// of that output's background bus assignment (2 for 2, 5, 6; 1 for 0, 1,
// 4), OR-ed into every key the ME configuration key setup marks for it.
void output_flags(int me, uint8_t flags[8]) {
  // Cleared before the range check, so an ME outside 0..5 yields eight zero flags.
  memset(flags, 0, 8);
  if (me < 0 || me > 5) return;
  for (int j = 0; j < 6; ++j) {
    bool assigned = false;
    // The fallback 255 matches no output kind, so an unreadable assignment selects nothing. For ME
    // 2 the items read are 12..17.
    for (int i = 0; i < 6 && !assigned; ++i) assigned = effImg_SysTransValue(1, 0x0B, me * 6 + i, 255) == j;
    if (!assigned) continue;
    const int bkgd = effImg_SysTransValue(1, 0x0C, me * 30 + j, 255);
    // Other bus values give class 0 and mark no key. As classes are OR-ed, a key marked for one
    // output of class 1 and another of class 2 ends with 3.
    const uint8_t cls = bkgd == 2 || bkgd == 5 || bkgd == 6 ? 2 : bkgd == 0 || bkgd == 1 || bkgd == 4 ? 1 : 0;
    if (!cls) continue;
    // Group 0, entry j: the key records of output j; byte 8 is the key's mark.
    const uint8_t* entry = ME_CFG_PGM_PVW_KEY_SETUP + static_cast<size_t>(me) * 2160 + static_cast<size_t>(j) * 72;
    for (int k = 0; k < 8; ++k)
      if (entry[k * 9 + 8] == 1) flags[k] |= cls;
  }
}

// Two-bit rank of key 0..7 in a key priority element (0x9e/3) of the
// status image, which keeps the first key of each group in bits 7-6 (the
// decoder reverses the order of the wire's pairs), as the priority keys
// read and write it.
int key_rank(const uint8_t* e, size_t size, int key) {
  // Keys 0..3 are in byte 7 and keys 4..7 in byte 8. Key 5 gives byte 8 and a shift of 4, thus
  // bits 5-4. A missing or short element reads as rank 0.
  const size_t at = 7 + static_cast<size_t>(key / 4);
  return e && at < size ? (e[at] >> (6 - 2 * (key % 4))) & 3 : 0;
}

}  // namespace

// ---- writers ----------------------------------------------------------------------------
void lgDev_pnu_x_tra_ME_disp(uint8_t* area, int me, int assign, bool force) {
  char line1[8] = "    ";
  if (me == 0)
    snprintf(line1, sizeof line1, "P/P");
  else if (me >= 1 && me <= 5)
    snprintf(line1, sizeof line1, "M/E%d", me);
  const char* line2 = kBlank8;
  // The range test stands before prg2 so that the hook is not called with the 255 used for
  // blanking. An assign other than 1, 2 or 255 shows "Main".
  if (assign != 255 && me >= 0 && me <= 5 && prg2(me) == 1) line2 = assign == 1 ? "Sub" : assign == 2 ? "Main&Sub" : "Main";
  write_chr(chr_at(area, lgarea::TRANS_CHR00), kMeForm, line1, line2, force);
}

void lgDev_pnu_x_local_trans_disp_lcd(LgDevCharDispStatus_t* rec, const char* rate, const char* channel,
                                      const char* name, bool force) {
  if (!rec || rec->addr.number == 0) return;
  char line1[kKeyChannelText + kKeyRateText] = {};
  // Each part is limited to 8 characters, so the joined line has at most 16 and matches the limit
  // of kLocalForm. The channel text comes first and its length decides where the rate starts.
  snprintf(line1, sizeof line1, "%.8s%.8s", channel ? channel : "", rate ? rate : "");
  write_chr(rec, kLocalForm, line1, name ? name : "", force);
}

void lgDev_pnu_x_tra_7seg3_led(LgDevCharDispStatus_t* rec, const char* text, bool force) {
  write_chr(rec, kRateForm, text, nullptr, force);
}

void lgDev_pnu_x_tra_key_disp_lcd(LgDevKeyPrioDispStatus_t* rec, const LgDevKeyPrioEntry_t entries[4], bool force) {
  if (!rec || !entries) return;
  // The four entries are compared as raw bytes, so fields without a value must be zero in the
  // caller's array; both callers zero it before filling.
  if (!force && memcmp(rec->entry, entries, sizeof rec->entry) == 0) return;
  memcpy(rec->entry, entries, sizeof rec->entry);
  pnlStatus_sendMess(rec);
}

// ---- key priority ---------------------------------------------------------------------------
int SetKeyPriority(int group, int rank, int group_priority) {
  if (rank < 0 || rank > 3) return 0;
  // A group is on top when its number agrees with the group priority. Group 1 with rank 2 gives 5
  // + 2 = 7 under priority 0, and 1 + 2 = 3 under priority 1.
  const bool top = (group == 0) == (group_priority == 0);
  return (top ? 1 : 5) + rank;
}

// Builds all eight entries in one pass and then sends them as two halves. Current values come from
// element 0 and next values from element 1 of the same items. The status is read with me, while
// the inhibit check uses command_me.
void pnu_x_tra_Key_Disp(int me, int command_me, uint8_t* area, int mode) {
  if (!area || me < 0 || me > 5) return;
  size_t size_cur = 0, size_next = 0;
  const uint8_t* cur = effImg_MeElement(1, me, 0x9E, 0x03, 0, &size_cur);
  const uint8_t* next = effImg_MeElement(1, me, 0x9E, 0x03, 1, &size_next);
  const int gp_cur = effImg_MeByte(1, me, 0x9E, 0x0C, 0, 7);
  const int gp_next = effImg_MeByte(1, me, 0x9E, 0x0C, 1, 7);
  int split_mode = 0, split = 0, position = 0;
  const bool split_on = pnu_x_sprit_check(me, &split_mode, &split, &position);
  // Any result other than 1 counts as the 4K format here, and the PSF test matters in that format
  // alone.
  const bool four_k = KeyInhibit_Format4K() != 1;
  const bool psf = four_k && PanelFormatIsPSF();
  uint8_t out_flags[8] = {};
  if (prg2(me) == 1) output_flags(me, out_flags);
  LgDevKeyPrioEntry_t e[8] = {};
  for (int k = 0; k < 8; ++k) {
    LgDevKeyPrioEntry_t& x = e[k];
    x.key = static_cast<uint8_t>(k + 1);
    bool barred = false;
    // With the split on, keys 5..8 are barred. Keys 3 and 4 are barred as well in split mode 4, or
    // in split mode 3 at position 2 or 3.
    if (split_on) barred = k >= 4 || ((k == 2 || k == 3) && ((split_mode == 3 && (position == 2 || position == 3)) || split_mode == 4));
    if (four_k) barred = barred || k >= 4 || (psf && k >= 2);
    if (barred) {
      // 255 in both positions marks a barred key; its flag and value stay zero.
      x.ref1 = x.ref2 = 255;
      continue;
    }
    // An inhibited key keeps its number with zero positions, which differs from the 255 of a
    // barred key.
    if (Inhibit_MeOpe_Key(0, command_me, k) != 1) continue;
    x.flag = static_cast<uint8_t>(effImg_MeByte(1, me, 0x9E, 0x04, k, 7));
    x.value = out_flags[k];
    const int group = k / 4;
    const int rc = key_rank(cur, size_cur, k), rn = key_rank(next, size_next, k);
    int pc, pn;
    // Only the first four keys are left here, so the position is the rank within the group, 1..4,
    // and the group priority plays no part.
    if (split_on || four_k) {
      pc = rc + 1, pn = rn + 1;
    } else {
      pc = SetKeyPriority(group, rc, gp_cur);
      pn = SetKeyPriority(group, rn, gp_next);
    }
    // With current 2 and next 5, modes 0 and 1 give 2 and 0, mode 2 gives 2 and 5, and mode 3
    // gives 5 and 0. With both at 2, mode 2 drops the next one. Any other mode passes both numbers
    // on.
    if (mode == 0 || mode == 1) {
      pn = 0;
    } else if (mode == 2) {
      if (pn == pc) pn = 0;
    } else if (mode == 3) {
      pc = pn != pc ? pn : pc;
      pn = 0;
    }
    x.ref1 = static_cast<uint8_t>(pc);
    x.ref2 = static_cast<uint8_t>(pn);
  }
  lgDev_pnu_x_tra_key_disp_lcd(prio_rec(area, 0), e, false);
  lgDev_pnu_x_tra_key_disp_lcd(prio_rec(area, 1), e + 4, false);
}

// ---- local key displays --------------------------------------------------------------------
bool pnu_x_ResizerON_Check(int me, int, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return false;
  if (effTly_ResizerItem(me, key, 0x00) == 1) return true;
  size_t size = 0;
  // Without the resizer item, type 32 on side 0 of the key's transition is required before the
  // pattern number means anything here.
  if (effImg_MeByte(1, me, 0x91, -1, 2 * (32 + key), 8) != 32) return false;
  const uint8_t* w = effImg_MeElement(1, me, 0x9C, 0x00, 32 + key, &size);
  if (!w || size < 2) return false;
  const uint8_t b1 = w[size - 2], b2 = w[size - 1];
  // The decimal digits are stored low nibble first. Bytes 0x96 0x99 give 6999, which is not above
  // the limit, and 0x07 0x10 give 7001, which is.
  const int pattern = 1000 * (b1 & 0x0F) + 100 * (b1 >> 4) + 10 * (b2 & 0x0F) + (b2 >> 4);
  return pattern > 6999;
}

// Writes four display positions: a channel in use takes two bytes, 0x81 and its digit, and another
// position one blank. Four channels in use fill 8 bytes, which leaves the last byte of out as the
// NUL.
void GetKeyChannel(int me, int key, char out[kKeyChannelText]) {
  memset(out, 0, kKeyChannelText);
  bool mine[8] = {};
  size_t size = 0;
  const uint8_t* alloc = tlyImg_Rov3Element(0xA0, 0xA0, 0x00, 0, &size);
  const int entries = pnlStup_getSimulMode() == 1 ? 2 : 8;
  bool low = false;
  // The bound covers the second byte of each pair, so a short element ends the scan early and a
  // missing one leaves four blanks.
  for (int c = 0; alloc && c < entries && 6u + 2u * c < size; ++c) {
    const uint8_t b0 = alloc[5 + 2 * c], b1 = alloc[6 + 2 * c];
    // Bit 1 of the first byte must be clear and its upper six bits hold the ME. For key 3 of ME 2
    // a first byte of 0x08 with a second of 35 or 67 matches.
    mine[c] = !(b0 & 2) && (b0 >> 2) == me && (b1 == 32 + key || b1 == 64 + key);
    low = low || (mine[c] && c < 4);
  }
  size_t n = 0;
  for (int p = 0; p < 4; ++p) {
    // One hit among channels 1..4 selects that half for the whole text, so a key on channels 2 and
    // 6 shows just the 2.
    const int c = low ? p : p + 4;
    if (mine[c]) {
      out[n++] = static_cast<char>(0x81);
      out[n++] = static_cast<char>('1' + c);
    } else {
      out[n++] = ' ';
    }
  }
}

namespace {
// The crosspoint status entry of key 0..7's fill bus (r 0) or source bus
// (r 1) on ME 0..5.
const uint8_t* GetSelectXpt(int me, int key, int r) {
  static constexpr uint8_t kBuses[8][2] = {{7, 8}, {13, 14}, {9, 10}, {11, 12}, {16, 17}, {22, 23}, {18, 19}, {20, 21}};
  return tlyImg_MeBusEntry(me, kBuses[key][r ? 1 : 0]);
}
}  // namespace

void Pnlstatus_SetKeyTransDisp(int me, int key, int command_me, int, char rate[kKeyRateText],
                               char channel[kKeyChannelText], char name[kKeyNameText]) {
  tra_KeyTransDispSide(me, key, command_me, me >= 0 && me <= 5 ? key_side(me, key) : 0, rate, channel, name);
}

void tra_KeyTransDispSide(int me, int key, int command_me, int side, char rate[kKeyRateText],
                          char channel[kKeyChannelText], char name[kKeyNameText]) {
  // Cleared before the range check, so a bad ME or key returns three empty strings. The buffers
  // must have their full declared sizes.
  memset(rate, 0, kKeyRateText);
  memset(channel, 0, kKeyChannelText);
  memset(name, 0, kKeyNameText);
  if (me < 0 || me > 5 || key < 0 || key > 7) return;
  // Name of the key's source: the delegated source row's bus when the row
  // shows it (highlighted), else the key bus.
  int tally = 0;
  const bool delegated = pnu_x_me_xpt_SrcCheck(command_me, key, &tally) == 1;
  const uint8_t* e = GetSelectXpt(me, key, delegated ? 1 : 0);
  // The pair number has its low six bits in the upper part of byte 0 and the rest in byte 1: 0x14
  // 0x01 gives 5 + 64 = 69. A missing entry or pair 0 has no name and shows blanks.
  const int pair = e ? (e[0] >> 2) | (e[1] << 6) : 0;
  char raw[kNameOutSize] = {};
  if (pair > 0) pnu_x_PairNoToLcdNameDspForm(0, 128, 0, pair, tally, raw);
  // A display line holds 32 bytes: at most 16 characters, attributed or not.
  raw[16] = 0;
  if (!raw[0]) {
    memcpy(name, kBlank8, 8);
  } else if (delegated) {
    char up[kNameOutSize] = {};
    StrToUpper(raw, up, 17);
    up[16] = 0;
    // Every character gets its own 0x81 in front, so 16 characters become 32 bytes, and the bound
    // keeps the last byte as the NUL.
    for (size_t i = 0, n = 0; up[i] && n + 2 < kKeyNameText; ++i) name[n++] = static_cast<char>(0x81), name[n++] = up[i];
  } else {
    StrToUpper(raw, name, 17);
    name[16] = 0;
  }
  // Rate and type of the key's transition.
  size_t size = 0;
  // Rate elements are spaced three to a key and type elements two to a key, so side 1 of key 0 is
  // element 97 for the rate and 65 for the type.
  const uint8_t* r = effImg_MeElement(1, me, 0x98, -1, 3 * (32 + key) + side, &size);
  const int type = effImg_MeByte(1, me, 0x91, -1, 2 * (32 + key) + side, 8);
  if (r && size >= 10) tra_KeyRateText(r[8], r[9], rate_as_time(), type, rate);
  // Channels, or the resizer mark.
  if (pnu_x_ResizerON_Check(me, 0, key))
    memcpy(channel, "\x81R\x81Z  ", 6);
  else
    GetKeyChannel(me, key, channel);
}

// ---- rate display ----------------------------------------------------------------------------
int tra_FramesPerSecond() {
  int32_t fields = 0;
  if (TcCnvHMSFField(&fields, 0x00000100u, static_cast<uint8_t>(sysGetSystemTCRef())) < 0) return 0;
  return fields / 2;
}

void tra_Rate7SegText(uint8_t b0, uint8_t b1, bool as_time, char out[kRate7SegText]) {
  memset(out, 0, kRate7SegText);
  const int fps = tra_FramesPerSecond();
  if (as_time && fps > 0 && decimal(b0, b1)) {
    // 135 frames at 30 per second are 4 seconds and 15 frames, shown as " 4:15". A nibble above 9
    // never gets here and appears as '-' in the frame form.
    const int r = frames_of(b0, b1), s = r / fps, f = r % fps;
    out[0] = s >= 10 ? static_cast<char>('0' + (s / 10) % 10) : ' ';
    out[1] = static_cast<char>('0' + s % 10);
    out[2] = ':';
    out[3] = static_cast<char>('0' + (f / 10) % 10);
    out[4] = static_cast<char>('0' + f % 10);
    return;
  }
  const int h = b0 & 0x0F, t = b1 >> 4, u = b1 & 0x0F;
  // Leading zeros become blanks but the units digit stays: 0x00 0x05 gives "  5", and 0x01 0x05
  // gives "105".
  out[0] = h == 0 ? ' ' : digit(h);
  out[1] = h == 0 && t == 0 ? ' ' : digit(t);
  out[2] = digit(u);
}

void tra_KeyRateText(uint8_t b0, uint8_t b1, bool as_time, int type, char out[kKeyRateText]) {
  memset(out, 0, kKeyRateText);
  const int fps = tra_FramesPerSecond();
  if (as_time && fps > 0 && decimal(b0, b1)) {
    const int r = frames_of(b0, b1), s = r / fps, f = r % fps;
    // From ten seconds on the units of the frames are dropped to stay within four characters: 375
    // frames at 30 per second show as "12:1".
    if (s >= 10)
      snprintf(out, kKeyRateText, "%d%d:%d", (s / 10) % 10, s % 10, (f / 10) % 10);
    else
      snprintf(out, kKeyRateText, "%d:%d%d", s % 10, (f / 10) % 10, f % 10);
    return;
  }
  const int h = b0 & 0x0F, t = b1 >> 4, u = b1 & 0x0F;
  out[0] = static_cast<char>(0x81);
  out[1] = Pnlstatus_GetChar_KeyTransType(type);
  out[2] = h == 0 ? ' ' : digit(h);
  out[3] = h == 0 && t == 0 ? ' ' : digit(t);
  out[4] = digit(u);
}

// Shows either the fader value or the background rate. The early returns leave the display as it
// was, including a rate that cannot be read.
void pnu_x_tra_Rate7SegDisp(LgDevCharDispStatus_t* rec, const LgBlockConvData* conv, bool show_fader) {
  if (!rec || !conv) return;
  LgPhsRecord_t phs{};
  memcpy(&phs, &rec->addr, sizeof rec->addr);
  const LgDevEntry_t* dev = phs2LgDevConv(&phs);
  const int t = conv->effMe, m = conv->me, h = conv->subFlag ? 1 : 0;
  if (!dev || dev->block > 172 || t > 11) return;
  const EffTlyLinks& k = EffTly_Links();
  const int attach_mode = k.MacroAttachFaderEnableMode ? k.MacroAttachFaderEnableMode(t) : 0;
  char text[kRate7SegText] = {};
  if (show_fader && (attach_mode == 2 || attach_mode == 4)) {
    int v = MacroGetFaderMeValue(0, t, m, h);
    // 255 stands for no value and shows dashes.
    if (v == 255) {
      snprintf(text, sizeof text, "---");
    } else {
      const int e = conv->effMeBoth;
      const int a = MacroFaderAttachEventDataGet(e);
      const LgDevEntry_t fader{dev->block, 2, 0};
      const auto& ml = PnlmainV_MacroLinks();
      const uint16_t list = ml.MacroAttach_GetLgDevList ? ml.MacroAttach_GetLgDevList(dev->block) : 0xFFFF;
      const int d = effImg_MeByte(1, m, 0x94, -1, 64 * h, 7);
      // The attached event's value replaces the lever's only while the attach status is 1, both
      // attach values are present and the fader direction is 1 or 2, not in motion.
      if (a >= 0 && a != 255 && MacroFaderAttachStatus(35, &fader, list, e, 0) == 1 &&
          MacroFaderAttachValue(e) != 255 && (d == 1 || d == 2))
        v = a;
      snprintf(text, sizeof text, "%03d", v % 1000);
    }
  } else {
    uint8_t b0 = 0, b1 = 0;
    if (m > 5 || !bkgd_rate(m, h, &b0, &b1)) return;
    tra_Rate7SegText(b0, b1, rate_as_time(), text);
  }
  lgDev_pnu_x_tra_7seg3_led(rec, text, false);
}

// ---- blanking ---------------------------------------------------------------------------------
void pnu_x_tra_key_lcd_clear(int line) {
  uint8_t* area = group_area(line);
  if (!area) return;
  // 255 for both arguments selects blanks for the name and the assign line.
  lgDev_pnu_x_tra_ME_disp(area, 255, 255, true);
  for (int d = 0; d < 2; ++d) {
    LgDevKeyPrioEntry_t e[4] = {};
    // The key numbers stay in the entries while positions, flags and values are zero.
    for (int i = 0; i < 4; ++i) e[i].key = static_cast<uint8_t>(4 * d + i + 1);
    lgDev_pnu_x_tra_key_disp_lcd(prio_rec(area, d), e, true);
  }
  lgDev_pnu_x_tra_7seg3_led(chr_at(area, lgarea::TRANS_CHR10), "     ", true);
  for (int k = 0; k < 8; ++k) lgDev_pnu_x_local_trans_disp_lcd(local_rec(area, k), "", kBlank8, kBlank8, true);
}

void devTly_pnu_x_ME_TRANS_key_lcd_all_clear(int me) {
  uint8_t* area = group_area(me);  // 0..11: ME, and ME + 6 for the second-row blocks
  if (!area) return;
  // Forced, so the blanks go out even if the records already hold them; the group's other displays
  // keep their content.
  for (int k = 0; k < 8; ++k) lgDev_pnu_x_local_trans_disp_lcd(local_rec(area, k), "", kBlank8, kBlank8, true);
}
