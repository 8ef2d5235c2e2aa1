// Odetics and AMP video servers behind one serial port of the DCU
// stand-in: a 9-pin (RS-422) machine (vtr_sim.h: transport, status, time)
// that loads clips by name and lists them.
//
// The panel hands the DCU CMD-1, CMD-2 and data, no checksum.  A command
// whose CMD-1 counts its data (low nibble) is checked that way; the named
// commands below carry a 2-byte byte count (most significant first) of the
// bytes after it instead, and inside it a 2-byte name length n and the
// name.  Both servers answer:
//   40 41                    -> 10 01; auto mode on: status byte 3 bit 7
//                               from the AutoSteps()-th status sense on
//   4A 14 00 n+2 00 n name   -> 10 01; IN PRESET: loads the clip; status
//                               byte 3 bit 0 (preset done) from the
//                               PresetSteps()-th status sense on (never for
//                               a clip the server lacks, which loads none)
//   A2 14 00 00 / A1 15 01   -> 8A 14 R (2 bytes: the bytes of IDs that
//                               follow) + up to ListBatch() IDs, each a
//                               2-byte length and the name; 80 14 once the
//                               list is through (or empty)
//   any 9-pin transport, status or time command of the VTR model, with
//   status bytes 0, 1 and 3 as above and below
// The Odetics server (names up to 24 characters) also:
//   28 31 id(8)              -> 10 01; RECALL: loads the clip whose first 8
//                               characters, zero padded, are the ID (none
//                               when it lacks one)
//   A0 14 / A0 15            -> 88 14 id(8) (one ID per answer), 80 14 once
//                               the list is through
// The AMP server (names up to 23 characters; the clip list shows the
// clips of the current folder) also:
//   4E 14 00 n+7 0E 00 n p0 p1 p2 p3 name -> 10 01; IN PRESET with the cue
//                               position p: a time code of the clip (frames,
//                               seconds, minutes, hours in BCD), held to
//                               the clip; the time code and timer go there
//   AA 13 00 n+3 43 00 n name -> 8A 13 00 14 + 8 zero bytes + the date (8
//                               bytes: 100-ns units since 1 January 1601
//                               UTC, most significant first; all FF when the
//                               clip has none) + the duration (frames,
//                               seconds, minutes, hours in BCD); 80 13 for a
//                               clip the server lacks
//   A0 2A / A0 2B            -> 82 2A / 82 2B N (2 bytes) + up to
//                               ListBatch() folder names (2-byte length,
//                               name); 80 2A / 80 2B once through
//   A2 0E 00 n+2 00 n name   -> 10 01 for a folder the server holds: it
//                               becomes current, status byte 0 bit 7 (busy)
//                               shows for FolderSteps() status senses; 11
//                               12 01 for one it lacks, and status byte 1
//                               bit 2 (no such folder) shows until the next
//                               folder change or transport command
//   A0 0F                    -> 82 0F 00 N 00 E name: the current folder
//                               (N = E + 2)
//   61 20 0A                 -> 7A 20 + status bytes 0-9
//
// Strict check of what arrives, kept as anomalies (the model goes on): a
// command the server does not take, a byte count that does not give the
// command's size, a name length that does not fit the count, an empty name
// or one longer than the server takes, or fixed data bytes other than the
// ones shown -> 11 12 01.
//
// Time: the 9-pin part's (vtr_sim.h); Advance(fields) also counts the
// fields as status senses for the waits above.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vtr_sim.h"

namespace dcusim {

using Bytes = std::vector<uint8_t>;

enum class ServerKind : uint8_t { Odetics, Amp };

// Status bits the servers add to the 9-pin ones.
constexpr uint8_t kSv0FolderBusy = 0x80, kSv1NoFolder = 0x04, kSv3Preset = 0x01, kSv3Auto = 0x80;
// The date of a clip without one.
constexpr uint64_t kNoDate = ~0ull;

// One command as it arrived; `name` the name it carries (a RECALL's ID
// with its zero padding cut), `position` the 4 cue bytes of 4E 14.
struct ServerCommand {
  uint8_t cmd1 = 0, cmd2 = 0;
  Bytes data;
  std::string name;
  Bytes position;
};

struct ServerClip {
  std::string name;
  uint32_t length = 0;  // frames
  uint32_t start = 0;   // time code of the first frame
  std::string folder;
  uint64_t date = kNoDate;  // 100-ns units since 1601-01-01 UTC
};

class ClipServer {
 public:
  ClipServer(ServerKind kind, int fps);
  virtual ~ClipServer() = default;

