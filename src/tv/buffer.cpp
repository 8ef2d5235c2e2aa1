// Byte buffers, key/value lists, Base64, random bytes, MD5 text.
#include "tv/buffer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character; "=" counts as 0; -1 outside the alphabet.
int b64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Replaces b's content by len bytes of src (src may not point into b).
int buffer_assign(buffer_t* b, const void* src, size_t len) {
  if (len == 0) {
    buffer_reset(b);
    return 0;
  }
  size_t old = b->length;
  b->length = 0;
  if (buffer_append(b, src, len) != 0) {
    b->length = old;
    return -1;
  }
  return 0;
}

void hex_text(const unsigned char* d, size_t n, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[d[i] >> 4];
    out[2 * i + 1] = kHex[d[i] & 15];
  }
  out[2 * n] = 0;
}

bool md5_hex(const void* data, size_t len, char out[33]) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data, len, d, &n, EVP_md5(), nullptr) != 1 || n != 16) return false;
  hex_text(d, 16, out);
  return true;
}

bool key_equal(const buffer_t& k, const char* key, size_t len, bool any_case) {
  if (k.length != len) return false;
  if (len == 0) return true;
  if (!any_case) return memcmp(k.data, key, len) == 0;
  for (size_t i = 0; i < len; ++i)
    if (lower(k.data[i]) != lower(key[i])) return false;
  return true;
}

buffer_t* kvs_find(const buffer_kvs_t* kvs, const char* key, size_t len, bool any_case) {
  if (!kvs || (!key && len)) return nullptr;
  for (buffer_kv_t* kv = kvs->first; kv; kv = kv->next)
    if (key_equal(kv->key, key, len, any_case)) return &kv->value;
  return nullptr;
}

}  // namespace

int buffer_append(buffer_t* b, const void* src, size_t len) {
  if (!b) return -1;
  if (!src || len == 0) return 0;
  // Guard the size sum against wrapping round.
  if (len > SIZE_MAX - b->length - 1) return -1;
  size_t need = b->length + len + 1;
  if (b->capacity < need) {
    char* p = static_cast<char*>(realloc(b->data, need));
    if (!p) return -1;
    b->data = p;
    b->capacity = need;
  }
  memmove(b->data + b->length, src, len);
  b->length += len;
  b->data[b->length] = 0;
  return 0;
}

void buffer_to_lower(buffer_t* b) {
  if (!b || b->length == 0) return;
  for (size_t i = 0; i < b->length && b->data[i]; ++i) b->data[i] = lower(b->data[i]);
}

int buffer_to_base64(buffer_t* b) {
  if (!b) return -1;
  size_t n = b->length;
  if (n == 0) return 0;
  if (n > (SIZE_MAX - 3) / 4 * 3) return -1;
  size_t out_len = (n + 2) / 3 * 4;
  char* out = static_cast<char*>(malloc(out_len + 1));
  if (!out) return -1;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(b->data);
  size_t o = 0;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(in[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(in[i + 1]) << 8;
    if (i + 2 < n) v |= in[i + 2];
    out[o++] = kB64[v >> 18 & 63];
    out[o++] = kB64[v >> 12 & 63];
    out[o++] = i + 1 < n ? kB64[v >> 6 & 63] : '=';
    out[o++] = i + 2 < n ? kB64[v & 63] : '=';
  }
  out[o] = 0;
  free(b->data);
  b->data = out;
  b->length = out_len;
  b->capacity = out_len + 1;
  return 0;
}

int buffer_from_base64(buffer_t* b) {
  if (!b) return -1;
  size_t n = b->length;
  if (n % 4 != 0) return -1;
  if (n == 0) return 0;
  size_t pads = 0;
  for (size_t i = 0; i < n; ++i) {
    int v = b64_value(static_cast<unsigned char>(b->data[i]));
    if (v < 0) return -1;
    if (b->data[i] == '=') ++pads;
  }
  size_t out_len = n / 4 * 3;
  out_len = pads < out_len ? out_len - pads : 0;
  // Decoding in place: the output never overtakes the input.
  unsigned char* d = reinterpret_cast<unsigned char*>(b->data);
  size_t o = 0;
  for (size_t i = 0; i < n; i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 6 | static_cast<uint32_t>(b64_value(d[i + k]));
    const unsigned char bytes[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v)};
    for (unsigned char c : bytes)
      if (o < out_len) d[o++] = c;
  }
  // The result serves as text: it ends at its first zero byte.
  size_t text = 0;
  while (text < out_len && d[text]) ++text;
  b->length = text;
  b->data[text] = 0;
  return 0;
}

int buffer_fill_random(buffer_t* b, size_t n) {
  if (!b) return -1;
  buffer_reset(b);
  if (n == 0) return 0;
  if (n > SIZE_MAX - 1 || n > static_cast<size_t>(INT32_MAX)) return -1;
  // Masks, handshake keys and nonces must not be guessable: the
  // cryptographic generator, never a reseeded rand().
  unsigned char* tmp = static_cast<unsigned char*>(malloc(n));
  if (!tmp) return -1;
  int r = -1;
  if (RAND_bytes(tmp, static_cast<int>(n)) == 1) r = buffer_append(b, tmp, n);
  OPENSSL_cleanse(tmp, n);
  free(tmp);
  return r;
}

int buffer_to_md5sum(buffer_t* b) {
  if (!b) return -1;
  char hex[33];
  if (!md5_hex(b->data ? b->data : "", b->length, hex)) return -1;
  return buffer_assign(b, hex, 32);
}

int buffer_kvs_insert(buffer_kvs_t* kvs, const buffer_kv_t* kv) {
  if (!kvs || !kv) return -1;
  buffer_kv_t* p = static_cast<buffer_kv_t*>(malloc(sizeof(buffer_kv_t)));
  if (!p) return -1;
  buffer_kv_init(p);
  if (buffer_append(&p->key, kv->key.data, kv->key.length) != 0 ||
      buffer_append(&p->value, kv->value.data, kv->value.length) != 0) {
    buffer_kv_fin(p);
    free(p);
    return -1;
  }
  p->next = kvs->first;
  kvs->first = p;
  return 0;
}

buffer_t* buffer_kvs_find(const buffer_kvs_t* kvs, const char* key, size_t len) {
  return kvs_find(kvs, key, len, false);
}

buffer_t* buffer_kvs_case_find(const buffer_kvs_t* kvs, const char* key, size_t len) {
  return kvs_find(kvs, key, len, true);
}

void buffer_kvs_fin(buffer_kvs_t* kvs) {
  if (!kvs) return;
  buffer_kv_t* kv = kvs->first;
  while (kv) {
    buffer_kv_t* next = kv->next;
    buffer_kv_fin(kv);
    free(kv);
    kv = next;
  }
  kvs->first = nullptr;
}

char* md5_sum(const void* data, size_t len) {
  char* out = static_cast<char*>(malloc(33));
  if (!out) return nullptr;
  if (!md5_hex(data ? data : "", data ? len : 0, out)) {
    free(out);
    return nullptr;
  }
  return out;
}
