// quarvel-fake-switch: the switch-application simulator as a program for the demo run.
// It serves "/var/run/icli.socket" under QUARVEL_ROOT until SIGINT or SIGTERM.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "fake_switch/fake_switch.hpp"

namespace {

// Returns the exit status 2, so main can print the text and leave in one statement. Later failures
// end with 1.
int usage() {
  std::fputs(
      "usage: quarvel-fake-switch [--script FILE] [--transcript FILE] [--model KIND]\n"
      "                           [--read-rate BYTES]\n"
      "  --script FILE      scripted replies (\"= <command>\" or \"^ <prefix>\", reply lines, "
      "\".\")\n"
      "  --transcript FILE  append every received line to FILE\n"
      "  --model KIND       board model kind 0-5 (default 1)\n"
      "  --read-rate BYTES  read each connection's input at BYTES a second at most\n",
      stderr);
  return 2;
}

// A whole decimal number and nothing else ("3x", " 3" and "" are none).
template <class T>
bool parse_whole(std::string_view text, T& value) {
  // from_chars skips no blanks and accepts a minus only for signed types, so "-1" fails for the
  // read rate but parses for a signed type. A number too large for T fails as well.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarvel::fake_switch;
  Options options;
  std::string script;
  std::size_t read_rate = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Each option takes a value, so a last argument with nothing behind it is a usage error
    // whatever it says.
    if (i + 1 >= argc) return usage();
    if (arg == "--script") {
      script = argv[++i];
    } else if (arg == "--transcript") {
      options.transcript_file = argv[++i];
    } else if (arg == "--model") {
      if (!parse_whole(argv[++i], options.model_kind) || options.model_kind < 0 ||
          options.model_kind > 5) {
        return usage();
      }
    } else if (arg == "--read-rate") {
      // A rate of 0 is refused here because 0 is what the switch state gets when the option is
      // absent.
      if (!parse_whole(argv[++i], read_rate) || read_rate == 0) return usage();
    } else {
      return usage();
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit the signal mask. With both signals blocked everywhere they stay pending
  // for sigwait, instead of ending the process before the destructors have run.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server thread starts

  try {
    FakeSwitch sw(options);
    sw.update([&](SwitchState& s) {
      s.read_rate = read_rate;
      s.keep_history = false;
    });
    if (!script.empty()) {
      if (auto error = load_script(sw, script)) {
        std::fprintf(stderr, "quarvel-fake-switch: %s\n", error->c_str());
        return 1;
      }
    }
    std::printf("quarvel-fake-switch: listening on %s\n", sw.socket_path().c_str());
    // Into a pipe or a file stdout is buffered in blocks, so without the flush a program waiting
    // for this line would not see it.
    std::fflush(stdout);
    int sig = 0;
    // Main sleeps here while the switch serves. After the signal the try block ends and sw is
    // destroyed before main returns.
    sigwait(&signals, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarvel-fake-switch: %s\n", e.what());
    return 1;
  }
  return 0;
}
