// Macro events of menu operations.
#include "macro/macro_menuev.h"

#include <cstring>

#include "macro_fmt/macro_cell.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_record.h"
#include "slots/pnlcmd_slots.h"

namespace {
constexpr int kNameMax = 128;
constexpr int kFolderMax = 23;
constexpr int kClipMax = 19;
constexpr int kClipBase = 13;
constexpr int kNameCellsMax = kNameMax / kMacroCellData;
constexpr char kExt[] = ".SFH";
constexpr int kExtLen = 4;

// Records a menu event (no device, attach mode 0, current slot) of a first
// record and optional name cells; runs it when `run` and the attach
// decision hands it back.  1.
int record(int id, const uint8_t* first, const char* name, int length, bool run) {
  uint8_t cells[1 + kNameCellsMax][kMacroCellData];
  const int names = name ? MacroName_Put(cells + 1, kNameCellsMax, name, length) : 0;
  if (names < 0) return 0;
  memcpy(cells[0], first, kMacroCellData);
  MacroRecord_Run(id, nullptr, 0, 1, cells, 1 + names, run);
  return 1;
}

// A name record {length, index + 1} and its name.
int named(int id, int index, const char* name, int length, int max) {
  if (!name || length < 0 || length > max || index < 0 || index > 254) return 0;
  const uint8_t first[16] = {uint8_t(length), uint8_t(index + 1)};
  return record(id, first, name, length, true);
}
}  // namespace

int MacroEventCmdSetMenuMacroRun(int number) {
  if (number < 1 || number > 99) return 0;
  const uint8_t first[16] = {1, uint8_t(number)};
  return record(MCR_EV_MenuMacroRun, first, nullptr, 0, false);
}

int MacroEventCmdSetMenuFmClipRecall(const uint8_t* data) {
  if (!data || data[0] > kClipMax || data[1] > 1) return 0;
  char path[kNameMax + 1 + 1] = {};
  // The name ends within the request (the menu checked its zero byte).
  const char* src = reinterpret_cast<const char*>(data + 2);
  int length = int(strnlen(src, kNameMax + 1));
  if (length == 0) return 0;
  memcpy(path, src, size_t(length));
  length -= MacroClipFileNameTrimExt(path, length);
  if (length > kNameMax) length = kNameMax;
  const uint8_t first[16] = {uint8_t(length), uint8_t(data[0] + kClipBase), data[1]};
  return record(MCR_EV_ClipRecall, first, path, length, false);
}

int MacroEventCmdSetMenuFmAudio(const uint8_t* data) {
  if (!data || data[0] > kClipMax) return 0;
  const uint8_t first[16] = {2, uint8_t(data[0] + kClipBase), uint8_t(data[1] == 1 ? 1 : 0)};
  return record(MCR_EV_Audio, first, nullptr, 0, false);
}

int MacroEventCmdSetGPITestFire(int box, int port) {
  if (box < 0 || box > 255 || port < 0 || port > 255) return 0;
  const uint8_t first[16] = {2, uint8_t(box), uint8_t(port)};
  return record(MCR_EV_GPITestFire, first, nullptr, 0, true);
}

int MacroEventCmdSetDDR(int device, int index, int flag, const char* name, int length) {
  // Guard: the name's count byte and the slot hold at most 128 characters.
  if (device < 0 || device > kNameMax || flag != 0) return 0;
  return named(MCR_EV_DiskFileLoad, index, name, length, kNameMax);
}

int MacroEventCmdSetDiskFolderSet(int index, const char* name, int length) {
  return named(MCR_EV_DiskFolderSet, index, name, length, kFolderMax);
}

int MacroClipFileNameAddExt(char* text) {
  strcat(text, kExt);
  return kExtLen;
}

int MacroClipFileNameTrimExt(char* text, int length) {
  if (!text || length < kExtLen || memcmp(text + length - kExtLen, kExt, kExtLen) != 0) return 0;
  text[length - kExtLen] = 0;
  return kExtLen;
}

void MacroMenuEv_InstallHooks() {
  PnlCmdLinks& k = PnlCmd_Links();
  k.MacroEventCmdSetMenuMacroRun = MacroEventCmdSetMenuMacroRun;
  k.MacroEventCmdSetMenuFmClipRecall = MacroEventCmdSetMenuFmClipRecall;
  k.MacroEventCmdSetMenuFmAudio = MacroEventCmdSetMenuFmAudio;
  k.MacroEventCmdSetGPITestFire = MacroEventCmdSetGPITestFire;
}
