// Keyer knob assignments: which switcher parameter each of a module's
// five knobs drives on the knob page of its key, the read requests that
// keep the values current, the hand-over of changed lists to the knob
// path, and the knob displays.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/keyer_tly.h"
#include "pnu_x_xpt_tly/tly_image.h"

// Lists being built in the current pass, by module and zero-based knob. Byte 0 is the number of
// bytes that follow, and an all-zero list means the knob drives nothing.
uint8_t keyerVolAsgn[kKeyerModules][kKeyerKnobs][kKeyerVolAsgnSize];
// The lists as last handed over, kept so that an unchanged knob is not handed over again while the
// region stays the same.
uint8_t last_keyerVolAsgn[kKeyerModules][kKeyerKnobs][kKeyerVolAsgnSize];
uint8_t last_effRegionCH[kKeyerModules];

namespace {

constexpr int kPages = 24, kLastListedPage = 21;
constexpr uint8_t kResizerCmd = 227;

// How a knob's command is chosen: the page's write command, its second
// command, or a command of its own.
enum CmdSel : uint8_t { kWrite = 0, kSecond = 1 };
// The values 0 and 1 of cmd are selectors, so a command byte of its own must be above 1. Knobs
// count from 1 here and from 0 in the lists, which frees 0 as the end mark; slots left out of a
// row are zero-initialised and so end it.
struct KnobEntry {
  uint8_t knob;   // 1..5; 0 ends the row
  uint8_t param;  // the parameter (sub-command)
  uint8_t cmd;    // kWrite, kSecond, or a command byte of its own
  bool read;      // a read request goes out before the list
};
// The variant of a page a row applies to.
enum Cond : uint8_t {
  kAny,
  kAlt,
  kMain,
  kKeyActive,       // the key's 226/10 state is 1
  kKeyInactive,
  kAltColMix,       // alternate set with colour mix 1
  kMainColMix,      // main set with colour mix 1
  kMainNoColMix,
  kMainSoftNotType8,  // main set, soft edge not 0 and key type not 8
  kMainOther7,        // main set otherwise (page 7)
  kSoftAlt,           // soft edge not 0, alternate set
  kSoftMain,
  kNoSoft,
  kMask,              // mask select (225/2) not 0
  kNoMaskAlt,
  kNoMaskMain,
  kMaskSel1,          // `mask_sel` (225/3) 1
  kMaskSelOther,
  kResizerMain,
  kResizerAlt,
  kResizer,
};
// The conditions of the rows for one page exclude each other, so at most one row fills the lists;
// a second match would overwrite knobs and repeat reads. A variant without a row, such as page 6
// with the alternate set and colour mix not 1, leaves the five knobs empty.
struct PageRow {
  uint8_t first, last;  // pages the row serves
  Cond cond;
  KnobEntry k[6];
};
constexpr uint8_t kOwn176 = 176;
// Knob lists and read requests by page and variant, in sending order.
constexpr PageRow kPageRows[] = {
    {0, 0, kAny, {{1, 135, kWrite, true}, {2, 144, kWrite, true}, {3, 148, kWrite, true}, {4, 10, kWrite, false}}},
    {1, 1, kAny, {{1, 128, kWrite, true}, {2, 129, kWrite, true}, {3, 134, kWrite, true}, {4, 11, kWrite, false}}},
    {2, 2, kKeyActive,
     {{1, 129, kWrite, true}, {2, 130, kWrite, true}, {3, 132, kWrite, true}, {5, 12, kWrite, false},
      {4, 131, kWrite, true}}},
    {2, 2, kKeyInactive, {{4, 131, kWrite, true}}},
    {20, 20, kKeyActive,
     {{1, 129, kWrite, true}, {2, 130, kWrite, true}, {3, 132, kWrite, true}, {5, 12, kWrite, false},
      {4, 131, kWrite, true}}},
    {20, 20, kKeyInactive, {{4, 131, kWrite, true}}},
    {3, 3, kAlt, {{1, 40, kWrite, false}, {2, 41, kWrite, false}, {4, 242, kWrite, true}}},
    {3, 3, kMain, {{1, 230, kWrite, true}, {2, 231, kWrite, true}, {3, 240, kWrite, true}, {4, 241, kWrite, true}}},
    {4, 5, kAny, {{1, 131, kWrite, true}, {2, 132, kWrite, true}, {3, 133, kWrite, true}}},
    {6, 6, kAltColMix,
     {{1, 131, kWrite, true}, {2, 132, kWrite, true}, {3, 133, kWrite, true}, {4, 145, kWrite, true},
      {5, 167, kWrite, true}}},
    {6, 6, kMainColMix,
     {{1, 128, kWrite, true}, {2, 129, kWrite, true}, {3, 130, kWrite, true}, {4, 145, kWrite, true},
      {5, 167, kWrite, true}}},
    {6, 6, kMainNoColMix, {{1, 128, kWrite, true}, {2, 129, kWrite, true}, {3, 130, kWrite, true}}},
    {7, 9, kAlt, {{1, 128, kWrite, true}, {2, 129, kWrite, true}, {3, 130, kWrite, true}, {4, 130, kSecond, true}}},
    {7, 7, kMainSoftNotType8,
     {{1, 226, kWrite, true}, {2, 224, kWrite, true}, {3, 225, kWrite, true}, {4, 227, kWrite, true}}},
    {7, 7, kMainOther7, {{1, 146, kWrite, true}, {4, 130, kWrite, true}}},
    {8, 9, kMain, {{1, 146, kWrite, true}, {2, 147, kWrite, true}, {4, 130, kWrite, true}}},
    {10, 10, kSoftAlt, {{4, 130, kWrite, true}}},
    {10, 10, kSoftMain, {{1, 226, kWrite, true}, {2, 224, kWrite, true}, {3, 225, kWrite, true}, {4, 227, kWrite, true}}},
    {10, 10, kNoSoft, {{1, 146, kWrite, true}, {4, 130, kWrite, true}}},
    {11, 11, kAny, {{1, 146, kWrite, true}, {2, 147, kWrite, true}, {4, 130, kWrite, true}}},
    {12, 12, kAny, {{1, 145, kWrite, true}}},
    {13, 13, kMask, {{1, 228, kSecond, true}, {2, 229, kSecond, true}, {3, 0, kOwn176, false}}},
    {13, 13, kNoMaskAlt, {{1, 166, kSecond, true}}},
    {13, 13, kNoMaskMain, {{1, 160, kSecond, true}, {2, 162, kSecond, true}, {3, 163, kSecond, true}, {4, 161, kSecond, true}}},
    {14, 14, kMaskSel1, {{1, 167, kWrite, true}, {2, 176, kWrite, true}}},
    {14, 14, kMaskSelOther, {{1, 165, kWrite, true}, {2, 164, kWrite, true}}},
    {15, 15, kAlt, {{1, 128, kWrite, true}, {2, 129, kWrite, true}, {3, 130, kWrite, true}, {4, 135, kSecond, true}}},
    {15, 15, kMain, {{1, 128, kWrite, true}, {2, 129, kWrite, true}}},
    // Knob 4 of page 16: 112, or 116 while the key rotates on Y (below).
    {16, 16, kResizerMain,
     {{1, 80, kWrite, true}, {2, 84, kWrite, true}, {3, 40, kWrite, true}, {4, 112, kWrite, false}, {5, 152, kWrite, false}}},
    {16, 16, kResizerAlt, {{1, 192, kWrite, true}, {2, 196, kWrite, true}, {3, 136, kWrite, true}}},
    {17, 17, kResizer, {{1, 112, kWrite, true}, {4, 152, kWrite, true}}},
    {18, 18, kResizer, {{2, 116, kWrite, true}, {4, 152, kWrite, true}}},
    {19, 19, kAny, {{1, 128, kWrite, true}, {2, 128, kWrite, true}, {3, 128, kWrite, true}}},
    {21, 21, kAny, {{1, 135, kWrite, true}, {2, 144, kWrite, true}, {3, 145, kWrite, true}, {5, 12, kWrite, false}}},
};

// Write command by page (the alternate set's own commands apart).
uint8_t write_command(int page, bool alt) {
  // The alternate tests must come first, because the plain ones would also match: page 15 gives
  // 181 here but 224 on the main set, and pages 7..9 would otherwise fall through to 225.
  if (alt && page >= 7 && page <= 9) return 178;
  if (alt && page == 15) return 181;
  if (page == 2 || page == 20 || page == 21) return 226;
  if (page == 6) return 177;
  if (page == 15) return 224;
  if (page == 13) return 176;
  if (page >= 16 && page <= 18) return kResizerCmd;
  return 225;
}

// What one pass knows of the key. The half is 1 for main and 2 for sub, as it goes into the
// messages. The struct is initialised by position, so a field added among the first five shifts
// the values behind it.
struct KeyView {
  int module, me, key, half, host;
  int key_active, col_mix, s_edge, m_mask, mask_sel, key_type, rotation;
};

// Key active, colour mix and mask select are compared with exactly 1, so a state of 2 is treated
// like 0, while soft edge and mask only have to be non-zero.
bool applies(Cond c, bool alt, const KeyView& v) {
  switch (c) {
    case kAny: return true;
    case kAlt: return alt;
    case kMain: return !alt;
    case kKeyActive: return v.key_active == 1;
    case kKeyInactive: return v.key_active != 1;
    case kAltColMix: return alt && v.col_mix == 1;
    case kMainColMix: return !alt && v.col_mix == 1;
    case kMainNoColMix: return !alt && v.col_mix != 1;
    case kMainSoftNotType8: return !alt && v.s_edge != 0 && v.key_type != 8;
    // The exact complement of kMainSoftNotType8 on the main set, so page 7 finds one row there
    // whatever the edge and key type.
    case kMainOther7: return !alt && !(v.s_edge != 0 && v.key_type != 8);
    case kSoftAlt: return alt && v.s_edge != 0;
    case kSoftMain: return !alt && v.s_edge != 0;
    case kNoSoft: return v.s_edge == 0;
    case kMask: return v.m_mask != 0;
    case kNoMaskAlt: return alt && v.m_mask == 0;
    case kNoMaskMain: return !alt && v.m_mask == 0;
    case kMaskSel1: return v.mask_sel == 1;
    case kMaskSelOther: return v.mask_sel != 1;
    case kResizerMain: return !alt;
    case kResizerAlt: return alt;
    case kResizer: return true;
  }
  return false;
}

bool is_resizer_page(int page) { return page >= 16 && page <= 18; }

// The key parameter or resizer list of one knob.
void set_keyer_vol_asgn(int module, int knob, const KeyView& v, uint8_t cmd, uint8_t param) {
  uint8_t* l = keyerVolAsgn[module][knob];
  // The 9 counts the bytes after it, and the 5 those from the ME on. Page 0, knob 1, on ME 2 and
  // main key 3 gives 9, host, 10, 0, 5, 2, 225, 135, 1, 3.
  const uint8_t list[] = {9, uint8_t(v.host), 10, 0, 5, uint8_t(v.me), cmd, param, uint8_t(v.half), uint8_t(v.key)};
  memcpy(l, list, sizeof list);
}

void read_request(const KeyView& v, uint8_t cmd, uint8_t param, bool resizer) {
  // The resizer form carries no half and ignores cmd: its 99 is the command 227 without the top
  // bit, and its 72 is the 64 of the resizer list plus 8.
  if (resizer) {
    const uint8_t r[] = {0, 7, uint8_t(v.me), 99, 0, 1, uint8_t(v.key), 72, param};
    spp_send(v.host, r, sizeof r, v.me);
    return;
  }
  // A read is the write command without its top bit and with the parameter raised by 8: the value
  // written by 225/135 is requested as 97/143. The 5 counts the bytes after it.
  const uint8_t r[] = {0, 5, uint8_t(v.me), uint8_t(cmd & 0x7F), uint8_t(param + 8), uint8_t(v.half), uint8_t(v.key)};
  spp_send(v.host, r, sizeof r, v.me);
}

bool node_on(const NODE_BODY* node, const char* path) {
  const int block = node_getLgBlockNum(node);
  if (block < 0 || block >= LG_BLOCK_MAX) return false;
  const NODE_STATUS* st = LgBlock_Info[block].nodeStatus;
  return st && node_querryActiveByAbsPath(st, block, path) == 1;
}

LgDevCharDispStatus_t* knob_display(uint8_t* area, int knob) {
  return area ? reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::KEYER_CHR5 +
                                                         static_cast<size_t>(knob) * LG_REC_CHR)
              : nullptr;
}

