// Key delegation items: key delegation AUX buttons (36 per ME half),
// the second key delegation AUX table (35 per ME), the two key
// delegation button rows and the key row mode; the conversions from an
// assigned function to the switcher bus id.
#include "common/flog.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_keydeleg.h"

using namespace pnlstup_util;

namespace {

// Byte offsets into the buffer returned by eng(). The row modes take 12 bytes from 23003 and end
// directly before the second AUX table at 23016, so a row index must stay below kRows.
constexpr size_t kDelegAux = 55712, kBtnAssign = 22989, kAuxAssign = 23016, kRowMode = 23003;
constexpr int kRows = 12, kAuxButtons = 36;        // KeyDelegAUX
// Flag words, stored entries and the getters count buttons from 0, while the messages of this
// table count both rows and buttons from 1.
constexpr int kAssignRows = 11, kAssignButtons = 35;  // KeyDeleg_AUX_Assign (entry = button - 1)
constexpr int kAssignStride = 2 * kAssignButtons;
constexpr int kKeyDelegBoard = 45;
constexpr int kNoBus = 255;

const SetupLinks& L() { return SetupLinks_Get(); }

// Row of an ME code (0..5 main, 64..69 second program), -1 for others.
int row_of(int code) {
  // Codes 64 to 69 become the rows 6 to 11, so both programs lie in one table without a gap.
  if (code >= 0 && code <= 5) return code;
  if (code >= 64 && code <= 69) return code - 58;
  return -1;
}
// Reverse of row_of for the rows 0 to 11; row 7 becomes code 65.
uint8_t code_of(int row) { return static_cast<uint8_t>(row < 6 ? row : row + 58); }

// Effect ME ids: 0..5 main, 6..11 second program, 112..117 both.
int both_to_main(int eff) { return eff >= 112 && eff <= 117 ? eff - 112 : eff; }
// Folds the three id ranges onto the ME numbers 0 to 5: 8 and 114 both become 2. Ids outside the
// ranges come back unchanged, so callers have to check the result.
int std_me(int eff) {
  if (eff >= 6 && eff <= 11) return eff - 6;
  return both_to_main(eff);
}

// Key source bus ids by function 0..10 and standard ME 0..5; the fill
// of functions 0..7 is one below the source, 8..10 the same bus.
constexpr uint8_t kKeySrc[11][6] = {
    {100, 129, 137, 108, 177, 198}, {102, 131, 139, 110, 179, 200}, {104, 133, 141, 112, 181, 202},
    {106, 135, 143, 114, 183, 204}, {145, 153, 161, 169, 185, 206}, {147, 155, 163, 171, 187, 208},
    {149, 157, 165, 173, 189, 210}, {151, 159, 167, 175, 191, 212}, {91, 93, 95, 97, 192, 213},
    {92, 94, 96, 98, 193, 214},     {115, 116, 117, 118, 196, 215},
};
// Indexes the table without a check; the function must be 0 to 10 and the ME 0 to 5.
int key_src(int f, int me) { return kKeySrc[f][me]; }
// Function 0 on ME 1 has source 129 and fill 128, whereas function 8 on ME 0 has bus 91 for both.
int key_fill(int f, int me) { return f <= 7 ? kKeySrc[f][me] - 1 : kKeySrc[f][me]; }

// Fixed bus ids of functions 11..81; -1 for other functions.
int fixed_bus(int f) {
  if (f == 11) return 119;
  if (f == 12) return 120;
  // Functions 13 to 61 give the buses 0 to 48, and the next line turns 62 to 79 into 73 to 90. Bus
  // 72 lies between these ranges and is handled in pnlStup_KeyDeleg_AUX_FuncToBusID.
  if (f >= 13 && f <= 61) return f - 13;
  if (f >= 62 && f <= 79) return f + 11;
  if (f == 80) return 121;
  if (f == 81) return 122;
  return -1;
}

// An ME-relative function 0..10: the fill unless the button is the ME's
// AUX delegation and its delegation button is not in state 1.
int relative_bus(int eff, int f, int button, int deleg) {
  const int me = std_me(eff);
  if (me < 0 || me > 5) return kNoBus;
  auto status = L().MeAux_DelegBtn_StatusGet;
  // The source bus needs both conditions: the button is the delegated one and the state is not 1.
  // For function 2 on ME 1 that gives 133, otherwise the fill 132. Without the status link the
  // delegated button gets the source.
  const bool fill = (status && status(eff) == 1) || button != deleg;
  return fill ? key_fill(f, me) : key_src(f, me);
}

// ME-AUX split bytes of the two accessor families (255: none).
uint8_t g_split_pnux[kRows] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
uint8_t g_split_me[kRows] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// ---- 0x9090 KeyDelegAUX ----------------------------------------------------------------------
void deleg_aux_row_default(uint8_t* row) {
  for (int b = 0; b < kAuxButtons; ++b) put_le16(row + 2 * b, static_cast<uint16_t>(b));
}

int dec_deleg_aux(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  // A reset of a row is a write too, so it must carry the two function bytes although they are not
  // used.
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 4 : -1;
  if (length != want) return 0;
  const int r = row_of(data[0]), b = data[1];
  if (r < 0) return 0;
  uint8_t* row = buf + 2 * kAuxButtons * r;
  if (mode == PNLSTUP_READ) {
    if (b >= kAuxButtons) return 0;
    // A row has 36 buttons, more than the 32 flags used per word, so it takes two words. Button 34
    // of row 3 is word 7, bit 2.
    set_flag(slot, 2 * r + b / 32, b % 32);
    return 1;
  }
  // Button 255 restores the factory order of the whole row and flags all its buttons, whether or
  // not they changed.
  if (b == 255) {
    deleg_aux_row_default(row);
    for (int i = 0; i < kAuxButtons; ++i) set_flag(slot, 2 * r + i / 32, i % 32);
    return 1;
  }
  if (b >= kAuxButtons) return 0;
  const uint16_t f = be16(data + 2);
  // An unchanged write succeeds without a flag. The function number is not checked here;
  // pnlStup_KeyDelegAUX_Get gives 255 for numbers it does not know.
  if (le16(row + 2 * b) == f) return 1;
  put_le16(row + 2 * b, f);
  set_flag(slot, 2 * r + b / 32, b % 32);
  return 1;
}

// The function travels big-endian as the item stands (no conversion row).
int enc_deleg_aux(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int r = 0; r < kRows; ++r)
    for (int b = 0; b < kAuxButtons; ++b) {
      uint8_t d[4] = {code_of(r), static_cast<uint8_t>(b)};
      // Turns the stored little-endian word into big-endian, the reverse of what the decoder does.
      put_be16(d + 2, le16(buf + 2 * (kAuxButtons * r + b)));
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(6, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, 2 * r + b / 32, b % 32, code, d, 4)) {
        return 0;
      }
    }
  return 1;
}

