/*
 * Turns each record's json_fields() tuple into tables of per-member functions at compile time, so
 * that reading a key at run time is a lookup and an indirect call. JSON text goes through
 * decode_record into read_fields or read_elements, which call decode_value for the members and so
 * recurse into lists and nested records; settle_members then deals with the members that did not
 * come. record_from_value follows the same path over a Value. The inner decoders return false and
 * leave the error in the Reader or in the error string, and the public functions turn that into
 * std::expected. Encoding walks the same tuple towards a Writer or a Value.
 */
#pragma once

// The record codec: decoding and encoding of any JsonRecord from its member
// description, from and to JSON text or a JSON value. Include it only in the .cpp that
// instantiates a record's codec; record headers include json/fields.hpp and declare
// plain functions (QUARVEL_JSON_RECORD_DECL, QUARVEL_JSON_VALUE_DECL).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/error.hpp"
#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace quarvel::json {

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(T::json_fields())>;
}

// "struct <name>": how errors name a record.
template <JsonRecord T>
std::string describe() {
  return "struct " + std::string(T::kJsonName);
}

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

// Keys grouped by length, so that a key is compared with the few names of its length.
template <class T>
struct KeyIndex {
  // Member numbers are positions in json_fields(), that is, declaration order. The decoder tables
  // and the `seen` arrays use the same numbering, so an index from here can be used there
  // directly.
  static constexpr std::size_t kCount = field_count<T>();
  static constexpr auto keys = [] {
    std::array<std::string_view, kCount> k{};
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((k[i++] = f.key), ...); }, T::json_fields());
    return k;
  }();
  // Stays 0 for a record without members, which still leaves `starts` with two entries, so a
  // lookup in it finds an empty range instead of reading past the end.
  static constexpr std::size_t kMaxLength = [] {
    std::size_t m = 0;
    for (const auto& k : keys) m = std::max(m, k.size());
    return m;
  }();
  // Member numbers ordered by key length; starts[n] is where length n begins.
  static constexpr auto order = [] {
    // A counting sort: the outer loop runs over lengths and the inner one over members, so names
    // of equal length keep declaration order. Keys "id", "name", "ip" have lengths 2, 4, 2 and
    // give order {0, 2, 1}.
    std::array<std::uint16_t, kCount> o{};
    std::size_t n = 0;
    for (std::size_t len = 0; len <= kMaxLength; ++len) {
      for (std::size_t i = 0; i < kCount; ++i) {
        if (keys[i].size() == len) o[n++] = static_cast<std::uint16_t>(i);
      }
    }
    return o;
  }();
  static constexpr auto starts = [] {
    // Two entries more than the greatest length, because a lookup reads starts[len] and starts[len
    // + 1], also for the longest key. With "id", "name", "ip" the array is {0, 0, 0, 2, 2, 3}:
    // length 2 covers [0, 2), length 3 is empty and length 4 covers [2, 3).
    std::array<std::uint16_t, kMaxLength + 2> s{};
    for (std::size_t len = 0; len <= kMaxLength; ++len) {
      std::size_t below = 0;
      for (const auto& k : keys) below += k.size() < len ? 1 : 0;
      s[len] = static_cast<std::uint16_t>(below);
    }
    s[kMaxLength + 1] = static_cast<std::uint16_t>(kCount);
    return s;
  }();
  // Member numbers in ascending byte order of the keys: how a JSON value holds them.
  static constexpr auto by_name = [] {
    std::array<std::uint16_t, kCount> o{};
    for (std::size_t i = 0; i < kCount; ++i) o[i] = static_cast<std::uint16_t>(i);
    // string_view compares chars as unsigned bytes, so the order does not depend on locale or on
    // the signedness of char. record_to_value relies on this order when it hands its members to
    // Object without sorting them.
    std::sort(o.begin(), o.end(), [](auto a, auto b) { return keys[a] < keys[b]; });
    return o;
  }();
};

}  // namespace detail

