/*
 * Keeps the router state in static tables and serves it, along with parts of the setup image,
 * through range-checked calls. Setters write the new tables; the Cmp calls compare them with the
 * old ones and the Cpy calls bring the old ones up to date, so a change shows until it is copied.
 * Port names sit in one byte block per group, reached one name at a time or as a whole group.
 * Single elements are atomic but tables are not, so a reader may see an update half done. The
 * setup getters only read, and give fixed values when there is no image.
 */
#include "rlnk_if/qwnet_util.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "setup/setup_master.h"

namespace {

// One row of 9999 ports per level, 79992 cells in all. A level is contiguous, which the per-level
// compare and copy rely on.
constexpr int kCells = kQwnetLevels * kQwnetPorts;
// Lies outside ports 1..9999, so QwnetUtil_GetXptNumber turns it into -1.
constexpr uint16_t kNoXpt = 0xFFFF;
// Type items are numbered from 1; the boxes, type groups and numbers are indexed from 0.
constexpr int kBoxes = 12, kTypeGroups = 128, kTypeItems = 16, kNumbers = 128;

// "Qwnet" writes the router state while other threads read it: every
// element is read and written on its own, relaxed.
using A8 = std::atomic<uint8_t>;
using A16 = std::atomic<uint16_t>;
A8 qwnet_dst_status[kCells];
A8 qwnet_src_status[kCells];
A8 qwnet_new_protect[kQwnetPorts];
A8 qwnet_old_protect[kQwnetPorts];
A16 qwnet_new_xpt[kCells];
A16 qwnet_old_xpt[kCells];
// Each group takes 2 * 9999 * 16 = 319968 bytes. Go through the byte helpers below, as other
// threads may be reading.
uint8_t qwnet_alias_name[kQwnetGroups][kQwnetGroupBytes];
// Relaxed gives whole elements but no order between them; a reader must not infer from one element
// that another is already written.
constexpr auto kRelaxed = std::memory_order_relaxed;

template <typename T>
void fill_cells(T* a, int n, int v) {
  for (int i = 0; i < n; ++i) a[i].store(static_cast<typename T::value_type>(v), kRelaxed);
}
template <typename T>
void copy_cells(T* to, const T* from, int n) {
  for (int i = 0; i < n; ++i) to[i].store(from[i].load(kRelaxed), kRelaxed);
}
template <typename T>
int differ_cells(const T* a, const T* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i].load(kRelaxed) != b[i].load(kRelaxed)) return 1;
  return 0;
}
// Name bytes, one at a time.
uint8_t name_byte(const uint8_t* at) { return std::atomic_ref<const uint8_t>(*at).load(kRelaxed); }
void set_name_byte(uint8_t* at, uint8_t v) { std::atomic_ref<uint8_t>(*at).store(v, kRelaxed); }
void copy_names(uint8_t* to, const uint8_t* from, int n) {
  for (int i = 0; i < n; ++i) set_name_byte(to + i, name_byte(from + i));
}
void clear_names(uint8_t* at, int n) {
  for (int i = 0; i < n; ++i) set_name_byte(at + i, 0);
}

// Static storage starts these at zero, and QwnetUtil_Initialize leaves them alone. An entry in
// range that was never set reads as zeros, not as the record given for a bad index.
QwnetExternalBoxRec qwnet_external_box[kBoxes];
QwnetEnableTypeRec qwnet_enable_type[kTypeGroups][kTypeItems];
QwnetEnableNumberRec qwnet_enable_number[kNumbers];

bool port_ok(int p) { return p >= 1 && p <= kQwnetPorts; }
bool level_ok(int l) { return l >= 1 && l <= kQwnetLevels; }
bool group_ok(int g) { return g >= 1 && g <= kQwnetGroups; }
// Port 3 on level 2 is cell 9999 + 2 = 10001. Both arguments must have been checked first.
int cell(int port, int level) { return (level - 1) * kQwnetPorts + (port - 1); }

