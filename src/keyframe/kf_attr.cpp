/*
 * Manages the attribute DTBs that a register's descriptor refers to beside its keyframe tracks,
 * and carries edits of them into the working register. An edit is written to one side of a double
 * buffer and marked as pending, whole or by part bits. kfAttrSwap then turns that side into the
 * read side, and kfAttrCommit moves its pending slots for one id into the store, or inserts a
 * first keyframe; an edit is not seen by a commit before the swap. The double buffer has its own
 * recursive mutex, separate from the store lock that guards the DTBs. After a write, tallies are
 * requested through the optional callbacks in g_links.
 */
#include "keyframe/kf_attr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "menu_if/pnlopcmd.h"

using namespace kfstore;

namespace {
// Callbacks to other modules. They may be null, so they are tested before a call.
KfAttrLinks g_links;

constexpr int kKindDev = 2, kKindPbus = 3, kKindGpi = 4, kKindTLMacro = 6;
// The range test also protects the index into g_ch_to_kind, so callers may pass an unchecked
// channel.
bool attr_kind(int ch) {
  if (ch < 0 || ch >= 15) return false;
  const int k = g_ch_to_kind[ch];
  return k == kKindDev || k == kKindPbus || k == kKindGpi || k == kKindTLMacro;
}
// Attributes can be copied between different channels of one kind, such as two devices, because
// their DTBs then have the same layout.
bool same_family(int a, int b) { return attr_kind(a) && attr_kind(b) && g_ch_to_kind[a] == g_ch_to_kind[b]; }
}  // namespace

KfAttrLinks& KfAttr_Links() { return g_links; }

// Requests the rewind tallies of a whole channel for register 0. P-BUS and GPI entries are
// numbered from 1 here, whereas the part numbers used elsewhere start at 0.
void kflAttrRewTallies(int ch) {
  if (!attr_kind(ch)) return;
  switch (g_ch_to_kind[ch]) {
    case kKindDev:
      if (g_links.DEV_vtrRegAttrTallyBackAllElement) g_links.DEV_vtrRegAttrTallyBackAllElement(ch, 0);
      break;
    case kKindPbus:
      if (g_links.DEV_pbusRewEvntTallyRequest)
        for (int p = 1; p <= 24; ++p) g_links.DEV_pbusRewEvntTallyRequest(0, 0, p);
      break;
    case kKindGpi:
      if (g_links.DEV_gpiRewEvntTallyRequest)
        for (int o = 1; o <= 8; ++o) g_links.DEV_gpiRewEvntTallyRequest(0, o);
      break;
    default:
      if (g_links.TLMacro_RewEvntTallyRequest) g_links.TLMacro_RewEvntTallyRequest();
      if (g_links.TLMacro_RewExtendedTallyRequest) g_links.TLMacro_RewExtendedTallyRequest();
      break;
  }
}

// First half of a register copy: gives up the destination's rewind DTB while its index is still
// known. kflRegCopyEfcbTriggerSetAfter resets the index without releasing anything, so this has to
// run first.
bool kflRegCopyEfcbTriggerSetBefore(int src, int dst, int dreg) {
  KF_EFCB* d = kfStore_Efcb(dst, dreg);
  if (!d || !same_family(src, dst)) return false;
  if (d->rewAttr >= 0 && d->rewAttr < kDtbs) kflInitDtbNum(dst, d->rewAttr, g_ch_to_kind[dst]);
  d->rewAttr = -1;
  if (dreg == 0) kflAttrRewTallies(dst);
  return true;
}

// Second half of a register copy: gives the destination a rewind DTB of its own with the source's
// contents, so that the two registers do not share one. When no blank DTB is left the destination
// ends without a rewind attribute, and the result is still true.
bool kflRegCopyEfcbTriggerSetAfter(int src, int sreg, int dst, int dreg) {
  const KF_EFCB* s = kfStore_Efcb(src, sreg);
  KF_EFCB* d = kfStore_Efcb(dst, dreg);
  if (!s || !d || !same_family(src, dst)) return false;
  const int kind = g_ch_to_kind[dst];
  d->rewAttr = -1;
  if (s->rewAttr >= 0 && s->rewAttr < kDtbs) {
    KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(kind)};
    // The destination register decides which pool the DTB comes from, not the source.
    const int dtb = kflRegUsesRegPool(dreg) ? kflGetBlankDtbReg(dst, &req) : kflGetBlankDtbWork(dst, &req);
    if (dtb >= 0) {
      kflCopyDtb(src, dst, s->rewAttr, dtb, kind);
      d->rewAttr = static_cast<int16_t>(dtb);
    }
  }
  if (dreg == 0) kflAttrRewTallies(dst);
  return true;
}

