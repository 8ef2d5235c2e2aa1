// Stream sockets of the menu link.  One owner (the Connect thread)
// imports and closes the descriptor; readers and senders are woken with
// shutdown(2) and the descriptor is closed only once no reader or sender
// is inside a call on it, so a number is never reused under a reader.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

enum SHUTDOWN_TYPE { SHUTDOWN_RECV = 0, SHUTDOWN_SEND = 1, SHUTDOWN_BOTH = 2 };

class Socket {
 public:
  virtual int send(const void* data, size_t length, bool wait) = 0;
  virtual int recv(void* buffer, size_t size, bool wait) = 0;
  virtual void blockMode() = 0;
  virtual void unblockMode() = 0;
  virtual void shutdown(SHUTDOWN_TYPE how) = 0;
  virtual bool isSendActive() const = 0;
  virtual bool isRecvActive() const = 0;
  virtual int getid() const = 0;
  // The connection the socket holds: a new number with every import.
  virtual unsigned generation() const = 0;
  // shutdown, but only while the socket still holds connection `gen`: a
  // reader that saw its stream end never closes a newer one.
  virtual void shutdownIf(unsigned gen, SHUTDOWN_TYPE how) = 0;
  virtual ~Socket() {}
};

class MenuTcpSocket : public Socket {
 public:
  MenuTcpSocket() = default;
  ~MenuTcpSocket() override;
  // Takes a connected descriptor (any held one is closed first), both
  // sides active, non-blocking.
  void import(int fd);
  int send(const void* data, size_t length, bool wait) override;
  int recv(void* buffer, size_t size, bool wait) override;
  void blockMode() override;
  void unblockMode() override;
  void shutdown(SHUTDOWN_TYPE how) override;
  bool isSendActive() const override;
  bool isRecvActive() const override;
  int getid() const override { return fd_.load(); }
  unsigned generation() const override { return gen_.load(); }
  void shutdownIf(unsigned gen, SHUTDOWN_TYPE how) override;
  // Calls inside a send or receive on the descriptor now.
  int users() const { return users_.load(); }
  // Whether the peer has sent any byte on the connection held since the
  // last import.
  bool heard() const { return heard_.load(); }

 private:
  void enter();
  void leave();
  void close_when_idle();
  void shutdown_locked(SHUTDOWN_TYPE how);

  std::atomic<int> fd_{-1};
  std::atomic<bool> send_active_{false};
  std::atomic<bool> recv_active_{false};
  std::atomic<int> users_{0};
  std::atomic<unsigned> gen_{0};
  std::atomic<bool> close_pending_{false};
  std::atomic<bool> heard_{false};
  std::mutex close_mu_;
};

// The stream's sending end: one send lock per stream, so the Connect
// thread's address notice and the send thread never interleave.
class MenuInterface {
 public:
  explicit MenuInterface(Socket* s = nullptr) : sock_(s) {}
  void set(Socket* s) { sock_ = s; }
  Socket* socket() const { return sock_; }
  // The socket's send without waiting; -1 (errno 0) with no socket.
  int send(const void* data, size_t length);
  // Waits 6 ms, then shuts the socket down in both directions.
  void shutdown();
  // The same, but only while the socket still holds connection `gen`.
  void shutdownIf(unsigned gen);
  std::mutex& lock() { return mu_; }

 private:
  Socket* sock_;
  std::mutex mu_;
};

// Sends a whole frame (the send loop): true only when every byte went
// out.  A frame that could not start is given up; one that started is
// finished in retries; EPIPE shuts the interface down.
bool MenuIfLib_SendFrame(MenuInterface* itf, const uint8_t* frame, size_t length);

// Waits of the link in microseconds (test knob): the pause of a partial
// send and of a failed listen or accept; defaults 1 s.
void MenuIf_SetRetryWaitUs(int us);
int MenuIf_RetryWaitUs();

// Link changes (a socket imported or shut down, the link halting) wake
// every thread that waits for one, so that no thread polls the sockets'
// flags while the link is idle.
std::mutex& MenuSocket_ChangeMutex();
std::condition_variable& MenuSocket_ChangeCv();
void MenuSocket_NotifyChange();
// Waits at most `us` microseconds for `done()`, tested at the start and
// after every change; its last result.
template <typename Pred>
bool MenuSocket_WaitUntil(int us, Pred done) {
  std::unique_lock<std::mutex> lk(MenuSocket_ChangeMutex());
  return MenuSocket_ChangeCv().wait_for(lk, std::chrono::microseconds(us < 0 ? 0 : us), done);
}
