// Odetics video servers (device type 10) on the DCU serial ports: the
// 9-pin transport of tl_vtr plus clip load by ID (RECALL for 8-character
// IDs, IN PRESET for long IDs) and the server's ID list.  The port's
// start-up and poll steps are shared with the AMP servers (tl_amp).
//
// Everything here runs on "Timeline"; the answers are decoded by
// TLKF_VtrCmdDecode on "Cmd Handler", which sets the flags read here.
//
// The file commands start a conversation by setting its step to 1 in the
// port's device area: `idListStep` (ID list, command 54), `openStep` with
// `openName` and `openMode` (clip open, command 55), `nameReq` (file name,
// command 56).  Each end reports through the port's notice word
// (`fileEvtFlags`): bit 2 entry, bit 3 list end (`idListResult`), bit 4
// open end (`openResult`), bit 5 name (`curFileName`).
#pragma once
#include <cstdint>

#include "timeline_dev/tl_dcu.h"

// Port options (bytes of the serial port setup).
constexpr int kOdtOptPresetWait = 20;  // after IN PRESET, units of 2 fields
constexpr int kOdtOptAutoWait = 25;    // for auto mode, units of 2 fields
constexpr int kOdtOptIdForm = 28;      // 1 long IDs, else 8-character IDs
constexpr int kOdtOptTimeBase = 33;    // 1 timer, else LTC

// ---- commands (kind 14): 1 when queued ----
// 28 31 id(8): RECALL of the ID's first 8 characters, zero padded.  An ID
// of 25 characters or more is refused (0).  Sent: the recalled name is
// the ID and the file name request goes to the timeline for `device`.
int TLMC_RecvOdeticsRecall(int priority, int device, int unit, int port, const char* id);
// 40 41 AUTO MODE ON.
int TLMC_RecvOdeticsAutoModeOn(int priority, int unit, int port);
// 4A 14 00 n+2 00 n id(n), n at most 24; as RECALL otherwise.
int TLMC_RecvOdeticsInPreset(int priority, int device, int unit, int port, const char* id);

// 1 when the port works with 8-character IDs (option 28 not 1).
int odetics_is_fixed_id(int unit, int port);

// One pass of the port (called by the DCU status sense for type 10).
void TLKF_OdeticsDeviceSense(int parity, void* dev, int unit, int port, int device);
// One step of the ID list or the clip open: 0 when that conversation is
// idle.
int odetics_filelistsense(DcuDevInf_t* d, int unit, int port);
int odetics_fileopensense(DcuDevInf_t* d, int unit, int port, int device);
// Run-event output: 1 cue, 2 play / variable play, 3 stop, 5 load,
// 14 auto mode, at priority 0.  `record` the 40-byte device event.
void tlOdeticsCmdOut(int device, int unit, int port, int action, const uint8_t* record);

// ---- port steps shared with AMP servers ----
// Start-up (device type, timer mode select by option 33, answers
// outstanding) and the running poll: `status_sense` on field parity 1,
// timer or LTC sense on the other; the poll only when `acted` is false
// (no conversation acted in this pass).
void odetics_port_steps(int parity, DcuDevInf_t* d, int unit, int port, int device, bool acted,
                        int (*status_sense)(int priority, int unit, int port));
// Queues `n` command bytes for the port with send kind `kind`: 1 when
// queued.
int odetics_queue(int kind, int priority, int unit, int port, const uint8_t* bytes, int n);
// The 9-pin transport of a run event at priority 0: 1 cue-up with the
// event's start (00 00 00 00 when it has none), 2 play or variable play
// (speed byte 15 not 0xFF), 3 stop.  1 when `action` is one of them.
int odetics_transport_out(int unit, int port, int action, const uint8_t* record);
