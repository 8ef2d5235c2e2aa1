/*
 * Builds timeline command messages and posts them on the queue of the "Timeline" thread. Each
 * sender names a command number and chains its fields through Out, which packs them without
 * padding; kSize sets the length sent, so a chain may not run past its table entry. Senders do not
 * wait: a full queue loses the message. Register recalls send only a pointer to a copy in a pool
 * of 32 records, which the reader looks up with TLSB_RecallRecordTake and frees with
 * TLSB_RecallRecordDone. TLMC_SendSetIn posts nothing and calls its slots directly.
 */
#include "timeline/timeline_cmd.h"

#include <sys/ipc.h>

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "common/msgq.h"
#include "timeline/timeline.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_macro.h"

namespace {

// Payload bytes by command number (0: no sender).
constexpr uint8_t kSize[TL_CMD_COUNT] = {
    12, 12, 14, 16, 13, 13, 17, 17, 17, 13, 30, 29, 29, 13, 0,  12, 13, 17, 26, 27,  // 0..19
    13, 26, 13, 13, 13, 13, 12, 12, 12, 14, 0,  18, 20, 0,  0,  9,  9,  10, 14, 13,  // 20..39
    10, 10, 10, 0,  10, 15, 8,  1,  13, 13, 13, 11, 11, 15, 2,  36, 1,  1,  138, 1,  // 40..59
    3,  10, 10, 8,  8,  10, 5,  9,  9,  5,  6,  9,  6,  11, 5,  7,  3,  3,  1,  0,   // 60..79
    0,  0,  0,  0,  0,  0,  0,  2,  36, 1,                                           // 80..89
};

// Names shown by Panel Main's timeline send log.
constexpr const char* kName[TL_CMD_COUNT] = {
    "KFREGIONSEL", "KFREFRGNSEL", "KFSTORE", "KFRECALL", "KFREGUNDO", "KFCONSTDUR", "KFEFFDUR", "KFEFFDELAY",
    "KFKFDUR", "KFINSERT", "KFMODIFY", "KFDELETE", "KFCOPY", "KFPASTE", nullptr, "KFUNDO", "KFPAUSE", "KFGOTOTC",
    "KFGOTOKF", "KFTRIMKF", "KFRUN", "KFFADER", "KFRUNDIR", "KFNORMREV", "KFEFFLOOP", "KFSTOPNEXT", "KFSTOP",
    "KFREWIND", "KFFF", "KFJOGCTL", nullptr, "KFEFFDISS", "KFLOOP", nullptr, nullptr, "SB_RECALL", "MSS_RECALL",
    "MC_STOP", "MC_PLAY", "MC_REC", "MC_REW", "MC_FF", "MC_STBOFF", nullptr, "MC_STILL", "MC_CUEUP", "MC_ALLSTOP",
    "MC_SETCTRLMODE", "MC_JOG", "MC_SHUTTLE", "MC_VARIABLE", "MC_MARKIN", "MC_MARKOUT", "MC_SETDELAY",
    "MC_FILE_LIST", "MC_FILE_OPEN", "MC_FILE_NAME", "MC_FILE_CLOSE", "MC_PLAYWITHVAR", "MC_PORTTRIGGER",
    "MC_FM_LOOP", "MC_FM_IN", "MC_FM_OUT", "MC_FM_IN_CLEAR", "MC_FM_OUT_CLEAR", "MC_FM_CUEUP_TC", "MC_FINEMODE",
    "MN_REGCOPY", "MN_REGMOVE", "MN_REGDELETE", "MN_REGMERGE", "MN_REGSWAP", "MN_REGLOCK", "MN_REGNAME",
    "MN_REGDELFORCE", "MN_REGEFFDISS", "MN_TMPEFFDISS", "MACRO_EDITMODE", "MACRO_EXECCTRL", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, "ELC_FM_FILE_LIST", "MC_FOLDER_LIST", "MC_FOLDER_CHANGE",
    "MC_FOLDER_NAME",
};

// A command message being built on the sender's stack.  The body starts
// zeroed: bytes a sender leaves unset go out as zero.
struct Out {
  StdMsg_QueueMessage m;
  size_t n = 0;
  explicit Out(int cmd) {
    memset(&m, 0, sizeof m);
    // msgsnd refuses a message type that is not above zero.
    m.mtype = 1;
    m.body.category = STDMSG_CAT_TIMELINE;
    m.body.sub_category = cmd;
  }
  // The position moves on even when p is null or the field does not fit, so a missing field goes
  // out as zeros and the ones after it keep their offsets.
  Out& bytes(const void* p, size_t len) {
    if (p && n + len <= sizeof m.body.payload) memcpy(m.body.payload + n, p, len);
    n += len;
    return *this;
  }
  Out& skip(size_t len) {
    n += len;
    return *this;
  }
  // Values go out in the machine's own byte order and at any offset, so the receiver has to copy
  // them out in the same packed layout.
  Out& u8(uint8_t v) { return bytes(&v, 1); }
  Out& u16(uint16_t v) { return bytes(&v, 2); }
  Out& u32(uint32_t v) { return bytes(&v, 4); }
  Out& u64(uint64_t v) { return bytes(&v, 8); }
  // A null region still takes up its 12 bytes, as zeros.
  Out& rgn(const TlRgn* r) { return r ? bytes(r, sizeof *r) : skip(sizeof(TlRgn)); }
  // Ten bytes: dev at offset 0, fm at 2, pair at 6.
  Out& targets(const TlTargets& t) { return u16(t.dev).u32(t.fm).u32(t.pair); }
  // The whole payload of the command's table size goes out; 0 when queued.
  int post() {
    // The length comes from the table and not from n, so a short chain is filled up with the zeros
    // of the constructor. Command 45 sends 15 payload bytes even when just the first 11 are set.
    // IPC_NOWAIT makes a full queue an error instead of a wait.
    const int cmd = m.body.sub_category;
    return TimelineMsgq_Send(&m, 8 + static_cast<size_t>(kSize[cmd]), IPC_NOWAIT);
  }
};

void rgn_u8(int cmd, const TlRgn* sel, uint8_t v) { Out(cmd).rgn(sel).u8(v).post(); }
void rgn_u8_u32(int cmd, const TlRgn* sel, uint8_t v, uint32_t w) { Out(cmd).rgn(sel).u8(v).u32(w).post(); }
// Only kind 2 carries a reference region and a from/to pair; for other kinds those arguments are
// ignored and stay zero. The layout is the same for both: sel at 0, ref at 12, kind at 24, from at
// 25, to at 27, 29 bytes in all.
void rgn_ref_from_to(int cmd, const TlRgn* sel, const TlRgn* ref, uint8_t kind, uint16_t from, uint16_t to) {
  Out o(cmd);
  o.rgn(sel);
  if (kind == 2)
    o.rgn(ref).u8(kind).u16(from).u16(to);
  else
    o.skip(sizeof(TlRgn)).u8(kind);
  o.post();
}
// The cast keeps the bit pattern, so -5 travels as 0xFFFB and the receiver has to read it back as
// signed. Mode, targets and value make 1 + 10 + 2 = 13 bytes.
void mode_targets_i16(int cmd, uint8_t mode, const TlTargets& t, int16_t v) {
  Out(cmd).u8(mode).targets(t).u16(static_cast<uint16_t>(v)).post();
}
void kind_targets(int cmd, uint8_t kind, const TlTargets& t) { Out(cmd).u8(kind).targets(t).post(); }

}  // namespace