bool kflInitEfcbTriggerSet(int ch, int reg) {
  if (ch < 0 || ch >= 15 || !kfStore_Efcb(ch, reg)) return false;
  kfFreeAttrDtbs(ch, reg);
  return true;
}

// ---- attribute DTBs of the store -------------------------------------------------------------
namespace {
bool id_ok(int id) { return id == KF_ATTR_REWIND || id == KF_ATTR_SPECIAL; }
// Returns the address of the index so that take_attr can fill it in. Every id but REWIND selects
// spAttr, so callers check id_ok first.
int16_t* attr_index(KF_EFCB* e, int id) { return id == KF_ATTR_REWIND ? &e->rewAttr : &e->spAttr; }
uint8_t* attr_bytes(int ch, int index) {
  return ch >= 0 && ch < kChannels ? kfStore_DtbBytes(ch, index, g_ch_to_kind[ch]) : nullptr;
}
int kind_size(int ch) { return kfl_kindSize(g_ch_to_kind[ch]); }

// The attribute DTB of a descriptor, taken from `reg`'s pool when it has
// none (`taken` says so); nullptr when none can be taken.
uint8_t* take_attr(int ch, int reg, KF_EFCB* e, int id, bool* taken) {
  int16_t* a = attr_index(e, id);
  *taken = false;
  // A negative index means that the descriptor has no such attribute yet.
  if (*a < 0) {
    KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(g_ch_to_kind[ch])};
    const int dtb = kflRegUsesRegPool(reg) ? kflGetBlankDtbReg(ch, &req) : kflGetBlankDtbWork(ch, &req);
    // The descriptor is changed after a successful take, so a failure leaves it as it was.
    if (dtb < 0) return nullptr;
    *a = static_cast<int16_t>(dtb);
    *taken = true;
  }
  return attr_bytes(ch, *a);
}

void tally(void (*f)(int, int), int device, int reg) {
  if (f) f(device, reg);
}
// The tallies of a whole attribute write.
void whole_tallies(int ch, int reg, int id) {
  if (!attr_kind(ch)) return;
  if (g_ch_to_kind[ch] == kKindDev) {
    // A device has a tally for the rewind attribute but none for the special one. The other kinds
    // request their rewind tallies for both ids.
    if (id == KF_ATTR_REWIND) tally(g_links.DEV_vtrRegAttrTallyBackAllElement, ch, reg);
    return;
  }
  kflAttrRewTallies(ch);
}

// The channel's current descriptor (the working register unless another is set).
KF_EFCB* current(int ch) {
  if (ch < 0 || ch >= kChannels) return nullptr;
  return Kfinfo[ch].curEfcb ? Kfinfo[ch].curEfcb : kfStore_Efcb(ch, 0);
}
// The lowest set bit wins and higher ones are ignored: mask 0x0014 gives device 2. An empty mask,
// or a lowest bit beyond the devices, gives -1.
int first_device(uint16_t mask) {
  for (int d = 0; d < 16; ++d)
    if (mask >> d & 1) return d < kDevChannels ? d : -1;
  return -1;
}

// Bytes [offset, offset + size) of each part of a DTB by region kind.
struct PartSpan {
  uint8_t offset, size;
};
// Part 4 covers bytes 16 to 39, and part 5 is byte 2, ahead of part 1. Bytes 0 and 3 belong to no
// part, so they change just with a whole write.
constexpr PartSpan kDevParts[6] = {{1, 1}, {4, 4}, {8, 4}, {12, 4}, {16, 24}, {2, 1}};
// Size 0 tells the caller that the part does not exist. P-BUS part 23 is bytes 92 to 95 and GPI
// part 7 is bytes 14 and 15; the timeline macro has no parts.
PartSpan part_span(int kind, int part) {
  switch (kind) {
    case kKindDev: return part >= 0 && part < 6 ? kDevParts[part] : PartSpan{0, 0};
    case kKindPbus: return part >= 0 && part < 24 ? PartSpan{static_cast<uint8_t>(part * 4), 4} : PartSpan{0, 0};
    case kKindGpi: return part >= 0 && part < 8 ? PartSpan{static_cast<uint8_t>(part * 2), 2} : PartSpan{0, 0};
    default: return PartSpan{0, 0};
  }
}

