#pragma once

// Direct lines to a switch's command interface for engineers: the local ICLI socket
// byte by byte on a raw terminal, or a switch's command line over telnet, line by line.

#include <unistd.h>

#include <cstdint>
#include <expected>
#include <string>

#include "engine/output.hpp"
#include "switch_access/icli_access.hpp"

namespace quarvel::cli {

// Where the telnet commands log in. The defaults are the switch's factory login; the
// capture's blank password goes out as an empty line like the console's empty one.
struct RemoteIcliLogins {
  icli_access::CaptureSettings capture{};
  icli_access::CaptureSettings telnet{.login = "admin", .password = "", .port = 23};
};

// The logins in force for this process (tests move the telnet port).
RemoteIcliLogins& remote_icli_logins();

// The console on "/var/run/icli.socket": keys typed on `in_fd` (made raw meanwhile) go to
// the switch application, its bytes to `out` with each bare "\n" written as "\r\n".
// Ends on Ctrl+] (not sent) or when the switch application closes the connection. The
// terminal settings are restored on every way out. Error: the failure text.
std::expected<void, std::string> run_icli_console(Output& out, int in_fd = STDIN_FILENO);

// A telnet session to `target` ("" is localhost; otherwise an IPv4 address): logs in
// with the given login, then sends each line typed on `in_fd` (trimmed) as soon as it
// is complete; what the switch sends is written to `out` as it comes. Typing "exit"
// ends it. Typed lines are never written back (they may be a password), and while the
// switch echoes (it offered to: WILL ECHO, answered DO ECHO) the terminal's echo of
// `in_fd` is off.
std::expected<void, IcliAccessError> run_icli_telnet(
    const std::string& target, Output& out, int in_fd = STDIN_FILENO,
    const icli_access::CaptureSettings& login = remote_icli_logins().telnet);

}  // namespace quarvel::cli
