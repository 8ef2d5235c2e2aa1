/*
 * Builds the editor's serial frames and takes the panel's replies apart. The builders all go
 * through SioFrame, and DecodeTallyAnswer checks the framing with ParseSioFrame before it expands
 * the packed tally into a map indexed by byte number.
 */
#include "editor_sim.h"

namespace dcusim {

Bytes SioFrame(uint8_t ea, uint8_t cmd1, const Bytes& rest) {
  // The count leaves itself out but covers EA and CMD1, so one byte of rest gives 3. It is a
  // single byte: rest can hold at most 253 bytes.
  Bytes f = {static_cast<uint8_t>(rest.size() + 2), ea, cmd1};
  f.reserve(f.size() + rest.size());  // room first: GCC 12 misreads the growing copy
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

Bytes HjnXptWrite(uint8_t ea, uint8_t cmd1, uint8_t code) {
  return SioFrame(ea, static_cast<uint8_t>(cmd1 | 0x80), {code});
}

Bytes Hjn2XptWrite(uint8_t ea, uint8_t cmd1, uint16_t code) {
  return SioFrame(ea, static_cast<uint8_t>(cmd1 | 0x80), {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)});
}

Bytes XptRead(uint8_t ea, uint8_t cmd1) { return SioFrame(ea, static_cast<uint8_t>(cmd1 & 0x7F)); }

Bytes TallyRequest(int kind) { return SioFrame(0x24, static_cast<uint8_t>(0x10 + kind), {0xFF}); }

Bytes TallyRequest256(int kind) { return SioFrame(0x24, static_cast<uint8_t>(0x50 + kind), {0xFF}); }

bool ParseSioFrame(const uint8_t* p, size_t n, SioReply* out) {
  if (n < 3 || static_cast<size_t>(p[0]) + 1 != n) return false;
  out->ea = p[1];
  out->cmd1 = p[2];
  out->rest.assign(p + 3, p + n);
  return true;
}

bool DecodeTallyAnswer(const Bytes& frame, TallyAnswer* out) {
  SioReply r;
  if (!ParseSioFrame(frame.data(), frame.size(), &r) || r.ea != 0x24) return false;
  const bool wide = (r.cmd1 & 0x40) != 0;
  const size_t presence = wide ? 4 : 2;
  if (r.rest.size() < 1 + presence || r.rest[0] != 0xFF) return false;
  *out = TallyAnswer{};
  out->cmd1 = r.cmd1;
  out->sources = wide ? 256 : 128;
  const int top = static_cast<int>(presence) * 8 - 1;  // 15 or 31
  size_t at = 1 + presence;
  // Data bytes arrive highest map byte first: with p1 = 80 and p0 = 01, the first is map[15] and
  // the second map[0].
  for (int b = top; b >= 0; --b) {
    // Presence byte k (from the first) covers map bytes top - 8k down to top - 8k - 7.
    const uint8_t pres = r.rest[1 + static_cast<size_t>((top - b) / 8)];
    if (!(pres >> (b % 8) & 1)) continue;
    if (at >= r.rest.size()) return false;
    out->map[b] = r.rest[at++];
  }
  // Bytes left over mean the presence bits and the data disagree. The map is already filled by
  // then, so use it only on true.
  return at == r.rest.size();
}

bool Editor::WaitReplies(size_t count, int timeout_ms) {
  return dcu_.Wait([&] { return Replies().size() > count; }, timeout_ms);
}

}  // namespace dcusim
