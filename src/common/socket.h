// TCP socket classes shared by the panel's links (module controllers,
// DCUs, GUI clients, the PIP converter, the file service).
//
// Every failure is reported through the owner's printf-like log function
// (modules pass `flog`).  Ports are taken as given: callers pass fixed
// product ports through Sys_Port; port 0 listens on an ephemeral port
// (see LocalPort).  Time-outs are select-style: null waits without limit.
// Sends never raise SIGPIPE.
#pragma once
#include <netinet/in.h>
#include <pthread.h>
#include <sys/time.h>

#include <cstddef>
#include <memory>

typedef int (*SocketLogFunc)(const char* fmt, ...);

class SocketLib {
 public:
  explicit SocketLib(SocketLogFunc log) : log_(log) {}

  // Listening TCP socket on every address (SO_REUSEADDR): fd or -1.  A
  // bind failure sleeps 1 s before returning.
  int Listen(int port, int backlog) const;
  // Connected TCP socket to a dotted IPv4 address: fd or -1.
  int Connect(int port, const char* address) const;
  int Accept(int fd, sockaddr_in* address) const;
  int Receive(int fd, void* buffer, size_t size, int flags) const;
  int Send(int fd, const void* bytes, size_t length, int flags) const;
  // Sends every byte, waiting for writability up to `retries` times;
  // returns the bytes sent.
  int Send(int fd, const void* bytes, size_t length, int retries, const timeval* timeout) const;
  // First readable descriptor in array order (negative entries are
  // skipped); -2 on time-out; -1 on error.
  int Select(const int* fds, int count, const timeval* timeout) const;
  int Disconnect(int fd, int how) const;

  // Port a socket is bound to (host order), or -1.
  static int LocalPort(int fd);

 private:
  int log(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  SocketLogFunc log_;
};

// Slot table of a MultiSocket: descriptor, id (-1 none, -2 the listener,
// else a number the owner binds) and peer address, one mutex per slot.
class SocketMng {
 public:
  struct SockMng_t {
    int fd = -1;
    int id = -1;
    sockaddr_in addr{};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  };

  explicit SocketMng(int n);
  ~SocketMng();
  SocketMng(const SocketMng&) = delete;
  SocketMng& operator=(const SocketMng&) = delete;

  int Add(int fd, int id, const sockaddr_in* address);
  int Add_Fd(int fd, const sockaddr_in* address);
  int Set_Id(int fd, int id);
  int Clear(int fd);
  // Descriptor of the last slot with the id, or -1.
  int Get_Fd(int id);
  // Id of the last slot with the descriptor, or -1.
  int Get_Id(int fd);
  // Used descriptors into `fds` (n entries): non-listeners in slot order,
  // then listeners.  Returns the count.
  int Get_Fds(int* fds);
  // Peer address text (valid until this thread's next call) and port;
  // null and port 0 when the descriptor is not stored.
  const char* Get_IPAddress(int fd, int* port);
  bool lock_mutex(int slot);
  bool unlock_mutex(int slot);
  int Count() const { return n_; }

 private:
  int n_;
  std::unique_ptr<SockMng_t[]> slots_;
};

class SingleSocket {
 public:
  explicit SingleSocket(SocketLogFunc log) : lib_(log) {}
  ~SingleSocket();
  SingleSocket(const SingleSocket&) = delete;
  SingleSocket& operator=(const SingleSocket&) = delete;

  int Listen(int port);
  int Connect(const char* address, int port);
  // Waits for a connection and takes it as the peer (an earlier peer is
  // closed).  0, or -1 on time-out or error.
  int Accept(sockaddr_in* address, const timeval* timeout);
  // Bytes received, 0 on time-out, -1 on error, peer closed or no peer.
  int Receive(void* buffer, size_t size, const timeval* timeout);
  int Send(const void* bytes, size_t length, int flags);
  int Send(const void* bytes, size_t length, int retries, const timeval* timeout);
  int Disconnect();

  int GetListenFd() const { return listen_fd_; }
  int GetPeerFd() const { return peer_fd_; }

 private:
  int listen_fd_ = -1;
  int peer_fd_ = -1;
  SocketLib lib_;
};

class MultiSocket {
 public:
  MultiSocket(int n, SocketLogFunc log) : n_(n), lib_(log), mng_(n) {}
  ~MultiSocket();
  MultiSocket(const MultiSocket&) = delete;
  MultiSocket& operator=(const MultiSocket&) = delete;

  // Listener stored with id -2: fd or -1.
  int Listen(int port);
  int Connect(const char* address, int port);
  // Accepts one client into a free slot: fd, or -1 (a client that finds
  // the table full is closed at once).
  int Accept();
  // 0 with the first ready descriptor in *fd (clients first, listener
  // last); 0 with *fd untouched on time-out; -1 on error or no socket.
  int SelectAll(int* fd, const timeval* timeout);
  // Bytes received, or -1 when the peer closed or on error.
  int Receive(int fd, void* buffer, size_t size);
  int Send(int fd, const void* bytes, size_t length, int flags);
  int Send(int fd, const void* bytes, size_t length, int retries, const timeval* timeout);
  int Disconnect(int fd);

  SocketMng& Mng() { return mng_; }

 private:
  int n_;
  SocketLib lib_;
  SocketMng mng_;
};
