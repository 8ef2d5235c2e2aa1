// The shot box register file's reader on any bytes, reached the way a
// load reaches it: the envelope checks, then the reader from the file
// links, with every subsystem installed as the process installs it (the
// menu's command tree included) and the setup store started once.
//
// The first byte picks how the rest is handed over:
//   even  the rest after the register byte is the whole file;
//   odd   the rest after three bytes is the data block of a file built
//         with a good header, checksum and size, so that the reader
//         itself runs; the third byte picks the data version (0 to 3),
//         whether the format is 1, and another model.
// The second byte is the register (0 to 100).  The file handed over is an
// exact-size copy, so a read past it is caught.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/compose.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_setup.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"

namespace {

constexpr int kFileId = 0x2000;

char g_root[] = "/tmp/kes_fuzz_shotbox_XXXXXX";
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
void remove_root() { nftw(g_root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* d = mkdtemp(g_root);
  if (d) atexit(remove_root);
  const std::string root = d ? d : "/tmp";
  setenv("KESMUND_ROOT", root.c_str(), 1);
  SysEnv_Load(true);
  System::SetUid(1);
  Kesmund_InstallSubsystems();
  Setup_AllocateSector();
  Setup_Initialize();
}

std::vector<uint8_t> wrap(int reg, const uint8_t* body, size_t n, uint8_t fields) {
  if (n > static_cast<size_t>(kPnlFileMaxData)) n = kPnlFileMaxData;
  std::vector<uint8_t> file(kPnlFileHeaderSize + n + 40, 0);
  memcpy(file.data() + kPnlFileHeaderSize, body, n);
  pnlFile_setDataSize(file.data(), static_cast<uint32_t>(n));
  pnlFile_SetupFileFields(file.data(), fields & 3, (fields & 4) ? fields >> 4 : 1);
  if (fields & 8) pnlFile_setOriginalModel(file.data(), "OTHER");
  const int size = pnlFile_FinishHeader(file.data(), kFileId, reg);
  file.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 2) return 0;
  const bool wrapped = (data[0] & 1) != 0;
  const int reg = data[1] % 101;
  std::vector<uint8_t> file;
  if (wrapped && size >= 3)
    file = wrap(reg, data + 3, size - 3, data[2]);
  else
    file.assign(data + 2, data + size);
  file.shrink_to_fit();
  if (pnlFile_CheckEnvelope(file.data(), file.size(), kFileId) != PFE_OK) return 0;
  PnlFileReader rd = File_Links().reader[PFC_SHOTBOX];
  if (!rd) __builtin_trap();  // the process installs the reader
  rd(kFileId, reg, file.data());
  return 0;
}
