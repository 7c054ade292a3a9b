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

// field_from_key's answer for a key that names no member: its value is skipped.
inline constexpr int kIgnoredField = -1;

}  // namespace quarvel::json

// Declares, inside a record, the operations every JSON record offers; the record's
// .cpp defines them with QUARVEL_JSON_RECORD_CODEC.
#define QUARVEL_JSON_RECORD_DECL(T)                                  \
  static std::expected<T, ::quarvel::json::DecodeError> deserialize( \
      ::quarvel::json::Reader& reader);                              \
  static bool read_fields(::quarvel::json::Reader& reader, T& out);  \
  static int field_from_key(std::string_view key);                   \
  static std::string describe();                                     \
  void write_json(::quarvel::json::Writer& writer) const
