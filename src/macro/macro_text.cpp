// Macro text codec: records, header, value rules and the register text.
#include "macro/macro_text.h"

#include <sys/types.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "common/flog.h"
#include "common/overrep.h"
#include "common/pi_mutex.h"
#include "macro/macro_buf.h"
#include "macro/macro_eventinfo.h"
#include "macro_fmt/macro_cell.h"
#include "pnu_x_xpt/xpt_links.h"
#include "common/utl.h"
#include "macro/macro_attach.h"
#include "system/system_main.h"

namespace {

// One row ties a codec code to its log text and to the result number handed to callers. Zero and
// positive codes are warnings and negative ones are errors; log_code and MacroText_CodeResult both
// sort codes by that sign, so a new code must be given the right sign.
struct CodeRow {
  int code;
  const char* text;
  int result;
};
// A linear search takes the first matching row, so each code should appear once. The warnings here
// map to result 0, which lets a text with warnings still succeed.
constexpr CodeRow kCodes[] = {
    {0, "success", 0},          {1, "false", 0},
    {2, "ignore blank Field", 0}, {3, "ignore file header", 0},
    {4, "ignore attach header", 0}, {5, "ignore param", 0},
    {6, "redefine param", 0},   {7, "param order", 0},
    {8, "invalid register", 0}, {9, "disused format", 0},
    {-1, "fail", 47},           {-2, "line over", 37},
    {-3, "file header", 37},    {-4, "event", 46},
    {-5, "default value", 37},  {-6, "invalid character", 37},
    {-7, "invalid event", 37},  {-8, "invalid continue", 37},
    {-9, "invalid attach", 37}, {-10, "invalid attach header", 37},
    {-12, "invalid param data", 37}, {-64, "fatal", 47},
    {-65, "macro event over", 47}, {-66, "macro attach over", 47},
    {-67, "no empty buffer", 47}, {-68, "data over", 32},
    {-69, "broken data", 47},   {-70, "system error", 47},
    {-71, "error log over", 47},
};

// The codec works on one cell buffer and one pair of logs: one call at a time.
PiRecursiveMutex g_codec_lock;
// The codec's event mode: set by the panel buffer's second stage (at start
// and by a configuration rebuild on "PMP Rx") while a codec call on "File
// IF" or "Panel Main" reads it: a word read as it stands.
std::atomic<uint16_t> g_mode{0};
// Parsing builds cells here and MCR_encodeMacroReg loads stored events into the same array. Cells
// found here after a parse therefore last only until the next codec call, and callers that need
// them longer must copy them while holding the lock.
uint8_t m_macroCellBuffer[kMacroTextBufCells][kMacroCellBytes];

}  // namespace

MacroLogInfo m_warningLogInfo[kMacroWarningLog];
// The slot past kMacroErrorLog is reserved for the overflow marker. It is not counted in
// m_errorCount, so a full log still holds its first kMacroErrorLog errors unchanged.
MacroLogInfo m_errorLogInfo[kMacroErrorLog + 1];
int m_warningCount = 0;
int m_errorCount = 0;

// Returns nullptr for a code without a row; show_one relies on that to print the bare number
// instead.
const char* MacroText_CodeText(int code) {
  for (const auto& r : kCodes)
    if (r.code == code) return r.text;
  return nullptr;
}

int MacroText_CodeResult(int code) {
  for (const auto& r : kCodes)
    if (r.code == code) return r.result;
  // A code without a row still keeps the sign rule: 12 would give 0 and -20 would give 47.
  return code >= 0 ? 0 : 47;
}

// Called at the start of each parse, which already holds the lock; this works because the mutex is
// recursive. The error array must be zeroed along with the counts, since log_over() looks at the
// marker slot itself and a stale marker would stop the next parse before its first record.
void MacroText_ClearLog() {
  std::lock_guard<PiRecursiveMutex> lk(g_codec_lock);
  m_warningCount = 0;
  m_errorCount = 0;
  // The warning entries can stay as they are, because the log code reads only the first
  // m_warningCount of them.
  memset(m_errorLogInfo, 0, sizeof m_errorLogInfo);
}

namespace {
// The ninth error was stored: the parse ends.
bool log_over() { return m_errorLogInfo[kMacroErrorLog].code == MTC_ErrorLogOver; }

// The sign of the code picks the log. Warnings beyond kMacroWarningLog are dropped silently, while
// one error too many sets the marker that makes parse_text stop reading. Storing decoded data
// depends on the error log being empty, so an error must never be logged with a positive code.
void log_code(int line, int code) {
  if (code >= 0) {
    if (m_warningCount < kMacroWarningLog) m_warningLogInfo[m_warningCount++] = {line, code};
    return;
  }
  if (log_over()) return;
  if (m_errorCount < kMacroErrorLog) {
    m_errorLogInfo[m_errorCount++] = {line, code};
    return;
  }
  m_errorLogInfo[kMacroErrorLog] = {0, MTC_ErrorLogOver};
}

// `error` only chooses the wording. Each line goes to the module log and to syslog, where it is
// passed through "%s" so that a percent sign in the text cannot act as a format.
void show_one(const MacroLogInfo& e, bool error) {
  const char* t = MacroText_CodeText(e.code);
  char line[160];
  if (!t)
    snprintf(line, sizeof line, "%4d: unknown - %d\n", e.line, e.code);
  else
    snprintf(line, sizeof line, error ? "%4d: error   - %s(%d)\n" : "%4d: warning - %s(%d)\n", e.line, t, e.code);
  flog_puts("mcro", line);
  syslog(LOG_ERR, "%s", line);
}
}  // namespace

// Prints the warnings first and then the errors, so the order is not that of the text lines. The
// overflow marker is neither printed nor included in the returned total.
int MCR_ShowLog() {
  std::lock_guard<PiRecursiveMutex> lk(g_codec_lock);
  for (int i = 0; i < m_warningCount; ++i) show_one(m_warningLogInfo[i], false);
  for (int i = 0; i < m_errorCount; ++i) show_one(m_errorLogInfo[i], true);
  return m_warningCount + m_errorCount;
}

// ---- records -------------------------------------------------------------------------------

namespace {
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_end(unsigned char c) { return c == '\r' || c == '\n' || c == 0; }
// The gap from 0x09 to 0x0D is left to is_blank and is_end, and NUL ends a line. With everything
// from 0x7F up refused as well, accepted fields hold only printable ASCII and spaces.
bool is_bad(unsigned char c) { return (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1F) || c >= 0x7F; }

// Moves past the end of the current line (CR, LF, CR LF or NUL).
void IgnoreRecord(MacroTextView* v) {
  while (v->pos < v->length && !is_end(uint8_t(v->text[v->pos]))) ++v->pos;
  if (v->pos >= v->length) return;
  const char c = v->text[v->pos++];
  // CR LF is taken as one line end. Without this step the LF would count as an extra empty line,
  // and the line numbers in the log would run ahead of the text.
  if (c == '\r' && v->pos < v->length && v->text[v->pos] == '\n') ++v->pos;
}
}  // namespace

// Returns false only at the end of the text. A blank line comes back as true with count 0, and a
// faulty line as true with `error` set and count 0. The field pointers lead into r->buf, so they
// hold only until the next call with the same record.
bool GetRecordInfo(MacroTextView* v, MacroTextRecord* r) {
  for (;;) {
    if (v->pos >= v->length) return false;
    r->count = 0;
    r->blank = false;
    r->error = 0;
    // Comment lines and blank lines are counted too, so the number logged is the physical line of
    // the text.
    ++v->line;
    // A comment line: its first character is "#".
    if (v->text[v->pos] == '#') {
      IgnoreRecord(v);
      continue;
    }
    size_t used = 0;
    int empty = 0;
    bool line_end = false;
    while (!line_end) {
      while (v->pos < v->length && is_blank(uint8_t(v->text[v->pos]))) ++v->pos;
      // `used` runs through r->buf across the whole line, and each field starts where the previous
      // terminator ended. Comparing `start` with `used` afterwards shows whether the field
      // received any bytes.
      const size_t start = used;
      while (v->pos < v->length) {
        const unsigned char c = uint8_t(v->text[v->pos]);
        if (c == ',' || is_end(c)) break;
        if (is_bad(c)) {
          r->error = MTC_InvalidCharacter;
          break;
        }
        // Room for this byte and the field's terminating zero.
        if (used + 2 > kMacroTextBytes) {
          r->error = MTC_LineOver;
          break;
        }
        // Tabs and the like inside a field become plain spaces. Blanks before a field are skipped
        // by the loop above, but those between its text and the next comma stay part of it: "a ,
        // b" gives "a " and "b".
        r->buf[used++] = is_blank(c) ? ' ' : char(c);
        ++v->pos;
      }
      // Leaves the line loop with the position still on this line; the error branch below then
      // skips the rest of it, so reading resumes at the next line.
      if (r->error) break;
      // An empty field takes no slot, so later fields move up: "x,,y" gives field[0] "x" and
      // field[1] "y". Code that addresses fields by index depends on this.
      if (used == start) {
        ++empty;
      } else {
        if (r->count >= kMacroTextFields) {
          r->error = MTC_LineOver;
          break;
        }
        r->buf[used++] = 0;
        r->field[r->count++] = r->buf + start;
      }
      if (v->pos >= v->length) {
        line_end = true;
      } else if (v->text[v->pos] == ',') {
        ++v->pos;
      } else {
        line_end = true;
        IgnoreRecord(v);
      }
    }
    if (r->error) {
      // Fields read before the fault are discarded, so half a line is never acted on.
      r->count = 0;
      IgnoreRecord(v);
      return true;
    }
    // The field before the line end counts as empty when a line ends in a
    // comma or is blank: only dropped fields between commas are counted.
    r->blank = empty >= 2;
    return true;
  }
}

