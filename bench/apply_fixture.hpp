#pragma once

// The apply benches' board: a new database of the 14-port model beside the in-process
// simulator, and the changes they stage on it.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "areas/vlan.hpp"
#include "fake_switch/fake_switch.hpp"
#include "sql/executor.hpp"
#include "store/boot.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel::bench {

constexpr int32_t kPorts = 14;

template <class R>
void stage(storage::ConfigDb& db, R record) {
  record.id.reset();
  record.applied_status = 0;
  if (!sql::insert(db, record))
    throw std::runtime_error("staging failed: " + std::string(R::kTable));
}

template <class R>
void commit(storage::ConfigDb& db) {
  if (!MultiRowConfig<R>::commit_staged(db)) {
    throw std::runtime_error("commit failed: " + std::string(R::kTable));
  }
}

// Stages a change of every column an administrator sets on every port; `round` picks
// one of two sets of values, so that consecutive rounds both change every port.
inline void stage_every_port(storage::ConfigDb& db, int round = 0) {
  const char* links[] = {"AUTO", "1G-F", "100M-H", "10M-AUTO", "2.5G", "1G-AUTO"};
  const int flip = round % 2;
  for (int32_t p = 1; p <= kPorts; ++p) {
    auto row = *MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, p);
    row.link = row.sfp_no != 0 ? "10G" : links[(p + flip) % 6];
    row.flow_control = flip == 0 ? "ON" : "OFF";
    row.mtu = 9000 - flip;
    row.tx_limit = 1000 * p + flip;
    row.rx_limit = 2000 * p + flip;
    row.isolation = (p + flip) % 2 == 0;
    row.stp_path_cost = std::to_string(20000 * p + flip);
    row.stp_priority = flip == 0 ? 64 : 128;
    row.lag_enable = p <= 8;
    row.lag_key = (p + 1) / 2;
    row.lag_role = (p + flip) % 4 == 0 ? "STATIC" : "PASSIVE";
    row.lag_timeout = flip == 0 ? "SLOW" : "FAST";
    stage(db, row);
  }
}

// Stages VLANs `first`..`last` with a description, port letters and, on every other
// one, an address; `round` changes the description (and the letters) of every one.
inline void stage_vlans(storage::ConfigDb& db, int32_t first, int32_t last, int round = 0) {
  for (int32_t vid = first; vid <= last; ++vid) {
    VlanConfig v = vlan::new_config(vid, kPorts);
    v.description = "vlan " + std::to_string(vid) + " r" + std::to_string(round);
    // VLAN 1 keeps its untagged members.
    for (int32_t i = 0; i < kPorts && vid != 1; ++i) {
      v.port_tags[i] = (i + vid + round) % 3 == 0 ? 'E' : 'T';
    }
    if (vid % 2 == 0) {
      v.ipv4_enable = true;
      v.ipv4_address = "10." + std::to_string(vid / 256) + "." + std::to_string(vid % 256) + ".1";
      v.ipv4_netmask = "255.255.255.0";
    }
    stage(db, v);
  }
}

// A new database of the 14-port model, with the simulator running and answering every
// line in one write per read, with no pauses.
struct Board {
  Board() {
    root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
    sw.emplace(fake_switch::Options{.model_kind = 1});
    auto opened = storage::setup_config_db();
    if (!opened) throw std::runtime_error(opened.error());
    db.emplace(std::move(*opened));
    sw->update([](fake_switch::SwitchState& s) {
      s.write_mode = fake_switch::WriteMode::Coalesced;
      s.write_pause = fake_switch::Millis(0);
      s.execute_delay = fake_switch::Millis(0);
      s.transcript.clear();
    });
  }

  // Waits until the simulator has run `lines` lines and closed the connection, then
  // forgets what it recorded.
  void settle(std::size_t lines) {
    const bool done = sw->wait_for(
        [&](const fake_switch::SwitchState& s) {
          return s.transcript.size() >= lines && s.open_connections == 0;
        },
        std::chrono::minutes(5));
    if (!done) {
      const auto state = sw->snapshot();
      throw std::runtime_error("the simulator took " + std::to_string(state.transcript.size()) +
                               " of " + std::to_string(lines) + " lines");
    }
    sw->update([](fake_switch::SwitchState& s) {
      s.transcript.clear();
      s.running_config.clear();
    });
  }

  testing::TempRoot root;
  std::optional<fake_switch::FakeSwitch> sw;
  std::optional<storage::ConfigDb> db;
};

}  // namespace quarvel::bench
