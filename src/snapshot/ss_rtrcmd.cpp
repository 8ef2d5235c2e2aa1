// The router snapshot's menu commands and file contents processor.
#include "snapshot/ss_rtrcmd.h"

#include <cstring>

#include "menu_if/menu_codec.h"
#include "snapshot/ss_blockedit.h"
#include "snapshot/ss_rtr.h"

namespace {

// The usable numbers run from 1 to 99, but kRegs is 100 because number 0 also counts as an id;
// what is registered below is sized by kRegs, so the handlers still have to turn 0 away.
constexpr int kRegs = 100, kModules = 2, kButtons = SS_DEST_BTNS;
constexpr int kRegFirst = 1, kRegLast = 99;
// 255 lies outside the button range 0..127, so it cannot be mistaken for a single button.
constexpr int kAllButtons = 255;
constexpr uint8_t kAll = 0xFF;
// The least room ContentsTally accepts. 1024 bytes hold 64 buttons of 8 levels at 2 bytes each,
// while all 128 buttons would take 2048.
constexpr int kLabelSpace = 8, kContentsSpace = 1024;

const SS_PhsRgn* Rgn() { return SS_RTRRegion_getStrct(); }
bool Usable(int reg) { return reg >= kRegFirst && reg <= kRegLast; }
// Both bytes widen to int before the shift, so 0x01 0x02 gives 258. Callers check the length
// first, as nothing is checked here.
int BE16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// ---- label (0) ----
bool LabelProcess(Menu_RegCmdProc*, bool write, uint16_t reg, const uint8_t* data, int length) {
  // A read is accepted for any number; LabelTally does its own range check.
  if (!write) return true;
  if (length <= 0) return false;
  return SS_RTRRegion_setLabel(Rgn(), reg, reinterpret_cast<const char*>(data), length) == 1;
}
// Two kinds of empty answer: -1 when the buffer has no room for 8 characters, 0 (an empty label)
// for a number outside 1..99.
int LabelTally(Menu_RegCmdProc*, uint16_t reg, uint8_t* buf, int cap, bool*) {
  if (cap < kLabelSpace) return -1;
  if (!Usable(reg)) return 0;
  char text[9] = {};
  const int n = SS_RTRRegion_getLabel(Rgn(), reg, text, kLabelSpace);
  std::memcpy(buf, text, static_cast<size_t>(n));
  return n;
}

// ---- status (1): bit 1 filled, bit 0 locked ----
bool StatusProcess(Menu_RegCmdProc*, bool write, uint16_t reg, const uint8_t* data, int length) {
  if (!write) return true;
  if (length <= 0) return false;
  // Only bit 0 of the byte counts. The filled bit cannot be set from here: 0x03 locks and 0x02
  // unlocks.
  return SS_RTRRegion_setLock(Rgn(), reg, data[0] & 1) == 1;
}
int StatusTally(Menu_RegCmdProc*, uint16_t reg, uint8_t* buf, int cap, bool*) {
  if (cap < 1) return -1;
  // Read from a copy taken under the bank lock (a file load may be
  // replacing the register).
  SS_RTRRegData r;
  // r is not initialised, so it may be looked at only when ok is true; a number that cannot be
  // copied answers 0, neither filled nor locked.
  const bool ok = SS_RTRRegion_copyRegBlock(reg, &r);
  buf[0] = 0;
  // The reply has the two bits the other way round from the record's flags (bit 0 filled, bit 1
  // locked), so the flags byte cannot be passed on as it is: a filled, unlocked register has flags
  // 0x01 and answers 0x02.
  if (ok && SS_RTRRegister_isRegFilled(&r)) buf[0] |= 0x02;
  if (ok && SS_RTRRegister_isRegLocked(&r)) buf[0] |= 0x01;
  return 1;
}

// ---- current register (6) ----
bool CurRegProcess(Menu_SingleCmdProc*, bool write, const uint8_t*, int) { return !write; }
int CurRegTally(Menu_SingleCmdProc*, uint8_t* buf, int cap) {
  if (cap < 1) return -1;
  const int n = SS_RTRRegion_getCurRegNo(SS_RTRRegion_getData(Rgn()));
  // The reply is one byte with 0xFF kept for "no number": 42 answers 0x2A, while -1 or 300 answers
  // 0xFF.
  buf[0] = static_cast<uint8_t>(n < 0 || n > 0xFE ? 0xFF : n);
  return 1;
}

// ---- crosspoint hold of one button (7, three ids) ----
bool SS_XptHoldAttrCmd_processID(Menu_3IDCmdProc*, bool write, uint16_t reg, uint16_t module, uint16_t button, const uint8_t* data,
                 int length) {
  if (!write) return true;
  if (length <= 0) return false;
  // The command is declared with two modules but only module 0 exists, so module 1 is turned away
  // here.
  if (!SS_AuxModule_exist(module)) return false;
  if (button == kAllButtons) {
    // The results of the single writes are not looked at, here or for one button below: true means
    // that the message was well formed, not that a byte was stored.
    for (int b = 0; b < SS_AuxModule_destBtnNum(module); ++b) SS_RTRRegion_setXptHoldAttrBmp(Rgn(), reg, b, data[0]);
    return true;
  }
  SS_RTRRegion_setXptHoldAttrBmp(Rgn(), reg, button, data[0]);
  return true;
}
int SS_XptHoldAttrCmd_createIDTally(Menu_3IDCmdProc*, uint16_t reg, uint16_t module, uint16_t button, uint8_t* buf, int cap, bool*) {
  if (cap < 1 || !SS_AuxModule_exist(module)) return -1;
  // Kept as an int so that -1 (no such byte) stays apart from 0xFF, which is a real hold byte with
  // all eight levels held.
  const int byte = SS_RTRRegion_getXptHoldAttrBmp(Rgn(), reg, button);
  if (byte < 0) return -1;
  buf[0] = static_cast<uint8_t>(byte);
  return 1;
}

// ---- crosspoint hold of every button (7, register and module) ----
bool HoldAllProcess(Menu_IDRegCmdProc*, bool write, uint16_t reg, uint16_t module, const uint8_t* data, int length) {
  // The length test comes first because data[0] is read right after it.
  if (length < 1 || data[0] != kAll || !SS_AuxModule_exist(module)) return false;
  const int buttons = SS_AuxModule_destBtnNum(module);
  if (write) {
    if (length < 2) return false;
    // Data 0xFF 0x03, for example, gives each of the 128 buttons the byte 0x03, which holds levels
    // 0 and 1.
    for (int b = 0; b < buttons; ++b) SS_RTRRegion_setXptHoldAttrBmp(Rgn(), reg, b, data[1]);
  } else {
    for (int b = 0; b < buttons; ++b) SS_XptHoldAttrCmd_notifyChanged(reg, b);
  }
  // Reading gives nothing of its own: the buttons answer.
  return false;
}

// ---- block edits (single, with the write flag in the code) ----
enum Edit { kCopy, kMove, kSwap, kDelete, kDeleteByForce };
// One function body serves the five edits, with E fixed at compile time. It returns false on every
// path, also after an edit was carried out, so the result says nothing about success.
template <Edit E>
bool EditProcess(Menu_SingleCmdProc*, bool write, const uint8_t* data, int length) {
  if (!write) return false;
  if (E == kDelete || E == kDeleteByForce) {
    if (length < 4) return false;
    // Two big-endian numbers: 00 05 00 0A gives first 5 and last 10.
    const uint16_t first = static_cast<uint16_t>(BE16(data)), last = static_cast<uint16_t>(BE16(data + 2));
    if (E == kDelete)
      SS_PhsRgn_deleteRegs(Rgn(), first, last);
    else
      SS_PhsRgn_deleteByForceRegs(Rgn(), first, last);
    return false;
  }
  // The message is first, last and destination at two bytes each, then the kind byte: 00 01 00 05
  // 00 0B 03 gives 1, 5, 11 and kind 3.
  if (length < 7) return false;
  const uint16_t first = static_cast<uint16_t>(BE16(data)), last = static_cast<uint16_t>(BE16(data + 2));
  const uint16_t dest = static_cast<uint16_t>(BE16(data + 4));
  const int kind = data[6];
  if (E == kSwap)
    SS_PhsRgn_swapRegs(Rgn(), first, last, dest, kind);
  else
    SS_PhsRgn_copyRegs(Rgn(), first, last, dest, kind, E == kMove ? 1 : 0);
  return false;
}

// ---- contents (2, files only) ----
bool ContentsProcess(Menu_IDRegCmdProc*, bool write, uint16_t reg, uint16_t module, const uint8_t* data, int length) {
  if (!write) return true;
  // Less than one whole 16-bit source is refused.
  if (length < 2) return false;
  return SS_RTRRegion_setContents(Rgn(), reg, module, data, length) == 1;
}
int ContentsTally(Menu_IDRegCmdProc*, uint16_t reg, uint16_t module, uint8_t* buf, int cap, bool*) {
  if (cap < kContentsSpace || !SS_AuxModule_exist(module) || !Usable(reg)) return -1;
  SS_RTRRegData r;
  // The copy is taken in one step, so the loops below can run without the bank lock and still see
  // one consistent register.
  if (!SS_RTRRegion_copyRegBlock(reg, &r)) return -1;
  int at = 0;
  // Button b, level k lands at byte (b * 8 + k) * 2, so button 1, level 2 is at 20. Both loops
  // stop once fewer than two bytes are left, so a source is never cut in half and a smaller buffer
  // gets the leading buttons only.
  for (int b = 0; b < kButtons && cap - at >= 2; ++b)
    for (int level = 0; level < SS_RTR_LEVELS && cap - at >= 2; ++level, at += 2) {
      buf[at] = static_cast<uint8_t>(r.src[b][level] >> 8);
      buf[at + 1] = static_cast<uint8_t>(r.src[b][level]);
    }
  return at;
}

// ---- the commands, built on first use ----
struct SS_XptHoldAttrCmd {
  // One id for each register, module and button: 100 * 2 * 128 = 25,600. The processor is given
  // the address of this array and the term that of the processor, so an instance must stay where
  // it was built.
  uint32_t storage[Menu_RegCmdProc_StorageWords(kRegs * kModules * kButtons)];
  Menu_3IDCmdProc proc{nullptr, {SS_XptHoldAttrCmd_processID, SS_XptHoldAttrCmd_createIDTally}, 2, 1, 1, kRegs, kModules, kButtons, storage};
  Menu_TwoByteCmd term{7};
  SS_XptHoldAttrCmd() { term.setCmdProc(proc.proc()); }
};
SS_XptHoldAttrCmd& H() {
  // Built at the first call, whether that asks for the term, the processor or a tally, so all of
  // them reach the same object.
  static SS_XptHoldAttrCmd h;
  return h;
}

struct SS_XptHoldAttrAllCmd {
  uint32_t storage[Menu_RegCmdProc_StorageWords(kRegs * kModules)];
  // No tally function is given: HoldAllProcess returns false in every case and leaves the answer
  // to the per-button command.
  Menu_IDRegCmdProc proc{nullptr, {HoldAllProcess, nullptr}, 2, 1, kRegs, kModules, storage};
  Menu_TwoByteCmd term{7};
  SS_XptHoldAttrAllCmd() { term.setCmdProc(proc.proc()); }
};

// The handlers and the code are template arguments, so each combination is a type of its own with
// its own storage.
template <bool (*P)(Menu_RegCmdProc*, bool, uint16_t, const uint8_t*, int),
          int (*T)(Menu_RegCmdProc*, uint16_t, uint8_t*, int, bool*), uint16_t Code>
struct RegCmd {
  uint32_t storage[Menu_RegCmdProc_StorageWords(kRegs)];
  Menu_RegCmdProc proc{nullptr, {P, T}, 2, kRegs, storage};
  Menu_TwoByteCmd term{Code};
  RegCmd() { term.setCmdProc(&proc); }
};
using LabelCmd = RegCmd<LabelProcess, LabelTally, 0>;
using StatusCmd = RegCmd<StatusProcess, StatusTally, 1>;
LabelCmd& Label() {
  static LabelCmd c;
  return c;
}
StatusCmd& Status() {
  static StatusCmd c;
  return c;
}

template <bool (*P)(Menu_SingleCmdProc*, bool, const uint8_t*, int), int (*T)(Menu_SingleCmdProc*, uint8_t*, int),
          uint16_t Code, uint16_t Mask>
struct SingleCmd {
  Menu_SingleCmdProc proc{nullptr, {P, T}};
  // The edit codes, such as 0x8102, already contain bit 0x8000 and go with mask 0; the current
  // register has code 6 with mask 0x8000.
  Menu_TwoByteCmd term{Code, Mask};
  SingleCmd() { term.setCmdProc(&proc); }
};
using CurRegCmd = SingleCmd<CurRegProcess, CurRegTally, 6, 0x8000>;
CurRegCmd& CurReg() {
  static CurRegCmd c;
  return c;
}
template <Edit E, uint16_t Code>
Menu_MenuTerm* EditTerm() {
  // Each pair of edit and code has its own static object, so the five edits do not share a
  // processor.
  static SingleCmd<EditProcess<E>, nullptr, Code, 0> c;
  return &c.term;
}

// A processor without a menu term, since only the register files use it.
struct Contents {
  uint32_t storage[Menu_RegCmdProc_StorageWords(kRegs * kModules)];
  Menu_IDRegCmdProc proc{nullptr, {ContentsProcess, ContentsTally}, 2, 1, kRegs, kModules, storage};
};

}  // namespace

