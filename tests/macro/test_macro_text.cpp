// Macro text: records, header, value rules, logs and the writer, checked
// against hand-worked cells and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "macro/macro_buf.h"
#include "macro/macro_text.h"
#include "macro_fmt/macro_cell.h"
#include "pnu_x_xpt/xpt_links.h"

namespace {

// Checks the macro text codec from both ends: text records are parsed into 20-byte cells that are
// compared with bytes worked out by hand, and cells are written back to text. The parse result
// holds only event and cell indexes, while the cells, warnings and errors sit in buffers shared by
// the whole codec. A test therefore reads logs, and copies the cells it wants to keep, before it
// parses again. The register tests put an in-memory store behind the codec's link table, so that
// loading, storing and failure handling run without a real channel. The last test changes the
// shared codec mode on one thread while another reads it.
struct Parsed {
  int code;
  MacroTextParsed p;
};

// The codec mode is global and one test lowers it, so it is set before each parse here. With file
// false the text needs no header line; with true the first line must be a register header.
Parsed parse(const std::string& text, bool file = false) {
  MacroFileData_TransRegisterSet();
  Parsed r{};
  // An exact-size copy: a read past the text is seen by the sanitizer.
  std::vector<char> buf(text.begin(), text.end());
  r.code = MacroText_Parse(buf.data(), buf.size(), file, &r.p);
  return r;
}

// An event has no length of its own: it ends where the next event starts, or at the total cell
// count for the last one. A lone MECut starts at 0 with 2 cells in total, which gives 40 bytes.
// The bytes are copied out, so they outlive the next parse. The event index must be below
// p.events.
std::vector<uint8_t> cells_of(const MacroTextParsed& p, int event) {
  const int start = p.event_start[event];
  const int end = event + 1 < p.events ? p.event_start[event + 1] : p.cells;
  const uint8_t* b = MacroText_CellBuffer();
  return {b + size_t(start) * kMacroCellBytes, b + size_t(end) * kMacroCellBytes};
}

// Looks at the log of the latest parse only. The tests count on every parse starting with empty
// logs, so ask before parsing anything else.
bool has_warning(int code) {
  for (int i = 0; i < m_warningCount; ++i)
    if (m_warningLogInfo[i].code == code) return true;
  return false;
}

// Hands the writer one event at a time. This works because the cell links are counted from the
// event's own head, not from the start of the buffer. A refused event marks the test as failed but
// the loop goes on, so the text comparison still shows what did come out.
std::string write_all(const MacroTextParsed& p) {
  std::string out;
  for (int e = 0; e < p.events; ++e) {
    auto c = cells_of(p, e);
    char buf[4096];
    size_t used = 0;
    EXPECT_EQ(CreateFileEvent(c.data(), int(c.size() / kMacroCellBytes), buf, sizeof buf, &used), MTC_Success);
    out.append(buf, used);
  }
  return out;
}

TEST(MacroText, HeaderRules) {
  // The register comes from the second number: 9999 followed by 0250 gives 250. A label is cut to
  // 8 characters, and blanks and punctuation turn into underscores, so a.b*c/d:e;f is cut to
  // a.b*c/d: and becomes a_b_c_d_. The PMA ending marks an attach file.
  struct Case {
    const char* text;
    int code;
    unsigned reg;
    bool attach;
    const char* label;
  } cases[] = {
      {"pnl 0001pnl_0005.pmr", MTC_Success, 5, false, ""},
      {"PNL 9999PNL_0250.PMRmy label", MTC_Success, 250, false, "my_label"},
      {"PNL 0001PNL_0000.PMA", MTC_Success, 0, true, ""},
      {"PNL 0001PNL_0005.PMRa.b*c/d:e;f", MTC_Success, 5, false, "a_b_c_d_"},
      {"PNL 0001PNL_0005.PM", MTC_FileHeader, 0, false, ""},
      {"PNL 10000PNL_0005.PMR", MTC_FileHeader, 0, false, ""},
      {"PNL 0001PNL_0005.PMX", MTC_FileHeader, 0, false, ""},
      {"PNL 0001PNL_00x5.PMR", MTC_FileHeader, 0, false, ""},
  };
  for (const auto& c : cases) {
    MacroTextHeader h;
    EXPECT_EQ(MacroText_ReadHeader(c.text, &h), c.code) << c.text;
    // The header fields are checked only after a successful read; a refused header promises
    // nothing about them.
    if (c.code != MTC_Success) continue;
    EXPECT_EQ(h.reg, c.reg) << c.text;
    EXPECT_EQ(h.attach, c.attach) << c.text;
    EXPECT_STREQ(h.label, c.label) << c.text;
  }
  char out[64];
  // The result is the text length: 20 characters up to .PMR, 4 for NEWS, 7 for the comma and
  // Locked, and 2 for the line end make 33.
  ASSERT_EQ(MacroText_WriteHeader(out, sizeof out, 12, false, "NEWS", true), 33);
  EXPECT_STREQ(out, "PNL 0001PNL_0012.PMRNEWS,Locked\r\n");
  EXPECT_EQ(MacroText_WriteHeader(out, 20, 12, false, "NEWS", true), -1);
  // A register file needs its header; an attach header is not one.
  EXPECT_EQ(parse("PNL 0001PNL_0005.PMA\r\nEvent?,MECut,ME?,ME1\r\n", true).code, MTC_FileHeader);
  EXPECT_EQ(parse("Event?,MECut,ME?,ME1\r\n", true).code, MTC_FileHeader);
  const Parsed ok = parse("pnl 0001pnl_0005.pmrLAB,locked\r\nEvent?,MECut,ME?,ME1\r\n", true);
  EXPECT_EQ(ok.code, MTC_Success);
  EXPECT_TRUE(ok.p.locked);
  EXPECT_EQ(ok.p.events, 1);
  // The older lock mark on line 2.
  const Parsed old = parse("PNL 0001PNL_0005.PMR\nLocked\nEvent?,MECut,ME?,ME1\n", true);
  EXPECT_EQ(old.code, MTC_Success);
  EXPECT_TRUE(old.p.locked);
  EXPECT_TRUE(has_warning(MTC_DisusedFormat));
  EXPECT_EQ(parse("PNL 0001PNL_0005.PMR\nEvent?,MECut,ME?,ME1\nLocked\n", true).code, MTC_InvalidEvent);
}

// Xpt is given twice, and the later value 7 wins over 5 with a warning. The count byte stays 5:
// one byte each for ME, bus and video/key, and two for the crosspoint.
TEST(MacroText, CrosspointEventBytes) {
  const Parsed r = parse("Event?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,5,Xpt?,7,VideoKey?,Video\r\n");
  ASSERT_EQ(r.code, MTC_Success);
  ASSERT_EQ(r.p.events, 1);
  const std::vector<uint8_t> want = {
      1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // head: id 1, first 1
      2, 0, 0xFF, 0xFF, 5, 1, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // count 5, ME1, A, Xpt 7 (high first)
  };
  EXPECT_EQ(cells_of(r.p, 0), want);
  EXPECT_TRUE(has_warning(MTC_RedefineParam));
  EXPECT_EQ(m_warningLogInfo[0].line, 1);
}

// Data bytes worked by hand from the event table: byte 0 counts the
// parameter bytes after it, 2-byte values high byte first.
TEST(MacroText, DataCellBytesOfSomeKinds) {
  // Codes often differ from the number in the name: Bank10 is stored as 9 and the 3rd row as 2,
  // both counted from zero, while ME1 is 1. Current is stored as 0xFF. Wide values are split high
  // byte first, so 300 is 0x01, 0x2C and 480 is 0x01, 0xE0.
  struct Case {
    const char* text;
    int id;
    std::vector<uint8_t> data;  // data bytes 0.. of the first data cell, the rest 0
  } cases[] = {
      {"Event?,AuxXpt,AuxBus?,DME8Key2nd,Xpt?,300,VideoKey?,Key", 2, {4, 92, 0x01, 0x2C, 1}},
      {"Event?,AuxXpt,AuxBus?,EditPreview,Xpt?,12,VideoKey?,Video", 2, {4, 0, 0x00, 0x0C, 0}},
      {"Event?,UtilityButton,UtilityModule?,DeviceUtility,Button?,480,UtilityStatus?,Current", 29,
       {4, 3, 0x01, 0xE0, 0xFF}},
      {"Event?,UtilityButton,UtilityModule?,UserPrefs,Button?,1,UtilityStatus?,On", 29, {4, 0, 0x00, 0x01, 1}},
      {"Event?,KeyBusUtilityButton,ME?,ME5Sub,Bank?,Bank10,KeyBusButton?,36,UtilityStatus?,Off", 41,
       {4, 11, 9, 36, 0}},
      {"Event?,XptRowAssign,MEBank?,ME4,Row?,3rd,BusFunction?,UtilShotbox10", 48, {3, 8, 2, 95}},
      {"Event?,XptRowAssign,MEBank?,PPSub,Row?,1st,BusFunction?,Aux1", 48, {3, 4, 0, 16}},
      {"Event?,XptPadPage,MEAuxBank?,2ndAux,Page?,15", 46, {2, 13, 15}},
      {"Event?,XptPadPage,MEAuxBank?,PP,Page?,1", 46, {2, 5, 1}},
      {"Event?,AuxMix,AuxMixBus?,Aux47,AuxMixStatus?,On", 45, {2, 47, 1}},
      {"Event?,GPITestFire,Box?,DCU,GPIPort?,50", 44, {2, 1, 50}},
      {"Event?,GPITestFire,Box?,SCU,GPIPort?,1", 44, {2, 0, 1}},
      {"Event?,NextTransition,ME?,ME3,All?,Off,KeyPriority?,On,BKGD?,On,Key1?,Off,Key2?,On,Key3?,Off,"
       "Key4?,Off,Key5?,Off,Key6?,Off,Key7?,Off,Key8?,On",
       26, {12, 3, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    const Parsed r = parse(c.text);
    ASSERT_EQ(r.code, MTC_Success) << c.text;
    // The expected event is a head cell at bytes 0 to 19 and a data cell at 20 to 39. Comparing
    // whole cells also proves that the unused bytes are zero.
    std::vector<uint8_t> want(2 * kMacroCellBytes, 0);
    want[0] = 1;  // stored head: id, first data cell 1
    want[2] = uint8_t(c.id);
    want[4] = 1;
    want[20] = 2;  // data cell: last of its chain
    want[22] = want[23] = 0xFF;
    // Data byte 0 lies at offset 24: 20 bytes of head cell, then 2 for the cell's mark and 2 for
    // its link.
    std::copy(c.data.begin(), c.data.end(), want.begin() + 24);
    EXPECT_EQ(cells_of(r.p, 0), want) << c.text;
  }
  // A clip path: byte 0 is its length, the path fills the second data cell.
  const Parsed clip = parse("Event?,ClipRecall,ClipFilePath?,FOLDER/CLIP01,Device?,FrameMemory3Clip,ClipType?,Pair");
  ASSERT_EQ(clip.code, MTC_Success);
  std::vector<uint8_t> want(3 * kMacroCellBytes, 0);
  const uint8_t head[] = {1, 0, 43, 0, 1, 0};
  // Link 2 leads to the cell holding the path. Byte 0 is 13, the length of FOLDER/CLIP01, and not
  // a count of parameter bytes as in the other kinds. The device code 15 and the clip type 1 stay
  // in this first data cell.
  const uint8_t first[] = {2, 0, 2, 0, 13, 15, 1};
  const uint8_t second[] = {2, 0, 0xFF, 0xFF, 'F', 'O', 'L', 'D', 'E', 'R', '/', 'C', 'L', 'I', 'P', '0', '1'};
  std::copy(std::begin(head), std::end(head), want.begin());
  std::copy(std::begin(first), std::end(first), want.begin() + 20);
  std::copy(std::begin(second), std::end(second), want.begin() + 40);
  EXPECT_EQ(cells_of(clip.p, 0), want);
}

TEST(MacroText, BlanksCaseAndContinue) {
  // Leading blanks are skipped and case is ignored; a blank after a field stays in it.
  const Parsed lead = parse(" event?, mecut, me?, me1");
  ASSERT_EQ(lead.code, MTC_Success);
  // Byte 2 of the head is the event id, 4 for MECut. Byte 25 is the first data byte after the
  // count, here the ME.
  EXPECT_EQ(cells_of(lead.p, 0)[2], 4);
  EXPECT_EQ(cells_of(lead.p, 0)[25], 1);
  EXPECT_EQ(parse(" event? , mecut , me? , me1 ").code, MTC_InvalidEvent);

  // A continue record needs an event before it, of the same kind, and a kind that can be
  // continued: MECut cannot, even after another MECut. A required parameter that is left out gives
  // MTC_DefaultValue, while a value outside its table gives MTC_InvalidParamData. The bytes 0x01
  // and 0x80 are refused wherever the rest of the record is good.
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"Event?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,5,VideoKey?,Video\nContinue?,MECut,ME?,ME2", MTC_InvalidContinue},
      {"Event?,MECut,ME?,ME1\nContinue?,MECut,ME?,ME2", MTC_InvalidContinue},
      {"Continue?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,5,VideoKey?,Video", MTC_InvalidContinue},
      {"Event?,NoSuchEvent", MTC_InvalidEvent},
      {"Bogus,1,2", MTC_InvalidEvent},
      {"Event?,MECut", MTC_DefaultValue},
      {"Event?,MECut,ME?,ME9", MTC_InvalidParamData},
      {"Event?,MECut,ME?,ME1\x01", MTC_InvalidCharacter},
      {"Event?,MECut,ME?,ME1\x80", MTC_InvalidCharacter},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).code, c.code) << c.text;

