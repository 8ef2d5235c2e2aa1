// AMP video servers (device type 11) on the DCU serial ports: the 9-pin
// transport of tl_vtr plus clip load by name (IN PRESET, with or without
// a cue position), clip lists with recording date and duration, and
// folders (list, change, current name).  Start-up and polls are the
// Odetics port steps (tl_odetics) with the 10-byte status sense.
//
// Everything here runs on "Timeline"; TLKF_VtrCmdDecode on "Cmd Handler"
// decodes the answers into the flags read here.
//
// The file and folder commands start a conversation by setting its step
// to 1 in the port's device area:
//   folder list   `folderListStep` (`folderList` the list table), command 87
//   folder change `folderChangeStep` with `folderChangeName`, command 88
//   folder name   `folderNameStep`, command 89
//   clip list     `idListStep` (`idList` the list table), command 54
//   clip open     `openStep` with `openName` and `openMode`, command 55
//   file name     `nameReq`, command 56
// One conversation acts per pass in that order.  Each end reports through
// the port's notice word (`fileEvtFlags`): bits 2 to 5 as for Odetics,
// and the folder bits below.
#pragma once
#include <cstdint>

#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devfile.h"

// Port options (bytes of the serial port setup); 20, 25 and 33 as Odetics.
constexpr int kAmpOptClipDates = 29;  // 1 convert and report clip dates

// ---- commands (kind 15): 1 when queued; names cut to 23 characters ----
int amp_send_status_sense(int priority, int unit, int port);  // 61 20 0A
int TLMC_RecvAmpAutoModeOn(int priority, int unit, int port);  // 40 41
// 4A 14 00 n+2 00 n name(n).  Sent: the recalled name is the name and the
// file name request goes to the timeline for `device`.
int TLMC_RecvAmpInPreset(int priority, int device, int unit, int port, const char* name);
// 4E 14 00 n+7 0E 00 n p0-p3 name(n), p the 4 bytes of `position`.
int TLMC_RecvAmpInPresetCueup(int priority, int device, int unit, int port, const char* name,
                              const uint8_t* position);
int amp_send_clip_data(int priority, int unit, int port, const char* name);  // AA 13 00 n+3 43 00 n name
int amp_send_folder_change(int priority, int unit, int port, const char* name);  // A2 0E 00 n+2 00 n name

// One pass of the port (called by the DCU status sense for type 11).
void TLKF_AmpDeviceSense(int parity, void* dev, int unit, int port, int device);
// One step of a conversation: 0 when it is idle.
int amp_folderlistsense(DcuDevInf_t* d, int unit, int port);
int amp_folderchangesense(DcuDevInf_t* d, int unit, int port, int device);
int amp_foldernamesense(DcuDevInf_t* d, int unit, int port);
int amp_filelistsense(DcuDevInf_t* d, int unit, int port);
int amp_fileopensense(DcuDevInf_t* d, int unit, int port, int device);

// A clip's date for the list: `win` 8 bytes, most significant first, of
// 100 ns units since 1601-01-01 UTC, into BCD century, year, month, day,
// hour, minute, second, 0.  All 0xFF unless `convert` and the last byte
// of `win` is not 0xFF (or when the date lies outside years 0 to 9999).
void amp_clip_date(const uint8_t* win, bool convert, uint8_t out[8]);

// The display status code of the device from its status bytes.
void TLMC_AmpGetStatus(void* dev, int* code);
// Run-event output: 1 cue, 2 play / variable play, 3 stop, 5 load,
// 14 auto mode, 15 load and cue, at priority 0.
void tlAmpCmdOut(int device, int unit, int port, int action, const uint8_t* record);
