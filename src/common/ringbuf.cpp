#include "common/ringbuf.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
class RingLock {
 public:
  explicit RingLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~RingLock() { pthread_mutex_unlock(m_); }
  RingLock(const RingLock&) = delete;
  RingLock& operator=(const RingLock&) = delete;

 private:
  pthread_mutex_t* m_;
};

void init_mutex(ringbuf* ring) { pthread_mutex_init(&ring->mutex, nullptr); }

// Copies n bytes into a circular area at offset pos (two pieces when it wraps).
void copy_in(uint8_t* area, size_t area_size, size_t pos, const uint8_t* src, size_t n) {
  size_t first = area_size - pos;
  if (n <= first) {
    memcpy(area + pos, src, n);
  } else {
    memcpy(area + pos, src, first);
    memcpy(area, src + first, n - first);
  }
}

void copy_out(const uint8_t* area, size_t area_size, size_t pos, uint8_t* dst, size_t n) {
  size_t first = area_size - pos;
  if (n <= first) {
    memcpy(dst, area + pos, n);
  } else {
    memcpy(dst, area + pos, first);
    memcpy(dst + first, area, n - first);
  }
}

// ---- byte ring helpers (offsets under the lock) ----
size_t held_bytes(const ringbuf* ring) {
  size_t r = static_cast<size_t>(ring->rp.load() - ring->start);
  size_t w = static_cast<size_t>(ring->wp.load() - ring->start);
  return w >= r ? w - r : ring->size - r + w;
}

void raise_max(ringbuf* ring, size_t held) {
  if (held > ring->max) ring->max = held;
}

// ---- message ring index ----
size_t index_count(const ringbuf* ring) { return ring->size / 4; }

uint32_t idx_get(const uint8_t* entry) {
  uint32_t v;
  memcpy(&v, entry, 4);
  return v;
}

void idx_set(uint8_t* entry, uint32_t v) { memcpy(entry, &v, 4); }

uint8_t* idx_next(const ringbuf* ring, uint8_t* entry) {
  uint8_t* next = entry + 4;
  return next >= ring->start + index_count(ring) * 4 ? ring->start : next;
}

// Bytes from offset a forward to offset b in the data area.
size_t data_span(const ringbuf* ring, size_t a, size_t b) { return b >= a ? b - a : ring->dsize - a + b; }

size_t held_i(const ringbuf* ring) {
  if (ring->rp.load() == ring->wp.load()) return 0;
  return data_span(ring, idx_get(ring->rp.load()), idx_get(ring->wp.load()));
}

// 16 bytes as hex and characters; fewer bytes are padded with blanks.
void hex_line(const uint8_t* bytes, size_t n, char* out, size_t size) {
  size_t pos = 0;
  auto put = [&](const char* s) {
    int m = snprintf(out + pos, size - pos, "%s", s);
    if (m > 0) pos += static_cast<size_t>(m) < size - pos ? static_cast<size_t>(m) : size - pos - 1;
  };
  char cell[8];
  for (size_t i = 0; i < 16; ++i) {
    if (i < n)
      snprintf(cell, sizeof cell, "%02x ", bytes[i]);
    else
      snprintf(cell, sizeof cell, "   ");
    put(cell);
    if (i == 7) put(" ");
  }
  put("  ");
  for (size_t i = 0; i < 16; ++i) {
    cell[0] = i < n ? (isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '-') : ' ';
    cell[1] = 0;
    put(cell);
    if (i == 7) put(" ");
  }
}
}  // namespace

// ---------------------------------------------------------------------------
// Byte ring

void ringbuf_init(ringbuf* ring, void* buffer, size_t size) {
  if (!ring) return;
  ring->start = static_cast<uint8_t*>(buffer);
  ring->size = buffer ? size : 0;
  ring->rp.store(ring->start);
  ring->wp.store(ring->start);
  ring->data = nullptr;
  ring->dsize = 0;
  ring->max = ring->size / 2;
  init_mutex(ring);
}

