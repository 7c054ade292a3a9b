// Top mode: system commands.

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "commands/area_staging.hpp"
#include "commands/child_runner.hpp"
#include "commands/commands.hpp"
#include "engine/modes.hpp"
#include "platform/platform.hpp"
#include "switch_access/board_info.hpp"
#include "switch_access/icli_access.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::cli {

namespace {

constexpr std::string_view kRebootFailure = "\n Failed to reboot: ";
constexpr std::string_view kNotATarget = "\n Enter a host name or an IP address\n";

// One ICLI line by one-shot access; the error's display text when it was not written.
std::optional<std::string> send_icli_line(std::string line) {
  auto sent = icli_access::run_commands({std::move(line)});
  if (sent) return std::nullopt;
  return sent.error().to_string();
}

// An image source the switch application can fetch, and nothing more: the text becomes
// one word of an ICLI line.
bool is_image_url(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://", "tftp://"}) {
    if (url.size() > scheme.size() && text::iequals(url.substr(0, scheme.size()), scheme)) {
      return url.find(' ') == std::string_view::npos && !text::has_control_char(url);
    }
  }
  return false;
}

// Removes a database file; a missing file counts as removed unless `must_exist`.
void remove_db_file(Output& out, const std::string& path, bool must_exist) {
  if (::unlink(path.c_str()) == 0 || (!must_exist && errno == ENOENT)) return;
  out.write(std::string("\nfailed to clear db ") + std::strerror(errno) + "\n");
}

// The host the network tool runs towards, given to it as one operand after "--" so that
// it is never read as an option; nothing (after saying why) for any other text.
const std::string* tool_target(CmdArg& arg) {
  const auto* target = arg.get<arg::Text>();
  if (target == nullptr) return nullptr;
  if (!helpers::is_host_or_address(target->text)) {
    arg.out.write(kNotATarget);
    return nullptr;
  }
  return &target->text;
}

}  // namespace

// Replaces the CLI with a shell on the same terminal; when the shell ends, the session
// ends with it.
void top_cmdline(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  arg.out.write("\n  Dropping to shell \n \n");
  struct stat bash {};
  if (::stat(platform::path("/usr/bin/bash").c_str(), &bash) == 0) {
    ::execlp("bash", "bash", static_cast<char*>(nullptr));
  } else {
    const std::string sh = platform::path("/bin/sh");
    ::execl(sh.c_str(), sh.c_str(), static_cast<char*>(nullptr));
  }
  // Still here: the shell could not be started, and the CLI goes on.
}

void top_firmware_swap(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  if (auto error = send_icli_line("firmware swap")) {
    arg.out.write("\n Failed to swap firmware: " + *error + "\n");
  }
}

void top_firmware_upgrade(CmdArg arg) {
  const auto* url = arg.get<arg::Text>();
  if (url == nullptr) return;
  if (!is_image_url(url->text)) {
    arg.out.write(
        "\n Failed to upgrade firmware: the image source must be an http://, https:// or "
        "tftp:// address without blanks\n");
    return;
  }
  if (auto error = send_icli_line("firmware upgrade " + url->text)) {
    arg.out.write("\n Failed to upgrade firmware: " + *error + "\n");
  }
}

// Only a port this board has: the switch application does not refuse the others, so the
// success line would be a lie.
void top_ocp_reset(CmdArg arg) {
  const auto* number = arg.get<arg::Number>();
  if (number == nullptr) return;
  const auto port = board_port(arg.out, number->number);
  if (!port) return;
  if (auto error = send_icli_line("ocp port clear " + std::to_string(*port))) {
    arg.out.write("\n Failure during apply: " + *error + "\n");
    return;
  }
  arg.out.write("\nCompleted OCP reset on port " + std::to_string(*port) + "\n");
}

void top_ping(CmdArg arg) {
  const auto* target = tool_target(arg);
  if (target == nullptr) return;
  arg.out.write("\npinging " + *target + "\n");
  loggedin::run_child({"ping", "-c", "4", "--", *target});
}

void top_traceroute(CmdArg arg) {
  const auto* target = tool_target(arg);
  if (target == nullptr) return;
  loggedin::run_child({"traceroute", "--", *target});
}

void top_reload_cold(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  if (auto error = send_icli_line("reload cold")) {
    arg.out.write(std::string(kRebootFailure) + *error + "\n");
  }
}

// Factory reset: the database goes only once the reboot has been asked for, so a switch
// that cannot be reached keeps its configuration. The first start after the reboot
// creates the default rows.
void top_reload_defaults(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  if (auto error = send_icli_line("reload cold")) {
    arg.out.write(std::string(kRebootFailure) + *error + "\n");
    arg.out.write(" The configuration database was kept\n");
    return;
  }
  const std::string db = platform::path("/switch/config.db");
  remove_db_file(arg.out, db, true);
  remove_db_file(arg.out, db + "-wal", false);
  remove_db_file(arg.out, db + "-shm", false);
}

// The voltage read from a meter scales the DC input multiplier at once; nothing staged.
void top_calibrate(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  const auto volts = parse_float(input->text);
  if (!volts || !switch_access::is_valid_entered_voltage(*volts)) {
    arg.out.write("\nPlease enter the current input voltage as a positive number\n");
    return;
  }
  auto multiplier = switch_access::calibrate_input_voltage(*volts);
  if (!multiplier) {
    arg.out.write("\n" + multiplier.error().to_string() + "\n");
    return;
  }
  arg.out.write(fmt::format("\nCalibrated. DC input voltage multiplier = {:.3f}\n", *multiplier));
}

}  // namespace quarvel::cli
