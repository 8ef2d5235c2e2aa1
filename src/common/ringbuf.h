// Byte rings and message rings between a socket-reading thread and the
// thread that consumes the bytes, each guarded by its own mutex, and the
// ring map that lends one byte ring per socket client.
//
// Byte ring: writes are taken whole or not at all, reads give back as many
// bytes as are asked for and held.  One byte always stays free.
// Message ring (the _i functions): an index of unsigned 32-bit end offsets
// keeps message boundaries; reads give back whole messages only.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct ringbuf {
  size_t size = 0;         // byte ring: buffer bytes; message ring: index bytes (multiple of 4)
  uint8_t* start = nullptr;  // buffer, or index area
  std::atomic<uint8_t*> rp{nullptr};  // read position; equal to wp means empty
  std::atomic<uint8_t*> wp{nullptr};  // write position
  uint8_t* data = nullptr;  // message ring data area (null for a byte ring)
  size_t dsize = 0;         // message ring data bytes (0 for a byte ring)
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  size_t max = 0;           // high-water mark of held bytes
  bool owned = false;       // buffer and ring come from ringbuf_create
};
typedef ringbuf ringbuf_t;

// ---- byte ring ----------------------------------------------------------
void ringbuf_init(ringbuf* ring, void* buffer, size_t size);
// Allocates ring and buffer; null when either cannot be had.
ringbuf* ringbuf_create(size_t size);
// Frees a ring of ringbuf_create.
void ringbuf_delete(ringbuf* ring);
// Forgets the caller's buffer (zeroes size and positions).
void ringbuf_destroy(ringbuf* ring);
// n; 0 for n = 0; -1 null ring or bytes; -2 the n bytes do not fit.
int ringbuf_write(ringbuf* ring, const void* bytes, size_t n);
// Bytes moved (at most n); 0 for n = 0 or empty; -1 null ring or destination.
int ringbuf_read(ringbuf* ring, void* destination, size_t n);
// Free bytes (size - held - 1); -1 for null.
long ringbuf_avail(ringbuf* ring);
// Held bytes; -1 for null.
long ringbuf_nBytes(ringbuf* ring);
// Taken without the ring's lock.
bool ringbuf_isEmpty(const ringbuf* ring);
void ringbuf_clear(ringbuf* ring);
void ringbuf_flush(ringbuf* ring);
void ringbuf_dump(ringbuf* ring);

// ---- message ring -------------------------------------------------------
void ringbuf_init_i(ringbuf* ring, void* index_area, size_t index_bytes, void* data_area, size_t data_bytes);
// n; 0 for n = 0; -1 null ring or bytes; -2 index full; -3 the bytes do not fit.
int ringbuf_write_i(ringbuf* ring, const void* bytes, size_t n);
// Whole oldest messages that fit the room, concatenated: the byte count;
// 0 for room 0, empty, or an oldest message longer than room; -1 null.
int ringbuf_read_i(ringbuf* ring, void* destination, size_t room);
long ringbuf_used_i(ringbuf* ring);
long ringbuf_avail_i(ringbuf* ring);
long ringbuf_get_max_i(ringbuf* ring);
void ringbuf_clear_i(ringbuf* ring);
void ringbuf_dump_i(ringbuf* ring);

// ---- ring map -----------------------------------------------------------
// n byte rings of `size` bytes carved from one buffer of n x size bytes,
// each lent to one client key (a socket descriptor) or free.
class RingbufMap {
 public:
  struct RingBuf_t {
    int key = -1;  // -1 while free
    ringbuf ring;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  };

  RingbufMap(int n, void* buffer, size_t size);
  ~RingbufMap();
  RingbufMap(const RingbufMap&) = delete;
  RingbufMap& operator=(const RingbufMap&) = delete;

  // Lends the lowest free ring, emptied, to key; a key that already holds
  // a ring gets that ring back, emptied.  0, or -1 when all are taken.
  int Regist(int key);
  // Frees and empties the key's ring: 0, or -1 when it held none.
  int Clear(int key);
  // ringbuf_write on the key's ring; 0 when the key holds no ring.
  int Write(int key, const void* bytes, size_t n);
  // ringbuf_avail of the key's ring; -1 when the key holds no ring.
  long Avail(int key);
  // ringbuf_read on the key's ring; 0 when it holds none or it is empty.
  int Read(int key, size_t n, void* destination);
  bool lock_mutex(int ring);
  bool unlock_mutex(int ring);

 private:
  int n_;
  std::unique_ptr<RingBuf_t[]> rings_;
};
