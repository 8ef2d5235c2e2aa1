// DCU 1 of the stand-in with the router bus behind it, as the router cases
// of the end-to-end tests set it up: the stand-in connects to the panel's
// DCU listener and is bound as DCU 1, the master gives the panel its
// station id, and the master's station table can carry routed sources.
#pragma once

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dcu_sim.h"
#include "kesmund_process.h"
#include "rlnk_sim.h"

class RouterBusRig {
 public:
  // `key_base` is the panel's queue key base (the drain test looks at its
  // router-bus receive queue).
  RouterBusRig(int port_offset, int key_base, int station_id)
      : dcu_(DcuCfg(port_offset)), bus_(dcu_, BusCfg(station_id)), key_base_(key_base) {}
  RouterBusRig(const RouterBusRig&) = delete;
  RouterBusRig& operator=(const RouterBusRig&) = delete;

  dcusim::Dcu& Dcu() { return dcu_; }
  dcusim::RouterBus& Bus() { return bus_; }
  bool Wait(const std::function<bool()>& done, int ms) { return dcu_.Wait(done, ms); }

  // The panel's DCU listener is open, the stand-in connected and bound as
  // DCU 1.
  ::testing::AssertionResult Bind(const testutil::KesmundProcess& panel, int ms) {
    if (!panel.WaitLog(1, "[dcu ] listen ok", ms))
      return ::testing::AssertionFailure() << "no DCU listener\n" << panel.Log();
    if (!dcu_.Connect()) return ::testing::AssertionFailure() << "no DCU connection\n" << panel.Log();
    if (!dcu_.Wait([&] { return dcu_.HelloSeen() && dcu_.Identified(); }, ms))
      return ::testing::AssertionFailure() << dcusim::Describe(dcu_) << "\n" << panel.Log();
    return ::testing::AssertionSuccess();
  }

  // Bind, then the panel asks the master for a station id (a repeated ask
  // is fine), gets `station` and says so in its log.
  ::testing::AssertionResult TakeStationId(const testutil::KesmundProcess& panel, int station, int ms) {
    ::testing::AssertionResult bound = Bind(panel, ms);
    if (!bound) return bound;
    if (!dcu_.Wait([&] { return bus_.IdRequests() >= 1; }, ms))
      return ::testing::AssertionFailure() << "no station id request\n" << dcusim::Describe(bus_);
    bus_.AssignStationId(static_cast<uint8_t>(station));
    char line[40];
    snprintf(line, sizeof line, "R-Lnk Station Id set 0x%02X", station & 0xFF);
    if (!panel.WaitLog(1, line, ms))
      return ::testing::AssertionFailure() << "the panel did not take station id " << station << "\n"
                                           << dcusim::Describe(bus_) << panel.Log();
    return ::testing::AssertionSuccess();
  }

  // The master's table on level 1 routes each {destination, source}; the
  // table is sealed and broadcast `cycles` chunks long, and the stand-in
  // has sent all of it.
  ::testing::AssertionResult BroadcastRoutes(const std::vector<std::pair<int, int>>& routes, int cycles, int ms) {
    for (const auto& [dest, source] : routes) {
      uint8_t* at = bus_.Table(0) + 0x2000 + (dest - 1) * 2;
      at[0] = static_cast<uint8_t>(source >> 8);
      at[1] = static_cast<uint8_t>(source & 0xFF);
    }
    bus_.SealTable();
    bus_.BroadcastTable(cycles);
    if (!dcu_.Wait([&] { return bus_.TableChunksSent() >= size_t(cycles) && bus_.PacedPending() == 0; }, ms))
      return ::testing::AssertionFailure() << "the table did not go out\n" << dcusim::Describe(bus_);
    return ::testing::AssertionSuccess();
  }

  // Everything the bus had to send has left the stand-in and the panel's
  // router-bus thread has taken it from its receive queue (unit 1's queue
  // +1180): what follows does not queue up behind it, however slowly the
  // panel runs.  `pump` keeps other stand-ins read meanwhile.
  bool Drained(int ms, const std::function<void()>& pump = {}) {
    return dcu_.Wait(
        [&] {
          if (pump) pump();
          if (bus_.PacedPending() != 0) return false;
          const int id = msgget(key_base_ + 1 + 1180, 0);
          msqid_ds ds{};
          return id >= 0 && msgctl(id, IPC_STAT, &ds) == 0 && ds.msg_qnum == 0;
        },
        ms);
  }

  // Whether the master was asked for {level bits, destination, source}.
  bool Asked(uint8_t levels, uint16_t dest, uint16_t src) {
    for (const dcusim::XptEntry& e : bus_.XptRequests())
      if (e.levels == levels && e.dest == dest && e.src == src) return true;
    return false;
  }

 private:
  static dcusim::DcuConfig DcuCfg(int port_offset) {
    dcusim::DcuConfig c;
    c.unit = 1;
    c.number = 1;
    c.port_offset = port_offset;
    return c;
  }
  static dcusim::RouterBusConfig BusCfg(int station_id) {
    dcusim::RouterBusConfig c;
    c.station_id = station_id;
    return c;
  }

  dcusim::Dcu dcu_;
  dcusim::RouterBus bus_;
  int key_base_;
};
