// The menu's device file and folder exchange: answer messages, the
// request decoder and the macro replay of disk events.
#include "timeline/tl_filemsg.h"

#include <cstring>

#include "common/flog.h"
#include "common/msgq.h"
#include "macro/macro_menuev.h"
#include "macro_fmt/macro_cell.h"
#include "menu_fmt/menu_genmsg.h"
#include "slots/pnlmain_slots.h"
#include "timeline/timeline_cmd.h"

namespace {

constexpr int kNameBytes = 24;
constexpr uint8_t kAnswer = 0xA3;  // first byte of an answer and of most requests
constexpr uint8_t kNameReq = 0x23;  // first byte of the name requests

// ---- answers ----------------------------------------------------------------------------------

uint8_t low(int v) { return static_cast<uint8_t>(v); }
void put_be16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// The name up to its end (at most 24 bytes), zeros after it: a shorter
// name is never read past its end.
void put_name(uint8_t* p, const char* name) {
  memset(p, 0, kNameBytes);
  if (name) memcpy(p, name, strnlen(name, kNameBytes));
}

// [0xA3][code][device][result]
void send_result(uint8_t code, int device, int result) {
  const uint8_t b[4] = {kAnswer, code, low(device), low(result)};
  tlmc_sendMenuMessage(4, b);
}
// [0xA3][code][device][name, 24 bytes]
void send_name(uint8_t code, int device, const char* name) {
  uint8_t b[3 + kNameBytes] = {kAnswer, code, low(device)};
  put_name(b + 3, name);
  tlmc_sendMenuMessage(sizeof b, b);
}
// [0xA3][code][device][entry, be16][count, be16]; returns the bytes after.
uint8_t* entry_head(uint8_t* b, uint8_t code, int device, int entry, int count) {
  b[0] = kAnswer;
  b[1] = code;
  b[2] = low(device);
  put_be16(b + 3, entry);
  put_be16(b + 5, count);
  return b + 7;
}

// ---- requests ---------------------------------------------------------------------------------

// One request's bytes, read only inside its length.
struct Req {
  int length;
  const uint8_t* data;
  uint8_t device() const { return data[2]; }
  // The 24-byte name at `at`, ended.
  void name(int at, char (&out)[kNameBytes + 1]) const {
    memcpy(out, data + at, kNameBytes);
    out[kNameBytes] = 0;
  }
};

void file_name(const Req& r) { TLMC_SendFileName(r.device()); }
void folder_name(const Req& r) { TLMC_SendFolderName(r.device()); }
void list_first(const Req& r) { TLMC_SendFileList(1, r.device()); }
void list_next(const Req& r) { TLMC_SendFileList(0, r.device()); }
void file_close(const Req& r) { TLMC_SendFileClose(r.device()); }
// The folder list command carries the kind first, then the device, as
// the file list command does.
void folders_first(const Req& r) { TLMC_SendFolderList(1, r.device()); }
void folders_next(const Req& r) { TLMC_SendFolderList(0, r.device()); }
// The open of a clip goes to the macro recorder first (the name area's
// length, device, mode and name); when it does not take it, straight to
// the timeline as a menu open (key -1).
void file_open(const Req& r) {
  char name[kNameBytes + 1];
  r.name(4, name);
  const uint8_t mode = r.data[3];
  const int used = static_cast<int>(strnlen(name, kNameBytes));
  if (MacroEventCmdSetDDR(r.length - 4, r.device(), mode, name, used) == 0)
    TLMC_SendFileOpen(r.device(), mode, name, -1, 0);
}
void folder_change(const Req& r) {
  char name[kNameBytes + 1];
  r.name(3, name);
  const int used = static_cast<int>(strnlen(name, kNameBytes));
  if (MacroEventCmdSetDiskFolderSet(r.device(), name, used) == 0) TLMC_SendFolderChange(r.device(), name);
}

struct ReqRow {
  uint8_t first, second;
  int min_length;  // the request needs at least this many bytes
  void (*post)(const Req&);
};
const ReqRow kRequests[] = {
    {kNameReq, 0x07, 3, file_name},   {kNameReq, 0x17, 3, folder_name},   {kAnswer, 0x00, 3, list_first},
    {kAnswer, 0x01, 3, list_next},    {kAnswer, 0x05, 28, file_open},     {kAnswer, 0x08, 3, file_close},
    {kAnswer, 0x10, 3, folders_first}, {kAnswer, 0x11, 3, folders_next}, {kAnswer, 0x15, 27, folder_change},
};

// ---- macro replay -----------------------------------------------------------------------------

constexpr int kFileNameMax = 128;   // the recorder's limit of a file name
constexpr int kFolderNameMax = 23;  // and of a folder name
constexpr int kNameCellsMax = 15;

// The recorded event's device and name: head at cell 0, its first data
// cell {.., link, length, device + 1}, then the chained name cells.
// False (logged) when the head or the chain does not lead to the data.
struct Recorded {
  int device;
  int length;
  int first_name;  // cell index
};
bool cell_ok(int index, int cells) { return index >= 0 && index <= kMacroChainEnd && index < cells; }
const uint8_t* cell_at(const uint8_t* event, int index) { return event + size_t(index) * kMacroCellBytes; }
bool read_recorded(const uint8_t* event, int cells, const char* what, Recorded* out) {
  if (!event || cells < 1) return false;
  const uint8_t* head = cell_at(event, 0);
  int data;
  if (head[0] == kMacroCellStoredHead) {
    data = MacroCell_Get16(head + 4);
  } else if (head[0] == kMacroCellRecordedHead) {
    data = MacroCell_Get16(head + 10);
  } else {
    return false;
  }
  if (!cell_ok(data, cells)) {
    flog2("tl", "%s: the event has no data cell (%d of %d), not replayed\n", what, data, cells);
    return false;
  }
  const uint8_t* d = cell_at(event, data);
  out->length = d[4];
  out->device = d[5] - 1;
  out->first_name = MacroCell_Get16(d + 2);
  return true;
}
// Copies `length` name bytes, 16 a cell, from up to 15 chained cells
// into the zeroed `out` (room for `length` + 1).
void gather_name(const uint8_t* event, int cells, int first, int length, char* out) {
  int at = 0;
  for (int i = first, n = 0; n < kNameCellsMax && at < length && cell_ok(i, cells); ++n) {
    const uint8_t* c = cell_at(event, i);
    const int take = length - at < kMacroCellData ? length - at : kMacroCellData;
    memcpy(out + at, c + 4, size_t(take));
    at += take;
    i = MacroCell_Get16(c + 2);
  }
}

}  // namespace