bool begins(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

}  // namespace

bool spp_send(int host, const uint8_t* request, int length, int me) {
  return pnlMain_sendMessPID_ME(host, 10, request, length, me);
}

// The index is 0..7 for a main key and 8..15 for its sub key. The state is byte 7 of the image
// element, so the element needs at least eight bytes. A bad argument or a missing or short element
// gives 0, which a caller can't tell from a real state 0.
int keyer_KeyEntryState(int me, uint8_t command, uint8_t sub, int key_index) {
  if (me < 0 || me > 5 || key_index < 0 || key_index > 15) return 0;
  const uint8_t path[] = {command, sub};
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3PathElement(1, static_cast<uint8_t>(me), path, 2, key_index, &size);
  return e && size > 7 ? e[7] : 0;
}

int keyer_ResizerEntry(int me, int key, uint8_t table, uint8_t item) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return 0;
  const uint8_t path[] = {table, item};
  size_t size = 0;
  const uint8_t* e = effImg_MePath(1, me, kResizerCmd, path, 2, key, &size);
  return e && size ? e[size - 1] : 0;
}

// Framed like the ordinary list with two more bytes: 11 follow the first byte and 7 follow the
// inner count. The knob is zero-based here, unlike in the page table.
void set_keyer_vol_asgn_rszr(int module, int knob, int me, int command, int key, int parameter) {
  if (module < 0 || module >= kKeyerModules || knob < 0 || knob >= kKeyerKnobs) return;
  uint8_t* l = keyerVolAsgn[module][knob];
  const uint8_t list[] = {11, uint8_t(G_Send_Simul_Mode_ck()), 10, 0, 7, uint8_t(me), uint8_t(command), 0, 1,
                          uint8_t(key), 64, uint8_t(parameter)};
  memcpy(l, list, sizeof list);
}

