// What the tally subsystem calls in the subsystems above it (DCU link,
// router control).  Each owner fills its own entries from its installer;
// an empty entry gives the neutral answer noted beside it.
#pragma once
#include <cstdint>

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
  // Router control: the router-bus tally start (and this panel's station
  // id cleared until the router-bus thread sets it).  Empty: nothing.
  void (*rlnkTallyInit)() = nullptr;
  // Router control: marks the alias names for report back.  Empty: nothing.
  void (*rtrCtrlMenu_SetAliasNameFlag)() = nullptr;
};

TallyLinks& Tally_Links();
// Forget every entry (tests only).
void Tally_LinksResetForTest();
