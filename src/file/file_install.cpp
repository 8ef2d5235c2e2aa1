#include "file/file_install.h"

#include <algorithm>
#include <cstring>

#include "common/syshooks.h"
#include "file/file_debug.h"
#include "file/file_links.h"
#include "file/file_master.h"
#include "file/file_shotbox.h"
#include "file/file_progress.h"
#include "file/file_setup.h"
#include "file/file_tlreg.h"
#include "file/pnl_copy.h"
#include "file/file_xln.h"
#include "file/fileif_thread.h"
#include "file/reg_group.h"
#include "tally/tally_back.h"
#include "keyframe/kf_bkgd.h"
#include "file/file_fmt.h"
#include "macro/macro_text.h"
#include "setup/setup_links.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/sb_cmd.h"
#include "snapshot/sb_reg.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rtr.h"
#include "tally/tally_links.h"
#include "timeline/tl_pnlkf.h"

namespace {
int run(int) {
  FileIf_ThreadRun();
  return 0;
}
int halt(int) {
  FileIf_ThreadHalt();
  return 0;
}

// Macro registers 1..250 (".PMR") and the attach file (".PMA") through
// the macro text codec: 1 when every file succeeded.
constexpr int kMacroRegFile = 0x2800, kMacroAttachFile = 0x2801;
int macro_regs(int (*one)(int, int, const char*), const char* dir) {
  int all = 1;
  for (int reg = 1; reg <= 250; ++reg)
    if (one(reg, kMacroRegFile, dir) != 1) all = 0;
  return all;
}
}  // namespace