// The member number of `key` (exact bytes), or kIgnoredField.
template <JsonRecord T>
int field_index(std::string_view key) {
  using K = detail::KeyIndex<T>;
  const std::size_t len = key.size();
  // This must come before the table is read: a longer key would index `starts` out of range.
  if (len > K::kMaxLength) return kIgnoredField;
  for (std::size_t i = K::starts[len]; i < K::starts[len + 1]; ++i) {
    const auto index = K::order[i];
    // The candidates in this range all have exactly `len` bytes, so comparing that many bytes
    // decides equality and no second length check is needed.
    if (std::memcmp(K::keys[index].data(), key.data(), len) == 0) return index;
  }
  return kIgnoredField;
}

namespace detail {

// Declared ahead because the decoders are mutually recursive: a value may be a list or a record,
// whose items and members are values again.
template <class T>
bool decode_value(Reader& r, T& out);

template <JsonRecord T>
bool decode_record(Reader& r, T& out);

// Items are appended and `out` is not cleared first, so a caller that wants only the new items
// must pass an empty vector. After a failure the items decoded so far, and the partly decoded one,
// stay in it.
template <class E>
bool decode_list(Reader& r, std::vector<E>& out) {
  const int c = r.skip_whitespace();
  if (c < 0) return r.fail(ErrorCode::EofWhileParsingValue);
  if (c != '[') {
    r.invalid_type(Expected{"a sequence", ""});
    return r.fix_position();
  }
  // enter() may refuse, and then leave() is not called. Once it has succeeded, the loop has no
  // early return: failures break out so that leave() and end_seq() still run.
  if (!r.enter()) return false;
  r.eat();
  bool first = true;
  bool ok = true;
  for (std::size_t i = 0;; ++i) {
    const int e = r.next_element(first);
    // Zero means the list has ended and a negative result is a failure, so only zero keeps `ok`
    // true. An empty list ends here on the first pass.
    if (e <= 0) {
      ok = e == 0;
      break;
    }
    out.emplace_back();
    if (!decode_value(r, out.back())) {
      ok = r.unwind_index(i);
      break;
    }
  }
  r.leave();
  // Called on its own line because `ok && r.end_seq()` would skip the closing bracket after a
  // failed item.
  const bool closed = r.end_seq();
  return (ok && closed) || r.fix_position();
}

// The match is on exact types: an integer of another width matches no branch and stops at the
// static_assert. A new scalar type needs a branch here and, if records are also read from a Value,
// one in from_value.
template <class T>
bool decode_value(Reader& r, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    return decode_string(r, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return decode_bool(r, out);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return decode_i32(r, out);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return decode_u32(r, out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return decode_i64(r, out);
  } else if constexpr (std::is_same_v<T, float>) {
    return decode_f32(r, out);
  } else if constexpr (std::is_same_v<T, double>) {
    return decode_f64(r, out);
  } else if constexpr (IsVector<T>::value) {
    return decode_list(r, out);
  } else {
    static_assert(JsonRecord<T>, "no JSON decoder for this member type");
    return decode_record(r, out);
  }
}

template <class T, std::size_t I>
bool decode_member(Reader& r, T& out) {
  constexpr auto f = std::get<I>(T::json_fields());
  auto& m = out.*(f.member);
  if constexpr (f.presence == Presence::optional) {
    // Three outcomes: negative is a failure, positive means a null was taken, and zero means
    // another value is still to be read. Only optional members accept null this way; for the
    // others it goes to the decoder of their type.
    const int null = take_null(r);
    if (null < 0) return false;
    if (null > 0) {
      m.reset();
      return true;
    }
    // The optional is engaged before its content is decoded, so after a failure it holds a partly
    // decoded value.
    return decode_value(r, m.emplace());
  } else {
    return decode_value(r, m);
  }
}

template <class T>
using MemberDecoder = bool (*)(Reader&, T&);

template <class T, std::size_t... I>
constexpr std::array<MemberDecoder<T>, sizeof...(I)> member_decoders(std::index_sequence<I...>) {
  return {&decode_member<T, I>...};
}

// Members that did not come, in declaration order: optional ones become absent,
// defaulted ones take their empty value, and the first required one fails through
// `fail` (which returns false). The object form names it; the array form gives its
// position (`elements` came).
template <class T, std::size_t I, class Fail>
bool settle_member(T& out, bool seen, bool array_form, Fail& fail) {
  if (seen) return true;
  constexpr auto f = std::get<I>(T::json_fields());
  if constexpr (f.presence == Presence::optional) {
    (out.*(f.member)).reset();
    return true;
  } else if constexpr (f.presence == Presence::defaulted) {
    // The empty value is that of the member's type, such as 0 or "", and replaces an initial value
    // that the record's own declaration may give the member.
    out.*(f.member) = typename std::remove_cvref_t<decltype(f)>::Member{};
    return true;
  } else {
    if (array_form) {
      // With [1, 2] for four required members this fails at I = 2 and reports length 2. If the
      // third member is optional, it is settled first and the fourth fails at I = 3, so the
      // reported length is 3 although two elements came.
      return fail(invalid_length_text(I, record_length_text(T::kJsonName, field_count<T>())));
    }
    return fail(missing_field_text(f.key));
  }
}

template <class T, class Fail, std::size_t... I>
bool settle_members(T& out, const std::array<bool, sizeof...(I)>& seen, bool array_form, Fail& fail,
                    std::index_sequence<I...>) {
  if constexpr (sizeof...(I) == 0) {  // a record without members has nothing to settle
    static_cast<void>(out);
    static_cast<void>(seen);
    static_cast<void>(array_form);
    static_cast<void>(fail);
  }
  // The && fold runs from left to right and stops at the first failure, so the first missing
  // required member in declaration order is the one reported.
  return (settle_member<T, I>(out, seen[I], array_form, fail) && ...);
}

template <class T, std::size_t N>
bool settle_members(Reader& r, T& out, const std::array<bool, N>& seen, bool array_form) {
  auto fail = [&r](std::string text) { return r.fail_data(std::move(text)); };
  return settle_members(out, seen, array_form, fail, std::make_index_sequence<N>{});
}

// Expects the opening brace to have been eaten, and leaves the closing one to the caller:
// decode_record checks it with end_map().
template <JsonRecord T>
bool read_fields(Reader& r, T& out) {
  constexpr std::size_t kCount = field_count<T>();
  static constexpr auto decoders = member_decoders<T>(std::make_index_sequence<kCount>{});
  std::array<bool, kCount> seen{};
  bool first = true;
  for (;;) {
    std::string_view key;
    const int k = r.next_key(first, key);
    if (k < 0) return r.unwind_unnamed();
    if (k == 0) break;
    const int index = field_index<T>(key);
    if (index == kIgnoredField) {
      if (!r.parse_object_colon()) return false;
      // An unknown key is not an error, but its value must still be read past to reach the next
      // key. The key is copied only when paths are tracked, since only then does a failure name
      // it.
      if (!r.tracks_paths()) {
        if (!r.ignore_value()) return false;
      } else if (std::string kept(key); !r.ignore_value()) {  // kept: reading may move `key`
        return r.unwind_key(kept);
      }
      continue;
    }
    // A record without members has no decoder to call, and field_index answers kIgnoredField for
    // any key, so this part is left out for it.
    if constexpr (kCount > 0) {
      const auto i = static_cast<std::size_t>(index);
      // A repeated member is refused before its value is read, even if the value would be the
      // same; a null already taken for an optional member counts as the first occurrence. Repeated
      // unknown keys do not reach this check.
      if (seen[i]) return r.fail_data(duplicate_field_text(detail::KeyIndex<T>::keys[i]));
      if (!r.parse_object_colon()) return false;
      // The name comes from the static table and not from `key`, because decoding the value may
      // have moved what `key` points to.
      if (!decoders[i](r, out)) return r.unwind_key(detail::KeyIndex<T>::keys[i]);
      seen[i] = true;
    }
  }
  return settle_members(r, out, seen, false);
}

// Takes elements by position, in declaration order, and stops after kCount of them. Surplus
// elements are not looked at here: decode_record meets them when it expects the closing bracket.
template <JsonRecord T>
bool read_elements(Reader& r, T& out) {
  constexpr std::size_t kCount = field_count<T>();
  static constexpr auto decoders = member_decoders<T>(std::make_index_sequence<kCount>{});
  std::array<bool, kCount> seen{};
  bool first = true;
  for (std::size_t i = 0; i < kCount; ++i) {
    const int e = r.next_element(first);
    // A failure to reach the next element returns without an index; one inside an element adds its
    // index through unwind_index.
    if (e < 0) return false;
    if (e == 0) break;
    if (!decoders[i](r, out)) return r.unwind_index(i);
    seen[i] = true;
  }
  return settle_members(r, out, seen, true);
}

template <JsonRecord T>
bool decode_record(Reader& r, T& out) {
  const int c = r.skip_whitespace();
  if (c < 0) return r.fail(ErrorCode::EofWhileParsingValue);
  // Both forms are accepted at each level, so a nested record may come as an array inside an
  // object and the other way round.
  if (c != '{' && c != '[') {
    r.invalid_type(Expected{"struct ", T::kJsonName});
    return r.fix_position();
  }
  if (!r.enter()) return false;
  r.eat();
  const bool ok = c == '{' ? read_fields(r, out) : read_elements(r, out);
  r.leave();
  // The closing bracket is checked also after a failure: it sets where the failure
  // is reported, while the first failure keeps its text.
  const bool closed = c == '{' ? r.end_map() : r.end_seq();
  if (ok && closed) return true;
  r.past_value();
  return r.fix_position();
}

template <class T>
void encode_value(Writer& w, const T& v);

template <class T, std::size_t I>
void encode_member(Writer& w, const T& v) {
  constexpr auto f = std::get<I>(T::json_fields());
  const auto& m = v.*(f.member);
  if constexpr (f.presence == Presence::optional) {
    // An absent optional writes neither key nor null. A null that was read for an optional member
    // is therefore left out when the record is written again.
    if (!m) return;
    w.key(f.key);
    encode_value(w, *m);
  } else {
    w.key(f.key);
    encode_value(w, m);
  }
}

template <class T, std::size_t... I>
void encode_members(Writer& w, const T& v, std::index_sequence<I...>) {
  (encode_member<T, I>(w, v), ...);
}

template <class T, std::size_t... J>
void encode_members_by_name(Writer& w, const T& v, std::index_sequence<J...>) {
  (encode_member<T, KeyIndex<T>::by_name[J]>(w, v), ...);
}

template <JsonRecord T>
void encode_record(Writer& w, const T& v) {
  w.begin_object();
  // The order is fixed per record type at compile time: by key bytes, or else as json_fields()
  // declares the members.
  if constexpr (write_order<T>() == WriteOrder::by_name) {
    encode_members_by_name(w, v, std::make_index_sequence<field_count<T>()>{});
  } else {
    encode_members(w, v, std::make_index_sequence<field_count<T>()>{});
  }
  w.end_object();
}

template <class T>
void encode_value(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_arithmetic_v<T>) {
    w.number(v);
  } else if constexpr (IsVector<T>::value) {
    w.begin_array();
    for (const auto& e : v) encode_value(w, e);
    w.end_array();
  } else {
    encode_record(w, v);
  }
}

// ---- records from and to JSON values: the same rules, with a value as the source.
// Errors are texts without a position; a failure in a list element or a nested record
// gives only its own text.

template <class T>
bool from_value(Value& v, T& out, std::string& error);

template <JsonRecord T>
bool record_from_value(Value& v, T& out, std::string& error);

template <class E>
bool list_from_value(Value& v, std::vector<E>& out, std::string& error) {
  Array* items = v.as_array();
  if (items == nullptr) {
    error = invalid_type_text(v.unexpected(), Expected{"a sequence", ""});
    return false;
  }
  // Unlike decode_list, this replaces what `out` held. The reserve follows because the number of
  // items is already known.
  out.clear();
  out.reserve(items->size());
  for (Value& item : *items) {
    if (!from_value(item, out.emplace_back(), error)) return false;
  }
  return true;
}

template <class T>
bool from_value(Value& v, T& out, std::string& error) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (std::string* s = v.as_string()) {
      // The string is moved out of the value, which is why the whole chain takes Value& and why a
      // value cannot be decoded a second time, even after a failure.
      out = std::move(*s);
      return true;
    }
    error = invalid_type_text(v.unexpected(), Expected{"a string", ""});
    return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (const bool* b = v.as_bool()) {
      out = *b;
      return true;
    }
    error = invalid_type_text(v.unexpected(), Expected{"a boolean", ""});
    return false;
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::int64_t>) {
    Number n;
    // number() only tells whether the value is a number at all. One that is a number but cannot
    // become T gets its error text from integer_from_number.
    if (v.number(n)) return integer_from_number(n, out, error);
    error = invalid_type_text(v.unexpected(), Expected{integer_type_name<T>(), ""});
    return false;
  } else if constexpr (IsVector<T>::value) {
    return list_from_value(v, out, error);
  } else {
    // There is no branch for float or double, so a record with such a member cannot be
    // instantiated here, although to_value accepts it. QUARVEL_JSON_SERIALIZE_CODEC alone still
    // works for that record.
    static_assert(JsonRecord<T>, "no decoder from a JSON value for this member type");
    return record_from_value(v, out, error);
  }
}

