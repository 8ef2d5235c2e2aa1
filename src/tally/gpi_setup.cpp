// The GPI setup items: port maps, trigger records, format-change data,
// the run-time tables, the menu item codec and the enable-control chain.
#include "tally/gpi_setup.h"

#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_item_access.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "rlnk_if/rlnk_if.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_setup.h"

using namespace gpi_setup;

// Keeps the use of each GPI port and the trigger records in the panel's setup image, and answers
// the menu's reads and writes of them. A menu message enters at getSetupdataDcuGpi, has its length
// checked, touches the image under the setup lock, and its replies leave after the unlock. The
// arrays below are derived from the image's map bytes and the tally setup, so a full load rebuilds
// the tally tables first and the port maps from them. Changed ports are found by comparing
// snapshots taken before and after. Full reports go out in small portions, call by call.
uint16_t TallySetup_GpiInputAssign[50], TallySetup_GpiOutputAssign[50];
// Index of the tally enable entry that claims each input, or kNoTally. The output table below
// holds the tally address instead of an entry index.
uint16_t TallySetup_GpiInputTally[kInputs];
uint16_t TallySetup_GpiOutputTally[kOutputs];
// The use an output falls back to when tally stops claiming it; constructTallySetup_GpiOutput
// reads it in place of a kUseTallyIn map byte.
uint16_t TallySetup_GpiOutput_Last[kOutputs];
// Count of ports already reported. Below the port count a report is under way, equal to it the
// closing pass is due, and one above it is idle, which is the state at start.
uint16_t TallyBack_GpiInput = kInputs + 1, TallyBack_GpiOutput = kOutputs + 1;
// Links of a singly linked chain: element i holds the zero-based index of the next member, kNone
// at the end. GpiEnableCtrl_DCU holds its head.
uint16_t GpiEnable_DCU[50];
GpiEnableCtrl_t GpiEnableCtrl_DCU = {gpi::kNone, 50, GpiEnable_DCU};

namespace {
constexpr uint16_t kNone = gpi::kNone;
constexpr int kTriggers = gpi::kTriggers;
constexpr int kFcSlots[6] = {0, 1, 2, 3, 128, 129};

// Trigger records queued for report back (index 0..50).
uint8_t g_back_in[51], g_back_out[51];

// Words in menu messages travel high byte first, so 4224 (0x1080) is the bytes 10 80. Words inside
// the setup image go through tally_get16 and tally_put16 instead; the two must not be mixed.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Address of an input's map byte, null without a setup image or for an input out of range. Each
// block of 68 ports takes 70 bytes, so input 69 lies at kInMap + 70, not + 68.
uint8_t* in_map(int input) {
  uint8_t* p = gpiSetup_Payload();
  if (!p || input < 1 || input > kInputs) return nullptr;
  return p + kInMap + static_cast<size_t>((input - 1) / 68) * 70 + (input - 1) % 68;
}
// Same scheme with 324 ports in 326 bytes: output 325 lies at kOutMap + 326.
uint8_t* out_map(int output) {
  uint8_t* p = gpiSetup_Payload();
  if (!p || output < 1 || output > kOutputs) return nullptr;
  return p + kOutMap + static_cast<size_t>((output - 1) / 324) * 326 + (output - 1) % 324;
}
uint8_t* in_rec(int index) {
  uint8_t* p = gpiSetup_Payload();
  return p && index >= 0 && index < kRecords ? p + kInRec + static_cast<size_t>(index) * 8 : nullptr;
}
uint8_t* out_rec(int index) {
  uint8_t* p = gpiSetup_Payload();
  return p && index >= 0 && index < kRecords ? p + kOutRec + static_cast<size_t>(index) * 12 : nullptr;
}
// The two words of format-change slot 0..3, 128 or 129 of record `index`.
uint8_t* fc_slot(int index, int slot) {
  uint8_t* p = gpiSetup_Payload();
  if (!p || index < 0 || index >= kRecords) return nullptr;
  if (slot >= 0 && slot <= 3) return p + kFc16 + static_cast<size_t>(index) * 16 + static_cast<size_t>(slot) * 4;
  if (slot == 128 || slot == 129) return p + kFc8 + static_cast<size_t>(index) * 8 + static_cast<size_t>(slot - 128) * 4;
  return nullptr;
}
bool is_trigger(int use) { return use >= 1 && use <= kTriggers; }
// Either of the first two words can carry the enable control code, so both decide whether a record
// belongs in the chain.
bool has_enable_ctrl(const uint8_t* rec) { return tally_get16(rec + 2) == gpi::kEnableCtrl || tally_get16(rec + 4) == gpi::kEnableCtrl; }

// ---- replies ----
// Replies made under the setup lock are kept here and sent once the lock
// is released (the engine waits on that lock, never on the menu link).
// Declared before the lock guard, so that it sends after the unlock.
class ReplyBatch {
 public:
  // Becomes the current batch of this thread and remembers the one before, so batches can nest;
  // the destructor puts the outer one back.
  ReplyBatch() : prev_(current_) { current_ = this; }
  ~ReplyBatch() {
    current_ = prev_;
    // Each entry is a two-byte length, low byte first, followed by the message. A 4-byte port
    // report therefore takes 6 bytes and the walk advances by 2 + 4.
    for (int at = 0; at < used_;) {
      const int length = bytes_[at] | bytes_[at + 1] << 8;
      tallySetup_send_genMsg(length, bytes_ + at + 2);
      at += 2 + length;
    }
  }
  ReplyBatch(const ReplyBatch&) = delete;
  ReplyBatch& operator=(const ReplyBatch&) = delete;
  static bool add(const uint8_t* bytes, int length) {
    ReplyBatch* b = current_;
    // False tells reply() that no batch is open on this thread, and the message is then sent
    // directly.
    if (!b) return false;
    // A message that doesn't fit is logged and still counts as handled. Returning false here would
    // make reply() send it at once, while the setup lock may be held.
    if (length < 0 || length > kMenuGenMsgDataMax || b->used_ + 2 + length > kCapacity) {
      flog2("tly", "GPI setup reply of %d bytes: dropped\n", length);
      return true;
    }
    b->bytes_[b->used_] = static_cast<uint8_t>(length);
    b->bytes_[b->used_ + 1] = static_cast<uint8_t>(length >> 8);
    std::memcpy(b->bytes_ + b->used_ + 2, bytes, static_cast<size_t>(length));
    b->used_ += 2 + length;
    return true;
  }