Menu_MenuTerm* SS_XptHoldAttrCmd_getCmdTerm() { return &H().term; }
Menu_3IDCmdProc* SS_XptHoldAttrCmd_getCmdProc() { return &H().proc; }
// The module is fixed at 0, the only one that exists.
void SS_XptHoldAttrCmd_notifyChanged(int reg, int button) { Menu_3IDCmdProc_requestTally(&H().proc, reg, 0, button); }
Menu_MenuTerm* SS_XptHoldAttrAllCmd_getCmdTerm() {
  static SS_XptHoldAttrAllCmd c;
  return &c.term;
}

Menu_MenuTerm* SS_RTRLabelCmd_getCmdTerm() { return &Label().term; }
Menu_MenuTerm* SS_RTRStatusCmd_getCmdTerm() { return &Status().term; }
Menu_RegCmdProc* SS_RTRStatusCmd_getCmdProc() { return &Status().proc; }
Menu_MenuTerm* SS_RTRCurRegCmd_getCmdTerm() { return &CurReg().term; }
Menu_MenuTerm* SS_RTRDeleteCmd_getCmdTerm() { return EditTerm<kDelete, 0x8102>(); }
Menu_MenuTerm* SS_RTRCopyCmd_getCmdTerm() { return EditTerm<kCopy, 0x8100>(); }
Menu_MenuTerm* SS_RTRMoveCmd_getCmdTerm() { return EditTerm<kMove, 0x8101>(); }
Menu_MenuTerm* SS_RTRSwapCmd_getCmdTerm() { return EditTerm<kSwap, 0x8104>(); }
Menu_MenuTerm* SS_RTRDeleteByForceCmd_getCmdTerm() { return EditTerm<kDeleteByForce, 0x8112>(); }
Menu_IDRegCmdProc* SS_RTRContentsCmd_getCmdProc() {
  static Contents c;
  return &c.proc;
}

void SS_RTRLabelCmd_notifyChanged(int reg) { Menu_RegCmdProc_requestTally(&Label().proc, reg); }
void SS_RTRStatusCmd_notifyChanged(int reg) { Menu_RegCmdProc_requestTally(&Status().proc, reg); }
void SS_RTRCurRegCmd_notifyChanged() { Menu_SingleCmdProc_requestTally(&CurReg().proc); }
