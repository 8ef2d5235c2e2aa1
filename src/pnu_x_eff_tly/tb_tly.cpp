#include "pnu_x_eff_tly/tb_tly.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/tb_status.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "setup/setup_tenkey.h"
#include "slots/pnlmain_slots.h"

namespace {
constexpr uint8_t kResizerCommand = 0xE3, kRotationTable = 0x28, kRotationSelect = 0xFF;
constexpr int kGroupA = 22, kGroupB = 19, kLastA = 41, kLastB = 18, kRecB = 42, kRecDev = 61, kRecSpare = 80;
constexpr int kFidDme = 6, kFidMenu = 7, kFidRun = 8, kFidShift = 8, kFidFine = 12;
constexpr int kLedTenKeyType = 5, kTenKeyX = 270, kTenKeyEdge3 = 274;
constexpr int kLineWidth = 200;

PnlBufTb& T() { return PnlBuf_Tb(); }
PnlBufDev& D() { return PnlBuf_Dev(); }
TbTlyLinks& K() { return TbTly_Links(); }

int fid_a(int b) {
  const uint64_t f = pnlStup_getTbBtnAssignFuncId_A(b);
  return f > 255 ? 255 : int(f);
}
int fid_b(int b) {
  const uint64_t f = pnlStup_getTbBtnAssignFuncId_B(b);
  return f > 255 ? 255 : int(f);
}
bool has_b(int fid) {
  for (int b = 0; b < kGroupB; ++b)
    if (fid_b(b) == fid) return true;
  return false;
}

void show(LgDevLedStatus_t* r, int level, int colour) { lgDev_pnu_x_tb_led(r, level, colour); }
void dark(LgDevLedStatus_t* r) { show(r, effTly_OffLevel(), kTbWhite); }
void amber(LgDevLedStatus_t* r) { show(r, kTbOnHigh, kTbAmber); }
void green(LgDevLedStatus_t* r) { show(r, kTbOnHigh, kTbGreen); }
void lamp(LgDevLedStatus_t* r, int32_t level, int32_t colour) { show(r, level, colour); }
void flash(LgDevLedStatus_t* r) { show(r, PMP_LAMP_FLASH, kTbAmber); }
// The stored state set without sending (the next compare sends).
void mark(LgDevLedStatus_t* r, int level, int colour) {
  r->lamp = uint8_t(level);
  r->color = uint8_t(colour);
}
bool tb_block(NODE_BODY* node) { return node_getLgBlockNum(node) <= 172; }
bool glb_dark() { return T().glbCol == kTbWhite; }
void tenkey_dispbuf() {
  if (K().TenKeyInput_tb_js_DispBufSet) K().TenKeyInput_tb_js_DispBufSet();
}
bool linked(int block, int number) {
  const LgDevEntry_t dev{uint8_t(block), uint8_t(kLedTenKeyType), uint16_t(number)};
  return K().checkLinkTo10Key && K().checkLinkTo10Key(&dev);
}
void tenkey_link_refresh() {
  if (auto f = PnlMain_Links().TenKeyInput_Pnu_X_TB) f(0);
}

// ---- display lines ----------------------------------------------------------------------
struct Line {
  char text[kLineWidth + 1];
  int width;
  explicit Line(int w) : width(w) {
    memset(text, ' ', size_t(w));
    text[w] = 0;
  }
  // `s` from `pos` on, at most `max` characters and never past the line.
  void put(int pos, const char* s, int max = kLineWidth) {
    for (int i = 0; s[i] && i < max && pos + i < width; ++i) text[pos + i] = s[i];
  }
  // `s` right-aligned to end at `end`, cut to start no earlier than `from`.
  void right(int end, const char* s, int from) {
    int n = int(strlen(s));
    const int room = end - from + 1;
    if (n > room) n = room;
    for (int i = 0; i < n; ++i) text[end - n + 1 + i] = s[i];
  }
};

bool lineset(LgDevCharDispStatus_t* r, const char* text, int size) {
  if (!r) return false;
  _PHS_OLED_CHARDISP_PARAMETER img{};
  img.line_count = 1;
  img.mode = 0;
  img.value = 0;
  img.line[0].attr_a = uint8_t(size);
  img.line[0].flag1 = 0;
  img.line[0].flag2 = 1;
  img.line[0].attr_b = 1;
  snprintf(img.line[0].text, sizeof img.line[0].text, "%s", text);
  // Exact compare: a new text that only begins like the stored one (a
  // value shrinking from "100" to "10") is still shown.
  if (r->disp.line_count == 1 && r->disp.line[0].attr_a == img.line[0].attr_a &&
      strcmp(r->disp.line[0].text, img.line[0].text) == 0)
    return false;
  r->disp = img;
  pnlStatus_sendMess(r);
  return true;
}

// A legend of a fixed-size text field of the work buffer: leading blanks
// dropped, never past the field.
void field_text(const char* field, size_t size, char* out, size_t n) {
  size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  size_t k = 0;
  while (i < size && field[i] && k + 1 < n) out[k++] = field[i++];
  out[k] = 0;
}

// The three axis values of the DME mode: "-.--" without a DME.
void dme_values(char values[3][32]) {
  if (dmeConnectCheck()) {
    for (int a = 0; a < 3; ++a) {
      values[a][0] = 0;
      if (K().Dme_xyz_colinfo) K().Dme_xyz_colinfo(a);
      if (K().tb_value_text) K().tb_value_text(a, values[a], 26);
    }
    return;
  }
  if (K().UnLinkTo10Key_PNU_X_tb_js) K().UnLinkTo10Key_PNU_X_tb_js();
  for (int a = 0; a < 3; ++a) snprintf(values[a], 32, "-.--");
}
}  // namespace

