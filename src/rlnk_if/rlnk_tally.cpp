// Router-bus tally messages and the pair-assign data area: the four
// tally channels the tally side fills, the data read requests of other
// stations ("Rlnk") and their answers in pieces of at most 128 bytes,
// the change notice and the answers to pair-assign id requests ("Tally").
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "duv/pktview.h"
#include "pmp_if/input/ky_scan.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"

// Goes out as the last byte of the 8-byte change notice and as byte 7 of the 9-byte id answer. It
// is atomic because g_pair_mu does not guard it.
std::atomic<uint8_t> xptNameChangeParam{0};

namespace {

constexpr int kChannels = 4;
// Requests address the area from 512 up: address 512 is remoconData[0] and address 640 is
// remoconData[128].
constexpr int kAreaFirst = 512;
constexpr int kPiece = 128;

struct Channel {
  // A length of 0 means the channel has no message and is passed over when sending.
  uint8_t len;
  uint8_t data[256];
};
// The channels are saved and sent on "Tally" and marked unsent on "Rlnk".
std::mutex g_chan_mu;
Channel wkrlnk_sendsave[kChannels];
Channel rlnk_sendend[kChannels];

uint8_t remoconData[kRemoconDataBytes];

// The records are filled on "Rlnk" and answered on "Tally": each step on
// them goes under this lock.
std::mutex g_pair_mu;
TranceName tranceName[256];
// Delay counter per station: 0 is idle, and any other value is counted up by
// sendPairAssignChang_toRlnk_id until the answer is due.
uint16_t sendPairAssign_id[256];
// Stays set while an answer still has pieces to go, so that later calls of sendTypeName_toRlnk go
// on with it.
uint8_t pairAssign_change_toRlnkflg = 0;
uint8_t pairAssignDataReq_Rcvflg = 0;
OverCounter over_trance, over_pair_id;

bool tally_master() {
  RlnkTallyFacts f{};
  // A missing slot or a failing call counts as not being the tally master, and then no tally
  // message is sent.
  return Rlnk_Slots().rlnkTallyFacts && Rlnk_Slots().rlnkTallyFacts(&f) && f.tally_master;
}
bool custom_line1() { return Scan_GetCustomPnlSetup(1) == 1; }

// A refused send leaves a channel different from what was last sent.
void mark_unsent(int ch) {
  // Overwrites as many bytes as the saved message has, since the comparison in
  // rlnkTallyMessageSend reads no more than that.
  memset(rlnk_sendend[ch].data, 0xFF, wkrlnk_sendsave[ch].len);
}

}  // namespace

// ---- tally channels -------------------------------------------------------------------------------
void rlnkTallyInit() {
  std::lock_guard<std::mutex> lk(g_chan_mu);
  memset(wkrlnk_sendsave, 0, sizeof wkrlnk_sendsave);
  memset(rlnk_sendend, 0, sizeof rlnk_sendend);
}

void rlnkTallyMessageSave(int channel, const uint8_t* packet, int length) {
  // The length byte holds at most 255.
  if (channel < 0 || channel >= kChannels || !packet || length < 0 || length > 255) {
    flog2("rlnk", ERR_PFX "%s : channel %d length=%d refused\n", "rlnkTallyMessageSave", channel, length);
    return;
  }
  std::lock_guard<std::mutex> lk(g_chan_mu);
  // A length of 0 is accepted and empties the channel, so nothing is sent for it until the next
  // save.
  wkrlnk_sendsave[channel].len = static_cast<uint8_t>(length);
  memcpy(wkrlnk_sendsave[channel].data, packet, static_cast<size_t>(length));
}

void rlnkTallyMessageSend() {
  if (!tally_master()) return;
  // Held over the comparison, the send and the copy: otherwise a save in between could be noted as
  // sent without having gone out.
  std::lock_guard<std::mutex> lk(g_chan_mu);
  for (int ch = 0; ch < kChannels; ++ch) {
    const Channel& w = wkrlnk_sendsave[ch];
    Channel& e = rlnk_sendend[ch];
    // The lengths must match too, because memcmp looks at w.len bytes alone: a message cut from 10
    // to 6 bytes with the same first 6 would otherwise pass as already sent.
    if (w.len == 0 || (w.len == e.len && memcmp(w.data, e.data, w.len) == 0)) continue;
    if (rlnk_status() != 0) {
      mark_unsent(ch);
      continue;
    }
    rlnk_snd(w.len, w.data);
    e = w;
  }
}

