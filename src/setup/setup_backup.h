// The backup store: copies master sections into their backup files, the
// busy flags that keep stores, initial-status loads and soft resets
// apart, and the write-state machine of the system items.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int kBackupFlags = 11;
constexpr int kSetupDataStates = 20;

// Busy flags: 0 sys, 1 engineering or initial status, 2 tally, 3 router,
// 4 Xlink, 5 menu, 6 initial-status load, 7 unused, 8 QW router,
// 9 QW tally, 10 QW Xlink.
extern std::atomic<int> backup_state[kBackupFlags];
// Per system row: 0 idle, 1 received, 2 writing, 3 written.
extern std::atomic<int> setup_data_state[kSetupDataStates];

// 1 when flags 0..4 and 6..10 are clear (flag 5 is not looked at).
int Backup_IsWriteReady();
// 'C' clears flag 0, 'q' flags 1..4 and 6..10; only when already ready
// (so it never changes anything: kept as the panel always had it).
// 0, or -1 when not ready.
int Backup_SetupData_Ready(int kind);

void Backup_SetupDataState_Init();
// 0, or -1 for a row outside 0..19.
int Backup_SetupDataState_SetReceived(int row);
// Asks the next backup step to store the system section although no row
// is received (system settings written without an echo of their own).
void Backup_SetupDataState_SetStore();
// Per panel cycle, after the encode pass.
void Backup_SetupDataState_Write();
// Per panel cycle, after Backup_SetupDataState_Write.
void Backup_SetupData_SetTallyFlag();

void Backup_SetupData_Store();
void Backup_SetupDataMenu_Store();
void Backup_InitStatus_Store();
// 0 or -1 (through the initial status's own load).
int Backup_InitStatus_Load(int size, const uint8_t* image);

// Section writers: each is given the section's master payload.
void Setup_Sys_Backup(const uint8_t* payload);
void Setup_Engine_Backup(const uint8_t* payload);
void Setup_Tally_Backup(const uint8_t* payload);
void Setup_QWTally_Backup(const uint8_t* payload);
void Setup_Router_Backup(const uint8_t* payload);
void Setup_QWRouter_Backup(const uint8_t* payload);
void Setup_Xlink_Backup(const uint8_t* payload);
void Setup_QWXlink_Backup(const uint8_t* payload);
void Setup_InitialStatus_Backup(const uint8_t* payload);
void Setup_Menu_Backup();
void Setup_Menu2_Backup();

// ---- due writes (see setup_lock.h) ------------------------------------------------------
// Leaves a whole file image of a backup row due for its guarded write.
// Call under the store lock; false when the row has no file.
bool SetupBackup_StageFile(int row, const uint8_t* image);
// Copies bytes of a backup file as last stored (the due image when one
// is waiting), never a write in progress.  False outside the file.
bool SetupBackup_Read(int row, size_t offset, void* dst, size_t size);
// Leaves the sync of the master's status word due (written at once when
// the caller holds no store lock).
void SetupBackup_SyncStatusDue();
// Writes what is due, waiting for a writer in progress (closing).
void SetupBackup_Drain();
// Drops the stages (the files are mapped anew).
void SetupBackup_Forget();

void Backup_ResetForTest();
