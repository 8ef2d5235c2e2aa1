// ES-Bus digital cart players behind one serial port of the DCU stand-in:
// up to 32 tributaries (address index 1-32) on the port's bus, each a cart
// with two stacks of eleven directories (numbers 0-9, and 10 the stack
// directory) of up to 1,000 cuts.
//
// What the panel sends (the serial data of a 4p 80 00 frame):
//   select  83 f 82 s 00 02 N A0 code <N-2 argument bytes> checksum
//           f = 5 for a request (an answer with data), 1 for a command;
//           s = the tributary's select address 0x7E + 2k (k = 1-32);
//           checksum = the two's complement of the sum of N and the N
//           bytes from A0 on
//   poll    81 01 82 p 00   (break and poll, p = 0x7F + 2k)
// Cut IDs are 32-bit, low byte first: cut number (16 bits), directory,
// stack.  Commands and requests, by code and byte count N:
//   44 2 play, 6C 2 stop, 48 2 record (play state 1, 0, 2)     -> ACK
//   50 8 select: mode, ID, play byte (FF play at once, 00 cue): mode 0 or 2
//        takes the cut as the current cut (its timer from 0), mode 1 the
//        directory; an absent cut or directory, or a mode above 2  -> NAK
//   24 2 cart information   -> 2 N B0 24: 5 info bytes, stack mask, one
//        byte, 00, 8 bytes                                    (N 18)
//   28 2 cart status        -> 5 zero bytes, play state, status text of
//        20 bytes (the current cut's "s.dnnn", two blanks and its title,
//        blank-padded; or the text a test set)                 (N 28)
//   36 2 timer              -> hours, minutes, seconds, frames (N 6)
//   1C|20 6 cut information (ID) -> ID, 5 zero bytes, length h m s f,
//        41 zero bytes, title of 16 bytes                     (N 72)
//   34 8 stack information (ID, 16-bit 0) -> ID, 2 zero bytes, side (1 L,
//        2 R, 0 none), 2 zero bytes, title of 16 bytes, length h m s
//                                                              (N 30)
//   30 6 directory information (ID: its stack and directory) -> cut count
//        (16 bits, low byte first), name of 16 bytes, cut bitmap of 125
//        bytes (bit i mod 8 of byte i / 8 = cut i)             (N 145)
//   2C 6 -> the 29 bytes a test set                             (N 31)
//   the other codes of the command table (00 02 04 08 14 16 18 38 40 46 4C
//   4E 54 58 64 68) are taken and ACKed; 2A and 32 are NAKed (not modelled)
// Every answer starts with the five header bytes of what it answers (byte
// 4 the DCU's code, 00), then its type: 02 data (N, B0, code, data,
// checksum as above), 04 ACK, 05 NAK, 07 transaction end.  A select opens
// the cart's transaction; the poll answers it: ACK after an ACK, NAK after
// a NAK, end after data.  A poll with nothing open is answered with end
// and kept as an anomaly.  Texts are blank-padded.
//
// The DCU's own reports go back with bit 7 of the answer's flag byte
// (byte 5 of the C8 frame, AnswerFlag()) and the code in header byte 4:
// a select with a wrong checksum -> code 3 (checksum error); a select or
// poll for an address without a cart -> code 6 (response timeout).
//
// Strict check of what arrives, kept as anomalies: a message that is not
// one select or poll of the layout above (dropped, no answer), a checksum
// error, a code outside the command table or a count other than the
// table's (NAK), a response flag other than the table's (answered all the
// same), a select mode above 2 or a play byte other than 00 and FF.
//
// Fault switches: NAK (every select, or the next n), bad checksums on the
// data answers, DCU error reports with any code, silence (nothing
// answered, everything recorded), a transaction that never ends (polls
// are recorded and not answered), and the end type (7 or 8).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dcusim {

using Bytes = std::vector<uint8_t>;

constexpr int kEsbusTributaries = 32;
constexpr int kEsbusStacks = 2;
constexpr int kEsbusDirs = 11;  // 0-9, 10 = the stack directory
constexpr int kEsbusCuts = 1000;
constexpr uint8_t kEsbusData = 2, kEsbusAck = 4, kEsbusNak = 5, kEsbusEnd = 7, kEsbusEnd8 = 8;
constexpr uint8_t kEsbusDcuError = 0x80;  // bit 7 of the C8 flag byte
// The DCU's codes in header byte 4 of an error report.
constexpr uint8_t kEsbusInvalidAction = 1, kEsbusInvalidParameter = 2, kEsbusChecksumError = 3,
                  kEsbusOutsideData = 4, kEsbusByteTimeout = 5, kEsbusResponseTimeout = 6;

// Stack (0-1), directory (0-10), cut (0-999) as one ID.
constexpr uint32_t EsbusId(int stack, int dir, int cut) {
  return static_cast<uint32_t>(stack) << 24 | static_cast<uint32_t>(dir) << 16 | static_cast<uint32_t>(cut);
}
// "s.dnnn" (d = S for directory 10).
std::string EsbusIdText(uint32_t id);
// The two's complement of the sum of the n bytes.
uint8_t EsbusChecksum(const uint8_t* p, size_t n);
uint8_t EsbusSelectAddress(int index);  // 0x7E + 2 index
uint8_t EsbusPollAddress(int index);    // 0x7F + 2 index

