#include "keyframe/kf_semb.h"

#include <errno.h>
#include <pthread.h>

#include <cstdint>

struct semb_t {
  uint32_t mark;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int value;
  int waiters;
};

namespace {
constexpr uint32_t kValid = 0x53454D42;
constexpr int kPool = 32;
semb_t g_pool[kPool];
bool g_used[kPool];
pthread_mutex_t g_pool_mu = PTHREAD_MUTEX_INITIALIZER;

int fail(int err) {
  errno = err;
  return -1;
}
bool valid(const semb_t* s) { return s && s >= g_pool && s < g_pool + kPool && s->mark == kValid; }

void unlock(void* m) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m)); }

// Runs `fn` under the semaphore's mutex, released also on cancellation.
template <typename F>
int locked(semb_t* s, F fn) {
  if (!valid(s)) return fail(EINVAL);
  int r;
  pthread_mutex_lock(&s->mutex);
  pthread_cleanup_push(unlock, &s->mutex);
  r = fn();
  pthread_cleanup_pop(1);
  return r;
}
}  // namespace

int semb_init(semb_t** sem, int shared, unsigned value) {
  if (!sem) return fail(EINVAL);
  if (shared) return fail(EPERM);
  if (value > 1) return fail(EINVAL);
  pthread_mutex_lock(&g_pool_mu);
  int i = 0;
  while (i < kPool && g_used[i]) ++i;
  if (i == kPool) {
    pthread_mutex_unlock(&g_pool_mu);
    return fail(ENOSPC);
  }
  g_used[i] = true;
  semb_t* s = &g_pool[i];
  pthread_mutex_init(&s->mutex, nullptr);
  pthread_cond_init(&s->cond, nullptr);
  s->value = static_cast<int>(value);
  s->waiters = 0;
  s->mark = kValid;
  pthread_mutex_unlock(&g_pool_mu);
  *sem = s;
  return 0;
}

int semb_post(semb_t* s) {
  return locked(s, [s] {
    ++s->value;
    if (s->waiters > 0) pthread_cond_signal(&s->cond);
    return 0;
  });
}

int semb_wait(semb_t* s) {
  return locked(s, [s] {
    ++s->waiters;
    while (s->value == 0) pthread_cond_wait(&s->cond, &s->mutex);
    --s->waiters;
    s->value = 0;
    return 0;
  });
}

int semb_trywait(semb_t* s) {
  return locked(s, [s] {
    if (s->value == 0) return fail(EAGAIN);
    s->value = 0;
    return 0;
  });
}

int semb_getvalue(semb_t* s, int* out) {
  return locked(s, [s, out] {
    if (out) *out = s->value;
    return 0;
  });
}

int semb_destroy(semb_t** sem) {
  if (!sem || !valid(*sem)) return fail(EINVAL);
  semb_t* s = *sem;
  pthread_mutex_lock(&g_pool_mu);
  s->mark = 0;
  pthread_cond_destroy(&s->cond);
  pthread_mutex_destroy(&s->mutex);
  g_used[s - g_pool] = false;
  pthread_mutex_unlock(&g_pool_mu);
  *sem = nullptr;
  return 0;
}

void semb_post_all() {
  pthread_mutex_lock(&g_pool_mu);
  for (int i = 0; i < kPool; ++i)
    if (g_used[i]) semb_post(&g_pool[i]);
  pthread_mutex_unlock(&g_pool_mu);
}