 private:
  // The most one item makes: two 5-byte reports of every output port and
  // the echo of a whole message.
  static constexpr int kCapacity = 2 * kOutputs * (2 + 5) + 2 + kMenuGenMsgDataMax;
  // One per thread, so a batch collects only the replies made by the thread that opened it.
  static thread_local ReplyBatch* current_;
  ReplyBatch* prev_;
  int used_ = 0;
  uint8_t bytes_[kCapacity];
};
thread_local ReplyBatch* ReplyBatch::current_ = nullptr;

void reply(const uint8_t* bytes, int length) {
  if (!ReplyBatch::add(bytes, length)) tallySetup_send_genMsg(length, bytes);
}

// A port read: a map byte of 0 is stored and reported as 255.
int port_use(uint8_t* m) {
  if (!m) return kUseFree;
  if (*m == 0) *m = kUseFree;
  return *m;
}
// Expects an input already checked to be in range. Input 70 is reported as DCU byte 0x10, port 2.
// The use comes from the map, so the menu sees what was really stored and not what it asked for.
void reply_in_port(int input) {
  const int dcu = (input - 1) / 68;
  const uint8_t msg[4] = {0xA0, static_cast<uint8_t>(dcu ? 0x10 : 0x00), static_cast<uint8_t>((input - 1) % 68 + 1),
                          static_cast<uint8_t>(port_use(in_map(input)))};
  reply(msg, sizeof msg);
}
void reply_out_port(int dcu, int port) {
  uint8_t msg[5] = {0xA4, static_cast<uint8_t>(dcu ? 0x10 : 0x00)};
  put_be16(msg + 2, static_cast<uint16_t>(port));
  // The reply goes out even for a port that doesn't exist: a DCU above 1 reads as kUseTallyIn, and
  // a port outside 1..324 as kUseFree.
  msg[4] = static_cast<uint8_t>(dcu > 1 ? kUseTallyIn : port >= 1 && port <= 324 ? port_use(out_map(dcu * 324 + port))
                                                                                  : kUseFree);
  reply(msg, sizeof msg);
}
void reply_in_record(int index) {
  const uint8_t* r = in_rec(index);
  if (!r) return;
  uint8_t msg[11] = {0xA1, 0x00, static_cast<uint8_t>(index), r[0], r[1]};
  put_be16(msg + 5, tally_get16(r + 2));
  put_be16(msg + 7, tally_get16(r + 4));
  put_be16(msg + 9, tally_get16(r + 6));
  reply(msg, sizeof msg);
}
// An unknown slot is answered with both words FFFF, so a read still gets its reply.
void reply_fc_slot(int index, int slot) {
  const uint8_t* w = fc_slot(index, slot);
  uint8_t msg[8] = {0xA1, 0x01, static_cast<uint8_t>(index), static_cast<uint8_t>(slot), 0xFF, 0xFF, 0xFF, 0xFF};
  if (w) {
    put_be16(msg + 4, tally_get16(w));
    put_be16(msg + 6, tally_get16(w + 2));
  }
  reply(msg, sizeof msg);
}
void reply_out_record(int index) {
  const uint8_t* r = out_rec(index);
  if (!r) return;
  uint8_t msg[15] = {0xA5, 0x00, static_cast<uint8_t>(index), r[0], r[1]};
  for (int w = 0; w < 5; ++w) put_be16(msg + 5 + 2 * w, tally_get16(r + 2 + 2 * w));
  reply(msg, sizeof msg);
}

// ---- item writes ----
void write_in_port(int dcu, int port, int use) {
  const int input = dcu * 68 + port;
  if (checkTallyConfigEnable_GpiInput(input) == 13) {
    uint8_t before[kInputs], after[kInputs];
    getCurrentTallySetup_GpiInput(before);
    // Other values, such as a trigger number above kTriggers, fall through both branches and leave
    // the map byte as it was.
    if (use == kUseTallyIn || use == kUseFree)
      setTallySetup_GpiInput(input, use);
    else if (is_trigger(use))
      setTallySetupUniq_GpiInput(input, use);
    // The rebuild has the last word on the map byte: kUseTallyIn written to an input that no tally
    // claims comes out as kUseFree.
    constructTallySetup_GpiInput();
    constructTallySetup_GpiInputTally();
    getCurrentTallySetup_GpiInput(after);
    notifyTallySetup_GpiInputDiff(before, after, kInputs);
  }
  reply_in_port(input);
}

void write_out_port(int dcu, int port, int use) {
  if (port >= 1 && port <= 324) {
    const int output = dcu * 324 + port;
    if (checkTallyConfigEnable_GpiOutput(output) == 1) {
      uint8_t before[kOutputs], after[kOutputs];
      getCurrentTallySetup_GpiOutput(before);
      if (use == kUseTallyIn || use == kUseFree) {
        // The byte is written without touching TallySetup_GpiOutputAssign, because the rebuild
        // below clears that table and fills it again from the map.
        if (uint8_t* m = out_map(output)) *m = static_cast<uint8_t>(use);
      } else if (is_trigger(use)) {
        setTallySetupUniq_GpiOutput(output, use);
      }
      constructTallySetup_GpiOutputTally();
      constructTallySetup_GpiOutput();
      getCurrentTallySetup_GpiOutput(after);
      notifyTallySetup_GpiOutputDiff(before, after, kOutputs);
    }
    // Reached for a refused port too, so its map byte is brought in line with the tally table
    // before the reply reads it.
    constructTallySetup_GpiOutput();
  }
  reply_out_port(dcu, port);
}

void write_in_record(int index, const uint8_t* d) {
  uint8_t* r = in_rec(index);
  if (!r) return;
  // Must come before the words are overwritten, since the old words tell whether the record is in
  // the chain. Chain indexes are zero-based and records start at 0, so trigger 5 is index 4;
  // record 0 gives -1, which the chain functions ignore.
  if (has_enable_ctrl(r)) removeGpiEnableCtrl_DCU(index - 1);
  r[0] = d[0];
  r[1] = d[1];
  tally_put16(r + 2, be16(d + 2));
  tally_put16(r + 4, be16(d + 4));
  tally_put16(r + 6, be16(d + 6));
  // Joins the chain again only if the new words carry the code and an input is assigned to the
  // trigger.
  if (has_enable_ctrl(r)) addGpiEnableCtrl_DCU(index - 1);
  Gpi_Trigger_getDCUGpiInputAssign(index);
  reply_in_record(index);
}

void write_fc_slot(int index, int slot, const uint8_t* d) {
  // The slot is treated differently from the index: a bad slot stores nothing but is answered with
  // FFFF words.
  if (index >= kRecords) return;  // no such record: no answer, as for a read
  if (uint8_t* w = fc_slot(index, slot)) {
    tally_put16(w, be16(d));
    tally_put16(w + 2, be16(d + 2));
    Gpi_Trigger_getDCUGpiInputAssign(index);
  }
  reply_fc_slot(index, slot);
}

void write_out_record(int index, const uint8_t* msg, int length) {
  uint8_t* r = out_rec(index);
  if (!r) return;
  r[0] = msg[3];
  r[1] = msg[4];
  for (int w = 0; w < 5; ++w) tally_put16(r + 2 + 2 * w, be16(msg + 5 + 2 * w));
  Gpi_Trigger_getDCUGpiOutputAssign(index);
  // The answer is the received message itself, not a fresh read of the record.
  reply(msg, length);
}

// Item ids, the bytes a set needs and the bytes a read needs (with the id).
struct ItemRow {
  uint16_t id;
  int set_len, read_len;
};
constexpr ItemRow kItems[] = {
    {0xA000, 4, 3}, {0xA010, 4, 3}, {0xA100, 11, 3}, {0xA101, 8, 4}, {0xA400, 5, 4}, {0xA410, 5, 4}, {0xA500, 15, 3},
};

void set_item(uint16_t id, int length, const uint8_t* m) {
  switch (id) {
    case 0xA000:
    case 0xA010:
      // The comparison yields the DCU number: 0 for 0xA000, 1 for 0xA010.
      if (m[2] >= 1 && m[2] <= 68) write_in_port(id == 0xA010, m[2], m[3]);
      break;
    case 0xA100: write_in_record(m[2], m + 3); break;
    case 0xA101: write_fc_slot(m[2], m[3], m + 4); break;
    case 0xA400:
    case 0xA410: write_out_port(id == 0xA410, be16(m + 2), m[4]); break;
    case 0xA500: write_out_record(m[2], m, length); break;
    default: break;
  }
}

void read_item(uint16_t id, const uint8_t* m) {
  switch (id) {
    case 0xA000:
    case 0xA010:
      if (m[2] >= 1 && m[2] <= 68) reply_in_port((id == 0xA010) * 68 + m[2]);
      break;
    case 0xA100: reply_in_record(m[2]); break;
    case 0xA101:
      if (m[2] < kRecords) reply_fc_slot(m[2], m[3]);
      break;
    case 0xA400:
    case 0xA410: reply_out_port(id == 0xA410, be16(m + 2)); break;
    case 0xA500: reply_out_record(m[2]); break;
    default: break;
  }
}

// The chain's member before `index` (0xFFFF: none, index would be head).
uint16_t chain_before(int index) {
  uint16_t prev = kNone;
  for (uint16_t at = GpiEnableCtrl_DCU.head; at != kNone && at < index; at = GpiEnable_DCU[at]) prev = at;
  return prev;
}
bool in_chain(int index) {
  for (uint16_t at = GpiEnableCtrl_DCU.head; at != kNone; at = GpiEnable_DCU[at])
    if (at == index) return true;
  return false;
}
// Inserts in ascending order and leaves an existing member alone. With the chain 4, 20 and index
// 9, the member before is 4, so 9 takes over the link to 20 and 4 then links to 9. The new link
// must be set first, or the rest of the chain is lost.
void addGpiEnablePort(int index) {
  if (in_chain(index)) return;
  const uint16_t prev = chain_before(index);
  if (prev == kNone) {
    GpiEnable_DCU[index] = GpiEnableCtrl_DCU.head;
    GpiEnableCtrl_DCU.head = static_cast<uint16_t>(index);
  } else {
    GpiEnable_DCU[index] = GpiEnable_DCU[prev];
    GpiEnable_DCU[prev] = static_cast<uint16_t>(index);
  }
}
}  // namespace

