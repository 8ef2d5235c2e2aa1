// Clean-up of macro attachments on reassignment.
#include "macro/macro_clean.h"

#include <cstring>
#include <initializer_list>

#include "lgblock/lgblock.h"
#include "macro/macro_attach.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_match.h"
#include "macro/macro_record.h"
#include "macro_fmt/macro_cell.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_item_access.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "setup/setup_xptasgn.h"

namespace {
// Removes macro attachments from panel buttons when the setup gives those buttons another function
// or source. An entry point turns a table index, or a crosspoint position and source, into the
// block, button number and event data an attachment was stored under, then has the attachment
// store delete what matches. Utility, key bus and transition buttons build their data bytes here,
// while crosspoint buttons first pass through the setup tables to find which button shows a
// position. The setup code reaches these functions through hooks that must be installed first, and
// the top menu lookups come from the links held here, which start unset.
MacroCleanLinks g_links;

constexpr int kTopMenuBlock = 34;
constexpr int kUtilBlocks[2] = {122, 123};
constexpr int kTypeButton = 5, kTypeUtil = 6;
constexpr int kPreferences = 16, kUtilEntries = 96, kKeyBusEntries = 360, kUtil2Entries = 480;
constexpr int kKeyBusButtons = 36;
constexpr int kTopFuncBase = 0x80;
// Engineering setup: modes and 8-byte parameters of the assignment tables.
constexpr int kTopModes = 10600, kTopParams = 10616;
// The first utility table has 96 entries (4 banks of 24) and the second 480 (20 banks of 24). Each
// has its modes in one run of bytes and its 8-byte parameters in another.
constexpr int kUtilModes = 10744, kUtilParams = 10936;
// Unlike the other tables, a key bus entry is one 16-byte record, with the mode at byte 0 and the
// parameter at byte 8.
constexpr int kKeyBusRecords = 81304;
constexpr int kUtil2Modes = 66952, kUtil2Params = 67432;
constexpr int kRowTable = 9015;  // table of setup row r at + r
constexpr int kBusIds = 216;
constexpr int kRows = 4;
constexpr int kMacroMeBuses = 24;
constexpr int kAuxBuses[2] = {119, 120};

// Deletes every attachment of `block` matching (event, device, data);
// the store removes the first match per call, so repeat while one goes
// (bounded by the attachments there are).
int delete_all(int block, int id, int type, int number, const uint8_t* data) {
  int n = 0;
  // The limit is read before the loop because the count falls with each deletion.
  const int limit = MacroAttach_Count();
  while (n <= limit && macro_attach_delete_reg(block, id, type, number, data)) ++n;
  return n;
}

// The function number goes into the data from 1, high byte first: n = 300 gives 301, stored as 1
// and 45.
void util_button(int block, int type, int number, int kind, int n) {
  const uint8_t d[16] = {3, uint8_t(kind), uint8_t((n + 1) >> 8), uint8_t(n + 1)};
  delete_all(block, MCR_EV_UtilityButton, type, number, d);
  // These four events are matched with zero data, so n plays no part: they are removed from the
  // button whichever function it had.
  const uint8_t none[16] = {};
  for (int id : {MCR_EV_StartTc, MCR_EV_Play, MCR_EV_Cue, MCR_EV_Stop}) delete_all(block, id, type, number, none);
}

// Compares one mode byte and 8 parameter bytes without a bounds check. Both setup images must
// reach the end of the last key bus record, 81304 + 16 x 360 = 87064 bytes.
bool changed(const uint8_t* a, const uint8_t* b, int mode_at, int param_at) {
  return a[mode_at] != b[mode_at] || memcmp(a + param_at, b + param_at, 8) != 0;
}

// Button of a table position on rows with `s` source buttons: the
// position shifted down; -1 when it is beyond the shifted buttons.
int button_of(int position, int s, bool shift_mode) {
  // In shift mode the shifted positions start at s, otherwise at s + 1, because position s is then
  // a button of its own. With s = 24, position 30 is button 6 in shift mode and button 5 without
  // it; position 24 is button 0 in shift mode and stays 24 without it.
  int b = position;
  if (shift_mode) {
    if (b >= s) b -= s;
  } else if (b > s) {
    b -= s + 1;
  }
  return b > s ? -1 : b;
}

struct MeRow {
  int row, block, me, half;
};
// Both halves of an ME share one block, so rows 0 and 118 both lead to block 99 and differ only in
// the half.
constexpr MeRow kMeRows[] = {{0, 99, 0, 0},    {1, 102, 1, 0},   {2, 105, 2, 0},   {3, 108, 3, 0},
                             {122, 111, 4, 0}, {153, 114, 5, 0}, {118, 99, 0, 1},  {119, 102, 1, 1},
                             {120, 105, 2, 1}, {121, 108, 3, 1}, {123, 111, 4, 1}, {154, 114, 5, 1}};

// Gives -1 while no setup buffer exists, which callers take as "no table" and so delete nothing.
int eng(int at) { return SetupMasterEngBuf ? SetupMasterEngBuf[at] : -1; }

// The AUX attachments of a bus on a button (every row of the block).
void delete_aux(int block, int button, int bus_id, int source, int video_key) {
  uint8_t data[16] = {};
  int kind = 0;
  // The event kind and data bytes come from the same call, so a combination it refuses leaves
  // nothing to match and the store is not touched.
  if (!MacroEventDataAuxXptSet(bus_id, uint16_t(source), video_key, 0, data, &kind)) return;
  // The device number carries the row in its high byte: row 2, button 5 is 0x205.
  for (int r = 0; r < kRows; ++r) delete_all(block, kind, kTypeButton, (r << 8) | button, data);
}
}  // namespace

