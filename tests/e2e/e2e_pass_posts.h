// The frames the timeline handed to the command thread, read back from the
// panel's log of a kesmund_e2e run with KESMUND_E2E_TL_KF=1 (see
// e2e_fixture.h): each with the timeline's own field pass it was handed
// over in.  A case counts the fields between two sends on these passes
// rather than on the panel's field counter, which runs ahead of a lagging
// timeline and behind while it takes its queued ticks.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"

namespace testutil {

struct PassPost {
  long pass;
  int field;  // the panel's field counter on the log line (its low 8 bits)
  int target;
  std::vector<uint8_t> frame;  // as far as the log line holds it
  // The serial data of a DCU serial-out frame to `port` (4p 80 00 data),
  // else empty.
  std::vector<uint8_t> SerialTo(int port) const {
    if (frame.size() < 7 || frame[3] != 0x40 + port || frame[4] != 0x80) return {};
    return std::vector<uint8_t>(frame.begin() + 6, frame.end());
  }
};

// The stamped posts of `log` ("E2E: timeline pass <n> post <target> <hex>"),
// in log order; with `via` "urgent" the timeline thread's urgent sends
// ("E2E: timeline pass <n> urgent <slot> <hex>", the slot as the target).
inline std::vector<PassPost> PassPosts(const std::string& log, const std::string& via_wanted = "post") {
  const std::string head = "E2E: timeline pass ";
  std::vector<PassPost> out;
  for (const std::string& l : Lines(log)) {
    const size_t at = l.find(head);
    if (at == std::string::npos) continue;
    std::istringstream in(l.substr(at + head.size()));
    PassPost p{};
    std::string via, hex;
    if (!(in >> p.pass >> via >> p.target >> hex) || via != via_wanted) continue;
    // "mm/dd hh:mm:ss ff ...": the field counter's column.
    p.field = l.size() > 17 ? static_cast<int>(strtol(l.substr(15, 2).c_str(), nullptr, 16)) : -1;
    for (size_t i = 0; i + 1 < hex.size() && isxdigit(uint8_t(hex[i])) && isxdigit(uint8_t(hex[i + 1])); i += 2)
      p.frame.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    out.push_back(std::move(p));
  }
  return out;
}

// The passes of `log`'s other stamps that read "E2E: timeline pass <n>
// <what>" (the whole rest of the line, e.g. "macro recall 12"), in log
// order.
inline std::vector<long> PassesOf(const std::string& log, const std::string& what) {
  const std::string head = "E2E: timeline pass ";
  std::vector<long> out;
  for (const std::string& l : Lines(log)) {
    const size_t at = l.find(head);
    if (at == std::string::npos) continue;
    char* end = nullptr;
    const long pass = strtol(l.c_str() + at + head.size(), &end, 10);
    if (end == l.c_str() + at + head.size() || *end != ' ') continue;
    std::string rest(end + 1);
    while (!rest.empty() && isspace(uint8_t(rest.back()))) rest.pop_back();
    if (rest == what) out.push_back(pass);
  }
  return out;
}

}  // namespace testutil
