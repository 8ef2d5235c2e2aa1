#include "file/reg_group.h"

#include <dirent.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "macro/macro_attach.h"
#include "macro/macro_run.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnlmain/pnlmain.h"
#include "setup/setup_items.h"
#include "setup/setup_lock.h"
#include "setup/setup_master.h"
#include "snapshot/ss_region.h"
#include "snapshot/ss_state.h"

namespace {

constexpr char kTag[] = "rgrp";
constexpr int kPathMax = 4095;
constexpr int kRequestedGroupByte = 93401;
constexpr int kCheckPasses = 10;

// "/quen/system_setup/kes_mund0/0": the unit digit at 27, the group
// letter at 29.
char g_reg_group_path[] = "/quen/system_setup/kes_mund0/0";
constexpr int kUnitAt = 27, kGroupAt = 29;

constexpr uint16_t kRegisterGroupItem = 0x90A7;  // the setup item holding the requested group

std::atomic<int> current_reg_group{0};
// The halt of "File IF" asks a group change to stop where nothing is
// lost (while saving, before any memory is deleted); once the deletion is
// posted the change runs to its end, and the halt waits for it.
std::atomic<bool> g_halt_requested{false};
std::atomic<bool> g_changing{false};
struct Changing {
  Changing() { g_changing.store(true); }
  ~Changing() { g_changing.store(false); }
};

// A change cancelled for a failed save: the current group is written back
// as the requested one (as start-up does), so that no change stays
// pending and the idle step goes on to the panel data copies; the menu
// is sent the item as after any change of it.
void request_current_group(int group) {
  {
    SetupStoreLock lock;
    if (SetupMasterEngBuf) SetupMasterEngBuf[kRequestedGroupByte] = static_cast<uint8_t>(group);
  }
  int table = 0;
  const int row = PnlStup_FindRow(kRegisterGroupItem, &table);
  if (row >= 0) PnlStup_MarkElement(table, row, 0);
}

void wait_one_second_real() { System_Delay(1000000); }
void (*g_wait)() = wait_one_second_real;

typedef int (*DirFn)(const char* dir);
typedef DirFn FileLinks::*DirLink;
// The five sub-directories with their save and load, as functions of this
// library or as entries of File_Links() (empty: 0, NG).
struct SubDir {
  const char* name;
  DirFn save, load;
  DirLink save_link, load_link;
};
constexpr SubDir kSubDirs[] = {
    {"EFFECT", pnlFile_EFF_Save, pnlFile_EFF_Load, nullptr, nullptr},
    {"SNAPSHOT", pnlFile_Snapshot_Save, pnlFile_Snapshot_Load, nullptr, nullptr},
    {"SHOTBOX", pnlFile_Sbox_Save, pnlFile_Sbox_Load, nullptr, nullptr},
    {"MACRO", nullptr, nullptr, &FileLinks::pnlFile_MacroReg_Save, &FileLinks::pnlFile_MacroReg_Load},
    {"MACROATC", nullptr, nullptr, &FileLinks::pnlFile_MacroAttach_Save, &FileLinks::pnlFile_MacroAttach_Load},
};
int run_dir_fn(const SubDir& s, bool save, const char* dir) {
  const DirFn own = save ? s.save : s.load;
  const DirLink link = save ? s.save_link : s.load_link;
  const DirFn fn = own ? own : link ? File_Links().*link : nullptr;
  return fn ? fn(dir) : 0;
}

void set_path_group(int group) {
  g_reg_group_path[kUnitAt] = static_cast<char>('0' + System_GetUid());
  g_reg_group_path[kGroupAt] = static_cast<char>('A' + group);
}

// "<group path>/<sub-directory>" (own name); false (logged) when longer
// than the limit.
bool sub_path(const char* sub, char* out, size_t size) {
  const int n = snprintf(out, size, "%s/%s", g_reg_group_path, sub);
  if (n < 0 || n > kPathMax || static_cast<size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    flog_err(kTag, "snprintf(%s): NG : %m\n", sub);
    return false;
  }
  return true;
}

bool make_dir(const char* own, bool* existed) {
  char path[kPathMax + 1];
  if (!Sys_Path(own, path, sizeof path)) return false;
  if (mkdir(path, 0775) == 0) {
    chmod(path, 0775);
    return true;
  }
  if (errno == EEXIST) {
    if (existed) *existed = true;
    return true;
  }
  flog_err(kTag, "mkdir(%s): NG : %m\n", own);
  return false;
}

// Empties the five sub-directories of the group in the path.
void reg_group_rm_files() {
  flog2(kTag, "IN %s(). dir: %s. \n", __func__, g_reg_group_path);
  for (const SubDir& s : kSubDirs) {
    char own[kPathMax + 1], path[kPathMax + 1];
    if (!sub_path(s.name, own, sizeof own)) continue;
    if (!Sys_Path(own, path, sizeof path) || dir_clear(path) != 0) flog2(kTag, "Clear(%s): NG : %m\n", own);
  }
  flog2(kTag, "OUT %s().\n", __func__);
}

// ---- deletion requests to "Panel Main" --------------------------------------------
// One menu request: a TIMELINE message (sub_type 0) or a GENERIC one.
struct DeleteRequest {
  int sub_type;
  uint8_t data[8];
  int length;
};
DeleteRequest timeline_delete(int region, int last) {
  return {0, {0xB2, static_cast<uint8_t>(region), 0, 1, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)}, 6};
}
DeleteRequest master_delete(int kind) { return {15, {0x81, 0x12, static_cast<uint8_t>(kind), 0, 1, 0, 99}, 7}; }
DeleteRequest register_delete(int sub_type) { return {sub_type, {0x81, 0x12, 0, 1, 0, 99}, 6}; }

