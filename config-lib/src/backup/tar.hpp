#pragma once

// Tar archives (POSIX ustar) held wholly in memory, regular-file members only: the
// container of the backup archive. No files, no clock: both directions are pure.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::qcfg {

struct TarMember {
  std::string name;
  std::string data;  // bytes
  friend bool operator==(const TarMember&, const TarMember&) = default;
};

// The archive of `members` in order: per member a header (mode 644, owner 0, time 0; a
// name past 100 bytes is cut to its first 100), the data and zero fill to a 512-byte
// boundary; then two zero blocks.
std::string tar_write_members(const std::vector<TarMember>& members);

// The regular-file members in archive order, each with a copy of its data. Reading stops
// at the first all-zero block or where less than a block is left. Directories, links,
// extension headers and members without a name are skipped. Fails with
// "bad octal '<size>': <reason>" or "member '<name>' size <n> runs past end of archive".
std::expected<std::vector<TarMember>, std::string> tar_read_members(std::string_view archive);

}  // namespace quarvel::qcfg
