// Socket message transfer: copies and the pending list, encoding and
// writing, request timers, decoding and dispatch of received messages,
// and the Send operations of the message classes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dorvex/group.h"
#include "dorvex/handler.h"
#include "dorvex/log.h"
#include "dorvex/socket.h"

namespace dorvex {
namespace {

// A value for a debug line: cut, or whole at the full debug level.
std::string Text(const type::any& v) { return v.stringify(log::GetLevel() >= log::kDebugFull ? 0 : 64); }

// An upper bound of the packed size of a value, so that the encoder's
// buffer is made once (a smaller guess only costs a growth).
size_t PackedBound(const msgpack::object& o, size_t depth) {
  // Each case adds the longest msgpack header of its kind to the payload. The map {"a": 1} is
  // counted as 5 + (5 + 1) + 9 = 20 bytes, though it packs into 4.
  switch (o.type) {
    case msgpack::type::STR: return 5 + o.via.str.size;
    case msgpack::type::BIN: return 5 + o.via.bin.size;
    // An ext header is one byte longer than the others, as it also holds the ext's type byte.
    case msgpack::type::EXT: return 6 + o.via.ext.size;
    case msgpack::type::ARRAY: {
      size_t n = 5;
      // Below kMaxDepth levels the children are not counted, which bounds the recursion. The
      // result can then be too small, and PackBuffer::write makes up for it by growing.
      if (depth < kMaxDepth)
        for (uint32_t i = 0; i < o.via.array.size; ++i) n += PackedBound(o.via.array.ptr[i], depth + 1);
      return n;
    }
    case msgpack::type::MAP: {
      size_t n = 5;
      if (depth < kMaxDepth)
        for (uint32_t i = 0; i < o.via.map.size; ++i)
          n += PackedBound(o.via.map.ptr[i].key, depth + 1) + PackedBound(o.via.map.ptr[i].val, depth + 1);
      return n;
    }
    // Nil, booleans, integers and floats: at most one type byte and eight bytes of value.
    default: return 9;
  }
}

// The first timer of the list waiting for msgid, or the end.
std::vector<SocketImpl::RequestTimer*>::iterator FindTimer(std::vector<SocketImpl::RequestTimer*>& list,
                                                             uint32_t msgid) {
  // The caller holds request_timers_mutex_ and keeps it for as long as it uses the iterator.
  // Timers are appended as requests are sent, so if two requests share a msgid the one sent first
  // is found.
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->msgid == msgid) return it;
  return list.end();
}

}  // namespace

// ---- request timers ----

SocketImpl::RequestTimer::RequestTimer(const Request& request, const std::shared_ptr<EventLoopImpl>& loop)
    : Request(request), timer(loop) {}

SocketImpl::RequestTimer::~RequestTimer() {
  // Stopped before it expired: the expiry record is freed here, else the
  // expiry under way frees it.
  if (expiry_ && timer.GetImpl()->Cancel()) delete expiry_;
}

// Called once the timer is in the socket's list. The serial is stored before the timer runs,
// because OnRequestTimeout finds the entry by it.
Error SocketImpl::RequestTimer::Start(const std::weak_ptr<SocketImpl>& socket, uint64_t serial_no) {
  serial = serial_no;
  try {
    expiry_ = new RequestExpiry{socket, serial_no};
  } catch (const std::bad_alloc&) {
    return Error(kNoMemory);
  }
  // The expiry gets a record of its own, not a pointer to this timer, so it can run harmlessly
  // after the timer has been deleted.
  Error r = timer.Start(EventLoopImpl::OnRequestTimeout, static_cast<uint32_t>(timeout), expiry_);
  if (r.Code() != kSuccess) {
    // No expiry will come to free the record. The pointer is cleared as well, or the destructor
    // would cancel and free it a second time.
    delete expiry_;
    expiry_ = nullptr;
  }
  return r;
}

// ---- sending ----

