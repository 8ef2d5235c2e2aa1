// Input scan: press kinds over field sequences, board polarity,
// accumulators, faders, trackball and joystick, malformed records.
#include <atomic>
#include <thread>

#include "common/ringlog.h"
#include "pmp_test_util.h"

using pmptest::BuildPanel;

namespace {

// Holds one sink call: a copy of the record, since the sink is handed just a pointer, with the
// number of the scan that delivered it and, in sw, which of the two sinks was called.
struct Event {
  int scan;
  PhsDevRecord_t rec;
  bool sw;
  // Meaningful for switch events, whose press kind fills the first four bytes of value as a native
  // int32. The memcpy avoids relying on value being aligned for an int.
  int32_t press() const {
    int32_t v;
    memcpy(&v, rec.value, 4);
    return v;
  }
  // Reads the native 16-bit value at byte offset 2 * i, so v16(2) takes bytes 4 and 5. Values
  // above 32767 come back negative; the fader checks cast them to uint16_t for that reason.
  int16_t v16(int i) const {
    int16_t v;
    memcpy(&v, rec.value + 2 * i, 2);
    return v;
  }
};

// Tests feed raw records through Record or Switch, run a field with Scan and then inspect events,
// which both sinks append to through the ctx pointer. A test that loops over cases has to clear
// events itself, and also reset scan_no where it compares scan numbers.
class KyScan : public pmptest::PmpFixture {
 protected:
  static int OnSw(const PhsDevRecord_t* r, void* ctx) {
    static_cast<KyScan*>(ctx)->events.push_back({static_cast<KyScan*>(ctx)->scan_no, *r, true});
    return 0;
  }
  static int OnAnalog(const PhsDevRecord_t* r, void* ctx) {
    static_cast<KyScan*>(ctx)->events.push_back({static_cast<KyScan*>(ctx)->scan_no, *r, false});
    return 0;
  }
  // Runs one field under the configuration lock. scan_no goes up after the sinks have run, so
  // events of the first scan carry 0.
  void Scan() {
    PmpConfigGuard guard;
    KyKs_Scan(KyKsSink{OnSw, OnAnalog, this});
    ++scan_no;
  }
  // The count passed on covers the parameters alone, without the four address bytes line, unit,
  // kind and number. A six-byte switch record thus counts 2, and a record needs at least those
  // four bytes.
  void Record(std::vector<uint8_t> rec) { KyKsConfig_setUnitBuf(rec.data(), static_cast<int>(rec.size()) - 4); }
  // A switch record as the controllers send it: state byte, sequence id.
  void Switch(int unit, int kind, int number, int state, int seq) {
    Record({0, static_cast<uint8_t>(unit), static_cast<uint8_t>(kind), static_cast<uint8_t>(number),
            static_cast<uint8_t>(state), static_cast<uint8_t>(seq)});
  }
  // Builds an analog record: address, a zero state byte, then each value as 16 bits, high byte
  // first. For example -7 becomes FF F9 and 40000 becomes 9C 40. The parameter count comes to 1 +
  // 2 per value, so three values give 7.
  static std::vector<uint8_t> Be(std::initializer_list<int> head, std::initializer_list<int> values) {
    std::vector<uint8_t> v;
    for (int h : head) v.push_back(static_cast<uint8_t>(h));
    v.push_back(0);  // state byte
    for (int x : values) {
      v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
      v.push_back(static_cast<uint8_t>(x & 0xFF));
    }
    return v;
  }
  // "scan:kind" list of switch events.
  std::vector<std::string> SwitchEvents() {
    // Indexed directly by the press value, so the order has to match the numbering of the press
    // kinds, and a switch event must carry a value from 0 to 3.
    static const char* const names[] = {"Push", "Release", "Hold", "DoubleClick"};
    std::vector<std::string> out;
    for (const Event& e : events)
      if (e.sw) out.push_back(std::to_string(e.scan) + ":" + names[e.press()]);
    return out;
  }
  std::vector<Event> events;
  int scan_no = 0;
};

}  // namespace