// ---- 0x9077 KeyDelegBtnAssign ------------------------------------------------------------------
int dec_btn_assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 3 : -1;
  if (length != want) return 0;
  const int r = data[0], b = data[1];
  if (r > 1) return 0;
  uint8_t* row = buf + 4 * r;
  if (mode == PNLSTUP_READ) {
    if (b > 3) return 0;
    set_flag(slot, r, b);
    return 1;
  }
  const uint8_t v = data[2];
  // The value is checked for a row reset as well, so even there it must be 0 to 7 or 255.
  if ((b > 3 && b != 255) || (v > 7 && v != 255)) return 0;
  if (b == 255) {
    for (int i = 0; i < 4; ++i) {
      row[i] = static_cast<uint8_t>(i);
      set_flag(slot, r, i);
    }
    return 1;
  }
  if (row[b] == v) return 1;
  // A value may stand once per row. In the row 0, 1, 2, 3 a write of 3 to button 0 leaves 3, 1, 2,
  // 255 and flags both buttons. The empty value 255 is exempt and may repeat; the other row is not
  // searched.
  if (v != 255)
    for (int i = 0; i < 4; ++i)
      if (i != b && row[i] == v) {
        row[i] = 255;
        set_flag(slot, r, i);
      }
  row[b] = v;
  set_flag(slot, r, b);
  return 1;
}

