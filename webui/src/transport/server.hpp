#pragma once

// The listeners and connections (Boost.Asio/Beast live only behind this header and in
// transport/*.cpp): a runtime of worker threads, a blocking pool and config_lock; plain
// HTTP and HTTPS listeners serving one Application.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/application.hpp"

namespace quarvel::webui {

struct ListenPlan {
  // Serve HTTPS on 0.0.0.0:<port> with "/switch/webserver.crt" and "/switch/webserver.key".
  std::optional<std::uint16_t> https_port;
  std::string http_address = "0.0.0.0";
  std::uint16_t http_port = 3000;  // 0: any free port (tests)
};

class WebServer {
 public:
  static constexpr unsigned kWorkers = 4;

  explicit WebServer(std::shared_ptr<const Application> app, unsigned workers = kWorkers);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds and starts the listeners (HTTPS first) on the workers. A listener that cannot
  // start is reported (HTTP: standard error; HTTPS: the switch log) and left out.
  void start(const ListenPlan& plan);
  // The ports bound (0 when that listener is not running).
  std::uint16_t http_port() const;
  std::uint16_t https_port() const;
  // Tasks waiting for config_lock right now (tests wait on it: the lock has no event).
  std::size_t config_lock_waiting() const;
  // Waits until every listener and connection has ended.
  void wait();
  // Ends serving (tests).
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quarvel::webui