// One message of the panel as read.
struct EsbusMessage {
  uint64_t seq = 0;       // order of arrival on the port
  bool poll = false;      // break and poll; else a select
  uint8_t flag = 0;       // byte 1: 1, or 5 for a request
  uint8_t address = 0;    // byte 3 as sent
  int index = 0;          // tributary 1-32 the address names
  uint8_t code = 0;       // select: command code
  uint8_t count = 0;      // select: N
  Bytes args;             // select: the N - 2 argument bytes
  bool checksum_ok = true;
  uint32_t Id() const;    // argument bytes 0-3 (select: bytes 1-4) low byte first
};
// Reads one message through a bounded view; false (and `why`) when the
// bytes are not one select or poll.
bool ParseEsbusMessage(const uint8_t* p, size_t n, EsbusMessage* out, std::string* why = nullptr);

struct EsbusCut {
  std::string title;        // up to 16 characters
  uint8_t length[4] = {};   // hours, minutes, seconds, frames
  uint8_t side = 0;         // stack cuts: 1 L, 2 R, 0 none
};
struct EsbusDirectory {
  std::string name;  // up to 16 characters
  std::map<int, EsbusCut> cuts;
};
struct EsbusCart {
  uint8_t stack_mask = 1;                       // bit 0 stack 0, bit 1 stack 1
  EsbusDirectory dirs[kEsbusStacks][kEsbusDirs];  // by directory number
  uint8_t info[5] = {}, info15 = 0, info17[8] = {};
  uint8_t data2c[29] = {};
  uint8_t play = 0;        // 0 stop, 1 play, 2 record
  int64_t current = -1;    // ID of the current cut, -1 none
  int selected_dir = -1;   // last directory selected (stack x 16 + number)
  std::string status;      // empty: made from the current cut
  uint8_t timer[4] = {};   // hours, minutes, seconds, frames
  uint8_t open = 0;        // what the next poll answers (0: nothing open)

  // Adds a cut; false when the ID is out of range.
  bool AddCut(uint32_t id, const std::string& title, uint8_t h, uint8_t m, uint8_t s, uint8_t f, uint8_t side = 0);
  const EsbusCut* Cut(uint32_t id) const;
  std::string StatusText() const;  // the 20 bytes of a cart status answer
};

class Esbus {
 public:
  // One cart at address index 1 with stack 0 and empty directories.
  explicit Esbus(int fps = 30);

  // The answer to one message, empty for none; AnswerFlag() is its flag.
  Bytes Answer(const uint8_t* msg, size_t n);
  Bytes Answer(const Bytes& msg) { return Answer(msg.data(), msg.size()); }
  uint8_t AnswerFlag() const { return flag_; }
  // Timers of playing and recording carts (two fields a frame).
  void Advance(int fields);

  EsbusCart& AddCart(int index);  // 1-32; replaces a cart there
  void RemoveCart(int index);
  EsbusCart* CartAt(int index);

  // Fault switches.
  void SetNak(int count) { nak_ = count; }            // -1 every select, n the next n, 0 off
  void SetBadChecksum(int count) { bad_sum_ = count; }  // data answers, same counting
  void SetDcuError(int count, uint8_t code = kEsbusResponseTimeout) {
    dcu_error_ = count;
    dcu_code_ = code;
  }
  void SetSilent(bool silent) { silent_ = silent; }
  void SetNeverEnd(bool never) { never_end_ = never; }
  void SetEndType(uint8_t type) { end_type_ = type; }

  // Records.
  const std::vector<EsbusMessage>& Messages() const { return messages_; }
  std::vector<EsbusMessage> Selects(uint8_t code) const;
  size_t Polls() const;
  const std::vector<Bytes>& Dropped() const { return dropped_; }  // malformed messages
  const std::vector<std::string>& Anomalies() const { return anomalies_; }

 private:
  Bytes select(const EsbusMessage& m, EsbusCart& c);
  Bytes command(const EsbusMessage& m, EsbusCart& c);
  Bytes request(const EsbusMessage& m, EsbusCart& c);
  Bytes data(const EsbusMessage& m, const Bytes& payload);
  void note(std::string what);

  int fps_;
  int fields_ = 0;
  EsbusCart carts_[kEsbusTributaries + 1];
  bool present_[kEsbusTributaries + 1] = {};
  uint8_t flag_ = 0;
  int nak_ = 0, bad_sum_ = 0, dcu_error_ = 0;
  uint8_t dcu_code_ = kEsbusResponseTimeout;
  bool silent_ = false, never_end_ = false;
  uint8_t end_type_ = kEsbusEnd;
  uint64_t seq_ = 0;
  std::vector<EsbusMessage> messages_;
  std::vector<Bytes> dropped_;
  std::vector<std::string> anomalies_;
};

}  // namespace dcusim