ringbuf* ringbuf_create(size_t size) {
  ringbuf* ring = new (std::nothrow) ringbuf;
  if (!ring) return nullptr;
  void* buf = malloc(size ? size : 1);
  if (!buf) {
    delete ring;
    return nullptr;
  }
  ringbuf_init(ring, buf, size);
  ring->owned = true;
  return ring;
}

void ringbuf_delete(ringbuf* ring) {
  if (!ring) return;
  pthread_mutex_destroy(&ring->mutex);
  if (ring->owned) {
    free(ring->start);
    delete ring;
  }
}

void ringbuf_destroy(ringbuf* ring) {
  if (!ring) return;
  ring->size = 0;
  ring->start = nullptr;
  ring->rp.store(nullptr);
  ring->wp.store(nullptr);
  pthread_mutex_destroy(&ring->mutex);
}

int ringbuf_write(ringbuf* ring, const void* bytes, size_t n) {
  if (!ring || !bytes) return -1;
  if (n == 0) return 0;
  RingLock lk(&ring->mutex);
  if (n > ring->size) return -2;
  size_t held = held_bytes(ring);
  if (n > ring->size - 1 - held) return -2;
  size_t w = static_cast<size_t>(ring->wp.load() - ring->start);
  copy_in(ring->start, ring->size, w, static_cast<const uint8_t*>(bytes), n);
  size_t nw = w + n;
  if (nw >= ring->size) nw -= ring->size;
  ring->wp.store(ring->start + nw);
  raise_max(ring, held + n);
  return static_cast<int>(n);
}

int ringbuf_read(ringbuf* ring, void* destination, size_t n) {
  if (!ring || !destination) return -1;
  if (n == 0) return 0;
  RingLock lk(&ring->mutex);
  size_t held = held_bytes(ring);
  if (held == 0) return 0;
  size_t take = n < held ? n : held;
  size_t r = static_cast<size_t>(ring->rp.load() - ring->start);
  copy_out(ring->start, ring->size, r, static_cast<uint8_t*>(destination), take);
  size_t nr = r + take;
  if (nr >= ring->size) nr -= ring->size;
  ring->rp.store(ring->start + nr);
  return static_cast<int>(take);
}

long ringbuf_avail(ringbuf* ring) {
  if (!ring) return -1;
  RingLock lk(&ring->mutex);
  if (ring->size == 0) return 0;
  return static_cast<long>(ring->size - 1 - held_bytes(ring));
}

long ringbuf_nBytes(ringbuf* ring) {
  if (!ring) return -1;
  RingLock lk(&ring->mutex);
  if (ring->size == 0) return 0;
  return static_cast<long>(held_bytes(ring));
}

bool ringbuf_isEmpty(const ringbuf* ring) {
  if (!ring) return true;
  return ring->rp.load(std::memory_order_acquire) == ring->wp.load(std::memory_order_acquire);
}

void ringbuf_clear(ringbuf* ring) {
  if (!ring) return;
  RingLock lk(&ring->mutex);
  ring->rp.store(ring->start);
  ring->wp.store(ring->start);
}

void ringbuf_flush(ringbuf* ring) { ringbuf_clear(ring); }

void ringbuf_dump(ringbuf* ring) {
  if (!ring) return;
  RingLock lk(&ring->mutex);
  uint8_t* last = ring->size ? ring->start + ring->size - 1 : ring->start;
  printf("size:  %zd\nbp:    %p - %p\nrp:    %p (%zd)\nwp:    %p (%zd)\n", static_cast<ssize_t>(ring->size),
         static_cast<void*>(ring->start), static_cast<void*>(last), static_cast<void*>(ring->rp.load()),
         static_cast<ssize_t>(ring->rp.load() - ring->start), static_cast<void*>(ring->wp.load()),
         static_cast<ssize_t>(ring->wp.load() - ring->start));
}

// ---------------------------------------------------------------------------
// Message ring

