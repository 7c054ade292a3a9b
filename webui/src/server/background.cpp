/*
 * Connects a worker thread with the requests that poll it. A task's body sends lines into a
 * LineChannel and watches its stop token, while polls take lines out without ever waiting. One
 * mutex guards each channel's queue and both closed flags, and the task's state is shared between
 * its thread and its handle, so either may go first.
 */
#include "server/background.hpp"

#include <atomic>
#include <thread>

namespace quarvel::webui {

bool LineChannel::send(std::string line, std::stop_token stop) {
  // Made before the lock is taken: it runs at once when the stop is already requested.
  std::stop_callback wake(stop, [this] {
    // Taking the mutex keeps the wake-up from falling between the sender's test of the stop and
    // its sleep, where it would be lost.
    std::lock_guard g(mutex_);
    space_.notify_all();
  });
  // Declared after the callback and so released before it is destroyed; the callback's destructor
  // may wait for a run that needs this mutex.
  std::unique_lock lock(mutex_);
  if (capacity_ > 0) {
    space_.wait(lock, [&] {
      return receiver_closed_ || lines_.size() < capacity_ || stop.stop_requested();
    });
  }
  if (receiver_closed_ || stop.stop_requested()) return false;
  lines_.push_back(std::move(line));
  return true;
}

void LineChannel::close_sender() {
  // Nobody is notified, since the receiving side only polls.
  std::lock_guard lock(mutex_);
  sender_closed_ = true;
}

LineChannel::Received LineChannel::try_receive() {
  std::lock_guard lock(mutex_);
  if (!lines_.empty()) {
    Received r{Status::line, std::move(lines_.front())};
    lines_.pop_front();
    space_.notify_all();
    return r;
  }
  // Reached only with an empty queue, so lines sent before the close are delivered before `closed`
  // is reported.
  return {sender_closed_ ? Status::closed : Status::empty, {}};
}

void LineChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  lines_.clear();
  space_.notify_all();
}

struct BackgroundTask::Shared {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

std::shared_ptr<BackgroundTask> BackgroundTask::spawn(Body body) {
  auto shared = std::make_shared<Shared>();
  std::thread([shared, body = std::move(body)] {
    try {
      body(shared->stop.get_token());
    } catch (...) {
      // The body reports its own failures; a stray exception only ends the task.
    }
    // Runs after a throw as well, so join cannot be left waiting by a failed body.
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->done_cv.notify_all();
  }).detach();
  return std::shared_ptr<BackgroundTask>(new BackgroundTask(std::move(shared)));
}

bool BackgroundTask::finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

void BackgroundTask::abort() { shared_->stop.request_stop(); }

// Returns at once when the task has finished. The body must not call it on its own task, as it
// would wait for itself.
void BackgroundTask::join() {
  std::unique_lock lock(shared_->mutex);
  shared_->done_cv.wait(lock, [&] { return shared_->done; });
}

BackgroundTask::~BackgroundTask() = default;

}  // namespace quarvel::webui