MacroCleanLinks& MacroClean_Links() { return g_links; }

// Kind 0 is a top menu preference and kind 1 a utility button; another kind does nothing. Kind 0
// also does nothing until both top menu links are set.
void utility_attch_del_cmd(int kind, int n) {
  if (kind == 0) {
    if (n < 0 || n >= kPreferences || !g_links.devAct_getTopMenuFuncToBtnId || !g_links.devAct_getTopMenuBtnTag) return;
    const int button = g_links.devAct_getTopMenuFuncToBtnId(kTopFuncBase + n);
    if (button < 0) return;
    const uint32_t tag = g_links.devAct_getTopMenuBtnTag(button);
    // Only the low 16 bits of the tag form the device number used for matching.
    util_button(kTopMenuBlock, kTypeButton, int(tag & 0xFFFF), 0, n);
  } else if (kind == 1) {
    // Buttons of both utility tables: bank x 24 + button, 0..479.
    if (n < 0 || n >= kUtil2Entries) return;
    // The bank is dropped from the device number but kept in the data, so other banks on the same
    // button keep their utility attachments. For n = 50 the number is 256 + 2 = 258 and the data
    // holds 51. Both blocks are cleaned, since either may carry the button.
    for (int block : kUtilBlocks) util_button(block, kTypeUtil, 256 + n % 24, 1, n);
  }
}

void utility_attch_del_cmd_KeyBusUtil_pnu_x(int n) {
  if (n < 0 || n >= kKeyBusEntries) return;
  for (int me = 0; me < 6; ++me) {
    const int block = Lgblock_ConvMeToLgBlockNum_Xpt_Mp2MainOnly(me);
    if (block < 0 || block >= kMacroAttachBlocks) continue;
    // An entry is 36 x page + button, and the button has two device numbers. For n = 100 (page 2,
    // button 28) they are 540 and 796, and the data holds page 2 and button 29, counted from 1.
    for (int number : {512 + n % kKeyBusButtons, 768 + n % kKeyBusButtons}) {
      // The event data names an effect code, so both effects of the ME, me and me + 6, are tried;
      // one without a code is skipped.
      for (int eff : {me, me + 6}) {
        uint8_t code = 0;
        if (!MP2Cvt_EfftoMacEff(eff, &code)) continue;
        const uint8_t d[16] = {4, code, uint8_t(n / kKeyBusButtons), uint8_t(n % kKeyBusButtons + 1)};
        delete_all(block, MCR_EV_KeyBusUtilityButton, kTypeButton, number, d);
      }
    }
  }
}

// Compares the two images entry by entry and cleans up only where the mode or parameter differs,
// so attachments on unchanged entries survive. Nothing happens if either image is null.
void utility_tbl_attch_del_cmd(const uint8_t* new_eng, const uint8_t* old_eng) {
  if (!new_eng || !old_eng) return;
  for (int i = 0; i < kPreferences; ++i)
    if (changed(new_eng, old_eng, kTopModes + i, kTopParams + 8 * i)) utility_attch_del_cmd(0, i);
  for (int i = 0; i < kUtilEntries; ++i)
    if (changed(new_eng, old_eng, kUtilModes + i, kUtilParams + 8 * i)) utility_attch_del_cmd(1, i);
  for (int i = 0; i < kKeyBusEntries; ++i) {
    const int at = kKeyBusRecords + 16 * i;
    if (changed(new_eng, old_eng, at, at + 8)) utility_attch_del_cmd_KeyBusUtil_pnu_x(i);
  }
  // Entry i here cleans the same button and data as entry i of the first utility table, so a
  // change in either table is enough to remove the attachment.
  for (int i = 0; i < kUtil2Entries; ++i)
    if (changed(new_eng, old_eng, kUtil2Modes + i, kUtil2Params + 8 * i)) utility_attch_del_cmd(1, i);
}

