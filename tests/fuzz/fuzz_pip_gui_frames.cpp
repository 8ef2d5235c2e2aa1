// Byte streams of the PIP converter and of a GUI client through their
// frame cutters, fed in two reads like the interfaces' passes do.
#include <cstring>

#include "gui_if/gui_if.h"
#include "pip_conv_if/pip_conv_if.h"

namespace {
bool Drop(const void*, unsigned) { return true; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) size = 2048;
  const size_t half = size / 2;
  static uint8_t pip[2048 + 1024], gui[2048 + 1024];
  size_t pl = 0, gl = 0;
  for (int k = 0; k < 2; ++k) {
    const size_t part = k == 0 ? half : size - half;
    const uint8_t* p = data + (k == 0 ? 0 : half);
    memcpy(pip + pl, p, part);
    pl += part;
    if (!Pip_TakeFrames(pip, &pl, nullptr)) pl = 0;
    memcpy(gui + gl, p, part);
    gl += part;
    if (!GuiIf_TakeFrames(gui, &gl, 3, Drop)) gl = 0;
  }
  uint8_t out[2048];
  int flag = 0;
  Pip_BuildTxFrame(data, size, out, sizeof out, &flag);
  return 0;
}
