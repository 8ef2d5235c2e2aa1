// Timeline register files.
#include "file/file_tlreg.h"

#include <cstring>

#include "common/utl.h"
#include "duv/pktview.h"
#include "file/file_fmt.h"
#include "file/file_setup.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_store.h"
#include "menu_if/menu_codec.h"
#include "system/system_main.h"
#include "timeline/timeline_cmd.h"

namespace {

// The device file ids 0x2110 to 0x211B map to channels 0 to 11, so these three follow directly
// after them.
constexpr int kPbusCh = 12, kGpiCh = 13, kMacroCh = 14;
constexpr int kDevFirstId = 0x2110, kDevLastId = 0x211B;
constexpr int kDurSize = 6;
// Size of the local DTB buffers; sizes from the store are checked against it before a copy. It
// also just holds an old P-BUS DTB after widening, 2 * 48 bytes.
constexpr int kMaxDtb = 96;
constexpr int kOldPbusDtb = 48;
constexpr int kDevDtb = 40;
constexpr uint16_t kWholeDtb = 0x0300;
constexpr uint32_t kFormat = 0;

// The terms get no register argument, they read channel and register from here. It must therefore
// be set before a tree is walked, and two walks must not overlap.
TLReg_TargetEFCB g_target;
bool g_target_made = false;
// Cleared when pnlFile_TLMakeFile starts and set by any writer that runs out of room. This is how
// a missing record (-1 alone) is told from a failed one (-1 with the flag set).
uint8_t g_error = 0;

void put16(uint8_t* p, uint32_t v) { Menu_RegCodec_encodeBigEndian(p, v & 0xFFFF, 2); }
void put32(uint8_t* p, uint32_t v) { Menu_RegCodec_encodeBigEndian(p, v, 4); }

int Ch() { return TLReg_TargetEFCB_getStrct()->ch; }
uint16_t Reg() { return static_cast<uint16_t>(TLReg_TargetEFCB_getStrct()->reg); }

// A payload of `need` bytes, or the error status when it does not fit.
bool Room(int room, int need) {
  if (room >= need) return true;
  TLReg_ErrorStatus_occur();
  return false;
}

// ---- the items: write (bytes or -1 for no record) and read (accepted) ----
typedef int (*TermWrite)(uint8_t* out, int room);
typedef bool (*TermRead)(const uint8_t* data, int size);

// The store's getter is a template argument, so each instance is a plain function that fits
// TermWrite and no item needs its own writer. W32 and the readers R16 and R32 work the same way.
template <uint16_t (*Get)(int, uint16_t)>
int W16(uint8_t* out, int room) {
  if (!Room(room, 2)) return -1;
  put16(out, Get(Ch(), Reg()));
  return 2;
}
// Every reader sees its record's payload through a bounded view.
PktView View(const uint8_t* d, int n) { return PktView(d, n > 0 ? static_cast<size_t>(n) : 0); }
// Joins two 16-bit reads, high half first: bytes 00 01 00 02 give 0x00010002. The caller checks
// that four bytes are there.
uint32_t Be32(const PktView& v, size_t at) { return static_cast<uint32_t>(v.be16(at)) << 16 | v.be16(at + 2); }

template <void (*Set)(int, uint16_t, uint16_t)>
bool R16(const uint8_t* d, int n) {
  const PktView v = View(d, n);
  // A short payload is refused before the store is touched; bytes after the value are ignored.
  if (!v.has(0, 2)) return false;
  Set(Ch(), Reg(), v.be16(0));
  return true;
}
template <uint32_t (*Get)(int, uint16_t)>
int W32(uint8_t* out, int room) {
  if (!Room(room, 4)) return -1;
  put32(out, Get(Ch(), Reg()));
  return 4;
}
template <void (*Set)(int, uint16_t, uint32_t)>
bool R32(const uint8_t* d, int n) {
  const PktView v = View(d, n);
  if (!v.has(0, 4)) return false;
  Set(Ch(), Reg(), Be32(v, 0));
  return true;
}
// These two only adapt the signed keyframe count to the unsigned 16-bit signature that W16 and R16
// expect.
uint16_t GetTotal(int ch, uint16_t reg) { return static_cast<uint16_t>(kfl_getTotalKF(ch, reg)); }
void SetTotal(int ch, uint16_t reg, uint16_t v) { kfl_setTotalKF(ch, reg, static_cast<int16_t>(v)); }

int WPause(uint8_t* out, int room) {
  // Seven pause values of four bytes each. Room is checked for all of them at once, so no partial
  // record is written.
  if (!Room(room, 28)) return -1;
  for (int i = 0; i < 7; ++i) put32(out + 4 * i, kfl_getPause(Ch(), Reg(), i));
  return 28;
}
bool RPause(const uint8_t* d, int n) {
  const PktView v = View(d, n);
  if (!v.has(0, 28)) return false;
  for (int i = 0; i < 7; ++i) kfl_setPause(Ch(), Reg(), i, Be32(v, 4 * static_cast<size_t>(i)));
  return true;
}

int WRewind(uint8_t* out, int room) {
  const uint8_t* dtb = kfl_getAttrDTB(Ch(), Reg(), KF_ATTR_REWIND);
  // No rewind DTB is not an error: the flag stays clear, and the file is made without this record.
  if (!dtb) return -1;
  const int size = kfl_getDTBSize(Ch());
  if (!Room(room, size + 2)) return -1;
  put16(out, kWholeDtb);
  memcpy(out + 2, dtb, static_cast<size_t>(size));
  return size + 2;
}
bool RRewind(const uint8_t* d, int n) {
  const PktView v = View(d, n);
  const int size = kfl_getDTBSize(Ch());
  // The DTB starts after the two-byte access mode, which is not looked at here. The size comes
  // from the channel, not from the record, and has to fit the local buffer.
  if (size <= 0 || size > kMaxDtb || !v.has(2, static_cast<size_t>(size))) return false;
  uint8_t dtb[kMaxDtb];
  v.copy(2, dtb, static_cast<size_t>(size));
  return kfl_setAttrDTB(Ch(), Reg(), KF_ATTR_REWIND, dtb) == 0;
}

// The last argument is the list kind, 0 for durations and 1 for keyframes; it selects the track
// and the length of one DTB.
int WDurList(uint8_t* out, int room) { return TLDtbList_getDTBs(out, room, TLReg_TargetEFCB_getStrct(), 0); }
int WKfList(uint8_t* out, int room) { return TLDtbList_getDTBs(out, room, TLReg_TargetEFCB_getStrct(), 1); }
bool RList(const uint8_t* d, int n, int kind) {
  const PktView v = View(d, n);
  if (!v.has(0, 4)) return false;
  const PktView rest = v.sub(4);
  // The payload is mode at 0, count at 2 and DTBs from 4. The count is only a claim of the file;
  // TLDtbList_setDTBs checks the bytes for each DTB before using it.
  return TLDtbList_setDTBs(rest.data(), static_cast<int>(rest.size()), v.be16(2), TLReg_TargetEFCB_getStrct(), kind,
                           v.be16(0));
}
bool RDurList(const uint8_t* d, int n) { return RList(d, n, 0); }
bool RKfList(const uint8_t* d, int n) { return RList(d, n, 1); }

// ---- old data versions (reading only) ----
// An old P-BUS DTB: 48 bytes, each widened to a little-endian 16-bit value.
// False when the view holds fewer than 48 bytes at `at`.
bool Widen(const PktView& v, size_t at, uint8_t* dtb) {
  if (!v.has(at, kOldPbusDtb)) return false;
  for (int i = 0; i < kOldPbusDtb; ++i) {
    // The old byte becomes the low half and the high half is zero: 0x7F is stored as 7F 00, so 48
    // bytes fill all 96 of dtb.
    dtb[2 * i] = v[at + static_cast<size_t>(i)];
    dtb[2 * i + 1] = 0;
  }
  return true;
}
bool RPbusV1Rewind(const uint8_t* d, int n) {
  uint8_t dtb[kMaxDtb];
  // Offset 2 skips the access mode in front of the DTB.
  if (!Widen(View(d, n), 2, dtb)) return false;
  return kfl_setAttrDTB(Ch(), Reg(), KF_ATTR_REWIND, dtb) == 0;
}
bool RPbusV1KfList(const uint8_t* d, int n) {
  const PktView v = View(d, n);
  if (!v.has(0, 4)) return false;
  const int count = v.be16(2);
  TLDtbList_DtbPtr cursor;
  TLDtbList_DtbPtr_init(&cursor, TLReg_TargetEFCB_getStrct(), 1);
  // The access mode of the file replaces the default that the cursor was set up with.
  cursor.io.format = v.be16(0);
  for (int i = 0; i < count; ++i) {
    uint8_t dtb[kMaxDtb];
    // The step is the old length of 48, not the store's DTB size: DTB 1 starts at 4 + 48 = 52.
    // Keyframes before a short one are already stored when this fails, and the caller has to
    // discard the register.
    if (!Widen(v, 4 + static_cast<size_t>(i) * kOldPbusDtb, dtb)) return false;
    if (!TLDtbList_setOneDTB(&cursor, dtb)) return false;
  }
  return true;
}
// An old device time code record: byte 5 names the part (2 start, 3 stop).
bool RDevV1Tc(const uint8_t* d, int n, int part) {
  const PktView v = View(d, n);
  if (!v.has(0, 34)) return false;
  // A record for the other part is accepted without storing anything, so it does not make the
  // whole file fail.
  if (v[5] != part) return true;
  uint8_t image[kDevDtb] = {};
  image[1] = 1;
  // The four time code bytes at 6 go to offset 4 for the start and to offset 8 for the stop. The
  // rest of the image stays zero apart from byte 1.
  v.copy(6, image + (part == 2 ? 4 : 8), 4);
  return kfl_setAttrDTBRegPart(Ch(), Reg(), KF_ATTR_REWIND, image, part) == 0;
}
bool RDevV1Start(const uint8_t* d, int n) { return RDevV1Tc(d, n, 2); }
bool RDevV1Stop(const uint8_t* d, int n) { return RDevV1Tc(d, n, 3); }
bool RDevV1KfList(const uint8_t* d, int n) {
  const PktView v = View(d, n);
  if (!v.has(0, 12)) return false;
  const int count = v.be16(2);
  // No keyframes is a valid list, but the twelve bytes up to here must be present even then.
  if (count == 0) return true;
  const uint8_t kind = v[7];
  uint8_t value[4];
  v.copy(8, value, 4);
  uint8_t dtb[kDevDtb] = {};
  dtb[1] = kind >= 1 && kind <= 3 ? 2 : 0;
  // Bytes 4 to 15 start as FF and only the one field the kind names is overwritten: kind 2 fills 4
  // to 7, kind 3 fills 8 to 11. Kind 1 sets byte 1 to 2 but keeps every FF, and other kinds keep
  // byte 1 at zero as well.
  memset(dtb + 4, 0xFF, 12);
  if (kind == 2) memcpy(dtb + 4, value, 4);
  if (kind == 3) memcpy(dtb + 8, value, 4);
  TLDtbList_DtbPtr cursor;
  TLDtbList_DtbPtr_init(&cursor, TLReg_TargetEFCB_getStrct(), 1);
  cursor.io.format = v.be16(0);
  if (!TLDtbList_setOneDTB(&cursor, dtb)) return false;
  // The old layout holds one keyframe: more cannot be read.
  return count <= 1;
}
// Writer of the terms that exist only for reading old versions. It returns -1 without the error
// flag, so such a term would simply add no record.
int WNone(uint8_t*, int) { return -1; }

// Every term: a two-byte command (write-flag mask 0) over one item.
class TermProc : public Menu_CmdProc {
 public:
  TermProc(TermRead r, TermWrite w) : read_(r), write_(w) {}
  // The write flag is ignored; the reader's result decides whether the record is accepted.
  bool interpret(bool, const uint8_t* data, int length) override { return read_(data, length); }
  int createTally(uint8_t* buf, int cap, bool* more) override {
    *more = false;
    // more was set to false because an item is a single record; a list is also written in one
    // call.
    return write_(buf, cap);
  }