// A press of one field is released at scan 2, not 1, because a reported change is held for two
// scans. A press of 40 fields is past that, so its release comes at scan 40 at once. Hold is
// reported a single time, even over 120 fields, and a hold count of 40 yields none in 100 fields.
// A second press 10 fields after the first adds DoubleClick in the same scan as its Push; one 40
// fields later does not.
TEST_F(KyScan, PressKindsOverFieldSequences) {
  struct Case {
    const char* name;
    int hold;
    std::vector<std::pair<int, int>> presses;  // {first scan, fields held}
    int scans;
    std::vector<std::string> expect;
  } cases[] = {
      {"one field", 30, {{0, 1}}, 6, {"0:Push", "2:Release"}},
      {"held 30", 30, {{0, 40}}, 45, {"0:Push", "30:Hold", "40:Release"}},
      {"held long", 30, {{0, 120}}, 125, {"0:Push", "30:Hold", "120:Release"}},
      {"double", 30, {{0, 1}, {10, 1}}, 15, {"0:Push", "2:Release", "10:Push", "10:DoubleClick", "12:Release"}},
      {"too slow", 30, {{0, 1}, {40, 1}}, 45, {"0:Push", "2:Release", "40:Push", "42:Release"}},
      {"hold 10", 10, {{0, 15}}, 20, {"0:Push", "10:Hold", "15:Release"}},
      {"hold 40", 40, {{0, 100}}, 105, {"0:Push", "100:Release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset scan state, so the last press of one case cannot count as the
    // first click of the next. The hold count is set after the reset and the panel build.
    KyKs_ResetForTest();
    BuildPanel({{pnlsim::KY102}});
    KyKsInfo_setHoldCount(static_cast<uint8_t>(c.hold));
    events.clear();
    scan_no = 0;
    for (int s = 0; s < c.scans; ++s) {
      bool on = false;
      // A press covers the scans from up to, but not including, from + len: {10, 1} is down at
      // scan 10 alone. The state is sent again in every field, also when it has not changed.
      for (auto [from, len] : c.presses) on = on || (s >= from && s < from + len);
      Switch(0, PMP_DEV_LED_BTN, 9, on ? 1 : 0, 12);
      Scan();
    }
    EXPECT_EQ(c.expect, SwitchEvents());
    for (const Event& e : events) {
      EXPECT_EQ(0, e.rec.line);
      EXPECT_EQ(PMP_DEV_LED_BTN, e.rec.kind);
      EXPECT_EQ(9, e.rec.number);
    }
  }
}

// Changes that come and go between two scans: each still gives its
// edges, the change mask rule intact.
TEST_F(KyScan, ChangesWithinOneFieldAreNotLost) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> states;  // per field, the states reported before its scan
    std::vector<std::string> expect;
  } cases[] = {
      {"press and release", {{1, 0}, {}, {}, {}}, {"0:Push", "2:Release"}},
      {"two clicks in one field", {{1, 0, 1, 0}, {}, {}, {}, {}, {}, {}, {}},
       {"0:Push", "2:Release", "4:Push", "4:DoubleClick", "6:Release"}},
      {"release and press while held", {{1}, {}, {}, {0, 1}, {}, {}, {}, {}},
       {"0:Push", "3:Release", "5:Push", "5:DoubleClick"}},
      // the second click arrives while the first one's change is held
      {"click in the held field", {{1, 0}, {1, 0}, {}, {}, {}, {}, {}, {}},
       {"0:Push", "2:Release", "4:Push", "4:DoubleClick", "6:Release"}},
      {"click, then a press", {{1, 0}, {1}, {}, {}, {}}, {"0:Push", "2:Release", "4:Push", "4:DoubleClick"}},
      {"press over three fields", {{1}, {0}, {}, {}}, {"0:Push", "2:Release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KyKs_ResetForTest();
    BuildPanel({{pnlsim::KY102}});
    events.clear();
    scan_no = 0;
    for (const std::vector<int>& field : c.states) {
      for (int state : field) Switch(0, PMP_DEV_LED_BTN, 9, state, 12);
      Scan();
    }
    EXPECT_EQ(c.expect, SwitchEvents());
  }
}

// Shows that events follow the sequence id and not the order of arrival: the record with id 96
// goes in first, yet comes out second.
TEST_F(KyScan, SwitchSequenceIdIsOneByte) {
  BuildPanel({{pnlsim::KY102}});
  // Golden records: {line, unit, kind, number, state, seq id}.
  Record({0, 0, PMP_DEV_LED_BTN, 33, 1, 96});
  Record({0, 0, PMP_DEV_BUTTON, 2, 1, 1, 0x55});  // a third byte is not read
  Scan();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(2, events[0].rec.number);  // seq id 1 is scanned first
  EXPECT_EQ(PMP_DEV_BUTTON, events[0].rec.kind);
  EXPECT_EQ(33, events[1].rec.number);
  // Id n is kept in bit n - 1 of the unit's bitmap. For id 96 that is bit 95, so byte 11 (95 / 8)
  // and bit 7 (95 % 8); id 1 is bit 0 of byte 0.
  EXPECT_EQ(1, KyKs_GetBuf()->cur[0][0][11] >> 7);
  EXPECT_EQ(1, KyKs_GetBuf()->cur[0][0][0] & 1);
}

// The number and kind a switch reports travel with its press: a record
// that renumbers the switch while the scans run never mixes the two.
TEST_F(KyScan, NumberAndKindOfAPressStayTogether) {
  BuildPanel({{pnlsim::KY102}});
  std::atomic<bool> done{false};
  // Both identities use sequence id 5. The writer sends states 0 and 1 as LED button 10, then 0
  // and 1 as LCD button 20, so the switch changes its identity while a press may still be waiting
  // for a scan.
  std::thread writer([&] {
    for (int i = 0; i < 4000; ++i) {
      std::vector<uint8_t> rec = i % 4 < 2 ? std::vector<uint8_t>{0, 0, PMP_DEV_LED_BTN, 10, uint8_t(i % 2), 5}
                                           : std::vector<uint8_t>{0, 0, PMP_DEV_LCD_BTN, 20, uint8_t(i % 2), 5};
      KyKsConfig_setUnitBuf(rec.data(), 2);
    }
    done = true;
  });
  while (!done) Scan();
  // The join comes before the assertions because a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the process. The extra scan picks up changes
  // stored after the loop's last one.
  writer.join();
  Scan();
  ASSERT_FALSE(events.empty());
  for (const Event& e : events)
    EXPECT_TRUE((e.rec.kind == PMP_DEV_LED_BTN && e.rec.number == 10) ||
                (e.rec.kind == PMP_DEV_LCD_BTN && e.rec.number == 20))
        << int(e.rec.kind) << " " << int(e.rec.number);
}

// On ky106, ky111 and ky116 a plain button reports 0 when pressed. LED and LCD buttons on ky106,
// and plain buttons on ky102, keep 1 as pressed.
TEST_F(KyScan, InvertedSwitchSenseForKindZeroOnly) {
  struct Case {
    uint8_t board;
    int kind;
    int state;
    bool pressed;
  } cases[] = {
      {pnlsim::KY106, PMP_DEV_BUTTON, 0, true},   {pnlsim::KY106, PMP_DEV_BUTTON, 1, false},
      {pnlsim::KY111, PMP_DEV_BUTTON, 0, true},   {pnlsim::KY116, PMP_DEV_BUTTON, 0, true},
      {pnlsim::KY106, PMP_DEV_LED_BTN, 0, false}, {pnlsim::KY106, PMP_DEV_LCD_BTN, 1, true},
      {pnlsim::KY102, PMP_DEV_BUTTON, 0, false},  {pnlsim::KY102, PMP_DEV_BUTTON, 1, true},
  };
  for (const Case& c : cases) {
    KyKs_ResetForTest();
    BuildPanel({{c.board}});
    events.clear();
    Switch(0, c.kind, 1, c.state, 1);
    Scan();
    EXPECT_EQ(c.pressed ? std::vector<std::string>{"0:Push"} : std::vector<std::string>{}, SwitchEvents())
        << "board " << int(c.board) << " kind " << c.kind << " state " << c.state;
    // The expected text says scan 0, so the next case has to start counting there again.
    scan_no = 0;
  }
}

// The deltas of one field are summed first and halved afterwards, dropping the fraction: 1 + 1 + 1
// gives 1, where halving each delta would give 0. -3 gives -1, where an arithmetic shift would
// give -2. -40000 does not fit in 16 bits and arrives as 25536, hence 12768.
TEST_F(KyScan, VolumeHalvesTowardZero) {
  BuildPanel({{pnlsim::KY109}});
  struct Case {
    std::vector<int> deltas;
    int number;
    int expect;  // 0: no message
  } cases[] = {
      {{3}, 1, 1}, {{-3}, 2, -1}, {{1}, 3, 0}, {{-1}, 4, 0}, {{2, 2}, 5, 2}, {{1, 1, 1}, 1, 1}, {{-40000}, 1, 12768},
  };
  for (const Case& c : cases) {
    events.clear();
    for (int d : c.deltas) Record(Be({0, 0, PMP_DEV_VOLUME, c.number}, {d}));
    Scan();
    if (c.expect == 0) {
      EXPECT_TRUE(events.empty()) << c.number;
      continue;
    }
    ASSERT_EQ(1u, events.size());
    EXPECT_FALSE(events[0].sw);
    EXPECT_EQ(PMP_DEV_VOLUME, events[0].rec.kind);
    EXPECT_EQ(c.number, events[0].rec.number);
    EXPECT_EQ(c.expect, events[0].v16(0));
  }
  // The accumulator starts from 0 every field: nothing left over.
  events.clear();
  Scan();
  EXPECT_TRUE(events.empty());
}

// Faders report positions, so an unchanged position gives no event, while trackball records hold
// movements that add up within a field: x is 5 + 5 = 10 and y is -7 + 0 = -7. One event per device
// comes out, in unit order.
TEST_F(KyScan, FaderTrackballJoystick) {
  BuildPanel({{pnlsim::KY113, pnlsim::KY108, pnlsim::KY116}});
  // The first fader record reports even with unchanged values.
  Record(Be({0, 0, PMP_DEV_FADER, 1}, {0, 0}));
  Scan();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(PMP_DEV_FADER, events[0].rec.kind);
  events.clear();
  Record(Be({0, 0, PMP_DEV_FADER, 1}, {0, 0}));
  Scan();
  EXPECT_TRUE(events.empty());
  Record(Be({0, 0, PMP_DEV_FADER, 1}, {1000, 40000}));
  Scan();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(1000, static_cast<uint16_t>(events[0].v16(0)));
  EXPECT_EQ(40000, static_cast<uint16_t>(events[0].v16(1)));

  events.clear();
  Record(Be({0, 1, PMP_DEV_TRACKBALL, 1}, {5, -7, 0}));
  Record(Be({0, 1, PMP_DEV_TRACKBALL, 1}, {5, 0, 0}));
  // The three joystick values keep their places, so -2 is read back at index 2.
  Record(Be({0, 2, PMP_DEV_JOYSTICK, 1}, {0, 0, -2}));
  Scan();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(PMP_DEV_TRACKBALL, events[0].rec.kind);
  EXPECT_EQ(1, events[0].rec.unit);
  EXPECT_EQ(10, events[0].v16(0));
  EXPECT_EQ(-7, events[0].v16(1));
  EXPECT_EQ(PMP_DEV_JOYSTICK, events[1].rec.kind);
  EXPECT_EQ(-2, events[1].v16(2));
  events.clear();
  Scan();
  EXPECT_TRUE(events.empty());
}

// No record here may produce an event. The required parameter counts include the state byte: a
// fader needs 1 + 2 * 2 = 5 and a trackball 1 + 3 * 2 = 7, so the records with 4 and 6 are one
// short.
TEST_F(KyScan, MalformedRecordsAreLoggedAndDropped) {
  BuildPanel({{pnlsim::KY109}});
  Record({0, 0, PMP_DEV_LED_BTN, 1, 1});                        // 1 parameter
  Record({0, 0, PMP_DEV_LED_BTN, 1, 1, 97});                    // seq id 97
  Record({0, 0, PMP_DEV_BUTTON, 1, 1, 0});                      // seq id 0
  // Long enough with its 3 parameters, so the device number is what gets it refused.
  Record(Be({0, 0, PMP_DEV_VOLUME, 6}, {4}));                   // volume 6
  Record({0, 0, PMP_DEV_VOLUME, 1, 0, 4});                      // 2 parameters
  Record({0, 0, PMP_DEV_FADER, 1, 0, 0, 1, 0});                 // 4 parameters
  Record({0, 0, PMP_DEV_TRACKBALL, 1, 0, 0, 1, 0, 1, 0});       // 6 parameters
  Record({16, 0, PMP_DEV_LED_BTN, 1, 1, 0, 1});                 // silent: line 16
  Record({0, 8, PMP_DEV_LED_BTN, 1, 1, 0, 1});                  // silent: unit 8
  Record({0, 0, PMP_DEV_LED_BTN, 0, 1, 0, 1});                  // silent: number 0
  Record({0, 0, PMP_DEV_LED, 1, 1, 0, 1});                      // silent: kind 7
  Scan();
  EXPECT_TRUE(events.empty());
  std::string l = log();
  for (const char* text : {"input btn too short param 1", "input btn invalid seqid 97", "input btn invalid seqid 0",
                           "input volume too big devid 6", "input volume too short param 2",
                           "input fader too short param 4", "input trackball too short param 6"})
    EXPECT_NE(std::string::npos, l.find(text)) << text;
}

// The store accepts unit 3 although the panel has one unit; the scan stops at the unit count. The
// press is therefore visible in the bitmap, id 1 in bit 0, without an event.
TEST_F(KyScan, UnitBeyondTheCountIsStoredButNotScanned) {
  BuildPanel({{pnlsim::KY102}});
  Switch(3, PMP_DEV_LED_BTN, 1, 1, 1);
  Scan();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(1, KyKs_GetBuf()->cur[0][3][0] & 1);
}

// The writer adds movement while scans take and clear the sums. A delta lost or taken twice in
// between would shift the totals, which must come to 16000, 32000 and -16000 however the records
// fall into fields.
TEST_F(KyScan, DeltasDuringSnapshotsAreCountedOnce) {
  BuildPanel({{pnlsim::KY108}});
  constexpr int kRecords = 16000;  // 2 x 16,000 stays inside 16 bits even in one field
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<uint8_t> rec = Be({0, 0, PMP_DEV_TRACKBALL, 1}, {1, 2, -1});
    for (int i = 0; i < kRecords; ++i) KyKsConfig_setUnitBuf(rec.data(), 7);
    done = true;
  });
  while (!done) Scan();
  writer.join();
  // Collects what the writer added after the last scan of the loop; without it the totals could
  // fall short.
  Scan();
  long x = 0, y = 0, z = 0;
  for (const Event& e : events) {
    x += e.v16(0);
    y += e.v16(1);
    z += e.v16(2);
  }
  EXPECT_EQ(kRecords, x);
  EXPECT_EQ(2L * kRecords, y);
  EXPECT_EQ(-kRecords, z);
}

