// Router names from the router bus: the eight alias name groups, the
// description names, the setup copies of group 0 and the second group,
// the source names changed for the switcher name link, and the
// collection of a whole block of names from the master.
#include <cstring>
#include <mutex>

#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"

namespace {

// A name slot is 16 bytes, and 1024 numbers fill 0x4000 bytes, so the source names of a table
// start at 0 and the destination names at 0x4000.
constexpr int kName = 16;
constexpr int kPositions = 160;
// name_saved_check acts on one call in 50, which spaces out the requests and gives an answer time
// to arrive.
constexpr int kCollectEvery = 50;

uint8_t aliasNameData[8][kRlnkNameBytes];
uint8_t descript[kRlnkNameBytes];
// One bit per source: index / 32 picks the word and index % 32 the bit, so link_bit fills just the
// low half of each 64-bit word. Readers must use the same split.
std::atomic<uint64_t> RlnkNameLinkFlagSrc[32];
std::atomic<uint8_t> sendRlnkNametoSwer_flag{0};

// The collection of a block.
uint8_t name_cmd_firstrcv = 0;
uint8_t name_rlnkrcv_tbl[161];
uint8_t rpad_code = 0, grpn_code = 0;
uint8_t name_pass = 0;

// The accessors' line counters.
OverCounter over_alias, over_sname, over_dname, over_size_s, over_size_d, over_get_s, over_get_d, over_link;

void call(void (*fn)()) {
  if (fn) fn();
}
const RlnkSlots& S() { return Rlnk_Slots(); }

// Null without a setup image. put_name skips a null table, so its callers can pass the result on
// unchecked, while direct reads must test it first.
uint8_t* setup_at(size_t offset) { return SetupMasterPanel ? SetupMasterPanel + offset : nullptr; }
int desc_group() {
  const uint8_t* g = setup_at(setup_layout::kRouterDescGroupOff);
  return g ? *g : 0;
}
// The group-0 and second-group tables of the setup image (null without one).
uint8_t* setup_group0() { return setup_at(setup_layout::kRouterNamesOff); }
uint8_t* setup_second() { return setup_at(setup_layout::kRouterSecondNamesOff); }

std::mutex g_name_mu;

// A 16-byte slot: cleared, then the name bytes (under the names' lock:
// router control reads them on other threads).
void put_name(uint8_t* table, int slot, const uint8_t* name) {
  if (!table) return;
  std::lock_guard<std::mutex> lk(g_name_mu);
  memcpy(table + slot, name, kName);
}

void mark_received(int position) {
  // Positions 1..161 only; others are not recorded.
  if (position >= 1 && position <= 161) name_rlnkrcv_tbl[position - 1] = 1;
}

// Source index 40 sets bit 8 of word 1. The bit goes in before the flag, so whoever takes the flag
// already finds the bit.
void link_bit(int number_index) {
  RlnkNameLinkFlagSrc[number_index / 32].fetch_or(uint64_t{1} << (number_index % 32));
  sendRlnkNametoSwer_flag = 1;
}

}  // namespace

void rlnk_over(const char* name, const char* word, int value, OverCounter& count) {
  Over_Report(count, "rlnk", "%s : %s=%d Over", name, word, value);
}

// ---- storing names ----------------------------------------------------------------------------------
void send_name(int len, const uint8_t* data, int side) {
  // The dispatcher passes only single names of 28 bytes or more.
  if (!data || len < 28) return;
  const uint8_t me = me_adr.load();
  const int number = data[10] * 256 + data[11];
  // A name counts towards the collection when its address byte is 1 or this station's own; others
  // are stored without being ticked off.
  const bool from_here = data[3] == 1 || data[3] == me;
  // Number 0 carries no name to store, but on the source side it still ticks off its position, so
  // name_saved_check does not ask for it again.
  if (number == 0) {
    if (side == 0 && from_here) mark_received(data[6]);
    return;
  }
  if (number > 1024) return;
  // side is a byte offset into the table, not an index. Source number 3 lands at 0 + 2 * 16 = 32.
  const int slot = side + (number - 1) * kName;
  const uint8_t* name = data + 12;
  put_name(aliasNameData[0], slot, name);
  put_name(setup_group0(), slot, name);
  if (desc_group() == 0) {
    put_name(descript, slot, name);
    if (side == 0) link_bit(number - 1);
  } else {
    // With another description group selected, a group 0 name is just the fallback: it reaches the
    // description names if the second group has no name in this slot, or there is no setup image.
    const uint8_t* second = setup_second();
    if (!second || second[slot] == 0) put_name(descript, slot, name);
  }
  if (from_here) mark_received(data[6]);
  if (data[2] == 0x8C) call(side ? S().rtrCtrlMenu_SetDstDescFlag : S().rtrCtrlMenu_SetSrcDescFlag);
}

