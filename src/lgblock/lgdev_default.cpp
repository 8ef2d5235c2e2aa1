// The module default tables, written as runs of device numbers and
// expanded once into constant entry arrays.
#include "lgblock/lgdev_default.h"

#include <mutex>

namespace {
// One pool serves the entries of all modules and kinds together.
constexpr int kPoolSize = 1024;

// The module tables point into `pool` of the same object, so a Tables must stay where it was
// built: a copy would still point at the entries of the original.
struct Tables {
  LgDevModuleTbl_t mod[LGDEV_MODULE_COUNT] = {};
  LgDevEntry_t pool[kPoolSize] = {};
  int used = 0;
};

// Appends the entries of one module kind to the pool.
class KindBuilder {
 public:
  // Marks the current end of the pool as the start of this kind's entries. Entries of a kind must
  // lie together, so finish one builder before creating the next. Opening the same kind twice for
  // a module would move its start while devMax kept counting from the first time.
  KindBuilder(Tables& t, LgDevModuleTbl_t& m, uint8_t kind) : t_(t), m_(m), kind_(kind) {
    m_.def[kind] = &t_.pool[t_.used];
  }
  // Device numbers first..last, of the kind's type unless `type` is given.
  KindBuilder& run(uint16_t first, uint16_t last, uint8_t block = 0, int type = -1) {
    // The counter is 32 bits wide so that a run ending at 0xFFFF terminates; a 16-bit one would
    // wrap to 0 and go on.
    for (uint32_t n = first; n <= last; ++n) one(uint16_t(n), block, type);
    return *this;
  }
  // The order of calls is the mapping: once the table is copied into a conversion slot, the first
  // entry appended answers for physical device 1, the second for device 2. Reordering runs
  // therefore reassigns devices.
  KindBuilder& one(uint16_t number, uint8_t block = 0, int type = -1) {
    // A dropped entry is not counted either, so devMax never covers entries that were not written.
    if (t_.used >= kPoolSize) return *this;  // checked by the table test
    t_.pool[t_.used++] = LgDevEntry_t{block, uint8_t(type < 0 ? kind_ : type), number};
    ++m_.devMax[kind_];
    return *this;
  }
  // A list of single device numbers.
  template <size_t N>
  KindBuilder& list(const uint16_t (&numbers)[N], uint8_t block = 0) {
    for (uint16_t n : numbers) one(n, block);
    return *this;
  }

