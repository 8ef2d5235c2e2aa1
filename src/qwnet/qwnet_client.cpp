// The client facade: every call goes to the implementation unchanged.
#include "qwnet/qwnet_client.h"

#include <cassert>

#include "qwnet/qwnet_client_impl.h"

namespace qwnet {

// The implementation is initialised before the constructor returns, and the result of that step is
// not passed on.
ExternalControlClient::ExternalControlClient(const DeviceInfo& info)
    : impl_(new ExternalControlClientImpl(info)) {
  impl_->Initialize();
}

ExternalControlClient::ExternalControlClient() : ExternalControlClient(DeviceInfo()) {}

// Ownership moves to impl_, so the caller must not delete the pointer. The assertion disappears in
// builds with NDEBUG; the test below then guards this constructor only, since the operations use
// impl_ without checking it.
ExternalControlClient::ExternalControlClient(ExternalControlClientImpl* impl) : impl_(impl) {
  assert(impl != nullptr && "impl != __null");
  if (impl_) impl_->Initialize();
}

// Defined here, where the implementation header is included, because unique_ptr needs the complete
// type to delete it.
ExternalControlClient::~ExternalControlClient() = default;

Error ExternalControlClient::AppendEventHandler(EventHandler* handler) { return impl_->AppendEventHandler(handler); }
Error ExternalControlClient::RemoveEventHandler(EventHandler* handler) { return impl_->RemoveEventHandler(handler); }
Error ExternalControlClient::UpdateDeviceInfo(const DeviceInfo& info) { return impl_->SetDeviceInfo(info); }
const DeviceInfo& ExternalControlClient::GetDeviceInfo() const { return impl_->GetDeviceInfo(); }
Error ExternalControlClient::ConnectServer(const ServerInfo& server) { return impl_->ConnectServer(server); }
// The cast does no range check, so the index reaches the implementation as given.
Error ExternalControlClient::DisconnectServer(int index) {
  return impl_->DisconnectServer(static_cast<ServerInfo::Index>(index));
}
Error ExternalControlClient::DisconnectServer() { return impl_->DisconnectServer(); }
const ServerInfo& ExternalControlClient::GetServerInfo(int index) const { return impl_->GetServerInfo(index); }
const Capability& ExternalControlClient::GetCapability() const { return impl_->GetCapability(); }
Error ExternalControlClient::NotifyClientError(const std::vector<DeviceError>& errors) {
  return impl_->NotifyClientError(errors);
}

// The logging calls go to static functions of the implementation and touch no client object.
Error ExternalControlClient::SetLogLevel(Error::Level level) { return ExternalControlClientImpl::SetLogLevel(level); }
Error ExternalControlClient::EnableLogStderr() { return ExternalControlClientImpl::EnableLogStderr(); }
Error ExternalControlClient::EnableLogCallback(const LogCallback& cb) {
  return ExternalControlClientImpl::EnableLogCallback(cb);
}
Error ExternalControlClient::DisableLogStderr() { return ExternalControlClientImpl::DisableLogStderr(); }
Error ExternalControlClient::DisableLogCallback() { return ExternalControlClientImpl::DisableLogCallback(); }

// Each row yields two overloads, so the implementation must offer both the vector and the
// single-item form. A new row in the header's list is defined here without further edits.
#define QWNET_FORWARD_LIST(name, T)                                                           \
  Error ExternalControlClient::name(const std::vector<T>& list) { return impl_->name(list); } \
  Error ExternalControlClient::name(const T& item) { return impl_->name(item); }
// QueryXpt has two rows with different item types and so gets four overloads.
QWNET_LIST_OPERATIONS(QWNET_FORWARD_LIST)
#undef QWNET_FORWARD_LIST
#define QWNET_FORWARD_PLAIN(name) \
  Error ExternalControlClient::name() { return impl_->name(); }
QWNET_PLAIN_OPERATIONS(QWNET_FORWARD_PLAIN)
#undef QWNET_FORWARD_PLAIN

}  // namespace qwnet