void SocketImpl::PackBuffer::reserve(size_t more) {
  // size never exceeds cap, so the subtraction cannot wrap.
  if (cap - size >= more) return;
  // Grows by half, or to the exact need if that is more. With cap 1000 and size 900, 200 more
  // bytes make 1500, while 2000 more make 2900.
  size_t want = std::max(size + more, cap + cap / 2);
  auto* p = static_cast<char*>(realloc(data, want));
  // A failed realloc leaves the old block in place, and data and cap still describe it, so the
  // messages already gathered in a batch survive.
  if (!p) throw std::bad_alloc();
  data = p;
  cap = want;
}

void SocketImpl::PackBuffer::write(const char* p, size_t n) {
  // An empty string or binary hands over no bytes and may have no pointer.
  if (n == 0) return;
  // Does nothing while the bound from PackedBound holds; it is the growth path for a bound that
  // was too small.
  reserve(n);
  memcpy(data + size, p, n);
  size += n;
}

// Callable from any thread, with mutex_ held throughout. A connected socket encodes the message
// now, a connecting one queues a copy for _SendPendingMessages, and any other state refuses it.
// Success means accepted, not delivered: later failures arrive through the delegate's OnError.
Error SocketImpl::Send(const Message& message, int timeout) {
  unique_lock<mutex> lk(mutex_);
  if (!Live(state_.load())) return Error(kNotConnected);
  // The class must be the one the type names.
  bool known = false;
  // The code below and _Send pick a static_cast by the type number alone, so a message whose class
  // does not match its number must be stopped here.
  switch (message.type) {
    case Message::kResponse: known = dynamic_cast<const Response*>(&message) != nullptr; break;
    case Message::kNotify: known = dynamic_cast<const Notify*>(&message) != nullptr; break;
    case Message::kRequest: known = dynamic_cast<const Request*>(&message) != nullptr; break;
    default: break;
  }
  if (!known) {
    DORVEX_LOG(log::kError, "invalid type of message: %d", message.type);
    return Error(kInvalidArgument);
  }
  if (state_ != Socket::CONNECTING) {
    // A success here may only mean that the message joined the open batch.
    Error r = _Send(message, timeout);
    if (refused_.empty()) return r;
    // A full batch (this thread's or another's) was written and refused:
    // its messages are reported; the caller still hears of its own.
    std::shared_ptr<SocketImpl> self = event_ ? event_->socket_.lock() : nullptr;
    // The socket was locked first because event_ is read under mutex_. The mutex must be free
    // before reporting: ReportRefused takes it, and an OnError handler may call Send again.
    lk.unlock();
    ReportRefused(self);
    return r;
  }
  // Encoded once connected: the list keeps a copy.
  Message* copy = nullptr;
  try {
    switch (message.type) {
      case Message::kResponse: copy = new Response(static_cast<const Response&>(message)); break;
      case Message::kNotify: copy = new Notify(static_cast<const Notify&>(message)); break;
      default: {
        auto* r = new Request(static_cast<const Request&>(message));
        // The time limit travels in the copy, since _SendPendingMessages has no other way to learn
        // it. It starts to count when the request is encoded, not while it waits for the
        // connection.
        r->timeout = timeout;
        copy = r;
        break;
      }
    }
    pending_.push_back(copy);
  } catch (const std::bad_alloc&) {
    // copy is null if the allocation itself failed, and holds the unlisted message if the list
    // could not grow. Deleting is right for both.
    delete copy;
    return Error(kNoMemory);
  }
  return Error(kSuccess);
}

bool SocketImpl::Live(Socket::State s) { return s == Socket::CONNECTING || s == Socket::CONNECTED; }

