/*
 * Runs a worker body on its own thread with a stop token and a shared finished flag, which lets
 * the owner poll for the end without joining.
 */
#include "supervisor/thread_control.hpp"

#include <cstdio>
#include <exception>

namespace quarvel::monitor {

ThreadControl::~ThreadControl() { stop_thread(*this); }

void start_thread(ThreadControl& control, ThreadBody body) {
  // This join sends no stop request, so a body still running would block the caller until it ends
  // by itself; check is_running() first.
  if (control.handle && control.handle->joinable()) control.handle->join();
  std::stop_source stop;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  control.handle.emplace([body = std::move(body), token = stop.get_token(), finished] {
    try {
      body(token);
    } catch (const std::exception& e) {
      // The supervisor starts a failed statistics thread again on its next pass.
      std::fprintf(stderr, "worker thread ended by a failure: %s\n", e.what());
    }
    // Reached after a caught std::exception too: is_running() then turns false while the handle
    // still waits to be joined.
    finished->store(true);
  });
  control.stop_tx = std::move(stop);
  control.finished = std::move(finished);
}

bool is_running(const ThreadControl& control) {
  return control.handle && control.finished && !control.finished->load();
}

void request_stop(ThreadControl& control) {
  if (control.stop_tx) control.stop_tx->request_stop();
}

void stop_thread(ThreadControl& control) {
  request_stop(control);
  control.stop_tx.reset();
  if (control.handle && control.handle->joinable()) control.handle->join();
  control.handle.reset();
  control.finished.reset();
}

}  // namespace quarvel::monitor