  // A continued crosspoint event: one data cell per record, linked.
  const Parsed two = parse(
      "Event?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,5,VideoKey?,Video\r\n"
      "Continue?,mexpt,ME?,ME2,MEBus?,B,Xpt?,300,VideoKey?,Key\r\n");
  ASSERT_EQ(two.code, MTC_Success);
  const auto c = cells_of(two.p, 0);
  ASSERT_EQ(c.size(), 3u * kMacroCellBytes);
  // The chain runs from the head to cell 1, on to cell 2 and ends there with 0xFFFF. The links lie
  // at offset 4 in a head and offset 2 in a data cell, hence 4, 22 and 42, and are kept low byte
  // first.
  EXPECT_EQ(MacroCell_Get16(&c[4]), 1);
  EXPECT_EQ(MacroCell_Get16(&c[22]), 2);
  EXPECT_EQ(MacroCell_Get16(&c[42]), 0xFFFF);
  const uint8_t second[] = {5, 2, 1, 0x01, 0x2C, 1};
  EXPECT_EQ(memcmp(&c[44], second, sizeof second), 0);
  // A header line inside an event text is passed over.
  const Parsed hdr = parse("PNL 0001PNL_0005.PMR\nEvent?,MECut,ME?,ME1\n");
  EXPECT_EQ(hdr.code, MTC_Success);
  EXPECT_TRUE(has_warning(MTC_IgnoreFileHeader));
  // An unknown key is passed over with a warning; a key without value is not given.
  const Parsed unk = parse("Event?,MECut,Colour?,Red,ME?,ME2");
  EXPECT_EQ(unk.code, MTC_Success);
  EXPECT_TRUE(has_warning(MTC_IgnoreParam));
  // The bare ME? at the end outweighs the ME1 given before it, so the record fails as if the ME
  // were missing.
  EXPECT_EQ(parse("Event?,MECut,ME?,ME1,ME?").code, MTC_DefaultValue);
  // Parameters may come in another order than the writer's, here the key before the ME. That costs
  // a warning, not the record.
  EXPECT_EQ(parse("Event?,KeyCut,Key?,Key1,ME?,ME1").code, MTC_Success);
  EXPECT_TRUE(has_warning(MTC_ParamOrder));
}

