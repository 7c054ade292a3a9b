// quarvel-webui: the web management server.

#include <cstdio>
#include <exception>

#include "startup/run_server.hpp"

int main() {
  try {
    quarvel::webui::run_server();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
