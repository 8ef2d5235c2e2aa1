// A disk recorder (DDR) with the 9-pin file extension behind one serial
// port of the DCU stand-in.
//
// The panel hands the DCU either a plain 9-pin command (CMD-1, CMD-2 and
// the data its low nibble counts) or an extension frame: 30, N (the number
// of data bytes), the command (2 bytes, high first), N data bytes; no
// checksum.  The recorder answers 9-pin commands the 9-pin way (10 01 ACK,
// 11 12 code NAK), and extension requests with 30, BC (the data bytes after
// the answer code), the answer code (2 bytes), data.  A file the recorder
// has open has a one-byte handle (1-255; 0 names the current file); at most
// 32 files are open.  What the model answers:
//   00 11                   -> 12 11 t1 t2 (device type)
//   61 20 xy                -> (70 + y) 20 + status bytes x .. x + y - 1
//   20 10 / 20 20           -> 10 01; fast forward / rewind
//   30 01 19 00 00          -> 10 01; stop (the position is held)
//   30 01 19 01 h           -> 10 01; closes file h (0: the current one)
//   30 01 19 02 h           -> 10 01; plays file h (0: the current one)
//   30 01 19 03 00          -> 10 01; records into a file opened for record
//   30 05 19 04 h hh mm ss ff -> 10 01; plays file h for the duration
//   30 04 19 10 00 s s s    -> 10 01; shuttle (speed kept as it came)
//   30 04 19 11 00 j j j    -> 10 01; jog (speed kept as it came)
//   30 04 19 12 h v v v     -> 10 01; variable play of file h
//   30 03 19 15 h 01 00     -> 10 01; cues file h at its start
//   30 07 19 15 h m 00 hh mm ss ff -> 10 01; cues file h at the time code
//                              (m 5, 6 or 7: the cue type)
//   30 01 19 19 h           -> 10 01; standby on: file h becomes current
//   30 1B 16 06 00 00 00 name(24) -> 10 01; starts an open for play
//   30 N 16 01 00 00 04 00 name 00 00 00 30 00 (N = name length + 9, name
//                              1-23 characters) -> 10 01; starts an open
//                              for record (the file is made when absent)
//   30 01 17 00 00          -> 30 04 18 00 00 code state handle: code 01
//                              while the open runs (OpenSteps() requests),
//                              then 08 with state 06 and the new handle, or
//                              kDdrOpenNoFile / kDdrOpenFull with 0 0; the
//                              last outcome again when no open runs
//   30 01 17 01 00          -> 30 BC 18 01 00 h..: the open handles, the
//                              current one first (BC = 1 + their count)
//   30 03 17 D2 00 06 01    -> 30 03 18 D2 00 06 mode (port mode)
//   30 03 17 D2 00 88 04    -> 30 06 18 D2 00 88 i0 i1 i2 i3 (port information)
//   30 03 17 D2 00 BA 03    -> 30 05 18 D2 00 BA 01 00 h (current handle h),
//                              or 00 00 00 when no file is current
//   30 02 1A C0 00 m        -> 30 BC 1B C0 00 m invalid, then for each bit
//                              of m in this order: timer (4 bytes), LTC (4
//                              bytes + 4 user bytes), VITC (4 + 4).  Bytes
//                              are sent for every bit of m; `invalid` is
//                              what a test sets (0: all valid)
//   30 03 1A D0 h 0C 01     -> 30 03 1B D0 h 0C state (06 open, 00 not)
//   30 03 1A 82 h 00 18     -> 30 1A 1B 82 h 00 name(24, zero padded; all
//                              zeros for a handle that is not open)
//   30 02 14 81 00 10       -> 30 0A 15 81 00 10 00 00 00 00 s s s s: the
//                              list size s = 192 x the files (most
//                              significant byte first)
//   30 07 14 81 00 10 o o o o 64 -> 30 6A 15 81 00 10 o o o o + 100 bytes:
//                              the name of file o / 192 (24 bytes), 64 zero
//                              bytes, its three values (4 bytes each, most
//                              significant first); past the last file
//                              30 06 15 81 00 10 o o o o (the end)
// Times are 4 bytes frames, seconds, minutes, hours in packed BCD; the
// play duration and the cue time come hours first.  The timer counts the
// current file's position, LTC and VITC its start time code + position.
//
// Status (9-pin bits): byte 1 bit 0 play, 1 record, 2 fast forward, 3
// rewind, 5 stop (also while still), 7 standby (a file is current); byte 2
// bit 0 cue done, 2 still, 3 shuttle, 4 jog, 5 variable; byte 4 bit 0 cue
// running.
//
// Time: play and record move the position one frame per two fields; play
// ends (still) at the file's end or the play duration.  The owner
// advances it with Advance(fields), and every status sense counts
// SenseClock() fields first (2 by default).  A cue runs for CueSteps()
// steps: each field is one (those of a status sense included), and each
// status sense one more.
//
// Strict check of what arrives, kept as anomalies (the model goes on): a
// frame that is neither a 9-pin command whose CMD-1 counts its data nor an
// extension frame whose N gives its size (a checksum after it included), a
// command the recorder does not know, or a data count or fixed byte its
// command does not take -> 11 12 01.  A transport command or close for a
// handle that is not open is acknowledged, changes nothing and is kept as
// an anomaly too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dcusim {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kDdrExt = 0x30;
constexpr size_t kDdrMaxOpen = 32, kDdrName = 24, kDdrListUnit = 192;
// Open answer codes and the open state.
constexpr uint8_t kDdrOpenBusy = 0x01, kDdrOpenDone = 0x08, kDdrOpenNoFile = 0x03, kDdrOpenFull = 0x04;
constexpr uint8_t kDdrStateOpen = 0x06;