// ---- records --------------------------------------------------------------------------------

LgDevLedStatus_t* TbTly_Led(uint8_t* area, int index) {
  if (!area || index < 0 || index >= lgarea::TB_LED_N) return nullptr;
  return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::TB_LED + size_t(index) * LG_REC_LED);
}
LgDevCharDispStatus_t* TbTly_Display(uint8_t* area) {
  return area ? reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::TB_CHR) : nullptr;
}
LgDevLedStatus_t* TbTly_JsLed(uint8_t* area) {
  return area ? reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::TB_LED200) : nullptr;
}

int effTly_ResizerRotSelect(int me, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return -1;
  const uint8_t path[2] = {kRotationTable, kRotationSelect};
  size_t size = 0;
  const uint8_t* e = effImg_MePath(1, me, kResizerCommand, path, 2, key, &size);
  if (!e || size == 0) return -1;
  const int v = e[size - 1];
  return v == 'A' || v == 'B' ? v : -1;
}

bool PNU_X_TB_disp_lineset(LgDevCharDispStatus_t* record, const char* text) { return lineset(record, text, 2); }
bool tb_disp_lineset_small(LgDevCharDispStatus_t* record, const char* text) { return lineset(record, text, 1); }

void set_tb_led_xyz(LgDevLedStatus_t* record, int block, int function) {
  const int a = function - 13;
  if (a < 0 || a > 2) return;
  PnlBufTb& t = T();
  if (t.xyzCol[a] == kTbGreen && !linked(block, kTenKeyX + a)) TbLamp_Set(t.xyz[a], t.xyzCol[a], TB_LAMP_AMBER);
  lamp(record, t.xyz[a], t.xyzCol[a]);
}

void init_tb_blockstatus_b(uint8_t* area) {
  for (int i = 0; i <= kLastB; ++i)
    if (LgDevLedStatus_t* r = TbTly_Led(area, kRecB + i)) mark(r, PMP_LAMP_FLASH, PMP_COL_OFF);
  T().initial_flag = 1;
}

// ---- root, DME, MENU, RUN ---------------------------------------------------------------------

void devTly_Pnu_X_Tb(uint8_t* area) {
  if (!area) return;
  LgDevLedStatus_t* js = TbTly_JsLed(area);
  if (T().Js_ShiftSw == 1)
    amber(js);
  else
    dark(js);
}

void devTly_Pnu_X_Tb_DME(NODE_BODY* node, uint8_t* area, int) {
  if (!tb_block(node) || !area) return;
  const int block = node_getLgBlockNum(node);
  PnlBufTb& t = T();
  PnlBufDev& d = D();
  char l1[16] = "DME ";
  for (int b = 0; b < kGroupA; ++b) {
    const int fid = fid_a(b);
    if (fid > kLastA) continue;
    LgDevLedStatus_t* r = TbTly_Led(area, fid);
    if (fid == kFidDme) {
      TbLamp_Set(t.dme, t.dmeCol, TB_LAMP_AMBER);
      amber(r);
    } else if (fid >= 10 && fid <= 17) {
      const int m = fid - 10;
      if (d.dmeRegion[m] == PMP_LAMP_OFF) TbLamp_Set(d.dmeRegion[m], d.dmeRegionCol[m], TB_LAMP_DARK);
      const int shown = t.Js_ShiftSw == 1 && m < 4 ? m + 4 : m;
      if (d.dmeRegion[shown] == PMP_LAMP_OFF) TbLamp_Set(d.dmeRegion[shown], d.dmeRegionCol[shown], TB_LAMP_DARK);
      lamp(r, d.dmeRegion[shown], d.dmeRegionCol[shown]);
      if (d.dmeRegionCol[m] == kTbGreen) snprintf(l1, sizeof l1, "DME%d", m + 1);
    } else {
      dark(r);
    }
  }
  if (t.initial_flag == 0) init_tb_blockstatus_b(area);
  const char* l3 = "";
  const int id = t.select_id;
  for (int b = 0; b < kGroupB; ++b) {
    const int fid = fid_b(b);
    if (fid > kLastB || fid == kFidShift) continue;
    LgDevLedStatus_t* r = TbTly_Led(area, kRecB + fid);
    switch (fid) {
      case 0: lamp(r, t.local, t.localCol); break;
      case 1: lamp(r, t.glb, t.glbCol); break;
      case 2: lamp(r, t.src, t.srcCol); break;
      case 3: lamp(r, t.trgt, t.trgtCol); break;
      case 4:
        if ((id == TB_ID_SRC_ASP && glb_dark()) || id == TB_ID_TGT_PERS) {
          amber(r), l3 = "ASP PERS";
        } else if (id == TB_ID_SRC_SKEW && glb_dark()) {
          green(r), l3 = "SKEW";
        } else {
          dark(r);
        }
        break;
      case 5:
        if (id == TB_ID_OFF || id == TB_ID_SRC_SIZE || id == TB_ID_TGT_SIZE) {
          if (id == TB_ID_OFF) t.select_id = TB_ID_SRC_SIZE;
          amber(r), l3 = "LOC SIZE";
        } else {
          dark(r);
        }
        break;
      case 6:
        if (id == TB_ID_SRC_LOC || id == TB_ID_TGT_LOC)
          amber(r), l3 = "LOC XYZ";
        else
          dark(r);
        break;
      case 7:
        if (id == TB_ID_SRC_ROT || id == TB_ID_TGT_ROT)
          amber(r), l3 = "ROT";
        else if (id == TB_ID_SRC_SPIN || id == TB_ID_TGT_SPIN)
          green(r), l3 = "SPIN";
        else
          dark(r);
        break;
      case 10:
        if (id == TB_ID_SRC_AXIS_LOC)
          amber(r), l3 = "AXIS LOC";
        else
          dark(r);
        break;
      case kFidFine:
        TbLamp_Set(t.fine, t.fineCol, t.FineSw == 1 ? TB_LAMP_AMBER : TB_LAMP_DARK);
        lamp(r, t.fine, t.fineCol);
        break;
      case 13: case 14: case 15:
        set_tb_led_xyz(r, block, fid);
        break;
      default:
        dark(r);
        break;
    }
  }
  qdecom_pnl_PNU_X_Tb_Read_send();
  tenkey_dispbuf();
  char values[3][32];
  dme_values(values);
  Line line(77);
  line.put(0, l1);
  if (values[0][0]) line.put(13, "X="), line.right(24, values[0], 15);
  line.put(25, "|");
  const char* space = t.localCol == kTbGreen ? "LOCAL" : t.glbCol == kTbGreen ? "GLB" : "";
  const char* side = TbLamp_IsLit(t.srcCol) ? "SRC" : TbLamp_IsLit(t.trgtCol) ? "TRGT" : "";
  char cell[32];
  snprintf(cell, sizeof cell, "%s %s", space, side);
  line.put(26, cell, 13);
  if (values[1][0]) line.put(39, "Y="), line.right(50, values[1], 41);
  line.put(51, "|");
  line.put(52, l3, 13);
  if (values[2][0]) line.put(65, "Z="), line.right(76, values[2], 67);
  PNU_X_TB_disp_lineset(TbTly_Display(area), line.text);
}

