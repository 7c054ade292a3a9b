#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace quarvel::cli_relay {

inline constexpr const char* kSocketPath = "/var/run/quarvel.socket";
inline constexpr const char* kCliPath = "/usr/bin/quarvel_cli";
inline constexpr const char* kGreeting = "Setting up connection...";
// Keystrokes of the first seconds belong to whatever the client's terminal sent on
// connecting, not to the user: they are read and dropped.
inline constexpr std::chrono::seconds kInputWindow{5};

// Environment setting naming the group whose members may use the relay (default "root").
inline constexpr const char* kGroupVariable = "QUARVEL_CLI_RELAY_GROUP";

struct Peer {
  uid_t uid;
  gid_t gid;
};

// Who may start a CLI: root, the relay's own user, and members of the relay group
// (primary or supplementary).
bool peer_allowed(const Peer& peer, uid_t self, gid_t group);

// Runs the relay: binds the socket (mode 0660, the relay group) and serves clients for
// ever. Returns only when the socket cannot be set up (exit status 1).
int run();

}  // namespace quarvel::cli_relay