// Time codes are stored one decimal digit per half byte, so 10:20:30:29 becomes 0x10, 0x20, 0x30,
// 0x29; two digits per part are required, and hour 24 or frame 30 is refused. Speeds are in tenths
// with the sign in a byte of its own: -5 gives 50 and 0x80. Pause keeps its time low byte first,
// 999 being 0xE7, 0x03, unlike crosspoints. Optional values left out, such as a cue's time code or
// a key's direction, are stored as 0xFF.
TEST(MacroText, ValueRules) {
  struct Case {
    const char* text;
    int code;
    int byte;  // data byte of the first data cell checked
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"Event?,Cue,Device?,2,Timecode?,10:20:30:29", MTC_Success, 2, {0x10, 0x20, 0x30, 0x29}},
      {"Event?,Cue,Device?,2,Timecode?,1:00:00:00", MTC_InvalidParamData, 0, {}},
      {"Event?,Cue,Device?,2,Timecode?,24:00:00:00", MTC_InvalidParamData, 0, {}},
      {"Event?,Cue,Device?,2,Timecode?,00:00:00:30", MTC_InvalidParamData, 0, {}},
      {"Event?,Cue,Device?,2", MTC_Success, 2, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"Event?,Play,Device?,1,Mode?,Recue,Speed?,-5", MTC_Success, 3, {50, 0, 0x80, 0}},
      {"Event?,Play,Device?,1,Mode?,Recue,Speed?,+12", MTC_Success, 3, {120, 0, 0, 0}},
      {"Event?,Play,Device?,1,Mode?,Recue,Speed?,Normal", MTC_Success, 3, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"Event?,Pause,Time?,999", MTC_Success, 1, {0xE7, 0x03, 0, 0}},
      {"Event?,Pause,Time?,1000", MTC_InvalidParamData, 0, {}},
      {"Event?,Pause,Time?,-1", MTC_InvalidParamData, 0, {}},
      {"Event?,Pause,Time?,99999999999", MTC_InvalidParamData, 0, {}},
      {"Event?,RouterXpt,DestinationButton?,128,Source?,9999,Level?,3", MTC_Success, 1, {128, 0x27, 0x0F, 0, 4}},
      {"Event?,RouterXpt,DestinationButton?,129,Source?,1,Level?,1", MTC_InvalidParamData, 0, {}},
      {"Event?,Snapshot,Region?,ME1,Register?,100,Attribute?,Off", MTC_InvalidParamData, 0, {}},
      {"Event?,TimelineRecall,Region?,Current,Register?,399", MTC_Success, 1, {255, 0x01, 0x8F}},
      {"Event?,KeyCut,ME?,ME1,Key?,Key8", MTC_Success, 0, {3, 1, 7, 255}},
      {"Event?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,65535,VideoKey?,Video", MTC_Success, 3, {0xFF, 0xFF}},
      {"Event?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,65536,VideoKey?,Video", MTC_InvalidParamData, 0, {}},
      {"Event?,DiskFolderSet,FolderName?,ABCDEFGHIJKLMNOPQRSTUVWX,Device?,1", MTC_InvalidParamData, 0, {}},
      {"Event?,NextTransition,ME?,ME1,All?,Off,KeyPriority?,Off,BKGD?,Off,Key1?,Off,Key2?,Off,Key3?,Off,"
       "Key4?,Off,Key5?,Off,Key6?,Off,Key7?,Off,Key8?,Off",
       MTC_InvalidParamData, 0, {}},
  };
  for (const auto& c : cases) {
    const Parsed r = parse(c.text);
    EXPECT_EQ(r.code, c.code) << c.text;
    // A refused text leaves no event whose cells could be looked up.
    if (c.code != MTC_Success) continue;
    const auto cells = cells_of(r.p, 0);
    // Both a head and a data cell must be there before the slice below is cut out of the second
    // one.
    ASSERT_GE(cells.size(), 2u * kMacroCellBytes) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(cells.begin() + 24 + c.byte, cells.begin() + 24 + c.byte + long(c.bytes.size())),
              c.bytes)
        << c.text;
  }
}