// Hands over the lists that differ from the last ones, or all five when the region changed. A knob
// that lost its assignment also differs, and goes over with length 0. The pending lists are empty
// afterwards, so they must be complete before the call.
void devTly_PNU_X_keyer_VolAsgn(int module) {
  if (module < 0 || module >= kKeyerModules) return;
  const EffTlyLinks& t = EffTly_Links();
  const int region = t.PnlBuf_EffRegionCH ? t.PnlBuf_EffRegionCH() : 0;
  const bool region_changed = region != last_effRegionCH[module];
  for (int k = 0; k < kKeyerKnobs; ++k) {
    const uint8_t* l = keyerVolAsgn[module][k];
    if ((region_changed || memcmp(l, last_keyerVolAsgn[module][k], kKeyerVolAsgnSize) != 0) &&
        t.PnlmainV_RapVolAsgnInit_PNU_X_Keyer)
      t.PnlmainV_RapVolAsgnInit_PNU_X_Keyer(k, l[0], l + 1, module, k);
  }
  // The copy must come before the clearing; the other way round would store empty lists, and
  // unchanged assignments would be handed over again on each pass.
  memcpy(last_keyerVolAsgn[module], keyerVolAsgn[module], sizeof keyerVolAsgn[module]);
  memset(keyerVolAsgn[module], 0, sizeof keyerVolAsgn[module]);
  last_effRegionCH[module] = static_cast<uint8_t>(region);
}

