// The message library's one failure vocabulary: every operation that can
// fail returns an Error by value; code 0 is success.
#pragma once
#include <cstdint>
#include <string>

namespace dorvex {

enum ErrorCode : int32_t {
  kSuccess = 0,
  kPermissionDenied = 1,
  kAddressInUse = 2,
  kAddressNotAvailable = 3,
  kAddressFamilyNotSupported = 4,
  kTryAgain = 5,
  kEaiAddrFamily = 6,
  kEaiAgain = 7,
  kEaiBadFlags = 8,
  kEaiCanceled = 9,
  kEaiFail = 10,
  kEaiFamily = 11,
  kEaiMemory = 12,
  kEaiNoData = 13,
  kEaiNoName = 14,
  kEaiService = 15,
  kEaiSockType = 16,
  kAlreadyInProgress = 17,
  kBadFileDescriptor = 18,
  kBusy = 19,
  kCanceled = 20,
  kInvalidCharset = 21,
  kConnectionAborted = 22,
  kConnectionRefused = 23,
  kConnectionReset = 24,
  kDestinationRequired = 25,
  kFileExists = 26,
  kBadAddress = 27,
  kHostUnreachable = 28,
  kInterrupted = 29,
  kInvalidArgument = 30,
  kIoError = 31,
  kAlreadyConnected = 32,
  kIsDirectory = 33,
  kTooManySymlinks = 34,
  kTooManyOpenFiles = 35,
  kMessageTooLong = 36,
  kNameTooLong = 37,
  kNetworkDown = 38,
  kNetworkUnreachable = 39,
  kFileTableOverflow = 40,
  kNoBufferSpace = 41,
  kNoSuchDevice = 42,
  kNoSuchFile = 43,
  kNoMemory = 44,
  kNotOnNetwork = 45,
  kNoSpace = 46,
  kNotImplemented = 47,
  kNotConnected = 48,
  kNotDirectory = 49,
  kDirectoryNotEmpty = 50,
  kNotSocket = 51,
  kNotSupported = 52,
  kNotPermitted = 53,
  kBrokenPipe = 54,
  kProtocolError = 55,
  kProtocolNotSupported = 56,
  kProtocolWrongType = 57,
  kReadOnlyFileSystem = 58,
  kShutdown = 59,
  kInvalidSeek = 60,
  kNoSuchProcess = 61,
  kTimedOut = 62,
  kCrossDeviceLink = 63,
  kUnknown = 64,
  kEndOfFile = 65,
  kX509Error = 66,
  kSslError = 67,
  kWebSocketError = 68,
};

class Error {
 public:
  // Not success: "unknown error".
  Error() = default;
  Error(ErrorCode code, unsigned long detail = 0) : code_(code), detail_(detail) {}
  // A result of the stream library (0 or a negative error number); any
  // value the table does not list is "unknown error".
  Error(int value, unsigned long detail = 0);

  ErrorCode Code() const { return code_; }
  uint64_t DetailCode() const { return detail_; }
  bool operator==(const Error& other) const { return code_ == other.code_ && detail_ == other.detail_; }
  bool operator!=(const Error& other) const { return !(*this == other); }
  // Code 66 and 67 with a detail give OpenSSL's text for it.
  std::string Message() const;

 private:
  ErrorCode code_ = kUnknown;
  uint64_t detail_ = 0;
};

}  // namespace dorvex
