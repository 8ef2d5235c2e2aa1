// Item tests that read the answers as they leave for the menu: the
// general-message bytes after the menu link's byte-order conversion, so
// every 16- and 32-bit field reads big-endian as the item tables give it.
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "menu_fmt/menu_genmsg.h"
#include "setup_fixture.h"

namespace setup_test {

using Bytes = std::vector<uint8_t>;
using Answer = std::pair<uint16_t, Bytes>;

// Calls the side-effect links made, in order, as text.
inline std::vector<std::string>& wire_calls() {
  static std::vector<std::string> v;
  return v;
}
inline void wire_note(const std::string& s) { wire_calls().push_back(s); }

class SetupWireTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    wire_calls().clear();
  }
  // Starts the store and forgets what the start left for the menu.
  void StartQuiet() {
    Start();
    Answers();
    wire_calls().clear();
    MarkLog();
  }
  int Dec(Bytes rec) { return pnlStupCmd_decode(static_cast<int>(rec.size()), rec.data()); }
  int Write(uint16_t code, const Bytes& data) {
    Bytes r{uint8_t(code >> 8), uint8_t(code)};
    r.insert(r.end(), data.begin(), data.end());
    return Dec(r);
  }
  int Read(uint16_t code, const Bytes& data) { return Write(code & 0x7FFF, data); }
  // The answers of the passes until nothing more goes out, in wire order.
  std::vector<Answer> Answers(int cycles = 400) {
    std::vector<Answer> out;
    for (int i = 0; i < cycles; ++i) {
      Cycle();
      if (sent().empty()) break;
      for (const Sent& s : sent()) {
        Bytes m = s.data;
        EndianConvert_MENU(10, m.data() + 2, m.size() - 2, m.data());
        out.push_back({MenuNet_GetU16(m.data()), Bytes(m.begin() + 2, m.end())});
      }
      sent().clear();
    }
    return out;
  }
  Bytes Snapshot() const {
    // Sized once (GCC 12 at -O2 warns a false bound on an insert after
    // the first copy).
    Bytes s(sizeof PnlStupEngFlag_Tally + kEngPayload);
    auto at = std::copy(PnlStupEngFlag_Tally, PnlStupEngFlag_Tally + sizeof PnlStupEngFlag_Tally, s.begin());
    std::copy(SetupMasterEngBuf, SetupMasterEngBuf + kEngPayload, at);
    return s;
  }
  uint16_t Le16(size_t at) { return uint16_t(Eng()[at] | (Eng()[at + 1] << 8)); }
  uint32_t Le32(size_t at) { return le32(Eng() + at); }
};

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes be16b(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes be32b(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

}  // namespace setup_test
