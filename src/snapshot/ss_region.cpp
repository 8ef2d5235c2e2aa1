// Logical regions and region selections.
#include "snapshot/ss_region.h"

#include <cstring>

namespace {

// Maps the logical region ids to single bits in a set of six 16-bit words and offers set
// operations, names and setup codes on top. One constant table drives nearly all of it: the id is
// the row index, and adding, removing, testing and walking regions work on that row's bits. The
// all-regions constant must agree with the table, which is checked at compile time. Physical
// selections and the ten-key mode are small separate helpers that do not use the table.
constexpr REGION_SELECT Bit(int word, int bit) {
  REGION_SELECT s{};
  s.word[word] = static_cast<uint16_t>(1u << bit);
  return s;
}
constexpr REGION_SELECT kNone{};

}  // namespace

// The row order is the id order, so rows must not be moved. Bits do not follow ids: ME4 is id 3
// but sits in word 5. storedId repeats the index except in rows 53 and 55 and the closing row,
// which hold 56. The closing row has no bits and serves as the blank name.
constexpr SS_RegionRow SS_Region_CvtTable[SS_RGN_COUNT + 1] = {
    {1, 0, " ME1              ", Bit(1, 1)},
    {2, 1, " ME2              ", Bit(1, 2)},
    {3, 2, " ME3              ", Bit(1, 3)},
    {16, 3, " ME4              ", Bit(5, 0)},
    {18, 4, " ME5        ", Bit(5, 1)},
    {0, 5, " P/P              ", Bit(1, 0)},
    {13, 6, " ME1S             ", Bit(1, 5)},
    {14, 7, " ME2S             ", Bit(1, 6)},
    {15, 8, " ME3S             ", Bit(1, 7)},
    {17, 9, " ME4S             ", Bit(5, 4)},
    {19, 10, " ME5S       ", Bit(5, 5)},
    {12, 11, " P/PS             ", Bit(1, 4)},
    {4, 12, " USER1            ", Bit(1, 8)},
    {5, 13, " USER2            ", Bit(1, 9)},
    {6, 14, " USER3            ", Bit(1, 10)},
    {7, 15, " USER4            ", Bit(1, 11)},
    {8, 16, " USER5            ", Bit(1, 12)},
    {9, 17, " USER6            ", Bit(1, 13)},
    {10, 18, " USER7            ", Bit(1, 14)},
    {11, 19, " USER8            ", Bit(1, 15)},
    {32, 20, " DME1             ", Bit(0, 0)},
    {33, 21, " DME2             ", Bit(0, 1)},
    {34, 22, " DME3             ", Bit(0, 2)},
    {35, 23, " DME4             ", Bit(0, 3)},
    {36, 24, " DME5             ", Bit(0, 4)},
    {37, 25, " DME6             ", Bit(0, 5)},
    {38, 26, " DME7             ", Bit(0, 6)},
    {39, 27, " DME8             ", Bit(0, 7)},
    {40, 28, " DME9             ", Bit(0, 8)},
    {41, 29, " DME10            ", Bit(0, 9)},
    {42, 30, " DME11            ", Bit(0, 10)},
    {43, 31, " DME12            ", Bit(0, 11)},
    {96, 32, " DEV1             ", Bit(2, 0)},
    {97, 33, " DEV2             ", Bit(2, 1)},
    {98, 34, " DEV3             ", Bit(2, 2)},
    {99, 35, " DEV4             ", Bit(2, 3)},
    {100, 36, " DEV5             ", Bit(2, 4)},
    {101, 37, " DEV6             ", Bit(2, 5)},
    {102, 38, " DEV7             ", Bit(2, 6)},
    {103, 39, " DEV8             ", Bit(2, 7)},
    {104, 40, " DEV9             ", Bit(2, 8)},
    {105, 41, " DEV10            ", Bit(2, 9)},
    {106, 42, " DEV11            ", Bit(2, 10)},
    {107, 43, " DEV12            ", Bit(2, 11)},
    {255, 44, " DEV13            ", Bit(3, 0)},
    {255, 45, " DEV14            ", Bit(3, 1)},
    {255, 46, " DEV15            ", Bit(3, 2)},
    {255, 47, " DEV16            ", Bit(3, 3)},
    {64, 48, " PBUS             ", Bit(2, 12)},
    {65, 49, " GPI              ", Bit(2, 13)},
    {67, 50, " RTR              ", Bit(2, 14)},
    {66, 51, " SP               ", Bit(2, 15)},
    {69, 52, " MCRO             ", Bit(3, 6)},
    {255, 56, " SHOTBOX          ", Bit(4, 0)},
    {128, 54, " MASTR            ", Bit(4, 1)},
    {255, 56, " MACRO            ", Bit(4, 2)},
    {255, 56, "                  ", kNone},
};