int enc_btn_assign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int r = 0; r < 2; ++r)
    for (int b = 0; b < 4; ++b) {
      const uint8_t d[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(b), buf[4 * r + b]};
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(5, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, r, b, code, d, 3)) {
        return 0;
      }
    }
  return 1;
}

// ---- 0x907A KeyDeleg_AUX_Assign ------------------------------------------------------------------
// 0xFFFF (no function) is what the factory table holds on buttons 33..35;
// it is taken too, so that a setup file restores those buttons.
bool assign_function_ok(uint32_t f) {
  return f <= 83 || (f >= 256 && f <= 263) || (f >= 512 && f <= 514) || f == 0xFFFF;
}

void assign_row_default(uint8_t* row) {
  // Buttons 1 to 32 get the functions 0 to 31. The remaining three get 0xFFFF, for which no bus id
  // is found.
  for (int e = 0; e < kAssignButtons; ++e) put_le16(row + 2 * e, static_cast<uint16_t>(e < 32 ? e : 0xFFFF));
}

int dec_aux_assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 2 : mode == PNLSTUP_WRITE ? 4 : -1;
  if (length != want) return 0;
  const int n = data[0], b = data[1];
  if (n > kAssignRows) return 0;
  // Row code 0 addresses every row.
  const int first = n == 0 ? 0 : n - 1, last = n == 0 ? kAssignRows - 1 : n - 1;
  // Button 255 is a row reset on a write alone; on a read it fails the range check that follows.
  const bool all = mode == PNLSTUP_WRITE && b == 255;
  if (!all && (b < 1 || b > kAssignButtons)) return 0;
  const int e = b - 1;
  uint16_t f = 0;
  // The function is checked before the loop starts, so a refused write leaves all rows untouched
  // even when row code 0 addresses the whole table.
  if (mode == PNLSTUP_WRITE && !all) {
    f = be16(data + 2);
    if (!assign_function_ok(f)) return 0;
  }
  for (int r = first; r <= last; ++r) {
    uint8_t* row = buf + kAssignStride * r;
    if (all) {
      assign_row_default(row);
      for (int i = 0; i < kAssignButtons; ++i) set_flag(slot, 2 * r + i / 32, i % 32);
      continue;
    }
    // With row code 0 and button 5 the function goes to byte 8 of all 11 rows. There is no test
    // for an unchanged value, so each addressed row is flagged.
    if (mode == PNLSTUP_WRITE) put_le16(row + 2 * e, f);
    set_flag(slot, 2 * r + e / 32, e % 32);
  }
  return 1;
}

int enc_aux_assign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int r = 0; r < kAssignRows; ++r)
    for (int e = 0; e < kAssignButtons; ++e) {
      // Row and button go back to counting from 1. Row code 0 does not occur here, so a file
      // restores the rows one by one.
      uint8_t d[4] = {static_cast<uint8_t>(r + 1), static_cast<uint8_t>(e + 1)};
      put_be16(d + 2, le16(buf + kAssignStride * r + 2 * e));
      if (mode == PNLSTUP_FILE) {
        if (!pnlStup_encFileBufSet(6, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, 2 * r + e / 32, e % 32, code, d, 4)) {
        return 0;
      }
    }
  return 1;
}

// ---- 0x9079 KeyRowMode ------------------------------------------------------------------------------
bool key_deleg_module(int row) {
  // Without the detection link no module is reported, and the row mode can then be chosen freely.
  auto detect = L().IsDetectKY_FromMe;
  return detect && detect(kKeyDelegBoard, row, 1);
}

int dec_row_mode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  const int want = mode == PNLSTUP_READ ? 1 : mode == PNLSTUP_WRITE ? 2 : -1;
  if (length != want) return 0;
  const int r = row_of(data[0]);
  if (r < 0) return 0;
  if (mode == PNLSTUP_READ) {
    set_flag(slot, 0, r);
    return 1;
  }
  const uint8_t m = data[1];
  if (m > 2) return 0;
  // The requested mode is compared, not the one that will be stored. On a row with a detected
  // module, a request for 2 over a stored 1 therefore goes on, stores 1 again and flags the row,
  // so that the answer shows the mode really in force.
  if (buf[r] == m) return 1;
  set_flag(slot, 0, r);
  buf[r] = key_deleg_module(r) ? 1 : m;
  // Called after the new mode is in the buffer, so a callee that reads the row mode gets the new
  // one.
  if (auto f = L().Pnlmain_SetUtilMode) f(r, 0);
  return 1;
}

