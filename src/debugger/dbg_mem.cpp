// The "mem" command group: read, write, dump, search, fill, compare and
// verify the process's own memory, and write a pasted dump back.  Every
// access goes through a checked path, so a bad address answers an error
// line instead of stopping the process.
#include <sys/uio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "debugger/dbg_mem.h"
#include "debugger/vindle.h"

namespace {
// Held in 64 bits so that an end address can be compared without wrapping: the last byte,
// 0xFFFFFFFF, plus 1 equals kSpace and still passes.
constexpr uint64_t kSpace = 1ull << 32;  // addresses are 32-bit
// A full 32-byte dump line without its text column takes 80 characters: 9 for address and colon,
// 64 digits, 7 blanks.
constexpr int kPasteLine = 84;

void* host(uint32_t adr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(adr)); }

// Whether [adr, adr + n) lies in mappings with the permission (index 0
// read, 1 write of the "rwxp" field): the path when the kernel refuses
// process_vm_readv/writev.
bool maps_allow(uint32_t adr, uint32_t n, int perm) {
  // `from` walks upwards through the range, which works because the kernel lists mappings in
  // ascending order. For 0x1000-0x3000 over mappings 1000-2000 and 2000-4000 it moves to 0x2000,
  // then 0x4000, and the range is covered. At a gap no later mapping contains `from`, so it stays
  // below `to` and the answer is false.
  FILE* f = fopen("/proc/self/maps", "r");
  if (!f) return false;
  uint64_t from = adr, to = static_cast<uint64_t>(adr) + n;
  char line[512];
  bool ok = false;
  while (from < to && fgets(line, sizeof line, f)) {
    unsigned long long lo, hi;
    char perms[8] = {};
    if (sscanf(line, "%llx-%llx %7s", &lo, &hi, perms) != 3) continue;
    if (from >= lo && from < hi) {
      if (perms[perm] == '-') break;
      from = hi;
    }
  }
  ok = from >= to;
  fclose(f);
  return ok;
}

// Returns 0 or -1. The kernel does the copying, so an unmapped address comes back as a failed call
// and not as a signal in this process.
int32_t checked_access(uint32_t adr, void* buf, uint32_t n, bool write) {
  if (static_cast<uint64_t>(adr) + n > kSpace) return -1;
  if (n == 0) return 0;
  iovec local{buf, n};
  iovec remote{host(adr), n};
  ssize_t k = write ? process_vm_writev(getpid(), &local, 1, &remote, 1, 0)
                    : process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (k == static_cast<ssize_t>(n)) return 0;
  // Only a missing or forbidden system call leads to the maps check and a plain memcpy. Other
  // errors, such as EFAULT, already say that the address is bad.
  if (k < 0 && (errno == ENOSYS || errno == EPERM)) {
    if (!maps_allow(adr, n, write ? 1 : 0)) return -1;
    if (write)
      memcpy(host(adr), buf, n);
    else
      memcpy(buf, host(adr), n);
    return 0;
  }
  return -1;
}

// Polled by the long loops below, which give up with -1 once it is true.
bool interrupted() { return isVindleExitFlag() || isForceVindleTerminateFlag(); }

// Shortens a range that would pass the top: adr 0xFFFFFFF0 with size 0x100 gives 0x10. `room`
// needs 64 bits because it is 2^32 for address 0; it is narrowed only when smaller than `size`, so
// the cast loses nothing.
uint32_t clip(uint32_t adr, uint32_t size) {
  uint64_t room = kSpace - adr;
  return size > room ? static_cast<uint32_t>(room) : size;
}

// Address and size must both be multiples of the unit: 0x1002 with size 8 gives 2.
uint32_t unit_of(uint32_t adr, uint32_t size) {
  if (adr % 4 == 0 && size % 4 == 0) return 4;
  if (adr % 2 == 0 && size % 2 == 0) return 2;
  return 1;
}

// Width 4 is kept apart because shifting a 32-bit value by 32 is undefined. Width 1 turns 0x1FF
// into 0xFF.
uint32_t cut(uint32_t v, uint32_t width) {
  return width == 4 ? v : v & ((1u << (width * 8)) - 1);
}

