/*
 * Talks to ES-Bus cart machines through the DCU serial ports. Senders build a checksummed message,
 * wrap it with the device's bus address and queue it; commands and data requests open a
 * transaction that marks the device busy, while polls do not. Answers arrive in the receive
 * function, which fills the cart record and sets flag bits in the port's area. The per-pass
 * function reads those bits to step the list, open and ID request conversations, then the device
 * sense. Steps that wait for an answer count passes and give up at a limit.
 */
#include "timeline_dev/tl_esbus.h"

#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "timeline/timeline_cmd.h"
#include "timeline_dev/tl_vdcp.h"
#include "timeline_dev/tldev_links.h"

// One record per device, with the bus address, the busy mark and the last result beside the cart's
// own data. While `busy` is 1 no second command or request is accepted for that device.
EsbusCartInf_t DigiCartInf[kTlDevices];
// The position of the running list: stack, index into DirNoList, and cut. The answer decoder also
// uses it to decide where directory information is stored, so it must not move between a directory
// request and its answer.
EsbusSearch_t SearchInfo[kTlDevices];
// Phase of the open transaction. REQ_CMD and REQ_DATA mean that the first answer is still to come
// and must be followed by a break poll; REQ_NONE means that the next ACK or NAK closes the
// transaction.
uint8_t ReqStatus[kTlDevices];
uint8_t CartStsCnt[kTlDevices];
// Order in which a stack's directories are read: the stack directory 10 first, then 0 to 9.
// `dirIndex` is a place in this table, not a directory number, so index 0 is directory 10 and
// index 1 is directory 0.
const uint8_t DirNoList[kEsbusDirs] = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Columns are the command code, the byte count N and the response mark. N counts the 0xA0 byte and
// the code as well, so a command has room for N - 2 argument bytes: 0x50 with N 8 takes 6, and
// 0x6C with N 2 takes none.
const EsbusCmdRow_t DC_CmdInfo[kEsbusCmdRows] = {
    {0x00, 3, 0},  {0x02, 10, 0}, {0x04, 14, 0}, {0x08, 24, 0}, {0x14, 24, 0}, {0x16, 3, 0},
    {0x18, 7, 0},  {0x1C, 6, 1},  {0x20, 6, 1},  {0x24, 2, 1},  {0x28, 2, 1},  {0x2A, 6, 1},
    {0x2C, 6, 1},  {0x30, 6, 1},  {0x32, 3, 1},  {0x34, 8, 1},  {0x36, 2, 1},  {0x38, 3, 0},
    {0x40, 3, 0},  {0x44, 2, 0},  {0x46, 3, 0},  {0x48, 2, 0},  {0x4C, 25, 0}, {0x4E, 4, 0},
    {0x50, 8, 0},  {0x54, 12, 0}, {0x58, 224, 0}, {0x64, 3, 0}, {0x68, 3, 0},  {0x6C, 2, 0},
};

// Indexed by device address. The first column goes into messages and the second into break polls.
// From address 1 on the pair is 0x80 + 2 x (address - 1) and the value after it, so address 3
// gives 84 and 85.
const uint8_t DC_Address[33][2] = {
    {0x00, 0x00}, {0x80, 0x81}, {0x82, 0x83}, {0x84, 0x85}, {0x86, 0x87}, {0x88, 0x89}, {0x8A, 0x8B},
    {0x8C, 0x8D}, {0x8E, 0x8F}, {0x90, 0x91}, {0x92, 0x93}, {0x94, 0x95}, {0x96, 0x97}, {0x98, 0x99},
    {0x9A, 0x9B}, {0x9C, 0x9D}, {0x9E, 0x9F}, {0xA0, 0xA1}, {0xA2, 0xA3}, {0xA4, 0xA5}, {0xA6, 0xA7},
    {0xA8, 0xA9}, {0xAA, 0xAB}, {0xAC, 0xAD}, {0xAE, 0xAF}, {0xB0, 0xB1}, {0xB2, 0xB3}, {0xB4, 0xB5},
    {0xB6, 0xB7}, {0xB8, 0xB9}, {0xBA, 0xBB}, {0xBC, 0xBD}, {0xBE, 0xBF},
};

