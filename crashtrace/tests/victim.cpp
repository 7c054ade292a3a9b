// A small program the tracer is preloaded into; its argument picks how it fails.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Volatile makes the compiler read the zero at run time rather than work out the division in
// advance.
volatile int g_zero = 0;
volatile bool g_forever = true;

// The volatile pad uses up stack in each frame, and adding it after the call keeps the recursion
// from becoming a loop.
int recurse(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (!g_forever) return pad[0];
  return recurse(depth + 1) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "segv") == 0) {
    volatile int* null = nullptr;
    *null = 1;
  } else if (std::strcmp(mode, "overflow") == 0) {
    return recurse(0);
  } else if (std::strcmp(mode, "fpe") == 0) {
    return 10 / g_zero;
  } else if (std::strcmp(mode, "int") == 0) {
    raise(SIGINT);
  } else if (std::strcmp(mode, "usr1") == 0) {
    // The second raise shows that the handler stays installed after its first run.
    raise(SIGUSR1);
    raise(SIGUSR1);
    std::puts("still running");
    return 0;
  } else if (std::strcmp(mode, "term") == 0) {
    raise(SIGTERM);
  }
  return 3;
}