void devTly_Pnu_X_Tb_DME_Off(NODE_BODY*, uint8_t* area, int) {
  if (!area) return;
  if (has_b(kFidShift)) dark(TbTly_Led(area, kRecB + kFidShift));
}

void devTly_Pnu_X_Tb_DME_On(NODE_BODY*, uint8_t* area, int) {
  if (!area) return;
  const int id = T().select_id;
  if (has_b(kFidShift)) amber(TbTly_Led(area, kRecB + kFidShift));
  if (has_b(4)) {
    LgDevLedStatus_t* r = TbTly_Led(area, kRecB + 4);
    if (id == TB_ID_SRC_SKEW)
      green(r);
    else if (id == TB_ID_SRC_ASP)
      amber(r);
    else
      dark(r);
  }
  if (has_b(7)) {
    LgDevLedStatus_t* r = TbTly_Led(area, kRecB + 7);
    if (id == TB_ID_SRC_ROT || id == TB_ID_TGT_ROT)
      amber(r);
    else if (id == TB_ID_SRC_SPIN || id == TB_ID_TGT_SPIN)
      green(r);
    else
      dark(r);
  }
}

namespace {
// Group A of the MENU and RUN tallies: the mode's own key shows `lit`, the
// others dark.
void mode_group_a(uint8_t* area, int own, bool active, int32_t level, int32_t colour) {
  for (int b = 0; b < kGroupA; ++b) {
    const int fid = fid_a(b);
    if (fid > kLastA) continue;
    LgDevLedStatus_t* r = TbTly_Led(area, fid);
    if (fid == own && active)
      lamp(r, level, colour);
    else
      dark(r);
  }
}
}  // namespace

void devTly_Pnu_X_Tb_MENU(NODE_BODY* node, uint8_t* area, int) {
  if (!tb_block(node) || !area) return;
  const int block = node_getLgBlockNum(node);
  PnlBufTb& t = T();
  mode_group_a(area, kFidMenu, effTly_Selected(block, "@PNU_X_TB@MENU"), t.menu, t.menuCol);
  if (t.initial_flag == 0) init_tb_blockstatus_b(area);
  for (int b = 0; b < kGroupB; ++b) {
    const int fid = fid_b(b);
    if (fid > kLastB || fid == kFidShift) continue;
    LgDevLedStatus_t* r = TbTly_Led(area, kRecB + fid);
    if (fid == kFidFine) {
      TbLamp_Set(t.fine, t.fineCol, t.FineSw == 1 ? TB_LAMP_AMBER : TB_LAMP_DARK);
      lamp(r, t.fine, t.fineCol);
    } else if (fid >= 13 && fid <= 15) {
      set_tb_led_xyz(r, block, fid);
    } else {
      dark(r);
    }
  }
  PNU_X_TB_disp_lineset(TbTly_Display(area), "MENU||");
  tenkey_dispbuf();
}

void devTly_Pnu_X_Tb_MENU_SHIFTon(NODE_BODY*, uint8_t* area, int) {
  if (!area) return;
  if (has_b(kFidShift)) amber(TbTly_Led(area, kRecB + kFidShift));
}

void devTly_Pnu_X_Tb_MENU_SHIFToff(NODE_BODY*, uint8_t*, int) {}

