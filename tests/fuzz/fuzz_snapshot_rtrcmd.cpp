// Router snapshot menu paths of any length and content into the node of
// its commands, and file records into the contents processor, each
// decoded from an exactly sized copy over a router bank of its own, then
// a full answer cycle into a buffer of varying room.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu_if/menu_codec.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rtr.h"
#include "snapshot/ss_rtrcmd.h"

namespace {
struct Tree {
  std::vector<uint8_t> resume;
  Menu_MenuNode node;
  Menu_FileIDRegCmdProc contents{SS_RTRContentsCmd_getCmdProc()};
  Tree() : resume(setup_layout::kRouterSnapOff + static_cast<size_t>(SS_RTR_BANK_BYTES)) {
    SetupMasterResume = resume.data();
    SnapshotLinks& l = Snapshot_Links();
    l.RouterGetSetupDelegToDest = [](int, int b) { return b + 1; };
    l.RouterGetRtXptInfo = [](int, int dest, int* src, int* on_air) {
      *src = dest & 0x3FF;
      *on_air = 0;
      return 0;
    };
    l.RouterSetRtXpt = [](int, int, int) {};
    for (Menu_MenuTerm* t : {SS_RTRLabelCmd_getCmdTerm(), SS_RTRStatusCmd_getCmdTerm(), SS_RTRCurRegCmd_getCmdTerm(),
                             SS_XptHoldAttrCmd_getCmdTerm(), SS_XptHoldAttrAllCmd_getCmdTerm(),
                             SS_RTRDeleteCmd_getCmdTerm(), SS_RTRCopyCmd_getCmdTerm(), SS_RTRMoveCmd_getCmdTerm(),
                             SS_RTRSwapCmd_getCmdTerm(), SS_RTRDeleteByForceCmd_getCmdTerm()})
      node.addTerm(t);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tree t;
  if (size < 3 || size > 4096) return 0;
  const int reg = data[0] % 101, room = data[1] * 16;
  const bool file = data[2] & 1;
  // Now and then a register with contents to recall, store or undo.
  if (data[2] & 2) SS_RTRRegion_store(SS_RTRRegion_getData(SS_RTRRegion_getStrct()), reg);
  if (data[2] & 4) SS_RTRRegion_recall(SS_RTRRegion_getData(SS_RTRRegion_getStrct()), reg);
  if (data[2] & 8) SS_RTRRegion_recallUndo_undoCancel(SS_RTRRegion_getData(SS_RTRRegion_getStrct()));
  if (data[2] & 16) SS_RTRRegion_storeUndo_undoCancel(SS_RTRRegion_getData(SS_RTRRegion_getStrct()));
  std::vector<uint8_t> copy(data + 3, data + size);
  std::vector<uint8_t> buf(static_cast<size_t>(room) + 1);
  bool more = false;
  if (file) {
    Menu_FileIDRegCmdProc::setIDReg(static_cast<uint16_t>(reg), data[1] & 1);
    t.contents.interpret(true, copy.data(), static_cast<int>(copy.size()));
    t.contents.createTally(buf.data(), room, &more);
    return 0;
  }
  Menu_MenuTerm_interpret(&t.node, 19, copy.data(), static_cast<int>(copy.size()));
  for (int i = 0; i < 30000; ++i) {
    uint16_t code = 0;
    const int n = Menu_MenuTerm_createTally(&t.node, &code, buf.data(), room, &more);
    if (n < 0 && !more) break;
  }
  return 0;
}
