// Digital cart players on the ES-Bus tributary protocol (device type 7):
// play, stop, record and cut select, the cart status and timer polls, the
// cut list for the menu (stacks, directories, cuts) and the cut open.
//
// One transaction runs per device at a time: a command or request goes
// out as a select message, the device's ACK, NAK or data answer is
// followed by a break and poll, and the device's answer to the poll ends
// it.  The senders and the port sense run on "Timeline"; the answer
// decoder runs on "Cmd Handler" under the slot's lock, which the senders
// take too.  Frames are queued as send buffer kind 12 (no send list).
#pragma once
#include <cstddef>
#include <cstdint>

#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devwork.h"

// Cut ID: stack (0, 1) x 2^24 + directory (0..10, 10 the stack
// directory) x 2^16 + cut number (0..999).
constexpr uint32_t EsbusCutId(int stack, int directory, int cut) {
  return static_cast<uint32_t>(stack) << 24 | static_cast<uint32_t>(directory) << 16 | static_cast<uint32_t>(cut);
}

// Sender results.
enum {
  ESBUS_SENT = 0, ESBUS_NO_DEVICE = -1, ESBUS_BUSY = -2, ESBUS_BAD_COMMAND = -3, ESBUS_NO_BUFFER = -4
};

// One cart's directory (by directory index, see DirNoList).
constexpr int kEsbusStacks = 2, kEsbusDirs = 11, kEsbusCuts = 1000;
struct EsbusDir_t {
  uint16_t cutCount;
  char name[16];
  uint8_t bitmap[125];  // cut i present: bit i mod 8 of byte i / 8
};
// What the timeline knows of one device's cart.
struct EsbusCartInf_t {
  uint8_t cartInfo[5];  // cart information answer, bytes 9 to 13
  uint8_t stackMask;    // bit 0 stack 0 present, bit 1 stack 1
  uint8_t cartByte15;
  uint8_t cartBytes17[8];
  uint8_t playState;         // 0 stop, 1 play, 2 record, 3, 4 stop
  char statusText[21];       // current cut ID and title as reported
  uint8_t answer2C[29];      // answer 0x2C, bytes 9 to 37
  EsbusDir_t dir[kEsbusStacks][kEsbusDirs];
  uint8_t address;  // ES-Bus address index 1..32
  uint8_t busy;     // 1 while a transaction runs
  uint8_t result;   // 0 done, 1 running, 2 failed
};
// Position of the cut enumeration of a list.
struct EsbusSearch_t {
  uint8_t stack;
  uint8_t dirIndex;
  uint16_t cut;
};
extern EsbusCartInf_t DigiCartInf[kTlDevices];
extern EsbusSearch_t SearchInfo[kTlDevices];
// 0 none, 1 a command waits for its ACK, 2 a request waits for its data.
extern uint8_t ReqStatus[kTlDevices];
// Cart status polls are every fourth poll on parity 1: this counts 0..3.
extern uint8_t CartStsCnt[kTlDevices];
// Directory number of directory index 0..10 (index 0 the stack directory).
extern const uint8_t DirNoList[kEsbusDirs];

// One command of the cart: its code, byte count N (0xA0, code and the
// arguments) and whether the device answers with data (1).
struct EsbusCmdRow_t {
  uint8_t code, count, response;
};
constexpr int kEsbusCmdRows = 30;
extern const EsbusCmdRow_t DC_CmdInfo[kEsbusCmdRows];
// {select address, poll address} of address index 0..32.
extern const uint8_t DC_Address[33][2];

// ---- senders (priority, unit slot, port): an ESBUS_ result ----
int esbus_snd_play(int priority, int unit, int port);
int esbus_snd_stop(int priority, int unit, int port);
int esbus_snd_rec(int priority, int unit, int port);
// Mode at most 2; `play` 0xFF plays at once, 0x00 cues only.
int esbus_snd_select(int priority, int unit, int port, int mode, uint32_t id, int play);
int esbus_snd_getCartInfo(int priority, int unit, int port);
// `zero` must be 0.
int esbus_snd_getCutInfo(int priority, int unit, int port, int zero, uint32_t id);
int esbus_snd_getDirectoryInfo(int priority, int unit, int port, uint32_t id);
int esbus_snd_getStackInfo(int priority, int unit, int port, uint32_t id, int value);
// Polls: no transaction of their own (busy is neither tested nor set).
int esbus_snd_getCartStatus(int priority, int unit, int port);
int esbus_snd_getTimerInfo(int priority, int unit, int port);
// Break and poll: 81 01 82 <poll address> 00.
int esbus_snd_breakPoll(int priority, int unit, int port);

// ---- message builders ----
// A message is 5 header bytes then the body; the builders write the body
// from message + 5 (0x02, N, 0xA0, code, [ID low byte first], checksum)
// and give its row; -3 for a code not in DC_CmdInfo, else the message's
// length (N + 8).
int esbus_make_common_cmd(uint8_t* message, int code, const EsbusCmdRow_t** row);
int esbus_make_argID_cmd(uint8_t* message, int code, const EsbusCmdRow_t** row, uint32_t id);
// Fills the message header (83, 5 with a response else 1, 82, select
// address, 00) and queues the frame in `buffer` for `port`: 0, or -3 for
// a bad address index or body.
int esbus_snd_breakSelRmsg(DcuSendBuf_t* buffer, uint8_t* message, int port, int address, int response);

// ---- cut IDs and values ----
// "S.DCCC" (S stack digit, D directory digit or 'S' for 10, CCC cut): 0
// and the ID, or -3 for any other text.
int esbus_trans_ID_asc2hex(uint32_t* id, const char* text);
// 8 characters (no terminator): stack digit ('?' above 1), '.', directory
// digit ('S' for 10, '?' above), the 3-digit cut, `type`, ' '.
void esbus_trans_ID_hex2asc(uint32_t id, char* out, char type);
// Kind 0: 4 bytes to BCD; kind 1: 3 bytes to BCD and a 0 byte; other
// kinds: 4 zero bytes.
void esbus_conv_hex2bcd(const uint8_t* bytes, uint8_t* out, int kind);
// 1 when a name of exactly 11 characters ends in "play" or "PLAY"
// (characters 7 to 10): an open that plays at once.
int esbus_check_PlayMode(const char* name);

// ---- answers and the port pass ----
// A device answer of `length` bytes (ES-Bus header on) with the DCU's
// flag byte; `dev` the port's DcuDevInf_t.
void esbus_recvMessage(void* dev, int length, const uint8_t* data, int flag, int unit, int port, int device);
// One pass of the port (the DCU status sense for type 7).
void esbus_deviceSense(int parity, void* dev, int unit, int port, int device);
// ESAM ports: an answer clears the last-send flag.
void esam_recvMessage(const uint8_t* frame, int length);
// Every device's cart record and tables back to the start (tests, local
// init).
void esbus_LocalInit();
