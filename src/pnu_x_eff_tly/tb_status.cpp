#include "pnu_x_eff_tly/tb_status.h"

#include <cstddef>
#include <cstdint>

#include "duv_apl/duv_apl.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "setup/setup_system.h"

namespace {
constexpr uint8_t kResizerCommand = 0xE3, kResizerTable = 0x18;
constexpr int kResizerOn = 0x00, kCropOn = 0x16, kBeveledEdgeOn = 0xC0;

bool up(int slot) { return duvApl_checkHost(slot) == 1; }

// (level, colour) of a trackball resizer button; dark White without the
// trackball's work state.
void lamp(int kind, int index, int* level, int* colour) {
  *level = effTly_OffLevel(), *colour = kTbWhite;
  const EffTlyLinks& k = EffTly_Links();
  if (k.TbResizerLamp) k.TbResizerLamp(kind, index, level, colour);
}
}  // namespace

bool dmeConnectCheck() {
  if (up(1) && (up(3) || up(4))) return true;
  return pnlStup_getSimulMode() == 2 && up(2) && (up(5) || up(6));
}

int effTly_ResizerItem(int me, int key, int item) {
  if (me < 0 || me > 5 || key < 0 || key > 7) return -1;
  const uint8_t path[2] = {kResizerTable, static_cast<uint8_t>(item)};
  size_t size = 0;
  const uint8_t* e = effImg_MePath(1, me, kResizerCommand, path, 2, key, &size);
  return e && size > 0 ? e[size - 1] : -1;
}

bool devTly_ZvkXBufzvkCmdResizerSelectCheck(int me, int key) { return effTly_ResizerItem(me, key, kResizerOn) > 0; }
bool Pnlstatus_IsCropOn_ZvkXBufTallyResizer(int me, int key) { return effTly_ResizerItem(me, key, kCropOn) > 0; }
bool Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer(int me, int key) {
  return effTly_ResizerItem(me, key, kBeveledEdgeOn) > 0;
}

int Pnlstatus_GetStatus_RszrOnBtn(int* colour) {
  int level = effTly_OffLevel(), c = kTbWhite;
  for (int me = 0; me < 6; ++me) {
    int me_level, me_colour;
    lamp(kTbResizerMe, me, &me_level, &me_colour);
    if (me_level != kTbOnHigh) continue;
    for (int key = 0; key < 8; ++key) {
      int key_level, key_colour;
      lamp(kTbResizerKey, key, &key_level, &key_colour);
      if (key_level != kTbOnHigh || !devTly_ZvkXBufzvkCmdResizerSelectCheck(me, key)) continue;
      level = kTbOnHigh;
      if (me_colour == kTbGreen && key_colour == kTbGreen) {
        c = kTbGreen;
        if (colour) *colour = c;
        return level;
      }
      c = kTbAmber;
    }
  }
  if (colour) *colour = c;
  return level;
}
