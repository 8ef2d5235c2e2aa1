// MENU queue messages read as general messages, and the byte-order
// conversion over any sub-type, code and data length.
#include <cstring>

#include "menu_fmt/menu_genmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MenuGenMsgView v;
  if (Menu_GenMsg_Parse(data, size, &v) && v.length >= 2) {
    static uint8_t copy[kMenuGenMsgDataMax];
    size_t n = static_cast<size_t>(v.length) < sizeof copy ? static_cast<size_t>(v.length) : sizeof copy;
    memcpy(copy, v.data, n);
    EndianConvert_MENU(v.sub_type, copy + 2, n - 2, copy);
  }
  if (size >= 3) {
    static uint8_t raw[4096];
    size_t n = size - 1 < sizeof raw ? size - 1 : sizeof raw;
    memcpy(raw, data + 1, n);
    if (n >= 2) EndianConvert_MENU(data[0], raw + 2, n - 2, raw);
  }
  uint8_t msg[kStdMsgBodySize];
  Menu_GenMsgCreator_create(msg, sizeof msg, 10, data, static_cast<int>(size));
  return 0;
}
