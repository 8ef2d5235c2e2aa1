// The shot box and master menu commands.
#include "snapshot/sb_cmd.h"

#include <cstring>

#include "common/flog.h"
#include "menu_if/menu_codec.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_blockedit.h"

namespace {

// Turns menu messages for the shot box and the two master banks into calls on their register
// regions, and packs register state into the answers. Nearly every command pairs a write handler
// with a tally handler that returns the bytes put into the buffer, or -1 when it has no answer.
// Both are template arguments of a wrapper holding the processor, and One() keeps one static
// wrapper per command type, so the init functions and the tally requests reach the same processor.
// Shot box and master handlers share the bodies for label, lock, attribute and block edits and
// pass in the region to work on.
constexpr int kRegs = 100, kIds = 2, kLabel = 8;
constexpr int kKssRegions = 6, kKssBlock = 17;
// The bytes are promoted to int, so the result is 0..65535 and never negative: 0x01 0x2C gives
// 300.
int BE16(const uint8_t* p) { return p[0] << 8 | p[1]; }
// Only the low 16 bits go out, so -1 would be sent as 0xFFFF; the current-register tallies turn
// negatives into 0 first.
void PutBE16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

const SS_PhsRgn* Sb() { return SB_SbRegion_getStrct(); }
// Any non-zero ID selects the master effect, not just 1.
const SS_PhsRgn* Master(int id) { return id != 0 ? MSS_MeffRegion_getStrct() : MSS_MssRegion_getStrct(); }

// ---- shared handler bodies ----
int WriteLabel(const SS_PhsRgn* region, int n, const uint8_t* data, int length) {
  // One byte more than the label and zeroed, so the text stays terminated even when all eight
  // bytes are filled.
  char text[kLabel + 1] = {};
  // The length is clamped to 0..8 before the cast, as a negative one would become a huge size: -3
  // copies nothing, 5 copies five bytes, 20 copies eight.
  std::memcpy(text, data, static_cast<size_t>(length < kLabel ? (length > 0 ? length : 0) : kLabel));
  return SB_SbRegion_setRegLabel(region, n, text);
}
// Returns the size of the zero-padded field, not of the text: label "12" with a cap of 20 gives 8,
// the last six bytes zero. A cap of 5 gives 5 and cuts longer labels.
int LabelTallyOf(const SS_PhsRgn* region, int n, uint8_t* buf, int cap, bool logCut) {
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  // Must come before the memset, where a negative cap would turn into a huge size.
  if (!r || cap <= 0) return -1;
  const int space = cap < kLabel ? cap : kLabel;
  std::memset(buf, 0, static_cast<size_t>(space));
  // The search for the terminator stops after eight bytes, as a stored label may fill them all.
  const int len = static_cast<int>(strnlen(r->label, kLabel));
  if (len > space && logCut)
    flog2("sbox", "\a\a!!!! Shotbox Label Tallyback CUT-OUT !!!!\n  REGISTER : %d\n  SENT : %d\n", n, space);
  std::memcpy(buf, r->label, static_cast<size_t>(len < space ? len : space));
  return space;
}
// The length is tested before data[0] is read, and an empty message gives 0, which the callers
// take as a refusal. Only bit 0 counts: 3 locks, 2 unlocks.
int WriteLock(const SS_PhsRgn* region, int n, const uint8_t* data, int length) {
  return length <= 0 ? 0 : SB_SbRegion_setRegLock(region, n, data[0] & 1);
}
int AttrTallyOf(const SS_PhsRgn* region, int n, uint8_t* buf, int cap) {
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  if (!r || cap < 1) return -1;
  // Bit 1 says filled and bit 0 locked. An empty register answers 0 whatever its lock bit holds,
  // so 1 is never sent.
  buf[0] = !SB_SbRegister_isRegFilled(r) ? 0 : SB_SbRegister_isRegLocked(r) ? 3 : 2;
  return 1;
}

// Block edits: (first, last, destination, flags) or (first, last).
enum Edit { kCopy, kMove, kSwap, kDelete, kDeleteByForce };
bool RunEdit(const SS_PhsRgn* region, Edit e, bool write, const uint8_t* data, int length) {
  // A call that is not a write has nothing to edit and counts as a success.
  if (!write) return true;
  const bool del = e == kDelete || e == kDeleteByForce;
  // Deletes need two 2-byte numbers; the others add a 2-byte destination and a flag byte, 4 + 2 +
  // 1 = 7.
  if (length < (del ? 4 : 7)) return false;
  const uint16_t first = static_cast<uint16_t>(BE16(data)), last = static_cast<uint16_t>(BE16(data + 2));
  switch (e) {
    case kDelete: SS_PhsRgn_deleteRegs(region, first, last); break;
    case kDeleteByForce: SS_PhsRgn_deleteByForceRegs(region, first, last); break;
    case kSwap: SS_PhsRgn_swapRegs(region, first, last, static_cast<uint16_t>(BE16(data + 4)), data[6]); break;
    // Copy and move share one call and differ only in its last argument. The bytes 00 01 00 03 00
    // 0A 03 name registers 1 to 3, destination 10 and flags 3.
    default:
      SS_PhsRgn_copyRegs(region, first, last, static_cast<uint16_t>(BE16(data + 4)), data[6], e == kMove ? 1 : 0);
  }
  // True means that the message was long enough and the edit was called; it does not tell how the
  // edit went.
  return true;
}

// ---- shot box handlers ----
bool SbLabel(Menu_RegCmdProc*, bool write, uint16_t n, const uint8_t* data, int length) {
  // Only a result of 1 from the region's setter counts as taken.
  return !write || WriteLabel(Sb(), n, data, length) == 1;
}
int SbLabelTally(Menu_RegCmdProc*, uint16_t n, uint8_t* buf, int cap, bool*) {
  return LabelTallyOf(Sb(), n, buf, cap, true);
}
bool SbAttr(Menu_RegCmdProc*, bool write, uint16_t n, const uint8_t* data, int length) {
  return !write || WriteLock(Sb(), n, data, length) == 1;
}
int SbAttrTally(Menu_RegCmdProc*, uint16_t n, uint8_t* buf, int cap, bool*) { return AttrTallyOf(Sb(), n, buf, cap); }

bool SbContents(Menu_RegCmdProc*, bool write, uint16_t n, const uint8_t* data, int length) {
  if (!write) return true;
  if (length <= 0) return false;
  // The assignments go in first because the record's own auto-run setter clears the flag while a
  // register is empty. A message of one byte leaves the assignments alone and sets just the
  // auto-run.
  if (length > 1) SB_SbRegion_setRegAssigns(Sb(), n, data + 1, length - 1);
  // Exactly 1 turns auto-run on; any other value turns it off.
  SB_SbRegion_setRegAutoRun(Sb(), n, data[0] == 1);
  return true;
}
int SbContentsTally(Menu_RegCmdProc*, uint16_t n, uint8_t* buf, int cap, bool*) {
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(Sb(), n);
  if (!r || cap < 1) return -1;
  int at = 0;
  buf[at++] = SB_SbRegister_getRegAutoRun(r) ? 1 : 0;
  // Another entry is written only if its three bytes fit. With a cap of 8 the flag and two entries
  // take 7 bytes and the last byte stays unused.
  for (int i = 0; i < SB_CONTENTS_REGIONS && cap - at > 2; ++i, at += 3) {
    // The loop index is the position in the message; the order table maps it to the entry in the
    // record.
    const SB_SbRegBody& e = r->body[SB_ShotBoxContentsCmd_order[i]];
    // A key-snapshot entry still sends its target byte, but its number goes out as 0, since its
    // eight numbers travel in the answer of SbKssTally.
    const bool none = e.execTarget == SB_EXEC_NONE || e.execTarget == SB_EXEC_KSS || e.regNo == SB_REG_NONE;
    buf[at] = e.execTarget;
    PutBE16(buf + at + 1, none ? 0 : e.regNo);
  }
  return at;
}

// Assigns straight into the record between the open and close of the register block, then
// announces the edit once, instead of once per region.
bool SbKss(Menu_RegCmdProc*, bool write, uint16_t n, const uint8_t* data, int length) {
  if (!write) return true;
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(Sb(), n);
  if (!r) {
    flog_err("sbox", " %s : illegal reg no(%d)\n", "set_register_assign", n);
    return true;
  }
  // Taken before the assignments, because both the auto-run reset and the notification need the
  // earlier state.
  const bool wasFilled = SB_SbRegister_isRegFilled(r);
  SB_SbRegion_openRegBlock(Sb());
  for (int region = 0, at = 0; region < kKssRegions; ++region, at += kKssBlock) {
    // A block is one code byte and eight 2-byte numbers, 17 in all. A length of 40 serves regions
    // 0 and 1, then stops at 34 with 6 bytes left; what was assigned before the stop stays.
    if (length - at <= 16) {
      flog2("sbox", WARN_PFX " %s : short msg size\n", "set_register_assign");
      break;
    }
    const int code = data[at];
    // Codes other than key snapshot and none fall through without a change, so a snapshot or
    // effect assignment of that region survives.
    if (code == SB_EXEC_KSS) {
      // Each call fills one key slot, so all eight are needed to replace the former numbers.
      for (int k = 0; k < 8; ++k)
        SB_SbRegister_regAssign(r, n, region, SB_EXEC_KSS, static_cast<uint16_t>(BE16(data + at + 1 + 2 * k)), k);
    } else if (code == SB_EXEC_NONE) {
      // The key index 8 lies outside the slots, and regAssign does not look at it for this target.
      SB_SbRegister_regAssign(r, n, region, SB_EXEC_NONE, SB_REG_NONE, 8);
    }
  }
  SB_SbRegion_closeRegBlock(Sb());
  // A register that this message has just filled starts with auto-run off; one that was filled
  // before keeps its setting.
  if (!wasFilled && SB_SbRegister_isRegFilled(r)) SB_SbRegion_setRegAutoRun(Sb(), n, 0);
  SB_SbRegion_notifyEdited(Sb(), n, wasFilled);
  return true;
}
int SbKssTally(Menu_RegCmdProc*, uint16_t n, uint8_t* buf, int cap, bool*) {
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(Sb(), n);
  if (!r) {
    flog_err("sbox", " %s : illegal reg no(%d)\n", "create_tally_back_msg", n);
    return -1;
  }
  int at = 0;
  for (int region = 0; region < kKssRegions; ++region, at += kKssBlock) {
    // Answers go out in whole blocks only: a cap of 50 holds two regions, 34 bytes.
    if (cap - at <= 16) {
      flog2("sbox", WARN_PFX " %s : few msg buff\n", "create_tally_back_msg");
      break;
    }
    const SB_SbRegBody& e = r->body[region];
    // Targets above key snapshot are sent as 0. Snapshot and effect keep their code with eight
    // zero numbers, and SbKss ignores those codes if the block is sent back.
    buf[at] = e.execTarget <= SB_EXEC_KSS ? e.execTarget : 0;
    for (int k = 0; k < 8; ++k)
      PutBE16(buf + at + 1 + 2 * k, e.execTarget == SB_EXEC_KSS ? SB_SbRegBody_GetRegNo_Kss(&e, k) : 0);
  }
  // With no room for even one block there is no answer at all, rather than an empty one.
  return at > 0 ? at : -1;
}

bool SbRecall(Menu_RegCmdProc*, bool, uint16_t n, const uint8_t*, int) { return SB_SbRegion_recall(Sb(), n) == 1; }
int SbRecallTally(Menu_RegCmdProc*, uint16_t, uint8_t*, int, bool*) { return 0; }

bool SbCurReg(Menu_SingleCmdProc*, bool write, const uint8_t* data, int length) {
  if (!write) return true;
  // Number 0 in the message stands for no current register, kept as -1; SbCurRegTally maps it back
  // to 0.
  if (length >= 2) SB_SbRegion_setCurRegNo(Sb(), data[1] != 0 ? data[1] : -1);
  return false;
}
int SbCurRegTally(Menu_SingleCmdProc*, uint8_t* buf, int cap) {
  if (cap < 2) return -1;
  const int n = SB_SbRegion_getCurRegNo(Sb());
  PutBE16(buf, n < 0 ? 0 : n);
  return 2;
}

// The processors take plain function pointers without extra data, so the edit kind is a template
// argument and each kind gets a function of its own.
template <Edit E>
bool SbEdit(Menu_SingleCmdProc*, bool write, const uint8_t* data, int length) {
  return RunEdit(Sb(), E, write, data, length);
}

// ---- master handlers ----
bool MLabel(Menu_IDRegCmdProc*, bool write, uint16_t id, uint16_t n, const uint8_t* data, int length) {
  return !write || WriteLabel(Master(id), n, data, length) == 1;
}
int MLabelTally(Menu_IDRegCmdProc*, uint16_t id, uint16_t n, uint8_t* buf, int cap, bool*) {
  return LabelTallyOf(Master(id), n, buf, cap, false);
}
bool MAttr(Menu_IDRegCmdProc*, bool write, uint16_t id, uint16_t n, const uint8_t* data, int length) {
  return !write || WriteLock(Master(id), n, data, length) == 1;
}
int MAttrTally(Menu_IDRegCmdProc*, uint16_t id, uint16_t n, uint8_t* buf, int cap, bool*) {
  return AttrTallyOf(Master(id), n, buf, cap);
}
bool MContents(Menu_IDRegCmdProc*, bool write, uint16_t id, uint16_t n, const uint8_t* data, int length) {
  if (!write) return true;
  if (length <= 0) return false;
  // The data starts with the assignments; unlike the shot box message there is no auto-run byte in
  // front.
  MSS_MssRegion_setRegAssigns(Master(id), id, n, data, length);
  return true;
}
int MContentsTally(Menu_IDRegCmdProc*, uint16_t id, uint16_t n, uint8_t* buf, int cap, bool*) {
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(Master(id), n);
  if (!r) return -1;
  int at = 0;
  // Entries are two bytes here, with no target byte: a cap of 5 holds two of them.
  for (int i = 0; i < SB_CONTENTS_REGIONS && cap - at > 1; ++i, at += 2) {
    const SB_SbRegBody& e = r->body[SB_ShotBoxContentsCmd_order[i]];
    // Key-snapshot entries come out as 0 too, because regAssign leaves their register number at
    // SB_REG_NONE.
    PutBE16(buf + at, e.execTarget != SB_EXEC_NONE && e.regNo != SB_REG_NONE ? e.regNo : 0);
  }
  return at;
}
// The master ID arrives in the place where this processor type carries the register number.
bool MCurReg(Menu_RegCmdProc*, bool write, uint16_t id, const uint8_t* data, int length) {
  if (!write) return true;
  if (length >= 2) SB_SbRegion_setCurRegNo(Master(id), BE16(data));
  return true;
}
int MCurRegTally(Menu_RegCmdProc*, uint16_t id, uint8_t* buf, int cap, bool*) {
  if (cap < 2) return -1;
  const int n = SB_SbRegion_getCurRegNo(Master(id));
  PutBE16(buf, n < 0 ? 0 : n);
  return 2;
}
template <Edit E>
bool MEdit(Menu_RegCmdProc*, bool write, uint16_t id, const uint8_t* data, int length) {
  return RunEdit(Master(id), E, write, data, length);
}

// ---- the processors, built on first use ----
template <bool (*P)(Menu_RegCmdProc*, bool, uint16_t, const uint8_t*, int),
          int (*T)(Menu_RegCmdProc*, uint16_t, uint8_t*, int, bool*), int Width>
struct RegCmd {
  // The processor keeps a pointer to this array, so a wrapper must not be copied or moved. Static
  // lifetime, as One() gives it, also means that the words start as zero.
  uint32_t storage[Menu_RegCmdProc_StorageWords(kRegs)];
  Menu_RegCmdProc proc{nullptr, {P, T}, Width, kRegs, storage};
};
template <typename C>
C& One() {
  // Built on the first call, with concurrent first calls waiting for it, and alive until the
  // program ends. The type is the key: the same template arguments give the same object.
  static C c;
  return c;
}
template <bool (*P)(Menu_IDRegCmdProc*, bool, uint16_t, uint16_t, const uint8_t*, int),
          int (*T)(Menu_IDRegCmdProc*, uint16_t, uint16_t, uint8_t*, int, bool*)>
struct IDRegCmd {
  // One set of words covers both IDs, 2 x 100 registers.
  uint32_t storage[Menu_RegCmdProc_StorageWords(kRegs * kIds)];
  Menu_IDRegCmdProc proc{nullptr, {P, T}, 1, 2, kIds, kRegs, storage};
};
template <bool (*P)(Menu_SingleCmdProc*, bool, const uint8_t*, int), int (*T)(Menu_SingleCmdProc*, uint8_t*, int)>
struct SingleCmd {
  Menu_SingleCmdProc proc{nullptr, {P, T}};
};

using SbLabelCmd = RegCmd<SbLabel, SbLabelTally, 2>;
using SbAttrCmd = RegCmd<SbAttr, SbAttrTally, 2>;
using SbContentsCmd = RegCmd<SbContents, SbContentsTally, 2>;
using SbKssCmd = RegCmd<SbKss, SbKssTally, 2>;
using SbRecallCmd = RegCmd<SbRecall, SbRecallTally, 2>;
using SbCurRegCmd = SingleCmd<SbCurReg, SbCurRegTally>;
using MLabelCmd = IDRegCmd<MLabel, MLabelTally>;
using MAttrCmd = IDRegCmd<MAttr, MAttrTally>;
using MContentsCmd = IDRegCmd<MContents, MContentsTally>;
using MCurRegCmd = RegCmd<MCurReg, MCurRegTally, 1>;
// Edits pass a null tally handler, as they have no state to answer with.
template <Edit E>
Menu_CmdProc* SbEditProc() { return &One<SingleCmd<SbEdit<E>, nullptr>>().proc; }
template <Edit E>
Menu_CmdProc* MEditProc() { return &One<RegCmd<MEdit<E>, nullptr, 1>>().proc; }

}  // namespace

