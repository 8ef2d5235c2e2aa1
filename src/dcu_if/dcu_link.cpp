#include "dcu_if/dcu_link.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "cmd_ctrl/cmd_dcu.h"
#include "common/flog.h"
#include "common/pi_mutex.h"
#include "common/ringbuf.h"
#include "common/ringlog.h"
#include "common/socket.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "dcu_if/dcu_slots.h"
#include "system/sthread.h"

DcuIfSlots& DcuIf_Slots() {
  static DcuIfSlots s;
  return s;
}

namespace {

constexpr int kBaseHost = 2;
constexpr int kListenId = -2;
// A socket the command handler shut down: the DCU thread closes it.
constexpr int kClosingId = -3;
constexpr int kRecvChunk = 1024;
constexpr int kOverLogs = 10;
// A client that has not identified this long after its hello gives way
// to a new connection that finds every slot taken.
constexpr long long kIdentifyMs = 5000;

int dcu_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int dcu_log(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return flog_puts("dcu", text);
}

MultiSocket sock(kDcuUnits + 1, dcu_log);
uint8_t recvbuf[kDcuUnits * kDcuRingBytes];
RingbufMap rbuf(kDcuUnits, recvbuf, kDcuRingBytes);
pthread_mutex_t dcu_mutex[kDcuUnits] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                            PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};
uint8_t DuvApl_RecvBuf_Dcu[kDcuUnits + 1][kDcuRecvBytes];
int DuvApl_RecvLen_Dcu[kDcuUnits + 1];
// Per DCU index, under its dcu_mutex: the frames dropped because its
// receive buffer was full and not yet logged, and the field they fell in.
struct RecvDrops {
  int frames;
  uint32_t field;
};
RecvDrops recv_drops[kDcuUnits];
thread_local bool t_on_dcu_thread = false;
// DCU thread only: when each client socket got its hello (fd -1: free).
struct Hello {
  int fd = -1;
  long long at_ms = 0;
};
Hello hellos[kDcuUnits + 1];
// Per DCU index: held by a sender from the look-up of the DCU's socket to
// the end of the send, by the DCU thread while it binds a socket to the
// DCU, and by whoever takes a socket bound to the DCU away (marks it
// closing, or closes it and frees its slot).  So the
// descriptor a sender holds can neither be closed nor handed to another
// connection under it.  A send gives up after at most 10 waits of 50 us
// and a close holds the lock only for its own system calls, so neither
// thread waits long; priority inheritance lifts the holder to the
// command handler's priority while it waits.
PiMutex unit_send_lock[kDcuUnits];
// Per DCU index: the number of its latest binding (bits 1 up) and whether
// it is connected (bit 0), changed under its send lock together with the
// socket, so a close ends exactly the binding whose socket it took off and
// never marks down a connection made since.
std::atomic<uint32_t> unit_link[kDcuUnits];
// Per DCU index: binding number + 1 of a close whose files are still to
// go (0 none).  The DCU thread, which makes the files of every binding,
// removes them, so a removal never follows the files of a later binding.
std::atomic<uint32_t> unit_files_due[kDcuUnits];
std::atomic<void (*)(int)> g_down_hook{nullptr};

bool valid(int n) { return n >= 0 && n < kDcuUnits; }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_header(uint8_t* p, int length) {
  put_le32(p, 8);
  put_le32(p + 4, 0);
  put_le32(p + 8, static_cast<uint32_t>(System_GetUid() + kBaseHost));
  put_le32(p + 12, static_cast<uint32_t>(length));
}

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void note_hello(int fd) {
  for (Hello& h : hellos)
    if (h.fd < 0 || h.fd == fd) {
      h = {fd, now_ms()};
      return;
    }
}
void forget_hello(int fd) {
  for (Hello& h : hellos)
    if (h.fd == fd) h.fd = -1;
}

