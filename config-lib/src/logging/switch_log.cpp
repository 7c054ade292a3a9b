/*
 * Appends time-stamped lines to a log file, reads them back and removes the file. log_debug_event
 * filters and hands on to log_event, which builds the text with format_line and stores it with
 * append_line. No descriptor is kept between calls: each append opens the file anew, which is why
 * logging carries on after clear_log has removed it. Failures come back as a LogError whose text
 * is the unwritten line or, for reading, the reason.
 */
#include "logging/switch_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::logging {

std::string LogError::to_string() const {
  switch (kind) {
    case Kind::ReadAllLogsFailed:
      return "Reading all logs failed with error " + text;
    case Kind::LoggingFailedNewFile:
      return "Failed to create file during logging of log event: " + text;
    case Kind::LoggingFailed:
      return "Failed to record log event: " + text;
    case Kind::ClearLogFailed:
      return "Clearing log failed";
  }
  // Reached only if kind holds a value outside the enumeration.
  return {};
}

std::string LogError::debug_string() const {
  switch (kind) {
    case Kind::ReadAllLogsFailed:
      return "ReadAllLogsFailed { error_txt: " + text::debug_quoted(text) + " }";
    case Kind::LoggingFailedNewFile:
      return "LoggingFailedNewFile { log_line: " + text::debug_quoted(text) + " }";
    case Kind::LoggingFailed:
      return "LoggingFailed { log_line: " + text::debug_quoted(text) + " }";
    case Kind::ClearLogFailed:
      return "ClearLogFailed";
  }
  return {};
}

std::string log_file_path() { return platform::path("/var/log/messages"); }

// The time is broken down in the local time zone, so the same `when` can give different text under
// another zone setting.
std::string format_line(long long when, std::string_view tag, std::string_view message) {
  // Three letters per month, indexed by the zero-based tm_mon: March is 2, so the slice starts at
  // offset 6 and gives MAR.
  static constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return fmt::format("{} {:02} {:02}:{:02}:{:02} {} {}", kMonths.substr(tm.tm_mon * 3, 3),
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, text::escape_controls(tag),
                     text::escape_controls(message));
}

std::expected<std::string, LogError> log_event(const std::string& path, std::string_view tag,
                                               std::string_view message) {
  // The returned line has no line feed; append_line adds it only to its own copy.
  std::string line = format_line(static_cast<long long>(std::time(nullptr)), tag, message);
  if (auto r = append_line(path, line); !r) return std::unexpected(r.error());
  return line;
}

// Writes `line` as given, so a line feed inside it would produce several log lines; log_event
// escapes control characters beforehand.
std::expected<void, LogError> append_line(const std::string& path, std::string_view line) {
  // The file nearly always exists: the existence check runs only when it cannot be
  // opened (an apply's change log is thousands of lines, each a path look-up less).
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    // A file that exists but could not be opened skips creation and gets one more try below,
    // ending in LoggingFailed if that fails too.
    if (::stat(path.c_str(), &st) != 0) {
      // Explicit mode whatever the umask: a daemon with umask 0 must not make the
      // log world-writable.
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) {
        return std::unexpected(LogError{LogError::Kind::LoggingFailedNewFile, std::string(line)});
      }
      ::fchmod(fd, 0644);
      ::close(fd);
    }
    // The creating descriptor was opened without O_APPEND, so it is closed and the file opened
    // again; appending makes each write land at the current end.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) return std::unexpected(LogError{LogError::Kind::LoggingFailed, std::string(line)});
  // One write per line so concurrent writers never split each other's lines.
  std::string buffer(line);
  buffer += '\n';
  ssize_t written = ::write(fd, buffer.data(), buffer.size());
  ::close(fd);
  // A short write counts as a failure too, although part of the line may then be in the file. The
  // size is cast to signed so that the -1 of a failed write compares correctly.
  if (written != static_cast<ssize_t>(buffer.size())) {
    return std::unexpected(LogError{LogError::Kind::LoggingFailed, std::string(line)});
  }
  return {};
}

std::expected<std::string, LogError> log_debug_event(const std::string& path, std::string_view tag,
                                                     std::string_view message, bool debug_only) {
  // The verbosity file is read only for debug_only events, and anew each time, so a changed
  // setting applies from the next such event.
  if (debug_only && !is_debug_verbosity()) return std::string();
  return log_event(path, tag, message);
}

// A file that cannot be read or is not valid UTF-8 counts as not being at debug verbosity.
bool is_debug_verbosity() {
  std::string content;
  if (!text::read_file(platform::path("/switch/log_verbosity"), content)) return false;
  if (!text::is_valid_utf8(content)) return false;
  return text::iequals(text::trim(content), "debug");
}

std::expected<void, LogError> clear_log(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return {};
  if (::unlink(path.c_str()) != 0)
    return std::unexpected(LogError{LogError::Kind::ClearLogFailed, {}});
  return {};
}

std::expected<std::vector<std::string>, LogError> read_all_logs(const std::string& path) {
  std::string content;
  // Cleared so that a stale code from an earlier call is not reported; if the read fails without
  // setting errno, EIO stands in.
  errno = 0;
  if (!text::read_file(path, content)) {
    return std::unexpected(
        LogError{LogError::Kind::ReadAllLogsFailed, std::strerror(errno != 0 ? errno : EIO)});
  }
  // One invalid sequence rejects the whole file, and no lines are returned.
  if (!text::is_valid_utf8(content)) {
    return std::unexpected(
        LogError{LogError::Kind::ReadAllLogsFailed, "stream did not contain valid UTF-8"});
  }
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\r\nb" gives a and b. A final line feed adds no empty line after it, and an empty file gives
  // an empty list.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const bool has_lf = end != std::string::npos;
    if (!has_lf) end = content.size();
    size_t stop = end;
    // A carriage return is dropped only directly before a line feed; a last line without a line
    // feed keeps its own.
    if (has_lf && stop > start && content[stop - 1] == '\r') --stop;
    lines.emplace_back(content, start, stop - start);
    // Without a line feed, start becomes the content size, which ends the loop.
    start = has_lf ? end + 1 : end;
  }
  return lines;
}

}  // namespace quarvel::logging