 private:
  TermRead read_;
  TermWrite write_;
};

struct Term {
  TermProc proc;
  Menu_TwoByteCmd cmd;
  // cmd is given the address of the proc member beside it, so a Term must stay where it was built
  // and must not be copied or moved.
  Term(uint16_t code, TermRead r, TermWrite w) : proc(r, w), cmd(code, 0) { cmd.setCmdProc(&proc); }
};

// which is the position in the table, not the record code. They differ from position 8 on (code
// 9), and several positions share a code: 7, 10 and 12 are all code 7, for different data
// versions. The terms are static and shared between the trees. The index is not checked, so it
// must be 0 to 14.
Term& T(int which) {
  static Term terms[] = {
      {0, R16<kfl_setFileAttr>, W16<kfl_getFileAttr>},  // 0
      {1, R16<SetTotal>, W16<GetTotal>},                // 1
      {2, R32<kfl_setEffDur>, W32<kfl_getEffDur>},      // 2
      {3, R32<kfl_setDelay>, W32<kfl_getDelay>},        // 3
      {4, R16<kfl_setEffAttr>, W16<kfl_getEffAttr>},    // 4
      {5, R16<kfl_setPauseNum>, W16<kfl_getPauseNum>},  // 5
      {6, RPause, WPause},                              // 6
      {7, RRewind, WRewind},                            // 7
      {9, RDurList, WDurList},                          // 8
      {10, RKfList, WKfList},                           // 9
      {7, RPbusV1Rewind, WNone},                        // 10
      {10, RPbusV1KfList, WNone},                       // 11
      {7, RDevV1Start, WNone},                          // 12
      {8, RDevV1Stop, WNone},                           // 13
      {10, RDevV1KfList, WNone},                        // 14
  };
  return terms[which];
}

struct Tree {
  Menu_MenuNode node;
  // The list holds positions of T, added in the order given. Two positions with the same code do
  // not belong in one tree.
  Tree(std::initializer_list<int> which) {
    for (int w : which) Menu_MenuNode_addTerm(&node, &T(w).cmd);
  }
};

// ---- the file kinds ----
struct Kind {
  int ch_first;
  int last_reg;
  uint32_t version;  // written
  uint8_t region;    // deletion region of channel ch_first
};
// The region belongs to the first channel of the kind, and the others count up from it: device
// channel 3 gives 48 + 3 - 0 = 51.
constexpr Kind kDev{0, 250, 2, 48};
constexpr Kind kPbus{kPbusCh, 250, 2, 64};
constexpr Kind kGpi{kGpiCh, 100, 1, 65};
constexpr Kind kMacro{kMacroCh, 100, 1, 69};

// Builds the control block for a whole register. The same object has to go to the start call and
// to its matching end call.
_KF_IOREG_V Reservation(int ch, int reg) {
  _KF_IOREG_V io{};
  io.cursor = -2;
  io.ch = static_cast<uint16_t>(ch);
  io.reg = static_cast<int16_t>(reg);
  return io;
}

// Saves one register: checks, reservation and coding under the lock, then the header fields. The
// name and part of the body may already be in file when it fails, so the caller must use file only
// after PFE_OK. room counts the data block alone, not the header.
int GetFile(const Kind& k, int ch, int reg, uint8_t* file, int room, int (*body)(int ch, int reg, uint8_t*, int)) {
  if (reg < 1 || reg > k.last_reg) return PFE_REG_INVALID;
  // The register is coded into the file's memory under the store lock;
  // the caller writes the file afterwards.
  int n = 0;
  {
    KfStoreLock lock(KfStore_Mutex());
    if (kfpRegIsEmpty(ch, reg)) return PFE_EMPTY;
    _KF_IOREG_V io = Reservation(ch, reg);
    // A refused start returns at once, with no end call, as nothing was reserved.
    if (!kflIoRegReadStart(&io)) return PFE_BUSY;
    // The label has eight bytes and need not end in a zero; the ninth byte here ends the name.
    char name[9] = {};
    if (const uint8_t* label = kfl_getLabel(ch, static_cast<uint16_t>(reg))) memcpy(name, label, 8);
    pnlFile_setRegName(file, name);
    n = body(ch, reg, pnlFile_getDataBlock(file), room);
    // The reservation is ended even when the body failed, which is why n is tested only
    // afterwards.
    kflIoRegReadEnd(&io);
  }
  if (n < 0) return PFE_UP_TOO_BIG;
  pnlFile_setDataSize(file, static_cast<uint32_t>(n));
  pnlFile_setDataVersion(file, k.version);
  pnlFile_setDataFormat(file, kFormat);
  pnlFile_setUncompressSize(file, 0);
  pnlFile_setOriginalModel(file, System_GetSeriesNameOf(0));
  pnlFile_setOriginalAppVersion(file, System_GetVersion());
  return PFE_OK;
}

// `tree_of` gives the tree of a data version, null when it is not read.
int SetFile(const Kind& k, int ch, int reg, const uint8_t* file, Menu_MenuTerm* (*tree_of)(uint32_t)) {
  // Loads one register. An invalid number or a busy register returns early and leaves the register
  // alone; every later failure ends in the deletion request at the bottom, even when nothing was
  // decoded.
  if (reg < 1 || reg > k.last_reg) return PFE_REG_INVALID;
  // The file, read by the caller, is decoded into the store under the
  // store lock; the deletion request goes out after it.
  std::unique_lock<PiRecursiveMutex> lock(KfStore_Mutex());
  _KF_IOREG_V io = Reservation(ch, reg);
  if (!kflIoRegWriteStart(&io)) return PFE_BUSY;
  int rc = PFE_OK;
  // The checks run as version, format, model, and the first to fail gives the result. No record is
  // decoded until all three have passed.
  Menu_MenuTerm* tree = tree_of(pnlFile_getDataVersion(file));
  if (!tree)
    rc = PFE_NOT_COMPATIBLE;
  else if (pnlFile_getDataFormat(file) != kFormat)
    rc = PFE_FORMAT;
  else if (!pnlFile_IsSameModel(file))
    rc = PFE_MODEL;
  else
    rc = pnlFile_TLDecodeFile(tree, ch, reg, pnlFile_getDataBlock(file), static_cast<int>(pnlFile_getDataSize(file)));
  if (rc == PFE_OK) {
    char name[9];
    pnlFile_getRegName(file, name);
    // The label is padded with zeros to eight bytes: a name AB is stored as A, B and six zeros. It
    // is set after decoding, because decoding starts by emptying the register.
    uint8_t label[8] = {};
    memcpy(label, name, strnlen(name, 8));
    kfl_setLabel(ch, static_cast<uint16_t>(reg), label);
    kflIoRegWriteEnd(&io);
    return PFE_OK;
  }
  kflIoRegWriteEnd(&io);
  // This early unlock is why SetFile holds a unique_lock: the request must be sent without the
  // store lock held by this function.
  lock.unlock();
  // A register whose file could not be read is left empty.
  TLKF_SendRegDelete(static_cast<uint8_t>(k.region + ch - k.ch_first), static_cast<uint16_t>(reg),
                     static_cast<uint16_t>(reg));
  return rc;
}

bool DevId(int file_id) { return file_id >= kDevFirstId && file_id <= kDevLastId; }

// Version 2 is the current layout and 1 the old one. Null for any other version becomes
// PFE_NOT_COMPATIBLE in the callers.
Menu_MenuTerm* DevTree(uint32_t v) {
  return v == 2 ? pnlFile_VTRCreateCodecTree() : v == 1 ? pnlFile_VTR_Before_CreateCodecTree() : nullptr;
}
Menu_MenuTerm* PbusTree(uint32_t v) {
  return v == 2 ? pnlFile_PBusCreateCodecTree() : v == 1 ? pnlFile_PBusV1CreateCodecTree() : nullptr;
}
Menu_MenuTerm* GpiTree(uint32_t v) { return v == 1 ? pnlFile_GpiCreateCodecTree() : nullptr; }
Menu_MenuTerm* MacroTree(uint32_t v) { return v == 1 ? pnlFile_TLMacroCreateCodecTree() : nullptr; }

// GetFile passes a channel to every body function, while these three kinds have a fixed one; the
// wrappers drop the argument.
int PbusBody(int, int reg, uint8_t* d, int room) { return pnlFile_PBusTLGetBody(reg, d, room); }
int GpiBody(int, int reg, uint8_t* d, int room) { return pnlFile_GpiTLGetBody(reg, d, room); }
int MacroBody(int, int reg, uint8_t* d, int room) { return pnlFile_TLMacroGetBody(reg, d, room); }

}  // namespace

