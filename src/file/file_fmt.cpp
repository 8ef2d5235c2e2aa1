#include "file/file_fmt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/utl.h"
#include "file/file_links.h"
#include "file/fileif_thread.h"
#include "file/reg_group.h"
#include "menu_if/menu_codec.h"
#include "menu_if/pnlcfgcmd.h"
#include "system/system_main.h"

namespace {

constexpr char kTag[] = "file";
constexpr uint32_t kMagic = 0x204C4E50;  // "PNL " read little-endian

struct ErrorText {
  int code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {0, ""},
    {1, "it is not supperted"},
    {32, "Uploading File Size is too big"},
    {33, "Header is not created"},
    {34, "Reg No is invalid"},
    {35, "DownLoaded File Size is too big"},
    {36, "File is not compatible"},
    {37, "File Format is invalid"},
    {38, "Unknown Model"},
    {39, "Unknown Category"},
    {40, "File Size is wrong"},
    {41, "Uncompression Error"},
    {42, "Checksum Error"},
    {43, "File Data is broken"},
    {44, "Register is Locked"},
    {45, "Data/Register is Busy"},
    {46, "Data/Register is Empty"},
    {47, "Internal Error occurred"},
    {48, "This file is saved on QW-NET System."},
    {49, "This file is saved on R-LNK System."},
    {50, "Error Status is not found"},
};
constexpr char kIllegal[] = "Illegal Error Status";

// Routing by file id: the codec row of a numbered kind range.
struct CodecRoute {
  uint16_t first, last;
  PnlFileCodec codec;
};
constexpr CodecRoute kRoutes[] = {
    {0x1002, 0x1002, PFC_ENG_SETUP},  {0x1004, 0x1004, PFC_INITIAL_STATUS}, {0x1005, 0x1005, PFC_TLY_SETUP},
    {0x1009, 0x1009, PFC_ROU_SETUP},  {0x100D, 0x100D, PFC_XLN_SETUP},      {0x1011, 0x1011, PFC_MENU_SETUP},
    {0x2000, 0x2000, PFC_SHOTBOX},    {0x2001, 0x2002, PFC_MASTER},         {0x2005, 0x2005, PFC_RTR_SS},
    {0x2100, 0x210F, PFC_PBUS_TL},    {0x2110, 0x211B, PFC_VTR_TL},         {0x2120, 0x212F, PFC_GPI_TL},
    {0x2130, 0x2130, PFC_TL_MACRO},
};
const CodecRoute* route_of(int id) {
  for (const CodecRoute& r : kRoutes)
    if (id >= r.first && id <= r.last) return &r;
  return nullptr;
}

bool refused_id(int id) {
  return (id >= 0x1006 && id <= 0x1008) || (id >= 0x100A && id <= 0x100C) || (id >= 0x100E && id <= 0x1010);
}
bool no_panel_header(int id) { return (id & 0x800) != 0; }
// The timeline kinds accept a file of any id of their own range.
bool same_kind(int requested, int in_file) {
  if (requested == in_file) return true;
  static constexpr uint16_t kRanges[][2] = {{0x2100, 0x210F}, {0x2110, 0x211B}, {0x2120, 0x212F}};
  for (const auto& r : kRanges)
    if (requested >= r[0] && requested <= r[1] && in_file >= r[0] && in_file <= r[1]) return true;
  return false;
}

void put_text(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  if (text) memcpy(field, text, strnlen(text, size));
}

PnlFileHeader_t* hdr(uint8_t* f) { return reinterpret_cast<PnlFileHeader_t*>(f); }
const PnlFileHeader_t* hdr(const uint8_t* f) { return reinterpret_cast<const PnlFileHeader_t*>(f); }

// The file's path under the root: false when the panel's own path breaks
// the limits (directory 61 characters, whole path below 64) or the id has
// no name; name takes the bare file name.
enum PathResult { PATH_OK, PATH_NO_ID, PATH_TOO_LONG };
PathResult file_path(int id, int reg, const char* dir, char* name, size_t name_size, char* path, size_t size) {
  if (!pnlFile_FileName(id, reg, name, name_size)) return PATH_NO_ID;
  char own[kPnlFilePathMax + 16];
  const int n = snprintf(own, sizeof own, "%s/%s", dir, name);
  if (n < 0 || n >= kPnlFilePathMax) return PATH_TOO_LONG;
  return Sys_Path(own, path, size) ? PATH_OK : PATH_TOO_LONG;
}

void upload_error(int code) { flog_err(kTag, "%s : File Upload Error (%x)\n", "pnlFile_Common_Save", code); }

// Writes the bytes as "<path>.tmp" and renames it to the path, so that no
// partial file ever carries the name: false on any failure (left no file).
bool write_file(const char* path, const uint8_t* bytes, size_t size) {
  char tmp[600];
  if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= static_cast<int>(sizeof tmp)) return false;
  FILE* fp = fopen(tmp, "w");
  if (!fp) {
    flog_err(kTag, "%s: fopen error(%s)\n", "file_save_file", path);
    return false;
  }
  const bool wrote = fwrite(bytes, 1, size, fp) == size;
  const bool closed = fclose(fp) == 0;
  if (!wrote || !closed || rename(tmp, path) != 0) {
    flog_err(kTag, "%s: write error(%s) : %s\n", "file_save_file", path, strerror(errno));
    unlink(tmp);
    return false;
  }
  return true;
}

}  // namespace