// Reads a host-order value and zero-extends it. memcpy allows `p` to be unaligned; any width other
// than 1 or 2 reads four bytes.
uint32_t load(const uint8_t* p, uint32_t width) {
  switch (width) {
    case 1: return *p;
    case 2: { uint16_t v; memcpy(&v, p, 2); return v; }
    default: { uint32_t v; memcpy(&v, p, 4); return v; }
  }
}

// The narrowed copies supply the low-order part of `v` whatever the byte order. A width above 4
// would read past `v`.
void store(uint8_t* p, uint32_t v, uint32_t width) {
  uint8_t b1 = static_cast<uint8_t>(v);
  uint16_t b2 = static_cast<uint16_t>(v);
  memcpy(p, width == 1 ? static_cast<void*>(&b1) : width == 2 ? static_cast<void*>(&b2) : static_cast<void*>(&v), width);
}

// Two zero-padded digits per byte; the column arithmetic in dev_dump_n depends on this fixed
// width.
const char* unit_fmt(uint32_t width) { return width == 1 ? "%02x" : width == 2 ? "%04x" : "%08x"; }

// Hands `err` back so that a caller can report and return in one statement.
int32_t read_error(uint32_t adr, int32_t err) {
  xprintf("Error Read Address = %08x\n", adr);
  return err;
}
int32_t write_error(uint32_t adr, int32_t err) {
  xprintf("Error Write Address = %08x\n", adr);
  return err;
}

// The format is built in two steps: "%%08x" comes out of snprintf as "%08x", while each "%s"
// becomes the unit's own format. For width 2 the data lines therefore end in "%04x".
void compare_error(uint32_t adr, uint32_t width, uint32_t expect, uint32_t got) {
  char fmt[128];
  snprintf(fmt, sizeof fmt, "Error Compare Address = %%08x\nError Compare Data    = %s\nError Read Data       = %s\n",
           unit_fmt(width), unit_fmt(width));
  xprintf(fmt, adr, expect, got);
}

int32_t unknown_ptn(int ptn) {
  xprintf("unknown pattern mode %d\n", ptn);
  return -1;
}

// Pattern modes 0-5: width 1, 2, 4; 3-5 count up per unit.
bool pattern(int ptn, uint32_t* width, bool* incr) {
  // On false neither output is set, so the result must be tested first. Mode 4, for example, gives
  // 1 << (4 % 3) = 2 bytes, counting up.
  if (ptn < 0 || ptn > 5) return false;
  *width = 1u << (ptn % 3);
  *incr = ptn >= 3;
  return true;
}

// Without a fourth argument the mode is 2, fixed 4-byte units. Only the low byte counts: -1
// becomes 255, which the mode check then refuses.
int ptn_arg(int argc, const int32_t* argv) { return argc >= 4 ? (argv[3] & 0xFF) : 2; }
}  // namespace

// ---- accessors -----------------------------------------------------------------------------
int32_t mem_rd_1(uint32_t adr, void* buf, uint32_t) { return checked_access(adr, buf, 1, false); }
// The count parameter is ignored and exists only to fit MemAccess. The function chosen fixes the
// size, so a caller must pair it with the matching unit.
int32_t mem_rd_2(uint32_t adr, void* buf, uint32_t) { return checked_access(adr, buf, 2, false); }
int32_t mem_rd_4(uint32_t adr, void* buf, uint32_t) { return checked_access(adr, buf, 4, false); }
int32_t mem_wr_1(uint32_t adr, void* buf, uint32_t) { return checked_access(adr, buf, 1, true); }
int32_t mem_wr_2(uint32_t adr, void* buf, uint32_t) { return checked_access(adr, buf, 2, true); }
int32_t mem_wr_4(uint32_t adr, void* buf, uint32_t) { return checked_access(adr, buf, 4, true); }
int32_t mem_rd_16(uint32_t adr, void* buf, uint32_t) { return checked_access(adr, buf, 16, false); }
int32_t mem_wr_16(uint32_t adr, void* buf, uint32_t) { return checked_access(adr, buf, 16, true); }