bool post_menu(const DeleteRequest& r) {
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  uint8_t* b = reinterpret_cast<uint8_t*>(&m.body);
  size_t size = 0;
  if (r.sub_type == 0) {
    MenuMsg_SetI32(b, STDMSG_CAT_MENU);
    MenuMsg_SetI32(b + 4, STDMSG_MENU_TIMELINE);
    MenuMsg_SetI32(b + 8, r.length);
    memcpy(b + 12, r.data, static_cast<size_t>(r.length));
    size = static_cast<size_t>(12 + r.length);
  } else {
    Menu_GenMsgCreator_create(b, sizeof m.body, static_cast<uint16_t>(r.sub_type), r.data, r.length);
    size = static_cast<size_t>(kMenuGenMsgHeader + r.length);
  }
  if (PnlmainMsgq_SendMenu(&m, size, IPC_NOWAIT) == 0) return true;
  if (r.sub_type == 0)
    flog2(kTag, "%s(): PnlmainMsgq_SendMenu(%d): NG : %m\n", "reg_group_delete", r.data[1]);
  else
    flog2(kTag, "%s(): PnlmainMsgq_SendMenu(%04x): NG : %m\n", "reg_group_delete", r.sub_type);
  return false;
}

void delete_memories() {
  post_menu(timeline_delete(65, 99));
  post_menu(timeline_delete(69, 99));
  for (int region = 48; region <= 59; ++region) post_menu(timeline_delete(region, 250));
  post_menu(timeline_delete(64, 250));
  post_menu(master_delete(1));
  post_menu(register_delete(13));
  post_menu(timeline_delete(68, 250));
  post_menu({17, {0x80, 0x00, 0x00}, 3});
  post_menu(register_delete(19));
  post_menu(master_delete(0));
}

// ---- memory checks ------------------------------------------------------------------
enum CheckBit : int { CK_EFFECT = 0x01, CK_SNAPSHOT = 0x02, CK_SHOTBOX = 0x04, CK_MACRO = 0x08, CK_ATTACH = 0x10 };
enum ProbeKind : int { PK_SNAPSHOT, PK_TIMELINE, PK_MACRO, PK_ATTACH };
// One test of an area: the regions of its group, the kind, the last
// register and the line naming the first register still filled.
struct Probe {
  int bit;
  ProbeKind kind;
  int mode;  // global mode of a snapshot probe
  int last;
  const char* text;
  int regions[13];
  int region_count;
};
constexpr Probe kProbes[] = {
    {CK_EFFECT, PK_SNAPSHOT, NU_GLBL_EFFECT, 99, "EFF MASTER NOT EMPTY (%d) \n", {54}, 1},
    {CK_EFFECT, PK_TIMELINE, 0, 99, "EFFECT 1 NOT EMPTY (%d) \n", {49, 52}, 2},
    {CK_EFFECT, PK_TIMELINE, 0, 250, "EFFECT 2 NOT EMPTY (%d) \n", {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 48}, 13},
    {CK_SNAPSHOT, PK_SNAPSHOT, NU_GLBL_SNAPSHOT, 99, "SS MASTER NOT EMPTY (%d) \n", {54}, 1},
    {CK_SNAPSHOT, PK_SNAPSHOT, NU_GLBL_SNAPSHOT, 99, "SNAPSHOT NOT EMPTY (%d) \n", {50}, 1},
    {CK_SHOTBOX, PK_SNAPSHOT, NU_GLBL_SHOTBOX, 99, "SHOTBOX NOT EMPTY (%d) \n", {53}, 1},
    {CK_MACRO, PK_MACRO, 0, 250, "MACRO NOT EMPTY (%d) \n", {}, 0},
    {CK_ATTACH, PK_ATTACH, 0, 0, "MACRO ATTACH NOT EMPTY \n", {}, 0},
};

