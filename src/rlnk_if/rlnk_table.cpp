// The router-bus station table: two pages of 16 KB that every station
// keeps; the master (station 1) builds the defaults and broadcasts every
// 128-byte chunk that changed, the others fill their copy from the
// master's page data and crosspoint results.
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/xsys.h"
#include "duv/pktview.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"

namespace {

// A 16 KB page holds 128 chunks, so both pages together make 256.
constexpr int kChunk = 128;
// Cannot clash with a received offset, since those above 0x3FFF are refused before mark sees them.
constexpr uint16_t kNoMarker = 0xFFFF;
// Layout of a page for its 512 numbers: 4-byte source entries at 0x0100..0x08FF, 5-byte
// destination entries at 0x0900..0x12FF, one protect byte each at 0x1300..0x14FF, and from 0x2000
// eight levels of 0x400 bytes with a 2-byte source per destination.
constexpr int kSrcEntries = 0x0100, kDstEntries = 0x0900, kProtect = 0x1300, kXptStatus = 0x2000;
constexpr int kSumEnd = 0x1FFD;

uint8_t rlnkt_p[2][kRlnktPage];
// The table as last broadcast. A chunk that differs from it is due for sending, so code that
// changes rlnkt_p leaves this copy alone and the master's next pass picks the change up.
uint8_t rlnkt_p_old[2][kRlnktPage];
std::atomic<uint8_t> rlnk_table_set_flag{0};
uint16_t wk_rlnk_adr = kNoMarker;
uint8_t P1_rlnk_table_set_flag = 0, P2_rlnk_table_set_flag = 0;
// Runs over both pages as one range, 0 to 0x7F80 in steps of 128.
uint16_t rlnk_tbl_addr = 0;
// "Rlnk" broadcasts step by step and "Tally" all changed chunks at once:
// the compare, send and copy of a chunk go under this lock so that a
// chunk never leaves twice.
std::mutex g_send_mu;
OverCounter g_over_page, g_over_old_page;

void call(void (*fn)()) {
  if (fn) fn();
}
const RlnkSlots& S() { return Rlnk_Slots(); }

void put_chars(uint8_t* at, const char* text) { memcpy(at, text, strlen(text)); }

// A 16-bit sum that wraps, stored high byte first right behind the bytes it covers. Run it after
// the other writes below 0x1FFD, or the stored sum no longer matches.
void page_sum(uint8_t* page) {
  uint16_t sum = 0;
  for (int i = 0; i < kSumEnd; ++i) sum = static_cast<uint16_t>(sum + page[i]);
  page[0x1FFD] = static_cast<uint8_t>(sum >> 8);
  page[0x1FFE] = static_cast<uint8_t>(sum & 0xFF);
}

// Does not check the page end; the caller keeps offset plus count inside the page.
void set_bytes(uint8_t* page, int offset, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) page[offset++] = b;
}

void out_of_range(const char* name) {
  flog2("rlnk", ERR_PFX "%s : page data out of range\n", name);
  syslogprintf(3, "error", "%s : page data out of range\n", name);
}

// The completion marker: a chunk at the offset of the very first chunk
// received, of the same page, completes the table.  `mine` is the flag
// of this page, `other` that of the other page.
void mark(uint16_t offset, uint8_t* mine, uint8_t* other) {
  // If page 0 at 0x0080 comes first, 0x0080 is remembered and the flag of page 1 is set. Page 1 at
  // 0x0080 then finds its own flag set and changes nothing, while page 0 at 0x0080 finds its flag
  // clear and completes the table.
  if (offset == wk_rlnk_adr) {
    if (*mine == 0) {
      *mine = 1;
      Set_rlnk_table_set_flag(1);
    }
  } else if (wk_rlnk_adr == kNoMarker) {
    *other = 1;
    wk_rlnk_adr = offset;
  }
}