void send_names(const uint8_t* data, int number_index, int offset, int side) {
  if (!data || number_index < 0 || number_index > 1023) return;
  const uint8_t* entry = data + offset;
  const uint8_t* name = entry + 6;
  const int slot = side + number_index * kName;
  const int dg = desc_group();
  // entry[3] is a mask of the groups the name belongs to: 0x05 stores it in groups 0 and 2.
  // Ascending order matters, because group 0 must be in the setup image before the fallback below
  // reads it.
  for (int i = 0; i < 8; ++i) {
    if (!(entry[3] & (1u << i))) continue;
    put_name(aliasNameData[i], slot, name);
    if (i == 0)
      put_name(setup_group0(), slot, name);
    else if (i == dg)
      put_name(setup_second(), slot, name);
    else
      continue;
    if (i != dg) continue;
    const uint8_t* g0 = setup_group0();
    // An empty name in the selected group shows the group 0 name instead, including one stored by
    // this same call.
    put_name(descript, slot, name[0] == 0 && g0 ? g0 + slot : name);
    if (side) {
      call(S().rtrCtrlMenu_SetDstDescFlag);
    } else {
      link_bit(number_index);
      call(S().rtrCtrlMenu_SetSrcDescFlag);
    }
  }
}

// ---- the collection of a block -------------------------------------------------------------------
void rlnkName_StartCollection(uint8_t rpad, uint8_t grpn) {
  // name_pass keeps its value, so the first gap check comes at most 50 calls after the start.
  name_cmd_firstrcv = 1;
  memset(name_rlnkrcv_tbl, 0, sizeof name_rlnkrcv_tbl);
  rpad_code = rpad;
  grpn_code = grpn;
}

bool rlnkName_Collecting() { return name_cmd_firstrcv != 0; }

// Each acting pass looks for the lowest position not yet received and asks for that one alone, so
// a lost answer is requested again on a later pass. The finishing calls are reached once positions
// 1 to 160 are marked; 161 can be recorded but is not waited for.
void name_saved_check() {
  const uint8_t me = me_adr.load();
  if (me == 0 || !name_cmd_firstrcv) return;
  if (++name_pass < kCollectEvery) return;
  name_pass = 0;
  for (int p = 1; p <= kPositions; ++p) {
    if (name_rlnkrcv_tbl[p - 1]) continue;
    if (rlnk_status() == 0) {
      const uint8_t request[8] = {0, 1, 12, me, 26, 1, static_cast<uint8_t>(p), grpn_code};
      rlnk_snd(sizeof request, request);
    }
    // Leaves even when the bus was busy and nothing was sent; the same position is tried 50 calls
    // later.
    return;
  }
  call(S().tallySetup_SRAMfromDescriptName);
  call(S().tallySetup_DescriptNamefromSRAM);
  call(S().rtrCtrlMenu_ChkSrcNameFlag);
  call(S().rtrCtrlMenu_ChkDstNameFlag);
  // Cleared after the slots have run, so rlnkName_Collecting still reports true while they work.
  name_cmd_firstrcv = 0;
}

void rlnkName_ClearLinks() {
  for (auto& w : RlnkNameLinkFlagSrc) w = 0;
  sendRlnkNametoSwer_flag = 0;
}

void rlnkName_ResetForTest() {
  memset(aliasNameData, 0, sizeof aliasNameData);
  memset(descript, 0, sizeof descript);
  rlnkName_ClearLinks();
  name_cmd_firstrcv = 0;
  memset(name_rlnkrcv_tbl, 0, sizeof name_rlnkrcv_tbl);
  name_pass = 0;
  for (OverCounter* c :
       {&over_alias, &over_sname, &over_dname, &over_size_s, &over_size_d, &over_get_s, &over_get_d, &over_link})
    c->count = 0;
}

