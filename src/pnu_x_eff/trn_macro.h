// Transition macro events: the macro event records the transition and
// key transition handlers build from their switcher commands, the ME
// fader event of fader-attach mode, and the Play, Stop and Cue events of
// the transition module's transport buttons.  "Panel Main" only.
#pragma once
#include <cstdint>

#include "macro_fmt/macro_gen.h"
#include "model_fmt/lgblock_fmt.h"
#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

// Macro event ids built here.
enum : uint32_t {
  kMacEvMeAutoTrans = 3, kMacEvMeCut = 4, kMacEvKeyAutoTrans = 5, kMacEvKeyCut = 6, kMacEvPlay = 14, kMacEvCue = 15,
  kMacEvStop = 16, kMacEvPatternLimit = 23, kMacEvTransType = 24, kMacEvKeyTransType = 25, kMacEvNextTrans = 26,
  kMacEvUtilityButton = 29, kMacEvMeTransFader = 35,
};

// Sets event id, event word and attach mode of a transition button's
// event (`key` null: no converted key); returns the event id.
int pnu_x_mac_sp_cmd_trn_Event(const LG_EV_MESSAGE* event, MacroGenRecord* rec, const LgEvConvKey_t* key);
// Fills `rec` from a switcher command in its wire form (16-bit byte
// count, effect address, command, parameters; parameter k at byte 3 + k).
// `value` is the key's key-transition key id.  An effect address without
// a macro effect id leaves the record empty (event id 0).
void pnu_x_mac_sp_cmd_trn(const LG_EV_MESSAGE* event, MacroGenRecord* rec, int value, const uint8_t* command,
                          const LgEvConvKey_t* key);
// Records and applies the METransitionFader event of a fader lever.
void MacroAttachMeFader(int block, int effect, int row, int sub);
// Transport buttons of a transition block on the DEV selection.
void MacroEvent_pnu_x_TLMC_SendPlay(const LgBlockConvData* conv, const uint8_t event_word[4]);
void MacroEvent_pnu_x_TLMC_SendStop(const LgBlockConvData* conv, const uint8_t event_word[4]);
void MacroEvent_pnu_x_TLMC_SendCueUp(const LgBlockConvData* conv, const uint8_t event_word[4]);

// The decimal rate of the last transition command (frames); byte view
// for the macro executor.
uint32_t Pnlmain_Getlong2byte();
void Pnlmain_Setlong2byte_Long(uint32_t value);
void Pnlmain_Setlong2byte_Byte(int index, uint8_t value);
