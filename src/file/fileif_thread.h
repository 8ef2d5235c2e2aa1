// The "File IF" thread: the panel's client of the local file service.  It
// connects to 127.0.0.1 port 9500 (moved by KESMUND_PORT_OFFSET),
// announces its table name and carries out the request lines of the
// service: claim a category, save it ("Get"), load it ("Put"), clear it
// and free it ("Standby").  Idle passes do the register-group change or a
// step of the panel data copy.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kFileIfCategories = 14;
constexpr int kFileIfFieldMax = 20;  // characters of a category, field or value
constexpr int kFileIfRecvSize = 1024;
extern const char* const category_name[kFileIfCategories];

// ---- request lines ---------------------------------------------------------------
struct FileIfRequest {
  int category;                      // index into category_name
  char field[kFileIfFieldMax + 1];   // terminated
  char value[kFileIfFieldMax + 1];
};
enum FileIfParse : int { FIP_OK, FIP_INCOMPLETE, FIP_BAD };
// Reads one request line from the n bytes at p, a bounded view of the
// received data, for the table name `table`.  FIP_OK: *req filled and
// *used = the bytes of the line with its line end and the line ends
// after it; FIP_INCOMPLETE: the bytes are the start of a line that may
// still be good (wait for more); FIP_BAD: not a request of this table
// (*used is then 0).  Line ends before a line are skipped as part of the
// previous line's end.
FileIfParse FileIf_ParseLine(const char* p, size_t n, const char* table, FileIfRequest* req, size_t* used);

// ---- the thread --------------------------------------------------------------------
void FileIf_ThreadRun();
void FileIf_ThreadHalt();
// The service's port (9500 moved by the port offset).
int FileIf_Port();

// Opens (and empties) "result.lst" of a category directory (the panel's
// own name) as the result list; closes it.
void FileIf_ResultListOpen(const char* dir);
void FileIf_ResultListClose();
// Appends "name,OK" or "name,NG: text" to the open result list: 0, or -1
// when no list is open.
int FileIf_AddFileNameToResultList(const char* name, int failed, const char* text);
// One "fileif" entry (direction 0 save, 1 load: the entry keeps the inverse).
void FileIfLog_Put(int file_id, int reg, uint32_t size, int status, const char* path, int direction);
// One "fileif.error" entry.
void FileIfLogError_Put(int place, const char* message, uint32_t value);
// Creates and registers the two ring logs ("fileif.error", then "fileif")
// once.
void FileIfLog_Initialize();

// For tests in one process: the initialisation and one pass of the thread,
// and its end.
void FileIf_InitializeLocal();
void FileIf_Dispatch();
void FileIf_FinalizeLocal();
