// A disk recorder port in lockstep: the VDCP rig's port 3 of DCU 1
// (timeline device 6) set to device type 3, with a scripted recorder
// written from the protocol tables that answers what the port sends.
#pragma once
#include <map>

#include "timeline_dev/tl_ddr.h"
#include "timeline_dev/tl_devfile.h"
#include "testutil.h"
#include "vdcp_fixture.h"

// The recorder: the files it holds open, its clips and its answers.
struct Recorder {
  uint8_t type[2] = {0x20, 0xE0};
  uint8_t mode = 0x20;  // port mode (bits 4-5: 2 = handle queue)
  uint8_t info[4] = {1, 2, 3, 4};
  uint8_t status[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::pair<uint8_t, std::string>> open;  // handle, name
  std::vector<std::string> clips;
  uint32_t listBytes = 0;  // the size answer; 0: clips x 192
  int opening = 0;         // open answers with code 1 before code 8
  uint8_t nextHandle = 9;
  bool silent = false, muteStatus = false, muteFiles = false, refuseOpen = false;

  static Bytes Ext(uint16_t code, const Bytes& data) {
    // One sized copy (GCC 12 at -O2 warns a false bound on an insert
    // after the head's list).
    return testutil::Cat({0x38, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)},
                         data);
  }
  static Bytes Name(const std::string& s) {
    Bytes n(24, 0);
    for (size_t i = 0; i < s.size() && i < 24; ++i) n[i] = static_cast<uint8_t>(s[i]);
    return n;
  }
  std::string NameOf(uint8_t h) const {
    for (const auto& [k, n] : open)
      if (k == h) return n;
    return "";
  }
  std::vector<Bytes> Answer(const Bytes& c) {
    if (silent || c.size() < 2) return {};
    if (c[0] == 0x00 && c[1] == 0x11) return {{0x12, 0x11, type[0], type[1]}};
    if (c[0] == 0x61 && c[1] == 0x20) {
      if (muteStatus) return {};
      Bytes a = {0x79, 0x20};
      a.insert(a.end(), status, status + 9);
      return {a};
    }
    if (c[0] != 0x30 || c.size() < 4) return {{0x10, 0x01}};
    const uint16_t cmd = static_cast<uint16_t>(c[2] << 8 | c[3]);
    const Bytes d(c.begin() + 4, c.end());
    if (muteFiles && (c[2] == 0x14 || c[2] == 0x16 || cmd == 0x1AD0 || cmd == 0x1A82)) return {};
    switch (cmd) {
      case 0x17D2:
        if (d[1] == 0x06) return {Ext(0x18D2, {0x00, 0x06, mode})};
        if (d[1] == 0x88) return {Ext(0x18D2, {0x00, 0x88, info[0], info[1], info[2], info[3]})};
        return {Ext(0x18D2, {0x00, 0xBA, static_cast<uint8_t>(open.empty() ? 0 : 1), 0x00,
                             static_cast<uint8_t>(open.empty() ? 0 : open[0].first)})};
      case 0x1701: {
        Bytes q = {static_cast<uint8_t>(open.size())};
        for (const auto& o : open) q.push_back(o.first);
        return {Ext(0x1801, q)};
      }
      case 0x1AD0: return {Ext(0x1BD0, {d[0], 0x0C, 0x06})};
      case 0x1A82: {
        Bytes a = {d[0], 0x00};
        const Bytes n = Name(NameOf(d[0]));
        a.insert(a.end(), n.begin(), n.end());
        return {Ext(0x1B82, a)};
      }
      case 0x1AC0: return {Ext(0x1BC0, {0x00, d[1], 0x00, 0x01, 0x02, 0x03, 0x10, 0, 0, 0, 0})};
      case 0x1606:
      case 0x1601:
        if (refuseOpen) return {{0x11, 0x12, 0x01}};
        pendingName = std::string(d.begin() + (cmd == 0x1606 ? 3 : 4), d.begin() + (cmd == 0x1606 ? 27 : 4 + d.size() - 9));
        pendingName = pendingName.c_str();
        return {{0x10, 0x01}};
      case 0x1700:
        if (opening > 0) {
          --opening;
          return {Ext(0x1800, {0x00, 0x01, 0x00, 0x00})};
        }
        open.push_back({nextHandle, pendingName});
        return {Ext(0x1800, {0x00, 0x08, 0x06, nextHandle++})};
      case 0x1901:
        for (size_t i = 0; i < open.size(); ++i)
          if (open[i].first == d[0]) open.erase(open.begin() + static_cast<long>(i));
        return {{0x10, 0x01}};
      case 0x1481: {
        if (d.size() == 2) {
          const uint32_t size = listBytes ? listBytes : static_cast<uint32_t>(clips.size() * 192);
          return {Ext(0x1581, {0x00, 0x10, 0, 0, 0, 0, static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)})};
        }
        const uint32_t at = static_cast<uint32_t>(d[2] << 24 | d[3] << 16 | d[4] << 8 | d[5]) / 192;
        if (at >= clips.size()) return {Ext(0x1581, {0x00, 0x00})};
        Bytes e(106, 0);
        e[1] = 0x10;
        const Bytes n = Name(clips[at]);
        std::copy(n.begin(), n.end(), e.begin() + 6);
        e[97] = static_cast<uint8_t>(at + 1);  // value 1 = entry number, most significant byte first
        e[100] = 0x12, e[101] = 0x34;          // value 2 = 0x1234
        e[102] = 0x80;                         // value 3 = 0x80000000
        return {Ext(0x1581, e)};
      }
      default: return {{0x10, 0x01}};
    }
  }
  std::string pendingName;
};

