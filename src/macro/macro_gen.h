// Macro event generators for panel commands: a panel action hands the
// command it would send (or its button) to a generator, which prepares the
// macro event; the sender records it (so that it can be attached, or
// start the macro attached to it) and runs what the attach decision hands
// back.
#pragma once
#include <cstdint>

#include "macro_fmt/macro_gen.h"

// The prepared event of a switcher command image (bytes 0-1 the byte
// count, 2 the effect address, 3 the command, 4.. its parameters) on a
// mapped logical block: key transition types on the ten-key block and the
// key transition blocks, pattern limit (149), transition type (145) and
// next transition (144) on the transition blocks.  1 when an event was
// built (the record's id is not 0).
int mac_sp_generator_cmd_common(int block, const LG_EV_MESSAGE* event, MacroGenRecord* out, const uint8_t* command);
// A key transition type event (25) of a command image.
void mac_gen_cmd_vur2mac_key_trans_type(MacroGenRecord* out, const uint8_t* command);
// Router crosspoint events (28): one record per set bit of the level
// mask, lowest first, {5, destination button, source high, source low,
// level bit high, level bit low}.  The record count (at most 16).
int mac_sp_generator_cmd_router(const LG_EV_MESSAGE* event, MacroGenRecord* out, int position1, int source,
                                int level_mask);
// A utility button event (29) of a top-menu preference button (block 34,
// preference `index`) or a memory-recall button of a shot box utility
// module (blocks 122, 123); the record stays empty for other blocks.  Its
// state byte (data[0][4]) is 0x80 when the button is not to be recorded.
void mac_sp_generator_cmd_utility(const LG_EV_MESSAGE* event, MacroGenRecord* out, int index);
// A key-bus utility button event (41) of button 0..35 of key row slot `bus`.
void pnu_x_mac_sp_generator_cmd_KeyBusutil(const LG_EV_MESSAGE* event, MacroGenRecord* out, int button, int bus);
// Records `count` records as one event (at most one: the record's attach
// mode and one data cell; two or more: attach mode 0 and one cell per
// record) and runs it when the attach decision hands it back; 1 when run.
int mac_sp_send_cmd_common(int count, const MacroGenRecord* records);
// Records one record with its cells and runs a renumbered copy of what the
// attach decision hands back; 1 when run.
int mac_sp_cmd(const MacroGenRecord* record);

void MacroGen_InstallHooks();
