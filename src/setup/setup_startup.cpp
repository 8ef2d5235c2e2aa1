/*
 * Brings the mapped setup master image into a usable state at program start. Setup_Initialize runs
 * the steps in a fixed order under the store lock: the start modes are read from the system backup
 * file, the image trailer decides between a normal and an all-clear start, and the section inits
 * then keep the image's data, restore it from a backup file or rebuild it from factory data.
 * SetupState carries those choices from step to step. A section under rebuild has an invalid
 * header until its payload is flushed, so an interrupted rebuild is not taken for good data at the
 * next start.
 */
#include "setup/setup_startup.h"

#include <cstring>

#include "common/flog.h"
#include "common/syshooks.h"
#include "common/utl.h"
#include "setup/setup_access.h"
#include "setup/setup_backup.h"
#include "setup/setup_items.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_lock.h"
#include "setup/setup_master.h"

using namespace setup_layout;

// One start mode per section number; the SECT_CONDITION entry instead holds the start condition, 1
// for all-clear and 0 for normal. The section inits change a mode when they fall back, so an entry
// can differ from what start_modes stored.
uint8_t SetupState[12];
// One byte per item row, 1 when the flag is set. An engine factory rebuild sets the rows in
// kExceptRows, and data restored from the backup clears them again.
uint8_t Setup_ExceptInitFlag[167];

