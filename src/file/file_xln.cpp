#include "file/file_xln.h"

#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/pi_mutex.h"
#include "common/utl.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_setup.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"
#include "system/system_main.h"
#include "tally/tally_setup.h"

uint8_t BusLinkSetup[kBusLinkSetupSize];
uint8_t BusLinkMatrixLevel[kBusLinks];

namespace {

// Held for one copy of the live table, in or out.
PiMutex g_busLinkMu;

constexpr char kTag[] = "file";
constexpr int kQwSize = 2722;
constexpr int kDataSize = kBusLinkSetupSize + kQwSize;  // 7,010
constexpr size_t kXlnImage = setup_layout::kXlinkOff + setup_layout::kHeaderSize;      // 972,244
constexpr size_t kQwImage = setup_layout::kQWXlinkOff + setup_layout::kHeaderSize;     // 977,492

constexpr size_t kRouNames = 65538;  // description names before the QW-NET router setup
constexpr int kRouDataSize = static_cast<int>(kRouNames + setup_layout::kQWRouterPayload);        // 385,508
constexpr int kTlyDataSize = static_cast<int>(tally_setup::kFileData + setup_layout::kQWTallyPayload);  // 423,854
constexpr size_t kQwTallyImage = setup_layout::kQWTallyOff + setup_layout::kHeaderSize;  // 159,696
static_assert(kRouDataSize == 385508 && kTlyDataSize == 423854 && kQwTallyImage == 159696);

// The kinds whose files carry a QW-NET mode byte, and what a load does
// when the byte and the running system differ.  A file of the current
// version switches to the running system's mode; an old file carries no
// byte, so only a QW-NET system switches, with the kind's old-file factory.
enum QwKind { QK_ROU, QK_TLY, QK_XLN };
struct QwModeRow {
  void (*factory)();    // current version, running without QW-NET
  void (*factoryQW)();  // current version, running with QW-NET
  void (*oldFile)();    // old version, running with QW-NET
};
constexpr QwModeRow kQwMode[] = {
    {Setup_Router_PartialFactory, Setup_Router_PartialFactoryQW, Setup_Router_PartialFactory},
    {Setup_Tally_PartialFactory, Setup_Tally_PartialFactoryQW, Setup_Tally_PartialFactoryQW},
    {Setup_Xlink_PartialFactory, Setup_Xlink_PartialFactoryQW, Setup_Xlink_PartialFactory},
};

// The mode switch after a load; the mode byte follows the running system.
int finish_load(QwKind kind, bool current, uint8_t* mode, const char* fn) {
  const QwModeRow& row = kQwMode[kind];
  const uint8_t q = SysConfQWNet_isEnable() ? 1 : 0;
  int result = PFE_OK;
  bool differs;
  {
    // The mode byte heads a network section: read and written under the
    // tally image lock, as the rest of it.
    std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
    differs = current ? *mode != q : q != 0;
  }
  if (differs) {
    (current ? (q ? row.factoryQW : row.factory) : row.oldFile)();
    result = q ? PFE_RLNK : PFE_QWNET;
  }
  // Its page may have been flushed with the section before it: readied
  // for the write before the lock (see Setup_PrepareWrite).
  Setup_PrepareWrite(mode, 1);
  {
    std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
    *mode = q;
  }
  flog2(kTag, "OUT(OK:%d) %s.\n", result, fn);
  return result;
}

// The start of every load: data format 0, the same model, the image
// there; logs the version.  0, or the refusal.
int load_start(const uint8_t* file, const char* fn, const uint8_t* image, uint32_t* version, uint32_t* size) {
  if (pnlFile_getDataFormat(file) != 0) return PFE_FORMAT;
  if (!pnlFile_IsSameModel(file)) return PFE_MODEL;
  if (!image) return PFE_INTERNAL;
  *version = pnlFile_getDataVersion(file);
  *size = pnlFile_getDataSize(file);
  flog2(kTag, "%s: version = %d.\n", fn, static_cast<int>(*version));
  return PFE_OK;
}

void store_live_table() {
  BusLinkSetup_Copy(SetupMasterPanel + kXlnImage);
  pnlFile_PutLe32(SetupMasterPanel + setup_layout::kXlinkOff + 4, setup_layout::kMagicValid);
}

}  // namespace

