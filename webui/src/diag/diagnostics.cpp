/*
 * Runs a diagnostic tool as a child process and formats its output as script for a browser page.
 * start_run spawns a task in which pump reads the child's pipe, cuts the bytes into lines and
 * sends them into a LineChannel, which it closes at the end. The append functions build the poll
 * document on the other side: document_start, output lines, the completion line once the run has
 * ended, then append_end. The two halves share no state here other than the text of the lines.
 */
#include "diag/diagnostics.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::webui::diag {

std::string document_start() {
  std::string doc = "<html><body></body>\n";
  // One pad is 95 bytes, so thirty of them add 2850 bytes after the 20 of the opening.
  const std::string pad = "<script>junk='\"" + std::string(68, ' ') + "\"';</script>";
  doc.reserve(doc.size() + 30 * pad.size() + 64);
  for (int i = 0; i < 30; ++i) doc += pad;
  return doc;
}

// The line lands inside a single-quoted script string, so whatever could close or break that
// string is escaped: a<b becomes a\x3Cb. Bytes from 0x80 up otherwise pass unchanged, which relies
// on the line being UTF-8, as pump checks before sending.
void append_output_line(std::string& document, std::string_view line) {
  document += "<script>parent.addoutput('";
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\\') {
      document += "\\\\";
    } else if (c == '\'') {
      document += "\\'";
    } else if (c == '<' || c < 0x20 || c == 0x7f) {
      // "<" so no "</script>" ends the element; control characters (a stray "\r")
      // would end or break the string.
      document += fmt::format("\\x{:02X}", c);
    } else if (c == 0xE2 && i + 2 < line.size() &&
               static_cast<unsigned char>(line[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(line[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 end a string literal in older script engines.
      document += static_cast<unsigned char>(line[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Moves to the last byte of the three-byte sequence; the loop's own increment then leaves
      // it.
      i += 2;
    } else {
      document += static_cast<char>(c);
    }
  }
  document += "');</script>\n";
}

void append_completion(std::string& document) {
  document += "<script>parent.outputcomplete();</script>\n";
}

void append_end(std::string& document) { document += "</html>"; }

bool is_host(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '-') return false;
  for (char c : host) {
    // The colon and the percent sign admit IPv6 addresses with a zone, such as fe80::1%eth0.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '_' || c == '%';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> ping_argv(const std::string& host, unsigned count) {
  return {"ping", "-c", std::to_string(count), "--", host};
}

std::vector<std::string> traceroute_argv(const std::string& host, bool resolve_ips) {
  // "-n": print addresses without looking their names up ("-d" would only switch on
  // socket debugging).
  if (resolve_ips) return {"traceroute", "--", host};
  return {"traceroute", "-n", "--", host};
}

namespace {

// Also bounds `pending` in pump: at most 65536 unfinished bytes stay after a round, and one read
// adds up to 8192.
constexpr std::size_t kMaxLine = 64 * 1024;

void report(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Reads the child's output and sends it line by line; returns when it is done.
void pump(const std::string& tool, int out, std::stop_token stop, LineChannel& output) {
  // poll waits below without a timeout, so a stop request needs a descriptor of its own to wake
  // it.
  platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) {
    report(fmt::format("failed to read {} output: {}", tool, std::strerror(errno)));
    return;
  }
  // If the stop was requested already, the callback runs right here and the first poll returns at
  // once. It is declared after `wake`, so it is destroyed first and cannot write to a closed
  // descriptor.
  std::stop_callback on_stop(stop, [&wake] {
    const std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
  });
  std::string pending;
  char buffer[8192];
  // Sends the complete lines gathered so far; false when the run must stop.
  auto send_lines = [&](bool at_end) {
    std::size_t start = 0;
    while (true) {
      auto nl = pending.find('\n', start);
      std::size_t end = nl == std::string::npos ? pending.size() : nl;
      if (nl == std::string::npos && end - start > kMaxLine) {
        // A runaway line goes out in pieces (cut between characters) so memory stays
        // bounded.
        end = start + kMaxLine;
        while (end > start && (static_cast<unsigned char>(pending[end]) & 0xC0) == 0x80) --end;
        // Reached when the bytes searched were all continuation bytes; cutting at the full length
        // keeps the loop moving.
        if (end == start) end = start + kMaxLine;
      } else if (nl == std::string::npos && !(at_end && start < pending.size())) {
        // The rest is an unfinished line, which waits for more input unless the output has ended.
        break;
      }
      std::string line = pending.substr(start, end - start);
      // A piece cut from a long line has no newline to step over, so the next one starts exactly
      // at the cut.
      start = nl == std::string::npos ? end : nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!text::is_valid_utf8(line)) {
        report(fmt::format("{} output is not valid UTF-8", tool));
        return false;
      }
      // The stop token goes along so that a wait on a full channel can end when the task is
      // aborted.
      if (!output.send(std::move(line), stop)) return false;
    }
    // Erasing once after the loop avoids shifting the buffer for each line.
    pending.erase(0, start);
    return true;
  };
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{out, POLLIN, 0}, {wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      report(fmt::format("failed to read {} output: {}", tool, std::strerror(errno)));
      return;
    }
    // A stop takes precedence over output that is still unread.
    if (fds[1].revents != 0) return;
    // The first descriptor must be the ready one by now. A hang-up counts as well, and read then
    // reports it by returning 0.
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      report(fmt::format("failed to read {} output: {}", tool, std::strerror(errno)));
      return;
    }
    if (n == 0) {
      // Sends a last line that has no newline. The result does not matter, as the run ends either
      // way.
      send_lines(true);
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    if (!send_lines(false)) return;
  }
}

}  // namespace

std::shared_ptr<BackgroundTask> start_run(std::string tool, std::vector<std::string> argv,
                                          std::shared_ptr<LineChannel> output) {
  return BackgroundTask::spawn(
      [tool = std::move(tool), argv = std::move(argv), output](std::stop_token stop) {
        auto child = platform::spawn_piped(argv);
        if (!child) {
          report(fmt::format("failed to spawn {}: {}", tool, child.error().to_string()));
        } else {
          pump(tool, child->out.get(), stop, *output);
          // The child is not signalled: with its pipe closed it ends at its next write.
          child->out.reset();
          platform::reap_in_background(child->pid);
        }
        // Reached after a failed spawn too, so the receiver is not left waiting for lines that
        // will not come.
        output->close_sender();
      });
}

}  // namespace quarvel::webui::diag
