/*
 * Gives the menu access to single P-BUS and GPI entries in the work buffers and rewind attributes,
 * and fires them as a test. DEV_PbusRegCodecBind ties each menu row to a Process handler, which
 * decodes the value bytes and calls a setter or a fire, and where a reply exists to a Tally
 * handler, which reads the entry back through the getter. Work buffers are reached under a read
 * reservation and the store lock, rewind data is read from copies and written under the attribute
 * write lock. The tally-back mask is the only state kept here.
 */
#include "timeline_dev/tl_pbusreg.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "tally/gpi_trigger.h"
#include "timeline_dev/tl_devrun.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_misccodec.h"
#include "timeline_dev/tl_pbus.h"
#include "timeline_dev/tldev_links.h"

namespace {
constexpr int kPbusEntryBytes = 4, kGpiEntryBytes = 2;
constexpr int kTallyBackBytes = 5, kTallyBackReply = 3, kTallyBackChannels = 40;
// Atomic byte by byte, because other threads read the mask while the menu writes it. The five
// bytes are not exchanged as one unit.
std::atomic<uint8_t> devTallyCtrlBmp[kTallyBackBytes];

bool pbus_entry_ok(int entry) { return entry >= 1 && entry <= kPbusDevices; }
bool gpi_entry_ok(int entry) { return entry >= 1 && entry <= kGpiEntries; }

// Entries count from 1 here, so entry 3 starts at byte 8. The signed number is handed out as its
// 16-bit pattern, and write_pbus turns it back the same way, so a value survives the round trip
// unchanged.
void read_pbus(const uint8_t* dtb, int entry, uint8_t* kind, uint16_t* value) {
  TlPbusEntry_t e;
  memcpy(&e, dtb + (entry - 1) * kPbusEntryBytes, sizeof e);
  *kind = e.kind;
  *value = static_cast<uint16_t>(e.number);
}
void write_pbus(uint8_t* dtb, int entry, int kind, uint16_t value) {
  TlPbusEntry_t e;
  // The old entry is read first so that its spare byte is kept when the four bytes are written
  // back.
  memcpy(&e, dtb + (entry - 1) * kPbusEntryBytes, sizeof e);
  e.kind = static_cast<uint8_t>(kind);
  e.number = static_cast<int16_t>(value);
  memcpy(dtb + (entry - 1) * kPbusEntryBytes, &e, sizeof e);
}

// Runs `fn` on a work buffer while register 0 of the channel is reserved
// for reading (refused while a file write holds it): 1 done, 0 refused.
template <typename Fn>
int with_work_buffer(int channel, uint8_t* (*buffer)(), Fn fn) {
  if (!kflIoRegReadReserve(channel, 0)) return 0;
  uint8_t* dtb = nullptr;
  {
    // The keyframe engine's in-between pass writes it under this lock.
    KfStoreLock lock(KfStore_Mutex());
    dtb = buffer();
    if (dtb) fn(dtb);
  }
  kflIoRegReadRelease(channel, 0);
  return dtb ? 1 : 0;
}

// Writes one entry of the working register's rewind attribute.
template <typename Fn>
int with_rewind_write(int channel, int entry, Fn fn) {
  if (!kflIsAbleToSetRewAttr(channel)) return 0;
  TlEffAttrWrite lock;
  uint8_t* dtb = TL_DualEffAttrBuf_GetWriteAttr(channel, 0);
  if (!dtb) return 0;
  fn(dtb);
  TL_DualEffAttrBuf_NotifyWriteAttrPart(channel, entry - 1, 0);
  return 1;
}

// "Running" is 1; an empty getter answers 0.
bool running(int (*getter)()) { return getter && getter() == 1; }
bool device_running(int device) {
  auto f = TlDev_Links().TLKF_DevGetRunStatus;
  return f && f(device) == 1;
}

// [kind][BE16 value], or exactly [kind][8-bit value].
bool pbus_value(const uint8_t* data, int length, int* kind, uint16_t* value) {
  if (!data || length < 2) return false;
  *kind = data[0];
  *value = length == 2 ? data[1] : static_cast<uint16_t>(data[1] << 8 | data[2]);
  return true;
}

// Each entry is fetched by its own call, so the 24 entries are not one snapshot, and the command
// is queued after the getter has dropped its lock or reservation. Entry 1 is mask bit 0. Refused
// entries are skipped, kind 0 sends nothing, and a value out of range is turned down by
// TLKF_P2CmdOut.
void fire_pbus(int (*get)(int reg, int entry, uint8_t*, uint16_t*), int reg) {
  for (int entry = 1; entry <= kPbusDevices; ++entry) {
    uint8_t kind = 0;
    uint16_t value = 0;
    if (get(reg, entry, &kind, &value)) TLKF_P2CmdOut(kind, 1u << (entry - 1), value, 0);
  }
}
// Only mode 2 fires here, while the run callback also acts on action 1.
void fire_gpi(int (*get)(int entry, uint8_t*, uint8_t*)) {
  for (int entry = 1; entry <= kGpiEntries; ++entry) {
    uint8_t mode = 0, trigger = 0;
    if (get(entry, &mode, &trigger) && mode == 2) notifyGpiTestFire(0, trigger);
  }
}
void fire_device(int device, const uint8_t* record) {
  if (record) TL_DevTestFire(device, record);
}

// All or nothing: when the space is too small nothing is written and -1 means no reply.
int reply(uint8_t* out, int cap, const uint8_t* bytes, int n) {
  if (!out || cap < n) return -1;
  memcpy(out, bytes, static_cast<size_t>(n));
  return n;
}
}  // namespace

