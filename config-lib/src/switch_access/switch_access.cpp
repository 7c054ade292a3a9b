/*
 * Keeps small pieces of switch state in files and reads or clears the boot counter through ICLI
 * commands. Flags and general files share one replace-by-new-file routine, whose failure stage and
 * errno the callers turn into display text. Flag paths pass through the platform root mapping,
 * whereas write_file takes a path that is already mapped. Warm-boot detection moves a persistent
 * marker to a temporary flag, so its first call changes the state that later calls read.
 */
#include "switch_access/switch_access.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "logging/switch_log.hpp"
#include "platform/platform.hpp"
#include "switch_access/icli_access.hpp"
#include "text/text.hpp"

namespace quarvel::switch_access {

namespace detail {

// The stage tells the caller which message fits; a failed unlink counts as Open. A failure in the
// Write stage can leave a partly written file at the path.
std::expected<void, WriteFailure> write_whole(const std::string& path, std::string_view text,
                                              unsigned mode) {
  // A name that reappears between the two calls makes the create fail (EEXIST): the
  // write never goes through a link or into a file someone else prepared.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(WriteFailure{WriteFailure::Stage::Open, errno});
  }
  // The mode takes effect only when a file is created. Reopening an old 0644 file would keep it
  // readable by everyone even when 0600 was asked for, so the old name has to go first.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(WriteFailure{WriteFailure::Stage::Open, errno});
  if (!platform::write_all(fd, text)) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(WriteFailure{WriteFailure::Stage::Write, error});
  }
  // A delayed write error (NFS, full disk) surfaces at close.
  if (::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(WriteFailure{WriteFailure::Stage::Write, errno});
  }
  return {};
}

}  // namespace detail

namespace {

// Creating, testing and removing a flag all take their path from here, so they agree on the file.
std::string flag_path(Flag flag) {
  std::string absolute = "/tmp/";
  absolute += flag_name(flag);
  return platform::path(absolute);
}

void log_boot(const std::string& message) {
  // Losing this line must not change the warm-boot answer.
  (void)logging::log_event(logging::log_file_path(), "BOOT", message);
}

SwitchAccessError dispatch_failed(const IcliAccessError& error) {
  return SwitchAccessError{"ICLI dispatch failed: " + error.debug_string()};
}

// A decimal unsigned 32-bit number (an optional "+"), or why it is not one.
std::expected<std::uint32_t, std::string> parse_counter(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  // Drops a single sign: "+7" gives 7, while "+" and "++7" fail the digit check below, as does
  // "-1".
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  // from_chars stops at the first other character and would accept "12x" as 12, so the whole text
  // is checked beforehand.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::unexpected("invalid digit found in string");
  }
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // After the digit check only the range can fail: 4294967295 is accepted, 4294967296 is not.
  if (ec != std::errc()) return std::unexpected("number too large to fit in target type");
  return value;
}

}  // namespace

Result<void> write_file(const std::string& path, std::string_view text, FileAccess access) {
  // The umask can only take bits away from these modes.
  auto written = detail::write_whole(path, text, access == FileAccess::Private ? 0600 : 0644);
  if (written) return {};
  const char* reason = std::strerror(written.error().error);
  if (written.error().stage == detail::WriteFailure::Stage::Open) {
    return std::unexpected(SwitchAccessError{"Failed to create " + path + ": " + reason});
  }
  return std::unexpected(SwitchAccessError{"Failed to write to " + path + ": " + reason});
}

std::string_view flag_name(Flag flag) {
  // There is no default case, so a compiler with switch warnings can point out a new flag that has
  // no name here.
  switch (flag) {
    case Flag::ApplyingUpdates:
      return "applying-updates";
    case Flag::BootApplied:
      return "boot-applied";
    case Flag::BootApplyFailed:
      return "boot-apply-failed";
    case Flag::UpgradeInProgress:
      return "upgrade-in-progress";
    case Flag::RerunFanTest:
      return "rerunfantest";
    case Flag::GroundSpikesClear:
      return "ground_spikes_clear";
  }
  return {};
}

// Setting a flag that is already set replaces its file and succeeds.
Result<void> create_flag(Flag flag) {
  auto written = detail::write_whole(flag_path(flag), "flag");
  if (written) return {};
  return std::unexpected(SwitchAccessError{std::string("Failed to create file: ") +
                                           std::strerror(written.error().error)});
}

// access follows links, so a link whose target is gone counts as not set, and so does a path that
// cannot be searched.
bool flag_exists(Flag flag) { return ::access(flag_path(flag).c_str(), F_OK) == 0; }

Result<void> remove_flag(Flag flag) {
  // unlink removes a link itself, not its target, and fails on a directory, although flag_exists
  // reports one as set.
  if (::unlink(flag_path(flag).c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(
      SwitchAccessError{std::string("Failed to remove file: ") + std::strerror(errno)});
}

bool is_warm_boot() {
  const std::string marker = platform::path("/switch/warmboot");
  const std::string flag = platform::path("/tmp/warmboot");
  if (::access(marker.c_str(), F_OK) == 0) {
    // The flag is created before the marker is removed, so an interruption between the two steps
    // leaves at least one of them and the next call still answers true.
    if (auto created = detail::write_whole(flag, ""); !created) {
      log_boot(std::string("failed to create tmp warmboot flag: ") +
               std::strerror(created.error().error));
    }
    // If the marker cannot be removed, later calls take this branch again and repeat the move.
    if (::unlink(marker.c_str()) != 0) {
      log_boot(std::string("failed to remove warmboot flag: ") + std::strerror(errno));
    }
    return true;
  }
  return ::access(flag.c_str(), F_OK) == 0;
}

Result<std::uint32_t> boot_counter_show() {
  static constexpr std::string_view kMarker = "zp8_bootcounter=";
  auto lines = icli_access::run_and_collect({"boot counter show"});
  if (!lines) return std::unexpected(dispatch_failed(lines.error()));
  // The first line holding the marker decides: a bad value there is an error, and later lines are
  // not tried.
  for (const auto& line : *lines) {
    const auto at = line.find(kMarker);
    if (at == std::string::npos) continue;
    // The marker may stand anywhere in the line. In "zp8_bootcounter=12" it is found at 0 and is
    // 16 characters long, so the value starts at 16 and parses to 12.
    const std::string_view value = text::trim(std::string_view(line).substr(at + kMarker.size()));
    auto counter = parse_counter(value);
    if (!counter) {
      return std::unexpected(SwitchAccessError{"unparseable counter value '" + std::string(value) +
                                               "': " + counter.error()});
    }
    return *counter;
  }
  return std::unexpected(SwitchAccessError{"no zp8_bootcounter= line in ICLI response"});
}

Result<void> boot_counter_clear() {
  // The counter is not read back, so success says only that run_commands reported no error.
  auto sent = icli_access::run_commands({"boot counter clear"});
  if (!sent) return std::unexpected(dispatch_failed(sent.error()));
  return {};
}

}  // namespace quarvel::switch_access