// Shortens the value in place; one without a point, or with a null name, stays as it is. The page
// rules are tested before the general ones, so "1.234" under SIZE becomes "1.23" on page 16 and
// "1.2" on other pages.
void PNU_X_knob_trim(int page, const char* name, char* value) {
  char* dot = strchr(value, '.');
  if (!dot || !name) return;
  const size_t n = strlen(name);
  const char eighth = n >= 8 ? name[7] : 0;
  int keep = -1;  // -1: as formatted
  if (page == 19 && begins(name, "POS "))
    keep = 0;
  else if (page == 16 && (eighth == 'X' || eighth == 'Y' || begins(name, "SIZE") || begins(name, "PERS")))
    keep = 2;
  else if (page == 16 && eighth == 'R')
    keep = 3;
  else if ((page == 17 || page == 18) && begins(name, "PERS"))
    keep = 2;
  else if (begins(name, "CLIP") || begins(name, "DENS") || begins(name, "POSI") || begins(name, "SOFT") ||
           begins(name, "SIZE") || begins(name, "LOC ") || begins(name, "ROT ") || !strcmp(name, "LUM") ||
           !strcmp(name, "SAT") || !strcmp(name, "HUE") || !strcmp(name, "POS"))
    keep = 1;
  else if (begins(name, "GAIN"))
    keep = 0;
  // Keeping no decimals removes the point as well. Otherwise the text is cut only if more digits
  // follow than are kept, so "12.5" with two allowed is left alone.
  if (keep == 0)
    *dot = 0;
  else if (keep > 0 && strlen(dot + 1) > static_cast<size_t>(keep))
    dot[1 + keep] = 0;
}

