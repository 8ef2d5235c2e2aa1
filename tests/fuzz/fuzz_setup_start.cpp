// Start-up over whatever the setup files hold: the input fills the system
// backup, the headers of every backup file and master section, and the
// trailer words; then the whole start runs.
#include "fuzz_setup_common.h"

using namespace setup_layout;

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
};

// A header whose magic0 is one of the values the start looks for, or raw.
void header(Reader& r, uint8_t* h) {
  static const uint32_t kMagic[] = {0, kMagicBuilding, kMagicValid};
  const uint8_t sel = r.byte();
  const uint32_t raw = r.word();
  SetupHeader_SetMagic0(h, (sel & 3) < 3 ? kMagic[sel & 3] : raw);
  SetupHeader_SetVersion(h, r.word());
  const uint32_t size = r.word();
  SetupHeader_SetDataSize(h, (sel & 4) ? size : size % 400000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup::Init(true);
  Reader r{data, size};
  uint8_t* m = SetupMasterPanel;
  for (size_t i = 0; i < kSysSize; ++i) SetupBackupSys[i] = r.byte();
  for (int row = FILE_ENG; row < FILE_COUNT; ++row)
    if (row != FILE_MENU2) header(r, Setup_FileAddress(row));
  static const size_t kHeaders[] = {kSysOff,       kEngOff,        kTallyOff,       kQWTallyOff,     kRouterOff,
                                    kQWRouterOff,  kXlinkOff,      kQWXlinkOff,     kMenuOff,        kInitOff,
                                    kShotBoxOff,   kTimelineOff,   kMacroAttachOff, kMasterSnapOff,  kMasterEffOff,
                                    kRouterSnapOff};
  for (size_t off : kHeaders) header(r, m + off);
  for (size_t off = kTrailerOff; off < kMasterSize; off += 4) {
    uint32_t w = r.word();
    memcpy(m + off, &w, 4);
  }
  m[kEngOff + 128 + 93401] = r.byte();
  Setup_Initialize();
  return 0;
}
