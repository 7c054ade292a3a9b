#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarvel::helpers {

// Reads a whole decimal integer: an optional "+" (or "-" for signed types) and one or
// more digits, nothing else; nothing when the text is not one or the value is out of range.
template <typename T>
requires std::is_integral_v<T> std::optional<T> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  T value{};
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// A decimal number as typed (optional sign, fraction and exponent), read as a float;
// none for any other text or one out of a float's range. "nan" and "inf" come back
// as such.
std::optional<float> parse_float(std::string_view text);

// A size with an optional K, M or G suffix (powers of 1024); 0 for a text that is not one.
// A size past the 64-bit range wraps: range checks must use parse_size_exact.
std::int64_t parse_size(std::string_view text);

// As parse_size, but nothing for a text that is not a size or whose size overflows.
std::optional<std::int64_t> parse_size_exact(std::string_view text);

struct NetBlockError {
  enum class Kind { NotAnIp, NotAMask, BlockConversion, NetworksEqual };
  Kind kind;
  std::string address;  // the rejected address (NotAnIp, BlockConversion)
  std::string netmask;  // the rejected netmask (NotAMask, BlockConversion)

  std::string to_string() const;
  bool operator==(const NetBlockError&) const = default;
};

// The network address of an IPv4 address/netmask pair as networks_overlap reads them;
// nothing when either does not parse.
std::optional<std::uint32_t> network_of(std::string_view address, std::string_view netmask);

// Refuses two IPv4 address/netmask pairs that name the same network address.
std::expected<void, NetBlockError> networks_overlap(std::string_view address1,
                                                    std::string_view netmask1,
                                                    std::string_view address2,
                                                    std::string_view netmask2);

// A host name (labels of letters, digits and "-", none starting or ending with "-"), an
// IPv4 or an IPv6 address; what network tools may be given as their target operand.
bool is_host_or_address(std::string_view text);

// "%m/%d/%Y %H:%M:%S" in the local time zone; "No such local time" when the date cannot
// be represented.
std::string format_local_time(std::int64_t seconds);

}  // namespace quarvel::helpers
