// A 9-pin family server (Odetics, AMP, DVEous) on port 3 of DCU 1 in
// lockstep: a scripted server answers what the send passes framed for
// the port, through the DCU answer frame and the 9-pin decoder.
#pragma once
#include <algorithm>
#include <deque>
#include <string>

#include "timeline_dev/tl_amp.h"
#include "timeline_dev/tl_devcmd.h"
#include "timeline_dev/tl_dveous.h"
#include "timeline_dev/tl_odetics.h"
#include "timeline_dev/tl_vtr.h"
#include "vdcp_fixture.h"

// The scripted server.  Status byte 3 bit 7 (auto mode) and bit 0 (clip
// preset) come on after `autoAfter` / `presetAfter` status answers
// following AUTO MODE ON / IN PRESET; a negative count never.
struct NinePinServer {
  bool silent = false;
  bool muteType = false;
  int timerNak = -1;  // NAK code to 41 36, or -1 for an ACK
  uint8_t status[10] = {0x00, 0x80};
  bool longIds = false;
  std::vector<std::string> ids;
  size_t nextId = 0;
  int autoAfter = 2, presetAfter = 2;
  int autoCount = -1, presetCount = -1;
  bool nakRecall = false;
  // AMP
  std::vector<std::string> folders;
  size_t nextFolder = 0;
  std::string folder = "ROOT";
  bool refuseChange = false;
  int changingFor = 0;  // status answers with byte 0 bit 7 after a change
  bool muteStatus = false;
  Bytes clipData;  // 22 data bytes of 8A 13 (date at 10-17, duration 18-21)

  static Bytes Ack() { return {0x10, 0x01}; }
  static Bytes Nak(uint8_t code) { return {0x11, 0x12, code}; }