namespace {
TlDevLinks& L() { return TlDev_Links(); }

// Commands and requests used here.
enum : uint8_t {
  CMD_CUT_INFO = 0x1C, CMD_CUT_INFO2 = 0x20, CMD_CART_INFO = 0x24, CMD_CART_STATUS = 0x28, CMD_2C = 0x2C,
  CMD_DIR_INFO = 0x30, CMD_STACK_INFO = 0x34, CMD_TIMER = 0x36, CMD_PLAY = 0x44, CMD_REC = 0x48, CMD_SELECT = 0x50,
  CMD_STOP = 0x6C
};
// Answer message types.
enum : uint8_t { MSG_DATA = 2, MSG_ACK = 4, MSG_NAK = 5, MSG_END1 = 7, MSG_END2 = 8 };
enum : uint8_t { REQ_NONE = 0, REQ_CMD = 1, REQ_DATA = 2 };
enum : uint8_t { RES_DONE = 0, RES_RUNNING = 1, RES_FAILED = 2 };

constexpr int kHeader = 5;       // the message header before the body
// A full message is N + 8 bytes: 5 of header, 02, N, the N bytes and the checksum. The largest N
// of 224 therefore needs 232.
constexpr int kMessageMax = 240;  // room for the longest body (N 224) and header
// ACK and NAK sit high in the flag word, away from the answer bits below, so that a conversation
// can test both kinds in one mask.
constexpr uint64_t kAnsAckBit = 1ull << 30, kAnsNakBit = 1ull << 31;
// ID list, open and ID request flags.
constexpr uint64_t kFlagCart = 1ull << 0, kFlagDir = 1ull << 2, kFlagCut = 1ull << 3, kFlagStack = 1ull << 4;
// Device flags and device status word.
constexpr uint64_t kDevStatusValid = 1ull << 1, kDevTimeValid = 1ull << 2;
constexpr uint64_t kAnsStatus = 1ull << 1, kAnsTimer = 1ull << 5;
// Notice bits of the file requests.
constexpr uint64_t kNoticeListPass = 1ull << 1, kNoticeEntries = 1ull << 2, kNoticeListEnd = 1ull << 3,
                   kNoticeOpen = 1ull << 4, kNoticeName = 1ull << 5;
constexpr int kListMax = 5000;
// The count is raised before it is compared with `>`, so a conversation gives up on its 100th
// waiting pass. The ID request uses `>=` with 100 and stops on the same pass.
constexpr uint64_t kWait = 99;          // fields a conversation waits for its answer
constexpr uint64_t kIdReqWait = 100;    // fields an ID request waits
constexpr uint64_t kSilence = 100;      // fields without a status or timer answer
constexpr uint64_t kBusyWait = 300;     // fields a transaction may stay busy

const EsbusCmdRow_t* row_of(int code) {
  for (const EsbusCmdRow_t& r : DC_CmdInfo)
    if (r.code == code) return &r;
  return nullptr;
}

// Goes from the logical port to the physical port and then to the device number. Without the link,
// without a port, or with a number past the tables the result is -1, which senders must test
// before they index a per-device array.
int device_of(int unit, int port) {
  auto f = L().devNo_Setup_DevNo;
  const int phys = TLMC_CvtLogPort(unit, port);
  if (!f || phys < 0) return -1;
  const int d = f(phys);
  return d >= 0 && d < kTlDevices ? d : -1;
}

// Holds the DCU slot lock for a scope, early returns included. The receive path takes it and then
// reaches esbus_snd_breakPoll, which takes it again on the same thread, so the code relies on a
// lock that its owner can enter twice.
struct Lock {
  explicit Lock(int u) : unit(u) { TLDCU_Lock(unit); }
  ~Lock() { TLDCU_Unlock(unit); }
  int unit;
};

// The body with its checksum: 0x02, N, then the N bytes (0xA0, code,
// arguments), then the two's complement of the sum of N and those bytes.
int build(uint8_t* message, const EsbusCmdRow_t* row, const uint8_t* args, int nargs) {
  // For the stop command (code 6C, N 2) the body is 02 02 A0 6C. The sum 02 + A0 + 6C is 0x10E,
  // its low byte 0E, so the checksum is F2, and the returned length is 10. The first five bytes of
  // `message` are left for the header, which is written when the message is queued.
  const int n = row->count;
  uint8_t* b = message + kHeader;
  b[0] = 0x02;
  b[1] = static_cast<uint8_t>(n);
  b[2] = 0xA0;
  b[3] = row->code;
  // Argument bytes that the caller does not supply go out as 0, so stale bytes of the buffer do
  // not enter the message or its checksum.
  memset(b + 4, 0, static_cast<size_t>(n - 2));
  if (nargs > 0) memcpy(b + 4, args, static_cast<size_t>(nargs < n - 2 ? nargs : n - 2));
  uint8_t sum = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + b[2 + i]);
  b[2 + n] = static_cast<uint8_t>(-sum);
  return n + 8;
}

// Low byte first: 0x010A000C is sent as 0C 00 0A 01. An explicit shift keeps this the same on
// machines of either byte order.
void put_le32(uint8_t* to, uint32_t v) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Queues a message for the port of `unit`: the DCU frame in a send buffer
// of the priority.  ESBUS_ result.
int queue(int priority, int unit, int port, uint8_t* message, int device, int response) {
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, priority);
  if (!b) return ESBUS_NO_BUFFER;
  return esbus_snd_breakSelRmsg(b, message, port, DigiCartInf[device].address, response);
}

// A command (REQ_CMD) or request (REQ_DATA) that opens a transaction, or
// a poll (REQ_NONE) that does not.
int send(int priority, int unit, int port, int code, uint8_t req, const uint8_t* args, int nargs) {
  // Device, code and argument count are checked before anything changes, so a call refused for one
  // of these leaves the cart record as it was.
  const int device = device_of(unit, port);
  if (device < 0) return ESBUS_NO_DEVICE;
  const EsbusCmdRow_t* row = row_of(code);
  if (!row || nargs > row->count - 2) return ESBUS_BAD_COMMAND;
  Lock lk(unit);
  EsbusCartInf_t& c = DigiCartInf[device];
  if (req != REQ_NONE) {
    // One transaction at a time per device. The conversations below take ESBUS_BUSY as "not sent",
    // stay in their step and try again on the next pass. Polls use REQ_NONE and pass by this test.
    if (c.busy == 1) return ESBUS_BUSY;
    c.busy = 1;
    c.result = RES_RUNNING;
    ReqStatus[device] = req;
  }
  uint8_t message[kMessageMax];
  build(message, row, args, nargs);
  return queue(priority, unit, port, message, device, row->response);
}

int send_id(int priority, int unit, int port, int code, uint8_t req, uint32_t id) {
  uint8_t args[4];
  put_le32(args, id);
  return send(priority, unit, port, code, req, args, 4);
}

// ---- answers ----
void end_failed(int device) {
  ReqStatus[device] = REQ_NONE;
  DigiCartInf[device].busy = 0;
  DigiCartInf[device].result = RES_FAILED;
}

// The ACK (bit 30) or NAK (bit 31) of the running conversations.
void mark_conversations(DcuDevArea_t& a, uint64_t bit) {
  // An ACK or NAK does not say which request it belongs to, so every conversation that is running
  // gets the bit. For this reason a conversation clears its flags when its own request has been
  // sent; a bit left from earlier would otherwise be taken for the answer.
  if (a.idListStep) a.idListFlags |= bit;
  if (a.openStep) a.openFlags |= bit;
  if (a.idReqStep) a.idReqFlags |= bit;
}

void break_poll(int unit, int port, int device) {
  // The first answer to a command or request leads here. With ReqStatus back at REQ_NONE, the ACK
  // or NAK that follows the poll is taken as the end of the transaction, not as another first
  // answer.
  esbus_snd_breakPoll(0, unit, port);
  ReqStatus[device] = REQ_NONE;
}