// The value bytes are shown according to the kind: a switch as the name of its press, a volume as
// a signed 16-bit number. A device type without a name, such as 8, is shown as dashes.
TEST_F(KyScan, ScanLogDisplay) {
  ScanLog_Initialize();
  PhsDevRecord_t rec{1, 2, PMP_DEV_LED_BTN, 7, {}};
  int32_t press = PMP_PRESS_DOUBLECLICK;
  memcpy(rec.value, &press, 4);
  ScanLog_Put(&rec);
  PhsDevRecord_t vol{0, 0, PMP_DEV_VOLUME, 3, {}};
  int16_t d = -5;
  memcpy(vol.value, &d, 2);
  ScanLog_Put(&vol);
  LogIfEntry_t e;
  ASSERT_GE(LogIfEntryGet_byName("pmp_scan.recv.device", &e), 0);
  // The capture buffer is shared and keeps earlier output, so it is emptied before the display
  // runs. Four lines are expected: two of heading, then one per record.
  testutil::PrintCapture::buf().clear();
  e.display(testutil::PrintCapture::pf);
  std::vector<std::string> lines = testutil::Lines(testutil::PrintCapture::buf());
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("TIME           VD [ DEVICE      ](No)  L  U   N | PARAM", lines[1]);
  EXPECT_NE(std::string::npos, lines[2].find("[ LED_Btn     ](05)  1  2   7 | DoubleClick"));
  EXPECT_NE(std::string::npos, lines[3].find("[ Volume      ](01)  0  0   3 | -5"));
  EXPECT_STREQ("-----------", Scan_GetString_KyDeviceType(8));
}

TEST_F(KyScan, StartupTablesAndCustomPanelSetup) {
  BuildPanel({{pnlsim::KY102}});
  ASSERT_EQ(0, scanTask_startup());
  EXPECT_EQ(1, KyConfig_UnitCount(0));  // built from the setup copy
  EXPECT_NE(nullptr, Output_GetRecord(0, 0, PMP_DEV_LED_BTN, 32));
  EXPECT_EQ(1, Scan_GetCustomPnlSetup(0));
  EXPECT_EQ(255, Scan_GetCustomPnlSetup(63));
  // Indexes from 64 up are out of range and return -1. Twelve such calls are made so that the
  // limit of ten log lines is exceeded.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(-1, Scan_GetCustomPnlSetup(64 + i));
  std::string l = log();
  size_t n = 0;
  // Restarting the search at p + 1 moves past the match just counted; starting at p would find it
  // again forever.
  for (size_t p = l.find("Scan_GetCustomPnlSetup : line_no="); p != std::string::npos;
       p = l.find("Scan_GetCustomPnlSetup : line_no=", p + 1))
    ++n;
  EXPECT_EQ(10u, n);  // said at most 10 times
}
