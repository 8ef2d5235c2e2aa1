/*
 * Answers what a pad button tally asks before it draws: which tally belongs to a function code,
 * which block and setup ME the pad stands for, what its labels say and whether a crosspoint is
 * held. padTly_Ctx turns a node into a PadCtx, whose ea then picks the key-row mode and the setup
 * labels. Nothing is kept between calls; values are read anew from the setup data, the status
 * image and the function tables.
 */
#include "pnu_x_xpt_tly/tly_pad.h"

#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_me.h"
#include "setup/setup_paddisp.h"

namespace {

constexpr int kPadSetCount = 14;
constexpr int kLabelBytes = 13;
constexpr int kDisplayLabels = 6, kPageLabels = 15;

// Label `index` of an item holding `per_set` labels of 13 bytes per set.
void label(uint16_t item, int per_set, int ea, int index, char out[kPadLabelSize]) {
  // The text is emptied first, so each early return below leaves a valid empty string.
  out[0] = '\0';
  if (ea < 0 || ea >= kPadSetCount || index < 0 || index >= per_set) return;
  size_t size = 0;
  const uint8_t* p = tlyStup_Item(item, &size);
  // Labels lie set after set: with 15 labels per set, label 3 of set 2 is entry 33 and starts at
  // byte 429.
  const size_t at = static_cast<size_t>(ea * per_set + index) * kLabelBytes;
  if (!p || at + kLabelBytes > size) return;
  // One zeroed byte beyond the label terminates a text that fills all 13 bytes.
  char raw[kPadLabelSize] = {};
  memcpy(raw, p + at, kLabelBytes);
  StrToUpper(raw, out, kPadLabelSize);
}

}  // namespace

int padTly_NodeKeyRowMode(const NODE_BODY* node) {
  PadCtx c;
  // padTly_Ctx also succeeds on blocks 142 and 143, where conv is null and ea is a pad setup
  // number, not a setup ME; the conv test gives those mode 0.
  return padTly_Ctx(node, nullptr, &c) && c.conv ? padTly_KeyRowMode(c.ea) : 0;
}

XptFlxPadTly_t padTly_TableTally(bool aux, int code) {
  const int rows = aux ? kXptAuxFuncRows : kXptMeFuncRows;
  for (int i = 0; i < rows; ++i) {
    const XptFlxPadFunc_t* r = aux ? Pnlmain_GetXpt_FlxPad_AuxFuncTbl(i) : Pnlmain_GetXpt_FlxPad_MeFuncTbl(i);
    // The row count is only an upper bound; a kPadEnd code ends the search earlier.
    if (!r || r->code == kPadEnd) break;
    if (r->code == code) return r->tally;
  }
  return nullptr;
}

const XptFlxPadFreeFunc_t* padTly_FreeRow(int code) {
  for (int i = 0; i < kXptFreeFuncRows; ++i) {
    const XptFlxPadFreeFunc_t* r = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(i);
    if (!r || r->code == kPadEnd) break;
    if (r->code == code) return r;
  }
  return nullptr;
}

void padTly_MeTableTally(NODE_BODY* node, uint8_t* area, InitStsXpt_t* pad, int lcd, int code, int set) {
  if (XptFlxPadTly_t t = padTly_TableTally(false, code)) t(node, area, pad, lcd, code, set);
}

// ---- the pad's block ----------------------------------------------------------------------------
bool padTly_Ctx(const NODE_BODY* node, const InitStsXpt_t* pad, PadCtx* out) {
  if (!node || node->block < 0 || node->block >= kPadNoBlock || node->block >= LG_BLOCK_MAX) return false;
  const int block = node->block;
  // These two blocks are handled before the conversion table is read, because they have no ME.
  // Without a pad state their setup number is 255.
  if (block == kPadAuxBlock0 || block == kPadAuxBlock1) {
    *out = {block, nullptr, 255, 255, 0, pad ? pad->b[12] : 255};
    return true;
  }
  const LgBlockConvData* c = &LgBlockConvDataTbl[block];
  // A block without an ME shows nothing.
  if (c->me > 5) return false;
  *out = {block, c, c->me, c->effMe, c->mainSub, pnlStup_GetMp2Assign(c) ? c->effMe : c->me};
  return true;
}

int padTly_KeyRowMode(int ea) { return pnlStup_KeyRowMode_GetStatus(ea); }

bool padTly_DualBus(int block) {
  const auto f = XptTly_Links().IsDualBus;
  return f && f(block);
}

bool padTly_Prg2(int me) {
  const auto f = LgBlock_Neighbours().prg2modeCheck;
  return me >= 0 && me <= 5 && f && f(me) == 1;
}

// 255 lies outside the 15 page labels, so padTly_PageLabel turns it into an empty text.
int padTly_Page(const InitStsXpt_t* pad) { return pad && pad->b[0] < kPageLabels ? pad->b[0] : 255; }

// ---- setup labels -------------------------------------------------------------------------------
void padTly_DisplayLabel(int ea, int mode, char out[kPadLabelSize]) { label(0x9093, kDisplayLabels, ea, mode, out); }
void padTly_PageLabel(int ea, int page, char out[kPadLabelSize]) { label(0x9091, kPageLabels, ea, page, out); }

// ---- LCD drawing forms --------------------------------------------------------------------------
void padLcd_Draw(LgDevLcdStatus_t* lcd, const char* text, int colour_a, int colour_b) {
  LCD_DISP(lcd, text, colour_a, colour_b, PMP_LAMP_ON_HIGH, 0, 2);
}

// ---- crosspoint hold ----------------------------------------------------------------------------
bool padTly_HoldOn(int index) {
  // The hold table holds banks 0..163 only: a monitor bus (bank 164) or
  // any index beyond reads as not held rather than past the table.
  if (index < 0 || index >= kHoldEntries) return false;
  size_t size = 0;
  // Byte 6 of the element is the hold flag, and a missing or shorter element reads as not held.
  const uint8_t* e = tlyImg_SysElement(0xB7, index, &size);
  return e && size >= 7 && e[6] == 1;
}

bool padTly_DmeHoldOn(int channel) {
  // Channels 4 to 7 are a gap between the two hosts. Channel 9 passes and reads slot 4, channel 1.
  if (channel < 0 || channel > 11 || (channel & 7) > 3) return false;
  return tlyImg_QdeXptHold(3 + channel / 8, channel % 8) == 1;
}
