#pragma once

// The board information values ("/dev/mmcblk0p8") as the daemon reads them: one cache
// file per key, "/tmp/switch_<key in lower case>", filled from the partition while
// one is missing.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "switch_access/switch_access_error.hpp"

namespace quarvel::switch_access {

// The board information partition.
inline constexpr std::string_view kBoardPartition = "/dev/mmcblk0p8";

// The keys of the partition, in the order they are cached.
inline constexpr std::array<std::string_view, 7> kBoardKeys = {
    "MODEL", "MAC", "BOARDREV", "DC_MULTIPLIER", "ADC_CALS", "FIRMWARE0", "FIRMWARE1"};

// The cache file of a known key (any letter case) under the platform root; nothing for
// any other key, which never becomes a path.
std::optional<std::string> board_cache_path(std::string_view key);

// Replaces the cache file of a known key: written whole beside it, mode 0644, no
// symbolic link followed, then renamed into place.
Result<void> write_board_cache(std::string_view key, std::string_view value);

// Fills the cache files from the partition (through "strings") unless all seven exist.
// A key without a line in the partition gets no file.
Result<void> cache_board_values();

// The cached value of `key` (any letter case), white space trimmed.
Result<std::string> read_board_value(std::string_view key);

// On the DC models (14-port DC and 8-port) writes DC_MULTIPLIER=1.000 unless the board
// already holds a positive finite multiplier. Other models, and an unreadable model,
// are left alone.
Result<void> ensure_dc_multiplier_default();

}  // namespace quarvel::switch_access