// The 16-byte name of a port in a group; side 0 source, 1 destination.
uint8_t* name_at(int group, int side, int port) {
  // Sources come first, so destination 1 starts at byte 9999 * 16 = 159984 of its group. The
  // caller checks group and port.
  return qwnet_alias_name[group - 1] + (side * kQwnetPorts + port - 1) * kQwnetNameBytes;
}

void set_name(int group, int side, int port, const char* name, int length) {
  if (!group_ok(group) || !port_ok(port)) return;
  uint8_t* at = name_at(group, side, port);
  // Writes all 16 bytes: a 5-byte name is followed by 11 zeros, so nothing of a longer old name
  // remains. Longer input is cut at 16, and a null name clears the entry.
  for (int n = 0; n < kQwnetNameBytes; ++n)
    set_name_byte(at + n, name && n < length ? static_cast<uint8_t>(name[n]) : 0);
}

void get_name(int group, int side, int port, char* buffer, int length) {
  if (!buffer || length < 1) return;
  // Cleared before the range checks, so a bad group or port yields an empty string.
  memset(buffer, 0, static_cast<size_t>(length));
  if (!group_ok(group) || !port_ok(port)) return;
  const uint8_t* at = name_at(group, side, port);
  // A zero first byte means no name is stored, and the numbered default is used.
  if (name_byte(at) != 0) {
    // No terminator is added when the name fills the whole length; the caller has to allow for
    // that.
    copy_names(reinterpret_cast<uint8_t*>(buffer), at, length < kQwnetNameBytes ? length : kQwnetNameBytes);
    return;
  }
  // snprintf counts the terminator, hence the extra byte. With length 4, destination 12 gives DEST
  // and a zero in buffer[4], so the buffer must hold length + 1 bytes.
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
  // Copied byte for byte, so the number is taken in the machine's own byte order.
  memcpy(out, p, sizeof *out);
}

}  // namespace