void ringbuf_init_i(ringbuf* ring, void* index_area, size_t index_bytes, void* data_area, size_t data_bytes) {
  if (!ring) return;
  ring->start = static_cast<uint8_t*>(index_area);
  ring->size = index_area ? (index_bytes & ~static_cast<size_t>(3)) : 0;
  ring->rp.store(ring->start);
  ring->wp.store(ring->start);
  ring->data = static_cast<uint8_t*>(data_area);
  size_t ds = data_area ? data_bytes : 0;
  if (ds > 0xFFFFFFFFull) ds = 0xFFFFFFFFull;
  ring->dsize = ds;
  ring->max = ring->dsize / 2;
  if (ring->size >= 4) idx_set(ring->start, 0);
  init_mutex(ring);
}

int ringbuf_write_i(ringbuf* ring, const void* bytes, size_t n) {
  if (!ring || !bytes) return -1;
  if (n == 0) return 0;
  RingLock lk(&ring->mutex);
  if (n > ring->dsize) return -3;
  if (index_count(ring) < 2) return -2;
  uint8_t* wp = ring->wp.load();
  uint8_t* next = idx_next(ring, wp);
  if (next == ring->rp.load()) return -2;
  size_t held = held_i(ring);
  if (n > ring->dsize - 1 - held) return -3;
  size_t w = idx_get(wp);
  copy_in(ring->data, ring->dsize, w, static_cast<const uint8_t*>(bytes), n);
  size_t e = w + n;
  if (e >= ring->dsize) e -= ring->dsize;
  idx_set(next, static_cast<uint32_t>(e));
  ring->wp.store(next, std::memory_order_release);
  raise_max(ring, held + n);
  return static_cast<int>(n);
}

int ringbuf_read_i(ringbuf* ring, void* destination, size_t room) {
  if (!ring || !destination) return -1;
  if (room == 0) return 0;
  RingLock lk(&ring->mutex);
  uint8_t* rp = ring->rp.load();
  uint8_t* wp = ring->wp.load();
  if (rp == wp) return 0;
  size_t pos = idx_get(rp);
  uint8_t* last = idx_next(ring, rp);
  size_t total = data_span(ring, pos, idx_get(last));
  if (total > room) return 0;
  while (last != wp) {
    uint8_t* nn = idx_next(ring, last);
    size_t t = data_span(ring, pos, idx_get(nn));
    if (t > room) break;
    total = t;
    last = nn;
  }
  copy_out(ring->data, ring->dsize, pos, static_cast<uint8_t*>(destination), total);
  ring->rp.store(last, std::memory_order_release);
  return static_cast<int>(total);
}

long ringbuf_used_i(ringbuf* ring) {
  if (!ring) return -1;
  RingLock lk(&ring->mutex);
  if (index_count(ring) == 0) return 0;
  return static_cast<long>(held_i(ring));
}

long ringbuf_avail_i(ringbuf* ring) {
  if (!ring) return -1;
  RingLock lk(&ring->mutex);
  if (ring->dsize == 0) return 0;
  size_t held = index_count(ring) ? held_i(ring) : 0;
  return static_cast<long>(ring->dsize - 1 - held);
}

long ringbuf_get_max_i(ringbuf* ring) {
  if (!ring) return -1;
  RingLock lk(&ring->mutex);
  return static_cast<long>(ring->max);
}

void ringbuf_clear_i(ringbuf* ring) {
  if (!ring) return;
  RingLock lk(&ring->mutex);
  ring->rp.store(ring->start);
  ring->wp.store(ring->start);
  if (ring->size >= 4) idx_set(ring->start, 0);
}