// Chunk at table offset c (0..0x7F80) into D: page 0 {0, 255, cmd, 1,
// offset, bytes}, page 1 {0, 255, cmd, 1, 4, 1, offset, bytes}.
int chunk_data(unsigned c, uint8_t cmd_more, uint8_t cmd_last, bool last_always, uint8_t* d) {
  // Offset 0x4080 is page 1, offset 0x80.
  const unsigned page = c / kRlnktPage, off = c % kRlnktPage;
  const bool last = last_always || off + kChunk >= kRlnktPage;
  int n = 0;
  d[n++] = 0;
  d[n++] = 255;
  // Bit 0x08 marks page 1, turning 0x84 into 0x8C and 0xC4 into 0xCC. Receivers raise the menu's
  // type flags on 0x84 and 0x8C, so the "more" codes fill the table without a menu update.
  d[n++] = static_cast<uint8_t>((last ? cmd_last : cmd_more) | (page ? 0x08 : 0));
  d[n++] = 1;
  // These two bytes move the offset to bytes 6 and 7, where rtrctrl_check_name reads it, with the
  // page number 1 at byte 5. The result is 134 bytes for page 0 and 136 for page 1, which is what
  // the callers' buffers hold.
  if (page) {
    d[n++] = 4;
    d[n++] = 1;
  }
  d[n++] = static_cast<uint8_t>(off >> 8);
  d[n++] = static_cast<uint8_t>(off & 0xFF);
  memcpy(d + n, rlnkt_p[page] + off, kChunk);
  return n + kChunk;
}

// Call this and chunk_copy with g_send_mu held, so that the table cannot change between compare,
// send and copy.
bool chunk_changed(unsigned c) {
  const unsigned page = c / kRlnktPage, off = c % kRlnktPage;
  return memcmp(rlnkt_p[page] + off, rlnkt_p_old[page] + off, kChunk) != 0;
}
void chunk_copy(unsigned c) {
  const unsigned page = c / kRlnktPage, off = c % kRlnktPage;
  memcpy(rlnkt_p_old[page] + off, rlnkt_p[page] + off, kChunk);
}

}  // namespace

// The same lock guards the table contents. It is not recursive, so a holder must read through
// Get_p_rlnkt_p and not call functions such as rlnkt_XptSource.
std::mutex& rlnkt_Mutex() { return g_send_mu; }

uint8_t* Get_p_rlnkt_p(int page) {
  if (page < 0 || page > 1) {
    rlnk_over("Get_p_rlnkt_p", "page", page, g_over_page);
    page = 0;
  }
  return rlnkt_p[page];
}

uint8_t* Get_p_rlnkt_p_old(int page) {
  if (page < 0 || page > 1) {
    rlnk_over("Get_p_rlnkt_p_old", "page", page, g_over_old_page);
    page = 0;
  }
  return rlnkt_p_old[page];
}

uint8_t Get_rlnk_table_set_flag() { return rlnk_table_set_flag.load(); }
void Set_rlnk_table_set_flag(uint8_t value) { rlnk_table_set_flag = value; }
void Set_wk_rlnk_adr(uint16_t offset) { wk_rlnk_adr = offset; }
uint16_t rlnkt_Cursor() { return rlnk_tbl_addr; }

// With both copies zero no chunk counts as changed, so clearing by itself broadcasts nothing.
void rlnkt_Clear() {
  std::lock_guard<std::mutex> lk(g_send_mu);
  memset(rlnkt_p, 0, sizeof rlnkt_p);
  memset(rlnkt_p_old, 0, sizeof rlnkt_p_old);
  rlnk_table_set_flag = 0;
  wk_rlnk_adr = kNoMarker;
}

