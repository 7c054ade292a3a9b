#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace quarvel::monitor {

// What the supervisor holds of a worker thread it started: the sending end of its stop
// request and its handle. Both are empty in a new control.
struct ThreadControl {
  std::optional<std::stop_source> stop_tx;
  std::optional<std::thread> handle;
  std::shared_ptr<std::atomic<bool>> finished;

  ThreadControl() = default;
  ThreadControl(ThreadControl&&) = default;
  ThreadControl& operator=(ThreadControl&&) = default;
  // A thread still running is stopped and waited for.
  ~ThreadControl();
};

using ThreadBody = std::function<void(std::stop_token)>;

// Starts `body` on a new thread with a fresh stop request; a finished earlier thread
// of the control is joined first.
void start_thread(ThreadControl& control, ThreadBody body);

// True while the control's thread has been started and has not finished.
bool is_running(const ThreadControl& control);

// Asks the thread to stop (without waiting).
void request_stop(ThreadControl& control);

// Asks the thread to stop and waits for its end; the control is empty afterwards.
void stop_thread(ThreadControl& control);

}  // namespace quarvel::monitor