// ---- target and error status ----
TLReg_TargetEFCB* TLReg_TargetEFCB_getStrct() {
  if (!g_target_made) {
    TLReg_TargetEFCB_init(&g_target);
    g_target_made = true;
  }
  return &g_target;
}
void TLReg_TargetEFCB_initStrct() {
  // The contents are zeroed as well as marked unmade, so a pointer obtained earlier stays valid
  // but reads channel 0, register 0.
  g_target_made = false;
  TLReg_TargetEFCB_init(&g_target);
}
void TLReg_TargetEFCB_init(TLReg_TargetEFCB* t) {
  if (t) *t = TLReg_TargetEFCB{0, 0};
}
void TLReg_TargetEFCB_set(TLReg_TargetEFCB* t, int ch, int reg) {
  if (!t) return;
  t->ch = ch;
  t->reg = static_cast<int16_t>(reg);
}
// Null gives 0, which is also the first device's channel, so the result cannot be used to detect a
// missing target.
int TLReg_TargetEFCB_getCh(const TLReg_TargetEFCB* t) { return t ? t->ch : 0; }
int TLReg_TargetEFCB_getRegNo(const TLReg_TargetEFCB* t) { return t ? t->reg : 0; }
int TLReg_TargetEFCB_getTotalKF(const TLReg_TargetEFCB* t) {
  return t ? kfl_getTotalKF(t->ch, static_cast<uint16_t>(t->reg)) : 0;
}
void TLReg_TargetEFCB_setTotalKF(const TLReg_TargetEFCB* t, int count) {
  if (t) kfl_setTotalKF(t->ch, static_cast<uint16_t>(t->reg), static_cast<int16_t>(count));
}
int TLReg_TargetEFCB_getDTBSize(const TLReg_TargetEFCB* t) { return t ? kfl_getDTBSize(t->ch) : 0; }

