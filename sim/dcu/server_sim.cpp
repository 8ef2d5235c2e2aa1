/*
 * Plays a video server on a 9-pin line: takes a command as bytes and returns the bytes of the
 * answer. Answer() has check() test the size and pull out the name and cue, logs the command, and
 * hands it to dispatch(), which either serves it from the tables of clips and folders or passes it
 * to the VTR model in vtr_. The waits for auto mode, preset and folder change are counters that
 * run down with status senses or fields. show_status() writes their outcome into the VTR's own
 * status bytes, so the VTR's answer carries it.
 */
#include "server_sim.h"

#include <algorithm>

#include "dcu_sim.h"

namespace dcusim {

namespace {

enum class Op : uint8_t {
  AutoOn, InPreset, InPresetCue, LongFirst, LongNext, Recall, FixedFirst, FixedNext,
  ClipData, FolderFirst, FolderNext, FolderChange, FolderName,
};

// Bits of Spec::kinds: a row is taken when it shares a bit with the server's own, and kBoth is 1 |
// 2 = 3.
constexpr uint8_t kOdetics = 1, kAmp = 2, kBoth = kOdetics | kAmp;
constexpr int kNoPrefix = -1;

// The server's own commands: who takes them, whether they carry a byte
// count (then: the byte before the name length, the 4 cue bytes after it)
// or the data their CMD-1 counts, and those data bytes when fixed.
struct Spec {
  uint8_t cmd1, cmd2, kinds;
  bool counted;
  int prefix;
  bool position;
  Bytes fixed;
  Op op;
};
// In rows that are not counted, the low nibble of CMD-1 is the number of data bytes check()
// demands: 28 31 takes 8, A1 15 takes 1, A0 14 none. Counted rows are exempt, so the A of 4A 14
// does not ask for ten bytes.
const Spec kSpecs[] = {
    {0x40, 0x41, kBoth, false, kNoPrefix, false, {}, Op::AutoOn},
    {0x4A, 0x14, kBoth, true, kNoPrefix, false, {}, Op::InPreset},
    {0xA2, 0x14, kBoth, false, kNoPrefix, false, {0x00, 0x00}, Op::LongFirst},
    {0xA1, 0x15, kBoth, false, kNoPrefix, false, {0x01}, Op::LongNext},
    {0x28, 0x31, kOdetics, false, kNoPrefix, false, {}, Op::Recall},
    {0xA0, 0x14, kOdetics, false, kNoPrefix, false, {}, Op::FixedFirst},
    {0xA0, 0x15, kOdetics, false, kNoPrefix, false, {}, Op::FixedNext},
    {0x4E, 0x14, kAmp, true, 0x0E, true, {}, Op::InPresetCue},
    {0xAA, 0x13, kAmp, true, 0x43, false, {}, Op::ClipData},
    {0xA0, 0x2A, kAmp, false, kNoPrefix, false, {}, Op::FolderFirst},
    {0xA0, 0x2B, kAmp, false, kNoPrefix, false, {}, Op::FolderNext},
    {0xA2, 0x0E, kAmp, true, kNoPrefix, false, {}, Op::FolderChange},
    {0xA0, 0x0F, kAmp, false, kNoPrefix, false, {}, Op::FolderName},
};


// Null also for a pair that belongs to the other kind, such as A0 14 on the AMP server; check()
// and dispatch() then treat it as a command for the VTR.
const Spec* find_spec(uint8_t cmd1, uint8_t cmd2, ServerKind kind) {
  const uint8_t me = kind == ServerKind::Odetics ? kOdetics : kAmp;
  for (const Spec& s : kSpecs)
    if (s.cmd1 == cmd1 && s.cmd2 == cmd2 && (s.kinds & me)) return &s;
  return nullptr;
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put_name(Bytes* b, const std::string& name) {
  b->push_back(static_cast<uint8_t>(name.size() >> 8));
  b->push_back(static_cast<uint8_t>(name.size()));
  b->insert(b->end(), name.begin(), name.end());
}

// CMD-1, CMD-2, then the 2-byte count of the entries and the entries.
Bytes counted_answer(uint8_t cmd1, uint8_t cmd2, const Bytes& entries) {
  Bytes a = {cmd1, cmd2, static_cast<uint8_t>(entries.size() >> 8), static_cast<uint8_t>(entries.size())};
  a.reserve(a.size() + entries.size());  // room first: GCC 12 misreads the growing copy
  a.insert(a.end(), entries.begin(), entries.end());
  return a;
}

constexpr size_t kMaxListBytes = 240;  // of IDs or folder names in one answer

}  // namespace

// Shifts the date to a year that begins in March, so that a leap day comes last, counts days in
// 400-year eras, and adds the seconds from 1601 to 1970. 1970-01-01 gives y = 1969, era 4, yoe
// 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is day 0.
uint64_t WindowsTime(int year, int month, int day, int hour, int minute, int second) {
  // Days since 1970-01-01 of a proleptic Gregorian date.
  const int y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so 399 is taken off a negative year to round down: y = -1
  // gives era -1 and yoe 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  const int64_t unix_s = days * 86400 + hour * 3600 + minute * 60 + second;
  return static_cast<uint64_t>(unix_s + 11644473600LL) * 10000000ull;
}

// fps_ is declared before vtr_, so the VTR gets the corrected rate. The current folder is in
// folders_ from the start, and SetFolder() and folder_change() keep it so.
ClipServer::ClipServer(ServerKind kind, int fps) : kind_(kind), fps_(fps > 0 ? fps : 30), vtr_(fps_) {
  folders_.push_back("default");
  folder_ = "default";
}

void ClipServer::note(std::string what) { anomalies_.push_back(std::move(what)); }

std::string ClipServer::FixedId(const std::string& name) {
  std::string id = name.substr(0, 8);
  id.resize(8, '\0');
  return id;
}

void ClipServer::AddFolder(const std::string& name) {
  if (std::find(folders_.begin(), folders_.end(), name) == folders_.end()) folders_.push_back(name);
}

void ClipServer::SetFolder(const std::string& name) {
  AddFolder(name);
  folder_ = name;
}

void ClipServer::AddClip(const std::string& name, uint32_t length, uint32_t start, const std::string& folder,
                         uint64_t date) {
  ServerClip c{name, length, start, folder.empty() ? folder_ : folder, date};
  AddFolder(c.folder);
  // A clip with the same name and folder is overwritten in place, which keeps its index and its
  // position in lists. loaded_ stays right because no clip is ever removed.
  for (ServerClip& have : clips_)
    if (have.name == c.name && have.folder == c.folder) {
      have = c;
      return;
    }
  clips_.push_back(c);
}

void ClipServer::SetNak(uint8_t cmd1, uint8_t cmd2, uint8_t code) {
  const uint16_t key = static_cast<uint16_t>(cmd1 << 8 | cmd2);
  if (code)
    nak_[key] = code;
  else
    nak_.erase(key);
}

// The pointer leads into clips_, so adding a clip may leave it dangling.
const ServerClip* ClipServer::Loaded() const { return loaded_ < 0 ? nullptr : &clips_[static_cast<size_t>(loaded_)]; }

std::string ClipServer::LoadedName() const { return loaded_ < 0 ? std::string() : clips_[static_cast<size_t>(loaded_)].name; }

// Gives indexes into clips_, in the order the clips were added. list_next_ counts positions in
// this result, not clip indexes.
std::vector<size_t> ClipServer::listed() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < clips_.size(); ++i)
    if (kind_ == ServerKind::Odetics || clips_[i].folder == folder_) out.push_back(i);
  return out;
}