void pnu_x_macro_attach_trans_button_assign_dele(int me, int param, uint32_t tag, int event) {
  int code = 0, block = 0;
  if ((event != MCR_EV_KeyAutoTransition && event != MCR_EV_KeyCut) ||
      !get_macro_attach_event_trans_me_cmd(me, 0, 0, &code, &block))
    return;
  // The first data byte depends on the event, 3 for a key cut and 7 for a key auto transition, and
  // must agree with the event passed to the store. The third byte limits the match to one
  // parameter.
  uint8_t d[16] = {uint8_t(event == MCR_EV_KeyCut ? 3 : 7), uint8_t(code), uint8_t(param)};
  delete_all(block, event, kTypeButton, int(tag & 0xFFFF), d);
}

void pnu_x_MacroAttachTransButtonAssign3Dele(int me, int param, int button, int event) {
  // The tag is held in 64 bits so that a negative answer, meaning no such button, stays distinct
  // from any 32-bit tag.
  const int64_t tag = Get_pnu_x_StandardTransBtnTag3(button);
  if (tag >= 0) pnu_x_macro_attach_trans_button_assign_dele(me, param, uint32_t(tag), event);
}

void pnu_x_MacroAttachTransButtonAssign45Dele(int me, int param, int button, int event) {
  const int64_t tag = Get_pnu_x_StandardTransBtnTag45(button);
  if (tag >= 0) pnu_x_macro_attach_trans_button_assign_dele(me, param, uint32_t(tag), event);
}

void pnu_x_MacroAttachEventTransCommonDele(int me, int button, int event) {
  const int64_t tag = Get_pnu_x_StandardTransBtnTag2(button);
  if (tag < 0) return;
  // One button can hold attachments for three ME selections, each with its own code and possibly
  // its own block. The first selection that has no code ends the loop; deletions already made
  // stand.
  for (int half = 0; half < 3; ++half) {
    int code = 0, block = 0;
    if (!get_macro_attach_event_trans_me_cmd(me, 0, half, &code, &block)) return;
    const uint8_t d[16] = {2, uint8_t(code), 0};
    delete_all(block, event, kTypeButton, int(tag & 0xFFFF), d);
  }
}

void pnu_x_MacroAttachEventTransTypeDele(int me, int button) {
  pnu_x_MacroAttachEventTransCommonDele(me, button, MCR_EV_TransitionType);
}
void pnu_x_MacroAttachEventPtnLimitDele(int me, int button) {
  pnu_x_MacroAttachEventTransCommonDele(me, button, MCR_EV_PatternLimit);
}
void pnu_x_MacroAttachEventNextTransDele(int me, int button) {
  pnu_x_MacroAttachEventTransCommonDele(me, button, MCR_EV_NextTransition);
}
void pnu_x_MacroAttachEventAttrDele(int me, int button) {
  pnu_x_MacroAttachEventTransCommonDele(me, button, MCR_EV_MEAutoTransition);
}
void pnu_x_MacroAttachEventCUTDele(int me, int button) {
  pnu_x_MacroAttachEventTransCommonDele(me, button, MCR_EV_MECut);
}

void pnu_x_MacroAttachEventPlayDele(int me, int button, int event) {
  const int block = Lgblock_ConvMeToLgBlockNum_Trans_Mp2MainOnly(me);
  const int64_t tag = Get_pnu_x_StandardTransBtnTag2(button);
  if (block < 0 || block >= kMacroAttachBlocks || tag < 0) return;
  // The data holds no ME code, so here the ME is told apart by the block alone.
  const uint8_t d[16] = {1};
  delete_all(block, event, kTypeButton, int(tag & 0xFFFF), d);
}

// Cleans the buttons of one ME row that show `position`. A row missing from the ME table, a
// missing setup buffer or a position beyond the shifted buttons deletes nothing.
void MacroAttachRegSearchDelMe(int row, int position, int source, int video_key) {
  const MeRow* m = nullptr;
  for (const MeRow& r : kMeRows)
    if (r.row == row) m = &r;
  const int table = eng(kRowTable + row);
  if (!m || table < 0) return;
  // The half moves the ME number up by 6, so row 123 (ME 4, half 1) asks for the button count and
  // shift mode of 10.
  const int cme = m->me + 6 * m->half;
  const int button = button_of(position, Xpt_RowButtonCount(cme), SetupMasterEngBuf_GetXptShiftMode(table, cme) != 0);
  if (button < 0) return;
  for (int r = 0; r < kRows; ++r) {
    const LgDevEntry_t dev{uint8_t(m->block), kTypeButton, uint16_t((r << 8) | button)};
    for (int bus = 0; bus < kMacroMeBuses; ++bus) {
      // At most two attachments go per row and bus. Each search starts again from cursor -1, so it
      // does not depend on a cursor from before the deletion.
      for (int k = 0; k < 2; ++k) {
        // This leaves the whole function, skipping the AUX pass as well, which works on the same
        // block.
        if (MacroAttach_GetLgDevList(m->block) == 0xFFFF) return;
        int cursor = -1, reg = 0;
        if (MacroAttachMeXptButtonMacroModeGet_Cursor(source | kMacroXptMarker, 0xFFFF, &dev, m->me, m->half,
                                                      video_key, 1, bus, &reg, &cursor) < 0)
          break;
        MacroAttachRegDelete(cursor);
      }
    }
  }
  // The bus loop above covers ME buses only; AUX buses 119 and 120 use a different event and data,
  // so they are deleted separately.
  for (int bus : kAuxBuses) delete_aux(m->block, button, bus, source, video_key);
}