uint8_t* gpiSetup_Payload() {
  return SetupMasterPanel ? SetupMasterPanel + setup_layout::kTallyOff + setup_layout::kHeaderSize : nullptr;
}

bool gpiSetup_ReadIn(int index, GpiInRecord* out) {
  const uint8_t* r = in_rec(index);
  if (!r || !out) return false;
  *out = {r[0], r[1], tally_get16(r + 2), tally_get16(r + 4), tally_get16(r + 6)};
  return true;
}
bool gpiSetup_ReadOut(int index, GpiOutRecord* out) {
  const uint8_t* r = out_rec(index);
  if (!r || !out) return false;
  *out = {r[0], r[1], tally_get16(r + 2), tally_get16(r + 4), tally_get16(r + 6), tally_get16(r + 8), tally_get16(r + 10)};
  return true;
}
// The words come out as slots 0 and 1, then 128 and 129, then 2 and 3. Slots 0..3 lie side by
// side, so slot 2 is read 8 bytes past slot 0.
bool gpiSetup_ReadFc(int index, uint16_t out[12]) {
  const uint8_t* a = fc_slot(index, 0);
  const uint8_t* b = fc_slot(index, 128);
  if (!a || !b) return false;
  for (int w = 0; w < 4; ++w) {
    out[w] = tally_get16(a + 2 * w);
    out[4 + w] = tally_get16(b + 2 * w);
    out[8 + w] = tally_get16(a + 8 + 2 * w);
  }
  return true;
}
// Gives 0 without an image or for a bad input, and the raw byte otherwise; unlike port_use it
// changes nothing.
int gpiSetup_InUse(int input) {
  const uint8_t* m = in_map(input);
  return m ? *m : 0;
}
int gpiSetup_OutUse(int output) {
  const uint8_t* m = out_map(output);
  return m ? *m : 0;
}