// The working register's attribute write of the commit: whole (`part`
// -1) or one part.  The forms that raise the attribute-added flags when
// they take a DTB are the part forms and every form but the device's.
// The commit runs on "Bkgd" outside the store's operations: the take
// from the work pool and the write are made under the store lock (other
// threads take DTBs and read the attribute under it), the tallies after.
void work_write(int ch, int id, int part, const uint8_t* data) {
  if (!id_ok(id) || !data || !attr_kind(ch)) return;
  const int kind = g_ch_to_kind[ch];
  // The size is held in 8 bits, so a kind's DTB may not exceed 255 bytes.
  const PartSpan span = part < 0 ? PartSpan{0, static_cast<uint8_t>(kind_size(ch))} : part_span(kind, part);
  // An unknown part stops here, before a DTB is taken for it.
  if (span.size == 0) return;
  {
    KfStoreLock lock(KfStore_Mutex());
    // The descriptor is looked up under the lock, and it may be another one than register 0 when
    // curEfcb is set.
    KF_EFCB* e = current(ch);
    if (!e) return;
    bool taken;
    uint8_t* dtb = take_attr(ch, 0, e, id, &taken);  // from the work pool
    if (!dtb) return;
    if (taken && (part >= 0 || kind != kKindDev)) kflIoInsertTriggerSet(ch);
    // `data` is the image of a whole DTB even for a part write, so one offset serves both sides:
    // P-BUS part 3 copies bytes 12 to 15 onto bytes 12 to 15.
    memcpy(dtb + span.offset, part < 0 ? data : data + span.offset, span.size);
    Kfinfo[ch].workModified = 1;
  }
  if (part < 0) {
    whole_tallies(ch, 0, id);
    return;
  }
  switch (kind) {
    case kKindDev: {
      // Indexed by parts 0 to 4. Part 5 sends a menu message instead, and the size test above has
      // already excluded other values.
      void (*const dev[5])(int, int) = {g_links.DEV_vtrActionTallyRequest, g_links.vtrStartTCTallyRequest,
                                        g_links.DEV_vtrStopTCTallyRequest, g_links.DEV_vtrVariableTallyRequest,
                                        g_links.DEV_vtrFilenameTallyRequest};
      if (part == 5)
        pnlOpCmd_LoopRecue_sendMenuMsg(ch);
      else
        tally(dev[part], ch, 0);
      break;
    }
    case kKindPbus:
      if (g_links.DEV_pbusRewEvntTallyRequest) g_links.DEV_pbusRewEvntTallyRequest(0, 0, part + 1);
      break;
    case kKindGpi:
      if (g_links.DEV_gpiRewEvntTallyRequest) g_links.DEV_gpiRewEvntTallyRequest(0, part + 1);
      break;
  }
}
}  // namespace

// Returns a pointer into the store and takes no lock. Where other threads may change the
// attribute, the caller holds the store lock for as long as it uses the pointer, or calls
// kfl_copyAttrDTB.
uint8_t* kfl_getAttrDTB(int ch, int reg, int id) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e || ch >= 15 || !id_ok(id)) return nullptr;
  const int16_t a = *attr_index(e, id);
  return a >= 0 ? attr_bytes(ch, a) : nullptr;
}

bool kfl_copyAttrDTB(int ch, int reg, int id, void* out, size_t size) {
  if (!out || ch < 0 || ch >= 15) return false;
  KfStoreLock lock(KfStore_Mutex());
  const uint8_t* dtb = kfl_getAttrDTB(ch, reg, id);
  if (!dtb) return false;
  // Copies the smaller of the two sizes; a larger `out` keeps its remaining bytes, and on false it
  // is untouched.
  memcpy(out, dtb, std::min(size, static_cast<size_t>(kind_size(ch))));
  return true;
}

// Writes a whole DTB to a given register, taking one from that register's pool if needed. Unlike
// work_write it takes no store lock and does not set workModified.
int kfl_setAttrDTB(int ch, int reg, int id, const uint8_t* src) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e || !src || !id_ok(id)) return -1;
  bool taken;
  uint8_t* dtb = take_attr(ch, reg, e, id, &taken);
  if (!dtb) return -1;
  memcpy(dtb, src, static_cast<size_t>(kind_size(ch)));
  whole_tallies(ch, reg, id);
  return 0;
}