// ---- accessors ----
int DEV_GetPBusWorkBuf(int entry, uint8_t* kind, uint16_t* value) {
  if (!pbus_entry_ok(entry)) return 0;
  return with_work_buffer(kPbusChannel, kfl_GetWorkBufPBusDTB, [&](uint8_t* d) { read_pbus(d, entry, kind, value); });
}
int DEV_SetPBusWorkBuf(int entry, int kind, uint16_t value) {
  if (!pbus_entry_ok(entry)) return 0;
  return with_work_buffer(kPbusChannel, kfl_GetWorkBufPBusDTB, [&](uint8_t* d) { write_pbus(d, entry, kind, value); });
}
int DEV_GetGPIWorkBuf(int entry, uint8_t* mode, uint8_t* trigger) {
  if (!gpi_entry_ok(entry)) return 0;
  return with_work_buffer(kGpiChannel, kfl_GetWorkBufGpiDTB, [&](uint8_t* d) {
    *mode = d[(entry - 1) * kGpiEntryBytes];
    *trigger = d[(entry - 1) * kGpiEntryBytes + 1];
  });
}
int DEV_SetGPIWorkBuf(int entry, int mode, int trigger) {
  if (!gpi_entry_ok(entry)) return 0;
  return with_work_buffer(kGpiChannel, kfl_GetWorkBufGpiDTB, [&](uint8_t* d) {
    d[(entry - 1) * kGpiEntryBytes] = static_cast<uint8_t>(mode);
    d[(entry - 1) * kGpiEntryBytes + 1] = static_cast<uint8_t>(trigger);
  });
}

