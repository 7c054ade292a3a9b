// The stage gate's checks (tables/stage_gate.hpp): they are the areas' own checks, so
// they live with the areas.

#include "tables/stage_gate.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "areas/access_control.hpp"
#include "areas/area_support.hpp"
#include "areas/autobackup.hpp"
#include "areas/credentials_check.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/location.hpp"
#include "areas/ntp.hpp"
#include "areas/ntp_zones.hpp"
#include "areas/ping_watchdog.hpp"
#include "areas/port.hpp"
#include "areas/qos.hpp"
#include "areas/radius.hpp"
#include "areas/shell_text.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh_keys.hpp"
#include "areas/storm_control.hpp"
#include "areas/stp.hpp"
#include "areas/vlan.hpp"
#include "tables/column_rules.hpp"
#include "tables/records.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel {

// Gives the part after the first dot: "portconfigs.mtu" yields "mtu", and a place without a dot
// yields an empty view. The view points into `where`, so it must be used before `where` is
// replaced.
std::string_view StageError::column() const {
  const size_t dot = where.find('.');
  return dot == std::string::npos ? std::string_view() : std::string_view(where).substr(dot + 1);
}

// A failure without a place gives its reason alone, without a leading colon.
std::string StageError::to_string() const { return where.empty() ? reason : where + ": " + reason; }