// Looks at the listed clips alone, so the AMP server does not find a clip outside its current
// folder. Of equal names on the Odetics server the first added wins.
int ClipServer::find_clip(const std::string& name) const {
  for (size_t i : listed())
    if (clips_[i].name == name) return static_cast<int>(i);
  return -1;
}

// ---- time and status -------------------------------------------------------------

void ClipServer::steps(int n) {
  for (int i = 0; i < n; ++i) {
    if (auto_left_ > 0) --auto_left_;
    if (preset_left_ > 0) --preset_left_;
    if (busy_left_ > 0) --busy_left_;
  }
}

void ClipServer::Advance(int fields) {
  steps(fields);
  vtr_.Advance(fields);
}

// Runs after steps(), when busy_left_ may have just reached zero, so the caller passes in the busy
// state it read before.
void ClipServer::show_status(bool busy) {
  uint8_t* s = vtr_.Status();
  s[0] = static_cast<uint8_t>((s[0] & ~kSv0FolderBusy) | (busy ? kSv0FolderBusy : 0));
  if (no_folder_) s[1] |= kSv1NoFolder;
  // With auto_steps_ at 1 the auto bit is on at the first sense after 40 41; with preset_steps_ at
  // 2 the preset bit waits for the second sense after the load.
  s[3] = static_cast<uint8_t>((s[3] & ~(kSv3Auto | kSv3Preset)) | (auto_ && auto_left_ == 0 ? kSv3Auto : 0) |
                              (PresetDone() ? kSv3Preset : 0));
}

// ---- commands --------------------------------------------------------------------