namespace {

constexpr char kTag[] = "stup";
constexpr int kExceptRows[] = {16, 41, 48};

// Pads or cuts the name to 20 characters and the word to 16, so "User(factory size)" is logged as
// "User(factory siz".
void outcome(const char* name, const char* word) { flog2(kTag, "%-20.20s : %-16.16s\n", name, word); }

// Goes through memcpy, so the offset needs no 4-byte alignment; the image must be mapped.
uint32_t word_at(size_t off) {
  uint32_t v;
  memcpy(&v, SetupMasterPanel + off, 4);
  return v;
}
void set_word(size_t off, uint32_t v) { memcpy(SetupMasterPanel + off, &v, 4); }

// ---- sections rebuilt by the common rules ------------------------------------------------------
struct Section {
  int no;
  const char* name;
  size_t off;      // header in the master image
  size_t payload;  // payload size (the factory data_size)
  int row;         // backup file
  const uint8_t* (*factory)();
  bool engine;     // item defaults, except-init flags, no "... Fail..." lines
  bool user_size;  // logs "User(user size)" where others log "User" on a resumed size change
};

// Fills the factory slot of the engine section. factory_begin tests the engine flag first, so this
// is not called there.
const uint8_t* no_payload() { return nullptr; }

const Section kSysSect{SECT_SYS, "Sys", kSysOff, kSysPayload, FILE_SYS, SetupFactorySys_GetPayload, false, false};
const Section kEngSect{SECT_ENG, "Engine", kEngOff, kEngPayload, FILE_ENG, no_payload, true, false};
const Section kTallySect{SECT_TALLY, "Tally", kTallyOff, kTallyPayload, FILE_TALLY, SetupFactoryTally_GetPayload,
                         false, false};
const Section kRouterSect{SECT_ROUTER, "Router", kRouterOff, kRouterPayload, FILE_ROUTER, SetupFactoryRtr_GetPayload,
                          false, false};
const Section kXlinkSect{SECT_XLINK, "Xlink", kXlinkOff, kXlinkPayload, FILE_XLINK, SetupFactoryXlink_GetPayload,
                         false, true};
const Section kQWRouterSect{SECT_QWROUTER, "QWRouter", kQWRouterOff, kQWRouterPayload, FILE_QWROUTER,
                            SetupFactoryQWRtr_GetPayload, false, false};
const Section kQWTallySect{SECT_QWTALLY, "QWTally", kQWTallyOff, kQWTallyPayload, FILE_QWTALLY,
                           SetupFactoryQWTally_GetPayload, false, false};
const Section kQWXlinkSect{SECT_QWXLINK, "QWXlink", kQWXlinkOff, kQWXlinkPayload, FILE_QWXLINK,
                           SetupFactoryQWXlink_GetPayload, false, true};

uint8_t* master_hdr(const Section& s) { return SetupMasterPanel + s.off; }
uint8_t* backup_hdr(const Section& s) { return Setup_FileAddress(s.row); }

// Factory rebuild up to the completion of magic0: the factory header
// (magic0 kept at 0x506D0000) and the factory payload.
void factory_begin(const Section& s) {
  uint8_t* h = master_hdr(s);
  // From here until complete() the header reads as invalid; a stop in between makes the next start
  // rebuild or restore the section.
  SetupSection_Begin(h);
  const SetupHeader_t* fh = SetupFactory_GetHeader(s.no);
  if (fh) {
    const uint8_t* f = reinterpret_cast<const uint8_t*>(fh);
    // Copies bytes 0 to 3 (version) and 8 to 127, skipping magic0 at 4 to 7. Copying that word too
    // could mark the section valid before its payload is in place.
    memcpy(h, f, 4);
    memcpy(h + 8, f + 8, kHeaderSize - 8);
  }
  if (s.engine) {
    // The engine has no factory payload block: its items write their own defaults, and the
    // except-init flags record that these rows now hold defaults.
    pnlStupCmd_initEngBuf();
    Setup_ExceptInitFlag_SetAll();
  } else if (const uint8_t* p = s.factory()) {
    memcpy(h + kHeaderSize, p, s.payload);
  }
  outcome(s.name, "Factory");
}

void complete(const Section& s) { SetupSection_Complete(master_hdr(s), s.payload); }

void factory_rebuild(const Section& s) {
  factory_begin(s);
  complete(s);
}

// Factory rebuild with the first `m` bytes of the backup payload over it.
void factory_then_copy(const Section& s, uint32_t m) {
  // Keeps a backup larger than the section from running past its end in the master image. The
  // caller must have a mapped backup file.
  if (m > s.payload) m = static_cast<uint32_t>(s.payload);
  // The factory contents go in first and complete() comes last, so the bytes the backup does not
  // cover hold factory values. With a payload of 1200 and m = 1000, bytes 0 to 999 come from the
  // backup and 1000 to 1199 stay factory.
  factory_begin(s);
  memcpy(master_hdr(s) + kHeaderSize, backup_hdr(s) + kHeaderSize, m);
  complete(s);
  // The rebuild has set the three except-init flags; this clears those whose data the m copied
  // bytes reach.
  if (s.engine) Setup_ExceptInitFlagResetCheck(m);
}

// Recover from the backup file.
void recover(const Section& s, const char* word) {
  // Without a mapped backup file the section becomes factory, and the log then says "Factory"
  // instead of `word`.
  const uint8_t* b = backup_hdr(s);
  if (!b) {
    factory_rebuild(s);
    return;
  }
  const uint32_t a = static_cast<uint32_t>(s.payload);
  const uint32_t n = SetupHeader_GetDataSize(b);
  // Equal sizes take the whole payload with the backup's version. Otherwise the shorter of the two
  // lengths is laid over factory contents and the header keeps the factory fields, so the master
  // never records a size that differs from its layout.
  if (a == n) {
    uint8_t* h = master_hdr(s);
    SetupSection_Begin(h);
    SetupHeader_SetVersion(h, SetupHeader_GetVersion(b));
    SetupHeader_SetDataSize(h, n);
    memcpy(h + kHeaderSize, b + kHeaderSize, s.payload);
    if (s.engine) Setup_ExceptInitFlag_Reset();
    complete(s);
    outcome(s.name, word);
  } else {
    factory_then_copy(s, a > n ? n : a);
    outcome(s.name, "User (recover)");
  }
}

void common_init(const Section& s) {
  uint8_t* h = master_hdr(s);
  const uint8_t* b = backup_hdr(s);
  const bool backup_ok = SetupHeader_IsValid(b);
  const uint32_t a = static_cast<uint32_t>(s.payload);
  // An all-clear start overrides the stored mode and ignores the backup file, even a valid one.
  // The mode entry itself is left unchanged.
  if (SetupStateCondition_IsAllClear()) {
    factory_rebuild(s);
    return;
  }
  switch (SetupState[s.no]) {
    case STUP_RESUME: {
      if (!SetupHeader_IsValid(h)) {
        if (!s.engine) outcome(s.name, "Resumed Fail...");
        if (backup_ok) {
          // Records the mode really used, because later steps read it: Setup_ExceptInitFlag_Check,
          // for one, looks at the engine's entry.
          SetupStateMode_Set(s.no, STUP_USER);
          recover(s, "User");
        } else {
          SetupStateMode_Set(s.no, STUP_FACTORY);
          factory_rebuild(s);
        }
        return;
      }
      // A valid header is not enough to resume: data stored with another payload size would be
      // read at the wrong offsets.
      if (SetupHeader_GetDataSize(h) == a) {
        outcome(s.name, "Resumed");
        return;
      }
      if (!s.engine) outcome(s.name, "Resumed Fail...");
      const uint32_t n = SetupHeader_GetDataSize(b);
      if (backup_ok && n == a) {
        // The master header takes the backup's size, so the next resume
        // keeps this data instead of replacing it again.
        recover(s, s.user_size ? "User(user size)" : "User");
        return;
      }
      if (!backup_ok) {
        factory_rebuild(s);
        return;
      }
      // Here the backup is valid but its size differs too. With a = 1200 and n = 1500 the first
      // 1200 bytes are taken and the log word is "User(factory size)"; with n = 1000 it is 1000
      // bytes and "User(user size)".
      factory_then_copy(s, a <= n ? a : n);
      outcome(s.name, a <= n ? "User(factory size)" : "User(user size)");
      return;
    }
    case STUP_USER:
      if (backup_ok) {
        auto del = SetupLinks_Get().utility_tbl_attch_del_cmd;
        // Must run before recover(), while the image still holds the old engine payload; the hook
        // gets both the old and the incoming data.
        if (s.engine && del) del(h + kHeaderSize, b + kHeaderSize);
        recover(s, "User");
      } else {
        if (!s.engine) outcome(s.name, "User Fail...");
        SetupStateMode_Set(s.no, STUP_FACTORY);
        factory_rebuild(s);
      }
      return;
    // Any mode value other than resume and user, including an unknown byte from the backup file,
    // ends as factory.
    default:
      SetupStateMode_Set(s.no, STUP_FACTORY);
      factory_rebuild(s);
      return;
  }
}

// ---- menu ------------------------------------------------------------------------------------
constexpr size_t kMenuPayload = kMenuSize - kHeaderSize;

void menu_complete(uint8_t* h) {
  // Part 2 lies outside the menu section and has no header of its own, so it is flushed before the
  // menu header turns valid. The menu's mark thus vouches for both parts.
  Setup_SyncRange(SetupMasterPanel + kMenu2Off, kMenu2Size);
  SetupSection_Complete(h, kMenuPayload);
}

void menu_header_from_backup(uint8_t* h) {
  // Begin zeroes the whole header, so version and size have to be written after it.
  SetupSection_Begin(h);
  SetupHeader_SetVersion(h, SetupHeader_GetVersion(SetupBackupMenu));
  SetupHeader_SetDataSize(h, SetupHeader_GetDataSize(SetupBackupMenu));
}

void menu_factory(uint8_t* h) {
  SetupSection_Begin(h);
  memset(SetupMasterPanel + kMenuSysOff, 0xFF, kMenuSysSize);
  menu_complete(h);
  outcome("Menu", "Factory");
}

void menu_ope_factory(uint8_t* h) {
  // One invalid mark covers the change of both the operation part and part 2.
  SetupSection_Begin(h);
  memset(SetupMasterPanel + kMenuOpeOff, 0xFF, kMenuOpeSize);
  memset(SetupMasterPanel + kMenu2Off, 0xFF, kMenu2Size);
  menu_complete(h);
  outcome("MenuOpe", "Factory");
}

void menu_ope_restore(uint8_t* h) {
  menu_header_from_backup(h);
  memcpy(SetupMasterPanel + kMenuOpeOff, SetupBackupMenu + kMenuFileOpeOff, kMenuOpeSize);
  memcpy(SetupMasterPanel + kMenu2Off, SetupBackupMenu2, kMenu2Size);
  menu_complete(h);
  outcome("MenuOpe", "User");
}

// ---- resumable regions -----------------------------------------------------------------------
void rebuild_shotbox_kind(uint8_t* region) {
  // The rebuild functions work through optional hooks; with a hook not installed they change
  // nothing.
  if (auto f = SetupLinks_Get().SB_SbRegion_regBlockToFactory) f(region);
}
void rebuild_master_effect(uint8_t* region) {
  // The region is put to factory first, and the effects are then registered on top of it.
  rebuild_shotbox_kind(region);
  if (auto f = SetupLinks_Get().MSS_Register_CreateAll) f();
}
void rebuild_timeline(uint8_t*) {
  if (auto f = SetupLinks_Get().kfInitRegister) f();
}
void rebuild_macro_attach(uint8_t*) {
  if (auto f = SetupLinks_Get().MacroAttachmentRegAllClear) f(0);
}
void rebuild_router_snapshot(uint8_t* region) {
  if (auto f = SetupLinks_Get().SS_RTRRegion_regBlockToFactory) f(region);
}

// A region of the image that is either resumed or rebuilt here; no backup file is consulted for
// it. `macro_attach` adds a data size check to the header check.
struct Region {
  const char* name;
  size_t off;
  void (*rebuild)(uint8_t*);
  bool macro_attach;
};
const Region kRegions[] = {
    {"ShotBox", kShotBoxOff, rebuild_shotbox_kind, false},
    {"Timeline", kTimelineOff, rebuild_timeline, false},
    {"MacroAttach", kMacroAttachOff, rebuild_macro_attach, true},
    {"MasterSnapshot", kMasterSnapOff, rebuild_shotbox_kind, false},
    {"MasterEffect", kMasterEffOff, rebuild_master_effect, false},
    {"RouterSnapshot", kRouterSnapOff, rebuild_router_snapshot, false},
};

void regions_init() {
  for (const Region& r : kRegions) {
    uint8_t* h = SetupMasterPanel + r.off;
    if (SetupStateCondition_IsAllClear()) {
      r.rebuild(h);
      outcome(r.name, "Init");
    } else if (!SetupHeader_IsValid(h) || (r.macro_attach && SetupHeader_GetDataSize(h) != kMacroAttachDataSize)) {
      // Drops the old header before the rebuild. This code does not mark the region valid itself,
      // so without a new header from the hook the next start comes here again.
      memset(h, 0, kHeaderSize);
      r.rebuild(h);
      outcome(r.name, "Init (err)");
    } else {
      outcome(r.name, "Resumed");
    }
  }
}

// ---- trailer -----------------------------------------------------------------------------------
void write_size_words() {
  for (int i = 0; i < 5; ++i) set_word(kTrailerSizeWords + 4 * static_cast<size_t>(i), kSizeWords[i]);
}

bool size_words_ok() {
  for (int i = 0; i < 5; ++i)
    if (word_at(kTrailerSizeWords + 4 * static_cast<size_t>(i)) != kSizeWords[i]) return false;
  return true;
}

void clear_image() {
  memset(SetupMasterPanel, 0, kMasterSize);
  Setup_SyncRange(SetupMasterPanel, kMasterSize);
}

void trailer_init() {
  // No marker: the trailer is set up from scratch as a normal start, and the rest of the image is
  // not cleared here. The section inits judge it by its headers.
  if (word_at(kMarkerOff) != kMarker) {
    SetupStateCondition_SetNormal();
    set_word(kStatusOff, 0);
    set_word(kMarkerOff, kMarker);
    write_size_words();  // so that the next start keeps the image
  } else {
    const uint32_t req = word_at(kClearRequestOff);
    if (req == kClearRequestAll) {
      outcome("ClearRequest", "All Clear");
      clear_image();
    } else if (req == kClearRequestNone) {
      set_word(kClearRequestOff, 0);
      Backup_SetupData_Ready('q');
    }
    if (!size_words_ok()) {
      // The status word is carried across the clearing, so a pending all-clear request (1)
      // survives it. The marker is written again because the clearing zeroed it too.
      const uint32_t st = word_at(kStatusOff);
      clear_image();
      set_word(kStatusOff, st);
      set_word(kMarkerOff, kMarker);
    }
    write_size_words();
    const uint32_t st = word_at(kStatusOff);
    if (st == 1) {
      // All-clear start.  The status word becomes 2 only once the start
      // is through, so an interrupted all-clear start runs again.
      SetupStateCondition_SetAllClear();
    } else {
      SetupStateCondition_SetNormal();
      // Ends the all-clear cycle: status 1 gives an all-clear start, which leaves 2 behind; the
      // next start finds 2, runs as normal and stores 0.
      if (st != 0) set_word(kStatusOff, 0);
    }
    set_word(kMarkerOff, kMarker);
  }
  Setup_SyncRange(SetupMasterPanel + kTrailerOff, kTrailerSize);
}

void start_modes() {
  static const int kOrder[] = {SECT_SYS, SECT_ENG, SECT_TALLY, SECT_QWTALLY, SECT_ROUTER,
                               SECT_QWROUTER, SECT_XLINK, SECT_QWXLINK, SECT_INIT, SECT_MENU};
  const uint8_t* b = SetupBackupSys;
  // Without a valid system backup there is no stored choice, so the listed sections, the system
  // section included, start as factory.
  if (!SetupHeader_IsValid(b)) {
    for (int s : kOrder) SetupStateMode_Set(s, STUP_FACTORY);
  } else {
    const uint8_t* sys = b + kHeaderSize;
    // Payload byte 1 equal to 1 resumes the sections. Otherwise byte 2 is the mode for all of them
    // but SECT_INIT, which takes byte 3. Bytes 1 to 3 of 0, 2, 0 give mode 2 in general and mode 0
    // for SECT_INIT.
    const bool resume = sys[1] == 1;
    for (int s : kOrder) {
      int mode = resume ? static_cast<int>(STUP_RESUME) : sys[2];
      if (s == SECT_INIT && !resume) mode = sys[3];
      SetupStateMode_Set(s, mode);
    }
    // Overrides what the loop stored: the system section is not resumed from the image but read
    // from the backup file that supplied the modes.
    SetupStateMode_Set(SECT_SYS, STUP_USER);
  }
  SetupStateMode_Set(SECT_NONE, STUP_USER);
}

bool qwnet_enabled() {
  // A missing provider counts as disabled.
  auto f = SysProviders_Get().SysConfQWNet_Enable;
  return f && f();
}

// The section's payload stays valid while a part of it is changed in place.
template <typename F>
void change_payload(size_t hdr_off, size_t payload, F f) {
  uint8_t* h = SetupMasterPanel + hdr_off;
  // A section that was already invalid is changed without touching its marks; completing it would
  // declare the rest of its payload valid as well.
  const bool was_valid = SetupHeader_IsValid(h);
  if (was_valid) SetupSection_Reopen(h);
  f(h + kHeaderSize);
  if (was_valid) SetupSection_Complete(h, payload);
}

}  // namespace

