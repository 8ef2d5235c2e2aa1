// Shared start for the Panel Main fuzz targets: the panel model of the
// panel fuzz targets with a fixture tree on the menu block, the setup
// store in memory, the panel menu queue's decoders bound to recorders
// that only read their bounded input.  Built once; nothing is sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/msgq.h"
#include "fuzz_panel_common.h"
#include "fuzz_setup_common.h"
#include "lgblock/lgblock.h"
#include "node/node.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"

namespace fuzz_pnlmain {

inline uint32_t g_sum = 0;
// Reads every byte it is given: an overrun shows under the sanitizers.
inline int touch(int length, const uint8_t* data) {
  for (int i = 0; i < length; ++i) g_sum += data[i];
  return 1;
}
inline int touch_sub(int, int length, const uint8_t* data) { return touch(length, data) & 0; }
inline void touch_page(const char* text) { g_sum += static_cast<uint32_t>(strlen(text)); }
inline void touch_asgn(int, uint32_t length, const uint8_t* data, int) { touch(static_cast<int>(length), data); }
inline void touch_event(NODE_BODY*, LG_EV_MESSAGE* ev, LgEvConvKey_t*, int) { g_sum += ev->value[0]; }

constexpr uint16_t E = NODE_BRANCH_END;
inline const uint16_t b0[] = {0, 0, 1, 2, E}, b1[] = {1, 0, E}, b2[] = {2, 0, E};
inline const NODE_BODY kTree[] = {
    {0, "FIX", b0, nodeControl_Std, 950, NODE_FN_NONE},
    {0, "A", b1, nodeControl_Std, 950, NODE_FN_NONE},
    {0, "B", b2, nodeControl_Std, 950, NODE_FN_NONE},
};
inline const NODE_STATUS kStatus[] = {{0, 1, 1}, {0, NODE_CHILD_NONE, NODE_CHILD_NONE},
                                      {0, NODE_CHILD_NONE, NODE_CHILD_NONE}};

inline void Init() {
  static bool done = [] {
    xsys_set_sink(fuzz_panel::quiet);
    fuzz_setup::Init(true);
    fuzz_panel::Setup();
    fuzz_panel::Configure();
    LgBlock_SetDefaultTree(LGBLK_MENU, kTree, kStatus, 3);
    lgBlock_init();
    node_bindAction(950, touch_event);
    PnlMainLinks& k = PnlMain_Links();
    for (auto& d : k.genmsg) d = touch;
    for (auto& d : k.tl_decode) d = touch;
    k.TLMC_decodeFileStatus = touch_sub;
    k.miscCodecTbl_decode = touch_sub;
    k.devAct_TopMenuByRecvMess = touch_page;
    k.PnlmainV_RapVolAsgnInit_Menu = touch_asgn;
    return true;
  }();
  (void)done;
}

// The input as a queue message body of the given category: the bytes
// after the category word, cut to the reader's buffer.
inline int Body(int32_t category, const uint8_t* data, size_t size, uint8_t* body) {
  const size_t n = size > kStdMsgBodySize - 4 ? kStdMsgBodySize - 4 : size;
  memcpy(body, &category, 4);
  memcpy(body + 4, data, n);
  return static_cast<int>(n + 4);
}

}  // namespace fuzz_pnlmain
