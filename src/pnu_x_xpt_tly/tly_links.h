// What the crosspoint tallies and the shared lamp helpers call in
// subsystems that are not linked yet, as named slots their owners fill
// from their installers.  An empty slot gives the neutral answer written
// beside it.  Each group is named for its owner.
#pragma once
#include <cstdint>

typedef struct _LgBlockConvData LgBlockConvData;

#pragma pack(push, 1)
// A 3-byte system tally query: {kind, bank, bus} for a switcher bus,
// {DME id, value} or {DME id, key} for a DME (two bytes used).
struct SysTallyQuery_t {
  uint8_t kind;
  uint8_t bank;
  uint8_t bus;
};
#pragma pack(pop)
static_assert(sizeof(SysTallyQuery_t) == 3);

struct _NODE_BODY;
struct InitStsXpt_t;
struct LgDevLcdStatus_t;

// The 12-byte logical region set of the ten-key and the timeline.
struct RegionSelect_t {
  uint8_t bits[12];
};

struct XptTlyLinks {
  // ---- tally and GPI ----
  int (*sysTallyGetZvk)(const SysTallyQuery_t* q) = nullptr;           // empty: the caller's bit
  int (*sysTallyGetQde)(int bit, const SysTallyQuery_t* q) = nullptr;  // empty: the given bit
  int (*sysTallyGetDme)(const SysTallyQuery_t* q) = nullptr;           // empty: the caller's bit
  // First bus index of bank 0..131 (empty: the start layout of the tally
  // task: banks 0..5 24 buses, 64: 2, 96: 4, 128: 2, 129: 1, 130: 1, 131: 64).
  int (*bus_index_of_bank)(int bank) = nullptr;
  // Serial-tally bus number of bus index i, -1 outside the table (empty:
  // i itself).
  int (*bus_ssp_local)(int index) = nullptr;
  // Tally input number (1-based) of a switcher primitive code on switcher
  // 0/1 (empty: false).
  bool (*getTallyTablePrimNum)(int sw, int code, int* number) = nullptr;
  // The two bytes of tallyZvkIDforName (empty: both 0).
  void (*tallyZvkIDforName)(uint8_t out[2]) = nullptr;
  // Per switcher 0/1: router level, input offset, input count (empty: false).
  bool (*fldataSW_inputs)(int sw, int* level, int* offset, int* count) = nullptr;
  // Per name set 0/1: destination number offset and width type 0..5
  // (empty: false).
  bool (*fldataSW_dest)(int set, int* offset, int* width_type) = nullptr;
  // Entry i 0..47 of xptOutAuxAssign_table of set 0/1 (empty: 0xFFFF, none).
  int (*xptOutAuxAssign)(int set, int index) = nullptr;
  // The R-LNK tally wiring entry at index (empty: 0xFFFF, the end).
  int (*fldata_wiring)(int index) = nullptr;

  // ---- DCU link ----
  void (*setSendFlag_SerialOut)(int bus) = nullptr;  // empty: nothing

  // ---- macro engine ----
  int (*MacroAttachSetModeGet_PrePost)() = nullptr;  // empty: 0
  // Non-zero when an attachment of the event (device word, kind, its first
  // data record of `data_len` bytes, none when null) exists in the list
  // (empty: 0, none); *state gets the attachment state.
  int (*MacroAttachRegStatus)(uint32_t device, int kind, const uint8_t* data, int data_len, int list_head,
                              int set_mode, int* state) = nullptr;
  int (*MacroEventRunSts)(int state, int set_mode) = nullptr;  // empty: 0
  int (*MacroAttach_GetLgDevList)(int block) = nullptr;         // empty: 0xFFFF
  int (*MacroAttach_GetFastIndex)(uint32_t device, int dflt) = nullptr;  // empty: the default
  // Attach mode of an ME crosspoint button event (empty: 255, none).
  int (*MacroAttachMeXptButtonMacroModeGet)(int pair, int pair2, uint32_t device, int me, int main_sub, int half,
                                            int attach_mode, int macro_bus, int fast_index,
                                            int list_head) = nullptr;
  // Register of an AUX crosspoint attachment (empty: -1, none); `me` -1
  // without ME reference.
  int (*AuxXptAttachRegister)(uint32_t device, int me, int bus_id, int pair, int key_flag, int near_far,
                              int list_head, int set_mode) = nullptr;
  int (*MeXptMacroBusToSspBus)(int code) = nullptr;  // empty: 255
  // The 8-character label of macro register 1..250 (empty: "").
  void (*Macro_Region_getLabel)(int reg, char out[9]) = nullptr;
  // ---- macro engine: run state and registers of the Varo Ver macro buttons ----
  int (*MacroGetRunMode)() = nullptr;             // empty: 0 (idle)
  int (*macroFcbGetStatus)() = nullptr;           // main track: 0 running, 1 stopped with events left, 2 finished; empty: 0
  int (*MacroEventPauseCheck)(int reg) = nullptr;  // 1: a zero-time pause in the register; empty: 0
  int (*Macro_Region_GetCurRegNum)() = nullptr;   // empty: -1 (none)
  void (*MacroGetEventCount)(int* current, int* count) = nullptr;  // empty: 0, 0
  int (*Macro_GetAttachRegister)() = nullptr;        // empty: -1 (none)
  int (*Macro_Register_getRunRegister)() = nullptr;  // empty: -1 (none)
  int (*Macro_Register_Exist)(int reg) = nullptr;    // empty: 0
  // Lamp of register 1..250: 1 current, 2 current and last run, 3 another
  // stored register, 4 last run, 0 none (empty: 0).
  int (*Macro_Register_Status)(int reg) = nullptr;

