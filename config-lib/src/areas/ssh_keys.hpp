#pragma once

// The administrator's SSH login keys (list table "sshkeyss") and the authorized-keys
// file that makes each of them log in to the CLI and nothing else.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::ssh_keys {

// An empty staged entry with the key number `mark`.
SSHKeys new_config(int32_t mark);

struct KeyError {
  enum class Kind { HasControlChar };
  Kind kind;

  std::string to_string() const;
  bool operator==(const KeyError&) const = default;
};

// Every key is one line of the authorized-keys file.
std::expected<void, KeyError> check_key(std::string_view key);

// The key set an apply writes, in key-number order: per key number the newest staged
// row, else the newest applied one (at boot only the applied rows); delete markers drop
// their key. So a change to one key keeps all the others.
std::vector<SSHKeys> resulting_keys(std::span<const SSHKeys> rows, bool boot);

// The file's lines, joined by line feeds: each key trimmed, behind the forced command
// that runs the CLI; empty keys and keys holding a control character left out.
std::string key_lines(std::span<const SSHKeys> keys);

// Writes key_lines and a line feed to "/switch/.ssh/authorized_keys" through a new file
// that replaces the old one only once it is complete.
ShellStep key_file_step(std::span<const SSHKeys> keys);

// Outside boot nothing unless a key is staged; then one step with the whole resulting
// key set. At boot one step with the applied keys.
ShellSteps apply_system(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::ssh_keys
