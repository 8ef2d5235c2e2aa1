// Processor link addresses, names, ports and result texts.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/sysenv.h"
#include "duv/duv.h"

namespace {

// Categories (third octet), closed by an empty row.
const char* const duvHostC[] = {"DBG", "PNL", "SWR", "DME", "SPP", "DCU", "RTR", "UCP",
                                "SMS", "IXS", "FMB", "ELC", "MPE", "ZAZ", "SCS", ""};
constexpr int kCategories = 15;

// Zero, not the character '0', ends a search. In the 10 and 127 networks a base leaves the low six
// bits of the second octet free for the group, 0 to 63.
struct HostN {
  char letter;
  uint32_t base;
};
// Network letters and bases, closed by an empty row.
const HostN duvHostN[] = {
    {'C', 0x0A000000u}, {'P', 0x0A400000u}, {'D', 0x0A800000u}, {'X', 0x0AC00000u}, {'L', 0x7F000000u},
    {'0', 0xC0A80000u}, {'0', 0xAC100000u}, {'5', 0xAC150000u}, {0, 0},
};

// 'C' is the first row; other letters are searched from the 'P' row on.
bool base_of(char letter, uint32_t* base) {
  if (letter == 'C') {
    *base = duvHostN[0].base;
    return true;
  }
  for (const HostN* n = &duvHostN[1]; n->letter; ++n)
    if (n->letter == letter) {
      *base = n->base;
      return true;
    }
  return false;
}

// Only the first three characters are compared, so a full name works as well as a bare category.
// The index returned becomes the third octet, so reordering the table would change every address
// built from it.
int category_of(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kCategories; ++i)
    if (strncmp(name, duvHostC[i], 3) == 0) return i;
  return -1;
}

// n digits at name[pos..]; -1 when they are not all digits.
int digits(const char* name, int pos, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    char c = name[pos + i];
    // A terminating zero is not a digit either, so a short string stops the loop before anything
    // past its end is read.
    if (!isdigit(static_cast<unsigned char>(c))) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool loopback(uint32_t a) { return (a >> 24) == 127; }
int loop_x(uint32_t a) { return 10 * static_cast<int>((a >> 8) & 0xFF) + static_cast<int>(a & 0xFF); }

// Indexed by the negated result code, so the rows must keep the order of DuvResult.
const char* const duvErrorList[] = {
    "OK",
    "Invalid arguent",
    "Semaphore error",
    "Failed to cmlCreate()",
    "Failed to cmlMGetPtr()",
    "Failed to open CML",
    "Failed to close CML",
    "Failed to cmlPSend()",
    "Timeout to cmlPSend()",
    "Invalid connection ID",
    "Failed to connect in COM",
    "Failed to close in COM",
    "Failed to send in COM",
    "Not connected",
    "Receive Buffer Full",
    "Send Buffer Full",
    "Not initialized",
    "CML status failed (DUV COM reboot)",
    "Network I/F Error",
    "Undefined error",
};

}  // namespace

uint32_t duvCreateAddr(const char* category, char letter, int group, int host) {
  if (!category || group < 0 || host < 0) return 0;
  if ((strcmp(category, "DBG") == 0 || letter == '0' || (group & 0x80)) && host <= 254) {
    // Bit 0x80 without 0x40 selects 172.16 with the low six bits as third octet: group 130, host 5
    // gives 172.16.2.5. The other cases reaching this point ignore the group and give
    // 192.168.0.host.
    uint32_t a = (group & 0x80) && !(group & 0x40)
                     ? 0xAC100000u | static_cast<uint32_t>(group & 63) << 8 | static_cast<uint32_t>(host)
                     : 0xC0A80000u | static_cast<uint32_t>(host);
    return (a & 0xFF) ? a : 0;
  }
  int cat = category_of(category);
  if (cat < 1) return 0;
  uint32_t base;
  if (!base_of(letter, &base)) return 0;
  uint32_t a = base | static_cast<uint32_t>(cat) << 8;
  // An oversized group or host is left out rather than reported here. The host octet then stays 0,
  // and the final test turns that into the failure value 0.
  if (group <= 63) {
    a |= static_cast<uint32_t>(group) << 16;
    if (host <= 254) a |= static_cast<uint32_t>(host);
  }
  return (a & 0xFF) ? a : 0;
}

uint32_t duvGetAddr(const char* name) {
  if (!name) return 0;
  const size_t len = strnlen(name, 16);
  // Short form: vx07 gives 192.168.0.147.
  if (len >= 4 && name[0] == 'v' && name[1] == 'x') {
    int nn = digits(name, 2, 2);
    if (nn >= 0) return 0xC0A80000u | static_cast<uint32_t>(140 + nn);
  }
  if (len >= 10 && strncmp(name, "DBG", 3) == 0 && strncmp(name + 3, "000", 3) != 0) {
    int sss = digits(name, 3, 3), d = digits(name, 6, 1), hhh = digits(name, 7, 3);
    if (sss < 0 || d < 0 || hhh < 0 || sss > 255 || hhh > 255) return 0;
    // DBG0055012 splits into 005, 5 and 012 and gives 172.21.5.12.
    uint32_t a = 0xAC000000u | static_cast<uint32_t>(16 + d) << 16 | static_cast<uint32_t>(sss) << 8 |
                 static_cast<uint32_t>(hhh);
    return a;
  }
  if (len < 10) return 0;
  int cat = category_of(name);
  uint32_t base;
  if (cat < 0 || !base_of(name[6], &base)) return 0;
  int group = digits(name, 3, 3), host = digits(name, 7, 3);
  // A group above 63 would spill into the bits that tell the networks apart.
  if (group < 0 || host < 0 || group > 63 || host > 254) return 0;
  uint32_t a = base | static_cast<uint32_t>(group) << 16 | static_cast<uint32_t>(cat) << 8 | static_cast<uint32_t>(host);
  return (a & 0xFF) ? a : 0;
}