uint8_t* TLReg_ErrorStatus_getStrct() { return &g_error; }
void TLReg_ErrorStatus_occur() { g_error = 1; }

// ---- DTB lists ----
void TLDtbList_DtbPtr_init(TLDtbList_DtbPtr* c, TLReg_TargetEFCB* target, int kind) {
  *c = TLDtbList_DtbPtr{};
  c->io.cursor = -2;
  c->io.format = kWholeDtb;
  c->io.ch = static_cast<uint16_t>(TLReg_TargetEFCB_getCh(target));
  c->io.reg = static_cast<int16_t>(TLReg_TargetEFCB_getRegNo(target));
  c->io.track = static_cast<uint16_t>(kind);
  // A duration entry has a fixed six bytes; a keyframe's size depends on the channel, so the
  // target must be set before a cursor is made.
  c->io.count = static_cast<int16_t>(kind == 0 ? kDurSize : TLReg_TargetEFCB_getDTBSize(target));
  c->target = target;
  c->kind = kind;
}
bool TLDtbList_DtbPtr_setDtb(TLDtbList_DtbPtr* c, const uint8_t* dtb) {
  uint8_t copy[kMaxDtb] = {};
  const int size = c->kind == 0 ? kDurSize : TLReg_TargetEFCB_getDTBSize(c->target);
  if (size <= 0 || size > kMaxDtb) return false;
  // dtb must hold at least size bytes; that is left to the caller. The copy gives io a writable
  // buffer, and its pointer is cleared after the write because copy ends with this function.
  memcpy(copy, dtb, static_cast<size_t>(size));
  c->io.buffer = copy;
  c->io.capacity = size;
  const bool ok = kflIoRegTrackWrite(&c->io);
  c->io.buffer = nullptr;
  return ok;
}
bool TLDtbList_setOneDTB(TLDtbList_DtbPtr* c, const uint8_t* dtb) { return TLDtbList_DtbPtr_setDtb(c, dtb); }
int TLDtbList_getOneDTB(TLDtbList_DtbPtr* c, uint8_t* out, int room) {
  uint8_t one[kMaxDtb];
  c->io.buffer = one;
  c->io.capacity = sizeof one;
  const bool ok = kflIoRegTrackRead(&c->io);
  c->io.buffer = nullptr;
  // The end of the track and a failed read both give -1; io.error is what tells the caller which
  // it was.
  if (!ok || c->io.count <= 0) return -1;
  // The DTB is read into the local buffer first, so its real size can be compared with room before
  // anything reaches out.
  if (c->io.count > room) {
    c->io.error = KFIO_NO_ROOM;
    return -1;
  }
  memcpy(out, one, static_cast<size_t>(c->io.count));
  return c->io.count;
}
int TLDtbList_getDTBs(uint8_t* out, int room, TLReg_TargetEFCB* target, int kind) {
  if (!Room(room, 4)) return -1;
  TLDtbList_DtbPtr c;
  TLDtbList_DtbPtr_init(&c, target, kind);
  // The first four bytes are left free for mode and count, as the count is known only after the
  // walk. Three durations end with used = 4 + 3 * 6 = 22 and count = 3.
  int used = 4, count = 0;
  for (;;) {
    const int n = TLDtbList_getOneDTB(&c, out + used, room - used);
    if (n < 0) break;
    used += n;
    ++count;
  }
  // DTBs that do not fit fail the file rather than leave a file without them.
  if (c.io.error == KFIO_NO_ROOM) {
    TLReg_ErrorStatus_occur();
    return -1;
  }
  put16(out, kWholeDtb);
  put16(out + 2, static_cast<uint32_t>(count));
  return used;
}
bool TLDtbList_setDTBs(const uint8_t* data, int size, int count, TLReg_TargetEFCB* target, int kind, int mode) {
  // An empty list succeeds without making a cursor or looking at the data.
  if (count == 0) return true;
  const PktView v(data, size > 0 ? static_cast<size_t>(size) : 0);
  TLDtbList_DtbPtr c;
  TLDtbList_DtbPtr_init(&c, target, kind);
  c.io.format = static_cast<uint16_t>(mode);
  const int each = kind == 0 ? kDurSize : TLReg_TargetEFCB_getDTBSize(target);
  if (each <= 0) return false;
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * static_cast<size_t>(each);
    // Each DTB is checked just before it is written: duration 2 needs bytes 12 to 17. A list that
    // breaks off has therefore already stored its first DTBs when false is returned.
    if (!v.has(at, static_cast<size_t>(each))) return false;
    if (!TLDtbList_DtbPtr_setDtb(&c, v.data() + at)) return false;
  }
  return true;
}