  Bytes Answer(const uint8_t* cmd, size_t n);
  Bytes Answer(const Bytes& cmd) { return Answer(cmd.data(), cmd.size()); }
  void Advance(int fields);

  // Settable by tests.  A clip goes into `folder` (the current one when
  // empty); a folder of a clip is made when absent.
  void AddClip(const std::string& name, uint32_t length, uint32_t start = 0, const std::string& folder = {},
               uint64_t date = kNoDate);
  void AddFolder(const std::string& name);
  void SetFolder(const std::string& name);  // made when absent
  void SetAutoSteps(int steps) { auto_steps_ = steps > 0 ? steps : 1; }
  void SetPresetSteps(int steps) { preset_steps_ = steps > 0 ? steps : 1; }
  void SetFolderSteps(int steps) { folder_steps_ = steps >= 0 ? steps : 0; }
  void SetListBatch(int n) { list_batch_ = n > 0 ? n : 1; }
  void SetNak(uint8_t cmd1, uint8_t cmd2, uint8_t code);  // code 0: answer normally again
  Vtr& Transport() { return vtr_; }  // the 9-pin part: status bytes, times, device type

  // Observations.
  ServerKind Kind() const { return kind_; }
  const ServerClip* Loaded() const;
  std::string LoadedName() const;
  bool AutoMode() const { return auto_; }
  bool PresetDone() const { return loaded_ >= 0 && preset_left_ == 0; }
  uint32_t CuePosition() const { return cue_; }  // time code of the last load (frames)
  const std::string& Folder() const { return folder_; }
  const std::vector<std::string>& Folders() const { return folders_; }
  const std::vector<ServerClip>& Clips() const { return clips_; }
  const std::vector<ServerCommand>& Commands() const { return commands_; }
  const std::vector<std::string>& Anomalies() const { return anomalies_; }
  size_t MaxName() const { return kind_ == ServerKind::Odetics ? 24 : 23; }

  // The 8-byte form of a name: its first 8 characters, zero padded.
  static std::string FixedId(const std::string& name);

 private:
  std::string check(ServerCommand* c) const;  // what is wrong, else empty
  Bytes dispatch(const ServerCommand& c);
  Bytes long_list(bool first);
  Bytes folder_list(const ServerCommand& c);
  Bytes clip_data(const ServerCommand& c);
  Bytes folder_change(const ServerCommand& c);
  void load(int clip, bool cue, uint32_t tc);
  void steps(int n);
  void show_status(bool busy);
  std::vector<size_t> listed() const;  // the clips a list shows
  int find_clip(const std::string& name) const;
  void note(std::string what);

  ServerKind kind_;
  int fps_;
  Vtr vtr_;
  std::vector<ServerClip> clips_;
  std::vector<std::string> folders_;
  std::string folder_;
  int loaded_ = -1;
  uint32_t cue_ = 0;
  bool auto_ = false;
  int auto_left_ = 0, preset_left_ = 0, busy_left_ = 0;
  int auto_steps_ = 1, preset_steps_ = 2, folder_steps_ = 1;
  bool no_folder_ = false;
  int list_batch_ = 10;
  size_t list_next_ = 0, folder_next_ = 0;
  std::map<uint16_t, uint8_t> nak_;
  std::vector<ServerCommand> commands_;
  std::vector<std::string> anomalies_;
};

class Odetics : public ClipServer {
 public:
  explicit Odetics(int fps = 30) : ClipServer(ServerKind::Odetics, fps) {}
};

class Amp : public ClipServer {
 public:
  explicit Amp(int fps = 30) : ClipServer(ServerKind::Amp, fps) {}
};

// 100-ns units since 1601-01-01 UTC of a UTC calendar time (for clip dates).
uint64_t WindowsTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace dcusim