  // ---- timeline ----
  int (*TLMC_GetDevStatus)(int query, uint32_t mask) = nullptr;  // TlmcQuery; empty: 0
  int (*TLKF_GetNormRev)(const RegionSelect_t* region) = nullptr;  // empty: 0
  int (*TLKF_GetFaderStatus)(const RegionSelect_t* region, uint8_t* out, uint16_t* position) = nullptr;  // empty: 0
  int (*TLKF_GetCurrentFaderDirection)() = nullptr;  // empty: 0

  // ---- ten-key ----
  // The reference region of the common region selector (empty: the empty set).
  void (*CommonRefRegion)(RegionSelect_t* out) = nullptr;

  // ---- effect module control: the DEV section of the panel work buffer ----
  uint64_t (*PnlBuf_DevRef)() = nullptr;      // empty: 0
  uint64_t* (*PnlBuf_DevStatus)() = nullptr;  // the 64-bit word; empty: none (reads 0)

  // ---- crosspoint control ----
  // Pair id of a row button on a page, with the inhibit bit (empty: 0xFFFF).
  int (*xpt_to_pair_id)(int button, int me, int command_me, int page) = nullptr;
  int (*AuxXptEnableCheck)(int bus_id) = nullptr;  // empty: 1 up to id 215, else 0
  int (*IsShiftLock)() = nullptr;                  // empty: 0
  int (*pnu_x_get_dmexpt_near_far)(int bus_id) = nullptr;  // empty: 0
  bool (*IsDualBus)(int block) = nullptr;                   // empty: false
  int (*pnu_x_DualMeAssignMeCheckLine)(int line) = nullptr;  // empty: 0

  // ---- crosspoint control: Varo Ver pads ----
  // The 16-byte free-bus data row of a free-bus data code (empty: null, none).
  const uint8_t* (*GetBusFreeData)(int code) = nullptr;
  // The 7-byte hold entry of a free-bus row's bus after its checks
  // (empty: null, none).
  const uint8_t* (*me_xpt_BusFreeMode_XptHold_status)(const LgBlockConvData* conv, const uint8_t* row,
                                                      int zero) = nullptr;
  // The 6-byte DME channel status item of a free-bus row's channel while
  // its bus admits a crosspoint (empty: null, none).
  const uint8_t* (*me_xpt_BusFreeMode_DmeXptHold_status)(const uint8_t* row) = nullptr;
  // Bus-status block of the bus the ME-AUX row of an EA is delegated to,
  // with its bus id and delegation; 255 none (empty: 255).
  int (*pnu_x_MeAuxMetoBlockGet)(int ea, int* bus_id, int* deleg) = nullptr;
  // Replaces the bus id with that of the EA's key-AUX delegation (empty:
  // the bus id stays).
  void (*pnu_x_keyAuxPushSel)(int ea, int* bus_id) = nullptr;
  // 1 when a DME channel serves image key code 96..99 of the ME (empty: 0).
  int (*DmelImgBtnEnable)(int me, int code) = nullptr;
  int (*GetDmelImgBtn)(int me, int image) = nullptr;  // image button 0..3 state; empty: 0

  // ---- snapshot and shot box ----
  void (*ShotBoxLabel)(int reg, char out[9]) = nullptr;  // empty: ""
  // Non-zero while shot-box register 1..99 holds data (empty: 0, empty).
  int (*ShotBoxRegisterFilled)(int reg) = nullptr;
  // Current register of the shot-box region (empty: -1, none).
  int (*SS_PhsRgn_getCurRegNo)() = nullptr;

