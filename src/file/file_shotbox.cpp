// The shot box register file.
#include "file/file_shotbox.h"

#include <cstring>
#include <vector>

#include "common/flog.h"
#include "common/utl.h"
#include "file/file_fmt.h"
#include "file/file_setup.h"
#include "menu_if/menu_codec.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/sb_cmd.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_blockedit.h"
#include "system/system_main.h"

namespace {

constexpr int kRegFirst = 1, kRegLast = 99, kRegs = 100;
constexpr uint32_t kVersion = 2, kFormat = 1;
constexpr uint16_t kWrite = 0x8000;
constexpr uint16_t kLabel = 0, kContents = 2, kAttr = 1, kKss = 7, kDelete = 0x0102;
constexpr int kShotBoxSubType = 13;
// A packet: length, command and register words before its payload.
constexpr int kPacketHead = 6;
// The contents of a first-version file hold the auto-run byte and the
// first 29 regions of the contents order (command, register, 1 + 29 x 3).
constexpr int kVersion1ContentsMax = 92;
constexpr uint8_t kAttrLockBit = 0x01;
// Room for the largest packet (contents: 4 + 1 + 49 x 3) with margin.
constexpr int kPacketMax = 512;

int BE16(const uint8_t* p) { return p[0] << 8 | p[1]; }
void PutBE16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

bool InRange(int n) { return n >= kRegFirst && n <= kRegLast; }
const SS_PhsRgn* Sb() { return SB_SbRegion_getStrct(); }

Menu_RegCmdProc* RegProc(Menu_CmdProc* p) { return dynamic_cast<Menu_RegCmdProc*>(p); }

// The private processor's tally hands on to the shot box processor's
// handler for the register, leaving that processor's own queue alone.
int ForwardTally(Menu_RegCmdProc* self, uint16_t reg, uint8_t* buf, int cap, bool* more) {
  return static_cast<Menu_RegCmdProc*>(self->context())->createRegTally(reg, buf, cap, more);
}

// Whether every packet of the body is framed: more than five bytes left
// and its length inside them, up to the body's end.
bool BodyFramed(const uint8_t* body, int length) {
  int pos = 0;
  while (pos < length) {
    const int left = length - pos;
    if (left < kPacketHead) return false;
    const int l = BE16(body + pos);
    if (l + 2 > left) return false;
    pos += l + 2;
  }
  return true;
}

// One packet replayed as a shot box write on register n.  With `lock`
// given, an attribute packet's lock is kept back in *lock (the caller
// applies it after the last packet, so that a locked register still
// takes the packets after it).
int Replay(int n, const uint8_t* packet, int remaining, uint32_t version, int* lock) {
  if (!packet || remaining < kPacketHead) return -1;
  const int l = BE16(packet);
  if (l + 2 > remaining || l < 4) return -1;
  std::vector<uint8_t> msg(packet + 2, packet + 2 + l);
  PutBE16(msg.data() + 2, n);
  int used = l;
  const int cmd = BE16(msg.data());
  if (version == 1 && cmd == (kWrite | kContents) && used > kVersion1ContentsMax) {
    flog2("sbox", "%s: ver=%08d, cmdid=%04x\n", "SB_SbFileCreator_setOnePacket", static_cast<int>(version), cmd);
    flog_hexdump("sbox", packet, l + 2);
    used = kVersion1ContentsMax;
  }
  if (lock && cmd == (kWrite | kAttr) && used > 4) {
    *lock = (msg[4] & kAttrLockBit) != 0;
    msg[4] = static_cast<uint8_t>(msg[4] & ~kAttrLockBit);
  }
  // A command the shot box does not have is ignored by the tree, and the
  // load goes on.
  if (auto decode = PnlMain_Links().miscCodecTbl_decode) decode(kShotBoxSubType, used, msg.data());
  return l + 2;
}

// The load's own edits of register n (unlock, clear, label, lock) go
// through the menu's tree like the file's packets: the tree's lock is the
// one the menu's answers on "Panel Main" read the register under.
void SendToTree(uint8_t* msg, int length) {
  if (auto decode = PnlMain_Links().miscCodecTbl_decode) decode(kShotBoxSubType, length, msg);
}
// A load edits the register through the tree only: without the tree it
// is refused before anything is touched, never reported as done.
bool TreeBound(int n) {
  if (PnlMain_Links().miscCodecTbl_decode) return true;
  flog_err("sbox", "shot box %d not loaded: no menu tree\n", n);
  return false;
}
void SendLock(int n, bool on) {
  uint8_t msg[5];
  PutBE16(msg, kWrite | kAttr);
  PutBE16(msg + 2, n);
  msg[4] = on ? kAttrLockBit : 0;
  SendToTree(msg, sizeof msg);
}
void SendClear(int n) {
  uint8_t msg[6];
  PutBE16(msg, kWrite | kDelete);
  PutBE16(msg + 2, n);
  PutBE16(msg + 4, n);
  SendToTree(msg, sizeof msg);
}
void SendLabel(int n, const char* name) {
  uint8_t msg[4 + 8] = {};
  PutBE16(msg, kWrite | kLabel);
  PutBE16(msg + 2, n);
  std::memcpy(msg + 4, name, strnlen(name, 8));
  SendToTree(msg, sizeof msg);
}

// Register n unlocked, cleared and filled from the body's packets; the
// body's lock is left in *lock for the caller to apply last (a locked
// register takes no label).
int LoadBody(int n, const uint8_t* body, int length, uint32_t version, int* lock) {
  if (!InRange(n)) return PFE_REG_INVALID;
  if (!body || length < 0 || !BodyFramed(body, length)) return PFE_FORMAT;
  // The register changes only once the whole body is known to be readable.
  SendLock(n, false);
  SendClear(n);
  for (int pos = 0; pos < length;) {
    const int k = Replay(n, body + pos, length - pos, version, lock);
    if (k < 0) return PFE_FORMAT;
    pos += k;
  }
  return PFE_OK;
}

}  // namespace

