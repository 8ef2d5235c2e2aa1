// The menu's P-BUS and GPI register commands (work buffers and rewind
// events of channels 12 and 13), the test fires of work buffers and rewind
// data, direct P-BUS commands and the work-buffer tally-back control.
//
// The command tree of the menu (group 14) calls the handlers below on
// "Panel Main": `...Process` takes a read (write false) or a write with
// its value bytes and answers whether a reply is owed; `...Tally` writes
// the reply's value into `out` and gives its length, or -1 for no reply.
// The tally-back control is also read by the keyframe engine's threads.
#pragma once
#include <cstdint>

// ---- accessors: 1 done, 0 refused ----
// P-BUS entries 1..24 of the work buffer: kind (0 none, 1 store, 2 recall,
// 3 step) and value (the register number).
int DEV_GetPBusWorkBuf(int entry, uint8_t* kind, uint16_t* value);
int DEV_SetPBusWorkBuf(int entry, int kind, uint16_t value);
// GPI entries 1..8 of the work buffer: mode and output trigger (1..50).
int DEV_GetGPIWorkBuf(int entry, uint8_t* mode, uint8_t* trigger);
int DEV_SetGPIWorkBuf(int entry, int mode, int trigger);
// A register's P-BUS rewind entry; zeros (still 1) without a rewind
// attribute.
int DEV_GetPBusRewEvnt(int reg, int entry, uint8_t* kind, uint16_t* value);
// The working register's rewind attribute entry.
int DEV_SetPBusRewEvnt(int entry, int kind, uint16_t value);
int DEV_SetGpiRewEvnt(int entry, int mode, int trigger);
// Register 0's GPI rewind entry; zeros without one.
int DEV_GetGpiRewEvnt(int entry, uint8_t* mode, uint8_t* trigger);

// The 40-bit tally-back mask (big-endian, channel c = bit c mod 8 of byte
// 4 - c / 8): channels 0-11 devices, 16 P-BUS, 17 timeline macro, 32 GPI.
void DEV_GetTallyBackCtrl(uint8_t out[5]);
// The first `length` bytes (at most 5) replace the control's first bytes.
void DEV_SetTallyBackCtrl(const uint8_t* bytes, int length);
// True when channel 0..39 reports its work-buffer changes by itself.
bool DEV_is_devTallyBack(int channel);

// ---- test fires (kind 0 P-BUS, 1 GPI, 2 device 0..11) ----
// The work buffer, unless that timeline runs.
void DEV_ShotTestFire(int kind, int device);
// The rewind data (P-BUS of `reg`, GPI and device of register 0).
void DEV_ShotRewTestFire(int kind, int device, int reg);
// A P-BUS trigger of id 0 for entry 1..24.
void DEV_ShotPBusDrctCmd(int id, int entry, int kind, uint16_t value);

// ---- group 14 handlers ----
// 0x0000 P-BUS work buffer (id, entry): [kind][BE16 value] or [kind][value].
bool DEV_pbusBufProcess(bool write, int id, int entry, const uint8_t* data, int length);
int DEV_pbusBufTally(int id, int entry, uint8_t* out, int cap);
// 0x0100 GPI work buffer (entry): [mode][trigger].
bool DEV_gpiBufProcess(bool write, int entry, const uint8_t* data, int length);
int DEV_gpiBufTally(int entry, uint8_t* out, int cap);
// 0x1000 P-BUS rewind event (id, register, entry).
bool DEV_pbusRewEvntProcess(bool write, int id, int reg, int entry, const uint8_t* data, int length);
int DEV_pbusRewEvntTally(int id, int reg, int entry, uint8_t* out, int cap);
// 0x1100 GPI rewind event (register, entry); the reply is register 0's.
bool DEV_gpiRewEvntProcess(bool write, int reg, int entry, const uint8_t* data, int length);
int DEV_gpiRewEvntTally(int reg, int entry, uint8_t* out, int cap);
// 0x0F00 work-buffer tally-back control: writes 3 to 5 bytes; the reply
// carries bytes 0 to 2 (channels 16 to 39).
bool DEV_bufTallyProcess(bool write, const uint8_t* data, int length);
int DEV_bufTallyTally(uint8_t* out, int cap);
// 0x0F01 test fire (id = kind, register = device); 0x1F00 rewind event
// test fire (kind, device, register); 0x2000 P-BUS direct command (id,
// entry).  None of them is answered.
bool DEV_testFireProcess(bool write, int kind, int device);
bool DEV_rewEvntTestFireProcess(bool write, int kind, int device, int reg);
bool DEV_pbusDrctCmdProcess(bool write, int id, int entry, const uint8_t* data, int length);

// Binds the rows above to the menu's command tree (from the installer).
void DEV_PbusRegCodecBind();
