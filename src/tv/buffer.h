// Byte buffers that keep a zero behind their data, key/value lists (HTTP
// header lines, newest first), Base64, random bytes and MD5 text.
// Results are 0 for success and -1 for failure unless said otherwise.
#pragma once
#include <cstddef>
#include <cstdlib>

typedef struct buffer_s {
  char* data;       // malloc'd, none while nothing was ever stored
  size_t length;    // bytes in use
  size_t capacity;  // bytes allocated
} buffer_t;

typedef struct buffer_kv_s {
  buffer_t key;
  buffer_t value;
  struct buffer_kv_s* next;
} buffer_kv_t;

typedef struct buffer_kvs_s {
  buffer_kv_t* first;  // newest pair, or none
} buffer_kvs_t;

inline void buffer_init(buffer_t* b) {
  b->data = nullptr;
  b->length = 0;
  b->capacity = 0;
}
inline void buffer_fin(buffer_t* b) {
  free(b->data);
  b->data = nullptr;
  b->length = b->capacity = 0;
}
inline void buffer_reset(buffer_t* b) {
  b->length = 0;
  if (b->data) b->data[0] = 0;
}
inline void buffer_kv_init(buffer_kv_t* kv) {
  buffer_init(&kv->key);
  buffer_init(&kv->value);
  kv->next = nullptr;
}
inline void buffer_kv_fin(buffer_kv_t* kv) {
  buffer_fin(&kv->key);
  buffer_fin(&kv->value);
}
inline void buffer_kv_reset(buffer_kv_t* kv) {
  buffer_reset(&kv->key);
  buffer_reset(&kv->value);
}
inline void buffer_kvs_init(buffer_kvs_t* kvs) { kvs->first = nullptr; }
inline buffer_kv_t* buffer_kvs_get_first(const buffer_kvs_t* kvs) { return kvs->first; }
inline buffer_kv_t* buffer_kvs_get_next(const buffer_kv_t* kv) { return kv->next; }

// Appends len bytes (none or 0: nothing to do); grows to exactly the size needed.
int buffer_append(buffer_t* b, const void* src, size_t len);
// ASCII capitals to small letters, in place, up to the first zero byte.
void buffer_to_lower(buffer_t* b);
// Replaces the content by its Base64 text (RFC 4648, "=" padding).
int buffer_to_base64(buffer_t* b);
// Replaces a Base64 text by its bytes, cut at the first zero byte; -1 and
// the content unchanged for a length not a multiple of 4 or a foreign character.
int buffer_from_base64(buffer_t* b);
// Replaces the content by n bytes from the cryptographic generator.
int buffer_fill_random(buffer_t* b, size_t n);
// Replaces the content by the 32 lower-case hex digits of its MD5 digest.
int buffer_to_md5sum(buffer_t* b);

// Puts copies of kv's key and value at the head of the list.
int buffer_kvs_insert(buffer_kvs_t* kvs, const buffer_kv_t* kv);
// The value of the newest pair whose key is these bytes, or none.
buffer_t* buffer_kvs_find(const buffer_kvs_t* kvs, const char* key, size_t len);
// The same, keys compared without regard to ASCII case.
buffer_t* buffer_kvs_case_find(const buffer_kvs_t* kvs, const char* key, size_t len);
void buffer_kvs_fin(buffer_kvs_t* kvs);

// The MD5 digest of the bytes as 32 lower-case hex digits in a malloc'd
// text (the caller frees it), or none without memory.
char* md5_sum(const void* data, size_t len);
