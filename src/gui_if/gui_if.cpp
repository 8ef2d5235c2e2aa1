/*
 * Runs a TCP server on one thread and cuts its clients' byte streams into length-prefixed frames.
 * Each pass of GuiIf_Dispatch polls the listening socket and the occupied client slots; received
 * bytes are appended to the slot's own buffer, and GuiIf_TakeFrames passes the packets through
 * Hand to MenuIf_SendSspMsg. A framing error, a full buffer or a closed connection frees the slot.
 * The sockets and slots belong to this thread, while g_halting is set from outside to cut a retry
 * pause short.
 */
#include "gui_if/gui_if.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/syshooks.h"
#include "menu_if/menu_if.h"
#include "system/sthread.h"

namespace {

constexpr int kClients = 5;
constexpr size_t kRing = 2048;
// Limits both the count field of a frame and the bytes taken by one recv; with its two count bytes
// a frame can be 1026 bytes long.
constexpr int kFrameMax = 1024;

// A slot is free while fd is negative. The first `held` bytes of ring are unconsumed and start at
// a frame boundary, so despite its name the buffer does not wrap.
struct Client {
  int fd = -1;
  char ip[INET_ADDRSTRLEN] = "";
  int port = 0;
  size_t held = 0;
  uint8_t ring[kRing];
};

int g_listen = -1;
Client g_clients[kClients];  // the slot number is the client's id
std::atomic<bool> g_halting{false};

// Sleeps in steps of at most 50 ms, so that a halt is noticed within one step and not after the
// whole pause.
void pause_us(int us) {
  while (us > 0 && !g_halting.load()) {
    int step = us < 50000 ? us : 50000;
    usleep(static_cast<useconds_t>(step));
    us -= step;
  }
}

void log_client(int id, const char* event) {
  const Client& c = g_clients[id];
  if (c.ip[0])
    flog2("gui", "[id=%02d] %s, fd=%d, ip=%s:%d\n", id, event, c.fd, c.ip, c.port);
  else
    flog2("gui", "[id=%02d] %s, fd=%d\n", id, event, c.fd);
}

void disconnect(int id) {
  Client& c = g_clients[id];
  // Logged before the fields are reset, because the log line needs the fd and address.
  log_client(id, "disconnected");
  ::close(c.fd);
  c.fd = -1;
  // A partial frame left here would be put in front of the next client's bytes in this slot.
  c.held = 0;
  c.ip[0] = 0;
}

bool Hand(const void* packet, unsigned length) { return MenuIf_SendSspMsg(packet, length); }

void accept_client() {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  const int fd = accept(g_listen, reinterpret_cast<sockaddr*>(&a), &n);
  if (fd < 0) {
    flog2("gui", "accept err\n");
    return;
  }
  // The lowest free slot is taken. With all five in use the connection is still accepted and then
  // closed, which removes it from the listen queue.
  for (int id = 0; id < kClients; ++id) {
    Client& c = g_clients[id];
    if (c.fd >= 0) continue;
    c.fd = fd;
    c.held = 0;
    inet_ntop(AF_INET, &a.sin_addr, c.ip, sizeof c.ip);
    c.port = ntohs(a.sin_port);
    log_client(id, "connected");
    return;
  }
  flog2("gui", "ringbuf count over, fd=%d\n", fd);
  ::close(fd);
}

void serve(int id) {
  Client& c = g_clients[id];
  uint8_t tmp[kFrameMax];
  const ssize_t r = recv(c.fd, tmp, sizeof tmp, 0);
  // Zero means the peer closed the connection and a negative value an error; both free the slot.
  if (r <= 0) {
    disconnect(id);
    return;
  }
  // Checked before the copy, since the rest of an unfinished frame and the new bytes must fit
  // together.
  if (c.held + static_cast<size_t>(r) > kRing) {
    flog2("gui", "write ringbuf err, ret=%d, len=%d, fd=%d\n", static_cast<int>(kRing - c.held), static_cast<int>(r),
          c.fd);
    disconnect(id);
    return;
  }
  memcpy(c.ring + c.held, tmp, static_cast<size_t>(r));
  c.held += static_cast<size_t>(r);
  if (!GuiIf_TakeFrames(c.ring, &c.held, c.fd, Hand)) disconnect(id);
}

void Init(void*) { GuiIf_InitializeLocal(); }
void Dispatch(void*) { GuiIf_Dispatch(); }
void Final(void*) { GuiIf_FinalizeLocal(); }
Sthread thread_gui_if("GUI IF", Init, Dispatch, Final, nullptr, false);

}  // namespace

