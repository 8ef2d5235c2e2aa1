// Router control: what the panel logic, the macro engine and the menu
// codecs call of the router side (R-LNK router bus and QW-NET).  Each
// call goes to a named slot that the router threads fill when they are
// linked in; an empty slot gives the answer of a panel without router
// control, written beside it.
#pragma once
#include <cstddef>
#include <cstdint>

// What the router bus reads of the tally side's settings: the level bits
// and router offsets of switcher positions A and B and of the custom
// matrix (0xFFFF = offset not set).
struct RlnkTallyFacts {
  uint8_t sw_level_bit[2];
  uint16_t dst_offset[2], dst_width[2], src_offset[2], src_width[2];
  uint8_t mtx_level_bit_all;
  uint8_t mtx_level_bit[4];
  uint16_t mtx_src_offset, mtx_dest_offset;
  // This panel is the tally master.
  uint8_t tally_master;
  // Per position the model columns 0..5 of its source and destination
  // widths (0xFF none).
  uint8_t src_width_type[2], dst_width_type[2];
};

// What the router side's "Tally" steps read of the tally state, on the
// "Tally" thread only: the processor ids of positions A and B (0 or 1 =
// switcher unit 1 or 2; others none), the pair information state (0
// none, 1 set, 2 changed by a router-bus table change), the tally setup
// applied (1), and per position the AUX assignment of each assignable
// output (0xFFFF none).
struct RlnkTallyState {
  uint8_t zvk_id[2];
  uint8_t pair_info_init;
  uint8_t setup_init;
  uint16_t aux[2][48];
  // The primary numbers (1-based, 0xFFFF none) of the bus entries'
  // first (video) and second (key) crosspoint words, [sw][half][300], and
  // the output rows of the setup buses 5..54, [sw][50]; both live in the
  // tally module and are read in place.
  const uint16_t* pair_prim;
  const uint8_t* bus_block;
};

struct RlnkSlots {
  // Requests a router crosspoint on each level 1..8 of the level mask.
  // Empty: nothing requested.
  void (*rtrCtrlSetXpt)(int dest, int source, int level_mask) = nullptr;
  // Live-system network control on.  Empty: false.
  bool (*SysConfQWNet_isEnable)() = nullptr;
  // Queue the menu reports of destination button names and source list
  // names.  Empty: nothing.
  void (*rtrCtrlMenu_SendDstBtnName)() = nullptr;
  void (*rtrCtrlMenu_SendSrcLstName)() = nullptr;
  // Flag the destination button, source list and source button name
  // reports.  Empty: nothing.
  void (*rtrCtrlMenu_SetDstBtnFlag)() = nullptr;
  void (*rtrCtrlMenu_SetSrcLstFlag)() = nullptr;
  void (*rtrCtrlMenu_SetSrcBtnFlag)() = nullptr;
  // Names of destinations and sources 1..1024 into a 17-byte buffer (16
  // characters and a 0).  Empty: 16 blanks.
  void (*QwnetUtil_GetDiscriptionDstName)(int dest, char* name) = nullptr;
  void (*QwnetUtil_GetDiscriptionSrcName)(int source, char* name) = nullptr;
  void (*rtrCtrlGetDescriptionDestName)(int dest, char* name) = nullptr;
  void (*rtrCtrlGetDescriptionSrcName)(int source, char* name) = nullptr;
  void (*rtrCtrlGetTypeNumDestName)(int dest, char* name) = nullptr;
  void (*rtrCtrlGetTypeNumSrcName)(int source, char* name) = nullptr;

