// A shot box register file laid out by hand, for the tests that put one
// into a panel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/utl.h"

namespace testutil {

// A shot box register's data block laid out by hand for register n: ME1
// holds a key snapshot (keys 1 and 2 = registers 3 and 4), filled and
// locked.  Contents {00 98, 80 02, register, auto-run 00, ME1 03 00 00,
// 48 empty triplets}; attribute {00 05, 80 01, register, 03}; key-snapshot
// contents {00 6A, 80 07, register, ME1 03 0003 0004 and six zero words,
// five empty blocks}.
inline std::string ShotBoxBody(int n) {
  std::string b = {0x00, static_cast<char>(0x98), static_cast<char>(0x80), 0x02, 0x00, static_cast<char>(n), 0x00, 0x03, 0x00, 0x00};
  b += std::string(48 * 3, '\0');
  b += {0x00, 0x05, static_cast<char>(0x80), 0x01, 0x00, static_cast<char>(n), 0x03};
  b += {0x00, 0x6A, static_cast<char>(0x80), 0x07, 0x00, static_cast<char>(n), 0x03, 0x00, 0x03, 0x00, 0x04};
  b += std::string(12 + 5 * 17, '\0');
  return b;
}

// The whole file of that body as saved from register `from`, named
// "NEWS", data version 2, format 1.
inline std::string ShotBoxFile(int from) {
  const std::string data = ShotBoxBody(from);
  const uint32_t length = (static_cast<uint32_t>(data.size()) + 96 + 3) / 4 * 4;
  std::string f(128, '\0');
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  f.replace(0, 8, "PNL 0001");
  char base[13];
  snprintf(base, sizeof base, "PNL_%04d.PSB", from);
  f.replace(8, 12, base);
  f.replace(20, 4, "NEWS");
  le32(36, length), le32(40, 0x2000), le32(44, 1), le32(48, static_cast<uint32_t>(data.size()));
  le32(52, 2), le32(56, 1), le32(60, 0);
  const std::string model = System_GetSeriesNameOf(0);
  f.replace(64, model.size(), model);
  f.replace(76, 7, "2.50#03");
  f.replace(88, model.size(), model);
  f.replace(100, 7, "2.50#03");
  f += data;
  f.resize(length + 32, '\0');
  uint32_t x = 0;
  for (size_t at = 36; at < f.size(); at += 4)
    x ^= static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8 | static_cast<uint8_t>(f[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
  le32(32, x);
  return f;
}

}  // namespace testutil