const PipFileName pip_filename_tbl[27] = {
    {0x1002, "PNL_0000.PST", true},  {0x1004, "PNL_0000.PIS", true},  {0x2000, "PNL_0000.PSB", true},
    {0x2001, "PNL_0000.PMS", true},  {0x2002, "PNL_0000.PMT", true},  {0x1005, "TLY_0000.PST", true},
    {0x1009, "RTR_0000.PST", true},  {0x100D, "XLN_0000.PST", true},  {0x1011, "GUI_0000.PST", true},
    {0x2130, "MTL_0000.PTL", true},  {0x2800, "PNL_0000.PMR", false}, {0x2801, "PNL_0000.PMA", false},
    {0x2005, "PNL_0000.PRS", false}, {0x2100, "PBS_0000.PTL", false}, {0x2110, "DV1_0000.PTL", false},
    {0x2111, "DV2_0000.PTL", false}, {0x2112, "DV3_0000.PTL", false}, {0x2113, "DV4_0000.PTL", false},
    {0x2114, "DV5_0000.PTL", false}, {0x2115, "DV6_0000.PTL", false}, {0x2116, "DV7_0000.PTL", false},
    {0x2117, "DV8_0000.PTL", false}, {0x2118, "DV9_0000.PTL", false}, {0x2119, "DVA_0000.PTL", false},
    {0x211A, "DVB_0000.PTL", false}, {0x211B, "DVC_0000.PTL", false}, {0x2120, "GPI_0000.PTL", false},
};

const EffPipFileId EFF_PIP_FILE_ID[16] = {
    {0x2002, 99},  {0x2130, 99},  {0x2120, 99},  {0x2100, 250}, {0x2110, 250}, {0x2111, 250},
    {0x2112, 250}, {0x2113, 250}, {0x2114, 250}, {0x2115, 250}, {0x2116, 250}, {0x2117, 250},
    {0x2118, 250}, {0x2119, 250}, {0x211A, 250}, {0x211B, 250},
};
const uint16_t Setup_PIP_FILE_ID[5] = {0x1002, 0x1005, 0x1009, 0x100D, 0x1011};

const char* pnlFile_ErrorText(int code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  return kIllegal;
}

void file_print_error_msg(const char* path, int code) {
  if (code == PFE_OK || code == PFE_EMPTY) return;
  const char* text = pnlFile_ErrorText(code);
  if (text == kIllegal)
    flog_err(kTag, "[%s] %s(%x)\n", path, text, code);
  else
    flog_err(kTag, "[%s] %s\n", path, text);
}

