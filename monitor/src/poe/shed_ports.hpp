#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <set>
#include <string>

namespace quarvel::monitor {

// The ports whose PoE output the power thread switched off for a low input voltage,
// shared with the PoE thread, which never powers them: only the power thread's restore
// does. The power thread holds the lock around its off and restore lines, the PoE thread
// around the filtering and sending of its batch, so no batch built before a shed reaches
// the switch after it. The set is kept in "/tmp/poe-shed-ports" (one port number a line)
// as well, so that a restarted daemon powers no port shed before it.
class ShedPorts {
 public:
  class Held {
   public:
    bool shed(std::uint32_t port) const { return owner_.ports_.contains(port); }
    const std::set<std::uint32_t>& ports() const { return owner_.ports_; }
    // Changes the set and its file; the file's error text when it could not be replaced
    // (the set has changed all the same).
    std::expected<void, std::string> mark(std::uint32_t port, bool shed);

   private:
    friend class ShedPorts;
    explicit Held(ShedPorts& owner) : owner_(owner), lock_(owner.mutex_) {}
    ShedPorts& owner_;
    std::unique_lock<std::mutex> lock_;
  };

  // The set as the file holds it (empty without one).
  ShedPorts();

  // The set, locked while the result lives.
  Held hold() { return Held(*this); }

 private:
  std::mutex mutex_;
  std::set<std::uint32_t> ports_;
};

}  // namespace quarvel::monitor