int getBusLinkMatrixLevel(uint32_t setting) {
  const uint32_t hi = setting >> 16, lo = setting & 0xFFFF;
  if (hi == 0xFFFF && lo == 0xFFFF) return 1;
  if (hi >= 1 && hi <= 8192) return static_cast<int>((hi - 1) / 1024 + 1);
  if (lo >= 1 && lo <= 8192) return static_cast<int>((lo - 1) / 1024 + 1);
  return 1;
}

namespace {
// Under g_busLinkMu.
void derive_levels() {
  for (int l = 0; l < kBusLinks; ++l)
    BusLinkMatrixLevel[l] = static_cast<uint8_t>(getBusLinkMatrixLevel(pnlFile_GetLe32(BusLinkSetup + 4 * l)));
}
}  // namespace

void BusLinkSetupMatrixLevelCheck(const uint8_t* source, size_t size) {
  if (size > static_cast<size_t>(kBusLinkSetupSize)) size = kBusLinkSetupSize;
  std::lock_guard<PiMutex> lock(g_busLinkMu);
  if (source && size) memcpy(BusLinkSetup, source, size);
  derive_levels();
}

bool BusLinkSetup_Edit(bool (*edit)(uint8_t* table, void* context), void* context) {
  if (!edit) return false;
  {
    std::lock_guard<PiMutex> lock(g_busLinkMu);
    if (!edit(BusLinkSetup, context)) return false;
    derive_levels();
  }
  // The save copies the table under the lock again: whatever it holds then
  // is whole.
  setXlnSetupAtBackupSRAM();
  return true;
}

void BusLinkSetup_Copy(uint8_t* out) {
  if (!out) return;
  std::lock_guard<PiMutex> lock(g_busLinkMu);
  memcpy(out, BusLinkSetup, kBusLinkSetupSize);
}

void setXlnSetupAtBackupSRAM() {
  if (SetupMasterPanel) store_live_table();
}

void getXlnSetupFromBackupSRAM() {
  if (SetupMasterPanel) BusLinkSetupMatrixLevelCheck(SetupMasterPanel + kXlnImage, kBusLinkSetupSize);
}

int pnlFile_XlnSetupGetFile(int, int, uint8_t* file, int room) {
  pnlFile_setRegName(file, "0");
  if (room < kDataSize) return PFE_UP_TOO_BIG;
  if (!SetupMasterPanel) return PFE_INTERNAL;
  uint8_t* block = pnlFile_getDataBlock(file);
  BusLinkSetup_Copy(block);
  {
    // The menu's crosspoint-link items edit the network area under the
    // tally image lock.
    std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
    memcpy(block + kBusLinkSetupSize, SetupMasterPanel + kQwImage, kQwSize);
  }
  pnlFile_setDataSize(file, kDataSize);
  pnlFile_SetupFileFields(file, 2, 0);
  return PFE_OK;
}

int pnlFile_XlnSetupSetFile(int, int, const uint8_t* file) {
  flog2(kTag, "IN %s\n", __func__);
  uint32_t version = 0, size = 0;
  if (const int refused = load_start(file, __func__, SetupMasterPanel, &version, &size)) return refused;
  const uint8_t* block = pnlFile_getDataBlock(file);
  if (version == 2) {
    if (size != static_cast<uint32_t>(kDataSize)) return PFE_SIZE;
    Setup_PrepareWrite(SetupMasterPanel + kQwImage, kQwSize);
    {
      std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
      memcpy(SetupMasterPanel + kQwImage, block + kBusLinkSetupSize, kQwSize);
    }
    BusLinkSetupMatrixLevelCheck(block, kBusLinkSetupSize);
  } else if (version == 0) {
    BusLinkSetupMatrixLevelCheck(block, size);
  } else {
    return PFE_NOT_COMPATIBLE;
  }
  store_live_table();
  if (File_Links().setAllXlnSetupTallyBack) File_Links().setAllXlnSetupTallyBack();
  return finish_load(QK_XLN, version == 2, SetupMasterPanel + kQwImage, __func__);
}

