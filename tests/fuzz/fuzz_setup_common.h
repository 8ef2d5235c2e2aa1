// Shared start for the setup fuzz targets: a setup store in a temp run
// root, the store's item families and a few generic rows, a sender that only
// converts what it is given.
#pragma once
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/sysenv.h"
#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_install.h"
#include "setup/setup_item_kinds.h"
#include "setup/setup_items.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"

namespace fuzz_setup {

inline int convert_only(int sub_type, int length, const uint8_t* data) {
  uint8_t copy[256];
  if (length < 2 || length > static_cast<int>(sizeof copy)) return 1;
  memcpy(copy, data, static_cast<size_t>(length));
  EndianConvert_MENU(sub_type, copy + 2, static_cast<size_t>(length - 2), copy);
  return 1;
}

inline const PnlStupItemOps kItems[] = {
    PNLSTUP_BYTE_ITEM(0x8001, 0, 1, Flag, nullptr),
    PNLSTUP_BYTE_ITEM(0x8009, 0, 4, Quiet, nullptr),
};

// The temp run root, removed with everything in it when the target exits.
inline char g_root[] = "/tmp/kes_fuzz_XXXXXX";
inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
inline void remove_root() { nftw(g_root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// Once per process.  `in_memory`: the setup files cannot be created, so
// every file is a memory buffer (nothing is written to disk).
inline void Init(bool in_memory) {
  static bool done = false;
  if (done) return;
  done = true;
  const char* d = mkdtemp(g_root);
  if (d) atexit(remove_root);
  std::string root = d ? d : "/tmp";
  if (in_memory) {
    std::string block = root + "/quen";
    FILE* f = fopen(block.c_str(), "w");  // a file where the directory would be
    if (f) fclose(f);
  }
  setenv("KESMUND_ROOT", root.c_str(), 1);
  SysEnv_Load(true);
  Setup_InstallHooks();
  PnlStup_RegisterGroup("fuzz", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
  SetupLinks_Get().pnlMain_send_genMsg = convert_only;
  Setup_AllocateSector();
  Setup_Initialize();
}

inline void Encode() {
  for (int i = 0; i < 4; ++i) {
    global_wkCnt = 5;
    pnlStupCmd_encode();
  }
}

}  // namespace fuzz_setup