// Picks the widest accessor that is given and that divides both address and count: 0x1002 with
// count 6 makes three 2-byte calls. A null a4 or a2 is passed over, but a1 is the last resort and
// is not tested.
int32_t dev_io_blk_4(uint32_t adr, void* buf, uint32_t count, MemAccess a1, MemAccess a2, MemAccess a4) {
  uint32_t unit = (a4 && adr % 4 == 0 && count % 4 == 0) ? 4 : (a2 && adr % 2 == 0 && count % 2 == 0) ? 2 : 1;
  MemAccess f = unit == 4 ? a4 : unit == 2 ? a2 : a1;
  auto* p = static_cast<uint8_t*>(buf);
  for (uint32_t off = 0; off < count; off += unit) {
    // The first failure ends the block; units already transferred stay transferred.
    int32_t r = f(adr + off, p + off, unit);
    if (r) return r;
  }
  return 0;
}
int32_t dev_io_blk_read_4(uint32_t adr, void* buf, uint32_t count, MemAccess rd1, MemAccess rd2, MemAccess rd4) {
  return dev_io_blk_4(adr, buf, count, rd1, rd2, rd4);
}
int32_t dev_io_blk_write_4(uint32_t adr, void* buf, uint32_t count, MemAccess wr1, MemAccess wr2, MemAccess wr4) {
  return dev_io_blk_4(adr, buf, count, wr1, wr2, wr4);
}

// All or nothing: 24 bytes at 0x1000 are not split into 16 + 8 but go entirely through the smaller
// accessors, as six 4-byte calls when a4 is given.
int32_t dev_io_blk_16(uint32_t adr, void* buf, uint32_t count, MemAccess a16, MemAccess a1, MemAccess a2, MemAccess a4) {
  if (!a16 || adr % 16 != 0 || count % 16 != 0) return dev_io_blk_4(adr, buf, count, a1, a2, a4);
  auto* p = static_cast<uint8_t*>(buf);
  for (uint32_t off = 0; off < count; off += 16) {
    int32_t r = a16(adr + off, p + off, 16);
    if (r) return r;
  }
  return 0;
}
int32_t dev_io_blk_read_16(uint32_t adr, void* buf, uint32_t count, MemAccess rd16, MemAccess rd1, MemAccess rd2,
                           MemAccess rd4) {
  return dev_io_blk_16(adr, buf, count, rd16, rd1, rd2, rd4);
}
int32_t dev_io_blk_write_16(uint32_t adr, void* buf, uint32_t count, MemAccess wr16, MemAccess wr1, MemAccess wr2,
                            MemAccess wr4) {
  return dev_io_blk_16(adr, buf, count, wr16, wr1, wr2, wr4);
}

// Has the MemAccess signature itself, so the commands pass it to the engine with the unit width as
// count. A 4-byte unit at an odd address then becomes four 1-byte accesses.
int32_t mem_rd(uint32_t adr, void* buf, uint32_t count) {
  return dev_io_blk_read_4(adr, buf, count, mem_rd_1, mem_rd_2, mem_rd_4);
}
int32_t mem_wr(uint32_t adr, void* buf, uint32_t count) {
  return dev_io_blk_write_4(adr, buf, count, mem_wr_1, mem_wr_2, mem_wr_4);
}

