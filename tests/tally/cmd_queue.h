// What the tally tests read back from the real command queue, and the
// switcher answers they feed through the processor link's decoder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_recv.h"
#include "common/msgq.h"

namespace tallytest {

// One packet on the command queue: category, target and the packet.
struct Cmd {
  int category, target;
  std::vector<uint8_t> packet;
};

inline int32_t i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Takes every message waiting on the command queue; each holds its
// 16-byte head and exactly the packet it names.
inline std::vector<Cmd> Commands() {
  std::vector<Cmd> out;
  StdMsg_QueueMessage m;
  while (true) {
    const int n = Msgq_Receive(CmdCtrlMsgq_GetId(), &m, kStdMsgBodySize, false);
    if (n < 0) break;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&m.body);
    const int len = i32(b + 12);
    EXPECT_EQ(n, 16 + len);
    out.push_back({i32(b), i32(b + 8), std::vector<uint8_t>(b + 16, b + 16 + len)});
  }
  return out;
}

// An ROV3 answer from host `host` (the length is filled in), through the
// processor link's decoder into the status image.
inline void Answer(int host, std::vector<uint8_t> p) {
  p.insert(p.begin(), {0x0A, 0x00, 0x00});
  p[2] = static_cast<uint8_t>(p.size() - 3);
  zvkCmd_decodeROV3(host, static_cast<int>(p.size()), p.data(), nullptr);
}

}  // namespace tallytest
