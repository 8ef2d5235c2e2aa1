#include "rlnk_if/qwnet_util.h"

#include <cstdio>
#include <cstring>

#include "setup/setup_master.h"

namespace {

constexpr int kCells = kQwnetLevels * kQwnetPorts;
constexpr uint16_t kNoXpt = 0xFFFF;
constexpr int kBoxes = 12, kTypeGroups = 128, kTypeItems = 16, kNumbers = 128;

uint8_t qwnet_dst_status[kCells];
uint8_t qwnet_src_status[kCells];
uint8_t qwnet_new_protect[kQwnetPorts];
uint8_t qwnet_old_protect[kQwnetPorts];
uint16_t qwnet_new_xpt[kCells];
uint16_t qwnet_old_xpt[kCells];
uint8_t qwnet_alias_name[kQwnetGroups][kQwnetGroupBytes];

QwnetExternalBoxRec qwnet_external_box[kBoxes];
QwnetEnableTypeRec qwnet_enable_type[kTypeGroups][kTypeItems];
QwnetEnableNumberRec qwnet_enable_number[kNumbers];

bool port_ok(int p) { return p >= 1 && p <= kQwnetPorts; }
bool level_ok(int l) { return l >= 1 && l <= kQwnetLevels; }
bool group_ok(int g) { return g >= 1 && g <= kQwnetGroups; }
int cell(int port, int level) { return (level - 1) * kQwnetPorts + (port - 1); }

// The 16-byte name of a port in a group; side 0 source, 1 destination.
uint8_t* name_at(int group, int side, int port) {
  return qwnet_alias_name[group - 1] + (side * kQwnetPorts + port - 1) * kQwnetNameBytes;
}

void set_name(int group, int side, int port, const char* name, int length) {
  if (!group_ok(group) || !port_ok(port)) return;
  uint8_t* at = name_at(group, side, port);
  memset(at, 0, kQwnetNameBytes);
  if (!name || length <= 0) return;
  int n = 0;
  while (n < length && n < kQwnetNameBytes) {
    at[n] = static_cast<uint8_t>(name[n]);
    ++n;
  }
}

void get_name(int group, int side, int port, char* buffer, int length) {
  if (!buffer || length < 1) return;
  memset(buffer, 0, static_cast<size_t>(length));
  if (!group_ok(group) || !port_ok(port)) return;
  const uint8_t* at = name_at(group, side, port);
  if (at[0] != 0) {
    memcpy(buffer, at, static_cast<size_t>(length < kQwnetNameBytes ? length : kQwnetNameBytes));
    return;
  }
  const size_t room = length < kQwnetNameBytes ? static_cast<size_t>(length) + 1 : kQwnetNameBytes + 1;
  snprintf(buffer, room, side ? "DEST%04d" : "SRC %04d", port);
}

const uint8_t* setup_at(long offset) { return SetupMasterPanel ? SetupMasterPanel + offset : nullptr; }

void read_port_rec(long offset, QwnetPortRec* out) {
  if (!out) return;
  const uint8_t* p = setup_at(offset);
  if (!p) {
    *out = {-1, 255, 0};
    return;
  }
  memcpy(out, p, sizeof *out);
}

}  // namespace