void rlnkt_Default() {
  std::lock_guard<std::mutex> lk(g_send_mu);
  uint8_t* p0 = rlnkt_p[0];
  uint8_t* p1 = rlnkt_p[1];
  put_chars(p0 + 0x0000, "IN");
  put_chars(p0 + 0x0008, "OUT");
  for (int i = 0; i < 8; ++i) p0[0x0080 + 8 * i] = static_cast<uint8_t>('1' + i);
  p0[0x00FE] = 0x80;
  for (int n = 1; n <= 512; ++n) {
    const int e = n - 1;
    // Page 0 codes are decimal digits and the number itself follows in binary: 345 gives 3, 0x45,
    // 0x01, 0x59, and its destination entry starts with 0x13.
    const uint8_t digits = static_cast<uint8_t>((n / 10 % 10) * 16 + n % 10);
    const uint8_t hi = static_cast<uint8_t>(n >> 8), lo = static_cast<uint8_t>(n & 0xFF);
    set_bytes(p0, kSrcEntries + 4 * e, {static_cast<uint8_t>(n / 100), digits, hi, lo});
    set_bytes(p0, kDstEntries + 5 * e, {static_cast<uint8_t>(0x10 + n / 100), digits, hi, lo, 1});
  }
  set_bytes(p0, 0x1500, {0, 0, 0xFF, 3, 0, 0, 0xFF, 3});
  memset(p0 + 0x1510, 'n', 6);
  set_bytes(p0, 0x1520, {0x7F, 0xFF, 0x80});
  p0[0x1540] = 0xFF;
  p0[0x15C0] = 1;
  p0[0x16C0] = '9';
  set_bytes(p0, 0x1F00, {0, 0, 0, 0, 1, 0});
  p0[0x1FA9] = 0;
  p0[0x1FDE] = p0[0x1FDF] = 0;
  memcpy(p0 + 0x1FE0, "TLW-4100", 8);
  p0[0x1FFF] = 0x39;
  page_sum(p0);

  p1[0x0080] = '9';
  for (int i = 0; i < 7; ++i) set_bytes(p1, 0x0088 + 8 * i, {'1', static_cast<uint8_t>('0' + i)});
  // The name-code mode that code_of in the pair-assign code reads. With 0 it decodes page 0
  // entries as decimal digits, which fits the entries written above, and takes page 1 entries as
  // they stand.
  p1[0x00FD] = 0;
  p1[0x00FF] = 0;
  for (int n = 513; n <= 1024; ++n) {
    const int e = n - 513;
    const uint8_t hi = static_cast<uint8_t>(n >> 8), lo = static_cast<uint8_t>(n & 0xFF);
    // Page 1 codes are binary: 513 gives 2, 1, 2, 1. From 1000 on the code part is zero and just
    // the number is kept, so 1000 gives 0, 0, 3, 0xE8.
    if (n <= 999) {
      set_bytes(p1, kSrcEntries + 4 * e, {hi, lo, hi, lo});
      set_bytes(p1, kDstEntries + 5 * e, {static_cast<uint8_t>(0x10 + hi), lo, hi, lo, 1});
    } else {
      set_bytes(p1, kSrcEntries + 4 * e, {0, 0, hi, lo});
      set_bytes(p1, kDstEntries + 5 * e, {0x10, 0, hi, lo, 1});
    }
  }
  page_sum(p1);
  rlnk_table_set_flag = 1;
  // Against a zeroed copy each chunk holding a nonzero byte counts as changed, so the master sends
  // the whole of its defaults.
  memset(rlnkt_p_old, 0, sizeof rlnkt_p_old);
}

