#include "pnu_x_xpt_tly/aux_names.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "common/utl.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_xptasgn.h"

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

// ---- fixed labels of the bus ids ----
enum class Run { text, number, dme, util, keys };
struct LabelRun {
  int first, last;
  Run kind;
  const char* text;  // the text, the number's prefix or the ME's name
  int arg;           // number = id - arg; the first key of a key run
};
constexpr LabelRun kLabels[] = {
    {0, 0, Run::text, "EDIT|PVW", 0},     {1, 64, Run::number, "AUX|", 0},      {65, 72, Run::number, "MON|", 64},
    {73, 73, Run::text, "FMS1", 0},       {74, 74, Run::text, "FMS2", 0},       {75, 90, Run::dme, "", 0},
    {91, 92, Run::util, "P/P", 0},        {93, 94, Run::util, "M/E1", 0},       {95, 96, Run::util, "M/E2", 0},
    {97, 98, Run::util, "M/E3", 0},       {99, 106, Run::keys, "P/P", 1},       {107, 114, Run::keys, "M/E3", 1},
    {115, 115, Run::text, "P/P|EXT", 0},  {116, 116, Run::text, "M/E1|EXT", 0}, {117, 117, Run::text, "M/E2|EXT", 0},
    {118, 118, Run::text, "M/E3|EXT", 0}, {119, 119, Run::text, "DME|UTL1", 0}, {120, 120, Run::text, "DME|UTL2", 0},
    {121, 121, Run::text, "CCR1", 0},     {122, 122, Run::text, "CCR2", 0},     {128, 135, Run::keys, "M/E1", 1},
    {136, 143, Run::keys, "M/E2", 1},     {144, 151, Run::keys, "P/P", 5},      {152, 159, Run::keys, "M/E1", 5},
    {160, 167, Run::keys, "M/E2", 5},     {168, 175, Run::keys, "M/E3", 5},     {176, 191, Run::keys, "M/E4", 1},
    {192, 193, Run::util, "M/E4", 0},     {194, 194, Run::text, "CCR3", 0},     {195, 195, Run::text, "CCR4", 0},
    {196, 196, Run::text, "M/E4|EXT", 0}, {197, 212, Run::keys, "M/E5", 1},     {213, 214, Run::util, "M/E5", 0},
    {215, 215, Run::text, "M/E5|EXT", 0},
};

bool fixed_label(int id, char* text, size_t size) {
  for (const LabelRun& r : kLabels) {
    if (id < r.first || id > r.last) continue;
    const int i = id - r.first;
    switch (r.kind) {
      case Run::text: snprintf(text, size, "%s", r.text); break;
      case Run::number: snprintf(text, size, "%s%d", r.text, id - r.arg); break;
      case Run::dme: snprintf(text, size, "DME%d|%c", i / 2 + 1, i % 2 == 0 ? 'V' : 'K'); break;
      case Run::util: snprintf(text, size, "%s|UTL%d", r.text, i + 1); break;
      case Run::keys: snprintf(text, size, "%s|K%d %c", r.text, r.arg + i / 2, i % 2 == 0 ? 'V' : 'K'); break;
    }
    return true;
  }
  return false;
}

// ---- switcher output tables by destination width type ----
// Entry = the router destination number of the switcher output that
// carries the bus id (1-based, before the set's offset), 0 none.  The
// destination numbers belong to the switcher's bus keys: the ME keys are
// 24 per ME from a base (ME 1 at 248, ME 2 at 88, ..., ME 6 at 216) by
// bus code, then the DME utility (280, 281), frame memory (282, 284),
// colour corrector (286, 287) and DME channel keys (330..345).
constexpr int kMeKeyBase[6] = {248, 88, 120, 152, 184, 216};
// Key offset within an ME's 32 keys of bus codes 0..23.
constexpr int8_t kBusKeyOffset[24] = {0, 2, 6, 26, 28, 30, 8, 10, 11, 14, 15, 16,
                                      17, 12, 13, 4, 18, 19, 22, 23, 24, 25, 20, 21};
// Keys beyond the ME blocks, in order.
constexpr int kOtherKeys[] = {280, 281, 282, 284, 286, 287, 330, 331, 332, 333, 334, 335,
                              336, 337, 338, 339, 340, 341, 342, 343, 344, 345};
constexpr int kOtherKeyCount = static_cast<int>(sizeof kOtherKeys / sizeof kOtherKeys[0]);

// Position 0..165 of a bus key in the ascending order of the keys with a
// command from 88 on (the 144 ME keys first); -1 for another key.
int key_order(int key) {
  if (key >= 88 && key < 280) {
    const int offset = (key - 88) % 32;
    int within = -1;
    // Offsets in ascending order: 0, 2, 4, 6, 8, 10..26, 28, 30.
    if (offset <= 10) within = offset % 2 == 0 ? offset / 2 : -1;
    else if (offset <= 26) within = offset - 5;
    else if (offset == 28 || offset == 30) within = offset == 28 ? 22 : 23;
    return within < 0 ? -1 : (key - 88) / 32 * 24 + within;
  }
  for (int i = 0; i < kOtherKeyCount; ++i)
    if (kOtherKeys[i] == key) return 144 + i;
  return -1;
}