  // ---- utility engine ----
  // Lamp result of a utility function for a block (2 on, 3 second state,
  // 8 flashing, others off) with the function's display kind in *kind
  // (empty: 0, nothing lit).
  int (*SB_UTIL_LCD_Set_dt)(uint64_t function_id, int* kind, int block) = nullptr;

  // ---- ten-key and register recall: macro register lamps ----
  // Lamp state of macro register 1..250: 3, 6 or 1, 0 none (empty: 0).
  int (*SB_UTIL_LCD_Set_Macro_dt)(int reg) = nullptr;

  // ---- router control ----
  bool (*SysConfQWNet_isEnable)() = nullptr;  // empty: false
  // Next wiring hop of (port, level) (empty: destination 0xFFFF).
  void (*QwnetUtil_GetWiringSetup)(int port, int level, int* destination, int* dest_level) = nullptr;
  int (*QwnetUtil_GetXptNumber)(int destination, int level) = nullptr;  // empty: -1
  // Current source of a router-bus destination 0..1023 on level 1..8 (empty: 0xFFFF).
  int (*RlnkStationSource)(int level, int destination) = nullptr;
  // Names, NUL-terminated within `length` (empty: "").
  void (*QwnetUtil_GetDiscriptionSrcName)(int number, char* out, int length) = nullptr;
  void (*QwnetUtil_GetDiscriptionDstName)(int number, char* out, int length) = nullptr;
  void (*rtrCtrlGetDescriptionSrcName)(int number, char* out, int length) = nullptr;
  void (*rtrCtrlGetDescriptionDestName)(int number, char* out, int length) = nullptr;
  void (*rtrCtrlGetTypeNumSrcName)(int number, char* out, int length) = nullptr;
  void (*rtrCtrlGetTypeNumDestName)(int number, char* out, int length) = nullptr;
  // The 16-byte description name of router source / destination 0..1023
  // (empty: null).
  const char* (*Get_p_descript_sname)(int number) = nullptr;
  const char* (*Get_p_descript_dname)(int number) = nullptr;

  // ---- ME crosspoint rows ----
  // Macro bus code of a switcher ME bus, -1 when none (macro engine;
  // empty: the macro engine's own 24-row bus map).
  int (*MeXptSspBusToMacroBus)(int bus) = nullptr;

  // The crosspoint word of a destination 1..1023 on level 1..8: bits 0..13
  // the source (0 none), bit 14 protected (empty: 0, no source).
  int (*rtrCtrlGetXptInfo)(int destination, int level) = nullptr;

  // ---- macro engine: the attach set mode (empty: 0, off) ----
  int (*MacroAttachSetModeGet)() = nullptr;

  // ---- Varo Ver ME page buttons drawn by the page tally ----
  // Macro register button of register 1..250 (empty: the LCD stays as it was).
  void (*devTly_Xpt_FlxPad_MacroRegister)(LgDevLcdStatus_t* lcd, int reg) = nullptr;
  // The selected utility button while the pad is in utility mode: (pad
  // state, 0, node, LCD record) (empty: the LCD stays as it was).
  void (*devTly_Xpt_FlxPad_Me_Util_Mode)(InitStsXpt_t* pad, int flag, struct _NODE_BODY* node,
                                         LgDevLcdStatus_t* lcd) = nullptr;

  // ---- macro engine: the attachment fast index of an ME crosspoint row ----
  // Builds the index of the device's group from a list (empty: nothing).
  void (*MacroAttach_InitFastIndex)(int list_head, uint32_t device) = nullptr;
  // Head cell of the attachment of (bus1, pair1) and, unless 0xFFFF,
  // (bus2, pair2) (empty: 0xFFFF, none).
  int (*MacroAttach_SearchFastIndex)(int bus1, int pair1, int bus2, int pair2) = nullptr;
  // Presets a device's temporary bucket, and commits the temporary table
  // (empty: nothing).
  void (*MacroAttach_PresetFastIndex)(uint32_t device, int value) = nullptr;
  void (*MacroAttach_UpdateFastIndex)() = nullptr;
  // Attachments of ME crosspoints by pair (empty: 0, by button).
  int (*MacroXptAttachModeIsPair)() = nullptr;
};

// Macro event kind of a key-bus utility button.
constexpr int kMacroEventKeyBusUtil = 41;

// Status queries of the timeline devices (TLMC_Get*Status).
enum TlmcQuery : int { TLMC_REW, TLMC_FF, TLMC_PLAY, TLMC_REC, TLMC_CUEUP, TLMC_CUEUP_END, TLMC_STOP };

XptTlyLinks& XptTly_Links();
void XptTly_LinksResetForTest();