// ---- accessors -----------------------------------------------------------------------------------------
uint8_t* Get_p_aliasNameData(int group) {
  // A bad group is reported and answered with group 0, so the caller gets a valid pointer either
  // way.
  if (group < 0 || group > 7) {
    rlnk_over("Get_p_aliasNameData", "group", group, over_alias);
    group = 0;
  }
  return aliasNameData[group];
}

uint8_t* Get_p_descript() { return descript; }

namespace {
// Entry n (0..1023) of a side, or entry 0 after the line.
int checked(int n, const char* name, OverCounter& count) {
  if (n >= 0 && n <= 1023) return n;
  rlnk_over(name, "number", n, count);
  return 0;
}
// Returns the byte as 0..255, which leaves -1 free to mean a number or offset out of range.
int name_byte(int side, int n, int i, const char* name, OverCounter& count) {
  if (n < 0 || n > 1023) {
    rlnk_over(name, "number", n, count);
    return -1;
  }
  if (i < 0 || i >= kName) {
    rlnk_over(name, "offset", i, count);
    return -1;
  }
  return descript[side + n * kName + i];
}
}  // namespace

// The lock put_name writes under, for callers that read through the raw table pointers. It is not
// recursive: do not call rlnkName_SetupSrcName or a name-storing function while holding it.
std::mutex& rlnkName_Mutex() { return g_name_mu; }

// A name may use its full 16 bytes and then has no terminating zero, so readers must stop at 16.
const char* Get_p_descript_sname(int n) {
  return reinterpret_cast<const char*>(descript + checked(n, "Get_p_descript_sname", over_sname) * kName);
}
const char* Get_p_descript_dname(int n) {
  return reinterpret_cast<const char*>(descript + 0x4000 + checked(n, "Get_p_descript_dname", over_dname) * kName);
}
int Get_size_descript_sname(int n) {
  checked(n, "Get_size_descript_sname", over_size_s);
  return kName;
}
int Get_size_descript_dname(int n) {
  checked(n, "Get_size_descript_dname", over_size_d);
  return kName;
}
int Get_descript_sname(int n, int i) { return name_byte(0, n, i, "Get_descript_sname", over_get_s); }
int Get_descript_dname(int n, int i) { return name_byte(0x4000, n, i, "Get_descript_dname", over_get_d); }

uint64_t* Get_p_RlnkNameLinkFlagSrc() {
  static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t), "plain words");
  return reinterpret_cast<uint64_t*>(RlnkNameLinkFlagSrc);
}
int Get_size_RlnkNameLinkFlagSrc() { return static_cast<int>(sizeof RlnkNameLinkFlagSrc); }
void Set_RlnkNameLinkFlagSrc(int i, uint64_t value) {
  if (i < 0 || i > 31) return rlnk_over("Set_RlnkNameLinkFlagSrc", "src", i, over_link);
  RlnkNameLinkFlagSrc[i] = value;
}
uint8_t Get_sendRlnkNametoSwer_flag() { return sendRlnkNametoSwer_flag.load(); }
// Reads and clears in one step, so a flag raised by link_bit at the same moment is either returned
// now or left for the next call.
uint8_t rlnkName_TakeSwerFlag() { return sendRlnkNametoSwer_flag.exchange(0); }
uint64_t rlnkName_LinkWord(int i) { return i >= 0 && i < 32 ? RlnkNameLinkFlagSrc[i].load() : 0; }
// Clears just the given bits atomically; bits that link_bit sets for other sources in the meantime
// survive.
void rlnkName_ClearLinkBits(int i, uint64_t bits) {
  if (i >= 0 && i < 32) RlnkNameLinkFlagSrc[i].fetch_and(~bits);
}

bool rlnkName_SetupSrcName(int number, uint8_t name[16]) {
  if (number < 1 || number > 1024 || !name) return false;
  const uint8_t* table = desc_group() != 0 ? setup_second() : setup_group0();
  if (!table) return false;
  {
    std::lock_guard<std::mutex> lk(g_name_mu);
    memcpy(name, table + (number - 1) * kName, kName);
  }
  // A first byte of 0 or 255 counts as no name. The buffer has been filled by then, so callers
  // must go by the result and not by its contents.
  return name[0] != 0 && name[0] != 255;
}
void Set_sendRlnkNametoSwer_flag(uint8_t value) { sendRlnkNametoSwer_flag = value; }