void connection_log(const char* text, int fd) {
  const int id = sock.Mng().Get_Id(fd);
  int port = 0;
  const char* ip = sock.Mng().Get_IPAddress(fd, &port);
  if (valid(id) && ip)
    flog2("dcu", "[unit=%d] %s, fd=%d, ip=%s:%d\n", id + 1, text, fd, ip, port);
  else if (ip)
    flog2("dcu", "%s, fd=%d, ip=%s:%d\n", text, fd, ip, port);
  else if (valid(id))
    flog2("dcu", "[unit=%d] %s, fd=%d\n", id + 1, text, fd);
  else
    flog2("dcu", "%s, fd=%d\n", text, fd);
}

// Closes one client socket (on the DCU thread, which owns the slots).  A
// socket still bound to a DCU is closed under that DCU's send lock; one
// marked closing was marked under it, so no sender can still hold it.
// The disconnect frees the slot and closes the descriptor, once: its
// number may belong to another thread's new file or socket at once.
void close_socket(int fd, bool log) {
  if (log) connection_log("disconnected", fd);
  const int id = sock.Mng().Get_Id(fd);
  std::unique_lock<PiMutex> guard;
  if (valid(id)) guard = std::unique_lock<PiMutex>(unit_send_lock[id]);
  sock.Disconnect(fd);
  if (guard.owns_lock()) guard.unlock();
  rbuf.Clear(fd);
  forget_hello(fd);
}

// Takes the socket of a DCU off it from another thread (DCU's send lock
// held): shut down and marked closing, so no sender finds it again.  The
// DCU thread, which may sit in select on it, closes it, so its descriptor
// number cannot be reused under the slot.
void mark_unit_socket_closing(int fd) {
  connection_log("disconnected", fd);
  sock.Mng().Set_Id(fd, kClosingId);
  shutdown(fd, SHUT_RDWR);
}

// DCU n's receive buffer emptied before a new binding: bytes a closed
// connection left are never decoded as the new connection's packets.
void empty_recv(int n) {
  if (pthread_mutex_lock(&dcu_mutex[n]) != 0) return;
  DuvApl_RecvLen_Dcu[n + 1] = 0;
  pthread_mutex_unlock(&dcu_mutex[n]);
}

// A new binding of DCU n, connected and not timed out; its send lock held.
void link_up_locked(int n) {
  DcuTimeoutFlg[n].store(0);
  unit_link[n].store(((unit_link[n].load() >> 1) + 1) << 1 | 1u);
}

// DCU n's binding ends: down at once, its files left due; its send lock held.
void link_down_locked(int n) {
  const uint32_t link = unit_link[n].fetch_and(~1u);
  unit_files_due[n].store((link >> 1) + 1);
}

// The socket-level half of a DCU's close, and with `down` the link.
void drop_unit_socket(int n, bool down) {
  int fd = -1;
  if (t_on_dcu_thread) {
    // Only this thread binds and closes sockets: the one found stays open
    // until closed here (at worst another thread marks it closing).
    fd = sock.Mng().Get_Fd(n);
    if (fd >= 0) close_socket(fd, true);
    if (down) {
      std::lock_guard<PiMutex> guard(unit_send_lock[n]);
      link_down_locked(n);
    }
  } else {
    std::lock_guard<PiMutex> guard(unit_send_lock[n]);
    // Down first: the DCU thread, woken by the shutdown, finds the files due.
    if (down) link_down_locked(n);
    fd = sock.Mng().Get_Fd(n);
    if (fd >= 0) mark_unit_socket_closing(fd);
  }
  if (fd < 0) flog2("dcu", "disconnect err, not found fd, id=%d\n", n + 1);
}

void remove_file(const char* path, bool log_delete) {
  if (access(path, F_OK) != 0) return;
  if (log_delete) flog2("dcu", "delete dcu ipaddr file\n");
  if (unlink(path) != 0) {
    const int e = errno;
    flog2("dcu", ERR_PFX "can't remove (%s), errno=%d \n", path, e);
    syslogprintf(3, "error", "can't remove (%s), errno=%d \n", path, e);
  }
}

void unit_file(const char* dir_and_name, int d, char* out, size_t size) {
  char rel[128];
  snprintf(rel, sizeof rel, "%s%d", dir_and_name, d);
  Sys_Path(rel, out, size);
}

