// Groups: named, process-wide sets of sockets, so that one notification
// reaches every member.  Every server puts the connections it accepts in
// "$_broadcast_$".
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dorvex/mutex.h"
#include "dorvex/socket.h"

namespace dorvex {

extern const char kBroadcastGroup[];

namespace group {

class Pool {
 public:
  // Lives as long as the process (past every loop thread).
  static Pool& GetInstance();

  void Join(const std::string& name, const Socket& socket);
  // A name without a group gets an empty one.
  void Leave(const std::string& name, const Socket& socket);
  // The socket leaves every group; empty groups stay.
  void Leave(const Socket& socket);
  std::vector<std::string> Names();
  // A copy; creates nothing.
  std::set<Socket> Get(const std::string& name);

 private:
  Pool() = default;
  std::map<std::string, std::set<Socket>> groups_;
  mutex mutex_;
};

}  // namespace group

class Group {
 public:
  static void Join(const std::string& name, const Socket& socket) { group::Pool::GetInstance().Join(name, socket); }
  static void Leave(const std::string& name, const Socket& socket) { group::Pool::GetInstance().Leave(name, socket); }
  static void LeaveAll(const Socket& socket) { group::Pool::GetInstance().Leave(socket); }
  static std::vector<std::string> Names() { return group::Pool::GetInstance().Names(); }
  static std::set<Socket> Get(const std::string& name) { return group::Pool::GetInstance().Get(name); }
};

}  // namespace dorvex