// Takes one consistent copy under the lock: the use of each output, and the second byte of each
// output record. Without an image the uses are kUseFree and the units 0.
void gpiSetup_TakeOutputUses(uint8_t use[kOutputs], uint8_t unit[gpi::kTriggers + 1]) {
  std::lock_guard<PiMutex> lk(gpiSetup_Lock());
  for (int o = 1; o <= kOutputs; ++o) {
    uint8_t* m = out_map(o);
    if (m && *m == 0) *m = kUseFree;
    use[o - 1] = m ? *m : kUseFree;
  }
  for (int n = 0; n <= gpi::kTriggers; ++n) {
    const uint8_t* r = out_rec(n);
    unit[n] = r ? r[1] : 0;
  }
}

// Returns 0 when there are no bytes, the message can't be built or the menu link has no send
// function; otherwise the link's own result.
int tallySetup_send_genMsg(int length, const uint8_t* bytes) {
  uint8_t body[kStdMsgBodySize];
  if (!bytes || !Menu_GenMsgCreator_create(body, sizeof body, 12, bytes, length)) return 0;
  auto send = PnlMain_Links().MenuIf_SendMsgFromPnl;
  return send ? send(body, kMenuGenMsgHeader + length) : 0;
}

void getSetupdataDcuGpi(int write, int id, int length, const uint8_t* msg) {
  if (!msg || length < 2) return;
  // Ids 2xxx are read requests for the matching Axxx item, whatever `write` says: 0x2100 becomes a
  // read of 0xA100.
  if ((id & 0xF000) == 0x2000) {
    id |= 0x8000;
    write = 0;
  }
  const ItemRow* row = nullptr;
  for (const ItemRow& r : kItems)
    if (r.id == id) row = &r;
  // A message shorter than the bytes its item reads is dropped.
  if (!row || length < (write ? row->set_len : row->read_len)) {
    flog2("tly", "GPI setup item %04x of %d bytes: dropped\n", id, length);
    return;
  }
  // Declared ahead of the lock guards and so destroyed after them. On a write the replies also
  // wait until the section has been closed.
  ReplyBatch replies;
  if (!write) {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    read_item(static_cast<uint16_t>(id), msg);
    return;
  }
  // Written under the lock, flushed outside it (opened before, closed after).
  uint8_t* hdr = SetupMasterPanel ? SetupMasterPanel + setup_layout::kTallyOff : nullptr;
  SetupSection_OpenWrite(hdr);
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    set_item(static_cast<uint16_t>(id), length, msg);
  }
  SetupSection_CloseWrite(hdr, setup_layout::kTallyPayload);
}

