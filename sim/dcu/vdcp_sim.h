// A VDCP video server port behind one serial port of the DCU stand-in.
//
// The panel hands the DCU a command as STX 02, byte count BC (the bytes
// from CMD-1 to the last data byte), CMD-1, CMD-2 and data, without a
// checksum; the DCU hands the server's answer back the same way, or as
// the single ACK byte 04, or NAK 05 + code.  A command whose CMD-1 is
// 20 or 30 and that carries a clip ID takes a fixed ID (8 bytes, blank
// padded); the same command with bit 7 of CMD-1 set (A0, B0) takes a
// variable ID (a length byte, then the name).  What the model answers:
//   10 00 STOP            -> 04; the port goes idle (no active clip)
//   10 01 PLAY            -> 04; plays the loaded clip at normal speed
//   10 02 RECORD          -> 04; records into a clip prepared by 20 23
//   10 04 STILL           -> 04; holds the position
//   10 06 CONTINUE        -> 04; records after 20 23, else plays
//   10 07 JOG n | b0-b3   -> 04; moves by the signed byte n, or by the
//                            32-bit number b0-b3 (most significant first),
//                            within the clip, and holds there (jog)
//   10 08 VAR s0 s1 s2    -> 04; plays at the 24-bit two's-complement speed
//                            s0-s2 in 1/65,536 of normal speed
//   20 22 SELECT PORT p   -> 04; the status then shows the port up
//   20|A0 23 RECORD INIT ID dur(4) -> 04; makes (or empties) the clip, cues
//   20|A0 24 PLAY CUE ID  -> 04; loads and cues the clip at its start
//   20|A0 25 CUE WITH DATA ID start(4) dur(4) -> 04; loads and cues it at
//                            start and plays dur from there
//   30 01 OPEN PORT p 00  -> 02 03 30 81 01 (granted)
//   30|B0 02 NEXT         -> 30|B0 82: the next IDs of the list (below)
//   30 05 PORT STATUS xy  -> 02 BC 30 85 xy + y status bytes from byte x
//                            (30 05 05 -> 02 08 30 85 05 s0 s1 s2 s3 s4)
//   30 06 POSITION r      -> 02 07 30 86 r f s m h: r 1 or 2 the position,
//                            r 0 the time left to the clip's (or cue's) end
//   30|B0 07 ACTIVE ID    -> 30 87 a ID(8), or B0 87 a len name: a = 01 and
//                            the loaded clip, or 00 and no ID when idle
//   30 08 DEVICE TYPE     -> 02 12 30 88 + 16 characters of the kind
//   30|B0 11 ID LIST      -> 30|B0 91: the first IDs of the list
//   30|B0 14 ID SIZE ID   -> 02 06 30|B0 94 f s m h (00s for an unknown ID)
//   C0 17 m               -> 04; m 0 off, 2 recue, 3 loop (an EVS server
//                            then plays a clip round from its end)
//   C0 18                 -> 02 02 C0 98 from an EVS server; 05 01 otherwise
// ID list answers: two count bytes (the IDs still to come after this
// answer, most significant first), then up to ListBatch() IDs: 8 bytes
// each (30), or a length byte and the name (B0); at most 240 bytes of IDs
// per answer.  An answer without IDs ends the list.  Clip names are kept
// to 200 characters.
// Status (the model's reading of the published bits):
//   byte 0: bit 0 idle, 1 cue/init running, 2 play or record, 3 still,
//           4 jog, 5 variable play, 7 cue/init done (cued, not moved yet)
//   byte 1: 0 until SELECT PORT; then bit 0 (port up), and bit 7 while
//           recording
//   bytes 2-4: error bits as a test sets them (ErrorStatus()); a cue of
//           an ID the server does not hold sets kIdNotFound in byte 3, the
//           next cue of a clip it holds clears it
// Times are 4 bytes frames, seconds, minutes, hours in packed BCD; bit 6 of
// the frames byte is the drop-frame flag (set in answers with
// SetDropFrame, masked off with the other flag bits in what arrives).
//
// Time: play, variable play and record move the position one frame per
// two fields at normal speed.  The model has no clock of its own: the
// owner advances it with Advance(fields), and every position request
// (30 06 r 1 or 2) counts SenseClock() fields first (2 by default: the
// panel asks the position every other field).  A cue runs for CueSteps()
// requests (30 05, 30 06, 30|B0 07) or as many fields, whichever come
// first, then shows cue/init done.
//
// Strict check of what arrives, kept as anomalies (the model goes on): a
// frame without STX, shorter than 4 bytes, or whose BC does not give its
// size (a checksum after the counted bytes included) -> 05 40 (framing);
// a command the server does not know, or with a data count or ID its
// command does not take -> 05 01 (undefined command).
//
// Faults: a NAK with any code for any command, any command unanswered,
// STILL left without effect (a server that never shows still).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dcusim {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kVdcpStx = 0x02, kVdcpAck = 0x04, kVdcpNak = 0x05;
constexpr uint8_t kVdcpNakUndefined = 0x01, kVdcpNakFraming = 0x40;

// Status byte 0 bits.
constexpr uint8_t kV0Idle = 0x01, kV0Cueing = 0x02, kV0PlayRec = 0x04, kV0Still = 0x08, kV0Jog = 0x10,
                  kV0Var = 0x20, kV0CueDone = 0x80;
// Status byte 1 bits.
constexpr uint8_t kV1PortUp = 0x01, kV1Record = 0x80;
// Status byte 3 bit of a cue to an unknown ID.
constexpr uint8_t kIdNotFound = 0x01;

