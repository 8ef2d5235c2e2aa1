// Key conversion of the assignable modules.
#include "node/node_keyconv.h"

#include <cstddef>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_setup.h"

const uint16_t PnlConvertList_Trans_A[52][2] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {8, 8},   {9, 9},   {10, 10},
    {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20}, {21, 21},
    {22, 22}, {23, 23}, {24, 24}, {25, 25}, {26, 26}, {27, 27}, {28, 28}, {29, 29}, {30, 30}, {31, 31}, {32, 32},
    {33, 33}, {34, 34}, {35, 35}, {36, 36}, {37, 37}, {38, 38}, {39, 39}, {40, 40}, {41, 41}, {42, 42}, {43, 43},
    {44, 44}, {45, 46}, {46, 47}, {47, 48}, {48, 49}, {49, 50}, {50, 51}, {52, 45},
};
const uint16_t PnlConvertList_Trans_B[16][2] = {
    {0, 0x100}, {1, 0x101}, {2, 0x102},  {3, 0x103},  {4, 0x104},  {5, 0x105},  {6, 0x106},  {7, 0x107},
    {8, 0x108}, {9, 0x109}, {10, 0x10A}, {11, 0x10B}, {12, 0x10C}, {13, 0x10D}, {14, 0x10E}, {15, 0x10F},
};
const uint16_t PnlConvertList_TB_A[42][2] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 11},  {8, 12},  {9, 13},  {10, 7},
    {11, 8},  {12, 9},  {13, 10}, {14, 14}, {15, 15}, {16, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20}, {21, 21},
    {22, 22}, {23, 23}, {24, 24}, {25, 25}, {26, 26}, {27, 27}, {28, 28}, {29, 29}, {30, 30}, {31, 31}, {32, 32},
    {33, 33}, {34, 34}, {35, 35}, {36, 36}, {37, 37}, {38, 38}, {39, 39}, {40, 40}, {41, 41},
};
const uint16_t PnlConvertList_TB_B[19][2] = {
    {0, 0x30},  {1, 0x31},  {2, 0x32},  {3, 0x33},  {4, 0x34},  {5, 0x35},  {6, 0x36},
    {7, 0x37},  {8, 0x38},  {9, 0x39},  {10, 0x3A}, {11, 0x3C}, {12, 0x3D}, {13, 0x3E},
    {14, 0x3F}, {15, 0x40}, {16, 0x41}, {17, 0x42}, {18, 0x3B},
};
const uint16_t PnlConvertList_FlexPad[37][2] = {
    {0, 0x3000},  {1, 0x3001},  {2, 0x3002},  {3, 0x3003},  {4, 0x3004},  {5, 0x3005},  {6, 0x3006},  {7, 0x3008},
    {8, 0x3009},  {9, 0x3007},  {10, 0x300A}, {11, 0x300B}, {12, 0x300C}, {13, 0x300D}, {14, 0x300E}, {15, 0x300F},
    {16, 0x3010}, {17, 0x3011}, {18, 0x3012}, {19, 0x3013}, {20, 0x3014}, {21, 0x3015}, {22, 0x3016}, {23, 0x3017},
    {24, 0x3018}, {25, 0x3019}, {26, 0x301A}, {27, 0x301B}, {28, 0x301C}, {29, 0x301D}, {30, 0x301E}, {31, 0x301F},
    {32, 0x3020}, {33, 0x3021}, {34, 0x3022}, {35, 0x3023}, {36, 0x3024},
};

