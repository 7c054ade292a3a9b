#pragma once

// The limits of the configuration columns, declared once beside the records: the staging
// gate enforces them for every writer, the CLI takes its ranges and word lists from here
// for its own messages, and the web reports a refusal with the member that carries it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::column_rules {

// A whole number from `low` to `high` in steps of `step` counted from `low`, or `also`
// (a column's "not set" value, or the default a new entry starts with).
struct IntRange {
  int32_t low = 0;
  int32_t high = 0;
  int32_t step = 1;
  std::optional<int32_t> also = std::nullopt;

  constexpr bool allows(int64_t value) const {
    if (also && value == *also) return true;
    return value >= low && value <= high && (value - low) % step == 0;
  }
  // "must be between <low> and <high>" with the step and the extra value when there
  // are any.
  std::string reason() const;
};

inline constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Ports.
inline constexpr IntRange kPortMtu{1518, 9600};
inline constexpr IntRange kPortVoltage{9, 60, 1, 0};  // 0: off
inline constexpr IntRange kPortLagKey{1, 7, 1, 0};    // 0: in no group
inline constexpr IntRange kPortLagPriority{1, 65535};
inline constexpr IntRange kPortBounce{1, 4094};
// Spanning-tree priorities of a port: a new port (and a new instance) starts at 128.
inline constexpr IntRange kPortStpPriority{0, 61440, 4096, 128};
// A port's spanning-tree path cost (a port's and an MSTI port's), when not automatic.
inline constexpr IntRange kPathCost{1, 200000000};
inline constexpr std::array<std::string_view, 10> kPortSpeeds = {
    "AUTO", "10M-H", "10M-F", "10M-AUTO", "100M-H", "100M-F", "100M-AUTO", "1G", "2.5G", "10G"};
inline constexpr std::array<std::string_view, 2> kPortSchedulers = {"STRICT", "WRR"};
// "24VH" is an older word for "24V": rows that hold it stay, and every writer stores it
// as "24V".
inline constexpr std::array<std::string_view, 4> kPoeModes = {"OFF", "24V", "48V", "48VH"};
// The stored word of a typed one (PoE mode, storm-control rate, watchdog action): blanks
// at either end dropped, ASCII letters in upper case. Every writer converts so.
std::string word_of(std::string_view typed);
// The stored PoE mode of a typed one: its word, the older "24VH" as "24V".
std::string poe_word(std::string_view typed);
// Which of them a port takes is the board's table (switch_access::poe_modes_for_port),
// by model and port: port::poe_modes.
inline constexpr std::array<std::string_view, 2> kFlowControl = {"NONE", "BOTH"};

// Spanning tree of the bridge.
inline constexpr IntRange kStpPriority{0, 61440, 4096};
inline constexpr IntRange kStpForwardDelay{4, 30};
inline constexpr IntRange kStpHelloTime{1, 10};
inline constexpr IntRange kStpMaxAge{6, 20};
inline constexpr IntRange kMstpRevision{0, 65535};

// VLANs: the number, and the port letters.
inline constexpr IntRange kVlanId{1, 4094};
inline constexpr std::string_view kPortLetters = "UTEDQ";

// Storm-control limits in packets per second, stored in upper case.
inline constexpr std::array<std::string_view, 22> kStormRates = {
    "NONE", "1",  "2",  "4",  "8",   "16",  "32",  "64",   "128",  "256",  "512",
    "1K",   "2K", "4K", "8K", "16K", "32K", "64K", "128K", "256K", "512K", "1024K"};

// QoS rules: the queue a rule sends to; the values of the DSCP and PCP types (a number or
// a range of two) and of the IP protocol type.
inline constexpr IntRange kQosQueue{0, 7};
inline constexpr IntRange kQosDscp{0, 63};
inline constexpr IntRange kQosPcp{0, 7};
inline constexpr IntRange kQosIpProtocol{0, 255};

// The numbers of list entries, as the commands that name them take them.
inline constexpr IntRange kQosRuleNumber{1, 65535};
inline constexpr IntRange kAccessControlNumber{1, 4094};
inline constexpr IntRange kWatchdogNumber{1, 4094};
inline constexpr IntRange kMstiInstance{1, 7};

// The shortest value of the secrets, names and hosts typed at a prompt (RADIUS secret,
// SNMP texts, login name and password, location name, NTP host, access-control
// description, SSH key); an empty text is the "not set" of those that have one.
inline constexpr size_t kMinTextBytes = 3;
constexpr bool long_enough(std::string_view text) { return text.size() >= kMinTextBytes; }

