// The switcher's own source and destination names as the router bus
// sees them: the source rows and their names in the switcher's status,
// the bus names by switcher bus number, the fixed names of the
// destination rows, and the name of a model's source or destination
// number.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "cmd_ctrl/zvkxcmd.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_conv.h"
#include "rlnk_if/rlnk_if.h"

namespace {

// ---- source rows ----
constexpr uint16_t kNone = 0xFFFF;
constexpr int kSrcRows = 310;
struct SrcRowRun {
  uint8_t count, bank;
  uint16_t first;  // kNone: a run of rows without a source
};
// Rows 0..309 in order.
constexpr SrcRowRun kSrcRowRuns[] = {
    {160, 0, 0},      {4, 0, 1040},     {16, 0, 1152},    {1, 1, 31489},    {1, 1, 31490},    {1, 1, 2064},
    {1, 1, kNone},    {1, 1, 2320},     {1, 1, kNone},    {20, 1, 20480},   {4, 1, 20608},    {4, 1, 20736},
    {8, 1, 2336},     {4, 1, kNone},    {1, 1, 2304},     {1, 1, kNone},    {1, 1, 2305},     {1, 1, kNone},
    {8, 1, 2592},     {4, 1, kNone},    {1, 1, 2560},     {1, 1, kNone},    {1, 1, 2561},     {1, 1, kNone},
    {8, 1, 2848},     {4, 1, kNone},    {1, 1, 2816},     {1, 1, kNone},    {1, 1, 2817},     {1, 1, kNone},
    {8, 1, 3104},     {4, 1, kNone},    {1, 1, 3072},     {1, 1, kNone},    {1, 1, 3073},     {1, 1, kNone},
    {8, 1, 3360},     {4, 1, kNone},    {1, 1, 3328},     {1, 1, kNone},    {1, 1, 3329},     {1, 1, kNone},
    {8, 1, 2080},     {4, 1, kNone},    {1, 1, 2048},     {1, 1, kNone},    {1, 1, 2049},     {1, 1, kNone},
};
struct SrcRow {
  uint8_t bank;
  uint16_t code;
};
struct SrcRows {
  SrcRow row[kSrcRows];
};
constexpr SrcRows make_src_rows() {
  SrcRows t{};
  int r = 0;
  for (const SrcRowRun& u : kSrcRowRuns)
    for (int i = 0; i < u.count; ++i, ++r)
      t.row[r] = {u.bank, u.first == kNone ? kNone : static_cast<uint16_t>(u.first + i)};
  return t;
}
constexpr int count_src_rows() {
  int n = 0;
  for (const SrcRowRun& u : kSrcRowRuns) n += u.count;
  return n;
}
static_assert(count_src_rows() == kSrcRows, "310 source rows");
constexpr SrcRows swer_local_dst_tbl = make_src_rows();

// Name kinds of a run of bus numbers or rows.
enum Kind : uint8_t {
  kFixed,     // the text itself
  kNumbered,  // text and the running number from `first_no`, "%s%-3d"
  kKeys,      // keys from `first_no`: "<text>K<k> FIL", "<text>K<k> SRC"
  kDme,       // DME pairs from `first_no`: " DME <d>V", " DME <d>K"
  kPlain,     // text followed by the running number, "%s%d"
};

struct Run {
  uint16_t first, last;
  Kind kind;
  const char* text;
  uint8_t first_no;
  uint8_t step;  // rows between two names
};

// Bus names by switcher bus number 0..215.
constexpr Run kBus[] = {
    {0, 0, kFixed, "EDIT PVW", 0, 1},      {1, 64, kNumbered, " AUX ", 1, 1},    {65, 72, kNumbered, " MON ", 1, 1},
    {73, 74, kNumbered, " FMS ", 1, 1},    {75, 90, kDme, "", 1, 1},             {91, 92, kPlain, "P/P UTL", 1, 1},
    {93, 94, kPlain, "M/E1UTL", 1, 1},     {95, 96, kPlain, "M/E2UTL", 1, 1},    {97, 98, kPlain, "M/E3UTL", 1, 1},
    {99, 106, kKeys, "PP", 1, 1},          {107, 114, kKeys, "M3", 1, 1},        {115, 115, kFixed, " P/P EXT", 0, 1},
    {116, 116, kFixed, "M/E1 EXT", 0, 1},  {117, 117, kFixed, "M/E2 EXT", 0, 1}, {118, 118, kFixed, "M/E3 EXT", 0, 1},
    {119, 120, kPlain, "DME UTL", 1, 1},   {121, 122, kNumbered, " CCR ", 1, 1}, {128, 135, kKeys, "M1", 1, 1},
    {136, 143, kKeys, "M2", 1, 1},         {144, 151, kKeys, "PP", 5, 1},        {152, 159, kKeys, "M1", 5, 1},
    {160, 167, kKeys, "M2", 5, 1},         {168, 175, kKeys, "M3", 5, 1},        {176, 191, kKeys, "M4", 1, 1},
    {192, 193, kPlain, "M/E4UTL", 1, 1},   {194, 195, kNumbered, " CCR ", 3, 1}, {196, 196, kFixed, "M/E4 EXT", 0, 1},
    {197, 212, kKeys, "M5", 1, 1},         {213, 214, kPlain, "M/E5UTL", 1, 1},  {215, 215, kFixed, "M/E5 EXT", 0, 1},
};

// Fixed names of destination rows 48..347 (the M/E blocks are below).
constexpr Run kDstRows[] = {
    {64, 79, kNumbered, "FC OUT", 1, 1}, {278, 279, kPlain, "DME UTL", 1, 1}, {280, 282, kNumbered, " FMS ", 1, 2},
    {284, 287, kNumbered, " CCR ", 1, 1}, {328, 347, kDme, "", 1, 1},
};

// The blocks of 32 rows of M/E1..M/E5 and P/P: name prefix, key prefix.
struct MeBlock {
  uint16_t base;
  const char* prefix;
  const char* keys;
};
constexpr MeBlock kMeBlocks[] = {{86, "M/E1", "M1"},  {118, "M/E2", "M2"}, {150, "M/E3", "M3"},
                                 {182, "M/E4", "M4"}, {214, "M/E5", "M5"}, {246, "P/P ", "PP"}};
// Rows of a block (relative, even) and their suffix; keys at 10..25.
struct MeRow {
  uint8_t at;
  const char* suffix;
};
constexpr MeRow kMeRows[] = {{0, "BKGA"}, {2, "BKGB"}, {4, "UTL1"}, {6, "UTL2"}, {8, "UTL3"}, {26, "DMEV"}, {28, "DMEK"}};

constexpr int kName = 17;

void blank(char* name) { snprintf(name, kName, "        "); }

// The name of index i of a run (i counted from the run's first entry).
void run_name(const Run& r, int i, char* name) {
  const int k = r.first_no + i / 2;
  switch (r.kind) {
    case kFixed: snprintf(name, kName, "%s", r.text); break;
    case kNumbered: {
      // Left-aligned to 8 characters with the text (a width gcc sees bounded).
      const int width = std::clamp(8 - static_cast<int>(strlen(r.text)), 0, 8);
      snprintf(name, kName, "%s%-*d", r.text, width, r.first_no + i);
      break;
    }
    case kPlain: snprintf(name, kName, "%s%d", r.text, r.first_no + i); break;
    case kKeys: snprintf(name, kName, "%sK%d %s", r.text, k, i % 2 ? "SRC" : "FIL"); break;
    case kDme:
      if (k < 10)
        snprintf(name, kName, " DME %u%c ", static_cast<unsigned>(k) % 10u, i % 2 ? 'K' : 'V');
      else
        snprintf(name, kName, " DME %d%c", k, i % 2 ? 'K' : 'V');
      break;
  }
}

// The name of `at` in a table of runs; false when no run holds it.
template <size_t N>
bool table_name(const Run (&runs)[N], int at, char* name) {
  for (const Run& r : runs) {
    if (at < r.first || at > r.last || (at - r.first) % r.step) continue;
    run_name(r, (at - r.first) / r.step, name);
    return true;
  }
  return false;
}

bool me_row_name(int row, char* name) {
  for (const MeBlock& b : kMeBlocks) {
    const int rel = row - b.base;
    if (rel < 0 || rel >= 32 || (rel % 2 && (rel < 10 || rel > 25))) continue;
    if (rel >= 10 && rel <= 25) {
      snprintf(name, kName, "%sK%d %s", b.keys, (rel - 10) / 2 + 1, rel % 2 ? "SRC" : "FIL");
      return true;
    }
    if (rel == 30) {
      // "M/E1 EXT", but "P/P EXT " for the program/preset block.
      snprintf(name, kName, b.prefix[0] == 'P' ? "P/P EXT " : "%s EXT", b.prefix);
      return true;
    }
    for (const MeRow& m : kMeRows)
      if (m.at == rel) {
        snprintf(name, kName, "%s%s", b.prefix, m.suffix);
        return true;
      }
    return false;
  }
  return false;
}

// The destination model column of a destination width; -1 when none.
int dst_column(int width) {
  static constexpr struct {
    int width, column;
  } kCols[] = {{128, 0}, {138, 1}, {348, 2}, {274, 3}, {256, 4}, {254, 5}};
  for (const auto& c : kCols)
    if (c.width == width) return c.column;
  return -1;
}

}  // namespace