// ---- maps ----
void setTallySetup_GpiInput(int input, int use) {
  uint8_t* m = in_map(input);
  if (!m) return;
  // The trigger that held this input gives up its assignment and its place in the chain before the
  // byte changes, as the old byte is what names it.
  if (is_trigger(*m)) {
    TallySetup_GpiInputAssign[*m - 1] = kNone;
    removeGpiEnableCtrl_DCU(*m - 1);
  }
  *m = static_cast<uint8_t>(use);
  if (is_trigger(use)) {
    // Set before the chain call, which refuses a trigger without an assigned input.
    TallySetup_GpiInputAssign[use - 1] = static_cast<uint16_t>(input - 1);
    addGpiEnableCtrl_DCU(use - 1);
  }
}
void setTallySetup_GpiOutput(int output, int use) {
  uint8_t* m = out_map(output);
  if (!m) return;
  if (is_trigger(*m)) TallySetup_GpiOutputAssign[*m - 1] = kNone;
  *m = static_cast<uint8_t>(use);
  if (is_trigger(use)) TallySetup_GpiOutputAssign[use - 1] = static_cast<uint16_t>(output - 1);
}
// Moves a trigger so that one input holds it. The other holders are freed first, because freeing
// also clears the trigger's assignment. Moving trigger 5 from input 3 to input 9 sets entry 4 to
// kNone and then to 8; the other way round it would end as kNone.
void setTallySetupUniq_GpiInput(int input, int trigger) {
  for (int i = 1; i <= kInputs; ++i)
    if (i != input && gpiSetup_InUse(i) == trigger) setTallySetup_GpiInput(i, kUseFree);
  setTallySetup_GpiInput(input, trigger);
}
// Frees the old holders before assigning, for the same reason as on the input side.
void setTallySetupUniq_GpiOutput(int output, int trigger) {
  for (int o = 1; o <= kOutputs; ++o)
    if (o != output && gpiSetup_OutUse(o) == trigger) setTallySetup_GpiOutput(o, kUseFree);
  setTallySetup_GpiOutput(output, trigger);
}

void constructTallySetup_GpiInputTally() {
  for (uint16_t& t : TallySetup_GpiInputTally) t = kNoTally;
  // With the live-system network the entries are its router enable
  // records (10 bytes: number at 2, GPI input at 6, DCU at 8), else the
  // image's (8 bytes: address at 2, GPI input at 4, DCU at 6).
  const uint8_t* qw = SysConfQWNet_isEnable() ? tallySetup_QwPayload() : nullptr;
  // With the network enabled but its payload absent, the table stays all kNoTally; the image's
  // records are not used in its place.
  if (SysConfQWNet_isEnable() && !qw) return;
  for (int e = 0; e < tally_setup::kEnableRecords; ++e) {
    const uint8_t* rec = qw ? qw + tally_setup::kQwEnable + static_cast<size_t>(e) * 10
                            : fldata + tally_setup::kEnableRec + static_cast<size_t>(e) * 8;
    if (tally_get16(rec + 2) == kNone) continue;
    const uint16_t port = tally_get16(rec + (qw ? 6 : 4));
    const uint8_t dcu = rec[qw ? 8 : 6];
    if (port == 255 || port == kNone) continue;
    // Only DCU 1 and 2 inputs 0..67 exist: an entry elsewhere would land
    // on another DCU's port.
    if (dcu > 1 || port > 67) continue;
    // Input 5 of the second DCU lands at 68 + 5 = 73. When two entries name the same port, the
    // later one stays.
    TallySetup_GpiInputTally[dcu * 68 + port] = static_cast<uint16_t>(e);
  }
}

// Input 0 assigns nothing: only the rebuild and its report.
void gpiSetup_RebuildInputTables() { gpiSetup_AssignInputAndRebuild(0, 0); }

// Takes the setup lock itself, while the setters and construct functions it calls don't. The tally
// table is rebuilt before the map because the map rebuild asks it who owns each input.
void gpiSetup_AssignInputAndRebuild(int input, int use) {
  ReplyBatch replies;
  std::lock_guard<PiMutex> lk(gpiSetup_Lock());
  uint8_t before[kInputs], after[kInputs];
  getCurrentTallySetup_GpiInput(before);
  if (input >= 1 && input <= kInputs) setTallySetup_GpiInput(input, use);
  constructTallySetup_GpiInputTally();
  constructTallySetup_GpiInput();
  getCurrentTallySetup_GpiInput(after);
  notifyTallySetup_GpiInputDiff(before, after, kInputs);
}

void gpiSetup_AssignOutputAndRebuild(int output, int use) {
  ReplyBatch replies;
  std::lock_guard<PiMutex> lk(gpiSetup_Lock());
  uint8_t before[kOutputs], after[kOutputs];
  getCurrentTallySetup_GpiOutput(before);
  if (output >= 1 && output <= kOutputs) setTallySetup_GpiOutput(output, use);
  constructTallySetup_GpiOutputTally();
  constructTallySetup_GpiOutput();
  getCurrentTallySetup_GpiOutput(after);
  notifyTallySetup_GpiOutputDiff(before, after, kOutputs);
}

void constructTallySetup_GpiOutputTally() {
  for (int i = 0; i < kOutputs; ++i) {
    const uint8_t* r = fldata + tally_setup::kParout + static_cast<size_t>(i) * tally_setup::kParoutRec;
    const uint16_t address = tally_get16(r + 2);
    // An output counts as claimed when its record's first byte is 1..16 and its address is set.
    TallySetup_GpiOutputTally[i] = r[0] >= 1 && r[0] <= 16 && address != kNone ? address : kNoTally;
  }
}

