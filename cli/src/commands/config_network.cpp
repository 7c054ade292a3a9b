// Configuration mode: addresses, NTP, discovery, IGMP, mirror, storm control.

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "areas/area_support.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/mirror.hpp"
#include "areas/ntp.hpp"
#include "areas/ntp_zones.hpp"
#include "areas/port.hpp"
#include "areas/storm_control.hpp"
#include "commands/area_staging.hpp"
#include "commands/commands.hpp"
#include "tables/column_rules.hpp"
#include "tables/table_defaults.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::cli {

namespace {

// Stages changes to the switch's addressing, time, discovery, IGMP, mirror and storm-control
// settings. A handler takes its argument, returns if it is of another kind, checks the value, and
// then either writes a refusal or hands one field to the staging helpers with the Area of its
// table. The IPv4 address and netmask commands open the database after staging to look for VLAN
// conflicts, while the mirror commands open it before staging to learn how many ports exist. The
// show commands hand over to show_area. igmp_default exists because an Area takes its defaults as
// a function pointer.
IgmpSnoopingConfig igmp_default() { return IgmpSnoopingConfig{}; }

// All four discovery commands work on this one table, and each names its own flag in it.
constexpr Area<DiscoveryConfig> kDiscovery{&webconfig::discovery_default,
                                           "Error staging changes\n"};
constexpr Area<IgmpSnoopingConfig> kIgmp{&igmp_default, "Error staging changes\n"};
constexpr Area<IPv4Config> kIpv4{&ipv4::default_config, "\nError saving config\n"};
constexpr Area<IPv6Config> kIpv6{&ipv6::default_config, "\nError saving config\n"};
constexpr Area<NtpConfig> kNtp{&ntp::default_config, "\nError updating config\n"};
constexpr Area<MirrorConfig> kMirror{&mirror::default_config, "\nError saving config\n"};
// No text is given for a failed insert of a storm-control row; the mirror's.
constexpr Area<StormControlConfig> kStorm{&storm_control::default_config,
                                          "\nError saving config\n"};

// "\n<text>\n": the address areas' texts have no indent.
template <class E>
std::string plain_refusal(const E& error) {
  // Works for any error type with a to_string that yields a string, which lets the IPv4 and IPv6
  // handlers share it.
  return "\n" + error.to_string() + "\n";
}

// An IPv4 field checked by the area's check (four octets); address and netmask are
// then tested against the VLANs' own addresses, which only warns.
void stage_ipv4_field(CmdArg& arg, std::string IPv4Config::*field,
                      std::expected<void, ipv4::Ipv4InputError> (*check)(std::string_view),
                      bool test_conflicts) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // The check arrives as a function pointer, so each field brings its own rule while refusing and
  // staging stay the same for all of them. A refused value returns here, before anything is
  // staged.
  if (auto checked = check(input->text); !checked) {
    arg.out.write(plain_refusal(checked.error()));
    return;
  }
  // The conflict test below receives the database and not the typed value, so staging has to come
  // first for the new address or netmask to be part of what it reads.
  stage_area_field(arg.out, kIpv4, field, input->text);
  if (!test_conflicts) return;
  auto db = storage::open_config_db(false);
  // A conflict adds a message after the staging and does not take the staged value back.
  if (auto conflicts = ipv4::check_vlan_conflicts(db); !conflicts) {
    arg.out.write("\n\n" + conflicts.error().to_string() + "\n");
  }
}

// The ports of the board, as the staging gate counts them; none (and said so) when
// they cannot be read.
std::optional<int32_t> board_port_count(Output& out) {
  // The count is read from the database on each call and not cached. An empty result has already
  // been reported to the user, so callers just return without a message of their own.
  auto db = storage::open_config_db(false);
  const auto count = port::count_ports(db);
  if (!count) {
    out.write("\nError reading switch config\n");
    return std::nullopt;
  }
  return *count;
}

void stage_storm_rate(CmdArg& arg, std::string StormControlConfig::*field) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // The word that word_of returns is both looked up and stored, so the staged rate is spelled
  // exactly as in kStormRates. Rates are kept as text because the list mixes "none", plain numbers
  // and values with a K.
  const std::string rate = column_rules::word_of(input->text);
  if (std::ranges::find(column_rules::kStormRates, rate) == column_rules::kStormRates.end()) {
    // The accepted rates are written out by hand here, so this text has to be kept in step with
    // kStormRates.
    arg.out.write(
        "\nValid inputs: none,1,2,4,8,16,32,64,128,256,512,1K,2K,4K,8K,16K,32K,64K,128K,256K,"
        "512K,1024K\n");
    return;
  }
  stage_area_field(arg.out, kStorm, field, rate);
}

}  // namespace

