// Binary semaphores of the keyframe engine: a value that one wait
// consumes whole, taken from a fixed pool that also lists every
// semaphore in use (for post_all).
#pragma once

struct semb_t;

// 0, or -1 with errno: EPERM for a shared request, EINVAL for a value
// above 1 or no reference, ENOSPC when the pool is used up.
int semb_init(semb_t** sem, int shared, unsigned value);
int semb_post(semb_t* sem);
// Waits for a non-zero value, then sets it to 0.
int semb_wait(semb_t* sem);
// As wait when the value is not 0; else -1 with EAGAIN.
int semb_trywait(semb_t* sem);
int semb_getvalue(semb_t* sem, int* out);
// Frees the semaphore and clears the caller's reference.
int semb_destroy(semb_t** sem);
// Posts every semaphore in use.
void semb_post_all();
