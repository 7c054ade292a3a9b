#pragma once

#include <cstdint>
#include <memory>

#include "poe/shed_ports.hpp"
#include "supervisor/worker.hpp"

namespace quarvel::monitor::power_thread {

// Per port: the hysteresis counters and whether this thread switched its output off.
struct PowerShedState {
  std::uint32_t below_passes = 0;
  std::uint32_t above_passes = 0;
  bool shed = false;
};

// Passes in a row below the shutdown (or at and above the restart) voltage that switch
// a port's output off (or back on).
inline constexpr std::uint32_t kShedPasses = 10;

// The power-shedding thread's row of the supervisor's table: once a second it switches
// the PoE output of a port off while the DC input voltage stays below the port's
// shutdown voltage, and back on once it stays at or above its restart voltage. `shed`
// tells the PoE thread which ports it must leave off.
WorkerSpec spec(std::shared_ptr<ShedPorts> shed);

}  // namespace quarvel::monitor::power_thread