 private:
  Tables& t_;
  LgDevModuleTbl_t& m_;
  uint8_t kind_;
};

// module() has to be called before kind(), which dereferences `m`. Kinds a module does not open
// keep a null `def` and a count of 0.
struct Builder {
  Tables& t;
  LgDevModuleTbl_t* m = nullptr;
  Builder& module(int index, const char* name) {
    m = &t.mod[index];
    m->name = name;
    return *this;
  }
  KindBuilder kind(uint8_t k) { return KindBuilder(t, *m, k); }
};

// The 48 LED buttons of the 12-button crosspoint module.
void xpt12_buttons(KindBuilder k) {
  // Columns 0 to 7 of all four rows come first, then columns 8 to 11. Device 1 is 0x200, device 9
  // is 0x300, device 33 is 0x208 and device 48 is 0x10B. The builder arrives by value, but its
  // copy refers to the same pool and counters, so the caller can go on appending.
  k.run(0x200, 0x207).run(0x300, 0x307).run(0x000, 0x007).run(0x100, 0x107);
  k.run(0x208, 0x20B).run(0x308, 0x30B).run(0x008, 0x00B).run(0x108, 0x10B);
}

// The kinds that KY106 and KY111 have in common; their LED buttons and character displays are
// listed separately because the order differs.
void transition_fixed(Builder& b) {
  b.kind(LG_DEV_BUTTON).one(0);
  b.kind(LG_DEV_FADER).one(0);
  b.kind(LG_DEV_FADERDISP).one(0);
  b.kind(LG_DEV_KEYPRIODISP).one(0).one(1);
}

void build(Tables& t) {
  Builder b{t};
  // Block numbers for devices that always belong to one block. Entries without one hold block 0,
  // which Lgblock_SetPhs2LgDevConv_BlockNum can replace in the conversion table.
  constexpr uint8_t kMenu = 34, kTb = 121, kTenKey = 27, kMfTenKey = 172;

  b.module(LGDEV_KY101, "if410");
  b.kind(LG_DEV_VOLUME).run(0x100, 0x104, kMenu);
  b.kind(LG_DEV_LED_BTN).one(0x000, kMenu).one(0x001, kMenu).run(0x100, 0x11B, kMenu).run(0x120, 0x127, kMenu);

  b.module(LGDEV_KY102, "ky102");
  b.kind(LG_DEV_LED_BTN).run(0x200, 0x207).run(0x300, 0x307).run(0x000, 0x007).run(0x100, 0x107);
  b.kind(LG_DEV_LED).run(0, 7);
  b.kind(LG_DEV_CHARDISP).run(0x1000, 0x1007);

  b.module(LGDEV_KY103, "ky103");
  // The first 32 entries equal those of KY102; the second line appends columns 8 to 15 of the same
  // four rows.
  b.kind(LG_DEV_LED_BTN)
      .run(0x200, 0x207).run(0x300, 0x307).run(0x000, 0x007).run(0x100, 0x107)
      .run(0x208, 0x20F).run(0x308, 0x30F).run(0x008, 0x00F).run(0x108, 0x10F);
  b.kind(LG_DEV_LED).run(0, 15);
  b.kind(LG_DEV_CHARDISP).run(0x1000, 0x100F);

  b.module(LGDEV_KY104, "ky104");
  xpt12_buttons(b.kind(LG_DEV_LED_BTN));
  b.kind(LG_DEV_LCD_BTN).run(0, 14);
  b.kind(LG_DEV_LED).run(0, 11);
  b.kind(LG_DEV_CHARDISP).run(0x1000, 0x100B);

  b.module(LGDEV_KY105, "KY105");
  b.kind(LG_DEV_LED_BTN).run(0x100, 0x106).list({0x000, 0x001, 0x107, 0x011, 0x012, 0x013, 0x010});
  // Numbers here follow no simple run: LCD button 1 is 0x10C and button 15 is 0x100.
  b.kind(LG_DEV_LCD_BTN).list({0x10C, 0x10D, 0x10E, 0x109, 0x10A, 0x10B, 0x106, 0x107, 0x108, 0x103, 0x104,
                               0x105, 0x102, 0x101, 0x100});

  b.module(LGDEV_KY106, "ky106");
  transition_fixed(b);
  // The first 25 entries are 0x00 to 0x13 and the five listed numbers, so device 26 is 0x48 and
  // device 34 is 0x40. The upper group of eight comes before the lower one.
  b.kind(LG_DEV_LED_BTN).run(0x00, 0x13).list({0x20, 0x21, 0x30, 0x31, 0x32}).run(0x48, 0x4F).run(0x40, 0x47);
  b.kind(LG_DEV_CHARDISP).one(0x00).one(0x10).run(0x24, 0x27).run(0x20, 0x23);

  b.module(LGDEV_KY107, "ky107");
  b.kind(LG_DEV_LED_BTN).run(0x100, 0x110);
  b.kind(LG_DEV_LCD_BTN).run(0x100, 0x117);

  b.module(LGDEV_KY108, "phs2Lg");
  b.kind(LG_DEV_TRACKBALL).one(0, kTb);
  // The 0x00 and 0x100 ranges interleave: devices 1 to 18 are 0x00 to 0x11, 19 and 20 are 0x10C
  // and 0x10D, and 21 continues with 0x12.
  b.kind(LG_DEV_LED_BTN)
      .run(0x00, 0x11, kTb).run(0x10C, 0x10D, kTb).run(0x12, 0x15, kTb).one(0x10E, kTb)
      .run(0x100, 0x103, kTb).one(0x10F, kTb).run(0x104, 0x107, kTb).one(0x110, kTb)
      .run(0x108, 0x10B, kTb).run(0x111, 0x112, kTb);
  b.kind(LG_DEV_CHARDISP).one(0, kTb);

  b.module(LGDEV_KY109, "PNU_X_ky109");
  b.kind(LG_DEV_VOLUME).run(0x100, 0x104);
  b.kind(LG_DEV_LED_BTN)
      .run(0x101, 0x105).list({0x100, 0x106, 0x107})
      .run(0x110, 0x117).run(0x120, 0x127).run(0x130, 0x137).run(0x180, 0x187);
  b.kind(LG_DEV_LED).run(0x100, 0x107);
  b.kind(LG_DEV_CHARDISP).run(0x110, 0x117).run(0x100, 0x104);

  b.module(LGDEV_KY110, "ky110");
  b.kind(LG_DEV_BUTTON).run(0x100, 0x10B, kTenKey);
  b.kind(LG_DEV_LED_BTN)
      .list({0x103, 0x102, 0x104, 0x105, 0x005, 0x006, 0x131, 0x130, 0x110, 0x000}, kTenKey)
      .run(0x111, 0x115, kTenKey).one(0x001, kTenKey).run(0x116, 0x119, kTenKey)
      .list({0x133, 0x002}, kTenKey).run(0x11A, 0x11D, kTenKey).list({0x134, 0x003}, kTenKey)
      .run(0x120, 0x123, kTenKey).list({0x135, 0x004, 0x012, 0x011, 0x010}, kTenKey);
  b.kind(LG_DEV_CHARDISP).one(1, kTenKey).one(0, kTenKey);

  b.module(LGDEV_KY111, "ky111");
  transition_fixed(b);
  b.kind(LG_DEV_LED_BTN)
      .list({0x0F, 0x10, 0x13, 0x0E, 0x20, 0x35, 0x36, 0x31, 0x32})
      .run(0x09, 0x0D)
      .list({0x03, 0x00, 0x01, 0x11, 0x12, 0x02, 0x04, 0x21, 0x30, 0x07, 0x08})
      .run(0x48, 0x4F).run(0x40, 0x47);
  b.kind(LG_DEV_CHARDISP).one(0x10).one(0x00).run(0x24, 0x27).run(0x20, 0x23);

  b.module(LGDEV_KY112_1, "ky112");
  b.kind(LG_DEV_LED_BTN).run(0x04, 0x07).run(0x0C, 0x0F).run(0x00, 0x03).run(0x08, 0x0B);
  b.kind(LG_DEV_CHARDISP).run(4, 7).run(0, 3);
  // Same order as the table before, with button numbers 0x10 higher and display numbers 8 higher.
  // LgDevDefault_ForBoard gives only the first of the pair; this one is fetched by its module
  // index.
  b.module(LGDEV_KY112_2, "ky112_2");
  b.kind(LG_DEV_LED_BTN).run(0x14, 0x17).run(0x1C, 0x1F).run(0x10, 0x13).run(0x18, 0x1B);
  b.kind(LG_DEV_CHARDISP).run(0x0C, 0x0F).run(0x08, 0x0B);

  b.module(LGDEV_KY113, "ky113");
  b.kind(LG_DEV_FADER).one(0);
  b.kind(LG_DEV_LED_BTN)
      .run(0x100, 0x103)
      .list({0x130, 0x131, 0x013, 0x141, 0x146, 0x010, 0x132, 0x133, 0x012, 0x140, 0x145, 0x011})
      .list({0x030, 0x040, 0x050, 0x060, 0x031, 0x041, 0x051, 0x061});
  b.kind(LG_DEV_CHARDISP).run(0x20, 0x23);
  b.kind(LG_DEV_FADERDISP).one(0);

  b.module(LGDEV_KY114, "ky114");
  b.kind(LG_DEV_FADER).one(0);
  {
    // The builder is named so that the shared 48 buttons and the 22 after them form one kind; a
    // second b.kind() would move the start to entry 49. Numbers such as 0x001 occur in both groups
    // with block 0, so those entries stay identical until a block or number is written to the
    // conversion table.
    KindBuilder k = b.kind(LG_DEV_LED_BTN);
    xpt12_buttons(k);
    k.run(0x001, 0x004).list({0x000, 0x00A, 0x00F, 0x013, 0x00E, 0x00D, 0x020, 0x021});
    k.list({0x044, 0x04C, 0x045, 0x04D, 0x046, 0x04E, 0x047, 0x04F, 0x031, 0x032});
  }
  b.kind(LG_DEV_LED).run(0, 11).one(0x1000).one(0x1001);
  b.kind(LG_DEV_CHARDISP).run(0x1000, 0x100B);
  b.kind(LG_DEV_FADERDISP).one(0);

  b.module(LGDEV_KY116, "ky116");
  // A physical plain button that is presented to the panel logic as an LED button; its number
  // 0x10D is absent from the LED button list below.
  b.kind(LG_DEV_BUTTON).one(0x10D, kTb, LG_DEV_LED_BTN);
  b.kind(LG_DEV_VOLUME).run(0x100, 0x104, kMenu);
  b.kind(LG_DEV_JOYSTICK).one(0, kTb);
  // One physical kind feeds two blocks: devices 1 to 12 and 33 go to kTb, devices 13 to 32 to
  // kMfTenKey. Numbers such as 0x007 appear under both, so block and number must be read together.
  b.kind(LG_DEV_LED_BTN)
      .list({0x000, 0x005, 0x00D, 0x007, 0x008, 0x10C, 0x009, 0x00A, 0x200, 0x109, 0x10E, 0x10F}, kTb)
      .list({0x101, 0x100, 0x007, 0x102, 0x200, 0x004, 0x300, 0x201, 0x001, 0x301, 0x202, 0x000, 0x008, 0x009,
             0x005, 0x006, 0x002, 0x003, 0x00A, 0x00B},
            kMfTenKey)
      .one(0x00B, kTb);
}

const Tables& tables() {
  // Static storage keeps the returned pointers valid for the rest of the run, and call_once makes
  // concurrent first callers wait until the tables are complete.
  static Tables t;
  static std::once_flag once;
  std::call_once(once, [] { build(t); });
  return t;
}
}  // namespace

const LgDevModuleTbl_t* LgDevDefault_Get(int module) {
  if (module < 0 || module >= LGDEV_MODULE_COUNT) return nullptr;
  return &tables().mod[module];
}

// Several codes may share a module: 21 and 47 both give KY102, 27 and 51 both give KY105. An
// unlisted code gives null, which the caller has to test.
const LgDevModuleTbl_t* LgDevDefault_ForBoard(int code) {
  struct Row {
    int code;
    int module;
  };
  static constexpr Row kRows[] = {
      {19, LGDEV_KY101}, {21, LGDEV_KY102}, {23, LGDEV_KY103}, {25, LGDEV_KY104},   {27, LGDEV_KY105},
      {29, LGDEV_KY106}, {31, LGDEV_KY107}, {33, LGDEV_KY108}, {35, LGDEV_KY109},   {37, LGDEV_KY110},
      {39, LGDEV_KY111}, {41, LGDEV_KY112_1}, {43, LGDEV_KY113}, {45, LGDEV_KY114}, {47, LGDEV_KY102},
      {49, LGDEV_KY116}, {51, LGDEV_KY105},
  };
  for (const Row& r : kRows)
    if (r.code == code) return LgDevDefault_Get(r.module);
  return nullptr;
}
