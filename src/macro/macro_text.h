// Macro text: the plain-text form of macro events (register files ".PMR",
// event texts of the menu) and the codec between it and macro cells.  The
// reader works through a bounded view of its input; every fault is kept
// in the warning and error logs with its line number.
#pragma once
#include <cstddef>
#include <cstdint>

// Result and log codes: 0 and above warnings, below 0 errors.
enum MacroTextCode : int {
  MTC_Success = 0,
  MTC_False = 1,
  MTC_IgnoreBlankField = 2,
  MTC_IgnoreFileHeader = 3,
  MTC_IgnoreAttachHeader = 4,
  MTC_IgnoreParam = 5,
  MTC_RedefineParam = 6,
  MTC_ParamOrder = 7,
  MTC_InvalidRegister = 8,
  MTC_DisusedFormat = 9,
  MTC_Fail = -1,
  MTC_LineOver = -2,
  MTC_FileHeader = -3,
  MTC_Event = -4,
  MTC_DefaultValue = -5,
  MTC_InvalidCharacter = -6,
  MTC_InvalidEvent = -7,
  MTC_InvalidContinue = -8,
  MTC_InvalidAttach = -9,
  MTC_InvalidAttachHeader = -10,
  MTC_InvalidParamData = -12,
  MTC_Fatal = -64,
  MTC_MacroEventOver = -65,
  MTC_MacroAttachOver = -66,
  MTC_NoEmptyBuffer = -67,
  MTC_DataOver = -68,
  MTC_BrokenData = -69,
  MTC_SystemError = -70,
  MTC_ErrorLogOver = -71,
};
// The text of a code, nullptr for a code without one.
const char* MacroText_CodeText(int code);
// The result the file service gets for a code (0 for warnings, 47 for an
// error without its own result).
int MacroText_CodeResult(int code);

// ---- logs of the last parse ----------------------------------------------------------------
constexpr int kMacroWarningLog = 256;
constexpr int kMacroErrorLog = 8;  // listed errors; a ninth slot holds "error log over"
struct MacroLogInfo {
  int line;
  int code;
};
extern MacroLogInfo m_warningLogInfo[kMacroWarningLog];
extern MacroLogInfo m_errorLogInfo[kMacroErrorLog + 1];
extern int m_warningCount;
extern int m_errorCount;  // listed errors, at most 8
void MacroText_ClearLog();
// Logs every warning then every error under "mcro" (errors also to
// syslog); their total.
int MCR_ShowLog();

// ---- records -------------------------------------------------------------------------------
constexpr int kMacroTextFields = 62;
constexpr int kMacroTextBytes = 256;
// A bounded view of the text being read.
struct MacroTextView {
  const char* text;
  size_t length;
  size_t pos;
  int line;  // line number of the record last read (from 1)
};
// One record: its fields (each with its terminating zero) in one buffer.
struct MacroTextRecord {
  int count;
  const char* field[kMacroTextFields];
  char buf[kMacroTextBytes];
  bool blank;  // two or more empty fields were dropped
  int error;   // 0, MTC_LineOver or MTC_InvalidCharacter (the record holds no field then)
};
// Reads the next record (comment lines skipped); false at the end of the text.
bool GetRecordInfo(MacroTextView* view, MacroTextRecord* rec);
// Decimal digits only; false on anything else, an empty text or overflow.
bool StrToULong(const char* s, unsigned long* out);
// Compares without case: `n` characters, or to the end when n < 0.
int StrCaseCmp(const char* a, const char* b, int n = -1);

// ---- header --------------------------------------------------------------------------------
struct MacroTextHeader {
  unsigned format;
  unsigned reg;
  bool attach;     // ".PMA"
  char label[9];   // at most 8 characters
};
// Reads the header from the first field of a record; MTC_Success or MTC_FileHeader.
int MacroText_ReadHeader(const char* field, MacroTextHeader* out);
// Writes "PNL 0001PNL_%04u.PMR<label>[,Locked]\r\n"; the bytes written, or -1 when it does not fit.
int MacroText_WriteHeader(char* out, size_t room, int reg, bool attach, const char* label, bool locked);

// ---- codec ---------------------------------------------------------------------------------
constexpr uint16_t kMacroCodecModeStart = 0x8000;
void MacroFileData_TransRegisterSet();
uint16_t MacroText_CodecMode();
void MacroText_SetCodecMode(uint16_t mode);  // tests

constexpr int kMacroTextBufCells = 4000;   // `m_macroCellBuffer`
constexpr int kMacroTextRegCells = 1000;   // cells of a register file or event text
constexpr int kMacroTextRegEvents = 99;
constexpr int kMacroTextAttachCells = 4000;  // cells of the attach file
constexpr int kMacroTextAttachMax = 1000;    // attachments of the attach file

// Parses an event text (no header) or, with `file`, a register file (header
// first) into `m_macroCellBuffer`: each event compact, its head first and its
// data cells linked 1, 2, ..., 0xFFFF after it.  The first error's code, or
// MTC_Success; `events` / `cells` give what was parsed, `hdr` / `locked`
// the header facts of a file.
struct MacroTextParsed {
  int events;
  int cells;              // heads included
  int event_start[kMacroTextAttachMax];
  MacroTextHeader hdr;
  bool locked;
};
int MacroText_Parse(const char* text, size_t length, bool file, MacroTextParsed* out);
const uint8_t* MacroText_CellBuffer();

// Writes the records of one event (head in `cells[0]`, data cells linked from
// it inside the `ncells` cells) after `*used` bytes of `out`; the code.
int CreateFileEvent(const uint8_t* cells, int ncells, char* out, size_t room, size_t* used);

// Register files.
int MCR_encodeMacroReg(int reg, char* out, int* length);
int MCR_decodeMacroReg(int reg, const char* text, int length);
// Event texts for direct recall: a newly allocated copy of the parsed cells
// (`*size` = 20 x cells), or nullptr.  Free with free().
uint8_t* MCR_decodeMacroEvent(const char* text, int length, size_t* size);

// The attach file ".PMA" (register 0, else 34): every attachment with its
// module, button, attach mode and event.  Writing gives 0 or 47; reading
// replaces every attachment and the crosspoint attach mode when the whole
// text is free of errors, and gives the result of the first error.
int MCR_encodeMacroAttach(int reg, char* out, int* length);
int MCR_decodeMacroAttach(int reg, const char* text, int length);

// Modules of the attach file and their buttons (device tag = device type
// << 16 | device number).
struct MacroAttachButton {
  const char* name;
  uint32_t tag;
};
struct MacroAttachModule {
  const MacroAttachButton* buttons;
  int count;
  const char* name;
  int block;
};
constexpr int kMacroAttachModules = 33;  // the last row names no module
// Row `index` (below 33) of the module table; nullptr with an error line.
const MacroAttachModule* MacroAttach_GetInfo(int index);

// Region and ME bus names of the text.
int MCR_getMacroEventRegion(int index);
int MCR_getMacroEventMeBus(int index);

// Event check functions (data cell of the event, final flag): MTC_Success or an error.
int MCR_FinalizeCueup(uint8_t* data_cell, int final_flag);
int MCR_FinalizeNextTransition(uint8_t* data_cell, int final_flag);