void devTly_Pnu_X_Tb_RUN(NODE_BODY* node, uint8_t* area, int) {
  if (!tb_block(node) || !area) return;
  const int block = node_getLgBlockNum(node);
  PnlBufTb& t = T();
  mode_group_a(area, kFidRun, effTly_Selected(block, "@PNU_X_TB@RUN"), kTbOnHigh, kTbAmber);
  if (t.initial_flag == 0) init_tb_blockstatus_b(area);
  for (int b = 0; b < kGroupB; ++b) {
    const int fid = fid_b(b);
    if (fid > kLastB) continue;
    if (fid == kFidFine) TbLamp_Set(t.fine, t.fineCol, TB_LAMP_DARK);
    dark(TbTly_Led(area, kRecB + fid));
  }
  char region[16], no[16], name[16], dur[20], kf[16], now[16];
  field_text(t.RegionNM, sizeof t.RegionNM, region, sizeof region);
  field_text(t.RegNO, sizeof t.RegNO, no, sizeof no);
  field_text(t.RegNM, sizeof t.RegNM, name, sizeof name);
  field_text(t.DurNM, sizeof t.DurNM, dur, sizeof dur);
  field_text(t.CurKF, sizeof t.CurKF, kf, sizeof kf);
  field_text(t.CurTM, sizeof t.CurTM, now, sizeof now);
  Line line(76);
  line.put(0, region, 24);
  if (strlen(no) > 1) {
    char work[40];
    if (strlen(name) > 1)
      snprintf(work, sizeof work, "#%s(%s)", no, name);
    else
      snprintf(work, sizeof work, "#%s", no);
    for (char* p = work; *p; ++p) *p = char(toupper(static_cast<unsigned char>(*p)));
    line.right(24, work, 0);
  }
  line.put(25, "|");
  line.put(26, dur, 24);
  if (strlen(kf) > 1) line.put(50, "|"), line.put(51, kf, 12);
  if (now[0])
    line.right(75, now, 63);
  else
    line.put(65, "--:--:--:--");
  PNU_X_TB_disp_lineset(TbTly_Display(area), line.text);
}

// ---- Refresh ------------------------------------------------------------------------------------

namespace {
constexpr uint8_t kLedNumberA[kGroupA] = {1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 8, 9, 10, 11, 15, 16, 17, 18, 21, 22, 23, 24};
constexpr uint8_t kLedNumberB[kGroupB] = {26, 27, 28, 29, 31, 32, 33, 34, 36, 37, 38, 39, 19, 20, 25, 30, 35, 40, 41};

void dark_direct(const LgDevPhsAddr_t& tmpl, uint8_t number) {
  LgDevLedStatus_t r{};
  r.addr = tmpl;
  r.addr.number = number;
  r.status = 0;
  r.lamp = uint8_t(effTly_OffLevel());
  r.color = kTbWhite;
  pnlStatus_sendMess(&r);
}
}  // namespace

void devTly_pnu_x_tb_LgBlock_Status_Refresh() {
  const long off = lgarea_offset(kTbBlock);
  if (off < 0) return;
  uint8_t* area = LgBlockStatus + off;
  // Every LED of the block, the DEV fixed keys and the joystick SHIFT LED
  // among them, is sent again on the next pass: (Flash, Off) is a state
  // no tally draws.
  for (int i = 0; i < kRecSpare; ++i) mark(TbTly_Led(area, i), PMP_LAMP_FLASH, PMP_COL_OFF);
  mark(TbTly_JsLed(area), PMP_LAMP_FLASH, PMP_COL_OFF);
  dark(TbTly_Led(area, kRecSpare));
  LgDevCharDispStatus_t* disp = TbTly_Display(area);
  memset(&disp->disp, 0, sizeof disp->disp);
  disp->disp.line_count = 1;
  disp->disp.line[0].attr_a = 2;
  disp->disp.line[0].flag2 = 1;
  disp->disp.line[0].attr_b = 1;
  snprintf(disp->disp.line[0].text, sizeof disp->disp.line[0].text, " ");
  const LgDevPhsAddr_t* tmpl = nullptr;
  for (int i = 0; i <= kLastA && !tmpl; ++i)
    if (TbTly_Led(area, i)->addr.number != 0) tmpl = &TbTly_Led(area, i)->addr;
  if (!tmpl) return;
  for (int b = 0; b < kGroupA; ++b)
    if (fid_a(b) > 21) dark_direct(*tmpl, kLedNumberA[b]);
  for (int b = 0; b < kGroupB; ++b)
    if (fid_b(b) > kLastB) dark_direct(*tmpl, kLedNumberB[b]);
}

// ---- RESIZER ---------------------------------------------------------------------------------------

namespace {
int first_green(const int32_t* colours, int n) {
  for (int i = 0; i < n; ++i)
    if (colours[i] == kTbGreen) return i;
  return -1;
}
constexpr int kRszLoc = 0, kRszRot = 2, kRszBdr = 3, kRszCrop = 4;
}  // namespace

