// Menu packet filter: which switcher answers are not passed on to the menu
// application.
#include <cstdlib>

#include "common/flog.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/cmdlog.h"

void PacketFilterCharCondition_init(PacketFilterCharCondition* c, int position, uint8_t value) {
  c->position = position;
  c->value = value;
}

// The position is checked against the length before the byte is read, so a packet too short to
// hold it does not match.
bool PacketFilterCharCondition_match(const void* condition, const uint8_t* packet, int length) {
  auto* c = static_cast<const PacketFilterCharCondition*>(condition);
  return c && packet && c->position >= 0 && c->position < length && packet[c->position] == c->value;
}

// Keeps the pointers and copies nothing, so both inner conditions must outlive this one.
void PacketFilterAndCondition_init(PacketFilterAndCondition* c, const void* first, PacketFilterMatchFn first_match,
                                   const void* second, PacketFilterMatchFn second_match) {
  *c = PacketFilterAndCondition{first, first_match, second, second_match};
}

// Has the same signature as the other match function, so AND conditions can be nested. The second
// test runs only when the first one holds.
bool PacketFilterAndCondition_match(const void* condition, const uint8_t* packet, int length) {
  auto* c = static_cast<const PacketFilterAndCondition*>(condition);
  return c && c->first_match && c->second_match && c->first_match(c->first, packet, length) &&
         c->second_match(c->second, packet, length);
}

// Releases the old arrays first, so f must be a default-made or earlier initialised filter;
// conditions registered before are forgotten.
bool PacketFilter_init(PacketFilter* f, int capacity) {
  PacketFilter_initBuf(f);
  if (capacity <= 0) return false;
  f->conditions = static_cast<const void**>(calloc(static_cast<size_t>(capacity), sizeof(void*)));
  f->matches = static_cast<PacketFilterMatchFn*>(calloc(static_cast<size_t>(capacity), sizeof(PacketFilterMatchFn)));
  if (!f->conditions || !f->matches) {
    flog_err("cmd", "PacketFilter_init: calloc(%d): %m\n", capacity);
    PacketFilter_initBuf(f);
    return false;
  }
  f->capacity = capacity;
  return true;
}

// Refusing a null match here lets PacketFilter_match call each stored function without a test. The
// condition itself stays owned by the caller.
int PacketFilter_registerCondition(PacketFilter* f, const void* condition, PacketFilterMatchFn match) {
  if (!f || f->end >= f->capacity || !match) return 0;
  f->conditions[f->end] = condition;
  f->matches[f->end] = match;
  ++f->end;
  return 1;
}

// A filter without conditions matches nothing, so packets then pass on to the menu.
bool PacketFilter_match(const PacketFilter* f, const uint8_t* packet, int length) {
  if (!f || !packet) return false;
  for (int i = 0; i < f->end; ++i)
    if (f->matches[i](f->conditions[i], packet, length)) return true;
  return false;
}

// Resetting the pointers to null makes a second call harmless.
void PacketFilter_initBuf(PacketFilter* f) {
  if (!f) return;
  free(f->conditions);
  free(f->matches);
  *f = PacketFilter{};
}

// ---- the switcher answer filter ------------------------------------------------------
PacketFilter cmdctrl_packetFilterROV3;

namespace {
// Static because the filter holds pointers to these objects for as long as it is in use.
PacketFilterCharCondition cmdctrl_EA24HConditionROV3;
PacketFilterCharCondition cmdctrl_EA0xHConditionROV3[5];  // effect address (ME group) 0 to 4
PacketFilterCharCondition cmdctrl_TRANSConditionROV3;
PacketFilterAndCondition cmdctrl_METRANSConditionROV3[5];  // ME1 to ME5 transition
}  // namespace

// Registers six conditions in all. If the arrays cannot be allocated, capacity stays 0, the
// registrations return 0 and nothing is filtered.
void CmdCtrl_PacketFilterSetup() {
  PacketFilter_init(&cmdctrl_packetFilterROV3, 50);
  PacketFilterCharCondition_init(&cmdctrl_EA24HConditionROV3, 3, 0x24);
  PacketFilterCharCondition_init(&cmdctrl_TRANSConditionROV3, 4, 0xA8);
  PacketFilter_registerCondition(&cmdctrl_packetFilterROV3, &cmdctrl_EA24HConditionROV3,
                                 PacketFilterCharCondition_match);
  // Both bytes must fit: for me = 2, byte 3 is 0x02 and byte 4 is 0xA8. The 0x24 condition above
  // needs byte 3 alone.
  for (int me = 0; me < 5; ++me) {
    PacketFilterCharCondition_init(&cmdctrl_EA0xHConditionROV3[me], 3, static_cast<uint8_t>(me));
    PacketFilterAndCondition_init(&cmdctrl_METRANSConditionROV3[me], &cmdctrl_EA0xHConditionROV3[me],
                                  PacketFilterCharCondition_match, &cmdctrl_TRANSConditionROV3,
                                  PacketFilterCharCondition_match);
    PacketFilter_registerCondition(&cmdctrl_packetFilterROV3, &cmdctrl_METRANSConditionROV3[me],
                                   PacketFilterAndCondition_match);
  }
}

void CmdCtrl_PacketFilterFree() { PacketFilter_initBuf(&cmdctrl_packetFilterROV3); }

// The length is cut to 16 bits once, so filter and sender see the same value. A result of 0 also
// covers the case that no send function is installed.
int CmdCtrl_SendFilteredMenuMsg(int slot, const uint8_t* packet, int length) {
  const int len16 = static_cast<uint16_t>(length);
  if (PacketFilter_match(&cmdctrl_packetFilterROV3, packet, len16)) return 1;
  auto f = DuvCmdSlots_Get().cmdTask_nonFilteredMenuSend;
  return f ? f(slot, packet, len16) : 0;
}