void MacroAttachRegSearchDelAuxBusId(int bus_id, int position, int source, int video_key) {
  const int row = pnu_x_xpt_BusId_to_BlockId(bus_id);
  // A negative row or 255 means the bus has no row; it must be caught before it is used as an
  // offset into the setup buffer.
  const int table = row >= 0 && row != 255 ? eng(kRowTable + row) : -1;
  if (table < 0) return;
  constexpr int kMeBlocks[6] = {99, 102, 105, 108, 111, 114};
  constexpr int kAuxBlocks[2] = {142, 143};
  constexpr int kAuxSet = 12;  // command ME of the AUX rows
  // The button is worked out anew for each ME, because button count and shift mode can differ and
  // put the same position on another button, or on none.
  for (int me = 0; me < 6; ++me) {
    const int b = button_of(position, Xpt_RowButtonCount(me), SetupMasterEngBuf_GetXptShiftMode(table, me) != 0);
    if (b >= 0) delete_aux(kMeBlocks[me], b, bus_id, source, video_key);
  }
  for (int i = 0; i < 2; ++i) {
    const int set = kAuxSet + i;
    const int b = button_of(position, Xpt_RowButtonCount(set), SetupMasterEngBuf_GetXptShiftMode(table, set) != 0);
    if (b >= 0) delete_aux(kAuxBlocks[i], b, bus_id, source, video_key);
  }
}

// Starts from a table rather than a row: several rows and buses may share the table, so each one
// now using it is cleaned. The setup buffer must still hold the row assignments to be searched
// when this is called.
void MacroAttachRegSearchDel(int table, int position, int source, int video_key) {
  constexpr int kOrder[] = {0, 1, 2, 3, 122, 153, 118, 119, 120, 121, 123, 154};
  for (int row : kOrder)
    if (eng(kRowTable + row) == table) MacroAttachRegSearchDelMe(row, position, source, video_key);
  for (int bus = 0; bus < kBusIds; ++bus) {
    const int row = pnu_x_xpt_BusId_to_BlockId(bus);
    if (row >= 0 && row != 255 && eng(kRowTable + row) == table)
      MacroAttachRegSearchDelAuxBusId(bus, position, source, video_key);
  }
}

// Fills only the clean-up entries of the setup links. The top menu lookups are set separately
// through MacroClean_Links.
void MacroClean_InstallHooks() {
  SetupLinks& s = SetupLinks_Get();
  s.utility_tbl_attch_del_cmd = utility_tbl_attch_del_cmd;
  s.utility_attch_del_cmd_KeyBusUtil_pnu_x = utility_attch_del_cmd_KeyBusUtil_pnu_x;
  s.utility_attch_del_cmd = utility_attch_del_cmd;
  s.pnu_x_MacroAttachEventTransTypeDele = pnu_x_MacroAttachEventTransTypeDele;
  s.pnu_x_MacroAttachEventNextTransDele = pnu_x_MacroAttachEventNextTransDele;
  s.pnu_x_MacroAttachEventPlayDele = pnu_x_MacroAttachEventPlayDele;
  s.pnu_x_MacroAttachEventPtnLimitDele = pnu_x_MacroAttachEventPtnLimitDele;
  s.pnu_x_MacroAttachEventAttrDele = pnu_x_MacroAttachEventAttrDele;
  s.pnu_x_MacroAttachEventCUTDele = pnu_x_MacroAttachEventCUTDele;
  s.pnu_x_MacroAttachTransButtonAssign3Dele = pnu_x_MacroAttachTransButtonAssign3Dele;
  s.pnu_x_MacroAttachTransButtonAssign45Dele = pnu_x_MacroAttachTransButtonAssign45Dele;
  s.MacroAttachRegSearchDel = MacroAttachRegSearchDel;
  s.MacroAttachRegSearchDelMe = MacroAttachRegSearchDelMe;
  s.MacroAttachRegSearchDelAuxBusId = MacroAttachRegSearchDelAuxBusId;
}

// Clears the top menu lookups only; hooks already installed in the setup links stay in place.
void MacroClean_ResetForTest() { g_links = MacroCleanLinks{}; }
