#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "switch_access/board_info.hpp"  // the model questions belong to this module too
#include "switch_access/switch_access_error.hpp"

namespace quarvel::switch_access {

// Who may read a file this library creates: everyone, or only its owner (a file holding
// data such as a request).
enum class FileAccess { Shared, Private };

// Replaces `path` by a new file holding all of `text`, mode 0644 (Private: 0600) before
// the umask. The name is unlinked first and the file created exclusively without following
// a link, so a link planted in a shared directory such as "/tmp" never redirects the
// write. Flags, request files and caches are made this way. `path` is a filesystem path
// (already mapped through platform::path).
Result<void> write_file(const std::string& path, std::string_view text,
                        FileAccess access = FileAccess::Shared);

// The per-boot flags and request files under "/tmp". Only these names exist: a flag is
// never named by outside input, so it can never be turned into another path.
enum class Flag {
  ApplyingUpdates,    // "applying-updates": an apply is running
  BootApplied,        // "boot-applied": the boot apply has run
  BootApplyFailed,    // "boot-apply-failed": the boot batch was not delivered; run it again
  UpgradeInProgress,  // "upgrade-in-progress": a firmware upgrade is running
  RerunFanTest,       // "rerunfantest": asks the daemon for a new fan test
  GroundSpikesClear,  // "ground_spikes_clear": asks the daemon to clear the spike store
};

// The file name of a flag under "/tmp".
std::string_view flag_name(Flag flag);

// Sets the flag "/tmp/<name>" (content "flag").
Result<void> create_flag(Flag flag);

// True when "/tmp/<name>" exists (a file, a directory, or a link to one).
bool flag_exists(Flag flag);

// Clears the flag "/tmp/<name>"; a flag that is not set is no error.
Result<void> remove_flag(Flag flag);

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

// Replaces `path` by a new file with `mode` (before the umask) holding all of `text`, as
// write_file does.
std::expected<void, WriteFailure> write_whole(const std::string& path, std::string_view text,
                                              unsigned mode = 0644);

}  // namespace detail

}  // namespace quarvel::switch_access