// The part numbers here are one higher than in kDevParts: part 2 is bytes 4 to 7 and part 3 is
// bytes 8 to 11. Byte 1 is copied whatever the part, so another part number updates that byte
// alone and requests no tally.
int kfl_setAttrDTBRegPart(int device, int reg, int id, const uint8_t* data, int part) {
  KF_EFCB* e = kfStore_Efcb(device, reg);
  if (!e || !data || !id_ok(id) || device >= kDevChannels) return -1;
  bool taken;
  uint8_t* dtb = take_attr(device, reg, e, id, &taken);
  if (!dtb) return -1;
  dtb[1] = data[1];
  if (part == 2) {
    memcpy(dtb + 4, data + 4, 4);
    tally(g_links.vtrStartTCTallyRequest, device, reg);
  } else if (part == 3) {
    memcpy(dtb + 8, data + 8, 4);
    tally(g_links.DEV_vtrStopTCTallyRequest, device, reg);
  }
  return 0;
}

namespace {
// Like kfl_getAttrDTB, but for the channel's current descriptor. The pointer is subject to the
// same locking.
uint8_t* current_attr(int ch, int id) {
  KF_EFCB* e = current(ch);
  if (!e || !id_ok(id) || ch >= 15) return nullptr;
  const int16_t a = *attr_index(e, id);
  return a >= 0 ? attr_bytes(ch, a) : nullptr;
}
}  // namespace
uint8_t* kfl_VTRRegAttrGet(uint16_t mask, int id) {
  const int d = first_device(mask);
  return d >= 0 ? current_attr(d, id) : nullptr;
}
// Takes a device number where kfl_VTRRegAttrGet takes a mask, and holds the store lock from the
// lookup to the end of the copy.
bool kfl_copyVTRRegAttr(int device, int id, void* out, size_t size) {
  if (!out || device < 0 || device >= kDevChannels) return false;
  KfStoreLock lock(KfStore_Mutex());
  const uint8_t* dtb = current_attr(device, id);
  if (!dtb) return false;
  memcpy(out, dtb, std::min(size, static_cast<size_t>(kind_size(device))));
  return true;
}
// The region constants serve both as channel numbers of the store and as regions of the double
// buffer.
uint8_t* kfl_PBusRegAttrGet(int id) { return current_attr(kAttrPbusRegion, id); }
uint8_t* kfl_GpiRegAttrGet(int id) { return current_attr(kAttrGpiRegion, id); }
uint8_t* kfl_TLMacroRegAttrGet(int id) { return current_attr(kAttrTLMacroRegion, id); }
uint8_t* kfl_GetWorkBufVtrDTB(uint16_t mask) {
  const int d = first_device(mask);
  return d >= 0 ? Getp_wrkDevMain(d) : nullptr;
}
bool kfl_copyWorkBufVtrDTB(int device, void* out, size_t size) {
  if (!out || device < 0 || device >= kDevChannels) return false;
  KfStoreLock lock(KfStore_Mutex());
  memcpy(out, Getp_wrkDevMain(device), std::min(size, static_cast<size_t>(kind_size(device))));
  return true;
}
uint8_t* kfl_GetWorkBufPBusDTB() { return Getp_wrkPbusMain(); }
uint8_t* kfl_GetWorkBufGpiDTB() { return Getp_wrkGpiMain(); }
uint8_t* kfl_GetWorkBufTLMacroDTB() { return Getp_wrkTLMacroMain(); }

void kfl_VTRRegAttrWrite(int device, int id, const uint8_t* src) {
  // work_write accepts channels of other kinds too, so the device range has to be checked here.
  if (device >= 0 && device < kDevChannels) work_write(device, id, -1, src);
}
void kfl_PBusRegAttrWrite(int id, const uint8_t* src) { work_write(kAttrPbusRegion, id, -1, src); }
void kfl_GPIRegAttrWrite(int id, const uint8_t* src) { work_write(kAttrGpiRegion, id, -1, src); }
void kfl_TLMacroRegAttrWrite(int id, const uint8_t* src) { work_write(kAttrTLMacroRegion, id, -1, src); }
void kfl_VTRRegAttrWritePart(int id, int device, int part, const uint8_t* data) {
  if (device >= 0 && device < kDevChannels) work_write(device, id, part, data);
}
void kfl_PBusRegAttrWritePart(int id, int part, const uint8_t* data) { work_write(kAttrPbusRegion, id, part, data); }
void kfl_GpiRegAttrWritePart(int id, int part, const uint8_t* data) { work_write(kAttrGpiRegion, id, part, data); }

