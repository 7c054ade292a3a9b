#pragma once

// Long-running work that pages poll (ping, traceroute, the firmware upgrade's reader):
// one thread per task, and a channel of text lines from the task to the polls.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace quarvel::webui {

// A channel of text lines with one sending and one receiving side. Bounded (the sender
// waits while it is full) or unbounded (capacity 0).
class LineChannel {
 public:
  explicit LineChannel(std::size_t capacity = 0) : capacity_(capacity) {}

  // Waits while the channel is full; false once the receiving side has closed it (the
  // line is dropped), and when `stop` is requested while waiting.
  bool send(std::string line, std::stop_token stop = {});
  // The sender is done: the receiver drains what is left, then sees `closed`.
  void close_sender();

  enum class Status { line, empty, closed };
  struct Received {
    Status status;
    std::string line;  // for Status::line
  };
  // The next line if one is ready, without waiting.
  Received try_receive();
  // The receiver is done: lines in it are dropped and every later send fails.
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable space_;
  std::deque<std::string> lines_;
  std::size_t capacity_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

// A function running on a thread of its own. Dropping the handle neither waits for nor
// stops it; `abort` asks it to stop (it sees the request through its stop token) and
// lets it end by itself.
class BackgroundTask {
 public:
  using Body = std::function<void(std::stop_token)>;

  // Starts `body` on a new thread. Output that must reach standard error is the body's.
  static std::shared_ptr<BackgroundTask> spawn(Body body);

  bool finished() const;
  void abort();
  // Waits until the body has returned (tests and shutdown).
  void join();

  ~BackgroundTask();

 private:
  struct Shared;
  explicit BackgroundTask(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarvel::webui