// The sum of N, the N bytes from byte 7 and the checksum is 0; false too
// when the answer is shorter than N says.
bool checksum_ok(PktView v) {
  // `n` comes from the message itself, so the length is tested before the loop reads up to and
  // including the checksum byte at 7 + n.
  const size_t n = v[6];
  if (!v.has(7, n + 1)) return false;
  uint8_t sum = static_cast<uint8_t>(n);
  for (size_t i = 0; i <= n; ++i) sum = static_cast<uint8_t>(sum + v[7 + i]);
  return sum == 0;
}

uint32_t le32(PktView v, size_t at) {
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// A list or ID-request entry: the ID text with its type, then the title.
void fill_entry(TlIdListEnt_t& e, PktView v, char type, size_t title, size_t time, int kind) {
  // The name field is filled completely: characters 0 to 7 are the ID, its type and a blank, and 8
  // to 23 the title. There is no room for a terminating zero within the 24. The time goes as four
  // BCD bytes into value[2]; the first two values are set to -1.
  memset(&e, 0, sizeof e);
  esbus_trans_ID_hex2asc(le32(v, 9), e.name, type);
  for (size_t i = 0; i < 16; ++i) e.name[8 + i] = static_cast<char>(v[title + i]);
  e.value[0] = e.value[1] = -1;
  uint8_t in[4] = {v[time], v[time + 1], v[time + 2], v[time + 3]};
  uint8_t bcd[4];
  esbus_conv_hex2bcd(in, bcd, kind);
  memcpy(&e.value[2], bcd, 4);
}

void entry_answer(DcuDevInf_t* d, PktView v, char type, size_t title, size_t time, int kind, uint64_t bit) {
  // A list and an ID request can both be waiting, and then both receive the entry. The list entry
  // is written at the current `idCount`; the list step raises the count later, when it sees the
  // bit. Without a table, or past its end, the bit is still set so that the list can go on.
  DcuDevArea_t& a = d->area;
  if (a.idListStep) {
    if (a.idList && a.idCount < kIdListMax) fill_entry(a.idList[a.idCount], v, type, title, time, kind);
    a.idListFlags |= bit;
  }
  if (a.idReqStep) {
    fill_entry(a.idReqFound, v, type, title, time, kind);
    a.idReqFlags |= bit;
  }
}

bool is_id_text(const char* t) {
  // Accepts a form such as "0.S012" or "1.3045": stack digit, point, directory digit or S, and
  // three digits for the cut.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return digit(t[0]) && t[1] == '.' && (digit(t[2]) || t[2] == 'S') && digit(t[3]) && digit(t[4]) && digit(t[5]);
}

void tally(void (*f)(int), int device) {
  if (f) f(device);
}

void cart_status(DcuDevInf_t* d, PktView v, int device) {
  EsbusCartInf_t& c = DigiCartInf[device];
  DcuDevArea_t& a = d->area;
  c.playState = v[14];
  for (size_t i = 0; i < 20; ++i) c.statusText[i] = static_cast<char>(v[15 + i]);
  c.statusText[20] = 0;
  // Six characters are compared, the length of an ID, so a changed title under the same ID does
  // not renew the file name.
  if (strncmp(c.statusText, a.curFileName, 6) != 0) {
    if (is_id_text(c.statusText)) {
      size_t t = 7;
      while (t < 20 && c.statusText[t] == ' ') ++t;
      // An ID whose title is blank leaves the current name as it is; the test is made again with
      // the next status answer that differs.
      if (t < 20 && c.statusText[t]) {
        // The ID and its following character, a blank, the title (up to
        // 15 characters, without the blanks that pad it).
        size_t end = t;
        while (end < 20 && end < t + 15 && c.statusText[end]) ++end;
        while (end > t && c.statusText[end - 1] == ' ') --end;
        memset(a.curFileName, 0, sizeof a.curFileName);
        memcpy(a.curFileName, c.statusText, 7);
        a.curFileName[7] = ' ';
        memcpy(a.curFileName + 8, c.statusText + t, end - t);
        TLMC_SendFileName(static_cast<uint8_t>(device));
        a.status[1] = 2;
      }
    } else {
      memset(a.curFileName, 0, sizeof a.curFileName);
      TLMC_SendFileName(static_cast<uint8_t>(device));
      a.status[1] = 0;
    }
  }
  // The tally goes out on a change and also on the first status after a sense restart, because the
  // restart clears the valid flag. Unchanged polls stay quiet.
  if (c.playState != a.status[0] || !(d->devFlags & kDevStatusValid)) {
    a.status[0] = c.playState;
    if (c.playState != 0) a.status[1] = 0;
    tally(L().DEV_vtrStatusTallyRequest, device);
  }
  d->devFlags |= kDevStatusValid;
  d->ansFlags |= kAnsStatus;
}

void timer(DcuDevInf_t* d, PktView v, int device) {
  const uint8_t t[4] = {v[9], v[10], v[11], v[12]};
  DcuDevArea_t& a = d->area;
  // The comparison must come before the copy below, which would make the two times equal.
  const bool changed = memcmp(a.curTime, t, 4) != 0 || !(d->devFlags & kDevTimeValid);
  memcpy(a.curTime, t, 4);
  if (changed) tally(L().DEV_vtrCurTimeTallyRequest, device);
  d->devFlags |= kDevTimeValid;
  d->ansFlags |= kAnsTimer;
}

void data_answer(DcuDevInf_t* d, PktView v, int device) {
  EsbusCartInf_t& c = DigiCartInf[device];
  // Byte 8 repeats the code of the request, and the offsets below count from the start of the
  // whole answer. Each conversation bit is set after the data has been stored, since the port pass
  // reads the data once it sees the bit.
  switch (v[8]) {
    case CMD_CUT_INFO:
    case CMD_CUT_INFO2: entry_answer(d, v, ' ', 63, 18, 0, kFlagCut); break;
    case CMD_STACK_INFO: {
      const char type = v[15] == 1 ? 'L' : v[15] == 2 ? 'R' : ' ';
      entry_answer(d, v, type, 18, 34, 1, kFlagStack);
      break;
    }
    case CMD_CART_INFO:
      for (size_t i = 0; i < 5; ++i) c.cartInfo[i] = v[9 + i];
      c.stackMask = v[14];
      c.cartByte15 = v[15];
      for (size_t i = 0; i < 8; ++i) c.cartBytes17[i] = v[17 + i];
      d->area.idListFlags |= kFlagCart;
      break;
    case CMD_CART_STATUS: cart_status(d, v, device); break;
    case CMD_2C:
      for (size_t i = 0; i < sizeof c.answer2C; ++i) c.answer2C[i] = v[9 + i];
      break;
    case CMD_DIR_INFO: {
      const EsbusSearch_t& s = SearchInfo[device];
      // The answer is stored at the list's present position, so a position already run past the
      // last stack or directory drops it instead of writing outside `dir`.
      if (s.stack >= kEsbusStacks || s.dirIndex >= kEsbusDirs) break;
      EsbusDir_t& dir = c.dir[s.stack][s.dirIndex];
      dir.cutCount = v.le16(9);
      for (size_t i = 0; i < sizeof dir.name; ++i) dir.name[i] = static_cast<char>(v[11 + i]);
      for (size_t i = 0; i < sizeof dir.bitmap; ++i) dir.bitmap[i] = v[27 + i];
      d->area.idListFlags |= kFlagDir;
      break;
    }
    case CMD_TIMER: timer(d, v, device); break;
    default: break;
  }
}

// ---- the port pass: the file part ----
struct Port {
  DcuDevInf_t* d;
  int unit, port, device;
  DcuDevArea_t& a() const { return d->area; }
  EsbusCartInf_t& cart() const { return DigiCartInf[device]; }
  EsbusSearch_t& search() const { return SearchInfo[device]; }
};

void list_end(const Port& p, uint8_t result) {
  p.a().idListResult = result;
  p.a().idListStep = 0;
  p.d->fileEvtFlags |= kNoticeListEnd;
}

// Puts the open back to step 0 with result 255, which frees the port for name and ID requests.
void open_failed(const Port& p) {
  p.a().openResult = 255;
  p.d->fileEvtFlags |= kNoticeOpen;
  p.a().openStep = 0;
  p.a().status[1] = 0;
}

// The ID of a 24-character name field.
int parse_name(uint32_t* id, const char* field) {
  // The field may hold 24 characters without a terminating zero, so it is copied to a buffer of 25
  // before it is parsed.
  char name[25];
  memcpy(name, field, 24);
  name[24] = 0;
  return esbus_trans_ID_asc2hex(id, name);
}

// Cut or stack information (directory 10) of an ID.
int ask_entry(const Port& p, uint32_t id) {
  // Bits 16 to 23 of an ID are the directory: 0x000A0005 has directory 10 and asks for stack
  // information, while 0x00030005 asks for cut information.
  if ((id >> 16 & 0xFF) == 10) return esbus_snd_getStackInfo(0, p.unit, p.port, id, 0);
  return esbus_snd_getCutInfo(0, p.unit, p.port, 0, id);
}

// Open and name (list step 0).  True when the port was used.
bool open_part(const Port& p) {
  // The return value says whether the pass belongs to this conversation; the sense part then sends
  // no poll. An open goes through stop (step 1), its ACK and the select (step 2), and the ACK of
  // the select (step 3). Name and ID requests are looked at while no open is running.
  DcuDevArea_t& a = p.a();
  uint32_t id = 0;
  switch (a.openStep) {
    case 0:
      if (a.nameReq) {
        // A request value other than 1 clears the stored name before the notice goes out, so the
        // reader finds it empty.
        if (a.nameReq != 1) memset(a.curFileName, 0, sizeof a.curFileName);
        a.nameReq = 0;
        p.d->fileEvtFlags |= kNoticeName;
        return false;
      }
      switch (a.idReqStep) {
        case 0: return false;
        case 1:
          if (parse_name(&id, a.idReqName) != 0) {
            a.idReqFlags = 0;
            a.idReqStep = 0;
            return false;
          }
          if (ask_entry(p, id) == ESBUS_SENT) {
            a.idReqFlags = 0;
            a.idReqCount = 0;
            a.idReqStep = 2;
          }
          return true;
        case 2:
          // The bits that ended the wait are kept, so the asker can tell an entry from a bare ACK
          // or NAK. After a time-out or an ID that does not parse the flags are 0.
          if (a.idReqFlags & (kFlagCut | kFlagStack | kAnsAckBit | kAnsNakBit)) {
            a.idReqStep = 0;
          } else if (++a.idReqCount >= kIdReqWait) {
            a.idReqFlags = 0;
            a.idReqStep = 0;
          }
          return true;
        default:
          a.idReqFlags = 0;
          a.idReqStep = 0;
          return false;
      }
    case 1:
      // The machine is stopped before a new cut is selected. If the stop cannot be sent the step
      // stays at 1 and the next pass tries again.
      if (esbus_snd_stop(1, p.unit, p.port) == ESBUS_SENT) {
        a.openStep = 2;
        a.openFlags = 0;
        a.openCount = 0;
        a.status[1] = 1;
      }
      return true;
    case 2:
      // The ACK bit stays set until the select has gone out, so a select refused as busy or for
      // lack of a buffer is repeated on the next pass without another stop.
      if (a.openFlags & kAnsAckBit) {
        if (parse_name(&id, a.openName) != 0) {
          open_failed(p);
        } else if (esbus_snd_select(1, p.unit, p.port, 2, id, 0) == ESBUS_SENT) {
          a.openFlags = 0;
          a.openCount = 0;
          a.openStep = 3;
        }
      } else if (++a.openCount > kWait) {
        open_failed(p);
      }
      return true;
    case 3:
      if (a.openFlags & kAnsAckBit) {
        // The opened name becomes the recalled name here, after the device has accepted the
        // select, so a failed open keeps the previous one.
        memcpy(a.recallName, a.openName, sizeof a.recallName);
        a.openResult = 0;
        a.openStep = 0;
        a.fileReq.nameMenuReq |= 1;
        p.d->fileEvtFlags |= kNoticeOpen | kNoticeName;
        a.status[1] = 2;
      } else if (++a.openCount > kWait) {
        open_failed(p);
      }
      return true;
    // Nothing in this function leads to step 4. It selects without a stop and with the play byte
    // at 0xFF, then joins step 3 to wait for the ACK.
    case 4:
      a.status[1] = 1;
      if (parse_name(&id, a.openName) != 0) {
        open_failed(p);
      } else if (esbus_snd_select(1, p.unit, p.port, 2, id, 0xFF) == ESBUS_SENT) {
        a.openFlags = 0;
        a.openCount = 0;
        a.openStep = 3;
      }
      return true;
    default:
      a.openResult = 255;
      p.d->fileEvtFlags |= kNoticeOpen;
      a.openStep = 0;
      return false;
  }
}

// The first stack from SearchInfo's on whose mask bit is set; false
// when none is left.
bool next_stack(const Port& p) {
  // Continues from the present stack without resetting it: with a mask of binary 10, stack 0 is
  // skipped and the search stops at 1. Callers raise `stack` themselves before they look for the
  // next one.
  EsbusSearch_t& s = p.search();
  for (; s.stack < kEsbusStacks; ++s.stack)
    if (p.cart().stackMask >> s.stack & 1) return true;
  return false;
}

// Waits for `bits` of the ID list flags: true when they came; a list
// that waits too long ends failed.
bool list_answer(const Port& p, uint64_t bits) {
  // With `bits` 0 this just counts a waiting pass. The count must have been cleared when the
  // request was sent.
  DcuDevArea_t& a = p.a();
  if (a.idListFlags & bits) return true;
  if (++a.idListCount > kWait) list_end(p, 2);
  return false;
}

bool list_part(const Port& p) {
  // The list makes two sweeps. Steps 2 to 6 read the cart information and every directory to learn
  // the total; steps 7 to 11 walk the directories again and ask for each cut marked in their
  // bitmaps. A step that sends moves on after ESBUS_SENT, so a busy device simply delays it.
  DcuDevArea_t& a = p.a();
  EsbusSearch_t& s = p.search();
  EsbusCartInf_t& c = p.cart();
  switch (a.idListStep) {
    case 1:
      // Old directories must go first: one that the device refuses to report then counts as empty
      // instead of showing the cuts of an earlier cart.
      memset(c.dir, 0, sizeof c.dir);
      a.idListStep = 2;
      return false;
    case 2:
      if (esbus_snd_getCartInfo(0, p.unit, p.port) == ESBUS_SENT) {
        a.idListFlags = 0;
        a.idListCount = 0;
        a.idListStep = 3;
      }
      return true;
    case 3:
      if (a.idListFlags & kFlagCart) {
        if (c.stackMask != 0) {
          s.stack = 0;
          a.idMax = a.idCount = a.idSent = 0;
          a.idListStep = 4;
        } else {
          list_end(p, 2);
        }
      } else if (a.idListFlags & kAnsNakBit) {
        list_end(p, 2);
      } else {
        list_answer(p, 0);
      }
      return true;
    case 4:
      if (next_stack(p)) {
        s.dirIndex = 0;
        a.idListStep = 5;
        return false;
      }
      if (a.idMax != 0) {
        s.stack = 0;
        a.idListStep = 7;
      } else {
        list_end(p, 0);
      }
      // Raised whether or not any cut was counted; it marks that `idMax` is final.
      p.d->fileEvtFlags |= kNoticeListPass;
      return false;
    case 5:
      if (s.dirIndex > 10) {
        ++s.stack;
        a.idListStep = 4;
        return false;
      }
      if (esbus_snd_getDirectoryInfo(0, p.unit, p.port, EsbusCutId(s.stack, DirNoList[s.dirIndex], 0)) == ESBUS_SENT) {
        a.idListFlags = 0;
        a.idListCount = 0;
        a.idListStep = 6;
      }
      return true;
    case 6:
      // A NAK counts as an answer too. The directory's `cutCount` is still 0 from step 1, so it
      // adds nothing to the total and the sweep moves on.
      if (list_answer(p, kFlagDir | kAnsNakBit)) {
        const int total = a.idMax + c.dir[s.stack][s.dirIndex].cutCount;
        if (total < kListMax) {
          a.idMax = static_cast<uint16_t>(total);
          ++s.dirIndex;
          a.idListStep = 5;
        } else {
          // With 4900 cuts so far and a directory of 150, the total of 5050 is cut to 5000 and the
          // first sweep ends early. Directories not yet asked keep a count of 0 and are skipped by
          // step 8.
          s.stack = 0;
          a.idMax = kListMax;
          a.idListStep = 7;
          p.d->fileEvtFlags |= kNoticeListPass;
        }
      }
      return true;
    case 7:
      if (next_stack(p)) {
        s.dirIndex = 0;
        a.idListStep = 8;
      } else {
        list_end(p, 0);
      }
      return false;
    case 8:
      while (s.dirIndex < kEsbusDirs && c.dir[s.stack][s.dirIndex].cutCount == 0) ++s.dirIndex;
      if (s.dirIndex >= kEsbusDirs) {
        ++s.stack;
        a.idListStep = 7;
        return false;
      }
      s.cut = 0;
      // Index 0 is directory 10, which is selected in step 9 before its entries are read. The
      // other directories go straight to their cuts.
      a.idListStep = s.dirIndex == 0 ? 9 : 10;
      return false;
    case 9:
      // Step 10 does not look for the ACK of this select. The busy mark holds back the next
      // request until the select's transaction has closed.
      if (esbus_snd_select(0, p.unit, p.port, 1, EsbusCutId(s.stack, DirNoList[s.dirIndex], 0), 0) == ESBUS_SENT)
        a.idListStep = 10;
      return true;
    case 10: {
      // The bitmap has one bit per cut, lowest bit first: cut 13 is bit 5 of byte 1. `s.cut` stays
      // on the bit it found until the answer arrives, so a request that was not sent is repeated
      // for the same cut.
      const EsbusDir_t& dir = c.dir[s.stack][s.dirIndex];
      while (s.cut < kEsbusCuts && !(dir.bitmap[s.cut / 8] >> (s.cut % 8) & 1)) ++s.cut;
      if (s.cut >= kEsbusCuts) {
        ++s.dirIndex;
        a.idListStep = 8;
        return false;
      }
      if (ask_entry(p, EsbusCutId(s.stack, DirNoList[s.dirIndex], s.cut)) == ESBUS_SENT) {
        a.idListFlags = 0;
        a.idListCount = 0;
        a.idListStep = 11;
      }
      return true;
    }
    case 11:
      if (a.idListFlags & (kFlagCut | kFlagStack)) {
        // The answer decoder has already written the entry at the old `idCount`; raising it here
        // makes the entry part of the list. The list ends early when the count reaches 5000.
        if (++a.idCount >= kListMax) {
          list_end(p, 0);
          p.d->fileEvtFlags |= kNoticeEntries;
        } else {
          ++s.cut;
          p.d->fileEvtFlags |= kNoticeEntries;
          a.idListStep = 10;
        }
      } else if (a.idListFlags & kAnsNakBit) {
        // A refused cut is passed over without being counted, so a finished list can hold fewer
        // entries than `idMax`.
        ++s.cut;
        a.idListStep = 10;
      } else {
        list_answer(p, 0);
      }
      return true;
    default:
      list_end(p, 2);
      return false;
  }
}

// ---- the port pass: the sense part ----
void sense_restart(const Port& p) {
  memset(&p.cart(), 0, sizeof p.cart());
  // The clearing above also removes the address and the busy mark. The address must be put back
  // before the next message, as it selects the row of DC_Address, and row 0 holds no bus address
  // pair of its own.
  p.cart().address = 1;
  CartStsCnt[p.device] = 0;
  // A transaction the restart abandons waits for nothing any more.
  ReqStatus[p.device] = REQ_NONE;
  p.d->devFlags = 0;
  p.d->ansFlags = 0;
  p.d->senseCount = 0;
}

void ask_status(const Port& p) {
  DcuDevInf_t* d = p.d;
  // A status request opens no transaction, so it can go out right after a restart. When it cannot
  // be queued the step is kept and the tries are counted; too many of them lead back to a restart.
  if (esbus_snd_getCartStatus(2, p.unit, p.port) == ESBUS_SENT) {
    d->ansFlags = 0;
    d->senseCount = 0;
    d->senseStep = 3;
  } else if (++d->senseCount > kSilence) {
    d->senseStep = 1;
  }
}

void polls(int parity, const Port& p) {
  if (parity == 1) {
    // The counter runs 0, 1, 2, 3 and round again, so one in four passes of parity 1 asks for the
    // status. The passes of the other parity ask for the timer.
    if (CartStsCnt[p.device] == 0) esbus_snd_getCartStatus(2, p.unit, p.port);
    CartStsCnt[p.device] = static_cast<uint8_t>((CartStsCnt[p.device] + 1) % 4);
  } else {
    esbus_snd_getTimerInfo(2, p.unit, p.port);
  }
}

void sense_part(int parity, const Port& p, bool used) {
  DcuDevInf_t* d = p.d;
  switch (d->senseStep) {
    case 0: return;
    case 1:
      sense_restart(p);
      // The step is set before ask_status, which moves it on to 3 when the request goes out; the
      // other way round would undo that.
      d->senseStep = 2;
      ask_status(p);
      TLKF_DevSenseCalls(p.device);
      return;
    case 2: ask_status(p); return;
    case 3:
      if (d->ansFlags & kAnsStatus) {
        d->senseStep = 4;
      } else if (++d->senseCount > kSilence) {
        d->senseStep = 1;
      }
      return;
    case 4:
      memset(p.a().recallName, 0, sizeof p.a().recallName);
      // An assignment, not an added bit: it drops the status and time valid flags, so the next
      // answers are reported even if their values have not changed.
      d->devFlags = kDevReady;
      d->ansFlags = 0;
      d->senseCount = 0;
      polls(parity, p);
      TLKF_DevSenseCalls(p.device);
      d->senseStep = 5;
      return;
    case 5:
      // The file part has had this pass. No poll is sent and the silence count stands still, so a
      // long list is not mistaken for a dead device.
      if (used) return;
      // No polls are sent while a transaction is open. `senseCount` serves here as the busy count,
      // and on the 301st pass the sense restarts, which also clears the busy mark.
      if (p.cart().busy) {
        if (++d->senseCount > kBusyWait) d->senseStep = 1;
        return;
      }
      polls(parity, p);
      if (d->ansFlags & (kAnsStatus | kAnsTimer)) {
        d->ansFlags = 0;
        d->senseCount = 0;
      } else if (++d->senseCount > kSilence) {
        d->senseStep = 1;
      }
      return;
    default: d->senseStep = 1; return;
  }
}
}  // namespace