// ---- state tables ------------------------------------------------------------------------------
bool SetupStateMode_IsSame(int section, int mode) {
  return section >= 0 && section <= SECT_QWXLINK && SetupState[section] == mode;
}
void SetupStateMode_Set(int section, int mode) {
  if (section >= 0 && section <= SECT_QWXLINK) SetupState[section] = static_cast<uint8_t>(mode);
}
bool SetupStateCondition_IsAllClear() { return SetupState[SECT_CONDITION] == 1; }
void SetupStateCondition_SetAllClear() { SetupState[SECT_CONDITION] = 1; }
void SetupStateCondition_SetNormal() { SetupState[SECT_CONDITION] = 0; }

void Setup_ExceptInitFlag_Init() { memset(Setup_ExceptInitFlag, 0, sizeof Setup_ExceptInitFlag); }
void Setup_ExceptInitFlag_SetAll() {
  for (int r : kExceptRows) Setup_ExceptInitFlag[r] = 1;
}
void Setup_ExceptInitFlag_Reset() {
  for (int r : kExceptRows) Setup_ExceptInitFlag[r] = 0;
}
void Setup_ExceptInitFlag_Set(int row, int value) {
  if (row >= 0 && row < static_cast<int>(sizeof Setup_ExceptInitFlag))
    Setup_ExceptInitFlag[row] = static_cast<uint8_t>(value);
}
bool Setup_ExceptInitFlag_Check(int row) {
  // A row outside the table is never flagged. Inside it, an all-clear start or engine mode 0
  // answers true for all rows, whatever their own flags.
  if (row < 0 || row >= static_cast<int>(sizeof Setup_ExceptInitFlag)) return false;
  return Setup_ExceptInitFlag[row] == 1 || SetupStateCondition_IsAllClear() || SetupStateMode_IsSame(SECT_ENG, 0);
}
void Setup_ExceptInitFlagResetCheck(uint32_t size) {
  // The limits ascend in step with kExceptRows, so the first one not exceeded ends the loop. With
  // size = 10040, rows 16 and 41 are cleared (above 9797 and 10036) and row 48 stays set (not
  // above 10057).
  static const uint32_t kCovers[] = {9797, 10036, 10057};
  for (size_t i = 0; i < 3; ++i) {
    if (size <= kCovers[i]) return;
    Setup_ExceptInitFlag[kExceptRows[i]] = 0;
  }
}

