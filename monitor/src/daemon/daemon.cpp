#include "daemon/daemon.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "daemon/repeat_limiter.hpp"
#include "daemon/settings.hpp"
#include "relay/syslog_relay.hpp"
#include "supervisor/supervisor.hpp"

namespace quarvel::monitor {

namespace {

// How long the threads get to wind down after a stop signal; a thread still inside a
// (bounded) switch exchange then ends with the process.
constexpr auto kStopGrace = std::chrono::milliseconds(800);

int fail(const std::string& description) {
  std::fprintf(stderr, "Error: %s\n", description.c_str());
  return 1;
}

// SIGTERM and SIGINT arrive on a descriptor the relay watches; every thread started
// later inherits the blocked mask, so none is interrupted by them.
int stop_signal_fd() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return ::signalfd(-1, &signals, SFD_CLOEXEC);
}

}  // namespace

int run_daemon() {
  const auto settings = settings_from_environment();
  if (!settings) return fail(settings.error());
  ::signal(SIGPIPE, SIG_IGN);
  const int stop_fd = stop_signal_fd();
  if (stop_fd < 0) return fail(std::strerror(errno));
  const auto socket_fd = bind_relay_socket(settings->syslog_port);
  if (!socket_fd) return fail(socket_fd.error());

  RepeatLimiter repeats;
  std::mutex mutex;
  std::condition_variable done_changed;
  bool supervisor_done = false;
  std::jthread supervisor([&](std::stop_token stop) {
    run_supervisor(stop, repeats);
    std::lock_guard lock(mutex);
    supervisor_done = true;
    done_changed.notify_all();
  });

  auto relayed = [&] {
    SyslogRelay relay(repeats);
    return relay.run(*socket_fd, stop_fd);
  }();

  supervisor.request_stop();
  bool stopped = false;
  {
    std::unique_lock lock(mutex);
    stopped = done_changed.wait_for(lock, kStopGrace, [&] { return supervisor_done; });
  }
  const int status = relayed ? 0 : fail(relayed.error());
  if (!stopped) {
    std::fprintf(stderr, "worker threads did not stop in time; exiting\n");
    std::fflush(nullptr);
    std::_Exit(status);
  }
  supervisor.join();
  ::close(*socket_fd);
  ::close(stop_fd);
  return status;
}

}  // namespace quarvel::monitor