// Returns the claiming box's index, 12 for a tally enable entry, or 13 for an input free for
// triggers. An input out of range also gives 13, so callers check the range themselves. Boxes are
// asked first and win over enable entries.
int checkTallyConfigEnable_GpiInput(int input) {
  if (input < 1 || input > kInputs) return 13;
  int first = 1;
  for (int b = 0; b < tally_setup::kBoxes; ++b) {
    const size_t o = tally_box_offset(b);
    const uint16_t count = fldata_get16(o + 2);
    // Boxes take consecutive input numbers. With counts 16 and 32, the second box covers inputs
    // 17..48. A box whose word at 10 isn't 1 claims nothing but still uses up its numbers; one
    // with an unset count uses none.
    if (count == kNone) continue;
    if (input >= first && input < first + count && fldata_get16(o + 10) == 1) return b;
    first += count;
  }
  return TallySetup_GpiInputTally[input - 1] != kNoTally ? 12 : 13;
}
// Returns 1 for an output open to triggers and 0 for one claimed by tally or out of range.
int checkTallyConfigEnable_GpiOutput(int output) {
  if (output < 1 || output > kOutputs) return 0;
  return TallySetup_GpiOutputTally[output - 1] == kNoTally ? 1 : 0;
}

// Brings the map bytes in line with the tally claims and rebuilds the trigger assignments from the
// result. A claimed input loses its trigger number; once the claim goes it becomes free, since
// inputs keep no record of an earlier use.
void constructTallySetup_GpiInput() {
  for (uint16_t& a : TallySetup_GpiInputAssign) a = kNone;
  for (int i = 1; i <= kInputs; ++i) {
    uint8_t* m = in_map(i);
    if (!m) return;
    const int c = checkTallyConfigEnable_GpiInput(i);
    if (c == 12) {
      *m = kUseTallyIn;
    } else if (c < 12) {
      *m = kUseTallyBox;
    } else if (*m == 0 || *m == kUseTallyIn || *m == kUseTallyBox) {
      *m = kUseFree;
    } else if (is_trigger(*m)) {
      TallySetup_GpiInputAssign[*m - 1] = static_cast<uint16_t>(i - 1);
    }
  }
}

// Differs from the input side when a claim ends: the output gets back the use kept in
// TallySetup_GpiOutput_Last. If several outputs carry the same trigger, the highest one ends up in
// the assignment table.
void constructTallySetup_GpiOutput() {
  for (uint16_t& a : TallySetup_GpiOutputAssign) a = kNone;
  for (int i = 0; i < kOutputs; ++i) {
    uint8_t* m = out_map(i + 1);
    if (!m) return;
    if (TallySetup_GpiOutputTally[i] != kNoTally) {
      *m = kUseTallyIn;
      continue;
    }
    if (*m == kUseTallyIn) *m = static_cast<uint8_t>(TallySetup_GpiOutput_Last[i]);
    if (*m == 0) *m = kUseFree;
    if (is_trigger(*m)) TallySetup_GpiOutputAssign[*m - 1] = static_cast<uint16_t>(i);
  }
}

void getCurrentTallySetup_GpiInput(uint8_t out[kInputs]) {
  for (int i = 1; i <= kInputs; ++i) out[i - 1] = static_cast<uint8_t>(gpiSetup_InUse(i));
}
void getCurrentTallySetup_GpiOutput(uint8_t out[kOutputs]) {
  for (int o = 1; o <= kOutputs; ++o) out[o - 1] = static_cast<uint8_t>(gpiSetup_OutUse(o));
}

void notifyTallySetup_GpiInput(int input) {
  if (input >= 1 && input <= kInputs) reply_in_port(input);
}
void notifyTallySetup_GpiOutput(int output) {
  if (output >= 1 && output <= kOutputs) reply_out_port((output - 1) / 324, (output - 1) % 324 + 1);
}
void notifyTallySetup_GpiInputAction(int index) { reply_in_record(index); }
void notifyTallySetup_GpiInputFCAction(int index, int slot) {
  // Unlike a menu read, an unknown slot or record is passed over without a message.
  if (fc_slot(index, slot)) reply_fc_slot(index, slot);
}
void notifyTallySetup_GpiOutputAction(int index) { reply_out_record(index); }

// Returns the number of reports made. A change from trigger 3 to trigger 5 reports the port twice,
// both times with the use now in the map; free to trigger 5, or trigger 5 to free, reports once.
// Equal entries cost nothing.
int notifyTallySetup_GpiInputDiff(const uint8_t* before, const uint8_t* after, int count) {
  int reports = 0;
  for (int i = 0; i < count && i < kInputs; ++i) {
    const bool changed = before[i] != after[i];
    if (changed && !(!is_trigger(before[i]) && is_trigger(after[i]))) {
      notifyTallySetup_GpiInput(i + 1);
      ++reports;
    }
    if (changed && is_trigger(after[i])) {
      notifyTallySetup_GpiInput(i + 1);
      ++reports;
      Gpi_Trigger_getGpiInputConfiguration(i / 68, i % 68 + 1);
    }
  }
  return reports;
}

