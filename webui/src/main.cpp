// quarvel-webui: the web management server.

#include <malloc.h>

#include <cstdio>
#include <exception>

#include "startup/run_server.hpp"

int main() {
  // Set before any thread starts. Each heap an apply or a large request passes through
  // keeps what it grew to: two heaps are enough for the few threads that work at once
  // (the connection workers and the holder of the configuration lock). The allocator
  // would otherwise raise its thresholds after the first large block it frees, after
  // which blocks of megabytes are cut from the heaps and their tops are never returned;
  // fixed, a block of 256 kB or more is mapped and unmapped on its own, and a free top of
  // more than 1 MB is handed back at once.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
  try {
    quarvel::webui::run_server();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