// ---- senders ----
int esbus_snd_play(int priority, int unit, int port) {
  return send(priority, unit, port, CMD_PLAY, REQ_CMD, nullptr, 0);
}
int esbus_snd_stop(int priority, int unit, int port) {
  return send(priority, unit, port, CMD_STOP, REQ_CMD, nullptr, 0);
}
int esbus_snd_rec(int priority, int unit, int port) { return send(priority, unit, port, CMD_REC, REQ_CMD, nullptr, 0); }
int esbus_snd_select(int priority, int unit, int port, int mode, uint32_t id, int play) {
  // The device is looked up first so that the result keeps the order used by the common sender: a
  // missing device is reported before a bad argument.
  if (mode < 0 || mode > 2) return device_of(unit, port) < 0 ? ESBUS_NO_DEVICE : ESBUS_BAD_COMMAND;
  uint8_t args[6];
  // Argument order is mode, the ID with its low byte first, then the play byte, which together
  // fill the six bytes that this command's N of 8 allows.
  args[0] = static_cast<uint8_t>(mode);
  put_le32(args + 1, id);
  args[5] = static_cast<uint8_t>(play);
  return send(priority, unit, port, CMD_SELECT, REQ_CMD, args, 6);
}
int esbus_snd_getCartInfo(int priority, int unit, int port) {
  return send(priority, unit, port, CMD_CART_INFO, REQ_DATA, nullptr, 0);
}
int esbus_snd_getCutInfo(int priority, int unit, int port, int zero, uint32_t id) {
  if (zero != 0) return device_of(unit, port) < 0 ? ESBUS_NO_DEVICE : ESBUS_BAD_COMMAND;
  return send_id(priority, unit, port, CMD_CUT_INFO, REQ_DATA, id);
}
int esbus_snd_getDirectoryInfo(int priority, int unit, int port, uint32_t id) {
  return send_id(priority, unit, port, CMD_DIR_INFO, REQ_DATA, id);
}
int esbus_snd_getStackInfo(int priority, int unit, int port, uint32_t id, int value) {
  uint8_t args[6];
  put_le32(args, id);
  // `value` goes as 16 bits, low byte first; higher bits are dropped.
  args[4] = static_cast<uint8_t>(value);
  args[5] = static_cast<uint8_t>(value >> 8);
  return send(priority, unit, port, CMD_STACK_INFO, REQ_DATA, args, 6);
}
int esbus_snd_getCartStatus(int priority, int unit, int port) {
  return send(priority, unit, port, CMD_CART_STATUS, REQ_NONE, nullptr, 0);
}
int esbus_snd_getTimerInfo(int priority, int unit, int port) {
  return send(priority, unit, port, CMD_TIMER, REQ_NONE, nullptr, 0);
}