void remove_ip_file(int d) {
  char path[512];
  Dcu_IpFilePath(d, path, sizeof path);
  remove_file(path, true);
}

void create_ip_file(int d, const char* address) {
  flog2("dcu", "create ipaddr file %s\n", address);
  char dir[512];
  Sys_Path("/quen/system_setup/dcu", dir, sizeof dir);
  Make_Recursive_Directory(dir, 0777);
  char path[512];
  Dcu_IpFilePath(d, path, sizeof path);
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0777);
  if (fd < 0) {
    flog2("dcu", "err ipaddr file open, errno=%d %m\n", errno);
    return;
  }
  if (FileLock_ReadWrite(fd) != 0) {
    flog2("dcu", "err ipaddr file lock err, errno=%d %m\n", errno);
  } else {
    // Truncated under the lock: a shorter address keeps no old bytes.
    char line[64];
    const int n = snprintf(line, sizeof line, "%s\n", address);
    if (ftruncate(fd, 0) != 0 || write(fd, line, static_cast<size_t>(n)) != n)
      flog2("dcu", "err ipaddr file write, errno=%d %m\n", errno);
  }
  close(fd);
}

// On the DCU thread: the files of DCU n's closed binding go, unless the
// DCU has bound again since (its new files stay).
void settle_unit_files(int n) {
  const uint32_t due = unit_files_due[n].exchange(0);
  if (due == 0) return;
  if ((unit_link[n].load() >> 1) + 1 != due) {
    flog2("dcu", "[unit=%d] connected again, files kept\n", n + 1);
    return;
  }
  remove_ip_file(n + 1);
  Dcu_RemoveUnitFile(DCU_FILE_VERSION, n + 1);
}

// The rest of a DCU's open, once its binding is made.
void unit_up(int n, const char* address) {
  create_ip_file(n + 1, address ? address : "");
  if (auto f = DcuIf_Slots().dcu_init_req) f(n);
}

// ---- receive and decode ------------------------------------------------------

// Logs the drops of DCU n once their field has passed: one line per field
// in which frames were dropped, with their count (dcu_mutex[n] held).
void log_drops_locked(int n, uint32_t field) {
  RecvDrops& d = recv_drops[n];
  if (d.frames == 0 || d.field == field) return;
  flog2("dcu", "[unit=%d] receive buffer full, frames dropped: %d\n", n + 1, d.frames);
  d.frames = 0;
}

// The drops of fields that have passed, for a DCU that sends nothing more.
void log_past_drops() {
  const uint32_t field = System::GetVcounter();
  for (int n = 0; n < kDcuUnits; ++n) {
    if (pthread_mutex_lock(&dcu_mutex[n]) != 0) continue;
    log_drops_locked(n, field);
    pthread_mutex_unlock(&dcu_mutex[n]);
  }
}

bool receive_data(int fd) {
  uint8_t buf[kRecvChunk];
  // No more than the ring has room for: the bytes after a frame that
  // completes the ring wait in the socket for the next read.
  const long room = rbuf.Avail(fd);
  const size_t want = room > 0 && room < kRecvChunk ? static_cast<size_t>(room) : sizeof buf;
  const ssize_t r = recv(fd, buf, want, 0);
  if (r <= 0) {
    flog2("dcu", "recv err, ret=%d, fd=%d\n", static_cast<int>(r), fd);
    return false;
  }
  const int w = rbuf.Write(fd, buf, static_cast<size_t>(r));
  if (w != r) {
    flog2("dcu", "write ringbuf err, ret=%d, len=%d, fd=%d\n", w, static_cast<int>(r), fd);
    return false;
  }
  return true;
}

void disconnect_client(int n, int fd);

