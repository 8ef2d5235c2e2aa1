// The assignable buttons: targets, tables, the bank selector and the
// module objects.
#include "snapshot/sbu_asgn.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "model_fmt/lgdev_fmt.h"
#include "pnu_x_eff/utl_sel.h"
#include "setup/setup_keybus.h"
#include "setup/setup_master.h"
#include "snapshot/sb_util.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_region.h"
#include "snapshot/ss_rgntbl.h"

// The bank selection of one button module. The index picks the module's saved-bank slot in
// SetupMasterPanel; a negative index marks the object that has no saved bank and reads the top
// table instead of the bank table.
struct SBU_SbUtil {
  int index;  // 0 or 1; -1 for the top menu's object
  SBU_BankSelector bank;
};

namespace {

// Each link is a function pointer that may be unset, so it is tested before each call here.
SnapshotLinks& L() { return Snapshot_Links(); }

// ---- targets ----------------------------------------------------------------------------------------

// The kinds' shared singletons hold nothing; their addresses tell the
// kinds apart.
struct KindObject {
  int kind;
};
// Kind 0 has an object of its own, so a target made for an unassigned entry still has valid object
// and slot pointers.
constexpr KindObject kMenuObj{SBU_KIND_MENU}, kUtilObj{SBU_KIND_UTILITY}, kMacroObj{SBU_KIND_MACRO},
    kShotBoxObj{SBU_KIND_SHOTBOX}, kNullObj{0};

void MacroExec(const SBU_AsgnTarget* t) {
  if (L().Macro_Register_Recall) L().Macro_Register_Recall(static_cast<int>(t->value), 0);
}
// An unassigned button does nothing when pressed.
void NullExec(const SBU_AsgnTarget*) {}

// The kinds' slots (the display slots bound by the displays).
SBU_AsgnTargetTbl SB_Menu_funcTbl = {nullptr, SB_Menu_exec};
// These slot tables stay writable because SBU_AsgnTarget_setDisplay fills the first slot at run
// time; until then a display call for the kind only logs.
SBU_AsgnTargetTbl SB_Utilty_funcTbl = {nullptr, SB_Utilty_exec};
SBU_AsgnTargetTbl SB_Macro_funcTbl = {nullptr, MacroExec};
SBU_AsgnTargetTbl SB_ShotBox_funcTbl = {nullptr, SB_ShotBox_exec};
SBU_AsgnTargetTbl SBU_NullAsgnTarget_funcTbl = {nullptr, NullExec};

// Per kind: its object and slots.
struct KindRow {
  const KindObject* object;
  SBU_AsgnTargetTbl* tbl;
};
// Indexed by the kind number itself, so the row order must follow the SBU_KIND_ codes, with the
// null kind first.
constexpr KindRow kKinds[5] = {
    {&kNullObj, &SBU_NullAsgnTarget_funcTbl}, {&kMenuObj, &SB_Menu_funcTbl},       {&kUtilObj, &SB_Utilty_funcTbl},
    {&kMacroObj, &SB_Macro_funcTbl},          {&kShotBoxObj, &SB_ShotBox_funcTbl},
};

// The file log line carries the error colours, the syslog line not.
void NotDefined(const char* what) { flog_err("sbox", "%s: not define\n", what); }

// ---- tables -----------------------------------------------------------------------------------------

constexpr int kMemRclKinds = 66952, kMemRclValues = 67432, kMemRclNames = 71272, kNameRecord = 19;
// Byte offsets in SetupMasterEngBuf: one kind byte per entry, then the 8-byte values. The 16 bytes
// between the two offsets leave room for 16 kind bytes.
constexpr int kTopKinds = 10600, kTopValues = 10616;
// Copied with memcpy so that the offset needs no 8-byte alignment. Without a setup buffer the
// value is 0, and Kind8 gives 0 too, so each engine-buffer entry then reads as unassigned.
uint64_t Value64(int at) {
  uint64_t v = 0;
  if (SetupMasterEngBuf) memcpy(&v, SetupMasterEngBuf + at, 8);
  return v;
}
int Kind8(int at) { return SetupMasterEngBuf ? SetupMasterEngBuf[at] : 0; }
int MemRclKind(int entry) { return Kind8(kMemRclKinds + entry); }
// Entry 25, for example, is read at 67432 + 200 = 67632. The entry is not checked here;
// SBU_AsgnTable_getTarget does that before it calls the accessors.
uint64_t MemRclValue(int entry) { return Value64(kMemRclValues + 8 * entry); }
int TopKind(int entry) { return Kind8(kTopKinds + entry); }
uint64_t TopValue(int entry) { return Value64(kTopValues + 8 * entry); }
int KeyBusKind(int entry) { return pnlStupKeyBusUtil2_ActModeGet(entry); }
uint64_t KeyBusValue(int entry) { return pnlStupKeyBusUtil2_FuncIDGet(entry); }
// The tables hold accessor functions instead of data pointers, so a changed setup takes effect at
// the next lookup.
constexpr SBU_AsgnTable kMemRclTable = {kSbuMemRclEntries, MemRclKind, MemRclValue};
constexpr SBU_AsgnTable kTopTable = {kSbuTopEntries, TopKind, TopValue};
constexpr SBU_AsgnTable kKeyBusTable = {kSbuKeyBusEntries, KeyBusKind, KeyBusValue};
SBU_AsgnTarget NullTarget() { return SBU_AsgnTargetFactory_getTarget(0, 0); }

// ---- module objects ---------------------------------------------------------------------------------

constexpr int kBlocks[2] = {122, 123};
constexpr int kTopBlock = 34;
constexpr int kPanelBank[2] = {996780, 996784};
// Created on first request and owned here. SBU_SbUtil_initStrct deletes them, so a pointer
// obtained earlier must not be used after it.
SBU_SbUtil* g_modules[2];
SBU_SbUtil* g_top;
std::mutex g_modLock;

// The index must be 0 or 1, which the callers ensure. A new object starts on bank 0; the saved
// bank is taken over only by SBU_SbUtil_reloadBank.
SBU_SbUtil* Module(int index) {
  std::lock_guard<std::mutex> lock(g_modLock);
  if (!g_modules[index]) g_modules[index] = new SBU_SbUtil{index, {0}};
  return g_modules[index];
}

// Bank buttons 0..19 select the bank of their own number. Button 20 gives bank 20 or 21 depending
// on the macro edit mode, and buttons 28..30 give banks 22..24.
constexpr int kBankDevices = 20, kBankPage = 21, kBankMacroEdit = 20, kFirstExtraDev = 28, kLastExtraDev = 30;
constexpr int kFirstExtraBank = 22;
constexpr uint32_t kMemRclType = 6, kMemRclFirst = 0x100;

}  // namespace