// Services.
inline constexpr IntRange kIpPort{1, 65535};
inline constexpr IntRange kPowerVoltage{9, 30};
inline constexpr IntRange kRevertTimer{60, 300, 1, 0};  // 0: no revert
inline constexpr IntRange kMacAgingTime{1, kInt32Max};
inline constexpr std::array<int32_t, 11> kSerialBauds = {300,   1200,  2400,  4800,  9600,  14400,
                                                         19200, 28800, 38400, 57600, 115200};
inline constexpr std::array<int32_t, 2> kSerialDataBits = {7, 8};
inline constexpr std::array<int32_t, 2> kSerialStopBits = {1, 2};
inline constexpr std::array<std::string_view, 4> kSerialModes = {"CONSOLE", "RAW", "MODBUSTCP",
                                                                 "MODBUSRTU"};
inline constexpr std::array<std::string_view, 3> kSerialParities = {"N", "E", "O"};

// The switch's host name: one word (no blank) of at least this many bytes.
inline constexpr size_t kMinHostNameBytes = 3;
// The auto-backup server: one word of at least this many bytes.
inline constexpr size_t kMinTftpEndpointBytes = 3;
// Coordinates: a decimal number whose size is below the limit.
inline constexpr float kLatitudeLimit = 90.0f;
inline constexpr float kLongitudeLimit = 180.0f;

// Ping watchdogs and port bounces. A port 0 is an entry that has no port yet.
inline constexpr IntRange kWatchdogCount{1, kInt32Max};      // start-up delay, interval, failures
inline constexpr IntRange kCutPowerFor{1, kInt32Max, 1, 0};  // 0: no cut
inline constexpr std::array<std::string_view, 5> kWatchdogActions = {
    "BOUNCE POWER", "BOUNCE LINK", "DISABLE POWER", "ENABLE POWER", "DISABLE LINK"};
inline constexpr IntRange kBounceHour{0, 23};
inline constexpr IntRange kBounceDayOfMonth{1, 31, 1, 0};  // 0: not a monthly bounce
// The daemon's schedule words, matched exactly; the day of a weekly bounce in any case.
inline constexpr std::array<std::string_view, 4> kBounceSchedules = {"Once", "Daily", "Weekly",
                                                                     "Monthly"};
inline constexpr std::array<std::string_view, 7> kWeekdays = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The longest text any column takes, in bytes: no name, address or description comes
// near it, and a runaway post (a name of megabytes) is refused. Lists of VLANs and keys
// are longer by nature.
inline constexpr size_t kMaxTextBytes = 1024;
inline constexpr size_t kMaxListBytes = 32768;  // VLAN lists, SSH keys

// The bound of one text column.
size_t max_bytes(std::string_view table, std::string_view column);

// A column that takes any text within the length bound, and why.
struct FreeText {
  std::string_view table;
  std::string_view column;
  std::string_view reason;
};

// Every text or number column that has no rule of its own: free texts, values that the
// switch writes itself, and values whose check belongs to their writer.
inline constexpr auto kFreeText = std::to_array<FreeText>({
    {"switchconfigs", "name", "a display name"},
    {"switchconfigs", "port_count", "written by the switch"},
    {"switchconfigs", "config_version", "written by the switch"},
    {"credentialsconfigs", "icli_hash", "a digest the switch makes"},
    {"ipv6configs", "netmask", "no writer sets it"},
    {"mirrorconfigs", "remote_host", "not sent to the switch"},
    {"mirrorconfigs", "filter_mac", "not sent to the switch"},
    {"mirrorconfigs", "filter_ip", "not sent to the switch"},
    {"pingwatchdogconfigs", "description", "a description"},
    {"portconfigs", "name", "a description"},
    {"portconfigs", "shutdown_time", "not sent to the switch"},
    {"portconfigs", "startup_time", "not sent to the switch"},
    {"portconfigs", "boot_start_delay", "not sent to the switch"},
    {"portconfigs", "sfp_no", "written by the switch from the board"},
    {"portbounceconfigs", "description", "a description"},
    {"smtpconfigs", "host", "not sent to the switch"},
    {"smtpconfigs", "address", "not sent to the switch"},
    {"smtpconfigs", "password", "a secret"},
    {"smtpconfigs", "username", "not sent to the switch"},
    {"smtpconfigs", "from_address", "not sent to the switch"},
    {"sshconfigs", "keys", "an older column; the keys are rows of sshkeyss"},
    {"syslogconfigs", "host", "not sent: the switch logs to its own relay"},
    {"syslogconfigs", "port", "a text column, kept as typed"},
    {"syslogconfigs", "exclude", "a filter text"},
    {"stpconfigs", "cist_regionname", "a name"},
    {"vlanconfigs", "description", "a name"},
});

}  // namespace quarvel::column_rules
