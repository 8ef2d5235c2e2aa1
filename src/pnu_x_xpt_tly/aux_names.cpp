#include "pnu_x_xpt_tly/aux_names.h"

#include <array>
#include <cstdio>
#include <cstring>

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
// Entry = the switcher output (1-based) that carries the bus id, 0 none.
// Only the first outputs of the 128-output type are known here.
using OutputTable = std::array<uint16_t, 216>;
constexpr OutputTable make_table128() {
  OutputTable t{};
  for (int id = 65; id <= 70; ++id) t[static_cast<size_t>(id)] = static_cast<uint16_t>(49 + id - 65);
  return t;
}
constexpr OutputTable router_name_table128 = make_table128();
constexpr OutputTable router_name_table138{};
constexpr OutputTable router_name_table348{};
constexpr OutputTable router_name_table274{};
constexpr OutputTable router_name_table256{};
constexpr OutputTable router_name_table254{};
constexpr const OutputTable* kOutputTables[6] = {&router_name_table128, &router_name_table138,
                                                 &router_name_table348, &router_name_table274,
                                                 &router_name_table256, &router_name_table254};

int name_mode() { return pnlStup_GetXptNameMode(); }
bool qwnet() { return L().SysConfQWNet_isEnable && L().SysConfQWNet_isEnable(); }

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
  return (*kOutputTables[width_type])[static_cast<size_t>(bus_id)];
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
  // Destinations 1..1024 only: anything else has no name to look up.
  if (dest < 1 || dest > 1024) return 1;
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
  // A button without a destination (or one beyond 1..1024) has no name.
  if (dest >= 1 && dest <= 1024) {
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