TEST(MacroText, RecordLimitsAndLogs) {
  // 62 fields fit, 63 do not; a field of 255 bytes fits alone, a longer one not.
  std::string fields = "Event?,MECut,ME?,ME1";
  // The text starts with 4 fields, and the loop adds 58 more to reach 62. The extra x fields do
  // not make the record fail.
  for (int i = 4; i < 62; ++i) fields += ",x";
  EXPECT_EQ(parse(fields).code, MTC_Success);
  EXPECT_EQ(parse(fields + ",x").code, MTC_LineOver);
  // MTC_InvalidEvent is the wanted answer here: the field got past the length check and failed
  // only because no record has that name. One more character and the length check stops it.
  EXPECT_EQ(parse(std::string(255, 'A')).code, MTC_InvalidEvent);
  EXPECT_EQ(parse(std::string(256, 'A')).code, MTC_LineOver);
  // The line after a refused record is read on: its line number counts.
  parse("Event?,MECut,ME?,ME1\x01\r\n# a comment\r\nBogus\r\n");
  ASSERT_EQ(m_errorCount, 2);
  EXPECT_EQ(m_errorLogInfo[0].line, 1);
  EXPECT_EQ(m_errorLogInfo[1].line, 3);

  // Nine bad records: eight listed, the ninth ends the parse in its own slot.
  std::string bad;
  for (int i = 0; i < 9; ++i) bad += "Bogus\n";
  // The good event after the bad records is never reached.
  EXPECT_EQ(parse(bad + "Event?,MECut,ME?,ME1\n").p.events, 0) << "the parse ended at the ninth error";
  EXPECT_EQ(m_errorCount, 8);
  EXPECT_EQ(m_errorLogInfo[7].line, 8);
  EXPECT_EQ(m_errorLogInfo[8].line, 0);
  EXPECT_EQ(m_errorLogInfo[8].code, MTC_ErrorLogOver);
  EXPECT_EQ(MCR_ShowLog(), 8);

  // Warnings stop at 256: two for each of 300 records.
  std::string warn;
  for (int i = 0; i < 300; ++i) warn += "PNL 0001PNL_0001.PMR,,,\n";
  EXPECT_EQ(parse(warn).code, MTC_Success);
  EXPECT_EQ(m_warningCount, kMacroWarningLog);
  EXPECT_EQ(m_warningLogInfo[0].code, MTC_IgnoreBlankField);
  EXPECT_EQ(m_warningLogInfo[255].line, 128);

  // 99 events fit, the hundredth does not.
  std::string many;
  // 99 events of 2 cells take only 198 cells, so it is the event limit that refuses the next one
  // and not the cell limit below.
  for (int i = 0; i < 99; ++i) many += "Event?,MECut,ME?,ME1\n";
  EXPECT_EQ(parse(many).code, MTC_Success);
  EXPECT_EQ(parse(many + "Event?,MECut,ME?,ME1\n").code, MTC_MacroEventOver);
  // 1,000 cells: continued crosspoints run out of cells.
  std::string big = "Event?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,5,VideoKey?,Video\n";
  // One head, one data cell for the event and 1,000 for the continue records would need 1,002
  // cells.
  for (int i = 0; i < 1000; ++i) big += "Continue?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,5,VideoKey?,Video\n";
  EXPECT_EQ(parse(big).code, MTC_NoEmptyBuffer);
}