// Binds an identified DCU index to the socket: false when the socket left
// the slot table.
bool bind_unit(int n, int fd) {
  const int other = sock.Mng().Get_Fd(n);
  if (other >= 0 && other != fd) {
    connection_log("found conflict unit", other);
    disconnect_client(n, other);
  }
  settle_unit_files(n);  // a close's files go before the new binding's are made
  empty_recv(n);
  int bound = -1;
  {
    // Findable by senders and connected at once: a failed send ends this binding.
    std::lock_guard<PiMutex> guard(unit_send_lock[n]);
    bound = sock.Mng().Set_Id(fd, n);
    if (bound == 0) link_up_locked(n);
  }
  if (bound != 0) {
    flog2("dcu", "not found sockmng, unit=%d\n", n + 1);
    disconnect_client(-1, fd);
    return false;
  }
  connection_log("connected", fd);
  int port = 0;
  const char* ip = sock.Mng().Get_IPAddress(fd, &port);
  unit_up(n, ip ? ip : "");
  return true;
}

// What the walk of one read needs: the client and whether its binding
// failed (the rest of the read is dropped).
struct DecodeCtx {
  int fd;
  bool gone;
};

void decode_frame(const uint8_t* frame, int length, void* p) {
  auto& c = *static_cast<DecodeCtx*>(p);
  if (c.gone) return;
  const int id = sock.Mng().Get_Id(c.fd);
  if (valid(id)) {
    Dcu_SetRecvData(frame, id);
    return;
  }
  const int n = Dcu_GetCommandUnitId(frame, length);
  if (n >= 0 && !bind_unit(n, c.fd)) c.gone = true;
}

bool decode_data(int fd) {
  uint8_t buf[kDcuRingBytes];
  const int got = rbuf.Read(fd, sizeof buf, buf);
  if (got <= 0) {
    flog2("dcu", "read ringbuf err, ret=%d, fd=%d\n", got, fd);
    return false;
  }
  DecodeCtx ctx{fd, false};
  const int used = Dcu_WalkFrames(buf, got, decode_frame, &ctx);
  if (used < 0) {
    flog2("dcu", "bad frame length, fd=%d\n", fd);
    return false;
  }
  if (used == got || ctx.gone) return true;
  // An incomplete frame waits in the ring for the rest of its bytes.
  const int rest = got - used;
  const int w = rbuf.Write(fd, buf + used, static_cast<size_t>(rest));
  flog2("dcu", "rewrite ringbuf, len=%d/%d, fd=%d\n", w, rest, fd);
  return w == rest;
}

void disconnect_client(int n, int fd) {
  if (valid(n)) {
    Dcu_CloseConnection(n);
    return;
  }
  close_socket(fd, sock.Mng().Get_Id(fd) != kClosingId);
}

// Every slot taken: the client that has gone longest without identifying,
// 5 s or more after its hello, gives way to the new connection, so that
// idle connections cannot lock DCUs out.  An identified DCU never does.
void make_room() {
  int fds[kDcuUnits + 1];
  if (sock.Mng().Get_Fds(fds) < kDcuUnits + 1) return;
  const long long now = now_ms();
  const Hello* oldest = nullptr;
  for (const Hello& h : hellos)
    if (h.fd >= 0 && sock.Mng().Get_Id(h.fd) == -1 && now - h.at_ms >= kIdentifyMs &&
        (!oldest || h.at_ms < oldest->at_ms))
      oldest = &h;
  if (!oldest) return;
  connection_log("not identified within 5 s, gives way to a new connection", oldest->fd);
  close_socket(oldest->fd, true);
}

void accept_client() {
  make_room();
  const int fd = sock.Accept();
  if (fd < 0) {
    flog2("dcu", "accept err\n");
    return;
  }
  if (rbuf.Regist(fd) != 0) {
    flog2("dcu", "ringbuf count over, fd=%d\n", fd);
    sock.Disconnect(fd);  // frees the slot and closes the descriptor
    return;
  }
  connection_log("connected", fd);
  if (Dcu_PreOpenConnection(fd) != 0) {
    flog2("dcu", "connect pre proc err, fd=%d\n", fd);
    close_socket(fd, false);
    return;
  }
  note_hello(fd);
}

