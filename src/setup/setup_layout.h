// Byte layout of the setup files: the 4 MB master image, its sections and
// resumable regions, the trailer words and the backup files.  Every
// number here is a stored format read back by the next start.
#pragma once
#include <cstddef>
#include <cstdint>

namespace setup_layout {

constexpr size_t kMasterSize = 4194304;
constexpr size_t kHeaderSize = 128;

constexpr uint32_t kMagicValid = 0x506D6763;
constexpr uint32_t kMagicBuilding = 0x506D0000;
constexpr uint32_t kMagicLow = 0x6763;
constexpr uint32_t kMagic1 = 0x44554D59;
constexpr uint32_t kVersionFactory = 120;
constexpr uint32_t kVersionInitStatus = 123;

// Sections of the master image (header at the offset, payload at +128).
constexpr size_t kSysOff = 0, kSysSize = 480, kSysPayload = 352;
constexpr size_t kEngOff = 480, kEngSize = 93552, kEngPayload = 93424;
constexpr size_t kTallyOff = 94032, kTallySize = 65536, kTallyPayload = 65408;
constexpr size_t kQWTallyOff = 159568, kQWTallySize = 361376, kQWTallyPayload = 361246;
constexpr size_t kRouterOff = 520944, kRouterSize = 131072, kRouterPayload = 130944;
// Router name areas of the router section: the group-0 name table, the
// description group byte (0..7), the second group byte (1..7) and the
// second group's name table (32,768 bytes each table).
constexpr size_t kRouterNamesOff = kRouterOff + kHeaderSize;
constexpr size_t kRouterDescGroupOff = 553840, kRouterSecondGroupOff = 553841;
constexpr size_t kRouterSecondNamesOff = 586480;
constexpr size_t kRouterNameTableBytes = 32768;
constexpr size_t kQWRouterOff = 652016, kQWRouterSize = 320100, kQWRouterPayload = 319970;
constexpr size_t kXlinkOff = 972116, kXlinkSize = 5248, kXlinkPayload = 5120;
constexpr size_t kQWXlinkOff = 977364, kQWXlinkSize = 2852, kQWXlinkPayload = 2722;
constexpr size_t kMenuOff = 980216, kMenuSize = 8192;
constexpr size_t kMenuSysOff = 980344, kMenuSysSize = 3968;
constexpr size_t kMenuOpeOff = 984312, kMenuOpeSize = 4096;
constexpr size_t kMenu2Off = 988408, kMenu2Size = 8192;
constexpr size_t kInitOff = 996600, kInitSize = 13712, kInitPayload = 13584;
constexpr size_t kHwIdOff = 1010312, kHwIdSize = 8192;

// Resumable regions: a header at the start, no backup file.
constexpr size_t kShotBoxOff = 1018504, kShotBoxSize = 191240;
constexpr size_t kTimelineOff = 1209744, kTimelineSize = 1938048;
constexpr size_t kMacroAttachOff = 3147792, kMacroAttachSize = 80136;
constexpr uint32_t kMacroAttachDataSize = 80008;
constexpr size_t kMasterSnapOff = 3227928, kMasterSnapSize = 191240;
constexpr size_t kMasterEffOff = 3419168, kMasterEffSize = 191240;
constexpr size_t kRouterSnapOff = 3610408, kRouterSnapSize = 218936;
constexpr size_t kReservedOff = 3829344, kReservedSize = 364896;

// Trailer (32-bit little-endian words).
constexpr size_t kTrailerOff = 0x3FFFC0, kTrailerSize = 64;
constexpr size_t kTrailerSizeWords = 0x3FFFC0;  // five words
constexpr uint32_t kSizeWords[5] = {3829344, 1018504, 191240, 1938048, 80136};
constexpr size_t kClearRequestOff = 0x3FFFF4;
constexpr uint32_t kClearRequestAll = 0x41434C52;
constexpr uint32_t kClearRequestNone = 0x434C5246;
constexpr size_t kMarkerOff = 0x3FFFF8;
constexpr uint32_t kMarker = 0x5352414D;
constexpr size_t kStatusOff = 0x3FFFFC;

// Places other subsystems read in the master image.
constexpr size_t kInitPayloadOff = kInitOff + kHeaderSize;           // 996,728
constexpr size_t kInitAuxXptOff = kInitPayloadOff + 34;              // 996,762
constexpr size_t kMacroAttachDataOff = kMacroAttachOff + kHeaderSize;  // 3,147,920
constexpr size_t kQWRouterBufOff = kQWRouterOff + kHeaderSize;       // 652,144

// Backup files (rows of the file table).
enum SetupFileRow : int {
  FILE_MASTER = 0,
  FILE_SYS,
  FILE_ENG,
  FILE_TALLY,
  FILE_QWTALLY,
  FILE_ROUTER,
  FILE_QWROUTER,
  FILE_XLINK,
  FILE_QWXLINK,
  FILE_MENU,
  FILE_MENU2,
  FILE_INIT,
  FILE_COUNT
};
constexpr size_t kFileSize[FILE_COUNT] = {kMasterSize, 480,  93552, 65536, 361376, 131072,
                                          320100,      5248, 2852,  8192,  8192,   13712};

// Where the menu backup file keeps its two parts.
constexpr size_t kMenuFileSysOff = 128;
constexpr size_t kMenuFileOpeOff = 4096;

// Engineering backup: crosspoint assign table t (0..14) at 128 + 600 t.
constexpr size_t kXptAssignTableSize = 600;
constexpr int kXptAssignTables = 15;

// ---- checks ---------------------------------------------------------------------
constexpr size_t kSections[][2] = {
    {kSysOff, kSysSize},           {kEngOff, kEngSize},           {kTallyOff, kTallySize},
    {kQWTallyOff, kQWTallySize},   {kRouterOff, kRouterSize},     {kQWRouterOff, kQWRouterSize},
    {kXlinkOff, kXlinkSize},       {kQWXlinkOff, kQWXlinkSize},   {kMenuOff, kMenuSize},
    {kMenu2Off, kMenu2Size},       {kInitOff, kInitSize},         {kHwIdOff, kHwIdSize},
    {kShotBoxOff, kShotBoxSize},   {kTimelineOff, kTimelineSize}, {kMacroAttachOff, kMacroAttachSize},
    {kMasterSnapOff, kMasterSnapSize}, {kMasterEffOff, kMasterEffSize}, {kRouterSnapOff, kRouterSnapSize},
    {kReservedOff, kReservedSize}, {kTrailerOff, kTrailerSize},
};
constexpr bool contiguous() {
  size_t at = 0;
  for (const auto& s : kSections) {
    if (s[0] != at) return false;
    at += s[1];
  }
  return at == kMasterSize;
}
static_assert(contiguous(), "master sections must follow each other and fill 4 MB");
static_assert(kSysSize == kHeaderSize + kSysPayload && kEngSize == kHeaderSize + kEngPayload);
static_assert(kTallySize == kHeaderSize + kTallyPayload && kRouterSize == kHeaderSize + kRouterPayload);
static_assert(kXlinkSize == kHeaderSize + kXlinkPayload && kInitSize == kHeaderSize + kInitPayload);
static_assert(kQWTallySize >= kHeaderSize + kQWTallyPayload && kQWRouterSize >= kHeaderSize + kQWRouterPayload);
static_assert(kQWXlinkSize >= kHeaderSize + kQWXlinkPayload);
static_assert(kMenuSysOff == kMenuOff + kHeaderSize && kMenuOpeOff == kMenuSysOff + kMenuSysSize &&
              kMenu2Off == kMenuOpeOff + kMenuOpeSize);
static_assert(kMenuFileOpeOff == kMenuFileSysOff + kMenuSysSize);
static_assert(kSizeWords[0] == kReservedOff && kSizeWords[1] == kShotBoxOff && kSizeWords[2] == kShotBoxSize &&
              kSizeWords[3] == kTimelineSize && kSizeWords[4] == kMacroAttachSize);
static_assert(kTrailerOff == kMasterSize - kTrailerSize && kStatusOff + 4 == kMasterSize);
static_assert(kFileSize[FILE_SYS] == kSysSize && kFileSize[FILE_ENG] == kEngSize &&
              kFileSize[FILE_TALLY] == kTallySize && kFileSize[FILE_QWTALLY] == kQWTallySize &&
              kFileSize[FILE_ROUTER] == kRouterSize && kFileSize[FILE_QWROUTER] == kQWRouterSize &&
              kFileSize[FILE_XLINK] == kXlinkSize && kFileSize[FILE_QWXLINK] == kQWXlinkSize &&
              kFileSize[FILE_MENU] == kMenuSize && kFileSize[FILE_MENU2] == kMenu2Size &&
              kFileSize[FILE_INIT] == kInitSize);
static_assert(kHeaderSize + kXptAssignTableSize * kXptAssignTables <= kEngSize);

}  // namespace setup_layout
