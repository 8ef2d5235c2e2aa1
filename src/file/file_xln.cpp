#include "file/file_xln.h"

#include <cstring>

#include "common/flog.h"
#include "common/utl.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_setup.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"
#include "system/system_main.h"

uint8_t BusLinkSetup[kBusLinkSetupSize];
uint8_t BusLinkMatrixLevel[kBusLinks];

namespace {

constexpr char kTag[] = "file";
constexpr int kQwSize = 2722;
constexpr int kDataSize = kBusLinkSetupSize + kQwSize;  // 7,010
constexpr size_t kXlnImage = setup_layout::kXlinkOff + setup_layout::kHeaderSize;      // 972,244
constexpr size_t kQwImage = setup_layout::kQWXlinkOff + setup_layout::kHeaderSize;     // 977,492

void store_live_table() {
  memcpy(SetupMasterPanel + kXlnImage, BusLinkSetup, kBusLinkSetupSize);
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

void BusLinkSetupMatrixLevelCheck(const uint8_t* source, size_t size) {
  if (size > static_cast<size_t>(kBusLinkSetupSize)) size = kBusLinkSetupSize;
  if (source && size) memcpy(BusLinkSetup, source, size);
  for (int l = 0; l < kBusLinks; ++l)
    BusLinkMatrixLevel[l] = static_cast<uint8_t>(getBusLinkMatrixLevel(pnlFile_GetLe32(BusLinkSetup + 4 * l)));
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
  memcpy(block, BusLinkSetup, kBusLinkSetupSize);
  memcpy(block + kBusLinkSetupSize, SetupMasterPanel + kQwImage, kQwSize);
  pnlFile_setDataSize(file, kDataSize);
  pnlFile_SetupFileFields(file, 2, 0);
  return PFE_OK;
}

int pnlFile_XlnSetupSetFile(int, int, const uint8_t* file) {
  flog2(kTag, "IN %s\n", __func__);
  if (pnlFile_getDataFormat(file) != 0) return PFE_FORMAT;
  if (!pnlFile_IsSameModel(file)) return PFE_MODEL;
  if (!SetupMasterPanel) return PFE_INTERNAL;
  const uint32_t version = pnlFile_getDataVersion(file);
  const uint32_t size = pnlFile_getDataSize(file);
  flog2(kTag, "%s: version = %d.\n", __func__, static_cast<int>(version));
  const uint8_t* block = pnlFile_getDataBlock(file);
  if (version == 2) {
    if (size != static_cast<uint32_t>(kDataSize)) return PFE_SIZE;
    memcpy(SetupMasterPanel + kQwImage, block + kBusLinkSetupSize, kQwSize);
    BusLinkSetupMatrixLevelCheck(block, kBusLinkSetupSize);
  } else if (version == 0) {
    BusLinkSetupMatrixLevelCheck(block, size);
  } else {
    return PFE_NOT_COMPATIBLE;
  }
  store_live_table();
  if (File_Links().setAllXlnSetupTallyBack) File_Links().setAllXlnSetupTallyBack();
  // The mode byte against the running system.
  const uint8_t q = SysConfQWNet_isEnable() ? 1 : 0;
  uint8_t* mode = SetupMasterPanel + kQwImage;
  int result = PFE_OK;
  if (version == 2 && *mode != q) {
    if (q)
      Setup_Xlink_PartialFactoryQW();
    else
      Setup_Xlink_PartialFactory();
    result = q ? PFE_RLNK : PFE_QWNET;
  } else if (version == 0 && q) {
    Setup_Xlink_PartialFactory();
    result = PFE_RLNK;
  }
  *mode = q;
  flog2(kTag, "OUT(OK:%d) %s.\n", result, __func__);
  return result;
}
