// Special initial reads: when the link to a switcher unit comes up, a few
// reads and writes that do not fit the flagged read requests run first,
// one step per field, before the ordinary requests.  Unit 1 reads the
// crosspoint buses of the PP row and ME1 to ME5 and the key status of the
// six ME groups; both units get the crosspoint-hold setting of the six ME
// groups written when the system setup asks for crosspoint hold; every
// link start sets the switcher's editor interface to mode 1.
#pragma once
#include <cstdint>

// Pending-step words, index unit - 1.
extern uint32_t special_init_read_flag[2];
extern uint32_t special_init_write_flag[2];

// Unit 1: all seven read steps pending (7F); unit 2: nothing.
void specialInitReadSetZVK(int unit);
// The six crosspoint-hold write steps pending when the setup asks for
// crosspoint hold, cleared otherwise; then the editor interface packet.
void specialInitWriteSetZVK(int unit);
// Its two halves: the steps armed (and the line saying the packet goes
// out), and the editor interface packet itself.  A link start sends the
// packet in the same hold of the host table as the slot's change to
// active, so that it is the first packet the unit gets on the new link,
// and arms the steps after letting the table go (they run on the same
// thread, in its later passes).
void specialInitWriteArmZVK(int unit);
void specialInitEditorIfZVK(int unit);
// Run the lowest pending step of the unit: 1 when one was pending
// (whether or not it completed), 0 when none was.
int specialInitReadExecZVK(int unit);
int specialInitWriteExecZVK(int unit);