// ---- trees ----
Menu_MenuTerm* pnlFile_PBusCreateCodecTree() {
  // Built on the first call and kept for the life of the program; the caller does not own the
  // returned node.
  static Tree t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  return &t.node;
}
Menu_MenuTerm* pnlFile_GpiCreateCodecTree() {
  static Tree t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  return &t.node;
}
Menu_MenuTerm* pnlFile_TLMacroCreateCodecTree() {
  static Tree t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  return &t.node;
}
Menu_MenuTerm* pnlFile_PBusV1CreateCodecTree() {
  // The current P-BUS set with positions 7 and 9 replaced by 10 and 11, whose readers widen the
  // old 48-byte DTBs. The codes stay the same, and the durations need no conversion.
  static Tree t{0, 1, 2, 3, 4, 5, 6, 10, 8, 11};
  return &t.node;
}
Menu_MenuTerm* pnlFile_VTRCreateCodecTree() {
  // Devices carry fewer items: effect duration, effect attribute and the two pause records are not
  // in this tree.
  static Tree t{0, 1, 3, 7, 8, 9};
  return &t.node;
}
Menu_MenuTerm* pnlFile_VTR_Before_CreateCodecTree() {
  // The old layout splits the rewind data into two records, code 7 for the start and code 8 for
  // the stop.
  static Tree t{0, 1, 3, 12, 13, 8, 14};
  return &t.node;
}

