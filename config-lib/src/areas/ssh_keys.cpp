/*
 * Rebuilds the authorized_keys file from the key rows in a single shell step. resulting_keys picks
 * the rows in force, key_lines renders them and key_file_step wraps the text in a here-document.
 * The file is replaced as a whole, so a deleted key disappears by being left out.
 */
#include "areas/ssh_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "areas/area_support.hpp"
#include "areas/shell_text.hpp"
#include "platform/platform.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"

namespace quarvel::ssh_keys {
namespace {

constexpr std::string_view kKeyFile = "/switch/.ssh/authorized_keys";
// Ends the here-document. No key can match it, because each key line begins with "command=".
constexpr std::string_view kMarker = "QUARVEL_AUTHKEYS_EOF";

}  // namespace

SSHKeys new_config(int32_t mark) {
  SSHKeys key;
  key.conf_mark_no = mark;
  return key;
}

std::string KeyError::to_string() const {
  switch (kind) {
    case Kind::HasControlChar:
      return "SSH key must not contain control characters";
  }
  return {};
}

std::expected<void, KeyError> check_key(std::string_view key) {
  if (shell_text::has_control(key))
    return std::unexpected(KeyError{KeyError::Kind::HasControlChar});
  return {};
}

std::vector<SSHKeys> resulting_keys(std::span<const SSHKeys> rows, bool boot) {
  struct Newest {
    const SSHKeys* staged = nullptr;
    const SSHKeys* applied = nullptr;
  };
  // A row without an id counts as 0, so it takes an empty slot but replaces nothing; on equal ids
  // the earlier row stays.
  auto newer = [](const SSHKeys* have, const SSHKeys& row) {
    return have == nullptr || row.id.value_or(0) > have->id.value_or(0);
  };
  std::map<int32_t, Newest> by_mark;
  for (const SSHKeys& row : rows) {
    Newest& entry = by_mark[row.conf_mark_no];
    // A reference to the pointer inside the map entry, so the assignment below updates the entry
    // itself. Any status other than 1 counts as staged.
    const SSHKeys*& slot = row.applied_status == 1 ? entry.applied : entry.staged;
    if (newer(slot, row)) slot = &row;
  }
  std::vector<SSHKeys> keys;
  for (const auto& [mark, entry] : by_mark) {
    // If mark 3 has a live applied row 5 and a staged deletion 9, an apply yields no key for it,
    // while boot still yields row 5.
    const SSHKeys* row = boot || entry.staged == nullptr ? entry.applied : entry.staged;
    if (row != nullptr && row->marked_delete == 0) keys.push_back(*row);
  }
  return keys;
}

std::string key_lines(std::span<const SSHKeys> keys) {
  std::string lines;
  bool first = true;
  for (const SSHKeys& row : keys) {
    const std::string_view key = text::trim(row.key);
    // A control character could end the here-document or start a line of its own.
    if (key.empty() || shell_text::has_control(key)) continue;
    // Line feeds go between keys only; the here-document adds the last one.
    if (!first) lines += '\n';
    first = false;
    // This option makes the SSH server run the given command at login with this key, whatever the
    // client asked for.
    lines += "command=\"quarvel_cli pre-authed\" ";
    lines += key;
  }
  return lines;
}

ShellStep key_file_step(std::span<const SSHKeys> keys) {
  const std::string file = shell_text::system_path(kKeyFile);
  // The text goes to a neighbouring file first and mv swaps it in, so a failed write leaves the
  // old keys in place. The quoted marker stops sh from expanding "$" or backquotes in a key.
  const std::string fresh = shell_text::path_word(platform::path(kKeyFile) + ".new");
  return {fmt::format("mkdir -p {dir} && umask 077 && cat > {fresh} <<'{marker}' && "
                      "mv -f {fresh} {file} && chmod 600 {file} && chown root:root {file}\n"
                      "{lines}\n{marker}\n",
                      fmt::arg("dir", shell_text::system_path("/switch/.ssh")),
                      fmt::arg("fresh", fresh), fmt::arg("file", file), fmt::arg("marker", kMarker),
                      fmt::arg("lines", key_lines(keys))),
          false};
}

ShellSteps apply_system(storage::ConfigDb& db, bool boot) {
  // With nothing staged, an apply leaves the file alone; boot skips this test and writes it from
  // the applied rows.
  if (!boot && !MultiRowConfig<SSHKeys>::has_staged_changes(db)) return {};
  auto rows = config_traits::all_rows<SSHKeys>(db);
  if (!rows) {
    // Writing an empty file here would lock every key out.
    area_support::log_apply_event("APPLY SSH KEYS",
                                  "Failed to read the SSH keys: " + rows.error().to_string());
    return {};
  }
  return {key_file_step(resulting_keys(*rows, boot))};
}

}  // namespace quarvel::ssh_keys
