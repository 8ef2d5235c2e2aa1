// The QW-NET stand-in's checks of what a client sends: one MessagePack
// value unpacked with the receive limits goes through the envelope check
// and the registration check; neither may crash or overrun, and a value
// the envelope check passes must carry a SeqNum and a uuid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dorvex/message.h"
#include "qwnet_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  msgpack::object_handle oh;
  try {
    oh = msgpack::unpack(reinterpret_cast<const char*>(data), size, nullptr, nullptr, dorvex::UnpackLimit(size));
  } catch (const std::exception&) {
    return 0;
  }
  qwsim::Record r;
  if (qwsim::CheckEnvelope(oh.get(), &r).empty() && (r.seq < 0 || !qwsim::IsSessionId(r.session_id))) abort();
  qwsim::RegInfo reg;
  qwsim::CheckRegistration(oh.get(), &reg);
  return 0;
}