// ---- engine --------------------------------------------------------------------------------
// Lines of 32 bytes from the start address; a blank after every 4 bytes;
// with flags bit 0 the bytes again as text.  Stops at a raised exit or
// stop flag, and never runs past the top of the 32-bit space.
int32_t dev_dump_n(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags, uint32_t width, MemAccess rd) {
  // A tail shorter than one unit is not shown: size 10 with width 4 dumps 8 bytes. The width must
  // divide 32 and be at most 16, the size of `b`.
  size = clip(adr, size) / width * width;
  char line[200];
  uint8_t ascii_buf[32];
  int used = 0;
  uint32_t in_line = 0;
  for (uint32_t off = 0; off < size; off += width) {
    if (in_line == 0) {
      // Tested only at the start of a line, so an interruption never leaves half a line unprinted.
      if (interrupted()) return -1;
      used = snprintf(line, sizeof line, "%08x%c", adr + off, ':');
    }
    uint8_t b[16];
    int32_t r = rd(adr + off, b, width);
    if (r) {
      // The units read so far are printed before the error, without the trailing blank. The line
      // goes to `pf`, the error always to xprintf.
      if (used > 0 && line[used - 1] == ' ') line[used - 1] = 0;
      pf("%s\n", line);
      xprintf("Error Read Address = %08x\n", adr + off);
      return r;
    }
    // A 16-byte unit puts in its own blanks between words, since the blank added further down
    // comes only at the end of a unit.
    if (width == 16) {
      for (int w = 0; w < 4; ++w)
        used += snprintf(line + used, sizeof line - used, w ? " %08x" : "%08x", load(b + 4 * w, 4));
    } else {
      used += snprintf(line + used, sizeof line - used, unit_fmt(width), load(b, width));
    }
    memcpy(ascii_buf + in_line, b, width > 16 ? 16 : width);
    in_line += width;
    bool last = off + width >= size;
    // A full line or the last unit skips this branch and is printed, so the final group gets no
    // trailing blank.
    if (in_line < 32 && !last) {
      if (in_line % 4 == 0) line[used++] = ' ';
      line[used] = 0;
      continue;
    }
    if (flags & 1) {
      // Short last line: pad to the width of a full one (64 digits, 7 blanks).
      int width_now = static_cast<int>(in_line * 2 + (in_line + 3) / 4 - 1);
      // 12 bytes take 24 digits and 2 blanks, 26 in all, so 45 blanks of padding follow. A full
      // line takes 71 and needs none; the two fixed blanks then separate the text.
      used += snprintf(line + used, sizeof line - used, "%*s  ", 71 - width_now, "");
      for (uint32_t i = 0; i < in_line; ++i)
        line[used++] = (ascii_buf[i] >= 0x20 && ascii_buf[i] <= 0x7E) ? static_cast<char>(ascii_buf[i]) : '.';
      line[used] = 0;
    }
    pf("%s\n", line);
    in_line = 0;
  }
  return 0;
}
// The reader passed must match the width, because the mem_rd_N functions ignore the count they are
// given.
int32_t dev_dump_4(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags) { return dev_dump_n(adr, size, pf, flags, 4, mem_rd_4); }
int32_t dev_dump_2(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags) { return dev_dump_n(adr, size, pf, flags, 2, mem_rd_2); }
int32_t dev_dump_1(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags) { return dev_dump_n(adr, size, pf, flags, 1, mem_rd_1); }
int32_t dev_dump_16(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags, MemAccess rd16) {
  return dev_dump_n(adr, size, pf, flags, 16, rd16);
}

// The unit also decides how bytes look, as each is printed as a host-order number: on a
// little-endian host 78 56 34 12 shows as 12345678 in a 4-byte dump, but as 78563412 in a 1-byte
// dump.
int32_t mem_dump(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags) {
  switch (unit_of(adr, size)) {
    case 4: return dev_dump_4(adr, size, pf, flags);
    case 2: return dev_dump_2(adr, size, pf, flags);
    default: return dev_dump_1(adr, size, pf, flags);
  }
}
int32_t mem_dump_less_support_selectable(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags) {
  return mem_dump(adr, size, pf, flags);
}

// Looks for val (cut to the width) at every byte offset whose whole
// value lies inside [adr, adr + size).
int32_t dev_search(uint32_t adr, uint32_t size, uint32_t val, int ptn, MemAccess read, uint32_t* found) {
  if (ptn < 0 || ptn > 2) return unknown_ptn(ptn);
  uint32_t width = 1u << ptn;
  size = clip(adr, size);
  // Also keeps `size - width` below from wrapping round.
  if (size < width) return -1;
  uint8_t want[4];
  store(want, val, width);
  // The bound is inclusive: size 8 with width 4 tries offsets 0 to 4.
  for (uint32_t i = 0; i <= size - width; ++i) {
    if (i % 4096 == 0 && interrupted()) return -1;
    uint8_t b[4];
    // An unreadable address ends the search; it is not stepped over.
    if (read(adr + i, b, width)) return read_error(adr + i, -1);
    if (memcmp(b, want, width) == 0) {
      *found = adr + i;
      return 0;
    }
  }
  // "Not found" gives the same -1 as an error but prints nothing, and `*found` is left untouched.
  return -1;
}