namespace {
// Record starts in the engineering setup (all records little-endian).
constexpr size_t kTransA = 23952;  // + 864 ME + 432 half + 16 e: kind u8 at +0, function at +8
constexpr size_t kTransB = 29136;  // + 512 ME + 256 half + 16 e: kind u8 at +0, function at +8
constexpr size_t kTb = 38352;      // + 16 e: kind s8 at +1, function at +8
constexpr size_t kFlex = 39056;    // + 448 pad + 16 e: function at +8
constexpr size_t kUtil = 54672;    // + 272 module + 8 e: code at +0
constexpr int kPads = 12;          // Varo Ver assignment pads 0..11

uint16_t eng_u16(size_t at) { return uint16_t(lgStup_engByte(at) | lgStup_engByte(at + 1) << 8); }

template <size_t N>
bool list_code(const uint16_t (&list)[N][2], uint16_t function, uint16_t* code) {
  for (const auto& p : list)
    if (p[0] == function) {
      *code = p[1];
      return true;
    }
  return false;
}

// Where a button's key comes from.
enum KeySrc : uint8_t {
  KS_REC,    // record first + (number - lo) of the module's table (transition: table A)
  KS_REC_B,  // transition table B, record first + (number - lo)
  KS_FIXED,  // kind `kind`, function first + (number - lo)
  KS_LCD,    // code first + (number - lo), kind `kind`; not converted
};
// Trackball rows that hold only with DEV off or on the active path.
enum KeyDev : uint8_t { KD_ANY, KD_OFF, KD_ON };

struct KeyMapRow {
  uint8_t type;
  uint16_t lo, hi;
  KeySrc src;
  uint16_t first;
  uint8_t kind;
  KeyDev dev;
};

template <size_t N>
const KeyMapRow* key_row(const KeyMapRow (&map)[N], const LG_EV_MESSAGE* ev, bool devOn = false) {
  for (const KeyMapRow& r : map)
    if (ev->type == r.type && ev->number >= r.lo && ev->number <= r.hi &&
        (r.dev == KD_ANY || (r.dev == KD_ON) == devOn))
      return &r;
  return nullptr;
}
uint16_t key_index(const KeyMapRow* r, const LG_EV_MESSAGE* ev) { return uint16_t(r->first + (ev->number - r->lo)); }

// Tables A and B of the transition button assignment.  The B buttons
// 0x44..0x47 and 0x48..0x4B are crossed on purpose.
constexpr KeyMapRow kTransMap[] = {
    {LG_DEV_BUTTON, 0x000, 0x000, KS_FIXED, 52, 0, KD_ANY}, {LG_DEV_LED_BTN, 0x00, 0x13, KS_REC, 0, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x20, 0x21, KS_REC, 20, 0, KD_ANY},    {LG_DEV_LED_BTN, 0x30, 0x32, KS_REC, 22, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x35, 0x36, KS_REC, 25, 0, KD_ANY},    {LG_DEV_LED_BTN, 0x40, 0x43, KS_REC_B, 0, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x44, 0x47, KS_REC_B, 8, 0, KD_ANY},   {LG_DEV_LED_BTN, 0x48, 0x4B, KS_REC_B, 4, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x4C, 0x4F, KS_REC_B, 12, 0, KD_ANY},
};

// The LCD buttons of the Vuroz Ode and utility modules are numbered in
// their module's 0x100 row (the default device tables, the status binding);
// LCD button n is device 0x100 + n.
constexpr uint16_t kLcdRow = 0x100;

constexpr KeyMapRow kFlexMap[] = {
    {LG_DEV_LED_BTN, 0x100, 0x106, KS_REC, 0, 0, KD_ANY},  {LG_DEV_LED_BTN, 0x000, 0x001, KS_REC, 7, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x107, 0x107, KS_REC, 9, 0, KD_ANY},  {LG_DEV_LED_BTN, 0x011, 0x013, KS_REC, 10, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x010, 0x010, KS_REC, 13, 0, KD_ANY},
    {LG_DEV_LCD_BTN, kLcdRow + 0x00, kLcdRow + 0x0E, KS_LCD, 0x4000, 0, KD_ANY},
};

constexpr KeyMapRow kTbMap[] = {
    {LG_DEV_LED_BTN, 0x00, 0x06, KS_REC, 0, 0, KD_ANY},      {LG_DEV_LED_BTN, 0x07, 0x0A, KS_REC, 10, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x0B, 0x0D, KS_REC, 7, 0, KD_ANY},      {LG_DEV_LED_BTN, 0x0E, 0x15, KS_REC, 14, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x100, 0x112, KS_REC, 22, 0, KD_OFF},   {LG_DEV_LED_BTN, 0x100, 0x107, KS_FIXED, 80, 80, KD_ON},
    {LG_DEV_LED_BTN, 0x108, 0x108, KS_FIXED, 56, 80, KD_ON}, {LG_DEV_LED_BTN, 0x109, 0x10B, KS_FIXED, 88, 80, KD_ON},
    {LG_DEV_LED_BTN, 0x10C, 0x10C, KS_FIXED, 60, 80, KD_ON}, {LG_DEV_LED_BTN, 0x10D, 0x10D, KS_FIXED, 61, 48, KD_ON},
    {LG_DEV_LED_BTN, 0x10E, 0x112, KS_FIXED, 91, 80, KD_ON}, {LG_DEV_LED_BTN, 0x200, 0x200, KS_FIXED, 67, 48, KD_ANY},
};

constexpr KeyMapRow kUtilMap[] = {
    {LG_DEV_LED_BTN, 0x100, 0x100, KS_REC, 10, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x101, 0x10A, KS_REC, 0, 0, KD_ANY},
    {LG_DEV_LED_BTN, 0x10B, 0x110, KS_REC, 11, 0, KD_ANY},
    {LG_DEV_LCD_BTN, kLcdRow + 0x00, kLcdRow + 0x17, KS_LCD, 32, 1, KD_ANY},
};

int conv_trans(int block, const LG_EV_MESSAGE* ev, LgEvConvKey_t* key) {
  const LgBlockConvData* d = Lgblock_GetLgblockConvData(block);
  if (d->assignedMe >= LG_ME_MAX || d->subFlag > 1 || d->line >= LG_LINE_MAX) return 0;
  const int m = d->assignedMe;
  const int h = lgStup_mainSub(m, d->line) == 1 ? d->subFlag : 0;
  const KeyMapRow* r = key_row(kTransMap, ev);
  if (!r) return 0;
  const uint16_t e = key_index(r, ev);
  if (r->src == KS_FIXED) {
    key->kind = r->kind;
    key->function = e;
  } else {
    size_t at =
        r->src == KS_REC_B ? kTransB + 512 * size_t(m) + 256 * size_t(h) : kTransA + 864 * size_t(m) + 432 * size_t(h);
    at += 16 * size_t(e);
    key->kind = lgStup_engByte(at);
    key->function = eng_u16(at + 8);
  }
  convert_cmd_pnl2lbt_Trans(key);
  return 1;
}

int conv_flex(int block, const LG_EV_MESSAGE* ev, LgEvConvKey_t* key) {
  const KeyMapRow* r = key_row(kFlexMap, ev);
  if (!r) return 1;
  const uint16_t e = key_index(r, ev);
  if (r->src == KS_LCD) {
    key->code = e;
    return 1;
  }
  const LgBlockConvData* d = Lgblock_GetLgblockConvData(block);
  // Without an assigned ME there is no pad to read: the button routes nowhere.
  if (d->assignedMe >= LG_ME_MAX) return 1;
  const int pad = (lgStup_mainSub(d->assignedMe, d->line) == 2 || d->halfKind == 1) ? d->assignedMe : d->assignedMe + 6;
  if (pad >= kPads) return 1;
  key->function = eng_u16(kFlex + 448 * size_t(pad) + 16 * size_t(e) + 8);
  convert_cmd_pnl2lbt_FlexPad(key);
  return 1;
}

int conv_tb(const LG_EV_MESSAGE* ev, LgEvConvKey_t* key) {
  const int dev = node_querryActiveByAbsPath(lgBlock_getNodeStatus(LGBLK_TB), LGBLK_TB, "@PNU_X_TB@DEV");
  const KeyMapRow* r = key_row(kTbMap, ev, dev != 0);
  if (!r) return 1;
  const uint16_t e = key_index(r, ev);
  if (r->src == KS_FIXED) {
    key->kind = r->kind;
    key->function = e;
  } else {
    const size_t at = kTb + 16 * size_t(e);
    key->kind = uint16_t(int16_t(int8_t(lgStup_engByte(at + 1))));
    key->function = eng_u16(at + 8);
  }
  convert_cmd_pnl2lbt_TB(key, dev);
  return 1;
}

int conv_util(int block, const LG_EV_MESSAGE* ev, LgEvConvKey_t* key) {
  const KeyMapRow* r = key_row(kUtilMap, ev);
  if (!r) return 1;
  const uint16_t e = key_index(r, ev);
  key->kind = r->kind;
  key->code = r->src == KS_LCD ? e : eng_u16(kUtil + 272 * size_t(block - LGBLK_UTIL1) + 8 * size_t(e));
  return 1;
}
}  // namespace