// One frame as it arrived: `extension` for 30 N c c data, where `cmd` is
// the 2-byte command; else `cmd` is CMD-1 x 256 + CMD-2.
struct DdrCommand {
  bool extension = false;
  uint16_t cmd = 0;
  Bytes data;
};
// False when the bytes are not one frame of either form; `why` then says
// what is wrong.
bool ParseDdrFrame(const uint8_t* p, size_t n, DdrCommand* out, std::string* why = nullptr);

enum class DdrMode : uint8_t { Idle, Standby, Still, Cueing, Cued, Play, Record, FastForward, Rewind, Shuttle, Jog, Var };

struct DdrFile {
  std::string name;        // at most 24 characters
  uint32_t length = 0;     // frames
  uint32_t start = 0;      // time code of the first frame
  uint32_t values[3] = {}; // the list entry's three values
};

struct DdrOpen {
  uint8_t handle = 0;
  size_t file = 0;  // index into Files()
  bool record = false;
};

class Ddr {
 public:
  // No files, none open, idle; device type 20 25; port mode 10.
  explicit Ddr(int fps = 30);

  Bytes Answer(const uint8_t* frame, size_t n);
  Bytes Answer(const Bytes& frame) { return Answer(frame.data(), frame.size()); }
  void Advance(int fields);

  // Settable by tests.
  // Adds a file (or replaces the one of that name); the name is cut to 24.
  void AddFile(const std::string& name, uint32_t length, uint32_t start = 0, uint32_t v0 = 0, uint32_t v1 = 0,
               uint32_t v2 = 0);
  // Opens a file of the list for play as if the panel had; its handle
  // (0 when the file is unknown or 32 are open).
  uint8_t SeedOpen(const std::string& name);
  void SetCurrent(uint8_t handle);  // standby on for an open handle
  void SetType(uint8_t t1, uint8_t t2) { type_[0] = t1, type_[1] = t2; }
  void SetPortMode(uint8_t mode) { port_mode_ = mode; }
  void SetPortInfo(const uint8_t info[4]);
  void SetInvalidTimes(uint8_t mask) { invalid_ = mask; }
  void SetOpenSteps(int steps) { open_steps_ = steps >= 0 ? steps : 0; }
  void SetCueSteps(int steps) { cue_steps_ = steps > 0 ? steps : 1; }
  void SetSenseClock(int fields) { sense_clock_ = fields; }
  void SetPosition(uint32_t frames) { pos_ = frames, half_ = 0; }
  // Answers the command with 11 12 code (0: normally again).
  void SetNak(bool extension, uint16_t cmd, uint8_t code);

  // Observations.
  DdrMode Mode() const { return mode_; }
  Bytes Status() const;  // status bytes 0-9
  uint8_t CurrentHandle() const { return cur_; }
  std::string CurrentName() const;
  uint32_t Position() const { return pos_; }  // frames into the current file
  uint32_t PlayEnd() const { return end_; }
  Bytes RawSpeed() const { return speed_; }   // of the last shuttle, jog or variable play
  int CueType() const { return cue_type_; }   // m of the last cue, -1 none
  std::vector<uint8_t> Handles() const;       // as 18 01 lists them
  const std::vector<DdrOpen>& Opens() const { return open_; }
  const std::vector<DdrFile>& Files() const { return files_; }
  std::string NameOf(uint8_t handle) const;   // empty when not open
  bool OpenRunning() const { return pending_; }
  const std::vector<DdrCommand>& Commands() const { return commands_; }
  const std::vector<std::string>& Anomalies() const { return anomalies_; }
  int Fps() const { return fps_; }

 private:
  std::string check(const DdrCommand& c) const;  // what is wrong, else empty
  Bytes nine_pin(const DdrCommand& c);
  Bytes extension(const DdrCommand& c);
  Bytes transport(const DdrCommand& c);
  Bytes open_request(const DdrCommand& c);
  Bytes request(const DdrCommand& c);
  Bytes status_sense(uint8_t xy);
  int find_open(uint8_t handle) const;  // index into open_, -1 none
  int find_file(const std::string& name) const;
  uint8_t open_file(size_t file, bool record, uint8_t* code);
  bool take_handle(uint8_t h, const char* what);
  void finish_open();
  void step_cue();
  void close(size_t at);
  void note(std::string what);

  int fps_;
  uint8_t type_[2] = {0x20, 0x25};
  uint8_t port_mode_ = 0x10;
  uint8_t port_info_[4] = {};
  uint8_t invalid_ = 0;
  std::vector<DdrFile> files_;
  std::vector<DdrOpen> open_;
  uint8_t cur_ = 0;
  uint8_t next_handle_ = 1;
  DdrMode mode_ = DdrMode::Idle;
  uint32_t pos_ = 0, end_ = 0;
  int half_ = 0;
  Bytes speed_;
  int cue_type_ = -1;
  int cue_left_ = 0;
  int cue_steps_ = 3;
  int sense_clock_ = 2;
  bool pending_ = false;
  std::string pending_name_;
  bool pending_record_ = false;
  int open_left_ = 0;
  int open_steps_ = 2;
  uint8_t last_open_[3] = {};  // code, state, handle
  std::map<uint32_t, uint8_t> nak_;
  std::vector<DdrCommand> commands_;
  std::vector<std::string> anomalies_;
};

}  // namespace dcusim
