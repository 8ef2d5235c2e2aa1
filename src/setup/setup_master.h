// The setup master image and the backup files: mapping at start, the
// section header, the factory data, and the guarded write that keeps a
// header from marking a half-written payload valid.
#pragma once
#include <cstddef>
#include <cstdint>

#include "setup/setup_layout.h"

// Section header, little-endian, at the start of every section of the
// master image and of every backup file but ZazFlashMenu2_.
struct SetupHeader_t {
  uint32_t version;
  uint32_t magic0;
  uint32_t magic1;
  uint32_t data_size;
  uint8_t reserved[112];
};
static_assert(sizeof(SetupHeader_t) == setup_layout::kHeaderSize);

// Global pointers, set by Setup_AllocateSector and cleared by
// Setup_CloseSector.
extern uint8_t* SetupMasterPanel;
extern uint8_t* SetupMasterResume;
extern uint8_t* master_top;
extern uint8_t* SetupMasterSysBuf;
extern uint8_t* SetupMasterEngBuf;
extern uint8_t* SetupMasterQWRouterBuf;
extern uint8_t* SetupBackupSys;
extern uint8_t* SetupBackupEngine;
extern uint8_t* SetupBackupTally;
extern uint8_t* SetupBackupQWTally;
extern uint8_t* SetupBackupRouter;
extern uint8_t* SetupBackupQWRouter;
extern uint8_t* SetupBackupXlink;
extern uint8_t* SetupBackupQWXlink;
extern uint8_t* SetupBackupMenu;
extern uint8_t* SetupBackupMenu2;
extern uint8_t* SetupBackupInitStatus;

void Setup_AllocateSector();
void Setup_CloseSector();
uint8_t* SetupMaster_GetPointer();

// Hand-over of the backup mappings to their sections.
void Setup_Engine_Mmap(uint8_t* addr);
void Setup_Tally_Mmap(uint8_t* addr);
void Setup_QWTally_Mmap(uint8_t* addr);
void Setup_Router_Mmap(uint8_t* addr);
void Setup_QWRouter_Mmap(uint8_t* addr);
void Setup_Xlink_Mmap(uint8_t* addr);
void Setup_QWXlink_Mmap(uint8_t* addr);
void Setup_Menu_Mmap(uint8_t* addr);
void Setup_Menu2_Mmap(uint8_t* addr);
void Setup_InitialStatus_Mmap(uint8_t* addr);

// Crosspoint assign table 0..14 as last stored (engineering backup);
// nullptr for another table or before the files are mapped.
const uint8_t* SetupEngine_GetXptAssignPair(int table);
uint8_t* Setup_InitialStatus_GetBackup();

// File table queries.
const char* Setup_FileStem(int row);
uint8_t* Setup_FileAddress(int row);
bool Setup_FileIsMapped(int row);
// "%s/%s%d.bin" of a row with `suffix` appended, under the run root.
// False when the path does not fit.
bool Setup_FilePath(int row, const char* suffix, char* out, size_t size);

// ---- factory data ------------------------------------------------------------------
// Factory header of a section number 0..10 (5, 6, 7: none); nullptr
// when there is none.
const SetupHeader_t* SetupFactory_GetHeader(int index);
const uint8_t* SetupFactorySys_GetPayload();
const uint8_t* SetupFactoryTally_GetPayload();
const uint8_t* SetupFactoryRtr_GetPayload();
const uint8_t* SetupFactoryXlink_GetPayload();
const uint8_t* SetupFactoryQWRtr_GetPayload();
const uint8_t* SetupFactoryQWTally_GetPayload();
const uint8_t* SetupFactoryQWXlink_GetPayload();
// The owners of the tally, router and Xlink settings give their factory
// payload here (section number 2, 3, 4, 8, 9 or 10; `size` bytes are
// copied, the rest stays 0).  Until then those payloads are all zero.
void SetupFactory_SetPayload(int index, const uint8_t* data, size_t size);
void SetupFactory_ResetForTest();

// ---- header fields and guarded writes --------------------------------------------
uint32_t SetupHeader_GetMagic0(const uint8_t* hdr);
bool SetupHeader_IsValid(const uint8_t* hdr);
uint32_t SetupHeader_GetVersion(const uint8_t* hdr);
uint32_t SetupHeader_GetDataSize(const uint8_t* hdr);
void SetupHeader_SetVersion(uint8_t* hdr, uint32_t v);
void SetupHeader_SetDataSize(uint8_t* hdr, uint32_t v);
void SetupHeader_SetMagic1(uint8_t* hdr, uint32_t v);
void SetupHeader_SetMagic0(uint8_t* hdr, uint32_t v);

// Flushes a stretch of a mapped file to disk (nothing for memory
// fallbacks).  Errors are logged.
void Setup_SyncRange(const void* addr, size_t len);
void Setup_SyncAll();
// Readies the pages of a stretch of a mapped file for a write to come,
// without changing a byte: a flushed page is write-protected again, and
// the first write to it then takes a fault that costs a great deal more
// than the copy (the page table change reaches every processor).  A
// writer calls it before the lock it writes under, so that the write
// under the lock meets no such fault.  Nothing for memory fallbacks or
// where the system has no such request; a page flushed again in between
// only takes its fault under the lock as before.
void Setup_PrepareWrite(const void* addr, size_t len);

// Section rebuild: zero the header, mark it 0x506D0000 and flush it.
// The caller then fills header fields and payload and completes.
void SetupSection_Begin(uint8_t* hdr);
// Flushes the payload, ORs 0x6763 into magic0 and flushes the header.
void SetupSection_Complete(uint8_t* hdr, size_t payload_size);
// In-place change of a valid section's payload: marks the header
// 0x506D0000 and flushes it, keeping the other header fields.
void SetupSection_Reopen(uint8_t* hdr);
// The same change in two steps around the writer's own locks, so that
// no lock a field thread takes is held across a flush: the opening marks
// the section 0x506D0000 and flushes the mark before any byte of it
// changes; the closing flushes the payload, then marks the section valid
// and flushes the header once no other write of it is still open.
// Call both without those locks held; write the payload between them.
void SetupSection_OpenWrite(uint8_t* hdr);
void SetupSection_CloseWrite(uint8_t* hdr, size_t payload_size);
// Tests: called with the range before every flush (mapped or not).
void Setup_SetSyncHook(void (*hook)(const void* addr, size_t len));

// Writes a complete file image (header at 0, whose magic0 says valid)
// over a mapped file so that a crash at any point leaves either the old
// valid file, the new valid file, or an invalid one: journal copy beside
// the file, magic0 0x506D0000, copy, flush, magic words, flush.  With a
// second file (the menu's header-less part 2), both are written under
// the first file's invalid mark.
void SetupFile_WriteGuarded(int row, const uint8_t* image, int row2 = -1, const uint8_t* image2 = nullptr);
// Steps of a guarded write, for tests that stop a writer between them.
enum SetupWriteStep : int {
  WSTEP_JOURNAL = 1,  // journal copy written
  WSTEP_INVALID,      // header marked 0x506D0000
  WSTEP_HALF,         // half of the file copied
  WSTEP_COPIED,       // everything copied
  WSTEP_FLUSHED,      // payload flushed
  WSTEP_VALID,        // header valid again
};
void SetupFile_SetStepHook(void (*hook)(int step));
