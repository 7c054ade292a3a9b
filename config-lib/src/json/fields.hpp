#pragma once

// The member description of a JSON record: one Field per member, in declaration order,
// returned as a tuple by the record's static json_fields(). It drives decoding, key
// matching and encoding (json/codec.hpp), so no record spells out its mapping twice.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"

namespace quarvel::json {

class Reader;
class Writer;
class Value;

// required: must come; optional: may be missing or null (absent); defaulted: takes
// the member type's empty value when missing.
enum class Presence : std::uint8_t { required, optional, defaulted };

template <class C, class M>
struct Field {
  using Record = C;
  using Member = M;
  std::string_view key;
  M C::*member;
  Presence presence;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  return {key, member, Presence::required};
}

template <class C, class M>
constexpr Field<C, std::optional<M>> optional_field(std::string_view key,
                                                    std::optional<M> C::*member) {
  return {key, member, Presence::optional};
}

template <class C, class M>
constexpr Field<C, M> defaulted_field(std::string_view key, M C::*member) {
  return {key, member, Presence::defaulted};
}

// A record: a name for its description texts ("struct <kJsonName>") and its fields.
template <class T>
concept JsonRecord = requires {
  T::json_fields();
  { T::kJsonName } -> std::convertible_to<std::string_view>;
};

// How a record's members are written: in declaration order, or in ascending byte
// order of their names, as a JSON value holds them. A record that wants the latter
// says so with `static constexpr json::WriteOrder kJsonWriteOrder = WriteOrder::by_name`.
enum class WriteOrder : std::uint8_t { declaration, by_name };

template <class T>
constexpr WriteOrder write_order() {
  if constexpr (requires { T::kJsonWriteOrder; }) {
    return T::kJsonWriteOrder;
  } else {
    return WriteOrder::declaration;
  }
}

// field_from_key's answer for a key that names no member: its value is skipped.
inline constexpr int kIgnoredField = -1;

}  // namespace quarvel::json

// Declares, inside a record, the operations every JSON record offers; the record's
// .cpp defines them with QUARVEL_JSON_RECORD_CODEC.
#define QUARVEL_JSON_RECORD_DECL(T)                                   \
  static std::expected<T, ::quarvel::json::DecodeError> deserialize(  \
      ::quarvel::json::Reader& reader);                               \
  static bool read_fields(::quarvel::json::Reader& reader, T& out);   \
  static bool read_elements(::quarvel::json::Reader& reader, T& out); \
  static int field_from_key(std::string_view key);                    \
  static std::string describe();                                      \
  void write_json(::quarvel::json::Writer& writer) const

// Declares, besides, the record as a JSON value (json/value.hpp): an object whose
// members are ordered by name, absent optional members left out, non-finite floats
// null. The .cpp adds QUARVEL_JSON_SERIALIZE_CODEC.
#define QUARVEL_JSON_SERIALIZE_DECL(T) ::quarvel::json::Value serialize() const

// Declares serialize and, the other way, deserialize, which takes a value (consumed)
// and gives the record or the one error text. The .cpp adds QUARVEL_JSON_VALUE_CODEC.
#define QUARVEL_JSON_VALUE_DECL(T) \
  QUARVEL_JSON_SERIALIZE_DECL(T);  \
  static std::expected<T, std::string> deserialize(::quarvel::json::Value value)