// A bad entry or a refused reservation returns 0 with the outputs untouched. Past that point they
// are cleared first, so a register without a rewind attribute reads as kind 0, value 0.
int DEV_GetPBusRewEvnt(int reg, int entry, uint8_t* kind, uint16_t* value) {
  if (!pbus_entry_ok(entry) || !kflIoRegReadReserve(kPbusChannel, reg)) return 0;
  *kind = 0;
  *value = 0;
  // "Bkgd" frees and replaces a register's attribute (a recall into the
  // working register): read from a copy.
  uint8_t dtb[kPbusDevices * kPbusEntryBytes];
  if (kfl_copyAttrDTB(kPbusChannel, reg, KF_ATTR_REWIND, dtb, sizeof dtb)) read_pbus(dtb, entry, kind, value);
  kflIoRegReadRelease(kPbusChannel, reg);
  return 1;
}
int DEV_SetPBusRewEvnt(int entry, int kind, uint16_t value) {
  if (!pbus_entry_ok(entry)) return 0;
  // write_pbus changes the entry in place in the attribute buffer, so the other 23 entries stay as
  // they are.
  return with_rewind_write(kPbusChannel, entry, [&](uint8_t* d) { write_pbus(d, entry, kind, value); });
}
int DEV_SetGpiRewEvnt(int entry, int mode, int trigger) {
  if (!gpi_entry_ok(entry)) return 0;
  return with_rewind_write(kGpiChannel, entry, [&](uint8_t* d) {
    d[(entry - 1) * kGpiEntryBytes] = static_cast<uint8_t>(mode);
    d[(entry - 1) * kGpiEntryBytes + 1] = static_cast<uint8_t>(trigger);
  });
}
// Always register 0. Unlike the P-BUS getter it takes no read reservation, so only a bad entry is
// refused.
int DEV_GetGpiRewEvnt(int entry, uint8_t* mode, uint8_t* trigger) {
  if (!gpi_entry_ok(entry)) return 0;
  *mode = *trigger = 0;
  uint8_t d[kGpiEntries * kGpiEntryBytes];  // a copy, as for the P-BUS above
  if (kfl_copyAttrDTB(kGpiChannel, 0, KF_ATTR_REWIND, d, sizeof d)) {
    *mode = d[(entry - 1) * kGpiEntryBytes];
    *trigger = d[(entry - 1) * kGpiEntryBytes + 1];
  }
  return 1;
}

void DEV_GetTallyBackCtrl(uint8_t out[5]) {
  for (int i = 0; i < kTallyBackBytes; ++i) out[i] = devTallyCtrlBmp[i];
}
// A short write replaces only the leading bytes: three bytes set channels 16 to 39 and leave
// channels 0 to 15 as they were.
void DEV_SetTallyBackCtrl(const uint8_t* bytes, int length) {
  if (!bytes) return;
  for (int i = 0; i < length && i < kTallyBackBytes; ++i) devTallyCtrlBmp[i] = bytes[i];
}
bool DEV_is_devTallyBack(int channel) {
  if (channel < 0 || channel >= kTallyBackChannels) return false;
  // The last byte holds the lowest channels: channel 17 is byte 4 - 2 = 2, bit 1.
  return (devTallyCtrlBmp[4 - channel / 8] >> (channel % 8) & 1) != 0;
}

// ---- test fires ----
void DEV_ShotTestFire(int kind, int device) {
  switch (kind) {
    case 0:
      // The small adapter drops the register argument so that the work buffer getter fits
      // fire_pbus, which also serves the rewind getter.
      if (!running(TlDev_Links().TLKF_PbusGetRunStatus))
        fire_pbus([](int, int entry, uint8_t* k, uint16_t* v) { return DEV_GetPBusWorkBuf(entry, k, v); }, 0);
      return;
    case 1:
      if (!running(TlDev_Links().TLKF_GpiGetRunStatus)) fire_gpi(DEV_GetGPIWorkBuf);
      return;
    case 2:
      if (device >= 0 && device < kTlDevices && !device_running(device)) {
        TlDevEvent_t event{};  // a copy: the working record is the keyframe store's
        if (kfl_copyWorkBufVtrDTB(device, &event, sizeof event))
          fire_device(device, reinterpret_cast<const uint8_t*>(&event));
      }
      return;
    default: return;
  }
}

// Follows DEV_ShotTestFire with rewind data as the source; the same run checks hold off a fire
// while that timeline runs.
void DEV_ShotRewTestFire(int kind, int device, int reg) {
  switch (kind) {
    case 0:
      if (!running(TlDev_Links().TLKF_PbusGetRunStatus)) fire_pbus(DEV_GetPBusRewEvnt, reg);
      return;
    case 1:
      if (!running(TlDev_Links().TLKF_GpiGetRunStatus)) fire_gpi(DEV_GetGpiRewEvnt);
      return;
    case 2:
      if (device >= 0 && device < kTlDevices && !device_running(device)) {
        // Fired from a copy of the working register's attribute ("Bkgd"
        // frees and replaces it on a recall).
        TlDevEvent_t event{};
        // A failed copy, such as when there is no attribute to copy, fires nothing, so the zeroed
        // event is never sent.
        if (kfl_copyAttrDTB(device, 0, KF_ATTR_REWIND, &event, sizeof event))
          fire_device(device, reinterpret_cast<const uint8_t*>(&event));
      }
      return;
    default: return;
  }
}