int SeriesToPnlStupPnuType(int flag) { return flag == 1 ? 5 : 6; }

// ---- sections ------------------------------------------------------------------------------------
void Setup_Sys_Init() {
  uint8_t* sys = SetupMasterSysBuf;
  // The all-clear condition is not looked at here: even then the system settings come from their
  // backup file.
  if (SetupStateMode_IsSame(SECT_SYS, STUP_USER)) {
    recover(kSysSect, "User");
    if (sys[5] == 1) sys[5] = 2;
  } else {
    factory_rebuild(kSysSect);
  }
  if (auto f = SetupLinks_Get().setTally_GpiMaster) f();
  const uint8_t pnu = sys[337];
  if (pnu < 1 || pnu > 5) {
    flog_err(kTag, "PnuType (SRAM) is Invalid(%d)\n", pnu);
    int t = SeriesToPnlStupPnuType(System_GetSeries());
    // Series 1 gives type 5, any other series gives 6. Since 6 lies outside the accepted 1 to 5,
    // it is not stored and the byte stays as it was.
    if (t != 6) sys[337] = static_cast<uint8_t>(t);
  }
}

void Setup_Engine_Init() { common_init(kEngSect); }

void Setup_Tally_Init() {
  common_init(kTallySect);
  const uint32_t ds = SetupHeader_GetDataSize(master_hdr(kTallySect));
  // Fills the payload beyond the recorded data size with 0xFF; a size 100 bytes short sets the
  // last 100 bytes.
  if (ds < kTallyPayload)
    change_payload(kTallyOff, kTallyPayload, [ds](uint8_t* p) { memset(p + ds, 0xFF, kTallyPayload - ds); });
}
void Setup_QWTally_Init() { common_init(kQWTallySect); }
void Setup_Router_Init() { common_init(kRouterSect); }
void Setup_QWRouter_Init() { common_init(kQWRouterSect); }
void Setup_Xlink_Init() { common_init(kXlinkSect); }
void Setup_QWXlink_Init() { common_init(kQWXlinkSect); }

