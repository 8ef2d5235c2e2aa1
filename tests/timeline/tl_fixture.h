// The timeline's queues in a private key range, a file log to read back
// and recorders in the timeline's slots.
#pragma once
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "system/system_signal.h"
#include "system/system_vd.h"
#include "testutil.h"
#include "timeline/timeline.h"
#include "timeline/timeline_slots.h"

typedef std::vector<uint8_t> Bytes;

// One message read back from the timeline queue.
struct TlMsg {
  int32_t category = -1, command = -1;
  Bytes payload;  // the text after the two words
};

class TlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = testutil::UniqueKeyBase();
    setenv("KESMUND_KEY_BASE", std::to_string(base_).c_str(), 1);
    setenv("KESMUND_NO_RT", "1", 1);
    SysEnv_Load(true);
    System::SetUid(1);
    RemoveAll();
    flog_set_func(nullptr);
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
    Timeline_ResetForTest();
    Timeline_Slots() = TimelineSlots{};
    VdCounter = 0;
    ASSERT_EQ(0, Timeline_Initialize());
  }
  void TearDown() override {
    Timeline_Finalize();
    Timeline_Slots() = TimelineSlots{};
    RemoveAll();
    flog_close();
    Signal_ResetForTest();
  }
  void RemoveAll() {
    for (int k : {1061, 1111}) {
      int id = msgget(base_ + k, 0);
      if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }
  }
  std::string Log() { return testutil::ReadFile(dir_.path() + "/kesmund1.log"); }

  // Posts a message text (category, sub-category, rest) to the timeline queue.
  static void Post(int32_t category, int32_t sub, const Bytes& rest = {}) {
    StdMsg_QueueMessage m{};
    m.mtype = 1;
    m.body.category = category;
    m.body.sub_category = sub;
    if (!rest.empty()) memcpy(m.body.payload, rest.data(), rest.size());
    ASSERT_EQ(0, msgsnd(timeline_msgq_id, &m, 8 + rest.size(), IPC_NOWAIT));
  }
  static void PostTick(int parity, int kind) {
    Bytes k(4);
    memcpy(k.data(), &kind, 4);
    Post(STDMSG_CAT_VD, parity, k);
  }
  // The next message of the timeline queue (category -1 when none).
  static TlMsg Take() {
    StdMsg_QueueMessage m{};
    TlMsg out;
    const ssize_t n = msgrcv(timeline_msgq_id, &m, sizeof m.body, 0, IPC_NOWAIT);
    if (n < 8) return out;
    out.category = m.body.category;
    out.command = m.body.sub_category;
    out.payload.assign(m.body.payload, m.body.payload + (n - 8));
    return out;
  }
  static int Waiting() {
    msqid_ds ds{};
    msgctl(timeline_msgq_id, IPC_STAT, &ds);
    return static_cast<int>(ds.msg_qnum);
  }

  testutil::TempDir dir_;
  int base_ = 0;
};
