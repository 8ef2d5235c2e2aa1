/*
 * Builds log lines in a 96-byte stack buffer and writes them to one file of limited size. A line
 * gets its time and counter fields, perhaps a tag, then the text; finish cuts it, and emit passes
 * it to a log hold or to write_now, which writes under g_write_mutex. Nothing reaches the file
 * until flog_open has put a descriptor in fp_flog. Opening renames an overgrown file away, while a
 * long run starts over at the top of the same file.
 */
#include "common/flog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/xsys.h"

std::atomic<int> fp_flog{-1};

namespace {
constexpr size_t kLine = 96;
// Checked at open. It lies below kWrapAbove, so a file that has wrapped, which does not shorten
// it, is still renamed at the next open.
constexpr uint32_t kRotateAbove = 16106128;
constexpr uint32_t kWrapAbove = 16777215;

std::atomic<uint32_t> fcounter{0};
uint32_t (*vfunc)() = nullptr;
std::mutex g_write_mutex;

// Time and counter fields; returns the position after them (18).
size_t line_head(char* buf) {
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  size_t n = strftime(buf, kLine, "%m/%d %H:%M:%S ", &tmv);
  // Prints the low byte of the function's result, so 0x1234 shows as 34, and ff while no function
  // is set.
  unsigned cnt = (vfunc && n == 15) ? (vfunc() & 0xffu) : 255u;
  int m = snprintf(buf + n, kLine - n, "%2.2x ", cnt);
  return n + (m > 0 ? static_cast<size_t>(m) : 0);
}

size_t tag_field(char* buf, size_t pos, const char* tag) {
  if (!tag) return pos;
  // Takes 7 characters: "sys" becomes "[sys ] " and moves the text from 18 to 25. An empty tag
  // gives four blanks, a null one no field.
  int m = snprintf(buf + pos, kLine - pos, "[%-4.4s] ", tag);
  return pos + (m > 0 ? static_cast<size_t>(m) : 0);
}

// Cuts a line whose text would pass position 94.
size_t finish(char* buf, size_t pos, size_t text_len) {
  // text_len may exceed what fitted in buf. Text starting at 25 stays whole up to 69 characters,
  // newline included; with 70 it ends in a dot and a newline.
  if (pos + text_len > 94) {
    buf[93] = '.';
    buf[94] = '\n';
    buf[95] = 0;
    return 95;
  }
  return pos + text_len;
}

int write_now(const char* buf, size_t len) {
  std::lock_guard<std::mutex> lk(g_write_mutex);
  // Read again under the lock, since flog_close may have closed the file after the caller's own
  // check.
  int fd = fp_flog;
  if (fd < 0) return -1;
  ssize_t w = write(fd, buf, len);
  (void)w;
  uint32_t c = fcounter.fetch_add(static_cast<uint32_t>(len)) + static_cast<uint32_t>(len);
  if (c > kWrapAbove) {
    // Later lines overwrite the oldest ones from the top. This relies on the file being opened
    // without O_APPEND, which would send each write to the end.
    lseek(fd, 0, SEEK_SET);
    fcounter.store(0);
  }
  return 0;
}
void write_kept(int, const char* buf, unsigned len) { write_now(buf, len); }

// A line written under a log hold goes out when the hold closes.
int emit(const char* buf, size_t len) {
  if (LogHold_Keep(write_kept, 0, buf, static_cast<unsigned>(len))) return 0;
  return write_now(buf, len);
}

int vline(const char* tag, bool with_tag, const char* fmt, va_list ap) {
  if (fp_flog < 0) return -1;
  char buf[kLine];
  size_t pos = line_head(buf);
  if (with_tag) pos = tag_field(buf, pos, tag ? tag : "");
  int n = vsnprintf(buf + pos, kLine - pos, fmt, ap);
  if (n <= 0) return 0;
  size_t len = finish(buf, pos, static_cast<size_t>(n));
  return emit(buf, len);
}

bool exists(const char* p) {
  struct stat st;
  return stat(p, &st) == 0;
}

void rotate(const char* path) {
  char from[PATH_MAX + 8], to[PATH_MAX + 8];
  // Goes from the highest number down so that a name is free before a file moves to it: .2 becomes
  // .3, then .1 becomes .2, then .0 becomes .1.
  for (int n = 3; n >= 1; --n) {
    // A name too long for the buffers is not rotated: a cut name would
    // rename or remove some other file.
    if (snprintf(to, sizeof to, "%s.%d", path, n) >= static_cast<int>(sizeof to) ||
        snprintf(from, sizeof from, "%s.%d", path, n - 1) >= static_cast<int>(sizeof from))
      return;
    if (exists(to) && remove(to) != 0) flog("ERROR: can't remove (%s)\n", to);
    if (exists(from) && rename(from, to) != 0) flog("ERROR: can't rename (%s)\n", from);
  }
  snprintf(to, sizeof to, "%s.0", path);
  if (exists(to) && remove(to) != 0) flog("ERROR: can't remove (%s)\n", to);
  if (rename(path, to) != 0) flog("ERROR: can't rename (%s)\n", path);
}
}  // namespace

