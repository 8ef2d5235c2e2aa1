// Disk recorders (device type 3) on the DCU serial ports: the 9-pin
// protocol with the recorder's file extension, whose clips are addressed
// by one-byte file handles.  Commands and the answer decoder, the list of
// files the recorder holds open and the handle lookup (tl_ddr.cpp); the
// port's start-up, polls and the list, open and name conversations
// (tl_ddrsense.cpp); manual speeds, fine jog and run events (tl_ddrman.cpp).
//
// Extension frame as handed to the DCU: 30, N (data bytes), command (2
// bytes), N data bytes.  Extension answers: 3x, BC (data bytes), answer
// code (2 bytes), data.  Plain 9-pin frames: CMD-1 (low nibble the data
// count), CMD-2, data.  All go out with send-buffer kind 5, not entered in
// the port's list of unanswered commands: answers are decoded by content.
//
// Speeds are 24-bit sign-magnitude values in thousandths of normal speed
// (bit 23 reverse), sent most significant byte first.  The decoder runs
// on "Cmd Handler" under the port's slot lock; everything else on
// "Timeline" (the sense pass under the slot lock).
#pragma once
#include <array>
#include <cstdint>

#include "timeline_dev/tl_dcu.h"

// Device flags (`devFlags`).
constexpr uint64_t kDdrStatusValid = 1ull << 1;
constexpr uint64_t kDdrTimerValid = 1ull << 2;
constexpr uint64_t kDdrLtcValid = 1ull << 3;
constexpr uint64_t kDdrVitcValid = 1ull << 4;
constexpr uint64_t kDdrPortModeKnown = 1ull << 6;
constexpr uint64_t kDdrPortInfoKnown = 1ull << 7;
constexpr uint64_t kDdrCurHandleKnown = 1ull << 8;
// Answer flags (`ansFlags`; bits 30 and 31 also in the conversations').
constexpr uint64_t kDdrAnsType = 1ull << 0;
constexpr uint64_t kDdrAnsStatus = 1ull << 1;
constexpr uint64_t kDdrAnsPortMode = 1ull << 4;
constexpr uint64_t kDdrAnsPortInfo = 1ull << 5;
constexpr uint64_t kDdrAnsHandles = 1ull << 6;
constexpr uint64_t kDdrAnsFileStatus = 1ull << 7;
constexpr uint64_t kDdrAnsFileName = 1ull << 8;
constexpr uint64_t kDdrListSize = 1ull << 9;
constexpr uint64_t kDdrListEntry = 1ull << 10;
constexpr uint64_t kDdrListEnd = 1ull << 11;
constexpr uint64_t kDdrOpenAnswer = 1ull << 12;
constexpr uint64_t kDdrNak = 1ull << 30;
constexpr uint64_t kDdrAck = 1ull << 31;
constexpr uint8_t kDdrFileOpen = 6;  // open-file list state of an open file
constexpr int kDdrListUnit = 192;    // bytes of one list entry on the recorder

// ---- commands: 1 when queued (priority first where there is one) ----
int TLMC_RecvSd9pDeviceType(int priority, int unit, int port);
int TLMC_RecvSd9pStatus(int priority, int unit, int port);
int TLMC_RecvSd9pFF(int unit, int port);
int TLMC_RecvSd9pRew(int unit, int port);
// a, b: 06 01 port mode, 88 04 port information, BA 03 current handle.
int TLMC_RecvSd9pPortStatus(int priority, int unit, int port, uint8_t a, uint8_t b);
int TLMC_RecvSd9pFileHandleQueue(int priority, int unit, int port);
// m: bit 0 timer, bit 1 LTC, bit 2 VITC.
int TLMC_RecvSd9pCurrentTime(int priority, int unit, int port, uint8_t m);
int TLMC_RecvSd9pFileStatus(int priority, int unit, int port, uint8_t h, uint8_t a, uint8_t b);
int TLMC_RecvSd9pFileEntryData(int priority, int unit, int port, uint8_t h, uint8_t a, uint8_t b);
int TLMC_RecvSd9pStop(int priority, int unit, int port);
int TLMC_RecvSd9pStill(int priority, int unit, int port);
int TLMC_RecvSd9pAllStop(int priority, int unit, int port);
int TLMC_RecvSd9pClose(int unit, int port, uint8_t h);
int TLMC_RecvSd9pStbOff(int unit, int port);
int TLMC_RecvSd9pPlay(int priority, int unit, int port, int h);
int TLMC_RecvSd9pRec(int unit, int port);
// Duration as a timecode, frames first (sent hours first).
int TLMC_RecvSd9pPlayDur(int priority, int unit, int port, uint8_t h, const uint8_t* duration);
// Speed of 4 bytes as a device event keeps it: least significant first,
// bit 23 reverse, byte 3 not sent.
int TLMC_RecvSd9pVar(int priority, int unit, int port, int h, const uint8_t* speed);
// Cue: without position m = 1; with position by cue type 1 -> 7, 0 -> 6,
// 2 -> 5; any other combination sends nothing.  Position HH MM SS FF as
// the event's bytes (frames first).
int TLMC_RecvSd9pCueup(int priority, int unit, int port, uint8_t h, int with_position, int cue_type,
                       const uint8_t* position);