void config_discovery_cisco(CmdArg arg) {
  switch_on_unless_applied(arg, kDiscovery, &DiscoveryConfig::cisco,
                           "\nCisco discovery already enabled\n");
}

void config_discovery_lldp(CmdArg arg) {
  switch_on_unless_applied(arg, kDiscovery, &DiscoveryConfig::lldp,
                           "\nLLDP discovery already enabled\n");
}

void config_discovery_show(CmdArg arg) { show_area<DiscoveryConfig>(arg); }

void config_discovery_tab(CmdArg arg) {
  switch_on_unless_applied(arg, kDiscovery, &DiscoveryConfig::tab, "\nDiscovery already enabled\n");
}

void config_discovery_ubiquiti(CmdArg arg) {
  switch_on_unless_applied(arg, kDiscovery, &DiscoveryConfig::ubiquiti,
                           "\nUbiquiti discovery already enabled\n");
}

void config_igmp_show(CmdArg arg) { show_area<IgmpSnoopingConfig>(arg); }

void config_igmp_snooping(CmdArg arg) {
  switch_on_unless_applied(arg, kIgmp, &IgmpSnoopingConfig::snooping,
                           "\nIgmp Snooping already enabled\n");
}

// The final true asks for the VLAN conflict test, since a new address can move the switch into a
// subnet that a VLAN already uses.
void config_ipv4_address(CmdArg arg) {
  stage_ipv4_field(arg, &IPv4Config::address, &ipv4::check_address, true);
}

// The DNS servers and the gateway pass false: they do not change the switch's own address or
// netmask, which are what the conflict test is about.
void config_ipv4_dns1(CmdArg arg) {
  stage_ipv4_field(arg, &IPv4Config::primary_dns, &ipv4::check_dns1, false);
}

void config_ipv4_dns2(CmdArg arg) {
  stage_ipv4_field(arg, &IPv4Config::secondary_dns, &ipv4::check_dns2, false);
}

void config_ipv4_gateway(CmdArg arg) {
  stage_ipv4_field(arg, &IPv4Config::gateway, &ipv4::check_gateway, false);
}

void config_ipv4_mode(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // parse_mode yields the value to store, so what gets staged is the parser's result and not the
  // text as typed. The IPv6 mode works the same way.
  auto mode = ipv4::parse_mode(input->text);
  if (!mode) {
    arg.out.write(plain_refusal(mode.error()));
    return;
  }
  stage_area_field(arg.out, kIpv4, &IPv4Config::mode, std::move(*mode));
}

// The mask decides how much the switch's subnet covers, so it gets the conflict test too. Going
// from a /24 to a /16 makes the subnet 256 times as large, which can take in a VLAN's address that
// lay outside before.
void config_ipv4_netmask(CmdArg arg) {
  stage_ipv4_field(arg, &IPv4Config::netmask, &ipv4::check_netmask, true);
}

void config_ipv4_show(CmdArg arg) { show_area<IPv4Config>(arg); }

void config_ipv6_address(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // The same check, refuse and stage sequence as for an IPv4 field, but with no conflict test
  // after it.
  if (auto checked = ipv6::check_address(input->text); !checked) {
    arg.out.write(plain_refusal(checked.error()));
    return;
  }
  stage_area_field(arg.out, kIpv6, &IPv6Config::address, input->text);
}

void config_ipv6_enable(CmdArg arg) {
  switch_on_unless_applied(arg, kIpv6, &IPv6Config::enable, "\nIPv6 already enabled\n");
}

void config_ipv6_mode(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  auto mode = ipv6::parse_mode(input->text);
  if (!mode) {
    arg.out.write(plain_refusal(mode.error()));
    return;
  }
  stage_area_field(arg.out, kIpv6, &IPv6Config::mode, std::move(*mode));
}

void config_ipv6_show(CmdArg arg) { show_area<IPv6Config>(arg); }

