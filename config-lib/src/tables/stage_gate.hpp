#pragma once

// The one check every staged row passes, whoever stages it (CLI, web, backup restore,
// reset to defaults): no text column holds a control character, each column's rule
// holds, and so do its references to other rows (a VLAN that exists, a port the switch
// has, a port held U, D or Q by one VLAN at most). Address overlaps stay with the
// writers that know them. The builders still drop any unsafe line of a row that came in
// another way.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/config_db.hpp"
#include "sql/db_error.hpp"
#include "sql/record.hpp"
#include "tables/records.hpp"

namespace quarvel {

// Why nothing was staged, whoever stages (CLI, web post, restore, reset to defaults).
struct StageError {
  enum class Kind {
    Refused,    // a value that may not be staged (the web answers 422)
    DbFailure,  // the database refused a read or an insert
    Stale,      // a page older than the last apply (the web answers 409)
  };
  Kind kind = Kind::Refused;
  // Refused: "<table>.<column>" of the value, or the document member that holds it
  // ("Ports[2].MTU"); DbFailure: the table concerned, when one is.
  std::string where;
  std::string reason;

  StageError() = default;
  StageError(Kind k, std::string w, std::string r)
      : kind(k), where(std::move(w)), reason(std::move(r)) {}
  // A failed statement outside any one table (a transaction itself).
  StageError(const sql::DbError& error)  // NOLINT(google-explicit-constructor)
      : kind(Kind::DbFailure), reason(error.to_string()) {}

  static StageError refused(std::string where, std::string reason) {
    return {Kind::Refused, std::move(where), std::move(reason)};
  }

  // The column of a refusal given as "<table>.<column>"; empty otherwise.
  std::string_view column() const;