// One record of each of the 49 kinds, in the writer's own form: parsed and
// written again it comes back unchanged.
const char* const kEveryKind =
    "Event?,MEXpt,ME?,ME1,MEBus?,Key5Source,Xpt?,5,VideoKey?,Video\r\n"
    "Continue?,MEXpt,ME?,ME2Main&Sub,MEBus?,B,Xpt?,16389,VideoKey?,Key\r\n"
    "Event?,AuxXpt,AuxBus?,DME8Key2nd,Xpt?,12,VideoKey?,Key\r\n"
    "Event?,MEAutoTransition,ME?,ME2,Time?,30,ABusXpt?,65535,BBusXpt?,4\r\n"
    "Event?,MECut,ME?,PP\r\n"
    "Event?,KeyAutoTransition,ME?,ME1,Key?,Key2,Time?,Current,Direction?,ToOn\r\n"
    "Event?,KeyCut,ME?,ME3,Key?,Key8,Direction?,Any\r\n"
    "Event?,Pause,Time?,0\r\n"
    "Event?,StartTc,Device?,3\r\n"
    "Event?,Snapshot,Region?,ME1,Register?,99,Attribute?,Dissolve&AutoTransition,Time?,Current\r\n"
    "Event?,TimelineRecall,Region?,Device12,Register?,399\r\n"
    "Event?,TimelineRun,Region?,Current\r\n"
    "Event?,TimelineRewind,Region?,PBus\r\n"
    "Event?,TimelineFF,Region?,ME5Sub\r\n"
    "Event?,Play,Device?,FrameMemory2Clip,Mode?,Loop,Speed?,-5\r\n"
    "Event?,Cue,Device?,2,Timecode?,10:20:30:29\r\n"
    "Event?,Stop,Device?,12\r\n"
    "Event?,KeySnapshot,ME?,ME1,Key?,Key1,Register?,4\r\n"
    "Event?,WipeSnapshot,ME?,ME4,Register?,10\r\n"
    "Event?,DMEWipeSnapshot,ME?,ME5,Register?,1\r\n"
    "Event?,ShotBox,Register?,7\r\n"
    "Event?,MasterSnapshot,Register?,8\r\n"
    "Event?,MasterTimelineRecall,Register?,9\r\n"
    "Event?,PatternLimit,ME?,ME1,Status?,ToOff\r\n"
    "Event?,TransitionType,ME?,ME2,TransitionType?,FM19&20Clip\r\n"
    "Event?,KeyTransitionType,ME?,ME1,Key?,Key3,Direction?,On,KeyTransitionType?,Cut\r\n"
    "Event?,NextTransition,ME?,ME1,All?,Off,KeyPriority?,Off,BKGD?,On,Key1?,Off,Key2?,Off,Key3?,Off,Key4?,Off,"
    "Key5?,Off,Key6?,Off,Key7?,Off,Key8?,On\r\n"
    "Event?,FadeToBlack,Time?,45\r\n"
    "Event?,RouterXpt,DestinationButton?,128,Source?,9999,Level?,8\r\n"
    "Event?,UtilityButton,UtilityModule?,DeviceUtility,Button?,480,UtilityStatus?,Current\r\n"
    "Event?,TimelineDirectionNormal,Region?,User1\r\n"
    "Event?,TimelineDirectionReverse,Region?,DME8\r\n"
    "Event?,TimelineNormalReverseOn,Region?,Master\r\n"
    "Event?,TimelineNormalReverseOff,Region?,GPI\r\n"
    "Event?,DiskFileLoad,FileName?,CLIP_0001_LONGER_NAME,Device?,5\r\n"
    "Event?,METransitionFader,ME?,ME1,FaderValue?,100\r\n"
    "Event?,KeyTransitionFader,ME?,ME2,Key?,Key4,FaderValue?,0\r\n"
    "Event?,Rewind,Device?,FrameMemory1Clip\r\n"
    "Event?,FF,Device?,1\r\n"
    "Event?,MenuMacroRun,Register?,99\r\n"
    "Event?,FMLoop,Device?,FrameMemory20Clip,FMLoopMode?,On\r\n"
    "Event?,KeyBusUtilityButton,ME?,ME1,Bank?,Bank10,KeyBusButton?,36,UtilityStatus?,On\r\n"
    "Event?,DeviceRecord,Device?,4\r\n"
    "Event?,ClipRecall,ClipFilePath?,FOLDER/CLIP01,Device?,FrameMemory3Clip,ClipType?,Pair\r\n"
    "Event?,GPITestFire,Box?,DCU,GPIPort?,50\r\n"
    "Event?,AuxMix,AuxMixBus?,Aux47,AuxMixStatus?,On\r\n"
    "Event?,XptPadPage,MEAuxBank?,2ndAux,Page?,15\r\n"
    "Event?,Audio,Device?,FrameMemory5Clip,AudioMode?,Off\r\n"
    "Event?,XptRowAssign,MEBank?,ME5Sub,Row?,4th,BusFunction?,UtilShotbox10\r\n"
    "Event?,DiskFolderSet,FolderName?,FOLDER23,Device?,6\r\n";