// The first register of the probe still filled, 0 when none (for the
// attachments: 1 when any).
int first_filled(const Probe& p) {
  if (p.kind == PK_ATTACH) return pnu_x_MacroAttachRegCheck() ? 1 : 0;
  REGION_SELECT sel;
  SS_RgnGrp_init(&sel);
  for (int i = 0; i < p.region_count; ++i) SS_RgnGrp_addRgn(&sel, p.regions[i]);
  PHS_REGION_SELECT psel{};
  if (p.kind == PK_TIMELINE) cvtLogToPhs(&sel, &psel);
  const NU_GlblMode mode = NU_GlblMode_make(p.mode);
  const auto le = File_Links().TLKF_PnlGetLEe;
  for (int reg = 1; reg <= p.last; ++reg) {
    bool filled = false;
    if (p.kind == PK_SNAPSHOT) {
      filled = SS_RgnGrp_isFilled(&sel, reg, &mode);
    } else if (p.kind == PK_TIMELINE) {
      int flag = 0;
      filled = le && le(&psel, &psel, reg, &flag) == 1;
    } else {
      filled = Macro_Register_Exist(reg) != 0;
    }
    if (filled) return reg;
  }
  return 0;
}

// Tests the pending areas; returns those still filled.
int check_pass(int pending) {
  int still = 0;
  for (const Probe& p : kProbes) {
    if (!(pending & p.bit) || (still & p.bit)) continue;
    if (const int reg = first_filled(p)) {
      flog2(kTag, p.text, reg);
      still |= p.bit;
    }
  }
  return still;
}

void load_all() {
  for (const SubDir& s : kSubDirs) {
    char own[kPathMax + 1];
    if (!sub_path(s.name, own, sizeof own)) continue;
    if (run_dir_fn(s, false, own) != 1) flog2(kTag, "Load(%s): NG : %m\n", own);
  }
}

}  // namespace

bool reg_group_post_delete(RegGroupDelete kind, int arg) {
  switch (kind) {
    case RGD_TIMELINE: return post_menu(timeline_delete(arg & 0xFF, arg >> 16));
    case RGD_MASTER: return post_menu(master_delete(arg));
    case RGD_REGISTER: return post_menu(register_delete(arg));
  }
  return false;
}

int reg_group_first_filled(RegGroupProbe kind, int region, int last) {
  Probe p{0, PK_SNAPSHOT, 0, last, "", {region}, 1};
  switch (kind) {
    case RGP_MASTER_EFFECT: p.mode = NU_GLBL_EFFECT; break;
    case RGP_SNAPSHOT: p.mode = NU_GLBL_SNAPSHOT; break;
    case RGP_SHOTBOX: p.mode = NU_GLBL_SHOTBOX; break;
    case RGP_TIMELINE: p.kind = PK_TIMELINE; break;
    case RGP_MACRO: p.kind = PK_MACRO; p.region_count = 0; break;
  }
  return first_filled(p);
}

void reg_group_wait_one_second() { g_wait(); }

int dir_clear(const char* path) {
  DIR* d = opendir(path);
  if (!d) {
    flog_err(kTag, "opendir(%s) %m\n", path);
    return -1;
  }
  int rc = 0;
  while (rc == 0) {
    const dirent* e = readdir(d);
    if (!e) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    char child[kPathMax + 1];
    const int n = snprintf(child, sizeof child, "%s/%s", path, e->d_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof child) {
      errno = ENAMETOOLONG;
      flog_err(kTag, "snprintf(%s): NG : %m\n", e->d_name);
      rc = -1;
      break;
    }
    struct stat st;
    // lstat: a symbolic link inside a group is removed itself, never
    // followed into the directory it names.
    if (lstat(child, &st) != 0) {
      flog_err(kTag, "stat(%s) %m\n", child);
      rc = -1;
    } else if (S_ISDIR(st.st_mode)) {
      rc = dir_clear(child);
      if (rc == 0 && rmdir(child) != 0) {
        flog_err(kTag, "rmdir(%s) %m\n", child);
        rc = -1;
      }
    } else if (unlink(child) != 0) {
      flog_err(kTag, "unlink(%s) %m\n", child);
      rc = -1;
    }
  }
  closedir(d);
  return rc;
}

