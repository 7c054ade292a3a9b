#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "poe/port_actions.hpp"
#include "poe/shed_ports.hpp"
#include "supervisor/worker.hpp"
#include "tables/records.hpp"

namespace quarvel::monitor {

// Names a port for ICLI ("int GigabitEthernet 1/3").
using PortNamer = std::function<std::string(std::int32_t)>;

// What the PoE thread knows of one copper port across passes.
struct PoePortState {
  std::string mode = "OFF";  // the mode as last seen, normalised
  std::uint32_t port = 0;
  std::int32_t countdown = 0;       // passes before a new mode's lines go out
  std::int32_t action_passes = -1;  // -1: no action in progress
  bool mode_applied = false;
  WatchdogAction last_action = WatchdogAction::None;
  // An action switched the output off, or shut the link down, and nothing has given it
  // back yet: what a stop or the end of the action must restore.
  bool power_cut = false;
  bool link_cut = false;

  explicit PoePortState(std::uint32_t number) : port(number) {}

  // The line that gives the port its output back in its mode ("off" unless the mode is
  // one of the fixed words).
  std::string restore_line() const;

  // One pass: the action the map names for the port, then the mode part. `stagger`
  // spreads the switch-on of ports whose mode changed in the same pass.
  std::vector<std::string> step(const PortNamer& names, std::uint32_t& stagger,
                                const PortConfig& config, const PortActionMap& actions);

  // The lines that end a cut in effect (the output and the link back); the port is idle
  // afterwards.
  std::vector<std::string> end_cuts(const PortNamer& names);
};

namespace poe_thread {

// The PoE thread's row of the supervisor's table: once a second it brings each copper
// port's PoE output and LED in line with its applied mode and carries out the port
// actions received on `actions`, all lines of a pass in one batch. A port in `shed` is
// never powered: its output comes back only by the power thread's restore.
WorkerSpec spec(std::shared_ptr<ActionChannel> actions, std::shared_ptr<ShedPorts> shed);

}  // namespace poe_thread

}  // namespace quarvel::monitor