// The comparison is byte for byte, so it holds only for text already in the writer's form: its
// spelling of names, its parameter order and CR LF line ends. A new event kind needs a record in
// the list and a higher count here.
TEST(MacroText, EveryKindWritesBackUnchanged) {
  const Parsed r = parse(kEveryKind);
  ASSERT_EQ(r.code, MTC_Success) << m_errorLogInfo[0].line;
  ASSERT_EQ(r.p.events, 49);
  EXPECT_EQ(write_all(r.p), kEveryKind);
  // Name cells: 21 characters take two cells after the first, the count byte is the length.
  const auto load = cells_of(r.p, 33);
  ASSERT_EQ(load.size(), 4u * kMacroCellBytes);
  EXPECT_EQ(load[24], 21);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&load[44]), 16), "CLIP_0001_LONGER");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&load[64]), 5), "_NAME");
  // A name given twice keeps the later one and only the cells it needs.
  const Parsed twice = parse("Event?,DiskFolderSet,FolderName?,ABCDEFGHIJKLMNOPQRSTUVW,FolderName?,AB,Device?,6");
  ASSERT_EQ(twice.code, MTC_Success);
  // The 23 letters given first would need two name cells and so 4 cells in total. The later AB
  // leaves the head, the first data cell and one name cell.
  EXPECT_EQ(twice.p.cells, 3);
  EXPECT_EQ(write_all(twice.p), "Event?,DiskFolderSet,FolderName?,AB,Device?,6\r\n");
}

TEST(MacroText, WriterRefusesBrokenCells) {
  const Parsed r = parse("Event?,MECut,ME?,ME1");
  ASSERT_EQ(r.code, MTC_Success);
  auto c = cells_of(r.p, 0);
  char out[256];
  size_t used = 0;
  // Exactly the room the record needs, and one byte less.
  ASSERT_EQ(CreateFileEvent(c.data(), 2, out, sizeof out, &used), MTC_Success);
  // The length written does not include the spare byte the writer wants behind the text. A buffer
  // of exactly this size is refused and nothing is reported as used.
  const size_t need = used;
  used = 0;
  EXPECT_EQ(CreateFileEvent(c.data(), 2, out, need, &used), MTC_DataOver);
  EXPECT_EQ(used, 0u);
  used = 0;
  EXPECT_EQ(CreateFileEvent(c.data(), 2, out, need + 1, &used), MTC_Success);
  // Offsets count from the start of the event: 0 and 2 are the mark and id of the head, 20 is the
  // mark of the data cell, 24 its count and 25 the ME code. A data cell holds 16 data bytes, so a
  // count of 20 cannot fit in the one cell there is.
  struct Case {
    int byte;
    uint8_t value;
  } broken[] = {
      {0, 7},       // not a head
      {2, 60},      // unknown event id
      {25, 99},     // ME code without a name
      {20, 0},      // the data cell is no data cell
      {24, 20},     // count byte claims two cells
  };
  for (const auto& b : broken) {
    // Each case starts from a fresh copy, so exactly one byte is wrong at a time.
    auto x = c;
    x[size_t(b.byte)] = b.value;
    used = 0;
    EXPECT_EQ(CreateFileEvent(x.data(), 2, out, sizeof out, &used), MTC_BrokenData) << b.byte;
  }
  // A first-data index outside the buffer: no data cell.
  auto x = c;
  // The event has cells 0 and 1 only. The writer has to check the index against the cell count it
  // was given before it follows it.
  MacroCell_Put16(&x[4], 5);
  used = 0;
  EXPECT_EQ(CreateFileEvent(x.data(), 2, out, sizeof out, &used), MTC_BrokenData);
}

TEST(MacroText, EmptyRegisterWritesHeaderOnly) {
  char out[128];
  // The length works both ways: the room going in, the bytes written coming out.
  int len = sizeof out;
  // An empty register returns 46, the result for MTC_Event, yet its 22-byte header line is still
  // written.
  EXPECT_EQ(MCR_encodeMacroReg(7, out, &len), 46);
  EXPECT_EQ(std::string(out, size_t(len)), "PNL 0001PNL_0007.PMR\r\n");
  // Registers run from 1 to 250; 0 and 251 are the nearest numbers outside, and they are refused
  // with 34 before the empty text matters.
  EXPECT_EQ(MCR_decodeMacroReg(0, "", 0), 34);
  EXPECT_EQ(MCR_decodeMacroReg(251, "", 0), 34);
  EXPECT_EQ(MCR_decodeMacroReg(7, "Bogus", 5), 37);
}

// An in-memory channel 15: registers of compact events and their labels.
struct Store {
  // Sized 251 so that a register number is the index itself; entry 0 stays unused.
  std::vector<std::vector<uint8_t>> events[251];
  std::string label[251];
  bool locked[251] = {};
  // Events of a write under way collect here and reach the register only when its info block is
  // written. A load that breaks off leaves the old register contents as they were.
  std::vector<std::vector<uint8_t>> pending;
  // fail_at is the index of the event write to refuse, counted over the life of the store; -1
  // matches none. write_ends counts closed writes, which shows whether a register was opened and
  // closed again.
  int reading = -1, read_at = 0, fail_at = -1, writes = 0, freed = -1, write_ends = 0;
};
// The link functions below capture nothing, so they reach the store through this pointer. The
// store must stay alive as long as the links are in use.
Store* g_store = nullptr;