void set_led_tb_resizer_crop_xyz_ctr(int block, int me, int key, int function, LgDevLedStatus_t* record) {
  const int edge = function == 17 ? 3 : function - 13;
  if (edge < 0 || edge > 3) return;
  PnlBufTb& t = T();
  int colour = 0;
  const int level = Pnlstatus_GetStatus_RszrOnBtn(&colour);
  const bool on_high = level == kTbOnHigh;
  if (t.ResizerXYZCTRcol[edge] == kTbGreen && (!linked(block, edge == 3 ? kTenKeyEdge3 : kTenKeyX + edge) || !on_high)) {
    TbLamp_Set(t.ResizerXYZCTR[edge], t.ResizerXYZCTRcol[edge], TB_LAMP_AMBER);
    tenkey_link_refresh();
  }
  if (on_high)
    lamp(record, t.ResizerXYZCTR[edge], t.ResizerXYZCTRcol[edge]);
  else
    dark(record);
  v_main_pnl_Resizer_Read(me, key, PnlBuf_ResizerGetCmdID(t.ResizerLocAsp, edge));
}

void devTly_Pnu_X_Tb_Resizer(NODE_BODY* node, uint8_t* area, int) {
  if (!tb_block(node) || !area) return;
  const int block = node_getLgBlockNum(node);
  PnlBufTb& t = T();
  PnlBufDev& d = D();
  char l1[8] = "M/E", l2[8] = "KEY";
  const char* l3 = "";
  for (int b = 0; b < kGroupA; ++b) {
    const int fid = fid_a(b);
    if (fid > kLastA) continue;
    LgDevLedStatus_t* r = TbTly_Led(area, fid);
    if (fid <= 5) {
      const int me = fid == 5 ? 0 : fid + 1;
      lamp(r, d.ResizerME[me], d.rsz.ResizerMEcol[me]);
    } else if (fid >= 10 && fid <= 17) {
      const int k = fid - 10;
      const int shown = t.Js_ShiftSw == 1 && k < 4 ? k + 4 : k;
      lamp(r, t.ResizerKEY[shown], d.rsz.ResizerKEYcol[shown]);
    } else {
      dark(r);
    }
  }
  const int ref_me = first_green(d.rsz.ResizerMEcol, 6);
  const int ref_key = first_green(d.rsz.ResizerKEYcol, 8);
  if (ref_me == 0) snprintf(l1, sizeof l1, "P/P");
  if (ref_me > 0) snprintf(l1, sizeof l1, "M/E%d", ref_me % 10);
  if (ref_key >= 0) snprintf(l2, sizeof l2, "KEY%d", (ref_key + 1) % 10);
  if (t.initial_flag == 0) init_tb_blockstatus_b(area);
  int on_colour = 0;
  const int on_level = Pnlstatus_GetStatus_RszrOnBtn(&on_colour);
  const bool on_high = on_level == kTbOnHigh;
  const int param = t.ResizerLocAsp;
  for (int b = 0; b < kGroupB; ++b) {
    const int fid = fid_b(b);
    if (fid > kLastB || fid == kFidShift) continue;
    LgDevLedStatus_t* r = TbTly_Led(area, kRecB + fid);
    if (ref_me < 0 || ref_key < 0) {
      if (fid != kFidFine) {
        dark(r);
        continue;
      }
    }
    switch (fid) {
      case 4: case 5: case 7: case 18: {
        struct Row {
          int fid;
          const char* legend;
          bool green;
        };
        static constexpr Row kByParam[5] = {
            {5, "LOC SIZE", false}, {4, "ASP ", false}, {7, "ROT PERS", false}, {18, "BDR ", false}, {18, "CROP ", true}};
        if (!on_high || param < kRszLoc || param > kRszCrop) {
          dark(r);
          break;
        }
        const Row& row = kByParam[param];
        if (row.fid != fid) {
          dark(r);
          break;
        }
        if (row.green)
          green(r);
        else
          amber(r);
        l3 = row.legend;
        break;
      }
      case 11:
        show(r, on_level, on_colour);
        break;
      case kFidFine:
        TbLamp_Set(t.fine, t.fineCol, t.FineSw == 1 ? TB_LAMP_AMBER : TB_LAMP_DARK);
        lamp(r, t.fine, t.fineCol);
        break;
      case 13: case 14: case 15: {
        if (param == kRszCrop) {
          set_led_tb_resizer_crop_xyz_ctr(block, ref_me, ref_key, fid, r);
          break;
        }
        const int a = fid - 13;
        int32_t& level = param == kRszRot ? d.rsz.ResizerRotXYZ[a] : t.ResizerXYZ[a];
        int32_t& colour = param == kRszRot ? d.rsz.ResizerRotXYZcol[a] : t.ResizerXYZcol[a];
        if (colour == kTbGreen && (!linked(block, kTenKeyX + a) || !on_high)) {
          TbLamp_Set(level, colour, TB_LAMP_AMBER);
          tenkey_link_refresh();
        }
        if (on_high)
          lamp(r, level, colour);
        else
          dark(r);
        v_main_pnl_Resizer_Read(ref_me, ref_key, PnlBuf_ResizerGetCmdID(param, a));
        break;
      }
      case 17:
        if (param == kRszCrop)
          set_led_tb_resizer_crop_xyz_ctr(block, ref_me, ref_key, fid, r);
        else
          dark(r);
        break;
      default:
        dark(r);
        break;
    }
  }
  const bool on_green = on_colour == kTbGreen;
  char v[4][32] = {};
  if (param == kRszCrop) {
    for (int a = 0; a < 4; ++a) {
      if (K().Dme_xyz_colinfo) K().Dme_xyz_colinfo(a);
      if (K().tbrw_value_text) K().tbrw_value_text(a, false, v[a], 26);
    }
    Line line(103);
    line.put(0, l1, 8);
    if (on_green && v[0][0]) line.put(13, "T="), line.right(24, v[0], 15);
    line.put(25, "|");
    char cell[20];
    snprintf(cell, sizeof cell, "%.8s RSZR", l2);
    line.put(26, cell, 13);
    if (on_green && v[1][0]) line.put(39, "L="), line.right(50, v[1], 41);
    line.put(51, "|");
    if (l3[0]) {
      if (on_green) {
        line.put(52, l3, 8);
        if (v[2][0]) line.put(65, "R="), line.right(76, v[2], 67);
        line.put(77, "|");
        if (v[3][0]) line.put(91, "B="), line.right(102, v[3], 93);
      } else {
        line.put(77, "|");
      }
    }
    tb_disp_lineset_small(TbTly_Display(area), line.text);
  } else if (param >= kRszLoc && param <= kRszBdr) {
    for (int a = 0; a < 3; ++a) {
      if (K().Dme_xyz_colinfo) K().Dme_xyz_colinfo(a);
      if (K().tbrw_value_text) K().tbrw_value_text(a, param != kRszBdr, v[a], 26);
    }
    Line line(77);
    line.put(0, l1, 8);
    if (on_green && v[0][0]) line.put(13, "X="), line.right(24, v[0], 15);
    line.put(25, "|");
    char cell[20];
    snprintf(cell, sizeof cell, "%.8s RSZR", l2);
    line.put(26, cell, 13);
    if (on_green && v[1][0]) line.put(39, "Y="), line.right(50, v[1], 41);
    line.put(51, "|");
    if (on_green && l3[0]) {
      line.put(52, l3, 8);
      if (v[2][0]) line.put(65, "Z="), line.right(76, v[2], 67);
    }
    PNU_X_TB_disp_lineset(TbTly_Display(area), line.text);
  }
  tenkey_dispbuf();
}