// ---- coding ----
int pnlFile_TLMakeFile(Menu_MenuTerm* tree, int ch, int reg, uint8_t* data, int room) {
  TLReg_TargetEFCB_set(TLReg_TargetEFCB_getStrct(), ch, reg);
  g_error = 0;
  int total = 0;
  bool more = true;
  while (more && room > 2) {
    uint16_t code = 0;
    // The tally goes two bytes further on, leaving space for the length word, which is filled in
    // once n is known. A 16-bit item gives n = 4 (code and value) and moves total by 6. When a
    // term has no record, total stays and the next one uses the same place.
    const int n = Menu_MenuTerm_createTally(tree, &code, data + total + 2, room - 2, &more);
    if (n > 0) {
      put16(data + total, static_cast<uint32_t>(n));
      total += n + 2;
      room -= n + 2;
    }
  }
  // A walk cut short leaves the tree at its start for the next file.
  while (more) {
    uint16_t code = 0;
    uint8_t none[1];
    Menu_MenuTerm_createTally(tree, &code, none, 0, &more);
    // Terms left over mean the data block is incomplete, so the result is -1 even if no writer
    // reported a lack of room.
    g_error = 1;
  }
  return g_error ? -1 : total;
}

const uint8_t* pnlFile_TLDecodeOne(Menu_MenuTerm* tree, const uint8_t* record, int size, int* code) {
  *code = PFE_BROKEN;
  const PktView v = View(record, size);
  if (!v.has(0, 2)) return nullptr;
  const int n = v.be16(0);
  // The length word does not count itself. It is checked against the bytes left before the tree
  // sees the record, so a length that is too large is refused instead of being read past the end.
  if (!v.has(2, static_cast<size_t>(n)) || !Menu_MenuTerm_interpret(tree, 0, v.data() + 2, n)) return nullptr;
  *code = PFE_OK;
  return v.data() + 2 + n;
}