int notifyTallySetup_GpiOutputDiff(const uint8_t* before, const uint8_t* after, int count) {
  int reports = 0;
  for (int i = 0; i < count && i < kOutputs; ++i) {
    if (before[i] == after[i]) continue;
    const int dcu = i / 324, port = i % 324 + 1;
    // The old trigger's output is released before the new one is set up, so a change from one
    // trigger to another does both in turn with two reports.
    if (is_trigger(before[i])) {
      notifyTallySetup_GpiOutput(i + 1);
      ++reports;
      Gpi_Trigger_FreeOutputConfiguration(dcu, port);
    }
    if (!is_trigger(after[i])) {
      if (!is_trigger(before[i])) {
        notifyTallySetup_GpiOutput(i + 1);
        ++reports;
      }
      continue;
    }
    notifyTallySetup_GpiOutput(i + 1);
    ++reports;
    Gpi_Trigger_getGpiOutputConfiguration(dcu, port);
  }
  return reports;
}

// Each call reports at most one input and one output, and returns how many ports are left. The
// call after the last port turns remaining 0 bytes into kUseFree and makes that side idle; this
// closing pass isn't part of the returned count.
int sendTallyBack_TallySetup_Gpi() {
  ReplyBatch replies;
  std::lock_guard<PiMutex> lk(gpiSetup_Lock());
  if (TallyBack_GpiInput < kInputs) {
    constructTallySetup_GpiInputTally();
    constructTallySetup_GpiInput();
    // Raised before the report because ports count from 1: the counter 0 reports port 1.
    ++TallyBack_GpiInput;
    notifyTallySetup_GpiInput(TallyBack_GpiInput);
  } else if (TallyBack_GpiInput == kInputs) {
    for (int i = 1; i <= kInputs; ++i)
      if (uint8_t* m = in_map(i); m && *m == 0) *m = kUseFree;
    TallyBack_GpiInput = kInputs + 1;
  }
  if (TallyBack_GpiOutput < kOutputs) {
    constructTallySetup_GpiOutputTally();
    constructTallySetup_GpiOutput();
    ++TallyBack_GpiOutput;
    notifyTallySetup_GpiOutput(TallyBack_GpiOutput);
  } else if (TallyBack_GpiOutput == kOutputs) {
    for (int o = 1; o <= kOutputs; ++o)
      if (uint8_t* m = out_map(o); m && *m == 0) *m = kUseFree;
    TallyBack_GpiOutput = kOutputs + 1;
  }
  const int in_left = TallyBack_GpiInput < kInputs ? kInputs - TallyBack_GpiInput : 0;
  const int out_left = TallyBack_GpiOutput < kOutputs ? kOutputs - TallyBack_GpiOutput : 0;
  return in_left + out_left;
}

void startAllTallyBack_GpiAssign() {
  std::memset(g_back_in, 1, sizeof g_back_in);
  std::memset(g_back_out, 1, sizeof g_back_out);
}

void notifyTallySetup_GpiAction() {
  ReplyBatch replies;
  std::lock_guard<PiMutex> lk(gpiSetup_Lock());
  for (int n = 0; n <= kTriggers; ++n) {
    if (!g_back_in[n]) continue;
    // One input record per call, with its six format-change slots, and below it one output record.
    // Clearing the flag first makes the next call move on to the following record.
    g_back_in[n] = 0;
    notifyTallySetup_GpiInputAction(n);
    for (int slot : kFcSlots) notifyTallySetup_GpiInputFCAction(n, slot);
    break;
  }
  for (int n = 0; n <= kTriggers; ++n) {
    if (!g_back_out[n]) continue;
    g_back_out[n] = 0;
    notifyTallySetup_GpiOutputAction(n);
    break;
  }
}

// ---- format-change data at a file load ----
void invalidSetupdataDcuGpi_InputFcAction() {
  for (int n = 0; n < kRecords; ++n)
    for (int slot : kFcSlots)
      if (uint8_t* w = fc_slot(n, slot)) {
        tally_put16(w, kNone);
        tally_put16(w + 2, kNone);
      }
}

// Gives default formats to format actions whose slots hold none yet. Words that still have no
// default, including those of other actions, end up as 4224 through the adjust step.
void convertSetupdataDcuGpi_InputFcAction() {
  // (slot, word) pairs that take a default format together: clear words
  // take the action's default, set words the second action's.
  struct Pair {
    int slot_a, slot_b, word;
  };
  static constexpr Pair kPairs[] = {{0, 1, 0}, {0, 1, 1}, {2, 3, 0}, {2, 3, 1}, {128, 129, 0}, {128, 129, 1}};
  for (int n = 0; n < kRecords; ++n) {
    GpiInRecord r{};
    if (!gpiSetup_ReadIn(n, &r) || !IsGpiFormatAction(r.mode, r.action, r.param)) continue;
    for (const Pair& p : kPairs) {
      // Not null here: gpiSetup_ReadIn has succeeded, so the image exists and the record index is
      // in range.
      uint8_t* a = fc_slot(n, p.slot_a) + 2 * p.word;
      uint8_t* b = fc_slot(n, p.slot_b) + 2 * p.word;
      // A pair that already holds a format action is kept, so a second run doesn't overwrite
      // stored choices.
      if (IsGpiFormatAction(1, tally_get16(a), tally_get16(b))) continue;
      int format = 0;
      if (!getGpiDefaultFcFormat(p.word == 0 ? r.action : r.param, &format)) continue;
      tally_put16(a, static_cast<uint16_t>(format));
      tally_put16(b, static_cast<uint16_t>(format));
    }
  }
  adjustSetupdataDcuGpi_InputFcAction();
}

void adjustSetupdataDcuGpi_InputFcAction() {
  for (int n = 0; n < kRecords; ++n)
    for (int slot : kFcSlots)
      if (uint8_t* w = fc_slot(n, slot))
        for (int k = 0; k < 2; ++k)
          if (tally_get16(w + 2 * k) == kNone) tally_put16(w + 2 * k, 4224);
}

