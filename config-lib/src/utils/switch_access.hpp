#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "utils/board_info.hpp"  // the model questions belong to this module too
#include "utils/switch_access_error.hpp"

namespace quarvel::switch_access {

// Creates or truncates `path` (mode 0666 before the umask) and writes all of `text`.
// `path` is a filesystem path (already mapped through platform::path).
Result<void> write_file(const std::string& path, std::string_view text);

// Sets the per-boot flag "/tmp/<name>" (content "flag").
Result<void> create_flag(std::string_view name);

// True when "/tmp/<name>" exists.
bool flag_exists(std::string_view name);

// Clears the flag "/tmp/<name>"; a flag that is not set is no error.
Result<void> remove_flag(std::string_view name);

// True when this boot is a warm boot. The first call after a warm restart moves the
// persistent marker "/switch/warmboot" to the per-boot flag "/tmp/warmboot".
bool is_warm_boot();

// The board's boot counter, from the switch application's "boot counter show".
Result<std::uint32_t> boot_counter_show();

// Resets the boot counter ("boot counter clear", handed over without waiting for it).
Result<void> boot_counter_clear();

namespace detail {

// Where a whole-file write stopped, with the errno of the failing call.
struct WriteFailure {
  enum class Stage { Open, Write } stage;
  int error;
};

// Creates or truncates `path` with `mode` (before the umask) and writes all of `text`.
std::expected<void, WriteFailure> write_whole(const std::string& path, std::string_view text,
                                              unsigned mode = 0666);

}  // namespace detail

}  // namespace quarvel::switch_access
