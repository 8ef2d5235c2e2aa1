// Answer and notification dispatch of the QW-NET client: the first byte
// picks a method, the rest is one MessagePack value (unpacked with the
// receive limits) used as an answer's result and error and as a
// notification's parameters.  Nothing may crash; every handler call gets
// a list of converted entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qwnet/qwnet_client_impl.h"

namespace {

const char* const kMethods[] = {
    "SysRegDevInfo",      "SysHeartBeat",          "SysGetServerStatus",     "SysGetAvailableDest",
    "SysGetAvailableAllDest", "SysGetAvailableSrc", "SysGetAvailableAllSrc", "SysGetXpt",
    "SysGetSrcName",      "SysGetDestName",        "SysGetLvName",           "SysGetSrcStatus",
    "SysGetDestStatus",   "SysGetDestMonitor",     "SysGetDestMonLvLink",    "SysGetProtection",
    "SysGetXptSnapshot",  "SysGetAllXptSnapshot",  "SysGetSrcAttribute",     "SysGetDestAttribute",
    "SysSetXpt",          "SysSetXptBA",           "SysSetDestMonitor",      "SysSetSrcName",
    "SysSetDestName",     "SysSetLvName",          "SysSetProtection",       "SysExecXptSnapshot",
    "SysSetSrcAttribute", "SysSetDestAttribute",   "SysSubscribe",           "SysXptChanged",
    "SysAvailableDestChanged", "SysAvailableSrcChanged", "SysSrcNameChanged", "SysDestNameChanged",
    "SysLvNameChanged",   "SysSrcStatusChanged",   "SysDestStatusChanged",   "SysServerStatusChanged",
    "SysDestMonitorChanged", "SysDestMonLvLinkChanged", "SysProtectionChanged", "SysXptSnapshotChanged",
    "SysSrcAttributeChanged", "SysDestAttributeChanged", "Foo",
};
constexpr size_t kMethodCount = sizeof kMethods / sizeof kMethods[0];

// A client with slot 0 attached to a closed local port, so that answers on
// its socket are read; no reconnection is attempted while fuzzing.
qwnet::ExternalControlClientImpl& Client() {
  static qwnet::ExternalControlClientImpl* client = [] {
    qwnet::ClientTiming t;
    t.reconnect_ms = 24 * 3600 * 1000;
    t.heartbeat_ms = 24 * 3600 * 1000;
    qwnet::qwnet_SetTiming(t);
    auto* c = new qwnet::ExternalControlClientImpl();
    c->Initialize();
    c->AppendEventHandler(new qwnet::ExternalControlClient::EventHandler());
    qwnet::ServerInfo s;
    s.address = "127.0.0.1";
    s.port = 1;
    c->ConnectServer(s);
    return c;
  }();
  return *client;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  qwnet::ExternalControlClientImpl& client = Client();
  const char* method = kMethods[data[0] % kMethodCount];
  msgpack::object_handle oh;
  try {
    oh = msgpack::unpack(reinterpret_cast<const char*>(data + 1), size - 1, nullptr, nullptr,
                         dorvex::UnpackLimit(size - 1));
  } catch (const std::exception&) {
    return 0;  // the library drops what it cannot unpack
  }
  dorvex::type::any value(oh.get());
  dorvex::Request request(method, dorvex::type::any());
  const dorvex::Socket socket = client.get_socket(0);
  const bool as_error = data[0] & 0x80;
  client.dispatch_response(socket, dorvex::Response(request.msgid, as_error ? dorvex::type::any() : value,
                                                    as_error ? value : dorvex::type::any(), request));
  dorvex::Notify notify;
  notify.method = method;
  notify.params.msgpack_unpack(value.object());
  client.dispatch_notify(socket, notify);
  return 0;
}
