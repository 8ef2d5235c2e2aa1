// Switcher crosspoints and router change requests: the bus-key space with
// its command and destination tables, the panel's bus table of each
// switcher refreshed every field, router requests queued per switcher and
// sent one per switcher and field, crosspoint changes and crosspoint table
// writes of the serial editor, the router source trace, the program-out
// mode of the MEs and the DCUs' option information request.
//
// A bus key 0..349 names one switcher bus, the same for both switchers.  A
// crosspoint value is a bus entry number n (1..300) and a half (0 video,
// 1 key); on the wire low = (n << 2 | half) & 0xFF, high = n >> 6.
#pragma once
#include <cstdint>

#include "tally/tally_decode.h"

namespace tally_xpt {
constexpr int kDestinations = 348;
constexpr uint16_t kNoKey = 0xFFFF;
}  // namespace tally_xpt

// A request sent to the switcher: {bus entry number, half} and the fields
// left before the result check stops waiting for it.
struct PreXptPaino {
  uint16_t entry, half;
  uint8_t countdown;
};
extern PreXptPaino pre_xpt_paino[2][tally_decode::kBusKeys];

// One router request per destination index: {primary number, state 0 idle,
// 2 requested, 1 being processed}.
struct WkXpt {
  uint16_t source, state;
};
extern WkXpt wkXptSW[2][tally_xpt::kDestinations];
// 0 nothing pending, 2 new requests, 1 scanning.
extern uint8_t rlnk_xptreq_f[2];
// 1 when the router reported a crosspoint change.
extern uint8_t rlnk_xptresult_f;

// ---- tables --------------------------------------------------------------------------------
// Destination number (1..348) of bus key `key` for destination width type
// 0..5; 0 when the key has none in that layout (keys 0..57 never have one).
int tallyXpt_KeyDestNumber(int key, int width_type);
// The same for switcher `sw`, taking the MP2 rows of that switcher into
// account; 0 when none or the width type is unset.
int tallyXpt_DestNumber(int sw, int key);
// The switcher command of a bus key as it is built now: kind 1 VUR2 (five-
// or six-byte form), 2 ROV3 (ME code, bus number), 3 DME; false when the
// key has none.  `sw` selects the MP2 rows.
struct XptCommand {
  int kind;
  int half;
  uint8_t count, command, sub, extra;  // VUR2
  uint8_t me, bus;                     // ROV3
};
bool tallyXpt_Command(int sw, int key, XptCommand* out);
// The DME crosspoint message of DME key 330..345 for bus entry `entry` of
// a switcher in host slot 0/1: its 7 bytes (sent with packet id 8) and the
// DME target (3..6); 0 for any other key.
int tallyXpt_DmeCommand(int host, int key, int entry, uint8_t out[7]);
// Re-derives the MP2 rows (bus 4 of ME 1..4) of switcher `sw`.
void tallyXpt_DeriveMp2(int sw);

// ---- router side -------------------------------------------------------------------------
// A router request for switcher 0/1: destination (0-based router number,
// the offset included) and source (router number, 1-based).
void sw_xpt_chgreq(int destination, int source, int sw);
// The router reported a crosspoint change.
void sw_xpt_chgresult(int destination, int source, int level);
// The router bus reconnected: everything is reported again (any thread;
// the Tally thread's next pass takes it).
void xptBuffClear_forRlnk();
// The source that finally feeds a router destination through tie lines.
// R-LNK: destination (level - 1) x 1024 + number 0..1023, the result the
// same form of the source; QW-NET: destination 1..9999 and *level 1..8,
// updated.  -1 when the destination has no crosspoint.
int ext_xpt(int destination, uint8_t* level);

// ---- per field on the Tally thread -------------------------------------------------------
// A reconnect asked since the last pass: the reported values are cleared
// and the router-bus pair information is rebuilt.
void tallyXpt_TakeRlnkClear();
void xpt_chgreq_check();
void xpt_chgresult_check();
void xpt_swA_resultcheck();
void xpt_swB_resultcheck();
void xpt_sw_resultcheck(int sw);
void dcuOptionInfoCheck();

// ---- serial editor ---------------------------------------------------------------------------
// A crosspoint change of bus key `bus` to crosspoint word `xpt`.
void xpt_chgreq_fromSio(int bus, uint16_t xpt);
// Entry `index` (1..300) of crosspoint table `table` (1..14) becomes `value`.
void exchangeSubTable_fromSioCmd(int table, int index, int value);

// ---- program-out mode (host slot 1's image) -------------------------------------------------
int xptTally_getPgmOutMode(int me);
int prg2modeCheck(int me);

// ---- reset points --------------------------------------------------------------------------
void xpt_init();
void xptResultBuff_init();

// ---- DCU option information ----------------------------------------------------------------
void dcuOptinInfomationReport(int dcu);
int getDcuModel(int dcu);

void tallyXpt_ResetForTest();