// Gives the working register of each device a cleared rewind DTB. One that is already there is
// reused, so repeated calls do not drain the work pool.
void kflInitRewAttr() {
  if (!kfStore_Placed()) return;
  for (int d = 0; d < kDevChannels; ++d) {
    KF_EFCB* w = kfStore_Efcb(d, 0);
    if (w->rewAttr < 0) {
      KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(kKindDev)};
      const int dtb = kflGetBlankDtbWork(d, &req);
      if (dtb < 0) {
        flog("kflInitRewAttr: no work DTB for device %d, the rest skipped\n", d);
        return;
      }
      w->rewAttr = static_cast<int16_t>(dtb);
    }
    kflClearDtbNum(d, w->rewAttr, kKindDev);
  }
}

// Builds a register's first keyframe from two track writes: track 0 gets the duration and pause
// flag, track 1 the DTB. The register must be empty, and count is raised once both writes have
// succeeded.
bool pnlBkgd_1stKFInsert(int ch, int reg, const uint8_t* dtb) {
  KF_EFCB* e = kfStore_Efcb(ch, reg);
  if (!e || !dtb || ch >= 15) return false;
  // The menu asked from a mirror a field or two old: a register that has
  // keyframes by now would get a second chain and lose its first.
  if (e->count != 0 || e->track[0].head != -1 || e->track[1].head != -1) {
    flog("pnlBkgd_1stKFInsert: ch %d reg %d holds %d keyframes, first keyframe dropped\n", ch, reg, e->count);
    return false;
  }
  _KF_IOREG_V io{};
  io.ch = static_cast<uint16_t>(ch);
  io.reg = static_cast<int16_t>(reg);
  // Shared by both tracks, so a kind's DTB must fit in 96 bytes, which is what 24 P-BUS entries of
  // 4 bytes need.
  uint8_t buf[96] = {};
  const int16_t dur = 30;
  memcpy(buf, &dur, 2);  // pause flag 0
  io.track = 0;
  io.cursor = -2;
  io.format = 0x300;
  io.buffer = buf;
  io.capacity = sizeof buf;
  if (!kflIoRegTrackWrite(&io)) return false;
  memcpy(buf, dtb, static_cast<size_t>(kind_size(ch)));
  io.track = 1;
  // The first write received io by pointer, so the cursor and format are set again for the second
  // track.
  io.cursor = -2;
  io.format = 0x300;
  if (!kflIoRegTrackWrite(&io)) {
    kfFreeTracks(ch, reg);  // no half keyframe
    return false;
  }
  e->count = static_cast<int16_t>(e->count + 1);
  // Register 0 is the working register, whose channel needs its insert flags raised.
  if (reg == 0) kflIoInsertTriggerSet(ch);
  return true;
}
bool pnlBkgd_1stKFInsertEFCB(const KfChReg* t, const uint8_t* dtb) {
  return t && pnlBkgd_1stKFInsert(t->channel, t->reg, dtb);
}

// ---- the dual attribute buffer ----------------------------------------------------------------
namespace {
TL_DualEffAttrBuf g_dual;
bool g_made = false;
// Recursive because a thread holding a TlEffAttrWrite locks it again in the getter and notify
// calls.
std::recursive_mutex g_dual_mu;

bool slot_args(int region, int id) { return region >= 0 && region < kAttrRegions && id >= 0 && id < KF_ATTR_IDS; }
// The ids of a region lie next to each other: with three ids, region 2 and id 1 give slot 7.
int slot_of(int region, int id) { return region * KF_ATTR_IDS + id; }
// In device slots bytes 4 to 15, which are parts 1 to 3, start as 0xFF and not as zero. Nothing is
// pending afterwards.
void side_init(TL_EffAttrBuf& b) {
  memset(&b, 0, sizeof b);
  for (int d = 0; d < kDevChannels; ++d)
    for (int id = 0; id < KF_ATTR_IDS; ++id) memset(b.dtb[slot_of(d, id)] + 4, 0xFF, 12);
}
// Sets up both sides on first use and again after TL_DualEffAttrBuf_memfree. The lock ends on
// return, so it does not cover later use of the reference.
TL_DualEffAttrBuf& dual() {
  std::lock_guard<std::recursive_mutex> lock(g_dual_mu);
  if (!g_made) {
    side_init(g_dual.side[0]);
    side_init(g_dual.side[1]);
    g_dual.write = 0;
    g_made = true;
  }
  return g_dual;
}
// Callers hold g_dual_mu, otherwise a swap could change the side between the lookup and its use.
TL_EffAttrBuf& write_side() { return dual().side[dual().write]; }
TL_EffAttrBuf* read_side(TL_DualEffAttrBuf* b) { return b ? &b->side[1 - b->write] : nullptr; }
}  // namespace