// Runs `step(address, expected unit, width)` over the pattern's units
// in [adr, adr + size); the first non-zero result ends the run.
template <typename Step>
int32_t each_unit(uint32_t adr, uint32_t size, uint32_t val, int ptn, Step step) {
  uint32_t width;
  bool incr;
  if (!pattern(ptn, &width, &incr)) return unknown_ptn(ptn);
  // Leftover bytes are not visited: size 7 with width 2 makes three units.
  uint32_t units = clip(adr, size) / width;
  for (uint32_t k = 0; k < units; ++k) {
    if (k % 1024 == 0 && interrupted()) return -1;
    // A counting pattern wraps within its width: mode 3 from 0xFE yields FE, FF, 00, 01.
    int32_t r = step(adr + k * width, cut(incr ? val + k : val, width), width);
    if (r) return r;
  }
  return 0;
}

// Writes without reading back. After an error the units before it keep the pattern.
int32_t dev_fill(uint32_t adr, uint32_t size, uint32_t val, int ptn, MemAccess write) {
  return each_unit(adr, size, val, ptn, [write](uint32_t a, uint32_t expect, uint32_t width) {
    uint8_t b[4];
    store(b, expect, width);
    int32_t r = write(a, b, width);
    return r ? write_error(a, r) : 0;
  });
}

int32_t mem_fill(uint32_t adr, uint32_t size, uint32_t val, int ptn) { return dev_fill(adr, size, val, ptn, mem_wr); }

// A mismatch gives -2, while a failed read passes on the reader's own code. Either one ends the
// run at that unit.
int32_t dev_compare(uint32_t adr, uint32_t size, uint32_t val, int ptn, MemAccess read) {
  return each_unit(adr, size, val, ptn, [read](uint32_t a, uint32_t expect, uint32_t width) {
    uint8_t b[4];
    int32_t r = read(a, b, width);
    if (r) return read_error(a, r);
    // Both sides are already limited to the width, one by `cut` and the other by zero-extension,
    // so a plain comparison is enough.
    if (load(b, width) == expect) return 0;
    compare_error(a, width, expect, load(b, width));
    return -2;
  });
}

// Per unit: keep the content, write the pattern, read it back, put the
// content back.  A unit whose pattern could not be written needs no
// restoring.
int32_t dev_verify(uint32_t adr, uint32_t size, uint32_t val, int ptn, MemAccess write, MemAccess read) {
  return each_unit(adr, size, val, ptn, [write, read](uint32_t a, uint32_t expect, uint32_t width) {
    uint8_t saved[4], b[4];
    int32_t r = read(a, saved, width);
    if (r) return read_error(a, r);
    store(b, expect, width);
    int32_t result = write(a, b, width);
    if (result) return write_error(a, result);
    result = read(a, b, width);
    // From here on a failure must not return at once: the pattern is in memory and the saved
    // content has to go back first.
    if (result) {
      read_error(a, result);
    } else if (load(b, width) != expect) {
      compare_error(a, width, expect, load(b, width));
      result = -2;
    }
    int32_t rr = write(a, saved, width);
    // The original value is printed because it now exists only in `saved`. An earlier read or
    // compare failure takes precedence over the restore error.
    if (rr) {
      xprintf("Error: The data in 0x%08x is changed.\n", a);
      static const char* const kOrig[] = {"       Original data is 0x%02x.\n", "       Original data is 0x%04x.\n",
                                          "       Original data is 0x%08x\n."};
      xprintf(kOrig[width == 1 ? 0 : width == 2 ? 1 : 2], load(saved, width));
      return result ? result : rr;
    }
    return result;
  });
}