int flog_open(int uid, const char* dir, const char* name) {
  char path[PATH_MAX];
  int n = snprintf(path, sizeof path, "%s/%s%d.log", dir, name, uid);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    printf("ERROR: open [%s/%s%d.log]\n", dir, name, uid);
    return -1;
  }
  struct stat st;
  if (stat(path, &st) == 0 && static_cast<uint32_t>(st.st_size) > kRotateAbove) rotate(path);
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    printf("ERROR: open [%s/%s%d.log]\n", dir, name, uid);
    return -1;
  }
  off_t size = lseek(fd, 0, SEEK_END);
  // Counts what is already on disk, so that the wrap limit applies to the whole file and not to
  // this run alone.
  fcounter.store(size > 0 ? static_cast<uint32_t>(size) : 0);
  // The earlier log is closed after the new one has opened, so a failed open leaves it in use.
  if (fp_flog >= 0) close(fp_flog);
  fp_flog = fd;
  return 0;
}

void flog_set_func(uint32_t (*func)()) { vfunc = func; }

int flog2(const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vline(tag, true, fmt, ap);
  va_end(ap);
  return r;
}

int flog(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vline(nullptr, false, fmt, ap);
  va_end(ap);
  return r;
}

int flog_puts(const char* tag, const char* text) {
  if (fp_flog < 0) return -1;
  if (!text || !*text) return 0;
  char buf[kLine];
  size_t pos = line_head(buf);
  pos = tag_field(buf, pos, tag);
  size_t room = kLine - 1 - pos;
  size_t n = strnlen(text, room + 1);
  memcpy(buf + pos, text, n < room ? n : room);
  buf[pos + (n < room ? n : room)] = 0;
  return emit(buf, finish(buf, pos, n));
}

int flog_hexdump(const char* header, const void* bytes, int count) {
  if (fp_flog < 0) return -1;
  char buf[kLine];
  size_t pos = line_head(buf);
  int h = snprintf(buf + pos, kLine - pos, "%.78s", header ? header : "");
  if (h > 0) pos += static_cast<size_t>(h);
  if (pos > 93) return emit(buf, finish(buf, pos, 2));
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  if (count < 0 || !b) count = 0;
  size_t need = static_cast<size_t>(count) * 3;
  // With a 4-character header pos is 22: 24 bytes need 72 more and end at 94, so they fit. With 25
  // bytes the loop below prints 23, up to 91, and the line is cut.
  if (count > 0 && pos + need <= 95) {
    for (int i = 0; i < count; ++i) pos += static_cast<size_t>(snprintf(buf + pos, kLine - pos, "%02x ", b[i]));
    buf[pos - 1] = '\n';
    buf[pos] = 0;
    return emit(buf, pos);
  }
  for (int i = 0; i < count && pos + 3 <= 93; ++i)
    pos += static_cast<size_t>(snprintf(buf + pos, kLine - pos, "%02x ", b[i]));
  if (count == 0) {
    buf[pos] = 0;
    return pos > 18 ? emit(buf, pos) : 0;
  }
  // Blanks replace the terminator left by snprintf and the unset bytes before the dot that finish
  // puts at 93; the 95 passed below forces that cut.
  if (pos < 93) memset(buf + pos, ' ', 93 - pos);
  return emit(buf, finish(buf, pos, 95));
}

void flog_close() {
  // Must come before the lock is taken: write_now locks the same non-recursive mutex.
  flog_puts("", "============ [ EOF ] ============\n\n");
  std::lock_guard<std::mutex> lk(g_write_mutex);
  if (fp_flog >= 0) close(fp_flog);
  fp_flog = -1;
}

uint32_t flog_counter() { return fcounter.load(); }

void flog_err(const char* tag, const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The prefix takes 16 characters, colour codes included, which leaves 53 for the text in the
  // file; syslogprintf is handed up to 511.
  flog2(tag, ERR_PFX "%s", text);
  syslogprintf(3, "error", "%s", text);
}