void devTly_Pnu_X_Tb_Resizer_SHIFTOff(NODE_BODY*, uint8_t* area, int) {
  if (!area) return;
  if (has_b(kFidShift)) dark(TbTly_Led(area, kRecB + kFidShift));
}
void devTly_Pnu_X_Tb_Resizer_SHIFTOn(NODE_BODY*, uint8_t* area, int) {
  if (!area) return;
  if (has_b(kFidShift)) amber(TbTly_Led(area, kRecB + kFidShift));
}

// ---- DEV ----------------------------------------------------------------------------------------------

namespace {
// Fixed DEV records in order (61 + index).
enum : int {
  R_LOOP, R_RECUE, R_FMLOOP, R_REC, R_STARTTC, R_STOPTC, R_STBOFF, R_STOP, R_SHIFT, R_CUE, R_REW, R_PLAY, R_60,
  R_FINE, R_VAR, R_JOG, R_SHTL, R_FF, R_ALLSTOP, R_COUNT
};
// The work buffer's lamp of each fixed record (-1 none).
constexpr int kDevLampOf[R_COUNT] = {TB_DEV_LOOP, TB_DEV_RECUE, TB_DEV_FMLOOP, TB_DEV_REC, TB_DEV_STARTTC,
                                     TB_DEV_STOPTC, TB_DEV_STBOFF, TB_DEV_STOP, -1, TB_DEV_CUE, TB_DEV_REW,
                                     TB_DEV_PLAY, -1, -1, TB_DEV_VAR, TB_DEV_JOG, TB_DEV_SHTL, TB_DEV_FF,
                                     TB_DEV_ALLSTOP};

// The record's state after a transport code by a table of (code, state).
enum Drawn : int { DR_DARK, DR_AMBER, DR_GREEN, DR_RED, DR_BLINK_GREEN, DR_BLINK_AMBER, DR_FLASH_AGAIN };
void draw(LgDevLedStatus_t* r, int rec, Drawn s) {
  int32_t level = effTly_OffLevel(), colour = kTbWhite;
  switch (s) {
    case DR_DARK: break;
    case DR_AMBER: level = kTbOnHigh, colour = kTbAmber; break;
    case DR_GREEN: level = kTbOnHigh, colour = kTbGreen; break;
    case DR_RED: level = kTbOnHigh, colour = PMP_COL_RED; break;
    case DR_BLINK_GREEN: level = PMP_LAMP_BLINK, colour = kTbGreen; break;
    case DR_BLINK_AMBER: level = PMP_LAMP_BLINK, colour = kTbAmber; break;
    case DR_FLASH_AGAIN:
      level = PMP_LAMP_FLASH, colour = kTbAmber;
      if (r) dark(r);
      break;
  }
  if (r) show(r, level, colour);
  if (kDevLampOf[rec] >= 0) T().devKey[kDevLampOf[rec]] = level, T().devKeyCol[kDevLampOf[rec]] = colour;
}
struct CodeMap {
  int code;
  Drawn drawn;
};
Drawn by_code(int code, std::initializer_list<CodeMap> table) {
  for (const CodeMap& c : table)
    if (c.code == code) return c.drawn;
  return DR_DARK;
}
int highest_bit(uint64_t m) {
  for (int b = 31; b >= 0; --b)
    if ((m >> b) & 1u) return b;
  return -1;
}
}  // namespace