void Setup_Menu_Init() {
  uint8_t* h = SetupMasterPanel + kMenuOff;
  const bool backup_ok = SetupHeader_IsValid(SetupBackupMenu);
  // The menu system part always comes from its backup file, valid or not.
  if (SetupBackupMenu) {
    menu_header_from_backup(h);
    memcpy(SetupMasterPanel + kMenuSysOff, SetupBackupMenu + kMenuFileSysOff, kMenuSysSize);
    menu_complete(h);
    outcome("Menu", "User");
  } else {
    menu_factory(h);  // no backup file at all: nothing to restore from
  }
  if (SetupStateCondition_IsAllClear()) {
    menu_ope_factory(h);
    return;
  }
  switch (SetupState[SECT_MENU]) {
    case STUP_RESUME:
      // The operation part and part 2 stay as they are in the image; the system part was already
      // replaced above.
      outcome("MenuOpe", "Resumed");
      return;
    case STUP_USER:
      if (backup_ok) {
        menu_ope_restore(h);
      } else {
        SetupStateMode_Set(SECT_MENU, STUP_FACTORY);
        // An invalid backup file also costs the system part just copied from it: it goes to 0xFF.
        // The other modes keep that copy.
        menu_factory(h);
        menu_ope_factory(h);
      }
      return;
    default:
      menu_ope_factory(h);
      return;
  }
}