// ---- targets ----------------------------------------------------------------------------------------

SBU_AsgnTarget SBU_AsgnTargetFactory_getTarget(int kind, uint64_t value) {
  // A kind outside the table falls back to row 0, whose exec does nothing; the value is still
  // carried along.
  const KindRow& r = kKinds[kind >= SBU_KIND_MENU && kind <= SBU_KIND_SHOTBOX ? kind : 0];
  return SBU_AsgnTarget{value, r.object, r.tbl};
}
// A missing target or object gives 0, the same answer as an unassigned button.
int SBU_AsgnTarget_kind(const SBU_AsgnTarget* t) {
  return t && t->object ? static_cast<const KindObject*>(t->object)->kind : 0;
}
void SBU_AsgnTarget_displayMemRcl(const SBU_AsgnTarget* t, void* display, int i) {
  if (!t || !t->tbl || !t->tbl->displayMemRcl) return NotDefined("SBU_AsgnTarget_displayMemRcl");
  t->tbl->displayMemRcl(t, display, i);
}
// An unassigned target runs NullExec silently; the log line appears only for a target without
// slots, such as one not made by the factory.
void SBU_AsgnTarget_exec(const SBU_AsgnTarget* t) {
  if (!t || !t->tbl || !t->tbl->exec) return NotDefined("SBU_AsgnTarget_exec");
  t->tbl->exec(t);
}
// Targets point to the shared slots of their kind, so a new display function also applies to
// targets already handed out.
void SBU_AsgnTarget_setDisplay(int kind, void (*display)(const SBU_AsgnTarget*, void*, int)) {
  if (kind < 0 || kind > SBU_KIND_SHOTBOX) return;
  kKinds[kind].tbl->displayMemRcl = display;
}