std::string ClipServer::check(ServerCommand* c) const {
  const Spec* s = find_spec(c->cmd1, c->cmd2, kind_);
  const Bytes& d = c->data;
  // A command of the VTR model has no Spec but still goes through the data count test below.
  if (!s) {
    if (!VtrTakes(c->cmd1, c->cmd2))
      return Fmt("%s command %02X.%02X is not one the server takes", kind_ == ServerKind::Odetics ? "Odetics" : "AMP",
                 c->cmd1, c->cmd2);
  }
  if (!s || !s->counted) {
    if (d.size() != (c->cmd1 & 0x0Fu)) return Fmt("9-pin command %02X.%02X with %zu data bytes", c->cmd1, c->cmd2, d.size());
    if (s && !s->fixed.empty() && d != s->fixed) return Fmt("command %02X.%02X with data other than it takes", c->cmd1, c->cmd2);
    if (s && s->op == Op::Recall) {
      c->name.assign(d.begin(), d.end());
      c->name = c->name.substr(0, c->name.find('\0'));
    }
    return {};
  }
  // Count (2), [prefix], name length (2), [cue position (4)], name.
  const size_t head = 2 + (s->prefix != kNoPrefix ? 1 : 0) + 2 + (s->position ? 4 : 0);
  // The size is tested first, as get16() reads two bytes. A 5-character name in 4E 14 has a head
  // of 9 and 14 data bytes in all, so its count must be 12.
  if (d.size() < head || get16(&d[0]) != d.size() - 2)
    return Fmt("command %02X.%02X of %zu data bytes does not carry its byte count", c->cmd1, c->cmd2, d.size());
  size_t at = 2;
  if (s->prefix != kNoPrefix && d[at++] != s->prefix)
    return Fmt("command %02X.%02X with %02X where %02X belongs", c->cmd1, c->cmd2, d[2], s->prefix);
  const size_t n = get16(&d[at]);
  at += 2;
  if (s->position) {
    c->position.assign(d.begin() + static_cast<ptrdiff_t>(at), d.begin() + static_cast<ptrdiff_t>(at + 4));
    at += 4;
  }
  // The name has to fill the data to its end, so neither spare bytes nor a name cut short gets
  // through.
  if (n == 0 || n != d.size() - at || n > MaxName())
    return Fmt("command %02X.%02X with a name of %zu characters in %zu bytes (at most %zu)", c->cmd1, c->cmd2, n,
               d.size() - at, MaxName());
  c->name.assign(d.begin() + static_cast<ptrdiff_t>(at), d.end());
  return {};
}

Bytes ClipServer::Answer(const uint8_t* p, size_t n) {
  if (n < 2) {
    note(Fmt("command of %zu bytes is too short", n));
    return NinePinNak(kNakUnknown);
  }
  ServerCommand c;
  c.cmd1 = p[0];
  c.cmd2 = p[1];
  c.data.assign(p + 2, p + n);
  const std::string bad = check(&c);
  if (!bad.empty()) {
    note(bad);
    return NinePinNak(kNakUnknown);
  }
  // From here a command is logged even if SetNak() turns the answer into a refusal; a refused one
  // does not reach dispatch() and changes no clip, folder or transport state.
  commands_.push_back(c);
  const auto refused = nak_.find(static_cast<uint16_t>(c.cmd1 << 8 | c.cmd2));
  if (refused != nak_.end()) return NinePinNak(refused->second);
  return dispatch(c);
}

// A negative clip unloads, leaving cue_ and the VTR's times as they were.
void ClipServer::load(int clip, bool cue, uint32_t tc) {
  loaded_ = clip;
  preset_left_ = clip < 0 ? 0 : preset_steps_;
  if (clip < 0) return;
  const ServerClip& c = clips_[static_cast<size_t>(clip)];
  // The end itself is allowed as a position: start 100 and length 50 turn 400 into 150 with timer
  // 50, and 20 into 100 with timer 0.
  cue_ = cue ? std::clamp(tc, c.start, c.start + c.length) : c.start;
  vtr_.SetTimecodeFrames(cue_);
  vtr_.SetTimerFrames(cue_ - c.start);
}

