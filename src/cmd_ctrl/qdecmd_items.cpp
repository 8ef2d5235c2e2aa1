// DME (SDP) items with their own decoder: crosspoints and the snapshot
// status answers.  A decoder is called once per channel of the answer,
// with that channel's element; it finds the DME slot and channel from it.
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_roots.h"
#include "slots/cmdset_slots.h"
#include "cmd_ctrl/qdecmd_set.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "duv_cmd/zvkbuf.h"

namespace {

// DME slot (3..6) and channel (0..7) whose image holds p; false outside.
bool slot_of(const uint8_t* p, int* slot, int* channel) {
  // The decoders get no slot or channel argument, so the element's address is the only source for
  // them. The range check comes first because the division below has meaning only inside the
  // image.
  if (p < QdeBuf_Tally || p >= QdeBuf_Tally + sizeof QdeBuf_Tally) return false;
  // Slots lie one after another, with the channels inside them: an offset of one slot plus two
  // channels gives slot 4, channel 2.
  const size_t off = static_cast<size_t>(p - QdeBuf_Tally);
  *slot = 3 + static_cast<int>(off / kQdeBufSlotBytes);
  *channel = static_cast<int>(off % kQdeBufSlotBytes / kQdeChannelBytes);
  return true;
}

// The snapshot region of the channel whose element is p; false for
// channels 4 to 7 (no region) and for pointers outside the image.
struct Region {
  // May be null even when region_of succeeds, so the decoders test it before they call a register
  // or store setter.
  void* handle;
  int slot, channel, chbmp;
};
// Fills the region from the element's address. Where no bit map can be asked for, the region
// counts as its own channel alone: channel 2 gives 1 << 2 = 4.
bool region_of(const uint8_t* p, Region* r) {
  if (!slot_of(p, &r->slot, &r->channel) || r->channel > 3) return false;
  const CmdSetSlots& s = CmdSetSlots_Get();
  r->handle = s.SS_QDERegion_getStrct ? s.SS_QDERegion_getStrct(r->slot, r->channel) : nullptr;
  r->chbmp = r->handle && s.SS_QDERegion_getChBmp ? s.SS_QDERegion_getChBmp(r->handle) : 1 << r->channel;
  return true;
}

// Packet bytes end at byte 1 + 1.
int last(const PktView& p) { return p[1] + 1; }

// Register number at the position, below 100; -1 otherwise.
int reg_at(const PktView& p, int position) {
  // Covers the register byte only; bytes after it need their own check against the answer's end.
  if (position > last(p)) return -1;
  const int r = p[static_cast<size_t>(position)];
  return r < kQdeRegisters ? r : -1;
}

// Element r of a per-register item (count elements of size / count bytes).
uint8_t* element(uint8_t* destination, uint64_t count, uint64_t size, int r) {
  return destination + static_cast<uint64_t>(r) * (size / count);
}

// Low byte first, the order of 16-bit values in the image, whereas the packet carries them high
// byte first.
void set16(uint8_t* at, unsigned v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void event(const Region& r, int kind, int reg) {
  if (auto f = CmdSetSlots_Get().SS_EventDispatcher_recvEvent) f(r.handle, kind, reg);
}

}  // namespace

size_t qdeCmd_itemOffset(uint8_t group, uint16_t code, const QDE_CMD_TBL** leaf) {
  // Cleared first, so that a null leaf tells "not found" apart from an item whose offset is really
  // 0.
  if (leaf) *leaf = nullptr;
  for (const QDE_CMD_TBL& g : QdecTbl_GROUPS) {
    if (g.code != group || !g.sub) continue;
    for (uint64_t i = 0; i < g.children; ++i) {
      if (g.sub[i].code != code) continue;
      if (leaf) *leaf = &g.sub[i];
      // An item's offset counts from its group's, so the two are added.
      return g.image_offset + g.sub[i].image_offset;
    }
  }
  return 0;
}

// ---- crosspoints ---------------------------------------------------------------------------
int qdeCmd_decXpt(const PktView& packet, int position, uint8_t* destination, uint64_t count, uint64_t size) {
  // The element takes the packet from byte 1 to its end, so image byte k is packet byte k + 1.
  // Hence the swap from 3 starts at the code in packet bytes 4-5, and the source conversion from 5
  // at packet byte 6. An answer longer than the element is refused before anything is written.
  const size_t n = static_cast<size_t>(packet[1]) + 1;
  if (static_cast<size_t>(position) > n || n > size || !packet.copy(1, destination, n)) return 0;
  PktSpan(destination, n).swap2(3);
  zvkCmd_sourceToPanel(destination, n, 5);
  // The first of channels 0-3 in the answer, for DME 1 and 2 only.
  const unsigned channels = packet[2] & 0x0F;
  int slot = 0, channel = 0;
  if (!channels || !slot_of(destination, &slot, &channel) || (slot != 3 && slot != 4)) return 1;
  // The decoder runs once per channel, but the lock checks are wanted once per answer: channels
  // 0x06 let only channel 1 through. The image is already stored, so the other channels still
  // report success.
  if (channel != __builtin_ctz(channels)) return 1;
  static constexpr int kBus[4] = {75, 77, 79, 81};
  const int bus = kBus[channel] + (slot == 4 ? 3 : 0) + ((packet.be16(4) & 0x2) ? 1 : 0);
  // Read from the packet, because the stored copy has already been swapped and converted. The mask
  // keeps the low 14 bits: 0xC005 gives source 5.
  const int source = packet.be16(6) & 0x3FFF;
  if (auto f = CmdSetSlots_Get().xpt_change_shift_lock_check_AuxOnMe) f(4, bus);
  if (auto f = CmdCtrlSlots_Get().xpt_change_shift_lock_check_Aux) f(bus, 176, source);
  return 1;
}

int qdeCmd_decKfSetup(const PktView&, int, uint8_t*, uint64_t, uint64_t) { return 1; }
int qdeCmd_encKfSetup(int, uint8_t*, int, int*, uint32_t*, uint64_t) { return 1; }

// ---- snapshot status ------------------------------------------------------------------------
int qdeCmd_dec_SNST_Status(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  Region r;
  if (!region_of(destination, &r)) return 0;
  const CmdSetSlots& s = CmdSetSlots_Get();
  const int id = s.SS_QDERegion_getRgnID && r.handle ? s.SS_QDERegion_getRgnID(r.handle) : 0;
  // The answer lists one register byte per region id, starting after position. With packet[1] = 9
  // and position 6, ids 0 to 2 are accepted and read bytes 7 to 9, inside the answer.
  if (id < 0 || id >= packet[1] - position) return 0;
  const int reg = packet[static_cast<size_t>(position + 1 + id)];
  if (s.SS_QDERegion_setCurRegNo && r.handle) s.SS_QDERegion_setCurRegNo(r.handle, reg);
  return 1;
}

int qdeCmd_dec_SNST_CurReg(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t size) {
  Region r;
  if (!region_of(destination, &r) || position >= packet[1] + 2 || size < 7) return 0;
  // Stored before the event, so that a listener that looks in the image finds the new register.
  // The size check above covers bytes 5 and 6.
  set16(destination + 5, packet[static_cast<size_t>(position)]);
  event(r, kSsEvRegionChange, -1);
  return 1;
}

static int dec_bitmap(const PktView& packet, int position, uint8_t* destination,
                      void (*set)(void*, int, int)) {
  Region r;
  if (!region_of(destination, &r)) return 0;
  // Register 1 is bit 0 of the first byte and register 0 has no bit. Register 10 gives (10 - 1) /
  // 8 = 1 and (10 - 1) % 8 = 1: second byte, bit 1.
  for (int reg = 1; reg < kQdeRegisters; ++reg) {
    const int at = position + (reg - 1) / 8;
    if (at > last(packet)) break;  // registers past the answer's end are left as they are
    if (set && r.handle) set(r.handle, reg, (packet[static_cast<size_t>(at)] >> ((reg - 1) % 8)) & 1);
  }
  return 1;
}

int qdeCmd_dec_SNST_Exist(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  return dec_bitmap(packet, position, destination, CmdSetSlots_Get().SS_QDERegister_setExist);
}

int qdeCmd_dec_SNST_Lock(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  return dec_bitmap(packet, position, destination, CmdSetSlots_Get().SS_QDERegister_setLock);
}

// Per-register on/off items: element r bytes 5-6 = (next byte non-zero).
static int dec_per_register_flag(const PktView& packet, int position, uint8_t* destination, uint64_t count,
                                 uint64_t size, Region* r, int* reg) {
  *reg = reg_at(packet, position);
  // The register is needed to pick the element, and count must be non-zero before it divides.
  // Seven bytes is the least an element needs to hold bytes 5-6.
  if (!region_of(destination, r) || *reg < 0 || count == 0 || size / count < 7) return 0;
  set16(element(destination, count, size, *reg) + 5, packet[static_cast<size_t>(position) + 1] != 0);
  return 1;
}

int qdeCmd_dec_SNST_ExistT(const PktView& packet, int position, uint8_t* destination, uint64_t count, uint64_t size) {
  Region r;
  int reg;
  return dec_per_register_flag(packet, position, destination, count, size, &r, &reg);
}

int qdeCmd_dec_SNST_LockT(const PktView& packet, int position, uint8_t* destination, uint64_t count, uint64_t size) {
  Region r;
  int reg;
  return dec_per_register_flag(packet, position, destination, count, size, &r, &reg);
}

int qdeCmd_dec_SNST_EffDissT(const PktView& packet, int position, uint8_t* destination, uint64_t count,
                             uint64_t size) {
  Region r;
  int reg;
  if (!dec_per_register_flag(packet, position, destination, count, size, &r, &reg)) return 0;
  // Sent only after the flag is in the image; a refused answer raises no event.
  event(r, kSsEvAttrRecv, reg);
  return 1;
}

int qdeCmd_dec_SNST_Label(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  Region r;
  const int reg = reg_at(packet, position);
  if (!region_of(destination, &r) || reg < 0) return 0;
  // The label runs to the answer's end, at most the engine's label size.
  int n = last(packet) - position;
  if (n > kQdeLabelChars) n = kQdeLabelChars;
  if (n < 0) n = 0;
  // Not terminated: the setter gets the length n with it and must not read beyond that. With
  // position 6 and packet[1] = 9 the label is bytes 7 to 10, so n is 4.
  char label[kQdeLabelChars];
  for (int i = 0; i < n; ++i) label[i] = static_cast<char>(packet[static_cast<size_t>(position + 1 + i)]);
  if (auto f = CmdSetSlots_Get().SS_QDERegister_setLabel; f && r.handle) f(r.handle, reg, label, n);
  return 1;
}

int qdeCmd_dec_SNST_LabelT(const PktView& packet, int position, uint8_t* destination, uint64_t count, uint64_t size) {
  Region r;
  const int reg = reg_at(packet, position);
  // 15 bytes take the label from byte 6 and the closing zero at byte 14.
  if (!region_of(destination, &r) || reg < 0 || count == 0 || size / count < 15) return 0;
  uint8_t* e = element(destination, count, size, reg);
  for (int i = 0; i < kQdeLabelChars; ++i) {
    const int at = position + 1 + i;
    // Places past the answer's end are zeroed, so a shorter label leaves nothing of the longer one
    // it replaces.
    e[6 + i] = at <= last(packet) ? packet[static_cast<size_t>(at)] : 0;
  }
  e[14] = 0;
  return 1;
}

int qdeCmd_dec_SNST_StoreUndo(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  Region r;
  if (!region_of(destination, &r)) return 0;
  // Both bytes are maps of channels; the mask keeps this region's: 0x0F with a region map of 0x03
  // leaves 0x03.
  const int used = packet[static_cast<size_t>(position) + 2] & r.chbmp;
  const int cnt = packet[static_cast<size_t>(position)] & r.chbmp;
  if (auto f = CmdSetSlots_Get().SS_StoreStatus_init; f && r.handle) f(r.handle, used, cnt);
  return 1;
}

int qdeCmd_dec_SNST_StoreUndoCount(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  Region r;
  if (!region_of(destination, &r)) return 0;
  if (auto f = CmdSetSlots_Get().SS_StoreStatus_setCount; f && r.handle)
    f(r.handle, packet[static_cast<size_t>(position) + 1]);
  return 1;
}

int qdeCmd_dec_SNST_StoreUndoUsed(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  Region r;
  if (!region_of(destination, &r)) return 0;
  if (auto f = CmdSetSlots_Get().SS_StoreStatus_setUsed; f && r.handle)
    f(r.handle, packet[static_cast<size_t>(position) + 1]);
  return 1;
}

int qdeCmd_dec_SNST_EffDiss(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  Region r;
  const int reg = reg_at(packet, position);
  if (!region_of(destination, &r) || reg < 0) return 0;
  // On when at least one of the region's channels has its bit set: with a region map of 0x03, 0x02
  // gives 1 and 0x04 gives 0.
  const int on = (packet[static_cast<size_t>(position) + 1] & r.chbmp) != 0;
  if (auto f = CmdSetSlots_Get().SS_QDERegister_setEffDiss; f && r.handle) f(r.handle, reg, on);
  return 1;
}

// The answer carries one 16-bit duration per channel in its bit map; this
// region's comes after those of the channels above its lowest channel.
static int dec_diss_dur(const PktView& packet, int position, uint8_t* destination) {
  Region r;
  const int reg = reg_at(packet, position);
  if (!region_of(destination, &r) || reg < 0) return 0;
  // Isolates the lowest set bit; 2 * lowest - 1 then masks that channel and those below it.
  // Example: packet[2] = 0x0B (channels 0, 1, 3) and a region map of 0x02 leave 0x08, so d is 1.
  // With position 6 the duration is at 6 + 1 + 2 = 9, in bytes 9-10.
  const int lowest = r.chbmp & -r.chbmp;
  const int d = __builtin_popcount(packet[2] & ~(2 * lowest - 1) & 0xFF);
  const int at = position + 1 + 2 * d;
  if (at + 1 > last(packet)) return 0;  // the duration must lie inside the answer
  if (auto f = CmdSetSlots_Get().SS_QDERegister_setDissDur; f && r.handle)
    f(r.handle, reg, packet.be16(static_cast<size_t>(at)));
  return 1;
}

// Unlike the other per-register items, this one hands its value to the region's register and
// leaves the image element as it is; destination serves only to find the region.
int qdeCmd_dec_SNST_DissDurT(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  return dec_diss_dur(packet, position, destination);
}

int qdeCmd_dec_SNST_DissDur(const PktView& packet, int position, uint8_t* destination, uint64_t, uint64_t) {
  return dec_diss_dur(packet, position, destination);
}