// Called with mutex_ held, by Send and _SendPendingMessages. Encoding, timer creation and batch
// bookkeeping come first, since they can run out of memory; only then is the timer started and the
// write made, so a failure before that point leaves nothing to undo but the bytes.
Error SocketImpl::_Send(const Message& message, int timeout) {
  std::unique_ptr<RequestTimer> rt;
  uint32_t msgid = 0;
  PackBuffer own;
  PackBuffer& bytes = batching_ ? batch_bytes_ : own;
  // Where this message begins in the buffer. In a batch, a 40-byte message followed by one of 25
  // gives the items (offset 0, size 40) and (offset 40, size 25).
  const size_t offset = bytes.size;
  try {
    // The header of any message takes at most 16 bytes.
    size_t bound = 16;
    switch (message.type) {
      case Message::kResponse: {
        const auto& m = static_cast<const Response&>(message);
        bound += PackedBound(m.result.object(), 0) + PackedBound(m.error.object(), 0);
        break;
      }
      case Message::kNotify: {
        const auto& m = static_cast<const Notify&>(message);
        bound += 5 + m.method.size() + PackedBound(m.params.object(), 0);
        break;
      }
      default: {
        const auto& m = static_cast<const Request&>(message);
        bound += 5 + m.method.size() + PackedBound(m.params.object(), 0);
        break;
      }
    }
    // Reserving before packing gives one growth at most for a message whose bound holds, instead
    // of one for each piece the packer writes.
    bytes.reserve(bound);
    msgpack::packer<PackBuffer> pk(bytes);
    switch (message.type) {
      case Message::kResponse: {
        const auto& m = static_cast<const Response&>(message);
        DORVEX_LOG(log::kDebug, "send response(id = %d): msgid = %u, result = %s, error = %s, %s --- %s --> %s", id_,
                   m.msgid, Text(m.result).c_str(), Text(m.error).c_str(), SelfText().c_str(),
                   SocketTypeString(type_), PeerText().c_str());
        m.msgpack_pack(pk);
        msgid = m.msgid;
        break;
      }
      case Message::kNotify: {
        const auto& m = static_cast<const Notify&>(message);
        DORVEX_LOG(log::kDebug, "send notify(id = %d): method = \"%s\", params = %s, %s --- %s --> %s", id_,
                   m.method.c_str(), Text(m.params).c_str(), SelfText().c_str(), SocketTypeString(type_),
                   PeerText().c_str());
        m.msgpack_pack(pk);
        break;
      }
      default: {
        const auto& m = static_cast<const Request&>(message);
        DORVEX_LOG(log::kDebug, "send request(id = %d): msgid = %u, method = \"%s\", params = %s, %s --- %s --> %s",
                   id_, m.msgid, m.method.c_str(), Text(m.params).c_str(), SelfText().c_str(),
                   SocketTypeString(type_), PeerText().c_str());
        m.msgpack_pack(pk);
        // The timer keeps the request for its answer.
        rt = std::make_unique<RequestTimer>(m, loop_);
        // The argument wins over the value copied from the request.
        rt->timeout = timeout;
        msgid = m.msgid;
        break;
      }
    }
    // Outside a batch this record holds a single item and is handed to WriteBytes below. Inside
    // one it collects items until FlushBatch takes it.
    if (!batch_) batch_ = std::make_unique<WriteBatch>();
    batch_->items.push_back({message.type, msgid, offset, bytes.size - offset});
  } catch (const std::bad_alloc&) {
    // The batch's bytes end where its last message ends.
    bytes.size = offset;
    DORVEX_LOG(log::kError, "fail to send message(id = %d): %s", id_, Error(kNoMemory).Message().c_str());
    return Error(kNoMemory);
  }
  // The timer is listed before the bytes are written, so even the quickest response finds its
  // request.
  if (rt) {
    // Listed and started under the list's lock: a response (or a write
    // failure) on the loop thread cannot delete the timer before it runs.
    lock_guard<mutex> lk(request_timers_mutex_);
    RequestTimer* t = rt.release();
    request_timers_.push_back(t);
    // Serials are never shared between the timers of a socket, while msgids can repeat. An old
    // expiry therefore cannot end a newer request that has the same msgid.
    t->Start(event_ ? event_->socket_ : std::weak_ptr<SocketImpl>(), ++request_serial_);
  }
  if (!batching_) return WriteBytes(own, std::move(batch_), true);
  // Keeps a long dispatch from gathering without limit. With 262000 bytes waiting, a 200-byte
  // message makes 262200, which passes 262144 and is written at once. A refusal of that write
  // lands in refused_, not in the value returned here.
  if (batch_bytes_.size >= kBatchBytes) FlushBatch();
  return Error(kSuccess);
}

