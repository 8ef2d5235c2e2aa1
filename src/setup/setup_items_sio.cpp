// Serial device assignment items: the device channel of each of the 80
// DCU serial ports, the device whose file list a port shares, and the
// serial editor switch per port.
#include "setup/setup_item_access.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"

using namespace pnlstup_util;

namespace {

constexpr int kPorts = 80;
constexpr int kRowSame = 50;
constexpr size_t kSameOff = 10397;
// Device type byte of a port's serial port record in the master image.
constexpr size_t kPortTypeOff = 138151, kPortRecord = 40;

bool device_ok(uint32_t d) { return d <= 11 || d == 255; }

uint8_t* same_buf() { return eng() ? eng() + kSameOff : nullptr; }
void flag_port(uint64_t* slot, int port) { set_flag(slot, port / 32, port % 32); }
void same_set(int port, uint8_t value) {
  same_buf()[port] = value;
  PnlStup_MarkElement(1, kRowSame, port);
}

// Every other port that holds `device` loses it.
void pnlStup_DevAssignCheck(int device, uint64_t* dev_slot, uint8_t* dev, int except) {
  for (int p = 0; p < kPorts; ++p) {
    if (p == except || dev[p] != device) continue;
    dev[p] = 255;
    flag_port(dev_slot, p);
    same_set(p, 255);
  }
}

}  // namespace

int pnlStup_decSioDevAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data || !same_buf()) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1 || data[0] >= kPorts) return 0;
    flag_port(slot, data[0]);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 2) return 0;
  const int port = data[0], device = data[1], old = buf[port < kPorts ? port : 0];
  if (port >= kPorts || !device_ok(device) || device == old) return 0;
  uint8_t* same = same_buf();
  if (old == 255) {
    same_set(port, static_cast<uint8_t>(device));
    pnlStup_DevAssignCheck(device, slot, buf, port);
  } else if (device == 255) {
    // The ports that shared the freed port's file list fall back to
    // their own device's list (the entry as it was before the loop).
    const uint8_t entry = same[port];
    for (int i = 0; i < kPorts; ++i)
      if (same[i] == entry) same_set(i, buf[i]);
    same_set(port, 255);
  } else {
    pnlStup_DevAssignCheck(device, slot, buf, port);
  }
  buf[port] = static_cast<uint8_t>(device);
  flag_port(slot, port);
  const SetupLinks& L = SetupLinks_Get();
  if (L.SS_RgnGrp_updateDCUActiveInfo) L.SS_RgnGrp_updateDCUActiveInfo();
  if (L.pnlMain_LoopRecue_dtset) L.pnlMain_LoopRecue_dtset();
  return 1;
}

namespace {
constexpr PnlStupDesc kDev{0x9031, kPorts, 1, false, 1, 0, PnlStupRepeat::Refuse, nullptr, nullptr, device_ok, nullptr};
constexpr PnlStupDesc kSame{0x9032, kPorts, 1, false, 1, 0, PnlStupRepeat::Refuse, nullptr, nullptr, device_ok, nullptr};
constexpr PnlStupDesc kEditor{0x9033, kPorts, 1, false, 0, 1, PnlStupRepeat::Refuse, nullptr, nullptr, nullptr, nullptr};

bool editor_forced_off(int port) {
  if (!SetupMasterPanel) return false;
  const uint8_t t = SetupMasterPanel[kPortTypeOff + kPortRecord * static_cast<size_t>(port)];
  return t == 1 || t == 6;
}
}  // namespace

// Ports whose serial port record names device type 1 or 6 answer 0; the
// file keeps the stored value.
int pnlStup_encSioEditorDsblEnbl(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                                 PnlStupFileBuf* file) {
  if (mode == PNLSTUP_FILE) return pnlStup_encDesc<kEditor>(budget, mode, code, slot, buf, file);
  if (!buf || mode != PNLSTUP_SEND || !slot) return 0;
  for (int p = 0; p < kPorts; ++p) {
    const uint8_t d[2] = {static_cast<uint8_t>(p), editor_forced_off(p) ? uint8_t{0} : buf[p]};
    if (!answer(budget, slot, p / 32, p % 32, code, d, 2)) return 0;
  }
  return 1;
}

namespace {
void dflt_dev(uint8_t* buf) {
  memset(buf, 255, kPorts);
  buf[1] = 0;
  buf[2] = 1;
}
const PnlStupItemOps kItems[] = {
    {0x9031, pnlStup_decSioDevAssign, pnlStup_encDesc<kDev>, dflt_dev, kPorts, 1},
    {0x9032, pnlStup_decDesc<kSame>, pnlStup_encDesc<kSame>, dflt_dev, kPorts, 1},
    {0x9033, pnlStup_decDesc<kEditor>, pnlStup_encSioEditorDsblEnbl, pnlStup_defaultFill<kPorts, 0>, kPorts, 1},
};
}  // namespace

void PnlStup_RegisterSioItems() { PnlStup_RegisterGroup("sio", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }
