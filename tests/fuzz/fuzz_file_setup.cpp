// The setup file readers (engineering setup, initial status, menu setup,
// cross-link, router setup, tally setup) on any bytes, reached the way a
// load reaches them: the envelope checks of the kind, then the kind's
// reader from the file links, with every subsystem installed as the
// process installs it and the setup store started once.
//
// The first byte picks the kind and how the rest is handed over:
//   raw      the rest is the whole file (the envelope checks see it as is);
//   wrapped  the rest after two bytes is the data block of a file built
//            with a good header, checksum and size, so that the reader
//            itself runs; the two bytes pick the data version, whether the
//            data format and the model are the kind's own, and (padded)
//            a data block grown to the kind's full size, a little short,
//            exact or a little long.
// The file handed over is an exact-size copy, so a read past it is caught.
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
#include "common/flog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_setup.h"
#include "menu_if/pnlcfgcmd.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"

namespace {

struct Kind {
  int file_id;
  PnlFileCodec codec;
  uint32_t format;     // the data format the kind's reader takes
  uint32_t full_size;  // the data block of a current file (0: any)
};
// Sizes of a current file of each kind, by hand: names and router setup
// 65,538 + 319,970; tally setup 62,608 + 361,246; cross-link 4,288 + 2,722.
constexpr Kind kKinds[] = {
    {0x1002, PFC_ENG_SETUP, 2, 0},           {0x1004, PFC_INITIAL_STATUS, 2, 13712},
    {0x1011, PFC_MENU_SETUP, 0, 12288},      {0x100D, PFC_XLN_SETUP, 0, 7010},
    {0x1009, PFC_ROU_SETUP, 0, 385508},      {0x1005, PFC_TLY_SETUP, 0, 423854},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

char g_root[] = "/tmp/kes_fuzz_file_XXXXXX";
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
void remove_root() { nftw(g_root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// Once per process: a temp run root where the setup files cannot be
// created (so the store keeps every file in memory and nothing is written
// per input), every subsystem's slots, the setup store.
void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* d = mkdtemp(g_root);
  if (d) atexit(remove_root);
  const std::string root = d ? d : "/tmp";
  FILE* f = fopen((root + "/quen").c_str(), "w");  // a file where the directory would be
  if (f) fclose(f);
  setenv("KESMUND_ROOT", root.c_str(), 1);
  SysEnv_Load(true);
  System::SetUid(1);
  Kesmund_InstallSubsystems();
  Setup_AllocateSector();
  Setup_Initialize();
}

// A file of the kind around `body`, built as a save builds one.
std::vector<uint8_t> wrap(const Kind& k, const uint8_t* body, size_t n, uint8_t how, uint8_t fields) {
  size_t data = n;
  if ((how & 1) && k.full_size) {
    data = k.full_size - 2 + ((how >> 1) & 3);  // short by 2 or 1, exact, long by 1
  }
  if (data > static_cast<size_t>(kPnlFileMaxData)) data = kPnlFileMaxData;
  // room for the header, the data block, the fill to a word and the tail
  std::vector<uint8_t> file(kPnlFileHeaderSize + data + 40, 0);
  memcpy(file.data() + kPnlFileHeaderSize, body, n < data ? n : data);
  pnlFile_setDataSize(file.data(), static_cast<uint32_t>(data));
  pnlFile_SetupFileFields(file.data(), fields & 3, (fields & 4) ? fields >> 4 : k.format);
  if (fields & 8) pnlFile_setOriginalModel(file.data(), "OTHER");
  const int size = pnlFile_FinishHeader(file.data(), k.file_id, 0);
  file.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 1) return 0;
  const Kind& k = kKinds[data[0] % kKindCount];
  const bool wrapped = (data[0] / kKindCount) % 4 != 0;
  std::vector<uint8_t> file;
  if (wrapped && size >= 3)
    file = wrap(k, data + 3, size - 3, data[1], data[2]);
  else
    file.assign(data + 1, data + size);
  file.shrink_to_fit();
  if (pnlFile_CheckEnvelope(file.data(), file.size(), k.file_id) != PFE_OK) return 0;
  PnlFileReader rd = File_Links().reader[k.codec];
  if (!rd) __builtin_trap();  // the process installs every setup reader
  if (rd(k.file_id, 0, file.data()) == PFE_OK && k.file_id == 0x1011) pnlMenuSetupData();
  return 0;
}