Error SocketImpl::WriteBytes(PackBuffer& bytes, std::unique_ptr<WriteBatch> batch, bool own) {
  // A batch can be without items when encoding its first message ran out of memory.
  if (!batch || batch->items.empty()) return Error(kSuccess);
  const size_t size = bytes.size;
  // The buffer is left empty, so the next message of an open batch starts a new block at offset 0.
  // From here this function must pass the block on or free it.
  char* data = bytes.release();
  auto* req = static_cast<tv_write_t*>(calloc(1, sizeof(tv_write_t)));
  // The answer if the write request cannot be allocated; it then takes the same path as a refusal
  // by tv_write.
  int r = UV_ENOMEM;
  if (req) {
    if (event_) batch->socket = event_->socket_;
    req->data = batch.get();
    // The encoder's own buffer is written: no second copy of the bytes.
    r = tv_write(req, stream_, data, size, EventLoopImpl::OnWrite);
    if (r == 0) {
      // The pending write now refers to the batch through req->data and to the bytes, so neither
      // may be freed here.
      batch.release();
      return Error(kSuccess);
    }
    free(req);
  }
  DORVEX_LOG(log::kError, "fail to send message(id = %d): %s", id_, tv_strerror(stream_, r));
  if (own) {
    // The caller's own message: it hears of the refusal (its timer goes
    // with it).
    if (batch->items[0].type == Message::kRequest) {
      // A write sent on its own has one item, so its msgid is enough to find the timer. Left in
      // the list, the request would be reported again when it timed out.
      lock_guard<mutex> lk(request_timers_mutex_);
      auto it = FindTimer(request_timers_, batch->items[0].msgid);
      if (it != request_timers_.end()) {
        delete *it;
        request_timers_.erase(it);
      }
    }
    free(data);
    return Error(r, 0);
  }
  // The messages of a batch were accepted: each is reported as by a
  // failed write, once the lock is free (ReportRefused).
  refused_.push_back({std::move(batch), data, r});
  return Error(r, 0);
}

// Swapping the list out under the lock lets several threads call this at once, with each refused
// write reported by one of them. Without a socket to report for, the bytes are still freed.
void SocketImpl::ReportRefused(const std::shared_ptr<SocketImpl>& self) {
  std::vector<RefusedWrite> refused;
  {
    lock_guard<mutex> lk(mutex_);
    refused.swap(refused_);
  }
  for (RefusedWrite& w : refused) {
    if (self) OnWriteBatch(self, *w.batch, w.bytes, w.status);
    free(w.bytes);
  }
}

void SocketImpl::FlushBatch() {
  if (!batch_) return;
  // The result can be dropped: a refused batch waits in refused_ for ReportRefused, which the
  // callers run after unlocking.
  WriteBytes(batch_bytes_, std::move(batch_), false);
}

void SocketImpl::BeginBatch() {
  if (type_ != Socket::TCP && type_ != Socket::SSL) return;
  lock_guard<mutex> lk(mutex_);
  batching_ = true;
}

// Clearing the flag and flushing under one lock keeps the order: a Send from another thread either
// joined the batch or waits, then writes after it. Streams that never began a batch leave at the
// first check.
void SocketImpl::EndBatch(const std::shared_ptr<SocketImpl>& self) {
  {
    lock_guard<mutex> lk(mutex_);
    if (!batching_) return;
    batching_ = false;
    FlushBatch();
  }
  ReportRefused(self);
}

// Sends what was queued while connecting, in the order it was queued. mutex_ is held over the
// whole loop, so no other Send can slip in between two queued messages.
void SocketImpl::_SendPendingMessages(const std::shared_ptr<SocketImpl>& self) {
  std::vector<Message*> failed;
  {
    lock_guard<mutex> lk(mutex_);
    std::vector<Message*> pending;
    pending.swap(pending_);
    for (Message* m : pending) {
      const int timeout = m->type == Message::kRequest ? static_cast<Request*>(m)->timeout : 0;
      // If the socket has left CONNECTED meanwhile, the remaining messages fail too. They are
      // reported after the lock is released, as kCanceled whatever stopped them.
      if (state_ != Socket::CONNECTED || _Send(*m, timeout).Code() != kSuccess)
        failed.push_back(m);
      else
        delete m;
    }
  }
  ReportRefused(self);
  std::shared_ptr<HandlerDelegate> d = delegate_.lock();
  for (Message* m : failed) {
    if (d) d->OnError(self, *m, Error(kCanceled));
    delete m;
  }
}