void DEV_ShotPBusDrctCmd(int id, int entry, int kind, uint16_t value) {
  // The entry check also protects the shift, as entry 0 would shift by -1. Kind and number are
  // checked in TLKF_P2CmdOut. No run check is made here, so the command goes out while the
  // timeline runs too.
  if (id == 0 && pbus_entry_ok(entry)) TLKF_P2CmdOut(kind, 1u << (entry - 1), value, 0);
}

// ---- group 14 handlers ----
bool DEV_pbusBufProcess(bool write, int, int entry, const uint8_t* data, int length) {
  if (!write) return pbus_entry_ok(entry);
  int kind = 0;
  uint16_t value = 0;
  return pbus_value(data, length, &kind, &value) && DEV_SetPBusWorkBuf(entry, kind, value) == 1;
}
int DEV_pbusBufTally(int, int entry, uint8_t* out, int cap) {
  uint8_t kind = 0;
  uint16_t value = 0;
  // The entry is read from the buffer again, so the reply shows what is stored and not what was
  // sent.
  if (!DEV_GetPBusWorkBuf(entry, &kind, &value)) return -1;
  // The reply uses the three byte form with the high byte first, even after a two byte write:
  // value 250 goes out as 00 FA.
  const uint8_t b[] = {kind, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return reply(out, cap, b, 3);
}

bool DEV_gpiBufProcess(bool write, int entry, const uint8_t* data, int length) {
  if (!write) return gpi_entry_ok(entry);
  // The length test comes first, so the two bytes are read only when present; further bytes are
  // ignored.
  return data && length >= 2 && DEV_SetGPIWorkBuf(entry, data[0], data[1]) == 1;
}
int DEV_gpiBufTally(int entry, uint8_t* out, int cap) {
  uint8_t b[2] = {};
  if (!DEV_GetGPIWorkBuf(entry, &b[0], &b[1])) return -1;
  return reply(out, cap, b, 2);
}

// The register of a write is not used: writes go to the working
// register's rewind attribute.
bool DEV_pbusRewEvntProcess(bool write, int, int, int entry, const uint8_t* data, int length) {
  if (!write) return pbus_entry_ok(entry);
  int kind = 0;
  uint16_t value = 0;
  return pbus_value(data, length, &kind, &value) && DEV_SetPBusRewEvnt(entry, kind, value) == 1;
}
int DEV_pbusRewEvntTally(int, int reg, int entry, uint8_t* out, int cap) {
  uint8_t kind = 0;
  uint16_t value = 0;
  // No reply for a bad entry or a refused reservation; a register without rewind data still
  // replies, with zeros.
  if (!DEV_GetPBusRewEvnt(reg, entry, &kind, &value)) return -1;
  const uint8_t b[] = {kind, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return reply(out, cap, b, 3);
}

bool DEV_gpiRewEvntProcess(bool write, int, int entry, const uint8_t* data, int length) {
  if (!write) return gpi_entry_ok(entry);
  // The register in the address is not used here either: the setter writes the working register's
  // attribute.
  return data && length >= 2 && DEV_SetGpiRewEvnt(entry, data[0], data[1]) == 1;
}
int DEV_gpiRewEvntTally(int, int entry, uint8_t* out, int cap) {
  uint8_t b[2] = {};
  if (!DEV_GetGpiRewEvnt(entry, &b[0], &b[1])) return -1;
  return reply(out, cap, b, 2);
}

bool DEV_bufTallyProcess(bool write, const uint8_t* data, int length) {
  if (!write) return true;
  // At least as many bytes as the reply carries are required, and more than five are cut off.
  if (!data || length < kTallyBackReply) return false;
  DEV_SetTallyBackCtrl(data, length < kTallyBackBytes ? length : kTallyBackBytes);
  return true;
}
// The menu gets bytes 0 to 2 (channels 16 to 39), as it always has.
int DEV_bufTallyTally(uint8_t* out, int cap) {
  // The getter fills all five bytes, so the local must hold five although three are sent.
  uint8_t b[kTallyBackBytes];
  DEV_GetTallyBackCtrl(b);
  return reply(out, cap, b, kTallyBackReply);
}

// Returns false on both paths because a test fire has no reply; its row is bound without a Tally
// handler.
bool DEV_testFireProcess(bool write, int kind, int device) {
  if (write)
    DEV_ShotTestFire(kind, device);
  else
    flog("VTR TestFireNG\n");
  return false;
}
bool DEV_rewEvntTestFireProcess(bool write, int kind, int device, int reg) {
  if (write) DEV_ShotRewTestFire(kind, device, reg);
  return false;
}
bool DEV_pbusDrctCmdProcess(bool write, int id, int entry, const uint8_t* data, int length) {
  int kind = 0;
  uint16_t value = 0;
  // A read, or value bytes too short to parse, sends nothing. The result of the send is not
  // reported to the menu.
  if (write && pbus_value(data, length, &kind, &value)) DEV_ShotPBusDrctCmd(id, entry, kind, value);
  return false;
}

// ---- the group 14 rows of this module ----
namespace {
int sz(const PktView& v) { return static_cast<int>(v.size()); }
}  // namespace

// The indexes into the address must follow the order in which the menu sends its fields, since the
// handlers take plain ints and a swap would still compile. A row may have a null Tally only if its
// Process handler never returns true.
void DEV_PbusRegCodecBind() {
  miscCodecTbl_bind(MISC_PBUS_BUF, {[](const MiscAddr& a, bool w, PktView v) {
                                      return DEV_pbusBufProcess(w, a.a[0], a.a[1], v.data(), sz(v));
                                    },
                                    [](const MiscAddr& a, uint8_t* out, int cap) {
                                      return DEV_pbusBufTally(a.a[0], a.a[1], out, cap);
                                    }});
  miscCodecTbl_bind(MISC_GPI_BUF,
                    {[](const MiscAddr& a, bool w, PktView v) { return DEV_gpiBufProcess(w, a.a[0], v.data(), sz(v)); },
                     [](const MiscAddr& a, uint8_t* out, int cap) { return DEV_gpiBufTally(a.a[0], out, cap); }});
  miscCodecTbl_bind(MISC_BUF_TALLY_CTRL,
                    {[](const MiscAddr&, bool w, PktView v) { return DEV_bufTallyProcess(w, v.data(), sz(v)); },
                     [](const MiscAddr&, uint8_t* out, int cap) { return DEV_bufTallyTally(out, cap); }});
  // The whole request is in the address, kind then device, so the value bytes are not used.
  miscCodecTbl_bind(MISC_TEST_FIRE,
                    {[](const MiscAddr& a, bool w, PktView) { return DEV_testFireProcess(w, a.a[0], a.a[1]); }, nullptr});
  // Three address fields: id, register, entry. The GPI rewind row has no id, so its register comes
  // first.
  miscCodecTbl_bind(MISC_PBUS_REW, {[](const MiscAddr& a, bool w, PktView v) {
                                      return DEV_pbusRewEvntProcess(w, a.a[0], a.a[1], a.a[2], v.data(), sz(v));
                                    },
                                    [](const MiscAddr& a, uint8_t* out, int cap) {
                                      return DEV_pbusRewEvntTally(a.a[0], a.a[1], a.a[2], out, cap);
                                    }});
  miscCodecTbl_bind(MISC_GPI_REW, {[](const MiscAddr& a, bool w, PktView v) {
                                     return DEV_gpiRewEvntProcess(w, a.a[0], a.a[1], v.data(), sz(v));
                                   },
                                   [](const MiscAddr& a, uint8_t* out, int cap) {
                                     return DEV_gpiRewEvntTally(a.a[0], a.a[1], out, cap);
                                   }});
  miscCodecTbl_bind(MISC_REW_TEST_FIRE, {[](const MiscAddr& a, bool w, PktView) {
                                           return DEV_rewEvntTestFireProcess(w, a.a[0], a.a[1], a.a[2]);
                                         },
                                         nullptr});
  miscCodecTbl_bind(MISC_PBUS_DIRECT, {[](const MiscAddr& a, bool w, PktView v) {
                                         return DEV_pbusDrctCmdProcess(w, a.a[0], a.a[1], v.data(), sz(v));
                                       },
                                       nullptr});
}
