// The QW-NET queues of one unit in-process: the receive queue of the unit
// (unit id + 1190), unit 2's receive queue and the send queue (fixed key
// 1201), all under a key base of the test's own; the file log is read back.
#pragma once
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "rlnk_if/qwnet_msg.h"
#include "rlnk_if/qwnet_recv.h"
#include "rlnk_if/qwnet_send.h"
#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rlnk_if.h"
#include "rlnk_if/rtr_ctrl.h"
#include "testutil.h"

namespace qwnettest {

using Bytes = std::vector<uint8_t>;

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Msg {
  int size;
  QwnetMsg_t m;
};

inline QwnetMsg_t Make(int cls, int kind, const Bytes& data) {
  QwnetMsg_t m{};
  m.mtype = 1;
  m.msg_class = cls;
  m.msg_kind = kind;
  m.data_len = static_cast<int32_t>(data.size());
  if (!data.empty()) memcpy(m.data, data.data(), data.size());
  return m;
}

// What went to syslog (the file log cuts long lines; error lines go to
// both).  The client's thread logs too: read and written under a lock.
inline std::mutex& SyslogMutex() {
  static std::mutex m;
  return m;
}
inline std::string& SyslogText() {
  static std::string text;
  return text;
}
inline std::string Syslog() {
  std::lock_guard<std::mutex> lk(SyslogMutex());
  return SyslogText();
}

class QwnetHarness : public ::testing::Test {
 public:
  void Start(int unit) {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    SysEnv_Load(true);
    System::SetUid(unit);
    ASSERT_EQ(0, flog_open(unit, dir_.path().c_str(), "kesmund"));
    {
      std::lock_guard<std::mutex> lk(SyslogMutex());
      SyslogText().clear();
    }
    xsys_set_sink([](int, const char* m) {
      std::lock_guard<std::mutex> lk(SyslogMutex());
      SyslogText() += m;
    });
    unit_ = unit;
    // Unit 2's receive queue exists when the test's unit is 1.
    other_ = unit == 1 ? msgget(Sys_QueueKey(2, MSGQ_QWNET), IPC_CREAT | 0666) : -1;
    send_ = msgget(Sys_FixedKey(MSGQ_QWNET_SEND), IPC_CREAT | 0666);
    QwnetSend_ResetForTest();
    QwnetRecv_Initialize(unit);
    Qwnet_ResetForTest(unit);
    RtrCtrl_ResetForTest();
    RtrCtrl_Install();
    Rlnk_Slots().sw_xpt_chgresult = [](int, int, int) { ++Results(); };
    Results() = 0;
  }
  void TearDown() override {
    for (int id : {QwnetRecv_GetId(), other_, send_})
      if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    QwnetSend_ResetForTest();
    RtrCtrl_ResetForTest();
    Rlnk_SlotsResetForTest();
    flog_close();
    xsys_set_sink(nullptr);
  }
  static int& Results() {
    static int n = 0;
    return n;
  }
  void Post(const QwnetMsg_t& m, int size) { ASSERT_EQ(0, msgsnd(QwnetRecv_GetId(), &m, static_cast<size_t>(size), IPC_NOWAIT)); }
  void Post(int cls, int kind, const Bytes& data) { Post(Make(cls, kind, data), 12 + static_cast<int>(data.size())); }
  void PostState(int cls) { Post(Make(cls, 0, {}), kQwnetStateSize); }
  // Posts and handles one message.
  void Feed(int cls, int kind, const Bytes& data) {
    Post(cls, kind, data);
    Qwnet_Dispatch(unit_);
  }
  void FeedState(int cls) {
    PostState(cls);
    Qwnet_Dispatch(unit_);
  }
  // Every message waiting on a queue.
  static std::vector<Msg> Take(int id) {
    std::vector<Msg> out;
    Msg r;
    while (true) {
      const ssize_t n = msgrcv(id, &r.m, kQwnetMsgBody, 0, IPC_NOWAIT | MSG_NOERROR);
      if (n < 0) break;
      r.size = static_cast<int>(n);
      out.push_back(r);
    }
    return out;
  }
  std::vector<Msg> TakeOwn() { return Take(QwnetRecv_GetId()); }
  std::vector<Msg> TakeSend() { return Take(send_); }
  std::vector<Msg> TakeOther() { return Take(other_); }
  // The file log, then what went to syslog.
  std::string Log() {
    flog_close();
    std::ifstream in(dir_.sub("/kesmund" + std::to_string(unit_) + ".log"));
    std::stringstream s;
    s << in.rdbuf();
    flog_open(unit_, dir_.path().c_str(), "kesmund");
    return s.str() + "\n--- syslog ---\n" + Syslog();
  }
  static Bytes Be16(int v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

 protected:
  testutil::TempDir dir_;
  int unit_ = 1, other_ = -1, send_ = -1;
};

}  // namespace qwnettest
