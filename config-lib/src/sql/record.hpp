#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/platform.hpp"
#include "sql/sql_value.hpp"
#include "sql/table_model.hpp"

namespace quarvel {

// The five field kinds of a configuration record, from the member's C++ type.
enum class FieldKind { Id, Int32, Int64, Bool, Text };

template <class M>
constexpr FieldKind field_kind() {
  if constexpr (std::is_same_v<M, std::optional<int32_t>>) {
    return FieldKind::Id;
  } else if constexpr (std::is_same_v<M, int32_t>) {
    return FieldKind::Int32;
  } else if constexpr (std::is_same_v<M, int64_t>) {
    return FieldKind::Int64;
  } else if constexpr (std::is_same_v<M, bool>) {
    return FieldKind::Bool;
  } else {
    static_assert(std::is_same_v<M, std::string>, "unsupported record field type");
    return FieldKind::Text;
  }
}

// One column of a record: its name, the member that holds it, and the SQL text of
// its default when the column has one.
template <class R, class M>
struct Field {
  using Record = R;
  using Member = M;
  static constexpr FieldKind kind = field_kind<M>();
  std::string_view name;
  M R::*member;
  std::string_view default_sql = {};
};

template <class R, class M>
constexpr Field<R, M> make_field(std::string_view name, M R::*member,
                                 std::string_view default_sql = {}) {
  return Field<R, M>{name, member, default_sql};
}

template <std::size_t I, class F>
struct FieldSlot {
  F field;
};

template <class Indexes, class... F>
struct FieldSlots;

template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
  constexpr explicit FieldSlots(F... fields) : FieldSlot<I, F>{fields}... {}

  template <class Fn>
  constexpr void for_each(Fn& fn) const {
    (fn(static_cast<const FieldSlot<I, F>&>(*this).field), ...);
  }
};

// A record's fields in column order, as its fields() returns them. Not a std::tuple:
// deducing a tuple of thirty fields through its constructor overloads cost every unit
// that includes the records about half of its compile time.
template <class... F>
struct FieldList : FieldSlots<std::index_sequence_for<F...>, F...> {
  static constexpr std::size_t size = sizeof...(F);
  constexpr FieldList(F... fields) : FieldSlots<std::index_sequence_for<F...>, F...>(fields...) {}
};

// Calls f(field) for every column of R in column order.
template <class R, class F>
constexpr void for_each_field(F&& f) {
  R::fields().for_each(f);
}

template <class R>
constexpr std::size_t column_count() {
  return decltype(R::fields())::size;
}

template <class R>
concept ListRecord = requires(R r) {
  { r.conf_mark_no } -> std::convertible_to<int32_t>;
  { r.marked_delete } -> std::convertible_to<int32_t>;
};

// The value of one field as the store binds it; nothing for an absent id.
template <class M>
std::optional<sql::SqlValue> to_sql_value(const M& value) {
  if constexpr (std::is_same_v<M, std::optional<int32_t>>) {
    if (!value) return std::nullopt;
    return sql::SqlValue(*value);
  } else {
    return sql::SqlValue(value);
  }
}

// The static description of R's table, built once from R::fields().
template <class R>
const TableModel& table_model() {
  static const TableModel model = [] {
    TableModel m;
    m.name = std::string(R::kTable);
    for_each_field<R>([&](const auto& field) {
      using FieldT = std::decay_t<decltype(field)>;
      ColumnDef c;
      c.name = std::string(field.name);
      c.table = m.name;
      c.type = FieldT::kind == FieldKind::Text ? SqlType::Text : SqlType::Integer;
      if constexpr (FieldT::kind == FieldKind::Id) {
        c.constraints = {Constraint::PrimaryKey, Constraint::Autoincrement, Constraint::NotNull};
      } else {
        c.constraints = {Constraint::NotNull};
      }
      if (!field.default_sql.empty()) {
        // Only boolean switches carry a default in this schema.
        c.default_value =
            DefaultValue{sql::SqlValue(field.default_sql == "1"), std::string(field.default_sql)};
      }
      m.columns.push_back(std::move(c));
    });
    return m;
  }();
  return model;
}

// The record's value for one column, by its name (case-sensitive). A name the
// record does not have is a program error and ends the running task.
template <class R>
std::optional<sql::SqlValue> column_value(const R& record, std::string_view column) {
  std::optional<sql::SqlValue> result;
  bool found = false;
  for_each_field<R>([&](const auto& field) {
    if (found || field.name != column) return;
    found = true;
    result = to_sql_value(record.*(field.member));
  });
  if (!found) throw TaskAbort("Unknown column: " + std::string(column));
  return result;
}

template <class R>
std::optional<sql::SqlValue> column_value(const R& record, const ColumnDef& column) {
  return column_value(record, std::string_view(column.name));
}

// The id of a record read from the database; asking it of a record that was never
// stored is a program error.
template <class R>
int32_t stored_id(const R& record) {
  if (!record.id) throw TaskAbort("Record of " + std::string(R::kTable) + " has no id");
  return *record.id;
}

}  // namespace quarvel
