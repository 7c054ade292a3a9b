#pragma once

namespace quarvel::monitor {

// The daemon: the syslog relay on the main thread, the supervisor beside it, until
// SIGTERM or SIGINT (exit status 0) or a start-up or receive failure ("Error: ..." on
// standard error, exit status 1).
int run_daemon();

}  // namespace quarvel::monitor