class DdrFixture : public VdcpFixture {
 protected:
  void SetUp() override {
    VdcpFixture::SetUp();
    PortSetup()[1] = DCU_DEV_DDR;
    PortSetup()[24] = 0;  // LTC
    TlDevLinks& l = TlDev_Links();
    l.TLKF_Sd9pDeviceSense = TLKF_Sd9pDeviceSense;
    l.TLKF_Sd9pCmdDecode = TLKF_Sd9pCmdDecode;
    // The device's timeline "runs": the automatic open check, which reads
    // the keyframe store, stays out of these cases (see test_tl_ddrkf.cpp).
    l.TLKF_DevGetRunStatus = [](int) { return 1; };
    l.notifyTallySetup_DdrType = [](int p) { VdcpRig::cur->calls.push_back("ddr type " + std::to_string(p)); };
    memset(tldsklsttbl, 0, sizeof tldsklsttbl);
  }
  void DDecode(const Bytes& answer, int device = kDevice) {
    TLKF_Sd9pCmdDecode(&Dev(), static_cast<int>(answer.size()), answer.data(), device);
  }
  // One field; the recorder answers what it was sent.  Returns the sent.
  std::vector<Bytes> Serve() {
    std::vector<Bytes> sent = Step();
    for (const Bytes& c : sent)
      for (const Bytes& a : rec.Answer(c)) Reply(a);
    return sent;
  }
  void Start() {
    UnitReady();
    TLDCU_PortTrigger(kPort);
  }
  std::vector<std::vector<Bytes>> UntilReady(int limit = 40) {
    std::vector<std::vector<Bytes>> out;
    for (int i = 0; i < limit && !(Dev().devFlags & kDevReady); ++i) out.push_back(Serve());
    return out;
  }
  void Ready() {
    Start();
    UntilReady();
    ASSERT_EQ(kDevReady, Dev().devFlags & kDevReady);
    ASSERT_EQ(16, Dev().senseStep);
  }
  // Fields until `done` holds (at most `limit`); the sent, in order.
  template <typename F>
  std::vector<Bytes> Until(F done, int limit = 60) {
    std::vector<Bytes> all;
    for (int i = 0; i < limit && !done(); ++i)
      for (const Bytes& b : Serve()) all.push_back(b);
    return all;
  }
  // Only the commands of the extension's file family (not the polls).
  static std::vector<Bytes> FileCmds(const std::vector<Bytes>& sent) {
    std::vector<Bytes> out;
    for (const Bytes& b : sent)
      if (b.size() >= 4 && b[0] == 0x30 && b[2] != 0x1A && !(b[2] == 0x17 && b[3] == 0xD2) &&
          !(b[2] == 0x17 && b[3] == 0x01))
        out.push_back(b);
    return out;
  }
  Recorder rec;
};