template <class T, std::size_t I>
bool member_from_value(Value& v, T& out, std::string& error) {
  constexpr auto f = std::get<I>(T::json_fields());
  auto& m = out.*(f.member);
  if constexpr (f.presence == Presence::optional) {
    if (v.is_null()) {
      m.reset();
      return true;
    }
    return from_value(v, m.emplace(), error);
  } else {
    return from_value(v, m, error);
  }
}

template <class T>
using MemberFromValue = bool (*)(Value&, T&, std::string&);

template <class T, std::size_t... I>
constexpr std::array<MemberFromValue<T>, sizeof...(I)> members_from_value(
    std::index_sequence<I...>) {
  return {&member_from_value<T, I>...};
}

template <JsonRecord T>
bool record_from_value(Value& v, T& out, std::string& error) {
  constexpr std::size_t kCount = field_count<T>();
  static constexpr auto decoders = members_from_value<T>(std::make_index_sequence<kCount>{});
  auto fail = [&error](std::string text) {
    error = std::move(text);
    return false;
  };
  std::array<bool, kCount> seen{};
  if (Object* object = v.as_object()) {
    // Members come in name order; an object holds each name once.
    for (Member& m : std::move(*object).release()) {
      const int index = field_index<T>(m.key);
      if (index == kIgnoredField) continue;
      if constexpr (kCount > 0) {
        const auto i = static_cast<std::size_t>(index);
        if (!decoders[i](m.value, out, error)) return false;
        seen[i] = true;
      }
    }
    return settle_members(out, seen, false, fail, std::make_index_sequence<kCount>{});
  }
  if (Array* items = v.as_array()) {
    const std::size_t length = items->size();
    // Bounded by both lengths: a short array leaves the remaining members unseen for
    // settle_members, and a long one must not index past the decoder table.
    for (std::size_t i = 0; i < std::min(length, kCount); ++i) {
      if (!decoders[i]((*items)[i], out, error)) return false;
      seen[i] = true;
    }
    if (!settle_members(out, seen, true, fail, std::make_index_sequence<kCount>{})) return false;
    // Surplus elements are reported last: five elements for a record of three members decode
    // three, settle, and then fail with length 5. A bad element among the first three is reported
    // instead of the length.
    if (length > kCount) return fail(invalid_length_text(length, "fewer elements in array"));
    return true;
  }
  return fail(invalid_type_text(v.unexpected(), Expected{"struct ", T::kJsonName}));
}