int SB_SbFileCreator_writeTwoByteCmd(int n, uint16_t command, Menu_RegCmdProc* proc, uint8_t* buffer, int capacity) {
  if (!proc || !buffer || capacity < 0 || !InRange(n)) return -1;
  uint32_t storage[Menu_RegCmdProc_StorageWords(kRegs)];
  Menu_RegCmdProc own(proc, {nullptr, ForwardTally}, proc->width(), kRegs, storage);
  Menu_TwoByteCmd term(command);
  term.setCmdProc(&own);
  own.requestTally(n);
  // The tallies shorten themselves to the room they are given; a file
  // keeps whole packets only, so the packet is made in full first and
  // refused when it does not fit.
  uint8_t packet[kPacketMax];
  uint16_t code = 0;
  bool more = false;
  const int len = Menu_MenuTerm_createTally(&term, &code, packet, sizeof packet, &more);
  if (len < 4 || len + 2 > capacity) return -1;
  PutBE16(buffer, len);
  std::memcpy(buffer + 2, packet, static_cast<size_t>(len));
  return len + 2;
}

int SB_SbFileCreator_createFileBody(int n, uint8_t* buffer, int capacity) {
  struct Packet {
    uint16_t command;
    Menu_CmdProc* (*proc)();
  };
  static const Packet kPackets[] = {{kContents, SB_ShotBoxContentsCmd_initCmdProc},
                                    {kAttr, SB_ShotBoxAttrCmd_initCmdProc},
                                    {kKss, SB_ShotBoxContentsKssCmd_initCmdProc}};
  int total = 0;
  for (const Packet& p : kPackets) {
    const int k = SB_SbFileCreator_writeTwoByteCmd(n, p.command, RegProc(p.proc()), buffer + total, capacity - total);
    if (k < 0) return -1;
    total += k;
  }
  return total;
}

int SB_SbFileCreator_getFile(int n, uint8_t* file, int capacity) {
  if (!InRange(n)) return PFE_REG_INVALID;
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(Sb(), n);
  if (!r) return PFE_REG_INVALID;
  // The filled mark, label and body are read together under the menu's
  // tree lock, which every edit of the register holds (the menu's and a
  // load's commands, a ten-key store): the file is one whole state of it.
  // The body is under 300 bytes, so "Panel Main" waits little.
  bool filled = false;
  int size = -1;
  PnlL_underTreeLock([&] {
    filled = SB_SbRegister_isRegFilled(r);
    if (!filled) return;
    char name[9] = {};
    std::memcpy(name, SB_SbRegister_getRegLabel(r), strnlen(SB_SbRegister_getRegLabel(r), 8));
    pnlFile_setRegName(file, name);
    size = SB_SbFileCreator_createFileBody(n, pnlFile_getDataBlock(file), capacity);
  });
  if (!filled) return PFE_EMPTY;
  if (size < 0) return PFE_UP_TOO_BIG;
  pnlFile_setDataSize(file, static_cast<uint32_t>(size));
  pnlFile_setDataVersion(file, kVersion);
  pnlFile_setDataFormat(file, kFormat);
  pnlFile_setUncompressSize(file, 0);
  pnlFile_setOriginalModel(file, System_GetSeriesNameOf(0));
  pnlFile_setOriginalAppVersion(file, System_GetVersion());
  return PFE_OK;
}

int SB_SbFileCreator_setOnePacket(int n, const uint8_t* packet, int remaining, uint32_t version) {
  return Replay(n, packet, remaining, version, nullptr);
}

int SB_SbFileCreator_setFileBodyToReg(int n, const uint8_t* body, int length, uint32_t version) {
  if (!TreeBound(n)) return PFE_INTERNAL;
  int lock = 0;
  const int code = LoadBody(n, body, length, version, &lock);
  if (code == PFE_OK && lock) SendLock(n, true);
  return code;
}

int SB_SbFileCreator_setFile(int n, const uint8_t* file) {
  if (!TreeBound(n)) return PFE_INTERNAL;
  if (!InRange(n) || !SB_SbRegion_getSbReg(Sb(), n)) return PFE_REG_INVALID;
  const uint32_t version = pnlFile_getDataVersion(file);
  if (version > kVersion) return PFE_NOT_COMPATIBLE;
  if (pnlFile_getDataFormat(file) != kFormat) return PFE_FORMAT;
  if (!pnlFile_IsSameModel(file)) return PFE_MODEL;
  int lock = 0;
  const int code = LoadBody(n, pnlFile_getDataBlock(file), static_cast<int>(pnlFile_getDataSize(file)), version, &lock);
  if (code != PFE_OK) return code;
  char name[9];
  pnlFile_getRegName(file, name);
  SendLabel(n, name);
  if (lock) SendLock(n, true);
  return PFE_OK;
}

int SB_SbFileCreator_getFileById(int, int n, uint8_t* file, int capacity) {
  return SB_SbFileCreator_getFile(n, file, capacity);
}
int SB_SbFileCreator_setFileById(int, int n, const uint8_t* file) { return SB_SbFileCreator_setFile(n, file); }