int enc_row_mode(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int r = 0; r < kRows; ++r) {
    const uint8_t d[2] = {code_of(r), buf[r]};
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(4, code, d, file)) return 0;
    } else if (mode != PNLSTUP_SEND || !slot || !answer(budget, slot, 0, r, code, d, 2)) {
      return 0;
    }
  }
  return 1;
}

void dflt_btn_assign(uint8_t*) { pnlStup_defaultKeyDelegBtnAssign(); }
void dflt_row_mode(uint8_t*) { pnlStup_defaultKeyRowMode(); }

// KeyDelegAUX and KeyDeleg_AUX_Assign take their factory values from the
// panel buffer start-up, not from the engineering factory defaults.
const PnlStupItemOps kItems[] = {
    {0x9090, dec_deleg_aux, enc_deleg_aux, nullptr, kRows * kAuxButtons, 2},
    {0x9077, dec_btn_assign, enc_btn_assign, dflt_btn_assign, 8, 1},
    {0x907A, dec_aux_assign, enc_aux_assign, nullptr, kAssignRows * kAssignButtons, 2},
    {0x9079, dec_row_mode, enc_row_mode, dflt_row_mode, kRows, 1},
};

}  // namespace

void PnlStup_RegisterKeyDelegItems() {
  PnlStup_RegisterGroup("keydeleg", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}

void pnlStup_dfltKeyDelegAUX() {
  if (!eng()) return;
  // Gives the rows of both programs the same content, the functions 0 to 35 in button order.
  for (int r = 0; r < kRows; ++r) deleg_aux_row_default(eng() + kDelegAux + 2 * kAuxButtons * r);
}
void pnlStup_defaultKeyDeleg_AUX_Assign() {
  if (!eng()) return;
  for (int r = 0; r < kAssignRows; ++r) assign_row_default(eng() + kAuxAssign + kAssignStride * r);
}
void pnlStup_defaultKeyDelegBtnAssign() {
  if (!eng()) return;
  // Both rows get 0, 1, 2, 3, the same order that a write to button 255 restores.
  for (int i = 0; i < 8; ++i) eng()[kBtnAssign + i] = static_cast<uint8_t>(i % 4);
}
void pnlStup_defaultKeyRowMode() {
  // Rows with a detected module go to 0 as well; SetForce_KeyDelegMode brings them back to 1.
  if (eng()) memset(eng() + kRowMode, 0, kRows);
}

int pnlStup_KeyDelegAUX_Get(int eff_me, int button) {
  // The second program has its own rows 6 to 11 in this table, so just the ids for both programs
  // are folded. Using std_me here would read the rows of the main program instead.
  const int row = both_to_main(eff_me);
  if (!eng() || row < 0 || row >= kRows || button < 0 || button >= kAuxButtons) return kNoBus;
  const int f = le16(eng() + kDelegAux + 2 * (kAuxButtons * row + button));
  // Functions 768 to 777 become the buses 217 to 226. This range exists for this table alone; the
  // function conversion of the second table gives 255 for it.
  if (f >= 768 && f <= 777) return f - 551;
  // The delegated button comes from GinitSts_PnuXMeAux_DelegGet, while the second table uses
  // GinitSts_MeAux_DelegGet. The two must not be mixed up, as they decide between source and fill.
  if (f <= 10) return relative_bus(eff_me, f, button, GinitSts_PnuXMeAux_DelegGet(eff_me));
  const int bus = fixed_bus(f);
  return bus < 0 ? kNoBus : bus;
}

int pnlStup_KeyDeleg_AUX_FuncToBusID(int eff_me, int function, int button) {
  if (function >= 0 && function <= 10) return relative_bus(eff_me, function, button, GinitSts_MeAux_DelegGet(eff_me));
  // Handled apart because fixed_bus does not know this number. The decoder of the second table
  // refuses it, so a write cannot store it there; 0xFFFF falls through and gives 255.
  if (function == 0xFFFE) return 72;
  const int bus = fixed_bus(function);
  return bus < 0 ? kNoBus : bus;
}

namespace {
// Stored function of the second table at the ME's row; -1 out of range.
int assign_function(int eff_me, int button) {
  // Here the second program is folded onto the main one, so ids 2, 8 and 114 read the same row. Of
  // the 11 stored rows this function reaches the first six.
  const int me = std_me(eff_me);
  if (!eng() || me < 0 || me > 5 || button < 0 || button >= kAssignButtons) return -1;
  return le16(eng() + kAuxAssign + kAssignStride * me + 2 * button);
}
}  // namespace

int pnlStup_KeyDeleg_AUX_Get(int eff_me, int button) {
  const int f = assign_function(eff_me, button);
  return f < 0 ? kNoBus : pnlStup_KeyDeleg_AUX_FuncToBusID(eff_me, f, button);
}

int32_t pnlStup_KeyDeleg_AUX_GetFuncID(int eff_me, int button) {
  auto count = L().KeyBusUtil_MeXptCountGet;
  // The limit is the panel's button count, or 36 without the link; assign_function still refuses
  // buttons from 35 on. An empty button gives 65535, while -1 means that there is no such entry.
  if (button >= (count ? count(6) : kAuxButtons)) return -1;
  return assign_function(eff_me, button);
}

// Moves the AUX delegation of an ME to the first button, in rising order, whose bus is the fill of
// the given key. If none of the 32 buttons matches, the delegation stays as it is.
void MeAuxKeyKeyChange(int eff_me, int key) {
  const int me = std_me(eff_me);
  if (me < 0 || me > 5 || key < 0 || key > 7) return;
  const int target = key_fill(key, me);
  for (int b = 0; b < 32; ++b) {
    const int f = assign_function(eff_me, b);
    // The conversion depends on the present delegation. The button already delegated gives its
    // source bus unless the state is 1, so it does not match the fill and the search goes past it.
    if (f < 0 || pnlStup_KeyDeleg_AUX_FuncToBusID(eff_me, f, b) != target) continue;
    GinitSts_MeAux_DelegSet(InitStatus_Global(), me, static_cast<uint8_t>(b));
    return;
  }
}

void MeAuxKeyAuxSplitClear(int me) {
  if (me < 0 || me >= kRows) return;
  const SetupLinks& l = L();
  // State 1 is the one in which relative_bus returns the fill for the delegated button too.
  if (l.MeAux_DelegBtn_StatusSet) l.MeAux_DelegBtn_StatusSet(me, 1);
  if (l.MeAux_VK_StatusSet) l.MeAux_VK_StatusSet(me, 0);
  g_split_me[me] = 255;
}
// The result 255 means no split for this row, whereas -1 means that the row number is out of
// range.
int MeAuxKeyAuxSplitGet(int me) { return me >= 0 && me < kRows ? g_split_me[me] : -1; }
int PnuXMeAuxKeyAuxSplitGet(int me) { return me >= 0 && me < kRows ? g_split_pnux[me] : -1; }

// A missing buffer or a wrong row gives 0, so both checks below answer false.
int pnlStup_KeyRowMode_GetStatus(int row) { return eng() && row >= 0 && row < kRows ? eng()[kRowMode + row] : 0; }
bool pnlStup_KeyRowMode_AUX_CHK(int row) { return pnlStup_KeyRowMode_GetStatus(row) == 1; }
bool pnlStup_KeyRowMode_FreeMode_CHK(int row) { return pnlStup_KeyRowMode_GetStatus(row) == 2; }

// Sets mode 1 in the rows with a detected module and leaves the others alone. Unlike a write
// through dec_row_mode it raises no answer flag and does not call Pnlmain_SetUtilMode.
void SetForce_KeyDelegMode() {
  if (!eng()) return;
  for (int r = 0; r < kRows; ++r)
    if (key_deleg_module(r)) eng()[kRowMode + r] = 1;
}
