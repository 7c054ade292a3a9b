#pragma once

#include <string>
#include <string_view>

#include "fake_switch/fake_switch.hpp"

// The command interpreter shared by the socket and the telnet front ends.
namespace quarvel::fake_switch {

enum class Mode { Exec, Config, Interface, StpAggregation };

// One client's place in the command modes.
struct Conversation {
  int id = 0;
  std::string user;
  Mode mode = Mode::Exec;
  std::string context;  // the interface of interface mode
};

struct Answer {
  std::string output;  // lines, each ended by "\n"
  bool close = false;  // a top-level "exit"
  bool write_mac_table = false;
  std::string fetch_url;  // "firmware upgrade http://...": fetch, then answer
};

// Lower-case hex SHA-256 (bits 256) or SHA-512 (bits 512) of the data.
std::string sha_hex(std::string_view data, int bits);

// GETs an http:// URL; the progress and result lines come back at the end.
struct FetchOutcome {
  FirmwareFetch fetch;
  std::string output;  // lines, each ended by "\n"
};
FetchOutcome fetch_firmware(const std::string& url);

const char* mode_name(Mode mode);

// Records the line in the transcript (and the transcript file, when open).
void record_line(SwitchState& state, const Conversation& conv, std::string_view line,
                 std::FILE* transcript_file);

// Runs one line with the built-in commands.
Answer execute(SwitchState& state, Conversation& conv, std::string_view line);

// Writes "/tmp/mactable.json" under the platform root as the state says.
void write_mac_table(const SwitchState& state);

// A fresh board of the given model with the "admin" user.
void reset_board(SwitchState& state, int model_kind, std::string_view admin_password);

}  // namespace quarvel::fake_switch