void convert_cmd_pnl2lbt_Trans(LgEvConvKey_t* key) {
  bool found = key->kind != 0 ? list_code(PnlConvertList_Trans_B, key->function, &key->code)
                              : list_code(PnlConvertList_Trans_A, key->function, &key->code);
  if (!found) key->code = 255;
}

void convert_cmd_pnl2lbt_TB(LgEvConvKey_t* key, int devActive) {
  if (key->kind != 0 && devActive) {
    key->code = key->function;
    return;
  }
  bool found = key->kind != 0 ? list_code(PnlConvertList_TB_B, key->function, &key->code)
                              : list_code(PnlConvertList_TB_A, key->function, &key->code);
  if (!found) key->code = key->function == 0x43 ? 0x43 : 255;
}

void convert_cmd_pnl2lbt_FlexPad(LgEvConvKey_t* key) {
  if (!list_code(PnlConvertList_FlexPad, key->function, &key->code)) key->code = 0xFFFF;
}

int node_buildConvKey(int block, const LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!key) return 0;
  // Code 0 is routed on the trackball and utility trees: a key that no
  // row sets must not look like it.
  *key = LgEvConvKey_t{0, 0xFFFF, 0xFFFF};
  if (!event) return 0;
  switch (Lgblock_MeKindOf(block, nullptr, nullptr)) {
    case LGME_TRANS:
    case LGME_S_TRANS: return conv_trans(block, event, key);
    case LGME_FLEX: return conv_flex(block, event, key);
    default: break;
  }
  if (block == LGBLK_TB) return conv_tb(event, key);
  if (block == LGBLK_UTIL1 || block == LGBLK_UTIL2) return conv_util(block, event, key);
  return 1;
}