template <class T>
Value to_value(const T& v);

template <class T, std::size_t I>
void member_to_value(std::vector<Member>& members, const T& v) {
  constexpr auto f = std::get<I>(T::json_fields());
  const auto& m = v.*(f.member);
  if constexpr (f.presence == Presence::optional) {
    if (!m) return;
    members.push_back(Member{std::string(f.key), to_value(*m)});
  } else {
    members.push_back(Member{std::string(f.key), to_value(m)});
  }
}

template <class T, std::size_t... J>
Object record_to_value(const T& v, std::index_sequence<J...>) {
  std::vector<Member> members;
  // An upper bound, since absent optional members add nothing.
  members.reserve(sizeof...(J));
  (member_to_value<T, KeyIndex<T>::by_name[J]>(members, v), ...);
  return Object(std::move(members));  // already in name order: nothing to sort
}

template <class T>
Value to_value(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                std::is_integral_v<T>) {
    return Value(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    // A float widens exactly; a value never holds NaN or an infinity.
    const double d = v;
    // A member that is not finite keeps its key and gets a default Value, whereas an absent
    // optional has no key.
    return std::isfinite(d) ? Value(d) : Value();
  } else if constexpr (IsVector<T>::value) {
    Array items;
    items.reserve(v.size());
    for (const auto& e : v) items.push_back(to_value(e));
    return Value(std::move(items));
  } else {
    static_assert(JsonRecord<T>, "no JSON value form for this member type");
    return Value(record_to_value(v, std::make_index_sequence<field_count<T>()>{}));
  }
}

}  // namespace detail

