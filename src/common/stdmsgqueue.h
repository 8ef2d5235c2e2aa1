// A System V queue of standard messages as an object: opened from a key
// offset and a message count (limit = count x 1,528 bytes) or wrapping an
// existing queue id.  Sends never wait; receives wait.
#pragma once
#include "common/msgq.h"

class StdMsgQueue {
 public:
  // This unit's queue at `offset` (key from the unit id's low byte),
  // created by the standard procedure; the object owns it.
  StdMsgQueue(int offset, int count);
  // Wraps a queue owned elsewhere.
  explicit StdMsgQueue(int id);
  // Removes the queue it created; a wrapped queue stays with its owner.
  virtual ~StdMsgQueue();
  StdMsgQueue(const StdMsgQueue&) = delete;
  StdMsgQueue& operator=(const StdMsgQueue&) = delete;

  // Posts the whole 1,516-byte body with type 1 without waiting; true when
  // the queue took it.  `length` is not used (the body always goes whole).
  bool send(const StdMsg_StandardMessage* message, int length = kStdMsgBodySize);
  // Posts the body up to its last non-zero byte (at least the category
  // and sub-category) without waiting.  `recv` zero-fills what was not
  // sent, so the reader gets the same whole body, while a queue whose
  // byte limit could not be raised above the system's default holds
  // many short messages instead of about ten whole ones.  Only for queues
  // read through `recv`.
  bool send_packed(const StdMsg_StandardMessage* message);
  // Waits for the next message: its body bytes (the rest of the caller's
  // body is zeroed), or -1 on a signal or failure.
  int recv(StdMsg_StandardMessage* message);

  int GetId() const { return id_; }

 private:
  int id_;
  bool owned_;
};
