// quarvel-webui: the web management server.

#include <malloc.h>

#include <cstdio>
#include <exception>

#include "startup/run_server.hpp"

int main() {
  // Set before any thread starts. Each heap an apply or a large request passes through
  // keeps what it grew to: two heaps are enough for the few threads that work at once
  // (the connection workers and the holder of the configuration lock). The allocator
  // would otherwise raise both thresholds after the first large block it frees: blocks
  // of megabytes are then cut from the heaps, and tens of megabytes stay free at their
  // tops (malloc_trim gives back the first heap's top only). Fixed, a block of 256 kB or
  // more is mapped and unmapped on its own, and a free top over 1 MB goes back at once.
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
