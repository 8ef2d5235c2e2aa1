// Posts a switcher command to a running panel's command queue as the
// panel's own senders do (category 2, the bytes in panel order).
#pragma once
#include <sys/msg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/msgq.h"

namespace testutil {

// True when the queue of unit `unit` (moved by `key_base`) took it.
inline bool PostSwitcherCommand(int key_base, int unit, int target, const std::vector<uint8_t>& panel_order) {
  const int q = msgget(key_base + unit + 1030, 0);
  if (q < 0 || panel_order.size() > sizeof(CmdCtrlMsg::data)) return false;
  CmdCtrlMsg m{};
  m.type = 1;
  m.category = 2;
  m.target = target;
  m.length = static_cast<int32_t>(panel_order.size());
  memcpy(m.data, panel_order.data(), panel_order.size());
  const size_t body = offsetof(CmdCtrlMsg, data) - offsetof(CmdCtrlMsg, category) + panel_order.size();
  return msgsnd(q, &m, body, IPC_NOWAIT) == 0;
}

// Posts timeline command `cmd` with its payload (panel order) to the
// timeline queue of unit `unit`, as the panel's own senders post it.
inline bool PostTimelineCommand(int key_base, int unit, int cmd, const std::vector<uint8_t>& payload) {
  const int q = msgget(key_base + unit + 1060, 0);
  StdMsg_QueueMessage m{};
  if (q < 0 || payload.size() > sizeof m.body.payload) return false;
  m.mtype = 1;
  m.body.category = STDMSG_CAT_TIMELINE;
  m.body.sub_category = cmd;
  memcpy(m.body.payload, payload.data(), payload.size());
  return msgsnd(q, &m, 8 + payload.size(), IPC_NOWAIT) == 0;
}

}  // namespace testutil
