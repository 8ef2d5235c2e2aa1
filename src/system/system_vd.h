// The field clock: the VD receiver, the "System Vd" thread and the
// "Systimer" thread with its 14 sub-ticks.
#pragma once
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t kVdPacketSize = 16;

class Vgen_RecvVd {
 public:
  virtual ~Vgen_RecvVd() = default;
  virtual int RecvVdPacket() = 0;
  virtual uint16_t GetVdpVer() { return 0; }
  virtual uint16_t GetVdCounter() { return 0; }
  virtual uint16_t GetFieldCounter() { return 0; }
  virtual uint8_t GetSwrRefStat() { return 0; }
  virtual uint8_t GetGID() { return 0; }
  virtual uint8_t GetUID() { return 0; }
  virtual uint8_t GetVgenStat() { return 0; }
  virtual void GetRecievedTime(timespec*) {}
  virtual int InitInterface() = 0;
};

class Vgen_RecvVd_Socket : public Vgen_RecvVd {
 public:
  Vgen_RecvVd_Socket();
  ~Vgen_RecvVd_Socket() override;
  int RecvVdPacket() override;
  uint16_t GetVdpVer() override;
  uint16_t GetVdCounter() override;
  uint16_t GetFieldCounter() override;
  uint8_t GetSwrRefStat() override;
  uint8_t GetGID() override;
  uint8_t GetUID() override;
  uint8_t GetVgenStat() override;
  void GetRecievedTime(timespec* t) override;

  // 0 accepted, -1 rejected.  `length` is the datagram's length.
  int packet_check(const uint8_t* packet, size_t length);
  void DbgPrintPacket();

 protected:
  int sock_ = 0;

 private:
  uint16_t be16(int off) const;
  // The last accepted packet, readable from other threads.
  std::atomic<uint64_t> last_[2];
  std::atomic<int64_t> recv_sec_{0};
  std::atomic<long> recv_nsec_{0};
  int error_said_ = 0;
};

class Vgen_RecvVd_UNIX : public Vgen_RecvVd_Socket {
 public:
  explicit Vgen_RecvVd_UNIX(const char* path);
  int InitInterface() override;
  const char* Path() const { return path_; }

 private:
  char path_[256];
};

class Vgen_RecvVd_UDP : public Vgen_RecvVd_Socket {
 public:
  Vgen_RecvVd_UDP(const char* address, int port);
  int InitInterface() override;

 private:
  char address_[32];
  int port_;
};

extern std::atomic<uint32_t> VdCounter;
extern std::atomic<int> Aux2Timer_cnt;
extern std::atomic<int> systimer_process_enable;

void SystemVd_SetFakeVd(int on);
bool SystemVd_IsFakeVd();
void SystemVd_ThreadRun();
void SystemVd_ThreadHalt();
void Systimer_ThreadRun();
void Systimer_ThreadHalt();
int Systimer_ResetCounter();
void vdProcess();
void vdSendTimeLineMsg();
int get_vd_frameoe();
int get_vd_refstat();
Vgen_RecvVd* SystemVd_Receiver();

// One Systimer pass (after the wait): runs sub-ticks until 14, sleeping
// with `sleep_fn` between them.  Used by the thread and by tests.
void Systimer_RunPass(void (*sleep_fn)());

// The socket path of a unit ("/var/run/vd/vd%d" with unit id + 1, root
// prefixed).  Null when it does not fit.
char* SystemVd_SocketPath(int uid, char* out, size_t size);

// The fake field clock ("-d fakevd"): waits until the next field's
// deadline, 16,666 us after the last one, and returns it (monotonic ns).
int64_t SystemVd_FakeFieldWait();
// The clock it reads and the absolute sleep it uses; tests hand in their
// own (null members: the monotonic clock again).
struct FakeVdClock {
  int (*now)(timespec* t);
  int (*sleep_until)(const timespec* t);
};
void SystemVd_SetFakeClockForTest(FakeVdClock clock);

void SystemVd_ResetForTest();
// Tests hand in their own receiver (owned by the caller).
void SystemVd_SetReceiverForTest(Vgen_RecvVd* r);
