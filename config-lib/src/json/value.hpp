#pragma once

// A JSON value held in memory: null, boolean, number, string, array or object. Objects
// keep their members in ascending byte order of the names and hold each name once, so
// text written from a value lists members in that order whatever order they came in.

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace quarvel::json {

class Value;
struct Member;

using Array = std::vector<Value>;

// Members ordered by name bytes (a name that is a prefix of another comes first).
class Object {
 public:
  Object() = default;
  // Takes members in any order; of a name given twice the later value stays.
  explicit Object(std::vector<Member> members);

  // Puts `value` under `key`, replacing a present member of that name.
  Value& insert_or_assign(std::string key, Value value);
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const std::vector<Member>& members() const { return members_; }
  // Hands the members over, in name order, leaving the object empty.
  std::vector<Member> release() && { return std::move(members_); }

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
  // What a number holds: a non-negative integer, a negative integer, or a float.
  enum class NumberKind : std::uint8_t { u64, i64, f64 };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Integers keep their sign: a non-negative one is held unsigned.
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I n) {
    if constexpr (std::is_signed_v<I>) {
      if (n < 0) {
        v_ = static_cast<std::int64_t>(n);
        return;
      }
    }
    v_ = static_cast<std::uint64_t>(n);
  }
  Value(double f) : v_(f) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const;
  NumberKind number_kind() const;  // only for numbers

  bool is_null() const { return v_.index() == 0; }
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&v_); }
  const std::int64_t* as_i64() const { return std::get_if<std::int64_t>(&v_); }
  const double* as_f64() const { return std::get_if<double>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }

  // The number as the reader gives it; false for any other kind.
  bool number(Number& out) const;
  // How decoding errors name this value ("integer `5`", "map" ...).
  Unexpected unexpected() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// One value at the reader's position, white space first; what follows is left unread.
bool read_value(Reader& r, Value& out);
// One value from a whole text: only blanks may follow it.
std::expected<Value, DecodeError> parse_value(std::string_view text);

void write_value(Writer& w, const Value& v);
std::string to_text(const Value& v, Layout layout = Layout::compact);

}  // namespace quarvel::json