void ThreadInit(void*) { Dcu_InitializeLocal(); }
void ThreadDispatch(void*) { Dcu_Dispatch(); }
void ThreadFinal(void*) { Dcu_FinalizeLocal(); }
Sthread thread_dcu("DCU", ThreadInit, ThreadDispatch, ThreadFinal, nullptr, false);

}  // namespace

int Dcu_Port() { return Sys_Port(9700 + System_GetUid()); }

namespace {
// Per DCU file kind: the file (the DCU number follows) and its stamp.
struct UnitFileRow {
  const char* file;
  const char* stamp;
  bool stamp_made;  // true: the stamp and its folder are made when missing
};
constexpr UnitFileRow kUnitFiles[DCU_FILE_COUNT] = {
    {"/var/tmp/version2/ZAZ", "/var/run/DAZ/version_updated", true},
    {"/var/tmp/status2/ZAZ", "/var/run/DAZ/status_updated", false},
};
}  // namespace

void Dcu_RemoveUnitFile(DcuUnitFile kind, int d) {
  if (kind < 0 || kind >= DCU_FILE_COUNT) return;
  const UnitFileRow& row = kUnitFiles[kind];
  char path[512];
  unit_file(row.file, d, path, sizeof path);
  remove_file(path, false);
  if (row.stamp_made) {
    Sys_Path("/var/run/DAZ", path, sizeof path);
    Make_Recursive_Directory(path, 0755);
  }
  Sys_Path(row.stamp, path, sizeof path);
  if (row.stamp_made || access(path, F_OK) == 0) Update_Timestamp(path);
}

void Dcu_IpFilePath(int d, char* out, size_t size) { unit_file("/quen/system_setup/dcu/dcu_ip_address", d, out, size); }

void Dcu_ThreadRun() { thread_dcu.Create(25); }
void Dcu_ThreadHalt() { thread_dcu.Halt(); }

void Dcu_InitializeLocal() {
  delDcuVersionNumber();
  delDcuErrorStatus();
  DcuSocket_Initialize();
  DcuLog_Initialize();
  for (int n = 0; n < kDcuUnits; ++n) {
    unit_link[n].fetch_and(~1u);
    unit_files_due[n].store(0);
    if (System_GetUid() == n + 1) remove_ip_file(n + 1);
  }
}

void Dcu_Dispatch() {
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
  DcuSocket_Dispatch();
}

void Dcu_FinalizeLocal() { DcuSocket_Finalize(); }

void DcuSocket_Initialize() {
  if (sock.Mng().Get_Fd(kListenId) >= 0) return;
  if (sock.Listen(Dcu_Port()) >= 0)
    flog2("dcu", "listen ok\n");
  else
    flog2("dcu", "listen ng\n");
}

void DcuSocket_Dispatch() {
  t_on_dcu_thread = true;
  for (int n = 0; n < kDcuUnits; ++n) settle_unit_files(n);
  log_past_drops();
  const bool listening = sock.Mng().Get_Fd(kListenId) >= 0;
  timeval tv{1, 0};
  int fd = -1;
  if (sock.SelectAll(&fd, &tv) != 0) {
    flog2("dcu", "select err\n");
    // Without a listener there is nothing to wait on: pace the passes.
    if (!listening) {
      timespec ts{1, 0};
      nanosleep(&ts, nullptr);
    }
    return;
  }
  if (fd < 0) return;
  const int id = sock.Mng().Get_Id(fd);
  if (id == kListenId) {
    accept_client();
    return;
  }
  if (!receive_data(fd) || !decode_data(fd)) disconnect_client(sock.Mng().Get_Id(fd), fd);
}

int DcuSocket_SendFd(int fd, const uint8_t* frame, int length) {
  timeval wait{0, 50};
  const int sent = sock.Send(fd, frame, static_cast<size_t>(length), 10, &wait);
  return sent == length ? sent : -1;
}