// Each word is the OR of the table's bits in it: word 3 has bits 0 to 3 and 6, giving 0x004F, and
// word 5 has bits 0, 1, 4 and 5, giving 0x0033.
constexpr REGION_SELECT SS_RgnSelAllDefRgn = {{0x0FFF, 0xFFFF, 0xFFFF, 0x004F, 0x0007, 0x0033}};

// Position gives priority, value gives region id, and each id occurs once. Each of the first six
// regions is followed by its sub half (0, 6, 1, 7 is ME1, ME1S, ME2, ME2S), and near the end 53
// and 54 come before 52.
const uint8_t TenKey_RGN_PR[SS_RGN_COUNT] = {
    0,  6,  1,  7,  2,  8,  3,  9,  4,  10, 5,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 53, 54, 52, 55,
};

namespace {

// The OR of every row is the set of all defined regions, checked when built.
constexpr bool RowsCoverAllDefined() {
  REGION_SELECT acc{};
  for (int id = 0; id <= SS_RGN_COUNT; ++id)
    for (int w = 0; w < 6; ++w) acc.word[w] |= SS_Region_CvtTable[id].bits.word[w];
  for (int w = 0; w < 6; ++w)
    if (acc.word[w] != SS_RgnSelAllDefRgn.word[w]) return false;
  return true;
}

// Stops the build when a row and the constant disagree. As 56 one-bit rows must cover the
// constant's 56 bits, it also proves that no two regions share a bit.
static_assert(RowsCoverAllDefined());

// Row 56 exists but is not a region, so it is refused here; only the name lookup reads it.
bool ValidId(int id) { return id >= 0 && id < SS_RGN_COUNT; }

}  // namespace

void SS_RegionSelect_init(REGION_SELECT* sel) { *sel = REGION_SELECT{}; }
void SS_RgnGrp_init(REGION_SELECT* sel) { SS_RegionSelect_init(sel); }

// An invalid id empties the output, whereas the add and remove functions below leave the set as it
// was.
void SS_Region_cvtRegionSelect(int id, REGION_SELECT* out) {
  *out = ValidId(id) ? SS_Region_CvtTable[id].bits : REGION_SELECT{};
}

void SS_Region_ovwtRegionSelect(int id, REGION_SELECT* sel) {
  if (!ValidId(id)) return;
  for (int w = 0; w < 6; ++w) sel->word[w] |= SS_Region_CvtTable[id].bits.word[w];
}
void SS_RgnGrp_addRgn(REGION_SELECT* sel, int id) { SS_Region_ovwtRegionSelect(id, sel); }

void SS_Region_deltRegionSelect(int id, REGION_SELECT* sel) {
  if (!ValidId(id)) return;
  // The complement is computed as int, so it is cut back to 16 bits before the AND.
  for (int w = 0; w < 6; ++w) sel->word[w] &= static_cast<uint16_t>(~SS_Region_CvtTable[id].bits.word[w]);
}
void SS_RgnGrp_rmvRgn(REGION_SELECT* sel, int id) { SS_Region_deltRegionSelect(id, sel); }

// Each row has a single bit, so one overlapping word is enough to decide.
bool SS_Region_isIncluded(int id, const REGION_SELECT* sel) {
  if (!ValidId(id)) return false;
  for (int w = 0; w < 6; ++w)
    if (sel->word[w] & SS_Region_CvtTable[id].bits.word[w]) return true;
  return false;
}
bool SS_RgnGrp_includes(const REGION_SELECT* sel, int id) { return SS_Region_isIncluded(id, sel); }

// The search starts just above id, or at 0 for a negative one, and goes in id order, not bit
// order. With ME4 (3) and USER1 (12) in the set, top gives 3, next after 3 gives 12, and next
// after 12 gives 56, which ends a walk.
int SS_RgnGrp_next(const REGION_SELECT* sel, int id) {
  for (int i = id < 0 ? 0 : id + 1; i < SS_RGN_COUNT; ++i)
    if (SS_Region_isIncluded(i, sel)) return i;
  return SS_RGN_NONE;
}
int SS_RgnGrp_top(const REGION_SELECT* sel) { return SS_RgnGrp_next(sel, -1); }
// Only bits that belong to a table row count: a set with just bit 12 of word 0 is empty here.
bool SS_RgnGrp_isEmpty(const REGION_SELECT* sel) { return SS_RgnGrp_top(sel) == SS_RGN_NONE; }

void SS_RgnGrp_set(REGION_SELECT* dst, const REGION_SELECT* src) { *dst = *src; }

// Works word by word, so dst may be the same set as src or mask.
void SS_RgnGrp_maskingSet(REGION_SELECT* dst, const REGION_SELECT* src, const REGION_SELECT* mask) {
  for (int w = 0; w < 6; ++w) dst->word[w] = src->word[w] & mask->word[w];
}

// Compares raw words without the table, so a shared bit that no region owns also counts.
bool SS_RgnGrp_meets(const REGION_SELECT* a, const REGION_SELECT* b) {
  for (int w = 0; w < 6; ++w)
    if (a->word[w] & b->word[w]) return true;
  return false;
}

