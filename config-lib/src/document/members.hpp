#pragma once

// One description per member of the configuration document: the column it sets and its
// conversion both ways. The document's build shows a row through it, the staging of a
// posted page puts a member into a row through it, and a refused column is reported
// with the member that sets it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "document/config_document.hpp"
#include "tables/records.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::bidir_data {

// Why a posted member cannot become its column: `where` follows the member's name ("[1]"
// for an item of a list member), `reason` is what the page is told.
struct Refusal {
  std::string where;
  std::string_view reason;
};

// One member of the document (or of a list entry, `Doc` being the entry) and the column
// it sets.
template <class Doc, class R>
struct Member {
  std::string_view name;
  std::string_view column;
  // The member put into the row, with the member's staging conversion; none for a member
  // that is only shown (a list's key, a value no writer of the page stages).
  void (*stage)(const Doc&, R&);
  // True when the posted member is the base's byte for byte; a text that converts to the
  // base's value but is not the base's (a number that does not read) is still judged.
  bool (*as_served)(const Doc&, const Doc&) = nullptr;
  // The member as the document shows the row; none for a member shown otherwise.
  void (*show)(const R&, Doc&) = nullptr;
  // Why the posted member cannot be staged at all (a number that does not read); none for
  // a member whose conversion takes any value.
  std::optional<Refusal> (*refused)(const Doc&) = nullptr;
};

// A member `field` of `E` that sets column `col` of `R` through `to_column`, and is shown
// from it through `to_member`.
#define QUARVEL_MEMBER_BOTH_WAYS(E, R, json, field, col, to_column, to_member) \
  ::quarvel::bidir_data::Member<E, R> {                                        \
    json, #col, [](const E& e, R& r) { r.col = to_column(e.field); },          \
        [](const E& a, const E& b) { return a.field == b.field; },             \
        [](const R& r, E& e) { e.field = to_member(r.col); }                   \
  }

// A member `field` of `E` that is only shown, from column `col` of `R` through `to_member`.
#define QUARVEL_MEMBER_SHOWN(E, R, json, field, col, to_member)                        \
  ::quarvel::bidir_data::Member<E, R> {                                                \
    json, #col, nullptr, nullptr, [](const R& r, E& e) { e.field = to_member(r.col); } \
  }

// Member conversions shared by the tables.
inline constexpr auto as_is = [](const auto& value) { return value; };
inline constexpr auto upper = [](const std::string& value) {
  return text::to_upper_unicode(value);
};
inline constexpr auto decimal = [](int64_t value) { return std::to_string(value); };

// The members of `members` that show `row`, put into `doc`.
template <class Doc, class R>
void show_members(std::span<const Member<Doc, R>> members, const R& row, Doc& doc) {
  for (const auto& member : members) {
    if (member.show != nullptr) member.show(row, doc);
  }
}

// The members of `members` that stage, put into `row`: a new row takes every member.
template <class Doc, class R>
void stage_members(std::span<const Member<Doc, R>> members, const Doc& doc, R& row) {
  for (const auto& member : members) {
    if (member.stage != nullptr) member.stage(doc, row);
  }
}

// The members of the document that the columns of the one-record table `R` hold.
template <class R>
std::span<const Member<ConfigDataJson, R>> document_members();

template <>
std::span<const Member<ConfigDataJson, SwitchConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, CredentialsConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, DiscoveryConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, IPv4Config>> document_members();
template <>
std::span<const Member<ConfigDataJson, IPv6Config>> document_members();
template <>
std::span<const Member<ConfigDataJson, MirrorConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, NtpConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, RadiusConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, SMTPConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, SNMPConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, SSHConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, StormControlConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, SyslogConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, STPConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, WebServerConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, AutoBackupConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, IgmpSnoopingConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, LocationConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, PowerConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, SerialConfig>> document_members();
template <>
std::span<const Member<ConfigDataJson, LagConfig>> document_members();

// The members of a list entry `E` that the columns of the list table `R` hold.
template <class E, class R>
std::span<const Member<E, R>> entry_members();

template <>
std::span<const Member<AccessControlJson, AccessControlConfig>> entry_members();
template <>
std::span<const Member<PingWatchdogJson, PingWatchdogConfig>> entry_members();
template <>
std::span<const Member<PortBounceJson, PortBounceConfig>> entry_members();
template <>
std::span<const Member<QosRuleJson, QosRuleConfig>> entry_members();

template <>
std::span<const Member<PortJson, PortConfig>> entry_members();
template <>
std::span<const Member<LacpJson, PortConfig>> entry_members();
template <>
std::span<const Member<VlanJson, VlanConfig>> entry_members();
template <>
std::span<const Member<MstiJson, STPMstiConfig>> entry_members();

// A member of an MSTI instance's port entry ("MSTI[0].Ports[2].Priority"): one item of a
// comma list in the instance's row, one item per port in port order.
struct MstiPortMember {
  std::string_view name;
  std::string_view column;
  std::string STPMstiConfig::*list;
  // The item a shorter list is filled up with.
  std::string_view filler;
  // The item the posted member stages; equal items are an unchanged member.
  std::string (*stage)(const MstiPortJson&);
  // The member as the document shows the item; the item is empty when the list has none.
  void (*show)(std::string_view item, MstiPortJson&);
  std::optional<Refusal> (*refused)(const MstiPortJson&);
};

std::span<const MstiPortMember> msti_port_members();

// A member of the document that no column holds: shown with a fixed value, never staged.
struct FixedMember {
  std::string_view name;
  void (*show)(ConfigDataJson&);
};

std::span<const FixedMember> fixed_members();

}  // namespace quarvel::bidir_data
