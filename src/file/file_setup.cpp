/*
 * Writes and reads three kinds of setup file, each a header plus a data block. A writer puts its
 * payload straight into the data block and sets the data size, then the common header fields. A
 * reader tests the header before it changes any setup, then replays records, hands the image to
 * the backup loader or copies it into the master panel. While records are replayed, the file's
 * version stands in a shared atomic that can be queried meanwhile.
 */
#include "file/file_setup.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "common/flog.h"
#include "common/utl.h"
#include "file/file_fmt.h"
#include "setup/setup_backup.h"
#include "setup/setup_initsts.h"
#include "setup/setup_items.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "setup/setup_xptasgn.h"
#include "system/system_main.h"

namespace {

constexpr char kTag[] = "file";
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int kInitStatusSize = 13712;
constexpr int kMenuSize = 12288;
constexpr int kStep = 16;
std::atomic<uint32_t> pnlFile_EngSetupFile_dataVersion{kAllOnes};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// The data size is not set here, so each writer has to store it itself.
void pnlFile_SetupFileFields(uint8_t* file, uint32_t version, uint32_t format) {
  pnlFile_setRegName(file, "0");
  pnlFile_setDataVersion(file, version);
  pnlFile_setDataFormat(file, format);
  pnlFile_setUncompressSize(file, 0);
  pnlFile_setOriginalModel(file, System_GetSeriesNameOf(0));
  pnlFile_setOriginalAppVersion(file, System_GetVersion());
}

// All 12 bytes are compared, zero padding included, so a longer name that merely starts with the
// series name does not match.
bool pnlFile_IsSameModel(const uint8_t* file) {
  char want[12] = {};
  const char* series = System_GetSeriesNameOf(0);
  memcpy(want, series, strnlen(series, sizeof want));
  return memcmp(pnlFile_getOriginalModel(file), want, sizeof want) == 0;
}

int pnlFile_EngSetupFile_Get_dataVersion() {
  // The resting value of all ones would turn into -1 as an int and look older than every version;
  // the clamp makes it the newest instead.
  const uint32_t v = pnlFile_EngSetupFile_dataVersion.load();
  return v > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

void pnlStupCmd_cnvMeAssign(uint8_t* record, int length) {
  if (length < 3) return;
  // The top bit is masked off before the comparison, so 0x9010 and 0x1010 both match.
  const uint16_t code = be16(record) & 0x7FFF;
  if (code == 0x1010 || code == 0x1056 || code == 0x1067) record[2] |= 0x80;
}

// ---- engineering setup ------------------------------------------------------------------
int pnlFile_EngSetupGetFile(int, int, uint8_t* file, int room) {
  pnlFile_setRegName(file, "0");
  PnlStupFileBuf buf{pnlFile_getDataBlock(file), static_cast<size_t>(room), 0};
  const int all = pnlStupCmd_encodeEngFile(&buf);
  pnlFile_setDataSize(file, static_cast<uint32_t>(buf.length));
  // The size alone does not show that every item was encoded, so the encoder's result is tested as
  // well.
  if (!all || buf.length > static_cast<size_t>(room)) return PFE_UP_TOO_BIG;
  pnlFile_SetupFileFields(file, 3, 2);
  return PFE_OK;
}

int pnlFile_EngSetupSetFile(int, int, const uint8_t* file) {
  if (pnlFile_getDataFormat(file) != 2) return PFE_FORMAT;
  if (!pnlFile_IsSameModel(file)) return PFE_MODEL;
  const uint8_t* block = pnlFile_getDataBlock(file);
  const size_t size = pnlFile_getDataSize(file);
  // Set only after the header tests, so a refused file leaves the resting value in place.
  pnlFile_EngSetupFile_dataVersion = pnlFile_getDataVersion(file);
  // 16-byte steps; a record of more than 12 bytes takes two.  A record
  // whose count is out of range is skipped one step at a time; the walk
  // ends where a record would pass the data size.
  size_t pos = 0;
  while (pos + kStep <= size) {
    // The count covers two bytes besides the record, which starts at offset 4. A count of 14 gives
    // n = 12, and 4 + 12 fills one step exactly; 15 gives 13 and needs a second. The limit of 28
    // fills two steps and is also the size of the local buffer.
    const int n = be16(block + pos) - 2;
    if (n < 2 || n > 28) {
      pos += kStep;
      continue;
    }
    const size_t step = n > 12 ? 2 * kStep : kStep;
    if (pos + step > size) break;
    uint8_t record[28];
    memcpy(record, block + pos + 4, static_cast<size_t>(n));
    // The adjustment edits the local copy, since the file is const, and has to come before the
    // decode to take effect.
    pnlStupCmd_cnvMeAssign(record, n);
    pnlStup_checkXptAssignMacroAttach(n, record);
    pnlStupCmd_decode(n, record);
    pos += step;
  }
  pnlFile_EngSetupFile_dataVersion = kAllOnes;
  return PFE_OK;
}

// ---- initial status ----------------------------------------------------------------------
int pnlFile_InitialStatusGetFile(int, int, uint8_t* file, int room) {
  pnlFile_setRegName(file, "0");
  // The save call is given no capacity, so the full image size must fit beforehand, even if the
  // image turns out shorter.
  if (room < kInitStatusSize) return PFE_UP_TOO_BIG;
  int size = 0;
  Setup_InitialStatus_Save(&size, pnlFile_getDataBlock(file));
  if (size > room) return PFE_UP_TOO_BIG;
  pnlFile_setDataSize(file, static_cast<uint32_t>(size));
  pnlFile_SetupFileFields(file, 1, 2);
  return PFE_OK;
}

int pnlFile_InitialStatusSetFile(int, int, const uint8_t* file) {
  if (pnlFile_getDataVersion(file) != 1) return PFE_NOT_COMPATIBLE;
  if (pnlFile_getDataFormat(file) != 2) return PFE_FORMAT;
  if (!pnlFile_IsSameModel(file)) return PFE_MODEL;
  const int size = static_cast<int>(pnlFile_getDataSize(file));
  // Any nonzero result of the loader is reported as not compatible.
  return Backup_InitStatus_Load(size, pnlFile_getDataBlock(file)) == 0 ? PFE_OK : PFE_NOT_COMPATIBLE;
}

// ---- menu setup ------------------------------------------------------------------------------
int pnlFile_MenuSetupGetFile(int, int, uint8_t* file, int room) {
  pnlFile_setRegName(file, "0");
  if (room <= kMenuSize - 1) {
    flog_err(kTag, "too large data size:0x%x\n", kMenuSize);
    return PFE_UP_TOO_BIG;
  }
  if (!SetupMasterPanel) return PFE_INTERNAL;
  uint8_t* block = pnlFile_getDataBlock(file);
  // The two areas have their own offsets in the panel image but lie back to back in the file. The
  // reader splits the block at the same kMenuOpeSize, so both sides must change together.
  memcpy(block, SetupMasterPanel + setup_layout::kMenuOpeOff, setup_layout::kMenuOpeSize);
  memcpy(block + setup_layout::kMenuOpeSize, SetupMasterPanel + setup_layout::kMenu2Off, setup_layout::kMenu2Size);
  pnlFile_setDataSize(file, kMenuSize);
  pnlFile_SetupFileFields(file, 1, 0);
  return PFE_OK;
}

int pnlFile_MenuSetupSetFile(int, int, const uint8_t* file) {
  if (pnlFile_getDataFormat(file) != 0) {
    flog_err(kTag, "%s: data ver err\n", __func__);
    return PFE_FORMAT;
  }
  if (!pnlFile_IsSameModel(file)) {
    flog_err(kTag, "%s: illegal model\n", __func__);
    return PFE_MODEL;
  }
  if (!SetupMasterPanel) return PFE_INTERNAL;
  const uint32_t size = pnlFile_getDataSize(file);
  // The logged size is one of two fixed values, chosen by whether the file reaches the second
  // area; it is not the header's data size.
  flog2(kTag, "%s: noarmal process... size:%04x\n", __func__, size <= setup_layout::kMenuOpeSize ? 4096u : 0x3000u);
  const uint8_t* block = pnlFile_getDataBlock(file);
  // Only the bytes the file holds are copied; what the data size leaves
  // out of an area stays 0xFF.
  const size_t first = size < setup_layout::kMenuOpeSize ? size : setup_layout::kMenuOpeSize;
  memcpy(SetupMasterPanel + setup_layout::kMenuOpeOff, block, first);
  memset(SetupMasterPanel + setup_layout::kMenuOpeOff + first, 0xFF, setup_layout::kMenuOpeSize - first);
  uint8_t* second = SetupMasterPanel + setup_layout::kMenu2Off;
  // Filled whole before the copy, so a file that ends within the first area still resets this one.
  memset(second, 0xFF, setup_layout::kMenu2Size);
  if (size > setup_layout::kMenuOpeSize) {
    const size_t rest = size - setup_layout::kMenuOpeSize;
    // Data beyond the second area is ignored, which keeps an oversized file from writing past it.
    memcpy(second, block + setup_layout::kMenuOpeSize, rest < setup_layout::kMenu2Size ? rest : setup_layout::kMenu2Size);
  }
  return PFE_OK;
}