// ---- tables -----------------------------------------------------------------------------------------

const SBU_AsgnTable* SBU_AsgnTable_getStrct() { return &kMemRclTable; }
const SBU_AsgnTable* SBU_AsgnTable_getStrct2() { return &kTopTable; }
const SBU_AsgnTable* SBU_AsgnTable_KeyBus_getStrct() { return &kKeyBusTable; }
// This range check keeps the accessors inside their tables: callers compute the entry from button
// and bank without checking the result.
SBU_AsgnTarget SBU_AsgnTable_getTarget(const SBU_AsgnTable* table, int entry) {
  if (!table || entry < 0 || entry >= table->entries) return NullTarget();
  return SBU_AsgnTargetFactory_getTarget(table->kind(entry), table->value(entry));
}
// Names lie in 19-byte records of which the first 8 bytes are taken: entry 2 starts at 71272 + 38
// = 71310. The added zero ends a name that fills all 8 bytes; a refused entry gives an empty
// string.
void SBU_AsgnTable_name(int entry, char out[9]) {
  out[0] = 0;
  if (!SetupMasterEngBuf || entry < 0 || entry >= kSbuMemRclEntries) return;
  memcpy(out, SetupMasterEngBuf + kMemRclNames + kNameRecord * entry, 8);
  out[8] = 0;
}

// ---- bank selector ----------------------------------------------------------------------------------

int SBU_BankSelector_bankButtonEvent(SBU_BankSelector* s, int press_kind, int device) {
  if (!s) return 0;
  if (press_kind == LG_PRESS_PUSH) {
    if (device >= 0 && device < kBankDevices) {
      s->bank = device;
    } else if (device == kBankDevices) {
      // Without the link the panel counts as not in macro edit mode, so the button selects bank
      // 21.
      const bool edit = L().Macro_IsEditMode_Tenkey && L().Macro_IsEditMode_Tenkey();
      s->bank = edit ? kBankMacroEdit : kBankPage;
    } else if (device >= kFirstExtraDev && device <= kLastExtraDev) {
      // Device 29, for example, gives 22 + 29 - 28 = bank 23.
      s->bank = kFirstExtraBank + device - kFirstExtraDev;
    } else {
      return 0;
    }
    return 1;
  }
  // A double click on one of the extra buttons opens a menu page and leaves the bank as it is. It
  // counts as handled even when the page link is unset.
  if (press_kind == LG_PRESS_DOUBLECLICK && device >= kFirstExtraDev && device <= kLastExtraDev) {
    if (L().pnlMain_send_pageSwMsg) L().pnlMain_send_pageSwMsg("Page#3231.0");
    return 1;
  }
  return 0;
}

// ---- module objects ---------------------------------------------------------------------------------

