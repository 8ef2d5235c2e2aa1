// The timeline register file readers on any bytes, reached the way a load
// reaches them: the envelope checks of the kind, then the kind's reader
// from the file links, with every subsystem installed as the process
// installs it and the setup store (and with it the keyframe store)
// started once.
//
// The first byte picks the kind and how the rest is handed over:
//   raw      the rest after the register byte is the whole file;
//   wrapped  the rest after three bytes is the data block of a file built
//            with a good header, checksum and size, so that the record
//            walk itself runs; the third byte picks the data version, the
//            data format and another model.
// The second byte is the register (0 to 251).  The file handed over is an
// exact-size copy, so a read past it is caught.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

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
#include "keyframe/kf_store.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"

namespace {

struct Kind {
  int file_id;
  PnlFileCodec codec;
};
constexpr Kind kKinds[] = {
    {0x2100, PFC_PBUS_TL}, {0x2110, PFC_VTR_TL}, {0x211B, PFC_VTR_TL}, {0x2120, PFC_GPI_TL}, {0x2130, PFC_TL_MACRO}};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

char g_root[] = "/tmp/kes_fuzz_tlreg_XXXXXX";
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
void remove_root() { nftw(g_root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* d = mkdtemp(g_root);
  if (d) atexit(remove_root);
  setenv("KESMUND_ROOT", d ? d : "/tmp", 1);
  SysEnv_Load(true);
  System::SetUid(1);
  Kesmund_InstallSubsystems();
  Setup_AllocateSector();
  Setup_Initialize();
  kfInitFirst();
  if (!kfStore_Placed()) __builtin_trap();  // the readers would stop at the reservation
}

std::vector<uint8_t> wrap(const Kind& k, int reg, const uint8_t* body, size_t n, uint8_t fields) {
  if (n > static_cast<size_t>(kPnlFileMaxData)) n = kPnlFileMaxData;
  std::vector<uint8_t> file(kPnlFileHeaderSize + n + 40, 0);
  if (n) memcpy(file.data() + kPnlFileHeaderSize, body, n);
  pnlFile_setDataSize(file.data(), static_cast<uint32_t>(n));
  pnlFile_SetupFileFields(file.data(), fields & 3, (fields & 4) ? fields >> 4 : 0);
  if (fields & 8) pnlFile_setOriginalModel(file.data(), "OTHER");
  const int size = pnlFile_FinishHeader(file.data(), k.file_id, reg);
  file.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 2) return 0;
  const Kind& k = kKinds[data[0] % kKindCount];
  const bool wrapped = (data[0] / kKindCount) % 4 != 0;
  const int reg = data[1] % 252;
  std::vector<uint8_t> file;
  if (wrapped && size >= 3)
    file = wrap(k, reg, data + 3, size - 3, data[2]);
  else
    file.assign(data + 2, data + size);
  file.shrink_to_fit();
  if (pnlFile_CheckEnvelope(file.data(), file.size(), k.file_id) != PFE_OK) return 0;
  PnlFileReader rd = File_Links().reader[k.codec];
  if (!rd) __builtin_trap();  // the process installs every reader
  rd(k.file_id, reg, file.data());
  return 0;
}
