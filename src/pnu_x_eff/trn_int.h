// Helpers the transition module's files share (library-internal).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "model_fmt/lgblock_fmt.h"
#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"

namespace trn {

constexpr size_t kAtTake = 10031;  // engineering item 0x9024, AT take

// Engineering setup byte at `at` of the setup image (0 before it exists).
int eng_item(size_t at);
// The key's top menu page ("Page#141f.0" for P/P key 1); null for an ME
// above 5 or a key above 7.
const char* key_top_page(int me, int key);
// The block of the node with its conversion record, or null when the
// block is above 172 or its ME is not 0..5.
const LgBlockConvData* conv_of(const NODE_BODY* node);
// The ME is delegation-inhibited.
bool inhibited(const LgBlockConvData* c);
int half_of(const LgBlockConvData* c);     // 0 main, 1 sub
int command_me(const LgBlockConvData* c);  // ME, + 6 for the sub half
// Last one or two value bytes of element `index` of the ME's item
// `command` (0 when not there).
int item_byte(int me, uint8_t command, unsigned index);
void item_pair(int me, uint8_t command, unsigned index, uint8_t out[2]);

// A command {effect address, command, parameters} in its wire form with
// the 16-bit byte count in front, as the macro record takes it.
struct Command {
  uint8_t b[16] = {};
  int n = 0;
  Command(std::initializer_list<uint8_t> body) {
    for (uint8_t v : body) b[2 + n++] = v;
    b[0] = uint8_t(n), b[1] = 0;
  }
};

// Records the command as a transition macro event and executes it, with
// the macro engine's one-record runner or (key cut) its common sender;
// with no macro engine the command goes to the ME's queue as it is.
enum class Runner { kMacSpCmd, kSendCommon };
// `me` is the ME whose queue takes the command without a macro engine.
void run_macro(int me, const LG_EV_MESSAGE* event, const LgEvConvKey_t* key, int value, const Command& cmd,
               Runner runner = Runner::kMacSpCmd);
// Hands the command to the macro engine's generator and records and runs
// the event it builds; true when it ran.  With no macro engine the
// command goes to the ME's queue as it is (true).
bool run_generated(int me, int block, const LG_EV_MESSAGE* event, const Command& cmd);
// Key AUTO of (ME 0..5, key code 32..39) under effect address `ea`: with
// the key's transition function state set, its auto transition at the
// rate of its side (the independent key transition setting and the
// key-transition key id) as a macro event; otherwise, while AT take is
// on, the `count` bytes of `take` to the ME's urgent queue.
void key_auto(int me, uint8_t ea, uint8_t key_code, int key_id, const LG_EV_MESSAGE* event,
              const LgEvConvKey_t* key, const uint8_t* take, int count);
// Key operation of (ME 0..5, key 0..7) enabled on the ME or its second
// half.
bool key_enabled(int me, int key);

// The ME row 0..5 of a transition block (-1 for other blocks).
int row_of(int block);

}  // namespace trn