// ---- post-inits and partial factory -------------------------------------------------------------
void Setup_Tally_PostInit(int enabled) {
  uint8_t* qw = SetupMasterPanel + kQWTallyOff + kHeaderSize;
  flog2(kTag, "QW NET: Tally Setup Data is %d and System is %d.\n", qw[0], enabled);
  // Only the change from enabled to disabled resets tally data, so the stored flag must be
  // compared before it is overwritten. Both tally sections have to be initialised by then: the
  // flag is in one, the data in the other.
  if (qw[0] == 1 && enabled == 0) Setup_Tally_PartialFactory();
  qw[0] = static_cast<uint8_t>(enabled);
  if (auto f = SetupLinks_Get().tallySetup_fldatafromSRAM) f();
}

void Setup_Router_PostInit(int enabled) {
  uint8_t* m = SetupMasterPanel;
  uint8_t* qw = m + kQWRouterBufOff;
  flog2(kTag, "QW NET: Router Setup Data is %d and System is %d.\n", qw[0], enabled);
  qw[0] = static_cast<uint8_t>(enabled);
  constexpr size_t kNames = 32768;
  const uint8_t* router = m + kRouterOff + kHeaderSize;
  if (auto get = SetupLinks_Get().Get_p_aliasNameData) {
    // Table 0 takes the first 32768 payload bytes. Byte 32769 selects a second table, 1 to 7,
    // filled from offset 65408; with 0 or above 7 no second table is written.
    if (uint8_t* g0 = get(0)) memcpy(g0, router, kNames);
    const uint8_t group = router[32769];
    if (group >= 1 && group <= 7)
      if (uint8_t* g = get(group)) memcpy(g, router + 65408, kNames);
  }
  if (auto f = SetupLinks_Get().tallySetup_DescriptNamefromSRAM) f();
}