  // "<where>: <reason>", or the reason alone when no place is known.
  std::string to_string() const;
  bool operator==(const StageError&) const = default;
};

namespace stage_gate {

using GateResult = std::expected<void, StageError>;

// A refusal of `column` of `table`.
GateResult refuse(std::string_view table, std::string_view column, std::string reason);

// The check of one text column: no control character (C0, DEL and C1), and no more
// bytes than the column takes.
GateResult check_text(std::string_view table, std::string_view column, std::string_view value);

// One column's rule: judged when `column` (or `also`, a column the rule reads too)
// differs from the newest row of the key, and for every column of a new row.
template <class R>
struct ColumnRule {
  std::string_view column;
  std::string_view also;
  GateResult (*check)(const R&);
};

// The rules of a record type, declared once in the library (configs/column_rules.hpp
// has their limits); empty for a type whose columns need only the text check.
template <class R>
std::span<const ColumnRule<R>> column_rules();
template <>
std::span<const ColumnRule<SwitchConfig>> column_rules();
template <>
std::span<const ColumnRule<AccessControlConfig>> column_rules();
template <>
std::span<const ColumnRule<CredentialsConfig>> column_rules();
template <>
std::span<const ColumnRule<DiscoveryConfig>> column_rules();
template <>
std::span<const ColumnRule<IPv4Config>> column_rules();
template <>
std::span<const ColumnRule<IPv6Config>> column_rules();
template <>
std::span<const ColumnRule<MirrorConfig>> column_rules();
template <>
std::span<const ColumnRule<NtpConfig>> column_rules();
template <>
std::span<const ColumnRule<PingWatchdogConfig>> column_rules();
template <>
std::span<const ColumnRule<PortConfig>> column_rules();
template <>
std::span<const ColumnRule<PortBounceConfig>> column_rules();
template <>
std::span<const ColumnRule<QosRuleConfig>> column_rules();
template <>
std::span<const ColumnRule<RadiusConfig>> column_rules();
template <>
std::span<const ColumnRule<SMTPConfig>> column_rules();
template <>
std::span<const ColumnRule<SNMPConfig>> column_rules();
template <>
std::span<const ColumnRule<SSHConfig>> column_rules();
template <>
std::span<const ColumnRule<SSHKeys>> column_rules();
template <>
std::span<const ColumnRule<StormControlConfig>> column_rules();
template <>
std::span<const ColumnRule<SyslogConfig>> column_rules();
template <>
std::span<const ColumnRule<STPConfig>> column_rules();
template <>
std::span<const ColumnRule<WebServerConfig>> column_rules();
template <>
std::span<const ColumnRule<AutoBackupConfig>> column_rules();
template <>
std::span<const ColumnRule<IgmpSnoopingConfig>> column_rules();
template <>
std::span<const ColumnRule<LocationConfig>> column_rules();
template <>
std::span<const ColumnRule<PowerConfig>> column_rules();
template <>
std::span<const ColumnRule<SerialConfig>> column_rules();
template <>
std::span<const ColumnRule<VlanConfig>> column_rules();
template <>
std::span<const ColumnRule<STPMstiConfig>> column_rules();
template <>
std::span<const ColumnRule<LagConfig>> column_rules();
template <>
std::span<const ColumnRule<QuarvelProcsConfig>> column_rules();

// The names of the columns whose value differs between `row` and `prior`; every column
// when there is no prior row.
template <class R>
std::vector<std::string_view> changed_columns(const R& row, const R* prior) {
  std::vector<std::string_view> changed;
  for_each_field<R>([&](const auto& field) {
    if (prior == nullptr || !(row.*(field.member) == prior->*(field.member))) {
      changed.push_back(field.name);
    }
  });
  return changed;
}

// The check of one record before it is staged, against `prior`, the newest row of its
// key (staged, else applied; none for a new entry). Only what changes is judged: a value
// stored before a rule was tightened stays as it is while other columns change. A
// deletion marker passes as it is: its values are never sent, and an entry stored before
// this check must stay removable.
template <class R>
GateResult check(const R& row, const R* prior = nullptr) {
  if constexpr (ListRecord<R>) {
    if (row.marked_delete == 1) return {};
  }
  const std::vector<std::string_view> changed = changed_columns(row, prior);
  const auto is_changed = [&](std::string_view column) {
    return !column.empty() && std::ranges::find(changed, column) != changed.end();
  };
  GateResult result;
  for_each_field<R>([&](const auto& field) {
    if constexpr (std::decay_t<decltype(field)>::kind == FieldKind::Text) {
      if (result && is_changed(field.name)) {
        result = check_text(R::kTable, field.name, row.*(field.member));
      }
    }
  });
  if (!result) return result;
  for (const ColumnRule<R>& rule : column_rules<R>()) {
    if (!is_changed(rule.column) && !is_changed(rule.also)) continue;
    if (auto r = rule.check(row); !r) return r;
  }
  return {};
}

// A rule that reads other rows, judged against the rows in force (the newest of each
// key, staged else applied) when `column` differs from the prior row or the entry is
// new. `prior` is none for a new entry.
template <class R>
struct ReferenceRule {
  std::string_view column;
  GateResult (*check)(storage::ConfigDb&, const R& row, const R* prior);
};

// The reference rules of a record type; none for most.
template <class R>
std::span<const ReferenceRule<R>> reference_rules() {
  return {};
}
template <>
std::span<const ReferenceRule<MirrorConfig>> reference_rules();
template <>
std::span<const ReferenceRule<PortConfig>> reference_rules();
template <>
std::span<const ReferenceRule<PingWatchdogConfig>> reference_rules();
template <>
std::span<const ReferenceRule<PortBounceConfig>> reference_rules();
template <>
std::span<const ReferenceRule<QosRuleConfig>> reference_rules();
template <>
std::span<const ReferenceRule<VlanConfig>> reference_rules();
template <>
std::span<const ReferenceRule<STPMstiConfig>> reference_rules();

// The reference rules of `row` against the database. A deletion marker, and a prior
// that is one, count as for check().
template <class R>
GateResult check_references(storage::ConfigDb& db, const R& row, const R* prior) {
  const auto rules = reference_rules<R>();
  if (rules.empty()) return {};
  if constexpr (ListRecord<R>) {
    if (row.marked_delete == 1) return {};
    // A staged deletion brought back is judged as a new entry.
    if (prior != nullptr && prior->marked_delete == 1) prior = nullptr;
  }
  const std::vector<std::string_view> changed = changed_columns(row, prior);
  for (const ReferenceRule<R>& rule : rules) {
    if (std::ranges::find(changed, rule.column) == changed.end()) continue;
    if (auto r = rule.check(db, row, prior); !r) return r;
  }
  return {};
}

// The reference checks of rows staged together (a posted document, a restore), judged
// once every row is in: a port moved from one VLAN to another in one post is judged
// against both VLANs' new letters, whichever row was written first.
class ReferenceBatch {
 public:
  using Check = std::function<GateResult(storage::ConfigDb&)>;
  // Where a refused column is reported ("Ports[2].MTU"); empty keeps the table's name.
  using NameOf = std::function<std::string(std::string_view column)>;

  void add(Check check, NameOf name_of) {
    checks_.push_back({std::move(check), std::move(name_of)});
  }
  GateResult judge(storage::ConfigDb& db) const;

 private:
  struct Pending {
    Check check;
    NameOf name_of;
  };
  std::vector<Pending> checks_;
};

}  // namespace stage_gate
}  // namespace quarvel