// Zero stands both for a number outside 0..89 and for a command without a sender.
int TL_CmdPayloadSize(int cmd) { return (cmd >= 0 && cmd < TL_CMD_COUNT) ? kSize[cmd] : 0; }
// Null also for numbers inside the range that have no name, so a caller has to test before
// printing.
const char* TL_CmdName(int cmd) { return (cmd >= 0 && cmd < TL_CMD_COUNT) ? kName[cmd] : nullptr; }

void TLKF_SendRegionSel(const TlRgn* sel) { Out(0).rgn(sel).post(); }
void TLKF_SendRefRgnSel(const TlRgn* sel) { Out(1).rgn(sel).post(); }
void TLKF_SendStore(const TlRgn* sel, uint16_t reg) { Out(2).rgn(sel).u16(reg).post(); }
void TLKF_SendRecall(const TlRgn* sel, uint16_t reg, uint8_t kind, uint8_t check) {
  Out(3).rgn(sel).u16(reg).u8(kind).u8(check).post();
}
void TLKF_SendRegUndo(const TlRgn* sel, uint8_t value) { rgn_u8(4, sel, value); }
void TLKF_SendConstDur(const TlRgn* sel, uint8_t value) { rgn_u8(5, sel, value); }
void TLKF_SendEffDur(const TlRgn* sel, uint8_t value, uint32_t duration) { rgn_u8_u32(6, sel, value, duration); }
void TLKF_SendEffDelay(const TlRgn* sel, uint8_t value, uint32_t delay) { rgn_u8_u32(7, sel, value, delay); }
void TLKF_SendKfDur(const TlRgn* sel, uint8_t value, uint32_t duration) { rgn_u8_u32(8, sel, value, duration); }
void TLKF_SendInsert(const TlRgn* sel, uint8_t value) { rgn_u8(9, sel, value); }
// Like rgn_ref_from_to with one more byte: value sits between kind and from, which moves from to
// offset 26 and makes 30 bytes.
void TLKF_SendModify(const TlRgn* sel, const TlRgn* ref, uint8_t kind, uint8_t value, uint16_t from, uint16_t to) {
  Out o(10);
  o.rgn(sel);
  if (kind == 2)
    o.rgn(ref).u8(kind).u8(value).u16(from).u16(to);
  else
    o.skip(sizeof(TlRgn)).u8(kind).u8(value);
  o.post();
}
void TLKF_SendDelete(const TlRgn* sel, const TlRgn* ref, uint8_t kind, uint16_t from, uint16_t to) {
  rgn_ref_from_to(11, sel, ref, kind, from, to);
}
void TLKF_SendCopy(const TlRgn* sel, const TlRgn* ref, uint8_t kind, uint16_t from, uint16_t to) {
  rgn_ref_from_to(12, sel, ref, kind, from, to);
}
void TLKF_SendPaste(const TlRgn* sel, uint8_t value) { rgn_u8(13, sel, value); }
void TLKF_SendUndo(const TlRgn* sel) { Out(15).rgn(sel).post(); }
void TLKF_SendPause(const TlRgn* sel, uint8_t value) { rgn_u8(16, sel, value); }
void TLKF_SendGotoTc(const TlRgn* sel, uint8_t value, uint32_t timecode) { rgn_u8_u32(17, sel, value, timecode); }
void TLKF_SendGotoKf(const TlRgn* sel, const TlRgn* ref, uint16_t keyframe) {
  Out(18).rgn(sel).rgn(ref).u16(keyframe).post();
}
void TLKF_SendTrimKf(const TlRgn* sel, const TlRgn* ref, uint16_t value, uint8_t value2) {
  Out(19).rgn(sel).rgn(ref).u16(value).u8(value2).post();
}
void TLKF_SendRun(const TlRgn* sel, uint8_t kind) { rgn_u8(20, sel, kind); }
// The parameters come as ref, sel, the reverse of TLKF_SendGotoKf, while the payload has sel first
// as there. Swapping the arguments compiles without a word.
void TLKF_SendFader(const TlRgn* ref, const TlRgn* sel, uint16_t position) {
  Out(21).rgn(sel).rgn(ref).u16(position).post();
}
void TLKF_SendRunDir(const TlRgn* sel, uint8_t direction) { rgn_u8(22, sel, direction); }
void TLKF_SendNormRev(const TlRgn* sel, uint8_t value) { rgn_u8(23, sel, value); }
void TLKF_SendEffLoop(const TlRgn* sel, uint8_t value) { rgn_u8(24, sel, value); }
void TLKF_SendStopNext(const TlRgn* sel, uint8_t value) { rgn_u8(25, sel, value); }
void TLKF_SendStop(const TlRgn* sel) { Out(26).rgn(sel).post(); }
void TLKF_SendRewind(const TlRgn* sel) { Out(27).rgn(sel).post(); }
void TLKF_SendFF(const TlRgn* sel) { Out(28).rgn(sel).post(); }
void TLKF_SendJogCtl(const TlRgn* sel, uint16_t jog) { Out(29).rgn(sel).u16(jog).post(); }
void TLKF_SendEffDiss(const TlRgn* sel, uint16_t v1, uint16_t v2, uint16_t v3, int flag) {
  // The flag travels in bit 15 of the third value, which leaves 15 bits for v3: 0x0123 goes out as
  // 0x8123 with flag 1 and as 0x0123 otherwise.
  const uint16_t v = flag == 1 ? static_cast<uint16_t>(v3 | 0x8000u) : static_cast<uint16_t>(v3 & 0x7FFFu);
  Out(31).rgn(sel).u16(v1).u16(v2).u16(v).post();
}
void TLKF_SendLoop(const TlRgn* sel, uint8_t a, uint16_t b, uint16_t c, uint16_t d, uint8_t e) {
  Out(32).rgn(sel).u8(a).u16(b).u16(c).u16(d).u8(e).post();
}