namespace {
const PipFileName* pip_row(int file_id) {
  for (const PipFileName& row : pip_filename_tbl)
    if (row.id == file_id) return &row;
  return nullptr;
}
}  // namespace

bool pnlFile_FileName(int file_id, int reg, char* out, size_t size) {
  const PipFileName* row = pip_row(file_id);
  if (!row || size < 13) return false;
  memcpy(out, row->name, 13);
  if (reg != 0) {
    char digits[16];
    snprintf(digits, sizeof digits, "%04d", reg % 10000);
    memcpy(out + 4, digits, 4);
  }
  return true;
}

// ---- accessors -------------------------------------------------------------------------
uint32_t pnlFile_GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void pnlFile_PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint8_t* pnlFile_getDataBlock(uint8_t* file) { return file + kPnlFileHeaderSize; }
const uint8_t* pnlFile_getDataBlock(const uint8_t* file) { return file + kPnlFileHeaderSize; }
void pnlFile_setDataSize(uint8_t* file, uint32_t size) { pnlFile_PutLe32(hdr(file)->data_size, size); }
uint32_t pnlFile_getDataSize(const uint8_t* file) { return pnlFile_GetLe32(hdr(file)->data_size); }
void pnlFile_setDataVersion(uint8_t* file, uint32_t v) { pnlFile_PutLe32(hdr(file)->data_version, v); }
uint32_t pnlFile_getDataVersion(const uint8_t* file) { return pnlFile_GetLe32(hdr(file)->data_version); }
void pnlFile_setDataFormat(uint8_t* file, uint32_t f) { pnlFile_PutLe32(hdr(file)->data_format, f); }
uint32_t pnlFile_getDataFormat(const uint8_t* file) { return pnlFile_GetLe32(hdr(file)->data_format); }
void pnlFile_setUncompressSize(uint8_t* file, uint32_t size) { pnlFile_PutLe32(hdr(file)->uncompress_size, size); }
void pnlFile_setOriginalModel(uint8_t* file, const char* model) {
  put_text(hdr(file)->original_model, sizeof hdr(file)->original_model, model);
}
const char* pnlFile_getOriginalModel(const uint8_t* file) { return hdr(file)->original_model; }
void pnlFile_setOriginalAppVersion(uint8_t* file, const char* version) {
  put_text(hdr(file)->original_app_version, sizeof hdr(file)->original_app_version, version);
}
void pnlFile_setRegName(uint8_t* file, const char* name) {
  put_text(hdr(file)->reg_name, sizeof hdr(file)->reg_name, name);
}
void pnlFile_getRegName(const uint8_t* file, char out[9]) {
  memset(out, 0, 9);
  memcpy(out, hdr(file)->reg_name, 8);
}
uint32_t pnlFile_getLength(const uint8_t* file) { return pnlFile_GetLe32(hdr(file)->length); }
uint32_t pnlFile_getFileId(const uint8_t* file) { return pnlFile_GetLe32(hdr(file)->file_id); }

uint32_t pnlFile_Xor(const uint8_t* p, uint32_t words) {
  uint32_t x = 0;
  for (uint32_t i = 0; i < words; ++i) x ^= pnlFile_GetLe32(p + 4 * i);
  return x;
}

