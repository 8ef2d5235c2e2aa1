// Panel-stream frame bodies through the record walk, MENU messages of
// any sub-category through the record builders, and both through the
// link's log writers.  No queue and no connected socket: every message
// is built and then dropped.
#include <cstring>

#include "menu_if/menu_if.h"
#include "menu_if/menu_log.h"
#include "menu_if/menu_msg.h"
#include "menu_if/menu_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  menu_if_dispatch_pipmsg(data, size, nullptr);

  static MenuTcpSocket sock;
  static MenuInterface itf(&sock);
  MenuIfLib_Dispatch_PipPacket(&itf, data, size);

  MenuIfLog_PnlRecv_Put(static_cast<int>(size), data);
  MenuIfLog_ProcRecv_Put(static_cast<int>(size), data);
  MenuIfLog_ProcSend_Put(static_cast<int>(size), data);
  PipConvIfLog_SendPnlmain_Put(data, size);

  static MenuReasm* r = [] {
    auto* x = new MenuReasm{};
    MenuReasm_Init(x);
    return x;
  }();
  // Whole frames only, as the receive side hands them over.
  if (size >= 2 && size <= 1026) {
    static uint8_t frame[1026];
    memcpy(frame, data, size);
    frame[0] = static_cast<uint8_t>((size - 2) >> 8);
    frame[1] = static_cast<uint8_t>(size - 2);
    MenuReasm_Feed(r, "fuzz", frame, size, [](const uint8_t* b, size_t n, StdMsgQueue* q) { menu_if_dispatch_pipmsg(b, n, q); },
                   nullptr);
    MenuIfLib_DuvBody_Send(data, size, nullptr);
    static uint8_t out[2048];
    MenuIfLib_DuvFrame_Build(data, size, out, sizeof out);
  }
  return 0;
}