void rlnkTallyBuffClear_forRlnk() {
  std::lock_guard<std::mutex> lk(g_chan_mu);
  // The saved messages stay as they are; what changes is the copy they are compared with.
  for (int ch = 0; ch < kChannels; ++ch)
    if (wkrlnk_sendsave[ch].len) mark_unsent(ch);
}

// ---- data read requests and answers -----------------------------------------------------------
void rlnkPair_Clear() {
  std::lock_guard<std::mutex> lk(g_pair_mu);
  pairAssign_change_toRlnkflg = 0;
  pairAssignDataReq_Rcvflg = 0;
  memset(sendPairAssign_id, 0, sizeof sendPairAssign_id);
  memset(tranceName, 0, sizeof tranceName);
}

TranceName* Get_p_tranceName(int id) {
  // An id out of range is reported and mapped to record 0, so the result is never null.
  // request_data_sms fills records 2 to 254 and leaves record 0 alone.
  if (id < 0 || id > 255) {
    rlnk_over("Get_p_tranceName", "id", id, over_trance);
    id = 0;
  }
  return &tranceName[id];
}

int Get_sendPairAssign_id(int id) {
  if (id < 0 || id > 255) {
    rlnk_over("Get_sendPairAssign_id", "id", id, over_pair_id);
    return -1;
  }
  std::lock_guard<std::mutex> lk(g_pair_mu);
  return sendPairAssign_id[id];
}

void Set_sendPairAssign_id(int id, int value) {
  if (id < 0 || id > 255) return rlnk_over("Set_sendPairAssign_id", "id", id, over_pair_id);
  std::lock_guard<std::mutex> lk(g_pair_mu);
  // A value of 1 starts the delay and 0 cancels a waiting answer. The value is cut to 16 bits, so
  // 65536 would be stored as 0.
  sendPairAssign_id[id] = static_cast<uint16_t>(value);
}

void request_data_sms(const uint8_t* data, int len, int from) {
  const PktView d(data, len > 0 ? static_cast<size_t>(len) : 0);
  // D3 station, D5-D6 start, D7-D8 count: a shorter request is not read.
  if (!d.has(0, 9)) return;
  const int station = d[3], start = d.be16(5), count = d.be16(7);
  const int me = me_adr.load();
  if (from == 255 && custom_line1() && start == (me - 1) * 2 && count == 2) return Set_sendPairAssign_id(station, 1);
  // A count of 0 would leave a record with nothing to send, never freed,
  // that blocks the station's next request for the same start.
  if (count == 0 || start < kAreaFirst || start + count > kAreaFirst + kRemoconDataBytes) return;
  if (station < 2 || station > 254) return;
  std::lock_guard<std::mutex> lk(g_pair_mu);
  TranceName& r = tranceName[station];
  // Repeating a request whose answer is still under way does not restart it. A different start
  // replaces the record, and the earlier answer ends there.
  if (r.state != 0 && r.start == start) return;
  pairAssign_change_toRlnkflg = 1;
  pairAssignDataReq_Rcvflg = 1;
  r = {static_cast<uint16_t>(station), static_cast<uint16_t>(start), static_cast<uint16_t>(start),
       static_cast<uint16_t>(count), 2};
}

void rlnkPair_StoreArea(const uint8_t* data) {
  std::lock_guard<std::mutex> lk(g_pair_mu);
  // The caller must supply kRemoconDataBytes bytes. An answer in progress takes its remaining
  // pieces from the new content.
  memcpy(remoconData, data, sizeof remoconData);
}

void rlnkPair_CopyArea(uint8_t* out) {
  std::lock_guard<std::mutex> lk(g_pair_mu);
  memcpy(out, remoconData, sizeof remoconData);
}

bool rlnkPair_AnswersPending() {
  std::lock_guard<std::mutex> lk(g_pair_mu);
  return pairAssign_change_toRlnkflg != 0;
}

void rlnkPair_FreeAnswers() {
  std::lock_guard<std::mutex> lk(g_pair_mu);
  // The change flag is left alone: the next sendTypeName_toRlnk finds no record to send and clears
  // it.
  for (TranceName& r : tranceName) r = TranceName{};
}