int pnlFile_FinishHeader(uint8_t* file, int file_id, int reg) {
  PnlFileHeader_t* h = hdr(file);
  const uint32_t data = pnlFile_getDataSize(file);
  if (data > static_cast<uint32_t>(kPnlFileMaxData)) return -1;
  const uint32_t length = (data + 96 + 3) & ~3u;
  if (length > static_cast<uint32_t>(kPnlFileMaxLength)) return -1;
  // the fill after the data block
  memset(file + kPnlFileHeaderSize + data, 0, length + 32 - kPnlFileHeaderSize - data);
  pnlFile_PutLe32(h->length, length);
  pnlFile_PutLe32(h->file_id, static_cast<uint32_t>(file_id));
  pnlFile_PutLe32(h->constant, 1);
  put_text(h->series_name, sizeof h->series_name, System_GetSeriesNameOf(0));
  put_text(h->app_version, sizeof h->app_version, System_GetVersion());
  memcpy(h->magic, "PNL ", 4);
  memcpy(h->header_version, "0001", 4);
  char name[16];
  const PipFileName* row = pip_row(file_id);
  if (row && row->header_name && pnlFile_FileName(file_id, reg, name, sizeof name)) {
    memcpy(h->base_name, name, 8);
    memcpy(h->extension, name + 8, 4);
  }
  pnlFile_PutLe32(h->checksum, 0);
  pnlFile_PutLe32(h->checksum, pnlFile_Xor(file + 36, (length - 4) / 4));
  return static_cast<int>(length + 32);
}

int pnlFile_CheckEnvelope(const uint8_t* bytes, size_t size, int file_id) {
  if (size < 4 || pnlFile_GetLe32(bytes) != kMagic) return PFE_CATEGORY;
  if (size < static_cast<size_t>(kPnlFileHeaderSize)) return PFE_SIZE;
  const uint32_t length = pnlFile_getLength(bytes);
  // The length is checked against the bytes read before the checksum
  // walks it: a damaged length never runs the walk past the data.
  if (length > static_cast<uint32_t>(kPnlFileMaxLength) || length + 32 > size) return PFE_SIZE;
  if (pnlFile_Xor(bytes + 32, length / 4) != 0) return PFE_CHECKSUM;
  if (size != length + 32) return PFE_SIZE;
  // The data block has to lie inside the length.
  if (static_cast<uint64_t>(pnlFile_getDataSize(bytes)) + 96 > length) return PFE_SIZE;
  if (!same_kind(file_id, static_cast<int>(pnlFile_getFileId(bytes)))) return PFE_NOT_SUPPORTED;
  return PFE_OK;
}

// ---- save ---------------------------------------------------------------------------------
int pnlFile_Common_Save(int reg, int file_id, const char* dir) {
  if (strlen(dir) > static_cast<size_t>(kPnlFileDirMax)) return 0;
  // One save buffer per thread, cleared for each file: a category save
  // runs thousands of single saves, which should not each take and give
  // back a megabyte.
  thread_local std::vector<uint8_t> block;
  if (block.size() != static_cast<size_t>(kPnlFileMaxSize)) block.assign(kPnlFileMaxSize, 0);
  uint8_t* const buf = block.data();
  memset(buf, 0, block.size());
  FileLinks& L = File_Links();
  int code = PFE_OK;
  int size = 0;
  if (refused_id(file_id)) {
    flog2(kTag, "%s: id=%d\n", "file_upload", file_id);
    code = PFE_NOT_SUPPORTED;
  } else if (no_panel_header(file_id)) {
    int room = kPnlFileMaxSize;
    auto enc = file_id == 0x2800 ? L.MCR_encodeMacroReg : file_id == 0x2801 ? L.MCR_encodeMacroAttach : nullptr;
    code = enc ? enc(reg, buf, &room) : PFE_NOT_SUPPORTED;
    if (code == PFE_OK && (room < 0 || room > kPnlFileMaxSize)) code = PFE_UP_TOO_BIG;
    size = room;
  } else {
    const CodecRoute* r = route_of(file_id);
    PnlFileWriter w = r ? L.writer[r->codec] : nullptr;
    code = w ? w(file_id, reg, buf, kPnlFileMaxData) : PFE_NOT_SUPPORTED;
    if (code == PFE_OK) {
      size = pnlFile_FinishHeader(buf, file_id, reg);
      if (size < 0) code = PFE_UP_TOO_BIG;
    }
  }
  if (code == PFE_EMPTY) return 1;
  if (code != PFE_OK) {
    upload_error(code);
    return 0;
  }
  char name[16], path[600];
  switch (file_path(file_id, reg, dir, name, sizeof name, path, sizeof path)) {
    case PATH_NO_ID:
      flog_err(kTag, "%s: illegal filed id(%d)\n", "file_save_data", file_id);
      upload_error(PFE_STATUS);
      return 0;
    case PATH_TOO_LONG:
      flog_err(kTag, "%s: illegal path(%s/%s)\n", "file_save_data", dir, name);
      upload_error(PFE_STATUS);
      return 0;
    case PATH_OK:
      break;
  }
  if (!write_file(path, buf, static_cast<size_t>(size))) {
    upload_error(PFE_STATUS);
    return 0;
  }
  flog2(kTag, "Uploaded: OK (%s)\n", name);
  FileIfLog_Put(file_id, reg, static_cast<uint32_t>(size), 0, name, 0);
  FileIf_AddFileNameToResultList(name, 0, nullptr);
  return 1;
}

