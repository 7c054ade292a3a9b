/*
 * Hands control straight to the daemon and returns its result as the process's exit status.
 */
#include "daemon/daemon.hpp"

int main() { return quarvel::monitor::run_daemon(); }