int pnlFile_TLDecodeFile(Menu_MenuTerm* tree, int ch, int reg, const uint8_t* data, int size) {
  TLReg_TargetEFCB_set(TLReg_TargetEFCB_getStrct(), ch, reg);
  // The target must be set before the first record is interpreted. Records are stored as they are
  // read, so a broken one leaves the register partly filled; SetFile answers that with its
  // deletion request.
  kflIoRegPrepare(ch, reg);
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  // A size of zero skips the loop and returns PFE_OK with the register just prepared.
  while (p < end) {
    int code = PFE_OK;
    p = pnlFile_TLDecodeOne(tree, p, static_cast<int>(end - p), &code);
    if (!p) return code;
  }
  return PFE_OK;
}

// ---- bodies ----
int pnlFile_VTRTLGetBody(int ch, int reg, uint8_t* d, int room) {
  // The body functions take neither the store lock nor a reservation; GetFile does both around
  // them.
  return pnlFile_TLMakeFile(pnlFile_VTRCreateCodecTree(), ch, reg, d, room);
}
int pnlFile_PBusTLGetBody(int reg, uint8_t* d, int room) {
  return pnlFile_TLMakeFile(pnlFile_PBusCreateCodecTree(), kPbusCh, reg, d, room);
}
int pnlFile_GpiTLGetBody(int reg, uint8_t* d, int room) {
  return pnlFile_TLMakeFile(pnlFile_GpiCreateCodecTree(), kGpiCh, reg, d, room);
}
int pnlFile_TLMacroGetBody(int reg, uint8_t* d, int room) {
  return pnlFile_TLMakeFile(pnlFile_TLMacroCreateCodecTree(), kMacroCh, reg, d, room);
}
int pnlFile_VTRTLSetBody(int ch, int reg, uint32_t version, const uint8_t* d, int size) {
  // Only the version is checked here. Format, model, lock and label are handled in SetFile, which
  // does not go through these functions.
  Menu_MenuTerm* tree = DevTree(version);
  return tree ? pnlFile_TLDecodeFile(tree, ch, reg, d, size) : PFE_NOT_COMPATIBLE;
}
int pnlFile_PBusTLSetBody(int reg, uint32_t version, const uint8_t* d, int size) {
  Menu_MenuTerm* tree = PbusTree(version);
  return tree ? pnlFile_TLDecodeFile(tree, kPbusCh, reg, d, size) : PFE_NOT_COMPATIBLE;
}
int pnlFile_GpiTLSetBody(int reg, const uint8_t* d, int size) {
  return pnlFile_TLDecodeFile(pnlFile_GpiCreateCodecTree(), kGpiCh, reg, d, size);
}
int pnlFile_TLMacroSetBody(int reg, const uint8_t* d, int size) {
  return pnlFile_TLDecodeFile(pnlFile_TLMacroCreateCodecTree(), kMacroCh, reg, d, size);
}