namespace {
// The records recalls hand to the auto execution: a copy of the register
// each, not reused until "Timeline" has read it (a later recall, load or
// edit on the sender's side cannot change what the timeline reads).
// State: 0 free, 1 being written, 2 posted (released by the reader).
constexpr int kSbRecallRecords = 32;
// state says who may touch bytes: the sender while it is 1, the reader while it is 2.
struct SbRecallRecord {
  alignas(8) uint8_t bytes[TL_SB_RECORD_BYTES];
  std::atomic<int> state{0};
};
SbRecallRecord g_sb_recall[kSbRecallRecords];
// Shared by all sending threads and free to wrap: 32 divides the unsigned range, so the record
// index runs on without a jump.
std::atomic<unsigned> g_sb_next{0};

// Tries up to 32 records, starting after the one tried last, so a freed record is normally left
// alone for a while before it is used again. Null when no try finds a free one.
SbRecallRecord* take_recall_record() {
  for (int k = 0; k < kSbRecallRecords; ++k) {
    SbRecallRecord& r = g_sb_recall[g_sb_next.fetch_add(1, std::memory_order_relaxed) % kSbRecallRecords];
    // Set anew for each try, because a failed exchange overwrites it with the state it found.
    int free_state = 0;
    // Acquire pairs with the release in TLSB_RecallRecordDone: the reader has finished with the
    // bytes before they are overwritten.
    if (r.state.compare_exchange_strong(free_state, 1, std::memory_order_acquire)) return &r;
  }
  return nullptr;
}
}  // namespace

