// What the tally subsystem calls in the subsystems above it (DCU link,
// router control).  Each owner fills its own entries from its installer;
// an empty entry gives the neutral answer noted beside it.
#pragma once
#include <cstdint>

// Entries of the live-system network client's tally tables.
struct QwEnableNumber {
  uint16_t number = 0xFFFF;
  uint8_t level = 255;
};
struct QwEnableType {
  uint8_t type = 0;
  uint16_t number = 0xFFFF;
  uint8_t level = 255;
  uint16_t gpi = 0xFFFF;
  uint8_t dcu = 0;
};
struct QwExtBox {
  uint16_t box_number = 0xFFFF, first_output = 0xFFFF, first_bit = 0;
  uint8_t level = 255;
};
struct QwWiring {
  uint16_t number = 0xFFFF;
  uint8_t level = 255;
};

struct TallyLinks {
  // DCU link: checks the serial port records of the tally section, marks
  // them for report back, and sends the serial tally network settings of
  // lines 0 and 1 to every DCU.  Empty: nothing.
  void (*detectBadData_TallySetup_SerialPort)() = nullptr;
  void (*initSerialPortSetupTallyBack)() = nullptr;
  void (*sndAllTallyNetworkConfig)() = nullptr;
  // Router control: the 32,768-byte description name table (1,024 source
  // then 1,024 destination names of 16 bytes).  Empty: null (not loaded).
  uint8_t* (*Get_p_descript)() = nullptr;
  // Router control: this panel is router-bus station 1 (empty: false), and
  // the level byte of every station entry of both pages and the global
  // level byte of the station table take `mask` (empty: nothing).
  bool (*rlnk_IsStation1)() = nullptr;
  void (*rlnkt_SetLevelMask)(uint8_t mask) = nullptr;
  // Live-system network client tables.  Empty: nothing.
  void (*QwnetUtil_SetEnableType)(int index, int type, uint16_t number, uint8_t level, uint16_t gpi, uint8_t dcu) = nullptr;
  void (*QwnetUtil_SetExternalBox)(int box, uint16_t box_number, uint16_t first_output, uint8_t level,
                                   uint16_t first_bit) = nullptr;
  void (*QwnetUtil_SetEnableNumber)(int index, uint16_t number, uint8_t level) = nullptr;
  // Live-system network client tables as the tally computation reads
  // them; each fills *out, which the caller has set to "none" first.
  // Empty: *out stays "none" (number 0xFFFF, level 255).
  void (*QwnetUtil_GetEnableNumber)(int entry, QwEnableNumber* out) = nullptr;
  void (*QwnetUtil_GetEnableType)(int entry, int type, QwEnableType* out) = nullptr;
  void (*QwnetUtil_GetExternalBox)(int box, QwExtBox* out) = nullptr;
  // The source 1..9,999 crosspointed to destination 1..9,999 on level
  // 1..8, or -1.  Empty: -1.
  int (*QwnetUtil_GetXptNumber)(int destination, int level) = nullptr;
  // The tie line of port 1..9,999 on level 1..8.  Empty: none.
  void (*QwnetUtil_GetWiringSetup)(int number, int level, QwWiring* out) = nullptr;
  // Router control: the router-bus tally start (and this panel's station
  // id cleared until the router-bus thread sets it).  Empty: nothing.
  void (*rlnkTallyInit)() = nullptr;
  // Router control: marks the alias names for report back.  Empty: nothing.
  void (*rtrCtrlMenu_SetAliasNameFlag)() = nullptr;
  // Router control, every field: the router-bus tally send, then the
  // router name and menu steps in this order.  Empty: nothing.
  void (*rlnkTallyMessageSend)() = nullptr;
  void (*procTypeNameSendCheck)() = nullptr;
  void (*sendPairAssignChang_toRlnk_id)() = nullptr;
  void (*sendTypeName_toRlnk)() = nullptr;
  void (*sendLocalName_toRlnk)() = nullptr;
  void (*sendLocalName_toRlnk_byReq)() = nullptr;
  void (*sendRlnkName_toSwer)() = nullptr;
  void (*rtrCtrlMenu_ChkXptSelFlag)() = nullptr;
  void (*rtrCtrlMenu_ChkSrcNameFlag)() = nullptr;
  void (*rtrCtrlMenu_ChkDstNameFlag)() = nullptr;
  void (*rtrCtrlMenu_ChkProtectFlag)() = nullptr;
  void (*rtrCtrlMenu_SendStatus)() = nullptr;
  // Router control: takes the router crosspoint flag `rlnk_xpt_flg` (1
  // when a router crosspoint result arrived since the last call).  Empty: 0.
  int (*rlnk_TakeXptFlag)() = nullptr;
  // Timeline device control: the processor host of DCU index 0..3 while it
  // is alive, else -1.  Empty: -1.
  int (*getDcuHost)(int dcu) = nullptr;
  // Serial editor: a frame received on editor channel 0..5, and a reply
  // for the editor ports of this panel's own DCU (channel 0 or 1).
  // Empty: nothing.
  void (*notifySioInput)(const uint8_t* frame, int length, int channel) = nullptr;
  void (*addSioOutputData)(int channel, const uint8_t* frame, int length) = nullptr;
  // Timeline device control: queues a GPI output change (op 1 on, 0 off,
  // 2 toggle) of DCU 0..1 port 1..324 for the DCU sender, `delay` fields
  // later.  Empty: applied at once (Gpi_SetOutData).
  void (*TLKF_SetGpiBuf)(int dcu, int port, int op, int delay) = nullptr;
  // DCU link: sends block 0..5 of a DCU's parallel-output access bytes
  // (54 bytes, outputs block x 54 + 1 on) to the DCU host.  Empty: nothing.
  void (*setPIOAccessControl)(int host, int block, const uint8_t* bytes) = nullptr;
  // DCU link: the serial port setup's menu write-out step.  Empty: nothing.
  void (*SerialPortSetup_WriteToMenu)() = nullptr;
  // Router control, live-system network: sends `length` bytes of
  // crosspoint records {level mask, destination high, low, source high,
  // low}.  Empty: nothing.
  void (*Qwnet_SendChangeXpt)(int length, const uint8_t* records) = nullptr;
  // Router control, every field: the changed router crosspoint requests
  // to the router bus or QW-NET.  Empty: nothing sent.
  void (*rtrXptControlMessageSend)() = nullptr;
  // Setup files: a copy of the live bus-link setup of the router bus
  // (4,288 bytes: matrix words, link tables, bus ties) into `out`, taken
  // under the table's lock (a file load may be writing it).  Empty: false
  // (no bus is tied).
  bool (*BusLinkSetup_Get)(uint8_t* out) = nullptr;
  // Setup files: the menu's edit of that setup: `edit` runs on the live
  // table (4,288 bytes) under the table's lock, so a file load cannot land
  // between its read and its write; when it returns true the links'
  // matrix levels are derived again and the table is saved to the setup
  // master.  The result is edit's.  Empty: false (nothing edited).
  bool (*BusLinkSetup_Edit)(bool (*edit)(uint8_t* setup, void* context), void* context) = nullptr;
  // Timeline: the disk recorder port status (1..3) of serial port 0..79
  // into `out`, 1 when known.  Empty: 0 (not known).
  int (*TLMC_GetPortStatus)(int port, int* out) = nullptr;
};

TallyLinks& Tally_Links();
// Forget every entry (tests only).
void Tally_LinksResetForTest();
