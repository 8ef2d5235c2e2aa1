// Error codes: the table of texts and of the stream library's numbers.
#include "dorvex/error.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace dorvex {
namespace {

// Maps the stream library's result numbers to the library's own codes, and those codes to text,
// with one table serving both. The constructor searches the table by number and keeps the index of
// the matching row as the code; Message() uses that code as an index to find the text. Row order
// must therefore follow the enum in error.h. The detail number is stored beside the code and is
// read here only for the text of X509 and SSL errors.
struct Row {
  int from;  // the stream library's number that maps to this code
  const char* text;
};

// Indexed by the code.
constexpr Row kErrors[] = {
    {0, "success"},
    {-13, "permission denied"},
    {-98, "address already in use"},
    {-99, "address not available"},
    {-97, "address family not supported"},
    {-11, "resource temporarily unavailable"},
    {-3000, "address family not supported"},
    {-3001, "temporary failure"},
    {-3002, "bad ai_flags value"},
    {-3003, "request canceled"},
    {-3004, "permanent failure"},
    {-3005, "ai_family not supported"},
    {-3006, "out of memory"},
    {-3007, "no address"},
    {-3008, "unknown node or service"},
    {-3010, "service not available for socket type"},
    {-3011, "socket type not supported"},
    {-114, "connection already in progress"},
    {-9, "bad file descriptor"},
    {-16, "resource busy or locked"},
    {-125, "operation canceled"},
    {-4080, "invalid Unicode character"},
    {-103, "software caused connection abort"},
    {-111, "connection refused"},
    {-104, "connection reset by peer"},
    {-89, "destination address required"},
    {-17, "file already exists"},
    {-14, "bad address in system call argument"},
    {-113, "host is unreachable"},
    {-4, "interrupted system call"},
    {-22, "invalid argument"},
    {-5, "i/o error"},
    {-106, "socket is already connected"},
    {-21, "illegal operation on a directory"},
    {-40, "too many symbolic links encountered"},
    {-24, "too many open files"},
    {-90, "message too long"},
    {-36, "name too long"},
    {-100, "network is down"},
    {-101, "network is unreachable"},
    {-23, "file table overflow"},
    {-105, "no buffer space available"},
    {-19, "no such device"},
    {-2, "no such file or directory"},
    {-12, "not enough memory"},
    {-64, "machine is not on the network"},
    {-28, "no space left on device"},
    {-38, "function not implemented"},
    {-107, "socket is not connected"},
    {-20, "not a directory"},
    {-39, "directory not empty"},
    {-88, "socket operation on non-socket"},
    {-95, "operation not supported on socket"},
    {-1, "operation not permitted"},
    {-32, "broken pipe"},
    {-71, "protocol error"},
    {-93, "protocol not supported"},
    {-91, "protocol wrong type for socket"},
    {-30, "read-only file system"},
    {-108, "cannot send after transport endpoint shutdown"},
    {-29, "invalid seek"},
    {-3, "no such process"},
    {-110, "timed out"},
    {-18, "cross-device link not permitted"},
    {-4094, "unknown error"},
    {-4095, "end of file"},
    {-5000, "X509 Certificate error"},
    {-5001, "SSL error"},
    {-5002, "WebSocket error"},
};
constexpr int kCodes = static_cast<int>(sizeof kErrors / sizeof kErrors[0]);
// Codes run from 0 to 68, so there must be 69 rows. Adding or dropping a row stops the build here,
// but swapping two rows does not, and would give both codes the wrong number and text.
static_assert(kCodes == 69);

}  // namespace

// Starts as kUnknown, which stays when no row matches. For example, -111 matches row 23,
// kConnectionRefused. A plain int 23 matches no row and stays kUnknown; only an argument of type
// ErrorCode picks the constructor that takes codes directly.
Error::Error(int value, unsigned long detail) : code_(kUnknown), detail_(detail) {
  for (int c = 0; c < kCodes; ++c) {
    if (kErrors[c].from == value) {
      code_ = static_cast<ErrorCode>(c);
      return;
    }
  }
}

std::string Error::Message() const {
  if (code_ == kX509Error && detail_ != 0) return X509_verify_cert_error_string(static_cast<long>(detail_));
  if (code_ == kSslError && detail_ != 0) {
    // A buffer of our own: OpenSSL's static one is shared by every thread.
    char buf[256];
    ERR_error_string_n(static_cast<unsigned long>(detail_), buf, sizeof buf);
    return buf;
  }
  // A cast can put other numbers into an ErrorCode, so the index is checked first. X509 and SSL
  // errors with detail 0 also arrive here and get their row's general text.
  if (code_ < 0 || code_ >= kCodes) return "unknown error";
  return kErrors[code_].text;
}

}  // namespace dorvex