void sendTypeName_toRlnk() {
  std::lock_guard<std::mutex> lk(g_pair_mu);
  if (!pairAssign_change_toRlnkflg && !pairAssignDataReq_Rcvflg) return;
  pairAssignDataReq_Rcvflg = 0;
  const uint8_t me = me_adr.load();
  // Without a station id the pass ends but the records stay; the next accepted request sets the
  // flag again and their answers go on.
  if (me == 0) {
    pairAssign_change_toRlnkflg = 0;
    return;
  }
  bool running = false;
  for (TranceName& r : tranceName) {
    if (r.state == 0 || r.start < kAreaFirst || r.remain == 0) continue;
    r.state = 1;
    // One piece per record and pass: 300 bytes from 512 go as 128 at 512, 128 at 640 and 44 at
    // 768, the last without the 0x40 bit in d[2].
    const int n = r.remain > kPiece ? kPiece : r.remain;
    const bool last = r.remain <= kPiece;
    uint8_t d[7 + kPiece];
    d[0] = 0;
    d[1] = me == 1 ? static_cast<uint8_t>(r.id) : 1;
    d[2] = me == 1 ? (last ? 0x86 : 0xC6) : (last ? 0x06 : 0x46);
    d[3] = me;
    d[4] = static_cast<uint8_t>(r.id);
    d[5] = static_cast<uint8_t>(r.cur >> 8);
    d[6] = static_cast<uint8_t>(r.cur & 0xFF);
    // request_data_sms admits ranges inside the area, and cur + remain stays at the requested end,
    // so the copy for its records ends within remoconData.
    memcpy(d + 7, remoconData + (r.cur - kAreaFirst), static_cast<size_t>(n));
    if (rlnk_status() != 0) {
      // cur and remain are unchanged here, so the next pass builds the same piece again.
      running = true;
      continue;
    }
    rlnk_snd(n + 7, d);
    if (last) {
      r = TranceName{};
    } else {
      r.cur = static_cast<uint16_t>(r.cur + n);
      r.remain = static_cast<uint16_t>(r.remain - n);
      running = true;
    }
  }
  if (!running && !pairAssignDataReq_Rcvflg) pairAssign_change_toRlnkflg = 0;
}

int sendPairAssignChang_toRlnk() {
  // The result is 0 once the notice was handed to the bus and 1 when it was not, so a caller can
  // tell when to repeat it.
  const uint8_t me = me_adr.load();
  const bool custom = custom_line1();
  if (custom && me != 1) {
    if (me == 0 || rlnk_status() != 0) return 1;
    const uint8_t d[7] = {0, 1, 0x44, me, 27, 100, me};
    rlnk_snd(sizeof d, d);
    return 0;
  }
  if (me == 0) return 1;
  // Two bytes per station: me = 200 gives 398 = 0x018E, sent as 0x01 and 0x8E.
  const int a = (me - 1) * 2;
  const uint8_t param = xptNameChangeParam.load();
  const uint8_t master[8] = {0, 255, 0x86, 1, 255, 0, 0, param};
  const uint8_t station[8] = {0, 1, 0x06, me, 255, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a & 0xFF), param};
  if (rlnk_status() != 0) return 1;
  rlnk_snd(8, me == 1 ? master : station);
  return 0;
}

void sendPairAssignChang_toRlnk_id() {
  const uint8_t me = me_adr.load();
  const bool custom = custom_line1() && me != 1;
  if (!custom && me != 1) return;
  // With a threshold of 200, a counter set to 1 stands at 201 after 200 counting passes, and the
  // next pass answers.
  const int first = 2, last = custom ? 254 : 17, threshold = custom ? 200 : 2000;
  std::lock_guard<std::mutex> lk(g_pair_mu);
  for (int id = first; id <= last; ++id) {
    uint16_t& c = sendPairAssign_id[id];
    if (c == 0) continue;
    if (c <= threshold) {
      ++c;
      continue;
    }
    // The first counter past the threshold: one answer per cycle.
    if (me == 0 || rlnk_status() != 0) return;
    if (custom) {
      const int a = (me - 1) * 2;
      const uint8_t d[9] = {0, 1, 6, me, static_cast<uint8_t>(id), static_cast<uint8_t>(a >> 8),
                            static_cast<uint8_t>(a & 0xFF), xptNameChangeParam.load(), 0};
      rlnk_snd(sizeof d, d);
    } else {
      const uint8_t d[8] = {0, 255, 0x86, 1, 255, 0, 0, 63};
      rlnk_snd(sizeof d, d);
    }
    // Cleared after the send, so an answer held up by a busy bus stays due. Ids above this one are
    // neither counted nor answered in this pass.
    c = 0;
    return;
  }
}