void ringbuf_dump_i(ringbuf* ring) {
  if (!ring) return;
  RingLock lk(&ring->mutex);
  uint8_t* rp = ring->rp.load();
  uint8_t* wp = ring->wp.load();
  bool has_index = ring->size >= 4;
  uint8_t* last = ring->size ? ring->start + ring->size - 1 : ring->start;
  printf("size:  %zd\nbp:    %p - %p\nrp:    %p (%zd), *rp: %d\nwp:    %p (%zd), *wp: %d\n",
         static_cast<ssize_t>(ring->size), static_cast<void*>(ring->start), static_cast<void*>(last),
         static_cast<void*>(rp), static_cast<ssize_t>(rp - ring->start),
         has_index ? static_cast<int>(idx_get(rp)) : 0, static_cast<void*>(wp),
         static_cast<ssize_t>(wp - ring->start), has_index ? static_cast<int>(idx_get(wp)) : 0);
  char line[96];
  hex_line(ring->start, ring->size < 16 ? ring->size : 16, line, sizeof line);
  printf("%s\n", line);
  hex_line(ring->data, ring->dsize < 16 ? ring->dsize : 16, line, sizeof line);
  printf("data:  %p\n%s\ndsize: %zd\nmax: %zd\n\n", static_cast<void*>(ring->data), line,
         static_cast<ssize_t>(ring->dsize), static_cast<ssize_t>(ring->max));
}

// ---------------------------------------------------------------------------
// Ring map

RingbufMap::RingbufMap(int n, void* buffer, size_t size) : n_(n > 0 ? n : 0), rings_(new RingBuf_t[n_ > 0 ? n_ : 1]) {
  uint8_t* base = static_cast<uint8_t*>(buffer);
  for (int i = 0; i < n_; ++i) {
    RingBuf_t& e = rings_[i];
    e.key = -1;
    pthread_mutex_init(&e.mutex, nullptr);
    ringbuf_init(&e.ring, base ? base + static_cast<size_t>(i) * size : nullptr, size);
  }
}

RingbufMap::~RingbufMap() {
  for (int i = 0; i < n_; ++i) {
    ringbuf_destroy(&rings_[i].ring);
    pthread_mutex_destroy(&rings_[i].mutex);
  }
}

int RingbufMap::Regist(int key) {
  if (key < 0) return -1;
  // A reconnecting client gets its own ring back rather than a second one.
  for (int i = 0; i < n_; ++i) {
    RingLock lk(&rings_[i].mutex);
    if (rings_[i].key == key) {
      ringbuf_clear(&rings_[i].ring);
      return 0;
    }
  }
  for (int i = 0; i < n_; ++i) {
    RingLock lk(&rings_[i].mutex);
    if (rings_[i].key == -1) {
      rings_[i].key = key;
      ringbuf_clear(&rings_[i].ring);
      return 0;
    }
  }
  return -1;
}

int RingbufMap::Clear(int key) {
  if (key < 0) return -1;
  int rc = -1;
  for (int i = 0; i < n_; ++i) {
    RingLock lk(&rings_[i].mutex);
    if (rings_[i].key == key) {
      rings_[i].key = -1;
      ringbuf_clear(&rings_[i].ring);
      rc = 0;
    }
  }
  return rc;
}

int RingbufMap::Write(int key, const void* bytes, size_t n) {
  if (key < 0) return 0;
  for (int i = 0; i < n_; ++i) {
    RingLock lk(&rings_[i].mutex);
    if (rings_[i].key == key) return ringbuf_write(&rings_[i].ring, bytes, n);
  }
  return 0;
}

long RingbufMap::Avail(int key) {
  if (key < 0) return -1;
  for (int i = 0; i < n_; ++i) {
    RingLock lk(&rings_[i].mutex);
    if (rings_[i].key == key) return ringbuf_avail(&rings_[i].ring);
  }
  return -1;
}

int RingbufMap::Read(int key, size_t n, void* destination) {
  if (key < 0) return 0;
  for (int i = 0; i < n_; ++i) {
    RingLock lk(&rings_[i].mutex);
    if (rings_[i].key == key) {
      if (ringbuf_isEmpty(&rings_[i].ring)) return 0;
      return ringbuf_read(&rings_[i].ring, destination, n);
    }
  }
  return 0;
}

bool RingbufMap::lock_mutex(int ring) {
  if (ring < 0 || ring >= n_) return false;
  return pthread_mutex_lock(&rings_[ring].mutex) == 0;
}

bool RingbufMap::unlock_mutex(int ring) {
  if (ring < 0 || ring >= n_) return false;
  return pthread_mutex_unlock(&rings_[ring].mutex) == 0;
}