// Runs of the 128- and 138-destination layouts: keys first..last in steps
// of `step` take destination numbers from `dest`.
struct DestRun {
  int first, last, step, dest;
};
constexpr DestRun kDest128[] = {{88, 94, 2, 57},    {98, 105, 1, 61},  {120, 126, 2, 69},  {130, 137, 1, 73},
                                {152, 158, 2, 81},  {162, 169, 1, 85}, {248, 254, 2, 93},  {258, 265, 1, 97},
                                {274, 274, 1, 105}, {280, 281, 1, 106}, {282, 286, 2, 108}, {287, 287, 1, 111},
                                {330, 345, 1, 112}};
constexpr DestRun kDest138[] = {{88, 94, 2, 57},    {98, 105, 1, 61},  {114, 126, 2, 69},  {130, 137, 1, 76},
                                {146, 158, 2, 84},  {162, 169, 1, 91}, {178, 182, 2, 99},  {248, 254, 2, 102},
                                {258, 265, 1, 106}, {274, 278, 2, 114}, {280, 281, 1, 117}, {282, 286, 2, 119},
                                {287, 287, 1, 122}, {330, 345, 1, 123}};
template <size_t N>
int run_dest(const DestRun (&runs)[N], int key) {
  for (const DestRun& r : runs)
    if (key >= r.first && key <= r.last && (key - r.first) % r.step == 0) return r.dest + (key - r.first) / r.step;
  return 0;
}

// Destination number of a bus key in destination width type 0..5; 0 none.
int key_destination(int width_type, int key) {
  const int n = key_order(key);
  if (n < 0) return 0;
  switch (width_type) {
    case 0: return run_dest(kDest128, key);
    case 1: return run_dest(kDest138, key);
    case 2: return key - 1;
    case 3:
      if (key <= 214) return 87 + n;                    // ME 2..5
      if (key < 248) return 0;                          // ME 6
      if (key <= 287) return 183 + n - key_order(248);  // ME 1 and the other buses
      return 255 + key - 330;
    case 4: return 87 + n;
    case 5: return key <= 287 ? 87 + n : 239 + key - 330;
    default: return 0;
  }
}

// The bus key of a bus id 65..215; -1 none (the monitor buses' keys 50..57
// and the second colour correctors have no destination number).
int bus_key(int bus_id) {
  int bank = 0, bus = 0;
  if (bus_id == 73 || bus_id == 74) return 282 + 2 * (bus_id - 73);   // frame memories
  if (bus_id >= 75 && bus_id <= 90) return 330 + bus_id - 75;          // DME channels
  if (bus_id == 119 || bus_id == 120) return 280 + bus_id - 119;       // DME utility
  if (bus_id == 121 || bus_id == 122) return 286 + bus_id - 121;       // colour correctors 1, 2
  if (Utility_GetBankBusRov3_MeXpt(bus_id, &bank, &bus) && bank >= 0 && bank < 6 && bus >= 0 && bus < 24)
    return kMeKeyBase[bank] + kBusKeyOffset[bus];
  return -1;
}

using OutputTable = std::array<uint16_t, 216>;
struct OutputTables {
  OutputTable t[6] = {};
  OutputTables() {
    for (int type = 0; type < 6; ++type)
      for (int id = 65; id <= 215; ++id) {
        const int key = bus_key(id);
        if (key >= 0) t[type][static_cast<size_t>(id)] = static_cast<uint16_t>(key_destination(type, key));
      }
    // The monitor buses' outputs of the 128-destination layout.
    for (int id = 65; id <= 70; ++id) t[0][static_cast<size_t>(id)] = static_cast<uint16_t>(49 + id - 65);
  }
};
const OutputTables& output_tables() {
  static const OutputTables tables;
  return tables;
}

int name_mode() { return pnlStup_GetXptNameMode(); }
bool qwnet() { return L().SysConfQWNet_isEnable && L().SysConfQWNet_isEnable(); }
// The highest destination number: the live-system network numbers its
// destinations 1..9999, the router control 1..1024.
int destination_limit() { return qwnet() ? 9999 : 1024; }

// The name set of the tally setup: 1 when the second byte is 0, else 0
// when the first is 0; -1 when both are set.
int name_set() {
  uint8_t ids[2] = {0, 0};
  if (L().tallyZvkIDforName) L().tallyZvkIDforName(ids);
  if (ids[1] == 0) return 1;
  return ids[0] == 0 ? 0 : -1;
}