// One pasted dump line: "aaaaaaaa:" then hexadecimal groups of 2, 4, 6
// or 8 digits, each written as that many bytes in host order.
int32_t dev_dump_data_write(const char* line, int length, MemAccess write) {
  // The length test comes first so that line[8] is read only when present; `line` need not be
  // zero-terminated.
  bool addr_ok = length >= 9 && line[8] == ':';
  for (int i = 0; addr_ok && i < 8; ++i) addr_ok = isxdigit(static_cast<unsigned char>(line[i]));
  if (!addr_ok) {
    xprintf("Error! dump data \"address\" format is wrong.\n");
    return -1;
  }
  char text[9];
  memcpy(text, line, 8);
  text[8] = 0;
  uint32_t adr = static_cast<uint32_t>(strtoul(text, nullptr, 16));
  int i = 9;
  // One round per group. strchr also matches the terminating zero, hence the extra test of
  // line[i], which keeps a zero byte from counting as a blank.
  for (;;) {
    while (i < length && strchr(" \t\n\f\r", line[i]) && line[i]) ++i;
    if (i + 1 < length && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X')) i += 2;
    int j = i;
    while (j < length && isxdigit(static_cast<unsigned char>(line[j]))) ++j;
    int n = j - i;
    // Reached at the end of the line or at a character that is no hexadecimal digit; whatever
    // follows is ignored and the line counts as done.
    if (n == 0) return 0;
    // Groups before the malformed one have already been written.
    if (n != 2 && n != 4 && n != 6 && n != 8) {
      xprintf("Error! dump data \"data\" format is wrong.\n");
      return -1;
    }
    uint32_t v = 0;
    for (int k = i; k < j; ++k) {
      char d = line[k];
      v = v * 16 + static_cast<uint32_t>(isdigit(static_cast<unsigned char>(d)) ? d - '0' : (tolower(d) - 'a' + 10));
    }
    uint32_t width = static_cast<uint32_t>(n / 2);
    uint8_t b[4];
    // "123456" gives v = 0x123456 and the bytes 56 34 12 00, of which the first three are written.
    memcpy(b, &v, 4);  // low-order bytes first on this (little-endian) host
    int32_t r = write(adr, b, width);
    if (r) return write_error(adr, r);
    adr += width;
    // Skips the character that ended the group. `i` may land one past `length`, which the bounds
    // checks above treat as the end.
    i = j + 1;
  }
}

// ---- commands ------------------------------------------------------------------------------
namespace {
// Declared ahead because cmd_help needs the table, while the table needs every command.
extern const DBG_FUNC mem_dbg_func[];

int32_t cmd_help(int, int32_t*) {
  DbgFuncDisplay(mem_dbg_func);
  return 0;
}

int32_t cmd_dump(int argc, int32_t* argv) {
  uint32_t adr = 0, size = 256;
  int flags = 0;
  // Arguments arrive signed and the cast keeps their bits: -16 stands for 0xFFFFFFF0. With more
  // than three arguments all are ignored and the defaults apply.
  if (argc >= 1 && argc <= 3) adr = static_cast<uint32_t>(argv[0]);
  if (argc >= 2 && argc <= 3) size = static_cast<uint32_t>(argv[1]);
  if (argc == 3) flags = argv[2] & 0xFF;
  return mem_dump(adr, size, xprintf, flags);
}

int32_t cmd_search(int argc, int32_t* argv) {
  if (gl_argc_mteq(argc, 3)) return -1;
  uint32_t found = 0;
  if (dev_search(static_cast<uint32_t>(argv[0]), static_cast<uint32_t>(argv[1]), static_cast<uint32_t>(argv[2]),
                 ptn_arg(argc, argv), mem_rd, &found) != 0)
    return -1;
  // Shows four bytes at the match whatever the width searched for; the result of this dump is not
  // passed on.
  mem_dump(found, 4, xprintf, 0);
  return 0;
}

int32_t cmd_fill(int argc, int32_t* argv) {
  if (gl_argc_mteq(argc, 3)) return -1;
  return dev_fill(static_cast<uint32_t>(argv[0]), static_cast<uint32_t>(argv[1]), static_cast<uint32_t>(argv[2]),
                  ptn_arg(argc, argv), mem_wr);
}

int32_t cmd_compare(int argc, int32_t* argv) {
  if (gl_argc_mteq(argc, 3)) return -1;
  return dev_compare(static_cast<uint32_t>(argv[0]), static_cast<uint32_t>(argv[1]), static_cast<uint32_t>(argv[2]),
                     ptn_arg(argc, argv), mem_rd);
}

int32_t cmd_verify(int argc, int32_t* argv) {
  if (gl_argc_mteq(argc, 3)) return -1;
  return dev_verify(static_cast<uint32_t>(argv[0]), static_cast<uint32_t>(argv[1]), static_cast<uint32_t>(argv[2]),
                    ptn_arg(argc, argv), mem_wr, mem_rd);
}

int32_t cmd_dump_data_write(int, int32_t*) {
  xprintf("1.paste the dump data.\n");
  xprintf("2.type \"q\" to exit.\n");
  xprintf("paste dump data -->\n");
  char line[kPasteLine];
  int len = 0;
  for (;;) {
    int c = xgetc();
    if (c < 0 || isVindleExitFlag()) return -1;  // client gone or session ending
    xprintf("%c", c);
    bool end = c == '\n' || c == '\r' || c == 'q';
    if (!end) line[len++] = static_cast<char>(c);
    // A line that fills the buffer is processed without waiting for its end, so `len` never passes
    // kPasteLine.
    if (!end && len < kPasteLine) continue;
    if (end) xprintf("\n");
    // Empty lines (the LF of a CR LF pair) carry nothing and are skipped.
    int32_t r = len ? dev_dump_data_write(line, len, mem_wr) : 0;
    len = 0;
    // A "q" after some characters still writes that line before leaving. A failed line ends the
    // paste as well.
    if (r || c == 'q') return r;
  }
}

template <uint32_t W>
int32_t cmd_read(int argc, int32_t* argv) {
  if (gl_argc_eq(argc, 1)) return -1;
  uint8_t b[4];
  uint32_t adr = static_cast<uint32_t>(argv[0]);
  // Goes to checked_access directly, so the value is one W-byte transfer even at an unaligned
  // address.
  if (checked_access(adr, b, W, false)) return read_error(adr, -1);
  // Zero-extended: a byte 0xFF returns 255. A 4-byte 0xFFFFFFFF returns -1 just as a failure does;
  // only the printed error line tells them apart.
  return static_cast<int32_t>(load(b, W));
}

template <uint32_t W>
int32_t cmd_write(int argc, int32_t* argv) {
  if (gl_argc_eq(argc, 2)) return -1;
  uint8_t b[4];
  uint32_t adr = static_cast<uint32_t>(argv[0]);
  // Higher bits are dropped: 0x1FF written as one byte stores 0xFF.
  store(b, static_cast<uint32_t>(argv[1]), W);
  if (checked_access(adr, b, W, true)) return write_error(adr, -1);
  return 0;
}

// `cmd` must be a string literal, as the text is joined by literal concatenation.
#define MEM_PTN_HELP(cmd)                                                                                   \
  "error_code=" cmd "(adr,size,val,[ptn])\nptn: 0 ... 1 Byte fix value\n     1 ... 2 Byte fix value\n"    \
  "     2 ... 4 Byte fix value\n     3 ... 1 Byte increment\n     4 ... 2 Byte increment\n"              \
  "     5 ... 4 Byte incremnet"

// The table is handed over without a length, so the all-null row has to stay last.
const DBG_FUNC mem_dbg_func[] = {
    {cmd_help, "", "help"},
    {cmd_help, "help", "help"},
    {cmd_dump, "dump", "error_code=mem.dump(adr,size,[offset]/less when offset = 1)"},
    {cmd_search, "search",
     "error_code=mem.search(adr,size,val,[ptn])\nptn: 0 ... 1 Byte\n     1 ... 2 Byte\n     2 ... 4 Byte"},
    {cmd_fill, "fill", MEM_PTN_HELP("mem.fill")},
    {cmd_compare, "compare", MEM_PTN_HELP("mem.compare")},
    {cmd_verify, "verify", MEM_PTN_HELP("mem.verify")},
    {cmd_dump_data_write, "dump_data_write", "error_code=mem.dump_data_write()"},
    {cmd_read<4>, "lread", "val=mem.lread(adr)"},
    {cmd_write<4>, "lwrite", "error_code=mem.lwrite(adr,val)"},
    {cmd_read<2>, "sread", "val=mem.sread(adr)"},
    {cmd_write<2>, "swrite", "error_code=mem.swrite(adr,val)"},
    {cmd_read<1>, "bread", "val=mem.bread(adr)"},
    {cmd_write<1>, "bwrite", "error_code=bwrite(mem.adr,val)"},
    {nullptr, nullptr, nullptr},
};
}  // namespace

void MemDebuggerCommandInstall() { DbgFuncRegister("mem", mem_dbg_func); }