// Ends everything still waiting: first messages never encoded, then requests without a response.
// Both lists are emptied under their locks before any handler runs, so a response or expiry that
// comes later finds no entry and nothing is reported twice.
void SocketImpl::_DiscardMessages(const std::shared_ptr<SocketImpl>& self) {
  std::shared_ptr<HandlerDelegate> d = delegate_.lock();
  std::vector<Message*> pending;
  {
    lock_guard<mutex> lk(mutex_);
    pending.swap(pending_);
  }
  for (Message* m : pending) {
    if (d) d->OnError(self, *m, Error(kCanceled));
    delete m;
  }
  std::vector<RequestTimer*> timers;
  {
    lock_guard<mutex> lk(request_timers_mutex_);
    timers.swap(request_timers_);
  }
  for (RequestTimer* rt : timers) {
    if (d) d->OnError(self, *rt, Error(kCanceled));
    delete rt;
  }
}

// ---- receiving ----

void SocketImpl::OnRead(const std::shared_ptr<SocketImpl>& self, const tv_buf_t* buf, ssize_t nread) {
  if (!Live(state_.load())) {
    if (nread > 0) free(buf->base);
    return;
  }
  if (nread < 0) {
    DORVEX_LOG(log::kDebug, "%s(id = %d): %s --- %s --x %s", tv_strerror(stream_, static_cast<int>(nread)), id_,
               SelfText().c_str(), SocketTypeString(type_), PeerText().c_str());
    unique_lock<mutex> lk(mutex_);
    bool silent = silent_disconnect_;
    // Read before Disconnect, while the stream still has the failure to show.
    unsigned long detail = TlsDetail(stream_);
    lk.unlock();
    // mutex_ is released around Disconnect and taken again to record the reason for the closing.
    Disconnect(silent);
    lk.lock();
    last_error_ = nread == TV_ESSL ? Error(kSslError, detail) : Error(static_cast<int>(nread), 0);
    return;
  }
  if (nread == 0) return;
  // The buffer is finished with after Feed, whatever the result. A failed Feed becomes kMalformed
  // in the loop, so it closes the connection.
  bool fed = unpacker_->Feed(buf->base, static_cast<size_t>(nread));
  free(buf->base);
  std::shared_ptr<HandlerDelegate> d = delegate_.lock();
  // The answers of this read go out together.
  struct Batch {
    SocketImpl* s;
    const std::shared_ptr<SocketImpl>& self;
    ~Batch() { s->EndBatch(self); }
  } batch{this, self};
  // The guard's destructor calls EndBatch however the loop is left, so batching_ cannot stay set
  // and hold back later messages.
  BeginBatch();
  // One read may carry several messages or only a part of one: two and a half messages give two
  // dispatches, then kMore.
  for (;;) {
    Received in{Received::kMalformed, nullptr};
    StreamDecoder::Result res = fed ? unpacker_->Next(max_recv_buffer_size_, &in) : StreamDecoder::kMalformed;
    if (res == StreamDecoder::kMore) break;
    if (res == StreamDecoder::kInvalid) {
      DORVEX_LOG(log::kWarning, "recv invalid message(id = %d): %s <-- %s -- %s", id_, SelfText().c_str(),
                 SocketTypeString(type_), PeerText().c_str());
      Disconnect(false);
      break;
    }
    if (res == StreamDecoder::kMalformed) {
      DORVEX_LOG(log::kError, "recv malformed or big message(id = %d): %s <-- %s -- %s", id_, SelfText().c_str(),
                 SocketTypeString(type_), PeerText().c_str());
      Disconnect(false);
      break;
    }
    switch (in.kind) {
      case Received::kResponse: {
        auto& m = static_cast<_Response&>(*in.message);
        DORVEX_LOG(log::kDebug, "recv response(id = %d): msgid = %u, result = %s, error = %s, %s <-- %s --- %s", id_,
                   m.msgid, Text(m.result).c_str(), Text(m.error).c_str(), SelfText().c_str(),
                   SocketTypeString(type_), PeerText().c_str());
        std::unique_ptr<Response> response;
        {
          lock_guard<mutex> lk(request_timers_mutex_);
          auto it = FindTimer(request_timers_, m.msgid);
          if (it != request_timers_.end()) {
            // Takes ownership before erase invalidates the iterator. When the scope ends the timer
            // is stopped and deleted, and the lock is released before OnMessage, so the handler
            // may send new requests.
            std::unique_ptr<RequestTimer> rt(*it);
            request_timers_.erase(it);
            // The received values and the waiting request move into the
            // response.
            response = std::make_unique<Response>(m.msgid, std::move(m.result), std::move(m.error),
                                                  std::move(static_cast<Request&>(*rt)));
          }
        }
        // No waiting request (timed out, failed, or never sent from
        // here): dropped.
        if (response && d) d->OnMessage(self, *response);
        break;
      }
      case Received::kNotify: {
        const auto& m = static_cast<const Notify&>(*in.message);
        DORVEX_LOG(log::kDebug, "recv notify(id = %d): method = \"%s\", params = %s, %s <-- %s --- %s", id_,
                   m.method.c_str(), Text(m.params).c_str(), SelfText().c_str(), SocketTypeString(type_),
                   PeerText().c_str());
        if (d) d->OnMessage(self, m);
        break;
      }
      default: {
        const auto& m = static_cast<const Request&>(*in.message);
        DORVEX_LOG(log::kDebug, "recv request(id = %d): msgid = %u, method = \"%s\", params = %s, %s <-- %s --- %s",
                   id_, m.msgid, m.method.c_str(), Text(m.params).c_str(), SelfText().c_str(),
                   SocketTypeString(type_), PeerText().c_str());
        if (d) d->OnMessage(self, m);
        break;
      }
    }
  }
}