void transfer_data(int len, const uint8_t* data) {
  const PktView d(data, len > 0 ? static_cast<size_t>(len) : 0);
  // Six header bytes and at least one data byte.
  if (d.size() < 7) return recv_illegal_packet("transfer_data", len, data);
  const uint16_t off = d.be16(4);
  if (off > 0x3FFF) return;
  mark(off, &P1_rlnk_table_set_flag, &P2_rlnk_table_set_flag);
  const size_t n = d.size() - 6;
  // The data must end inside the page: at offset 0x3F80 there is room for 128 bytes.
  if (n > static_cast<size_t>(kRlnktPage - off)) return out_of_range("transfer_data");
  {
    // Held for the copy alone, so the menu slots below run without it and may use the table
    // themselves.
    std::lock_guard<std::mutex> lk(g_send_mu);
    d.copy(6, rlnkt_p[0] + off, n);
  }
  if (d[2] == 0x84) {
    call(S().rtrCtrlMenu_SetSrcTypeFlag);
    call(S().rtrCtrlMenu_SetDstTypeFlag);
  }
}

void rtrctrl_check_name(int len, const uint8_t* data) {
  const PktView d(data, len > 0 ? static_cast<size_t>(len) : 0);
  // The data begins at D8; the dispatcher refuses shorter packets.
  if (d.size() < 9) return recv_illegal_packet("rtrctrl_check_name", len, data);
  const uint16_t off = d.be16(6);
  if (off > 0x3FFF) return;
  // The flags are passed the other way round from transfer_data, because here page 1 is the page
  // received.
  mark(off, &P2_rlnk_table_set_flag, &P1_rlnk_table_set_flag);
  if (d[5] != 1) {
    flog2("rlnk", ERR_PFX "%s : illegal page number (%d)\n", "rtrctrl_check_name", d[5]);
    syslogprintf(3, "error", "%s : illegal page number (%d)\n", "rtrctrl_check_name", d[5]);
  }
  const size_t n = d.size() - 8;
  if (n > static_cast<size_t>(kRlnktPage - off)) return out_of_range("rtrctrl_check_name");
  {
    std::lock_guard<std::mutex> lk(g_send_mu);
    d.copy(8, rlnkt_p[1] + off, n);
  }
  if (d[2] == 0x8C) {
    call(S().rtrCtrlMenu_SetSrcTypeFlag);
    call(S().rtrCtrlMenu_SetDstTypeFlag);
  }
}

void rlnkt_XptResult(int len, const uint8_t* data) {
  const PktView d(data, len > 0 ? static_cast<size_t>(len) : 0);
  if (d.size() < 4) return;
  // The division drops an incomplete entry at the end of the packet.
  const size_t entries = (d.size() - 4) / 4;
  for (size_t k = 0; k < entries; ++k) {
    const size_t e = 4 + 4 * k;
    const uint8_t bits = d[e];
    // Exactly one level bit must be set; an entry with none or several is skipped.
    if (bits == 0 || (bits & (bits - 1)) != 0) continue;
    int level = 0;
    while (!(bits & (1u << level))) ++level;
    // The third byte holds the high parts of both numbers. Bytes 0x04, 0x2C, 0x10, 0x05 mean level
    // 2, destination 300, source 5, stored in page 0 at 0x2000 + 2 * 0x400 + 299 * 2 = 0x2A56.
    const int dest = (d[e + 2] >> 4) * 256 + d[e + 1];
    const int src = (d[e + 2] & 0x0F) * 256 + d[e + 3];
    if (dest < 1 || dest > 1024 || src < 1 || src > 1024) continue;
    {
      std::lock_guard<std::mutex> lk(g_send_mu);
      uint8_t* at = rlnkt_p[(dest - 1) / 512] + kXptStatus + level * 0x400 + ((dest - 1) % 512) * 2;
      at[0] = d[e + 2] & 0x0F;
      at[1] = d[e + 3];
    }
    // Called outside the lock and with numbers counted from 0, unlike the table's 1 to 1024.
    if (S().sw_xpt_chgresult) S().sw_xpt_chgresult(dest - 1, src - 1, level);
    call(S().rtrCtrlMenu_SetXptSelFlag);
  }
}