int DcuSocket_Send(int n, const uint8_t* frame, int length) {
  if (!valid(n)) return 0;
  int sent = 0;
  {
    std::lock_guard<PiMutex> guard(unit_send_lock[n]);
    const int fd = sock.Mng().Get_Fd(n);
    if (fd < 0) return 0;
    timeval wait{0, 50};
    sent = sock.Send(fd, frame, static_cast<size_t>(length), 10, &wait);
    if (sent == length) return sent;
    flog2("dcu", "send error, len=%d/%d, unit=%d\n", sent, length, n + 1);
    // The socket that failed, not one the DCU may have connected with
    // since: the lock keeps it bound to n until here.  Its binding ends
    // with it; the DCU thread removes its files.
    link_down_locked(n);
    mark_unit_socket_closing(fd);
  }
  if (auto hook = g_down_hook.load()) hook(n);
  return -1;
}

void DcuSocket_Disconnect(int n) {
  if (valid(n)) drop_unit_socket(n, false);
}

void DcuSocket_Finalize() {
  flog2("dcu", "socket finalize\n");
  int fds[kDcuUnits + 1];
  const int count = sock.Mng().Get_Fds(fds);
  for (int i = 0; i < count; ++i) close_socket(fds[i], false);
}

int Dcu_PreOpenConnection(int fd) {
  uint8_t hello[kDcuFrameHeader + 5];
  put_header(hello, 5);
  const uint8_t pkt[5] = {0x05, 0x00, 0x02, 0x00, 0x40};
  memcpy(hello + kDcuFrameHeader, pkt, sizeof pkt);
  return DcuSocket_SendFd(fd, hello, static_cast<int>(sizeof hello)) == static_cast<int>(sizeof hello) ? 0 : -1;
}

int Dcu_GetCommandLength(const uint8_t* data, int available) {
  if (!data || available < kDcuFrameHeader) return 0;
  const int32_t n = static_cast<int32_t>(le32(data + 12));
  if (n < 0 || n > kDcuMaxPayload) return -1;
  const int total = kDcuFrameHeader + n;
  return available >= total ? total : 0;
}

int Dcu_WalkFrames(const uint8_t* data, int size, void (*frame)(const uint8_t* f, int length, void* ctx), void* ctx) {
  if (!data || size <= 0) return 0;
  int off = 0;
  while (off < size) {
    const int len = Dcu_GetCommandLength(data + off, size - off);
    if (len < 0) return -1;
    if (len == 0) break;
    if (frame) frame(data + off, len, ctx);
    off += len;
  }
  return off;
}

int Dcu_GetCommandUnitId(const uint8_t* frame, int length) {
  if (!frame || length < kDcuFrameHeader) return -1;
  const int32_t n = static_cast<int32_t>(le32(frame + 12));
  if (n <= 4 || n > length - kDcuFrameHeader) return -1;
  const uint8_t* p = frame + kDcuFrameHeader;
  if (p[0] != 5 || p[3] != 0x00) return -1;
  int unit = -1;
  if (p[4] == 0xF7) {
    if (n < 6) return -1;  // the number byte must be inside the payload
    flog2("dcu", "unit id=%d\n", p[5]);
    unit = p[5] - 1;
  } else if (p[4] == 0xC0) {
    const int host = static_cast<int>(static_cast<int32_t>(le32(frame + 8)));
    flog2("dcu", "host id=%d\n", host);
    if (host >= 3 && host < 3 + kDcuUnits) unit = host - 3;
  }
  return valid(unit) ? unit : -1;
}

void Dcu_SetRecvData(const uint8_t* frame, int n) {
  if (!valid(n) || !frame) return;
  const int32_t len = static_cast<int32_t>(le32(frame + 12));
  if (len < 0 || len > kDcuMaxPayload) return;
  if (pthread_mutex_lock(&dcu_mutex[n]) != 0) return;
  int& count = DuvApl_RecvLen_Dcu[n + 1];
  const uint32_t field = System::GetVcounter();
  log_drops_locked(n, field);
  if (count >= 0 && static_cast<size_t>(count) + static_cast<size_t>(len) <= kDcuRecvBytes) {
    memcpy(DuvApl_RecvBuf_Dcu[n + 1] + count, frame + kDcuFrameHeader, static_cast<size_t>(len));
    count += len;
    if (DcuTimeoutFlg[n] == 1) {
      flog2("dcu", "Recovery\n");
      DcuTimeoutFlg[n] = 0;
    }
  } else {
    recv_drops[n].field = field;
    ++recv_drops[n].frames;
  }
  DcuLog_RxCommand_Put(n, frame, kDcuFrameHeader + len);
  pthread_mutex_unlock(&dcu_mutex[n]);
}

