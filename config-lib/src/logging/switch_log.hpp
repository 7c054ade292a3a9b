#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::logging {

struct LogError {
  enum class Kind { ReadAllLogsFailed, LoggingFailedNewFile, LoggingFailed, ClearLogFailed };
  Kind kind;
  std::string text;  // error_txt or log_line, by kind

  std::string to_string() const;
  // Variant name and field, for debug output: LoggingFailed { log_line: "..." }
  std::string debug_string() const;
};

// "/var/log/messages" under the platform root.
std::string log_file_path();

// Appends "<MON> <DD> <hh>:<mm>:<ss> <TAG> <message>" and returns the written line.
// Control characters in tag and message are escaped so one event is one line.
std::expected<std::string, LogError> log_event(const std::string& path, std::string_view tag,
                                               std::string_view message);

// log_event, unless `debug_only` is set and the log is not at debug verbosity (then
// nothing is written and the result is success with an empty line).
std::expected<std::string, LogError> log_debug_event(const std::string& path, std::string_view tag,
                                                     std::string_view message, bool debug_only);

// Appends one line and its line feed; creates the file (mode 0644) when missing.
std::expected<void, LogError> append_line(const std::string& path, std::string_view line);

// True when "/switch/log_verbosity" holds the word "debug" (any case, blanks around).
bool is_debug_verbosity();

std::expected<std::vector<std::string>, LogError> read_all_logs(const std::string& path);

// Removes the log file at `path` (already mapped through platform::path); the next line
// logged creates it again. A missing file is no error; a failed removal is ClearLogFailed.
std::expected<void, LogError> clear_log(const std::string& path);

// Builds the line that log_event would write at `when` (seconds since the epoch).
std::string format_line(long long when, std::string_view tag, std::string_view message);

}  // namespace quarvel::logging
