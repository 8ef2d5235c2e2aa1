// Three small general-message codecs of the menu application: the key
// unit configuration of the panel lines (sub-type 2), the menu setup
// area kept in the setup master image (sub-type 18) and the router
// operation page (sub-type 22).
#pragma once
#include <cstdint>

// ---- key unit configuration (sub-type 2) ------------------------------------------------
int pnlCnfgCmd_decode(int length, const uint8_t* data);
void pnlCnfgCmd_encKyUnitConfig(int length, const uint8_t* data);
// Sends {0x8000, line, 8 unit codes} for line 0..15.
void pnlCnfgCmd_sendKyUnitConfig(int line);

// ---- menu setup area (sub-type 18) --------------------------------------------------------
constexpr int kMenuSetupArea = 16256;
constexpr int kMenuSetupSplit = 8064;
int pnlMenuSetupCmd_decode(int length, const uint8_t* data);
void pnlMenuSetupCmd_encMenuSetupDataXfer(int length, const uint8_t* data);
// Copies area bytes [offset, end) into `answer` / from `request`; a
// range crossing the split goes to both parts; nothing past the area is
// touched (a read is zero-filled there).
void pnlMenuSetupCmd_encMenuSetupRead(uint8_t* answer, uint8_t* part1, uint8_t* part2, int offset, int length,
                                      int end);
void pnlMenuSetupCmd_encMenuSetupWrite(const uint8_t* request, uint8_t* part1, uint8_t* part2, int offset,
                                       int length, int end);
// Sends area offsets 3,968 .. 16,255 in 96 pieces of 128 bytes.
void pnlMenuSetupData();

// ---- router operation page (sub-type 22) ------------------------------------------------------
int pnlRtrCmd_decode(int length, const uint8_t* data);
int pnlRtrCmd_GetLvlBtn();

void PnlCfgCmd_InstallHooks();
void PnlCfgCmd_ResetForTest();