// ---- enable control ----
void initGpiEnableCtrl_DCU() {
  for (uint16_t& l : GpiEnable_DCU) l = kNone;
  GpiEnableCtrl_DCU = {kNone, 50, GpiEnable_DCU};
  for (int i = 0; i < kTriggers; ++i) addGpiEnableCtrl_DCU(i);
}

void addGpiEnableCtrl_DCU(int index) {
  if (index < 0 || index >= kTriggers || TallySetup_GpiInputAssign[index] >= kInputs) return;
  const uint8_t* r = in_rec(index + 1);
  if (r && has_enable_ctrl(r)) addGpiEnablePort(index);
}

// Harmless for an index that isn't a member. Past the head test a member before the index must
// exist, because the order is ascending and the head is therefore lower.
void removeGpiEnableCtrl_DCU(int index) {
  if (index < 0 || index >= kTriggers || !in_chain(index)) return;
  if (GpiEnableCtrl_DCU.head == index) {
    GpiEnableCtrl_DCU.head = GpiEnable_DCU[index];
  } else {
    const uint16_t prev = chain_before(index);
    GpiEnable_DCU[prev] = GpiEnable_DCU[index];
  }
  GpiEnable_DCU[index] = kNone;
}

int getCurrentEnableControl_DCU() { return GpiEnableCtrl_DCU.head; }

int checkEnableCtrlAction(int code) { return (code >= 4224 && code <= 4251) || (code >= 4097 && code <= 4100); }

int checkGpiEnableCtrl_DCU(int action, int secondAction, int mode) {
  return gpiEnableCtrl_Check(GpiEnableCtrl_DCU.head, action, secondAction, mode);
}

// Returns 0 to hold a format action back and 1 to let it pass. Only the chain's head decides,
// which is the lowest trigger in it: head 4 reads trigger record 5. At level 1 its param is
// compared with the enable code, at level 2 its action; another level lets the action pass.
int gpiEnableCtrl_Check(uint16_t head, int action, int secondAction, int mode) {
  if (head == kNone || mode != 1) return 1;
  if (!checkEnableCtrlAction(action) && !checkEnableCtrlAction(secondAction)) return 1;
  const GpiInTrigger& e = Pnlmain_GetGpi_in_trigger()[head + 1];
  if (e.level == 1) return e.param != gpi::kEnableCtrl;
  if (e.level == 2) return e.action != gpi::kEnableCtrl;
  return 1;
}

// ---- steps of a setup load ----
void TallySetup_GpiOutput_LastRecord() {
  for (int o = 1; o <= kOutputs; ++o) {
    const int use = gpiSetup_OutUse(o);
    // kUseTallyIn is not kept as a fallback, as restoring it would leave the output marked as
    // claimed with no tally behind it.
    TallySetup_GpiOutput_Last[o - 1] = use == 0 || use == kUseTallyIn ? kUseFree : static_cast<uint16_t>(use);
  }
}
void gpiFormatChange_Invalidate() {
  invalidSetupdataDcuGpi_InputFcAction();
}
void gpiAssign_FillUnset() {
  for (uint16_t& a : TallySetup_GpiInputAssign) a = kNone;
  for (uint16_t& a : TallySetup_GpiOutputAssign) a = kNone;
}
void gpiFormatChange_ConvertAdjust() {
  convertSetupdataDcuGpi_InputFcAction();
}
// The order matters: the maps read the tally tables, the chain reads the input assignments the
// maps produce, and the triggers are fetched after all of these are in place.
void gpiTables_Rebuild() {
  constructTallySetup_GpiInputTally();
  constructTallySetup_GpiOutputTally();
  constructTallySetup_GpiInput();
  constructTallySetup_GpiOutput();
  initGpiEnableCtrl_DCU();
  for (int n = 1; n <= gpi::kTriggers; ++n) {
    Gpi_Trigger_getDCUGpiInputAssign(n);
    Gpi_Trigger_getDCUGpiOutputAssign(n);
  }
  Gpi_Trigger_RequestReload();  // the engine reloads its tables at its next pass
}
// Setting the counters to 0 starts a full port report, which sendTallyBack_TallySetup_Gpi then
// works through.
void gpiReportBack_Clear() {
  TallyBack_GpiInput = 0;
  TallyBack_GpiOutput = 0;
}

void gpiSetup_ResetForTest() {
  std::lock_guard<PiMutex> lk(gpiSetup_Lock());
  for (uint16_t& a : TallySetup_GpiInputAssign) a = kNone;
  for (uint16_t& a : TallySetup_GpiOutputAssign) a = kNone;
  for (uint16_t& t : TallySetup_GpiInputTally) t = kNoTally;
  for (uint16_t& t : TallySetup_GpiOutputTally) t = kNoTally;
  for (uint16_t& t : TallySetup_GpiOutput_Last) t = kUseFree;
  TallyBack_GpiInput = kInputs + 1;
  TallyBack_GpiOutput = kOutputs + 1;
  std::memset(g_back_in, 0, sizeof g_back_in);
  std::memset(g_back_out, 0, sizeof g_back_out);
  for (uint16_t& l : GpiEnable_DCU) l = kNone;
  GpiEnableCtrl_DCU = {kNone, 50, GpiEnable_DCU};
}