// One record from the reader's position; what follows it is left unread.
template <JsonRecord T>
std::expected<T, DecodeError> decode(Reader& r) {
  T out{};
  if (!detail::decode_record(r, out)) return std::unexpected(r.take_error());
  return out;
}

// One record from a whole text: only blanks may follow it ("trailing characters").
template <JsonRecord T>
std::expected<T, DecodeError> decode_text(std::string_view text) {
  Reader r(text);
  T out{};
  // expect_end() runs only after a successful decode, so an error inside the record is not
  // replaced by one about what follows it.
  if (!detail::decode_record(r, out) || !r.expect_end()) return std::unexpected(r.take_error());
  return out;
}

// A JSON array of records from a whole text: only blanks may follow it.
template <JsonRecord T>
std::expected<std::vector<T>, DecodeError> decode_list_text(std::string_view text) {
  Reader r(text);
  std::vector<T> out;
  if (!detail::decode_list(r, out) || !r.expect_end()) return std::unexpected(r.take_error());
  return out;
}

template <JsonRecord T>
void encode(Writer& w, const T& v) {
  detail::encode_record(w, v);
}

// A record from a JSON value, which it consumes; the error is the one text.
template <JsonRecord T>
std::expected<T, std::string> from_value(Value value) {
  // The record is filled in place and given out only on success; a partly filled one is dropped
  // with this function.
  T out{};
  std::string error;
  if (!detail::record_from_value(value, out, error)) return std::unexpected(std::move(error));
  return out;
}