int esbus_snd_breakPoll(int priority, int unit, int port) {
  const int device = device_of(unit, port);
  if (device < 0) return ESBUS_NO_DEVICE;
  Lock lk(unit);
  const int address = DigiCartInf[device].address;
  // The table has 33 rows, so 32 is the last address that can be looked up. The test comes before
  // a buffer is taken, and a refusal leaves none to give back.
  if (address < 0 || address > 32) return ESBUS_BAD_COMMAND;
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(unit, priority);
  if (!b) return ESBUS_NO_BUFFER;
  const uint8_t poll[] = {0x81, 0x01, 0x82, DC_Address[address][1], 0x00};
  const int len = TLDCU_WCMD_SioSend(b->frame, port, sizeof poll, poll);
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(len), DCU_SND_ESBUS, 0, 0, 0, 0, 0);
  return ESBUS_SENT;
}

// ---- builders ----
int esbus_make_common_cmd(uint8_t* message, int code, const EsbusCmdRow_t** row) {
  // `row` receives the look-up result even when it is null, so the caller must check the return
  // value before using it. On success that value is the message length, N + 8, with the header
  // bytes still to be filled.
  const EsbusCmdRow_t* r = row_of(code);
  if (row) *row = r;
  if (!r) return ESBUS_BAD_COMMAND;
  return build(message, r, nullptr, 0);
}