TL_DualEffAttrBuf* TL_DualEffAttrBuf_getStrct() { return &dual(); }
// Releases no memory, since the buffer is static. The next access initializes both sides again,
// which discards pending edits.
void TL_DualEffAttrBuf_memfree() {
  std::lock_guard<std::recursive_mutex> lock(g_dual_mu);
  g_made = false;
}
// Holds the buffer mutex for the life of the object, so that no swap falls between getting the
// slot, filling it and the notify call.
TlEffAttrWrite::TlEffAttrWrite() { g_dual_mu.lock(); }
TlEffAttrWrite::~TlEffAttrWrite() { g_dual_mu.unlock(); }

// The lock ends on return but the pointer lives on. Hold a TlEffAttrWrite until the notify call,
// or a swap may turn the slot into read data while it is being filled.
uint8_t* TL_DualEffAttrBuf_GetWriteAttr(int region, int id) {
  if (!slot_args(region, id)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(g_dual_mu);
  return write_side().dtb[slot_of(region, id)];
}
void TL_DualEffAttrBuf_NotifyWriteAttr(int region, int id) {
  if (!slot_args(region, id)) return;
  std::lock_guard<std::recursive_mutex> lock(g_dual_mu);
  TL_EffAttrBuf& w = write_side();
  w.pending[slot_of(region, id)] = 1;
  // All 32 bits set stands for a whole write, and TL_WriteTarget_isAll tests for exactly this
  // value.
  w.part[slot_of(region, id)] = 0xFFFFFFFFu;
}
void TL_DualEffAttrBuf_NotifyWriteAttrPart(int region, int part, int id) {
  if (!slot_args(region, id) || part < 0 || part > 31) return;
  std::lock_guard<std::recursive_mutex> lock(g_dual_mu);
  TL_EffAttrBuf& w = write_side();
  w.pending[slot_of(region, id)] = 1;
  // Bits add up until the slot is read: parts 2 and 5 give 0x24. After a whole notify the bitmap
  // simply stays full.
  w.part[slot_of(region, id)] |= 1u << part;
}
// Prepares a device's first keyframe in the write side. It is notified as whole because
// commit_slot leaves a partial device keyframe waiting.
void TL_DualEffAttrBuf_insertVTRPlayDTB1st(int device) {
  if (device < 0 || device >= kDevChannels) return;
  TlEffAttrWrite txn;
  // The slot keeps older contents in the bytes that are not set below.
  uint8_t* d = TL_DualEffAttrBuf_GetWriteAttr(device, KF_ATTR_1ST_KF);
  if (!d) return;
  d[0] = 40;
  d[1] = 2;
  memset(d + 4, 0xFF, 12);
  d[16] = 0;
  TL_DualEffAttrBuf_NotifyWriteAttr(device, KF_ATTR_1ST_KF);
}

uint8_t* TL_DualEffAttrBuf_getReadAttr(TL_DualEffAttrBuf* b, int region, int id) {
  return slot_args(region, id) ? TL_RgnAttrBuf_getDTB(read_side(b), slot_of(region, id)) : nullptr;
}
// Points to the live bitmap, not to a copy, so later notifyRead calls change what the caller sees.
// Null when nothing is pending.
uint32_t* TL_DualEffAttrBuf_getReadTarget(TL_DualEffAttrBuf* b, int region, int id) {
  return slot_args(region, id) ? TL_RgnAttrBuf_getTarget(read_side(b), slot_of(region, id)) : nullptr;
}
bool TL_WriteTarget_isAll(uint32_t bitmap) { return bitmap == 0xFFFFFFFFu; }
bool TL_WriteTarget_get(uint32_t bitmap, int part) { return part >= 0 && part < 32 && (bitmap >> part & 1); }
void TL_DualEffAttrBuf_notifyReadAttr(TL_DualEffAttrBuf* b, int region, int id) {
  if (slot_args(region, id)) TL_RgnAttrBuf_notifyAttrAccess(read_side(b), slot_of(region, id));
}
void TL_DualEffAttrBuf_notifyReadAttrPart(TL_DualEffAttrBuf* b, int region, int part, int id) {
  if (slot_args(region, id)) TL_RgnAttrBuf_notifyAttrAccessPart(read_side(b), slot_of(region, id), part);
}
// Exchanges the roles without copying. Slots still pending on the read side return to the writers
// with their bits, so a partial first keyframe can be completed there; other slots show writers
// the bytes of an earlier round.
void TL_DualEffAttrBuf_swap(TL_DualEffAttrBuf* b) {
  if (!b) return;
  std::lock_guard<std::recursive_mutex> lock(g_dual_mu);
  b->write = 1 - b->write;
}
uint8_t* TL_RgnAttrBuf_getDTB(TL_EffAttrBuf* s, int slot) {
  return s && slot >= 0 && slot < kAttrSlots && s->pending[slot] ? s->dtb[slot] : nullptr;
}
uint32_t* TL_RgnAttrBuf_getTarget(TL_EffAttrBuf* s, int slot) {
  return s && slot >= 0 && slot < kAttrSlots && s->pending[slot] ? &s->part[slot] : nullptr;
}
// Acknowledges a slot as consumed. The DTB bytes stay, but the getters return null until the next
// notify.
void TL_RgnAttrBuf_notifyAttrAccess(TL_EffAttrBuf* s, int slot) {
  if (!s || slot < 0 || slot >= kAttrSlots) return;
  s->pending[slot] = 0;
  s->part[slot] = 0;
}
void TL_RgnAttrBuf_notifyAttrAccessPart(TL_EffAttrBuf* s, int slot, int part) {
  if (!s || slot < 0 || slot >= kAttrSlots || part < 0 || part > 31) return;
  s->part[slot] &= ~(1u << part);
  // The slot stays pending until its last part bit is cleared.
  if (s->part[slot] == 0) s->pending[slot] = 0;
}

// ---- the commit -------------------------------------------------------------------------------
std::atomic<uint8_t> pnlBkgd_pbusEffAttrAccessing[KF_ATTR_IDS];
// Set to 1 while kfAttrCommit works on the slot of that id and device, whether or not anything is
// pending there.
std::atomic<uint8_t> pnlBkgd_vtrEffAttrAccessing[KF_ATTR_IDS][12];
std::atomic<uint8_t> pnlBkgd_gpiEffAttrAccessing[KF_ATTR_IDS];
std::atomic<uint8_t> pnlBkgd_tlmacroEffAttrAccessing[KF_ATTR_IDS];

namespace {
const char* attr_name(int id) { return id == 0 ? "REWIND" : id == 1 ? "SPECIAL" : "1ST KF"; }
int16_t entry16(const uint8_t* p) {
  int16_t v;
  // Copied bytewise because a DTB is a plain byte array with no promised alignment for 16-bit
  // values.
  memcpy(&v, p, 2);
  return v;
}
void pbus_whole_log(const char* head, int id, const uint8_t* d) {
  flog("%s\n    Attr    : %s\n    DTB Ptr : %p\n    DTB size: %d\n    DTB [0] : (%d,%d)\n    DTB [1] : (%d,%d)\n", head,
       attr_name(id), static_cast<const void*>(d), 96, entry16(d), entry16(d + 2), entry16(d + 4), entry16(d + 6));
}

// One region's slot of an id.  `parts` is the region's part count (0:
// written whole in any case); `write`/`write_part` the working register's
// writers; `insert` the first keyframe's channel (-1: a whole id-2 slot
// is dropped).
struct Region {
  int region, parts, insert_ch;
  void (*write)(int region, int id, const uint8_t* data);
  void (*write_part)(int region, int id, int part, const uint8_t* data);
};
// Moves one pending slot from the read side to the working register and then acknowledges it.
// Writers are not given this side before the next swap.
void commit_slot(TL_DualEffAttrBuf* b, const Region& r, int id, bool pbus) {
  uint8_t* d = TL_DualEffAttrBuf_getReadAttr(b, r.region, id);
  uint32_t* target = TL_DualEffAttrBuf_getReadTarget(b, r.region, id);
  if (!d || !target) return;
  const bool full = TL_WriteTarget_isAll(*target);
  if (id == KF_ATTR_1ST_KF) {
    // A partial first keyframe waits, except on the P-BUS; GPI and the
    // timeline macro have none (the slot is cleared).
    if (!full && !pbus) return;
    // The result is ignored and the slot is cleared below either way, so a refused insert is not
    // tried again on the next commit.
    if (r.insert_ch >= 0) pnlBkgd_1stKFInsert(r.insert_ch, 0, d);
    TL_DualEffAttrBuf_notifyReadAttr(b, r.region, id);
    return;
  }
  const bool whole = full || r.parts == 0;
  if (whole) {
    if (pbus) pbus_whole_log("+++ UPDATING PBUS DTB ...", id, d);
    r.write(r.region, id, d);
    if (pbus) pbus_whole_log("+++ UPDATED PBUS DTB ...", id, d);
  } else {
    for (int p = 0; p < r.parts; ++p) {
      // With P-BUS the loop clears the bit of each part it has written, which leaves the later
      // bits of the live bitmap intact.
      if (!TL_WriteTarget_get(*target, p)) continue;
      if (pbus)
        flog("+++ UPDATING PBUS DTB (PART) ...\n    Attr    : %s\n    DTB [%d] : (%d,%d)\n", id == 0 ? "REWIND" : "SPECIAL", p,
             entry16(d + 4 * p), entry16(d + 4 * p + 2));
      r.write_part(r.region, id, p, d);
      if (pbus) TL_DualEffAttrBuf_notifyReadAttrPart(b, r.region, p, id);
    }
  }
  // Also drops bits beyond the region's part count, such as bit 9 for GPI with its 8 parts.
  TL_DualEffAttrBuf_notifyReadAttr(b, r.region, id);
}
void w_dev(int region, int id, const uint8_t* d) { kfl_VTRRegAttrWrite(region, id, d); }
// The part writer takes id before device, the reverse of the whole writer. Both are ints, so the
// compiler would not notice a mix-up.
void wp_dev(int region, int id, int p, const uint8_t* d) { kfl_VTRRegAttrWritePart(id, region, p, d); }
void w_pbus(int, int id, const uint8_t* d) { kfl_PBusRegAttrWrite(id, d); }
void wp_pbus(int, int id, int p, const uint8_t* d) { kfl_PBusRegAttrWritePart(id, p, d); }
void w_gpi(int, int id, const uint8_t* d) { kfl_GPIRegAttrWrite(id, d); }
void wp_gpi(int, int id, int p, const uint8_t* d) { kfl_GpiRegAttrWritePart(id, p, d); }
void w_tlm(int, int id, const uint8_t* d) { kfl_TLMacroRegAttrWrite(id, d); }

// The release store of 0 comes after the body, so a thread that reads 0 with acquire order also
// sees the body's writes.
void flagged(std::atomic<uint8_t>& flag, const auto& body) {
  flag.store(1, std::memory_order_release);
  body();
  flag.store(0, std::memory_order_release);
}
}  // namespace

// Commits one id for all regions in a fixed order: P-BUS, devices, GPI, timeline macro. It does
// not swap, so kfAttrSwap must have made the edits readable first.
void kfAttrCommit(int id) {
  if (id < 0 || id >= KF_ATTR_IDS) return;
  TL_DualEffAttrBuf* b = TL_DualEffAttrBuf_getStrct();
  flagged(pnlBkgd_pbusEffAttrAccessing[id],
          [&] { commit_slot(b, Region{kAttrPbusRegion, 24, kAttrPbusRegion, w_pbus, wp_pbus}, id, true); });
  for (int d = 0; d < kDevChannels; ++d)
    flagged(pnlBkgd_vtrEffAttrAccessing[id][d], [&] { commit_slot(b, Region{d, 6, d, w_dev, wp_dev}, id, false); });
  flagged(pnlBkgd_gpiEffAttrAccessing[id],
          [&] { commit_slot(b, Region{kAttrGpiRegion, 8, -1, w_gpi, wp_gpi}, id, false); });
  // The null part writer is not called, because a part count of 0 makes commit_slot write the slot
  // whole.
  flagged(pnlBkgd_tlmacroEffAttrAccessing[id],
          [&] { commit_slot(b, Region{kAttrTLMacroRegion, 0, -1, w_tlm, nullptr}, id, false); });
}
void kfAttrSwap() { TL_DualEffAttrBuf_swap(TL_DualEffAttrBuf_getStrct()); }

// Discards pending edits and sets the callbacks back to their defaults, so a test has to install
// its own again.
void KfAttr_ResetForTest() {
  TL_DualEffAttrBuf_memfree();
  g_links = KfAttrLinks{};
}