// Shows name and value of a knob's record on its two-line display. Without a record the name is
// empty and the value six blanks, which replaces an old reading. Page 23 is used when no key is
// delegated, so none of the page-specific rules apply.
void PNU_X_knob_dt_disp_set(uint8_t* area, int knob, const void* record, int module) {
  if (knob < 0 || knob >= kKeyerKnobs) return;
  const EffTlyLinks& t = EffTly_Links();
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int key = me >= 0 ? Keyer_DelegKey(module) : -1;
  const int page = key >= 0 ? Pnlmain_GetPNU_X_knob_dele(uint8_t(module), uint8_t(me), uint8_t(key)) : 23;
  const char* raw_name = record && t.volAsgn_getName ? t.volAsgn_getName(record) : nullptr;
  char name[64] = {};
  snprintf(name, sizeof name, "%s", raw_name ? raw_name : "");
  char buf[64] = {};
  if (record) {
    const size_t n = strlen(name);
    const char eighth = n >= 8 ? name[7] : 0;
    // Page and name decide together: PERS and ROT use the resizer formatter on pages 16..18, the
    // other names listed only on page 16. On other pages the same names go through the ordinary
    // formatter.
    const bool resizer =
        (page == 16 && (begins(name, "LOC ") || begins(name, "PERS") || begins(name, "SIZE") || begins(name, "ROT ") ||
                        eighth == 'X' || eighth == 'Y' || eighth == 'R')) ||
        ((page == 17 || page == 18) && (begins(name, "PERS") || begins(name, "ROT ")));
    if (resizer && t.PNU_X_volAsgn_para2asc_Resizer)
      t.PNU_X_volAsgn_para2asc_Resizer(record, buf, 64);
    else if (!resizer && t.volAsgn_para2asc)
      t.volAsgn_para2asc(record, buf, sizeof buf);  // the whole text: a 7-byte room empties " 100.00"
    buf[sizeof buf - 1] = 0;
  }
  // Leading blanks dropped, at most six characters.
  const char* v = buf;
  while (*v == ' ') ++v;
  // Blanks have to go before the cut to six characters: " 100.00" becomes "100.00", where cutting
  // first would leave " 100.0".
  char value[8] = {};
  snprintf(value, sizeof value, "%.6s", v);
  PNU_X_knob_trim(page, name, value);
  if (!value[0]) snprintf(value, sizeof value, "      ");
  PNU_X_disp_2lineset(knob_display(area, knob), name, value);
}

