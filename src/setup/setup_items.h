// Setup items: the two item tables, the changed-flag areas, and the codec
// that moves items between the menu's general messages (sub-type 10),
// the setup buffers of the master image and the setup file records.
//
// Each item family supplies its operations as a group of rows keyed by
// item code (PnlStup_RegisterGroup); the table rows themselves (code,
// flag slot, buffer stretch) are fixed here.  A row whose family is not
// registered refuses every record and sends nothing.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kPnlStupSysRows = 20;
constexpr int kPnlStupEngRows = 167;
constexpr size_t kPnlStupSysFlagSize = 192;
constexpr size_t kPnlStupEngFlagSize = 10824;
constexpr size_t kPnlStupSysBitmap = 8;
constexpr size_t kPnlStupEngBitmap = 48;

// Decoder modes and encoder modes.
enum PnlStupMode : int { PNLSTUP_READ = 0, PNLSTUP_WRITE = 1, PNLSTUP_SEND = 2, PNLSTUP_FILE = 3, PNLSTUP_INIT = 4 };

// A setup file buffer being filled: records are appended at `length`,
// never past `size`.
struct PnlStupFileBuf {
  uint8_t* data;
  size_t size;
  size_t length;
};

// Decoder (mode, data length, data after the code, slot, buffer) -> 1/0.
// Slot is null when the row has no flag slot, buffer when it has no data.
typedef int (*PnlStupDecoder)(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
// Encoder (budget, mode, code, slot, buffer, file) -> 1/0.  Mode 2: send
// pending elements, taking one from *budget per message (file null).
// Mode 3: append the item's file records (budget and slot null).
typedef int (*PnlStupEncoder)(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf,
                              PnlStupFileBuf* file);
// Factory default: writes the item's factory value into its stretch.
typedef void (*PnlStupDefault)(uint8_t* buf);

// A table row (fields in stored order).
struct PnlStupItem_t {
  uint64_t code;
  uint64_t flag_offset;
  uint64_t flag_size;
  uint64_t buf_offset;
  uint64_t buf_size;
  PnlStupDecoder decoder;
  PnlStupEncoder encoder;
};

// One item's operations as its family provides them.  `elements` and
// `element_size` (0: not checked) let registration check the row's
// buffer and slot sizes.
struct PnlStupItemOps {
  uint16_t code;
  PnlStupDecoder decoder;
  PnlStupEncoder encoder;
  PnlStupDefault dflt;
  uint32_t elements;
  uint32_t element_size;
};

// Registers a family's items.  Rows are refused (and logged) when their
// code is not in the tables, is already registered, has an encoder where
// the table has none (or none where it has one), or does not fit its
// buffer or slot.  Returns the number registered.  Before any thread runs.
int PnlStup_RegisterGroup(const char* group, const PnlStupItemOps* ops, int count);
// Whether a row has its operations (table 0 system, 1 engineering).
bool PnlStup_IsRegistered(int table, int row);
// Row of a code in its table (-1 when none); *table gets 0 or 1.
int PnlStup_FindRow(uint16_t code, int* table);
const char* PnlStup_RowName(int table, int row);
void PnlStup_ResetOpsForTest();

// Changed flags (process memory).
extern uint8_t PnlStupSysFlag_Tally[kPnlStupSysFlagSize];
extern uint8_t PnlStupEngFlag_Tally[kPnlStupEngFlagSize];
// Send budget of the current panel cycle.
extern uint64_t global_wkCnt;

// Decodes one item record: big-endian code (bit 15: write) and data;
// length counts both.  1 accepted, 0 refused.
int pnlStupCmd_decode(int length, const uint8_t* data);
// One encode pass (the caller sets global_wkCnt first).  1 when every
// pending item went out, 0 when the budget or a send stopped the pass.
int pnlStupCmd_encode();
void pnlStupCmd_setSysTallyFlag(int row);
void pnlStupCmd_setEngTallyFlag(int row);
// Marks element `element` of a row's slot and the row's item bit, under
// the setup-store lock (for code that changes an item outside its
// decoder).
void PnlStup_MarkElement(int table, int row, int element);
// Item bit of a row (for tests and the debugger).
bool PnlStup_IsFlagged(int table, int row);

// Senders.  `length` is the general-message length (code + data).
int pnlcmd_setup_sub_send_genmsg(int length, uint16_t code, uint8_t value, uint64_t* slot, uint64_t* budget);
int pnlcmd_setup_sub_send_genmsg_wide(int index, int length, uint16_t code, uint8_t value, uint64_t flag);
// Sends {code, data} (data in host order) as a sub-type 10 message.
// Non-zero when queued.
int pnlStup_sendGenMsg(uint16_t code, const uint8_t* data, int data_len);
void DbgPanelSetupCmdSendPrint(int length, const uint8_t* data);

// Appends one setup file record {BE n + 2, 0x00, 0x0A, BE code | 0x8000,
// data}: n = 2 + data bytes (at most 28); 16 bytes when n <= 12, else 32.
// `data` is host order (converted as for the menu).  1 when appended, 0
// when n is out of range or the record does not fit the buffer.
int pnlStup_encFileBufSet(int n, uint16_t code, const uint8_t* data, PnlStupFileBuf* file);

// Saves the engineering setup as setup file records: every registered
// engineering row's encoder in file mode, in row order, under the
// setup-store lock.  1 when every record fitted, 0 when the buffer ran
// out (records written so far stay).
int pnlStupCmd_encodeEngFile(PnlStupFileBuf* file);

// Reads the next record of a setup file image.  1: *length and *record
// give pnlStupCmd_decode's arguments (record points at the code), *pos
// steps on; 0: end of the image; -1: a broken record (its length or step
// leaves the image), *pos unchanged.
int pnlStupFile_NextRecord(const uint8_t* file, size_t size, size_t* pos, int* length, const uint8_t** record);

// Factory defaults of the engineering setup (flags and buffer zeroed).
void pnlStupCmd_initEngBuf();
// Init pass (decoder mode 4) over the system / engineering table.
void Setup_InitSysBuffer();
void Setup_InitEngBuffer();

const PnlStupItem_t* Get_p_PnlStupSysTbl();
const PnlStupItem_t* Get_p_PnlStupEngTbl();

// System rows whose accepted writes are stored into the system backup
// by the next backup step, without an echo of their own.
bool PnlStup_SysRowStoredOnWrite(int row);
