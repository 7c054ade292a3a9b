/*
 * Turns the SSH row into three shell steps for dropbear and telnetd. The arguments file is written
 * before dropbear is killed, so one started afterwards can find the new text.
 */
#include "areas/ssh.hpp"

#include <algorithm>

#include "areas/shell_text.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::ssh {

SSHConfig default_config() {
  SSHConfig row;
  row.enable = true;
  row.port = 22;
  row.allow_passwords = true;
  row.allow_telnet = false;
  return row;
}

std::string extra_arguments(const SSHConfig& row) {
  std::string args;
  // Port 2222 with passwords refused gives "-p 2222 -s"; port 22 with passwords allowed gives an
  // empty text, which empties the file.
  if (row.port != 22) args = "-p " + std::to_string(row.port);
  if (!row.allow_passwords) args += args.empty() ? "-s" : " -s";
  // The text goes between single quotes.
  std::erase(args, '\'');
  return args;
}

ShellSteps system_steps(const SSHConfig& row) {
  // When telnet is forbidden, the flag file exists before telnetd is killed. The "|| true" keeps a
  // step from failing when no such process runs.
  const std::string flag = shell_text::system_path("/tmp/quarvel-telnetd-disabled");
  return {
      {"printf '%s' '" + extra_arguments(row) + "' > " +
           shell_text::system_path("/tmp/quarvel-dropbear-extra-args"),
       false},
      {"killall dropbear 2>/dev/null || true", false},
      {row.allow_telnet ? "rm -f " + flag
                        : "touch " + flag + "; killall telnetd 2>/dev/null || true",
       false},
  };
}

ShellSteps apply_system(storage::ConfigDb& db, bool boot) {
  auto row = SingleRowConfig<SSHConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return system_steps(*row);
}

}  // namespace quarvel::ssh