int esbus_make_argID_cmd(uint8_t* message, int code, const EsbusCmdRow_t** row, uint32_t id) {
  const EsbusCmdRow_t* r = row_of(code);
  if (row) *row = r;
  // Four bytes of ID plus the 0xA0 byte and the code need an N of at least 6.
  if (!r || r->count < 6) return ESBUS_BAD_COMMAND;
  uint8_t args[4];
  put_le32(args, id);
  return build(message, r, args, 4);
}

// Takes over `buffer`: the message is either sent in it, or the buffer goes back to its pool when
// address, start byte or length are refused. `message` must come from one of the builders, since
// the length is read from its N byte; N 8 gives 16 bytes.
int esbus_snd_breakSelRmsg(DcuSendBuf_t* buffer, uint8_t* message, int port, int address, int response) {
  if (!buffer || !message) return ESBUS_BAD_COMMAND;
  const int length = message[kHeader + 1] + 8;
  if (address < 0 || address > 32 || message[kHeader] != 0x02 || length > kDcuPayloadMax) {
    flog("ES-Bus: no message for port %d (address %d)\n", port, address);
    TLKF_DcuFreeSendBuf(buffer);  // back to its pool unsent
    return ESBUS_BAD_COMMAND;
  }
  message[0] = 0x83;
  // The response column of the command row ends here: rows with 1, the data requests, send 5, the
  // others 1.
  message[1] = response ? 5 : 1;
  message[2] = 0x82;
  message[3] = DC_Address[address][0];
  message[4] = 0x00;
  const int len = TLDCU_WCMD_SioSend(buffer->frame, port, length, message);
  TLKF_DcuSetSendBuf(buffer, static_cast<uint64_t>(len), DCU_SND_ESBUS, 0, 0, 0, 0, 0);
  return ESBUS_SENT;
}