void File_InstallHooks() {
  SysHook_Set(HK_RUN_FILE_IF, run);
  SysHook_Set(HK_HALT_FILE_IF, halt);
  SnapshotLinks& ss = Snapshot_Links();
  ss.fileProgressGetFreeId = fileProgressGetFreeId;
  ss.fileProgressSend = fileProgressSend;
  KfBkgdLinks& kf = KfBkgd_Links();
  kf.fileProgressGetFreeId = fileProgressGetFreeId;
  kf.fileProgressSend = fileProgressSend;
  FileLinks& f = File_Links();
  f.TLKF_PnlGetLEe = TLKF_PnlGetLEe;
  // The shot box and master banks, register by register.
  f.SB_SbRegion_getSbReg = [](int reg) {
    return reinterpret_cast<const uint8_t*>(SB_SbRegion_getSbReg(SB_SbRegion_getStrct(), reg));
  };
  f.MSS_MssRegion_getMssRegister = [](int reg) {
    return reinterpret_cast<const uint8_t*>(MSS_MssRegion_getMssRegister(reg));
  };
  f.MSS_MeffRegion_getMeffRegister = [](int reg) {
    return reinterpret_cast<const uint8_t*>(MSS_MeffRegion_getMeffRegister(reg));
  };
  // The master registers' state for the master register files (kind 1
  // master snapshot, 2 master effect); their edits go through the menu's
  // tree.
  f.SB_SbRegister_isRegFilled = [](const uint8_t* reg) {
    return SB_SbRegister_isRegFilled(reinterpret_cast<const SB_SbRegister_1*>(reg));
  };
  f.SB_SbRegister_getRegLabel = [](const uint8_t* reg, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const char* label = SB_SbRegister_getRegLabel(reinterpret_cast<const SB_SbRegister_1*>(reg));
    const size_t n = strnlen(label, std::min<size_t>(static_cast<size_t>(size) - 1, 8));
    memcpy(buf, label, n);
    buf[n] = '\0';
    return static_cast<int>(n);
  };
  f.miscCodecTbl_getMasterContentsCmdProc = MSS_MasterContents_getIDRegProc;
  f.miscCodecTbl_getMasterAttrCmdProc = MSS_MasterAttribute_getIDRegProc;
  f.writer[PFC_ENG_SETUP] = pnlFile_EngSetupGetFile;
  f.reader[PFC_ENG_SETUP] = pnlFile_EngSetupSetFile;
  f.writer[PFC_INITIAL_STATUS] = pnlFile_InitialStatusGetFile;
  f.reader[PFC_INITIAL_STATUS] = pnlFile_InitialStatusSetFile;
  f.writer[PFC_MENU_SETUP] = pnlFile_MenuSetupGetFile;
  f.reader[PFC_MENU_SETUP] = pnlFile_MenuSetupSetFile;
  f.writer[PFC_TLY_SETUP] = pnlFile_TlySetupGetFile;
  f.reader[PFC_TLY_SETUP] = pnlFile_TlySetupSetFile;
  f.writer[PFC_ROU_SETUP] = pnlFile_RouSetupGetFile;
  f.reader[PFC_ROU_SETUP] = pnlFile_RouSetupSetFile;
  f.writer[PFC_XLN_SETUP] = pnlFile_XlnSetupGetFile;
  f.reader[PFC_XLN_SETUP] = pnlFile_XlnSetupSetFile;
  f.writer[PFC_MASTER] = pnlFile_MasterGetFileById;
  f.reader[PFC_MASTER] = pnlFile_MasterSetFileById;
  f.writer[PFC_SHOTBOX] = SB_SbFileCreator_getFileById;
  f.reader[PFC_SHOTBOX] = SB_SbFileCreator_setFileById;
  f.writer[PFC_RTR_SS] = pnlFile_RtrSSGetFileById;
  f.reader[PFC_RTR_SS] = pnlFile_RtrSSSetFileById;
  // The timeline registers, one keyframe register per file.
  for (PnlFileCodec c : {PFC_PBUS_TL, PFC_VTR_TL, PFC_GPI_TL, PFC_TL_MACRO}) {
    f.writer[c] = pnlFile_TLGetFileById;
    f.reader[c] = pnlFile_TLSetFileById;
  }
  // The router snapshot bank's records, as they lie in the resume memory:
  // a copy taken under the bank lock (the menu and the loads change them),
  // the caller's thread's own until its next call.
  f.SS_RTRRegion_getRegBlock = [](int reg) -> const uint8_t* {
    thread_local SS_RTRRegData copy;
    return SS_RTRRegion_copyRegBlock(reg, &copy) ? reinterpret_cast<const uint8_t*>(&copy) : nullptr;
  };
  f.MCR_encodeMacroReg = [](int reg, uint8_t* out, int* size) {
    return MCR_encodeMacroReg(reg, reinterpret_cast<char*>(out), size);
  };
  f.MCR_encodeMacroAttach = [](int reg, uint8_t* out, int* size) {
    return MCR_encodeMacroAttach(reg, reinterpret_cast<char*>(out), size);
  };
  f.MCR_decodeMacroReg = [](int reg, const uint8_t* file, int size) {
    return MCR_decodeMacroReg(reg, reinterpret_cast<const char*>(file), size);
  };
  f.MCR_decodeMacroAttach = [](int reg, const uint8_t* file, int size) {
    return MCR_decodeMacroAttach(reg, reinterpret_cast<const char*>(file), size);
  };
  // A loaded crosspoint-link file is reported back to the menu row by row.
  f.setAllXlnSetupTallyBack = setAllXlnSetupTallyBack;
  f.pnlFile_MacroReg_Save = [](const char* dir) { return macro_regs(pnlFile_Common_Save, dir); };
  f.pnlFile_MacroReg_Load = [](const char* dir) { return macro_regs(pnlFile_Common_Load, dir); };
  f.pnlFile_MacroAttach_Save = [](const char* dir) { return pnlFile_Common_Save(0, kMacroAttachFile, dir); };
  f.pnlFile_MacroAttach_Load = [](const char* dir) { return pnlFile_Common_Load(0, kMacroAttachFile, dir); };
  f.reg_group_get_next = reg_group_get_next;
  f.reg_group_get_current = reg_group_get_current;
  f.reg_group_change = reg_group_change;
  f.reg_group_set_current = reg_group_set_current;
  f.File_PnlDataCopy = File_PnlDataCopy;
  PnlCmdLinks& pc = PnlCmd_Links();
  pc.File_GetPnlDataCopyBuf = File_GetPnlDataCopyBuf;
  pc.File_SetPnlDataCopyBuf_CopyStatus = File_ReplacePnlDataCopyBuf;
  pc.File_InitPnlDataCopyBuf = File_InitPnlDataCopyBuf;
  pc.File_SetPnlDataCopyBuf_FromPnlReg = File_SetPnlDataCopyBuf_FromPnlReg;
  SetupLinks_Get().reg_group_startup = reg_group_startup;
  SetupLinks_Get().reg_group_get_current = reg_group_get_current;
  SetupLinks_Get().reg_group_set_current = reg_group_set_current;
  SetupLinks_Get().getXlnSetupFromBackupSRAM = getXlnSetupFromBackupSRAM;
  Tally_Links().BusLinkSetup_Get = [](uint8_t* out) {
    BusLinkSetup_Copy(out);
    return true;
  };
  Tally_Links().BusLinkSetup_Edit = BusLinkSetup_Edit;
  SetupLinks_Get().pnlFile_EngSetupFile_Get_dataVersion = pnlFile_EngSetupFile_Get_dataVersion;
  PnlMain_Links().File_Initialize = File_Initialize;
  PnlMain_Links().free_step[PFS_TLReg_TargetEFCB_initStrct] = TLReg_TargetEFCB_initStrct;
}