// reg has to point to at least TL_SB_RECORD_BYTES readable bytes, all of which are copied. Flag 1
// sends command 36, any other value 35. The caller gets no result: a null register or a full pool
// just means that nothing is sent.
void TLSB_SendRecall(const void* reg, int flag, uint8_t option) {
  if (!reg) return;
  SbRecallRecord* r = take_recall_record();
  if (!r) {
    flog2("tl", WARN_PFX "TLSB_SendRecall: %d recalls not yet read: not sent\n", kSbRecallRecords);
    return;
  }
  memcpy(r->bytes, reg, sizeof r->bytes);
  // Has to come before the post: "Timeline" may receive the message at once, and
  // TLSB_RecallRecordTake refuses a record whose state is still 1. The release also makes the
  // copied bytes visible to the reader.
  r->state.store(2, std::memory_order_release);
  // The address is sent as a number and means something only inside this process.
  const uint64_t p = reinterpret_cast<uintptr_t>(r->bytes);
  // When the post fails nobody will ever read the record, so it is freed here; otherwise each lost
  // message would shrink the pool by one.
  if (Out(flag == 1 ? 36 : 35).u64(p).u8(option).post() != 0) r->state.store(0, std::memory_order_release);
}

// The number from the message is compared with the addresses of the pool and never followed, so an
// unknown value or a record not in state 2 gives null. The state is not changed: the record stays
// reserved until TLSB_RecallRecordDone.
const void* TLSB_RecallRecordTake(uint64_t p) {
  for (SbRecallRecord& r : g_sb_recall)
    if (reinterpret_cast<uintptr_t>(r.bytes) == p) return r.state.load(std::memory_order_acquire) == 2 ? r.bytes : nullptr;
  return nullptr;
}

// Has to be called for each record taken, after the last read of its bytes, since a sender may
// overwrite them right away. Records never given back would use up the pool after 32 recalls. A
// pointer from elsewhere, null included, matches nothing.
void TLSB_RecallRecordDone(const void* record) {
  for (SbRecallRecord& r : g_sb_recall)
    if (r.bytes == record) r.state.store(0, std::memory_order_release);
}