// A record as a JSON object.
template <JsonRecord T>
Value to_value(const T& v) {
  return detail::to_value(v);
}

template <JsonRecord T>
std::string encode_text(const T& v, Layout layout = Layout::compact) {
  std::string out;
  Writer w(out, layout);
  detail::encode_record(w, v);
  return out;
}

}  // namespace quarvel::json

// Defines the operations that QUARVEL_JSON_RECORD_DECL declares.
#define QUARVEL_JSON_RECORD_CODEC(T)                                                               \
  std::expected<T, ::quarvel::json::DecodeError> T::deserialize(::quarvel::json::Reader& reader) { \
    return ::quarvel::json::decode<T>(reader);                                                     \
  }                                                                                                \
  bool T::read_fields(::quarvel::json::Reader& reader, T& out) {                                   \
    return ::quarvel::json::detail::read_fields(reader, out);                                      \
  }                                                                                                \
  bool T::read_elements(::quarvel::json::Reader& reader, T& out) {                                 \
    return ::quarvel::json::detail::read_elements(reader, out);                                    \
  }                                                                                                \
  int T::field_from_key(std::string_view key) { return ::quarvel::json::field_index<T>(key); }     \
  std::string T::describe() { return ::quarvel::json::describe<T>(); }                             \
  void T::write_json(::quarvel::json::Writer& writer) const {                                      \
    ::quarvel::json::encode(writer, *this);                                                        \
  }

// Defines the operation that QUARVEL_JSON_SERIALIZE_DECL declares.
#define QUARVEL_JSON_SERIALIZE_CODEC(T) \
  ::quarvel::json::Value T::serialize() const { return ::quarvel::json::to_value(*this); }

// Defines the operations that QUARVEL_JSON_VALUE_DECL declares.
#define QUARVEL_JSON_VALUE_CODEC(T)                                            \
  QUARVEL_JSON_SERIALIZE_CODEC(T)                                              \
  std::expected<T, std::string> T::deserialize(::quarvel::json::Value value) { \
    return ::quarvel::json::from_value<T>(std::move(value));                   \
  }