void SS_RgnGrp_getAllRgns(REGION_SELECT* dst) { *dst = SS_RgnSelAllDefRgn; }

int SS_RgnGrp_getPriOrder(int i) {
  // Guarded: the table has 56 entries, callers' indexes are not checked.
  return ValidId(i) ? TenKey_RGN_PR[i] : SS_RGN_NONE;
}

const char* SS_Region_getName(int id) {
  // Guarded: any id outside the table reads the closing row.
  return SS_Region_CvtTable[(id >= 0 && id <= SS_RGN_COUNT) ? id : SS_RGN_COUNT].name;
}

namespace {

// The first row whose setup code equals the code as one byte; rows
// without a setup code (255) never match.
int FindSetupRow(int code) {
  if (code == 255) return -1;
  // Only the low byte is compared, so a code that arrives as a negative char still matches: -128
  // becomes 128 and finds row 54.
  const uint8_t c = static_cast<uint8_t>(code);
  for (int id = 0; id < SS_RGN_COUNT; ++id) {
    const int32_t rc = SS_Region_CvtTable[id].setupCode;
    // The first test keeps rows without a code from matching a code such as 511, whose low byte is
    // 255.
    if (rc != 255 && static_cast<uint8_t>(rc) == c) return id;
  }
  return -1;
}

}  // namespace

int SS_Region_cvtRegionID(int code) {
  const int row = FindSetupRow(code);
  return row < 0 ? SS_RGN_NONE : row;
}

// Gives the row's storedId instead of its index. For the present table both conversions agree,
// since the rows that store 56 have no setup code and are never found.
int SS_Region_cvt_stupToSsRgn(int code) {
  const int row = FindSetupRow(code);
  return row < 0 ? SS_RGN_NONE : SS_Region_CvtTable[row].storedId;
}

// A region without a setup code returns 255, which converts back to 56 and not to the region.
int SS_Region_cvtSetupID(int id) { return ValidId(id) ? SS_Region_CvtTable[id].setupCode : -1; }

// The host codes must be in place before regions add their channels, because the DME regions find
// their slot by host.
void SS_PhsRegionSelect_init(PHS_REGION_SELECT* psel) {
  std::memset(psel, 0, sizeof *psel);
  static constexpr int32_t kDmeHost[4] = {3, 4, 5, 6};
  for (int i = 0; i < 4; ++i) psel->dme[i].host = kDmeHost[i];
  psel->zvk[0].host = 1;
  psel->zvk[1].host = 2;
}

// Slots are compared by position and the host codes are not looked at, so both selections need the
// host order that init writes.
bool SS_PhsRegionSelect_and(const PHS_REGION_SELECT* a, const PHS_REGION_SELECT* b) {
  uint16_t any = 0;
  for (int i = 0; i < 4; ++i) any |= a->dme[i].channel & b->dme[i].channel;
  for (int i = 0; i < 2; ++i) any |= (a->zvk[i].main & b->zvk[i].main) | (a->zvk[i].second & b->zvk[i].second);
  any |= (a->panel & b->panel) | (a->device & b->device) | (a->macro & b->macro);
  return any != 0;
}

// Each setter writes both fields, so choosing a mode also ends a don't-care state.
void NU_GlblMode_init(NU_GlblMode* m) { *m = {NU_GLBL_OTHERS, 1}; }
void NU_GlblMode_toSnapshotMode(NU_GlblMode* m) { *m = {NU_GLBL_SNAPSHOT, 1}; }
void NU_GlblMode_toEffectMode(NU_GlblMode* m) { *m = {NU_GLBL_EFFECT, 1}; }
void NU_GlblMode_toShotboxMode(NU_GlblMode* m) { *m = {NU_GLBL_SHOTBOX, 1}; }
void NU_GlblMode_toOthersMode(NU_GlblMode* m) { *m = {NU_GLBL_OTHERS, 1}; }
void NU_GlblMode_toMacroMode(NU_GlblMode* m) { *m = {NU_GLBL_MACRO, 1}; }
// The 0 for a mode that is not valid equals NU_GLBL_SNAPSHOT, so a caller cannot tell the two
// apart here.
int NU_GlblMode_get(const NU_GlblMode* m) { return m->valid ? m->mode : 0; }
// 5 lies outside the enum's 0 to 4, so here a don't-care mode can be told from a real one.
int NU_GlblMode_getCarefully(const NU_GlblMode* m) { return m->valid ? m->mode : 5; }
// The mode value stays in the struct but both getters ignore it until a setter makes it valid
// again.
void NU_GlblMode_dontCare(NU_GlblMode* m) { m->valid = 0; }
NU_GlblMode NU_GlblMode_make(int m) { return {m, 1}; }
NU_GlblMode NU_GlblMode_makeDontCare() { return {NU_GLBL_OTHERS, 0}; }