int TLMC_RecvSd9pOAStandbyON(int priority, int unit, int port, uint8_t h);
// Any extension command: 30, N, command, data.
int sd9p_send(int priority, int unit, int port, uint16_t command, const uint8_t* data, int n);
// The serial-out frame of a jog of 3 speed bytes for `port`: its length.
int sd9p_wcmd_fil_jog(uint8_t* out, int port, const uint8_t* speed);
int TLMC_Sd9pMakeJogCmd(uint8_t* out, int port, const uint8_t* step);
// The 3 bytes of a 24-bit speed value, most significant first.
void sd9p_speed_bytes(uint32_t value, uint8_t out[3]);

// ---- answers ----
void TLKF_Sd9pCmdDecode(void* dev, int length, const uint8_t* data, int device);

// ---- open-file list and handles ----
// Appends an entry; a full list (32) drops it.
void sd9pAddFileOpenList(DcuDevInf_t* d, uint8_t handle, uint8_t state, const char* name, int16_t key,
                         uint64_t event);
// Removes the entry with `handle` (the later ones move up).
void sd9pDelFileOpenList(DcuDevInf_t* d, uint8_t handle);
// The handle for a run event (0 when none).
int TLKF_GetSd9pFileHandle(int device, int unit, int port, int key, const uint8_t* event, const char* name);
// The play and cue delays (frames) the recorder reported: the two 16-bit
// values of its port information, whether or not they are valid yet.
void ddrReportedDelays(int unit, int port, int* play, int* cue);
// The reported play delay while the report is valid (device flag bit 7); else 0.
int TLKF_Sd9pGetPlayDelay(int unit, int port);
// The recorder's current file handle (0 none).
int ddrCurHandle(int device);
// The port's DDR mode: 1 and `out` (1, 2 or 3) once known, else 0.
int TLKF_DevGetPortStatus(int unit, int port, int* out);
// The name of the recorder's current file: 1 when there is one.
int TLMC_DDRGetCurrentFilename(int unit, int port, char out[24]);

// ---- port pass (tl_ddrsense.cpp) ----
void TLKF_Sd9pDeviceSense(int parity, void* dev, int unit, int port, int device);
void TLKF_Sd9pFileOpenCheck(int device, int unit, int port);

// ---- manual speeds and run events (tl_ddrman.cpp) ----
struct TlSd9pFineInf_t {
  uint8_t fineFlag[3];
  uint8_t flag[3];
  uint32_t jogCount;  // 24-bit sign-magnitude
  uint8_t pending;
};
extern TlSd9pFineInf_t tlSd9pfineinf;
extern const std::array<uint16_t, 130> sd9pjogspd;
extern const uint16_t sd9pstlspd[12];
extern const uint16_t sd9pstlspd_for_SD[12];
extern const std::array<uint16_t, 186> sd9pvarspd_for_SD;
extern const uint8_t Gsd9p_SensTbl[6];

void TLMC_RecvSd9pJog(int unit, int port, int mode, int16_t v);
void TLMC_RecvSd9pShuttle(int unit, int port, int mode, int16_t v);
// The variable speed of a manual amount into `pulse` (4 bytes, as
// TLMC_RecvSd9pVar reads them).
void TLMC_CvtSd9pVarPulse(int mode, int16_t v, uint8_t* pulse);
void TLMC_Sd9pSetFineMode(int source);
void TLMC_Sd9pJogCntClear(int source);
// The next fine-jog step (3 bytes); 1 while more steps follow.
int TLMC_Sd9pCalJogFine(uint8_t* step);
void tlDDRCmdOut(int device, int unit, int port, const uint8_t* setup, int action, const uint8_t* record);