// ---- load ---------------------------------------------------------------------------------
namespace {

// Reads the whole file (at most kPnlFileLoadMax bytes; a longer one is cut
// there and fails the size check).  -1: no file or not openable; -2: not
// readable as a stream.
int read_file(const char* path, std::vector<uint8_t>* out) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  FILE* fp = fdopen(fd, "r");
  if (!fp) {
    close(fd);
    return -2;
  }
  struct stat st;
  size_t want = kPnlFileLoadMax;
  if (fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < want)
    want = static_cast<size_t>(st.st_size) + 1;  // one more shows a file that grew
  out->resize(want);
  const size_t n = fread(out->data(), 1, want, fp);
  fclose(fp);
  out->resize(n);
  return 0;
}

}  // namespace

int pnlFile_Common_Load(int reg, int file_id, const char* dir) {
  if (strlen(dir) > static_cast<size_t>(kPnlFileDirMax)) return 0;
  char name[16], path[600];
  switch (file_path(file_id, reg, dir, name, sizeof name, path, sizeof path)) {
    case PATH_NO_ID:
      flog_err(kTag, "%s: illegal filed id(%d)\n", "file_download", file_id);
      return 1;
    case PATH_TOO_LONG:
      flog_err(kTag, "%s: illegal path(%s/%s)\n", "file_download", dir, name);
      return 1;
    case PATH_OK:
      break;
  }
  std::vector<uint8_t> bytes;
  const int rr = read_file(path, &bytes);
  if (rr == -1) return 1;
  if (rr == -2) {
    flog_err(kTag, "%s: fdopen error(%s)\n", "file_load_file", path);
    return 1;
  }
  FileLinks& L = File_Links();
  int code;
  if (no_panel_header(file_id)) {
    auto dec = file_id == 0x2800 ? L.MCR_decodeMacroReg : file_id == 0x2801 ? L.MCR_decodeMacroAttach : nullptr;
    if (bytes.size() < 4 || memcmp(bytes.data(), "PNL ", 4) != 0)
      code = PFE_CATEGORY;
    else
      code = dec ? dec(reg & 0xFF, bytes.data(), static_cast<int>(bytes.size())) : PFE_NOT_SUPPORTED;
  } else {
    code = pnlFile_CheckEnvelope(bytes.data(), bytes.size(), file_id);
    if (code == PFE_OK) {
      const CodecRoute* r = route_of(file_id);
      PnlFileReader rd = r ? L.reader[r->codec] : nullptr;
      code = rd ? rd(file_id, reg, bytes.data()) : PFE_NOT_SUPPORTED;
      if (code == PFE_OK && file_id == 0x1011) pnlMenuSetupData();
    }
  }
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  if (code == PFE_OK) {
    flog2(kTag, "Loaded: %s (%s)\n", "OK", name);
    FileIfLog_Put(file_id, reg, size, 0, name, 1);
    FileIf_AddFileNameToResultList(name, 0, nullptr);
    return 1;
  }
  flog2(kTag, "Loaded: %s (%s)\n", "NG", name);
  file_print_error_msg(path, code);
  FileIfLog_Put(file_id, reg, size, code, name, 1);
  FileIf_AddFileNameToResultList(name, 1, pnlFile_ErrorText(code));
  if (code == PFE_STATUS) return 1;
  flog_err(kTag, "%s : File Download Error (%x)\n", "pnlFile_Common_Load", code);
  return 0;
}

