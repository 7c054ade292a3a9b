// quarvel-webui: the web management server.

#include <malloc.h>

#include <cstdio>
#include <exception>

#include "startup/run_server.hpp"

int main() {
  // Twenty threads would each get a heap of their own, which a burst of requests leaves
  // mostly empty but resident; one shared heap keeps the server's memory small.
  mallopt(M_ARENA_MAX, 4);
  try {
    quarvel::webui::run_server();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