bool swer_local_src_row(int row, uint8_t* bank, uint16_t* code) {
  if (row < 0 || row >= kSrcRows) return false;
  *bank = swer_local_dst_tbl.row[row].bank;
  *code = swer_local_dst_tbl.row[row].code;
  return true;
}

void get_swer_local_src_name(int row, char* name) {
  name[0] = 0;
  uint8_t bank = 0;
  uint16_t code = kNone;
  if (!swer_local_src_row(row, &bank, &code) || code == kNone) return;
  const int p = SspPrimToPnlPrimNo(code);
  uint8_t text[16];
  if (p < 0 || p >= kPrimNoCount || !Rlnk_Slots().swerPrimName ||
      !Rlnk_Slots().swerPrimName(1, bank * kPrimNoCount + p, text))
    return;
  int n = 0;
  for (; n < 8 && text[n] != 0; ++n) {
    const char c = static_cast<char>(text[n]);
    name[n] = c == '\n' || c == '|' ? ' ' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  name[n] = 0;
}

void get_swer_local_src_name_for_rlnk(int n, int width, char* name) {
  name[0] = 0;
  // Per model width: the last local number and the row search.
  static constexpr struct {
    int width, last;
    int (*row)(int);
  } kModels[] = {{128, 119, convertSrcNumber128toX},
                 {136, 127, convertSrcNumber136toX},
                 {182, 171, convertSrcNumber182toX},
                 {272, 261, convertSrcNumber272toX},
                 {274, 265, convertSrcNumber274toX}};
  if (n < 0) return;
  if (width == 320) {
    if (n < kSrcRows) get_swer_local_src_name(n, name);
    return;
  }
  for (const auto& m : kModels)
    if (m.width == width) {
      if (n > m.last) return;
      const int row = m.row(n);
      if (row >= 0) get_swer_local_src_name(row, name);
      return;
    }
}

void get_swer_local_dst_name(int bus, char* name) {
  if (bus < 0 || !table_name(kBus, bus, name)) blank(name);
}

bool SWLocalDstName(int row, char* name) {
  if (row < 48 || row >= kConvDstRows) return false;
  return me_row_name(row, name) || table_name(kDstRows, row, name);
}

void get_swer_local_dst_name_for_rlnk(int n, int width, const uint16_t* aux, char* name) {
  name[0] = 0;
  const int column = dst_column(width);
  if (column < 0 || n < 0) return;
  int row = -1;
  if (column == 2) {
    row = n;
  } else {
    row = convertDstNumberToRow(n, column);
    if (row < 0) {
      snprintf(name, kName, "%-3d", n + 1);
      return;
    }
  }
  if (row >= kConvDstRows) return;
  if (row < 48) {
    // An assignable output, named by its AUX assignment.
    const int a = aux ? aux[row] : 0xFFFF;
    if (a == 0xFFFF)
      snprintf(name, kName, "%d", n + 1);
    else
      get_swer_local_dst_name(a == 48 ? 0 : a + 1, name);
    return;
  }
  if (!SWLocalDstName(row, name)) snprintf(name, kName, "%-3d", n + 1);
}
