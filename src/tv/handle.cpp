// Handle header, error texts.
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "tv/tv_int.h"
#include "tv/ws.h"

namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kWsCloseTexts[] = {
    {1000, "1000:Normal Close"},       {1001, "1001:Go Away"},
    {1002, "1002:Invalid Protocol"},   {1003, "1003:Invalid Data"},
    {1007, "1007:Invalid Message Type"}, {1009, "1009:Payload Size Too Big"},
    {1011, "1011:Internal Server Error"},
};

constexpr CodeText kHttpStatusTexts[] = {
    {400, "400 Bad Request"}, {401, "401 Unauthorized"},      {403, "403 Forbidden"},
    {404, "404 Not Found"},   {405, "405 Method Not Allowed"}, {503, "503 Service UnAvailable"},
};

// The array reference lets the compiler deduce N, so the loop covers exactly the table passed in.
// A code that is not listed gives nullptr and the caller picks the fallback: 1000 finds
// "1000:Normal Close", 1006 finds nothing.
template <size_t N>
const char* find_text(const CodeText (&table)[N], int code) {
  for (const CodeText& c : table)
    if (c.code == code) return c.text;
  return nullptr;
}

// libuv's text for a code, in a buffer of the calling thread.
const char* uv_text(int code) {
  // One buffer per thread, so loop threads cannot overwrite each other's text; it holds until the
  // next call on the same thread.
  static thread_local char buf[128];
  return uv_strerror_r(code, buf, sizeof buf);
}

}  // namespace

const char* tv__ws_close_text(int code) { return find_text(kWsCloseTexts, code); }
const char* tv__http_status_text(int status) { return find_text(kHttpStatusTexts, status); }

int tv_handle_init(int type, tv_loop_t* loop, tv_handle_t* handle) {
  handle->type = type;
  handle->loop = loop;
  handle->close_cb = nullptr;
  handle->last_error = 0;
  handle->err_detail = 0;
  return 0;
}

// Has the shape of a close callback, so it can be handed to a close to free a heap record once its
// handles are done.
void tv__handle_free_handle(tv_handle_t* handle) { free(handle); }
void tv__handle_free_uv_handle(uv_handle_t* handle) { free(handle); }

const char* tv_strerror(const tv_stream_t* stream, int code) {
  if (code == TV_EX509 || code == TV_ESSL) {
    // Without a stream the detail stays 0, which OpenSSL words as no error.
    unsigned long detail = stream ? stream->err_detail : 0;
    // A secure WebSocket stream's TLS failures are its inner stream's.
    if (stream && stream->type == TV_WSS && static_cast<const tv_ws_t*>(stream)->inner)
      detail = static_cast<const tv_ws_t*>(stream)->inner->err_detail;
    if (code == TV_EX509) return X509_verify_cert_error_string(static_cast<long>(detail));
    // OpenSSL's own static buffer would be shared by every loop thread.
    static thread_local char buf[256];
    ERR_error_string_n(detail, buf, sizeof buf);
    return buf;
  }
  if (code == TV_EWS) {
    if (!stream || (stream->type != TV_WS && stream->type != TV_WSS)) return uv_text(UV_UNKNOWN);
    // Both stay 0 when the kind has no ws_status; neither table lists 0, so the fallback texts
    // apply.
    int close_code = 0, http_status = 0;
    const tv_stream_ops* ops = tv__stream_ops(stream->type);
    if (ops && ops->ws_status) ops->ws_status(stream, &close_code, &http_status);
    // An open stream is explained by its close code, one that never opened by the HTTP status: 404
    // gives "404 Not Found", while an unlisted 502 gives "500 Internal Server Error".
    if (stream->connected || stream->accepted) {
      const char* t = tv__ws_close_text(close_code);
      return t ? t : uv_text(TV_EWS);
    }
    const char* t = tv__http_status_text(http_status);
    return t ? t : "500 Internal Server Error";
  }
  return uv_text(code);
}
