// Arbitrary general-message paths into a tree of every processor kind,
// each followed by a full answer cycle into a small buffer.
#include <initializer_list>

#include "menu_if/menu_codec.h"

namespace {
bool PR(Menu_RegCmdProc*, bool, uint16_t, const uint8_t*, int) { return true; }
// Needs one byte of room: a capacity of 0, which an input size that is a multiple of 48 gives, is
// answered with -1.
int TR(Menu_RegCmdProc*, uint16_t, uint8_t* b, int cap, bool*) { return cap >= 1 ? (b[0] = 1, 1) : -1; }
bool PI(Menu_IDRegCmdProc*, bool, uint16_t, uint16_t, const uint8_t*, int) { return true; }
int TI(Menu_IDRegCmdProc*, uint16_t, uint16_t, uint8_t*, int, bool*) { return 0; }
bool P3(Menu_3IDCmdProc*, bool, uint16_t, uint16_t, uint16_t, const uint8_t*, int) { return true; }
// Returns 20 even when cap is smaller and only cap bytes were written, so the caller also meets a
// length larger than its buffer.
int T3(Menu_3IDCmdProc*, uint16_t, uint16_t, uint16_t, uint8_t* b, int cap, bool*) {
  for (int i = 0; i < 20 && i < cap; ++i) b[i] = 0;
  return 20;
}

struct Tree {
  // Each array is sized from the counts passed to its processor below, such as 300 * 4 for idreg,
  // so the two must change together.
  uint32_t s1[Menu_RegCmdProc_StorageWords(100)];
  uint32_t s2[Menu_RegCmdProc_StorageWords(300 * 4)];
  uint32_t s3[Menu_RegCmdProc_StorageWords(3 * 4 * 5)];
  Menu_RegCmdProc reg{nullptr, {PR, TR}, 2, 100, s1};
  Menu_IDRegCmdProc idreg{nullptr, {PI, TI}, 2, 1, 300, 4, s2};
  Menu_3IDCmdProc three{nullptr, {P3, T3}, 1, 2, 1, 3, 4, 5, s3};
  Menu_File3IDCmdProc file{&three};
  Menu_TwoByteCmd c1{1}, c2{2}, c3{3}, c4{4, 0};
  Menu_MenuNode cmds, root;
  // The same 13 is passed to the interpreter below.
  Menu_Action act{13};
  Tree() {
    c1.setCmdProc(&reg);
    c2.setCmdProc(idreg.proc());
    c3.setCmdProc(three.proc());
    c4.setCmdProc(&file);
    file.setPackingUnit(8);
    for (Menu_MenuTerm* t : {static_cast<Menu_MenuTerm*>(&c1), static_cast<Menu_MenuTerm*>(&c2),
                             static_cast<Menu_MenuTerm*>(&c3), static_cast<Menu_MenuTerm*>(&c4)})
      cmds.addTerm(t);
    act.setFollowingTerm(&cmds);
    root.addTerm(&act);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept across inputs, so marks left by one input can still be pending in the next.
  static Tree t;
  if (size < 3) return 0;
  // Each range has one value more than the counts 3, 4 and 5 of the tree; an odd second byte gives
  // 0xFFFF instead.
  Menu_File3IDCmdProc::setID(data[0] % 4, data[1] & 1 ? 0xFFFF : data[1] % 5, data[2] % 6);
  Menu_MenuTerm_interpret(&t.root, 13, data + 3, static_cast<int>(size - 3));
  uint8_t buf[48];
  // The bound ends the cycle even if more stays set.
  for (int i = 0; i < 2000; ++i) {
    uint16_t code;
    bool more = false;
    Menu_MenuTerm_createTally(&t.root, &code, buf, static_cast<int>(size % sizeof buf), &more);
    if (!more) break;
  }
  return 0;
}