void SocketImpl::OnWrite(const std::shared_ptr<SocketImpl>& self, const Message* message, int status) {
  // A written request keeps its timer listed: it now waits for its response or its timeout.
  if (status == 0) return;
  DORVEX_LOG(log::kError, "fail to send message(id = %d): %s", id_, tv_strerror(stream_, status));
  std::shared_ptr<HandlerDelegate> d = delegate_.lock();
  if (!d) return;
  Error error(status, 0);
  if (message->type == Message::kRequest) {
    // The waiting timer holds the whole request; once the timer has
    // ended, the message as given is reported.
    std::unique_ptr<RequestTimer> rt;
    {
      lock_guard<mutex> lk(request_timers_mutex_);
      auto it = FindTimer(request_timers_, static_cast<const Request*>(message)->msgid);
      if (it != request_timers_.end()) {
        rt.reset(*it);
        request_timers_.erase(it);
      }
    }
    // Both choices are lvalues, so the result is a reference and the request is not cut down to a
    // Message.
    d->OnError(self, rt ? static_cast<const Request&>(*rt) : *message, error);
  } else {
    d->OnError(self, *message, error);
  }
}

// Serves failed writes and, through ReportRefused, writes that never started. The bytes must stay
// valid until it returns.
void SocketImpl::OnWriteBatch(const std::shared_ptr<SocketImpl>& self, WriteBatch& batch, const char* bytes,
                              int status) {
  if (status == 0) return;
  for (const WriteBatch::Item& item : batch.items) {
    // Each message is built back from the bytes written (a request that
    // still waits is reported from its timer, in OnWrite).
    Received in{Received::kMalformed, nullptr};
    if (bytes) {
      try {
        // Each item is decoded from its own slice, so an item that cannot be read does not affect
        // the others.
        msgpack::object_handle oh = msgpack::unpack(bytes + item.offset, item.size);
        in = ReadMessage(oh.get());
      } catch (const std::exception&) {
        // Reported without its values.
      }
    }
    try {
      std::unique_ptr<Message> m;
      // The item's type decides what is reported, and the decoded values are used only if their
      // kind agrees. Otherwise the message goes out with its msgid alone, or as an empty
      // notification.
      switch (item.type) {
        case Message::kResponse:
          if (in.kind == Received::kResponse) {
            auto& got = static_cast<_Response&>(*in.message);
            m = std::make_unique<Response>(item.msgid, std::move(got.result), std::move(got.error), Request());
          } else {
            m = std::make_unique<Response>(item.msgid, type::any(), type::any());
          }
          break;
        case Message::kNotify:
          m = in.kind == Received::kNotify ? std::move(in.message) : std::make_unique<Notify>();
          break;
        default:
          if (in.kind == Received::kRequest) {
            m = std::move(in.message);
          } else {
            auto r = std::make_unique<Request>();
            r->msgid = item.msgid;
            m = std::move(r);
          }
          break;
      }
      OnWrite(self, m.get(), status);
    } catch (const std::bad_alloc&) {
      // Only this message's report is lost; the loop goes on with the next one.
      DORVEX_LOG(log::kError, "fail to send message(id = %d): %s", id_, Error(kNoMemory).Message().c_str());
    }
  }
}