SBU_SbUtil* SBU_SbUtil_getSBUTIL(int block) {
  for (int i = 0; i < 2; ++i)
    if (block == kBlocks[i]) return Module(i);
  return nullptr;
}
SBU_SbUtil* SBU_SbUtil_getSBUTIL2(int block) {
  if (block != kTopBlock) return nullptr;
  std::lock_guard<std::mutex> lock(g_modLock);
  if (!g_top) g_top = new SBU_SbUtil{-1, {0}};
  return g_top;
}
int SBU_SbUtil_moduleIndex(const SBU_SbUtil* m) { return m ? m->index : -1; }
SBU_SbUtil* SBU_SbUtil_getByIndex(int module) { return module >= 0 && module < 2 ? Module(module) : nullptr; }
int SBU_SbUtil_getSelectedBankID(const SBU_SbUtil* m) { return m ? m->bank.bank : 0; }

int SBU_SbUtil_savedBank(int module) {
  int32_t bank = 0;
  if (SetupMasterPanel && module >= 0 && module < 2) memcpy(&bank, SetupMasterPanel + kPanelBank[module], 4);
  return bank;
}
// Only banks 0..19 are replaced by the saved one; a module on bank 20 or above keeps its
// selection.
void SBU_SbUtil_reloadBank(SBU_SbUtil* m) {
  if (m && m->index >= 0 && m->bank.bank < kBankDevices) m->bank.bank = SBU_SbUtil_savedBank(m->index);
}

int SBU_SbUtil_bankButtonEvent(SBU_SbUtil* m, int press_kind, int device) {
  if (!m || m->index < 0) return 0;
  const int r = SBU_BankSelector_bankButtonEvent(&m->bank, press_kind, device);
  // Written after every event, handled or not, and for banks of 20 and above too.
  if (SetupMasterPanel) memcpy(SetupMasterPanel + kPanelBank[m->index], &m->bank.bank, 4);
  return r;
}

// The upper 16 bits must be 6 and the lower ones count from 0x100: tag 0x00060105 is button 5.
// Other tags give -1.
int SBU_SbUtil_getButtonNoFromLDT(uint32_t tag) {
  const uint32_t number = tag & 0xFFFF;
  if ((tag >> 16) != kMemRclType || number < kMemRclFirst || number >= kMemRclFirst + kSbuButtons) return -1;
  return static_cast<int>(number - kMemRclFirst);
}
// The module only has to exist: the bank comes from Pnlmain_GetBankButton, not from the module's
// own selector.
void SBU_SbUtil_memRclButtonPushed(SBU_SbUtil* m, uint32_t tag) {
  const int button = SBU_SbUtil_getButtonNoFromLDT(tag);
  if (m && button >= 0) SBU_MemRclButton_pushed(button);
}
void SBU_MemRclButton_pushed(int button) { SBU_MemRclButton_pushedInBank(button, Pnlmain_GetBankButton()); }
void SBU_MemRclButton_pushedInBank(int button, int bank) {
  if (button < 0 || button >= kSbuButtons) return;
  // Banks lie one after another in the table, kSbuButtons entries each. The target is looked up at
  // each press, so it follows the present setup.
  const SBU_AsgnTarget t = SBU_AsgnTable_getTarget(SBU_AsgnTable_getStrct(), button + kSbuButtons * bank);
  SBU_AsgnTarget_exec(&t);
}
// Unlike a press, this uses the module's own bank. The top menu's object has no banks, so there
// the button is the table entry itself.
SBU_AsgnTarget SBU_MemRclButton_getAsgnTarget(const SBU_SbUtil* m, int button) {
  if (!m || button < 0 || button >= kSbuButtons) return NullTarget();
  if (m->index < 0) return SBU_AsgnTable_getTarget(SBU_AsgnTable_getStrct2(), button);
  return SBU_AsgnTable_getTarget(SBU_AsgnTable_getStrct(), button + kSbuButtons * m->bank.bank);
}
void SBU_SbUtil_User_prefsButtonPushed2(int button) {
  if (button < 0 || button >= kSbuTopEntries) return;
  const SBU_AsgnTarget t = SBU_AsgnTable_getTarget(SBU_AsgnTable_getStrct2(), button);
  SBU_AsgnTarget_exec(&t);
}
void SBU_SbUtil_memRcl_KeyBus_ButtonPushed(int button) {
  if (button < 0 || button >= kSbuKeyBusEntries) return;
  const SBU_AsgnTarget t = SBU_AsgnTable_getTarget(SBU_AsgnTable_KeyBus_getStrct(), button);
  SBU_AsgnTarget_exec(&t);
}

