// Shot box (sub-type 13) and master (sub-type 15) menu paths of any length
// and content into nodes of their commands, each decoded from an exactly
// sized copy over banks of their own, then a full answer cycle into a
// buffer of varying room.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu_if/menu_codec.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "snapshot/sb_cmd.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_links.h"

namespace {
struct Cmd {
  Menu_TwoByteCmd term;
  Cmd(uint16_t code, Menu_CmdProc* p) : term(code) { term.setCmdProc(p); }
};
struct Tree {
  std::vector<uint8_t> resume;
  std::vector<uint8_t> eng;
  Menu_MenuNode sb, master;
  std::vector<Cmd*> cmds;
  void Add(Menu_MenuNode& node, uint16_t code, Menu_CmdProc* p) {
    cmds.push_back(new Cmd(code, p));
    node.addTerm(&cmds.back()->term);
  }
  Tree() : resume(setup_layout::kRouterSnapOff), eng(16384) {
    SetupMasterResume = resume.data();
    SetupMasterEngBuf = eng.data();
    Snapshot_Links().TLSB_SendRecall = [](const void*, int, uint8_t) {};
    Add(sb, 0x0000, SB_ShotBoxLabelCmd_initCmdProc());
    Add(sb, 0x0001, SB_ShotBoxAttrCmd_initCmdProc());
    Add(sb, 0x0002, SB_ShotBoxContentsCmd_initCmdProc());
    Add(sb, 0x0003, SB_ShotBoxRecallCmd_initCmdProc());
    Add(sb, 0x0006, SB_ShotBoxCurRegCmd_initCmdProc());
    Add(sb, 0x0007, SB_ShotBoxContentsKssCmd_initCmdProc());
    Add(sb, 0x0100, SB_ShotBoxCopyCmd_initCmdProc());
    Add(sb, 0x0101, SB_ShotBoxMoveCmd_initCmdProc());
    Add(sb, 0x0102, SB_ShotBoxDeleteCmd_initCmdProc());
    Add(sb, 0x0104, SB_ShotBoxSwapCmd_initCmdProc());
    Add(sb, 0x0112, SB_ShotBoxDeleteByForceCmd_initCmdProc());
    Add(master, 0x0000, MSS_MasterLabel_initCmdProc());
    Add(master, 0x0001, MSS_MasterAttribute_initCmdProc());
    Add(master, 0x0003, MSS_MasterContents_initCmdProc());
    Add(master, 0x0006, MSS_MasterCurrentRegister_initCmdProc());
    Add(master, 0x0100, MSS_MasterCopy_initCmdProc());
    Add(master, 0x0101, MSS_MasterMove_initCmdProc());
    Add(master, 0x0102, MSS_MasterDelete_initCmdProc());
    Add(master, 0x0104, MSS_MasterSwap_initCmdProc());
    Add(master, 0x0112, MSS_MasterDeleteByForce_initCmdProc());
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tree t;
  if (size < 3 || size > 4096) return 0;
  const int reg = data[0] % 101, room = data[1] * 4;
  Menu_MenuNode& node = data[2] & 1 ? t.master : t.sb;
  // Now and then a store into a register, or a recall of it.
  if (data[2] & 2) SB_ShotBox_store(reg, 1 + (data[2] >> 7));
  if (data[2] & 4) SB_ShotBox_recall(reg);
  std::vector<uint8_t> copy(data + 3, data + size);
  std::vector<uint8_t> buf(static_cast<size_t>(room) + 1);
  bool more = false;
  Menu_MenuTerm_interpret(&node, data[2] & 1 ? 15 : 13, copy.data(), static_cast<int>(copy.size()));
  for (int i = 0; i < 30000; ++i) {
    uint16_t code = 0;
    const int n = Menu_MenuTerm_createTally(&node, &code, buf.data(), room, &more);
    if (n < 0 && !more) break;
  }
  return 0;
}