int duvGetName(char* out, uint32_t a) {
  if (!out) return -1;
  // Emptied first, so every later failure leaves an empty name. The caller's buffer needs 11
  // bytes.
  out[0] = 0;
  const unsigned o1 = a >> 24, o2 = (a >> 16) & 0xFF, o3 = (a >> 8) & 0xFF, o4 = a & 0xFF;
  if ((a & 0xFFFFFF00u) == 0xC0A80000u) {
    snprintf(out, 11, "DBG0000%03u", o4);
  } else if ((a & 0xFFF00000u) == 0xAC100000u) {
    // One digit for the second octet: 172.26 to 172.31 have no name.
    if ((o2 & 15) > 9) return -1;
    snprintf(out, 11, "DBG%03u%c%03u", o3, static_cast<char>('0' + (o2 & 15)), o4);
  } else if (o1 == 10 || o1 == 127) {
    if (o3 >= static_cast<unsigned>(kCategories)) return -1;
    char letter = 0;
    if (a <= 0x0A3FFFFFu && o1 == 10) {
      letter = 'C';
    } else {
      for (const HostN* n = &duvHostN[0]; n->letter && !letter; ++n)
        if (n->base == (a & 0xFFC00000u)) letter = n->letter;
    }
    if (!letter) return -1;
    snprintf(out, 11, "%s0%02u%c%03u", duvHostC[o3], o2 & 63, letter, o4);
  }
  return out[0] ? 0 : -1;
}

int duvGetGroup(const char* name) {
  // The limit of 11 lets a longer name be told from one of exactly 10 characters. A result of 0
  // means either group 0 or an unusable name.
  if (!name || strnlen(name, 11) != 10) return 0;
  int g = digits(name, 4, 2);
  return g < 0 ? 0 : g;
}

int duvStr2Category(const char* name) { return category_of(name); }

int duvListenPort(uint32_t a) { return Sys_Port(loopback(a) ? 8100 + loop_x(a) : 8000); }
int duvSourcePort(uint32_t a) { return Sys_Port(loopback(a) ? 8000 + loop_x(a) : 8000); }

uint32_t duvAddrFromSourcePort(int port, int group) {
  // Undoes duvSourcePort: 8023 without offset gives 23, hence category 2, host 3. Adding 100 keeps
  // the remainder from going negative. The split restores the address only while category and host
  // are both at most 9.
  int p = ((port - SysEnv_PortOffset() - 8000) % 100 + 100) % 100;
  return 0x7F000000u | static_cast<uint32_t>(group & 63) << 16 | static_cast<uint32_t>(p / 10) << 8 |
         static_cast<uint32_t>(p % 10);
}

const char* duvStrError(int code) {
  // The range test comes before the negation, so no code can index outside the table.
  if (code > 0 || code < -19) return duvErrorList[19];
  return duvErrorList[-code];
}

// Returns 0 for each code in the table, failures included; the code itself is not passed back.
int duvPrintErrorMsg(int code) {
  if (code > 0 || code < -19) {
    flog("%s code = %d\n", duvErrorList[19], code);
    return DUV_E_UNDEF;
  }
  flog("%s\n", duvErrorList[-code]);
  return 0;
}

void hd(const void* address, size_t length) {
  const auto* b = static_cast<const uint8_t*>(address);
  if (!b) return;
  for (size_t off = 0; off < length; off += 16) {
    // Exactly full on each row: 48 characters for 16 bytes, the gap after the eighth, and the
    // terminating zero.
    char hex[16 * 3 + 2] = {};
    char txt[17] = {};
    size_t pos = 0;
    for (size_t i = 0; i < 16; ++i) {
      if (off + i < length) {
        pos += static_cast<size_t>(snprintf(hex + pos, sizeof hex - pos, "%02x ", b[off + i]));
        txt[i] = isprint(b[off + i]) ? static_cast<char>(b[off + i]) : '-';
      } else {
        // Pads a short last row so that its text column lines up with the rows above.
        pos += static_cast<size_t>(snprintf(hex + pos, sizeof hex - pos, "   "));
        txt[i] = ' ';
      }
      if (i == 7) pos += static_cast<size_t>(snprintf(hex + pos, sizeof hex - pos, " "));
    }
    printf("%02zx: %s %s %zu\n", off, hex, txt, length);
  }
}
