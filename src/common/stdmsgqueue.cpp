#include "common/stdmsgqueue.h"

#include <cstring>

#include "common/sysenv.h"
#include "common/sysinfo.h"

StdMsgQueue::StdMsgQueue(int offset, int count)
    : id_(Msgq_CreateStandard(Sys_QueueKey(System_GetUid() & 0xff, offset),
                              count > 0 ? static_cast<uint32_t>(count) * kStdMsgLimitUnit : 0)),
      owned_(true) {}

StdMsgQueue::StdMsgQueue(int id) : id_(id), owned_(false) {}

StdMsgQueue::~StdMsgQueue() {
  if (owned_) Msgq_Remove(id_);
}

bool StdMsgQueue::send(const StdMsg_StandardMessage* message, int /*length*/) {
  if (!message) return false;
  StdMsg_QueueMessage m;
  m.mtype = 1;
  m.body = *message;
  return Msgq_Send(id_, &m, kStdMsgBodySize) == 0;
}

bool StdMsgQueue::send_packed(const StdMsg_StandardMessage* message) {
  if (!message) return false;
  StdMsg_QueueMessage m;
  m.mtype = 1;
  m.body = *message;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&m.body);
  size_t n = kStdMsgBodySize;
  while (n > 8 && b[n - 1] == 0) --n;
  return Msgq_Send(id_, &m, n) == 0;
}

int StdMsgQueue::recv(StdMsg_StandardMessage* message) {
  if (!message) return -1;
  StdMsg_QueueMessage m;
  int n = Msgq_Receive(id_, &m, kStdMsgBodySize, true);
  if (n < 0) return -1;
  memset(reinterpret_cast<uint8_t*>(&m.body) + n, 0, kStdMsgBodySize - static_cast<size_t>(n));
  *message = m.body;
  return n;
}
