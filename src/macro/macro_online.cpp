// Event text for the menu: the records of the event being edited (and of
// the events chained after it), cut into parts that end on line ends.
#include "macro/macro_online.h"

#include <cstring>
#include <optional>
#include <vector>

#include "common/flog.h"
#include "macro/macro_buf.h"
#include "macro/macro_record.h"
#include "macro/macro_text.h"
#include "macro_fmt/macro_cell.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlcmd_slots.h"

namespace {

constexpr int kSubType = 17;
constexpr size_t kTextRoom = 64 * 1024;

void put_le16(uint8_t* p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_be16(uint8_t* p, int v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

const uint8_t* at(const uint8_t* cells, int i) { return cells + size_t(i) * kMacroCellBytes; }
bool is_head(const uint8_t* c) { return c[0] == kMacroCellStoredHead || c[0] == kMacroCellRecordedHead; }

// Writes the records of the event at `head` and of the events its last
// data cell links on to.  False when the walk finds a broken chain.
bool write_walk(const uint8_t* cells, int ncells, int head, char* out, size_t room, size_t* used, int* data_cells) {
  static uint8_t work[kMacroBufCells][kMacroCellBytes];
  int total = 0;
  for (int guard = 0; guard < kMacroChainMax; ++guard) {
    if (head < 0 || head > kMacroChainEnd || head >= ncells || !is_head(at(cells, head))) return false;
    int id = 0, d = 0;
    MacroCell_HeadFields(at(cells, head), &id, &d);
    if (d == kMacroLinkNone) return true;  // a head without data cells ends the walk
    // The event's own data cells, copied compact after its head; the
    // link of the last one leads to the next event or ends the walk.
    const int link_at = at(cells, head)[0] == kMacroCellStoredHead ? 4 : 10;
    memcpy(work[0], at(cells, head), kMacroCellBytes);
    uint8_t* prev = work[0] + link_at;
    int n = 0;
    for (; d != kMacroLinkNone; d = MacroCell_Get16(at(cells, d) + 2)) {
      if (d > kMacroChainEnd || d >= ncells) return false;
      if (at(cells, d)[0] != kMacroCellDataKind) {
        if (is_head(at(cells, d))) break;  // the next event
        return false;
      }
      if (++total >= kMacroChainMax || n + 1 >= kMacroBufCells) return false;
      ++n;
      memcpy(work[n], at(cells, d), kMacroCellBytes);
      MacroCell_Put16(prev, n);
      prev = work[n] + 2;
    }
    MacroCell_Put16(prev, kMacroLinkNone);
    if (n == 0) return true;
    if (CreateFileEvent(&work[0][0], n + 1, out, room, used) != MTC_Success) return false;
    *data_cells += n;
    if (d == kMacroLinkNone) return true;
    head = d;
  }
  return false;
}

}  // namespace

size_t MacroOnLine_PartLength(const char* text, size_t length) {
  if (length <= kMacroEventTextPart - 1) return length;
  for (size_t i = kMacroEventTextPart; i >= kMacroEventTextCutFrom; --i)
    if (text[i - 1] == '\n') return i;
  return kMacroEventTextPart;  // a record longer than a part is cut where the part is full
}

int MacroOnLine_SendEventText(int event, const char* text, size_t length, int data_cells) {
  if (!text || length == 0) return 0;
  size_t cut[256];
  int parts = 0;
  for (size_t p = 0; p < length && parts < 256; ++parts) {
    cut[parts] = MacroOnLine_PartLength(text + p, length - p);
    p += cut[parts];
  }
  uint8_t msg[kMacroEventTextHead + kMacroEventTextPart];
  size_t p = 0;
  for (int i = 0; i < parts; ++i) {
    put_le16(msg, kMacroEventTextCode);
    put_le16(msg + 2, event);
    msg[4] = uint8_t(i + 1);
    msg[5] = uint8_t(parts);
    msg[6] = msg[7] = 0;
    put_be16(msg + 8, int(cut[i]));
    put_be16(msg + 10, data_cells);
    memcpy(msg + kMacroEventTextHead, text + p, cut[i]);
    p += cut[i];
    if (pnlMain_send_genMsg(kSubType, int(kMacroEventTextHead + cut[i]), msg) == 0) {
      flog_err("mcro", "%s: event %d part %d of %d not sent\n", __func__, event, i + 1, parts);
      return i;
    }
  }
  return parts;
}

void MacroOnLine_Crnt_WK_Event_Data(int event) {
  static char text[kTextRoom];
  size_t used = 0;
  int data_cells = 0;
  {
    // An event of the work track is read in the keyframe store: the text
    // is made under its lock and sent after it is let go.
    const MacroKfStoreGuard store(event != 0);
    // Event 0 is the read slot, which a recording writes under its lock.
    std::optional<MacroRecordScope> recording;
    if (event == 0) recording.emplace();
    const uint8_t* cells = nullptr;
    int ncells = 0, head = 0;
    if (event == 0) {
      cells = MacroCWB_Slot(MacroCWBGetReadPointer());
      ncells = kMacroBufCells;
    } else {
      MacroKfLinks& k = Macro_KfLinks();
      cells = k.Getp_dtbMacroMain ? k.Getp_dtbMacroMain() : nullptr;
      ncells = kMacroCellCount;
      head = k.kfGetKfIndex ? k.kfGetKfIndex(kMacroKfChannel, 0, event - 1) : -1;
    }
    if (!cells || head < 0) return;
    if (!write_walk(cells, ncells, head, text, sizeof text, &used, &data_cells)) {
      flog_err("mcro", "%s: event %d not sent: broken cells\n", __func__, event);
      return;
    }
  }
  MacroOnLine_SendEventText(event, text, used, data_cells);
}

int Macro_GetRegInfo(int reg, char* name, int* count) {
  char label[9] = {};
  int n = 0, locked = 0;
  if (Macro_RegFile_getEventStart(reg, label, &n, &locked) != 0) return 0;
  if (n > 0) Macro_RegFile_getEventEnd();  // with no event the read is closed already
  if (name) memcpy(name, label, sizeof label);
  if (count) *count = n;
  return 1;
}

void MacroOnLine_InstallHooks() { PnlCmd_Links().MacroOnLine_Crnt_WK_Event_Data = MacroOnLine_Crnt_WK_Event_Data; }
