// The initial status: the panel's operating state that survives a
// restart (node states of the mode trees, crosspoint pad state per
// assignment set, key and transition delegations, macro-attach enables,
// global panel settings), kept in the initial-status section of the
// setup master image with its backup file ZazFlashInit_, and the
// process-memory settings `ld` that start fresh at every start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "model_fmt/node_fmt.h"

struct _LG_BLOCK_INFO;

namespace initsts {
// Payload offsets.
constexpr size_t kGlobal = 16, kGlobalSize = 1024;
constexpr size_t kBlockRecords = 1296, kBlockRecordSize = 32;
constexpr size_t kNodeArrays = 6832, kNodeArraysEnd = 12944;
constexpr size_t kXptRecords = 189, kXptRecordSize = 32;
constexpr int kBlocks = 173;
constexpr int kXptSets = 14;
}  // namespace initsts

// Pad state record of an assignment set 0..13.
struct InitStsXpt_t {
  uint8_t b[32];
};
static_assert(sizeof(InitStsXpt_t) == 32);

// Settings kept in process memory only (168 bytes).
struct InitStsLd_t {
  uint8_t pie_enable;              // 0
  uint8_t pie_preview;             // 1
  uint8_t sysmngr_enable;          // 2
  uint8_t setting3;                // 3
  uint8_t compact_key_sel[64];     // 4: two per compact key, 255 none
  uint8_t setting68;               // 68
  uint8_t meaux_dsply[12];         // 69
  uint8_t keybus_util_mode[2][12]; // 81: slot 0 and 1, per ME
  uint8_t macro_only;              // 105
  uint8_t macro_auto_insert;       // 106
  uint8_t bank[8][6];              // 107: SB, ME, SS, macro; then the external panel's
  uint8_t reserved155;
  int32_t tenkey_sub_mode;         // 156
  int32_t sb_tenkey_sub_mode;      // 160
  uint8_t setting164;              // 164
  uint8_t reserved165[3];
};
static_assert(sizeof(InitStsLd_t) == 168);

// ---- start and storage ----------------------------------------------------------
void Setup_InitialStatus_Init();
void InitStatus_Init();
void InitStatus_SetDefault();
void InitStatus_SetDefaultGlobal(uint8_t* global);
void InitStatus_LinkDefaultNode();
// 0 factory, 1 user, 2 resumed.
int Setup_GetInitialStatusMode();
// Copies the backup file (13,712 bytes) into `destination`; *size = 13,712.
void Setup_InitialStatus_Save(int* size, uint8_t* destination);
// A stored image becomes the backup file (active at the next user
// start).  0, or -1 for a wrong size or header.
int Setup_InitialStatus_Load(int size, const uint8_t* image);
// 0 when the header is version 123, data_size 13,584 and valid; else -1
// with one error line for the first failing test.
int InitStatus_ValidateHeader(const uint8_t* header);
// Node-tree version a block's stored states must match.
uint64_t InitStatus_DelegVersion(int block);

// ---- node states (called by the logical block model) ---------------------------
int inists_lgblock_chk(int block);
// The block's status array in the master payload, filled by the start
// mode's rules; null when the block has no array big enough (the model
// then keeps the defaults in memory).
NODE_STATUS* inists_node_selct_sram(int block, const struct _LG_BLOCK_INFO* row);
void inists_node_optimum(int block);
int Util_lgblockNum2meNum(int block);
void inists_setBank(int kind, int bank, int block);
// Payload offset and node capacity of a block's array.
size_t InitStatus_NodeArrayOffset(int block);
int InitStatus_NodeArrayCapacity(int block);

// ---- accessors ------------------------------------------------------------------------
InitStsLd_t* InitStatus_GetLd();
void GinitSts_Me_AttachEnableSet(uint8_t* global, int me, uint8_t override_, uint8_t value);
int GinitSts_Me_AttachEnableGet(int me, uint8_t override_);
void GinitSts_MeAux_DelegSet(uint8_t* global, int me, uint8_t value);
int GinitSts_MeAux_DelegGet(int me);
int GinitSts_PnuXMeAux_DelegGet(int me);
void GinitSts_keyDeleSet(int me, int module, uint8_t* global, uint8_t key);
int GinitSts_keyDeleGet(int module, int me);
void GinitSts_tranDeleSet(int me, int module, uint8_t* global, uint8_t value);
int GinitSts_tranDeleGet(int module, int me);
void GinitSts_Util_AttachEnableSet(uint8_t* global, uint8_t override_, uint8_t value);
int GinitSts_Util_AttachEnableGet(uint8_t override_);
InitStsXpt_t* InitStatus_GetXpt2(int me, const char* caller);
const InitStsXpt_t* InitStatus_GetXptConst2(int me, const char* caller);
void GinitSts_KeySS_attrSet(int key, int me, uint8_t* global, uint8_t value);
int GinitSts_KeySS_attrGet(int me, int key);
// The keyframe-fader ME (0..5, 6 none; a stored value above 6 reads 6).
int GinitSts_KfFaderMeGet();
void GinitSts_KfFaderMeSet(int me);
// The delegation word of key fader module 0..3 (two bits per slot; 0
// outside).
int GinitSts_DskFaderDelegGet(int module);
void GinitSts_DskFaderDelegSet(int module, uint16_t word);
// The primary slot 0..3 of a delegation word: the first slot whose two
// bits are 3, else slot 0.
int GinitSts_DskFaderPrimarySlot(int word);
void GinitSts_DualBusAssign_ModeSet(uint8_t* global, int me, uint8_t mode);
int GinitSts_DualBusAssign_ModeGet(int me);
void GinitSts_Tr_key_delSet(uint8_t* global, int me, int key, int set, uint8_t value);
void GinitSts_Tr_key_delBitSet(uint8_t* global, int me, int key, int set, uint8_t value);
int GinitSts_IsCrntKey_TrKeyDel(int me, int key, int set);
int GinitSts_GetCrntKey_TrKeyDel(int me, int set);
void GinitSts_MeAux_DsplySet(uint8_t* global, int me, uint8_t value);
int GinitSts_MeAux_DsplyGet(int me);
void GinitSts_KeyBusUtilAssign_ModeSet(uint8_t* global, int me, int mode, int slot);
int GinitSts_KeyBusUtilAssign_ModeGet(int me, int slot);
int GinitSts_SbFlexBankIDGet(int pad);
int GinitSts_MasterEffFlexBankIDGet(int pad);
int GinitSts_SsFlexBankIDGet(int pad);
int GinitSts_MacroFlexBankIDGet(int pad);
int GinitSts_SbFlexBankID_EXTPGet(int pad);
int GinitSts_MasterEffFlexBankID_EXTPGet(int pad);
int GinitSts_SsFlexBankID_EXTPGet(int pad);
int GinitSts_MacroFlexBankID_EXTPGet(int pad);
// The global record of the master payload (null before the files are mapped).
uint8_t* InitStatus_Global();

// ---- debug snapshot ------------------------------------------------------------------
void InitStatus_SaveNodeDataBase(uint8_t* payload);
// 0, or -1 when nothing was saved.
int InitStatus_LoadNodeDataBase(uint8_t* payload);
void InitStatus_SaveNodeDataBaseForDebg();
int InitStatus_LoadNodeDataBaseForDebg();
const uint8_t* InitStatus_DataBase();

void InitStatus_ResetForTest();
