#include "pnu_x_xpt_tly/aux_row.h"

#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"

namespace {

constexpr int kNoButton = 255;
constexpr int kLedRecords = 4 + 4 * kAuxRowLeds;
// Pad record bytes of the AUX rows.
constexpr int kPadKeyModeA = 4, kPadKeyModeB = 5, kPadSecondDeleg = 6, kPadRouter = 23;
// The AUX crosspoint area: four bytes per AUX row, then four per router row.
constexpr int kSelAux = 0, kSelRouter = 8;

bool valid_row(int row) { return row == 0 || row == 1; }

}  // namespace

int auxRow_OfBlock(int block) {
  if (block == kAuxRowBlock0) return 0;
  if (block == kAuxRowBlock1) return 1;
  return -1;
}

LgDevLedStatus_t* auxRow_Led(uint8_t* status, int record) {
  if (!status || record < 0 || record >= kLedRecords) return nullptr;
  return reinterpret_cast<LgDevLedStatus_t*>(status + lgarea::XPT_SHIFT + static_cast<size_t>(record) * LG_REC_LED);
}

LgDevLedStatus_t* auxRow_Button(uint8_t* status, int row, int i) {
  if (row < 0 || row > 3 || i < 0 || i >= kAuxRowLeds) return nullptr;
  return auxRow_Led(status, 4 + kAuxRowLeds * row + i);
}

void auxRow_Lamp(LgDevLedStatus_t* led, int level, int colour) {
  if (led) lgDev_pnu_x_tra_led(led, level, colour);
}

void auxRow_Unlit(LgDevLedStatus_t* led) { auxRow_Lamp(led, tlyStup_GlowLevel(), PMP_COL_WHITE); }

AuxRowPad auxRow_Pad(int row) {
  AuxRowPad p{0, 0, false, false};
  if (!valid_row(row)) return p;
  const InitStsXpt_t* r = InitStatus_GetXptConst2(12 + row, "auxRow_Pad");
  if (!r) return p;
  p.key_mode_a = r->b[kPadKeyModeA];
  p.key_mode_b = r->b[kPadKeyModeB];
  p.second_deleg = r->b[kPadSecondDeleg] == 1;
  p.router = r->b[kPadRouter] == 1;
  return p;
}

AuxRowSel auxRow_Sel(int row, bool router) {
  AuxRowSel s{kNoButton, kNoButton, 0};
  const uint8_t* area = SetupInitStatus_GetAuxXpt();
  if (!area || !valid_row(row)) return s;
  const uint8_t* r = area + (router ? kSelRouter : kSelAux) + 4 * row;
  s.a = Setup_ByteLoad(r);
  s.b = Setup_ByteLoad(r + 1);
  if (router) s.level_bitmap = Setup_ByteLoad(r + 2) | (Setup_ByteLoad(r + 3) << 8);
  return s;
}

void auxRow_Counts(int row, bool router, int* count, int* deleg_count) {
  *count = 0xFF;
  *deleg_count = 0;
  if (!valid_row(row)) return;
  // The panel model writes both records from the row's modules.
  const PnlBufRow_t& rec = PnlBuf.row[(router ? PNLBUF_ROUTER_ROW0 : PNLBUF_AUX_ROW0) + row];
  *count = rec.lastPos;
  *deleg_count = rec.transFlag == 0xFF ? 0 : rec.transFlag;
  // A row never reaches past its 80 LED records (the side flag sits at count + 1).
  if (*count != 0xFF && (*count < 0 || *count > kAuxRowLeds - 2)) *count = 0xFF;
  if (*deleg_count < 0 || *deleg_count > kAuxRowLeds) *deleg_count = 0;
}