void TLMC_SendStop(const TlTargets& t) { Out(37).targets(t).post(); }
void TLMC_SendPlay(const TlTargets& t, uint16_t recue, uint16_t loop) {
  Out(38).targets(t).u16(recue).u16(loop).post();
}
void TLMC_SendRec(const TlTargets& t, uint8_t value, uint16_t value2) {
  Out(39).targets(t).u8(value).u16(value2).post();
}
void TLMC_SendRew(const TlTargets& t) { Out(40).targets(t).post(); }
void TLMC_SendFF(const TlTargets& t) { Out(41).targets(t).post(); }
void TLMC_SendStbOff(const TlTargets& t) { Out(42).targets(t).post(); }
void TLMC_SendStill(const TlTargets& t) { Out(44).targets(t).post(); }
// Command 45 has three forms told apart by its first byte: 0 here, 1 in TLMC_SendCueupRew, and 2
// with a timecode in TLMC_SendCueupTC.
void TLMC_SendCueup(const TlTargets& t) { kind_targets(45, 0, t); }
void TLMC_SendCueupRew(const TlTargets& t) { kind_targets(45, 1, t); }
void TLMC_SendCueupTC(const TlTargets& t, const TcPos_t* pos) {
  uint32_t tc = 0;
  // Without a position, or when it cannot be converted, nothing is sent at all, so no cue-up to
  // timecode 0 goes out by mistake.
  if (!pos || TcCnvPosHMSF(&tc, pos) != 0) return;
  Out(45).u8(2).targets(t).u32(tc).post();
}
void TLMC_SendAllStop(uint32_t a, uint32_t b) { Out(46).u32(a).u32(b).post(); }
void TLMC_SendSetCtrlMode(uint8_t mode) { Out(47).u8(mode).post(); }
void TLMC_SendJog(uint8_t mode, const TlTargets& t, int16_t value) { mode_targets_i16(48, mode, t, value); }
void TLMC_SendShuttle(uint8_t mode, const TlTargets& t, int16_t value) { mode_targets_i16(49, mode, t, value); }
void TLMC_SendVariable(uint8_t mode, const TlTargets& t, int16_t value) { mode_targets_i16(50, mode, t, value); }
// Mark-in and mark-out tell their plain and Rew forms apart by the kind byte, 0 or 1, ahead of the
// targets.
void TLMC_SendMarkIn(const TlTargets& t) { kind_targets(51, 0, t); }
void TLMC_SendMarkInRew(const TlTargets& t) { kind_targets(51, 1, t); }
void TLMC_SendMarkOut(const TlTargets& t) { kind_targets(52, 0, t); }
void TLMC_SendMarkOutRew(const TlTargets& t) { kind_targets(52, 1, t); }
void TLMC_SendSetDelay(const TlTargets& t, const TcDur_t* duration) {
  Out o(53);
  o.targets(t);
  // A null duration still sends the command, with field and type both zero.
  if (duration)
    o.u32(static_cast<uint32_t>(duration->field)).u8(duration->type);
  o.post();
}
void TLMC_SendFileList(uint8_t kind, uint8_t device) { Out(54).u8(kind).u8(device).post(); }
// 24 bytes are read from name24 whatever its text length, so a shorter string needs a buffer of
// that size. With a null name value2 stays at offset 26 and value3 at 28.
void TLMC_SendFileOpen(uint8_t device, uint8_t value, const char* name24, int16_t value2, uint64_t value3) {
  Out(55).u8(device).u8(value).bytes(name24, 24).u16(static_cast<uint16_t>(value2)).u64(value3).post();
}
void TLMC_SendFileName(uint8_t device) { Out(56).u8(device).post(); }
void TLMC_SendFileClose(uint8_t device) { Out(57).u8(device).post(); }
// values has to hold 12 words, sent as one block of 48 bytes behind the targets; null leaves the
// block zero.
void TLMC_SendPlayWithVar(const TlTargets& t, const int32_t values[12]) {
  Out(58).targets(t).bytes(values, 48).post();
}
void TLMC_SendPortTrigger(uint8_t port) { Out(59).u8(port).post(); }
void TLMC_SendFmClipLoop(uint8_t a, uint8_t b, uint8_t c) { Out(60).u8(a).u8(b).u8(c).post(); }
void TLMC_SendSetFmClipIn(uint32_t fm, uint32_t pair, uint16_t value) { Out(61).u32(fm).u32(pair).u16(value).post(); }
void TLMC_SendSetFmClipOut(uint32_t fm, uint32_t pair, uint16_t value) { Out(62).u32(fm).u32(pair).u16(value).post(); }
void TLMC_SendSetFmClipInClear(uint32_t fm, uint32_t pair) { Out(63).u32(fm).u32(pair).post(); }
void TLMC_SendSetFmClipOutClear(uint32_t fm, uint32_t pair) { Out(64).u32(fm).u32(pair).post(); }
void TLMC_SendSetFmClipCueupTC(uint32_t fm, uint32_t pair, uint16_t value) {
  Out(65).u32(fm).u32(pair).u16(value).post();
}
void TLMC_SendSetFineMode(uint16_t value, uint8_t index, uint8_t a, uint8_t b) {
  Out(66).u16(value).u8(index).u8(a).u8(b).post();
}
void TLKF_SendRegDelete(uint8_t region, uint16_t first, uint16_t last) {
  Out(69).u8(region).u16(first).u16(last).post();
}
// Copy (67), move (68) and swap (71) share this layout: source region and register range,
// destination region and first register, option, 1 + 2 + 2 + 1 + 2 + 1 = 9 bytes. Any other number
// is dropped, because post would send it with the length of a different command.
void TLKF_SendRegXfer(int cmd, uint8_t region, uint16_t first, uint16_t last, uint8_t dst, uint16_t dstReg, uint8_t option) {
  if (cmd != 67 && cmd != 68 && cmd != 71) return;
  Out(cmd).u8(region).u16(first).u16(last).u8(dst).u16(dstReg).u8(option).post();
}
void TLKF_SendRegDeleteByForce(uint8_t region, uint16_t first, uint16_t last) {
  Out(74).u8(region).u16(first).u16(last).post();
}
// Two region and register pairs of 3 bytes each, without a range: one register is named on each
// side.
void TLKF_SendRegMerge(uint8_t region, uint16_t reg, uint8_t region2, uint16_t reg2) {
  Out(70).u8(region).u16(reg).u8(region2).u16(reg2).post();
}
void TLKF_SendRegLock(uint8_t region, uint16_t first, uint16_t last, uint8_t lock) {
  Out(72).u8(region).u16(first).u16(last).u8(lock).post();
}
// The name is 8 raw bytes without a terminator; all 8 are read.
void TLKF_SendRegName(uint8_t region, uint16_t reg, const uint8_t name[8]) {
  Out(73).u8(region).u16(reg).bytes(name, 8).post();
}
void TLKF_SendRegEffDiss(uint8_t region, uint16_t reg, uint16_t v1, uint16_t v2) {
  Out(75).u8(region).u16(reg).u16(v1).u16(v2).post();
}
void TLKF_SendTmpEffDiss(uint8_t region, uint16_t value) { Out(76).u8(region).u16(value).post(); }
// kf is signed and goes out as its bit pattern, so -1 becomes 0xFFFF.
void TL_MacroSndEditMode(uint8_t mode, int16_t kf) { Out(77).u8(mode).u16(static_cast<uint16_t>(kf)).post(); }
void TL_MacroSndExecCtrl(uint8_t value) { Out(78).u8(value).post(); }
void TLMC_SendFolderList(uint8_t kind, uint8_t device) { Out(87).u8(kind).u8(device).post(); }
// The skipped byte goes out as zero and puts the name at offset 2. As in TLMC_SendFileOpen, 24
// bytes are read from it.
void TLMC_SendFolderChange(uint8_t device, const char* name24) { Out(88).u8(device).skip(1).bytes(name24, 24).post(); }
void TLMC_SendFolderName(uint8_t device) { Out(89).u8(device).post(); }

// Works at once on the caller's thread, so it is not in order with commands still waiting in the
// queue.
void TLMC_SendSetIn(uint16_t devices, const uint8_t records[12][5]) {
  if (!records) return;
  const TimelineSlots& s = Timeline_Slots();
  for (int dev = 0; dev < 12; ++dev) {
    // Bits 0..11 select the devices and higher bits are ignored. Rows are indexed by device number
    // and not packed: devices 0x0005 uses records[0] and records[2], so the caller fills the table
    // by device.
    if (!(devices & (1u << dev))) continue;
    // The start timecode is set before the tally is requested, so the request follows the new
    // value. Each slot is tested by itself, and an unset one is passed over.
    if (s.DEV_SetVTRStartTCRewAttri) s.DEV_SetVTRStartTCRewAttri(dev, 0, records[dev], 0);
    if (s.vtrStartTCTallyRequest) s.vtrStartTCTallyRequest(dev, 0);
  }
}
