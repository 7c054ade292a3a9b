/*
 * Turns typed text into numbers, sizes and IPv4 networks, checks host names and formats local
 * times. Bad input is reported through the return value. Both size readers share split_size and
 * parse_decimal and differ in how they treat unreadable text and overflow. The network functions
 * share parse_ipv4 and parse_netmask, which hold an address as a 32-bit number with its first
 * group in the top byte, so masking and comparing are plain integer operations.
 */
#include "text/values.hpp"

#include <arpa/inet.h>

#include <array>
#include <ctime>
#include <utility>

#include "text/text.hpp"

namespace quarvel::helpers {

namespace {

// The number part of a size text and the factor of its suffix.
std::pair<std::string_view, std::int64_t> split_size(std::string_view text) {
  static constexpr std::array<std::pair<char, std::int64_t>, 6> kSuffixes{{
      {'K', 1024},
      {'k', 1024},
      {'M', 1048576},
      {'m', 1048576},
      {'G', 1073741824},
      {'g', 1073741824},
  }};
  // Letters are tried in table order, not in the order they stand in the text. "4M" gives "4" and
  // 1048576; in "1MK" the K is found first, leaving "1M", which parse_decimal then refuses.
  for (const auto& [letter, factor] : kSuffixes) {
    if (const auto at = text.find(letter); at != std::string_view::npos) {
      return {text.substr(0, at), factor};
    }
  }
  return {text, 1};
}

}  // namespace

std::optional<float> parse_float(std::string_view text) {
  text = text::trim(text);
  // from_chars takes no "+"; a sign followed by another sign is no number.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this check "+-1" would be read as -1 once the plus is gone.
    if (text.starts_with('-')) return std::nullopt;
  }
  float value = 0;
  // from_chars stops at the first character it cannot use, so success alone is not enough: "1.5x"
  // yields 1.5 with `end` at the x, and the comparison with the text's end refuses it.
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Out of a float's range counts as no number.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::int64_t parse_size(std::string_view text) {
  const auto [number, multiplier] = split_size(text);
  const auto value = parse_decimal<std::int64_t>(number);
  // Zero stands for an unreadable text as well as for a real "0"; a caller that must tell them
  // apart needs parse_size_exact. Wrapping can also give it: 18014398509481984K is 2^54 times
  // 2^10, which is 0 modulo 2^64.
  if (!value) return 0;
  // An overflow wraps instead of being undefined; parse_size_exact refuses it.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(*value) *
                                   static_cast<std::uint64_t>(multiplier));
}

std::optional<std::int64_t> parse_size_exact(std::string_view text) {
  const auto [number, multiplier] = split_size(text);
  const auto value = parse_decimal<std::int64_t>(number);
  if (!value) return std::nullopt;
  std::int64_t size = 0;
  // The builtin reports whether the exact product fits in `size`, so no range check is needed
  // beforehand. Negative sizes are accepted: "-2K" gives -2048.
  if (__builtin_mul_overflow(*value, multiplier, &size)) return std::nullopt;
  return size;
}

namespace {

// One to four dot-separated groups of 1-3 digits, each at most 255; missing trailing
// groups are 0 ("10.1" is 10.1.0.0).
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t value = 0;
  int groups = 0;
  size_t pos = 0;
  for (;;) {
    size_t end = pos;
    while (end < text.size() && end - pos < 4 && text[end] >= '0' && text[end] <= '9') ++end;
    // The scan takes up to four digits so that an overlong group shows up as more than three. Zero
    // digits means an empty group, as in "1..2" or after a trailing dot.
    const size_t digits = end - pos;
    if (digits == 0 || digits > 3) return std::nullopt;
    unsigned group = 0;
    // Groups are read as decimal even with leading zeros, so "010" is 10.
    for (size_t i = pos; i < end; ++i) group = group * 10 + static_cast<unsigned>(text[i] - '0');
    if (group > 255) return std::nullopt;
    value = (value << 8) | group;
    ++groups;
    // The end test must come before the look at text[end], which would otherwise read past the
    // text.
    if (end == text.size()) break;
    if (text[end] != '.' || groups == 4) return std::nullopt;
    pos = end + 1;
  }
  // "10.1" has built 0x0A01 from two groups; shifting by 16 gives 0x0A010000. At least one group
  // has been read here, so the shift is at most 24.
  return groups == 4 ? value : value << (8 * (4 - groups));
}

