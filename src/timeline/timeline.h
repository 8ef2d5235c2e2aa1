// The "Timeline" thread: its two queues (timeline commands and field
// ticks on +1060, the serial editor's GPI commands on +1110), the
// per-field cycle and the dispatch of timeline commands to their handlers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/dbgfunc.h"

// Queue ids (-1 until Timeline_Initialize and again after
// Timeline_Finalize).  A thread that still runs while the queues are
// removed reads -1 or a removed queue's id: its receive fails (nothing to
// take) and its send is lost.
extern std::atomic<int> timeline_msgq_id;
extern std::atomic<int> timeline_msgq_id_stally_gpi;

// Field parity of the field cycle in progress (0 or 1).
extern int32_t tlFldTyp;
int Get_tlFldTyp();

// Kinds of field tick (the third word of a VD message).
enum TlTickKind : int32_t { TL_TICK_FIELD = 0, TL_TICK_MID = 2 };
constexpr int TL_CMD_COUNT = 90;  // command numbers 0..89

// Creates both queues (a queue holding messages from an earlier run is
// made anew), byte limit 15,280.  0, or -1 when a queue cannot be had.
int Timeline_Initialize();
// Removes both queues, the timeline queue first.
int Timeline_Finalize();
void Timeline_ThreadRun();
// Halts "Timeline" (which halts "Bkgd" on its way out); when the thread
// was cancelled before its finalize ran, "Bkgd" is halted here instead.
void Timeline_ThreadHalt();

// Local start and end of the thread (run by the thread object).
void Timeline_InitializeLocal();
void Timeline_FinalizeLocal();
// One pass: takes one message (blocking) and carries it out.
void Timeline_Dispatch();

// Posts a field tick of the given kind (never blocks).
int Timeline_SendVdTrig(int kind);
// Logs the message in Panel Main's timeline send log, then msgsnd on the
// timeline queue.  The msgsnd result (a failure is logged at most once a
// second; the message is lost).
int TimelineMsgq_Send(const void* msg, size_t size, int flags);
// The serial editor's GPI queue.
int TimelineMsgq_SendSTallyGpi(const void* msg, size_t size, int flags);
int TimelineMsgq_RecvSTallyGpi(void* buf, size_t size, long type, int flags);
// The serial editor's 7-byte display region bitmap of the common region
// selector: read into `out7` (byte 3 left as it is), and set from `in7`
// (the timeline display, tl_dsp.h).
void tlDsp_TLKFReginSelectReadCmd(uint8_t* out7);
void tlDsp_TLKFReginSelectWriteCmd(const uint8_t* in7);

// The debugger listing of the command numbers without a handler (a
// message with one of them is dropped without a word), and the
// "timeline" debugger group that shows it ("timeline.unbound").
void Timeline_PrintUnbound(DbgPrintf_t pf);
void Timeline_DebugCommandInstall();

// Forget the queues and the rate limits of the log lines (tests only).
void Timeline_ResetForTest();