void tlmc_sendMenuMessage(int n, const uint8_t* bytes) {
  if (n < 0 || n > kMenuGenMsgDataMax || (n > 0 && !bytes)) {
    flog_err("tl", "%s: %d bytes refused\n", __func__, n);
    return;
  }
  uint8_t body[kTlmcMenuMsgSize] = {};
  Menu_GenMsgCreator_create(body, sizeof body, kTlmcFileGenSubType, bytes, n);
  const PnlMainLinks& k = PnlMain_Links();
  if (k.MenuIf_SendMsgFromPnl) k.MenuIf_SendMsgFromPnl(body, kTlmcMenuMsgSize);
}

void TLMC_sendFileListStart(int device, int result) { send_result(0x02, device, result); }
void TLMC_sendFileListEnd(int device, int result) { send_result(0x04, device, result); }
void TLMC_sendFileOpenStatus(int device, int result) { send_result(0x06, device, result); }
void TLMC_sendFolderListStart(int device, int result) { send_result(0x12, device, result); }
void TLMC_sendFolderListEnd(int device, int result) { send_result(0x14, device, result); }
void TLMC_sendFolderChangeStatus(int device, int result) { send_result(0x16, device, result); }
void TLMC_sendFileNameStatus(int device, const char* name) { send_name(0x07, device, name); }
void TLMC_sendFolderNameStatus(int device, const char* name) { send_name(0x17, device, name); }

void TLMC_sendFileListStatus(int device, int entry, int count, int32_t v1, int32_t v2, int32_t v3,
                             const char* name) {
  uint8_t b[43];
  uint8_t* p = entry_head(b, 0x03, device, entry, count);
  for (int32_t v : {v1, v2, v3}) {
    memcpy(p, &v, 4);
    p += 4;
  }
  put_name(p, name);
  tlmc_sendMenuMessage(sizeof b, b);
}

void TLMC_sendFolderListStatus(int device, int entry, int count, const char* name) {
  uint8_t b[31];
  put_name(entry_head(b, 0x13, device, entry, count), name);
  tlmc_sendMenuMessage(sizeof b, b);
}

int TLMC_decodeFileStatus(int sub_type, int length, const uint8_t* data) {
  if (sub_type != kTlmcFileGenSubType || length <= 1 || !data) return 0;
  for (const ReqRow& row : kRequests) {
    if (row.first != data[0] || row.second != data[1]) continue;
    if (length < row.min_length) return 0;
    row.post(Req{length, data});
    return 1;
  }
  return 0;
}

void MacroCmdGen_Timeline_DiskFileLoad(const uint8_t* event, int cells) {
  Recorded r;
  if (!read_recorded(event, cells, __func__, &r)) return;
  char name[kNameCellsMax * kMacroCellData + 1] = {};
  const int length = r.length < kFileNameMax ? r.length : kFileNameMax;
  gather_name(event, cells, r.first_name, length, name);
  TLMC_SendFileOpen(static_cast<uint8_t>(r.device), 0, name, -1, 0);
}

void MacroCmdGen_Timeline_DiskFolderSet(const uint8_t* event, int cells) {
  Recorded r;
  if (!read_recorded(event, cells, __func__, &r)) return;
  char name[32] = {};
  const int length = r.length < kFolderNameMax ? r.length : kFolderNameMax;
  gather_name(event, cells, r.first_name, length, name);
  TLMC_SendFolderChange(static_cast<uint8_t>(r.device), name);
}