// Runs the knob pass of one module: finds the delegated key, updates the page's display selection,
// builds lists and sends reads if the page is selected, then hands over and draws. The last two
// steps also run with no key or an unselected page; the lists are empty then, which takes the
// earlier assignments off the knobs.
void devTly_PNU_X_keyer_anlog_read(NODE_BODY* node, uint8_t* area) {
  const int module = Lgblock_ConvKeyControlToModuleNo(node_getLgBlockNum(node));
  if (module < 0 || module >= kKeyerModules) return;
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int key = me >= 0 ? Keyer_DelegKey(module) : -1;
  if (me >= 0 && key >= 0) {
    const uint8_t m = uint8_t(module), e = uint8_t(me), k = uint8_t(key);
    const int p = Pnlmain_GetPNU_X_knob_dele(m, e, k);
    // 2. The display selection of a key transition's page follows the
    // half's wipe mode.
    const bool sub = node_on(node, "PNU_X_KEYER@KEY@TRA_S_M");
    const bool trans = sub || node_on(node, "PNU_X_KEYER@KEY@TRA_M");
    const int half = sub ? 1 : 0;
    if (trans && p < kPages) {
      const int mode = devAct_PNU_X_KEYER_getWipeDME_Mode(me, half);
      // Mode 36 selects pages from 19 up and deselects lower ones, mode 37 selects pages up to 22
      // and leaves page 23 as it was, and other modes deselect the page.
      if (mode == 36)
        Pnlmain_SetPNU_X_knob_dsp_sel(m, e, k, uint8_t(p), p >= 19 && p <= 24 ? 1 : 0);
      else if (mode == 37) {
        if (p <= 22) Pnlmain_SetPNU_X_knob_dsp_sel(m, e, k, uint8_t(p), 1);
      } else {
        Pnlmain_SetPNU_X_knob_dsp_sel(m, e, k, uint8_t(p), 0);
      }
    }
    // The sub half keeps its knob page under ME + 6, so the sub half of ME 2 uses slot 8. Display
    // selection and alternate set are still looked up under the plain ME.
    const int slot = sub ? me + 6 : me;
    if (p < kPages && Pnlmain_GetPNU_X_knob_dsp_sel(m, e, k, uint8_t(p)) != 0) {
      // 4. The key's states (the sub key's entries for the sub half).
      const int idx = key + (sub ? 8 : 0);
      KeyView v{module, me, key, sub ? 2 : 1, G_Send_Simul_Mode_ck(), 0, 0, 0, 0, 0, 0, 0};
      v.m_mask = keyer_KeyEntryState(me, 225, 2, idx);
      v.s_edge = keyer_KeyEntryState(me, 225, 54, idx);
      v.col_mix = keyer_KeyEntryState(me, 177, 8, idx);
      v.mask_sel = keyer_KeyEntryState(me, 225, 3, idx);
      // These copies feed the MORE lamp. The keyer type tally works out that lamp before it calls
      // this function, so it sees the states stored by an earlier pass. They are stored under the
      // plain key even when read from the sub key's entries.
      Pnlstatus_SetM_Mask(module, me, key, uint8_t(v.m_mask));
      Pnlstatus_SetS_Edge(module, me, key, uint8_t(v.s_edge));
      Pnlstatus_SetColorMix(module, me, key, uint8_t(v.col_mix));
      Pnlstatus_SetMaskSel(module, me, key, uint8_t(v.mask_sel));
      v.key_active = keyer_KeyEntryState(me, 226, 10, idx);
      v.key_type = keyer_KeyEntryState(me, 225, 5, idx);
      v.rotation = keyer_ResizerEntry(me, key, 0x28, 0xFF);
      // 5. The page of the half's knob slot and its alternate set.
      const int q = Pnlmain_GetPNU_X_knob_dele(m, uint8_t(slot), k);
      // This page comes from the half's own slot and can differ from the one tested above, so it
      // needs its own range test.
      const bool alt = q < kPages && Pnlmain_GetPNU_X_knob_info(m, e, k, uint8_t(q)) != 0;
      const uint8_t write = write_command(q, alt);
      // On page 15 with the alternate set, knobs 1 to 3 write with 181 and knob 4 with 224, the
      // main set's command.
      const uint8_t second = alt && q == 15 ? 224 : 225;
      // 6. Lists and reads of the page.
      memset(keyerVolAsgn[module], 0, sizeof keyerVolAsgn[module]);
      for (const PageRow& row : kPageRows) {
        if (q < row.first || q > row.last || q > kLastListedPage || !applies(row.cond, alt, v)) continue;
        for (const KnobEntry& en : row.k) {
          if (en.knob == 0) break;
          const uint8_t cmd = en.cmd == kWrite ? write : en.cmd == kSecond ? second : en.cmd;
          uint8_t param = en.param;
          // 116 is the parameter page 18 gives to knob 2, so this knob follows the axis the key
          // currently rotates on.
          if (q == 16 && !alt && en.knob == 4 && v.rotation == 66) param = 116;
          const bool resizer = is_resizer_page(q);
          if (en.read) read_request(v, cmd, param, resizer);
          if (resizer)
            set_keyer_vol_asgn_rszr(module, en.knob - 1, me, cmd, key, param);
          else
            set_keyer_vol_asgn(module, en.knob - 1, v, cmd, param);
        }
      }
    } else {
      memset(keyerVolAsgn[module], 0, sizeof keyerVolAsgn[module]);
    }
  } else {
    memset(keyerVolAsgn[module], 0, sizeof keyerVolAsgn[module]);
  }
  // 7. Hand-over and displays.
  devTly_PNU_X_keyer_VolAsgn(module);
  const EffTlyLinks& t = EffTly_Links();
  for (int k = 0; k < kKeyerKnobs; ++k)
    PNU_X_knob_dt_disp_set(area, k,
                           t.PnlmainV_GetVolAsgn_PNU_X_keyer ? t.PnlmainV_GetVolAsgn_PNU_X_keyer(module, k) : nullptr,
                           module);
}

// The comparison copies are cleared too, so the next non-empty list counts as changed and is
// handed over.
void KeyerKnobTly_ResetForTest() {
  memset(keyerVolAsgn, 0, sizeof keyerVolAsgn);
  memset(last_keyerVolAsgn, 0, sizeof last_keyerVolAsgn);
  memset(last_effRegionCH, 0, sizeof last_effRegionCH);
}
