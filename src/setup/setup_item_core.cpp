// Items the setup store registers itself.
#include <cstdarg>
#include <cstdio>

#include "common/flog.h"
#include "common/xsys.h"
#include "setup/setup_item_kinds.h"
#include "setup/setup_item_util.h"

int pnlStup_decAtCutSwap(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return pnlStup_decByte<0, 1, PnlStupRepeat::Flag>(mode, length, data, slot, buf);
}
int pnlStup_encAtCutSwap(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                         PnlStupFileBuf* file) {
  return pnlStup_encByte(budget, mode, code, slot, buf, file);
}
void pnlStup_defaultAtCutSwap(uint8_t* buf) { pnlStup_defaultFill<1, 0>(buf); }

// Items whose settings live elsewhere (tally and GPI, serial ports): the
// codes are accepted and change nothing; SerialPortConfig refuses.
int pnlStup_decNoData(int, int, const uint8_t*, uint64_t*, uint8_t*) { return 1; }
int pnlStup_encNoData(uint64_t*, int, uint16_t, uint64_t*, const uint8_t*, PnlStupFileBuf*) { return 1; }
int pnlStup_decSerialPortConfig(int, int, const uint8_t*, uint64_t*, uint8_t*) { return 0; }

namespace {
const PnlStupItemOps kCoreItems[] = {
    {0x9007, pnlStup_decAtCutSwap, pnlStup_encAtCutSwap, pnlStup_defaultAtCutSwap, 1, 1},
    {0x900A, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // GpiInputAssign
    {0x900B, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // GpiOutputAssign
    {0x900C, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // GpiPulseWidth
    {0x900D, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // GpiInputAction
    {0x900E, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // GpiOutputAction
    {0x904D, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // EditorPortAssign
    {0x905D, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // GpiInputFCAction
    {0x907D, pnlStup_decSerialPortConfig, pnlStup_encNoData, nullptr, 0, 0},
    {0x907C, pnlStup_decNoData, pnlStup_encNoData, nullptr, 0, 0},  // TallyGpiOutputConfig
};
}  // namespace

void PnlStup_RegisterCoreItems() {
  if (PnlStup_IsRegistered(1, 7)) return;  // installed already
  PnlStup_RegisterGroup("core", kCoreItems, static_cast<int>(sizeof kCoreItems / sizeof kCoreItems[0]));
}

// ---- accessor range reports ---------------------------------------------------------------

void pnlstup_util::over_report(OverCounter& c, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Over_ReportV(c, "pnlc", fmt, ap);
  va_end(ap);
}