// Overwrites entries of the table the codec calls through, so a test saves the table first and
// puts it back at the end.
void InstallStore(Store* s) {
  g_store = s;
  MacroKfLinks& k = Macro_KfLinks();
  k.kflIoRegReadStart = [](int, int reg) {
    g_store->reading = reg;
    g_store->read_at = 0;
    return reg >= 1 && reg <= 250 ? 0 : -1;
  };
  // Fills the info block from zero: label at the start, lock flag in bit 0 of the attribute word,
  // then the number of events. Labels were cut to 8 bytes when stored, which bounds the copy.
  k.kflIoRegInfoRead = [](int, int reg, uint8_t* efcb) {
    memset(efcb, 0, kKfEfcbBytes);
    memcpy(efcb, g_store->label[reg].data(), g_store->label[reg].size());
    MacroCell_Put16(efcb + kKfEfcbAttr, g_store->locked[reg] ? 1 : 0);
    MacroCell_Put16(efcb + kKfEfcbCount, int(g_store->events[reg].size()));
    return 0;
  };
  // No event number is passed in, so events come in stored order from the position that the read
  // start set to 0. Reading past the last one returns -1.
  k.kflIoRegTrackRead = [](int, int reg, uint8_t* dst) {
    auto& ev = g_store->events[reg];
    if (g_store->read_at >= int(ev.size())) return -1;
    const auto& e = ev[size_t(g_store->read_at++)];
    memcpy(dst, e.data(), e.size());
    return 0;
  };
  k.kflIoRegReadEnd = [](int, int) { g_store->reading = -1; };
  k.kflIoRegWriteStart = [](int, int) {
    g_store->pending.clear();
    return 0;
  };
  k.kflIoRegTrackWrite = [](int, int, int track, const uint8_t* event, int) {
    // Track 0 is accepted but neither stored nor counted, so the write index used by fail_at
    // covers events only.
    if (track == 0) return 0;
    if (g_store->writes++ == g_store->fail_at) return -1;
    // MacroGetCellCount leaves out the head, hence the + 1: a MECut has 1 data cell and is stored
    // as 2 cells, 40 bytes.
    const size_t n = size_t(MacroGetCellCount(event, 1000, nullptr) + 1) * kMacroCellBytes;
    g_store->pending.emplace_back(event, event + n);
    return 0;
  };
  k.kflIoRegInfoWriteMacro = [](int, int reg, const uint8_t* efcb) {
    g_store->events[reg] = g_store->pending;
    // A label of 8 characters has no room for a closing zero, so the search for its end stops at
    // 8.
    g_store->label[reg].assign(reinterpret_cast<const char*>(efcb), strnlen(reinterpret_cast<const char*>(efcb), 8));
    g_store->locked[reg] = MacroCell_Get16(efcb + kKfEfcbAttr) & 1;
    return 0;
  };
  k.kflIoRegWriteEnd = [](int, int) { ++g_store->write_ends; };
  k.kfRegFree = [](int, int reg) { g_store->freed = reg; };
  // Plenty of free blocks, so a load in these tests does not fail for lack of room.
  k.kflGetTotalBlankDtbReg = [](int, int) { return 5000; };
}

TEST(MacroText, RegisterFileRoundTrip) {
  const MacroKfLinks saved = Macro_KfLinks();
  Store store;
  InstallStore(&store);
  MacroFileData_TransRegisterSet();
  // Every kind into register 12, then written out again as the same text.
  const std::string text = std::string("PNL 0001PNL_0012.PMRNEWS,Locked\r\n") + kEveryKind;
  ASSERT_EQ(MCR_decodeMacroReg(12, text.data(), int(text.size())), 0);
  ASSERT_EQ(store.events[12].size(), 49u);
  EXPECT_EQ(store.label[12], "NEWS");
  EXPECT_TRUE(store.locked[12]);
  std::vector<char> out(64 * 1024);
  int len = int(out.size());
  ASSERT_EQ(MCR_encodeMacroReg(12, out.data(), &len), 0);
  EXPECT_EQ(std::string(out.data(), size_t(len)), text);
  // Too little room: "data over".
  len = 100;
  // 32 is the result for MTC_DataOver. The length was set again because the call before had
  // replaced it with the size of its text.
  EXPECT_EQ(MCR_encodeMacroReg(12, out.data(), &len), 32);
  // Another register number in the header: stored, with a warning.
  ASSERT_EQ(MCR_decodeMacroReg(13, text.data(), int(text.size())), 0);
  EXPECT_TRUE(has_warning(MTC_InvalidRegister));
  // A text with an error stores nothing.
  const std::string bad = "PNL 0001PNL_0014.PMR\r\nEvent?,MECut,ME?,ME1\r\nEvent?,MECut,ME?,ME7\r\n";
  EXPECT_EQ(MCR_decodeMacroReg(14, bad.data(), int(bad.size())), 37);
  EXPECT_TRUE(store.events[14].empty());
  // Only the loads into 12 and 13 opened a register. The whole text is parsed before any write
  // starts, so the bad one never got that far.
  EXPECT_EQ(store.write_ends, 2);
  // The second event cannot be stored: the register is given up and closed.
  store.fail_at = store.writes + 1;
  const std::string two = "PNL 0001PNL_0015.PMR\r\nEvent?,MECut,ME?,ME1\r\nEvent?,MECut,ME?,ME2\r\n";
  EXPECT_EQ(MCR_decodeMacroReg(15, two.data(), int(two.size())), 37);
  EXPECT_EQ(m_errorLogInfo[0].code, MTC_SystemError);
  EXPECT_EQ(store.freed, 15);
  EXPECT_EQ(store.write_ends, 3);
  // The first event was accepted but only into the pending list, and the info block that would
  // have stored it was never written.
  EXPECT_TRUE(store.events[15].empty());
  Macro_KfLinks() = saved;
}

TEST(MacroText, StoredEventWithBadLinkIsBrokenData) {
  const MacroKfLinks saved = Macro_KfLinks();
  Store store;
  InstallStore(&store);
  // A long event read first leaves its cells behind in the codec's buffer.
  const Parsed three = parse(
      "Event?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,5,VideoKey?,Video\n"
      "Continue?,MEXpt,ME?,ME2,MEBus?,A,Xpt?,5,VideoKey?,Video\n"
      "Continue?,MEXpt,ME?,ME3,MEBus?,A,Xpt?,5,VideoKey?,Video");
  ASSERT_EQ(three.code, MTC_Success);
  // Copied before the next parse fills the shared cell buffer again.
  const auto first = cells_of(three.p, 0);
  ASSERT_EQ(first.size(), 4u * kMacroCellBytes);
  const Parsed one = parse("Event?,MEXpt,ME?,ME4,MEBus?,A,Xpt?,5,VideoKey?,Video");
  ASSERT_EQ(one.code, MTC_Success);
  const auto second = cells_of(one.p, 0);
  ASSERT_EQ(second.size(), 2u * kMacroCellBytes);
  store.events[20] = {first, second};
  char out[1024];
  int len = sizeof out;
  ASSERT_EQ(MCR_encodeMacroReg(20, out, &len), 0);
  const std::string good(out, size_t(len));
  // Searching from the end picks the last record, which shows that the second event is written
  // from its own cells although a longer one went before it.
  EXPECT_EQ(good.substr(good.rfind("Event?")), "Event?,MEXpt,ME?,ME4,MEBus?,A,Xpt?,5,VideoKey?,Video\r\n");
  // The second event's data cell links on instead of ending its chain.
  struct Case {
    int link;
    const char* what;
  } cases[] = {
      {3, "a cell the first event left"},
      {1, "itself: the chain loops"},
  };
  for (const auto& c : cases) {
    auto bad = second;
    MacroCell_Put16(&bad[kMacroCellBytes + 2], c.link);
    store.events[20] = {first, bad};
    // The last call left its own result in the length, so the full room is given again each time.
    len = sizeof out;
    EXPECT_EQ(MCR_encodeMacroReg(20, out, &len), 47) << c.what;
  }
  Macro_KfLinks() = saved;
}