// One command as it arrived.  `variable` is bit 7 of CMD-1 on a command
// that carries an ID; `id` is the ID (a fixed one with its blanks) and
// `rest` the data after it; without an ID `rest` is all the data.
struct VdcpCommand {
  uint8_t cmd1 = 0, cmd2 = 0;
  Bytes data;
  bool variable = false;
  std::string id;
  Bytes rest;
};
// False when the bytes are not one frame (STX, a BC of at least 2 that
// gives the size); `why` then says what is wrong.  The data is not checked
// against the command here.
bool ParseVdcpFrame(const uint8_t* p, size_t n, VdcpCommand* out, std::string* why = nullptr);

enum class VdcpKind : uint8_t {
  Evs,     // "EVSXTSERVER:1.00"
  Abekas,  // "Abekas Mira:    "
  Other,   // "VDCP SERVER 1.00"
};

enum class VdcpMode : uint8_t { Idle, Cueing, Cued, Play, Record, Still, Jog, Var };

struct VdcpClip {
  std::string name;
  uint32_t start = 0;   // time code of the first frame
  uint32_t length = 0;  // frames
};

struct VdcpFaults {
  bool ignore_still = false;  // STILL is acknowledged but changes nothing
};

class Vdcp {
 public:
  // Idle, port not selected, no clips, kind Other.
  explicit Vdcp(int fps = 30);

  // The answer to one frame (empty: none).
  Bytes Answer(const uint8_t* frame, size_t n);
  Bytes Answer(const Bytes& frame) { return Answer(frame.data(), frame.size()); }
  // Lets `fields` fields pass.
  void Advance(int fields);

  // Settable by tests.
  void SetKind(VdcpKind kind) { kind_ = kind; }
  // Adds a clip (or replaces the one of that name); the name is cut to 200
  // characters.
  void AddClip(const std::string& name, uint32_t length, uint32_t start = 0);
  void ClearClips();
  uint8_t* ErrorStatus() { return err_; }  // status bytes 2-4
  void SetDropFrame(bool df) { drop_frame_ = df; }
  void SetPosition(uint32_t frames);
  void SetNak(uint8_t cmd1, uint8_t cmd2, uint8_t code);  // code 0: answer normally again
  void SetMute(uint8_t cmd1, uint8_t cmd2, bool mute);    // no answer at all
  void SetCueSteps(int steps) { cue_steps_ = steps > 0 ? steps : 1; }
  void SetSenseClock(int fields) { sense_clock_ = fields; }
  void SetListBatch(int ids) { list_batch_ = ids > 0 ? ids : 1; }
  VdcpFaults& Faults() { return faults_; }

  // Observations.
  VdcpMode Mode() const { return mode_; }
  Bytes Status() const;                      // bytes 0-4 as 30 85 carries them
  const VdcpClip* Loaded() const;            // the active clip, null when idle
  std::string LoadedName() const;
  uint32_t Position() const { return static_cast<uint32_t>(pos_ >> 16); }  // frames
  Bytes PositionBytes() const { return Bcd(Position()); }
  int32_t Speed() const { return speed_; }   // 1/65,536 of normal speed
  uint32_t PlayOut() const { return out_; }  // where play ends
  uint32_t RecordDuration() const { return rec_dur_; }  // of the last 20 23, frames
  int LoopRecue() const { return loop_recue_; }  // m of the last C0 17, -1 none
  int OpenedPort() const { return opened_; }     // p of the last 30 01, -1 none
  int SelectedPort() const { return selected_; } // p of the last 20 22, -1 none
  const std::vector<VdcpClip>& Clips() const { return clips_; }
  const std::vector<VdcpCommand>& Commands() const { return commands_; }  // every frame taken
  const std::vector<std::string>& Anomalies() const { return anomalies_; }
  int SenseClock() const { return sense_clock_; }

  // frames -> frames, seconds, minutes, hours (packed BCD, hours mod 24).
  Bytes Bcd(uint32_t frames) const;
  // The reverse, with the flag bits masked off (3F, 7F, 7F, 3F).
  uint32_t FromBcd(const uint8_t t[4]) const;
  // The fixed form of a name: its first 8 characters, blank padded.
  static std::string FixedId(const std::string& name);

 private:
  Bytes dispatch(const VdcpCommand& c);
  Bytes transport(const VdcpCommand& c);
  Bytes cue(const VdcpCommand& c);
  Bytes list(const VdcpCommand& c, bool first);
  Bytes request(const VdcpCommand& c);
  void step_cue();
  void move_field();
  int find_clip(const VdcpCommand& c) const;
  void load(int clip, uint32_t at, uint32_t out, bool record);
  void note(std::string what);

  int fps_;
  VdcpKind kind_ = VdcpKind::Other;
  VdcpMode mode_ = VdcpMode::Idle;
  std::vector<VdcpClip> clips_;
  int loaded_ = -1;
  bool record_ready_ = false;  // the loaded clip was made by 20 23
  int64_t pos_ = 0;            // 1/65,536 frames
  int32_t speed_ = 0;
  uint32_t out_ = 0;
  uint32_t rec_dur_ = 0;
  int cue_left_ = 0;
  int cue_steps_ = 3;
  int sense_clock_ = 2;
  int list_batch_ = 10;
  size_t list_next_ = 0;
  bool drop_frame_ = false;
  int loop_recue_ = -1;
  int opened_ = -1, selected_ = -1;
  uint8_t err_[3] = {};
  VdcpFaults faults_;
  std::map<uint16_t, uint8_t> nak_;
  std::set<uint16_t> mute_;
  std::vector<VdcpCommand> commands_;
  std::vector<std::string> anomalies_;
};

}  // namespace dcusim