// ---- files ----
int pnlFile_VTRTLGetFile(int file_id, int reg, uint8_t* file, int room) {
  if (!DevId(file_id)) return PFE_NOT_SUPPORTED;
  // The channel is the distance from the first device id: 0x2113 gives channel 3.
  return GetFile(kDev, file_id - kDevFirstId, reg, file, room, pnlFile_VTRTLGetBody);
}
int pnlFile_PBusTLGetFile(int reg, uint8_t* file, int room) { return GetFile(kPbus, kPbusCh, reg, file, room, PbusBody); }
int pnlFile_GpiTLGetFile(int reg, uint8_t* file, int room) { return GetFile(kGpi, kGpiCh, reg, file, room, GpiBody); }
int pnlFile_TLMacroGetFile(int reg, uint8_t* file, int room) {
  return GetFile(kMacro, kMacroCh, reg, file, room, MacroBody);
}
int pnlFile_VTRTLSetFile(int file_id, int reg, const uint8_t* file) {
  if (!DevId(file_id)) return PFE_NOT_SUPPORTED;
  return SetFile(kDev, file_id - kDevFirstId, reg, file, DevTree);
}
int pnlFile_PBusTLSetFile(int reg, const uint8_t* file) { return SetFile(kPbus, kPbusCh, reg, file, PbusTree); }
int pnlFile_GpiTLSetFile(int reg, const uint8_t* file) { return SetFile(kGpi, kGpiCh, reg, file, GpiTree); }
int pnlFile_TLMacroSetFile(int reg, const uint8_t* file) { return SetFile(kMacro, kMacroCh, reg, file, MacroTree); }

int pnlFile_TLGetFileById(int file_id, int reg, uint8_t* file, int room) {
  // Devices are a range of ids and are tested first; the other kinds have one id each. An id that
  // matches none is refused without touching file.
  if (DevId(file_id)) return pnlFile_VTRTLGetFile(file_id, reg, file, room);
  if (file_id == 0x2100) return pnlFile_PBusTLGetFile(reg, file, room);
  if (file_id == 0x2120) return pnlFile_GpiTLGetFile(reg, file, room);
  if (file_id == 0x2130) return pnlFile_TLMacroGetFile(reg, file, room);
  return PFE_NOT_SUPPORTED;
}
int pnlFile_TLSetFileById(int file_id, int reg, const uint8_t* file) {
  if (DevId(file_id)) return pnlFile_VTRTLSetFile(file_id, reg, file);
  if (file_id == 0x2100) return pnlFile_PBusTLSetFile(reg, file);
  if (file_id == 0x2120) return pnlFile_GpiTLSetFile(reg, file);
  if (file_id == 0x2130) return pnlFile_TLMacroSetFile(reg, file);
  return PFE_NOT_SUPPORTED;
}
