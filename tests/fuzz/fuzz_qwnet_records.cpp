// Parameter record reading: the first byte picks the record (as a list or
// as one record), the rest is one MessagePack value unpacked with the
// receive limits.  A value that reads without a conversion error is
// written again; that form must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "qwnet/qwnet_dto.h"

namespace {

template <typename T>
std::string Pack(const T& v) {
  msgpack::sbuffer buf;
  msgpack::pack(buf, v);
  return std::string(buf.data(), buf.size());
}

template <typename T>
void Check(const msgpack::object& o) {
  T v;
  try {
    v = qwnet::qwnet_read_record<T>(o);
  } catch (const std::bad_cast&) {
    return;  // the dispatcher logs "invalid type cast." and drops it
  }
  const std::string once = Pack(v);
  msgpack::object_handle oh =
      msgpack::unpack(once.data(), once.size(), nullptr, nullptr, dorvex::UnpackLimit(once.size()));
  if (Pack(qwnet::qwnet_read_record<T>(oh.get())) != once) abort();
}

typedef void (*Reader)(const msgpack::object&);

template <typename T>
constexpr Reader kList = &Check<std::vector<T>>;

const Reader kReaders[] = {
    kList<qwnet::SysPortDto>,          kList<qwnet::SysGetNameDto>,
    kList<qwnet::SysNameDto>,          kList<qwnet::SysLvNameDto>,
    kList<qwnet::SysPortAttributeDto>, kList<qwnet::SysAvailablePortDto>,
    &Check<qwnet::SysAvailPortChangedDto>, kList<qwnet::SysXptDto>,
    kList<qwnet::SysXptLvDto>,         kList<qwnet::SysXptSnapshotDto>,
    &Check<qwnet::SysXptSnapshotChangedDto>, kList<qwnet::SysProtectionDto>,
    kList<qwnet::SysDestMonitorDto>,   kList<qwnet::SysDestMonitorLvDto>,
    &Check<qwnet::SysDestMonLvLinkDto>, kList<qwnet::SysErrMsgDto>,
    kList<qwnet::SysPortStatusDto>,    kList<qwnet::SysQwnetDevErrInfoDto>,
    kList<qwnet::SysSubscriptionDto>,  &Check<std::vector<int32_t>>,
};
constexpr size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const Reader read = kReaders[data[0] % kReaderCount];
  const char* p = reinterpret_cast<const char*>(data + 1);
  msgpack::object_handle oh;
  try {
    oh = msgpack::unpack(p, size - 1, nullptr, nullptr, dorvex::UnpackLimit(size - 1));
  } catch (const std::exception&) {
    return 0;  // incomplete or refused: never reaches a reader
  }
  read(oh.get());
  return 0;
}