extern "C" {

void QwnetUtil_Initialize() {
  QwnetUtil_ClrDstStatus();
  QwnetUtil_ClrSrcStatus();
  QwnetUtil_ClrProtect();
  QwnetUtil_CpyProtect();
  QwnetUtil_ClrXptNumber();
  for (uint16_t& x : qwnet_old_xpt) x = kNoXpt;
  QwnetUtil_ClrAliasName();
}

void QwnetUtil_ClrDstStatus() { memset(qwnet_dst_status, 0, sizeof qwnet_dst_status); }
void QwnetUtil_ClrSrcStatus() { memset(qwnet_src_status, 0, sizeof qwnet_src_status); }
int QwnetUtil_GetDstStatus(int port, int level) {
  return port_ok(port) && level_ok(level) ? qwnet_dst_status[cell(port, level)] : 0;
}
int QwnetUtil_GetSrcStatus(int port, int level) {
  return port_ok(port) && level_ok(level) ? qwnet_src_status[cell(port, level)] : 0;
}
void QwnetUtil_SetDstStatus(int port, int level, int value) {
  if (port_ok(port) && level_ok(level)) qwnet_dst_status[cell(port, level)] = static_cast<uint8_t>(value);
}
void QwnetUtil_SetSrcStatus(int port, int level, int value) {
  if (port_ok(port) && level_ok(level)) qwnet_src_status[cell(port, level)] = static_cast<uint8_t>(value);
}

void QwnetUtil_ClrProtect() { memset(qwnet_new_protect, 1, sizeof qwnet_new_protect); }
int QwnetUtil_GetProtect(int destination) { return port_ok(destination) ? qwnet_new_protect[destination - 1] : 1; }
void QwnetUtil_SetProtect(int destination, int value) {
  if (port_ok(destination)) qwnet_new_protect[destination - 1] = static_cast<uint8_t>(value);
}
int QwnetUtil_CmpProtect() { return memcmp(qwnet_new_protect, qwnet_old_protect, sizeof qwnet_new_protect); }
void QwnetUtil_CpyProtect() { memcpy(qwnet_old_protect, qwnet_new_protect, sizeof qwnet_new_protect); }

void QwnetUtil_ClrXptNumber() {
  for (uint16_t& x : qwnet_new_xpt) x = kNoXpt;
}
int QwnetUtil_GetXptNumber(int destination, int level) {
  if (!port_ok(destination) || !level_ok(level)) return -1;
  const int s = qwnet_new_xpt[cell(destination, level)];
  return port_ok(s) ? s : -1;
}
void QwnetUtil_SetXptNumber(int destination, int source, int level) {
  if (port_ok(destination) && level_ok(level)) qwnet_new_xpt[cell(destination, level)] = static_cast<uint16_t>(source);
}
int QwnetUtil_CmpXptNumber(int level) {
  if (!level_ok(level)) return 0;
  const int at = cell(1, level);
  return memcmp(qwnet_new_xpt + at, qwnet_old_xpt + at, kQwnetPorts * sizeof(uint16_t));
}
void QwnetUtil_CpyXptNumber(int level) {
  if (!level_ok(level)) return;
  const int at = cell(1, level);
  memcpy(qwnet_old_xpt + at, qwnet_new_xpt + at, kQwnetPorts * sizeof(uint16_t));
}

void QwnetUtil_ClrAliasName() { memset(qwnet_alias_name, 0, sizeof qwnet_alias_name); }
void QwnetUtil_GetAliasName(int group, uint8_t* buffer) {
  if (group_ok(group) && buffer) memcpy(buffer, qwnet_alias_name[group - 1], kQwnetGroupBytes);
}
void QwnetUtil_SetAliasName(int group, const uint8_t* names) {
  if (group_ok(group) && names) memcpy(qwnet_alias_name[group - 1], names, kQwnetGroupBytes);
}
void QwnetUtil_ClrAliasDstName(int group, int destination) { set_name(group, 1, destination, nullptr, 0); }
void QwnetUtil_ClrAliasSrcName(int group, int source) { set_name(group, 0, source, nullptr, 0); }
void QwnetUtil_SetAliasDstName(int group, int destination, const char* name, int length) {
  set_name(group, 1, destination, name, length);
}
void QwnetUtil_SetAliasSrcName(int group, int source, const char* name, int length) {
  set_name(group, 0, source, name, length);
}
void QwnetUtil_GetAliasDstName(int group, int destination, char* buffer, int length) {
  get_name(group, 1, destination, buffer, length);
}
void QwnetUtil_GetAliasSrcName(int group, int source, char* buffer, int length) {
  get_name(group, 0, source, buffer, length);
}
int QwnetUtil_GetAliasGroupSetup() {
  const uint8_t* p = setup_at(kQwnetSetupAliasGroup);
  return p ? *p : 0;
}
void QwnetUtil_GetDiscriptionDstName(int destination, char* buffer, int length) {
  get_name(QwnetUtil_GetAliasGroupSetup(), 1, destination, buffer, length);
}
void QwnetUtil_GetDiscriptionSrcName(int source, char* buffer, int length) {
  get_name(QwnetUtil_GetAliasGroupSetup(), 0, source, buffer, length);
}

void QwnetUtil_GetExternalBox(int index, QwnetExternalBoxRec* record) {
  if (!record) return;
  *record = index >= 0 && index < kBoxes ? qwnet_external_box[index] : QwnetExternalBoxRec{-1, -1, 0, 255, 0};
}
void QwnetUtil_SetExternalBox(int index, int first, int second, int fourth, int third) {
  if (index < 0 || index >= kBoxes) return;
  qwnet_external_box[index] = {static_cast<int16_t>(first), static_cast<int16_t>(second), static_cast<int16_t>(third),
                               static_cast<uint8_t>(fourth), 0};
}
void QwnetUtil_GetEnableType(int group, int item, QwnetEnableTypeRec* record) {
  if (!record) return;
  if (group < 0 || group >= kTypeGroups || item < 1 || item > kTypeItems) {
    *record = {0, 0, -1, 255, 0, -1, 0, 0};
    return;
  }
  *record = qwnet_enable_type[group][item - 1];
}
void QwnetUtil_SetEnableType(int group, int item, int first, int second, int third, int fourth) {
  if (group < 0 || group >= kTypeGroups || item < 1 || item > kTypeItems) return;
  qwnet_enable_type[group][item - 1] = {static_cast<uint8_t>(item),   0, static_cast<int16_t>(first),
                                        static_cast<uint8_t>(second), 0, static_cast<int16_t>(third),
                                        static_cast<uint8_t>(fourth), 0};
}
void QwnetUtil_GetEnableNumber(int index, QwnetEnableNumberRec* record) {
  if (!record) return;
  *record = index >= 0 && index < kNumbers ? qwnet_enable_number[index] : QwnetEnableNumberRec{-1, 255, 0};
}
void QwnetUtil_SetEnableNumber(int index, int number, int value) {
  if (index < 0 || index >= kNumbers) return;
  qwnet_enable_number[index] = {static_cast<int16_t>(number), static_cast<uint8_t>(value), 0};
}

void QwnetUtil_GetWiringSetup(int source, int level, QwnetPortRec* record) {
  if (!record) return;
  if (!port_ok(source) || !level_ok(level)) {
    *record = {-1, 255, 0};
    return;
  }
  read_port_rec(kQwnetSetupWiring + 4L * cell(source, level), record);
}
void QwnetUtil_GetBusLinkMatrixDstSetup(int index, QwnetPortRec* record) {
  if (!record) return;
  if (index < 0 || index > 7) {
    *record = {-1, 255, 0};
    return;
  }
  read_port_rec(kQwnetSetupBusLinkMatrix + 8L * index, record);
}
void QwnetUtil_GetBusLinkMatrixSrcSetup(int index, QwnetPortRec* record) {
  if (!record) return;
  if (index < 0 || index > 7) {
    *record = {-1, 255, 0};
    return;
  }
  read_port_rec(kQwnetSetupBusLinkMatrix + 8L * index + 4, record);
}
int QwnetUtil_GetBusLinkAssignSrcSetup(int table, int index) {
  if (table < 0 || table > 7 || index < 0 || index > 299) return -1;
  const uint8_t* p = setup_at(kQwnetSetupBusLinkSrc + 300L * table + index);
  return p ? *p : -1;
}
void QwnetUtil_GetBusLinkBusAssignSetup(int bus, uint8_t* four) {
  if (!four) return;
  const uint8_t* p = bus >= 0 && bus <= 63 ? setup_at(kQwnetSetupBusLinkBus + 4L * bus) : nullptr;
  if (p)
    memcpy(four, p, 4);
  else
    memset(four, 255, 4);
}

}  // extern "C"