void rlnkt_Protect(int len, const uint8_t* data) {
  const PktView d(data, len > 0 ? static_cast<size_t>(len) : 0);
  if (d.size() < 4) return;
  const size_t entries = (d.size() - 4) / 3;
  for (size_t k = 0; k < entries; ++k) {
    const size_t e = 4 + 3 * k;
    const uint8_t protect = d[e];
    const int dest = (d[e + 1] & 0x0F) * 256 + d[e + 2];
    // A protect value of 255 leaves the stored state as it is. Destination 600 is index 87 of page
    // 1, at 0x1357.
    if (protect == 255 || dest < 1 || dest > 1024) continue;
    {
      std::lock_guard<std::mutex> lk(g_send_mu);
      rlnkt_p[(dest - 1) / 512][kProtect + (dest - 1) % 512] = protect;
    }
    call(S().rtrCtrlMenu_SetProtectFlag);
  }
}

// Changes the table without sending; on the master, the changed chunk goes out with the next pass
// that reaches it. The source is cut to 12 bits.
void rlnkt_SetXptSource(int level, int dest, int source) {
  if (level < 0 || level > 7 || dest < 1 || dest > 1024) return;
  std::lock_guard<std::mutex> lk(g_send_mu);
  uint8_t* at = rlnkt_p[(dest - 1) / 512] + kXptStatus + level * 0x400 + ((dest - 1) % 512) * 2;
  at[0] = static_cast<uint8_t>((source >> 8) & 0x0F);
  at[1] = static_cast<uint8_t>(source);
}

void rlnkt_SetLevelMask(uint8_t mask) {
  // Byte 4 of each of the 512 destination entries of both pages.
  std::lock_guard<std::mutex> lk(g_send_mu);
  // The entries span 20 chunks of each page, so a new mask can make up to 40 chunks due for
  // broadcast.
  for (uint8_t* page : rlnkt_p)
    for (int e = 0; e < 512; ++e) page[kDstEntries + 5 * e + 4] = mask;
}

int rlnkt_XptSource(int level, int dest) {
  // 0xFFFF cannot be mistaken for a stored source, which has at most 12 bits.
  if (level < 0 || level > 7 || dest < 1 || dest > 1024) return 0xFFFF;
  std::lock_guard<std::mutex> lk(g_send_mu);
  const uint8_t* at = rlnkt_p[(dest - 1) / 512] + kXptStatus + level * 0x400 + ((dest - 1) % 512) * 2;
  return (at[0] & 0x0F) << 8 | at[1];
}

void rlnk_tbl_send() {
  if (me_adr.load() != 1) return;
  std::lock_guard<std::mutex> lk(g_send_mu);
  // One chunk is looked at per call, so a full round takes 256 calls.
  const int c = rlnk_tbl_addr;
  if (chunk_changed(c)) {
    uint8_t d[8 + kChunk];
    const int n = chunk_data(c, 0xC4, 0x84, false, d);
    // On a busy bus the old copy is not updated, so the chunk still counts as changed and is tried
    // again when the cursor comes round.
    if (rlnk_status() == 0) {
      rlnk_snd_table(n, d);
      chunk_copy(c);
    }
  }
  // Wraps from 0x7F80 to 0, the start of page 0.
  rlnk_tbl_addr = static_cast<uint16_t>((c + kChunk) % (2 * kRlnktPage));
}

void rlnk_check_tbl_send() {
  if (me_adr.load() != 1) return;
  std::lock_guard<std::mutex> lk(g_send_mu);
  // Sends what is due in one go, without asking for the bus state and without moving the cursor of
  // rlnk_tbl_send, which later finds these chunks unchanged. Each one carries the "last" code, so
  // receivers raise their menu flags for each chunk.
  for (int c = 0; c < 2 * kRlnktPage; c += kChunk) {
    if (!chunk_changed(c)) continue;
    uint8_t d[8 + kChunk];
    const int n = chunk_data(c, 0x84, 0x84, true, d);
    rlnk_snd_table(n, d);
    chunk_copy(c);
  }
}