// Accepts decimal digits only, with no sign or blank, up to 4294967295. On failure *out keeps its
// old value, so callers must test the result before using it.
bool StrToULong(const char* s, unsigned long* out) {
  if (!s || !*s) return false;
  unsigned long v = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
    const unsigned d = unsigned(*s - '0');
    // Checks before multiplying, so nothing wraps. With v = 429496729 the digit 5 passes, as
    // (4294967295 - 5) / 10 is 429496729, while the digit 6 gives 429496728 and is refused.
    if (v > (0xFFFFFFFFul - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

// Folds only ASCII letters. A negative n compares up to the terminator; otherwise at most n
// characters count, which is how fixed header parts and keys without their "?" are matched. The
// shared terminator ends the loop, so a string shorter than n is not read past its end.
int StrCaseCmp(const char* a, const char* b, int n) {
  for (int i = 0; n < 0 || i < n; ++i) {
    const int ca = (unsigned char)a[i] >= 'A' && (unsigned char)a[i] <= 'Z' ? a[i] + 32 : (unsigned char)a[i];
    const int cb = (unsigned char)b[i] >= 'A' && (unsigned char)b[i] <= 'Z' ? b[i] + 32 : (unsigned char)b[i];
    if (ca != cb) return ca - cb;
    if (!ca) return 0;
  }
  return 0;
}

// ---- header --------------------------------------------------------------------------------

namespace {
// Writes *out only when all four characters are digits. A terminator is not a digit, so a short
// string stops the loop before it is overrun.
bool digits4(const char* s, unsigned* out) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + unsigned(s[i] - '0');
  }
  *out = v;
  return true;
}
// strchr also finds the terminating zero, so this returns true for c == 0. Both callers stop at
// the end of the label before asking. The comma has to be in the set because it would split the
// header field.
bool name_forbidden(char c) { return strchr("\"*./:;<>?\\ ,", c) != nullptr; }
}  // namespace

// Reads fixed columns: "PNL " at 0, format at 4, "PNL_" at 8, register at 12, the extension at 16
// and up to eight label characters from 20. "PNL 0001PNL_0012.PMRFADE" gives format 1, register
// 12, a register file and label "FADE". On an error some members may already be filled. parse_text
// also uses it to recognise a repeated header further down.
int MacroText_ReadHeader(const char* f, MacroTextHeader* h) {
  *h = MacroTextHeader{};
  if (strlen(f) < 20) return MTC_FileHeader;
  if (StrCaseCmp(f, "PNL ", 4) != 0 || !digits4(f + 4, &h->format) || StrCaseCmp(f + 8, "PNL_", 4) != 0 ||
      !digits4(f + 12, &h->reg))
    return MTC_FileHeader;
  if (StrCaseCmp(f + 16, ".PMR", 4) == 0)
    h->attach = false;
  else if (StrCaseCmp(f + 16, ".PMA", 4) == 0)
    h->attach = true;
  else
    return MTC_FileHeader;
  int n = 0;
  for (const char* p = f + 20; *p && n < 8; ++p) {
    // A control character ends the label instead of being replaced, as in MacroText_WriteHeader.
    if ((unsigned char)*p < 0x20) break;
    h->label[n++] = name_forbidden(*p) ? '_' : *p;
  }
  h->label[n] = 0;
  return MTC_Success;
}

// Produces the line that MacroText_ReadHeader takes apart; a locked register 12 labelled FADE
// becomes "PNL 0001PNL_0012.PMRFADE,Locked". The label is cut at eight characters, and bytes from
// 0x7F up become "_" because GetRecordInfo would refuse the line otherwise. A null label is
// written as empty.
int MacroText_WriteHeader(char* out, size_t room, int reg, bool attach, const char* label, bool locked) {
  char lab[9] = {};
  if (label) {
    for (int i = 0; i < 8 && label[i] && (unsigned char)label[i] >= 0x20; ++i)
      lab[i] = name_forbidden(label[i]) || (unsigned char)label[i] >= 0x7F ? '_' : label[i];
  }
  const int n = snprintf(out, room, "PNL %04uPNL_%04u%s%s%s\r\n", 1u, unsigned(reg), attach ? ".PMA" : ".PMR", lab,
                         locked ? ",Locked" : "");
  // snprintf returns the length it wanted, so n >= room means the line was cut. The result
  // excludes the terminator, which still needs one byte of room.
  return n < 0 || size_t(n) >= room ? -1 : n;
}

// ---- value rules ---------------------------------------------------------------------------

namespace {

// Region and ME bus names of the text, {code, name}.
struct MacroTransName {
  uint8_t code;
  const char* name;
};
// Used in two ways: build_rules takes the names for text values, and MCR_getMacroEventRegion uses
// the row number as an index. Rows 0 to 43 have a code equal to their index, but row 44 holds 255,
// so index and code are not interchangeable.
constexpr MacroTransName MCR_TransRegion[] = {
    {0, "PP"},        {1, "ME1"},       {2, "ME2"},       {3, "ME3"},       {4, "User1"},     {5, "User2"},
    {6, "User3"},     {7, "User4"},     {8, "User5"},     {9, "User6"},     {10, "User7"},    {11, "User8"},
    {12, "DME1"},     {13, "DME2"},     {14, "DME3"},     {15, "DME4"},     {16, "DME5"},     {17, "DME6"},
    {18, "DME7"},     {19, "DME8"},     {20, "PBus"},     {21, "GPI"},      {22, "Router"},   {23, "Device1"},
    {24, "Device2"},  {25, "Device3"},  {26, "Device4"},  {27, "Device5"},  {28, "Device6"},  {29, "Device7"},
    {30, "Device8"},  {31, "Device9"},  {32, "Device10"}, {33, "Device11"}, {34, "Device12"}, {35, "Master"},
    {36, "PPSub"},    {37, "ME1Sub"},   {38, "ME2Sub"},   {39, "ME3Sub"},   {40, "ME4"},      {41, "ME4Sub"},
    {42, "ME5"},      {43, "ME5Sub"},   {255, "Current"},
};
constexpr MacroTransName MCR_TransMeBus[] = {
    {0, "A"},           {1, "B"},           {2, "Key1"},        {3, "Key2"},         {4, "Key3"},
    {5, "Key4"},        {6, "Key1Source"},  {7, "Key2Source"},  {8, "Key3Source"},   {9, "Key4Source"},
    {10, "Utility1"},   {11, "Utility2"},   {12, "DMEExternalVideo"}, {13, "CCR1"},  {14, "CCR2"},
    {15, "Utility3"},   {16, "Key5"},       {17, "Key6"},       {18, "Key7"},        {19, "Key8"},
    {20, "Key5Source"}, {21, "Key6Source"}, {22, "Key7Source"}, {23, "Key8Source"},
};
constexpr int kTransRegionRows = int(std::size(MCR_TransRegion));
constexpr int kTransMeBusRows = int(std::size(MCR_TransMeBus));
// The index functions at the end take their limits from these counts, so an added or lost row is
// caught at compile time.
static_assert(kTransRegionRows == 45 && kTransMeBusRows == 24);


// Chooses how read_value and write_value treat a value once no name has matched. TT_Text is the
// exception: it never consults names and its bytes lie in separate cells.
enum TextType : uint8_t { TT_Names = 1, TT_Unsigned = 2, TT_Timecode = 3, TT_Text = 8, TT_Signed = 9, TT_Masked = 12 };

// Two names may share one value. Reading accepts either, while name_of returns the first in the
// list, so the preferred spelling for written text must be added first.
struct ValueName {
  uint32_t value;
  std::string name;
};
// For TT_Text the range limits the length, and for TT_Signed it limits the magnitude before
// scaling. Names lie outside the range check, which lets Time accept "Current" as 0xFFFFFFFF
// although its numbers end at 999.
struct TypeRule {
  TextType type;
  uint32_t min, max;
  std::vector<ValueName> names;
};

void add(std::vector<ValueName>& v, uint32_t value, const char* name) { v.push_back({value, name}); }
// `count` names fmt % (from + i) with values first + i * step.
void add_run(std::vector<ValueName>& v, uint32_t first, int count, const char* fmt, int from = 1, uint32_t step = 1) {
  for (int i = 0; i < count; ++i) {
    char b[32];
    snprintf(b, sizeof b, fmt, from + i);
    v.push_back({first + uint32_t(i) * step, b});
  }
}
void add_list(std::vector<ValueName>& v, std::initializer_list<ValueName> l) { v.insert(v.end(), l); }

// Builds one rule per parameter type, indexed by the type itself. The vector has its final size
// from the start, which keeps the references taken below valid while names are added. A type that
// gets neither names nor a number rule stays TT_Names with an empty list and so refuses every
// text.
std::vector<TypeRule> build_rules() {
  std::vector<TypeRule> r(MPT_NameLength + 1, TypeRule{TT_Names, 0, 0, {}});
  auto& me = r[MPT_ME].names;
  add_list(me, {{0, "PP"}, {1, "ME1"}, {2, "ME2"}, {3, "ME3"}, {4, "PPSub"}, {5, "ME1Sub"}, {6, "ME2Sub"}, {7, "ME3Sub"},
                {8, "ME4"}, {9, "ME4Sub"}, {10, "ME5"}, {11, "ME5Sub"}, {112, "PPMain&Sub"}, {113, "ME1Main&Sub"},
                {114, "ME2Main&Sub"}, {115, "ME3Main&Sub"}, {116, "ME4Main&Sub"}, {117, "ME5Main&Sub"}});
  for (const MacroTransName& t : MCR_TransMeBus) add(r[MPT_MEBus].names, t.code, t.name);
  add_list(r[MPT_VideoKey].names, {{0, "Video"}, {1, "Key"}});
  auto& aux = r[MPT_AuxBus].names;
  add(aux, 0, "EditPreview");
  add_run(aux, 1, 48, "Aux%d");
  add_run(aux, 49, 8, "Monitor%d");
  // 57 and 58 have two names each. Both are read, but the numbered form is written back because it
  // comes first.
  add_list(aux, {{57, "FrameMemory1"}, {58, "FrameMemory2"}, {57, "FrameMemoryV"}, {58, "FrameMemoryK"}});
  add_run(aux, 59, 8, "DME%dVideo");
  add_run(aux, 67, 8, "DME%dKey");
  add_list(aux, {{75, "DMEUtility1"}, {76, "DMEUtility2"}});
  add_run(aux, 77, 8, "DME%dVideo2nd");
  add_run(aux, 85, 8, "DME%dKey2nd");
  add_run(aux, 93, 4, "CCR%d");
  add_run(r[MPT_Key].names, 0, 8, "Key%d");
  add_list(r[MPT_Direction].names, {{0, "ToOn"}, {1, "ToOff"}, {255, "Any"}});
  add_list(r[MPT_KeyDirection].names, {{0, "Off"}, {1, "On"}, {255, "Any"}});
  auto& dev = r[MPT_Device].names;
  add_run(dev, 1, 12, "%d");
  // Values 13 to 32 are written as FrameMemory1Clip to FrameMemory20Clip; the shorter FM1 to FM20
  // added next are accepted on reading only. Swapping the two lines would change the text of
  // existing macros.
  add_run(dev, 13, 20, "FrameMemory%dClip");
  add_run(dev, 13, 20, "FM%d");
  for (const MacroTransName& t : MCR_TransRegion) add(r[MPT_Region].names, t.code, t.name);
  add_list(r[MPT_Attribute].names, {{0, "Off"}, {1, "Dissolve"}, {2, "AutoTransition"}, {3, "Dissolve&AutoTransition"}});
  add_list(r[MPT_Mode].names, {{0, "Normal"}, {1, "Recue"}, {2, "Loop"}, {3, "Bounce"}});
  // 0 and 1 appear twice: "Off" and "On" are accepted, but the written text uses "ToOn" for 0 and
  // "ToOff" for 1. Note that "ToOn" and "Off" are the same value.
  add_list(r[MPT_Status].names, {{0, "ToOn"}, {1, "ToOff"}, {255, "Any"}, {0, "Off"}, {1, "On"}});
  auto& tt = r[MPT_TransitionType].names;
  add_list(tt, {{2, "Mix"}, {4, "Wipe"}, {8, "NAM"}, {16, "SuperMix"}, {18, "PresetColorMix"}, {32, "DMEWipe"}});
  // The pairs take every second value from 49: i = 0 gives "FM1&2Clip" as 49 and i = 9 gives
  // "FM19&20Clip" as 67.
  for (int i = 0; i < 10; ++i) {
    char b[24];
    snprintf(b, sizeof b, "FM%d&%dClip", 2 * i + 1, 2 * i + 2);
    add(tt, uint32_t(49 + 2 * i), b);
  }
  add_list(r[MPT_KeyTransitionType].names, {{2, "Mix"}, {4, "Wipe"}, {20, "Cut"}, {32, "DMEWipe"}});
  add_list(r[MPT_OnOff].names, {{0, "Off"}, {1, "On"}});
  // Step 0 gives all eight names the value 1 for the moment. The next line replaces it with one
  // bit per level, so "1" is 1, "4" is 8 and "8" is 128.
  add_run(r[MPT_Level].names, 1, 8, "%d", 1, 0);
  for (int i = 0; i < 8; ++i) r[MPT_Level].names[size_t(i)].value = 1u << i;
  add_list(r[MPT_UtilityModule].names, {{0, "UserPrefs"}, {1, "UtilityBox"}, {2, "EnableUtility"}, {3, "DeviceUtility"}});
  add_list(r[MPT_UtilityStatus].names, {{0, "Off"}, {1, "On"}, {255, "Current"}});
  add_run(r[MPT_Bank].names, 0, 10, "Bank%d");
  add_list(r[MPT_ClipType].names, {{0, "Single"}, {1, "Pair"}});
  add_list(r[MPT_Box].names, {{0, "SCU"}, {1, "DCU"}});
  // The values 1, 3, ... 47 are right after this call but the names are still Aux1 to Aux24. The
  // loop rewrites them to the odd numbers, so that Aux47 stands for 47.
  add_run(r[MPT_AuxMixBus].names, 1, 24, "Aux%d", 1, 2);
  for (size_t i = 0; i < 24; ++i) {
    char b[16];
    snprintf(b, sizeof b, "Aux%zu", 2 * i + 1);
    r[MPT_AuxMixBus].names[i].name = b;
  }
  auto& mab = r[MPT_MEAuxBank].names;
  add_run(mab, 0, 5, "ME%d");
  add(mab, 5, "PP");
  add_run(mab, 6, 5, "ME%dSub");
  add_list(mab, {{11, "PPSub"}, {12, "1stAux"}, {13, "2ndAux"}});
  add_list(r[MPT_MEBank].names, {{0, "PP"}, {1, "ME1"}, {2, "ME2"}, {3, "ME3"}, {4, "PPSub"}, {5, "ME1Sub"}, {6, "ME2Sub"},
                                 {7, "ME3Sub"}, {8, "ME4"}, {9, "ME4Sub"}, {10, "ME5"}, {11, "ME5Sub"}});
  add_list(r[MPT_Row].names, {{0, "1st"}, {1, "2nd"}, {2, "3rd"}, {3, "4th"}});
  auto& bf = r[MPT_BusFunction].names;
  add_list(bf, {{0, "A"}, {1, "B"}});
  add_run(bf, 2, 8, "Key%d");
  add_list(bf, {{10, "Utility1"}, {11, "Utility2"}, {12, "DMEExternalVideo"}, {13, "DMEUtility1"}, {14, "DMEUtility2"},
                {15, "EditPreview"}});
  add_run(bf, 16, 48, "Aux%d");
  add_list(bf, {{64, "FrameMemory1"}, {65, "FrameMemory2"}});
  add_run(bf, 66, 8, "DME%dVideo");
  add_run(bf, 74, 8, "DME%dKey");
  add_run(bf, 82, 4, "CCR%d");
  add_run(bf, 86, 10, "UtilShotbox%d");
  // Plain numbers.
  auto num = [&](MacroParamType t, TextType tt2, uint32_t lo, uint32_t hi) {
    r[t].type = tt2;
    r[t].min = lo;
    r[t].max = hi;
  };
  // The top bit of the stored value is kept outside this range; read_value masks it off for the
  // comparison and then stores it.
  num(MPT_Xpt, TT_Masked, 0, 0x7FFF);
  num(MPT_Time, TT_Unsigned, 0, 999);
  add(r[MPT_Time].names, 0xFFFFFFFFu, "Current");
  num(MPT_Register, TT_Unsigned, 1, 399);
  num(MPT_Speed, TT_Signed, 0, 1000);  // magnitude
  num(MPT_Timecode, TT_Timecode, 0, 0);
  add(r[MPT_Timecode].names, 0xFFFFFFFFu, "Current");
  num(MPT_DestinationButton, TT_Unsigned, 1, 128);
  num(MPT_Source, TT_Unsigned, 1, 9999);
  num(MPT_Button, TT_Unsigned, 1, 480);
  num(MPT_FaderValue, TT_Unsigned, 0, 100);
  num(MPT_KeyBusButton, TT_Unsigned, 1, 36);
  num(MPT_GPIPort, TT_Unsigned, 1, 50);
  num(MPT_Page, TT_Unsigned, 1, 15);
  num(MPT_NameLength, TT_Text, 1, 128);
  return r;
}

// Built on first use and constant afterwards, so the name pointers that name_of returns stay valid
// for the life of the program.
const std::vector<TypeRule>& rules() {
  static const std::vector<TypeRule> r = build_rules();
  return r;
}

// Register ranges differ by event kind.
struct RangeRow {
  uint8_t id;
  uint16_t max;
};
// Looked up by event id for register parameters. An id that is not listed uses the general limit
// of 399 from build_rules, so only narrower kinds strictly need a row.
constexpr RangeRow kRegisterMax[] = {{9, 99}, {10, 399}, {17, 4}, {18, 10}, {19, 10}, {20, 99}, {21, 99}, {22, 99}, {39, 99}};
constexpr int kFolderNameMax = 23;
// Time codes: hours, minutes, seconds, frames at most.
constexpr int kTcMax[4] = {23, 59, 59, 29};

// Only the upper limit depends on the event; the lower one always comes from the rule. Event id
// 17, for example, takes registers 1 to 4. Reading and writing both ask here, so a text that was
// written is accepted again under the same limits.
uint32_t param_max(int id, const MacroParamInfo& p) {
  const TypeRule& t = rules()[p.type];
  if (p.type == MPT_Register)
    for (const auto& r : kRegisterMax)
      if (r.id == id) return r.max;
  if (p.type == MPT_NameLength && id == MCR_EV_DiskFolderSet) return kFolderNameMax;
  return t.max;
}
// A missing parameter takes its default when the kind gives one.
bool param_has_default(const MacroParamInfo& p) { return p.def != 0; }

// An event exists for the codec only if its flags share a bit with the current mode. While the
// mode is 0 nothing is known, and both reading and writing refuse every event.
bool known(const MacroEventInfo* e) { return e && (e->flag & g_mode.load(std::memory_order_relaxed)) != 0; }

// Returns a pointer into the event table, and on_continue compares such pointers to tell whether a
// record names the same kind.
const MacroEventInfo* event_by_name(const char* name) {
  for (int i = 0; i < kMacroEventKinds; ++i)
    if (known(&g_macroEventInfo[i]) && StrCaseCmp(g_macroEventInfo[i].name, name) == 0) return &g_macroEventInfo[i];
  return nullptr;
}

// A trailing "?" marks a key. A value that itself ends in "?" is therefore taken as the next key,
// and the key before it counts as having no value.
bool ends_with_q(const char* f) {
  const size_t n = strlen(f);
  return n > 0 && f[n - 1] == '?';
}

bool is_name_kind(int id) {
  return id == MCR_EV_DiskFileLoad || id == MCR_EV_ClipRecall || id == MCR_EV_DiskFolderSet;
}

// Highest parameter byte of a cell (the count byte of a data cell).
int param_bytes(const MacroEventInfo* e) {
  // Positions count from the start of the cell data, where byte 0 holds the count, so the result
  // is an index: a two-byte value at position 5 gives 6. Text parameters are left out because
  // their bytes lie in cells of their own.
  int top = 0;
  for (int i = 0; i < e->params; ++i)
    if (e->param[i].type != MPT_NameLength && e->param[i].position + e->param[i].size - 1 > top)
      top = e->param[i].position + e->param[i].size - 1;
  return top;
}

// Sizes other than 1 and 2 are stored as four bytes. No bounds are tested here, so position and
// size must come from the event table and `data` from a cell reserved for that event.
void put_value(uint8_t* data, const MacroParamInfo& p, uint32_t v) {
  if (p.size == 1)
    data[p.position] = uint8_t(v);
  else if (p.size == 2)
    MacroParam_Put16(data + p.position, int(v));
  else
    MacroParam_Put32(data + p.position, v);
}

// Returns 0 for a two-byte or four-byte value that would run past the 16 data bytes of a cell:
// position 14 is the last for two bytes and 12 for four.
uint32_t get_value(const uint8_t* data, const MacroParamInfo& p) {
  if (p.size == 1) return data[p.position];
  if (p.size == 2) return p.position >= 15 ? 0 : uint32_t(MacroParam_Get16(data + p.position));
  return p.position > 12 ? 0 : MacroParam_Get32(data + p.position);
}

const char* name_of(const TypeRule& t, uint32_t v) {
  for (const auto& n : t.names)
    if (n.value == v) return n.name.c_str();
  return nullptr;
}

// ---- the parse -----------------------------------------------------------------------------

struct Ctx {
  // The line currently read, used by err() for each entry. An error found while closing an event
  // is thus logged at the record that closed it.
  int line;
  // `cursor` and `cells_left` move together: whatever takes cells or gives them back must change
  // both.
  int cursor;      // next free cell of the buffer
  int cells_left;
  int events_left;
  int head;        // head of the event being built, -1 none
  // -1 until the first record of the event has its cells. CreateEventCellData uses that to decide
  // whether to link from the head or from the previous cell. While parameters are read it points
  // at the record's first data cell, since read_value places text after it.
  int last_cell;   // last data cell of that event
  const MacroEventInfo* ev;
  MacroTextParsed* out;
  int name_cells;  // text cells reserved after the first data cell of the record
};

void err(Ctx& c, int code) { log_code(c.line, code); }

// The index is not checked; callers stay in range by testing cells_left before they take cells.
uint8_t* cell(int i) { return m_macroCellBuffer[i]; }

// The value of parameter `p` from text `v` into the cell data at `data`;
// for a text parameter the name cells follow.  MTC_Success or an error.
int read_value(Ctx& c, const MacroParamInfo& p, const char* v, uint8_t* data) {
  const TypeRule& t = rules()[p.type];
  const uint32_t max = param_max(c.ev->id, p);
  // Names come first for every type but text, so words such as "Current" work for numeric types. A
  // text parameter must skip this, as its content is free.
  if (t.type != TT_Text)
    for (const auto& n : t.names)
      if (StrCaseCmp(n.name.c_str(), v) == 0) {
        put_value(data, p, n.value);
        return MTC_Success;
      }
  unsigned long u = 0;
  switch (t.type) {
    case TT_Names:
      return MTC_InvalidParamData;
    case TT_Unsigned:
      if (!StrToULong(v, &u) || u < t.min || u > max) return MTC_InvalidParamData;
      put_value(data, p, uint32_t(u));
      return MTC_Success;
    case TT_Masked: {
      if (!StrToULong(v, &u)) return MTC_InvalidParamData;
      // Leaves out the top bit of the field for the range test. With size 2 the mask is 0x7FFF:
      // 32773 (0x8005) is compared as 5 but stored whole, while 70000 needs more than 16 bits and
      // is refused.
      const unsigned long mask = (1ul << (8 * p.size - 1)) - 1;
      if ((u & mask) < t.min || (u & mask) > max || (p.size < 4 && u >> (8 * p.size))) return MTC_InvalidParamData;
      put_value(data, p, uint32_t(u));
      return MTC_Success;
    }
    case TT_Timecode: {
      // The form is exactly "hh:mm:ss:ff", so part i starts at 3 * i and only the first three are
      // followed by a colon. "01:00:00:29" passes and "01:00:00:30" does not, because the last
      // frame is 29.
      if (strlen(v) != 11) return MTC_InvalidParamData;
      int f[4];
      for (int i = 0; i < 4; ++i) {
        const char* q = v + 3 * i;
        if (q[0] < '0' || q[0] > '9' || q[1] < '0' || q[1] > '9' || (i < 3 && q[2] != ':')) return MTC_InvalidParamData;
        f[i] = (q[0] - '0') * 10 + (q[1] - '0');
        if (f[i] > kTcMax[i]) return MTC_InvalidParamData;
      }
      MacroParam_PutCueTc(data + p.position, f[0], f[1], f[2], f[3]);
      return MTC_Success;
    }
    case TT_Signed: {
      bool neg = false;
      const char* q = v;
      if (*q == '+' || *q == '-') neg = *q++ == '-';
      // Splits three cases: a number within the limit goes on below, a number over it or a missing
      // number is an error, and other text is stored as the "Normal" marker. That marker is
      // written as four bytes, so the type needs a four-byte parameter.
      if (!StrToULong(q, &u) || u > max) {
        if (StrToULong(q, &u) || *q == 0) return MTC_InvalidParamData;
        MacroParam_Put32(data + p.position, 0xFFFFFFFFu);  // not a number: "Normal"
        return MTC_Success;
      }
      // Stored in tenths with the sign in bit 23, not as two's complement: "25" becomes 250 and
      // "-25" becomes 0x8000FA. A negative zero loses its sign, so zero has one form only.
      const uint32_t s = uint32_t(u) * 10;
      put_value(data, p, neg && s ? s | 0x800000u : s);
      return MTC_Success;
    }
    case TT_Text: {
      const size_t n = strlen(v);
      if (n < 1 || n > max) return MTC_InvalidParamData;
      // The length replaces the byte count that CreateEventCellData put in data[0].
      // CreateFileEvent later reads the same byte to find how many cells the text fills.
      data[0] = uint8_t(n);
      // Clears all reserved text cells first, because the key may occur twice in a record and a
      // shorter second text must not leave the tail of the first behind it.
      for (int i = 0; i < c.name_cells; ++i) memset(cell(c.last_cell + 1 + i) + 4, 0, kMacroCellData);
      // The name cells follow the first data cell (reserved by the caller).
      for (size_t i = 0; i < n; ++i) cell(c.last_cell + 1 + int(i / 16))[4 + i % 16] = uint8_t(v[i]);
      return MTC_Success;
    }
  }
  return MTC_InvalidParamData;
}

// Applies the extra rule of the two kinds that have one, and reports success for the rest. It runs
// with final_flag 0 after each record's values are in place and with 1 when the event ends. The
// first data cell directly follows the head, hence head + 1.
int run_check(Ctx& c, int final_flag) {
  if (c.head < 0 || !c.ev) return MTC_Success;
  uint8_t* first = cell(c.head + 1);
  if (c.ev->id == MCR_EV_Cue) return MCR_FinalizeCueup(first, final_flag);
  if (c.ev->id == MCR_EV_NextTransition) return MCR_FinalizeNextTransition(first, final_flag);
  return MTC_Success;
}

// The data cells of one "Event?" or "Continue?" record.
int CreateEventCellData(Ctx& c, const MacroTextRecord& r, int line_flags[3]) {
  const MacroEventInfo* e = c.ev;
  const int top = param_bytes(e);
  // A text kind reserves the cells of the longest text it may carry.
  int ncells = (top + 1 + 15) / 16;
  int name_cells = 0;
  for (int i = 0; i < e->params; ++i)
    if (e->param[i].type == MPT_NameLength) {
      // Looks ahead for the longest text given for this key, so the cells can be reserved in one
      // run before any value is read. The conditions match those of the main loop; if they
      // differed, read_value could write past the reserved cells.
      for (int k = 2; k + 1 < r.count; ++k)
        if (ends_with_q(r.field[k]) && StrCaseCmp(r.field[k], e->param[i].key, int(strlen(e->param[i].key))) == 0 &&
            strlen(r.field[k]) == strlen(e->param[i].key) + 1 && !ends_with_q(r.field[k + 1]))
          name_cells = std::max(name_cells, MacroName_Cells(int(strlen(r.field[k + 1]))));
    }
  // Tested before anything is linked, so a record that does not fit leaves the event's chain and
  // the counters unchanged.
  if (ncells + name_cells > c.cells_left) return MTC_NoEmptyBuffer;
  const int first = c.cursor;
  for (int i = 0; i < ncells + name_cells; ++i) {
    uint8_t* x = cell(first + i);
    memset(x, 0, kMacroCellBytes);
    x[0] = kMacroCellDataKind;
    MacroCell_Put16(x + 2, kMacroLinkNone);
  }
  // Link into the event.
  if (c.last_cell < 0)
    MacroCell_Put16(cell(c.head) + 4, first);
  else
    MacroCell_Put16(cell(c.last_cell) + 2, first);
  for (int i = 0; i + 1 < ncells + name_cells; ++i) MacroCell_Put16(cell(first + i) + 2, first + i + 1);
  c.cursor += ncells + name_cells;
  c.cells_left -= ncells + name_cells;
  uint8_t* data = cell(first) + 4;
  data[0] = uint8_t(top);
  c.name_cells = name_cells;
  c.last_cell = first;  // the text parameter writes after this cell
  // One bit per parameter, which limits an event kind to 32 parameters.
  uint32_t given = 0;
  int last_index = -1;
  int result = MTC_Success;
  for (int k = 2; k < r.count; ++k) {
    // Also steps over the value of an unknown or refused key, since those branches do not advance
    // k themselves.
    if (!ends_with_q(r.field[k])) continue;
    const size_t kl = strlen(r.field[k]) - 1;
    int pi = -1;
    for (int i = 0; i < e->params; ++i)
      if (strlen(e->param[i].key) == kl && StrCaseCmp(e->param[i].key, r.field[k], int(kl)) == 0) pi = i;
    const char* value = k + 1 < r.count && !ends_with_q(r.field[k + 1]) ? r.field[k + 1] : nullptr;
    if (pi < 0) {
      line_flags[0] = 1;
      continue;
    }
    if (given >> pi & 1) line_flags[1] = 1;
    if (pi < last_index) line_flags[2] = 1;
    last_index = pi;
    if (!value) {
      // Withdraws a value given earlier in the record too, so the default step below decides: it
      // overwrites the value or reports that there is no default.
      given &= ~(1u << pi);  // a key without value: not given
      continue;
    }
    const int rc = read_value(c, e->param[pi], value, data);
    if (rc != MTC_Success) {
      if (result == MTC_Success) result = rc;
      continue;
    }
    given |= 1u << pi;
    ++k;
  }
  for (int i = 0; i < e->params; ++i) {
    if (given >> i & 1) continue;
    // A default of 0 in the table means "none", so leaving out such a parameter is an error rather
    // than a zero.
    if (!param_has_default(e->param[i])) {
      if (result == MTC_Success) result = MTC_DefaultValue;
      continue;
    }
    put_value(data, e->param[i], e->param[i].def);
  }
  // A text given twice keeps the last one: give back the cells it does not use.
  if (is_name_kind(e->id) && name_cells > MacroName_Cells(data[0]) && data[0] > 0) {
    const int extra = name_cells - MacroName_Cells(data[0]);
    name_cells -= extra;
    c.cursor -= extra;
    c.cells_left += extra;
    MacroCell_Put16(cell(first + ncells + name_cells - 1) + 2, kMacroLinkNone);
  }
  // Points at the true end of the chain again, so that a following "Continue?" record is linked
  // behind the text cells.
  c.last_cell = first + ncells + name_cells - 1;
  if (result != MTC_Success) return result;
  return run_check(c, 0);
}

// First closes the event before it with the final check, then takes a head cell and an entry in
// event_start before reading the parameters. The entry stays even if a parameter fails; the logged
// error then makes the whole text fail.
int on_event(Ctx& c, const MacroTextRecord& r, int flags[3]) {
  if (c.head >= 0) {
    const int rc = run_check(c, 1);
    if (rc != MTC_Success) err(c, rc);
  }
  // Dropped before the new record is checked, so a "Continue?" after a bad "Event?" is refused
  // instead of being added to the older event.
  c.head = -1;
  c.ev = nullptr;
  if (r.count < 2) return MTC_InvalidEvent;
  const MacroEventInfo* e = event_by_name(r.field[1]);
  if (!e) return MTC_InvalidEvent;
  if (c.events_left <= 0) return MTC_MacroEventOver;
  if (c.cells_left <= 0) return MTC_NoEmptyBuffer;
  uint8_t* h = cell(c.cursor);
  memset(h, 0, kMacroCellBytes);
  h[0] = kMacroCellStoredHead;
  MacroCell_Put16(h + 2, e->id);
  MacroCell_Put16(h + 4, kMacroLinkNone);
  c.head = c.cursor;
  c.out->event_start[c.out->events++] = c.cursor;
  ++c.cursor;
  --c.cells_left;
  --c.events_left;
  c.ev = e;
  c.last_cell = -1;
  return CreateEventCellData(c, r, flags);
}

// Adds another group of data cells to the open event. The kind must carry kMacroInfoMulti and the
// record must repeat the name of the open event; otherwise no cell is touched.
int on_continue(Ctx& c, const MacroTextRecord& r, int flags[3]) {
  if (c.head < 0 || !c.ev || r.count < 2 || !(c.ev->flag & kMacroInfoMulti) || event_by_name(r.field[1]) != c.ev)
    return MTC_InvalidContinue;
  return CreateEventCellData(c, r, flags);
}

// Gives each event's chain indices counted from its head: first 1, links 2, ..., 0xFFFF.
void renumber(int head, int end) {
  MacroCell_Put16(cell(head) + 4, head + 1 < end ? 1 : kMacroLinkNone);
  for (int i = head + 1; i < end; ++i) MacroCell_Put16(cell(i) + 2, i + 1 < end ? i + 1 - head : kMacroLinkNone);
}

}  // namespace

void MacroFileData_TransRegisterSet() { g_mode.store(kMacroCodecModeStart, std::memory_order_relaxed); }
uint16_t MacroText_CodecMode() { return g_mode.load(std::memory_order_relaxed); }
// Later lookups use the new mode at once, even within a parse that is under way, because the codec
// lock is not taken here.
void MacroText_SetCodecMode(uint16_t mode) { g_mode.store(mode, std::memory_order_relaxed); }
// Hands out the shared buffer without locking it; its content changes with the next parse or
// register encode.
const uint8_t* MacroText_CellBuffer() { return &m_macroCellBuffer[0][0]; }

namespace {

// ---- the attach file ---------------------------------------------------------------------

#define RUN(prefix, first_tag, n) {prefix, first_tag, n}
struct ButtonRun {
  const char* fmt;  // "%d" numbered from 1, or a plain name for n = 1
  uint32_t tag;
  int n;
};

struct ButtonTables {
  std::vector<std::string> names;
  std::vector<MacroAttachButton> menu, xpt, trans, ktrans, keyfader, trackball;
};

// Appends names and buttons in step, one name for each button. The button's name pointer stays
// null because the strings may still move while the vector grows; modules() fills it in later.
void add_runs(ButtonTables& t, std::vector<MacroAttachButton>& v, std::initializer_list<ButtonRun> runs) {
  for (const auto& r : runs)
    for (int i = 0; i < r.n; ++i) {
      char b[40];
      snprintf(b, sizeof b, r.fmt, i + 1);
      t.names.emplace_back(b);
      v.push_back({nullptr, r.tag + uint32_t(i)});
    }
}

// The order of the add_runs calls matters: names form one list across all six tables, and
// modules() walks through that list in the same sequence.
const ButtonTables& buttons() {
  static const ButtonTables t = [] {
    ButtonTables b;
    b.names.reserve(400);
    add_runs(b, b.menu, {RUN("UserPrefs%d", 0x50120, 16)});
    add_runs(b, b.xpt, {RUN("ABus%d", 0x50000, 36), RUN("ABusShift", 0x50077, 1), RUN("BBus%d", 0x50100, 36),
                        RUN("BBusShift", 0x50177, 1), RUN("Key1Bus%d", 0x50200, 36), RUN("Key1BusShift", 0x50277, 1),
                        RUN("Key2Bus%d", 0x50300, 36), RUN("Key2BusShift", 0x50377, 1)});
    add_runs(b, b.trans,
             {RUN("BKGD", 0x50000, 1), RUN("Key%d", 0x50001, 4), RUN("KeyPriority", 0x50005, 1),
              {"Key%d", 0x50006, 4}, RUN("All", 0x5000A, 1), RUN("PriorSet", 0x5000B, 1), RUN("NoAssign", 0x5000C, 1),
              RUN("Fm12Clip", 0x5000D, 1), RUN("DMEWipe", 0x5000E, 1), RUN("Mix", 0x5000F, 1), RUN("NAM", 0x50010, 1),
              RUN("SuperMix", 0x50011, 1), RUN("PresetColorMix", 0x50012, 1), RUN("Wipe", 0x50013, 1),
              RUN("TransitionAuto", 0x50020, 1), RUN("TransitionCut", 0x50021, 1),
              RUN("NormRevTransition", 0x50030, 1), RUN("NormalTransition", 0x50031, 1),
              RUN("ReverseTransition", 0x50032, 1), RUN("PatternLimit", 0x50035, 1), RUN("LimitSet", 0x50036, 1),
              RUN("Key%dOn", 0x50040, 4), RUN("Key%dAuto", 0x50044, 4), {"Key%dOn", 0x50048, 4},
              {"Key%dAuto", 0x5004C, 4}, RUN("MainFader", 0x20000, 1), RUN("SubFader", 0x20001, 1)});
    add_runs(b, b.ktrans, {RUN("1stKey%dOn", 0x50000, 8), RUN("1stKey%dAuto", 0x50008, 8),
                           RUN("2ndKey%dOn", 0x50010, 8), RUN("2ndKey%dAuto", 0x50018, 8)});
    add_runs(b, b.keyfader,
             {RUN("Key1On", 0x50030, 1), RUN("Key1Auto", 0x50031, 1), RUN("Key2On", 0x50040, 1),
              RUN("Key2Auto", 0x50041, 1), RUN("Key3On", 0x50050, 1), RUN("Key3Auto", 0x50051, 1),
              RUN("Key4On", 0x50060, 1), RUN("Key4Auto", 0x50061, 1), RUN("KeyMix", 0x50140, 1),
              RUN("KeyWipe", 0x50141, 1), RUN("KeyNam", 0x50142, 1), RUN("KeySMix", 0x50143, 1),
              RUN("PstCBGD", 0x50144, 1), RUN("KeyCut", 0x50145, 1), RUN("KeyDMEWipe", 0x50146, 1),
              RUN("MainFader", 0x20000, 1), RUN("SubFader", 0x20001, 1)});
    add_runs(b, b.trackball,
             {RUN("Play", 0x5010B, 1), RUN("Stop", 0x50107, 1), RUN("CueUp", 0x50109, 1), RUN("StartTC", 0x50104, 1)});
    return b;
  }();
  return t;
}
#undef RUN

struct ModuleTable {
  std::vector<MacroAttachButton> rows[6];  // per button table, names resolved
  MacroAttachModule modules[kMacroAttachModules];
};

// Joins each button table with the modules that use it. The result is built once, and the modules
// keep raw pointers into `rows` and into static name arrays. Returning the table by move keeps the
// vectors' storage, so those pointers stay good; a copy would leave them aimed at the source.
const ModuleTable& modules() {
  static const ModuleTable m = [] {
    ModuleTable t{};
    const ButtonTables& b = buttons();
    // Names are resolved in one pass over the kept strings.
    size_t k = 0;
    // Must list the tables in the order in which buttons() fills them, as `k` runs on through all
    // names. A swap would give buttons the names of another table.
    const std::vector<MacroAttachButton>* src[6] = {&b.menu, &b.xpt, &b.trans, &b.ktrans, &b.keyfader, &b.trackball};
    for (int i = 0; i < 6; ++i) {
      t.rows[i] = *src[i];
      for (auto& r : t.rows[i]) r.name = b.names[k++].c_str();
    }
    // Key5..Key8 of the transition buttons are numbered from 5.
    static char renamed[16][16];
    // The second group of key buttons was built with the names Key1 to Key4 and would clash with
    // the first when looked up by name. Tag 0x5004A, for example, has low byte 0x4A and becomes
    // "Key7On". Twelve names are made, within the 16 slots.
    int rn = 0;
    for (auto& r : t.rows[2]) {
      const uint32_t lo = r.tag & 0xFF;
      const char* fmt = nullptr;
      int key = 0;
      if (r.tag >> 16 == 5 && lo >= 0x06 && lo <= 0x09) fmt = "Key%d", key = int(lo - 0x06) + 5;
      if (r.tag >> 16 == 5 && lo >= 0x48 && lo <= 0x4B) fmt = "Key%dOn", key = int(lo - 0x48) + 5;
      if (r.tag >> 16 == 5 && lo >= 0x4C && lo <= 0x4F) fmt = "Key%dAuto", key = int(lo - 0x4C) + 5;
      if (!fmt) continue;
      snprintf(renamed[rn], sizeof renamed[rn], fmt, key);
      r.name = renamed[rn++];
    }
    static const char* const kMe[6] = {"DAZ", "XME1", "XME2", "XME3", "XME4", "XME5"};
    static char names[32][40];
    int n = 0;
    // `n` is both the next module row and the slot that named() writes, so each generated name
    // must go into an add() call at once; two calls to named() without one would share a slot.
    auto add = [&](int table, const char* name, int block) {
      t.modules[n] = {t.rows[table].data(), int(t.rows[table].size()), name, block};
      ++n;
    };
    auto named = [&](const char* fmt, const char* a) {
      snprintf(names[n], sizeof names[n], fmt, a);
      return names[n];
    };
    add(0, "Menu", 34);
    // The per-bus blocks are interleaved: crosspoint modules take 99, 102, ... 114 and transition
    // modules 100, 103, ... 115. The block is the number kept in the attachment head, so changing
    // it would break stored attachments.
    for (int i = 0; i < 6; ++i) add(1, named("Pnu%sXpt", kMe[i]), 99 + 3 * i);
    add(1, "PnuXAux1Xpt", 142);
    add(1, "PnuXAux2Xpt", 143);
    for (int i = 0; i < 6; ++i) add(2, named("Pnu%sTransition", kMe[i]), 100 + 3 * i);
    for (int i = 0; i < 6; ++i) add(2, named("Pnu%sSimpleTransition", kMe[i]), 144 + i);
    for (int i = 0; i < 6; ++i) add(3, named("Pnu%sCompactKeyTransition", kMe[i]), 156 + i);
    static const char* const kFader[4] = {"1", "2", "3", "4"};
    for (int i = 0; i < 4; ++i) add(4, named("PnuXKeyFader%s", kFader[i]), 168 + i);
    add(5, "PnuXTrackBall", 121);
    // The closing row has no name, and both lookups skip it for that reason. With it the table has
    // 33 rows, which kMacroAttachModules must have room for.
    t.modules[n] = {nullptr, 0, nullptr, 255};  // no module
    return t;
  }();
  return m;
}

struct ModeName {
  const char* name;
  int mode;
};
// The numbers are stored in byte 14 of an attachment head, and MCR_encodeMacroAttach turns them
// back into these words.
constexpr ModeName m_macroAttachButtonMode[] = {{"Only", 1}, {"Post", 2}, {"Pre", 4}, {"NoAssign", 8}};

const MacroAttachModule* module_by_name(const char* s) {
  for (const auto& m : modules().modules)
    if (m.name && StrCaseCmp(m.name, s) == 0) return &m;
  return nullptr;
}
// The reverse of module_by_name, used for writing. Returns nullptr when no named module has the
// block, which the encoder treats as a failure.
const MacroAttachModule* module_by_block(int block) {
  for (const auto& m : modules().modules)
    if (m.name && m.block == block) return &m;
  return nullptr;
}

// Facts of each parsed attachment, by event.
struct AttachFacts {
  int block, type, number, reg, mode;
};
// Entry i belongs to event_start[i] of the same parse. Entries are not cleared between parses, so
// read only those below the event count.
AttachFacts g_att[kMacroTextAttachMax];
// Holds the facts of an "AttachReg?" record until the "Event?" record after it has been given an
// index.
AttachFacts g_att_pending;
bool g_att_waiting;     // an "AttachReg?" waits for its "Event?"
bool g_att_header;      // an "AttachHeader" was read
bool g_att_pair;        // crosspoint attach mode of the file

// Must run before each parse, or an "AttachReg?" left waiting by an earlier text would be joined
// to the first event of the new one.
void attach_reset() {
  g_att_waiting = g_att_header = g_att_pair = false;
}

// Expects the record name and four key and value pairs in fixed order, with an optional XptMode
// pair: 9 or 11 fields. The two version texts are not compared, but an empty one is dropped by
// GetRecordInfo and makes the count wrong. Flags change only once all is valid, and a second
// header gives just a warning.
int on_attach_header(const MacroTextRecord& r) {
  if (g_att_header) return MTC_IgnoreAttachHeader;
  auto model_ok = [](const char* m) { return StrCaseCmp(m, "LMT6100") == 0 || StrCaseCmp(m, "ZUZU5200") == 0; };
  static const char* const kKeys[4] = {"OriginalModel?", "OriginalAppliVersion?", "Model?", "AppliVersion?"};
  if (r.count != 9 && r.count != 11) return MTC_InvalidAttachHeader;
  for (int i = 0; i < 4; ++i)
    if (StrCaseCmp(r.field[1 + 2 * i], kKeys[i]) != 0) return MTC_InvalidAttachHeader;
  if (!model_ok(r.field[2]) || !model_ok(r.field[6])) return MTC_InvalidAttachHeader;
  bool pair = false;
  if (r.count == 11) {
    if (StrCaseCmp(r.field[9], "XptMode?") != 0) return MTC_InvalidAttachHeader;
    if (StrCaseCmp(r.field[10], "Pair") == 0) pair = true;
    else if (StrCaseCmp(r.field[10], "Button") != 0) return MTC_InvalidAttachHeader;
  }
  g_att_header = true;
  g_att_pair = pair;
  return MTC_Success;
}

// Checks the button that starts a macro and parks the result in g_att_pending; cells are taken
// only by the "Event?" record that must follow. The three pairs may come in any order and a
// repeated key keeps its last value, both with a warning through `flags`.
int on_attach_reg(Ctx& c, const MacroTextRecord& r, int flags[3]) {
  if (c.head >= 0) {
    const int rc = run_check(c, 1);
    if (rc != MTC_Success) err(c, rc);
  }
  c.head = -1;
  c.ev = nullptr;
  if (g_att_waiting) err(c, MTC_InvalidAttach);  // the previous one never got its event
  g_att_waiting = false;
  if (r.count < 6) return MTC_InvalidAttach;
  unsigned long reg = 0;
  if (!StrToULong(r.field[1], &reg) || reg < 1 || reg > 250) return MTC_InvalidParamData;
  static const char* const kKeys[3] = {"Module?", "Button?", "AttachMode?"};
  const char* value[3] = {nullptr, nullptr, nullptr};
  int last = -1;
  for (int k = 2; k < r.count; k += 2) {
    int key = -1;
    for (int i = 0; i < 3; ++i)
      if (StrCaseCmp(r.field[k], kKeys[i]) == 0) key = i;
    if (key < 0 || k + 1 >= r.count || ends_with_q(r.field[k + 1])) return MTC_InvalidAttach;
    if (value[key]) flags[1] = 1;
    if (key < last) flags[2] = 1;
    last = key;
    value[key] = r.field[k + 1];
  }
  // The count test above lets a record with only two pairs through; this catches the missing
  // third.
  if (!value[0] || !value[1] || !value[2]) return MTC_InvalidAttach;
  const MacroAttachModule* m = module_by_name(value[0]);
  if (!m) return MTC_InvalidAttach;
  const MacroAttachButton* b = nullptr;
  for (int i = 0; i < m->count; ++i)
    if (StrCaseCmp(m->buttons[i].name, value[1]) == 0) b = &m->buttons[i];
  int mode = -1;
  for (const auto& n : m_macroAttachButtonMode)
    if (StrCaseCmp(n.name, value[2]) == 0) mode = n.mode;
  if (!b || mode < 0) return MTC_InvalidAttach;
  // Tested here so that a full table is reported as too many attachments, before on_event could
  // call it too many events.
  if (c.events_left <= 0) return MTC_MacroAttachOver;
  if (c.cells_left <= 0) return MTC_NoEmptyBuffer;
  // The button tag is split into a device type above bit 16 and a 16-bit number: 0x50131 gives 5
  // and 0x0131. The encoder joins them again to find the name.
  g_att_pending = {m->block, int(b->tag >> 16), int(b->tag & 0xFFFF), int(reg), mode};
  g_att_waiting = true;
  return MTC_Success;
}

enum class TextKind { Event, Register, Attach };

}  // namespace

namespace {
int parse_text(const char* text, size_t length, TextKind kind, MacroTextParsed* out);
}

// `file` selects a register file, which must begin with a header; otherwise the text is bare event
// records. Attach files go through MCR_decodeMacroAttach instead.
int MacroText_Parse(const char* text, size_t length, bool file, MacroTextParsed* out) {
  return parse_text(text, length, file ? TextKind::Register : TextKind::Event, out);
}

namespace {
// Reads record by record and passes each one to its handler by its first field. Faults are logged
// and reading goes on, until the log is full or the header is bad. The result is the first error,
// or success even with warnings. The cells stay in m_macroCellBuffer, so a caller that uses them
// must hold the lock around this call as well.
int parse_text(const char* text, size_t length, TextKind kind, MacroTextParsed* out) {
  std::lock_guard<PiRecursiveMutex> lk(g_codec_lock);
  MacroText_ClearLog();
  *out = MacroTextParsed{};
  attach_reset();
  const bool file = kind != TextKind::Event;
  const bool attach = kind == TextKind::Attach;
  Ctx c{0, 0, attach ? kMacroTextAttachCells : kMacroTextRegCells,
        attach ? kMacroTextAttachMax : kMacroTextRegEvents, -1, -1, nullptr, out, 0};
  MacroTextView v{text ? text : "", text ? length : 0, 0, 0};
  MacroTextRecord r;
  // Bare event text counts as having its header already, so its first record is handled as an
  // event.
  bool header_seen = !file;
  while (!log_over() && GetRecordInfo(&v, &r)) {
    c.line = v.line;
    if (r.error) {
      err(c, r.error);
      continue;
    }
    if (r.count == 0) continue;
    if (r.blank) err(c, MTC_IgnoreBlankField);
    if (!header_seen) {
      header_seen = true;
      int rc = MacroText_ReadHeader(r.field[0], &out->hdr);
      if (rc == MTC_Success && out->hdr.attach != attach) rc = MTC_FileHeader;
      if (rc != MTC_Success) {
        err(c, rc);
        // Nothing after a wrong header can be relied on, so the parse ends here. header_seen is
        // already set, which keeps the check after the loop from logging the same fault again.
        break;
      }
      if (r.count >= 2 && StrCaseCmp(r.field[1], "Locked") == 0) out->locked = true;
      continue;
    }
    int flags[3] = {0, 0, 0};
    int rc = MTC_Success;
    if (attach && StrCaseCmp(r.field[0], "AttachHeader") == 0) {
      rc = on_attach_header(r);
    } else if (attach && StrCaseCmp(r.field[0], "AttachReg?") == 0) {
      rc = on_attach_reg(c, r, flags);
    } else if (attach && StrCaseCmp(r.field[0], "Event?") == 0 && !g_att_waiting) {
      c.head = -1;
      c.ev = nullptr;
      rc = MTC_InvalidEvent;
    } else if (StrCaseCmp(r.field[0], "Event?") == 0) {
      const int before = out->events;
      rc = on_event(c, r, flags);
      if (attach) {
        // Only an event that was really added gets the facts, which keeps g_att and event_start in
        // step. The waiting flag is cleared either way, so one "AttachReg?" serves one "Event?".
        if (out->events > before) g_att[out->events - 1] = g_att_pending;
        g_att_waiting = false;
      }
    } else if (StrCaseCmp(r.field[0], "Continue?") == 0) {
      rc = on_continue(c, r, flags);
    } else if (!attach && StrCaseCmp(r.field[0], "Locked") == 0) {
      if (r.count == 1 && file && v.line == 2) {
        out->locked = true;
        rc = MTC_DisusedFormat;
      } else {
        rc = MTC_InvalidEvent;
      }
    } else {
      MacroTextHeader h;
      // A second header in the middle is skipped with a warning; any other unknown record is an
      // error.
      rc = MacroText_ReadHeader(r.field[0], &h) == MTC_Success ? MTC_IgnoreFileHeader : MTC_InvalidEvent;
    }
    if (rc != MTC_Success) err(c, rc);
    if (flags[0]) err(c, MTC_IgnoreParam);
    if (flags[1]) err(c, MTC_RedefineParam);
    if (flags[2]) err(c, MTC_ParamOrder);
  }
  if (file && !header_seen) {
    c.line = v.line;
    err(c, MTC_FileHeader);
  }
  if (attach && g_att_waiting) err(c, MTC_InvalidAttach);
  out->cells = c.cursor;
  // The last event has no following record to close it, so its final check runs here.
  if (m_errorCount == 0) {
    const int rc = run_check(c, 1);
    if (rc != MTC_Success) err(c, rc);
  }
  // Done last because CreateEventCellData links by buffer index while the parse runs. Each event
  // ends where the next one starts, and the last ends at out->cells.
  for (int i = 0; i < out->events; ++i)
    renumber(out->event_start[i], i + 1 < out->events ? out->event_start[i + 1] : out->cells);
  return m_errorCount ? m_errorLogInfo[0].code : MTC_Success;
}
}  // namespace

// ---- writing -------------------------------------------------------------------------------

namespace {
// `used` points to the caller's count, so several writers can append to one text in turn. `over`
// belongs to this object alone, and each writer must check its own.
struct Out {
  char* p;
  size_t room;
  size_t* used;
  bool over;
};
void put(Out& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends and moves *used only if the whole piece fits with its terminator. After the first
// failure later calls do nothing, so a caller can write a full record and test `over` once. *used
// must not exceed room on entry, or `left` would wrap.
void put(Out& o, const char* fmt, ...) {
  if (o.over) return;
  va_list ap;
  va_start(ap, fmt);
  const size_t left = o.room - *o.used;
  const int n = vsnprintf(o.p + *o.used, left, fmt, ap);
  va_end(ap);
  if (n < 0 || size_t(n) >= left) {
    o.over = true;
    return;
  }
  *o.used += size_t(n);
}

// The text of one value; false when it cannot be written.
bool write_value(int id, const MacroParamInfo& p, const uint8_t* data, char* b, size_t n) {
  const TypeRule& t = rules()[p.type];
  const uint32_t v = get_value(data, p);
  if (t.type != TT_Text)
    if (const char* nm = name_of(t, v)) {
      snprintf(b, n, "%s", nm);
      return true;
    }
  const uint32_t max = param_max(id, p);
  switch (t.type) {
    case TT_Names:
      return false;
    case TT_Unsigned:
      if (v < t.min || v > max) return false;
      snprintf(b, n, "%lu", (unsigned long)v);
      return true;
    case TT_Masked:
      snprintf(b, n, "%lu", (unsigned long)v);
      return true;
    case TT_Timecode: {
      int f[4];
      for (int i = 0; i < 4; ++i) {
        const uint8_t x = data[p.position + i];
        // Time codes hold two decimal digits per byte, one in each half: 0x59 is 59. A half above
        // 9 is no digit and makes the value unwritable.
        f[i] = (x >> 4) * 10 + (x & 15);
        if ((x >> 4) > 9 || (x & 15) > 9 || f[i] > kTcMax[i]) return false;
      }
      snprintf(b, n, "%02d:%02d:%02d:%02d", f[0], f[1], f[2], f[3]);
      return true;
    }
    case TT_Signed: {
      const uint32_t mag = (v & ~0x800000u) / 10;
      // The mask leaves bit 23 for the sign and bits 0 to 19 for the amount; anything beyond that
      // is written as "Normal". 0x8000FA passes, gives 250 / 10 and is written as "-25".
      if (v == 0xFFFFFFFFu || (v & ~0x8FFFFFu) || mag > max) {
        snprintf(b, n, "Normal");
        return true;
      }
      snprintf(b, n, "%d", (v & 0x800000u) ? -int(mag) : int(mag));
      return true;
    }
    case TT_Text:
      return false;  // the caller writes texts
  }
  return false;
}
}  // namespace

// Turns one stored event into an "Event?" line and as many "Continue?" lines as its chain needs.
// `ncells` includes the head, and links count from the head. It is all or nothing: on each error
// *used returns to its value on entry, though bytes beyond it may have been overwritten.
int CreateFileEvent(const uint8_t* cells, int ncells, char* out, size_t room, size_t* used) {
  if (!cells || ncells < 1 || !out || *used > room) return MTC_BrokenData;
  int id = 0, first = 0;
  if (!MacroCell_HeadFields(cells, &id, &first)) return MTC_BrokenData;
  const MacroEventInfo* e = MacroEvent_InfoOfId(id);
  if (!known(e)) return MTC_BrokenData;
  // The data cells in chain order. A link to a cell outside the event, or a
  // chain longer than the event's cells (it loops), is broken data: the
  // cells past the event are left over from another one.
  std::vector<int> chain;
  for (int at = first; at <= kMacroChainEnd; at = MacroCell_Get16(cells + size_t(at) * kMacroCellBytes + 2)) {
    if (at >= ncells || int(chain.size()) >= ncells - 1) return MTC_BrokenData;
    if (cells[size_t(at) * kMacroCellBytes] != kMacroCellDataKind) return MTC_BrokenData;
    chain.push_back(at);
  }
  if (chain.empty()) return MTC_BrokenData;
  Out o{out, room, used, false};
  const size_t start = *used;
  size_t k = 0;
  while (k < chain.size()) {
    const uint8_t* data = cells + size_t(chain[k]) * kMacroCellBytes + 4;
    // Cells per record: data[0] is a byte count, or for the name kinds the text length with one
    // data cell in front. A count of 12 takes one cell, a name of 20 takes two text cells plus
    // one. This must agree with the layout made by CreateEventCellData.
    const int per = (data[0] + 15) / 16 + (is_name_kind(id) ? 1 : 0);
    if (per <= 0 || chain.size() - k < size_t(per)) {
      *used = start;
      return MTC_BrokenData;
    }
    put(o, "%s,%s", k == 0 ? "Event?" : "Continue?", e->name);
    for (int i = 0; i < e->params; ++i) {
      const MacroParamInfo& p = e->param[i];
      if (p.type == MPT_NameLength) {
        const int len = data[0];
        if (len < 1 || uint32_t(len) > param_max(id, p) || MacroName_Cells(len) != per - 1) {
          *used = start;
          return MTC_BrokenData;
        }
        // Room for the longest length the rules allow, 128, plus the terminator; the range test
        // above guards it.
        char name[129];
        for (int j = 0; j < len; ++j) {
          const uint8_t ch = cells[size_t(chain[k + 1 + size_t(j / 16)]) * kMacroCellBytes + 4 + size_t(j % 16)];
          // A text byte that the reader would refuse or split the record at.
          if (ch < 0x20 || ch >= 0x7F || ch == ',') {
            *used = start;
            return MTC_BrokenData;
          }
          name[j] = char(ch);
        }
        name[len] = 0;
        put(o, ",%s?,%s", p.key, name);
        continue;
      }
      // Refuses a parameter lying beyond the cells of this record, as in an event stored with
      // fewer bytes than its kind now has.
      if (p.position + p.size > 16 * per) {
        *used = start;
        return MTC_BrokenData;
      }
      char b[64];
      if (!write_value(id, p, data, b, sizeof b)) {
        *used = start;
        return MTC_BrokenData;
      }
      put(o, ",%s?,%s", p.key, b);
    }
    put(o, "\r\n");
    k += size_t(per);
  }
  if (o.over) {
    *used = start;
    return MTC_DataOver;
  }
  return MTC_Success;
}

// *length is the room on entry and the bytes written on return. An empty register, or one that
// cannot be opened, still yields its header line but returns 46. If an event fails, the text up to
// the last complete event remains, along with the error result.
int MCR_encodeMacroReg(int reg, char* out, int* length) {
  std::lock_guard<PiRecursiveMutex> lk(g_codec_lock);
  if (!out || !length || *length <= 0) return 47;
  char label[9] = {};
  int count = 0, locked = 0;
  if (Macro_RegFile_getEventStart(reg, label, &count, &locked) != 0) count = locked = 0;
  const int h = MacroText_WriteHeader(out, size_t(*length), reg, false, label, locked != 0);
  if (h < 0) {
    // The register is closed only if it was opened with events in it; the return for an empty
    // register below follows the same rule.
    if (count > 0) Macro_RegFile_getEventEnd();
    *length = 0;
    return MacroText_CodeResult(MTC_DataOver);
  }
  size_t used = size_t(h);
  int code = MTC_Success;
  if (count <= 0) {
    *length = h;
    return 46;
  }
  if (count >= 100) code = MTC_BrokenData;
  for (int i = 0; i < count && code == MTC_Success; ++i) {
    int cells = 0;
    if (Macro_RegFile_getEventOnReg(&m_macroCellBuffer[0][0], &cells) != 0) {
      code = MTC_SystemError;
      break;
    }
    // Only the event's own cells: a link past them ends its chain.
    code = CreateFileEvent(&m_macroCellBuffer[0][0], cells + 1, out, size_t(*length), &used);
  }
  Macro_RegFile_getEventEnd();
  *length = int(used);
  return MacroText_CodeResult(code);
}

// Parses the text completely before touching the register, so a text with errors leaves the stored
// macro as it was. Returns 34 for a register outside 1 to 250, 37 if an error was logged,
// otherwise 0.
int MCR_decodeMacroReg(int reg, const char* text, int length) {
  if (reg < 1 || reg > 250) return 34;
  std::lock_guard<PiRecursiveMutex> lk(g_codec_lock);
  MacroTextParsed p;
  int code = MacroText_Parse(text, length > 0 ? size_t(length) : 0, true, &p);
  // `code` is not changed, so a text made for another register is still stored, under `reg`.
  if (code == MTC_Success && p.hdr.reg != unsigned(reg)) log_code(1, MTC_InvalidRegister);
  if (code == MTC_Success) {
    if (Macro_RegFile_setEventStart(reg, p.hdr.label, p.locked) != 0) {
      log_code(0, MTC_SystemError);
    } else {
      bool stored = true;
      for (int i = 0; i < p.events && stored; ++i) stored = Macro_RegFile_setEventOnReg(cell(p.event_start[i])) == 0;
      // Closed in every case: a register that failed part-way is not kept.
      if (stored) {
        Macro_RegFile_setEventEnd();
      } else {
        log_code(0, MTC_SystemError);
        Macro_RegFile_setEventAbort();
      }
    }
  }
  MCR_ShowLog();
  return m_errorCount ? 37 : 0;
}

// Returns a malloc'd copy of all parsed cells, which the caller must free, with its size in bytes.
// On failure it returns nullptr and *size is 0. The copy is needed because the shared buffer is
// reused as soon as the lock is released.
uint8_t* MCR_decodeMacroEvent(const char* text, int length, size_t* size) {
  std::lock_guard<PiRecursiveMutex> lk(g_codec_lock);
  if (size) *size = 0;
  MacroTextParsed p;
  const int code = MacroText_Parse(text, length > 0 ? size_t(length) : 0, false, &p);
  MCR_ShowLog();
  if (code != MTC_Success) {
    flog_err("mcro", "%s : file event error\n", __func__);
    return nullptr;
  }
  // An event without data cells is as useless as no event, so either one rejects the whole text.
  // The count leaves out the head, hence the minus one.
  bool empty = p.events == 0;
  for (int i = 0; i < p.events; ++i) {
    const int end = i + 1 < p.events ? p.event_start[i + 1] : p.cells;
    flog2("mcro", "%s : cell count = %d\n", __func__, end - p.event_start[i] - 1);
    if (end - p.event_start[i] - 1 <= 0) empty = true;
  }
  if (empty) {
    flog_err("mcro", "%s : register event not found\n", __func__);
    return nullptr;
  }
  const size_t bytes = size_t(p.cells) * kMacroCellBytes;
  auto* copy = static_cast<uint8_t*>(malloc(bytes));
  if (!copy) {
    flog_err("mcro", "%s : memory full (%zd)\n", __func__, ssize_t(bytes));
    return nullptr;
  }
  memcpy(copy, m_macroCellBuffer, bytes);
  flog2("mcro", "%s : copy register event (%d * %lu = %zd)\n", __func__, p.cells, (unsigned long)kMacroCellBytes,
        ssize_t(bytes));
  if (size) *size = bytes;
  return copy;
}

// ---- names and check functions -------------------------------------------------------------

// ---- attach file -----------------------------------------------------------------------------

const MacroAttachModule* MacroAttach_GetInfo(int index) {
  static OverCounter over;
  if (index < 0 || index >= kMacroAttachModules) {
    Over_Report(over, "pnls", "\033[41m#ERR#\033[49m %s : array size over (%d)\n", __func__, index);
    return nullptr;
  }
  return &modules().modules[index];
}

namespace {
// Kept apart from the parse buffer: MCR_decodeMacroAttach builds each attachment here while later
// events still wait in m_macroCellBuffer.
uint8_t g_attach_buf[kMacroTextBufCells][kMacroCellBytes];
}

// Attachments form one file for the whole panel, so only register 0 is accepted. Each attachment
// becomes an "AttachReg?" line followed by its event. *length is room on entry and bytes written
// on return, and failures while writing attachments all return 47.
int MCR_encodeMacroAttach(int reg, char* out, int* length) {
  if (reg != 0) return 34;
  std::lock_guard<PiRecursiveMutex> lk(g_codec_lock);
  if (!out || !length || *length <= 0) return 47;
  const int h = MacroText_WriteHeader(out, size_t(*length), 0, true, "", false);
  if (h < 0) {
    *length = 0;
    return 47;
  }
  size_t used = size_t(h);
  Out o{out, size_t(*length), &used, false};
  const char* series = System_GetSeriesName();
  const char* version = System_GetVersion();
  put(o, "AttachHeader,OriginalModel?,%s,OriginalAppliVersion?,%s,Model?,%s,AppliVersion?,%s%s\r\n", series, version,
      series, version, MacroXptAttachModeIsPair() ? ",XptMode?,Pair" : "");
  const int count = Macro_AttachFile_getAttachStart();
  int code = o.over ? MTC_DataOver : MTC_Success;
  if (count > kMacroTextAttachMax) code = MTC_Fail;
  for (int n = 0; n < count && code == MTC_Success; ++n) {
    int cells = 0;
    if (Macro_AttachFile_getAttachOnBuf(n, &g_attach_buf[0][0], &cells) != 0) {
      code = MTC_SystemError;
      break;
    }
    const uint8_t* hd = g_attach_buf[0];
    const MacroAttachModule* m = module_by_block(hd[4]);
    // Rebuilds the tag that on_attach_reg split up: type 5 and number 0x0131 give 0x50131 again.
    const uint32_t tag = uint32_t(hd[5]) << 16 | MacroCell_Get16(hd + 6);
    const char* button = nullptr;
    for (int i = 0; m && i < m->count; ++i)
      if (m->buttons[i].tag == tag) button = m->buttons[i].name;
    const char* mode = nullptr;
    for (const auto& k : m_macroAttachButtonMode)
      if (k.mode == hd[14]) mode = k.name;
    // A number without a name cannot be written so that it could be read back; the whole file
    // fails rather than silently lacking an attachment.
    if (!m || !button || !mode) {
      flog_err("mcro", "%s: attachment %d of block %d device %06x has no name\n", __func__, n, hd[4], unsigned(tag));
      code = MTC_Fail;
      break;
    }
    put(o, "AttachReg?,%d,Module?,%s,Button?,%s,AttachMode?,%s\r\n", MacroCell_Get16(hd + 12), m->name, button, mode);
    // Has to be tested before CreateFileEvent, which uses an Out of its own and would not see that
    // this line was cut off.
    if (o.over) {
      code = MTC_DataOver;
      break;
    }
    code = CreateFileEvent(&g_attach_buf[0][0], cells, out, size_t(*length), &used);
  }
  Macro_AttachFile_getAttachEnd();
  *length = int(used);
  return code == MTC_Success ? 0 : 47;
}

// Replaces all attachments with those of the text. Existing ones are cleared only after the parse
// has succeeded, so a faulty text leaves them alone, but a storage fault during the loop comes
// after the clearing. The result follows from the first logged error.
int MCR_decodeMacroAttach(int reg, const char* text, int length) {
  if (reg != 0) return 34;
  std::lock_guard<PiRecursiveMutex> lk(g_codec_lock);
  // One static object serves all calls, so its content relies on the lock being held until the
  // return.
  static MacroTextParsed p;
  int code = parse_text(text, length > 0 ? size_t(length) : 0, TextKind::Attach, &p);
  if (code == MTC_Success && p.hdr.reg != 0) log_code(1, MTC_InvalidRegister);
  if (code == MTC_Success) {
    MacroAttachmentRegAllClear(g_att_pair ? 1 : 0);
    if (Macro_AttachFile_setAttachStart() != 0) log_code(0, MTC_SystemError);
    // The error count is the stop signal: a failed start or store logs an error, and no further
    // attachment is attempted. The end call after the loop is made in either case.
    for (int i = 0; i < p.events && m_errorCount == 0; ++i) {
      const int start = p.event_start[i];
      const int end = i + 1 < p.events ? p.event_start[i + 1] : p.cells;
      const int n = end - start;
      memcpy(g_attach_buf[0], cell(start), size_t(n) * kMacroCellBytes);
      uint8_t* hd = g_attach_buf[0];
      // Both values must be read before the head is cleared. They move from bytes 2 and 4 to bytes
      // 8 and 10, because a recorded head keeps bytes 4 to 7 for the button.
      const int id = MacroCell_Get16(hd + 2), first = MacroCell_Get16(hd + 4);
      const AttachFacts& f = g_att[i];
      memset(hd, 0, kMacroCellBytes);
      hd[0] = kMacroCellRecordedHead;
      MacroCell_Put16(hd + 2, kMacroLinkNone);
      hd[4] = uint8_t(f.block);
      hd[5] = uint8_t(f.type);
      MacroCell_Put16(hd + 6, f.number);
      MacroCell_Put16(hd + 8, id);
      // Stays correct without change, since renumber() already made the links count from the head,
      // which is cell 0 here.
      MacroCell_Put16(hd + 10, first);
      MacroCell_Put16(hd + 12, f.reg);
      hd[14] = uint8_t(f.mode);
      if (Macro_AttachFile_setAttachOnReg(hd, n) != 0) log_code(0, MTC_SystemError);
    }
    Macro_AttachFile_setAttachEnd();
  }
  MCR_ShowLog();
  return m_errorCount ? MacroText_CodeResult(m_errorLogInfo[0].code) : 0;
}

namespace {
OverCounter g_region_text_over;
OverCounter g_bus_text_over;
}  // namespace

// Maps a row index to its region code; index 44 gives 255, "Current". An index out of range is
// reported and gives 255 too, so the caller cannot tell the two apart.
int MCR_getMacroEventRegion(int index) {
  if (index >= 0 && index < kTransRegionRows) return MCR_TransRegion[index].code;
  Over_Report(g_region_text_over, "mcro", "%s : array over (%d)", __func__, index);
  return 255;
}

int MCR_getMacroEventMeBus(int index) {
  if (index >= 0 && index < kTransMeBusRows) return MCR_TransMeBus[index].code;
  Over_Report(g_bus_text_over, "mcro", "%s : array over (%d)", __func__, index);
  // The fallback equals the code of the last row, so a bad index looks like that row to the
  // caller.
  return 23;
}

// Acts only on the calls made after each record. When byte 1 is 13 to 32, the values build_rules
// gives to the frame memory clips, byte 2 is forced to 1 unless it holds 255. The final call
// changes nothing.
int MCR_FinalizeCueup(uint8_t* data_cell, int final_flag) {
  uint8_t* d = data_cell + 4;
  if (!final_flag && d[1] >= 13 && d[1] <= 32 && d[2] != 255) d[2] = 1;
  return MTC_Success;
}

// After each record at least one of bytes 2 to 12 of the event's first data cell must be set,
// otherwise the record is refused. The final call always succeeds, as the records were checked
// when they were read.
int MCR_FinalizeNextTransition(uint8_t* data_cell, int final_flag) {
  if (final_flag) return MTC_Success;
  const uint8_t* d = data_cell + 4;
  for (int i = 2; i <= 12; ++i)
    if (d[i]) return MTC_Success;
  return MTC_InvalidParamData;
}
