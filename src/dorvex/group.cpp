// Groups: the process-wide pool of named socket sets.
#include "dorvex/group.h"

#include "dorvex/log.h"

namespace dorvex {

const char kBroadcastGroup[] = "$_broadcast_$";

namespace group {

Pool& Pool::GetInstance() {
  // Never destroyed: loop threads may still release sockets at exit.
  static Pool* pool = new Pool;
  return *pool;
}

void Pool::Join(const std::string& name, const Socket& socket) {
  lock_guard<mutex> lk(mutex_);
  DORVEX_LOG(log::kDebug, "join socket(id = %d) into group_name = \"%s\"", socket.GetId(), name.c_str());
  groups_[name].insert(socket);
}

void Pool::Leave(const std::string& name, const Socket& socket) {
  Socket gone;  // a last handle may end its socket: released after the lock
  lock_guard<mutex> lk(mutex_);
  DORVEX_LOG(log::kDebug, "leave socket(id = %d) from group_name = \"%s\"", socket.GetId(), name.c_str());
  std::set<Socket>& members = groups_[name];
  auto it = members.find(socket);
  if (it != members.end()) {
    gone = *it;
    members.erase(it);
  }
}

void Pool::Leave(const Socket& socket) {
  std::vector<Socket> gone;  // released after the lock
  lock_guard<mutex> lk(mutex_);
  for (auto& [name, members] : groups_) {
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (it->GetId() == socket.GetId()) {
        DORVEX_LOG(log::kDebug, "leave socket(id = %d) from group_name = \"%s\"", socket.GetId(), name.c_str());
        gone.push_back(*it);
        members.erase(it);
        break;
      }
    }
  }
}

std::vector<std::string> Pool::Names() {
  lock_guard<mutex> lk(mutex_);
  std::vector<std::string> names;
  for (const auto& g : groups_) names.push_back(g.first);
  return names;
}

std::set<Socket> Pool::Get(const std::string& name) {
  lock_guard<mutex> lk(mutex_);
  auto it = groups_.find(name);
  return it == groups_.end() ? std::set<Socket>() : it->second;
}

}  // namespace group
}  // namespace dorvex
