// Master snapshot, master effect and router snapshot register files.
#include "file/file_master.h"

#include <cstring>

#include "common/flog.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_setup.h"
#include "menu_if/menu_codec.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_rtr.h"
#include "snapshot/ss_rtrcmd.h"
#include "system/system_main.h"
#include "common/utl.h"

namespace {

constexpr char kTag[] = "file";
constexpr int kRegFirst = 1, kRegLast = 99;
constexpr uint32_t kMasterVersion = 1, kMasterFormat = 1;
constexpr uint32_t kRtrVersion = 1, kRtrFormat = 0;

// Every term is a two-byte command whose record code must match exactly.
struct MasterTree {
  Menu_FileIDRegCmdProc contents;
  Menu_FileIDRegCmdProc attr;
  Menu_TwoByteCmd contents_term{3, 0};
  Menu_TwoByteCmd attr_term{1, 0};
  Menu_MenuNode node;
  MasterTree(Menu_IDRegCmdProc* c, Menu_IDRegCmdProc* a) : contents(c), attr(a) {
    contents_term.setCmdProc(&contents);
    attr_term.setCmdProc(&attr);
    Menu_MenuNode_addTerm(&node, &contents_term);
    Menu_MenuNode_addTerm(&node, &attr_term);
  }
};

struct RtrTree {
  Menu_FileIDRegCmdProc contents{SS_RTRContentsCmd_getCmdProc()};
  Menu_File3IDCmdProc hold{SS_XptHoldAttrCmd_getCmdProc()};
  Menu_FileRegCmdProc status{SS_RTRStatusCmd_getCmdProc()};
  Menu_TwoByteCmd contents_term{2, 0};
  Menu_TwoByteCmd hold_term{7, 0};
  Menu_TwoByteCmd status_term{1, 0};
  Menu_MenuNode node;
  RtrTree() {
    hold.setPackingUnit(1);
    contents_term.setCmdProc(&contents);
    hold_term.setCmdProc(&hold);
    status_term.setCmdProc(&status);
    Menu_MenuNode_addTerm(&node, &contents_term);
    Menu_MenuNode_addTerm(&node, &hold_term);
    Menu_MenuNode_addTerm(&node, &status_term);
  }
};

bool InRange(int reg) { return reg >= kRegFirst && reg <= kRegLast; }

// The master record of register reg; null when there is none.
const uint8_t* MasterRecord(int kind, int reg) {
  const FileLinks& f = File_Links();
  const uint8_t* (*get)(int) = kind == PFM_SNAPSHOT ? f.MSS_MssRegion_getMssRegister : f.MSS_MeffRegion_getMeffRegister;
  return get && InRange(reg) ? get(reg) : nullptr;
}
bool MasterMemoryPresent(int kind) {
  const FileLinks& f = File_Links();
  return (kind == PFM_SNAPSHOT ? f.MSS_MssRegion_getMssRegister : f.MSS_MeffRegion_getMeffRegister) != nullptr;
}
bool MasterFilled(const uint8_t* rec) {
  auto fn = File_Links().SB_SbRegister_isRegFilled;
  return fn && fn(rec);
}

// The load's edits of a master register go through the menu's tree (the
// master sub-type), whose lock is the one the menu's answers on "Panel
// Main" read the register under: {BE16 command with the write bit, id
// byte (0 snapshot, 1 effect), BE16 register, payload}.
constexpr int kMasterSubType = 15;
constexpr uint16_t kWrite = 0x8000, kLabelCmd = 0, kAttrCmd = 1, kContentsCmd = 3;
constexpr int kMenuHead = 5, kLabelBytes = 8;
// The largest payload: the contents, a register number per region.
constexpr int kPayloadMax = SB_CONTENTS_REGIONS * 2;
static_assert(kPayloadMax >= kLabelBytes, "the label fits the message");
bool MasterSend(int kind, int reg, uint16_t cmd, const uint8_t* payload, int length) {
  auto decode = PnlMain_Links().miscCodecTbl_decode;
  if (!decode || length < 0) return false;
  if (length > kPayloadMax) {
    flog_err(kTag, "master %d reg %d: cmd %04x of %d bytes > %d\n", kind, reg, cmd, length, kPayloadMax);
    return false;
  }
  uint8_t msg[kMenuHead + kPayloadMax];
  msg[0] = static_cast<uint8_t>((kWrite | cmd) >> 8);
  msg[1] = static_cast<uint8_t>(cmd);
  msg[2] = static_cast<uint8_t>(kind - 1);
  msg[3] = static_cast<uint8_t>(reg >> 8);
  msg[4] = static_cast<uint8_t>(reg);
  if (length > 0) std::memcpy(msg + kMenuHead, payload, static_cast<size_t>(length));
  return decode(kMasterSubType, kMenuHead + length, msg) != 0;
}
void MasterSetLock(int kind, int reg, int on) {
  const uint8_t bit = on ? 1 : 0;
  MasterSend(kind, reg, kAttrCmd, &bit, 1);
}
void MasterSetLabel(int kind, int reg, const char* name) {
  uint8_t text[kLabelBytes] = {};
  std::memcpy(text, name, strnlen(name, kLabelBytes));
  MasterSend(kind, reg, kLabelCmd, text, kLabelBytes);
}
// The file's packets ({BE16 length, BE16 contents 0003 or attribute 0001,
// payload}) replayed as menu writes; *lock takes the last attribute's lock
// bit. False on a broken frame, an unknown command or a refused write.
bool MasterReplay(int kind, int reg, const uint8_t* data, int size, int* lock) {
  for (int pos = 0; pos < size;) {
    if (size - pos < 2) return false;
    const int n = data[pos] << 8 | data[pos + 1];
    if (n < 2 || n > size - pos - 2) return false;
    const uint8_t* p = data + pos + 2;
    const uint16_t cmd = static_cast<uint16_t>(p[0] << 8 | p[1]);
    if (cmd != kContentsCmd && cmd != kAttrCmd) return false;
    if (!MasterSend(kind, reg, cmd, p + 2, n - 2)) return false;
    if (cmd == kAttrCmd && n > 2) *lock = p[2] & 1;
    pos += n + 2;
  }
  return true;
}

// The header fields a register file's writer fills besides the name.
void RegisterFileFields(uint8_t* file, int size, uint32_t version, uint32_t format) {
  pnlFile_setDataSize(file, static_cast<uint32_t>(size));
  pnlFile_setDataVersion(file, version);
  pnlFile_setDataFormat(file, format);
  pnlFile_setUncompressSize(file, 0);
  pnlFile_setOriginalModel(file, System_GetSeriesNameOf(0));
  pnlFile_setOriginalAppVersion(file, System_GetVersion());
}

const SS_PhsRgn* RtrRegion() { return SS_RTRRegion_getStrct(); }
SS_RTRRegData* RtrRecord(int reg) {
  return InRange(reg) ? SS_RTRRegion_getRegBlock(SS_RTRRegion_getData(RtrRegion()), reg) : nullptr;
}
void RtrSelect(int reg) {
  const uint16_t r = static_cast<uint16_t>(reg);
  Menu_FileRegCmdProc::setReg(r);
  Menu_FileIDRegCmdProc::setIDReg(r, 0);
  Menu_File3IDCmdProc::setID(r, 0, Menu_File3IDCmdProc::kAll);
}

int MasterKindOf(int file_id) { return file_id == 0x2002 ? PFM_EFFECT : PFM_SNAPSHOT; }

}  // namespace

