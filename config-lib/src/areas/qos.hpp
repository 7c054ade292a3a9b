#pragma once

// The QoS rule area ("qosruleconfigs"): the rule under edit, its setters with their
// parsers and value checks, and the rule table's ICLI builder.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::port {
class InterfaceNames;
}

namespace quarvel::qos {

// The nine rule types, as `qos_type` holds them.
inline constexpr std::array<std::string_view, 9> kRuleTypes{"ETHER",
                                                            "SOURCE MAC",
                                                            "DSCP",
                                                            "VLAN ID",
                                                            "PCP",
                                                            "IP PROTOCOL",
                                                            "SOURCE IP",
                                                            "DESTINATION TCP PORT",
                                                            "DESTINATION UDP PORT"};

// Why a rule input is refused.
struct QosRuleInputError {
  enum class Kind {
    InvalidType,
    InvalidStoredType,
    InvalidPortSelection,
    PortOutOfRange,
    QueueOutOfRange,
    SaveFailed,
    TypeNotSet,
    EmptyValue,
    InvalidSourceIp,
    InvalidEtherType,
    InvalidSourceMac,
    InvalidDscp,
    InvalidVlanId,
    InvalidPcp,
    InvalidIpProtocol,
    InvalidTcpPort,
    InvalidUdpPort,
  };
  Kind kind;

  std::string to_string() const;
  bool operator==(const QosRuleInputError&) const = default;
};

template <typename T>
using QosResult = std::expected<T, QosRuleInputError>;

// A rule that has no row yet: ETHER on all ports, queue 0, enabled, empty value.
QosRuleConfig new_rule(int32_t rule);

// The rule's newest staged row (a staged deletion too), else its newest applied row,
// else a new rule. Each read opens its own connection.
QosRuleConfig staged_or_new(int32_t rule);

// A type text from any letter case with white space around, as stored.
QosResult<std::string> parse_type(std::string_view text);

// "all" (0) or a port number from 1 to `port_count`. The first form counts the ports
// on its own connection; a failed count ends the running task.
QosResult<int32_t> parse_port(std::string_view text);
QosResult<int32_t> parse_port(std::string_view text, int32_t port_count);

// The stored (and sent) form of a match value for a rule type: trimmed, lower case,
// numbers in plain decimal, an EtherType with one "0x". `vlans` are the VLAN numbers
// that have a row, ascending.
QosResult<std::string> value_for_type(std::string_view type, std::string_view value,
                                      std::span<const int32_t> vlans);

// The value check of the setters: the rule's type comes from its newest row; a rule
// number without any row cannot take a value.
QosResult<std::string> check_value(storage::ConfigDb& db, int32_t rule, std::string_view value);

// A whole rule before a writer stages it: a known type, a port of the switch or all
// ports, a queue 0 .. 7 and a value that suits its type.
QosResult<void> check_rule(const QosRuleConfig& rule, std::span<const int32_t> vlans,
                           int32_t port_count);

// Setters: check one field, then store the whole rule as a new staged row.
QosResult<void> set_type(QosRuleConfig& rule, storage::ConfigDb& db, std::string text);
QosResult<void> set_value(QosRuleConfig& rule, storage::ConfigDb& db, std::string text);
QosResult<void> set_port(QosRuleConfig& rule, storage::ConfigDb& db, std::string text);
QosResult<void> set_queue(QosRuleConfig& rule, storage::ConfigDb& db, uint32_t queue);

// One rule's block for the row an apply reads: the rule line, or its removal when the
// rule is disabled or staged for deletion; nothing for an enabled rule whose value
// does not suit its type.
IcliLines rule_block(const QosRuleConfig& row, std::span<const int32_t> vlans,
                     const port::InterfaceNames& names);

// The rule table's ICLI builder: the rules with a staged row, or every applied rule.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::qos