// Removing the entry under the lock decides the race with a response: whichever takes the timer
// first reports it, and the other finds nothing.
void SocketImpl::OnRequestTimeout(const std::shared_ptr<SocketImpl>& self, uint64_t serial) {
  std::unique_ptr<RequestTimer> rt;
  {
    lock_guard<mutex> lk(request_timers_mutex_);
    for (auto it = request_timers_.begin(); it != request_timers_.end(); ++it) {
      if ((*it)->serial != serial) continue;
      rt.reset(*it);
      request_timers_.erase(it);
      break;
    }
  }
  // Answered, failed or discarded before its expiry ran: nothing to say.
  if (!rt) return;
  DORVEX_LOG(log::kInfo, "occur request timeout(id = %d): msgid = %d", id_, static_cast<int>(rt->msgid));
  if (std::shared_ptr<HandlerDelegate> d = delegate_.lock()) d->OnError(self, *rt, Error(kTimedOut));
}

// ---- the message classes ----

Error Request::Send(const Socket& socket) const { return socket.Send(*this, timeout); }

Error Request::Send(const Socket& socket, int t) const {
  // Stored in the request itself, so a later Send without a time limit uses the same one.
  timeout = t;
  return socket.Send(*this, t);
}

Error Response::Send(const Socket& socket) const { return socket.Send(*this, 0); }

Error Notify::Send(const Socket& socket) const { return socket.Send(*this, 0); }

void Notify::Send(const std::string& group) const {
  // A set orders sockets by id, so a connection held through several handles gets the notification
  // once. The loop runs on this local set, and a refusal by one member does not stop the rest.
  std::set<Socket> members = Group::Get(group);
  if (members.empty()) return;
  if (group == kBroadcastGroup)
    DORVEX_LOG(log::kDebug, "Send to broadcast group");
  else
    DORVEX_LOG(log::kDebug, "Send to group: \"%s\"", group.c_str());
  for (const Socket& s : members) s.Send(*this, 0);
}

void Notify::Send(const std::string& group, const Socket& except) const {
  std::set<Socket> members = Group::Get(group);
  if (members.empty()) return;
  if (group == kBroadcastGroup)
    DORVEX_LOG(log::kDebug, "Send to broadcast group except for socket(id = %d)", except.GetId());
  else
    DORVEX_LOG(log::kDebug, "Send to group: \"%s\" except for socket(id = %d)", group.c_str(), except.GetId());
  // The comparison is by id, so any handle to the excluded socket works; one outside the group
  // excludes nobody.
  for (const Socket& s : members)
    if (s != except) s.Send(*this, 0);
}

}  // namespace dorvex
