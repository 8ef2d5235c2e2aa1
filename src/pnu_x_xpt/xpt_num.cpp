// Crosspoint number of a row button.
#include "pnu_x_xpt/xpt_num.h"

#include "lgblock/lgblock_slots.h"
#include "lgblock/pnlbuf.h"
#include "setup/setup_master.h"
#include "setup/setup_xptasgn.h"

namespace {
// Translates a row button into a crosspoint number and its source table. The table comes from the
// setup row of an ME, the button count from PnlBuf, and the shift mode from the setup image.
// DevNum_to_XptNum combines the three and writes its outputs only on success.
constexpr int kNoRow = 255;
constexpr int kShiftModeAt = 9000;  // shift mode byte of each table
constexpr int kMainRows[12] = {0, 1, 2, 3, 122, 153, 118, 119, 120, 121, 123, 154};
constexpr int kShiftButton = 119;
constexpr int kExtraFirst = 124, kExtraLast = 127;  // further source buttons
constexpr int kXptLimit = 300;                      // crosspoints 0..299
}  // namespace

int Pnlmain_ConvMeToBlockId(int me_id) {
  if (me_id < 0 || me_id > 117) return -1;
  if (me_id < 12) return kMainRows[me_id];
  // Ids 112 to 117 share the rows of MEs 0 to 5.
  if (me_id >= 112) return kMainRows[me_id - 112];
  return kNoRow;
}

int Xpt_RowButtonCount(int me) {
  if (me < 0 || me >= PNLBUF_ROWS) return 0;
  const int n = PnlBuf.row[me].lastPos;
  return n == 255 ? 0 : n;
}

int Xpt_MeRowButtonCount(int set) { return Xpt_RowButtonCount(set >= 6 && set <= 11 ? set - 6 : set); }

int DevNum_to_XptNum(int button, int me, int row, int shifted, int* crosspoint, int* table) {
  const int t = pnlStup_GetXptTableAssign(row);
  if (t < 0 || t >= kXptTables || !SetupMasterEngBuf) return 0;
  const int mode = SetupMasterEngBuf[kShiftModeAt + t];
  int n = Xpt_RowButtonCount(me);
  if (n == 0) {
    auto menu_pos = LgBlock_Neighbours().MacroMenuIf_GetMeXptShiftPos;
    n = menu_pos ? menu_pos() : 0;
  }
  // Without a count from the row or the macro menu, no shifted position can be computed.
  if (n <= 0) return 0;
  int x;
  // With n 24, button 119 gives 24, or 49 when shifted in mode 0. Button 3 shifted gives 28 in
  // mode 0 and 27 otherwise.
  if (button == kShiftButton)
    x = shifted && mode == 0 ? 2 * n + 1 : n;
  else if (button >= kExtraFirst && button <= kExtraLast)
    x = shifted ? button : button - 4;
  else
    x = shifted ? button + n + (mode == 0 ? 1 : 0) : button;
  // The tables hold crosspoints 0..299: a larger number is no crosspoint.
  if (button < 0 || x < 0 || x >= kXptLimit) return 0;
  *crosspoint = x;
  *table = t;
  return 1;
}
