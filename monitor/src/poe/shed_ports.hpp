#pragma once

#include <cstdint>
#include <mutex>
#include <set>

namespace quarvel::monitor {

// The ports whose PoE output the power thread switched off for a low input voltage,
// shared with the PoE thread, which never powers them: only the power thread's restore
// does. The power thread holds the lock around its off and restore lines, the PoE thread
// around the filtering and sending of its batch, so no batch built before a shed reaches
// the switch after it.
class ShedPorts {
 public:
  class Held {
   public:
    bool shed(std::uint32_t port) const { return owner_.ports_.contains(port); }
    void mark(std::uint32_t port, bool shed) {
      if (shed) {
        owner_.ports_.insert(port);
      } else {
        owner_.ports_.erase(port);
      }
    }

   private:
    friend class ShedPorts;
    explicit Held(ShedPorts& owner) : owner_(owner), lock_(owner.mutex_) {}
    ShedPorts& owner_;
    std::unique_lock<std::mutex> lock_;
  };

  // The set, locked while the result lives.
  Held hold() { return Held(*this); }

 private:
  std::mutex mutex_;
  std::set<std::uint32_t> ports_;
};

}  // namespace quarvel::monitor