// ---- IDs and values ----
int esbus_trans_ID_asc2hex(uint32_t* id, const char* text) {
  // At least six characters are needed, and those after the sixth are ignored, so a name with its
  // title parses as well as a bare ID.
  if (!text || strnlen(text, 24) <= 5) return ESBUS_BAD_COMMAND;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(text[0]) || !(digit(text[2]) || text[2] == 'S') || !digit(text[3]) || !digit(text[4]) ||
      !digit(text[5]))
    return ESBUS_BAD_COMMAND;
  // S stands for directory 10: "1.S012" gives stack 1, directory 10, cut 12.
  const int dir = text[2] == 'S' ? 10 : text[2] - '0';
  const int cut = (text[3] - '0') * 100 + (text[4] - '0') * 10 + (text[5] - '0');
  if (id) *id = EsbusCutId(text[0] - '0', dir, cut);
  return 0;
}

void esbus_trans_ID_hex2asc(uint32_t id, char* out, char type) {
  // The reverse direction: 0x010A000C with type 'L' becomes "1.S012L ". Exactly eight characters
  // are written and no terminating zero. A stack above 1 or a directory above 10 shows as '?', and
  // the cut is taken modulo 1000 to fit three digits.
  const uint32_t stack = id >> 24, dir = id >> 16 & 0xFF, cut = (id & 0xFFFF) % 1000;
  out[0] = stack > 1 ? '?' : static_cast<char>('0' + stack);
  out[1] = '.';
  out[2] = dir == 10 ? 'S' : dir > 10 ? '?' : static_cast<char>('0' + dir);
  out[3] = static_cast<char>('0' + cut / 100);
  out[4] = static_cast<char>('0' + cut / 10 % 10);
  out[5] = static_cast<char>('0' + cut % 10);
  out[6] = type;
  out[7] = ' ';
}