// Router destination number (1-based) of the switcher output carrying the bus; 0 none.
int bus_destination(int set, int bus_id) {
  int offset = 0, width = -1;
  if (!L().fldataSW_dest || !L().fldataSW_dest(set, &offset, &width)) return 0;
  int d = -1;
  if (bus_id >= 0 && bus_id <= 64) {
    const int code = bus_id == 0 ? 48 : bus_id - 1;
    for (int i = 0; i < 48 && d < 0; ++i)
      if ((L().xptOutAuxAssign ? L().xptOutAuxAssign(set, i) : 0xFFFF) == code) d = i;
  } else if (bus_id <= 215) {
    const int entry = pnu_x_RouterNameTableOutput(width, bus_id);
    if (entry > 0) d = entry - 1;
  }
  return d < 0 ? 0 : d + offset + 1;
}

void call_name(void (*fn)(int, char*, int), int number, char* out, int length) {
  if (fn) fn(number, out, length);
}

// An 8-byte router name field (NUL-padded, terminated after it) in the
// caller's form: the 8 bytes and a NUL, or a pair per character.
void router_form(int attr, const char field[kRouterNameLimit + 1], char* out) {
  if (attr == kAttrPlain) {
    memcpy(out, field, kRouterNameLimit);
    out[kRouterNameLimit] = '\0';
    return;
  }
  set_key_bus_name_disp_split_lower(attr, field, out);
}

}  // namespace

int pnu_x_RouterNameTableOutput(int width_type, int bus_id) {
  if (width_type < 0 || width_type > 5 || bus_id < 0 || bus_id > 215) return 0;
  return output_tables().t[width_type][static_cast<size_t>(bus_id)];
}

int pnu_x_AuxDestNameDspForm(int bus_id, int attr, char* out) {
  const int mode = name_mode();
  if (mode > 2 || mode < 0 || !out) return 0;
  if (mode == 0) {
    char label[32];
    if (!fixed_label(bus_id, label, sizeof label)) return 0;
    if (attr == kAttrPlain) {
      snprintf(out, kAuxNameOutSize, "%s", label);
    } else {
      char* o = out;
      for (size_t i = 0; label[i] && i < static_cast<size_t>(kAuxLabelLimit); ++i) {
        *o++ = static_cast<char>(attr);
        *o++ = label[i];
      }
      *o = '\0';
    }
    return 1;
  }
  out[0] = '\0';
  const int set = name_set();
  if (set < 0) return 1;
  const int dest = bus_destination(set, bus_id);
  // Destinations 1..1024, 1..9999 with the live-system network: anything
  // else has no name to look up.
  if (dest < 1 || dest > destination_limit()) return 1;
  char name[kAuxLabelLimit + 1] = {};
  if (qwnet()) {
    call_name(L().QwnetUtil_GetDiscriptionDstName, dest, name, 16);
  } else if (mode == 1) {
    const char* d = L().Get_p_descript_dname ? L().Get_p_descript_dname(dest - 1) : nullptr;
    if (d && d[0] != '\0' && static_cast<uint8_t>(d[0]) != 0xFF) {
      memcpy(name, d, strnlen(d, 16));
    } else {
      call_name(L().rtrCtrlGetTypeNumDestName, dest, name, 9);
    }
  } else {
    call_name(L().rtrCtrlGetTypeNumDestName, dest, name, 9);
  }
  name[kAuxLabelLimit] = '\0';
  snprintf(out, kAuxNameOutSize, "%s", name);
  return 1;
}

int pnu_x_RouterDestNameDspForm(int row, int attr, int button, char* out) {
  const int mode = name_mode();
  if (mode > 2 || mode < 0 || !out) return 0;
  int dest = 0xFFFF;
  if (row >= 0 && row <= 1 && button >= 0 && button < 128)
    dest = tlyStup_Word(0x903A, static_cast<size_t>(row) * 128 + static_cast<size_t>(button), 0xFFFF) & 0x7FFF;
  char field[kRouterNameLimit + 1] = {};
  // A button without a destination (or one beyond the numbering) has no name.
  if (dest >= 1 && dest <= destination_limit()) {
    if (qwnet()) {
      call_name(L().QwnetUtil_GetDiscriptionDstName, dest, field, kRouterNameLimit + 1);
    } else if (mode == 2) {
      call_name(L().rtrCtrlGetTypeNumDestName, dest, field, kRouterNameLimit + 1);
    } else {
      call_name(L().rtrCtrlGetDescriptionDestName, dest, field, kRouterNameLimit + 1);
    }
  }
  field[kRouterNameLimit] = '\0';
  router_form(attr, field, out);
  return 1;
}

int pnu_x_RouterXptNoToLcdNameDspForm(int source, int attr, char* out) {
  const int mode = name_mode();
  if (mode > 2 || mode < 0 || !out) return 0;
  char field[kRouterNameLimit + 1] = {};
  if (qwnet()) {
    call_name(L().QwnetUtil_GetDiscriptionSrcName, source, field, kRouterNameLimit + 1);
  } else if (mode == 2) {
    call_name(L().rtrCtrlGetTypeNumSrcName, source, field, kRouterNameLimit + 1);
  } else {
    call_name(L().rtrCtrlGetDescriptionSrcName, source, field, kRouterNameLimit + 1);
  }
  field[kRouterNameLimit] = '\0';
  router_form(attr, field, out);
  return 1;
}