void reg_group_startup(int flag) {
  char parent[sizeof g_reg_group_path], path[kPathMax + 1];
  set_path_group(0);
  snprintf(parent, sizeof parent, "%.*s", kUnitAt + 1, g_reg_group_path);
  if (Sys_Path(parent, path, sizeof path)) Make_Recursive_Directory(path, 0775);
  for (int g = 0; g < kRegGroups; ++g) {
    set_path_group(g);
    bool existed = false;
    if (make_dir(g_reg_group_path, &existed) && existed && flag == 1) reg_group_rm_files();
    for (const SubDir& s : kSubDirs) {
      char own[kPathMax + 1];
      if (sub_path(s.name, own, sizeof own)) make_dir(own, nullptr);
    }
  }
  if (flag) current_reg_group.store(0);
  flog2(kTag, "%s(%d): flag = %x.\n", __func__, __LINE__, flag);
}

int reg_group_get_current() { return current_reg_group.load(); }

void reg_group_set_current(int group) {
  if (group < 0 || group >= kRegGroups) return;
  const int old = current_reg_group.exchange(group);
  flog2(kTag, "%s(%d): %d -> %d.\n", __func__, __LINE__, old, group);
}

int reg_group_get_next() {
  const int g = SetupMasterEngBuf ? SetupMasterEngBuf[kRequestedGroupByte] : current_reg_group.load();
  return g < kRegGroups ? g : current_reg_group.load();
}

bool reg_group_change(int from, int to) {
  if (from < 0 || from >= kRegGroups || to < 0 || to >= kRegGroups) return false;
  const Changing changing;
  flog2(kTag, "%s(): %d: BEGIN: from=%d, to=%d.\n", __func__, __LINE__, from, to);
  // 1. save the memories into the old group
  set_path_group(from);
  // A change the halt meets before the old group's files are removed
  // stops here and leaves them as they are; once they are removed the
  // save runs to its end (the halt waits for it), or the old group would
  // be left with neither its files nor, after the exit, its memories.
  // (The mark above comes first, so the halt either sees this change
  // running and waits for it, or this check sees the halt.)
  if (g_halt_requested.load()) {
    flog2(kTag, "Save : stopped by the halt\n");
    flog_err(kTag, "%s(): %d: Save NG, cancelled.\n", __func__, __LINE__);
    return false;
  }
  reg_group_rm_files();
  flog2(kTag, "Save : %s \n", g_reg_group_path);
  bool saved = true;
  for (const SubDir& s : kSubDirs) {
    char own[kPathMax + 1] = {};
    if (!sub_path(s.name, own, sizeof own) || run_dir_fn(s, true, own) != 1) {
      flog2(kTag, "Save(%s): NG : %m\n", own);
      saved = false;
    }
  }
  // A group that could not be saved is not deleted from memory: the
  // deletion would lose those registers for good (a full disk, say).
  if (!saved) {
    flog_err(kTag, "%s(): %d: Save NG, cancelled.\n", __func__, __LINE__);
    request_current_group(from);
    return false;
  }
  // 2. deletion by "Panel Main", 3. then wait
  flog2(kTag, "%s(): %d: Saved. Start to delete ...\n", __func__, __LINE__);
  delete_memories();
  flog2(kTag, "%s(): %d: Deleted. Start to check ...\n", __func__, __LINE__);
  g_wait();
  // 4. until the memories are empty, at most 10 passes
  int pending = CK_EFFECT | CK_SNAPSHOT | CK_SHOTBOX | CK_MACRO | CK_ATTACH;
  for (int pass = 1; pass <= kCheckPasses; ++pass) {
    pending = check_pass(pending);
    if (!pending || pass == kCheckPasses) break;
    // "Panel Main" halts before this thread: deletions it has not made by
    // now never come.  The new group is not loaded over the old one's
    // registers; the old group stays current (its files are saved).
    if (g_halt_requested.load()) {
      flog_err(kTag, "%s(): %d: Halt: not loaded.\n", __func__, __LINE__);
      return false;
    }
    g_wait();
    flog2(kTag, "is_deleted(%02d): %08x.\n", pass, pending);
  }
  // 5. load the new group
  set_path_group(to);
  flog2(kTag, "Load : %s\n", g_reg_group_path);
  flog2(kTag, "%s(): %d: Start to load...\n", __func__, __LINE__);
  load_all();
  flog2(kTag, "%s(): %d: END: from=%d, to=%d.\n", __func__, __LINE__, from, to);
  return true;
}

void RegGroup_SetWaitForTest(void (*wait_one_second)()) { g_wait = wait_one_second ? wait_one_second : wait_one_second_real; }

void reg_group_request_halt() { g_halt_requested.store(true); }
bool reg_group_halt_requested() { return g_halt_requested.load(); }
bool reg_group_changing() { return g_changing.load(); }

void RegGroup_ResetForTest() {
  g_halt_requested.store(false);
  current_reg_group.store(0);
  g_wait = wait_one_second_real;
}