  Bytes StatusAnswer(int n) {
    if (autoCount > 0 && --autoCount == 0) status[3] |= 0x80;
    if (presetCount > 0 && --presetCount == 0) status[3] |= 0x01;
    if (changingFor > 0 && --changingFor == 0) status[0] &= 0x7F;
    Bytes a = {static_cast<uint8_t>(0x70 + n), 0x20};
    a.insert(a.end(), status, status + n);
    return a;
  }
  static Bytes LongNames(uint8_t c1, uint8_t c2, const std::vector<std::string>& names) {
    Bytes body;
    for (const std::string& n : names) {
      body.push_back(0);
      body.push_back(static_cast<uint8_t>(n.size()));
      body.insert(body.end(), n.begin(), n.end());
    }
    Bytes a = {c1, c2, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    a.insert(a.end(), body.begin(), body.end());
    return a;
  }

  std::vector<Bytes> Answer(const Bytes& c) {
    if (silent || c.size() < 2) return {};
    const uint16_t id = static_cast<uint16_t>(c[0] << 8 | c[1]);
    switch (id) {
      case 0x0011:
        if (muteType) return {};
        return {{0x12, 0x11, 0xF0, 0x10}};
      case 0x4136: return {timerNak < 0 ? Ack() : Nak(static_cast<uint8_t>(timerNak))};
      case 0x6120:
        if (muteStatus) return {};
        return {StatusAnswer(c.size() > 2 && c[2] == 0x0A ? 10 : 9)};
      case 0x610C: return {{0x74, 0x04, 0x00, 0x00, 0x00, 0x10}};
      case 0x2831: return {nakRecall ? Nak(0x03) : Ack()};
      case 0x4041:
        autoCount = autoAfter;
        return {Ack()};
      case 0x4A14:
        presetCount = presetAfter;
        return {Ack()};
      case 0xA014:
      case 0xA015:
        if (nextId < ids.size()) {
          Bytes a = {0x88, 0x14};
          const std::string& n = ids[nextId++];
          for (size_t i = 0; i < 8; ++i) a.push_back(i < n.size() ? static_cast<uint8_t>(n[i]) : 0);
          return {a};
        }
        return {{0x80, 0x14}};
      case 0xA214:
      case 0xA115:
        if (nextId < ids.size()) {
          const std::vector<std::string> all(ids.begin() + static_cast<long>(nextId), ids.end());
          nextId = ids.size();
          return {LongNames(0x8A, 0x14, all)};
        }
        return {{0x80, 0x14}};
      case 0xA02A:
      case 0xA02B:
        if (nextFolder < folders.size()) {
          const std::vector<std::string> all(folders.begin() + static_cast<long>(nextFolder), folders.end());
          nextFolder = folders.size();
          return {LongNames(0x82, c[1], all)};
        }
        return {{0x80, c[1]}};
      case 0xA20E:
        if (refuseChange) {
          status[1] |= 0x04;
          return {Nak(0x03)};
        }
        folder.assign(c.begin() + 6, c.end());
        status[0] |= 0x80;
        changingFor = 2;
        return {Ack()};
      case 0xA00F: {
        Bytes a = {0x82, 0x0F, 0x00, static_cast<uint8_t>(folder.size() + 2), 0x00, static_cast<uint8_t>(folder.size())};
        a.insert(a.end(), folder.begin(), folder.end());
        return {a};
      }
      case 0xAA13: {
        Bytes a = {0x8A, 0x13};
        a.insert(a.end(), clipData.begin(), clipData.end());
        return {a};
      }
      default: return {Ack()};
    }
  }
};

class NinePinServerFixture : public VdcpFixture {
 protected:
  void SetUp() override {
    VdcpFixture::SetUp();
    memset(PortSetup(), 0, 64);
    TlDevLinks& l = TlDev_Links();
    l.TLKF_VtrCmdDecode = TLKF_VtrCmdDecode;
    l.TLKF_OdeticsDeviceSense = TLKF_OdeticsDeviceSense;
    l.TLKF_AmpDeviceSense = TLKF_AmpDeviceSense;
    l.TLKF_DVEousDeviceSense = TLKF_DVEousDeviceSense;
  }
  void Use(int type) { PortSetup()[1] = static_cast<uint8_t>(type); }
  // One field; the server answers what it was sent.  Returns the sent.
  std::vector<Bytes> Serve() {
    std::vector<Bytes> sent = Step();
    for (const Bytes& c : sent)
      for (const Bytes& a : server.Answer(c)) Reply(a);
    return sent;
  }
  void Start() {
    UnitReady();
    TLDCU_PortTrigger(kPort);
  }
  void Ready(int limit = 20) {
    Start();
    for (int i = 0; i < limit && !(Dev().devFlags & kDevReady); ++i) Serve();
    ASSERT_EQ(kDevReady, Dev().devFlags & kDevReady);
    Serve();  // the first poll
    Posted();
  }
  // Fields until `done` holds (at most `limit`): the sent per field.
  template <typename F>
  std::vector<std::vector<Bytes>> Until(F done, int limit = 400) {
    std::vector<std::vector<Bytes>> out;
    for (int i = 0; i < limit && !done(); ++i) out.push_back(Serve());
    return out;
  }
  // Every payload of `fields` whose first two bytes are `c1 c2`.
  static int Count(const std::vector<std::vector<Bytes>>& fields, uint8_t c1, uint8_t c2) {
    int n = 0;
    for (const auto& f : fields)
      for (const Bytes& b : f) n += b.size() >= 2 && b[0] == c1 && b[1] == c2;
    return n;
  }
  static bool Has(const std::vector<std::vector<Bytes>>& fields, const Bytes& want) {
    for (const auto& f : fields)
      if (std::find(f.begin(), f.end(), want) != f.end()) return true;
    return false;
  }
  void StartList() {
    Dev().area.idList = list;
    Dev().area.idListStep = 1;
  }
  void StartOpen(const std::string& name, uint8_t mode = 0) {
    memset(Dev().area.openName, 0, 24);
    memcpy(Dev().area.openName, name.data(), std::min<size_t>(24, name.size()));
    Dev().area.openMode = mode;
    Dev().area.openStep = 1;
  }
  std::string Name(const char* n) { return std::string(n, strnlen(n, 24)); }
  // Takes every send buffer of the middle priority (STOP to port 10).
  void FillMiddle() {
    static const uint8_t kStop[] = {0x20, 0x00};
    while (DcuSendBuf_t* b = TLKF_DcuGetSendBuf(0, 1)) {
      const int len = TLDCU_WCMD_SioSend(b->frame, 10, 2, kStop);
      TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), DCU_SND_9PIN, 0, 0, 0, 0, 0);
    }
  }

  NinePinServer server;
  TlIdListEnt_t list[kIdListMax] = {};
  TlIdListEnt_t folders[kIdListMax] = {};
};
