/*
 * Keeps one small cache file per board key and serves reads from those files instead of the
 * partition. A read first calls cache_board_values(), which runs "strings" on the partition if a
 * file is missing, and then opens the file of the requested key. Every path comes from
 * board_cache_path(), so a key outside the fixed list reaches no file. The default multiplier is
 * set through write_board_value(), which updates the partition before the cache.
 */
#include "switch_access/board_values.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"
#include "switch_access/board_info.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::switch_access {

namespace {

// Converts ASCII letters only, independent of the locale; other bytes pass unchanged.
std::string lower(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

// False for an unknown key as well as for a known one without a file.
bool cache_present(std::string_view key) {
  const auto path = board_cache_path(key);
  return path && atomic_file::request_file_present(*path);
}

// The whole file, without following a symbolic link.
bool read_cache(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

std::optional<std::string> board_cache_path(std::string_view key) {
  const std::string name = lower(key);
  for (const auto known : kBoardKeys) {
    // Both sides are lowered, so "Mac" and "MAC" both lead to "/tmp/switch_mac".
    if (lower(known) == name) return platform::path("/tmp/switch_" + name);
  }
  return std::nullopt;
}

Result<void> write_board_cache(std::string_view key, std::string_view value) {
  const auto path = board_cache_path(key);
  if (!path) {
    return std::unexpected(SwitchAccessError{"unknown board key " + text::debug_quoted(key)});
  }
  auto written = atomic_file::write_atomic(*path, value, 0644);
  if (written) return {};
  const char* reason = std::strerror(written.error().error);
  if (written.error().stage == atomic_file::AtomicWriteError::Stage::Write) {
    return std::unexpected(SwitchAccessError{"Failed to write to " + *path + ": " + reason});
  }
  // A cache that could not be put in place leaves no temporary file in "/tmp".
  ::unlink(atomic_file::temp_path(*path).c_str());
  return std::unexpected(SwitchAccessError{"Failed to create " + *path + ": " + reason});
}

Result<void> cache_board_values() {
  bool all_cached = true;
  // One missing file is enough to run "strings" and rewrite the file of every key that has a line,
  // including files already present.
  for (const auto key : kBoardKeys) all_cached = all_cached && cache_present(key);
  if (all_cached) return {};

  const auto strings = platform::run({"strings", platform::path(kBoardPartition)});
  if (!strings) return std::unexpected(SwitchAccessError{"Failed to run strings command"});
  const std::string output = text::lossy_utf8(strings->out);
  for (const auto key : kBoardKeys) {
    const std::string prefix = std::string(key) + "=";
    std::string_view rest = output;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      // Removes the carriage return of a CR LF line end, so "BOARDREV=3\r" is cached as "3".
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!line.starts_with(prefix)) continue;
      // The first failed write ends the whole fill; files written before it stay.
      if (auto written = write_board_cache(key, line.substr(prefix.size())); !written) {
        return written;
      }
      // The first line of a key wins, and later duplicates are ignored.
      break;
    }
  }
  return {};
}

Result<std::string> read_board_value(std::string_view key) {
  if (auto cached = cache_board_values(); !cached) return std::unexpected(cached.error());
  const auto path = board_cache_path(key);
  // Testing `path` here also makes the dereference below valid. An unknown key and a known key
  // with no line in the partition get the same message.
  if (!path || !cache_present(key)) {
    return std::unexpected(SwitchAccessError{
        std::string(key) +
        " not found, must be one of: model, mac, boardrev, dc_multiplier, adc_cals, firmware0, "
        "firmware1"});
  }
  std::string content;
  if (!read_cache(*path, content)) {
    return std::unexpected(SwitchAccessError{"Failed to read " + std::string(key)});
  }
  return std::string(text::trim(content));
}

Result<void> ensure_dc_multiplier_default() {
  const auto model = read_model();
  // An unreadable model counts as success, so a caller does not fail over a default that may not
  // apply.
  if (!model) return {};
  const SwitchModel kind = parse_model(*model);
  if (kind != SwitchModel::Port14Dc && kind != SwitchModel::Port8Dc) return {};
  // A failed read is handled like an unusable value such as "0" or "abc": both lead to the default
  // being written.
  if (const auto stored = read_board_value("dc_multiplier")) {
    // "nan" or "inf" would scale every input voltage reading into nonsense.
    const auto value = helpers::parse_float(*stored);
    if (value && std::isfinite(*value) && *value > 0) return {};
  }
  // The key must be upper case here, because write_board_value() refuses lower case. It also
  // refreshes the cache, so the next call finds 1.000 and returns early.
  return write_board_value("DC_MULTIPLIER", "1.000");
}

}  // namespace quarvel::switch_access