// ---- record framing -----------------------------------------------------------------------
int pnlFile_makeFile(Menu_MenuTerm* tree, uint8_t* block, int room) {
  if (room <= 1) return -1;
  int total = 0;
  for (;;) {
    uint16_t code = 0;
    bool more = false;
    const int n = Menu_MenuTerm_createTally(tree, &code, block + total + 2, room - 2, &more);
    if (n < 0 || n > room - 2 || n > 0xFFFF) return -1;
    block[total] = static_cast<uint8_t>(n >> 8);
    block[total + 1] = static_cast<uint8_t>(n);
    total += n + 2;
    room -= n + 2;
    if (!more) return total;
    if (room <= 1) return -1;
  }
}

int pnlFile_recvFile(Menu_MenuTerm* tree, const uint8_t* data, int size) {
  int pos = 0;
  while (pos < size) {
    if (size - pos < 2) return 0;
    const int n = data[pos] << 8 | data[pos + 1];
    if (n > size - pos - 2) return 0;
    if (!Menu_MenuTerm_interpret(tree, 0, data + pos + 2, n)) return 0;
    pos += n + 2;
  }
  return 1;
}

// ---- category loops -----------------------------------------------------------------------
namespace {
typedef int (*OneFile)(int reg, int file_id, const char* dir);
// A save stops at the halt of "File IF" (not done: nothing is deleted
// after it); a load always runs to its end.
int registers(OneFile fn, int file_id, int first, int last, const char* dir) {
  int all = 1;
  for (int reg = first; reg <= last; ++reg) {
    if (fn == pnlFile_Common_Save && reg_group_halt_requested()) return 0;
    if (fn(reg, file_id, dir) != 1) all = 0;
  }
  return all;
}
int setup_loop(OneFile fn, const char* dir) {
  for (uint16_t id : Setup_PIP_FILE_ID) fn(0, id, dir);
  return 1;
}
int eff_loop(OneFile fn, const char* dir) {
  int all = 1;
  for (const EffPipFileId& row : EFF_PIP_FILE_ID)
    if (registers(fn, row.id, 1, row.highest, dir) != 1) all = 0;
  return all;
}
int snapshot_loop(OneFile fn, const char* dir) {
  const int a = registers(fn, 0x2001, 1, 99, dir);
  const int b = registers(fn, 0x2005, 1, 99, dir);
  return a & b;
}
}  // namespace

int pnlFile_Setup_Save(const char* dir) { return setup_loop(pnlFile_Common_Save, dir); }
int pnlFile_Setup_Load(const char* dir) { return setup_loop(pnlFile_Common_Load, dir); }
int pnlFile_InitialStatus_Save(const char* dir) { return pnlFile_Common_Save(0, 0x1004, dir); }
int pnlFile_InitialStatus_Load(const char* dir) { return pnlFile_Common_Load(0, 0x1004, dir); }
int pnlFile_EFF_Save(const char* dir) { return eff_loop(pnlFile_Common_Save, dir); }
int pnlFile_EFF_Load(const char* dir) { return eff_loop(pnlFile_Common_Load, dir); }
int pnlFile_Sbox_Save(const char* dir) { return registers(pnlFile_Common_Save, 0x2000, 1, 99, dir); }
int pnlFile_Sbox_Load(const char* dir) { return registers(pnlFile_Common_Load, 0x2000, 1, 99, dir); }
int pnlFile_Snapshot_Save(const char* dir) { return snapshot_loop(pnlFile_Common_Save, dir); }
int pnlFile_Snapshot_Load(const char* dir) { return snapshot_loop(pnlFile_Common_Load, dir); }