  // ---- router bus: the tally side -----------------------------------------------------
  // The level bits and offsets above.  Empty: false (no request passes).
  bool (*rlnkTallyFacts)(RlnkTallyFacts* out) = nullptr;
  // The tally state above ("Tally" thread only).  Empty: false (the local
  // name steps never start).
  bool (*rlnkTallyState)(RlnkTallyState* out) = nullptr;
  // The pair information is taken into the pair-assign data (pair state
  // 2 -> 1).  Empty: nothing.
  void (*rlnkPairInfoTaken)() = nullptr;
  // Takes the tally module's output-assign change flag.  Empty: false.
  bool (*rlnkTakeOutAssignChange)() = nullptr;
  // The custom matrix crosspoints are to be saved again.  Empty: nothing.
  void (*customXptSaveReq)() = nullptr;
  // A router-bus crosspoint request for switcher position 0/1, and one of
  // the custom matrix (destination, source 1..128, level 1..4).  Empty: nothing.
  void (*sw_xpt_chgreq)(int dest_index, int source, int position) = nullptr;
  void (*customXptAssignRequest)(int dest, int source, int level) = nullptr;
  // A crosspoint result arrived (destination - 1, source - 1, level 0..7).
  // Empty: nothing.
  void (*sw_xpt_chgresult)(int dest_index, int source_index, int level) = nullptr;
  // The bus reconnected: what was sent goes again.  Empty: nothing.
  void (*xptBuffClear_forRlnk)() = nullptr;
  void (*customXptAssignBuffClear_forRlnk)() = nullptr;
  // Names into the setup image and the description table rebuilt from it.
  // Empty: nothing.
  void (*tallySetup_SRAMfromDescriptName)() = nullptr;
  void (*tallySetup_DescriptNamefromSRAM)() = nullptr;

  // ---- router bus: router control reports, tally messages, names ------------------------
  // Report flags and checks of the router menu.  Empty: nothing.
  void (*rtrCtrlMenu_SetProtectFlag)() = nullptr;
  void (*rtrCtrlMenu_SetXptSelFlag)() = nullptr;
  void (*rtrCtrlMenu_SetSrcTypeFlag)() = nullptr;
  void (*rtrCtrlMenu_SetDstTypeFlag)() = nullptr;
  void (*rtrCtrlMenu_SetSrcDescFlag)() = nullptr;
  void (*rtrCtrlMenu_SetDstDescFlag)() = nullptr;
  void (*rtrCtrlMenu_ChkSrcNameFlag)() = nullptr;
  void (*rtrCtrlMenu_ChkDstNameFlag)() = nullptr;
  // A station asks for this panel's local names (station, position 1..160,
  // block 1..2).  Empty: not answered.
  void (*localNameRequest)(int station, int position, int block) = nullptr;
  // Posts a message (body size after mtype) on this panel's own menu
  // queue, without waiting when flags say so.  Empty: not sent (-1).
  int (*PnlmainMsgq_SendMenu)(const void* message, size_t size, int flags) = nullptr;

  // ---- router names to the switcher ---------------------------------------------------------
  // The name text (16 bytes, zero-padded, no terminator needed) of panel
  // primitive 0..881 (bank x 294 + number) in the status image of switcher
  // unit 1 or 2.  Empty: false (no name).
  bool (*swerPrimName)(int unit, int prim, uint8_t name[16]) = nullptr;
  // Hands an ROV3 command (kind 2) to switcher unit 1 or 2; 1 queued.
  // Empty: 0 (not sent).
  int (*sendMess_rov3)(int unit, int kind, const uint8_t* data, int length) = nullptr;
};

RlnkSlots& Rlnk_Slots();
// Empties every slot (tests only).
void Rlnk_SlotsResetForTest();

// ---- callers: the empty-slot answers in one place ---------------------------------------
void rtrCtrlSetXpt(int dest, int source, int level_mask);
bool SysConfQWNet_isEnable();
void rtrCtrlMenu_SendDstBtnName();
void rtrCtrlMenu_SendSrcLstName();
void rtrCtrlMenu_SetDstBtnFlag();
void rtrCtrlMenu_SetSrcLstFlag();
void rtrCtrlMenu_SetSrcBtnFlag();
void QwnetUtil_GetDiscriptionDstName(int dest, char* name);
void QwnetUtil_GetDiscriptionSrcName(int source, char* name);
void rtrCtrlGetDescriptionDestName(int dest, char* name);
void rtrCtrlGetDescriptionSrcName(int source, char* name);
void rtrCtrlGetTypeNumDestName(int dest, char* name);
void rtrCtrlGetTypeNumSrcName(int source, char* name);