int Dcu_SndDuvMsg(const void* body) {
  if (!body) return 0;
  int32_t head[3];
  memcpy(head, body, sizeof head);
  const int target = head[1];
  const int length = head[2];
  if (length < 0 || length > kDcuMaxPacket) {
    flog2("dcu", "send length err, len=%d, unit=%d\n", length, target);
    return 0;
  }
  const int n = target - 1;
  if (!valid(n)) return 0;
  uint8_t frame[kDcuFrameHeader + kDcuMaxPacket];
  put_header(frame, length);
  memcpy(frame + kDcuFrameHeader, static_cast<const uint8_t*>(body) + sizeof head, static_cast<size_t>(length));
  const int total = kDcuFrameHeader + length;
  const int ok = DcuSocket_Send(n, frame, total) == total ? 1 : 0;
  DcuLog_TxCommand_Put(n, frame, total, ok);
  return ok;
}

int Dcu_CheckUnitId(int n) { return valid(n) ? 0 : -1; }

int Get_DcuConnectFlg(int n) {
  static std::atomic<int> over{0};
  if (valid(n)) return static_cast<int>(unit_link[n].load() & 1u);
  if (over.fetch_add(1) < kOverLogs) {
    flog2("dcu", ERR_PFX "%s : id=%d Over\n", __func__, n);
    syslogprintf(3, "error", "%s : id=%d Over\n", __func__, n);
    if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : id=%d Over\n", __func__, n);
  }
  return -1;
}

uint32_t Dcu_GetBinding(int n) { return valid(n) ? unit_link[n].load() >> 1 : 0; }

int Dcu_LockData(int n) { return valid(n) ? pthread_mutex_lock(&dcu_mutex[n]) : -1; }
int Dcu_UnlockData(int n) { return valid(n) ? pthread_mutex_unlock(&dcu_mutex[n]) : -1; }

void Dcu_OpenConnection(int n, const char* address) {
  if (!valid(n)) return;
  empty_recv(n);
  {
    std::lock_guard<PiMutex> guard(unit_send_lock[n]);
    link_up_locked(n);
  }
  unit_up(n, address);
}

void Dcu_CloseConnection(int n) {
  if (!valid(n)) return;
  drop_unit_socket(n, true);
  if (t_on_dcu_thread) settle_unit_files(n);
}

void Dcu_SetDownHookForTest(void (*hook)(int n)) { g_down_hook.store(hook); }

namespace {
int array_over(const char* fn, int n) {
  static std::atomic<int> over{0};
  if (over.fetch_add(1) < kOverLogs) {
    flog2("cmd", ERR_PFX "%s: array over (%d)\n", fn, n);
    syslogprintf(3, "error", "%s: array over (%d)\n", fn, n);
  }
  return kDcuUnits;
}
int buf_index(const char* fn, int n) { return n >= 0 && n <= kDcuUnits ? n : array_over(fn, n); }
}  // namespace

uint8_t* duvApl_GetRecvBufDcu(int n, int offset) {
  const int i = buf_index(__func__, n);
  if (offset < 0 || static_cast<size_t>(offset) >= kDcuRecvBytes) offset = 0;
  return DuvApl_RecvBuf_Dcu[i] + offset;
}
int duvApl_GetRecvLenDcu(int n) { return DuvApl_RecvLen_Dcu[buf_index(__func__, n)]; }
void duvApl_SetRecvLenDcu(int n, int length) {
  if (n < 0 || n > kDcuUnits) {
    array_over(__func__, n);
    return;
  }
  DuvApl_RecvLen_Dcu[n] = length;
}
int* DuvApl_RecvLen_Dcu_Ptr(int n) { return &DuvApl_RecvLen_Dcu[buf_index(__func__, n)]; }
