#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quarvel::sql {

// One value bound to one "?" placeholder: a 64-bit integer or a UTF-8 text.
class SqlValue {
 public:
  SqlValue(int32_t v) : value_(static_cast<int64_t>(v)) {}
  SqlValue(uint32_t v) : value_(static_cast<int64_t>(v)) {}
  SqlValue(int64_t v) : value_(v) {}
  SqlValue(bool v) : value_(static_cast<int64_t>(v ? 1 : 0)) {}
  SqlValue(std::string v) : value_(std::move(v)) {}
  SqlValue(const char* v) : value_(std::string(v)) {}

  bool is_integer() const { return std::holds_alternative<int64_t>(value_); }
  bool is_text() const { return std::holds_alternative<std::string>(value_); }
  int64_t integer() const { return std::get<int64_t>(value_); }
  const std::string& text() const { return std::get<std::string>(value_); }

  // The value as comparison text: integers in decimal, texts as they are.
  std::string display() const { return is_integer() ? std::to_string(integer()) : text(); }

  friend bool operator==(const SqlValue&, const SqlValue&) = default;

 private:
  std::variant<int64_t, std::string> value_;
};

}  // namespace quarvel::sql