void Setup_Xlink_PostInit(int enabled) {
  uint8_t* qw = SetupMasterPanel + kQWXlinkOff + kHeaderSize;
  flog2(kTag, "QW NET: Xlink Setup Data is %d and System is %d.\n", qw[0], enabled);
  qw[0] = static_cast<uint8_t>(enabled);
  if (auto f = SetupLinks_Get().getXlnSetupFromBackupSRAM) f();
}

// A file load's partial factory: the ranges change under the store lock,
// the section's marks are flushed before and after it.
void Setup_Tally_PartialFactory() {
  if (!SetupMasterPanel) return;
  // Pairs of payload offset and length. The gaps keep the user's data: bytes 41488 to 47193, 48754
  // to 53205, 54748 to 55995, and everything from 62476 on.
  static const size_t kRanges[][2] = {{0, 41488}, {47194, 1560}, {53206, 1542}, {55996, 6480}};
  const uint8_t* f = SetupFactoryTally_GetPayload();
  uint8_t* h = SetupMasterPanel + kTallyOff;
  const bool was_valid = SetupHeader_IsValid(h);
  if (was_valid) SetupSection_OpenWrite(h);
  {
    SetupStoreLock lock;
    for (const auto& r : kRanges) memcpy(h + kHeaderSize + r[0], f + r[0], r[1]);
  }
  if (was_valid) SetupSection_CloseWrite(h, kTallyPayload);
  outcome("Tally", "Partial Factory");
}
void Setup_Tally_PartialFactoryQW() {}
void Setup_Router_PartialFactory() {}
void Setup_Router_PartialFactoryQW() {}
void Setup_Xlink_PartialFactory() {}
void Setup_Xlink_PartialFactoryQW() {}