void devTly_Pnu_X_Tb_DEV(NODE_BODY* node, uint8_t* area, int) {
  if (!tb_block(node) || !area) return;
  const int block = node_getLgBlockNum(node);
  PnlBufTb& t = T();
  uint64_t select, ref, fm;
  devSelect_Words(&select, &ref, &fm);
  for (int b = 0; b < kGroupA; ++b) {
    const int fid = fid_a(b);
    if (fid > kLastA) continue;
    LgDevLedStatus_t* r = TbTly_Led(area, fid);
    if (fid <= 8) {
      dark(r);
    } else if (fid == 9) {
      amber(r);
    } else {
      int k = fid - 10;
      if (t.Js_ShiftSw == 1 && k < 4) k += 4;
      if ((ref >> k) & 1u)
        green(r);
      else if (((select | fm) >> k) & 1u)
        amber(r);
      else
        dark(r);
    }
  }
  if (t.Dev_in == 0) {
    for (int i = 0; i < R_COUNT; ++i) mark(TbTly_Led(area, kRecDev + i), PMP_LAMP_FLASH, PMP_COL_OFF);
    t.Dev_in = 1;
  }
  const uint16_t list = effTly_AttachList(block);
  auto rec = [&](int i) { return TbTly_Led(area, kRecDev + i); };
  auto dev_of = [&](int i) { return devTly_LgDevOf(&rec(i)->addr); };
  const uint32_t m = uint32_t(ref);
  const int top = highest_bit(m);
  const int play_mode = top >= 0 ? Pnlmain_GetPlay_mode(top) : -1;
  draw(rec(R_LOOP), R_LOOP, play_mode == 2 ? DR_AMBER : DR_DARK);
  draw(rec(R_RECUE), R_RECUE, play_mode == 1 ? DR_AMBER : DR_DARK);
  const uint32_t clips = m >> 12;
  draw(rec(R_FMLOOP), R_FMLOOP, clips && ZvkGetFMClipLoopStatus(clips) ? DR_AMBER : DR_DARK);
  draw(rec(R_REC), R_REC, tra_dsp_free_spot_rec(dev_of(R_REC), m) == 1 ? DR_RED : DR_DARK);
  draw(rec(R_STARTTC), R_STARTTC,
       by_code(tra_dsp_free_spot_start_tc(dev_of(R_STARTTC), list),
               {{9, DR_FLASH_AGAIN}, {5, DR_BLINK_GREEN}, {6, DR_BLINK_AMBER}}));
  // STOP TC and STBY OFF flash once for the mark the keys left; the mark
  // is cleared only while it still holds (a key stored in between stays).
  const uint64_t status = devStatus_Load();
  if (((status >> 8) & 0xFF) == 2 && devStatus_Replace(status, status & ~uint64_t(0xFF00))) {
    LgDevLedStatus_t* r = rec(R_STOPTC);
    const bool was_dark = r && r->lamp == uint8_t(effTly_OffLevel()) && r->color == kTbWhite;
    draw(r, R_STOPTC, was_dark ? DR_DARK : DR_FLASH_AGAIN);
    if (was_dark) flash(r), t.devKey[TB_DEV_STOPTC] = PMP_LAMP_FLASH, t.devKeyCol[TB_DEV_STOPTC] = kTbAmber;
  } else {
    draw(rec(R_STOPTC), R_STOPTC, DR_DARK);
  }
  const uint64_t status2 = devStatus_Load();
  if ((status2 & 0xFF) == uint64_t(DEV_ST_STB_OFF) && devStatus_Replace(status2, status2 & ~uint64_t(0xFF)))
    draw(rec(R_STBOFF), R_STBOFF, DR_FLASH_AGAIN);
  else
    draw(rec(R_STBOFF), R_STBOFF, DR_DARK);
  draw(rec(R_STOP), R_STOP,
       by_code(tra_dsp_free_spot_stop(dev_of(R_STOP), m, list), {{3, DR_AMBER}, {5, DR_BLINK_GREEN}, {6, DR_BLINK_AMBER}}));
  draw(rec(R_SHIFT), R_SHIFT, DR_DARK);
  draw(rec(R_CUE), R_CUE,
       by_code(tra_dsp_free_spot_cue(dev_of(R_CUE), m, list), {{6, DR_BLINK_AMBER}, {2, DR_GREEN}, {5, DR_BLINK_GREEN}}));
  draw(rec(R_REW), R_REW, by_code(tra_dsp_free_spot_rew(dev_of(R_REW), m), {{3, DR_AMBER}, {9, DR_FLASH_AGAIN}}));
  draw(rec(R_PLAY), R_PLAY,
       by_code(tra_dsp_free_spot_play(dev_of(R_PLAY), m, list), {{3, DR_AMBER}, {5, DR_BLINK_GREEN}, {6, DR_BLINK_AMBER}}));
  draw(rec(R_60), R_60, DR_DARK);
  draw(rec(R_FINE), R_FINE, t.FineSw == 1 ? DR_AMBER : DR_DARK);
  const uint64_t code = devStatus_Load() & 0xFF;
  draw(rec(R_VAR), R_VAR, code == uint64_t(DEV_ST_VAR) ? DR_AMBER : DR_DARK);
  draw(rec(R_JOG), R_JOG, code == uint64_t(DEV_ST_JOG) ? DR_AMBER : DR_DARK);
  draw(rec(R_SHTL), R_SHTL, code == uint64_t(DEV_ST_SHTL) ? DR_AMBER : DR_DARK);
  draw(rec(R_FF), R_FF, by_code(tra_dsp_free_spot_ff(dev_of(R_FF), m), {{3, DR_AMBER}, {9, DR_FLASH_AGAIN}}));
  if (code == uint64_t(DEV_ST_ALL_STOP)) {
    devAct_Tb_DevStatusChange(0);
    draw(rec(R_ALLSTOP), R_ALLSTOP, DR_DARK);
  } else {
    draw(rec(R_ALLSTOP), R_ALLSTOP,
         by_code(tra_dsp_free_spot_all_stop(dev_of(R_ALLSTOP), m, uint32_t(fm | select)),
                 {{6, DR_BLINK_AMBER}, {2, DR_GREEN}}));
  }
  devTly_Pnu_X_tb_DEV_List(area);
}

