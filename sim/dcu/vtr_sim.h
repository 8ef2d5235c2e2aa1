// A 9-pin (RS-422) VTR behind one serial port of the DCU stand-in.
//
// The panel hands the DCU a command as CMD-1, CMD-2 and data (no checksum;
// the low nibble of CMD-1 is the number of data bytes); the DCU returns the
// VTR's answer the same way.  What the model answers:
//   00 11            -> 12 11 t1 t2 (the device type bytes)
//   20 00 stop       -> 10 01; status 1 bit 5 (stop), standby kept
//   20 01 play       -> 10 01; status 1 bits 0 (play) and 7 (standby on)
//   20 02 record     -> 10 01; status 1 bits 0, 1 (record) and 7
//   20 04 standby off-> 10 01; status 1 bit 7 cleared, stopped
//   20 10 / 20 20    -> 10 01; status 1 bit 2 (FF) / bit 3 (rewind), and 7
//   20 55            -> 10 01 (anti-clog timer enable)
//   21 11|21 v, 22 11|21 n1 n2 (jog), 21 13|23 v (shuttle), 22 12|22 n1 n2
//   (variable)       -> 10 01; status 2 bit 4 (jog; with bit 2, still, at
//                       speed 0), bit 3 (shuttle), bit 5 (variable)
//   24 31 f s m h    -> 10 01; status 4 bit 0 (cueing) until the cue takes
//                       its fields, then status 2 bit 0 (cue complete),
//                       stopped, both times at the cue point
//   41 36 m          -> 10 01 (timer mode select, m kept)
//   61 20 xy         -> (70 + y) 20 + status bytes x .. x + y - 1 (61 20 09:
//                       79 20 + bytes 0-8)
//   61 0C 04         -> 74 00 + timer-1 time
//   61 0C 01 / 02    -> 74 04 / 74 06 + time code
//   61 0C 11 / 22 / 33 -> 78 04 / 78 06 / 78 04 + time code + user bits
//   anything else, or a byte count that CMD-1 does not give
//                    -> 11 12 01 (NAK, unknown command)
// Times are 4 bytes frames, seconds, minutes, hours in packed BCD.
//
// Time: play and record advance both the timer and the time code one frame
// per two fields.  The model has no clock of its own: the owner advances it
// with Advance(fields), and every status sense (61 20) that arrives counts
// SenseClock() fields first (2 by default, the panel polls status every
// other field; 0 leaves the clock to Advance alone).
//
// Faults: status senses unanswered, a 79 20 with 8 status bytes, a NAK
// with any code for any command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dcusim {

using Bytes = std::vector<uint8_t>;

// CMD-1, CMD-2 and the data its CMD-1 counts; false when the bytes are not
// exactly one command.
struct VtrCommand {
  uint8_t cmd1 = 0, cmd2 = 0;
  Bytes data;
};
bool ParseVtrCommand(const uint8_t* p, size_t n, VtrCommand* out);
// Whether the model below answers CMD-1 CMD-2 (with any data).
bool VtrTakes(uint8_t cmd1, uint8_t cmd2);

// The 9-pin ACK (10 01) and NAK (11 12 code) every 9-pin device answers;
// code 01 is an unknown command.
constexpr uint8_t kNakUnknown = 0x01;
Bytes NinePinAck();
Bytes NinePinNak(uint8_t code);
// frames -> frames, seconds, minutes, hours (packed BCD, hours mod 24),
// and the reverse with the flag bits masked off (3F, 7F, 7F, 3F).
Bytes FramesToBcd(uint32_t frames, int fps);
uint32_t BcdToFrames(const uint8_t t[4], int fps);

// Status bits the model writes (status byte, mask).
constexpr uint8_t kS1Play = 0x01, kS1Rec = 0x02, kS1FF = 0x04, kS1Rew = 0x08, kS1Stop = 0x20, kS1Standby = 0x80;
constexpr uint8_t kS2CueDone = 0x01, kS2Still = 0x04, kS2Shuttle = 0x08, kS2Jog = 0x10, kS2Var = 0x20;
constexpr uint8_t kS4Cueing = 0x01;

struct VtrFaults {
  bool mute_status = false;   // 61 20 goes unanswered
  bool short_status = false;  // 79 20 carries 8 status bytes, not 9
};

class Vtr {
 public:
  // Standby on and stopped; device type 20 25; times 00:00:00:00.
  explicit Vtr(int fps = 30);

  // The answer to one command (empty: none).
  Bytes Answer(const uint8_t* cmd, size_t n);
  Bytes Answer(const Bytes& cmd) { return Answer(cmd.data(), cmd.size()); }
  // Lets `fields` fields pass.
  void Advance(int fields);

  // Settable by tests.
  uint8_t* Status() { return status_; }  // 10 status bytes
  const uint8_t* Status() const { return status_; }
  void SetType(uint8_t t1, uint8_t t2) { type_[0] = t1, type_[1] = t2; }
  void SetTimerFrames(uint32_t f) { timer_ = f; }
  void SetTimecodeFrames(uint32_t f) { tc_ = f; }
  void SetUserBits(const uint8_t ub[4]);
  void SetNak(uint8_t cmd1, uint8_t cmd2, uint8_t code);  // code 0: answer normally again
  void SetCueFields(int fields) { cue_fields_ = fields; }
  void SetSenseClock(int fields) { sense_clock_ = fields; }
  VtrFaults& Faults() { return faults_; }

  // Observations.
  uint32_t TimerFrames() const { return timer_; }
  uint32_t TimecodeFrames() const { return tc_; }
  Bytes TimerBytes() const { return Bcd(timer_); }    // as 74 00 carries it
  Bytes TimecodeBytes() const { return Bcd(tc_); }
  bool Running() const { return running_; }
  int TimerMode() const { return timer_mode_; }       // m of the last 41 36, -1 none
  int SenseClock() const { return sense_clock_; }
  const std::vector<std::string>& Anomalies() const { return anomalies_; }

  // frames -> frames, seconds, minutes, hours (packed BCD, hours mod 24).
  Bytes Bcd(uint32_t frames) const;
  // The reverse, with the flag bits masked off (3F, 7F, 7F, 3F).
  uint32_t FromBcd(const uint8_t t[4]) const;

 private:
  Bytes motion(const VtrCommand& c);
  Bytes time_sense(uint8_t which);
  Bytes status_sense(uint8_t xy);

  int fps_;
  uint8_t type_[2] = {0x20, 0x25};
  uint8_t status_[10] = {};
  uint8_t ub_[4] = {};
  uint32_t timer_ = 0, tc_ = 0, cue_to_ = 0;
  bool running_ = false;
  int half_ = 0;          // a field of a frame already passed while running
  int cue_left_ = -1;     // fields until the cue completes, -1 none
  int cue_fields_ = 6;
  int sense_clock_ = 2;
  int timer_mode_ = -1;
  VtrFaults faults_;
  std::map<uint16_t, uint8_t> nak_;
  std::vector<std::string> anomalies_;
};

}  // namespace dcusim