namespace stage_gate {

namespace {

// The area check's failure as a refusal of `column`.
template <class R, class E>
GateResult refused(std::string_view column, const std::expected<void, E>& checked) {
  // R supplies the table name and has to be given by the caller, while E is deduced from the
  // result. Any error type with a to_string() fits, which lets every area keep its own error type.
  if (checked) return {};
  return refuse(R::kTable, column, checked.error().to_string());
}

// A number column within its declared range.
template <class R>
GateResult in_range(std::string_view column, int64_t value, const column_rules::IntRange& range) {
  // The value arrives widened to 64 bits, so columns of different integer types share this check
  // without being cut to a smaller type first.
  if (range.allows(value)) return {};
  return refuse(R::kTable, column, range.reason());
}

// A text of at least kMinTextBytes bytes, or empty where that is the column's "not set";
// then the area's own check.
template <class R, class E>
GateResult long_text(std::string_view column, std::string_view value, bool empty_is_unset,
                     const std::expected<void, E>& checked) {
  // Comes before the length test, which would otherwise refuse an unset column. `checked` was
  // computed by the caller, so the area's check has already run on the empty text too; its outcome
  // is simply dropped here.
  if (value.empty() && empty_is_unset) return {};
  if (!column_rules::long_enough(value)) {
    return refuse(R::kTable, column,
                  fmt::format("must be at least {} characters", column_rules::kMinTextBytes));
  }
  // Reached once the length is fine, so a short text is reported as too short even when the area's
  // check failed as well.
  return refused<R>(column, checked);
}

// A column holding one of `words` (texts or numbers).
template <class R, class V, class Words>
GateResult one_of(std::string_view column, const V& value, const Words& words) {
  // The comparison is exact, so a text in another letter case is refused. The refusal lists all
  // the words, which must therefore be printable by fmt.
  if (std::ranges::find(words, value) != std::ranges::end(words)) return {};
  return refuse(R::kTable, column, fmt::format("must be one of {}", fmt::join(words, ", ")));
}

// A comma list whose every item `fine` takes.
template <class R, class Fine>
GateResult each_item(std::string_view column, std::string_view list, std::string_view reason,
                     Fine&& fine) {
  // An empty list holds no item to judge and passes; a column that needs at least one item has to
  // test for that itself.
  if (list.empty()) return {};
  for (std::string_view item : area_support::split(list, ',')) {
    // The first bad item ends the walk. The reason describes the whole column and does not say
    // which item failed.
    if (!fine(item)) return refuse(R::kTable, column, std::string(reason));
  }
  return {};
}

}  // namespace

// Builds the "table.column" place that StageError::column() takes apart again at the first dot, so
// a table name must not contain one.
GateResult refuse(std::string_view table, std::string_view column, std::string reason) {
  return std::unexpected(
      StageError::refused(std::string(table) + "." + std::string(column), std::move(reason)));
}

// Holds for a text column of any table, whatever rules the table has of its own. Control
// characters are reported before excess length when a text has both faults.
GateResult check_text(std::string_view table, std::string_view column, std::string_view value) {
  if (shell_text::has_control(value)) {
    return refuse(table, column, "must not hold a line break or other control character");
  }
  // size() counts bytes, not characters: a UTF-8 "é" takes two of the allowed bytes.
  if (const size_t most = column_rules::max_bytes(table, column); value.size() > most) {
    return refuse(table, column, fmt::format("must not be longer than {} bytes", most));
  }
  return {};
}

namespace {

// A rule over one column that the area checks with `check_fn(value)`.
#define QUARVEL_RULE(R, col, fn)                                     \
  ColumnRule<R> {                                                    \
#col, {}, [](const R& r) { return refused<R>(#col, fn(r.col)); } \
  }

// #col turns the member name into the column name, so the record's member and its column must be
// spelled alike. The lambda captures nothing, so `range` has to be a constant that is visible
// without a capture.
#define QUARVEL_RANGE(R, col, range)                                     \
  ColumnRule<R> {                                                        \
#col, {}, [](const R& r) { return in_range<R>(#col, r.col, range); } \
  }
// A text of at least kMinTextBytes (empty allowed with `unset`), then the area's check.
#define QUARVEL_LONG_TEXT(R, col, unset, fn)                                         \
  ColumnRule<R> {                                                                    \
#col, {}, [](const R& r) { return long_text<R>(#col, r.col, unset, fn(r.col)); } \
  }
// Serves texts and numbers alike, as long as the column's type compares with the elements of
// `words`.
#define QUARVEL_WORDS(R, col, words)                                   \
  ColumnRule<R> {                                                      \
#col, {}, [](const R& r) { return one_of<R>(#col, r.col, words); } \
  }

namespace rules = column_rules;

// In these tables an entry gives the column, then another column its verdict depends on ({} for
// none), then the check. A check gets the whole row, so it can read the other column as well.
constexpr ColumnRule<SwitchConfig> kSwitch[] = {
    QUARVEL_RANGE(SwitchConfig, revert_timer, rules::kRevertTimer),
    QUARVEL_RANGE(SwitchConfig, mac_aging_time, rules::kMacAgingTime),
    // Sent as one word: the hostname command puts "_" for each blank.
    {"host_name",
     {},
     [](const SwitchConfig& r) -> GateResult {
       // The length is counted in bytes, and a blank anywhere refuses the name: "core switch" is
       // long enough but fails on the second condition.
       if (r.host_name.size() >= rules::kMinHostNameBytes &&
           r.host_name.find(' ') == std::string::npos) {
         return {};
       }
       return refuse(
           SwitchConfig::kTable, "host_name",
           fmt::format("must be at least {} characters without blanks", rules::kMinHostNameBytes));
     }},
};

// Empty: no value set.
template <class R>
GateResult empty_or(std::string_view column, std::string_view value, bool fine,
                    std::string_view reason) {
  // `fine` is worked out before the call, so the caller's test also runs on an empty text and must
  // cope with one. Its result does not matter then.
  if (value.empty() || fine) return {};
  return refuse(R::kTable, column, std::string(reason));
}

constexpr ColumnRule<LocationConfig> kLocation[] = {
    {"name",
     {},
     [](const LocationConfig& r) {
       // The area has no check of its own for the name, so a successful result is passed in and
       // the minimum length alone decides.
       return long_text<LocationConfig>("name", r.name, true, std::expected<void, StageError>{});
     }},
    {"latitude",
     {},
     [](const LocationConfig& r) {
       // The reason spells the limits out as text; a change of kLatitudeLimit needs the wording
       // changed with it.
       return empty_or<LocationConfig>("latitude", r.latitude,
                                       location::is_coordinate(r.latitude, rules::kLatitudeLimit),
                                       "must be a decimal number between -90 and 90");
     }},
    {"longitude",
     {},
     [](const LocationConfig& r) {
       // As with the latitude, kLongitudeLimit and the numbers in the reason have to be kept in
       // step.
       return empty_or<LocationConfig>("longitude", r.longitude,
                                       location::is_coordinate(r.longitude, rules::kLongitudeLimit),
                                       "must be a decimal number between -180 and 180");
     }},
};

constexpr ColumnRule<AutoBackupConfig> kAutoBackup[] = {
    {"tftp_url",
     {},
     [](const AutoBackupConfig& r) {
       // The formatted reason is a temporary that lives until this call ends. That is long enough,
       // because empty_or copies it into the refusal.
       return empty_or<AutoBackupConfig>(
           "tftp_url", r.tftp_url, autobackup::is_tftp_endpoint(r.tftp_url),
           fmt::format("must be one word of at least {} characters", rules::kMinTftpEndpointBytes));
     }},
};

constexpr ColumnRule<PingWatchdogConfig> kWatchdog[] = {
    QUARVEL_RANGE(PingWatchdogConfig, conf_mark_no, rules::kWatchdogNumber),
    // No host yet: the watchdog pings nothing.
    {"hostname",
     {},
     [](const PingWatchdogConfig& r) -> GateResult {
       // Empty is tested first, so check_host decides about real input alone. Its own error is
       // replaced by one reason that names the accepted forms.
       if (r.hostname.empty() || ping_watchdog::check_host(r.hostname)) return {};
       return refuse(PingWatchdogConfig::kTable, "hostname",
                     "must be a host name, an address or an http(s) URL");
     }},
    QUARVEL_RANGE(PingWatchdogConfig, startup_delay, rules::kWatchdogCount),
    QUARVEL_RANGE(PingWatchdogConfig, ping_interval, rules::kWatchdogCount),
    QUARVEL_RANGE(PingWatchdogConfig, failure_threshold, rules::kWatchdogCount),
    QUARVEL_RANGE(PingWatchdogConfig, cut_power_for, rules::kCutPowerFor),
    QUARVEL_WORDS(PingWatchdogConfig, action, rules::kWatchdogActions),
};

// Letter case does not matter here, unlike in the word lists that one_of checks.
bool is_weekday(std::string_view text) {
  return std::ranges::any_of(rules::kWeekdays,
                             [&](std::string_view day) { return text::iequals(text, day); });
}

constexpr ColumnRule<PortBounceConfig> kBounce[] = {
    QUARVEL_WORDS(PortBounceConfig, schedule_type, rules::kBounceSchedules),
    // Only a weekly bounce needs its day.
    {"weekday", "schedule_type",
     [](const PortBounceConfig& r) -> GateResult {
       // Under "Weekly" an empty day is refused; under another schedule it passes. A text that is
       // not a day name is refused under every schedule, even where the day is not used.
       if (is_weekday(r.weekday) || (r.weekday.empty() && r.schedule_type != "Weekly")) return {};
       return refuse(
           PortBounceConfig::kTable, "weekday",
           fmt::format("must be a day name, one of {}", fmt::join(rules::kWeekdays, ", ")));
     }},
    QUARVEL_RANGE(PortBounceConfig, cut_power_for, rules::kCutPowerFor),
    QUARVEL_RANGE(PortBounceConfig, hour, rules::kBounceHour),
    QUARVEL_RANGE(PortBounceConfig, day_of_the_month, rules::kBounceDayOfMonth),
};

constexpr ColumnRule<SSHConfig> kSsh[] = {
    QUARVEL_RANGE(SSHConfig, port, rules::kIpPort),
};

constexpr ColumnRule<SMTPConfig> kSmtp[] = {
    QUARVEL_RANGE(SMTPConfig, port, rules::kIpPort),
};

constexpr ColumnRule<WebServerConfig> kWebServer[] = {
    QUARVEL_RANGE(WebServerConfig, https_port, rules::kIpPort),
    QUARVEL_RANGE(WebServerConfig, http_port, rules::kIpPort),
};

// Shares its range with the watchdog's counters, so a change to kWatchdogCount moves this limit
// too.
constexpr ColumnRule<SyslogConfig> kSyslog[] = {
    QUARVEL_RANGE(SyslogConfig, buffer_size, rules::kWatchdogCount),
};

// The three voltages share one range and are judged one by one; these rules do not compare them
// with each other.
constexpr ColumnRule<PowerConfig> kPower[] = {
    QUARVEL_RANGE(PowerConfig, hibernate_voltage, rules::kPowerVoltage),
    QUARVEL_RANGE(PowerConfig, wakeup_voltage, rules::kPowerVoltage),
    QUARVEL_RANGE(PowerConfig, warning_voltage, rules::kPowerVoltage),
};

constexpr ColumnRule<SerialConfig> kSerial[] = {
    QUARVEL_WORDS(SerialConfig, baud, rules::kSerialBauds),
    QUARVEL_WORDS(SerialConfig, databits, rules::kSerialDataBits),
    QUARVEL_WORDS(SerialConfig, stopbits, rules::kSerialStopBits),
    QUARVEL_WORDS(SerialConfig, mode, rules::kSerialModes),
    QUARVEL_WORDS(SerialConfig, parity, rules::kSerialParities),
    QUARVEL_RANGE(SerialConfig, tcpport, rules::kIpPort),
};

constexpr ColumnRule<AccessControlConfig> kAccessControl[] = {
    QUARVEL_RANGE(AccessControlConfig, conf_mark_no, rules::kAccessControlNumber),
    // A new entry has no address until one is set; the builder sends nothing for it.
    {"ip",
     {},
     [](const AccessControlConfig& r) -> GateResult {
       // check_ip would refuse an empty text, since it counts no dots in it, so the unset address
       // has to be let through before the call.
       if (r.ip.empty()) return {};
       return refused<AccessControlConfig>("ip", access_control::check_ip(r.ip));
     }},
    QUARVEL_LONG_TEXT(AccessControlConfig, description, true, access_control::check_description),
};

constexpr ColumnRule<CredentialsConfig> kCredentials[] = {
    {"name",
     {},
     [](const CredentialsConfig& r) -> GateResult {
       // long_text below is told that empty is not allowed and would answer with the length rule;
       // this case comes first to give a plainer reason.
       if (r.name.empty())
         return refuse(CredentialsConfig::kTable, "name", "a user name is needed");
       return long_text<CredentialsConfig>("name", r.name, false, credentials::check_name(r.name));
     }},
    // Empty once only the digest is kept.
    QUARVEL_LONG_TEXT(CredentialsConfig, password, true, credentials::check_password),
    // Empty until the switch makes it; a restore or a page may carry one made elsewhere.
    {"hashed_password",
     {},
     [](const CredentialsConfig& r) -> GateResult {
       // Only the form of the hash is judged; whether it belongs to the stored password is not
       // checked here.
       if (r.hashed_password.empty() || credentials::is_valid_password_hash(r.hashed_password))
         return {};
       return refuse(CredentialsConfig::kTable, "hashed_password", "not a password hash");
     }},
};

// Under DHCP the static fields are kept but not sent; they may be left empty.
template <auto Column, auto Check>
GateResult ipv4_static_field(const IPv4Config& r, std::string_view column) {
  // Column is a pointer to member, so one function serves the address, the netmask and the
  // gateway, each with its own Check.
  const std::string& value = r.*Column;
  // Only an empty field is excused under DHCP. A text that is present is checked in both modes, so
  // a later change to STATIC does not bring up a malformed value that was let in unnoticed.
  if (r.mode == "DHCP" && value.empty()) return {};
  return refused<IPv4Config>(column, Check(value));
}

constexpr ColumnRule<IPv4Config> kIpv4[] = {
    {"mode",
     {},
     [](const IPv4Config& r) -> GateResult {
       // The mode is compared exactly, in upper case; "dhcp" is refused.
       if (r.mode == "STATIC" || r.mode == "DHCP") return {};
       return refuse(IPv4Config::kTable, "mode",
                     ipv4::Ipv4InputError{ipv4::Ipv4InputError::Kind::InvalidMode}.to_string());
     }},
    {"address", "mode",
     [](const IPv4Config& r) {
       // Depends on "mode" because the same empty address passes under DHCP and goes through
       // check_address under STATIC. A change of mode alone can therefore turn the verdict.
       return ipv4_static_field<&IPv4Config::address, ipv4::check_address>(r, "address");
     }},
    {"netmask", "mode",
     [](const IPv4Config& r) {
       return ipv4_static_field<&IPv4Config::netmask, ipv4::check_netmask>(r, "netmask");
     }},
    {"gateway", "mode",
     [](const IPv4Config& r) {
       return ipv4_static_field<&IPv4Config::gateway, ipv4::check_gateway>(r, "gateway");
     }},
    QUARVEL_RULE(IPv4Config, primary_dns, ipv4::check_dns1),
    QUARVEL_RULE(IPv4Config, secondary_dns, ipv4::check_dns2),
};

// Not sent to the switch, only kept for the page; empty: none set.
template <auto Column>
GateResult ipv6_plain_address(const IPv6Config& r, std::string_view column) {
  const std::string& value = r.*Column;
  // An empty text is accepted before is_address sees it, whatever the mode or the enable flag.
  if (value.empty() || ipv6::is_address(value)) return {};
  return refuse(IPv6Config::kTable, column, "must be an IPv6 address (for example 2601::1)");
}

constexpr ColumnRule<IPv6Config> kIpv6[] = {
    {"mode",
     {},
     [](const IPv6Config& r) -> GateResult {
       if (r.mode == "STATIC" || r.mode == "DHCP") return {};
       return refuse(IPv6Config::kTable, "mode",
                     ipv6::Ipv6InputError{ipv6::Ipv6InputError::Kind::InvalidMode}.to_string());
     }},
    // The address may stay empty unless a static address is switched on.
    {"address", "enable",
     [](const IPv6Config& r) -> GateResult {
       // Empty passes unless the row is enabled and its mode is "STATIC": enabled with DHCP is
       // fine, and so is disabled with STATIC. An address that is present is checked in every
       // case.
       if (r.address.empty() && !(r.enable && r.mode == "STATIC")) return {};
       return refused<IPv6Config>("address", ipv6::check_address(r.address));
     }},
    {"gateway",
     {},
     [](const IPv6Config& r) { return ipv6_plain_address<&IPv6Config::gateway>(r, "gateway"); }},
    {"primary_dns",
     {},
     [](const IPv6Config& r) {
       return ipv6_plain_address<&IPv6Config::primary_dns>(r, "primary_dns");
     }},
    {"secondary_dns",
     {},
     [](const IPv6Config& r) {
       return ipv6_plain_address<&IPv6Config::secondary_dns>(r, "secondary_dns");
     }},
};

constexpr ColumnRule<NtpConfig> kNtp[] = {
    QUARVEL_LONG_TEXT(NtpConfig, host, true, ntp::check_host),
    {"zone",
     {},
     [](const NtpConfig& r) -> GateResult {
       // No exception is made for an empty zone; is_valid_zone decides about it as about any other
       // text.
       if (ntp::is_valid_zone(r.zone)) return {};
       return refuse(NtpConfig::kTable, "zone", "unknown time zone");
     }},
};

template <auto Column>
GateResult port_rate(const PortConfig& r, std::string_view column) {
  // Widened to 64 bits before the comparison, whatever the column's own type. Both ends count as
  // valid, so a rate of 0 and one of exactly kMaxRateLimit pass.
  const int64_t rate = r.*Column;
  if (rate >= 0 && rate <= port::kMaxRateLimit) return {};
  return refuse(PortConfig::kTable, column,
                port::PortInputError{port::PortInputError::Kind::InvalidRateLimit}.to_string());
}

// The texts the builder puts into ICLI lines must be stored forms of the area's parsers.
template <auto Column, auto Parse, port::PortInputError::Kind K>
GateResult port_stored_form(const PortConfig& r, std::string_view column) {
  const std::string& value = r.*Column;
  const auto parsed = Parse(value);
  // Being readable is not enough: the parser must give back the very same text. Where a parser
  // turns "auto" into "AUTO", the second passes and the first is refused, because the builder
  // sends the stored text without parsing it again.
  if (parsed && *parsed == value) return {};
  return refuse(PortConfig::kTable, column, port::PortInputError{K}.to_string());
}

using PortKind = port::PortInputError::Kind;

constexpr ColumnRule<PortConfig> kPort[] = {
    QUARVEL_WORDS(PortConfig, link, rules::kPortSpeeds),
    // The modes the board offers on this port.
    {"poe",
     {},
     [](const PortConfig& r) -> GateResult {
       // The row number is the port number. The offered modes depend on it, so a mode that is fine
       // on one port can be refused on another.
       const auto modes = port::poe_modes(static_cast<uint32_t>(r.conf_mark_no));
       return one_of<PortConfig>("poe", r.poe, modes);
     }},
    QUARVEL_WORDS(PortConfig, flow_control, rules::kFlowControl),
    QUARVEL_RANGE(PortConfig, mtu, rules::kPortMtu),
    QUARVEL_RANGE(PortConfig, stp_priority, rules::kPortStpPriority),
    QUARVEL_RANGE(PortConfig, shutdown_voltage, rules::kPortVoltage),
    QUARVEL_RANGE(PortConfig, restart_voltage, rules::kPortVoltage),
    QUARVEL_WORDS(PortConfig, qos_sched, rules::kPortSchedulers),
    QUARVEL_RANGE(PortConfig, lag_priority, rules::kPortLagPriority),
    QUARVEL_RANGE(PortConfig, lag_key, rules::kPortLagKey),
    QUARVEL_RANGE(PortConfig, bounce, rules::kPortBounce),
    {"tx_limit",
     {},
     [](const PortConfig& r) { return port_rate<&PortConfig::tx_limit>(r, "tx_limit"); }},
    {"rx_limit",
     {},
     [](const PortConfig& r) { return port_rate<&PortConfig::rx_limit>(r, "rx_limit"); }},
    {"stp_path_cost",
     {},
     [](const PortConfig& r) {
       // The error kind goes along as a template argument, so a refusal uses the area's own
       // message for this column.
       return port_stored_form<&PortConfig::stp_path_cost, port::parse_path_cost,
                               PortKind::InvalidPathCost>(r, "stp_path_cost");
     }},
    {"lag_role",
     {},
     [](const PortConfig& r) {
       return port_stored_form<&PortConfig::lag_role, port::parse_lag_role,
                               PortKind::InvalidLagRole>(r, "lag_role");
     }},
    {"lag_timeout",
     {},
     [](const PortConfig& r) {
       return port_stored_form<&PortConfig::lag_timeout, port::parse_lag_timeout,
                               PortKind::InvalidLagTimeout>(r, "lag_timeout");
     }},
};

// The port and the value are references (below).
constexpr ColumnRule<QosRuleConfig> kQos[] = {
    QUARVEL_RANGE(QosRuleConfig, conf_mark_no, rules::kQosRuleNumber),
    {"qos_type",
     {},
     [](const QosRuleConfig& r) -> GateResult {
       // Looked up directly instead of through one_of, so that the refusal carries the area's
       // message and not a generated word list.
       if (std::ranges::find(qos::kRuleTypes, r.qos_type) != qos::kRuleTypes.end()) return {};
       return refuse(QosRuleConfig::kTable, "qos_type",
                     qos::QosRuleInputError{qos::QosRuleInputError::Kind::InvalidType}.to_string());
     }},
    {"queue",
     {},
     [](const QosRuleConfig& r) -> GateResult {
       // Uses the range's test but the area's wording, where in_range would give the range's own
       // reason.
       if (rules::kQosQueue.allows(r.queue)) return {};
       return refuse(
           QosRuleConfig::kTable, "queue",
           qos::QosRuleInputError{qos::QosRuleInputError::Kind::QueueOutOfRange}.to_string());
     }},
};

constexpr ColumnRule<RadiusConfig> kRadius[] = {
    QUARVEL_RANGE(RadiusConfig, port, rules::kIpPort),
    // No server is configured until a host is set.
    {"host",
     {},
     [](const RadiusConfig& r) -> GateResult {
       // An address is required once the host is set; a host name does not pass.
       if (r.host.empty() || radius::is_server_address(r.host)) return {};
       return refuse(RadiusConfig::kTable, "host", "must be an IPv4 address");
     }},
    QUARVEL_LONG_TEXT(RadiusConfig, secret, true, radius::check_secret),
};

// The community has no unset state, so an empty one faces the length test; contact and location
// may be left empty.
constexpr ColumnRule<SNMPConfig> kSnmp[] = {
    QUARVEL_LONG_TEXT(SNMPConfig, community, false, snmp::check_community),
    QUARVEL_LONG_TEXT(SNMPConfig, contact, true, snmp::check_contact),
    QUARVEL_LONG_TEXT(SNMPConfig, location, true, snmp::check_location),
};

constexpr ColumnRule<SSHKeys> kSshKeys[] = {
    // A new key entry is empty until its key is set.
    QUARVEL_LONG_TEXT(SSHKeys, key, true, ssh_keys::check_key),
};

constexpr ColumnRule<StormControlConfig> kStormControl[] = {
    QUARVEL_WORDS(StormControlConfig, broadcast, rules::kStormRates),
    QUARVEL_WORDS(StormControlConfig, multicast, rules::kStormRates),
    QUARVEL_WORDS(StormControlConfig, unicast, rules::kStormRates),
};

// The timers are judged one at a time, each against its own range, and no rule here compares one
// with another.
constexpr ColumnRule<STPConfig> kStp[] = {
    QUARVEL_RANGE(STPConfig, forward_delay, rules::kStpForwardDelay),
    QUARVEL_RANGE(STPConfig, hello_time, rules::kStpHelloTime),
    QUARVEL_RANGE(STPConfig, max_age, rules::kStpMaxAge),
    QUARVEL_RANGE(STPConfig, priority, rules::kStpPriority),
    QUARVEL_RULE(STPConfig, version, stp::check_version),
    QUARVEL_RANGE(STPConfig, cist_revision, rules::kMstpRevision),
};

constexpr ColumnRule<STPMstiConfig> kMsti[] = {
    QUARVEL_RANGE(STPMstiConfig, conf_mark_no, rules::kMstiInstance),
    {"priorities",
     {},
     [](const STPMstiConfig& r) {
       // The range gives the reason as well, so the message follows when the limits change.
       return each_item<STPMstiConfig>("priorities", r.priorities, rules::kPortStpPriority.reason(),
                                       [](std::string_view item) {
                                         const auto value = helpers::parse_decimal<int32_t>(item);
                                         // The parse result is tested first; it holds no number to
                                         // compare when the item is not a decimal number.
                                         return value && rules::kPortStpPriority.allows(*value);
                                       });
     }},
    // "AUTO", or "0" as stored before, is the automatic cost.
    {"path_costs",
     {},
     [](const STPMstiConfig& r) {
       return each_item<STPMstiConfig>("path_costs", r.path_costs,
                                       "valid path_costs: <1-200000000,auto>",
                                       [](std::string_view item) {
                                         const auto stored = port::parse_path_cost(item);
                                         // "0" is let through by name, whatever the parser makes
                                         // of it. In "0,0,77," the zeros pass this way, while "77"
                                         // passes when the parser gives it back unchanged.
                                         return item == "0" || (stored && *stored == item);
                                       });
     }},
};

// A field is fine when it is the "SYSTEM" marker, valid, or empty while unused.
template <auto Column, auto Enable>
GateResult vlan_address(const VlanConfig& r, std::string_view column,
                        bool (*valid)(std::string_view), vlan::VlanInputError::Kind kind) {
  const std::string& value = r.*Column;
  // Three ways to pass, tried in order. The marker passes whether or not the address is enabled;
  // an empty text passes only while disabled, unless `valid` accepts it; any other text must be
  // valid even while disabled.
  if (value == vlan::kSystem || valid(value) || (!(r.*Enable) && value.empty())) return {};
  return refuse(VlanConfig::kTable, column, vlan::VlanInputError{kind}.to_string());
}

using VlanKind = vlan::VlanInputError::Kind;

constexpr ColumnRule<VlanConfig> kVlan[] = {
    QUARVEL_RANGE(VlanConfig, conf_mark_no, rules::kVlanId),
    {"port_tags",
     {},
     [](const VlanConfig& r) -> GateResult {
       // Position in the text stands for the port, and an empty text passes because it holds no
       // wrong letter. Whether a letter clashes with another VLAN is judged later, in
       // kVlanReferences.
       if (r.port_tags.find_first_not_of(rules::kPortLetters) == std::string::npos) return {};
       return refuse(VlanConfig::kTable, "port_tags", "unknown port letter (U, T, E, D or Q)");
     }},
    {"ipv4_address", "ipv4_enable",
     [](const VlanConfig& r) {
       // The enable column is named twice: as text for the rule's dependency, and as a member
       // pointer for reading the flag. Both must mean the same column.
       return vlan_address<&VlanConfig::ipv4_address, &VlanConfig::ipv4_enable>(
           r, "ipv4_address", ipv4::is_address, VlanKind::InvalidIpv4Address);
     }},
    {"ipv4_netmask", "ipv4_enable",
     [](const VlanConfig& r) {
       return vlan_address<&VlanConfig::ipv4_netmask, &VlanConfig::ipv4_enable>(
           r, "ipv4_netmask", ipv4::is_netmask, VlanKind::InvalidIpv4Netmask);
     }},
    {"ipv6_address", "ipv6_enable",
     [](const VlanConfig& r) {
       return vlan_address<&VlanConfig::ipv6_address, &VlanConfig::ipv6_enable>(
           r, "ipv6_address", ipv6::is_cidr_address, VlanKind::InvalidIpv6Address);
     }},
};

// ---- References to other rows --------------------------------------------------------

// The ports of the switch: one row per port.
std::expected<int32_t, StageError> switch_port_count(storage::ConfigDb& db) {
  auto count = port::count_ports(db);
  if (!count) {
    // Marked as a database failure, not a refusal, so that callers can tell an unreadable table
    // from bad input. The place is the table alone, which leaves column() empty.
    return std::unexpected(StageError(StageError::Kind::DbFailure, std::string(PortConfig::kTable),
                                      count.error().to_string()));
  }
  return *count;
}

constexpr std::string_view kNoSuchPort = "the switch has no such port";

// A port of the switch, or 0 for an entry that has no port yet.
template <class R>
GateResult port_or_none(storage::ConfigDb& db, std::string_view column, int32_t port) {
  // Tested before the count is read, so an entry without a port needs no query and cannot fail on
  // the database.
  if (port == 0) return {};
  auto count = switch_port_count(db);
  if (!count) return std::unexpected(count.error());
  // Ports count from 1. With 10 rows, 1 to 10 pass, while 11 and negative numbers are refused.
  if (port >= 1 && port <= *count) return {};
  return refuse(R::kTable, column, std::string(kNoSuchPort));
}

// Fits records whose column is called "port" and may be 0. The third parameter, the row as it was
// before, is not needed: the verdict depends on the new port alone.
#define QUARVEL_PORT_REFERENCE(R)                             \
  ReferenceRule<R> {                                          \
    "port", [](storage::ConfigDb& db, const R& r, const R*) { \
      return port_or_none<R>(db, "port", r.port);             \
    }                                                         \
  }

constexpr ReferenceRule<MirrorConfig> kMirrorReferences[] = {
    QUARVEL_PORT_REFERENCE(MirrorConfig),
    {"ports",
     [](storage::ConfigDb& db, const MirrorConfig& r, const MirrorConfig*) -> GateResult {
       // Mirroring without source ports is a valid state, and it is settled without asking the
       // database.
       if (r.ports.empty()) return {};
       auto count = switch_port_count(db);
       // A failed count is passed on unchanged, so it stays a database failure and does not turn
       // into a refusal of the port list.
       if (!count) return std::unexpected(count.error());
       return each_item<MirrorConfig>("ports", r.ports,
                                      "must be a comma list of the switch's port numbers",
                                      [&](std::string_view item) {
                                        // The count was read once before the walk and is captured
                                        // by reference. An item that is not a number and one
                                        // outside the switch's ports get the same refusal.
                                        const auto port = helpers::parse_decimal<int32_t>(item);
                                        return port && *port >= 1 && *port <= *count;
                                      });
     }},
};

constexpr ReferenceRule<PortConfig> kPortReferences[] = {
    {"allowed_vlans",
     [](storage::ConfigDb& db, const PortConfig& r, const PortConfig*) -> GateResult {
       if (r.allowed_vlans.empty()) return {};
       // The VLAN ids are read when the check runs, so the list is held against the VLANs the
       // database has at that moment.
       return refused<PortConfig>(
           "allowed_vlans", port::check_allowed_vlans(r.allowed_vlans, area_support::vlan_ids(db)));
     }},
};

constexpr ReferenceRule<PingWatchdogConfig> kWatchdogReferences[] = {
    QUARVEL_PORT_REFERENCE(PingWatchdogConfig),
};

constexpr ReferenceRule<PortBounceConfig> kBounceReferences[] = {
    QUARVEL_PORT_REFERENCE(PortBounceConfig),
};

#undef QUARVEL_PORT_REFERENCE

constexpr ReferenceRule<QosRuleConfig> kQosReferences[] = {
    {"port",
     [](storage::ConfigDb& db, const QosRuleConfig& r, const QosRuleConfig*) -> GateResult {
       auto count = switch_port_count(db);
       if (!count) return std::unexpected(count.error());
       // Port 0 is accepted, as in port_or_none, but the count is read even then. The refusal uses
       // the message of the rules area.
       if (r.port >= 0 && r.port <= *count) return {};
       return refuse(
           QosRuleConfig::kTable, "port",
           qos::QosRuleInputError{qos::QosRuleInputError::Kind::PortOutOfRange}.to_string());
     }},
    // Judged when the value changes: a changed type keeps the old value, which the
    // builder then leaves out. A rule has no value until one is set.
    {"value",
     [](storage::ConfigDb& db, const QosRuleConfig& r, const QosRuleConfig*) -> GateResult {
       if (r.value.empty()) return {};
       // The type decides how the value is read, so both are taken from the same row. The VLAN ids
       // go along for values that name a VLAN.
       const auto value = qos::value_for_type(r.qos_type, r.value, area_support::vlan_ids(db));
       if (value) return {};
       return refuse(QosRuleConfig::kTable, "value", value.error().to_string());
     }},
};

// A port is untagged, double tagged or QinQ in one VLAN at most: judged for each port
// whose letter changes to one of these.
constexpr ReferenceRule<VlanConfig> kVlanReferences[] = {
    {"port_tags",
     [](storage::ConfigDb& db, const VlanConfig& r, const VlanConfig* prior) -> GateResult {
       for (size_t i = 0; i < r.port_tags.size(); ++i) {
         const char letter = r.port_tags[i];
         // Tagged ports ("T") and ports marked "E" may be in several VLANs at once, so their
         // letters need no look at the other rows.
         if (std::string_view("UDQ").find(letter) == std::string_view::npos) continue;
         // An unchanged letter is not judged again: from "UTT" to "UUT" only port 2 is checked. A
         // new row has no `prior`, and a shorter one lacks the later ports; in both cases the
         // letter counts as changed.
         if (prior != nullptr && i < prior->port_tags.size() && prior->port_tags[i] == letter) {
           continue;
         }
         // Letters are stored from index 0, ports are numbered from 1.
         const auto port = static_cast<uint32_t>(i + 1);
         if (auto fine = vlan::check_port_tag(db, port, std::string(1, letter), r.conf_mark_no);
             !fine) {
           // Stops at the first clash and names the port, since the column holds the letters of
           // many ports.
           return refuse(VlanConfig::kTable, "port_tags",
                         fmt::format("port {}: {}", port, fine.error().to_string()));
         }
       }
       return {};
     }},
};

constexpr ReferenceRule<STPMstiConfig> kMstiReferences[] = {
    // A new instance maps no VLAN yet.
    {"vlan_list",
     [](storage::ConfigDb& db, const STPMstiConfig& r, const STPMstiConfig*) -> GateResult {
       // The empty list is accepted here, so check_vlan_list is asked about real lists alone.
       if (r.vlan_list.empty()) return {};
       return refused<STPMstiConfig>("vlan_list", stp::check_vlan_list(db, r.vlan_list));
     }},
};

#undef QUARVEL_RULE
#undef QUARVEL_RANGE
#undef QUARVEL_WORDS
#undef QUARVEL_LONG_TEXT

}  // namespace

// The record type is found from the return type, so the signature picks the specialisation and
// must match the element type of the array. The spans point at constant arrays that last as long
// as the program, so callers may keep them.
template <>
std::span<const ColumnRule<SwitchConfig>> column_rules() {
  return kSwitch;
}
template <>
std::span<const ColumnRule<AccessControlConfig>> column_rules() {
  return kAccessControl;
}
template <>
std::span<const ColumnRule<CredentialsConfig>> column_rules() {
  return kCredentials;
}
template <>
std::span<const ColumnRule<DiscoveryConfig>> column_rules() {
  // An empty span says that the columns have no rule of their own here; a loop over it does
  // nothing.
  return {};
}
template <>
std::span<const ColumnRule<IPv4Config>> column_rules() {
  return kIpv4;
}
template <>
std::span<const ColumnRule<IPv6Config>> column_rules() {
  return kIpv6;
}
template <>
std::span<const ColumnRule<MirrorConfig>> column_rules() {
  // The mirror's columns have no rule that the row alone could settle; its ports are judged by
  // reference_rules instead.
  return {};
}
template <>
std::span<const ColumnRule<NtpConfig>> column_rules() {
  return kNtp;
}
template <>
std::span<const ColumnRule<PingWatchdogConfig>> column_rules() {
  return kWatchdog;
}
template <>
std::span<const ColumnRule<PortConfig>> column_rules() {
  return kPort;
}
template <>
std::span<const ColumnRule<PortBounceConfig>> column_rules() {
  return kBounce;
}
template <>
std::span<const ColumnRule<QosRuleConfig>> column_rules() {
  return kQos;
}
template <>
std::span<const ColumnRule<RadiusConfig>> column_rules() {
  return kRadius;
}
template <>
std::span<const ColumnRule<SMTPConfig>> column_rules() {
  return kSmtp;
}
template <>
std::span<const ColumnRule<SNMPConfig>> column_rules() {
  return kSnmp;
}
template <>
std::span<const ColumnRule<SSHConfig>> column_rules() {
  return kSsh;
}
template <>
std::span<const ColumnRule<SSHKeys>> column_rules() {
  return kSshKeys;
}
template <>
std::span<const ColumnRule<StormControlConfig>> column_rules() {
  return kStormControl;
}
template <>
std::span<const ColumnRule<SyslogConfig>> column_rules() {
  return kSyslog;
}
template <>
std::span<const ColumnRule<STPConfig>> column_rules() {
  return kStp;
}
template <>
std::span<const ColumnRule<WebServerConfig>> column_rules() {
  return kWebServer;
}
template <>
std::span<const ColumnRule<AutoBackupConfig>> column_rules() {
  return kAutoBackup;
}
template <>
std::span<const ColumnRule<IgmpSnoopingConfig>> column_rules() {
  return {};
}
template <>
std::span<const ColumnRule<LocationConfig>> column_rules() {
  return kLocation;
}
template <>
std::span<const ColumnRule<PowerConfig>> column_rules() {
  return kPower;
}
template <>
std::span<const ColumnRule<SerialConfig>> column_rules() {
  return kSerial;
}
template <>
std::span<const ColumnRule<VlanConfig>> column_rules() {
  return kVlan;
}
template <>
std::span<const ColumnRule<STPMstiConfig>> column_rules() {
  return kMsti;
}
template <>
std::span<const ColumnRule<LagConfig>> column_rules() {
  return {};
}
template <>
std::span<const ColumnRule<QuarvelProcsConfig>> column_rules() {
  return {};
}

// These rules need the database as well as the row: they ask whether a port or VLAN exists, or
// whether another VLAN already claims a port.
template <>
std::span<const ReferenceRule<MirrorConfig>> reference_rules() {
  return kMirrorReferences;
}
template <>
std::span<const ReferenceRule<PortConfig>> reference_rules() {
  return kPortReferences;
}
template <>
std::span<const ReferenceRule<PingWatchdogConfig>> reference_rules() {
  return kWatchdogReferences;
}
template <>
std::span<const ReferenceRule<PortBounceConfig>> reference_rules() {
  return kBounceReferences;
}
template <>
std::span<const ReferenceRule<QosRuleConfig>> reference_rules() {
  return kQosReferences;
}
template <>
std::span<const ReferenceRule<VlanConfig>> reference_rules() {
  return kVlanReferences;
}
template <>
std::span<const ReferenceRule<STPMstiConfig>> reference_rules() {
  return kMstiReferences;
}

// Runs the collected checks in the order they are held and stops at the first failure, so one
// error is reported even when several rows are wrong.
GateResult ReferenceBatch::judge(storage::ConfigDb& db) const {
  for (const Pending& pending : checks_) {
    auto checked = pending.check(db);
    if (checked) continue;
    StageError error = std::move(checked.error());
    // Only a refusal gets a new place. A database failure keeps its table name, because it is not
    // about a field the user filled in.
    if (error.kind == StageError::Kind::Refused && pending.name_of) {
      // column() views the old `where`, so the name is looked up before `where` is overwritten. An
      // empty answer leaves the "table.column" form in place.
      if (std::string path = pending.name_of(error.column()); !path.empty()) {
        error.where = std::move(path);
      }
    }
    return std::unexpected(std::move(error));
  }
  return {};
}

}  // namespace stage_gate
}  // namespace quarvel