Menu_MenuTerm* pnlFile_Master_getFileCodecTable() {
  static MasterTree* tree = nullptr;
  if (!tree) {
    const FileLinks& f = File_Links();
    Menu_IDRegCmdProc* contents = f.miscCodecTbl_getMasterContentsCmdProc ? f.miscCodecTbl_getMasterContentsCmdProc() : nullptr;
    Menu_IDRegCmdProc* attr = f.miscCodecTbl_getMasterAttrCmdProc ? f.miscCodecTbl_getMasterAttrCmdProc() : nullptr;
    // Without the snapshot module's processors there is nothing to build
    // (asked again on the next use).
    if (!contents || !attr) return nullptr;
    static MasterTree built(contents, attr);
    tree = &built;
  }
  return &tree->node;
}

Menu_MenuTerm* pnlFile_RtrSS_getFileCodecTable() {
  static RtrTree tree;
  return &tree.node;
}

namespace {
// The register's filled mark, label and records are read together under
// the menu's tree lock, which every edit of it holds (the menu's and a
// load's commands, a ten-key store), so that a save is one whole state of
// it.  Its records are about 100 bytes: "Panel Main" waits little.
int MasterFileLocked(int reg, uint8_t* file, int room, int kind, Menu_MenuTerm* tree) {
  const uint8_t* rec = MasterRecord(kind, reg);
  if (!rec) return PFE_REG_INVALID;
  if (!MasterFilled(rec)) return PFE_EMPTY;
  char name[9] = {};
  if (auto fn = File_Links().SB_SbRegister_getRegLabel) fn(rec, name, 9);
  name[8] = '\0';
  pnlFile_setRegName(file, name);
  if (!tree) return PFE_INTERNAL;
  Menu_FileIDRegCmdProc::setIDReg(static_cast<uint16_t>(kind - 1), static_cast<uint16_t>(reg));
  const int n = pnlFile_makeFile(tree, pnlFile_getDataBlock(file), room);
  if (n < 0) return PFE_UP_TOO_BIG;
  RegisterFileFields(file, n, kMasterVersion, kMasterFormat);
  return PFE_OK;
}
}  // namespace

int pnlFile_MasterGetFile(int reg, uint8_t* file, int room, int kind) {
  // Without a master memory nothing is stored, so there is nothing to save.
  if (!MasterMemoryPresent(kind)) return InRange(reg) ? PFE_EMPTY : PFE_REG_INVALID;
  Menu_MenuTerm* tree = pnlFile_Master_getFileCodecTable();
  int code = PFE_INTERNAL;
  PnlL_underTreeLock([&] { code = MasterFileLocked(reg, file, room, kind, tree); });
  return code;
}

