// Local names to the router bus: the two name packets, the request ring
// that "Rlnk" fills for "Tally", and the menu's name-export command.
#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "rlnk_if/rlnk_bus.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"

namespace {

// The request ring: one writer per index, each a single byte.
struct LocalNameReq {
  uint8_t station, position, block;
};
LocalNameReq localNameReq[256];
std::atomic<uint8_t> localNameRptr{0}, localNameWptr{0};

std::atomic<uint8_t> sendLocalNametoRlnk_ID{0};
std::atomic<uint8_t> sendLocalNametoRlnk_flag{0};

int desc_group() {
  return SetupMasterPanel ? SetupMasterPanel[setup_layout::kRouterDescGroupOff] : 0;
}

// At most 15 characters of the name, zero-padded to 16 bytes.
void put_name(uint8_t* out, const char* name) {
  memset(out, 0, 16);
  if (name) memcpy(out, name, strnlen(name, 15));
}

// D1, D2 and D5 of both packets: to station 1 from an ordinary station,
// to the target from the master.
void put_head(uint8_t* d, int station, uint8_t sub, uint8_t me, int more) {
  d[0] = 0;
  d[1] = me == 1 ? static_cast<uint8_t>(station) : 1;
  d[2] = static_cast<uint8_t>((me == 1 ? 0x8C : 0x0C) | (more ? 0x40 : 0));
  d[3] = me;
  d[4] = sub;
  d[5] = me == 1 ? 0 : static_cast<uint8_t>(station);
}

}  // namespace

int send_description_name_to_rlnk(int station, int position, int block, int side, int number, const char* name,
                                  int more) {
  const uint8_t me = me_adr.load();
  if (me == 0 || me == 255 || rlnk_status() != 0) return 0;
  uint8_t d[kRlnkDescNameBytes];
  put_head(d, station, 27, me, more);
  d[6] = static_cast<uint8_t>(position);
  d[7] = static_cast<uint8_t>(block);
  d[8] = 1;
  d[9] = static_cast<uint8_t>(side);
  d[10] = static_cast<uint8_t>(number >> 8);
  d[11] = static_cast<uint8_t>(number & 0xFF);
  put_name(d + 12, name);
  rlnk_snd(sizeof d, d);
  return 1;
}

int send_alias_name_to_rlnk(int station, int flags, int number, const char* name, int more) {
  const uint8_t me = me_adr.load();
  if (me == 0 || me == 255 || rlnk_status() != 0) return 0;
  uint8_t d[kRlnkAliasNameBytes];
  put_head(d, station, 49, me, more);
  d[6] = 1;
  d[7] = 0;
  d[8] = 0;
  d[9] = static_cast<uint8_t>(flags);
  d[10] = static_cast<uint8_t>(1u << (desc_group() & 7));
  d[11] = static_cast<uint8_t>(number >> 8);
  d[12] = static_cast<uint8_t>(number & 0xFF);
  put_name(d + 13, name);
  rlnk_snd(sizeof d, d);
  return 1;
}

void localNameRequest(int station, int position, int block) {
  const uint8_t w = localNameWptr.load(std::memory_order_relaxed);
  localNameReq[w] = {static_cast<uint8_t>(station), static_cast<uint8_t>(position), static_cast<uint8_t>(block)};
  const uint8_t next = static_cast<uint8_t>(w + 1);
  // A full ring keeps overwriting its newest entry.
  if (next != localNameRptr.load(std::memory_order_acquire)) localNameWptr.store(next, std::memory_order_release);
}

bool rlnkLocal_PeekRequest(int* station, int* position, int* block) {
  const uint8_t r = localNameRptr.load(std::memory_order_relaxed);
  if (r == localNameWptr.load(std::memory_order_acquire)) return false;
  const LocalNameReq& e = localNameReq[r];
  *station = e.station;
  *position = e.position;
  *block = e.block;
  return true;
}

void rlnkLocal_PopRequest() {
  const uint8_t r = localNameRptr.load(std::memory_order_relaxed);
  if (r != localNameWptr.load(std::memory_order_acquire))
    localNameRptr.store(static_cast<uint8_t>(r + 1), std::memory_order_release);
}

void getSetupdataNameExport(int write, int length, const uint8_t* data) {
  const PktView d(data, length > 0 && data ? static_cast<size_t>(length) : 0);
  if (!write || length != 5 || !d.has(0, 5)) return;
  const uint8_t id = d[2], what = d[3], start = d[4];
  sendLocalNametoRlnk_ID = id;
  // 0 sources and destinations, 1 sources, 2 destinations.
  static constexpr uint8_t kState[3] = {3, 1, 2};
  sendLocalNametoRlnk_flag = (id != 0 && what <= 2 && start == 0) ? kState[what] : 0;
}

uint8_t rlnkLocal_ExportTarget() { return sendLocalNametoRlnk_ID.load(); }
uint8_t rlnkLocal_ExportFlag() { return sendLocalNametoRlnk_flag.load(); }

void rlnkLocal_Clear() {
  localNameRptr = 0;
  localNameWptr = 0;
  sendLocalNametoRlnk_ID = 0;
  sendLocalNametoRlnk_flag = 0;
}