extern "C" {

void QwnetUtil_Initialize() {
  QwnetUtil_ClrDstStatus();
  QwnetUtil_ClrSrcStatus();
  QwnetUtil_ClrProtect();
  // Must follow the clear: old then equals new, and QwnetUtil_CmpProtect reports no change.
  QwnetUtil_CpyProtect();
  QwnetUtil_ClrXptNumber();
  // Matches the cleared new table. Left at zero, the old one would differ on every level although
  // no crosspoint had been set.
  fill_cells(qwnet_old_xpt, kCells, kNoXpt);
  QwnetUtil_ClrAliasName();
}

void QwnetUtil_ClrDstStatus() { fill_cells(qwnet_dst_status, kCells, 0); }
void QwnetUtil_ClrSrcStatus() { fill_cells(qwnet_src_status, kCells, 0); }
int QwnetUtil_GetDstStatus(int port, int level) {
  return port_ok(port) && level_ok(level) ? qwnet_dst_status[cell(port, level)].load(kRelaxed) : 0;
}
int QwnetUtil_GetSrcStatus(int port, int level) {
  return port_ok(port) && level_ok(level) ? qwnet_src_status[cell(port, level)].load(kRelaxed) : 0;
}
void QwnetUtil_SetDstStatus(int port, int level, int value) {
  // Only the low byte is kept.
  if (port_ok(port) && level_ok(level)) qwnet_dst_status[cell(port, level)].store(static_cast<uint8_t>(value), kRelaxed);
}
void QwnetUtil_SetSrcStatus(int port, int level, int value) {
  if (port_ok(port) && level_ok(level)) qwnet_src_status[cell(port, level)].store(static_cast<uint8_t>(value), kRelaxed);
}

// 1 is also the answer for a bad destination, so an unknown port reads as protected.
void QwnetUtil_ClrProtect() { fill_cells(qwnet_new_protect, kQwnetPorts, 1); }
int QwnetUtil_GetProtect(int destination) {
  return port_ok(destination) ? qwnet_new_protect[destination - 1].load(kRelaxed) : 1;
}
void QwnetUtil_SetProtect(int destination, int value) {
  if (port_ok(destination)) qwnet_new_protect[destination - 1].store(static_cast<uint8_t>(value), kRelaxed);
}
// One answer covers all destinations, whereas crosspoints are compared level by level.
int QwnetUtil_CmpProtect() { return differ_cells(qwnet_new_protect, qwnet_old_protect, kQwnetPorts); }
void QwnetUtil_CpyProtect() { copy_cells(qwnet_old_protect, qwnet_new_protect, kQwnetPorts); }

void QwnetUtil_ClrXptNumber() { fill_cells(qwnet_new_xpt, kCells, kNoXpt); }
int QwnetUtil_GetXptNumber(int destination, int level) {
  if (!port_ok(destination) || !level_ok(level)) return -1;
  const int s = qwnet_new_xpt[cell(destination, level)].load(kRelaxed);
  // Not just the empty marker: a stored 0 or a number above 9999 also reads as -1.
  return port_ok(s) ? s : -1;
}
// The source is stored unchecked. Passing -1 stores 0xFFFF, the empty marker. The compare works on
// raw values, so going from 0 to 0xFFFF counts as a change though both read as -1.
void QwnetUtil_SetXptNumber(int destination, int source, int level) {
  if (port_ok(destination) && level_ok(level))
    qwnet_new_xpt[cell(destination, level)].store(static_cast<uint16_t>(source), kRelaxed);
}
int QwnetUtil_CmpXptNumber(int level) {
  if (!level_ok(level)) return 0;
  // Level 3 starts at cell 19998 and runs for 9999 cells.
  const int at = cell(1, level);
  return differ_cells(qwnet_new_xpt + at, qwnet_old_xpt + at, kQwnetPorts);
}
void QwnetUtil_CpyXptNumber(int level) {
  if (!level_ok(level)) return;
  const int at = cell(1, level);
  copy_cells(qwnet_old_xpt + at, qwnet_new_xpt + at, kQwnetPorts);
}

void QwnetUtil_ClrAliasName() {
  for (auto& g : qwnet_alias_name) clear_names(g, kQwnetGroupBytes);
}
// The buffer must hold kQwnetGroupBytes. Names come out raw, without defaults for empty ones, and
// a bad group leaves the buffer untouched.
void QwnetUtil_GetAliasName(int group, uint8_t* buffer) {
  if (group_ok(group) && buffer) copy_names(buffer, qwnet_alias_name[group - 1], kQwnetGroupBytes);
}
void QwnetUtil_SetAliasName(int group, const uint8_t* names) {
  if (group_ok(group) && names) copy_names(qwnet_alias_name[group - 1], names, kQwnetGroupBytes);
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
// The setup byte is returned unchecked. With no image it is 0, which get_name rejects as a group,
// so the description getters then give empty strings.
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
// The fourth value comes before the third in the parameters but after it in the record; keep the
// swap when changing either.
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
  // The item number is stored too, so a record that has been set never has item 0, as an unset one
  // does.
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
  // Four bytes per record, laid out like the state tables: source 1 on level 2 is at 199694 +
  // 39996 = 239690.
  read_port_rec(kQwnetSetupWiring + 4L * cell(source, level), record);
}
void QwnetUtil_GetBusLinkMatrixDstSetup(int index, QwnetPortRec* record) {
  if (!record) return;
  if (index < 0 || index > 7) {
    *record = {-1, 255, 0};
    return;
  }
  // Each 8-byte entry holds the destination record and then the source record. For index 2 they
  // are at 977510 and 977514.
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
  // Eight tables of 300 bytes: table 1, index 5 is at 977558 + 305 = 977863. A stored byte is
  // 0..255, so -1 cannot be mistaken for one.
  return p ? *p : -1;
}
void QwnetUtil_GetBusLinkBusAssignSetup(int bus, uint8_t* four) {
  if (!four) return;
  // A bad bus and a missing image take the same path, and both fill the four bytes with 255.
  const uint8_t* p = bus >= 0 && bus <= 63 ? setup_at(kQwnetSetupBusLinkBus + 4L * bus) : nullptr;
  if (p)
    memcpy(four, p, 4);
  else
    memset(four, 255, 4);
}

}  // extern "C"
