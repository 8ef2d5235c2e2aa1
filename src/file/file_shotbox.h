// The shot box register file (0x2000): one register per file, the data
// block the register's menu tallies as packets {BE16 length of the rest,
// BE16 command with the write bit, BE16 register, the tally payload}, in
// the order contents (8002), attribute (8001), key-snapshot contents
// (8007).  A load replays the packets through the shot box's menu
// commands (general message sub-type 13), and makes its own edits of the
// register (unlock, clear, label, lock) through them as well.
#pragma once
#include <cstdint>

class Menu_RegCmdProc;

// Save: 0, 34 no such register, 46 empty, 32 the body does not fit.
int SB_SbFileCreator_getFile(int n, uint8_t* file, int capacity);
// Load: 0, 34, 36 data version above 2, 37 format or a broken body,
// 38 another model, 47 no menu tree bound to load through.  A refused
// file leaves the register as it was.
int SB_SbFileCreator_setFile(int n, const uint8_t* file);

// The steps.  createFileBody: the body's length, or -1.  writeTwoByteCmd:
// one packet of `command` for register n through a private processor over
// `proc`'s handlers, or -1.  setFileBodyToReg: a result code.
// setOnePacket: the bytes the packet took, or -1 when its framing is bad.
int SB_SbFileCreator_createFileBody(int n, uint8_t* buffer, int capacity);
int SB_SbFileCreator_writeTwoByteCmd(int n, uint16_t command, Menu_RegCmdProc* proc, uint8_t* buffer, int capacity);
int SB_SbFileCreator_setFileBodyToReg(int n, const uint8_t* body, int length, uint32_t version);
int SB_SbFileCreator_setOnePacket(int n, const uint8_t* packet, int remaining, uint32_t version);

// The shapes of the common save and load's routing table.
int SB_SbFileCreator_getFileById(int file_id, int n, uint8_t* file, int capacity);
int SB_SbFileCreator_setFileById(int file_id, int n, const uint8_t* file);