// The low 8 bits of the uid select the port: uid 0x102 gives 2, so 9942 is passed to Sys_Port.
int GuiIf_Port() { return Sys_Port((System_GetUid() & 0xff) + 9940); }

void GuiIf_ThreadRun() {
  // Cleared before the thread starts; left set from an earlier halt, it would make the retry pause
  // return at once.
  g_halting.store(false);
  thread_gui_if.Create(65);
}

void GuiIf_ThreadHalt() {
  // Set before the halt, so that a thread in its retry pause wakes early.
  g_halting.store(true);
  thread_gui_if.Halt();
}

void GuiIf_InitializeLocal() {
  // Both the thread's start and the retry in GuiIf_Dispatch come here, so an open listener is
  // kept.
  if (g_listen >= 0) return;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0) {
    int on = 1;
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(GuiIf_Port()));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, kClients) == 0) {
      g_listen = fd;
      flog2("gui", "listen ok\n");
      return;
    }
    ::close(fd);
  }
  flog2("gui", "listen ng\n");
}

void GuiIf_FinalizeLocal() {
  flog2("gui", "socket finalize\n");
  for (int id = 0; id < kClients; ++id)
    if (g_clients[id].fd >= 0) disconnect(id);
  if (g_listen >= 0) {
    ::close(g_listen);
    g_listen = -1;
  }
}

bool GuiIf_TakeFrames(uint8_t* buf, size_t* len, int fd, GuiPacketFn hand_on) {
  size_t pos = 0;
  // Two bytes are needed to read the count.
  while (*len - pos > 1) {
    // The count is big-endian and excludes its own two bytes. Bytes 00 05 mean a 7-byte frame: one
    // byte is skipped and 4 packet bytes follow from offset 3.
    const int count = buf[pos] << 8 | buf[pos + 1];
    // *len is left unchanged here although earlier frames may have been handed on, so the caller
    // must discard the buffer.
    if (count == 0 || count > kFrameMax) return false;
    if (*len - pos < static_cast<size_t>(count) + 2) break;
    const uint8_t* f = buf + pos;
    // The result is just logged; a refused packet is consumed like an accepted one.
    const int ret = hand_on(f + 3, static_cast<unsigned>(count - 1));
    flog2("gui", "ret_val=%d\n", ret);
    uint8_t head[6] = {};
    // A short frame is padded with zeros for the log, so nothing beyond it is read: count 1 copies
    // 3 bytes.
    memcpy(head, f, count + 2 < 6 ? static_cast<size_t>(count) + 2 : 6);
    flog2("gui", "fd=%d, len=%d: %02x %02x %02x %02x %02x %02x\n", fd, count + 2, head[0], head[1], head[2], head[3],
          head[4], head[5]);
    pos += static_cast<size_t>(count) + 2;
  }
  if (pos > 0 && *len > pos) {
    memmove(buf, buf + pos, *len - pos);
    flog2("gui", "rewrite ringbuf, len=%d/%d, fd=%d, %d\n", static_cast<int>(*len - pos), static_cast<int>(*len - pos),
          fd, 0);
  }
  *len -= pos;
  return true;
}

void GuiIf_Dispatch() {
  if (g_listen < 0) {
    GuiIf_InitializeLocal();
    if (g_listen < 0) {
      pause_us(1000000);  // listened again next pass, never spun on
      return;
    }
  }
  pollfd p[kClients + 1];
  int ids[kClients + 1];
  int n = 0;
  for (int id = 0; id < kClients; ++id) {
    if (g_clients[id].fd < 0) continue;
    p[n] = {g_clients[id].fd, POLLIN, 0};
    ids[n++] = id;
  }
  // The listener comes last, so a slot freed earlier in this pass can take the waiting connection.
  p[n] = {g_listen, POLLIN, 0};
  ids[n++] = -1;
  const int r = poll(p, static_cast<nfds_t>(n), 1000);
  if (r < 0) {
    flog2("gui", "select err\n");
    return;
  }
  // Every ready client is served in this pass, so a busy one never
  // starves the others.
  for (int i = 0; i < n; ++i) {
    // Hang-ups and errors are reported without being requested; serve then frees the slot when
    // recv fails or returns 0.
    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (ids[i] < 0)
      accept_client();
    else
      serve(ids[i]);
  }
}

// ---- installer ---------------------------------------------------------------

namespace {
int HookRun(int) {
  GuiIf_ThreadRun();
  return 0;
}
int HookHalt(int) {
  GuiIf_ThreadHalt();
  return 0;
}
}  // namespace

void GuiIf_InstallHooks() {
  SysHook_Set(HK_RUN_GUI_IF, HookRun);
  SysHook_Set(HK_HALT_GUI_IF, HookHalt);
}