// ---- menu pages and the shot box -----------------------------------------------------------------------

// "Page#" and the page's four digits from the upper two bytes, "." and
// the sub-page's digits (the low 16 bits, each nibble a digit, without
// leading zeros).  A digit above 9 is written as a letter: 'a' for 10 on,
// and the fourth digit, after a high nibble of the lower page byte above
// 9, as 'a' plus its own value.
void SB_Utilty_FuncID2MenuPage(uint64_t value, char out[16]) {
  // Only the low 32 bits count: 0x32310000 gives "Page#3231.0".
  const uint32_t v = static_cast<uint32_t>(value);
  char digits[5];
  for (int i = 0; i < 4; ++i) {
    const int n = static_cast<int>(v >> (28 - 4 * i)) & 0xF;
    digits[i] = static_cast<char>(n > 9 ? 'a' + n - 10 : '0' + n);
  }
  // For 0x12A30000 the third digit becomes 'a' and the fourth 'a' + 3, giving "Page#12ad.0".
  if (((v >> 20) & 0xF) > 9) digits[3] = static_cast<char>('a' + ((v >> 16) & 0xF));
  digits[4] = 0;
  // The longest result is 14 characters and the ending zero, which fits the 16 bytes.
  snprintf(out, 16, "Page#%s.%x", digits, static_cast<unsigned>(v & 0xFFFF));
}

void SB_Menu_exec(const SBU_AsgnTarget* t) {
  if (!t) return;
  char page[16];
  SB_Utilty_FuncID2MenuPage(t->value, page);
  if (L().pnlMain_send_pageSwMsg) L().pnlMain_send_pageSwMsg(page);
}
void SB_Utilty_exec(const SBU_AsgnTarget* t) {
  if (t) SB_Utilty_exec_id(t->value);
}

// Registers 1..99; any other number is refused.
bool SB_Shotbox_Recall_exec(int reg) {
  if (reg < 1 || reg > 99) return false;
  // An unset link counts as a failed recall, so SB_ShotBox_exec then records no macro event.
  return L().SB_ShotBox_recall ? L().SB_ShotBox_recall(reg) : false;
}

// The recall comes first, and the macro event is entered only if it succeeded and the register is
// filled; recalling an empty register therefore leaves no event.
void SB_ShotBox_exec(const SBU_AsgnTarget* t) {
  if (!t) return;
  const int reg = static_cast<int>(t->value);
  if (!SB_Shotbox_Recall_exec(reg)) return;
  constexpr int kShotBoxRegion = 53, kShotBoxEvent = 20;
  const NU_GlblMode mode = NU_GlblMode_make(NU_GLBL_SHOTBOX);
  if (!SS_Region_isFilled(kShotBoxRegion, reg, &mode)) return;
  LG_EV_MESSAGE event;
  // The event last kept by Sb_SetMessage goes along as the origin; it is all zero if none was
  // kept.
  Sb_GetMessage(&event);
  if (L().MacroAttachRegEventEntry) L().MacroAttachRegEventEntry(kShotBoxEvent, &event, nullptr, 0, reg);
}

// Clearing the pointers under the lock lets the next request build new objects, which start on
// bank 0.
void SBU_SbUtil_initStrct() {
  std::lock_guard<std::mutex> lock(g_modLock);
  for (auto*& m : g_modules) {
    delete m;
    m = nullptr;
  }
  delete g_top;
  g_top = nullptr;
}
// The tables are read from the setup at every lookup and the kinds'
// objects are constants: nothing is held to free.
void SBU_AsgnTable_initStrct() {}
void SB_ShotBox_initStrct() {}