Menu_CmdProc* SB_ShotBoxLabelCmd_initCmdProc() { return &One<SbLabelCmd>().proc; }
Menu_CmdProc* SB_ShotBoxAttrCmd_initCmdProc() { return &One<SbAttrCmd>().proc; }
Menu_CmdProc* SB_ShotBoxContentsCmd_initCmdProc() { return &One<SbContentsCmd>().proc; }
Menu_CmdProc* SB_ShotBoxRecallCmd_initCmdProc() { return &One<SbRecallCmd>().proc; }
Menu_CmdProc* SB_ShotBoxCurRegCmd_initCmdProc() { return &One<SbCurRegCmd>().proc; }
Menu_CmdProc* SB_ShotBoxContentsKssCmd_initCmdProc() { return &One<SbKssCmd>().proc; }
Menu_CmdProc* SB_ShotBoxCopyCmd_initCmdProc() { return SbEditProc<kCopy>(); }
Menu_CmdProc* SB_ShotBoxMoveCmd_initCmdProc() { return SbEditProc<kMove>(); }
Menu_CmdProc* SB_ShotBoxDeleteCmd_initCmdProc() { return SbEditProc<kDelete>(); }
Menu_CmdProc* SB_ShotBoxSwapCmd_initCmdProc() { return SbEditProc<kSwap>(); }
Menu_CmdProc* SB_ShotBoxDeleteByForceCmd_initCmdProc() { return SbEditProc<kDeleteByForce>(); }

