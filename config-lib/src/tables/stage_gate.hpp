#pragma once

// The one check every staged row passes, whoever stages it (CLI, web, backup restore):
// no text column holds a control character, and each area's own format checks hold.
// Relations to other rows (a VLAN that exists, a port within the port count, address
// overlaps) stay with the writers that know them. The builders still drop any unsafe
// line of a row that came in another way.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "sql/record.hpp"

namespace quarvel {

struct AccessControlConfig;
struct CredentialsConfig;
struct IPv4Config;
struct IPv6Config;
struct NtpConfig;
struct PortConfig;
struct QosRuleConfig;
struct RadiusConfig;
struct SNMPConfig;
struct SSHKeys;
struct StormControlConfig;
struct STPConfig;
struct STPMstiConfig;
struct VlanConfig;

// Why a row was not staged. A refusal names the table and column of the value and says
// what is wrong with it (the area's own text); a database failure names the table.
struct StageError {
  enum class Kind { Refused, DbFailure };
  Kind kind = Kind::Refused;
  std::string_view table;
  std::string_view column;  // Refused only
  std::string reason;

  // "<table>.<column>: <reason>", or "<table>: <reason>" for a database failure.
  std::string to_string() const;
  bool operator==(const StageError&) const = default;
};

namespace stage_gate {

using GateResult = std::expected<void, StageError>;

// A refusal of `column` of `table`.
GateResult refuse(std::string_view table, std::string_view column, std::string reason);

// The control-character check of one text column (C0, DEL and C1).
GateResult check_text(std::string_view table, std::string_view column, std::string_view value);

// The area checks; a record type without any needs only the text check.
template <class R>
GateResult area_check(const R&) {
  return {};
}
GateResult area_check(const AccessControlConfig& row);
GateResult area_check(const CredentialsConfig& row);
GateResult area_check(const IPv4Config& row);
GateResult area_check(const IPv6Config& row);
GateResult area_check(const NtpConfig& row);
GateResult area_check(const PortConfig& row);
GateResult area_check(const QosRuleConfig& row);
GateResult area_check(const RadiusConfig& row);
GateResult area_check(const SNMPConfig& row);
GateResult area_check(const SSHKeys& row);
GateResult area_check(const StormControlConfig& row);
GateResult area_check(const STPConfig& row);
GateResult area_check(const STPMstiConfig& row);
GateResult area_check(const VlanConfig& row);

// The check of one record before it is staged. A deletion marker passes as it is: its
// values are never sent, and an entry stored before this check must stay removable.
template <class R>
GateResult check(const R& row) {
  if constexpr (ListRecord<R>) {
    if (row.marked_delete == 1) return {};
  }
  GateResult result;
  for_each_field<R>([&](const auto& field) {
    if constexpr (std::decay_t<decltype(field)>::kind == FieldKind::Text) {
      if (result) result = check_text(R::kTable, field.name, row.*(field.member));
    }
  });
  if (!result) return result;
  return area_check(row);
}

}  // namespace stage_gate
}  // namespace quarvel