int pnlFile_MasterSetFile(int reg, const uint8_t* file, int kind) {
  // Every edit goes through the menu's tree: without it the file is not
  // at fault, and nothing of the register is touched.
  if (!PnlMain_Links().miscCodecTbl_decode) {
    flog_err(kTag, "master %d reg %d not loaded: no menu tree\n", kind, reg);
    return PFE_INTERNAL;
  }
  if (!MasterRecord(kind, reg)) return PFE_REG_INVALID;
  // The lock goes first, before the file is tested.
  MasterSetLock(kind, reg, 0);
  if (pnlFile_getDataVersion(file) != kMasterVersion) return PFE_NOT_COMPATIBLE;
  if (pnlFile_getDataFormat(file) != kMasterFormat) return PFE_FORMAT;
  if (!pnlFile_IsSameModel(file)) return PFE_MODEL;
  if (!pnlFile_Master_getFileCodecTable()) return PFE_INTERNAL;
  int lock = 0;
  if (!MasterReplay(kind, reg, pnlFile_getDataBlock(file), static_cast<int>(pnlFile_getDataSize(file)), &lock))
    return PFE_BROKEN;
  // A locked register takes no label: the file's lock is set again after it.
  char name[9];
  pnlFile_getRegName(file, name);
  if (lock) MasterSetLock(kind, reg, 0);
  MasterSetLabel(kind, reg, name);
  if (lock) MasterSetLock(kind, reg, 1);
  return PFE_OK;
}

// The router registers are shared with the menu ("Panel Main"): a save
// encodes a copy of the register, a load decodes into a copy that then
// replaces the register in one step (see SS_RTRRegion_stageBegin).
int pnlFile_RtrSSGetFile(int reg, uint8_t* file, int room) {
  SS_RTRRegData rec;
  if (!RtrRecord(reg) || !SS_RTRRegion_copyRegBlock(reg, &rec)) return PFE_REG_INVALID;
  if (!SS_RTRRegister_isRegFilled(&rec)) return PFE_EMPTY;
  char name[9] = {};
  SS_RTRRegister_getRegLabel(&rec, name, 9);
  pnlFile_setRegName(file, name);
  Menu_MenuTerm* tree = pnlFile_RtrSS_getFileCodecTable();
  RtrSelect(reg);
  SS_RTRRegion_stageBegin(reg, &rec);
  const int n = pnlFile_makeFile(tree, pnlFile_getDataBlock(file), room);
  SS_RTRRegion_stageEnd(false);
  if (n < 0) return PFE_UP_TOO_BIG;
  RegisterFileFields(file, n, kRtrVersion, kRtrFormat);
  return PFE_OK;
}

int pnlFile_RtrSSSetFile(int reg, const uint8_t* file) {
  if (!RtrRecord(reg)) return PFE_REG_INVALID;
  SS_RTRRegion_setLock(RtrRegion(), reg, 0);  // the lock goes first
  const uint32_t version = pnlFile_getDataVersion(file);
  if (version != 1 && version != 2) return PFE_NOT_COMPATIBLE;
  if (pnlFile_getDataFormat(file) != kRtrFormat) return PFE_FORMAT;
  if (!pnlFile_IsSameModel(file)) return PFE_MODEL;
  Menu_MenuTerm* tree = pnlFile_RtrSS_getFileCodecTable();
  RtrSelect(reg);
  SS_RTRRegData rec;
  SS_RTRRegister_init(&rec, reg);
  SS_RTRRegion_stageBegin(reg, &rec);
  const bool ok = pnlFile_recvFile(tree, pnlFile_getDataBlock(file), static_cast<int>(pnlFile_getDataSize(file)));
  if (ok) {
    char name[9];
    pnlFile_getRegName(file, name);
    // A locked register refuses a new label: the file's label is set
    // between an unlock and the lock again, as for the master registers.
    if (SS_RTRRegister_isRegLocked(&rec)) {
      SS_RTRRegion_setLock(RtrRegion(), reg, 0);
      SS_RTRRegion_setLabel(RtrRegion(), reg, name, 8);
      SS_RTRRegion_setLock(RtrRegion(), reg, 1);
    } else {
      SS_RTRRegion_setLabel(RtrRegion(), reg, name, 8);
    }
  }
  // A broken file leaves the register as it was: nothing half decoded
  // replaces it.
  SS_RTRRegion_stageEnd(ok);
  return ok ? PFE_OK : PFE_BROKEN;
}

int pnlFile_MasterGetFileById(int file_id, int reg, uint8_t* file, int room) {
  return pnlFile_MasterGetFile(reg, file, room, MasterKindOf(file_id));
}
int pnlFile_MasterSetFileById(int file_id, int reg, const uint8_t* file) {
  return pnlFile_MasterSetFile(reg, file, MasterKindOf(file_id));
}
int pnlFile_RtrSSGetFileById(int, int reg, uint8_t* file, int room) { return pnlFile_RtrSSGetFile(reg, file, room); }
int pnlFile_RtrSSSetFileById(int, int reg, const uint8_t* file) { return pnlFile_RtrSSSetFile(reg, file); }
