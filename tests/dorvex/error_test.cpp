// Errors: the mapping from the stream library's numbers and the texts.
#include "dorvex/error.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509.h>

using dorvex::Error;
using dorvex::ErrorCode;

namespace {

// Checks how negative numbers from the stream library become the library's own error codes, and
// which text belongs to each code. A row ties a code to the number it comes from and to its
// message, and the table test enters by both ways. Error treats its first argument by type: an int
// is mapped, while an ErrorCode is taken as it stands, so the casts in the tests choose the path.
// The second argument is a detail, which takes part in comparison and can replace the text for
// certificate and SSL errors.
struct Row {
  int code;
  int from;
  const char* text;
};

// Rows stand in code order without gaps. The small numbers are negated Linux errno values, such as
// -13 for EACCES. A text does not identify a code: 4 and 6 share one.
const Row kTable[] = {
    {0, 0, "success"},
    {1, -13, "permission denied"},
    {2, -98, "address already in use"},
    {3, -99, "address not available"},
    {4, -97, "address family not supported"},
    {5, -11, "resource temporarily unavailable"},
    {6, -3000, "address family not supported"},
    {7, -3001, "temporary failure"},
    {8, -3002, "bad ai_flags value"},
    {9, -3003, "request canceled"},
    {10, -3004, "permanent failure"},
    {11, -3005, "ai_family not supported"},
    {12, -3006, "out of memory"},
    {13, -3007, "no address"},
    {14, -3008, "unknown node or service"},
    {15, -3010, "service not available for socket type"},
    {16, -3011, "socket type not supported"},
    {17, -114, "connection already in progress"},
    {18, -9, "bad file descriptor"},
    {19, -16, "resource busy or locked"},
    {20, -125, "operation canceled"},
    {21, -4080, "invalid Unicode character"},
    {22, -103, "software caused connection abort"},
    {23, -111, "connection refused"},
    {24, -104, "connection reset by peer"},
    {25, -89, "destination address required"},
    {26, -17, "file already exists"},
    {27, -14, "bad address in system call argument"},
    {28, -113, "host is unreachable"},
    {29, -4, "interrupted system call"},
    {30, -22, "invalid argument"},
    {31, -5, "i/o error"},
    {32, -106, "socket is already connected"},
    {33, -21, "illegal operation on a directory"},
    {34, -40, "too many symbolic links encountered"},
    {35, -24, "too many open files"},
    {36, -90, "message too long"},
    {37, -36, "name too long"},
    {38, -100, "network is down"},
    {39, -101, "network is unreachable"},
    {40, -23, "file table overflow"},
    {41, -105, "no buffer space available"},
    {42, -19, "no such device"},
    {43, -2, "no such file or directory"},
    {44, -12, "not enough memory"},
    {45, -64, "machine is not on the network"},
    {46, -28, "no space left on device"},
    {47, -38, "function not implemented"},
    {48, -107, "socket is not connected"},
    {49, -20, "not a directory"},
    {50, -39, "directory not empty"},
    {51, -88, "socket operation on non-socket"},
    {52, -95, "operation not supported on socket"},
    {53, -1, "operation not permitted"},
    {54, -32, "broken pipe"},
    {55, -71, "protocol error"},
    {56, -93, "protocol not supported"},
    {57, -91, "protocol wrong type for socket"},
    {58, -30, "read-only file system"},
    {59, -108, "cannot send after transport endpoint shutdown"},
    {60, -29, "invalid seek"},
    {61, -3, "no such process"},
    {62, -110, "timed out"},
    {63, -18, "cross-device link not permitted"},
    {64, -4094, "unknown error"},
    {65, -4095, "end of file"},
    {66, -5000, "X509 Certificate error"},
    {67, -5001, "SSL error"},
    {68, -5002, "WebSocket error"},
};

TEST(Error, MappingAndTexts) {
  // Codes 0 to 68 make 69 rows. A row added or dropped stops the test here until the count is
  // changed too.
  ASSERT_EQ(69u, sizeof kTable / sizeof kTable[0]);
  for (const Row& r : kTable) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.code, Error(r.from, 0).Code());
    // Without the cast the code would be read as a number to map: a plain 1 gives 64, unknown
    // error, instead of 1.
    EXPECT_EQ(r.text, Error(static_cast<ErrorCode>(r.code)).Message());
  }
  // Numbers the table leaves out, and positive ones.
  for (int v : {-7, -27, -3009, -3013, -3014, 5, 1, 30}) EXPECT_EQ(64, Error(v, 0).Code()) << v;
}

TEST(Error, Equality) {
  EXPECT_EQ("unknown error", Error().Message());
  // A default Error is the unknown error and not success, so an Error that was never assigned does
  // not pass for a good result.
  EXPECT_NE(Error(), Error(0));
  // Zero means success on both paths, as a mapped number and as a code.
  EXPECT_EQ(Error(0, 0), Error(ErrorCode(0), 0));
  EXPECT_EQ(30, Error(-22, 0).Code());
  // Two errors are equal only if their details agree as well as their codes.
  EXPECT_NE(Error(ErrorCode(46), 0), Error(ErrorCode(46), 1));
  EXPECT_EQ(Error(ErrorCode(46), 1).DetailCode(), 1u);
  // Codes outside the table, above its end or negative, get the text of unknown error.
  EXPECT_EQ("unknown error", Error(ErrorCode(200), 0).Message());
  EXPECT_EQ("unknown error", Error(ErrorCode(-1), 0).Message());
}

TEST(Error, OpenSslTexts) {
  EXPECT_EQ("X509 Certificate error", Error(ErrorCode(66), 0).Message());
  // With a detail other than 0, the text comes from OpenSSL. The expected text is fetched from the
  // same function, so it follows the installed version.
  EXPECT_EQ(X509_verify_cert_error_string(10), Error(ErrorCode(66), 10).Message());
  EXPECT_EQ("SSL error", Error(ErrorCode(67), 0).Message());
  // ERR_PACK builds an error number from library and reason, so no real TLS failure has to be
  // provoked.
  unsigned long e = ERR_PACK(ERR_LIB_SSL, 0, ERR_R_MALLOC_FAILURE);
  char want[256];
  ERR_error_string_n(e, want, sizeof want);
  EXPECT_EQ(want, Error(ErrorCode(67), e).Message());
}

}  // namespace