// ---- router setup ------------------------------------------------------------------------
int pnlFile_RouSetupGetFile(int, int, uint8_t* file, int room) {
  pnlFile_setRegName(file, "0");
  if (room < kRouDataSize) return PFE_UP_TOO_BIG;
  if (!SetupMasterQWRouterBuf) return PFE_INTERNAL;
  uint8_t* block = pnlFile_getDataBlock(file);
  Setup_PrepareWrite(SetupMasterPanel + tally_setup::kQwRouter, 1);  // the mode byte set below
  {
    // The menu's alias group item rewrites these under the tally image
    // lock: the file holds one whole state.
    std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
    tallySetup_DescriptNameDataGen(block);
    tallySetup_QWRouterGen();
    memcpy(block + kRouNames, SetupMasterQWRouterBuf, setup_layout::kQWRouterPayload);
  }
  pnlFile_setDataSize(file, kRouDataSize);
  pnlFile_SetupFileFields(file, 2, 0);
  return PFE_OK;
}

int pnlFile_RouSetupSetFile(int, int, const uint8_t* file) {
  flog2(kTag, "IN %s.\n", __func__);
  uint32_t version = 0, size = 0;
  if (const int refused = load_start(file, __func__, SetupMasterQWRouterBuf, &version, &size)) return refused;
  const uint8_t* block = pnlFile_getDataBlock(file);
  if (version == 2) {
    if (size != static_cast<uint32_t>(kRouDataSize)) return PFE_SIZE;
    // The file's bytes are the copy aside: under the lock only their copy
    // in, to pages readied for it before.
    Setup_PrepareWrite(SetupMasterQWRouterBuf, setup_layout::kQWRouterPayload);
    {
      // The Tally pass and the menu's items use the section under the
      // tally image lock.
      std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
      memcpy(SetupMasterQWRouterBuf, block + kRouNames, setup_layout::kQWRouterPayload);
      tallySetup_QWRouterSet();
    }
    if (!tallySetup_DescriptNameDataSet(kRouNames, block)) return PFE_SIZE;
  } else if (version == 1) {
    if (!tallySetup_DescriptNameDataSet(size < kRouNames ? size : kRouNames, block)) return PFE_SIZE;
  } else {
    return PFE_NOT_COMPATIBLE;
  }
  return finish_load(QK_ROU, version == 2, SetupMasterQWRouterBuf, __func__);
}

// ---- tally setup -------------------------------------------------------------------------
int pnlFile_TlySetupGetFile(int, int, uint8_t* file, int room) {
  pnlFile_setRegName(file, "0");
  if (room < kTlyDataSize) return PFE_UP_TOO_BIG;
  if (!SetupMasterPanel) return PFE_INTERNAL;
  uint8_t* block = pnlFile_getDataBlock(file);
  {
    // The menu's items edit both sections under the tally image lock.
    std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
    tallySetup_TallySetupDataGen(block);
    memcpy(block + tally_setup::kFileData, SetupMasterPanel + kQwTallyImage, setup_layout::kQWTallyPayload);
  }
  pnlFile_setDataSize(file, kTlyDataSize);
  pnlFile_SetupFileFields(file, 2, 0);
  return PFE_OK;
}

int pnlFile_TlySetupSetFile(int, int, const uint8_t* file) {
  flog2(kTag, "IN %s\n", __func__);
  uint32_t version = 0, size = 0;
  if (const int refused = load_start(file, __func__, SetupMasterPanel, &version, &size)) return refused;
  if (version == 2) {
    if (size != static_cast<uint32_t>(kTlyDataSize)) return PFE_SIZE;
    // The Tally pass reads the network section under the tally image
    // lock: under it only the copy in, to pages readied for it before.
    Setup_PrepareWrite(SetupMasterPanel + kQwTallyImage, setup_layout::kQWTallyPayload);
    std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
    memcpy(SetupMasterPanel + kQwTallyImage, pnlFile_getDataBlock(file) + tally_setup::kFileData,
           setup_layout::kQWTallyPayload);
  } else if (version != 1) {
    return PFE_NOT_COMPATIBLE;
  }
  // The tally decoder reads the header and the first 62,608 data bytes;
  // a shorter old file is refused there rather than read past its end.
  // The load itself rebuilds the GPI tables and asks the trigger engine
  // to take them.
  const size_t held = size < tally_setup::kFileData ? size : tally_setup::kFileData;
  if (!tallySetup_TallySetupDataSet(kPnlFileHeaderSize + held, file)) return PFE_SIZE;
  return finish_load(QK_TLY, version == 2, SetupMasterPanel + kQwTallyImage, __func__);
}