// A valid address whose bits are a run of ones followed only by zeros.
std::optional<std::uint32_t> parse_netmask(std::string_view text) {
  const auto mask = parse_ipv4(text);
  if (!mask) return std::nullopt;
  // A proper mask inverts to a run of low ones, and adding one to that shares no bit with it:
  // 0xFFFFFF00 gives 0xFF and 0x100. Mask 0xFF00FF00 gives 0x00FF00FF and 0x00FF0100, which share
  // bits, so it is refused. An all-zero mask passes because the addition wraps to 0.
  const std::uint32_t host = ~*mask;
  if ((host & (host + 1)) != 0) return std::nullopt;
  return mask;
}

}  // namespace

std::string NetBlockError::to_string() const {
  switch (kind) {
    case Kind::NotAnIp:
      return "Not an IP " + address;
    case Kind::NotAMask:
      return "Not an Mask " + netmask;
    case Kind::BlockConversion:
      return "Failed to convert " + address + "/" + netmask + " to a block";
    case Kind::NetworksEqual:
      break;
  }
  return "The networks are equal";
}

// Pairs with the same network address are refused even when their masks differ, while a smaller
// network inside a larger one passes if its own network address differs.
std::expected<void, NetBlockError> networks_overlap(std::string_view address1,
                                                    std::string_view netmask1,
                                                    std::string_view address2,
                                                    std::string_view netmask2) {
  using Kind = NetBlockError::Kind;
  // The order of these checks decides which error is reported when several inputs are bad: address
  // before mask, first pair before second.
  const auto a1 = parse_ipv4(address1);
  if (!a1) return std::unexpected(NetBlockError{Kind::NotAnIp, std::string(address1), {}});
  const auto m1 = parse_netmask(netmask1);
  if (!m1) return std::unexpected(NetBlockError{Kind::NotAMask, {}, std::string(netmask1)});
  const auto a2 = parse_ipv4(address2);
  if (!a2) return std::unexpected(NetBlockError{Kind::NotAnIp, std::string(address2), {}});
  const auto m2 = parse_netmask(netmask2);
  if (!m2) return std::unexpected(NetBlockError{Kind::NotAMask, {}, std::string(netmask2)});
  // Only the network addresses count: sizes and broadcast addresses are not compared.
  if ((*a1 & *m1) == (*a2 & *m2))
    return std::unexpected(NetBlockError{Kind::NetworksEqual, {}, {}});
  return {};
}

std::optional<std::uint32_t> network_of(std::string_view address, std::string_view netmask) {
  const auto a = parse_ipv4(address);
  const auto m = parse_netmask(netmask);
  if (!a || !m) return std::nullopt;
  return *a & *m;
}

std::string format_local_time(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  ::tzset();  // follow a time-zone change made while the process runs
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return "No such local time";
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S", &local);
  // strftime returns 0 when the result does not fit, and the buffer's content is then unspecified.
  if (n == 0) return "No such local time";
  return std::string(buffer, n);
}

}  // namespace quarvel::helpers

namespace quarvel::helpers {

namespace {

bool is_host_label(std::string_view label) {
  // The empty test has to come first, since front() and back() need at least one character.
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (char c : label) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool is_host_or_address(std::string_view text) {
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string copy(text);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, copy.c_str(), &v6) == 1) return true;
  if (text.ends_with('.')) text.remove_suffix(1);  // a fully qualified name
  // Dotted IPv4 text needs no parser of its own, because its groups pass as labels made of digits.
  // Only one final dot was dropped, so "a.." still fails on its empty last label.
  if (text.empty() || text.size() > 253) return false;
  while (true) {
    const auto dot = text.find('.');
    if (!is_host_label(text.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace quarvel::helpers
