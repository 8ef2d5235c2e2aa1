// Router crosspoint reports: every field the switcher buses whose
// crosspoint differs from what was last reported go to the router as
// crosspoints {destination, source} (on router-bus station 1 also into the
// station table), the pending records of sent requests run down, outputs
// that lost their AUX assignment are released; and the custom crosspoint
// assignment binds crosspoint tables 1..4 of the engineering setup to
// router levels, both ways.
#pragma once
#include <cstdint>

// ---- switcher report (inside the result check of one switcher) --------------------------------
// The output release pre-pass and a new message.
void rtrXpt_ReportBegin(int sw);
// Bus key `key` whose current bus entry is not 0: the pending record, then
// its report when it changed.  False when the message is full and the
// remaining keys wait for a later field.
bool rtrXpt_ReportKey(int sw, int key);
// After the keys: the message is sent (tally master), or the outputs
// without a bus are released.  `full`: the keys stopped at a full message.
void rtrXpt_ReportEnd(int sw, bool full);

// ---- custom crosspoint assignment ------------------------------------------------------------
extern uint16_t MtxSrcOffset, MtxDestOffset;
extern uint8_t MtxLevelBit[4], MtxLevelBitAll;
void customXptAssignInit();
// From the router side: entry 1..128 of table 1..4 gets source 1..128.
void customXptAssignRequest(int entry, int source, int table);
void customXptAssignChange();
void customXptAssignMessageSend();
// The router bus reconnected (any thread): the next pass's change step
// reports the whole bound table again.
void customXptAssignBuffClear_forRlnk();
// What the router bus reads of the assignment from its own thread.
void customXptAssign_Facts(uint16_t* src_offset, uint16_t* dest_offset, uint8_t level_bit[4], uint8_t* level_bit_all);

void rtrXpt_ResetForTest();