void config_mirror_ports(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  constexpr std::string_view kUsage = "\nEnter a comma delimited set of ports (example: 1,3,5 )\n";
  // Empty input gets the usage text before the database is opened.
  if (input->text.empty()) {
    arg.out.write(kUsage);
    return;
  }
  // Read once ahead of the loop, so every port in the list is measured against the same count.
  // Failure has been reported by then.
  const auto count = board_port_count(arg.out);
  if (!count) return;
  // Every piece must pass before anything is staged, so one bad entry refuses the whole list. On a
  // board with 10 ports, "1,3,12" passes 1 and 3 and then stops at 12 with "value: 12 is not a
  // valid port".
  for (std::string_view piece : area_support::split(text::trim(input->text), ',')) {
    const auto port = helpers::parse_decimal<int32_t>(piece);
    if (!port) {
      arg.out.write(kUsage);
      return;
    }
    if (*port < 1 || *port > *count) {
      arg.out.write(fmt::format("\n value: {} is not a valid port\n", *port));
      return;
    }
  }
  // The list is staged as typed, including its order, blanks and repeats, and not rebuilt from the
  // parsed numbers. Whoever reads the field has to split it again.
  stage_area_field(arg.out, kMirror, &MirrorConfig::ports, input->text);
}

void config_mirror_show(CmdArg arg) { show_area<MirrorConfig>(arg); }

// NONE: no destination port.
void config_mirror_to_port(CmdArg arg) {
  // Two kinds of absence are kept apart: a null pointer is an argument of another kind, while a
  // present argument with no number in it is the user's NONE.
  const auto* input = arg.get<arg::OptionalNumber>();
  if (input == nullptr) return;
  // NONE skips the port count, so the destination can be cleared even when the ports cannot be
  // read.
  if (input->number) {
    const auto count = board_port_count(arg.out);
    if (!count) return;
    if (*input->number < 1 || *input->number > *count) {
      arg.out.write(fmt::format("\nEnter a valid port number (1-{})\n", *count));
      return;
    }
  }
  // 0 is stored for no destination. It cannot be confused with a port, because the test above
  // accepts numbers from 1 up.
  stage_area_field(arg.out, kMirror, &MirrorConfig::port, input->number.value_or(0));
}

void config_ntp_enable(CmdArg arg) {
  switch_on_unless_applied(arg, kNtp, &NtpConfig::enable, "\nNTP already enabled\n");
}

void config_ntp_host(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // The length test gives a short input a plain prompt; longer text goes on to check_host, whose
  // own error says what is wrong with it.
  if (!column_rules::long_enough(input->text)) {
    arg.out.write("\nEnter a host url/ip for ntp\n");
    return;
  }
  if (auto checked = ntp::check_host(input->text); !checked) {
    arg.out.write(refusal_line(checked.error().to_string()));
    return;
  }
  stage_area_field(arg.out, kNtp, &NtpConfig::host, input->text);
}

void config_ntp_show(CmdArg arg) { show_area<NtpConfig>(arg); }

void config_ntp_timezones(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // This command lists and stages nothing. The heading is written even when no zone matches the
  // filter, and the whole listing goes out in a single write.
  std::string listing = "\n\nValid Timezones:\n-----------------------\n";
  for (std::string_view zone : ntp::matching_zones(input->text)) {
    listing += "  " + std::string(zone) + "  \n";
  }
  arg.out.write(listing);
}

// Stored as typed: the apply reads a blank as the underscore.
void config_ntp_zone(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  if (!ntp::is_valid_zone(input->text)) {
    arg.out.write(
        "\nEnter a valid timezone, use \"ntp timezones <zone_filter>\" to get a list of valid "
        "zones\n");
    return;
  }
  stage_area_field(arg.out, kNtp, &NtpConfig::zone, input->text);
}

// Broadcast, multicast and unicast each have their own rate field in one table and accept the same
// rates.
void config_storm_control_broadcast(CmdArg arg) {
  stage_storm_rate(arg, &StormControlConfig::broadcast);
}

void config_storm_control_multicast(CmdArg arg) {
  stage_storm_rate(arg, &StormControlConfig::multicast);
}

void config_storm_control_show(CmdArg arg) { show_area<StormControlConfig>(arg); }

void config_storm_control_unicast(CmdArg arg) {
  stage_storm_rate(arg, &StormControlConfig::unicast);
}

}  // namespace quarvel::cli