namespace {
// "HH:MM:SS:FF" digits of a time at `pos` of the line (the colons stay).
void put_time(Line& line, int pos, const TcPos_t& time) {
  uint32_t hmsf = 0;
  if (TcCnvPosHMSF(&hmsf, &time) != 0) return;
  uint8_t bcd[4];
  memcpy(bcd, &hmsf, 4);
  convertEndianBCD(bcd);
  char d[8];
  convert_hmsf_to_ascii(d, bcd);
  for (int i = 0; i < 4; ++i) line.text[pos + 3 * i] = d[2 * i], line.text[pos + 3 * i + 1] = d[2 * i + 1];
}
// The clip name of a path: after its last '/', up to the first '.'.
void clip_name(const char* path, size_t n, char* out, size_t out_n) {
  size_t len = strnlen(path, n);
  size_t from = 0;
  for (size_t i = 0; i < len; ++i)
    if (path[i] == '/') from = i + 1;
  size_t k = 0;
  for (size_t i = from; i < len && path[i] != '.' && k + 1 < out_n; ++i) out[k++] = path[i];
  out[k] = 0;
}
constexpr size_t kClipPathAt = 7, kClipPathMax = 128;
}  // namespace

uint8_t* TbTly_ClipPathRecord(int channel, size_t* size) {
  const ZVK_CMD_TBL* node = &ZvkXcTbl[0];
  uint64_t offset = node->image_offset;
  for (uint8_t code : {uint8_t(0x40), uint8_t(0x81), uint8_t(0x02)}) {
    const ZVK_CMD_TBL* next = nullptr;
    for (uint64_t i = 0; node->sub && i < node->children && !next; ++i)
      if (node->sub[i].code == code) next = &node->sub[i];
    if (!next) return nullptr;
    node = next;
    offset += node->image_offset;
  }
  if (node->count == 0 || channel < 0 || uint64_t(channel) >= node->count) return nullptr;
  const uint64_t each = node->size / node->count;
  *size = size_t(each);
  return ZvkXBuf_TallyUnit(1) + offset + uint64_t(channel) * each;
}

void devTly_Pnu_X_tb_DEV_List(uint8_t* area) {
  if (!area) return;
  Line line(100);
  line.put(0, "FILE");
  line.put(25, "CRNT");
  line.put(39, "--:--:--:--");
  line.put(50, "START");
  line.put(64, "--:--:--:--");
  line.put(75, "STOP");
  line.put(89, "--:--:--:--");
  uint64_t select, ref, fm;
  devSelect_Words(&select, &ref, &fm);
  int k = -1;
  for (int b = 0; b < 32 && k < 0; ++b)
    if ((ref >> b) & 1u) k = b;
  char name[24] = "";
  if (k >= 0 && k < 12) {
    if (K().TLMC_GetCurrentFilename && K().TLMC_GetCurrentFilename(k, name, 21)) name[20] = 0;
    TcPos_t tc{};
    if (K().TLMC_GetCurTime && K().TLMC_GetCurTime(k, &tc)) put_time(line, 39, tc);
    if (K().TLKF_DevGetCurRewIn && K().TLKF_DevGetCurRewIn(k, &tc)) put_time(line, 64, tc);
    if (K().TLKF_DevGetCurRewOut && K().TLKF_DevGetCurRewOut(k, &tc)) put_time(line, 89, tc);
  } else if (k >= 12) {
    const int c = k - 12;
    size_t size = 0;
    const uint8_t* rec = TbTly_ClipPathRecord(c, &size);
    if (rec && size >= kClipPathAt + 1)
      clip_name(reinterpret_cast<const char*>(rec + kClipPathAt), std::min(kClipPathMax, size - kClipPathAt), name, 21);
    const int32_t hour = TcGetInfField(2, sysGetSystemTCRef()) / 10;
    struct Getter {
      int (*get)(int, ZvkFmClipTime*);
      int pos;
    };
    for (const Getter& g : {Getter{ZvkGetFMClipCurTime, 39}, Getter{ZvkGetFMClipStartTc, 64}, Getter{ZvkGetFMClipStopTc, 89}}) {
      ZvkFmClipTime t{};
      if (!g.get(c, &t)) continue;
      TcPos_t pos{};
      if (TcSetPosData(&pos, t.fields + hour, uint8_t(t.tcRef)) != 0) continue;
      TcSetPosNorm(&pos);
      put_time(line, g.pos, pos);
    }
  }
  for (char* p = name; *p; ++p) *p = char(toupper(static_cast<unsigned char>(*p)));
  line.right(24, name, 4);
  tb_disp_lineset_small(TbTly_Display(area), line.text);
}

TbTlyLinks& TbTly_Links() {
  static TbTlyLinks links;
  return links;
}
void TbTly_LinksResetForTest() { TbTly_Links() = TbTlyLinks{}; }