void esbus_conv_hex2bcd(const uint8_t* bytes, uint8_t* out, int kind) {
  // Keeps the two low decimal digits: 59 becomes 0x59 and 123 becomes 0x23. Kind 0 converts four
  // bytes, kind 1 three with the last left 0, and other kinds give all zeros.
  auto bcd = [](uint8_t v) { return static_cast<uint8_t>((v / 10 % 10) * 16 + v % 10); };
  memset(out, 0, 4);
  if (kind == 0)
    for (int i = 0; i < 4; ++i) out[i] = bcd(bytes[i]);
  else if (kind == 1)
    for (int i = 0; i < 3; ++i) out[i] = bcd(bytes[i]);
}

int esbus_check_PlayMode(const char* name) {
  // The name must be exactly 11 characters, seven for the ID and its following character and then
  // the word: "0.1005 play" gives 1. Mixed case such as "Play" gives 0.
  if (!name || strnlen(name, 24) != 11) return 0;
  return strncmp(name + 7, "play", 4) == 0 || strncmp(name + 7, "PLAY", 4) == 0 ? 1 : 0;
}

// ---- answers ----
void esbus_recvMessage(void* dev, int length, const uint8_t* data, int flag, int unit, int port, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d || device == 255) return;
  if (device < 0 || device >= kTlDevices || unit < 0 || unit >= kDcuSlots) {
    flog("ES-Bus port %d: answer for device %d, dropped\n", port, device);
    return;
  }
  // A negative length becomes an empty view, which is handled below as a failed transaction.
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  Lock lk(unit);
  if (v.size() == 0) {
    end_failed(device);
    return;
  }
  if (flag & 0x80) {
    flog("ES-Bus port %d: DCU error %d\n", port, v[4]);
    end_failed(device);
    return;
  }
  if (!v.has(5)) {
    flog("ES-Bus port %d: answer of %d bytes without a type, dropped\n", port, static_cast<int>(v.size()));
    return;
  }
  DcuDevArea_t& a = d->area;
  EsbusCartInf_t& c = DigiCartInf[device];
  switch (v[5]) {
    case MSG_ACK:
      // A command gets two ACKs. The first, with ReqStatus at REQ_CMD, causes the break poll; the
      // second finds REQ_NONE, clears `busy` and sets the ACK bit on which the open and list steps
      // wait.
      if (ReqStatus[device] == REQ_CMD) {
        break_poll(unit, port, device);
      } else {
        c.busy = 0;
        c.result = RES_DONE;
        mark_conversations(a, kAnsAckBit);
      }
      return;
    case MSG_NAK:
      // A NAK to a data request is followed by a break poll as well, so the conversations see the
      // refusal when the closing NAK arrives.
      if (ReqStatus[device] == REQ_CMD || ReqStatus[device] == REQ_DATA) {
        break_poll(unit, port, device);
      } else {
        c.busy = 0;
        c.result = RES_FAILED;
        mark_conversations(a, kAnsNakBit);
      }
      return;
    case MSG_END1:
    case MSG_END2:
      // These end the transaction without setting an ACK bit; a conversation then goes on by the
      // data bits it has received.
      c.busy = 0;
      c.result = RES_DONE;
      return;
    case MSG_DATA:
      if (v[7] != 0xB0) return;
      if (!checksum_ok(v)) {
        flog("ES-Bus port %d: answer 0x%02X with a bad checksum or length\n", port, v[8]);
        end_failed(device);
        return;
      }
      // Fields past the N bytes read as 0.
      data_answer(d, v.sub(0, 7 + static_cast<size_t>(v[6])), device);
      // The data is stored first and then the break poll is sent, but `busy` stays set until the
      // closing answer comes.
      if (ReqStatus[device] == REQ_DATA) break_poll(unit, port, device);
      return;
    default: return;
  }
}

void esbus_deviceSense(int parity, void* dev, int unit, int port, int device) {
  auto* d = static_cast<DcuDevInf_t*>(dev);
  if (!d || device < 0 || device >= kTlDevices) return;
  const Port p{d, unit, port, device};
  // Stays false while the device is not ready, so the sense part runs undisturbed until it has
  // brought the device up.
  bool used = false;
  if (TLKF_DcuGetDevRdy(unit, port)) {
    if (p.a().idListStep > 11) {
      list_end(p, 2);
    } else {
      used = p.a().idListStep == 0 ? open_part(p) : list_part(p);
    }
  }
  sense_part(parity, p, used);
}

namespace {
uint8_t g_esamLastSend;  // the ESAM protocol's last-send flag
}
void esam_recvMessage(const uint8_t*, int) { g_esamLastSend = 0; }

void esbus_LocalInit() {
  // All addresses are 0 after this; the first sense restart of a device sets its address to 1.
  memset(DigiCartInf, 0, sizeof DigiCartInf);
  memset(SearchInfo, 0, sizeof SearchInfo);
  memset(ReqStatus, 0, sizeof ReqStatus);
  memset(CartStsCnt, 0, sizeof CartStsCnt);
  g_esamLastSend = 0;
}