// The ID-and-register processors are handed out through their own proc(), where the other kinds
// convert by address.
Menu_CmdProc* MSS_MasterLabel_initCmdProc() { return One<MLabelCmd>().proc.proc(); }
Menu_CmdProc* MSS_MasterAttribute_initCmdProc() { return One<MAttrCmd>().proc.proc(); }
Menu_CmdProc* MSS_MasterContents_initCmdProc() { return One<MContentsCmd>().proc.proc(); }
// The same object that MSS_MasterAttribute_initCmdProc registers, so both routes share its pending
// tallies.
Menu_IDRegCmdProc* MSS_MasterAttribute_getIDRegProc() { return &One<MAttrCmd>().proc; }
Menu_IDRegCmdProc* MSS_MasterContents_getIDRegProc() { return &One<MContentsCmd>().proc; }
Menu_CmdProc* MSS_MasterCurrentRegister_initCmdProc() { return &One<MCurRegCmd>().proc; }
Menu_CmdProc* MSS_MasterCopy_initCmdProc() { return MEditProc<kCopy>(); }
Menu_CmdProc* MSS_MasterMove_initCmdProc() { return MEditProc<kMove>(); }
Menu_CmdProc* MSS_MasterDelete_initCmdProc() { return MEditProc<kDelete>(); }
Menu_CmdProc* MSS_MasterSwap_initCmdProc() { return MEditProc<kSwap>(); }
Menu_CmdProc* MSS_MasterDeleteByForce_initCmdProc() { return MEditProc<kDeleteByForce>(); }

// A request made before the init function builds the processor itself, so the order of the two
// does not matter.
void SB_SbRegion_requestLabelTallyForSB(int n) { One<SbLabelCmd>().proc.requestTally(n); }
void SB_SbRegion_requestAttrTallyForSB(int n) { One<SbAttrCmd>().proc.requestTally(n); }
void SB_SbRegion_requestContentsTallyForSB(int n) { One<SbContentsCmd>().proc.requestTally(n); }
void request_contents_kss_tally(int n) { One<SbKssCmd>().proc.requestTally(n); }
void SB_SbRegion_requestCurRegTallyForSB() { One<SbCurRegCmd>().proc.requestTally(); }
void MSS_MasterLabel_TallyRequest(int id, int n) { One<MLabelCmd>().proc.requestTally(id, n); }
void MSS_MasterAttribute_TallyRequest(int id, int n) { One<MAttrCmd>().proc.requestTally(id, n); }
void MSS_MasterContents_TallyRequest(int id, int n) { One<MContentsCmd>().proc.requestTally(id, n); }
void MSS_MasterCurReg_TallyRequest(int id) { One<MCurRegCmd>().proc.requestTally(id); }