Bytes ClipServer::dispatch(const ServerCommand& c) {
  const Spec* s = find_spec(c.cmd1, c.cmd2, kind_);
  if (!s) {
    if (c.cmd1 == 0x61 && c.cmd2 == 0x20) {
      // Read before the step, so a folder change with folder_steps_ at 1 shows busy at one sense;
      // auto and preset are judged after the step.
      const bool busy = busy_left_ > 0;
      steps(1);
      show_status(busy);
    } else if (c.cmd1 >= 0x20 && c.cmd1 <= 0x24) {
      no_folder_ = false;  // a transport command
    }
    const Bytes raw = {c.cmd1, c.cmd2};
    Bytes cmd = raw;
    cmd.insert(cmd.end(), c.data.begin(), c.data.end());
    return vtr_.Answer(cmd);
  }
  switch (s->op) {
    case Op::AutoOn:
      // Sending 40 41 again does not start the wait over.
      if (!auto_) auto_left_ = auto_steps_;
      auto_ = true;
      return NinePinAck();
    case Op::InPreset: case Op::Recall: {
      int clip = -1;
      if (s->op == Op::InPreset) {
        clip = find_clip(c.name);
      } else {
        // Both sides are padded to 8, since check() cut the zeros from the ID. The loop does not
        // stop at a match, so the last of several clips with one ID is loaded.
        for (size_t i : listed())
          if (FixedId(clips_[i].name) == FixedId(c.name)) clip = static_cast<int>(i);
      }
      load(clip, false, 0);
      return NinePinAck();
    }
    case Op::InPresetCue: {
      load(find_clip(c.name), true, BcdToFrames(c.position.data(), fps_));
      return NinePinAck();
    }
    case Op::LongFirst: return long_list(true);
    case Op::LongNext: return long_list(false);
    case Op::FixedFirst: case Op::FixedNext: {
      // The long list moves the same cursor, so either first command restarts both lists.
      if (s->op == Op::FixedFirst) list_next_ = 0;
      const std::vector<size_t> ids = listed();
      if (list_next_ >= ids.size()) return {0x80, 0x14};
      const std::string id = FixedId(clips_[ids[list_next_++]].name);
      Bytes a = {0x88, 0x14};
      a.insert(a.end(), id.begin(), id.end());
      return a;
    }
    case Op::ClipData: return clip_data(c);
    case Op::FolderFirst: case Op::FolderNext: return folder_list(c);
    case Op::FolderChange: return folder_change(c);
    case Op::FolderName: {
      Bytes e;
      put_name(&e, folder_);
      return counted_answer(0x82, 0x0F, e);
    }
  }
  return NinePinNak(kNakUnknown);
}

Bytes ClipServer::long_list(bool first) {
  if (first) list_next_ = 0;
  const std::vector<size_t> ids = listed();
  Bytes entries;
  for (int taken = 0; list_next_ < ids.size() && taken < list_batch_; ++taken) {
    const std::string& name = clips_[ids[list_next_]].name;
    // The entry that does not fit stays for the next answer: names of 23 characters take 25 bytes,
    // so nine make 225 and a tenth would make 250. The first entry skips the test, so the list
    // moves on whatever the length of a name.
    if (taken > 0 && entries.size() + 2 + name.size() > kMaxListBytes) break;
    put_name(&entries, name);
    ++list_next_;
  }
  if (entries.empty()) return {0x80, 0x14};
  return counted_answer(0x8A, 0x14, entries);
}

// Works as long_list() does but with its own cursor, and the answer at the end of the list repeats
// CMD-2.
Bytes ClipServer::folder_list(const ServerCommand& c) {
  if (c.cmd2 == 0x2A) folder_next_ = 0;
  Bytes entries;
  for (int taken = 0; folder_next_ < folders_.size() && taken < list_batch_; ++taken) {
    const std::string& name = folders_[folder_next_];
    if (taken > 0 && entries.size() + 2 + name.size() > kMaxListBytes) break;
    put_name(&entries, name);
    ++folder_next_;
  }
  if (entries.empty()) return {0x80, c.cmd2};
  return counted_answer(0x82, c.cmd2, entries);
}

Bytes ClipServer::clip_data(const ServerCommand& c) {
  const int at = find_clip(c.name);
  if (at < 0) return {0x80, 0x13};
  const ServerClip& clip = clips_[static_cast<size_t>(at)];
  // 8 zero bytes, 8 of the date and 4 of the duration make a count of 20, sent as 00 14.
  Bytes info(8, 0x00);
  for (int shift = 56; shift >= 0; shift -= 8) info.push_back(static_cast<uint8_t>(clip.date >> shift));
  const Bytes dur = FramesToBcd(clip.length, fps_);
  info.insert(info.end(), dur.begin(), dur.end());
  return counted_answer(0x8A, 0x13, info);
}

// An unknown name leaves the current folder, the list cursor and the waits untouched.
Bytes ClipServer::folder_change(const ServerCommand& c) {
  if (std::find(folders_.begin(), folders_.end(), c.name) == folders_.end()) {
    no_folder_ = true;
    return NinePinNak(kNakUnknown);
  }
  if (no_folder_) vtr_.Status()[1] &= static_cast<uint8_t>(~kSv1NoFolder);
  no_folder_ = false;
  folder_ = c.name;
  busy_left_ = folder_steps_;
  // The cursor counted positions in the old folder's listing, which mean nothing in the new one.
  // The loaded clip stays, being held by its index in clips_.
  list_next_ = 0;
  return NinePinAck();
}

}  // namespace dcusim
