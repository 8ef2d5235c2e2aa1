// Panel data files: the 128-byte header and its checksum, the file-id
// table, the common save and load of one register file, the record
// framing of data blocks, the error codes and the category loops.
#pragma once
#include <cstddef>
#include <cstdint>

class Menu_MenuTerm;

// Every number is a 32-bit little-endian value; the accessors below read
// and write it whatever the host's order.
struct PnlFileHeader_t {
  char magic[4];             // "PNL "
  char header_version[4];    // "0001"
  char base_name[8];         // "PNL_0012"
  char extension[4];         // ".PMT"
  char reg_name[8];
  uint8_t reserved0[4];
  uint8_t checksum[4];       // XOR of the words from offset 36 to the end
  uint8_t length[4];         // bytes from offset 32 to the end
  uint8_t file_id[4];
  uint8_t constant[4];       // 1
  uint8_t data_size[4];
  uint8_t data_version[4];
  uint8_t data_format[4];
  uint8_t uncompress_size[4];
  char original_model[12];
  char original_app_version[12];
  char series_name[12];
  char app_version[12];
  uint8_t reserved1[16];
};
static_assert(sizeof(PnlFileHeader_t) == 128, "panel file header is 128 bytes");

constexpr int kPnlFileHeaderSize = 128;
constexpr int kPnlFileMaxData = 1048608;     // data block
constexpr int kPnlFileMaxLength = 1048704;   // length field
constexpr int kPnlFileMaxSize = 1048736;     // whole file, the save buffer
constexpr int kPnlFileLoadMax = 10487360;    // bytes a load reads at most
constexpr int kPnlFileDirMax = 61;           // directory characters
constexpr int kPnlFilePathMax = 64;          // whole path stays below this

// Error codes of the codecs.
enum PnlFileError : int {
  PFE_OK = 0, PFE_NOT_SUPPORTED = 1, PFE_UP_TOO_BIG = 32, PFE_NO_HEADER = 33, PFE_REG_INVALID = 34,
  PFE_DOWN_TOO_BIG = 35, PFE_NOT_COMPATIBLE = 36, PFE_FORMAT = 37, PFE_MODEL = 38, PFE_CATEGORY = 39,
  PFE_SIZE = 40, PFE_UNCOMPRESS = 41, PFE_CHECKSUM = 42, PFE_BROKEN = 43, PFE_LOCKED = 44, PFE_BUSY = 45,
  PFE_EMPTY = 46, PFE_INTERNAL = 47, PFE_QWNET = 48, PFE_RLNK = 49, PFE_STATUS = 50,
};
// The text of a code ("Illegal Error Status" for an unknown one; "" for 0).
const char* pnlFile_ErrorText(int code);
// Logs a code's error line for the file at `path` (nothing for 0 and 46).
void file_print_error_msg(const char* path, int code);

// The file-id table.
struct PipFileName {
  uint16_t id;
  const char* name;
  bool header_name;  // the header carries the base name and extension (else zero)
};
extern const PipFileName pip_filename_tbl[27];
// The file name of id and register ("%04d" in characters 4 to 7 when the
// register is not 0) into out (at least 13 bytes): false when the id is
// not in the table.
bool pnlFile_FileName(int file_id, int reg, char* out, size_t size);

struct EffPipFileId {
  uint16_t id;
  uint16_t highest;
};
extern const EffPipFileId EFF_PIP_FILE_ID[16];
extern const uint16_t Setup_PIP_FILE_ID[5];

// ---- header accessors (on a file buffer of at least 128 bytes) ----------------
uint32_t pnlFile_GetLe32(const uint8_t* p);
void pnlFile_PutLe32(uint8_t* p, uint32_t v);
uint8_t* pnlFile_getDataBlock(uint8_t* file);
const uint8_t* pnlFile_getDataBlock(const uint8_t* file);
void pnlFile_setDataSize(uint8_t* file, uint32_t size);
uint32_t pnlFile_getDataSize(const uint8_t* file);
void pnlFile_setDataVersion(uint8_t* file, uint32_t version);
uint32_t pnlFile_getDataVersion(const uint8_t* file);
void pnlFile_setDataFormat(uint8_t* file, uint32_t format);
uint32_t pnlFile_getDataFormat(const uint8_t* file);
void pnlFile_setUncompressSize(uint8_t* file, uint32_t size);
void pnlFile_setOriginalModel(uint8_t* file, const char* model);
const char* pnlFile_getOriginalModel(const uint8_t* file);
void pnlFile_setOriginalAppVersion(uint8_t* file, const char* version);
void pnlFile_setRegName(uint8_t* file, const char* name);
void pnlFile_getRegName(const uint8_t* file, char out[9]);
uint32_t pnlFile_getLength(const uint8_t* file);
uint32_t pnlFile_getFileId(const uint8_t* file);

// XOR of the `words` little-endian words from p.
uint32_t pnlFile_Xor(const uint8_t* p, uint32_t words);

// Finishes the header of a file whose writer filled the data block and
// the codec's fields: length, id, constant, series, version, magic, the
// base name and extension, the checksum.  Returns the file size, or -1
// (code 32) when the length would pass the limit.
int pnlFile_FinishHeader(uint8_t* file, int file_id, int reg);

// The envelope checks of a load, on the bytes read (a bounded view):
// magic, size, checksum, data size and id.  Returns 0 or the code.
int pnlFile_CheckEnvelope(const uint8_t* bytes, size_t size, int file_id);

// ---- save and load -----------------------------------------------------------------
// Directories are the panel's own names ("/quen/tmp/file/SETUP/PNL1"),
// resolved under the configurable root when the file is opened.
int pnlFile_Common_Save(int reg, int file_id, const char* dir);
int pnlFile_Common_Load(int reg, int file_id, const char* dir);

// ---- record framing -----------------------------------------------------------------
// A data block is a sequence of records {BE16 byte count n, n bytes that
// begin with the BE16 command code}, written and read by a command tree.
// makeFile: the bytes written, or -1.  recvFile: 1 when every record was
// accepted and the block consumed exactly, else 0.
int pnlFile_makeFile(Menu_MenuTerm* tree, uint8_t* block, int room);
int pnlFile_recvFile(Menu_MenuTerm* tree, const uint8_t* data, int size);

// ---- category loops (1 when every single call returned 1) -----------------------
int pnlFile_Setup_Save(const char* dir);
int pnlFile_Setup_Load(const char* dir);
int pnlFile_InitialStatus_Save(const char* dir);
int pnlFile_InitialStatus_Load(const char* dir);
int pnlFile_EFF_Save(const char* dir);
int pnlFile_EFF_Load(const char* dir);
int pnlFile_Sbox_Save(const char* dir);
int pnlFile_Sbox_Load(const char* dir);
int pnlFile_Snapshot_Save(const char* dir);
int pnlFile_Snapshot_Load(const char* dir);
