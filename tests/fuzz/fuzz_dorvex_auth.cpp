// The authorization and challenge parsers: random header values, then
// the answers and validations built on what they parsed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dorvex/auth_context_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  dorvex::AuthorizationContextImpl got(value);
  got.nonce_valid = size & 1;
  got.Validate("password");
  got.ValidateWithHash("939e7578ed9e3c518a452acee763bce9");
  dorvex::AuthenticateContextImpl challenge;
  challenge.Receive(&value);
  std::string answer = challenge.CreateAuthorizationHeader("/uri", "user", "password");
  if (!answer.empty()) {
    dorvex::AuthorizationContextImpl back(answer);
    back.Validate("password");
  }
  return 0;
}