TEST(MacroText, EventCopyForDirectRecall) {
  MacroFileData_TransRegisterSet();
  size_t size = 0;
  const std::string text = "Event?,MECut,ME?,ME1\r\nEvent?,MEXpt,ME?,ME1,MEBus?,A,Xpt?,5,VideoKey?,Video\r\n";
  // The copy belongs to the caller, who releases it with free. Both events lie in it one after the
  // other, 2 cells each, so the second head is at byte 40.
  uint8_t* copy = MCR_decodeMacroEvent(text.data(), int(text.size()), &size);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(size, 4u * kMacroCellBytes);
  EXPECT_EQ(copy[0], kMacroCellStoredHead);
  EXPECT_EQ(copy[40], kMacroCellStoredHead);
  EXPECT_EQ(MacroCell_Get16(copy + 44), 1);  // each event counted from its own head
  free(copy);
  EXPECT_EQ(MCR_decodeMacroEvent("Bogus", 5, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // A text without any event returns null too, although nothing in it is wrong.
  EXPECT_EQ(MCR_decodeMacroEvent("# nothing\n", 10, &size), nullptr);
}

TEST(MacroText, NameTablesAndChecks) {
  // Not every code maps to itself: bus 24 comes back as 23, and regions 44 and 45 as 255, the
  // value TimelineRecall stores for Current.
  EXPECT_EQ(MCR_getMacroEventRegion(35), 35);
  EXPECT_EQ(MCR_getMacroEventRegion(44), 255);
  EXPECT_EQ(MCR_getMacroEventRegion(45), 255);
  EXPECT_EQ(MCR_getMacroEventMeBus(15), 15);
  EXPECT_EQ(MCR_getMacroEventMeBus(24), 23);
  // A frame memory clip cued to a time gets 1 in its time-code byte.
  const Parsed fm = parse("Event?,Cue,Device?,FM3,Timecode?,00:00:10:00");
  ASSERT_EQ(fm.code, MTC_Success);
  // Byte 26 is data byte 2, the hours of the time code. They were given as 00, so the 1 can only
  // come from the frame memory rule.
  EXPECT_EQ(cells_of(fm.p, 0)[26], 1);
  // Codes without the 0x8000 mode bit are unknown in the older mode.
  MacroText_SetCodecMode(0x4000);
  // Calls the parser directly, because the parse helper would set the normal mode again first.
  MacroTextParsed p;
  const char* aux = "Event?,AuxMix,AuxMixBus?,Aux1,AuxMixStatus?,On";
  const char* cut = "Event?,MECut,ME?,ME1";
  EXPECT_EQ(MacroText_Parse(aux, strlen(aux), false, &p), MTC_InvalidEvent);
  EXPECT_EQ(MacroText_Parse(cut, strlen(cut), false, &p), MTC_Success);
  // The mode is shared by the whole codec, so it is put back for whatever runs next.
  MacroFileData_TransRegisterSet();
  EXPECT_EQ(MacroText_CodeResult(MTC_DataOver), 32);
  EXPECT_EQ(MacroText_CodeResult(MTC_Event), 46);
  EXPECT_EQ(MacroText_CodeResult(MTC_InvalidParamData), 37);
  // Warnings count as success; only errors give a nonzero result.
  EXPECT_EQ(MacroText_CodeResult(MTC_IgnoreParam), 0);
  EXPECT_STREQ(MacroText_CodeText(MTC_ErrorLogOver), "error log over");
  EXPECT_EQ(MacroText_CodeText(-11), nullptr);
}

}  // namespace

// The codec's event mode is set again by every configuration rebuild on
// "PMP Rx" (the panel buffer's second stage) while a macro file load on
// "File IF" decodes with it: the mode is a word read as it stands.
TEST(MacroText, CodecModeSetByARebuildWhileAFileIsDecoded) {
  const uint16_t kept = MacroText_CodecMode();
  // Set once before the thread starts, so the first read cannot meet a mode left by another test.
  MacroFileData_TransRegisterSet();
  std::atomic<bool> stop{false};
  std::atomic<int> sets{0};
  std::thread rx([&] {
    while (!stop.load()) {
      MacroFileData_TransRegisterSet();
      sets.fetch_add(1);
    }
  });
  int reads = 0, other = 0;
  // Runs until there are both 1,000 reads and 100 sets, so that the two threads really overlap
  // even if one starts late.
  while (reads < 1000 || sets.load() < 100) {
    // The comparison comes first and adds 1 for any value other than the start mode. The thread
    // stores that same value over and over, so a single different read is a failure.
    other += MacroText_CodecMode() != kMacroCodecModeStart;
    ++reads;
  }
  stop = true;
  // The thread must have ended before the old mode is put back, or it could overwrite it once
  // more.
  rx.join();
  MacroText_SetCodecMode(kept);
  EXPECT_EQ(0, other);
}