// ---- the start --------------------------------------------------------------------------------
void Setup_Initialize() {
  if (!SetupMasterPanel) return;
  SetupStoreLock lock;
  const SetupLinks& L = SetupLinks_Get();
  flog2(kTag, "[ Start Up Mode ]\n");
  // Cleared before any section init, since the engine init sets and clears single rows from this
  // state.
  Setup_ExceptInitFlag_Init();
  start_modes();
  // Comes before the section inits, which depend on the all-clear condition, and before the group
  // byte is read, as it may zero the image.
  trailer_init();

  // Read before the engine section can be rebuilt. The group then in force is written back to this
  // byte after the regions are done.
  const uint8_t group = SetupMasterEngBuf[93401];
  if (group <= 15) {
    if (L.reg_group_set_current) L.reg_group_set_current(group);
  } else {
    flog2(kTag, WARN_PFX "register group %d out of range, not set\n", group);
  }

  Setup_Sys_Init();
  Setup_InitSysBuffer();
  Backup_SetupDataState_Init();

  Setup_Engine_Init();
  Setup_InitEngBuffer();

  const int enabled = qwnet_enabled() ? 1 : 0;
  Setup_Tally_Init();
  Setup_QWTally_Init();
  Setup_Tally_PostInit(enabled);
  Setup_Router_Init();
  Setup_QWRouter_Init();
  Setup_Router_PostInit(enabled);
  Setup_Xlink_Init();
  Setup_QWXlink_Init();
  Setup_Xlink_PostInit(enabled);

  Setup_Menu_Init();
  SetupDebugCommandInstall();
  if (L.Setup_InitialStatus_Init) L.Setup_InitialStatus_Init();

  regions_init();

  const bool all_clear = SetupStateCondition_IsAllClear();
  if (L.reg_group_startup) L.reg_group_startup(all_clear ? 1 : 0);
  outcome("RegisterGroup", all_clear ? "Init" : "Resumed");
  if (L.reg_group_get_current) SetupMasterEngBuf[93401] = static_cast<uint8_t>(L.reg_group_get_current());

  if (all_clear) {
    // Written only after sections, regions and register groups are through, and flushed at once,
    // so that an all-clear is not repeated at the next start.
    set_word(kStatusOff, 2);
    Setup_SyncRange(SetupMasterPanel + kStatusOff, 4);
  }
  if (L.SS_RgnGrp_updateAsgnRgns) L.SS_RgnGrp_updateAsgnRgns();
  if (L.SS_RgnGrp_updateNonProtectedRgns) L.SS_RgnGrp_updateNonProtectedRgns();
  if (L.Dcu_GetNetworkSetup) L.Dcu_GetNetworkSetup();
  Setup_SyncAll();
}
