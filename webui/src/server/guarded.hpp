#pragma once

#include <mutex>
#include <utility>

namespace quarvel::webui {

// A value behind its own mutex. Hold a lock only for a short synchronous step, never
// across a wait for I/O or another task. A holder that throws leaves it usable.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  class Locked {
   public:
    explicit Locked(Guarded& g) : lock_(g.mutex_), value_(&g.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace quarvel::webui
