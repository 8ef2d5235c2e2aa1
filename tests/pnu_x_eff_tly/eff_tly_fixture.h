// The effect tallies' fixture: the crosspoint tallies' status image
// fixture with the readers both transition and key fader tests use.
#pragma once
#include <cstdint>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv/pktview.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "tly_fixture.h"

namespace tly_test {

class EffTlyFixture : public TlyFixture {
 protected:
  // Takes a processor packet into unit 1's status image as the command
  // handler does; true when it was decoded.
  static bool Take(const std::vector<uint8_t>& p) {
    return !p.empty() && zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore,
                                        ZvkXFlag_TallyUnit(1), ZvkXBuf_TallyUnit(1), nullptr) == 1;
  }
  // A main-half item {ME, code, sub, 1, parameters} of ME `me`.
  static void Item(uint8_t code, uint8_t sub, std::vector<uint8_t> params, int me = 1) {
    std::vector<uint8_t> b{static_cast<uint8_t>(me), code, sub, 0x01};
    b.insert(b.end(), params.begin(), params.end());
    ASSERT_TRUE(Rov3(b)) << std::hex << int(code) << "/" << int(sub);
  }
  // The value an item left (the element's last byte), or -1.
  static int Value(uint8_t code, int sub, int index, int me = 1) { return effImg_MeValue(1, me, code, sub, index, -1); }
};

}  // namespace tly_test
